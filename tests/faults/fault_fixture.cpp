/*
 * Drives one whole update per test against the simulator. SetUp builds a 512-byte sample image and
 * counts its records, StartSim launches the simulator on the test's flash file, and Update opens
 * an UpdateSession that lends the port to an engine, runs it and takes the port back. Run turns
 * the engine's posted messages into an UpdateOutcome until the end message arrives, the cancel
 * condition holds, or a minute passes without a message. The flash checks then read the
 * simulator's file back, and Update fails any run that posted completion without the image and its
 * CRC in that file.
 */
#include "tests/faults/fault_fixture.h"

#include <QFile>
#include <algorithm>
#include <sstream>

#include "platform/error_report.h"
#include "tests/faults/tool_process.h"
#include "tests/support/test_env.h"
#include "tests/update/hex_text.h"
#include "update/download_status.h"
#include "update/hex_image.h"
#include "update/port_lending.h"

namespace tessaro::faults {
namespace {

// Offset 0 of the flash file stands for this address, so every record and region address is
// shifted down by it before indexing the file; 0x08010000 becomes offset 0x10000.
constexpr uint32_t kFlashBase = 0x08000000;
// Longest pause between two messages of the dialog in any run here: four erase attempts
// of 5 s each post nothing but 0 % in between, so a minute without one is a hang.
constexpr uint32_t kHangGuardMs = 60000;
// Both the wait of each Get and the step added to the quiet time, so 60000 / 5 = 12000 empty polls
// in a row end a run as hung.
constexpr uint32_t kPollMs = 5;

}  // namespace

// Counts as completed if the status appears anywhere in the list, not only as the last one.
bool UpdateOutcome::Completed() const {
    return std::find(statuses.begin(), statuses.end(), update::kStatusComplete) != statuses.end();
}

// The state is captured by value; the outcome so far is ignored, so the run is cancelled at the
// first check that finds the engine in that download state.
CancelWhen InState(int32_t state) {
    return [state](const update::CUpdateEngine& engine, const UpdateOutcome&) {
        return engine.DownloadState() == state;
    };
}

// If the port cannot be opened, m_saved stays empty: Ok() is false, and the destructor skips the
// restore. The engine's normal baud is taken from the settings saved when the port was lent.
UpdateSession::UpdateSession(const QString& port, const QString& file) {
    QString why;
    m_link.m_hCom = m_link.OpenComPort(port, &why);
    if (!m_link.m_hCom) {
        ADD_FAILURE() << "cannot open " << port.toStdString() << ": " << why.toStdString();
        return;
    }
    m_link.StartReadThread();
    m_saved = update::LendPortForUpdate(m_link);
    m_engine = std::make_unique<update::CUpdateEngine>(m_link, &m_dialog);
    m_engine->m_strUpdateFile = file;
    m_engine->m_nNormalBaud = static_cast<int32_t>(m_saved->BaudRate);
}

UpdateSession::~UpdateSession() {
    // The engine goes first so that its threads are gone before the port is restored and closed.
    m_engine.reset();
    if (m_saved) update::RestorePortAfterUpdate(m_link, *m_saved);
    m_link.StopReadThread();
    m_link.CloseComPort();
}

UpdateOutcome UpdateSession::Run(const CancelWhen& cancel) {
    UpdateOutcome run;
    if (!m_engine) return run;
    // Drains, without waiting, whatever an earlier run on this session left in the queue, so that
    // none of it counts toward this run.
    while (m_dialog.Get(0)) {
    }
    // Created after the drain, so it collects only the message boxes raised from here on.
    platform::ScopedErrorRecorder errors;
    run.started = m_engine->OnUpdateReader();
    uint32_t quietMs = 0;
    while (run.started && !run.ended) {
        if (cancel && cancel(*m_engine, run)) {
            m_engine->StopDownload();
            run.cancelled = true;
            break;
        }
        const auto m = m_dialog.Get(kPollMs);
        if (!m) {
            quietMs += kPollMs;
            // quietMs is reset by every message, so only an unbroken silence of more than
            // kHangGuardMs stops the run.
            if (quietMs > kHangGuardMs) {
                ADD_FAILURE() << "no message from the download for a minute; statuses so far "
                              << StatusList(run.statuses);
                m_engine->StopDownload();
                break;
            }
            continue;
        }
        quietMs = 0;
        if (m->msg == platform::WM_DOWNLOAD_STATUS) run.statuses.push_back(m->wParam);
        if (m->msg == platform::WM_DOWNLOAD_EVENT && m->wParam == update::kDownloadThreadEnded) {
            run.ended = true;
            m_engine->StopDownload();  // as the dialog's end handler does
        }
    }
    // What the thread posted before it saw the stop.
    while (const auto m = m_dialog.Get(0)) {
        if (m->msg == platform::WM_DOWNLOAD_STATUS) run.statuses.push_back(m->wParam);
        if (m->msg == platform::WM_DOWNLOAD_EVENT && m->wParam == update::kDownloadThreadEnded) run.ended = true;
    }
    run.errors = errors.Texts();
    return run;
}

// m_entries, the record count of the parsed image, is what FrameNumbers uses to place the CRC
// entry, the verify and the start.
void FaultTest::SetUp() {
    test::IsolateEnvironment();
    ASSERT_TRUE(m_dir.isValid());
    m_flashFile = m_dir.filePath("flash.bin");
    m_imageFile = MakeImage(m_dir.filePath("app.hex"), {"--target", "f401", "--size", "512"});
    ASSERT_FALSE(m_imageFile.isEmpty());
    QFile file(m_imageFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    m_imageText = file.readAll().toStdString();
    update::CHexImage image;
    ASSERT_EQ(image.ParseHexImage(m_imageText.data(), m_imageText.size()), update::HEX_OK);
    m_entries = image.m_nRecords;
}

bool FaultTest::StartSim(const QStringList& args) {
    m_sim = std::make_unique<test::SimProcess>(args + QStringList{"--flash", m_flashFile});
    QString why;
    if (!m_sim->Start(&why)) {
        ADD_FAILURE() << why.toStdString();
        return false;
    }
    return true;
}

UpdateOutcome FaultTest::Update(const CancelWhen& cancel) {
    if (!m_sim) return {};
    UpdateOutcome run;
    {
        UpdateSession session(m_sim->PortName(), m_imageFile);
        if (!session.Ok()) return run;
        run = session.Run(cancel);
        ExpectIdle(session.Engine());
    }
    ExpectNoFalseSuccess(run);
    return run;
}

std::vector<uint8_t> FaultTest::Flash() const {
    QFile file(m_flashFile);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool FaultTest::FlashHoldsImage() const {
    update::CHexImage image;
    if (image.ParseHexImage(m_imageText.data(), m_imageText.size()) != update::HEX_OK) return false;
    const std::vector<uint8_t> flash = Flash();
    const update::ImageRegion region = update::GetImageRegion(update::kTargetF401, 0);
    // The file must reach the end of the CRC region before any record or the CRC word is read.
    if (flash.size() < region.crcAddress + region.crcLength - kFlashBase) return false;
    for (const update::HexRecord& entry : image.m_records) {
        const size_t at = entry.address - kFlashBase;
        if (!std::equal(entry.data.begin(), entry.data.begin() + entry.length, flash.begin() + static_cast<long>(at)))
            return false;
    }
    // the bootloader's own check: the CRC over the image equals the word at the region's end
    const auto from = flash.begin() + static_cast<long>(region.base - kFlashBase);
    // Computed over DataSize() bytes from the region base, then compared with both the parser's
    // CRC and the stored word.
    const uint32_t crc = test::ReferenceCrc32Mpeg2(std::vector<uint8_t>(from, from + image.DataSize()));
    // The last four bytes of the CRC region, read most significant byte first.
    const size_t crcAt = region.crcAddress + region.crcLength - 4 - kFlashBase;
    const uint32_t stored = (uint32_t{flash[crcAt]} << 24) | (uint32_t{flash[crcAt + 1]} << 16) |
                            (uint32_t{flash[crcAt + 2]} << 8) | flash[crcAt + 3];
    return crc == image.m_dwCrc && stored == crc;
}

bool FaultTest::NoStartableImage() const {
    const std::vector<uint8_t> flash = Flash();
    const update::ImageRegion region = update::GetImageRegion(update::kTargetF401, 0);
    const size_t base = region.base - kFlashBase;
    // Here the four bytes at the start of the CRC region are checked, together with the first 16
    // bytes of the image base.
    const size_t crcAt = region.crcAddress - kFlashBase;
    if (flash.size() < crcAt + 4) return false;
    auto erased = [&](size_t at, size_t n) {
        return std::all_of(flash.begin() + static_cast<long>(at), flash.begin() + static_cast<long>(at + n),
                           [](uint8_t b) { return b == 0xFF; });
    };
    return erased(base, 16) && erased(crcAt, 4);
}

bool FaultTest::FlashUntouched() const {
    const std::vector<uint8_t> flash = Flash();
    // A missing or unreadable file gives an empty vector, which counts as touched.
    return !flash.empty() && std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; });
}

// Static, so it can check the engine of any session; every check is an EXPECT, so all of them are
// reported.
void FaultTest::ExpectIdle(update::CUpdateEngine& engine) {
    EXPECT_FALSE(engine.IsDownloadThreadRunning());
    EXPECT_FALSE(engine.m_link.IsDownloadReadThreadRunning());
    EXPECT_FALSE(engine.m_fileUpdate.isOpen());
    EXPECT_FALSE(engine.ShowElapsed());
    EXPECT_EQ(engine.DownloadState(), update::kStateIdle);
}

void FaultTest::ExpectNoFalseSuccess(const UpdateOutcome& outcome) const {
    if (outcome.Completed()) {
        EXPECT_TRUE(FlashHoldsImage()) << "\"Programming complete\" without the image and its CRC in the flash";
    }
}

QString MakeImage(const QString& path, const QStringList& hexgenArgs) {
    QString output;
    // The output path is appended to the caller's options; a nonzero exit reports the tool's
    // output and returns an empty path.
    const int rc = test::RunTool(test::HexgenPath(), hexgenArgs + QStringList{"-o", path}, &output);
    if (rc != 0) {
        ADD_FAILURE() << "quenda-hexgen: " << output.toStdString();
        return {};
    }
    return path;
}

std::string StatusList(const std::vector<uintptr_t>& statuses) {
    std::ostringstream out;
    out << '{';
    // Raw numbers in braces, for example {3, 7}.
    for (size_t i = 0; i < statuses.size(); ++i) out << (i ? ", " : "") << statuses[i];
    out << '}';
    return out.str();
}

}  // namespace tessaro::faults
