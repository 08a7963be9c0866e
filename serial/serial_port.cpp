#include "serial/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "serial/custom_speed.h"
#include "serial/line_settings.h"
#include "serial/port_paths.h"

namespace tessaro {
namespace {

// A device without modem lines (a pseudo-terminal) answers these; it simply has none.
bool NoModemLines(int error) { return error == ENOTTY || error == EINVAL; }

bool SetModemLine(int fd, int bit, bool on) {
    int bits = bit;
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
    return NoModemLines(errno);
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString OpenFailureReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return QStringLiteral(
                "Permission denied: add the user to the dialout group and log in again.");
        case EBUSY:
        case EWOULDBLOCK:
            return QStringLiteral("The port is busy, held by another program.");
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return QStringLiteral("No such device.");
        case ENOTTY:
            return QStringLiteral("This device is not a serial port.");
        default:
            return ErrnoText(error);
    }
}

std::unique_ptr<SerialPort> SerialPort::Open(const QString& name, QString* reason) {
    auto fail = [reason](int error) -> std::unique_ptr<SerialPort> {
        if (reason) *reason = OpenFailureReason(error);
        return nullptr;
    };
    const QString path = PortDevicePath(name);
    if (path.isEmpty()) return fail(ENOENT);

    // Non-blocking from the start: a port whose carrier line is low must not hang the open,
    // and every later wait is bounded through poll().
    const int fd =
        ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    auto closeAndFail = [&](int error) {
        ::close(fd);
        return fail(error);
    };
    // Exclusive as the port has to be: TIOCEXCL would not stop root, a lock stops everyone
    // who asks for it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return closeAndFail(errno == EWOULDBLOCK ? EBUSY : errno);

    termios t{};
    if (tcgetattr(fd, &t) != 0) return closeAndFail(errno);
    // A pty or a freshly plugged adapter starts cooked and echoing: make it raw at once.
    MakeRaw(&t);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return closeAndFail(errno);
    return std::unique_ptr<SerialPort>(new SerialPort(fd, name));
}

SerialPort::~SerialPort() { Close(); }

// The device's present line state laid over base; false when it is no terminal.
bool SerialPort::ReadDevice(int fd, const DCB& base, DCB* out) {
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) return false;
    uint32_t baud = GetActualSpeed(fd);
    if (baud == 0) baud = SpeedToBaud(cfgetospeed(&t));
    std::optional<int> modem;
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) == 0) modem = bits;
    *out = base;
    LineStateToDcb(t, baud, modem, out);
    return true;
}

bool SerialPort::GetCommState(DCB& dcb) const {
    std::lock_guard lock(m_mutex);
    DCB now;
    if (!ReadDevice(m_fd.load(), m_applied, &now)) return false;
    dcb = m_hasApplied ? MergeDeviceChanges(m_applied, m_asSet, now) : now;
    return true;
}

bool SerialPort::SetCommState(const DCB& dcb, QString* reason) {
    std::lock_guard lock(m_mutex);
    const int fd = m_fd.load();
    auto fail = [reason](int error) {
        if (reason) *reason = ErrnoText(error);
        return false;
    };
    termios current{};
    if (fd < 0) return fail(EBADF);
    if (tcgetattr(fd, &current) != 0) return fail(errno);
    LineState s;
    if (!DcbToLineState(dcb, current, &s, reason)) return false;
    if (tcsetattr(fd, TCSANOW, &s.tio) != 0) return fail(errno);
    int error = 0;
    if (s.customBaud && !SetCustomSpeed(fd, s.baud, &error)) {
        tcsetattr(fd, TCSANOW, &current);  // keep the line as it was
        return fail(error);
    }
    if (!SetModemLine(fd, TIOCM_DTR, s.dtr) || !SetModemLine(fd, TIOCM_RTS, s.rts))
        return fail(errno);
    m_applied = dcb;
    m_hasApplied = ReadDevice(fd, dcb, &m_asSet);
    return true;
}

bool SerialPort::PurgeComm() {
    const int fd = m_fd.load();
    return fd >= 0 && tcflush(fd, TCIOFLUSH) == 0;
}

bool SerialPort::ClearCommError(uint32_t* errors, uint32_t* inQueue, int* lastError) {
    std::lock_guard lock(m_mutex);
    const int fd = m_fd.load();
    auto fail = [lastError](int error) {
        if (lastError) *lastError = error;
        errno = error;
        return false;
    };
    if (fd < 0) return fail(EBADF);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return fail(errno);
    if (p.revents & POLLNVAL) return fail(EBADF);
    // The far end has gone (pty master closed, adapter pulled).
    if (p.revents & (POLLHUP | POLLERR)) return fail(EIO);
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) != 0) return fail(errno);

    uint32_t mask = 0;
    serial_icounter_struct c{};
    if (ioctl(fd, TIOCGICOUNT, &c) == 0) {
        // The driver counts errors since it started; a rise since the last query is what
        // the line reports now, and reading it clears it.
        if (m_haveCounts) {
            if (c.frame != m_frame) mask |= CE_FRAME;
            if (c.overrun != m_overrun) mask |= CE_OVERRUN;
            if (c.parity != m_parity) mask |= CE_RXPARITY;
            if (c.brk != m_brk) mask |= CE_BREAK;
            if (c.buf_overrun != m_bufOverrun) mask |= CE_RXOVER;
        }
        m_haveCounts = true;
        m_frame = c.frame;
        m_overrun = c.overrun;
        m_parity = c.parity;
        m_brk = c.brk;
        m_bufOverrun = c.buf_overrun;
    }
    if (errors) *errors = mask;
    if (inQueue) *inQueue = static_cast<uint32_t>(queued > 0 ? queued : 0);
    if (lastError) *lastError = 0;
    return true;
}

bool SerialPort::ReadByte(uint8_t* byte) {
    const int fd = m_fd.load();
    if (fd < 0) return false;
    for (;;) {
        const ssize_t n = ::read(fd, byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

bool SerialPort::WriteByte(uint8_t byte, int timeoutMs, int* lastError) {
    using Clock = std::chrono::steady_clock;
    auto fail = [lastError](int error) {
        if (lastError) *lastError = error;
        return false;
    };
    const int fd = m_fd.load();
    if (fd < 0) return fail(EBADF);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const ssize_t n = ::write(fd, &byte, 1);
        if (n == 1) {
            if (lastError) *lastError = 0;
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return fail(errno);
        // The kernel does not take the byte: flow control holds the line. Wait for room.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return fail(ETIMEDOUT);
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) return fail(errno);
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return fail(EIO);
    }
}

bool SerialPort::WaitReadable(int timeoutMs) {
    const int fd = m_fd.load();
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

bool SerialPort::Close() {
    const int fd = m_fd.exchange(-1);
    if (fd < 0) return true;
    return ::close(fd) == 0;  // the lock goes with the descriptor
}

}  // namespace tessaro
