/*
 * Shared plumbing for every subcommand. ParseOrExit adds -h/--help to a command's parser, parses,
 * and returns an exit code only when the command must stop. ParseIntOption validates a numeric
 * option. Out, Err and UsageError print through stdio and flush each line, so text on stdout and
 * stderr appears in the order it was written.
 */
#include "cli/cli_common.h"

#include <cstdio>

namespace tessaro::cli {

std::optional<int> ParseOrExit(QCommandLineParser& parser, const QStringList& args,
                               const QString& synopsis) {
    const QCommandLineOption help(QStringList{"h", "help"}, "Show this help.");
    parser.addOption(help);
    // ParseAsLongOptions makes a single-dash word such as "-port" read as "--port" instead of as
    // the letters -p -o -r -t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(args)) return UsageError(parser.errorText(), synopsis);
    if (parser.isSet(help)) {
        // section('\n', 2) drops the first two lines of Qt's help text, so the synopsis printed
        // here heads the help instead of Qt's own usage line.
        std::fputs(qPrintable("Usage: " + synopsis + "\n\n" + parser.helpText().section('\n', 2)),
                   stdout);
        return kExitOk;
    }
    return std::nullopt;
}

std::optional<int> ParseIntOption(const QString& name, const QString& text, int min, int max) {
    bool ok = false;
    // The text is parsed as 64-bit, so a value outside int range fails the [min, max] check
    // instead of wrapping; for example "99999999999" is rejected.
    const long long v = text.toLongLong(&ok, 10);
    if (!ok || v < min || v > max) {
        Err(QStringLiteral("tessaro-cli: --%1 wants a number from %2 to %3, not \"%4\"")
                .arg(name)
                .arg(min)
                .arg(max)
                .arg(text));
        return std::nullopt;
    }
    return static_cast<int>(v);
}

void Out(const QString& text) {
    std::fputs(qPrintable(text + '\n'), stdout);
    std::fflush(stdout);
}

void Err(const QString& text) {
    std::fputs(qPrintable(text + '\n'), stderr);
    std::fflush(stderr);
}

int UsageError(const QString& text, const QString& synopsis) {
    Err("tessaro-cli: " + text);
    Err("Usage: " + synopsis + "  (--help for more)");
    return kExitUsage;
}

}  // namespace tessaro::cli
