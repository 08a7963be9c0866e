#include "bench/update_floor.h"

namespace tessaro::bench {
namespace {

constexpr double kShortFrame = 5;   // STX, LEN, CMD, check byte, ETX
constexpr double kAnswer = 5;       // ACK or NAK
constexpr double kEraseFrame = 9;   // four hex digits
constexpr double kVerifyFrame = 21; // two addresses of eight hex digits

// The download thread's pause at the end of every turn after an answered wait.
constexpr double kTurnPauseMs = 5;

}  // namespace

double WireMs(double bytes, int baud) { return bytes * 10.0 * 1000.0 / baud; }

Floor UpdateFloor(const FloorInput& in) {
    Floor f;
    const int d = in.downloadBaud;
    const int n = in.normalBaud;

    // Entry: wake-up "\r", "VER\r", the FLASH text, each with its answer line and CR at
    // the normal speed, the pauses before them and the second for the bootloader to
    // listen; then at the download speed one sync with its 50 ms pause, 100 ms, identify
    // with the identification frame, and the download thread's first sync.
    const double line = static_cast<double>(in.versionLine.size()) + 1;
    const double flashText = in.bootloader ? 8 : 6;
    const double identFrame = static_cast<double>(in.identification.size()) + 4;
    f.entryMs = 5 + WireMs(1 + line, n) + 5 + WireMs(4 + line, n) + 100 +
                WireMs(flashText + static_cast<double>(in.flashAnswer.size()) + 1, n) + 1000 +
                WireMs(kShortFrame + kAnswer, d) + 50 + 100 + WireMs(kShortFrame + identFrame, d) +
                WireMs(kShortFrame + kAnswer, d);

    // Download, from the sync's ACK: the turn pause after it; erase; each entry; the turn
    // that finds no entry left (10 ms) ; verify with 200 + 10 ms after its ACK; start.
    double wire = WireMs(kEraseFrame + kAnswer, d);
    double pauses = kTurnPauseMs + kTurnPauseMs;
    for (const update::HexRecord& entry : in.image->m_records) {
        const double frame = in.rawFrames ? 9.0 + entry.length : 13.0 + 2.0 * entry.length;
        wire += WireMs(frame + kAnswer, d);
        pauses += kTurnPauseMs;
    }
    pauses += 10 + kTurnPauseMs;
    wire += WireMs(kVerifyFrame + kAnswer, d);
    pauses += 200 + 10 + kTurnPauseMs;
    wire += WireMs(kShortFrame + kAnswer, d);
    f.wireMs = wire;
    f.pausesMs = pauses;
    f.downloadMs = wire + pauses;
    return f;
}

}  // namespace tessaro::bench
