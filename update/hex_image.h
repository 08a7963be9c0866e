#pragma once
// The update image: an Intel HEX file turned into the table of entries that the download
// programs one by one, confined to the flash region of the chosen target and mode, with the
// record at the region's base held back to be written last and a CRC entry at the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class QFile;

namespace tessaro::update {

// Results of ParseHexImage.
inline constexpr int HEX_OK = 0;
inline constexpr int HEX_NO_END = 1;
inline constexpr int HEX_BAD_ADDRESS = 253;
inline constexpr int HEX_BAD_RECORD = 255;

// m_nTarget values.
inline constexpr int32_t kTargetF401 = 0;
inline constexpr int32_t kTargetL452 = 1;

// The most data bytes one program frame can carry: a frame is at most 255 bytes, that is
// 13 + 2 x n in text form and 9 + n in raw form.
inline constexpr int kMaxTextProgramData = 121;
inline constexpr int kMaxRawProgramData = 246;

// The table may grow well beyond a full region in 16-byte records (448 KiB of STM32F401
// application flash = 28672 entries); this bound only keeps a runaway file from eating memory.
inline constexpr size_t kMaxImageRecords = 131072;

struct HexRecord {
    HexRecord() { data.fill(0xFF); }
    uint32_t address = 0;
    uint8_t length = 0;
    std::array<uint8_t, 255> data;  // bytes past length stay 0xFF
};

// Where an image of one target and mode may lie.
struct ImageRegion {
    uint32_t base;           // the held-back record's address; the verify starts here
    uint32_t firstAccepted;  // data records must start in [firstAccepted, lastAccepted]
    uint32_t lastAccepted;
    uint32_t fillLimit;  // a short record is padded to 16 bytes only when it ends below this
    uint32_t crcAddress;
    uint8_t crcLength;  // 4, or 8 with four leading zero bytes
};

ImageRegion GetImageRegion(int32_t target, int32_t bootloader);

// CRC-32/MPEG-2, fed byte by byte: start from 0xFFFFFFFF, no reflection, no final XOR.
uint32_t UpdateImageCrc(const uint8_t* bytes, size_t count, uint32_t crc);

class CHexImage {
public:
    // Reads the whole of an open file into text and closes the file. False when the file is
    // empty or could not be read in full.
    static bool ReadUpdateFile(QFile& file, std::vector<char>& text);

    // Builds the table from the file text; reads m_nTarget, m_bBootloader, m_nMaxRecordData.
    // Returns a HEX_ code; on a failure m_nErrorLine names the deciding record's line.
    int ParseHexImage(const char* text, size_t length);

    // Frees the table.
    void Clear();

    // Bytes the verify covers: every entry but the CRC entry (valid after HEX_OK).
    uint32_t DataSize() const;

    int32_t m_nTarget = kTargetF401;
    int32_t m_bBootloader = 0;
    // The frame form in use decides how long a data record may be.
    int m_nMaxRecordData = kMaxTextProgramData;

    std::vector<HexRecord> m_records;  // in programming order; the CRC entry is last
    int32_t m_nRecords = 0;
    int32_t m_nNextRecord = 0;
    int m_nErrorLine = 0;   // 1-based; 0 when the failure has no line (HEX_NO_END)
    uint32_t m_dwCrc = 0;   // the value written by the CRC entry
};

}  // namespace tessaro::update
