// Updates through the dialog against the simulated reader: a whole update read back from
// the simulated flash, and every way a running update is ended.

#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "platform/error_report.h"
#include "tests/app/qt_test_support.h"
#include "tests/update_ui/update_ui_fixture.h"
#include "update/ui/download_dialog_ids.h"

namespace tessaro::test {
namespace {

using namespace res;

// Controls that are disabled while an update runs and enabled again once it stops. The bootloader
// box is left out because it stays enabled during an update.
const std::vector<int> kOptionControls{IDC_BUTTON_SELECT_FILE, IDC_BUTTON_UPDATE_READER,
                                       IDC_COMBO_DOWNLOAD_BAUD, IDC_COMBO_KELTO_CHANNEL,
                                       IDC_RADIO_SERIAL, IDC_RADIO_KELTO, IDC_RADIO_STM32F401,
                                       IDC_RADIO_STM32L452};

}  // namespace

// Runs updates through the dialog against a simulated reader that writes into a temporary flash
// file. Each test gets fresh settings and an error recorder.
class DialogUpdateTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_smallF401, m_smallL452, m_largeF401;
    // CRCs reported by the image generator, passed to the flash comparison after a whole update.
    uint32_t m_crcF401 = 0, m_crcL452 = 0;
    std::unique_ptr<platform::SettingsStore> m_settings;
    std::unique_ptr<SimulatedReader> m_reader;
    std::unique_ptr<DialogHarness> m_h;
    std::unique_ptr<platform::ScopedErrorRecorder> m_errors;

    QString Flash() const { return m_dir.filePath(QStringLiteral("flash.bin")); }

    // The simulated reader, and the dialog over its link with the image chosen.
    bool Open(QStringList simArgs, const QString& image) {
        // Appends the flash file to the simulator's arguments and fails with a warning if the
        // simulator is not ready. It succeeds only if the file label then shows the image's base
        // name, e.g. small-f401 for small-f401.hex.
        m_reader = std::make_unique<SimulatedReader>(simArgs << "--flash" << Flash());
        if (!m_reader->Ready()) {
            qWarning("%s", qPrintable(m_reader->Error()));
            return false;
        }
        m_h = std::make_unique<DialogHarness>(m_reader->Link(), *m_settings);
        m_h->Dlg().SetNormalBaud(19200);
        m_h->ChooseFile(image);
        return m_h->Text(IDC_STATIC_UPDATE_FILE) == QFileInfo(image).completeBaseName();
    }

    // A long update (64 KiB at wire speed) under way in its programming state.
    bool StartLongUpdate() {
        if (!Open({"--wire-time"}, m_largeF401)) return false;
        m_h->Click(IDC_BUTTON_UPDATE_READER);  // returns once the download thread runs
        if (!m_h->Dlg().IsBusy()) return false;
        // Waits up to 30 s for the status text that shows the programming state has been reached.
        return QTest::qWaitFor([this] { return m_h->Dlg().StatusText() == QStringLiteral("Programming target..."); },
                               30000);
    }

    // Checks every sign of a stopped update: not busy, no download or read thread, the update file
    // closed, the clock off, Close on the button, and all option controls enabled.
    void ExpectStopped() {
        update::CUpdateEngine& engine = m_h->Dlg().Engine();
        QVERIFY(!m_h->Dlg().IsBusy());
        QVERIFY(!engine.IsDownloadThreadRunning());
        QVERIFY(!engine.m_link.IsDownloadReadThreadRunning());
        QVERIFY(!engine.m_fileUpdate.isOpen());
        QVERIFY(!engine.ShowElapsed());
        QCOMPARE(m_h->Text(IDC_BUTTON_CANCEL), QStringLiteral("Close"));
        for (int id : kOptionControls) QVERIFY2(m_h->Item(id)->isEnabled(), qPrintable(QString::number(id)));
        // the borrowed port is never closed here
        QVERIFY(m_reader->Link().IsOpen());
    }

private slots:
    void initTestCase() {
        m_smallF401 = m_dir.filePath(QStringLiteral("small-f401.hex"));
        m_smallL452 = m_dir.filePath(QStringLiteral("small-l452.hex"));
        m_largeF401 = m_dir.filePath(QStringLiteral("large-f401.hex"));
        const auto f401 = RunHexgen({"--target", "f401", "--size", "8192", "--seed", "3", "-o", m_smallF401});
        const auto l452 = RunHexgen({"--target", "l452", "--size", "6000", "--seed", "4", "-o", m_smallL452});
        // The large image has no seed and its CRC is not kept; only the tests that end an update
        // part way use it.
        QVERIFY(f401 && l452 && RunHexgen({"--target", "f401", "--size", "65536", "-o", m_largeF401}));
        QVERIFY(ReportedImageCrc(*f401) && ReportedImageCrc(*l452));
        m_crcF401 = *ReportedImageCrc(*f401);
        m_crcL452 = *ReportedImageCrc(*l452);
    }
    void init() {
        // Each test starts without a flash file, so the comparison sees only what that test
        // programmed.
        QFile::remove(Flash());
        m_settings = FreshSettings();
        m_errors = std::make_unique<platform::ScopedErrorRecorder>();
    }
    void cleanup() {
        // The harness goes first because its dialog was built over the reader's link.
        m_h.reset();
        m_reader.reset();
        m_errors.reset();
        m_settings.reset();
    }

