#pragma once
// Helpers of the update dialog's tests: a shown dialog over a link, the simulated reader
// with the main window's link open on its port, sample images from quenda-hexgen, and the
// simulated flash read back.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/settings_store.h"
#include "serial/com_link.h"
#include "tests/support/sim_process.h"
#include "update/ui/download_progress_bar_dlg.h"

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace tessaro::test {

// A settings store of its own for each test.
std::unique_ptr<platform::SettingsStore> FreshSettings();

// Runs quenda-hexgen with the arguments (fork and exec, as the sanitizers need); its report
// line, or none when it failed.
std::optional<QString> RunHexgen(const QStringList& args);
// The image CRC from hexgen's report ("... image CRC 0x1234ABCD, ...").
std::optional<uint32_t> ReportedImageCrc(const QString& report);

// The simulated reader with a link open on its port at 19200 baud and the receive thread
// running, as the main window has it.
class SimulatedReader {
public:
    explicit SimulatedReader(const QStringList& simArgs);
    ~SimulatedReader();
    bool Ready() const { return m_ready; }
    const QString& Error() const { return m_error; }
    CComLink& Link() { return m_link; }
    // Sends a firmware command through the link and waits for its answer line.
    bool FirmwareAnswers(const QString& command, int timeoutMs = 3000);

private:
    SimProcess m_sim;
    CComLink m_link{nullptr, nullptr};
    bool m_ready = false;
    QString m_error;
};

// The update dialog, shown, over the given link.
class DialogHarness {
public:
    DialogHarness(CComLink& link, platform::SettingsStore& settings);
    update::CDownloadProgressBarDlg& Dlg() { return *m_dlg; }
    update::CDownloadProgressBarDlg* Release() { return m_dlg.release(); }

    QWidget* Item(int id) const { return m_dlg->GetDlgItem(id); }
    QString Text(int id) const;  // of a label or a button
    bool Checked(int id) const;
    QProgressBar* Progress() const;
    // Chooses the file through button 1032 with a chooser that returns path.
    void ChooseFile(const QString& path);
    // Clicks a push button as the operator does.
    void Click(int id);

private:
    std::unique_ptr<update::CDownloadProgressBarDlg> m_dlg;
};

// Every data entry of the HEX file lies in the flash file, and the region's CRC entry holds
// crc (most significant byte first). An empty text when so, else what differs.
QString CompareFlashWithImage(const QString& flashFile, const QString& hexFile, int32_t target,
                              int32_t bootloader, uint32_t crc);

}  // namespace tessaro::test
