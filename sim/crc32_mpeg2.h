#pragma once
// CRC-32/MPEG-2: polynomial 0x04C11DB7, MSB first, init 0xFFFFFFFF, no reflection, no
// final XOR. The bootloader checks an image against the CRC stored at its region's end.

#include <cstddef>
#include <cstdint>

namespace quenda_sim {

inline constexpr uint32_t kCrcInit = 0xFFFFFFFF;

uint32_t Crc32Mpeg2(const uint8_t* data, size_t count, uint32_t crc = kCrcInit);

}  // namespace quenda_sim
