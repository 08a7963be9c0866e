#pragma once
// The main window's link to the reader, without the window: the open port and its line
// settings, the receive thread that assembles answer lines, and WriteCom, which every
// sender uses. The window, the command-line tool and the update's bootloader entry all
// drive the reader through one of these.

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/event.h"
#include "platform/messages.h"
#include "platform/worker_thread.h"
#include "serial/dcb.h"
#include "serial/serial_port.h"

namespace tessaro {

// Receives each completed answer line on the receive thread, before WM_COM_RX_LINE is
// posted and the CR events are set (the console's line processing). Called with the link's
// line lock held: it must not call back into the link (WriteCom, Start/StopReadThread).
class IRxLineSink {
  public:
    virtual ~IRxLineSink() = default;
    virtual void ProcessRxLine(const char* line) = 0;
    // The receive thread starts: the last received line is emptied.
    virtual void OnReadThreadStart() = 0;
};

class CComLink {
  public:
    static constexpr int kRxBufferSize = 255;  // 254 characters and the terminating zero
    static constexpr int kMaxLineLength = kRxBufferSize - 1;
    static constexpr int kWriteBoundMs = 2000;  // per byte, while flow control holds the line
    static constexpr int kIdleWaitMs = 5;       // longest sleep in the kernel between flag checks

    // Event names; other processes cannot see them, the names only tie the handles together.
    static constexpr const char* kEventPauseName = "COM_DAV_Read_ThreadEvent_Pause";
    static constexpr const char* kEventExitName = "COM_DAV_Read_ThreadEvent_Exit";
    static constexpr const char* kEventCRName = "COM_DAV_Read_ThreadEvent_CR";
    static constexpr const char* kEventErrorName = "COM_DAV_Read_ThreadEvent_ERROR";
    static constexpr const char* kEventCRMirrorName = "hCOM_DAV_Read_ThreadEvent_CR";
    static constexpr const char* kEventErrorMirrorName = "hCOM_DAV_Read_ThreadEvent_ERROR";

    // sink: the console's line processing; window: where WM_COM_RX_LINE goes. Either may be
    // nullptr; both must outlive the link (only their addresses are kept here, so the owner
    // may declare the link before them).
    CComLink(IRxLineSink* sink, platform::MessageTarget* window);
    ~CComLink();  // stops the receive thread and closes the port (the Escape path)
    CComLink(const CComLink&) = delete;
    CComLink& operator=(const CComLink&) = delete;

    // --- Port connection (window thread only) ---
    // Opens the named port and applies m_dcb; does not touch m_hCom. reason: why not.
    ComHandle OpenComPort(const QString& name, QString* reason = nullptr);
    // Purges and closes m_hCom; m_hCom becomes none on success.
    bool CloseComPort();
    bool IsOpen() const { return m_hCom != nullptr; }

    ComHandle m_hCom;      // replaced only while the receive thread is stopped
    QString m_strComPort;  // name of the current port, kept after a failed open
    DCB m_dcb;             // applied at every open, stored at close

    // --- Receive thread and WriteCom ---
    bool StartReadThread();
    bool StopReadThread();
    bool IsReadThreadRunning() const { return m_hReadThread != nullptr; }
    // One received byte; true when it was taken into the line or ended it.
    bool ProcessRxChar(uint8_t b);
    // Writes the low byte of each UTF-16 code unit, one write per byte. 0 means success;
    // otherwise the line's error mask, the errno of a failed write, or -1 (no port, or the
    // port has gone).
    int32_t WriteCom(QString text);

    // Passes of the receive loop since construction: shows that an idle or broken port is
    // waited on rather than polled in a hot loop.
    uint64_t LoopPasses() const { return m_nLoopPasses.load(std::memory_order_relaxed); }

    platform::EventHandle m_hEventPause, m_hEventExit, m_hEventCR, m_hEventError, m_hEventCRMirror,
        m_hEventErrorMirror;

  private:
    void ReadThreadProc();
    void ClearLineLocked();

    IRxLineSink* m_sink;
    platform::MessageTarget* m_window;
    platform::ThreadHandle m_hReadThread;
    std::atomic<uint8_t> m_bReadThreadExit{1};
    std::atomic<uint8_t> m_bReadThreadPause{0};
    std::atomic<uint64_t> m_nLoopPasses{0};

    // m_rxBuffer, m_rxCount, m_bOverlong: the thread appends, WriteCom clears. A completed
    // line is handed on under this lock too, so WriteCom's reset of the line events falls
    // wholly before or wholly after a line's events.
    std::mutex m_rxMutex;
    uint8_t m_rxBuffer[kRxBufferSize] = {};
    uint8_t m_rxCount = 0;
    bool m_bOverlong = false;  // a line grew past the buffer: dropped up to its CR
};

}  // namespace tessaro
