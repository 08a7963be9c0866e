// The start of an update against a scripted reader: the firmware texts, the sync, the
// identification and every refusal.

#include <gtest/gtest.h>

#include "tests/update/engine_fixture.h"
#include "tests/update/hex_text.h"
#include "update/download_status.h"

namespace tessaro::update {
namespace {

using test::AgreeableBootloader;
using test::CountCommand;
using test::Reply;
using test::ScriptedReader;

// Each test starts with the fixture's engine and scripted reader and a 64-byte image at 0x08010000
// as the update file; tests that need another image overwrite m_strUpdateFile.
class BootloaderEntryTest : public test::UpdateEngineTest {
protected:
    void SetUp() override {
        test::UpdateEngineTest::SetUp();
        image = WriteFile(test::DataLines(0x08010000, test::PatternBytes(64)) + test::EndOfFileLine());
        engine->m_strUpdateFile = image;
    }
    // Every text line the engine sends gets the same version reply, so the reader plays a running
    // firmware that answers the switch to its bootloader.
    void FirmwareAnswers() {
        reader->OnLine([](const std::string&) { return std::string("Quenda Z5 1.0\r"); });
    }
    // The entry is refused with this text, and leaves the engine idle.
    void ExpectRefused(const char* text) {
        // The checks cover both threads, the file, the elapsed display and the absence of any
        // erase, so a refusal leaves nothing half started.
        EXPECT_FALSE(engine->OnUpdateReader());
        EXPECT_EQ(errors.Texts(), QStringList{QString::fromLatin1(text)});
        EXPECT_FALSE(engine->IsDownloadThreadRunning());
        EXPECT_FALSE(engine->m_link.IsDownloadReadThreadRunning());
        EXPECT_FALSE(engine->m_fileUpdate.isOpen());
        EXPECT_FALSE(engine->ShowElapsed());
        EXPECT_EQ(CountCommand(reader->Frames(), CMD_ERASE), 0u);
    }

    QString image;
};

TEST_F(BootloaderEntryTest, SerialUpdateFromTheFirmwareToTheEnd) {
    FirmwareAnswers();
    reader->OnFrame(AgreeableBootloader("F401-BFH"));
    // After a successful entry the engine shows elapsed time, and with this identity it has chosen
    // raw program frames.
    ASSERT_TRUE(engine->OnUpdateReader());
    EXPECT_TRUE(engine->ShowElapsed());
    EXPECT_TRUE(engine->BinaryFrames());
    EXPECT_FALSE(mainLink->IsReadThreadRunning());  // the link's receiver is the only reader
    EXPECT_EQ(test::Statuses(RunToEnd()).back(), kStatusComplete);

    // The text lines come first, in this order: a bare return, the version request, then the
    // switch to the bootloader.
    EXPECT_EQ(reader->Lines(), (std::vector<std::string>{"\r", "VER\r", "FLASH\r"}));
    const auto frames = reader->Frames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].cmd, CMD_SYNC);
    EXPECT_EQ(frames[1].cmd, CMD_IDENTIFY);
    // Five raw program frames for 64 bytes match the protocol tests' count of three data entries
    // plus the base and the CRC.
    EXPECT_EQ(CountCommand(frames, CMD_PROGRAM_RAW), 5u);
    EXPECT_TRUE(errors.Texts().isEmpty());
}

TEST_F(BootloaderEntryTest, KeltoChannelFirstAndTheBootloaderFlashCommand) {
    FirmwareAnswers();
    reader->OnFrame(AgreeableBootloader("BL L401"));
    engine->m_strUpdateFile = WriteFile(test::DataLines(0x08000000, test::PatternBytes(64)) + test::EndOfFileLine(),
                                        "boot.hex");
    engine->m_nConnection = kConnectionKelto;
    // The channel index is zero-based, so index 2 becomes the digit 3 in the leading "0FLASH3"
    // line.
    engine->m_nKeltoChannel = 2;  // "Channel 3"
    // In bootloader mode the image sits at 0x08000000 and the switch line becomes "FLASH 1".
    engine->m_bBootloader = 1;
    ASSERT_TRUE(engine->OnUpdateReader());
    EXPECT_FALSE(engine->BinaryFrames());
    EXPECT_EQ(test::Statuses(RunToEnd()).back(), kStatusComplete);
    // Over the Kelto connection the channel line goes out before the usual return, version request
    // and flash line.
    EXPECT_EQ(reader->Lines(), (std::vector<std::string>{"0FLASH3\r", "\r", "VER\r", "FLASH 1\r"}));
    EXPECT_EQ(CountCommand(reader->Frames(), CMD_PROGRAM_TEXT), 5u);
}

