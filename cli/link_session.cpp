/*
 * Opens and closes the reader link for one command. Open loads the stored line settings when the
 * stored port matches, applies any speed override, opens the port and starts its receive thread.
 * The destructor stops that thread, writes back port and settings only after a successful open,
 * then closes the port. OpenFromOptions turns --port and --baud into that call.
 */
#include "cli/link_session.h"

#include "cli/cli_common.h"
#include "platform/error_report.h"
#include "platform/event.h"

namespace tessaro::cli {

LinkSession::LinkSession() = default;

LinkSession::~LinkSession() {
    // The receive thread is stopped first, before the port is closed and before the members it
    // uses are destroyed.
    m_link.StopReadThread();
    // A session whose Open failed leaves the stored port and settings untouched.
    if (m_opened) WriteComSettings(m_store, m_link.m_strComPort, m_link.m_dcb);
    m_link.CloseComPort();
}

QString LinkSession::StoredPort() { return ReadStoredComPort(m_store); }

bool LinkSession::Open(const QString& port, std::optional<int> baud) {
    // The comparison ignores case. For another port, m_dcb keeps its default settings.
    if (ReadStoredComPort(m_store).compare(port, Qt::CaseInsensitive) == 0)
        ReadComSettings(m_store, m_link.m_dcb);
    // The speed override applies after the stored settings are loaded, so it wins over them.
    if (baud) m_link.m_dcb.BaudRate = static_cast<uint32_t>(*baud);
    m_link.m_strComPort = port;
    QString reason;
    m_link.m_hCom = m_link.OpenComPort(port, &reason);
    if (!m_link.m_hCom) {
        platform::ReportError(QStringLiteral("Faild to open ") + port, reason);
        return false;
    }
    m_opened = true;
    m_link.StartReadThread();
    return true;
}

bool LinkSession::WaitForLine(uint32_t timeoutMs) {
    const bool answered = platform::WaitEvent(m_link.m_hEventCR, timeoutMs);
    // Get(0) is called until it returns nothing, discarding every queued message.
    while (m_queue.Get(0)) {
    }
    return answered;
}

std::optional<int> OpenFromOptions(LinkSession& session, const QCommandLineParser& parser,
                                   const LinkOptions& options, const QString& synopsis) {
    std::optional<int> speed;
    // --baud is optional; without it the stored or default speed stays.
    if (parser.isSet(options.baud)) {
        speed = ParseIntOption("baud", parser.value(options.baud), 50, 4'000'000);
        if (!speed) return kExitUsage;
    }
    // Without --port the stored port is used; if none is stored, this is a usage error.
    const QString port =
        parser.isSet(options.port) ? parser.value(options.port) : session.StoredPort();
    if (port.isEmpty()) return UsageError("no --port given and none stored", synopsis);
    if (!session.Open(port, speed)) return kExitFailed;
    return std::nullopt;
}

}  // namespace tessaro::cli
