#pragma once
// What every subcommand shares: exit codes, option parsing with --help, and output.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessaro::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Parses args ("tessaro-cli <command> ..."). Returns an exit code when the command must end
// now: 0 after printing --help, kExitUsage after a usage error (printed on stderr).
std::optional<int> ParseOrExit(QCommandLineParser& parser, const QStringList& args,
                               const QString& synopsis);

// A whole decimal number within [min, max]; a usage error is printed when it is not.
std::optional<int> ParseIntOption(const QString& name, const QString& text, int min, int max);

void Out(const QString& text);  // stdout, with a newline
void Err(const QString& text);  // stderr, with a newline
int UsageError(const QString& text, const QString& synopsis);

}  // namespace tessaro::cli
