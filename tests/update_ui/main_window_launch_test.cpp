// The main window's way into the update dialog: OnUpdateReader, reached from code only
// (its menu item stays inactive), lends the window's open port to the dialog.

#include <QTest>

#include "app/controls.h"
#include "app/main_window.h"
#include "platform/event.h"
#include "res/resource.h"
#include "serial/port_source.h"
#include "tests/app/qt_test_support.h"
#include "tests/update_ui/update_ui_fixture.h"

namespace tessaro::test {

using update::CDownloadProgressBarDlg;

// Tests CTessaroDlg::OnUpdateReader. With no open port it shows no update dialog and writes
// nothing to the log. With a port open on a simulated reader, it shows the dialog as a child of
// the window with a normal baud of 19200. The modal hook closes that dialog without updating.
// Afterwards the log ends with "Starting DAV Mode", the window's read thread runs again, and a VER
// command is answered through that thread.
class MainWindowLaunchTest : public QObject {
    Q_OBJECT
    std::unique_ptr<platform::SettingsStore> m_settings;

    // The receive-log control is fetched by id and cast. The test relies on it being a CLogEdit.
    QString LogText(const CTessaroDlg& dlg) {
        return static_cast<CLogEdit*>(dlg.GetDlgItem(res::IDC_EDIT_RECEIVE_LOG))->Text();
    }

private slots:
    void init() { m_settings = FreshSettings(); }

    void withoutAPortTheMenuCommandShowsNothing() {
        FixedPortSource ports({});
        CTessaroDlg dlg(*m_settings, ports);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(!dlg.Link().IsOpen());
        QVERIFY(!dlg.GetMenuItem(res::ID_FILE_UPDATE_READER)->isEnabled());
        // The hook would reject a dialog if one opened, so Seen() staying false proves none was
        // shown.
        OnModal<CDownloadProgressBarDlg> watch([](CDownloadProgressBarDlg* update) { update->reject(); });
        dlg.OnUpdateReader();
        QVERIFY(!watch.Seen());
        QCOMPARE(LogText(dlg), QString());
    }

    void theWindowLendsItsPortAndTakesItBack() {
        SimProcess sim;
        QString error;
        QVERIFY2(sim.Start(&error), qPrintable(error));
        FixedPortSource ports({sim.PortName()});
        CTessaroDlg dlg(*m_settings, ports);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.Link().IsOpen());

        QWidget* parent = nullptr;
        int32_t normalBaud = 0;
        bool readThreadWhileOpen = true;
        OnModal<CDownloadProgressBarDlg> watch([&](CDownloadProgressBarDlg* update) {
            parent = update->parentWidget();
            normalBaud = update->Engine().m_nNormalBaud;
            // an update stops the window's receive thread; the dialog alone does not
            readThreadWhileOpen = dlg.Link().IsReadThreadRunning();
            dlg.Link().StopReadThread();
            update->close();
        });
        dlg.OnUpdateReader();
        QVERIFY(watch.Seen());
        QCOMPARE(parent, static_cast<QWidget*>(&dlg));
        QCOMPARE(normalBaud, 19200);
        QVERIFY(readThreadWhileOpen);
        QVERIFY(LogText(dlg).endsWith(QStringLiteral("Starting DAV Mode\r\n")));
        QVERIFY(dlg.Link().IsReadThreadRunning());
        // the window hears the reader again
        platform::ResetEvent(dlg.Link().m_hEventCR);
        // A result of 0 means the write succeeded. The event being set within 3000 ms shows the
        // restarted thread received the reply.
        QCOMPARE(dlg.Link().WriteCom(QStringLiteral("VER\r")), 0);
        QVERIFY(platform::WaitEvent(dlg.Link().m_hEventCR, 3000));
        dlg.OnClose();
    }
};
TESSARO_QTEST(MainWindowLaunchTest);

}  // namespace tessaro::test

#include "main_window_launch_test.moc"
