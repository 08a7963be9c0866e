#pragma once
// The least time an update can take: every byte on the wire at 10 bits, plus the pauses
// and waits the protocol prescribes, and nothing else (no processing, no scheduling).
// docs/performance.md gives the formula term by term.

#include <cstdint>
#include <string>

#include "update/hex_image.h"

namespace tessaro::bench {

struct FloorInput {
    const update::CHexImage* image = nullptr;  // parsed for the target and mode of the update
    bool rawFrames = false;
    int downloadBaud = 115200;
    int normalBaud = 19200;
    std::string versionLine = "QUENDA Z5 V2.14";  // the firmware's answer to "\r" and "VER"
    std::string flashAnswer = "FLASH OK";
    std::string identification = "F401";
    int32_t bootloader = 0;  // "FLASH 1" instead of "FLASH"
};

struct Floor {
    double entryMs = 0;     // from the start of the entry to the status "Erasing target..."
    double downloadMs = 0;  // from "Erasing target..." to "Programming complete"
    double wireMs = 0;      // of the download: the bytes alone
    double pausesMs = 0;    // of the download: the prescribed pauses alone
};

// Milliseconds that n bytes take on the wire.
double WireMs(double bytes, int baud);

Floor UpdateFloor(const FloorInput& in);

}  // namespace tessaro::bench
