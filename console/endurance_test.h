#pragma once
// The read/write endurance tests: "GT", then the read command "RD n" or the write command
// "WD n pattern" for n = 2..63, each step repeated while it fails, with the total time and
// the failure count written to the receive log in German. They run to the end on the
// window thread; the window repaints through IEnduranceView between the steps.

#include <QString>
#include <cstdint>
#include <functional>

namespace tessaro {

class CConsole;
class CComLink;

// The window's side of a run: the texts are read from the console (ReceiveLogForDisplay,
// TxByteProtocol, ...) when the view is told to refresh.
class IEnduranceView {
  public:
    virtual ~IEnduranceView() = default;
    // After "GT" was answered: show the transmit byte protocol (47540D) and the empty receive
    // byte protocol, select the whole command entry and focus it, repaint, show the log
    // scrolled to its end.
    virtual void RefreshAfterPreliminary() = 0;
    // After each finished or repeated step: repaint the log edit, scroll it to its end, show
    // the texts. selectCommand: also select and focus the command entry (a finished write
    // step).
    virtual void RefreshStep(bool selectCommand) = 0;
    // The summary is in the log: scroll it to its end and show the texts.
    virtual void RefreshFinished() = 0;
};

// The bounds of a run. Every step, whatever goes wrong, is tried for stepWindowMs and then
// given up; tests shorten the times.
struct EnduranceTiming {
    uint32_t answerTimeoutMs = 5500;  // each wait for an answer line
    uint64_t stepWindowMs = 5000;     // a failing step is repeated until it is this old
    uint32_t sendRetryPauseMs = 500;  // after a command could not be sent
};

class CEnduranceTest {
  public:
    CEnduranceTest(CConsole& console, IEnduranceView* view, const EnduranceTiming& timing);
    void RunRead();
    void RunWrite();

  private:
    enum class Attempt { NotSent, TimedOut, Answered };
    // How one attempt of a step went: failed counts it, finished moves to the next step.
    struct Verdict {
        bool failed;
        bool finished;
    };
    struct StepTexts {
        QString echo;     // logged before the attempt
        QString command;  // sent
    };
    using StepCommand = std::function<StepTexts(int n)>;
    using Judge = std::function<Verdict(Attempt)>;
    struct Totals {
        uint32_t time;
        int failures;
    };

    // Steps 2..63, each repeated while it fails and within its window.
    Totals RunSteps(uint32_t preliminaryTime, const StepCommand& step, const Judge& judge,
                    bool selectWhenFinished);

    // "GT": sends it, waits for the answer, logs the time and refreshes. Returns the time.
    uint32_t Preliminary();
    Attempt SendAndWait(const QString& command);
    // Waits for the line event within the answer bound; resets it when it came.
    bool WaitForAnswer();
    void ReportSendFailureOnce();
    void StepRefresh(bool selectCommand);
    void Append(const QString& text);
    void Summary(uint32_t total, const QString& failureLine);

    CConsole& m_console;
    CComLink& m_link;
    IEnduranceView* m_view;
    EnduranceTiming m_timing;
    bool m_sendFailureReported = false;
};

}  // namespace tessaro
