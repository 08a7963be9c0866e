// The port connection in the window: the list and the first open, switching through the
// combo box, the drop-down refresh, "Config", the three ways the window ends, and a port
// that another process holds.

#include <termios.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/controls.h"
#include "app/message_box_reporter.h"
#include "res/resource.h"
#include "serial/serial_port.h"
#include "tests/app/link_window_fixture.h"
#include "tests/app/qt_test_support.h"

using namespace tessaro;
using namespace tessaro::res;
using test::OnModal;

namespace {

// Appending the test process id keeps simulator names distinct between test processes.
QString Pid() { return QString::number(QCoreApplication::applicationPid()); }

// The port can be opened: nobody holds it any longer.
bool IsFree(const QString& name) {
    // Tries to open the port. The port object lives only until this function returns, and a failed
    // open logs its reason.
    QString reason;
    const std::unique_ptr<SerialPort> port = SerialPort::Open(name, &reason);
    if (!port) qWarning("%s: %s", qPrintable(name), qPrintable(reason));
    return port != nullptr;
}

// The thirteen keys written after COM_Port, in write order, when the window closes with nothing
// stored before. The values are 19200 baud, eight bits, no parity, one stop bit and no flow.
// Together with COM_Port they make the fourteen writes counted below.
const QStringList kFirstRunKeys{
    "Baudrate=19200",  "ByteSize=8",          "Parity=0", "StopBits=0",   "fBinary=1",
    "fParity=0",       "fOutxCtsFlow=0",      "fOutxDsrFlow=0",           "fDtrControl=0",
    "fDsrSensitivity=0", "fTXContinueOnXoff=0", "fOutX=0",  "fInX=0"};

}  // namespace

