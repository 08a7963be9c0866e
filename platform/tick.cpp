/*
 * Supplies a millisecond tick from the steady clock unless a test has installed a replacement
 * function.
 */
#include "platform/tick.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tessaro::platform {
namespace {
std::atomic<TickSource> g_source{nullptr};

uint64_t MonotonicTick() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

uint64_t GetTickCount64() {
    // The acquire pairs with the release in SetTickSourceForTesting, so a source installed on
    // another thread is seen here.
    TickSource s = g_source.load(std::memory_order_acquire);
    return s ? s() : MonotonicTick();
}

void SetTickSourceForTesting(TickSource source) { g_source.store(source, std::memory_order_release); }

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace tessaro::platform
