#include "console/endurance_test.h"

#include "console/byte_protocol.h"
#include "console/console.h"
#include "platform/error_report.h"
#include "platform/tick.h"

namespace tessaro {
namespace {

using platform::GetTickCount64;

const QString kPatternA = QStringLiteral("AAAAAAAA");
const QString kPattern9 = QStringLiteral("99999999");
constexpr int kFirstStep = 2;
constexpr int kEndStep = 64;

uint32_t Low32Diff(uint64_t later, uint64_t earlier) {
    return static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier);
}

}  // namespace

CEnduranceTest::CEnduranceTest(CConsole& console, IEnduranceView* view,
                               const EnduranceTiming& timing)
    : m_console(console), m_link(console.Link()), m_view(view), m_timing(timing) {}

void CEnduranceTest::Append(const QString& text) { m_console.AppendLog(text); }

void CEnduranceTest::StepRefresh(bool selectCommand) {
    m_console.ClearRxByteProtocol();
    if (m_view) m_view->RefreshStep(selectCommand);
}

CEnduranceTest::Attempt CEnduranceTest::SendAndWait(const QString& command) {
    if (m_link.WriteCom(command) != 0) {
        // One box per run: a port that cannot send fails every attempt of every step, and
        // the count in the summary tells the rest.
        if (!m_sendFailureReported) {
            platform::ReportError(QStringLiteral("Faild to send at ") + m_link.m_strComPort);
            m_sendFailureReported = true;
        }
        platform::Sleep(m_timing.sendRetryPauseMs);
        return Attempt::NotSent;
    }
    const platform::EventHandle cr = m_link.m_hEventCR;
    if (!cr) {
        // No receive thread: no answer can come.
        platform::Sleep(m_timing.answerTimeoutMs);
        return Attempt::TimedOut;
    }
    if (!cr->Wait(m_timing.answerTimeoutMs)) return Attempt::TimedOut;
    platform::ResetEvent(m_link.m_hEventCR);
    platform::ResetEvent(m_link.m_hEventCRMirror);
    return Attempt::Answered;
}

uint32_t CEnduranceTest::Preliminary() {
    const QString gt = QStringLiteral("GT\r");
    const uint64_t t0 = GetTickCount64();
    m_console.SetSendTick(static_cast<uint32_t>(t0));
    if (m_link.WriteCom(gt) != 0) {
        platform::ReportError(QStringLiteral("Faild to send at ") + m_link.m_strComPort);
        m_sendFailureReported = true;
        return 0;
    }
    if (m_link.m_hEventCR && m_link.m_hEventCR->Wait(m_timing.answerTimeoutMs)) {
        platform::ResetEvent(m_link.m_hEventCR);
        platform::ResetEvent(m_link.m_hEventCRMirror);
    }
    const uint32_t total = Low32Diff(GetTickCount64(), t0);
    Append(QString::asprintf("%5i ms\r\n", static_cast<int>(total)));
    m_console.SetTxByteProtocol(ByteProtocol(gt));
    m_console.ClearRxByteProtocol();
    if (m_view) m_view->RefreshAfterPreliminary();
    return total;
}

void CEnduranceTest::Summary(uint32_t total, const QString& failureLine) {
    Append(QString::asprintf("Gesamtzeit: %5u ms\r\n", total));
    Append(failureLine);
    if (m_view) m_view->RefreshFinished();
}

void CEnduranceTest::RunRead() {
    int failures = 0;
    Append(QStringLiteral("GT ----> "));
    uint32_t total = Preliminary();

    int n = kFirstStep;
    uint64_t stepStart = GetTickCount64();
    while (n < kEndStep) {
        Append(QString::asprintf("RD %2i -> ", n));
        bool failed = true;  // not sent, or no answer in time: a failed attempt
        if (SendAndWait(QString::asprintf("RD %i\r", n)) == Attempt::Answered) {
            const QString line = m_console.LastRxLine();
            m_console.SetTestPattern(line.contains(kPatternA) ? kPatternA : kPattern9);
            failed = line.contains(QLatin1String("XXXXXXXX")) ||
                     line.contains(QLatin1String("No Read"));
        }
        const uint64_t t = GetTickCount64();
        if (failed) {
            ++failures;
            if (t - stepStart <= m_timing.stepWindowMs) {
                StepRefresh(false);
                continue;
            }
        }
        total += Low32Diff(t, stepStart);
        ++n;
        StepRefresh(false);
        stepStart = GetTickCount64();
    }
    Summary(total, QString::asprintf("Fehlgeschlagene Leseversuche: %i\r\n", failures));
}

void CEnduranceTest::RunWrite() {
    int failures = 0;
    // The opposite of what the read test last saw, so runs alternate.
    m_console.SetTestPattern(m_console.TestPattern().contains(kPatternA) ? kPattern9 : kPatternA);
    const QString pattern = m_console.TestPattern();
    const QByteArray patternText = pattern.toLatin1();
    Append(QStringLiteral("GT ---> "));
    uint32_t total = Preliminary();

    int n = kFirstStep;
    uint64_t stepStart = GetTickCount64();
    while (n < kEndStep) {
        Append(QString::asprintf("WD %2i %s ->", n, patternText.constData()));
        const Attempt attempt =
            SendAndWait(QString::asprintf("WD %i %s\r", n, patternText.constData()));
        const uint64_t t = GetTickCount64();
        bool done = false;
        bool failed = true;  // not sent, no answer in time, or an answer with neither marker
        if (attempt == Attempt::Answered) {
            const QString line = m_console.LastRxLine();
            const bool nak = line.contains(QLatin1String("NAK"));
            done = line.contains(QLatin1String("ACK"));
            failed = nak || !done;
        }
        if (failed) {
            ++failures;
            if (t - stepStart > m_timing.stepWindowMs) done = true;
        }
        if (!done) {
            StepRefresh(false);
            continue;
        }
        total += Low32Diff(t, stepStart);
        ++n;
        StepRefresh(true);
        stepStart = GetTickCount64();
    }
    Summary(total, QString::asprintf("Fehlgeschlagene Schreibversuche (NAK): %i\r\n", failures));
}

}  // namespace tessaro