TEST_F(BootloaderEntryTest, AReaderAlreadyInItsBootloaderIsReachedToo) {
    // no answer to any text line
    reader->OnFrame(AgreeableBootloader("L452", [](const test::ReceivedFrame& f, int index) -> std::optional<Reply> {
        // The first three syncs get no answer, which is why frames[3] is the sync that succeeds
        // and frames[4] the identify.
        if (f.cmd == CMD_SYNC && index < 3) return ScriptedReader::Silence();
        return std::nullopt;
    }));
    engine->m_nTarget = kTargetL452;
    ASSERT_TRUE(engine->OnUpdateReader());
    EXPECT_EQ(test::Statuses(RunToEnd()).back(), kStatusComplete);
    // With no firmware answering, only bare returns go out and no VER or FLASH line follows.
    EXPECT_EQ(reader->Lines(), (std::vector<std::string>{"\r", "\r", "\r"}));
    const auto frames = reader->Frames();
    EXPECT_EQ(frames[3].cmd, CMD_SYNC);
    EXPECT_EQ(frames[4].cmd, CMD_IDENTIFY);
}

TEST_F(BootloaderEntryTest, ANakToTheIdentifyStartsWithoutComparison) {
    FirmwareAnswers();
    reader->OnFrame(AgreeableBootloader("L452", [](const test::ReceivedFrame& f, int) -> std::optional<Reply> {
        // A NAK to the identify leaves the target unchecked and the program frames in text form,
        // yet the update still completes.
        if (f.cmd == CMD_IDENTIFY) return ScriptedReader::Nak();
        return std::nullopt;
    }));
    ASSERT_TRUE(engine->OnUpdateReader());
    EXPECT_FALSE(engine->BinaryFrames());
    EXPECT_EQ(test::Statuses(RunToEnd()).back(), kStatusComplete);
}

TEST_F(BootloaderEntryTest, IdentifyAnsweredWithAckIsRefused) {
    FirmwareAnswers();
    reader->OnFrame(AgreeableBootloader("F401", [](const test::ReceivedFrame& f, int) -> std::optional<Reply> {
        // A bare ACK carries no identity text, so the entry fails the same way as silence.
        if (f.cmd == CMD_IDENTIFY) return ScriptedReader::Ack();
        return std::nullopt;
    }));
    ExpectRefused("No Reader Bootloader Communication!");
}

TEST_F(BootloaderEntryTest, SilenceToTheIdentifyIsRefused) {
    FirmwareAnswers();
    reader->OnFrame(AgreeableBootloader("F401", [](const test::ReceivedFrame& f, int) -> std::optional<Reply> {
        if (f.cmd == CMD_IDENTIFY) return ScriptedReader::Silence();
        return std::nullopt;
    }));
    ExpectRefused("No Reader Bootloader Communication!");
}

TEST_F(BootloaderEntryTest, AnotherTargetIsRefused) {
    FirmwareAnswers();
    reader->OnFrame(AgreeableBootloader("F401-BFH"));
    // The reader names itself an F401 while the L452 is selected, so identification ends the entry
    // before any erase.
    engine->m_nTarget = kTargetL452;
    ExpectRefused("Wrong target selected !");
}

TEST_F(BootloaderEntryTest, NoSyncAnswerIsRefused) {
    ExpectRefused("Failed connect to reader!");
    // The engine gives up after exactly 32 unanswered syncs and never moves on to the identify.
    EXPECT_EQ(CountCommand(reader->Frames(), CMD_SYNC), 32u);
    EXPECT_EQ(CountCommand(reader->Frames(), CMD_IDENTIFY), 0u);
}

TEST_F(BootloaderEntryTest, NoFileIsRefusedBeforeAnythingIsSent) {
    engine->m_strUpdateFile.clear();
    ExpectRefused("Can't open download file");
    engine->m_strUpdateFile = dir.filePath("missing.hex");
    // Error texts accumulate, so they are cleared before the second refusal is compared.
    errors.Clear();
    ExpectRefused("Can't open download file");
    EXPECT_TRUE(reader->Lines().empty());
}

TEST_F(BootloaderEntryTest, NoPortIsRefused) {
    // A link built from two null pointers has no port, which the engine reports before opening the
    // file.
    CComLink closed(nullptr, nullptr);
    CUpdateEngine withoutPort(closed, &dialog);
    withoutPort.m_strUpdateFile = image;
    EXPECT_FALSE(withoutPort.OnUpdateReader());
    EXPECT_EQ(errors.Texts(), QStringList{"No COM Port Selected!"});
    EXPECT_FALSE(withoutPort.m_fileUpdate.isOpen());
}

TEST_F(BootloaderEntryTest, ABadFileStartsTheDownloadButErasesNothing) {
    FirmwareAnswers();
    reader->OnFrame(AgreeableBootloader("F401"));
    // The file lacks its end-of-file line; the entry still succeeds, and the fault shows only once
    // the download runs, which ends with a programming failure and no erase.
    engine->m_strUpdateFile = WriteFile(test::DataLines(0x08010000, test::PatternBytes(64)), "noend.hex");
    ASSERT_TRUE(engine->OnUpdateReader());
    EXPECT_EQ(test::Statuses(RunToEnd()), (std::vector<uintptr_t>{kStatusProgrammingFailed}));
    EXPECT_EQ(engine->LastParseResult(), HEX_NO_END);
    EXPECT_EQ(CountCommand(reader->Frames(), CMD_ERASE), 0u);
}

}  // namespace
}  // namespace tessaro::update
