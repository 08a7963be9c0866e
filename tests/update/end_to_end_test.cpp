// Whole updates through the engine against the simulated reader, whose flash is read back
// from its file afterwards.

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/error_report.h"
#include "platform/messages.h"
#include "serial/com_link.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_env.h"
#include "tests/update/hex_text.h"
#include "update/download_status.h"
#include "update/port_lending.h"
#include "update/update_engine.h"

namespace tessaro::update {
namespace {

// Address of the first byte of the simulated flash file; every flash offset below is an address
// minus this.
constexpr uint32_t kFlashBase = 0x08000000;

// What one update left behind: whether the engine started it, every status index the dialog got in
// order, and the error texts recorded meanwhile.
struct UpdateRun {
    bool started = false;
    std::vector<uintptr_t> statuses;
    QStringList errors;
};

// Each test gets a fresh temporary folder for the flash file the simulator writes, so flash
// contents carry from one update to the next only within the same test.
class EndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        test::IsolateEnvironment();
        flashFile = dir.filePath("flash.bin");
    }

    // One update from the firmware's speed to the end message, as the dialog runs it.
    UpdateRun Update(const QStringList& simArgs, const std::string& image, int32_t target, int32_t bootloader) {
        UpdateRun run;
        // The simulator keeps its flash in flashFile, and Flash and ExpectImageInFlash read it
        // back from there later.
        test::SimProcess sim(simArgs + QStringList{"--flash", flashFile});
        QString why;
        if (!sim.Start(&why)) {
            ADD_FAILURE() << why.toStdString();
            return run;
        }
        CComLink link(nullptr, nullptr);
        // A null handle means the port did not open; why then holds the reason.
        link.m_hCom = link.OpenComPort(sim.PortName(), &why);
        if (!link.m_hCom) {
            ADD_FAILURE() << why.toStdString();
            return run;
        }
        // Lending the port returns its settings, which RestorePortAfterUpdate must get back once
        // the engine is gone. The baud rate in them is the firmware's normal speed.
        const std::optional<DCB> saved = LendPortForUpdate(link);
        EXPECT_TRUE(saved);
        platform::MessageQueue dialog;
        platform::ScopedErrorRecorder errors;
        {
            CUpdateEngine engine(link, &dialog);
            engine.m_nNormalBaud = static_cast<int32_t>(saved->BaudRate);
            engine.m_nTarget = target;
            engine.m_bBootloader = bootloader;
            // Each update writes its own numbered file, so a second update in the same test does
            // not overwrite the first file.
            const QString path = dir.filePath(QStringLiteral("update%1.hex").arg(++files));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(image.data(), static_cast<qint64>(image.size()));
            file.close();
            engine.m_strUpdateFile = path;

            // A false result means no download thread runs and no end message will come, so the
            // loop is skipped and statuses stays empty.
            run.started = engine.OnUpdateReader();
            while (run.started) {
                // Each message may take up to 120 s. A missing end message fails the test instead
                // of hanging it.
                auto m = dialog.Get(120000);
                if (!m) {
                    ADD_FAILURE() << "no end message";
                    break;
                }
                if (m->msg == platform::WM_DOWNLOAD_STATUS) run.statuses.push_back(m->wParam);
                if (m->msg == platform::WM_DOWNLOAD_EVENT && m->wParam == 198) break;
            }
            // Stopped inside the scope, so the download ends before the engine is destroyed and
            // before the port settings are restored.
            engine.StopDownload();
        }
        RestorePortAfterUpdate(link, *saved);
        // Only after a complete update is the firmware expected to answer again. A VER command at
        // the restored speed must set m_hEventCR within 3 s. The event is reset first so that an
        // earlier signal does not count.
        if (!run.statuses.empty() && run.statuses.back() == kStatusComplete) {
            // started anew, the reader's firmware answers at the normal speed again
            platform::ResetEvent(link.m_hEventCR);
            link.WriteCom(QStringLiteral("VER\r"));
            EXPECT_TRUE(platform::WaitEvent(link.m_hEventCR, 3000));
        }
        // Read last, so errors raised while restoring the port and during the version check are
        // included too.
        run.errors = errors.Texts();
        return run;
    }

