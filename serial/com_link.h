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
// posted and the CR events are set (the console's line processing).
class IRxLineSink {
public:
    virtual ~IRxLineSink() = default;
    virtual void ProcessRxLine(const char* line) = 0;
    // The receive thread starts: the last received line is emptied.
    virtual void OnReadThreadStart() = 0;
};

class CComLink {
public:
    // window: where WM_COM_RX_LINE goes; may be nullptr. Both must outlive the link.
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
    bool IsReadThreadRunning() const;
    bool ProcessRxChar(uint8_t b);
    // Writes the low byte of each UTF-16 code unit, one write per byte. 0 means success.
    int32_t WriteCom(QString text);

    platform::EventHandle m_hEventPause, m_hEventExit, m_hEventCR, m_hEventError,
        m_hEventCRMirror, m_hEventErrorMirror;

private:
    void ReadThreadProc();
    void CompleteLine();

    IRxLineSink* m_sink;
    platform::MessageTarget* m_window;
    platform::ThreadHandle m_hReadThread;
    std::atomic<uint8_t> m_bReadThreadExit{1};
    std::atomic<uint8_t> m_bReadThreadPause{0};

    std::mutex m_rxMutex;  // m_rxBuffer and m_rxCount: the thread appends, WriteCom clears
    uint8_t m_rxBuffer[255] = {};
    uint8_t m_rxCount = 0;
};

}  // namespace tessaro
