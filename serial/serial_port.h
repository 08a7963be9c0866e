#pragma once
// One open serial device: the POSIX termios stand-in for the Win32 serial calls.
// Opened exclusively, raw, 8-bit clean; all calls are synchronous.

#include <QString>
#include <cstdint>
#include <memory>

#include "serial/dcb.h"

namespace tessaro {

// ClearCommError's error bits.
inline constexpr uint32_t CE_RXOVER = 0x0001, CE_OVERRUN = 0x0002, CE_RXPARITY = 0x0004,
                          CE_FRAME = 0x0008, CE_BREAK = 0x0010;

class SerialPort {
public:
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // name: "ttyUSB0" opens /dev/ttyUSB0; a name in the virtual-port directory opens that
    // entry. On failure returns nullptr and, when given, the system's reason in *reason.
    static std::unique_ptr<SerialPort> Open(const QString& name, QString* reason = nullptr);

    bool GetCommState(DCB& dcb) const;
    bool SetCommState(const DCB& dcb);
    // Empties both queues (PURGE_TXABORT|RXABORT|TXCLEAR|RXCLEAR).
    bool PurgeComm();
    // Reads and clears the line's error mask and the input queue count. False once the
    // device has gone (EIO, POLLHUP, ...); then *lastError holds the errno.
    bool ClearCommError(uint32_t* errors, uint32_t* inQueue, int* lastError = nullptr);
    // One byte each; ReadByte never blocks when ClearCommError reported a queued byte.
    bool ReadByte(uint8_t* byte);
    // Waits at most timeoutMs for the line (flow control) before it counts as failed.
    bool WriteByte(uint8_t byte, int timeoutMs = 2000, int* lastError = nullptr);
    // Sleeps in the kernel until input is queued, the device hangs up, or the time is up.
    // True when there is something to look at (data or a hang-up).
    bool WaitReadable(int timeoutMs);
    bool Close();

    int Fd() const { return m_fd; }
    const QString& Name() const { return m_name; }

private:
    SerialPort(int fd, QString name) : m_fd(fd), m_name(std::move(name)) {}
    int m_fd;
    QString m_name;
};

// m_hCom: the one open port; the update borrows a copy of it. nullptr is "none".
using ComHandle = std::shared_ptr<SerialPort>;

}  // namespace tessaro
