#pragma once
// The reader's sending side: answers wait for their due time, and with wire time each
// byte reaches the client only after its ten bits would have crossed the line.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "sim/wire_clock.h"

namespace quenda_sim {

class Transmitter {
  public:
    using Log = std::function<void(const std::vector<uint8_t>&)>;

    Transmitter(int fd, bool wireTime, Log log);

    void Queue(std::vector<uint8_t> bytes, Clock::time_point due);
    // When the next byte is to be written at the line's current speed; nothing when idle
    // or when the client side does not take bytes (then wait for the descriptor).
    std::optional<Clock::time_point> NextDeadline(unsigned baud);
    // Writes what is due. False when the line is gone for good.
    bool Pump(Clock::time_point now, unsigned baud);

    bool Idle() const { return queue_.empty(); }
    bool Blocked() const { return blocked_; }
    void Unblock() { blocked_ = false; }

  private:
    struct Piece {
        std::vector<uint8_t> bytes;
        size_t sent = 0;
        Clock::time_point due;
    };
    bool WriteSome(const uint8_t* data, size_t count, size_t* written);

    int fd_;
    bool wireTime_;
    Log log_;
    std::deque<Piece> queue_;
    std::optional<Clock::time_point> headDelivery_;  // planned time of the head byte
    Clock::time_point lineFree_{};
    bool blocked_ = false;
};

}  // namespace quenda_sim
