// tessaro-cli monitor: an interactive terminal on the reader.

#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "cli/cli_common.h"
#include "cli/link_session.h"

namespace tessaro::cli {
namespace {

// The receive byte protocol holds every line completed since the last display, so two
// lines that arrive before the printer wakes are both printed.
QStringList LinesFromByteProtocol(const QString& hex) {
    QStringList lines;
    QString current;
    // Reads consecutive two-digit hex pairs and stops at the first pair that does not parse; an
    // odd last digit is ignored. "41420D" yields the single line "AB".
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        bool ok = false;
        const ushort code = hex.mid(i, 2).toUShort(&ok, 16);
        if (!ok) break;
        // A CR closes a line. Characters after the last CR are never returned, so an unfinished
        // line is dropped.
        if (code == 0x0D) {
            lines << current;
            current.clear();
        } else {
            current += QChar(code);
        }
    }
    return lines;
}

}  // namespace

int CmdMonitor(const QStringList& args) {
    const QString synopsis = "tessaro-cli monitor --port NAME [--baud N]";
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Interactive terminal: each line typed is sent with a CR; the answers are printed with "
        "their times. Ctrl-D ends it.");
    const LinkOptions link;
    link.AddTo(parser);
    if (auto rc = ParseOrExit(parser, args, synopsis)) return *rc;
    if (!parser.positionalArguments().isEmpty())
        return UsageError("monitor takes no arguments", synopsis);

    LinkSession session;
    if (auto rc = OpenFromOptions(session, parser, link, synopsis)) return *rc;
    Err("Connected to " + session.Link().m_strComPort + ". Type a command and Enter; Ctrl-D ends.");

    std::atomic<bool> running{true};
    // The printer thread handles received lines while the main thread blocks reading stdin.
    std::thread printer([&] {
        while (running.load()) {
            auto msg = session.Messages().Get(100);
            // Anything that is not a received-line message is skipped, and running is checked
            // again.
            if (!msg || msg->msg != platform::WM_COM_RX_LINE) continue;
            const RxLineDisplay shown = session.Console().OnRxLine();
            for (const QString& line : LinesFromByteProtocol(shown.rxByteProtocol))
                Out(shown.timeText + "  " + line);
        }
    });

    int rc = kExitOk;
    std::string input;
    // Input ends at EOF (Ctrl-D). A failed send sets exit code 1, but the loop keeps reading.
    while (std::getline(std::cin, input)) {
        if (!session.Console().OnSendCmd(QString::fromStdString(input)).sent) rc = kExitFailed;
    }
    // The printer is stopped and joined before the session goes out of scope, because it uses the
    // session's queue and console.
    running = false;
    printer.join();
    return rc;
}

}  // namespace tessaro::cli
