#pragma once
// What the bootloader's identification text tells: which microcontroller it runs on and
// whether it takes program frames in raw form. The text is searched up to its first zero.

#include <QByteArray>
#include <cstdint>

namespace tessaro::update {

// STM32F401: "F401" or "L401"; STM32L452: "L452".
bool IdentityMatchesTarget(const QByteArray& identity, int32_t target);
// "-BFH": raw program frames (0xA6) are accepted.
bool AcceptsRawFrames(const QByteArray& identity);

}  // namespace tessaro::update