    std::vector<uint8_t> Flash() const {
        QFile file(flashFile);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = file.readAll();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // Every entry of the image is in the flash, and the CRC there covers the image.
    void ExpectImageInFlash(const std::string& text, int32_t target, int32_t bootloader) {
        // Parses the same text with the same target and mode, to learn which entries and which CRC
        // the engine should have written.
        CHexImage image;
        image.m_nTarget = target;
        image.m_bBootloader = bootloader;
        ASSERT_EQ(image.ParseHexImage(text.data(), text.size()), HEX_OK);
        const std::vector<uint8_t> flash = Flash();
        const ImageRegion region = GetImageRegion(target, bootloader);
        // The flash must reach at least the end of the CRC field, or the reads below would run
        // past its end.
        ASSERT_GE(flash.size(), region.crcAddress + region.crcLength - kFlashBase);
        for (const HexRecord& entry : image.m_records) {
            const size_t at = entry.address - kFlashBase;
            ASSERT_LE(at + entry.length, flash.size());
            // Only the first length bytes of an entry are its data.
            EXPECT_TRUE(std::equal(entry.data.begin(), entry.data.begin() + entry.length, flash.begin() + static_cast<long>(at)))
                << std::hex << "entry at 0x" << entry.address;
        }
        // The CRC covers DataSize bytes from the region base as they lie in flash, and it is
        // computed here separately with the reference CRC-32/MPEG-2.
        const size_t base = region.base - kFlashBase;
        const std::vector<uint8_t> covered(flash.begin() + static_cast<long>(base),
                                           flash.begin() + static_cast<long>(base + image.DataSize()));
        const uint32_t crc = test::ReferenceCrc32Mpeg2(covered);
        EXPECT_EQ(crc, image.m_dwCrc);
        // The CRC sits big-endian in the last four bytes of the CRC field. In the L452's
        // eight-byte field these are its second half.
        const size_t crcAt = region.crcAddress + region.crcLength - 4 - kFlashBase;
        EXPECT_EQ(std::vector<uint8_t>(flash.begin() + static_cast<long>(crcAt), flash.begin() + static_cast<long>(crcAt + 4)),
                  (std::vector<uint8_t>{uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)}));
        // what the image does not cover stays erased
        EXPECT_EQ(flash[base + image.DataSize()], 0xFF);
    }

    QTemporaryDir dir;
    QString flashFile;
    int files = 0;
};

struct FlavourCase {
    const char* name;
    int32_t target;
    int32_t bootloader;
    bool raw;
};

class EndToEndFlavour : public EndToEndTest, public testing::WithParamInterface<FlavourCase> {};

TEST_P(EndToEndFlavour, ProgramsTheImageAndItsCrc) {
    const FlavourCase& c = GetParam();
    // Bootloader images start at the flash start and application images at 0x08010000, matching
    // the region bases in the image tests.
    const uint32_t base = c.bootloader ? 0x08000000 : 0x08010000;
    const std::string image = test::DataLines(base, test::PatternBytes(c.bootloader ? 4096 : 8192, 7)) +
                              test::EndOfFileLine();
    QStringList args{"--target", c.target == kTargetL452 ? "l452" : "f401"};
    if (!c.raw) args << "--no-bfh";
    const UpdateRun run = Update(args, image, c.target, c.bootloader);
    ASSERT_TRUE(run.started) << run.errors.join("; ").toStdString();
    // This exact sequence of status indices is expected for a clean update, and it is the same for
    // every flavour.
    EXPECT_EQ(run.statuses, (std::vector<uintptr_t>{0, 4, 5, 6, 9, 7}));
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join("; ").toStdString();
    ExpectImageInFlash(image, c.target, c.bootloader);
}

INSTANTIATE_TEST_SUITE_P(
    TargetsModesAndFrames, EndToEndFlavour,
    testing::Values(FlavourCase{"F401ApplicationRaw", kTargetF401, 0, true},
                    FlavourCase{"F401ApplicationText", kTargetF401, 0, false},
                    FlavourCase{"F401BootloaderRaw", kTargetF401, 1, true},
                    FlavourCase{"F401BootloaderText", kTargetF401, 1, false},
                    FlavourCase{"L452ApplicationRaw", kTargetL452, 0, true},
                    FlavourCase{"L452ApplicationText", kTargetL452, 0, false},
                    FlavourCase{"L452BootloaderRaw", kTargetL452, 1, true},
                    FlavourCase{"L452BootloaderText", kTargetL452, 1, false}),
    [](const testing::TestParamInfo<FlavourCase>& info) { return std::string(info.param.name); });

