#pragma once
// The simulated reader on its port: takes the client's bytes at the line speed they were
// sent with, plays firmware or bootloader, and sends the answers with the faults asked for.

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/bootloader.h"
#include "sim/firmware.h"
#include "sim/flash_model.h"
#include "sim/frame.h"
#include "sim/options.h"
#include "sim/pty_port.h"
#include "sim/transmitter.h"
#include "sim/wire_clock.h"

namespace quenda_sim {

class Simulator {
  public:
    Simulator(const SimOptions& options, PtyPort& port, FlashModel& flash);

    enum class End { kStopped, kEndOfInput, kVanished, kLineLost };
    // Runs until `stopFd` becomes readable (a signal), standard input ends (with
    // --exit-on-eof), the reader vanishes on request, or the line fails.
    End Run(int stopFd);

  private:
    enum class Mode { kFirmware, kRestarting, kBootloader };
    struct Incoming {
        Clock::time_point at;  // when the reader has the byte in full
        uint8_t byte;
        LineState line;
    };

    bool ReadClient(Clock::time_point now);
    void TakeIncoming(Clock::time_point now);
    void OnByte(const Incoming& in, Clock::time_point now);
    void OnCommand(const std::string& command, Clock::time_point now);
    void OnFrame(const Frame& frame, Clock::time_point now);
    void EnterBootloader();
    // Queues an answer with the faults asked for; returns when it is due.
    Clock::time_point Answer(std::vector<uint8_t> bytes, bool frame, Clock::time_point now);
    std::vector<uint8_t> LineBytes(const std::string& text) const;
    std::vector<uint8_t> Noise();
    std::optional<Clock::time_point> NextDeadline(unsigned baud);
    unsigned CurrentBaud() const;

    void Log(const std::string& text) const;
    void LogBytes(const char* direction, const std::vector<uint8_t>& bytes) const;

    const SimOptions& options_;
    PtyPort& port_;
    std::mt19937_64 random_;
    Firmware firmware_;
    Bootloader bootloader_;
    Transmitter transmitter_;
    LineAssembler line_;
    FrameParser frames_;
    Mode mode_ = Mode::kFirmware;
    Clock::time_point restartAt_{};
    std::deque<Incoming> incoming_;
    Clock::time_point rxLineFree_{};
    unsigned answersToDrop_ = 0;
    bool vanishing_ = false;
    std::optional<Clock::time_point> vanishBy_;
    bool warnedEcho_ = false;
    Clock::time_point started_;
};

}  // namespace quenda_sim
