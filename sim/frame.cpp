/*
 * Builds outgoing frames and recovers incoming ones from a byte stream held in a deque. Feed
 * appends a byte and extracts frames at once. Expire gives up a stalled partial frame once
 * StallDeadline has passed. Resynchronising drops the leading byte and skips to the next STX, so a
 * stray STX inside data costs only that byte.
 */
#include "sim/frame.h"

#include <algorithm>

namespace quenda_sim {

std::vector<uint8_t> BuildFrame(uint8_t command, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame;
    frame.reserve(payload.size() + 5);
    frame.push_back(kStx);
    // For example, command 0xA2 with payload 01 02 gives 02 03 A2 01 02 A1 03.
    frame.push_back(static_cast<uint8_t>(payload.size() + 1));
    frame.push_back(command);
    uint8_t check = command;
    for (uint8_t b : payload) {
        frame.push_back(b);
        check ^= b;
    }
    frame.push_back(check);
    frame.push_back(kEtx);
    return frame;
}

void FrameParser::Feed(uint8_t byte, Clock::time_point now, std::vector<Frame>* out) {
    buffer_.push_back(byte);
    lastByte_ = now;
    Extract(out);
}

void FrameParser::Expire(Clock::time_point now, std::vector<Frame>* out) {
    if (buffer_.empty() || now - lastByte_ < kStallLimit) return;
    DropLeadingByte();
    Extract(out);
    if (!buffer_.empty()) lastByte_ = now;  // what is left gets its own time to complete
}

std::optional<FrameParser::Clock::time_point> FrameParser::StallDeadline() const {
    if (buffer_.empty()) return std::nullopt;
    return lastByte_ + kStallLimit;
}

void FrameParser::DropLeadingByte() {
    buffer_.pop_front();
    const auto stx = std::find(buffer_.begin(), buffer_.end(), kStx);
    buffer_.erase(buffer_.begin(), stx);
}

void FrameParser::Extract(std::vector<Frame>* out) {
    for (;;) {
        if (!buffer_.empty() && buffer_.front() != kStx) DropLeadingByte();
        if (buffer_.size() < 2) return;
        const size_t len = buffer_[1];
        if (len == 0) {  // there is always a command byte
            DropLeadingByte();
            continue;
        }
        // The frame length is STX, LEN, the LEN bytes, the check byte and ETX. For LEN 3 that is 7
        // bytes, with ETX at index 6.
        const size_t total = len + 4;
        if (buffer_.size() < total) return;
        if (buffer_[total - 1] != kEtx) {  // not a frame after all: look for the next STX
            DropLeadingByte();
            continue;
        }
        Frame frame;
        frame.command = buffer_[2];
        frame.payload.assign(buffer_.begin() + 3, buffer_.begin() + 3 + (len - 1));
        uint8_t check = frame.command;
        for (uint8_t b : frame.payload) check ^= b;
        // The check byte sits at index len + 2. A frame with a wrong check byte is still returned,
        // with checkOk false, so the caller decides what to do.
        frame.checkOk = check == buffer_[len + 2];
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
        out->push_back(std::move(frame));
    }
}

}  // namespace quenda_sim
