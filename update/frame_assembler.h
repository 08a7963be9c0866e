#pragma once
// Assembles the bootloader's answer frames from the bytes as they come off the line.
// A frame counts only once all of its LEN + 4 bytes are there, its last byte is ETX and its
// check byte matches; a 0x03 inside a frame ends nothing. Bytes that cannot start a good
// frame are skipped, so noise before an answer costs nothing but itself.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessaro::update {

struct AnswerFrame {
    uint8_t cmd = 0;
    // The LEN bytes after CMD: the payload and the check byte.
    std::array<uint8_t, 256> rest{};
    size_t restLength = 0;
};

class CFrameAssembler {
public:
    static constexpr size_t kCapacity = 512;

    // Appends what fits of the bytes; returns how many were taken.
    size_t Append(const uint8_t* bytes, size_t count);
    // Takes the next good frame out of the buffer, dropping what lies before it.
    // False when no complete good frame is there (yet).
    bool NextFrame(AnswerFrame& out);
    void Clear() { m_nRxFrameLen = 0; }
    size_t Size() const { return m_nRxFrameLen; }
    size_t Space() const { return kCapacity - m_nRxFrameLen; }

private:
    void DropFront(size_t count);

    std::array<uint8_t, kCapacity> m_rxFrame{};
    size_t m_nRxFrameLen = 0;
};

}  // namespace tessaro::update
