// tessaro-cli: Tessaro's functions for scripts, production lines and machines without a
// display. Exit codes: 0 success, 1 the operation failed, 2 usage error.

#include <QCoreApplication>
#include <cstdio>
#include <functional>
#include <map>

#include "cli/cli_common.h"

namespace tessaro::cli {
int CmdPorts(const QStringList& args);
int CmdSend(const QStringList& args);
int CmdMonitor(const QStringList& args);
int CmdUpdate(const QStringList& args);
int CmdHexInfo(const QStringList& args);
int CmdEndurance(const QStringList& args);
}  // namespace tessaro::cli

namespace {

// Top-level usage, printed on stdout for help and on stderr for errors.
const char kUsage[] =
    "Usage: tessaro-cli <command> [options]\n"
    "\n"
    "Commands:\n"
    "  ports       list the serial ports\n"
    "  send        send commands to the reader and print its answers\n"
    "  monitor     interactive terminal on the reader\n"
    "  update      update the reader's firmware (one or several readers)\n"
    "  hex-info    describe an update file as the update would see it\n"
    "  endurance   run the read or write endurance test\n"
    "\n"
    "tessaro-cli <command> --help shows a command's options.\n";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace tessaro::cli;
    const QStringList args = QCoreApplication::arguments();
    // With no command given, usage goes to stderr with exit code 2.
    if (args.size() < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const QString command = args[1];
    // An explicit help request prints the same text on stdout and exits 0.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    // Command names map to their handlers; the lookup is exact and case-sensitive.
    const std::map<QString, std::function<int(const QStringList&)>> commands{
        {"ports", CmdPorts},     {"send", CmdSend},         {"monitor", CmdMonitor},
        {"update", CmdUpdate},   {"hex-info", CmdHexInfo},  {"endurance", CmdEndurance}};
    const auto it = commands.find(command);
    if (it == commands.end()) {
        Err("tessaro-cli: unknown command \"" + command + "\"");
        std::fputs(kUsage, stderr);
        // An unknown command gets exit code 2, like any other usage error.
        return kExitUsage;
    }
    // The command's parser sees "tessaro-cli <command> ..." with the command as its name.
    QStringList rest = args.mid(1);
    // For example, "tessaro-cli send --port X AT" becomes ["tessaro-cli send", "--port", "X",
    // "AT"]. The parser takes the first element as the program name, which is why the command word
    // is folded into it.
    rest[0] = "tessaro-cli " + command;
    return it->second(rest);
}
