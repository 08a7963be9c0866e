// tessaro-cli endurance read|write: the service endurance tests with their log and summary.

#include "cli/cli_common.h"
#include "cli/link_session.h"
#include "console/endurance_test.h"

namespace tessaro::cli {
namespace {

// Prints what the run adds to the receive log. The log is cut at its front when it grows
// long, so the new part is found by its overlap with what was printed before.
class PrintingView : public IEnduranceView {
public:
    explicit PrintingView(CConsole& console) : m_console(console) {}
    void RefreshAfterPreliminary() override { PrintNew(); }
    void RefreshStep(bool) override { PrintNew(); }
    void RefreshFinished() override { PrintNew(); }

private:
    void PrintNew() {
        const QString log = m_console.ReceiveLogForDisplay();
        qsizetype overlap = std::min(log.size(), m_printed.size());
        while (overlap > 0 && !m_printed.endsWith(QStringView(log).left(overlap))) --overlap;
        QString fresh = log.mid(overlap);
        fresh.replace("\r\n", "\n").replace('\r', '\n');
        std::fputs(qPrintable(fresh), stdout);
        std::fflush(stdout);
        m_printed = log;
    }

    CConsole& m_console;
    QString m_printed;
};

}  // namespace

int CmdEndurance(const QStringList& args) {
    const QString synopsis = "tessaro-cli endurance read|write --port NAME [--baud N]";
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Run the read test (GT, then RD 2..63) or the write test (GT, then WD 2..63 with the "
        "alternating pattern) and print the log with its summary.");
    const LinkOptions link;
    link.AddTo(parser);
    parser.addPositionalArgument("read|write", "Which test to run.");
    if (auto rc = ParseOrExit(parser, args, synopsis)) return *rc;
    const QStringList pos = parser.positionalArguments();
    if (pos.size() != 1 || (pos[0] != "read" && pos[0] != "write"))
        return UsageError("endurance wants exactly one of read or write", synopsis);

    LinkSession session;
    if (auto rc = OpenFromOptions(session, parser, link, synopsis)) return *rc;

    PrintingView view(session.Console());
    if (pos[0] == "read")
        session.Console().OnTestRead(&view);
    else
        session.Console().OnTestWrite(&view);
    // The summary's failure count decides the exit code.
    const QString log = session.Console().ReceiveLog();
    const qsizetype at = log.lastIndexOf(": ");
    const int failures = at < 0 ? -1 : log.mid(at + 2).trimmed().toInt();
    return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace tessaro::cli
