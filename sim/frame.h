#pragma once
// Bootloader frames: STX, LEN (CMD plus payload), CMD, payload, check byte (XOR of CMD and
// payload), ETX. The parser takes the bytes as they come and finds the frames in them.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace quenda_sim {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;

namespace cmd {
inline constexpr uint8_t kSync = 0x06;
inline constexpr uint8_t kIdentify = 0xAC;
inline constexpr uint8_t kErase = 0xA1;
inline constexpr uint8_t kProgramText = 0xA9;
inline constexpr uint8_t kProgramRaw = 0xA6;
inline constexpr uint8_t kVerify = 0xA2;
inline constexpr uint8_t kStart = 0xA4;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kData = 0xAC;
}  // namespace cmd

std::vector<uint8_t> BuildFrame(uint8_t command, const std::vector<uint8_t>& payload = {});

struct Frame {
    uint8_t command = 0;
    std::vector<uint8_t> payload;
    bool checkOk = false;  // framing was right; the check byte may still be wrong
};

class FrameParser {
  public:
    using Clock = std::chrono::steady_clock;

    // A partial frame that sees no byte for this long is given up, and the search for a
    // frame goes on from the byte after its STX.
    static constexpr std::chrono::milliseconds kStallLimit{100};

    void Feed(uint8_t byte, Clock::time_point now, std::vector<Frame>* out);
    void Expire(Clock::time_point now, std::vector<Frame>* out);
    std::optional<Clock::time_point> StallDeadline() const;
    void Reset() { buffer_.clear(); }

  private:
    void Extract(std::vector<Frame>* out);
    void DropLeadingByte();

    std::deque<uint8_t> buffer_;
    Clock::time_point lastByte_{};
};

}  // namespace quenda_sim