// 2048 bytes at the application base, shared by the fault and failure tests below.
const std::string kSmallImage = test::DataLines(0x08010000, test::PatternBytes(2048, 9)) + test::EndOfFileLine();

struct LineFaultCase {
    const char* name;
    QStringList args;
};

class EndToEndLineFault : public EndToEndTest, public testing::WithParamInterface<LineFaultCase> {};

// Faults the link and the download ride out.
TEST_P(EndToEndLineFault, TheUpdateStillCompletes) {
    // The statuses along the way may differ from the clean sequence. The update must still end
    // complete with the image in flash.
    const UpdateRun run = Update(GetParam().args, kSmallImage, kTargetF401, 0);
    ASSERT_TRUE(run.started) << run.errors.join("; ").toStdString();
    EXPECT_EQ(run.statuses.back(), kStatusComplete);
    ExpectImageInFlash(kSmallImage, kTargetF401, 0);
}

// With the counting in the comment below, frame 7 is the third program entry and frame 8 the
// fourth, so both faults fall in the middle of programming.
INSTANTIATE_TEST_SUITE_P(
    Faults, EndToEndLineFault,
    testing::Values(LineFaultCase{"AnswersInPiecesOfOneByte", {"--split", "1"}},
                    LineFaultCase{"NoiseBeforeEachFrame", {"--noise", "--seed", "3"}},
                    // frames counted from 1 after FLASH: sync, identify, sync, erase, entries...
                    LineFaultCase{"AProgramFrameNaked", {"--nak-frame", "7"}},
                    LineFaultCase{"AProgramFrameUnanswered", {"--drop-frame", "8"}},
                    LineFaultCase{"WithWireTime", {"--wire-time"}}),
    [](const testing::TestParamInfo<LineFaultCase>& info) { return std::string(info.param.name); });

TEST_F(EndToEndTest, ABadFileErasesNothing) {
    // A good update first fills the flash with a known image, so any erase by the second update
    // would show as a change.
    ASSERT_TRUE(Update({}, kSmallImage, kTargetF401, 0).started);
    const std::vector<uint8_t> before = Flash();
    ASSERT_FALSE(before.empty());
    // The same layout without an end-of-file line, which the parser refuses with HEX_NO_END.
    const std::string noEnd = test::DataLines(0x08010000, test::PatternBytes(2048, 10));
    const UpdateRun run = Update({}, noEnd, kTargetF401, 0);
    ASSERT_TRUE(run.started);
    // The engine starts, but its only status is programming failed and the flash is unchanged byte
    // for byte: the file is refused before anything is erased.
    EXPECT_EQ(run.statuses, (std::vector<uintptr_t>{kStatusProgrammingFailed}));
    EXPECT_EQ(Flash(), before);
}

TEST_F(EndToEndTest, DataAnswersWhereAcksBelongFindNoReader) {
    // the sync is answered with data, never with ACK
    const UpdateRun run = Update({"--data-for-ack"}, kSmallImage, kTargetF401, 0);
    // The handshake fails inside OnUpdateReader, so no download starts and exactly one error text
    // is recorded.
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.errors, QStringList{"Failed connect to reader!"});
}

TEST_F(EndToEndTest, ABootloaderAtAnotherSpeedIsNotFound) {
    const UpdateRun run = Update({"--wrong-speed"}, kSmallImage, kTargetF401, 0);
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.errors, QStringList{"Failed connect to reader!"});
}

TEST_F(EndToEndTest, TheWrongTargetIsRefused) {
    // The simulator answers as an L452 while the engine expects an F401, so the identification
    // check refuses before any download.
    const UpdateRun run = Update({"--target", "l452"}, kSmallImage, kTargetF401, 0);
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.errors, QStringList{"Wrong target selected !"});
}

TEST_F(EndToEndTest, AReaderThatVanishesMidwayEndsTheDownload) {
    // Once started, the download must still reach its end message and close with the
    // programming-failed status when the simulator goes away partway.
    const UpdateRun run = Update({"--vanish-after", "10"}, kSmallImage, kTargetF401, 0);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.statuses.back(), kStatusProgrammingFailed);
}

}  // namespace
}  // namespace tessaro::update
