/*
 * Simulates the reader's text firmware. LineAssembler turns incoming bytes into CR-ended commands,
 * and Firmware::OnCommand answers each one. Reads and writes use an in-memory block map. Faults
 * come first from per-block counters taken from the options, then at random from the shared
 * generator. FLASH tells the caller to switch to the bootloader, and commands that match the
 * channel pattern get no answer at all.
 */
#include "sim/firmware.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <vector>

namespace quenda_sim {
namespace {

constexpr char kDefaultBlock[] = "AAAAAAAA";

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Accepts only a whole decimal number up to 9999. Inputs such as "12x", "-1" or "10000" give
// nothing, so the command falls through to ERR.
std::optional<unsigned> Block(const std::string& text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 9999) return std::nullopt;
    return value;
}

// True only for "0FLASH" followed by exactly one digit, such as "0FLASH3". The check runs on the
// raw command before any other verb is tried.
bool IsKeltoChannel(const std::string& command) {
    return command.size() == 7 && command.compare(0, 6, "0FLASH") == 0 &&
           std::isdigit(static_cast<unsigned char>(command[6]));
}

}  // namespace

std::optional<std::string> LineAssembler::Feed(uint8_t byte) {
    if (byte == '\n') return std::nullopt;
    if (byte == '\r') {
        // An overlong line is reported as the one-byte marker instead of its truncated text.
        // Discard then readies the assembler for the next command.
        std::string done = overflow_ ? std::string(1, kOverlongMarker) : line_;
        Discard();
        return done;
    }
    // Bytes past kMaxLine are dropped but set overflow_, so the CR that follows yields the marker.
    if (line_.size() >= kMaxLine) {
        overflow_ = true;
        return std::nullopt;
    }
    line_.push_back(static_cast<char>(byte));
    return std::nullopt;
}

void LineAssembler::Discard() {
    line_.clear();
    overflow_ = false;
}

Firmware::Firmware(const SimOptions& options, std::mt19937_64& random)
    : options_(options), random_(random) {
    // Counts for the same block add up, so two entries of 2 times each give 4 forced failures.
    for (const BlockFault& f : options.rdFail) readFailuresLeft_[f.block] += f.times;
    for (const BlockFault& f : options.wdNak) writeNaksLeft_[f.block] += f.times;
}

bool Firmware::Chance(double rate) {
    if (rate <= 0.0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < rate;
}

std::string Firmware::Read(unsigned block) {
    // operator[] creates a zero counter for an unseen block. Forced failures are used up before
    // the random rate is consulted.
    unsigned& left = readFailuresLeft_[block];
    if (left > 0) {
        --left;
        return options_.rdFailText;
    }
    if (Chance(options_.noReadRate)) return options_.rdFailText;
    const auto it = blocks_.find(block);
    return it == blocks_.end() ? kDefaultBlock : it->second;
}

std::string Firmware::Write(unsigned block, const std::string& pattern) {
    unsigned& left = writeNaksLeft_[block];
    if (left > 0) {
        --left;
        return "NAK";
    }
    if (Chance(options_.nakRate)) return "NAK";
    blocks_[block] = pattern;
    return "ACK";
}

Firmware::Reply Firmware::OnCommand(const std::string& command) {
    const std::vector<std::string> words = Words(command);
    if (IsKeltoChannel(command)) return {};  // meant for the channel device, not for us
    // A blank command is answered with the version text, as VER is.
    if (words.empty()) return {options_.versionText};
    const std::string verb = Upper(words[0]);
    if (verb == "VER" && words.size() == 1) return {options_.versionText};
    if (verb == "GT" && words.size() == 1) return {std::string("GT OK")};
    if (verb == "RD" && words.size() == 2) {
        if (const auto block = Block(words[1])) return {Read(*block)};
    }
    if (verb == "WD" && words.size() == 3) {
        if (const auto block = Block(words[1])) return {Write(*block, words[2])};
    }
    // Only a bare FLASH, or FLASH with exactly "1", is accepted. It sets enterBootloader.
    if (verb == "FLASH" && (words.size() == 1 || (words.size() == 2 && words[1] == "1"))) {
        return {std::string("FLASH OK"), true};
    }
    return {std::string("ERR")};
}

}  // namespace quenda_sim
