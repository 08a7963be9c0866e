#pragma once
// The reader's bootloader: takes command frames, works on the flash, answers with ACK,
// NAK or its identification.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/flash_model.h"
#include "sim/frame.h"
#include "sim/options.h"

namespace quenda_sim {

class Bootloader {
  public:
    Bootloader(const SimOptions& options, FlashModel& flash);

    // The frame count of the faults starts anew at every entry.
    void Enter() { framesSeen_ = 0; }

    struct Outcome {
        std::optional<std::vector<uint8_t>> answer;  // a whole frame, or nothing
        bool startApplication = false;
        bool vanish = false;  // the reader goes away once the answer is out
        std::string note;     // why a frame was refused, for the log
    };
    Outcome OnFrame(const Frame& frame);

  private:
    enum class Reply { kAck, kNak, kData };
    Reply Execute(const Frame& frame, std::string* note, bool* start);
    Reply Erase(const std::vector<uint8_t>& payload, std::string* note);
    Reply ProgramText(const std::vector<uint8_t>& payload, std::string* note);
    Reply ProgramRaw(const std::vector<uint8_t>& payload, std::string* note);
    Reply Program(uint32_t address, const std::vector<uint8_t>& data, std::string* note);
    Reply Verify(const std::vector<uint8_t>& payload, std::string* note);
    std::vector<uint8_t> Encode(Reply reply) const;

    const SimOptions& options_;
    FlashModel& flash_;
    unsigned framesSeen_ = 0;
};

}  // namespace quenda_sim
