/*
 * Runs one reader's update on the calling thread. It opens the port, lends it to an update engine,
 * then pumps the engine's message queue, forwarding progress, status and errors to the observer.
 * This goes on until the download thread ends or a cancel is seen. A thread-local context lets the
 * installed error reporter send platform::ReportError calls to the observer of the runner on the
 * same thread, keeping the last error text as the refusal reason. The outcome is ok only when a
 * starting status was followed by a complete status.
 */
#include "cli/update_runner.h"

#include <chrono>

#include "platform/error_report.h"
#include "platform/event.h"
#include "platform/messages.h"
#include "serial/com_link.h"
#include "update/download_status.h"
#include "update/port_lending.h"
#include "update/update_engine.h"

namespace tessaro::cli {
namespace {

struct RunnerContext {
    QString port;
    IUpdateObserver* observer = nullptr;
    QString lastError;
};
// Each thread sees only its own runner's context; it is null when no runner is active on the
// thread, and errors then go to stderr.
thread_local RunnerContext* t_runner = nullptr;

class RunnerErrorReporter : public platform::ErrorReporter {
public:
    void ShowError(const QString& text, const QString& detail) override {
        const QString full = detail.isEmpty() ? text : text + " (" + detail + ")";
        if (t_runner) {
            // Only the text without its detail is kept, because it becomes the outcome's result
            // when OnUpdateReader refuses.
            t_runner->lastError = text;
            t_runner->observer->OnError(t_runner->port, full);
        } else {
            std::fprintf(stderr, "Error: %s\n", qPrintable(full));
        }
    }
};

}  // namespace

void InstallRunnerErrorReporter() {
    static RunnerErrorReporter reporter;
    platform::SetErrorReporter(&reporter);
}

UpdateOutcome UpdateRunner::Run() {
    const auto t0 = std::chrono::steady_clock::now();
    // The context lives on Run's stack, so every return goes through finish, which nulls t_runner
    // before the context is gone.
    RunnerContext context{m_port, &m_observer, {}};
    t_runner = &context;
    // Each runner's link, download link and download thread get events of their own.
    platform::ScopedEventNamespace events(m_port.toStdString());

    UpdateOutcome outcome;
    outcome.port = m_port;
    // The seconds count from t0, so a failed port open or a refusal still reports its time.
    auto finish = [&](bool ok, const QString& result) {
        outcome.ok = ok;
        outcome.result = result;
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        t_runner = nullptr;
        return outcome;
    };

    platform::MessageQueue queue;
    CComLink link(nullptr, nullptr);
    link.m_dcb.BaudRate = static_cast<uint32_t>(m_options.normalBaud);
    link.m_strComPort = m_port;
    QString reason;
    link.m_hCom = link.OpenComPort(m_port, &reason);
    if (!link.m_hCom) {
        platform::ReportError(QStringLiteral("Faild to open ") + m_port, reason);
        return finish(false, QStringLiteral("Faild to open ") + m_port);
    }
    link.StartReadThread();

    // When lending yields the port's previous settings, their baud rate becomes the engine's
    // normal baud instead of the option. The same settings are restored on the refusal path and
    // after the loop.
    const std::optional<DCB> saved = update::LendPortForUpdate(link);
    QString lastStatus;
    bool verified = false;
    bool started = false;
    {
        update::CUpdateEngine engine(link, &queue, &queue);
        engine.m_strUpdateFile = m_options.file;
        engine.m_nDownloadBaud = m_options.downloadBaud;
        engine.m_nNormalBaud = static_cast<int32_t>(saved ? saved->BaudRate : m_options.normalBaud);
        engine.m_nConnection = m_options.keltoChannel > 0 ? update::kConnectionKelto
                                                           : update::kConnectionSerial;
        // Channels 1..4 become 0..3; for the serial connection (0) this stores -1.
        engine.m_nKeltoChannel = m_options.keltoChannel - 1;
        engine.m_nTarget = m_options.target;
        engine.m_bBootloader = m_options.bootloader;

        if (!engine.OnUpdateReader()) {
            if (saved) update::RestorePortAfterUpdate(link, *saved);
            return finish(false, context.lastError.isEmpty() ? "refused" : context.lastError);
        }
        bool cancelled = false;
        // The timed Get brings the loop back to the cancel check even when no message arrives.
        for (;;) {
            if (m_cancel && !cancelled) {
                cancelled = true;
                engine.StopDownload();
                lastStatus = "Cancelled";
                break;
            }
            const auto msg = queue.Get(100);
            if (!msg) continue;
            if (msg->msg == platform::WM_DOWNLOAD_PROGRESS) {
                m_observer.OnProgress(m_port, static_cast<int>(msg->wParam));
            } else if (msg->msg == platform::WM_DOWNLOAD_STATUS) {
                // A complete status counts only after a starting one. For example, Starting then
                // Complete gives ok, while Complete alone leaves started false and the outcome
                // fails.
                if (msg->wParam == update::kStatusStarting) verified = true;
                if (msg->wParam == update::kStatusComplete && verified) started = true;
                // Statuses without a text are dropped, except verify failed, which gets its own
                // text.
                if (const auto text = update::DownloadStatusText(msg->wParam)) {
                    lastStatus = *text;
                    m_observer.OnStatus(m_port, *text);
                } else if (msg->wParam == update::kStatusVerifyFailed) {
                    lastStatus = "Verify failed";
                    m_observer.OnStatus(m_port, lastStatus);
                }
            } else if (msg->msg == platform::WM_DOWNLOAD_EVENT &&
                       msg->wParam == update::kDownloadThreadEnded) {
                engine.StopDownload();
                break;
            } else if (msg->msg == platform::WM_DOWNLOAD_EVENT &&
                       msg->wParam == update::kDownloadFileUnreadable) {
                lastStatus = "Can't read download file";
                m_observer.OnError(m_port, lastStatus);
            }
        }
    }
    // The engine's block has ended, so the port is restored before the read thread stops and the
    // port closes.
    if (saved) update::RestorePortAfterUpdate(link, *saved);
    link.StopReadThread();
    link.CloseComPort();
    const bool ok = verified && started;
    // A cancelled run ends with "Cancelled" as its result; an empty status becomes "no result".
    return finish(ok, lastStatus.trimmed().isEmpty() ? QStringLiteral("no result") : lastStatus.trimmed());
}

}  // namespace tessaro::cli
