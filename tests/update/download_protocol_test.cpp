// The download thread against a scripted bootloader: the order of frames, the attempts, the
// status indices, and stopping it.

#include <gtest/gtest.h>

#include "platform/tick.h"
#include "tests/update/engine_fixture.h"
#include "tests/update/hex_text.h"
#include "update/download_status.h"
#include "update/hex_image.h"

namespace tessaro::update {
namespace {

using platform::Message;
using test::AgreeableBootloader;
using test::CountCommand;
using test::Reply;
using test::ScriptedReader;

// A whole image text: data lines of pattern bytes at `base`, then the end-of-file line; `seed`
// varies the pattern.
std::string ImageText(uint32_t base, size_t bytes, uint8_t seed = 1) {
    return test::DataLines(base, test::PatternBytes(bytes, seed)) + test::EndOfFileLine();
}

using DownloadThreadTest = test::UpdateEngineTest;

// Nth frame of one command, NAKed (or answered otherwise) `times` times.
test::FrameOverride AnswerNthOf(uint8_t cmd, int nth, int times, Reply reply) {
    // The counters sit behind shared_ptrs because a non-mutable lambda cannot change captured
    // ints, and copies of the returned function share one count.
    auto seen = std::make_shared<int>(0);
    auto answered = std::make_shared<int>(0);
    return [=](const test::ReceivedFrame& f, int) -> std::optional<Reply> {
        if (f.cmd != cmd) return std::nullopt;
        // repetitions of the nth frame carry the same bytes; count distinct ones
        if (++*seen - *answered == nth && *answered < times) {
            ++*answered;
            return reply;
        }
        return std::nullopt;
    };
}

TEST_F(DownloadThreadTest, ABootloaderThatTakesEverything) {
    reader->OnFrame(AgreeableBootloader("F401"));
    const std::string text = ImageText(0x08010000, 10000);
    StartDownloadOnly(WriteFile(text));
    const auto messages = RunToEnd();

    EXPECT_EQ(test::Statuses(messages), (std::vector<uintptr_t>{0, 4, 5, 6, 9, 7}));
    // progress 100 comes just before status 7, and the end message last
    auto seven = std::find_if(messages.begin(), messages.end(), [](const Message& m) {
        return m.msg == platform::WM_DOWNLOAD_STATUS && m.wParam == 7;
    });
    ASSERT_NE(seven, messages.begin());
    EXPECT_EQ(std::prev(seven)->msg, platform::WM_DOWNLOAD_PROGRESS);
    EXPECT_EQ(std::prev(seven)->wParam, 100u);
    EXPECT_EQ(messages.back().msg, platform::WM_DOWNLOAD_EVENT);

    // the frames: sync, erase, every entry with the base and the CRC last, verify, start
    CHexImage image;
    ASSERT_EQ(image.ParseHexImage(text.data(), text.size()), HEX_OK);
    const auto frames = reader->Frames();
    // Besides one program frame per parsed entry there are four more: sync, erase, verify and
    // start.
    ASSERT_EQ(frames.size(), static_cast<size_t>(image.m_nRecords) + 4);
    EXPECT_EQ(frames[0].cmd, CMD_SYNC);
    EXPECT_EQ(frames[1].cmd, CMD_ERASE);
    // For an F401 in application mode the erase payload is "0404", as in the EraseCovers case.
    EXPECT_EQ(std::string(frames[1].payload.begin(), frames[1].payload.end()), "0404");
    for (int i = 0; i < image.m_nRecords; ++i) {
        // Program frames start at index 2, after sync and erase, and follow the parser's entry
        // order.
        const auto decoded = test::DecodeProgramFrame(frames[static_cast<size_t>(i) + 2]);
        ASSERT_TRUE(decoded) << i;
        EXPECT_EQ(frames[static_cast<size_t>(i) + 2].cmd, CMD_PROGRAM_TEXT);
        const HexRecord& entry = image.m_records[static_cast<size_t>(i)];
        EXPECT_EQ(decoded->address, entry.address) << i;
        EXPECT_EQ(decoded->data, std::vector<uint8_t>(entry.data.begin(), entry.data.begin() + entry.length)) << i;
    }
    const auto& verify = frames[frames.size() - 2];
    EXPECT_EQ(verify.cmd, CMD_VERIFY);
    // Verify covers 0x08010000 to 0x08012710, the base plus 0x2710, which is the 10000 image
    // bytes.
    EXPECT_EQ(std::string(verify.payload.begin(), verify.payload.end()), "0801000008012710");
    EXPECT_EQ(frames.back().cmd, CMD_START_APPLICATION);

    // Once the run ends, both threads have stopped and the file is closed.
    EXPECT_FALSE(engine->m_fileUpdate.isOpen());
    EXPECT_FALSE(engine->IsDownloadThreadRunning());
    EXPECT_FALSE(engine->m_link.IsDownloadReadThreadRunning());
    EXPECT_EQ(engine->LastParseResult(), HEX_OK);
}

TEST_F(DownloadThreadTest, EraseCoversTheRegionOfTargetAndMode) {
    struct Case {
        int32_t target, bootloader;
        uint32_t base;
        const char* erase;
        const char* verifyEnd;
    };
    const Case cases[] = {
        {kTargetF401, 0, 0x08010000, "0404", "08010040"},
        {kTargetF401, 1, 0x08000000, "0100", "08000040"},
        {kTargetL452, 0, 0x08010000, "6020", "08010040"},
        {kTargetL452, 1, 0x08000000, "0800", "08000040"},
    };
    reader->OnFrame(AgreeableBootloader("any"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << " bootloader " << c.bootloader);
        // One reader serves all four runs, so `before` marks where this run's frames start; before
        // + 1 is its erase after the sync.
        const size_t before = reader->Frames().size();
        engine->m_nTarget = c.target;
        engine->m_bBootloader = c.bootloader;
        StartDownloadOnly(WriteFile(ImageText(c.base, 64)));
        EXPECT_EQ(test::Statuses(RunToEnd()).back(), 7u);
        const auto frames = reader->Frames();
        ASSERT_GT(frames.size(), before + 2);
        EXPECT_EQ(std::string(frames[before + 1].payload.begin(), frames[before + 1].payload.end()), c.erase);
        const auto& verify = frames[frames.size() - 2];
        // The verify payload's last eight digits are the end address, the base plus 0x40 for the
        // 64 bytes.
        EXPECT_EQ(std::string(verify.payload.begin() + 8, verify.payload.end()), c.verifyEnd);
    }
}

TEST_F(DownloadThreadTest, RawFramesCarryTheSameEntries) {
    reader->OnFrame(AgreeableBootloader("F401-BFH"));
    engine->m_bBinaryFrames = true;
    StartDownloadOnly(WriteFile(ImageText(0x08010000, 48)));
    EXPECT_EQ(test::Statuses(RunToEnd()).back(), 7u);
    const auto frames = reader->Frames();
    EXPECT_EQ(CountCommand(frames, CMD_PROGRAM_RAW), 4u);  // two data entries, base, CRC
    EXPECT_EQ(CountCommand(frames, CMD_PROGRAM_TEXT), 0u);
    const auto first = test::DecodeProgramFrame(frames[2]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->address, 0x08010010u);
    const auto bytes = test::PatternBytes(48);
    // The first raw frame carries address 0x08010010 and pattern bytes 16 to 31.
    EXPECT_EQ(first->data, std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 32));
}

TEST_F(DownloadThreadTest, NakThenAckSendsTheEntryTwiceAndGoesOn) {
    reader->OnFrame(AgreeableBootloader("F401", AnswerNthOf(CMD_PROGRAM_TEXT, 2, 1, ScriptedReader::Nak())));
    StartDownloadOnly(WriteFile(ImageText(0x08010000, 64)));
    EXPECT_EQ(test::Statuses(RunToEnd()).back(), 7u);
    const auto frames = reader->Frames();
    ASSERT_EQ(CountCommand(frames, CMD_PROGRAM_TEXT), 6u);  // 3 data entries + base + CRC + one repeat
    // frames[2] is the first entry and frames[3] the second, NAKed once, so frames[4] repeats it
    // byte for byte and frames[5] moves on.
    EXPECT_EQ(frames[3].bytes, frames[4].bytes);
    EXPECT_NE(frames[4].bytes, frames[5].bytes);
}

// One way to make the download fail: which command's nth frame gets which reply how often, the
// final status expected, and how many program and verify frames go out by then.
struct FailureCase {
    const char* name;
    uint8_t cmd;
    int nth;
    int times;
    Reply reply;
    uintptr_t status;
    size_t programFrames;
    size_t verifyFrames;
};

class DownloadFailure : public test::UpdateEngineTest, public testing::WithParamInterface<FailureCase> {};

// Whatever fails, the run ends with the case's status and a last message whose wParam is 198, no
// start frame goes out and the file is closed.
TEST_P(DownloadFailure, EndsWithItsStatusAndSendsNothingMore) {
    const FailureCase& c = GetParam();
    reader->OnFrame(AgreeableBootloader("F401", AnswerNthOf(c.cmd, c.nth, c.times, c.reply)));
    StartDownloadOnly(WriteFile(ImageText(0x08010000, 64)));
    const auto messages = RunToEnd();
    EXPECT_EQ(test::Statuses(messages).back(), c.status);
    EXPECT_EQ(messages.back().wParam, 198u);
    const auto frames = reader->Frames();
    EXPECT_EQ(CountCommand(frames, CMD_PROGRAM_TEXT), c.programFrames);
    EXPECT_EQ(CountCommand(frames, CMD_VERIFY), c.verifyFrames);
    EXPECT_EQ(CountCommand(frames, CMD_START_APPLICATION), 0u);
    EXPECT_FALSE(engine->m_fileUpdate.isOpen());
}

// Four refusals of the same frame end the download, and a data answer ends it at the first.
// FourNaksToAnEntry's 5 program frames are the first entry plus four tries of the second; the
// verify case sends all 5 entries and four verifies.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailure,
    testing::Values(
        FailureCase{"FourNaksToTheErase", CMD_ERASE, 1, 4, ScriptedReader::Nak(), kStatusEraseFailed, 0, 0},
        FailureCase{"DataAnswerToTheErase", CMD_ERASE, 1, 1, ScriptedReader::Data("x"), kStatusEraseFailed, 0, 0},
        // the second entry four times; the rest, the base and the CRC never go out
        FailureCase{"FourNaksToAnEntry", CMD_PROGRAM_TEXT, 2, 4, ScriptedReader::Nak(), kStatusProgrammingFailed, 5, 0},
        FailureCase{"FourSilencesToAnEntry", CMD_PROGRAM_TEXT, 2, 4, ScriptedReader::Silence(),
                    kStatusProgrammingFailed, 5, 0},
        FailureCase{"DataAnswerToAnEntry", CMD_PROGRAM_TEXT, 1, 1, ScriptedReader::Data("x"),
                    kStatusProgrammingFailed, 1, 0},
        FailureCase{"FourNaksToTheVerify", CMD_VERIFY, 1, 4, ScriptedReader::Nak(), kStatusVerifyFailed, 5, 4}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(DownloadThreadTest, NoAnswerToTheStartStillCompletes) {
    // Silence to the start frame alone does not turn a finished download into a failure.
    reader->OnFrame(AgreeableBootloader("F401", [](const test::ReceivedFrame& f, int) -> std::optional<Reply> {
        if (f.cmd == CMD_START_APPLICATION) return ScriptedReader::Silence();
        return std::nullopt;
    }));
    StartDownloadOnly(WriteFile(ImageText(0x08010000, 32)));
    const auto statuses = test::Statuses(RunToEnd());
    EXPECT_EQ(statuses.back(), 7u);
}

TEST_F(DownloadThreadTest, ARefusedFileTouchesNothing) {
    reader->OnFrame(AgreeableBootloader("F401"));
    // the third line has a lower-case digit
    StartDownloadOnly(WriteFile(test::DataLines(0x08010000, test::PatternBytes(16)) + ":02001000abcd00\n" +
                                test::EndOfFileLine()));
    const auto messages = RunToEnd();
    EXPECT_EQ(test::Statuses(messages), (std::vector<uintptr_t>{kStatusProgrammingFailed}));
    EXPECT_EQ(messages.back().wParam, 198u);
    // The file is parsed before anything is sent, so a bad line leaves the reader without even a
    // sync.
    EXPECT_TRUE(reader->Frames().empty());
    EXPECT_EQ(engine->LastParseResult(), HEX_BAD_RECORD);
    EXPECT_EQ(engine->LastParseErrorLine(), 3);
}

TEST_F(DownloadThreadTest, AnEmptyFileEndsWithTheEndMessageOnly) {
    reader->OnFrame(AgreeableBootloader("F401"));
    StartDownloadOnly(WriteFile(""));
    const auto messages = RunToEnd();
    // An empty file yields only the end message on the dialog, while the parent learns
    // kDownloadFileUnreadable.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, platform::WM_DOWNLOAD_EVENT);
    EXPECT_EQ(messages[0].wParam, 198u);
    const auto toParent = parent.Get(0);
    ASSERT_TRUE(toParent);
    EXPECT_EQ(toParent->wParam, kDownloadFileUnreadable);
    EXPECT_TRUE(reader->Frames().empty());
}

TEST_F(DownloadThreadTest, WaitingForTheTargetCyclesItsDotsUntilStopped) {
    // no answer at all: the sync goes on without limit
    StartDownloadOnly(WriteFile(ImageText(0x08010000, 32)));
    std::vector<uintptr_t> seen;
    for (int i = 0; i < 6; ++i) {
        const auto s = NextStatus();
        ASSERT_TRUE(s);
        seen.push_back(*s);
    }
    // The first six statuses are 0, 0, 1, 2, 3, 0: the index steps through four values and wraps
    // while the sync keeps going.
    EXPECT_EQ(seen, (std::vector<uintptr_t>{0, 0, 1, 2, 3, 0}));
    // The thread is still waiting for the target when the stop comes.
    EXPECT_EQ(engine->DownloadState(), kStateWaitTarget);
    engine->StopDownload();
    EXPECT_FALSE(engine->IsDownloadThreadRunning());
    EXPECT_FALSE(engine->m_link.IsDownloadReadThreadRunning());
    const auto frames = reader->Frames();
    EXPECT_EQ(CountCommand(frames, CMD_ERASE), 0u);
    // Every frame sent is a sync.
    EXPECT_EQ(CountCommand(frames, CMD_SYNC), frames.size());
}

TEST_F(DownloadThreadTest, StopInTheMiddleEndsBothThreadsAndClosesTheFile) {
    // acknowledges the first entries, then goes silent
    reader->OnFrame(AgreeableBootloader("F401", [](const test::ReceivedFrame& f, int index) -> std::optional<Reply> {
        // Program frames from index 6 on get no answer, so the thread is stuck on an entry by the
        // time seven frames have arrived.
        if (f.cmd == CMD_PROGRAM_TEXT && index >= 6) return ScriptedReader::Silence();
        return std::nullopt;
    }));
    StartDownloadOnly(WriteFile(ImageText(0x08010000, 256)));
    ASSERT_TRUE(reader->WaitForFrames(7, 10000));
    engine->StopDownload();
    EXPECT_FALSE(engine->IsDownloadThreadRunning());
    EXPECT_FALSE(engine->m_link.IsDownloadReadThreadRunning());
    EXPECT_FALSE(engine->m_fileUpdate.isOpen());
    EXPECT_FALSE(engine->ShowElapsed());
    const size_t after = reader->Frames().size();
    platform::Sleep(300);
    // No frame arrives in the 300 ms after the stop, so the thread has really ended.
    EXPECT_EQ(reader->Frames().size(), after);
    EXPECT_EQ(CountCommand(reader->Frames(), CMD_VERIFY), 0u);
}

TEST_F(DownloadThreadTest, StopRightAfterTheStartAndAgain) {
    StartDownloadOnly(WriteFile(ImageText(0x08010000, 32)));
    engine->StopDownload();
    // A second stop on an idle engine returns without effect.
    engine->StopDownload();  // idle: nothing left to stop
    EXPECT_FALSE(engine->IsDownloadThreadRunning());
    EXPECT_FALSE(engine->m_fileUpdate.isOpen());
    // the engine can run the next update; what the stopped one posted is old news
    while (dialog.Get(0)) {
    }
    reader->OnFrame(AgreeableBootloader("F401"));
    StartDownloadOnly(WriteFile(ImageText(0x08010000, 32), "second.hex"));
    // The same engine then runs a full download to status 7.
    const auto statuses = test::Statuses(RunToEnd());
    EXPECT_EQ(statuses.back(), 7u);
}

TEST_F(DownloadThreadTest, DestroyingTheEngineWhileBusyStopsItsThreads) {
    reader->OnFrame(AgreeableBootloader("F401", [](const test::ReceivedFrame& f, int) -> std::optional<Reply> {
        if (f.cmd == CMD_PROGRAM_TEXT) return ScriptedReader::Silence();
        return std::nullopt;
    }));
    StartDownloadOnly(WriteFile(ImageText(0x08010000, 256)));
    ASSERT_TRUE(reader->WaitForFrames(3, 10000));
    // Destroying the engine mid-download must stop both threads: no frame follows in the next 300
    // ms.
    engine.reset();
    const size_t after = reader->Frames().size();
    platform::Sleep(300);
    EXPECT_EQ(reader->Frames().size(), after);
}

TEST_F(DownloadThreadTest, ASecondStartWhileRunningIsRefused) {
    StartDownloadOnly(WriteFile(ImageText(0x08010000, 32)));
    // While a download thread runs, a second start returns false; the stop then ends the first.
    EXPECT_FALSE(engine->StartDownloadThread());
    engine->StopDownload();
}

}  // namespace
}  // namespace tessaro::update
