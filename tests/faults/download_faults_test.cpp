// One fault of the bootloader or of the line in each step of an update, end to end against
// quenda-sim: what the dialog is told, and what the flash holds afterwards. The update
// tests (tests/update) already run one NAK and one lost answer to a program frame, 1-byte
// pieces, noise, a reader vanishing while programming, a bad file and the refusals of the
// entry; these cases cover the other steps and the faults together.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "tests/faults/fault_fixture.h"
#include "update/download_status.h"

namespace tessaro::faults {
namespace {

using update::kStatusComplete;
using update::kStatusEraseFailed;
using update::kStatusProgrammingFailed;
using update::kStatusVerifyFailed;

enum class Verdict { Completes, Refused, Fails };
enum class FlashAfter { HoldsImage, Untouched, NotStartable };

using Faults = std::function<QStringList(const FrameNumbers&)>;

// The simulator's option for each frame number, from n on, `times` frames in a row.
QStringList Each(const char* option, int n, int times = 1) {
    QStringList args;
    for (int i = 0; i < times; ++i) args << option << QString::number(n + i);
    return args;
}
QStringList Nak(int n, int times = 1) { return Each("--nak-frame", n, times); }
QStringList Drop(int n, int times = 1) { return Each("--drop-frame", n, times); }

struct FaultCase {
    const char* name;
    Faults faults;
    Verdict verdict;
    uintptr_t lastStatus;  // Fails: the status the download ended with
    const char* error;     // Refused: the entry's message
    FlashAfter flash;
};

// Named in the test list by its case, not by its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DownloadFault : public FaultTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(DownloadFault, EndsAsTheStepPrescribes) {
    const FaultCase& c = GetParam();
    const QStringList args = c.faults(FrameNumbers(m_entries));
    ASSERT_TRUE(StartSim(args));
    const UpdateOutcome run = Update();
    SCOPED_TRACE("quenda-sim " + args.join(' ').toStdString() + ", statuses " + StatusList(run.statuses));

    switch (c.verdict) {
    case Verdict::Completes:
        ASSERT_TRUE(run.started) << run.errors.join("; ").toStdString();
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.LastStatus(), kStatusComplete);
        break;
    case Verdict::Refused:
        EXPECT_FALSE(run.started);
        EXPECT_EQ(run.errors, QStringList{c.error});
        EXPECT_TRUE(run.statuses.empty());
        break;
    case Verdict::Fails:
        ASSERT_TRUE(run.started) << run.errors.join("; ").toStdString();
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.LastStatus(), c.lastStatus);
        EXPECT_FALSE(run.Completed());
        break;
    }
    switch (c.flash) {
    case FlashAfter::HoldsImage: EXPECT_TRUE(FlashHoldsImage()); break;
    case FlashAfter::Untouched: EXPECT_TRUE(FlashUntouched()); break;
    case FlashAfter::NotStartable: EXPECT_TRUE(NoStartableImage()); break;
    }
}

