#pragma once
// Time on the wire: a byte is a start bit, eight data bits and a stop bit.

#include <chrono>

namespace quenda_sim {

using Clock = std::chrono::steady_clock;

inline Clock::duration ByteTime(unsigned baud) {
    if (baud == 0) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(10ull * 1'000'000'000ull / baud));
}

// Sleeps until `deadline` on the monotonic clock, to the microsecond where the machine
// allows, rather than at the coarser wake-ups of poll().
void SleepUntil(Clock::time_point deadline);

}  // namespace quenda_sim
