#pragma once
// What the update dialog shows of a running download, without the dialog: the status texts
// by index, the percentage label, the elapsed-time clock, and the progress arithmetic of the
// download thread.

#include <QString>
#include <cstdint>
#include <optional>

namespace tessaro::update {

// Status indices posted with WM_DOWNLOAD_STATUS.
inline constexpr int kStatusWaiting0 = 0;  // 1, 2, 3: the same with one to three dots
inline constexpr int kStatusErasing = 4;
inline constexpr int kStatusProgramming = 5;
inline constexpr int kStatusVerifying = 6;
inline constexpr int kStatusComplete = 7;
inline constexpr int kStatusProgrammingFailed = 8;
inline constexpr int kStatusStarting = 9;
inline constexpr int kStatusEraseFailed = 10;
inline constexpr int kStatusVerifyOk = 11;
inline constexpr int kStatusVerifyFailed = 13;  // has no text: the status line stays

// wParam of WM_DOWNLOAD_EVENT when the download thread has ended.
inline constexpr uintptr_t kDownloadThreadEnded = 198;
// wParam of WM_DOWNLOAD_EVENT to the main window when the update file could not be read.
inline constexpr uintptr_t kDownloadFileUnreadable = 14;

// The status line's text for an index from 0 to 11; none for any other index, and the
// line then keeps its text.
std::optional<QString> DownloadStatusText(uintptr_t index);

// The percentage label: "42 % ".
QString ProgressLabelText(uintptr_t percent);

// The clock: time since the start tick, both the low 32 bits of the millisecond tick, in
// unsigned 32-bit arithmetic (so it survives the wrap after 49.7 days).
inline uint32_t ElapsedSince(uint32_t startTick, uint32_t nowTick) { return nowTick - startTick; }
// "MM:SS", where a second is 999 ms and a minute 59940 ms, and minutes wrap at 60.
QString ElapsedClockText(uint32_t elapsedMs);

// Progress of the download thread: with n entries the total is n + 210 and a percentage is
// posted whenever the counter is a multiple of (n + 200) / 100.
struct DownloadProgress {
    explicit DownloadProgress(int32_t records)
        : total(static_cast<uint64_t>(records) + 210), step((static_cast<uint64_t>(records) + 200) / 100) {}
    bool IsPostTurn(uint64_t counter) const { return counter % step == 0; }
    // Single precision and truncation, as the bar has always shown it.
    int Percent(uint64_t counter) const {
        return static_cast<int>(static_cast<float>(counter) / static_cast<float>(total) * 100.0f);
    }
    uint64_t total;
    uint64_t step;
};

}  // namespace tessaro::update
