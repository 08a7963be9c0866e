#include "serial/com_link.h"

#include <cerrno>
#include <cstring>

#include "platform/tick.h"

namespace tessaro {

using platform::CreateNamedEvent;
using platform::ResetEvent;
using platform::SetEvent;

CComLink::CComLink(IRxLineSink* sink, platform::MessageTarget* window)
    : m_sink(sink), m_window(window) {}

CComLink::~CComLink() {
    StopReadThread();
    CloseComPort();
}

ComHandle CComLink::OpenComPort(const QString& name, QString* reason) {
    std::unique_ptr<SerialPort> port = SerialPort::Open(name, reason);
    if (!port) return nullptr;
    // The read proves the descriptor is a serial line; what it reads is not used.
    DCB scratch;
    if (!port->GetCommState(scratch)) {
        if (reason) *reason = OpenFailureReason(ENOTTY);
        return nullptr;
    }
    port->PurgeComm();
    if (!port->SetCommState(m_dcb, reason)) return nullptr;
    return ComHandle(std::move(port));
}

bool CComLink::CloseComPort() {
    if (!m_hCom) return true;
    m_hCom->PurgeComm();
    if (!m_hCom->Close()) return false;
    m_hCom = nullptr;
    return true;
}

bool CComLink::StartReadThread() {
    m_bReadThreadExit = 0;
    m_bReadThreadPause = 0;
    auto create = [](platform::EventHandle& ev, const char* name) {
        if (!ev) ev = CreateNamedEvent(name);
    };
    create(m_hEventPause, kEventPauseName);
    create(m_hEventExit, kEventExitName);
    create(m_hEventCR, kEventCRName);
    create(m_hEventError, kEventErrorName);
    create(m_hEventCRMirror, kEventCRMirrorName);
    create(m_hEventErrorMirror, kEventErrorMirrorName);
    if (!m_hReadThread)
        m_hReadThread = std::make_unique<platform::WorkerThread>([this] { ReadThreadProc(); });
    return true;
}

bool CComLink::StopReadThread() {
    m_bReadThreadPause = 1;
    platform::WaitEvent(m_hEventPause);
    ResetEvent(m_hEventPause);
    ResetEvent(m_hEventCR);
    ResetEvent(m_hEventError);
    ResetEvent(m_hEventCRMirror);
    ResetEvent(m_hEventErrorMirror);
    m_bReadThreadExit = 1;
    platform::WaitEvent(m_hEventExit);
    ResetEvent(m_hEventExit);
    // The thread has left its loop; joining before the handles go keeps every event it
    // might still touch alive until it is gone.
    m_hReadThread.reset();
    for (platform::EventHandle* ev : {&m_hEventPause, &m_hEventExit, &m_hEventCR, &m_hEventError,
                                      &m_hEventCRMirror, &m_hEventErrorMirror})
        ev->reset();
    return true;
}

void CComLink::ReadThreadProc() {
    {
        std::lock_guard lock(m_rxMutex);
        ClearLineLocked();
    }
    if (m_sink) m_sink->OnReadThreadStart();

    while (!m_bReadThreadExit) {
        m_nLoopPasses.fetch_add(1, std::memory_order_relaxed);
        if (m_bReadThreadPause) {
            SetEvent(m_hEventPause);
            platform::Sleep(5);
            continue;
        }
        const ComHandle& port = m_hCom;
        if (!port) {
            platform::Sleep(5);
            continue;
        }
        uint32_t errors = 0, queued = 0;
        int lastError = 0;
        if (!port->ClearCommError(&errors, &queued, &lastError)) {
            if (lastError == 0) SetEvent(m_hEventError);
            // A port whose device has gone fails every query; retrying at once would keep
            // a processor busy until the operator closes it.
            platform::Sleep(kIdleWaitMs);
            continue;
        }
        if (queued == 0) {
            // Wakes the moment a byte arrives, so the line is seen as soon as by polling
            // without pause; the time-out only bounds how late the flags are looked at.
            port->WaitReadable(kIdleWaitMs);
            continue;
        }
        uint8_t byte = 0;
        if (!port->ReadByte(&byte)) {
            platform::Sleep(5);
            continue;
        }
        ProcessRxChar(byte);
    }
    SetEvent(m_hEventExit);
    platform::Sleep(5);
}

void CComLink::ClearLineLocked() {
    std::memset(m_rxBuffer, 0, sizeof m_rxBuffer);
    m_rxCount = 0;
    m_bOverlong = false;
}

bool CComLink::ProcessRxChar(uint8_t b) {
    std::unique_lock lock(m_rxMutex);
    auto discard = [&](bool overlong) {
        ClearLineLocked();
        m_bOverlong = overlong;
        SetEvent(m_hEventError);
        lock.unlock();
        platform::Sleep(5);
        return false;
    };

    if (b == 0x0D) {
        if (m_bOverlong) {
            // The end of a line that did not fit: it was reported when it overflowed.
            m_bOverlong = false;
            return true;
        }
        char line[kRxBufferSize];
        std::memcpy(line, m_rxBuffer, sizeof line);
        line[kRxBufferSize - 1] = 0;
        if (m_sink) m_sink->ProcessRxLine(line);
        if (m_window) m_window->PostMessage(platform::WM_COM_RX_LINE, 0);
        SetEvent(m_hEventCR);
        SetEvent(m_hEventCRMirror);
        ClearLineLocked();
        lock.unlock();
        platform::Sleep(2);
        return true;
    }
    // Control bytes, and 0x80 and up (negative as a signed byte), end the line unseen.
    if (static_cast<int8_t>(b) < 0x20) return discard(false);
    if (m_bOverlong) return false;
    // Nothing is stored past the buffer: a longer line is dropped whole, up to its CR.
    if (m_rxCount >= kMaxLineLength) return discard(true);
    m_rxBuffer[m_rxCount++] = b;
    return true;
}

int32_t CComLink::WriteCom(QString text) {
    {
        std::lock_guard lock(m_rxMutex);
        ClearLineLocked();
        ResetEvent(m_hEventCR);
        ResetEvent(m_hEventError);
        ResetEvent(m_hEventCRMirror);
        ResetEvent(m_hEventErrorMirror);
    }
    const ComHandle port = m_hCom;
    if (!port) return -1;
    uint32_t errors = 0, queued = 0;
    if (!port->ClearCommError(&errors, &queued)) return -1;
    int32_t result = static_cast<int32_t>(errors);

    int bound = kWriteBoundMs;
    for (const QChar c : text) {
        int error = 0;
        if (port->WriteByte(static_cast<uint8_t>(c.unicode() & 0xFF), bound, &error)) continue;
        result = error != 0 ? error : -1;
        // Once the line has been held for the whole bound, the bytes left would wait for the
        // same held line: they get one try each instead of another bound apiece.
        if (error == ETIMEDOUT) bound = 0;
        uint32_t lineErrors = 0;
        if (port->ClearCommError(&lineErrors, &queued) && lineErrors != 0)
            result = static_cast<int32_t>(lineErrors);
    }
    return result;
}

}  // namespace tessaro
