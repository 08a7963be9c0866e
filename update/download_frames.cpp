/*
 * Builds bootloader frames in a caller's FrameBuffer. FrameWriter places STX at 0 and CMD at 2,
 * appends the payload from index 3, and Finish fills LEN at 1 and then the check byte and ETX.
 * Each builder first checks its size limit and returns 0 when the frame cannot be built.
 */
#include "update/download_frames.h"

#include "update/hex_image.h"

namespace tessaro::update {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Collects CMD and payload after STX and LEN, then closes the frame.
class FrameWriter {
public:
    FrameWriter(FrameBuffer& frame, uint8_t cmd) : m_frame(frame) {
        m_frame[0] = STX;
        m_frame[2] = cmd;
    }
    void Byte(uint8_t b) { m_frame[m_end++] = b; }
    // Uppercase ASCII, high nibble first: 0xA6 becomes 'A' then '6'.
    void HexByte(uint8_t b) {
        Byte(static_cast<uint8_t>(kHexDigits[b >> 4]));
        Byte(static_cast<uint8_t>(kHexDigits[b & 0x0F]));
    }
    void HexWord(uint32_t w) {
        for (int shift = 24; shift >= 0; shift -= 8) HexByte(static_cast<uint8_t>(w >> shift));
    }
    void RawWord(uint32_t w) {
        for (int shift = 24; shift >= 0; shift -= 8) Byte(static_cast<uint8_t>(w >> shift));
    }
    // For a short command m_end is 3, so LEN is 1, the check byte at index 3 equals CMD, ETX lands
    // at index 4, and the frame is 5 bytes long.
    size_t Finish() {
        const size_t len = m_end - 2;  // CMD and payload
        m_frame[1] = static_cast<uint8_t>(len);
        m_frame[m_end] = FrameCheck(m_frame.data() + 2, len);
        m_frame[m_end + 1] = ETX;
        return m_end + 2;
    }

private:
    FrameBuffer& m_frame;
    size_t m_end = 3;
};

}  // namespace

// XOR over count bytes; a count of 0 gives 0.
uint8_t FrameCheck(const uint8_t* cmdAndPayload, size_t count) {
    uint8_t check = 0;
    for (size_t i = 0; i < count; ++i) check ^= cmdAndPayload[i];
    return check;
}

size_t BuildShortCommand(FrameBuffer& frame, uint8_t code) {
    return FrameWriter(frame, code).Finish();
}

// An erase frame is always 9 bytes: STX, LEN, CMD, four digits, check byte, ETX.
size_t BuildErase(FrameBuffer& frame, uint8_t count, uint8_t first) {
    // The bootloader reads two digits each; a wider value would shift the fields.
    if (count >= 0x80 || first >= 0x80) return 0;
    FrameWriter w(frame, CMD_ERASE);
    w.HexByte(count);
    w.HexByte(first);
    return w.Finish();
}

// Eight address digits plus two per data byte; 121 bytes give LEN 1 + 8 + 242 = 251 and a 255-byte
// frame, the kMaxFrameLength limit.
size_t BuildProgramText(FrameBuffer& frame, uint32_t address, const uint8_t* data, size_t count) {
    if (count > static_cast<size_t>(kMaxTextProgramData) || (count > 0 && !data)) return 0;
    FrameWriter w(frame, CMD_PROGRAM_TEXT);
    w.HexWord(address);
    for (size_t i = 0; i < count; ++i) w.HexByte(data[i]);
    return w.Finish();
}

// A four-byte big-endian address plus raw data; 246 bytes give LEN 251 and a 255-byte frame, like
// the text limit.
size_t BuildProgramBinary(FrameBuffer& frame, uint32_t address, const uint8_t* data, size_t count) {
    if (count > static_cast<size_t>(kMaxRawProgramData) || (count > 0 && !data)) return 0;
    FrameWriter w(frame, CMD_PROGRAM_RAW);
    w.RawWord(address);
    for (size_t i = 0; i < count; ++i) w.Byte(data[i]);
    return w.Finish();
}

// Sixteen hex digits, so LEN is 17 and the frame 20 bytes.
size_t BuildVerify(FrameBuffer& frame, uint32_t start, uint32_t end) {
    FrameWriter w(frame, CMD_VERIFY);
    w.HexWord(start);
    w.HexWord(end);
    return w.Finish();
}

}  // namespace tessaro::update
