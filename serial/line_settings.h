#pragma once
// The translation between the DCB line-state record and what a POSIX terminal device holds.
// Kept free of I/O so every combination can be checked without a device.

#include <termios.h>

#include <QString>
#include <cstdint>
#include <optional>

#include "serial/dcb.h"

namespace tessaro {

// What SetCommState puts on the device, computed from a DCB.
struct LineState {
    termios tio{};
    uint32_t baud = 0;        // the exact rate asked for
    bool customBaud = false;  // no Bxxx constant: set through termios2 (Linux)
    bool dtr = false;         // modem-control levels to raise (true) or drop
    bool rts = false;
};

// Raw and 8-bit clean: no echo, no CR/LF translation, no signals, reads return each byte,
// no carrier line waited for. Flow control, framing and speed are left as they are.
void MakeRaw(termios* t);

// The Bxxx constant of a standard rate, or nullopt.
std::optional<speed_t> StandardSpeed(uint32_t baud);
// The rate of a Bxxx constant, or 0 for B0 and unknown values.
uint32_t SpeedToBaud(speed_t speed);

// Builds the raw, 8-bit-clean terminal state for dcb on top of the device's current state.
// Fails, with the reason in plain words, for settings the device layer cannot express:
// a rate of 0, data bits outside 5..8, an unknown parity, and 1.5 or unknown stop bits.
bool DcbToLineState(const DCB& dcb, const termios& current, LineState* out, QString* reason);

// Overlays what the device reports onto dcb, which comes in holding the last applied
// record: the fields a terminal has no place for keep their values, and so does a field
// whose stored value is one of several that map to the same device state.
// baud 0 leaves BaudRate alone; modemBits nullopt (no modem lines, as on a pty) leaves
// the DTR and RTS controls alone.
void LineStateToDcb(const termios& tio, uint32_t baud, std::optional<int> modemBits, DCB* dcb);

// Some devices adjust what they are given (a pseudo-terminal always runs 8 data bits
// without parity). Reading such a device back must not lose the applied record, yet a
// change made since by another program must show. applied: the record last applied;
// asSet: the device read back right after that; now: the device read back at present.
// A field takes the present device value only where it differs from asSet.
DCB MergeDeviceChanges(const DCB& applied, const DCB& asSet, const DCB& now);

}  // namespace tessaro
