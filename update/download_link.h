#pragma once
// The download link: the framed byte exchange with the reader's bootloader over the borrowed
// port. One sender at a time sends a command frame and waits for the answer; a receiver
// thread is the port's only reader while the link runs and turns each good answer frame
// into one of the answer events (ACK, NACK, DATA).

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/event.h"
#include "platform/worker_thread.h"
#include "serial/serial_port.h"
#include "update/download_frames.h"
#include "update/frame_assembler.h"

namespace tessaro::update {

// WaitForAnswer results: the index of the event in the order waited on, a time-out, or the
// cancel event given to the wait.
inline constexpr int kAnswerNak = 0;
inline constexpr int kAnswerAck = 1;
inline constexpr int kAnswerData = 2;
inline constexpr int kWaitCancelled = 3;
inline constexpr int kAnswerTimeout = platform::kWaitTimeout;

class CDownloadLink {
public:
    explicit CDownloadLink(ComHandle hCom = nullptr) : m_hCom(std::move(hCom)) {}
    ~CDownloadLink();  // ends the receiver
    CDownloadLink(const CDownloadLink&) = delete;
    CDownloadLink& operator=(const CDownloadLink&) = delete;

    // Creates the missing events and, when none runs, the receiver thread.
    void StartDownloadReadThread();
    // Ends the receiver and frees the events; returns at once when none was started.
    void StopDownloadReadThread();
    bool IsDownloadReadThreadRunning() const { return m_hDownloadReadThread != nullptr; }

    // Empties the receiver's frame buffer, purges the port, resets the answer events and
    // writes the frame byte by byte. -1 without a port; else 0 or the error mask of the
    // last failed write (a failed byte is skipped).
    int32_t SendFrame(const uint8_t* frame, uint8_t length);
    // The builders clear the answer flags and events first; -1 when the frame cannot be built.
    int32_t SendShortCommand(uint8_t code);
    int32_t SendErase(uint8_t count, uint8_t first);
    int32_t SendProgramText(uint32_t address, const uint8_t* data, uint8_t count);
    int32_t SendProgramBinary(uint32_t address, const uint8_t* data, uint8_t count);
    int32_t SendVerify(uint32_t start, uint32_t end);

    // Waits for the first answer; NAK wins over ACK, ACK over data when several are there.
    // Returns kAnswerNak/Ack/Data, kAnswerTimeout (all four answer events reset) or, when
    // cancel is given and set first, kWaitCancelled.
    int WaitForAnswer(uint32_t timeoutMs, const platform::Event* cancel = nullptr);

    // The last data answer's bytes after CMD (payload and check byte), up to the first zero.
    QByteArray RxText() const;
    void ClearRxText();

    ComHandle m_hCom;  // borrowed; set before the receiver starts
    std::atomic<uint8_t> m_bAck{0}, m_bNak{0}, m_bDataAnswer{0};
    std::atomic<uint8_t> m_bReadStop{0}, m_bReadHold{0};
    platform::EventHandle m_hEventRdExit, m_hEventNack, m_hEventAck, m_hEventData,
        m_hEventRdError;

private:
    int32_t SendBuilt(size_t length);
    void ResetAnswerEvents();
    void DownloadReadThreadProc();
    enum class Pass { Idle, Done, PortError, ReadError };
    // Reads what is queued and evaluates it, with m_rxMutex held.
    Pass ReadPendingLocked(SerialPort& port);
    void OnAnswerLocked(const AnswerFrame& frame);

    FrameBuffer m_txFrame{};  // used by the one sender only

    mutable std::mutex m_rxMutex;  // the assembler, m_rxText, and the port's input queue
    CFrameAssembler m_rxFrame;
    std::array<uint8_t, kFrameBufferSize> m_rxText{};

    platform::ThreadHandle m_hDownloadReadThread;
};

}  // namespace tessaro::update
