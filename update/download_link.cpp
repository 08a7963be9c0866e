/*
 * Runs the bootloader exchange. StartDownloadReadThread creates the events and a receiver thread,
 * which copies m_hCom once, so the port must be set before the start. Senders build into
 * m_txFrame, and SendFrame, under m_rxMutex, drops buffered input and stale answer events before
 * writing. The receiver reads queued bytes under the same mutex, splits them into frames with the
 * assembler and raises one event per answer. WaitForAnswer waits on those events and sets the
 * matching flag. StopDownloadReadThread must finish before the port goes away.
 */
#include "update/download_link.h"

#include <algorithm>
#include <thread>

#include "platform/tick.h"

namespace tessaro::update {
namespace {

// Bounds both the stack buffer and how many bytes one pass handles under the lock.
constexpr uint32_t kMaxReadPerPass = 511;
// While nothing is queued the receiver sleeps in the kernel this long at most, so that a
// stop request is seen within a few milliseconds.
constexpr int kIdleWaitMs = 5;

}  // namespace

CDownloadLink::~CDownloadLink() { StopDownloadReadThread(); }

void CDownloadLink::StartDownloadReadThread() {
    // Cleared before the thread exists, so a stop flag left from an earlier run cannot end the new
    // thread at once.
    m_bReadStop = 0;
    m_bReadHold = 0;
    // Only missing events are created, so repeated starts keep the existing ones; a second thread
    // is never started while one is held.
    if (!m_hEventRdExit) m_hEventRdExit = platform::CreateNamedEvent("COM_Download_Read_Thread_Event_Exit");
    if (!m_hEventNack) m_hEventNack = platform::CreateNamedEvent("COM_Download_Read_ThreadEvent_NACK");
    if (!m_hEventAck) m_hEventAck = platform::CreateNamedEvent("COM_Download_Read_ThreadEvent_ACK");
    if (!m_hEventData) m_hEventData = platform::CreateNamedEvent("COM_Download_Read_ThreadEvent_DATA");
    if (!m_hEventRdError) m_hEventRdError = platform::CreateNamedEvent("COM_Download_Read_ThreadEvent_ERROR");
    if (!m_hDownloadReadThread) {
        m_hDownloadReadThread =
            std::make_unique<platform::WorkerThread>([this] { DownloadReadThreadProc(); });
    }
}

void CDownloadLink::StopDownloadReadThread() {
    m_bReadStop = 1;
    if (m_hDownloadReadThread) {
        // m_hEventRdExit is the thread procedure's last act, so the wait returns only once the
        // loop has left.
        platform::WaitEvent(m_hEventRdExit);
        m_hDownloadReadThread->Close();
        m_hDownloadReadThread.reset();
    }
    // The events are reset and released even when no thread ran, so the next start creates fresh
    // ones.
    for (platform::EventHandle* ev :
         {&m_hEventRdExit, &m_hEventNack, &m_hEventAck, &m_hEventData, &m_hEventRdError}) {
        platform::ResetEvent(*ev);
        ev->reset();
    }
}

void CDownloadLink::ResetAnswerEvents() {
    platform::ResetEvent(m_hEventNack);
    platform::ResetEvent(m_hEventAck);
    platform::ResetEvent(m_hEventData);
    platform::ResetEvent(m_hEventRdError);
}

int32_t CDownloadLink::SendFrame(const uint8_t* frame, uint8_t length) {
    if (!m_hCom) return -1;
    // While the hold is set the receiver yields instead of competing for the lock.
    m_bReadHold = 1;
    {
        // Under the receiver's lock: whatever it had read before is gone with the purge, and
        // an answer it evaluated before loses its event here, so no earlier answer can be
        // taken for the answer to this frame.
        std::lock_guard lock(m_rxMutex);
        m_rxFrame.Clear();
        m_hCom->PurgeComm();
        ResetAnswerEvents();
    }
    m_bReadHold = 0;

    int32_t result = 0;
    // A failed byte does not stop the loop, and a later good byte does not clear result, so the
    // last failure's mask is returned.
    for (uint8_t i = 0; i < length; ++i) {
        if (!m_hCom->WriteByte(frame[i])) {
            uint32_t errors = 0;
            uint32_t queued = 0;
            m_hCom->ClearCommError(&errors, &queued);
            result = errors ? static_cast<int32_t>(errors) : -1;
        }
    }
    return result;
}

int32_t CDownloadLink::SendBuilt(size_t length) {
    // Flags and events are cleared even when the builder returned 0; the length check then gives
    // -1 and nothing is sent.
    ResetAnswerEvents();
    m_bAck = 0;
    m_bNak = 0;
    m_bDataAnswer = 0;
    // Also keeps the length within uint8_t for SendFrame.
    if (length == 0 || length > kMaxFrameLength) return -1;
    return SendFrame(m_txFrame.data(), static_cast<uint8_t>(length));
}

int32_t CDownloadLink::SendShortCommand(uint8_t code) {
    return SendBuilt(BuildShortCommand(m_txFrame, code));
}

int32_t CDownloadLink::SendErase(uint8_t count, uint8_t first) {
    return SendBuilt(BuildErase(m_txFrame, count, first));
}

int32_t CDownloadLink::SendProgramText(uint32_t address, const uint8_t* data, uint8_t count) {
    return SendBuilt(BuildProgramText(m_txFrame, address, data, count));
}

int32_t CDownloadLink::SendProgramBinary(uint32_t address, const uint8_t* data, uint8_t count) {
    return SendBuilt(BuildProgramBinary(m_txFrame, address, data, count));
}

int32_t CDownloadLink::SendVerify(uint32_t start, uint32_t end) {
    return SendBuilt(BuildVerify(m_txFrame, start, end));
}

int CDownloadLink::WaitForAnswer(uint32_t timeoutMs, const platform::Event* cancel) {
    m_bAck = 0;
    m_bNak = 0;
    m_bDataAnswer = 0;
    // The order gives the indices kAnswerNak, kAnswerAck and kAnswerData; a cancel event becomes
    // index 3, kWaitCancelled.
    std::vector<const platform::Event*> events{m_hEventNack.get(), m_hEventAck.get(),
                                               m_hEventData.get()};
    if (cancel) events.push_back(cancel);
    const int result = platform::WaitForFirst(events, timeoutMs);
    // Each answer resets only its own event, so another answer that also arrived stays set for the
    // next wait. A cancel resets nothing and leaves all three flags at 0.
    switch (result) {
    case kAnswerNak:
        platform::ResetEvent(m_hEventNack);
        m_bNak = 1;
        break;
    case kAnswerAck:
        platform::ResetEvent(m_hEventAck);
        m_bAck = 1;
        break;
    case kAnswerData:
        platform::ResetEvent(m_hEventData);
        m_bDataAnswer = 1;
        break;
    case kAnswerTimeout:
        ResetAnswerEvents();
        break;
    default:
        break;
    }
    return result;
}

QByteArray CDownloadLink::RxText() const {
    std::lock_guard lock(m_rxMutex);
    const auto* text = reinterpret_cast<const char*>(m_rxText.data());
    // qstrnlen is bounded by the array, and any zero byte inside a binary payload cuts the text
    // short.
    return QByteArray(text, static_cast<qsizetype>(qstrnlen(text, m_rxText.size())));
}

void CDownloadLink::ClearRxText() {
    std::lock_guard lock(m_rxMutex);
    m_rxText.fill(0);
}

void CDownloadLink::OnAnswerLocked(const AnswerFrame& frame) {
    // Every answer clears the text, so an ACK or NAK also discards an earlier data answer, and an
    // unknown CMD only clears it.
    m_rxText.fill(0);
    switch (frame.cmd) {
    case ANSWER_ACK:
        platform::SetEvent(m_hEventAck);
        break;
    case ANSWER_NAK:
        platform::SetEvent(m_hEventNack);
        break;
    case ANSWER_DATA:
        // restLength is at most 255, so the zero after it always fits
        std::copy_n(frame.rest.begin(), frame.restLength, m_rxText.begin());
        m_rxText[frame.restLength] = 0;
        platform::SetEvent(m_hEventData);
        break;
    default:
        break;
    }
}

// ClearCommError reports how many bytes are queued. The bytes are read one at a time, and a failed
// read purges the port and drops the whole chunk. Append may take fewer bytes than offered when
// the assembler is full; draining its complete frames makes room for the next round.
CDownloadLink::Pass CDownloadLink::ReadPendingLocked(SerialPort& port) {
    uint32_t errors = 0;
    uint32_t queued = 0;
    if (!port.ClearCommError(&errors, &queued)) return Pass::PortError;
    if (queued == 0) return Pass::Idle;

    std::array<uint8_t, kMaxReadPerPass> chunk;
    const uint32_t toRead = std::min(queued, kMaxReadPerPass);
    for (uint32_t i = 0; i < toRead; ++i) {
        if (!port.ReadByte(&chunk[i])) {
            port.PurgeComm();
            return Pass::ReadError;
        }
    }
    size_t taken = 0;
    AnswerFrame frame;
    while (taken < toRead) {
        const size_t appended = m_rxFrame.Append(chunk.data() + taken, toRead - taken);
        taken += appended;
        while (m_rxFrame.NextFrame(frame)) OnAnswerLocked(frame);
        if (appended == 0) m_rxFrame.Clear();  // cannot happen: a full buffer always yields
    }
    return Pass::Done;
}

void CDownloadLink::DownloadReadThreadProc() {
    {
        std::lock_guard lock(m_rxMutex);
        m_rxFrame.Clear();
        m_rxText.fill(0);
    }
    // Copied once: a port set into m_hCom after the start is not seen by this thread.
    const ComHandle port = m_hCom;
    while (!m_bReadStop) {
        if (m_bReadHold) {
            std::this_thread::yield();
            continue;
        }
        // Without a port the error event is raised every 5 ms until stopped.
        if (!port) {
            platform::SetEvent(m_hEventRdError);
            platform::Sleep(5);
            continue;
        }
        Pass pass;
        {
            std::lock_guard lock(m_rxMutex);
            pass = ReadPendingLocked(*port);
        }
        switch (pass) {
        case Pass::Idle:
            // Returns early when bytes arrive, else after kIdleWaitMs.
            port->WaitReadable(kIdleWaitMs);
            break;
        case Pass::PortError:
            // also when the device has gone: the pause keeps a dead port from spinning
            platform::SetEvent(m_hEventRdError);
            platform::Sleep(5);
            break;
        case Pass::ReadError:
            platform::Sleep(10);
            break;
        case Pass::Done:
            break;
        }
    }
    // Set only after the loop ends; StopDownloadReadThread waits on it.
    platform::SetEvent(m_hEventRdExit);
}

}  // namespace tessaro::update
