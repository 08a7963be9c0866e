/*
 * Simulates a bootloader answering host frames over the serial link. OnFrame numbers each frame
 * from 1 and applies the faults requested in SimOptions: it can refuse a frame with a NAK, drop
 * the answer, or flag where the device vanishes. Other frames go through Execute, which checks the
 * frame and hands each command to its own handler. The handlers parse the payload, act on the
 * FlashModel, and return ACK, NAK or DATA together with a note of what happened. Encode turns the
 * reply into a frame and, when dataForAck is set, swaps ACK and DATA.
 */
#include "sim/bootloader.h"

#include <cstdio>

namespace quenda_sim {
namespace {

// Upper-case hex only: the host writes its digits that way, and anything else is a fault
// on its side that the bootloader should bring to light.
std::optional<uint8_t> HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Reads digits hex digits starting at at, most significant first. "1A" gives 1*16+10 = 26, and
// eight digits fill the 32 bits exactly. The result is nullopt when the text is too short or a
// digit is not upper-case hex.
std::optional<uint32_t> HexNumber(const std::vector<uint8_t>& text, size_t at, size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const auto d = HexDigit(text[at + i]);
        if (!d) return std::nullopt;
        value = (value << 4) | *d;
    }
    return value;
}

std::string Hex32(uint32_t v) {
    char buf[16];
    // Always "0x" plus eight digits: ten characters and the terminator fit in buf.
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace

Bootloader::Bootloader(const SimOptions& options, FlashModel& flash)
    : options_(options), flash_(flash) {}

Bootloader::Outcome Bootloader::OnFrame(const Frame& frame) {
    Outcome out;
    // The counter is incremented first, so the first frame is number 1, matching the numbers in
    // the options.
    const unsigned number = ++framesSeen_;
    // vanishAfter 0 turns this off. Only the frame with that exact number is flagged, whether or
    // not it is answered.
    out.vanish = options_.vanishAfter != 0 && number == options_.vanishAfter;
    // A refused frame is never executed: the flash stays as it was and start is not set.
    if (options_.nakFrames.count(number) != 0) {
        out.note = "frame " + std::to_string(number) + " refused on request";
        out.answer = Encode(Reply::kNak);
        return out;
    }
    // A frame whose answer is dropped still runs, so its effect on the flash takes place and only
    // out.answer stays empty.
    const Reply reply = Execute(frame, &out.note, &out.startApplication);
    if (options_.dropFrames.count(number) != 0) {
        out.note = "answer to frame " + std::to_string(number) + " dropped on request";
        return out;
    }
    out.answer = Encode(reply);
    return out;
}

std::vector<uint8_t> Bootloader::Encode(Reply reply) const {
    if (options_.dataForAck) {
        if (reply == Reply::kAck)
            reply = Reply::kData;
        else if (reply == Reply::kData)
            reply = Reply::kAck;
    }
    switch (reply) {
        case Reply::kAck:
            return BuildFrame(cmd::kAck);
        case Reply::kNak:
            return BuildFrame(cmd::kNak);
        case Reply::kData: {
            const std::string id = options_.Identification();
            return BuildFrame(cmd::kData, std::vector<uint8_t>(id.begin(), id.end()));
        }
    }
    // Reached only for a reply value outside the three cases, giving an empty answer.
    return {};
}

Bootloader::Reply Bootloader::Execute(const Frame& frame, std::string* note, bool* start) {
    // A bad check byte is rejected before the command is looked at.
    if (!frame.checkOk) {
        *note = "bad check byte";
        return Reply::kNak;
    }
    const auto& p = frame.payload;
    switch (frame.command) {
        case cmd::kSync:
        case cmd::kIdentify:
        case cmd::kStart:
            if (!p.empty()) {
                *note = "unexpected payload";
                return Reply::kNak;
            }
            // start is set only for a start command with an empty payload; an identify answers
            // DATA and a sync ACK.
            if (frame.command == cmd::kStart) *start = true;
            return frame.command == cmd::kIdentify ? Reply::kData : Reply::kAck;
        case cmd::kErase:
            return Erase(p, note);
        case cmd::kProgramText:
            return ProgramText(p, note);
        case cmd::kProgramRaw:
            return ProgramRaw(p, note);
        case cmd::kVerify:
            return Verify(p, note);
        default:
            *note = "unknown command";
            return Reply::kNak;
    }
}

Bootloader::Reply Bootloader::Erase(const std::vector<uint8_t>& p, std::string* note) {
    const auto count = HexNumber(p, 0, 2);
    const auto first = HexNumber(p, 2, 2);
    // Exactly four upper-case hex digits: the count, then the first unit. "0310" erases 3 units
    // from unit 16; a longer payload fails the size test.
    if (p.size() != 4 || !count || !first) {
        *note = "malformed erase";
        return Reply::kNak;
    }
    if (!flash_.Erase(*first, *count)) {
        *note = "erase of " + std::to_string(*count) + " units from " + std::to_string(*first) +
                " runs past the " + std::to_string(flash_.UnitCount()) + " units";
        return Reply::kNak;
    }
    *note = "erased " + std::to_string(*count) + " units from " + std::to_string(*first);
    return Reply::kAck;
}

Bootloader::Reply Bootloader::ProgramText(const std::vector<uint8_t>& p, std::string* note) {
    const auto address = HexNumber(p, 0, 8);
    // Eight digits of address, then two digits per byte; since 8 is even, an odd length means a
    // half byte. "0000100041" programs 0x41 at 0x00001000, and an address alone programs zero
    // bytes.
    if (!address || p.size() % 2 != 0) {
        *note = "malformed text program frame";
        return Reply::kNak;
    }
    std::vector<uint8_t> data;
    for (size_t at = 8; at < p.size(); at += 2) {
        const auto byte = HexNumber(p, at, 2);
        if (!byte) {
            *note = "bad hex digit in program frame";
            return Reply::kNak;
        }
        data.push_back(static_cast<uint8_t>(*byte));
    }
    return Program(*address, data, note);
}

Bootloader::Reply Bootloader::ProgramRaw(const std::vector<uint8_t>& p, std::string* note) {
    // Binary program frames are refused unless the options accept them.
    if (!options_.AcceptsRawFrames()) {
        *note = "raw program frame, but the identification did not offer -BFH";
        return Reply::kNak;
    }
    if (p.size() < 4) {
        *note = "malformed raw program frame";
        return Reply::kNak;
    }
    // The first four bytes are the address, most significant first: 00 00 10 00 gives 0x1000. The
    // rest is the data as it is.
    const uint32_t address =
        (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    return Program(address, std::vector<uint8_t>(p.begin() + 4, p.end()), note);
}

Bootloader::Reply Bootloader::Program(uint32_t address, const std::vector<uint8_t>& data,
                                      std::string* note) {
    const std::string where = std::to_string(data.size()) + " bytes at " + Hex32(address);
    switch (flash_.Program(address, data.data(), data.size())) {
        case FlashModel::ProgramResult::kOk:
            *note = "programmed " + where;
            return Reply::kAck;
        case FlashModel::ProgramResult::kOutOfRange:
            *note = where + " lie outside the flash";
            return Reply::kNak;
        case FlashModel::ProgramResult::kNotErased:
            *note = where + " would overwrite bytes that are not erased";
            return Reply::kNak;
    }
    return Reply::kNak;
}

Bootloader::Reply Bootloader::Verify(const std::vector<uint8_t>& p, std::string* note) {
    const auto start = HexNumber(p, 0, 8);
    const auto end = HexNumber(p, 8, 8);
    if (p.size() != 16 || !start || !end) {
        *note = "malformed verify";
        return Reply::kNak;
    }
    // The range starts at an image base; the CRC sits in the last four bytes of its region.
    if (*start != kFlashBase && *start != kApplicationBase) {
        *note = "verify from " + Hex32(*start) + ", which is no image base";
        return Reply::kNak;
    }
    const ImageRegion region = RegionOf(options_.target, *start == kFlashBase);
    const uint32_t crcAt = region.end - 4;
    // The CRC is computed only for a range ending at or before the CRC word's address. Otherwise
    // crc stays nullopt and the frame is refused as outside the region.
    const auto crc = *end <= crcAt ? flash_.Crc(*start, *end) : std::nullopt;
    const auto stored = flash_.ReadWordMsbFirst(crcAt);
    if (!crc || !stored) {
        *note = "verify range " + Hex32(*start) + ".." + Hex32(*end) + " is not in the region";
        return Reply::kNak;
    }
    *note = "verify " + Hex32(*start) + ".." + Hex32(*end) + ": CRC " + Hex32(*crc) + ", stored " +
            Hex32(*stored);
    // ACK only when the computed CRC equals the one stored at the end of the region.
    return *crc == *stored ? Reply::kAck : Reply::kNak;
}

}  // namespace quenda_sim
