/*
 * Computes CRC-32/MPEG-2 one byte at a time from a 256-entry table built at compile time. Passing
 * an earlier result as `crc` continues the sum over another buffer.
 */
#include "sim/crc32_mpeg2.h"

#include <array>

namespace quenda_sim {
namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        // Each entry is byte i, placed in the top eight bits and shifted through eight MSB-first
        // polynomial steps.
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Mpeg2(const uint8_t* data, size_t count, uint32_t crc) {
    for (size_t i = 0; i < count; ++i) crc = (crc << 8) ^ kTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

}  // namespace quenda_sim
