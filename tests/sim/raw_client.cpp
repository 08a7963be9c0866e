/*
 * A small blocking client for one tty file descriptor. Open puts the port in raw mode and sets its
 * speed, and Write loops until every byte is written. ReadUntil polls until a predicate accepts
 * the bytes collected so far or a deadline passes, and ReadFor, ReadLine and Ask are built on it.
 * ReadLine keeps any bytes read past the first CR in pending_, so the next read starts with them;
 * Close discards them.
 */
#include "tests/sim/raw_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace sim_test {

using Clock = std::chrono::steady_clock;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Two upper-case digits per byte with no separators, so {0x02, 0x01, 0x06} gives "020106"; tests
// compare frames through it so failures print readably.
std::string Hex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

RawClient::~RawClient() { Close(); }

bool RawClient::Open(const std::string& path, unsigned baud) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // If a later step fails, the descriptor stays open until Close or the destructor.
    if (fd_ < 0) return false;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    cfmakeraw(&t);
    // VMIN and VTIME of zero make read return at once with whatever is queued; all waiting is done
    // by poll in ReadUntil.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    // Drops bytes queued before this open, so output meant for an earlier client is not read as an
    // answer.
    tcflush(fd_, TCIOFLUSH);
    // The speed goes through termios2, so rates outside the standard Bxxx set also work.
    return SetSpeed(baud);
}

void RawClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    // A reopened port starts without leftovers from the previous connection.
    pending_.clear();
}

bool RawClient::SetSpeed(unsigned baud) { return SetArbitrarySpeed(fd_, baud); }

bool RawClient::Write(const Bytes& bytes) {
    size_t done = 0;
    // Partial writes are continued from where they stopped, and EINTR is retried; a zero-length
    // write or any other error returns false.
    while (done < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

Bytes RawClient::ReadUntil(const std::function<bool(const Bytes&)>& done,
                           std::chrono::milliseconds timeout) {
    Bytes got;
    // Starts from the leftovers of an earlier ReadLine, so `done` sees them before anything new is
    // read.
    got.swap(pending_);
    const auto deadline = Clock::now() + timeout;
    while (!done(got)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The remaining time is recomputed after each wake-up, so EINTR or an empty poll cannot
        // stretch the total past `timeout`.
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t buf[512];
        const ssize_t n = read(fd_, buf, sizeof buf);
        // A read of zero or an error ends the wait early and returns what was collected.
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

Bytes RawClient::ReadFor(std::chrono::milliseconds window) {
    return ReadUntil([](const Bytes&) { return false; }, window);
}

// Only the first CR counts. With "OK\rVER" collected, this returns "OK\r" and keeps "VER" in
// pending_. On time-out without a CR it returns everything, and pending_ stays empty because
// ReadUntil swapped it out.
std::string RawClient::ReadLine(std::chrono::milliseconds timeout) {
    auto hasCr = [](const Bytes& b) {
        for (uint8_t c : b) {
            if (c == '\r') return true;
        }
        return false;
    };
    Bytes got = ReadUntil(hasCr, timeout);
    size_t end = 0;
    while (end < got.size() && got[end] != '\r') ++end;
    if (end == got.size()) return std::string(got.begin(), got.end());  // incomplete
    pending_.assign(got.begin() + static_cast<std::ptrdiff_t>(end + 1), got.end());
    return std::string(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(end + 1));
}

std::string RawClient::Ask(const std::string& command) {
    if (!Write(command + "\r")) return "<write failed>";
    std::string line = ReadLine();
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

}  // namespace sim_test