// Frames of one clean run: 1 sync of the entry, 2 identify, 3 sync of the download,
// 4 erase, the entries (the image base and the CRC entry last), verify, start.
INSTANTIATE_TEST_SUITE_P(
    EachStep, DownloadFault,
    testing::Values(
        // the entry
        FaultCase{"EntrySyncNaked", [](const FrameNumbers& f) { return Nak(f.entrySync); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        FaultCase{"EntrySyncUnanswered", [](const FrameNumbers& f) { return Drop(f.entrySync); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        // a NAK starts the download without comparing the target, in text frames
        FaultCase{"IdentifyNaked", [](const FrameNumbers& f) { return Nak(f.identify); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        FaultCase{"IdentifyUnanswered", [](const FrameNumbers& f) { return Drop(f.identify); },
                  Verdict::Refused, 0, "No Reader Bootloader Communication!", FlashAfter::Untouched},
        // waiting for the target
        FaultCase{"DownloadSyncNaked", [](const FrameNumbers& f) { return Nak(f.downloadSync); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        FaultCase{"DownloadSyncUnanswered", [](const FrameNumbers& f) { return Drop(f.downloadSync); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        // erasing
        FaultCase{"EraseNakedOnce", [](const FrameNumbers& f) { return Nak(f.erase); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        FaultCase{"EraseUnansweredOnce", [](const FrameNumbers& f) { return Drop(f.erase); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        FaultCase{"EraseNakedFourTimes", [](const FrameNumbers& f) { return Nak(f.erase, 4); },
                  Verdict::Fails, kStatusEraseFailed, nullptr, FlashAfter::Untouched},
        // programming
        FaultCase{"FirstEntryNakedFourTimes", [](const FrameNumbers& f) { return Nak(f.firstEntry, 4); },
                  Verdict::Fails, kStatusProgrammingFailed, nullptr, FlashAfter::NotStartable},
        FaultCase{"AnEntryUnansweredFourTimes", [](const FrameNumbers& f) { return Drop(f.firstEntry + 10, 4); },
                  Verdict::Fails, kStatusProgrammingFailed, nullptr, FlashAfter::NotStartable},
        FaultCase{"CrcEntryNakedOnce", [](const FrameNumbers& f) { return Nak(f.lastEntry); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        // The CRC entry is carried out each time, only its answers are lost: the flash is
        // whole, yet the update reports the failure it saw.
        FaultCase{"CrcEntryUnansweredFourTimes", [](const FrameNumbers& f) { return Drop(f.lastEntry, 4); },
                  Verdict::Fails, kStatusProgrammingFailed, nullptr, FlashAfter::HoldsImage},
        // verifying
        FaultCase{"VerifyNakedOnce", [](const FrameNumbers& f) { return Nak(f.verify); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        FaultCase{"VerifyUnansweredOnce", [](const FrameNumbers& f) { return Drop(f.verify); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        FaultCase{"VerifyNakedFourTimes", [](const FrameNumbers& f) { return Nak(f.verify, 4); },
                  Verdict::Fails, kStatusVerifyFailed, nullptr, FlashAfter::HoldsImage},
        // starting: the answer is not looked at, the verify has already vouched for the flash
        FaultCase{"StartNaked", [](const FrameNumbers& f) { return Nak(f.start); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        FaultCase{"StartUnanswered", [](const FrameNumbers& f) { return Drop(f.start); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        // the line at its worst: every answer byte alone, noise before each frame, wire time
        FaultCase{"PiecesNoiseAndWireTimeRawFrames",
                  [](const FrameNumbers&) { return QStringList{"--split", "1", "--noise", "--wire-time", "--seed", "5"}; },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        FaultCase{"PiecesNoiseAndWireTimeTextFrames",
                  [](const FrameNumbers&) {
                      return QStringList{"--split", "1", "--noise", "--wire-time", "--seed", "6", "--no-bfh"};
                  },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage},
        // The reader goes away after answering the frame named.
        FaultCase{"VanishesAfterTheEntrySync", [](const FrameNumbers& f) { return Each("--vanish-after", f.entrySync); },
                  Verdict::Refused, 0, "No Reader Bootloader Communication!", FlashAfter::Untouched},
        FaultCase{"VanishesAfterTheDownloadSync",
                  [](const FrameNumbers& f) { return Each("--vanish-after", f.downloadSync); },
                  Verdict::Fails, kStatusEraseFailed, nullptr, FlashAfter::Untouched},
        FaultCase{"VanishesAfterTheErase", [](const FrameNumbers& f) { return Each("--vanish-after", f.erase); },
                  Verdict::Fails, kStatusProgrammingFailed, nullptr, FlashAfter::NotStartable},
        FaultCase{"VanishesAfterTheVerify", [](const FrameNumbers& f) { return Each("--vanish-after", f.verify); },
                  Verdict::Completes, 0, nullptr, FlashAfter::HoldsImage}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(FaultTest, AReaderGoneAfterItsIdentificationIsAwaitedUntilCancel) {
    // The wait for the target has no limit of its own: only Cancel ends it.
    ASSERT_TRUE(StartSim(Each("--vanish-after", FrameNumbers(m_entries).identify)));
    const UpdateOutcome run = Update([](const update::CUpdateEngine&, const UpdateOutcome& so_far) {
        // a whole round of the waiting dots
        return std::count(so_far.statuses.begin(), so_far.statuses.end(), update::kStatusWaiting0 + 3) > 0;
    });
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.cancelled);
    EXPECT_FALSE(run.Completed());
    for (uintptr_t s : run.statuses) EXPECT_LE(s, uintptr_t{update::kStatusWaiting0 + 3}) << StatusList(run.statuses);
    EXPECT_TRUE(FlashUntouched());
}

}  // namespace
}  // namespace tessaro::faults
