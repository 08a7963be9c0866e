/*
 * Builds Intel HEX text for the tests. HexRecordLine encodes one record: byte count, 16-bit
 * offset, type, data and checksum. ExtendedLinearLine and EndOfFileLine are fixed kinds of that
 * record. DataLines cuts an image into data records and puts an extended linear address record
 * before the first one and wherever the upper 16 address bits change. PatternBytes gives
 * repeatable test data, and ReferenceCrc32Mpeg2 gives a CRC to check results against.
 */
#include "tests/update/hex_text.h"

#include <algorithm>
#include <cstdio>

namespace tessaro::test {

std::string HexRecordLine(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data,
                          const char* lineEnd) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                               static_cast<uint8_t>(offset), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    // Two's complement of the byte sum, so all bytes including this one add up to 0 mod 256. E.g.
    // ExtendedLinearLine(1) sums 02+00+00+04+00+01 = 7, giving F9 and ":020000040001F9". A sum of
    // 0 gives 0x100, which truncates to 00.
    bytes.push_back(static_cast<uint8_t>(0x100 - sum));
    std::string line = ":";
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line + lineEnd;
}

std::string ExtendedLinearLine(uint16_t upper) {
    return HexRecordLine(0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}

std::string EndOfFileLine() { return HexRecordLine(0x01, 0, {}); }

std::string DataLines(uint32_t address, const std::vector<uint8_t>& bytes, size_t recordLength) {
    std::string text;
    // -1 matches no upper half, so the first record always gets an address record, even for upper
    // 0. E.g. 32 bytes at 0x0800FFF0 give offsets FFF0 and 0000, under upper 0x0800 and then
    // 0x0801.
    int64_t upper = -1;
    for (size_t i = 0; i < bytes.size(); i += recordLength) {
        const uint32_t at = address + static_cast<uint32_t>(i);
        if (static_cast<int64_t>(at >> 16) != upper) {
            upper = at >> 16;
            text += ExtendedLinearLine(static_cast<uint16_t>(upper));
        }
        const size_t n = std::min(recordLength, bytes.size() - i);
        text += HexRecordLine(0x00, static_cast<uint16_t>(at & 0xFFFF),
                              std::vector<uint8_t>(bytes.begin() + static_cast<long>(i),
                                                   bytes.begin() + static_cast<long>(i + n)));
    }
    return text;
}

std::vector<uint8_t> PatternBytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> out(count);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
        // Keeps 0xFF out of the data. The same count and seed always give the same bytes.
        if (b == 0xFF) b = 0x5A;
    }
    return out;
}

uint32_t ReferenceCrc32Mpeg2(const std::vector<uint8_t>& bytes, uint32_t crc) {
    for (uint8_t byte : bytes) {
        // Bits go in MSB first, with no reflection and no final XOR. Passing a previous result as
        // crc continues the CRC over further bytes, and empty input returns crc unchanged.
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = ((byte >> bit) & 1) != 0;
            const bool top = (crc >> 31) != 0;
            crc <<= 1;
            if (in != top) crc ^= 0x04C11DB7u;
        }
    }
    return crc;
}

}  // namespace tessaro::test
