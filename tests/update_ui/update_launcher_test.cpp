// The main window's launcher: no dialog without a port; afterwards the port is the main
// window's again, as it was.

#include <QTemporaryDir>
#include <QTest>

#include "platform/error_report.h"
#include "tests/app/qt_test_support.h"
#include "tests/update_ui/update_ui_fixture.h"
#include "update/port_lending.h"
#include "update/ui/download_dialog_ids.h"
#include "update/ui/update_launcher.h"

namespace tessaro::test {

using update::CDownloadProgressBarDlg;

// Tests update::RunUpdateDialog with an UpdateDialogHost that holds the link, the settings and a
// log appender writing into m_log. m_log starts each test with two earlier lines, so the tests can
// show the launcher appends after them. With no port no dialog appears and nothing is logged. With
// a simulated reader, the dialog sees the 19200 normal baud, and the update runs at 38400 with the
// receive thread stopped. Whether it finishes or the dialog is closed at once, the port settings,
// the read thread and the reader's replies come back.
class UpdateLauncherTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Built once in initTestCase as a 4096-byte image and shared by all tests.
    QString m_image;
    std::unique_ptr<platform::SettingsStore> m_settings;
    QString m_log;

    update::UpdateDialogHost Host(CComLink& link) {
        update::UpdateDialogHost host;
        host.mainLink = &link;
        host.settings = m_settings.get();
        // Captures this, so the host must not outlive the test object.
        host.appendLog = [this](const QString& text) { m_log += text; };
        return host;
    }

private slots:
    void initTestCase() {
        m_image = m_dir.filePath(QStringLiteral("reader.hex"));
        QVERIFY(RunHexgen({"--target", "f401", "--size", "4096", "-o", m_image}));
    }
    void init() {
        m_settings = FreshSettings();
        // Stands in for what the main window had logged before the launch.
        m_log = QStringLiteral("VER\r\nQUENDA Z5 V2.14\r\n");
    }

    void withoutAPortNothingIsShown() {
        CComLink link(nullptr, nullptr);
        OnModal<CDownloadProgressBarDlg> watch([](CDownloadProgressBarDlg* dlg) { dlg->reject(); });
        // With no port open, the dialog must not be shown and the log and read thread must stay
        // untouched.
        update::RunUpdateDialog(Host(link));
        QVERIFY(!watch.Seen());
        QCOMPARE(m_log, QStringLiteral("VER\r\nQUENDA Z5 V2.14\r\n"));
        QVERIFY(!link.IsReadThreadRunning());
    }

    void dialogGetsTheSpeedAndThePortComesBack() {
        SimulatedReader reader({});
        QVERIFY2(reader.Ready(), qPrintable(reader.Error()));
        CComLink& link = reader.Link();
        DCB before;
        // The port's state before the launch, compared in full after the dialog returns.
        QVERIFY(link.m_hCom->GetCommState(before));
        QCOMPARE(before.BaudRate, 19200u);

        platform::ScopedErrorRecorder errors;
        int32_t normalBaud = 0;
        uint32_t busyBaud = 0;
        bool finished = false;
        update::UpdateDialogHost host = Host(link);
        // Runs on the dialog before it is shown, so the select-file click gets the image without a
        // real file dialog.
        host.prepare = [this](CDownloadProgressBarDlg& dlg) {
            dlg.SetFileChooser([this](QWidget*, const update::UpdateFileRequest&) { return m_image; });
        };
        OnModal<CDownloadProgressBarDlg> operate([&](CDownloadProgressBarDlg* dlg) {
            normalBaud = dlg->Engine().m_nNormalBaud;
            QTest::mouseClick(dlg->GetDlgItem(res::IDC_BUTTON_SELECT_FILE), Qt::LeftButton);
            QTest::mouseClick(dlg->GetDlgItem(res::IDC_BUTTON_UPDATE_READER), Qt::LeftButton);
            // The update takes the port over: download speed, no receive thread.
            DCB busy;
            // Read right after the click, while the update holds the port. 38400 is expected,
            // though no download speed was chosen.
            if (link.m_hCom->GetCommState(busy)) busyBaud = busy.BaudRate;
            // Waits only if the update really started and the receive thread is stopped. Otherwise
            // finished stays false and the check after the dialog fails with the recorded errors.
            if (dlg->IsBusy() && !link.IsReadThreadRunning())
                finished = QTest::qWaitFor([dlg] { return !dlg->IsBusy(); }, 60000) &&
                           dlg->StatusText() == QStringLiteral("Programming complete");
            QTest::mouseClick(dlg->GetDlgItem(res::IDC_BUTTON_CANCEL), Qt::LeftButton);  // "Close"
        });
        update::RunUpdateDialog(host);
        QVERIFY(operate.Seen());
        QCOMPARE(normalBaud, 19200);
        QCOMPARE(busyBaud, 38400u);
        QVERIFY2(finished, qPrintable(errors.Texts().join("; ")));

        DCB after;
        QVERIFY(link.m_hCom->GetCommState(after));
        // The whole comm state must match, not just the baud.
        QVERIFY(after == before);
        QVERIFY(link.IsReadThreadRunning());
        QVERIFY(m_log.endsWith(QStringLiteral("QUENDA Z5 V2.14\r\nStarting DAV Mode\r\n")));
        // the reader runs its new firmware, and the main window hears it again
        QVERIFY(reader.FirmwareAnswers(QStringLiteral("VER\r")));
    }

    void closingRightAwayStillRestoresThePort() {
        SimulatedReader reader({});
        QVERIFY2(reader.Ready(), qPrintable(reader.Error()));
        // Closed with no file chosen and no update started. The port must still be handed back and
        // the DAV mode line logged.
        OnModal<CDownloadProgressBarDlg> close([](CDownloadProgressBarDlg* dlg) { dlg->close(); });
        update::RunUpdateDialog(Host(reader.Link()));
        QVERIFY(close.Seen());
        QVERIFY(reader.Link().IsReadThreadRunning());
        QVERIFY(m_log.endsWith(QString::fromLatin1(update::kDavModeLogLine)));
        QVERIFY(reader.FirmwareAnswers(QStringLiteral("VER\r")));
    }
};
TESSARO_QTEST(UpdateLauncherTest);

}  // namespace tessaro::test

#include "update_launcher_test.moc"