    void wholeUpdateProgramsTheReader_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("rawFrames");
        QTest::newRow("STM32F401, raw frames") << "f401" << true;
        QTest::newRow("STM32L452, text frames") << "l452" << false;
    }
    void wholeUpdateProgramsTheReader() {
        QFETCH(QString, target);
        QFETCH(bool, rawFrames);
        const bool l452 = target == QLatin1String("l452");
        QStringList args{"--target", target};
        // The text-frame row passes --no-bfh, and the engine must then report BinaryFrames() as
        // false.
        if (!rawFrames) args << "--no-bfh";
        QVERIFY(Open(args, l452 ? m_smallL452 : m_smallF401));
        // The target radio is chosen after the file and before the start takes the options.
        if (l452) m_h->Click(IDC_RADIO_STM32L452);

        m_h->Click(IDC_BUTTON_UPDATE_READER);
        QVERIFY2(m_h->Dlg().IsBusy(), qPrintable(m_errors->Texts().join("; ")));
        QCOMPARE(m_h->Text(IDC_BUTTON_CANCEL), QStringLiteral("Cancel"));
        for (int id : kOptionControls) QVERIFY(!m_h->Item(id)->isEnabled());
        QVERIFY(m_h->Item(IDC_CHECK_BOOTLOADER)->isEnabled());
        QCOMPARE(m_h->Dlg().Engine().BinaryFrames(), rawFrames);

        // Allows up to 60 s for the update to finish.
        QTRY_VERIFY_WITH_TIMEOUT(!m_h->Dlg().IsBusy(), 60000);
        QCOMPARE(m_h->Text(IDC_STATIC_STATUS), QStringLiteral("Programming complete"));
        QCOMPARE(m_h->Text(IDC_STATIC_PERCENT), QStringLiteral("100 % "));
        QCOMPARE(m_h->Progress()->value(), 100);
        QVERIFY(m_errors->Texts().isEmpty());
        ExpectStopped();
        QVERIFY(m_h->Dlg().isVisible());  // a finished update leaves the dialog open
        // Compares the simulated flash with the image from offset 0, using the generator's CRC. An
        // empty result means they match.
        const QString diff = CompareFlashWithImage(Flash(), l452 ? m_smallL452 : m_smallF401,
                                                   l452 ? update::kTargetL452 : update::kTargetF401, 0,
                                                   l452 ? m_crcL452 : m_crcF401);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void clockRunsWhileBusy() {
        QVERIFY(StartLongUpdate());
        QTRY_VERIFY_WITH_TIMEOUT(m_h->Text(IDC_STATIC_ELAPSED) != QStringLiteral("00:00"), 10000);
        QVERIFY(m_h->Dlg().Engine().ShowElapsed());
    }

    void endMessageReturnsToIdleKeepingTheStatus() {
        QVERIFY(StartLongUpdate());
        m_h->Dlg().OnDownloadEvent(197);  // any other code: nothing
        QVERIFY(m_h->Dlg().IsBusy());
        QVERIFY(m_h->Dlg().Engine().IsDownloadThreadRunning());
        const QString status = m_h->Text(IDC_STATIC_STATUS);
        // 198 ends the update: everything stops, but the status line keeps the text it had.
        m_h->Dlg().OnDownloadEvent(198);
        ExpectStopped();
        QCOMPARE(m_h->Text(IDC_STATIC_STATUS), status);
        QCOMPARE(status, QStringLiteral("Programming target..."));
    }

    void cancelStopsAndKeepsTheDialogOpen() {
        QVERIFY(StartLongUpdate());
        int result = 0;
        // finished is expected only from the second click, with result -1.
        connect(&m_h->Dlg(), &QDialog::finished, this, [&result](int r) { result = r; });
        m_h->Click(IDC_BUTTON_CANCEL);
        ExpectStopped();
        QVERIFY(m_h->Dlg().isVisible());
        QVERIFY(m_errors->Texts().isEmpty());
        m_h->Click(IDC_BUTTON_CANCEL);  // now "Close"
        QVERIFY(!m_h->Dlg().isVisible());
        QCOMPARE(result, -1);
    }

    void closingWhileBusyStopsFirst_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close box") << false;
        QTest::newRow("Escape key") << true;
    }
    void closingWhileBusyStopsFirst() {
        QFETCH(bool, escape);
        QVERIFY(StartLongUpdate());
        if (escape) {
            // The focus goes to the bootloader box, which stays enabled while busy, so Escape
            // reaches the dialog from an enabled control.
            m_h->Item(IDC_CHECK_BOOTLOADER)->setFocus();
            QTest::keyClick(m_h->Item(IDC_CHECK_BOOTLOADER), Qt::Key_Escape);
        } else {
            // close() must be accepted even while busy, with the update stopped on the way.
            QVERIFY(m_h->Dlg().close());
        }
        QVERIFY(!m_h->Dlg().isVisible());
        ExpectStopped();
    }

    void destroyingWhileBusyEndsTheThreadsFirst() {
        QVERIFY(StartLongUpdate());
        // Release hands the dialog over, so it can be deleted directly while its threads still
        // run.
        delete m_h->Release();
        // whatever the threads still posted is dropped with the dialog
        QCoreApplication::processEvents();
        QVERIFY(m_reader->Link().IsOpen());
    }
};
TESSARO_QTEST(DialogUpdateTest);

}  // namespace tessaro::test

#include "dialog_update_test.moc"
