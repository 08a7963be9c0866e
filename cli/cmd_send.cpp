// tessaro-cli send: each command with a CR, then its answer line.

#include "cli/cli_common.h"
#include "cli/link_session.h"

namespace tessaro::cli {

int CmdSend(const QStringList& args) {
    const QString synopsis =
        "tessaro-cli send --port NAME [--baud N] [--timeout MS] [--verbose] CMD...";
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Send each command with a CR and print the reader's answer line.");
    const LinkOptions link;
    link.AddTo(parser);
    const QCommandLineOption timeout("timeout", "Wait this long for each answer (default 2000).",
                                     "MS", "2000");
    const QCommandLineOption verbose(QStringList{"v", "verbose"},
                                     "Also print both byte protocols and the answer time.");
    parser.addOptions({timeout, verbose});
    parser.addPositionalArgument("CMD", "Commands, sent in order.", "CMD...");
    if (auto rc = ParseOrExit(parser, args, synopsis)) return *rc;

    const QStringList commands = parser.positionalArguments();
    if (commands.isEmpty()) return UsageError("send needs at least one command", synopsis);
    // The timeout must lie between 1 ms and one hour; ParseIntOption has already printed the usage
    // error when it does not.
    const auto waitMs = ParseIntOption("timeout", parser.value(timeout), 1, 3'600'000);
    if (!waitMs) return kExitUsage;

    LinkSession session;
    if (auto rc = OpenFromOptions(session, parser, link, synopsis)) return *rc;

    int rc = kExitOk;
    // Commands are sent in order, and a failed one does not stop the rest; only the exit code
    // becomes 1.
    for (const QString& command : commands) {
        const SendCmdResult sent = session.Console().OnSendCmd(command);
        if (!sent.sent) {  // "Faild to send at <port>" is on stderr already
            rc = kExitFailed;
            continue;
        }
        // WaitForLine also drains the queued receive messages before the line is read below.
        if (!session.WaitForLine(static_cast<uint32_t>(*waitMs))) {
            Err(QStringLiteral("No answer to \"%1\" within %2 ms").arg(command).arg(*waitMs));
            rc = kExitFailed;
            continue;
        }
        // OnRxLine supplies the display texts (byte protocol and time); LastRxLine supplies the
        // answer text itself.
        const RxLineDisplay shown = session.Console().OnRxLine();
        QString line = session.Console().LastRxLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        if (parser.isSet(verbose)) {
            Out("Transmit Byte Protocol: " + sent.txByteProtocol);
            Out("Receive Byte Protocol:  " + shown.rxByteProtocol);
            Out("Processing time:        " + shown.timeText);
        }
        // Every trailing CR and LF has been stripped, so "OK\r\n" prints as "OK", after any
        // verbose details.
        Out(line);
    }
    return rc;
}

}  // namespace tessaro::cli
