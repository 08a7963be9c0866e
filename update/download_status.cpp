/*
 * Turns download state into display text: a status index into its line, a percentage into the
 * label, and elapsed milliseconds into a clock.
 */
#include "update/download_status.h"

#include <array>

namespace tessaro::update {

std::optional<QString> DownloadStatusText(uintptr_t index) {
    static const std::array<const char*, 12> kTexts = {
        "Waiting for target    ",
        "Waiting for target .  ",
        "Waiting for target .. ",
        "Waiting for target ...",
        "Erasing target...",
        "Programming target...",
        "Verifing target...",
        "Programming complete",
        "Programming faild",
        "Starting Application",
        "Erasing failed",
        "Verify OK",
    };
    // Indices 12 and up, such as kStatusVerifyFailed (13), give no text.
    if (index >= kTexts.size()) return std::nullopt;
    return QString::fromLatin1(kTexts[index]);
}

QString ProgressLabelText(uintptr_t percent) {
    // 42 gives "42 % ".
    return QString::asprintf("%d ", static_cast<int>(percent)) + QStringLiteral("% ");
}

// For 125000 ms: 125000 / 59940 = 2 minutes and 125000 / 999 = 125, and 125 % 60 = 5 seconds, so
// "02:05".
QString ElapsedClockText(uint32_t elapsedMs) {
    const int minutes = static_cast<int>((elapsedMs / 59940u) % 60u);
    const int seconds = static_cast<int>((elapsedMs / 999u) % 60u);
    return QString::asprintf("%02d:%02d", minutes, seconds);
}

}  // namespace tessaro::update
