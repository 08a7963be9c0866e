/*
 * Qt tests for the application shell. InitInstance must run the main window modally with a
 * settings store, route error reports to message boxes, and give all of it back afterwards. The
 * message-box reporter must show a report without detail, and a report from another thread on the
 * GUI thread. SeenBox and Read capture what a box showed before it is closed.
 */
#include <QFileInfo>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <thread>

#include "app/main_window.h"
#include "app/message_box_reporter.h"
#include "app/tessaro_app.h"
#include "platform/error_report.h"
#include "serial/port_source.h"
#include "tests/app/qt_test_support.h"

using namespace tessaro;

namespace {

struct SeenBox {
    QString title, text, detail;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

SeenBox Read(QMessageBox* box) {
    return {box->windowTitle(), box->text(), box->informativeText(), box->icon(),
            box->standardButtons()};
}

}  // namespace

class AppShellTest : public QObject {
    Q_OBJECT
private slots:
    void runsTheMainWindowWithItsStoreAndErrorBoxes() {
        // No machine ports: the start must not open a real device or wait on its error box.
        FixedPortSource noPorts({});
        CTessaroApp app(&noPorts);
        // No store exists before InitInstance, so it is made only for the session.
        QVERIFY(!app.Settings());
        SeenBox seen;
        QString storeName, storeFile;
        bool mainWindowWasSet = false;
        // Everything here runs while the main window is modal; the error box is caught by a second
        // OnModal nested inside.
        test::OnModal<CTessaroDlg> session([&](CTessaroDlg* dlg) {
            mainWindowWasSet = app.MainWindow() == dlg;
            storeName = app.Settings()->ApplicationName();
            storeFile = app.Settings()->FileName();
            test::OnModal<QMessageBox> box([&](QMessageBox* b) {
                seen = Read(b);
                QTest::mouseClick(b->button(QMessageBox::Ok), Qt::LeftButton);
            });
            platform::ReportError("Faild to open ttyS9", "No such file or directory");
            QVERIFY(box.Seen());
            QTest::keyClick(dlg, Qt::Key_Escape);
        });
        // Escape ends the main window, after which InitInstance returns false.
        QCOMPARE(app.InitInstance(), false);
        QVERIFY(session.Seen());
        QVERIFY(mainWindowWasSet);
        // The store is named after the executable, under "Velmora".
        QCOMPARE(storeName, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        QVERIFY(storeFile.endsWith("/Velmora/" + storeName + ".conf"));
        QCOMPARE(seen.title, QString("Error"));
        QCOMPARE(seen.text, QString("Faild to open ttyS9"));
        QCOMPARE(seen.detail, QString("No such file or directory"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // Everything is given back when the window has ended.
        QVERIFY(!app.Settings());
        QVERIFY(!app.MainWindow());
        // Setting null returns the reporter in place, and null shows the app removed its own on
        // exit.
        QCOMPARE(platform::SetErrorReporter(nullptr), nullptr);
    }

    void aReportWithoutDetailHasNoInformativeText() {
        CMessageBoxReporter reporter;
        SeenBox seen;
        test::OnModal<QMessageBox> box([&](QMessageBox* b) {
            seen = Read(b);
            b->accept();
        });
        reporter.ShowError("No Port selected !", {});
        QVERIFY(box.Seen());
        QCOMPARE(seen.text, QString("No Port selected !"));
        QCOMPARE(seen.detail, QString());
    }

    void aReportFromAnotherThreadIsShownOnTheGuiThread() {
        CMessageBoxReporter reporter;
        SeenBox seen;
        bool onGuiThread = false;
        test::OnModal<QMessageBox> box([&](QMessageBox* b) {
            seen = Read(b);
            onGuiThread = QThread::currentThread() == qApp->thread();
            b->accept();
        });
        // The reporting thread does not wait for the box.
        std::thread worker([&reporter] { reporter.ShowError("Can't close COM Port.", {}); });
        // QTRY_VERIFY then handles events until the queued report has been shown.
        worker.join();
        QTRY_VERIFY(box.Seen());
        QVERIFY(onGuiThread);
        QCOMPARE(seen.text, QString("Can't close COM Port."));
    }
};
TESSARO_QTEST(AppShellTest);

#include "app_shell_test.moc"
