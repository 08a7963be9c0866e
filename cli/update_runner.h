#pragma once
// One reader's whole update, as the update dialog runs it: lend the port, bootloader entry,
// download, take the port back. Runs on the calling thread; several runners may run at once
// on threads of their own, each with its own port, link, engine and events.

#include <QString>
#include <atomic>
#include <cstdint>

namespace tessaro::cli {

struct UpdateOptions {
    QString file;
    int32_t target = 0;
    int32_t bootloader = 0;
    int downloadBaud = 38400;
    int normalBaud = 19200;
    int keltoChannel = 0;  // 1..4 through Kelto; 0 for the serial connection
};

// What a runner tells its observer; called on the runner's thread.
class IUpdateObserver {
public:
    virtual ~IUpdateObserver() = default;
    virtual void OnProgress(const QString& port, int percent) = 0;
    virtual void OnStatus(const QString& port, const QString& status) = 0;
    virtual void OnError(const QString& port, const QString& text) = 0;
};

struct UpdateOutcome {
    QString port;
    bool ok = false;
    QString result;  // the last status text, or the reason it never started
    double seconds = 0;
};

class UpdateRunner {
public:
    UpdateRunner(QString port, UpdateOptions options, IUpdateObserver& observer)
        : m_port(std::move(port)), m_options(std::move(options)), m_observer(observer) {}
    UpdateOutcome Run();
    // Thread-safe: ends a running download as Cancel does.
    void Cancel() { m_cancel = true; }

private:
    QString m_port;
    UpdateOptions m_options;
    IUpdateObserver& m_observer;
    std::atomic<bool> m_cancel{false};
};

// Routes platform::ReportError from a runner's thread to that runner's observer.
void InstallRunnerErrorReporter();

}  // namespace tessaro::cli
