#pragma once
// Writes Intel HEX text for the tests: records with correct checksums, and whole images.

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro::test {

// One record line, upper-case, with its checksum and a line end.
std::string HexRecordLine(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data,
                          const char* lineEnd = "\n");
std::string ExtendedLinearLine(uint16_t upper);
std::string EndOfFileLine();

// Data records for bytes placed at address, recordLength bytes each (the last may be
// shorter), with an extended linear address record whenever the upper half changes.
std::string DataLines(uint32_t address, const std::vector<uint8_t>& bytes, size_t recordLength = 16);

// Deterministic bytes that differ from 0xFF and from each other's neighbours.
std::vector<uint8_t> PatternBytes(size_t count, uint8_t seed = 1);

// The CRC-32/MPEG-2 computed here independently, bit by bit.
uint32_t ReferenceCrc32Mpeg2(const std::vector<uint8_t>& bytes, uint32_t crc = 0xFFFFFFFFu);

}  // namespace tessaro::test
