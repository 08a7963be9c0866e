#pragma once
// One open serial device: the POSIX termios stand-in for the Win32 serial calls.
// Opened exclusively, raw, 8-bit clean. Calls are safe from two threads at once (the
// receive thread queries and reads while the window thread writes or reconfigures).

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "serial/dcb.h"

namespace tessaro {

// ClearCommError's error bits.
inline constexpr uint32_t CE_RXOVER = 0x0001, CE_OVERRUN = 0x0002, CE_RXPARITY = 0x0004,
                          CE_FRAME = 0x0008, CE_BREAK = 0x0010;

// The operator-facing reason for a failed open, from the errno of open/flock/tcgetattr.
QString OpenFailureReason(int error);

class SerialPort {
  public:
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // name: "ttyUSB0" opens /dev/ttyUSB0; a name in the virtual-port directory opens that
    // entry. On failure returns nullptr and, when given, the system's reason in *reason.
    static std::unique_ptr<SerialPort> Open(const QString& name, QString* reason = nullptr);

    // Fills dcb from the device; the fields a terminal cannot hold come from the record
    // last applied (or the construction values), so a round trip keeps every field.
    bool GetCommState(DCB& dcb) const;
    // reason: why the device refused, in plain words.
    bool SetCommState(const DCB& dcb, QString* reason = nullptr);
    // Empties both queues (PURGE_TXABORT|RXABORT|TXCLEAR|RXCLEAR).
    bool PurgeComm();
    // Reads and clears the line's error mask (CE_*) and the input queue count. False once
    // the device has gone (EIO, POLLHUP, ...); then *lastError holds the errno.
    bool ClearCommError(uint32_t* errors, uint32_t* inQueue, int* lastError = nullptr);
    // One byte; never blocks (false when nothing is queued).
    bool ReadByte(uint8_t* byte);
    // Waits at most timeoutMs for the line (flow control) before it counts as failed
    // (*lastError = ETIMEDOUT).
    bool WriteByte(uint8_t byte, int timeoutMs = 2000, int* lastError = nullptr);
    // Sleeps in the kernel until input is queued, the device hangs up, or the time is up.
    // True when there is something to look at (data or a hang-up).
    bool WaitReadable(int timeoutMs);
    bool Close();

    int Fd() const { return m_fd.load(); }
    const QString& Name() const { return m_name; }

  private:
    SerialPort(int fd, QString name) : m_fd(fd), m_name(std::move(name)) {}
    static bool ReadDevice(int fd, const DCB& base, DCB* out);

    std::atomic<int> m_fd;
    const QString m_name;
    mutable std::mutex m_mutex;  // the members below
    bool m_hasApplied = false;
    DCB m_applied;              // what SetCommState last applied
    DCB m_asSet;                // the device read back right after that
    bool m_haveCounts = false;  // line error counters (TIOCGICOUNT) at the last query
    int m_frame = 0, m_overrun = 0, m_parity = 0, m_brk = 0, m_bufOverrun = 0;
};

// m_hCom: the one open port; the update borrows a copy of it. nullptr is "none".
using ComHandle = std::shared_ptr<SerialPort>;

}  // namespace tessaro
