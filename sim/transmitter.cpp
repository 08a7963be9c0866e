/*
 * Queues outgoing pieces of bytes with due times and writes them to the descriptor once due.
 * Without wire time a whole piece goes at once; with it each byte is written alone, paced one byte
 * time apart. NextDeadline plans the head byte's time and caches it in headDelivery_. Pump
 * consumes that plan and moves lineFree_ on. A would-block write sets blocked_, which halts both
 * until Unblock; log_ gets every chunk actually written.
 */
#include "sim/transmitter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quenda_sim {

Transmitter::Transmitter(int fd, bool wireTime, Log log)
    : fd_(fd), wireTime_(wireTime), log_(std::move(log)) {}

void Transmitter::Queue(std::vector<uint8_t> bytes, Clock::time_point due) {
    // Empty pieces are dropped, so a queued head always has a byte left to write.
    if (bytes.empty()) return;
    queue_.push_back(Piece{std::move(bytes), 0, due});
}

std::optional<Clock::time_point> Transmitter::NextDeadline(unsigned baud) {
    if (queue_.empty() || blocked_) return std::nullopt;
    const Piece& head = queue_.front();
    if (!wireTime_) return head.due;
    // The plan is cached, so repeated calls return the same time. At 9600 baud ByteTime is 1041666
    // ns, so a byte due at t on a free line is planned at t plus about 1.04 ms.
    if (!headDelivery_) headDelivery_ = std::max(head.due, lineFree_) + ByteTime(baud);
    return headDelivery_;
}

bool Transmitter::WriteSome(const uint8_t* data, size_t count, size_t* written) {
    *written = 0;
    for (;;) {
        const ssize_t n = write(fd_, data, count);
        if (n >= 0) {
            *written = static_cast<size_t>(n);
            if (n > 0 && log_) log_(std::vector<uint8_t>(data, data + n));
            return true;
        }
        if (errno == EINTR) continue;
        // Would-block returns true with nothing written, so Pump stops quietly until the
        // descriptor is writable again.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            blocked_ = true;
            return true;
        }
        return false;
    }
}

bool Transmitter::Pump(Clock::time_point now, unsigned baud) {
    while (!queue_.empty() && !blocked_) {
        const auto deadline = NextDeadline(baud);
        if (!deadline || *deadline > now) return true;
        Piece& head = queue_.front();
        const size_t want = wireTime_ ? 1 : head.bytes.size() - head.sent;
        size_t written = 0;
        if (!WriteSome(head.bytes.data() + head.sent, want, &written)) return false;
        if (written == 0) return true;
        head.sent += written;
        if (wireTime_) {
            // Keep to the planned times so wake-up latency does not add up, unless the
            // client held the line up for long: then the pace starts afresh.
            lineFree_ = now - *headDelivery_ > std::chrono::milliseconds(10) ? now : *headDelivery_;
            headDelivery_.reset();
        }
        if (head.sent == head.bytes.size()) queue_.pop_front();
    }
    return true;
}

}  // namespace quenda_sim
