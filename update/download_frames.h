#pragma once
// The bootloader's frames: STX, LEN, CMD, payload, check byte (XOR of CMD and payload), ETX.
// LEN counts CMD and the payload. The builders fill a frame buffer and return the frame's
// length, or 0 when the frame cannot be built; nothing is sent then.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessaro::update {

inline constexpr uint8_t STX = 0x02;
inline constexpr uint8_t ETX = 0x03;

// Commands.
inline constexpr uint8_t CMD_SYNC = 0x06;
inline constexpr uint8_t CMD_IDENTIFY = 0xAC;
inline constexpr uint8_t CMD_ERASE = 0xA1;
inline constexpr uint8_t CMD_PROGRAM_TEXT = 0xA9;
inline constexpr uint8_t CMD_PROGRAM_RAW = 0xA6;
inline constexpr uint8_t CMD_VERIFY = 0xA2;
inline constexpr uint8_t CMD_START_APPLICATION = 0xA4;

// Answers.
inline constexpr uint8_t ANSWER_ACK = 0x06;
inline constexpr uint8_t ANSWER_NAK = 0x15;
inline constexpr uint8_t ANSWER_DATA = 0xAC;

inline constexpr size_t kMaxFrameLength = 255;  // a frame, STX to ETX, never exceeds this
inline constexpr size_t kFrameBufferSize = 512;
using FrameBuffer = std::array<uint8_t, kFrameBufferSize>;

// XOR of CMD and the payload.
uint8_t FrameCheck(const uint8_t* cmdAndPayload, size_t count);

size_t BuildShortCommand(FrameBuffer& frame, uint8_t code);
// count and first are sent as two hex digits each; values from 0x80 up are refused.
size_t BuildErase(FrameBuffer& frame, uint8_t count, uint8_t first);
// At most 121 data bytes.
size_t BuildProgramText(FrameBuffer& frame, uint32_t address, const uint8_t* data, size_t count);
// At most 246 data bytes.
size_t BuildProgramBinary(FrameBuffer& frame, uint32_t address, const uint8_t* data, size_t count);
size_t BuildVerify(FrameBuffer& frame, uint32_t start, uint32_t end);

}  // namespace tessaro::update
