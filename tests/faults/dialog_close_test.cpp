// The update dialog going away while it programs the simulated reader: by its close box,
// by Escape, or destroyed outright. Whatever the way, the update stops at once, no
// success is shown, the borrowed port stays open, and the reader's flash keeps no
// startable half image (the image base and the CRC are written last).

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>

#include "platform/error_report.h"
#include "platform/settings_store.h"
#include "serial/com_link.h"
#include "tests/app/qt_test_support.h"
#include "tests/faults/tool_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_env.h"
#include "update/ui/download_progress_bar_dlg.h"

namespace tessaro::faults {

using update::CDownloadProgressBarDlg;

enum class Way { CloseBox, Escape, Destroyed };

class DialogCloseWhileBusyTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_image;

    bool ImageBaseAndCrcErased(const QString& flashFile) const {
        QFile f(flashFile);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray flash = f.readAll();
        return flash.size() == 0x80000 && flash.mid(0x10000, 16) == QByteArray(16, '\xFF') &&
               flash.mid(0x7FFFC, 4) == QByteArray(4, '\xFF');
    }

private slots:
    void initTestCase() {
        test::IsolateEnvironment();
        QVERIFY(m_dir.isValid());
        m_image = m_dir.filePath("app.hex");
        QString output;
        QCOMPARE(test::RunTool(test::HexgenPath(), {"--target", "f401", "--size", "8192", "-o", m_image}, &output), 0);
    }

    void stopsAndLeavesNoStartableImage_data() {
        QTest::addColumn<Way>("way");
        QTest::newRow("close box") << Way::CloseBox;
        QTest::newRow("Escape") << Way::Escape;
        QTest::newRow("destroyed") << Way::Destroyed;
    }

    void stopsAndLeavesNoStartableImage() {
        QFETCH(Way, way);
        static std::atomic<int> run{0};
        const QString flash = m_dir.filePath(QStringLiteral("flash%1.bin").arg(++run));
        // 513 frames at 20 ms an answer: the programming outlasts the test's steps
        test::SimProcess sim({"--answer-delay", "20", "--flash", flash});
        QString why;
        QVERIFY2(sim.Start(&why), qPrintable(why));
        CComLink link(nullptr, nullptr);
        link.m_hCom = link.OpenComPort(sim.PortName(), &why);
        QVERIFY2(link.m_hCom, qPrintable(why));
        link.StartReadThread();
        platform::SettingsStore settings(QStringLiteral("fault-dialog-%1").arg(run.load()));
        platform::ScopedErrorRecorder errors;

        auto dlg = std::make_unique<CDownloadProgressBarDlg>(link, settings);
        dlg->SetNormalBaud(19200);
        const QString image = m_image;
        dlg->SetFileChooser([image](QWidget*, const update::UpdateFileRequest&) { return image; });
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->OnSelectUpdateFile();
        dlg->OnUpdateReader();  // returns once the download thread runs
        QVERIFY2(dlg->IsBusy(), qPrintable(errors.Texts().join("; ")));
        QVERIFY(QTest::qWaitFor([&] { return dlg->StatusText() == QStringLiteral("Programming target..."); }, 30000));

        switch (way) {
        case Way::CloseBox:
            QVERIFY(dlg->close());
            break;
        case Way::Escape:
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
            break;
        case Way::Destroyed:
            dlg.reset();
            break;
        }
        if (dlg) {
            QVERIFY(!dlg->isVisible());
            QVERIFY(!dlg->IsBusy());
            update::CUpdateEngine& engine = dlg->Engine();
            QVERIFY(!engine.IsDownloadThreadRunning());
            QVERIFY(!engine.m_link.IsDownloadReadThreadRunning());
            QVERIFY(!engine.m_fileUpdate.isOpen());
            // what the threads posted before they ended changes nothing
            QTest::qWait(200);
            QVERIFY(dlg->StatusText() != QStringLiteral("Programming complete"));
        }
        QVERIFY(link.IsOpen());  // lent, not the dialog's to close
        QVERIFY(ImageBaseAndCrcErased(flash));
        QVERIFY2(errors.Texts().isEmpty(), qPrintable(errors.Texts().join("; ")));
        dlg.reset();
        link.StopReadThread();
        link.CloseComPort();
    }
};

TESSARO_QTEST(DialogCloseWhileBusyTest);

}  // namespace tessaro::faults

#include "dialog_close_test.moc"