class PortWindowTest : public test::LinkWindowFixture {
    Q_OBJECT
private:
    QString SimName(const char* prefix) const { return QString(prefix) + "_" + Pid(); }
    // One modal run of the window, ended by end once it is shown.
    int RunModal(std::function<void(CTessaroDlg*)> end) {
        OnModal<CTessaroDlg> ender([end](CTessaroDlg* d) { end(d); });
        const int result = m_dlg->DoModal();
        // QVERIFY returns from the enclosing function, which cannot compile in a function
        // returning int. So it runs inside a void lambda, where a failure is recorded and RunModal
        // still returns the result.
        [&] { QVERIFY(ender.Seen()); }();
        return result;
    }

private slots:
    // With one simulator running, the list holds just its port and the window opens it at start.
    // The pty's termios settings confirm 19200 baud, eight bits, no parity and one stop bit.
    void listsTheSimulatorAndOpensItAt19200EightNoneOne() {
        test::SimProcess* sim = StartSim();
        if (!sim) QSKIP("quenda-sim cannot start");
        OpenWindow();
        auto* combo = Item<CDropDownComboBox>(IDC_COMBO_COM_PORT);
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->currentText(), sim->PortName());
        QCOMPARE(m_dlg->PortList().Items(), QStringList{sim->PortName()});
        QVERIFY(m_dlg->Link().IsOpen());
        QVERIFY(m_dlg->Link().IsReadThreadRunning());
        QCOMPARE(m_dlg->Link().m_strComPort, sim->PortName());
        const test::LineState line = test::ReadLineState(sim->PtyPath());
        QVERIFY(line.ok);
        QCOMPARE(line.speed, speed_t(B19200));
        QVERIFY(line.eightBits);
        QVERIFY(!line.parity);
        QVERIFY(!line.twoStopBits);
        QVERIFY(m_errors->Texts().isEmpty());
        // Opening from the test fails while the window holds the port.
        QVERIFY(!IsFree(sim->PortName()));  // held by the window
    }

    void storedPortIsFoundWithoutRegardToCaseAndItsSettingsRead() {
        test::SimProcess* first = StartSim({"--name", SimName("SIMA")});
        test::SimProcess* stored =
            StartSim({"--name", SimName("SIMB"), "--baud", "38400", "--version-text", "V1"});
        if (!first || !stored) QSKIP("quenda-sim cannot start");
        // The stored port name is written in lower case and must still be matched to the
        // simulator's name. The stored speed of 38400 must be applied as well.
        m_store->WriteProfileString("COM_Settings", "COM_Port", stored->PortName().toLower());
        m_store->WriteProfileInt("COM_Settings", "Baudrate", 38400);
        OpenWindow();
        QCOMPARE(m_dlg->Link().m_strComPort, stored->PortName());
        QCOMPARE(Item<QComboBox>(IDC_COMBO_COM_PORT)->currentText(), stored->PortName());
        QCOMPARE(test::ReadLineState(stored->PtyPath()).speed, speed_t(B38400));
        SendCommand("VER");
        // This simulator was started at 38400, so the V1 reply shows that the link really runs at
        // the stored speed; QTRY polls until the reply arrives.
        QTRY_COMPARE(LogText(), QString("V1\r\n"));
    }

    void pickingAnotherPortInTheComboSwitchesTheLink() {
        test::SimProcess* a = StartSim({"--name", SimName("SIMA"), "--version-text", "A1"});
        test::SimProcess* b = StartSim({"--name", SimName("SIMB"), "--version-text", "B2"});
        if (!a || !b) QSKIP("quenda-sim cannot start");
        OpenWindow();
        auto* combo = Item<CDropDownComboBox>(IDC_COMBO_COM_PORT);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(m_dlg->Link().m_strComPort, a->PortName());
        // Key Down moves the combo to the second entry, which the window treats as a selection.
        // The link switches to b and releases a, and the VER reply comes from b.
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(combo->currentText(), b->PortName());
        QCOMPARE(m_dlg->PortList().GetCurSel(), 1);
        QCOMPARE(m_dlg->Link().m_strComPort, b->PortName());
        QVERIFY(m_dlg->Link().IsOpen());
        QVERIFY(m_dlg->Link().IsReadThreadRunning());
        QVERIFY(IsFree(a->PortName()));
        SendCommand("VER");
        QTRY_COMPARE(LogText(), QString("B2\r\n"));
        QVERIFY(m_errors->Texts().isEmpty());
    }

    void dropDownRefreshesTheListAndKeepsThePortOpen() {
        test::SimProcess* a = StartSim({"--name", SimName("SIMA")});
        test::SimProcess* c = StartSim({"--name", SimName("SIMC")});
        if (!a || !c) QSKIP("quenda-sim cannot start");
        OpenWindow();
        auto* combo = Item<CDropDownComboBox>(IDC_COMBO_COM_PORT);
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(m_dlg->Link().m_strComPort, c->PortName());
        // A reader plugged in while the window runs shows up at the next drop-down.
        test::SimProcess* b = StartSim({"--name", SimName("SIMB")});
        QVERIFY(b);
        // The new simulator is not listed yet; the list is refreshed when the drop-down opens.
        QCOMPARE(combo->count(), 2);
        combo->showPopup();
        QCOMPARE(combo->count(), 3);
        // The new entry lands at index 1, between the other two, so the current entry moves to
        // index 2.
        QCOMPARE(combo->itemText(1), b->PortName());
        QCOMPARE(combo->currentText(), c->PortName());
        QCOMPARE(m_dlg->PortList().GetCurSel(), 2);
        combo->hidePopup();
        // Closing the popup with the selection unchanged leaves the link on C with its read thread
        // running.
        QCOMPARE(m_dlg->Link().m_strComPort, c->PortName());
        QVERIFY(m_dlg->Link().IsReadThreadRunning());
        // The selected port gone: the first entry is selected, the open port stays open.
        c->Stop();
        combo->showPopup();
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentIndex(), 0);
        combo->hidePopup();
        QCOMPARE(m_dlg->Link().m_strComPort, c->PortName());
        QVERIFY(m_dlg->Link().IsOpen());
    }

    void configWithOkAppliesTheSettingsAndCancelKeepsThem() {
        // This reader answers only at 38400.
        test::SimProcess* sim = StartSim({"--baud", "38400", "--version-text", "V1"});
        if (!sim) QSKIP("quenda-sim cannot start");
        OpenWindow();
        QString shownPort;
        uint32_t shownBaud = 0;
        bool confirm = false;
        // The config dialog is replaced by a callback that records what it is shown, edits the
        // record and returns confirm. The first click cancels and the second confirms.
        m_dlg->SetConfigDialog([&](const QString& port, DCB& dcb) {
            shownPort = port;
            shownBaud = dcb.BaudRate;
            dcb.BaudRate = 38400;
            dcb.StopBits = TWOSTOPBITS;
            return confirm;
        });
        QTest::mouseClick(Item(IDC_BUTTON_CONFIG), Qt::LeftButton);
        QCOMPARE(shownPort, sim->PortName());
        QCOMPARE(shownBaud, 19200u);
        QCOMPARE(test::ReadLineState(sim->PtyPath()).speed, speed_t(B19200));
        // After a cancel, neither the pty nor the link's stored record shows the callback's edits.
        QCOMPARE(m_dlg->Link().m_dcb.BaudRate, 19200u);

        confirm = true;
        QTest::mouseClick(Item(IDC_BUTTON_CONFIG), Qt::LeftButton);
        const test::LineState line = test::ReadLineState(sim->PtyPath());
        // After a confirm, the port runs at 38400 with two stop bits, the read thread runs again
        // and the simulator replies.
        QCOMPARE(line.speed, speed_t(B38400));
        QVERIFY(line.twoStopBits);
        QVERIFY(m_dlg->Link().IsReadThreadRunning());
        SendCommand("VER");
        QTRY_COMPARE(LogText(), QString("V1\r\n"));
        QVERIFY(m_errors->Texts().isEmpty());
        // The new settings are what the window stores when it closes.
        m_dlg->OnClose();
        QVERIFY(m_profile->writes.contains("Baudrate=38400"));
        QVERIFY(m_profile->writes.contains("StopBits=2"));
    }

    void configWithoutAPortSaysSo() {
        MakeWindow();
        ShowWindow();
        // No simulator is started, so there is no port, and Config reports that through the error
        // reporter.
        QTest::mouseClick(Item(IDC_BUTTON_CONFIG), Qt::LeftButton);
        QCOMPARE(m_errors->Texts(), QStringList{"No Port selected !"});
    }

    void exitStoresTheFourteenKeysInOrderAndClosesThePort() {
        test::SimProcess* sim = StartSim();
        if (!sim) QSKIP("quenda-sim cannot start");
        MakeWindow();
        bool wasOpen = false;
        const int result = RunModal([&](CTessaroDlg* d) {
            wasOpen = d->Link().IsOpen();
            d->GetMenuItem(ID_FILE_EXIT)->trigger();
        });
        // Exit ends the modal run with -1 and writes COM_Port followed by the thirteen keys, which
        // the store then returns.
        QCOMPARE(result, -1);
        QVERIFY(wasOpen);
        QCOMPARE(m_profile->writes, QStringList{"COM_Port=" + sim->PortName()} + kFirstRunKeys);
        QCOMPARE(StoredString("COM_Port"), sim->PortName());
        for (const QString& write : kFirstRunKeys) {
            const QStringList kv = write.split('=');
            // Each write is split at '=' and its value compared with what the store holds as an
            // integer.
            QCOMPARE(StoredInt(kv[0]), kv[1].toInt());
        }
        // After exit the link is closed and its read thread stopped, so the test can open the port
        // itself.
        QVERIFY(!m_dlg->Link().IsOpen());
        QVERIFY(!m_dlg->Link().IsReadThreadRunning());
        QVERIFY(IsFree(sim->PortName()));
    }

    void closeBoxStoresTheSettingsToo() {
        test::SimProcess* sim = StartSim();
        if (!sim) QSKIP("quenda-sim cannot start");
        MakeWindow();
        // The close box rejects the dialog yet still writes all fourteen keys, starting with
        // COM_Port.
        const int result = RunModal([](CTessaroDlg* d) { d->close(); });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(m_profile->writes.value(0), "COM_Port=" + sim->PortName());
        QCOMPARE(m_profile->writes.size(), 14);
        QVERIFY(IsFree(sim->PortName()));
    }

    void escapeStoresNothingYetReleasesThePortWithTheWindow() {
        test::SimProcess* sim = StartSim({"--version-text", "V1"});
        if (!sim) QSKIP("quenda-sim cannot start");
        MakeWindow();
        const int result = RunModal([](CTessaroDlg* d) {
            // The entry does not take Escape; the dialog does.
            QTest::keyClick(d->GetDlgItem(IDC_EDIT_COMMAND), Qt::Key_Escape);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        // Escape rejects without storing anything, so COM_Port keeps the value the store had
        // before.
        QCOMPARE(m_profile->writes, QStringList());
        QCOMPARE(StoredString("COM_Port"), QString("<none>"));
        // Destroying the window object releases the port, and a new window can then reach the same
        // simulator.
        m_dlg.reset();
        QVERIFY(IsFree(sim->PortName()));
        // The reader is still there for the next run.
        MakeWindow();
        ShowWindow();
        SendCommand("VER");
        QTRY_COMPARE(LogText(), QString("V1\r\n"));
    }

    void portHeldByAnotherProcessIsReportedWithTheReason() {
        test::SimProcess* sim = StartSim({"--version-text", "V1"});
        if (!sim) QSKIP("quenda-sim cannot start");
        test::PortHolder holder;
        // The holder opens the link path first, so the window finds the port busy.
        QVERIFY(holder.Hold(sim->LinkPath()));
        QString boxText, boxDetail;
        {
            // The operator sees the message box, the reason below its text.
            CMessageBoxReporter boxes;
            // While OpenWindow runs, errors go to message boxes. The OnModal callback records the
            // box's text and reason, then accepts it so opening continues.
            platform::ErrorReporter* previous = platform::SetErrorReporter(&boxes);
            OnModal<QMessageBox> box([&](QMessageBox* b) {
                boxText = b->text();
                boxDetail = b->informativeText();
                b->accept();
            });
            OpenWindow();
            // The previous reporter is restored before QVERIFY. A failed QVERIFY returns at once,
            // which would otherwise leave the destroyed boxes object installed.
            platform::SetErrorReporter(previous);
            QVERIFY(box.Seen());
        }
        QCOMPARE(boxText, "Faild to open " + sim->PortName());
        QCOMPARE(boxDetail, QString("The port is busy, held by another program."));
        QVERIFY(!m_dlg->Link().IsOpen());
        QVERIFY(!m_dlg->Link().IsReadThreadRunning());
        // The failed port stays the link's selected port even though it is closed.
        QCOMPARE(m_dlg->Link().m_strComPort, sim->PortName());

        QTest::mouseClick(Item(IDC_BUTTON_CONFIG), Qt::LeftButton);
        SendCommand("VER");
        // With the port closed, Config and sending each report an error instead of acting.
        QCOMPARE(m_errors->Texts(),
                 (QStringList{"No Port access !", "Faild to send at " + sim->PortName()}));

        // Once the other program lets go, picking the port again opens it.
        holder.Release();
        // Emitting activated for entry 0, the only port, picks it again, and this time the open
        // succeeds.
        emit Item<QComboBox>(IDC_COMBO_COM_PORT)->activated(0);
        QVERIFY(m_dlg->Link().IsOpen());
        SendCommand("VER");
        QTRY_COMPARE(LogText(), QString("V1\r\n"));
    }
};
TESSARO_QTEST(PortWindowTest);

#include "port_window_test.moc"
