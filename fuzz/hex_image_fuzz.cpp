// The update file is whatever the operator picked: ParseHexImage must turn any bytes into
// either a table the download can send as it stands, or a refusal with nothing left over.
// Every input is parsed for each target and mode, and with the raw-frame record limit.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "update/hex_image.h"

namespace {

using tessaro::update::CHexImage;
using tessaro::update::HexRecord;
using tessaro::update::ImageRegion;

[[noreturn]] void Broken(const char* what, int target, int bootloader, int result) {
    std::fprintf(stderr, "ParseHexImage broke its promise: %s (target %d, bootloader %d, result %d)\n",
                 what, target, bootloader, result);
    std::abort();
}

void Check(bool ok, const char* what, const CHexImage& image, int result) {
    if (!ok) Broken(what, image.m_nTarget, image.m_bBootloader, result);
}

// What the download relies on after HEX_OK: every entry fits one program frame and lies
// where the target and mode allow; the CRC entry closes the table and carries the CRC.
void CheckTable(const CHexImage& image, int result) {
    const ImageRegion region = tessaro::update::GetImageRegion(image.m_nTarget, image.m_bBootloader);
    const auto& records = image.m_records;
    Check(!records.empty(), "no CRC entry", image, result);
    Check(image.m_nRecords == static_cast<int32_t>(records.size()), "m_nRecords is not the table's size",
          image, result);

    uint32_t dataSize = 0;
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        const HexRecord& r = records[i];
        Check(r.address >= region.firstAccepted && r.address <= region.lastAccepted,
              "an entry outside the accepted range", image, result);
        Check(r.length <= 16 || r.length <= image.m_nMaxRecordData, "an entry longer than a frame takes",
              image, result);
        for (size_t b = r.length; b < r.data.size(); ++b)
            Check(r.data[b] == 0xFF, "bytes past an entry's length are not 0xFF", image, result);
        if (r.address == region.base)
            Check(i + 2 == records.size() && r.length == 16, "the base entry is not held back to the end",
                  image, result);
        dataSize += r.length;
    }
    Check(image.DataSize() == dataSize, "DataSize does not add up", image, result);

    const HexRecord& crc = records.back();
    Check(crc.address == region.crcAddress && crc.length == region.crcLength, "the CRC entry is misplaced",
          image, result);
    const size_t at = region.crcLength - 4u;
    for (size_t b = 0; b < at; ++b) Check(crc.data[b] == 0, "the CRC entry's leading bytes are not zero", image, result);
    const uint32_t stored = (uint32_t{crc.data[at]} << 24) | (uint32_t{crc.data[at + 1]} << 16) |
                            (uint32_t{crc.data[at + 2]} << 8) | crc.data[at + 3];
    Check(stored == image.m_dwCrc, "the CRC entry does not carry m_dwCrc", image, result);
}

void ParseOnce(const char* text, size_t size, int32_t target, int32_t bootloader, int maxData) {
    CHexImage image;
    image.m_nTarget = target;
    image.m_bBootloader = bootloader;
    image.m_nMaxRecordData = maxData;
    const int result = image.ParseHexImage(text, size);
    Check(image.m_nNextRecord == 0, "m_nNextRecord is not 0", image, result);
    switch (result) {
    case tessaro::update::HEX_OK:
        CheckTable(image, result);
        break;
    case tessaro::update::HEX_NO_END:
    case tessaro::update::HEX_BAD_ADDRESS:
    case tessaro::update::HEX_BAD_RECORD:
        // A refused file leaves no partial table behind to be sent by mistake.
        Check(image.m_records.empty() && image.m_nRecords == 0, "a refusal left entries", image, result);
        Check(image.m_nErrorLine >= 0, "a negative error line", image, result);
        break;
    default:
        Check(false, "an unknown result code", image, result);
    }

    // The same text gives the same verdict and table again.
    CHexImage again;
    again.m_nTarget = target;
    again.m_bBootloader = bootloader;
    again.m_nMaxRecordData = maxData;
    Check(again.ParseHexImage(text, size) == result && again.m_nRecords == image.m_nRecords &&
              again.m_dwCrc == image.m_dwCrc,
          "a second parse differs", image, result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    for (int32_t target : {tessaro::update::kTargetF401, tessaro::update::kTargetL452}) {
        for (int32_t bootloader : {0, 1})
            ParseOnce(text, size, target, bootloader, tessaro::update::kMaxTextProgramData);
    }
    ParseOnce(text, size, tessaro::update::kTargetF401, 0, tessaro::update::kMaxRawProgramData);
    return 0;
}
