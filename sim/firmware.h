#pragma once
// The reader's firmware: CR-ended text commands in, one answer line out.

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "sim/options.h"

namespace quenda_sim {

// Collects command bytes up to the CR. LF is ignored, so "VER\r\n" is one command.
class LineAssembler {
  public:
    static constexpr size_t kMaxLine = 256;

    // The finished command when `byte` was its CR.
    std::optional<std::string> Feed(uint8_t byte);
    void Discard();

  private:
    std::string line_;
    bool overflow_ = false;
};

// A command the firmware did not understand, or one too long for its buffer.
inline constexpr char kOverlongMarker = '\x01';

class Firmware {
  public:
    Firmware(const SimOptions& options, std::mt19937_64& random);

    struct Reply {
        std::optional<std::string> line;  // nothing: the command gets no answer
        bool enterBootloader = false;
    };
    Reply OnCommand(const std::string& command);

  private:
    std::string Read(unsigned block);
    std::string Write(unsigned block, const std::string& pattern);
    bool Chance(double rate);

    const SimOptions& options_;
    std::mt19937_64& random_;
    std::map<unsigned, std::string> blocks_;
    std::map<unsigned, unsigned> readFailuresLeft_;
    std::map<unsigned, unsigned> writeNaksLeft_;
};

}  // namespace quenda_sim
