/*
 * Helpers for the update dialog's tests. RunHexgen runs the program at HexgenPath() in a child
 * process and returns its trimmed standard output, from which ReportedImageCrc takes the CRC.
 * SimulatedReader starts the simulator, opens a CComLink on its port and starts the link's read
 * thread, in that order; any failed step leaves Ready() false. DialogHarness shows the update
 * dialog and drives its widgets by dialog item id. CompareFlashWithImage checks a flash dump
 * against a parsed HEX file and a CRC.
 */
#include "tests/update_ui/update_ui_fixture.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/event.h"
#include "tests/support/sim_process.h"
#include "update/hex_image.h"
#include "update/ui/download_dialog_ids.h"

namespace tessaro::test {

std::unique_ptr<platform::SettingsStore> FreshSettings() {
    // Atomic so that concurrent calls still get distinct store names within one process: the first
    // call gets "update-ui-1", the next "update-ui-2".
    static std::atomic<int> counter{0};
    return std::make_unique<platform::SettingsStore>(QStringLiteral("update-ui-%1").arg(++counter));
}

std::optional<QString> RunHexgen(const QStringList& args) {
    // Everything the child needs is prepared before the fork: after it, only exec.
    std::vector<std::string> strings{HexgenPath().toStdString()};
    for (const QString& a : args) strings.push_back(a.toStdString());
    // argv is filled only after strings is complete, because a later push_back could move the
    // strings and leave these pointers dangling; the trailing nullptr ends the list for execv.
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    int out[2];
    // out[0] is the read end and out[1] the write end.
    if (pipe(out) != 0) return std::nullopt;
    const pid_t pid = fork();
    // In the child, standard output becomes the pipe's write end and both original descriptors are
    // closed, so only the child's stdout keeps the pipe open for writing. Standard error is not
    // captured.
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the parent's atexit handlers and stdio
        // buffers, and the parent then sees exit code 127 and returns nullopt.
        _exit(127);
    }
    // The parent must drop its own write end, or read below would never see end of file. Closing
    // it before the pid check also means a failed fork leaves no descriptor open.
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return std::nullopt;
    }
    QByteArray report;
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) report.append(buffer, n);
    close(out[0]);
    int status = 0;
    // Reaps the child; only a normal exit with code 0 yields a report.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return QString::fromLocal8Bit(report).trimmed();
}

std::optional<uint32_t> ReportedImageCrc(const QString& report) {
    // Exactly eight hex digits must follow the prefix, so the value always fits 32 bits. The first
    // match wins, and "image CRC 0x1234ABCD" gives 0x1234ABCD.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("image CRC 0x([0-9A-Fa-f]{8})")).match(report);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toUInt(nullptr, 16);
}

SimulatedReader::SimulatedReader(const QStringList& simArgs) : m_sim(simArgs) {
    // Each failing step returns with m_ready still false. Start and OpenComPort leave their reason
    // in m_error; a failed StartReadThread leaves m_error unchanged.
    if (!m_sim.Start(&m_error)) return;
    m_link.m_strComPort = m_sim.PortName();
    m_link.m_hCom = m_link.OpenComPort(m_sim.PortName(), &m_error);
    if (!m_link.m_hCom) return;
    m_ready = m_link.StartReadThread();
}

SimulatedReader::~SimulatedReader() {
    // The read thread stops before the port closes, and the simulator stops last, the reverse of
    // construction.
    m_link.StopReadThread();
    m_link.CloseComPort();
    m_sim.Stop();
}

bool SimulatedReader::FirmwareAnswers(const QString& command, int timeoutMs) {
    // The event is reset before the write, so a signal left over from an earlier line cannot pass
    // for this command's answer.
    platform::ResetEvent(m_link.m_hEventCR);
    if (m_link.WriteCom(command) != 0) return false;
    return platform::WaitEvent(m_link.m_hEventCR, static_cast<uint32_t>(timeoutMs));
}

DialogHarness::DialogHarness(CComLink& link, platform::SettingsStore& settings)
    : m_dlg(std::make_unique<update::CDownloadProgressBarDlg>(link, settings)) {
    m_dlg->show();
    // A window that is not exposed only logs a warning; the test goes on with the dialog as it is.
    if (!QTest::qWaitForWindowExposed(m_dlg.get())) qWarning("update dialog not exposed");
}

// Empty for any widget that is neither a label nor a button, and for an id with no item, since
// qobject_cast of null gives null.
QString DialogHarness::Text(int id) const {
    QWidget* w = Item(id);
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    return QString();
}

bool DialogHarness::Checked(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(Item(id));
    return button && button->isChecked();
}

QProgressBar* DialogHarness::Progress() const {
    return qobject_cast<QProgressBar*>(Item(res::IDC_PROGRESS_DOWNLOAD));
}

void DialogHarness::ChooseFile(const QString& path) {
    // The chooser ignores its parent and request and always returns the path captured by value; it
    // stays installed after this click.
    m_dlg->SetFileChooser([path](QWidget*, const update::UpdateFileRequest&) { return path; });
    Click(res::IDC_BUTTON_SELECT_FILE);
}

void DialogHarness::Click(int id) {
    QTest::mouseClick(Item(id), Qt::LeftButton);
}

// The flash file is a raw dump whose first byte sits at 0x08000000. A record at 0x08004000 with 16
// bytes is compared at offset 0x4000 and needs a dump of at least 0x4010 bytes. The CRC is read
// big-endian from the last four bytes of the region's CRC area, so stored bytes 12 34 AB CD give
// 0x1234ABCD. The result is empty only when every check passes.
QString CompareFlashWithImage(const QString& flashFile, const QString& hexFile, int32_t target,
                              int32_t bootloader, uint32_t crc) {
    QFile flash(flashFile), hex(hexFile);
    if (!flash.open(QIODevice::ReadOnly) || !hex.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the flash or the image");
    const QByteArray bytes = flash.readAll();
    const QByteArray text = hex.readAll();
    update::CHexImage image;
    image.m_nTarget = target;
    image.m_bBootloader = bootloader;
    if (image.ParseHexImage(text.constData(), static_cast<size_t>(text.size())) != update::HEX_OK)
        return QStringLiteral("the image does not parse");
    constexpr uint32_t kFlashBase = 0x08000000;
    // The last entry is the CRC entry, which is compared with hexgen's own figure below.
    for (size_t i = 0; i + 1 < image.m_records.size(); ++i) {
        const update::HexRecord& r = image.m_records[i];
        const qsizetype at = static_cast<qsizetype>(r.address - kFlashBase);
        if (at + r.length > bytes.size()) return QStringLiteral("entry past the flash");
        if (std::memcmp(bytes.constData() + at, r.data.data(), r.length) != 0)
            return QStringLiteral("flash differs at 0x%1").arg(r.address, 8, 16, QLatin1Char('0'));
    }
    const update::ImageRegion region = update::GetImageRegion(target, bootloader);
    const qsizetype crcAt = static_cast<qsizetype>(region.crcAddress + region.crcLength - 4 - kFlashBase);
    if (crcAt + 4 > bytes.size()) return QStringLiteral("CRC entry past the flash");
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData() + crcAt);
    const uint32_t stored = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if (stored != crc)
        return QStringLiteral("stored CRC %1, expected %2").arg(stored, 8, 16).arg(crc, 8, 16);
    return QString();
}

}  // namespace tessaro::test
