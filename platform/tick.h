#pragma once
// Millisecond tick in place of GetTickCount64, and Sleep.

#include <cstdint>

namespace tessaro::platform {

uint64_t GetTickCount64();
inline uint32_t GetTickCount32() { return static_cast<uint32_t>(GetTickCount64()); }

using TickSource = uint64_t (*)();
// Tests replace the clock; nullptr restores the monotonic one.
void SetTickSourceForTesting(TickSource source);

void Sleep(uint32_t ms);

}  // namespace tessaro::platform
