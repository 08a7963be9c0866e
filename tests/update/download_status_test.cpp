/*
 * Checks the text and arithmetic helpers of the download status: the mm:ss clock of elapsed
 * milliseconds and its wrap-safe difference, the status texts by index, the percent label, the
 * progress counts for an image of n entries, and how a bootloader's identification text is matched
 * to a target and to raw framing. Each test calls one helper with fixed inputs and compares the
 * result with literal values, so these values pin the exact texts and the rounding that are shown.
 */
#include "update/download_status.h"

#include <gtest/gtest.h>

#include "update/bootloader_identity.h"
#include "update/hex_image.h"

namespace tessaro::update {
namespace {

// On this clock a second lasts 999 ms and a minute lasts 60 × 999 = 59940 ms. So 998 ms still
// shows 00:00 and 59939 ms shows 00:59, while 3596400 = 3600 × 999 ms wraps from 59:59 back to
// 00:00.
TEST(ElapsedClock, SecondsOf999AndMinutesOf59940Milliseconds) {
    struct Case {
        uint32_t ms;
        const char* shown;
    };
    const Case cases[] = {
        {0, "00:00"},      {998, "00:00"},     {999, "00:01"},        {59939, "00:59"},
        {59940, "01:00"},  {119880, "02:00"},  {3596399, "59:59"},    {3596400, "00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(ElapsedClockText(c.ms), QString(c.shown)) << c.ms << " ms";
}

TEST(ElapsedClock, ElapsedTimeSurvivesTheTickWrap) {
    // The subtraction is unsigned, modulo 2^32: from 0xFFFFFF00 it takes 0x100 ticks to reach the
    // wrap and 0x100 more after it, which gives 0x200.
    EXPECT_EQ(ElapsedSince(0xFFFFFF00u, 0x00000100u), 0x200u);
    EXPECT_EQ(ElapsedSince(1000, 4000), 3000u);
}

TEST(DownloadStatus, TextsByIndex) {
    EXPECT_EQ(DownloadStatusText(0).value(), QString("Waiting for target    "));
    EXPECT_EQ(DownloadStatusText(3).value(), QString("Waiting for target ..."));
    // Indices 0 to 3 grow the dots and pad with spaces, so all four texts have the same width of
    // 22 characters.
    for (uintptr_t i = 0; i < 4; ++i) EXPECT_EQ(DownloadStatusText(i)->size(), 22);
    EXPECT_EQ(DownloadStatusText(6).value(), QString("Verifing target..."));
    EXPECT_EQ(DownloadStatusText(8).value(), QString("Programming faild"));
    EXPECT_EQ(DownloadStatusText(11).value(), QString("Verify OK"));
    // Indices past the table give no text, and that includes the verify-failed status and 198.
    EXPECT_FALSE(DownloadStatusText(12).has_value());
    EXPECT_FALSE(DownloadStatusText(kStatusVerifyFailed).has_value());
    EXPECT_FALSE(DownloadStatusText(198).has_value());
}

TEST(DownloadStatus, PercentLabel) {
    EXPECT_EQ(ProgressLabelText(0), QString("0 % "));
    EXPECT_EQ(ProgressLabelText(42), QString("42 % "));
    EXPECT_EQ(ProgressLabelText(100), QString("100 % "));
}

TEST(DownloadProgressArithmetic, ThousandEntries) {
    const DownloadProgress p(1000);
    // The expected values fit a total of entries + 210 and a step of total / 100. That gives 1210
    // and 12 here, and 210 and 2 for an empty image.
    EXPECT_EQ(p.total, 1210u);
    EXPECT_EQ(p.step, 12u);
    // A position is a post turn when it is a multiple of the step: 0 and 204 = 17 × 12 are, 200 is
    // not.
    EXPECT_TRUE(p.IsPostTurn(0));
    EXPECT_FALSE(p.IsPostTurn(200));
    EXPECT_TRUE(p.IsPostTurn(204));
    // The percent is truncated: 204 / 1210 × 100 = 16.86 gives 16, and 1200 of 1210 gives 99, not
    // 100.
    EXPECT_EQ(p.Percent(204), 16);
    EXPECT_EQ(p.Percent(1200), 99);
    EXPECT_EQ(p.Percent(0), 0);
}

TEST(DownloadProgressArithmetic, SmallImagesStillHaveAStep) {
    const DownloadProgress p(0);
    // With no entries the total is still 210 and the step is 2. The percent is the float quotient,
    // truncated to int.
    EXPECT_EQ(p.step, 2u);
    EXPECT_EQ(p.Percent(200), static_cast<int>(200.0f / 210.0f * 100.0f));
}

TEST(BootloaderIdentity, TargetsAndRawFrames) {
    struct Case {
        const char* identity;
        int32_t target;
        bool matches;
        bool raw;
    };
    // An identification that names the other target does not match, and an empty one matches
    // nothing. In these cases only the texts ending in -BFH accept raw frames.
    const Case cases[] = {
        {"F401-BFH", kTargetF401, true, true},   {"BL L401 v2", kTargetF401, true, false},
        {"F401", kTargetL452, false, false},     {"L452-BFH", kTargetL452, true, true},
        {"L452", kTargetF401, false, false},     {"", kTargetF401, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdentityMatchesTarget(c.identity, c.target), c.matches) << c.identity;
        EXPECT_EQ(AcceptsRawFrames(c.identity), c.raw) << c.identity;
    }
    // the text ends at its first zero
    EXPECT_FALSE(IdentityMatchesTarget(QByteArray("XX\0F401", 7), kTargetF401));
    // Likewise, a raw marker that comes after an embedded zero is not seen.
    EXPECT_FALSE(AcceptsRawFrames(QByteArray("F401\0-BFH", 9)));
}

}  // namespace
}  // namespace tessaro::update
