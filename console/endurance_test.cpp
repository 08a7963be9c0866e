/*
 * Runs the console's endurance tests against its link. RunRead and RunWrite each log an echo, run
 * the GT preliminary, then hand RunSteps two lambdas: one builds each step's echo and command, the
 * other judges an attempt by the console's last received line. RunSteps sends through SendAndWait,
 * which waits on the link's CR event. It repeats a failing step until its window passes and adds
 * each finished step's time to the preliminary time. Summary logs the totals. Send failures are
 * reported once per CEnduranceTest object, and each console test call creates a new one.
 */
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
// Steps run from kFirstStep up to kEndStep exclusive, so n = 2..63.
constexpr int kFirstStep = 2;
constexpr int kEndStep = 64;

// Subtracting the low 32 bits wraps modulo 2^32: later low part 5 and earlier 0xFFFFFFFE give 7.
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

void CEnduranceTest::ReportSendFailureOnce() {
    // One box per run: a port that cannot send fails every attempt of every step, and the
    // count in the summary tells the rest.
    if (m_sendFailureReported) return;
    platform::ReportError(QStringLiteral("Faild to send at ") + m_link.m_strComPort);
    m_sendFailureReported = true;
}

bool CEnduranceTest::WaitForAnswer() {
    const platform::EventHandle cr = m_link.m_hEventCR;
    if (!cr) {
        // No receive thread: no answer can come.
        platform::Sleep(m_timing.answerTimeoutMs);
        return false;
    }
    if (!cr->Wait(m_timing.answerTimeoutMs)) return false;
    // The CR event and its mirror are both reset, so the next wait starts from unsignalled events
    // rather than this answer's.
    platform::ResetEvent(m_link.m_hEventCR);
    platform::ResetEvent(m_link.m_hEventCRMirror);
    return true;
}

CEnduranceTest::Attempt CEnduranceTest::SendAndWait(const QString& command) {
    if (m_link.WriteCom(command) != 0) {
        ReportSendFailureOnce();
        platform::Sleep(m_timing.sendRetryPauseMs);
        return Attempt::NotSent;
    }
    return WaitForAnswer() ? Attempt::Answered : Attempt::TimedOut;
}

uint32_t CEnduranceTest::Preliminary() {
    const QString gt = QStringLiteral("GT\r");
    const uint64_t t0 = GetTickCount64();
    // ProcessRxLine times the GT answer from the console's send tick, so the tick is set to the
    // run's start.
    m_console.SetSendTick(static_cast<uint32_t>(t0));
    if (m_link.WriteCom(gt) != 0) {
        ReportSendFailureOnce();
        // A failed GT send returns 0 and logs no time; the steps still run with a preliminary time
        // of 0.
        return 0;
    }
    WaitForAnswer();  // answered or not, the run goes on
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

CEnduranceTest::Totals CEnduranceTest::RunSteps(uint32_t preliminaryTime, const StepCommand& step,
                                                const Judge& judge, bool selectWhenFinished) {
    // The total starts from the GT time, so the logged Gesamtzeit includes it.
    Totals totals{preliminaryTime, 0};
    int n = kFirstStep;
    uint64_t stepStart = GetTickCount64();
    while (n < kEndStep) {
        const StepTexts texts = step(n);
        Append(texts.echo);
        const Attempt attempt = SendAndWait(texts.command);
        const uint64_t t = GetTickCount64();
        Verdict verdict = judge(attempt);
        if (verdict.failed) {
            ++totals.failures;
            // Whatever went wrong, a step gets the same window and is then given up.
            if (t - stepStart > m_timing.stepWindowMs) verdict.finished = true;
        }
        // A repeated attempt keeps n and stepStart, so the window counts from the step's first
        // attempt. With the default timing, one timeout (5500 ms) already exceeds the 5000 ms
        // window, so that step is given up after a single failure. Unsent attempts pause 500 ms
        // each, so about ten are made.
        if (!verdict.finished) {
            StepRefresh(false);
            continue;
        }
        // The refresh between t and the new stepStart is not counted, but refreshes between
        // repeated attempts are.
        totals.time += Low32Diff(t, stepStart);
        ++n;
        StepRefresh(selectWhenFinished);
        stepStart = GetTickCount64();
    }
    return totals;
}

void CEnduranceTest::RunRead() {
    Append(QStringLiteral("GT ----> "));
    const uint32_t preliminary = Preliminary();
    const Totals totals = RunSteps(
        preliminary,
        [](int n) {
            return StepTexts{QString::asprintf("RD %2i -> ", n), QString::asprintf("RD %i\r", n)};
        },
        [this](Attempt attempt) {
            // Not sent, or no answer in time: a failed attempt, not judged on an older line.
            if (attempt != Attempt::Answered) return Verdict{true, false};
            const QString line = m_console.LastRxLine();
            // The pattern seen in the answer is stored so that RunWrite can send the other one.
            m_console.SetTestPattern(line.contains(kPatternA) ? kPatternA : kPattern9);
            const bool failed =
                line.contains(QLatin1String("XXXXXXXX")) || line.contains(QLatin1String("No Read"));
            return Verdict{failed, !failed};
        },
        false);
    Summary(totals.time,
            QString::asprintf("Fehlgeschlagene Leseversuche: %i\r\n", totals.failures));
}

void CEnduranceTest::RunWrite() {
    // The opposite of what the read test last saw, so runs alternate.
    m_console.SetTestPattern(m_console.TestPattern().contains(kPatternA) ? kPattern9 : kPatternA);
    // The pattern is taken once, so every WD step sends the same bytes. The step lambda holds it
    // by reference, which stays valid because RunSteps returns before it goes out of scope.
    const QByteArray pattern = m_console.TestPattern().toLatin1();
    Append(QStringLiteral("GT ---> "));
    const uint32_t preliminary = Preliminary();
    const Totals totals = RunSteps(
        preliminary,
        [&pattern](int n) {
            return StepTexts{QString::asprintf("WD %2i %s ->", n, pattern.constData()),
                             QString::asprintf("WD %i %s\r", n, pattern.constData())};
        },
        [this](Attempt attempt) {
            // Not sent, no answer in time, or an answer with neither marker: failed.
            if (attempt != Attempt::Answered) return Verdict{true, false};
            const QString line = m_console.LastRxLine();
            const bool ack = line.contains(QLatin1String("ACK"));
            const bool nak = line.contains(QLatin1String("NAK"));
            // An answer with both ACK and NAK counts as a failure yet finishes the step. NAK alone
            // or neither marker fails and repeats the step.
            return Verdict{nak || !ack, ack};
        },
        true);
    Summary(totals.time,
            QString::asprintf("Fehlgeschlagene Schreibversuche (NAK): %i\r\n", totals.failures));
}

}  // namespace tessaro
