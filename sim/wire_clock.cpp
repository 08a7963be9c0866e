/*
 * Sleeps to an absolute monotonic deadline with clock_nanosleep, splitting the steady_clock count
 * into seconds and nanoseconds, and sleeps again whenever a signal interrupts it.
 */
#include "sim/wire_clock.h"

#include <time.h>

#include <cerrno>

namespace quenda_sim {

void SleepUntil(Clock::time_point deadline) {
    // steady_clock is CLOCK_MONOTONIC with libstdc++ on Linux.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace quenda_sim
