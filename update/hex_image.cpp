/*
 * Turns an Intel HEX update file into the ordered table of program entries and the image CRC.
 * ReadUpdateFile loads the whole file into memory, and ParseHexImage walks it colon by colon: it
 * checks each record's checksum, places data records by the region from GetImageRegion, pads short
 * ones to 16 bytes and holds back the base record. On the end-of-file record it appends the held
 * record and a CRC entry. The CRC is fed in file order, with the held record counted where it
 * appears in the file, while the table puts that record after all the others.
 */
#include "update/hex_image.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <new>

namespace tessaro::update {
namespace {

constexpr uint8_t kRecData = 0x00;
constexpr uint8_t kRecEndOfFile = 0x01;
constexpr uint8_t kRecExtendedLinear = 0x04;
// Types other than these four, such as 02 or 03, fall through the chain and are passed over as
// well.
constexpr uint8_t kRecStartLinear = 0x05;

// Only upper-case digits count: the update files are written that way, and a file with
// anything else was not produced by the release tools.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Both digits must lie inside length: with length 10, pos 8 decodes but pos 9 fails.
bool DecodeByte(const char* text, size_t length, size_t pos, uint8_t* out) {
    if (pos + 1 >= length) return false;
    const int hi = HexDigit(text[pos]);
    const int lo = HexDigit(text[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    *out = static_cast<uint8_t>(hi * 16 + lo);
    return true;
}

// Returns length when no colon remains.
size_t FindColon(const char* text, size_t length, size_t from) {
    if (from >= length) return length;
    const void* hit = std::memchr(text + from, ':', length - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text) : length;
}

}  // namespace

// The CRC entry ends each region. For the F401 application it is 4 bytes at 0x0807FFFC; for the
// L452 application it is 8 bytes at 0x0803FFF8, ending at 0x08040000.
ImageRegion GetImageRegion(int32_t target, int32_t bootloader) {
    const bool l452 = target == kTargetL452;
    // The fill limit is the same for the bootloader and the application modes.
    const uint32_t fillLimit = l452 ? 0x0803FFFCu : 0x0807FFFCu;
    const uint8_t crcLength = l452 ? 8 : 4;
    if (bootloader == 1) {
        return {0x08000000u, 0x08000000u, 0x08003FFCu, fillLimit,
                l452 ? 0x08003FF8u : 0x08003FFCu, crcLength};
    }
    return {0x08010000u, 0x08010000u, l452 ? 0x08040000u : 0x08080000u, fillLimit,
            l452 ? 0x0803FFF8u : 0x0807FFFCu, crcLength};
}

uint32_t UpdateImageCrc(const uint8_t* bytes, size_t count, uint32_t crc) {
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// The text is cleared first and the file is closed on every path, so a false return leaves both
// empty and closed; a file too large to allocate also yields false.
bool CHexImage::ReadUpdateFile(QFile& file, std::vector<char>& text) {
    text.clear();
    if (!file.isOpen()) return false;
    const qint64 size = file.size();
    bool ok = size > 0;
    if (ok) {
        try {
            text.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (ok) ok = file.seek(0) && file.read(text.data(), size) == size;
    file.close();
    if (!ok) {
        text.clear();
        text.shrink_to_fit();
    }
    return ok;
}

void CHexImage::Clear() {
    m_records.clear();
    m_records.shrink_to_fit();
    m_nRecords = 0;
}

// Skips the last entry as the CRC entry; an empty table gives 0, because i + 1 < 0 never holds.
uint32_t CHexImage::DataSize() const {
    uint32_t total = 0;
    for (size_t i = 0; i + 1 < m_records.size(); ++i) total += m_records[i].length;
    return total;
}

int CHexImage::ParseHexImage(const char* text, size_t length) {
    Clear();
    m_nNextRecord = 0;
    m_nErrorLine = 0;
    const ImageRegion region = GetImageRegion(m_nTarget, m_bBootloader);
    // Clamped to 16..255: a stray 0 becomes 16, and 121 stays 121.
    const int maxData = std::clamp(m_nMaxRecordData, 16, 255);

    uint32_t extended = 0;
    HexRecord held;
    bool haveHeld = false;
    uint32_t crc = 0xFFFFFFFFu;

    // count, address high, address low, type, up to 255 data bytes, checksum
    std::array<uint8_t, 260> record{};
    std::array<uint8_t, 255> scratch{};

    int result = -1;
    int line = 1;
    size_t lineCountedTo = 0;
    size_t pos = FindColon(text, length, 0);
    // A text without any colon fails with m_nErrorLine still 0.
    if (pos == length) return HEX_BAD_RECORD;

    // A colon needs at least two more characters to be read; the loop also ends once a result is
    // set.
    while (result < 0 && length >= 2 && pos < length - 2) {
        // Lines are counted only between the previous colon and this one, so each byte is scanned
        // once.
        line += static_cast<int>(std::count(text + lineCountedTo, text + pos, '\n'));
        lineCountedTo = pos;
        auto fail = [&](int code) {
            m_nErrorLine = line;
            result = code;
        };

        uint8_t count = 0;
        // record[0] holds the count again; count + 5 bytes are read, so a count of 0x10 needs 21
        // bytes, that is 42 hex digits.
        bool ok = DecodeByte(text, length, pos + 1, &count);
        for (size_t i = 0; ok && i < static_cast<size_t>(count) + 5; ++i) {
            ok = DecodeByte(text, length, pos + 1 + 2 * i, &record[i]);
        }
        uint8_t sum = 0;
        // All the bytes, including the checksum, must add up to 0 modulo 256.
        for (size_t i = 0; ok && i < static_cast<size_t>(count) + 5; ++i) sum += record[i];
        if (!ok || sum != 0) {
            fail(HEX_BAD_RECORD);
            break;
        }

        const uint32_t offset = record[1] * 256u + record[2];
        const uint8_t type = record[3];
        const uint8_t* data = record.data() + 4;
        // Padding reads as 0xFF, the value of erased flash.
        scratch.fill(0xFF);
        std::copy(data, data + count, scratch.begin());

        if (type == kRecData) {
            const uint32_t address = extended + offset;
            // Two places are left for the held base record and the CRC entry.
            if (count > maxData || m_records.size() + 2 >= kMaxImageRecords) {
                fail(HEX_BAD_RECORD);
            } else if (address == region.base) {
                // Written last, so that a broken update never leaves a startable image.
                if (count != 16) {
                    // The held base record must be exactly 16 bytes.
                    fail(HEX_BAD_RECORD);
                } else {
                    held = HexRecord();
                    std::copy(scratch.begin(), scratch.begin() + 16, held.data.begin());
                    held.address = address;
                    held.length = 16;
                    haveHeld = true;
                    // The CRC takes the base record at its file position, not at its later table
                    // position.
                    crc = UpdateImageCrc(held.data.data(), 16, crc);
                }
            } else if (address < region.firstAccepted || address > region.lastAccepted) {
                fail(HEX_BAD_ADDRESS);
            } else {
                HexRecord entry;
                entry.address = address;
                // For example, 8 bytes at 0x08010100 become a 16-byte entry, since 0x08010110 is
                // below fillLimit, with bytes 8..15 set to 0xFF; near the limit a short record
                // keeps its own count.
                entry.length = (count < 16 && address + 16 < region.fillLimit) ? 16 : count;
                std::copy(scratch.begin(), scratch.begin() + entry.length, entry.data.begin());
                crc = UpdateImageCrc(entry.data.data(), entry.length, crc);
                m_records.push_back(entry);
            }
        } else if (type == kRecEndOfFile) {
            // With nothing at the base there is nothing to hold back: an empty entry at
            // address 0 would only be refused by the bootloader.
            if (haveHeld) m_records.push_back(held);
            HexRecord crcEntry;
            crcEntry.address = region.crcAddress;
            crcEntry.length = region.crcLength;
            // The CRC goes big-endian into the last four bytes, so an 8-byte entry starts with
            // four zeros.
            uint8_t* out = crcEntry.data.data() + (region.crcLength - 4);
            std::fill(crcEntry.data.begin(), crcEntry.data.begin() + region.crcLength, 0);
            out[0] = static_cast<uint8_t>(crc >> 24);
            out[1] = static_cast<uint8_t>(crc >> 16);
            out[2] = static_cast<uint8_t>(crc >> 8);
            out[3] = static_cast<uint8_t>(crc);
            m_records.push_back(crcEntry);
            m_dwCrc = crc;
            // The break below leaves anything after the end-of-file record unread.
            result = HEX_OK;
        } else if (type == kRecExtendedLinear) {
            if (count < 2) {
                fail(HEX_BAD_RECORD);
            } else {
                // Data 08 01 gives an upper address of 0x08010000.
                extended = (data[0] * 256u + data[1]) << 16;
            }
        } else if (type == kRecStartLinear) {
            // the entry point is the bootloader's business
        }
        if (result >= 0) break;
        pos = FindColon(text, length, pos + 1);
    }

    // Text that ends without an end-of-file record yields HEX_NO_END with no line.
    if (result < 0) result = HEX_NO_END;
    // Any failure leaves an empty table and m_nRecords 0.
    if (result != HEX_OK) Clear();
    m_nRecords = static_cast<int32_t>(m_records.size());
    m_nNextRecord = 0;
    return result;
}

}  // namespace tessaro::update
