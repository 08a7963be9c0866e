// Opening, switching, reconfiguring and closing the port, with the stored settings, against
// pseudo-terminal peers published as virtual ports.

#include "serial/port_connection.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <map>

#include "platform/error_report.h"
#include "platform/settings_store.h"
#include "platform/tick.h"
#include "tests/serial/line_recorder.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/test_env.h"

namespace tessaro {
namespace {

using platform::ScopedErrorRecorder;
using test::PtyPeer;

// An in-memory settings section that remembers the order of the writes.
class RecordingProfile : public IProfileStore {
  public:
    // Keys are section/entry; a missing key yields def, and stored text that is not an integer
    // reads as 0 through toInt.
    int32_t GetProfileInt(const QString& section, const QString& entry, int32_t def) override {
        auto it = values.find(section + "/" + entry);
        return it == values.end() ? def : it->second.toInt();
    }
    QString GetProfileString(const QString& section, const QString& entry,
                             const QString& def) override {
        auto it = values.find(section + "/" + entry);
        return it == values.end() ? def : it->second;
    }
    // Integers go through WriteProfileString, so they land in writes as entry=value text too.
    bool WriteProfileInt(const QString& section, const QString& entry, int32_t value) override {
        return WriteProfileString(section, entry, QString::number(value));
    }
    bool WriteProfileString(const QString& section, const QString& entry,
                            const QString& value) override {
        values[section + "/" + entry] = value;
        // writes keeps every write in order, repeats included, without the section.
        writes << entry + "=" + value;
        return true;
    }
    // Presets a COM_Settings value without recording a write, so writes shows only what the code
    // under test stores.
    void Set(const QString& entry, const QString& value) {
        values["COM_Settings/" + entry] = value;
    }

    std::map<QString, QString> values;
    QStringList writes;
};

// The fourteen keys OnClose stores, in order, with the first port's name and the values of a
// freshly constructed DCB.
const QStringList kDefaultWrites = {
    "COM_Port=COM1",     "Baudrate=19200",      "ByteSize=8",     "Parity=0",       "StopBits=0",
    "fBinary=1",         "fParity=0",           "fOutxCtsFlow=0", "fOutxDsrFlow=0", "fDtrControl=0",
    "fDsrSensitivity=0", "fTXContinueOnXoff=0", "fOutX=0",        "fInX=0"};

class PortConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::IsolateEnvironment();
        ASSERT_TRUE(com1.Ok());
        ASSERT_TRUE(com3.Ok());
    }
    // The thread is stopped at the end of each test, so it is no longer running when the fixture's
    // members are destroyed.
    void TearDown() override { link.StopReadThread(); }
    // The thread announces its start from its own side.
    bool WaitForStarts(int n) {
        // Up to 300 polls of 10 ms, about 3 s; true only when exactly n starts are seen, so an
        // extra restart fails as well.
        for (int i = 0; i < 300 && sink.starts < n; ++i) platform::Sleep(10);
        return sink.starts == n;
    }

    // Declared first, so it is in place before any member that may report an error.
    ScopedErrorRecorder errors;
    PtyPeer com1{"COM1"};
    PtyPeer com3{"COM3"};
    // COM3 is listed before COM1, yet the first run opens COM1.
    FixedPortSource source{{"COM3", "COM1"}};
    CPortList ports{source};
    RecordingProfile profile;
    test::LineRecorder sink;
    platform::MessageQueue window;
    CComLink link{&sink, &window};
    // connection refers to link, ports and profile, all declared above it, so they are built
    // before it.
    CPortConnection connection{link, ports, profile};
};

TEST_F(PortConnectionTest, FirstRunOpensTheFirstPortAt19200EightNOne) {
    // The empty profile gives no stored port, so the first port opens with a default DCB.
    connection.ConnectInitialPort();
    EXPECT_TRUE(errors.Texts().isEmpty());
    EXPECT_EQ(link.m_strComPort, "COM1");
    ASSERT_TRUE(link.IsOpen());
    EXPECT_TRUE(link.IsReadThreadRunning());
    const termios t = com1.SlaveTermios();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    // Masking size, parity, stop-bit and flow bits and expecting only CS8 checks 8N1 without
    // hardware flow control in one comparison.
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);

    connection.OnClose();
    EXPECT_EQ(profile.writes, kDefaultWrites) << "every key, in order, construction values";
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.IsReadThreadRunning());
}

TEST_F(PortConnectionTest, TheStoredPortIsFoundIgnoringCaseWithItsSettings) {
    // The lower-case com3 must match the list entry COM3.
    profile.Set("COM_Port", "com3");
    profile.Set("Baudrate", "9600");
    profile.Set("fOutX", "1");
    // StopBits 2 is TWOSTOPBITS, hence CSTOPB on the slave below.
    profile.Set("StopBits", "2");
    // Fields the store does not keep but an earlier dialog may have set are cleared.
    link.m_dcb.fRtsControl = RTS_CONTROL_ENABLE;
    link.m_dcb.fNull = 1;
    link.m_dcb.fAbortOnError = 1;
    link.m_dcb.ErrorChar = '?';
    // XonLim is set as well, to show that not every field outside the store is cleared.
    link.m_dcb.XonLim = 77;
    connection.ConnectInitialPort();
    EXPECT_TRUE(errors.Texts().isEmpty());
    EXPECT_EQ(link.m_strComPort, "COM3") << "the name as the list writes it";
    EXPECT_EQ(ports.SelectedText(), "COM3");
    EXPECT_EQ(link.m_dcb.BaudRate, 9600u);
    EXPECT_EQ(link.m_dcb.fRtsControl, RTS_CONTROL_DISABLE);
    EXPECT_EQ(link.m_dcb.fNull, 0u);
    EXPECT_EQ(link.m_dcb.fAbortOnError, 0u);
    EXPECT_EQ(link.m_dcb.ErrorChar, 0);
    EXPECT_EQ(link.m_dcb.XonLim, 77) << "the other fields keep their values";
    const termios t = com3.SlaveTermios();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
}

TEST_F(PortConnectionTest, AStoredPortThatIsGoneGivesTheFirstPortWithConstructionSettings) {
    // COM9 is not in the list, so COM1 opens and the stored 9600 gives way to a default DCB.
    profile.Set("COM_Port", "COM9");
    profile.Set("Baudrate", "9600");
    connection.ConnectInitialPort();
    EXPECT_EQ(link.m_strComPort, "COM1");
    EXPECT_EQ(link.m_dcb, DCB{});
    connection.OnClose();
    EXPECT_EQ(profile.writes, kDefaultWrites) << "the new port's settings replace the old";
}

TEST_F(PortConnectionTest, WithoutPortsNothingOpensAndNothingIsStored) {
    // An empty source leaves the list empty; ConnectInitialPort then opens nothing and reports
    // nothing.
    source.SetNames({});
    connection.ConnectInitialPort();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.IsReadThreadRunning());
    EXPECT_TRUE(errors.Texts().isEmpty());
    // The dialog callback is not reached; OnConfig reports the missing selection instead.
    connection.OnConfig([](const QString&, DCB&) { return true; });
    EXPECT_EQ(errors.Texts(), QStringList{"No Port selected !"});
    connection.OnClose();
    // With no port, OnClose stores nothing, unlike the first-run case.
    EXPECT_TRUE(profile.writes.isEmpty());
}

TEST_F(PortConnectionTest, AStoredPortWithAnEmptyListOpensNothing) {
    profile.Set("COM_Port", "COM1");
    // A stored name with no ports listed opens nothing and leaves m_strComPort empty, unlike a
    // failed open, which keeps the name.
    source.SetNames({});
    connection.ConnectInitialPort();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(link.m_strComPort.isEmpty());
}

TEST_F(PortConnectionTest, APortHeldElsewhereCannotBeOpenedNorConfigured) {
    QString reason;
    // holder keeps COM1 open for the rest of the test, so the connection's open fails.
    auto holder = SerialPort::Open("COM1", &reason);
    ASSERT_TRUE(holder) << reason.toStdString();
    connection.ConnectInitialPort();
    const auto reports = errors.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "Faild to open COM1");
    EXPECT_TRUE(reports[0].detail.contains("held by another program"))
        << reports[0].detail.toStdString();
    EXPECT_EQ(link.m_strComPort, "COM1") << "the name stays after a failed open";
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.IsReadThreadRunning());

    errors.Clear();
    bool dialogShown = false;
    // The callback would set dialogShown; with no open port OnConfig reports before calling it.
    connection.OnConfig([&](const QString&, DCB&) { return dialogShown = true; });
    EXPECT_EQ(errors.Texts(), QStringList{"No Port access !"});
    EXPECT_FALSE(dialogShown);
}

TEST_F(PortConnectionTest, AGhostPortReportsTheNameExactlyAndWhy) {
    // GHOST has no pty behind it, so the open fails with a missing-device reason.
    source.SetNames({"GHOST"});
    connection.ConnectInitialPort();
    const auto reports = errors.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "Faild to open GHOST");
    EXPECT_EQ(reports[0].detail, "No such device.");
}

TEST_F(PortConnectionTest, ARefusedStoredSettingFailsTheOpen) {
    profile.Set("COM_Port", "COM1");
    profile.Set("StopBits", "1");  // 1.5 stop bits
    connection.ConnectInitialPort();
    ASSERT_EQ(errors.Reports().size(), 1u);
    EXPECT_EQ(errors.Reports()[0].text, "Faild to open COM1");
    EXPECT_TRUE(errors.Reports()[0].detail.contains("1.5"));
    QString reason;
    EXPECT_TRUE(SerialPort::Open("COM1", &reason)) << "the refused port was let go";
}

TEST_F(PortConnectionTest, SwitchingPortsReleasesTheOldOneAndListensOnTheNew) {
    connection.ConnectInitialPort();
    ASSERT_TRUE(link.IsOpen());
    // Selecting COM3 and then calling OnSelchangeComPort acts as the user picking another port.
    ports.SetCurSel(ports.FindStringExact(-1, "COM3"));
    connection.OnSelchangeComPort();
    EXPECT_EQ(link.m_strComPort, "COM3");
    ASSERT_TRUE(link.IsOpen());
    EXPECT_TRUE(link.IsReadThreadRunning());
    QString reason;
    // Opening COM1 here succeeds only if the switch released it.
    EXPECT_TRUE(SerialPort::Open("COM1", &reason)) << reason.toStdString();
    com3.Write("ON COM3\r");
    ASSERT_TRUE(platform::WaitEvent(link.m_hEventCR, 3000));
    EXPECT_EQ(sink.Lines(), QStringList{"ON COM3"});
}

TEST_F(PortConnectionTest, ChoosingTheOpenPortAgainReopensItWithEmptyQueues) {
    connection.ConnectInitialPort();
    ASSERT_TRUE(WaitForStarts(1));
    link.StopReadThread();  // so the next bytes wait in the queue
    // STALE has no CR and waits in the port's input queue; reopening the same port must empty it,
    // or it would come before FRESH in one line.
    com1.Write("STALE");
    connection.OnSelchangeComPort();
    EXPECT_TRUE(WaitForStarts(2)) << "the receive thread was restarted";
    ASSERT_TRUE(link.IsOpen());
    com1.Write("FRESH\r");
    ASSERT_TRUE(platform::WaitEvent(link.m_hEventCR, 3000));
    // last() is checked because earlier lines may exist; the line must be FRESH alone.
    EXPECT_EQ(sink.Lines().last(), "FRESH");
}

TEST_F(PortConnectionTest, ConfirmedSettingsReachThePortAndAreStoredAtClose) {
    connection.ConnectInitialPort();
    QString shownFor;
    DCB shown;
    // The callback gets the port name and the DCB to edit; returning true confirms the edit.
    connection.OnConfig([&](const QString& port, DCB& dcb) {
        shownFor = port;
        shown = dcb;
        dcb.BaudRate = 57600;
        dcb.Parity = EVENPARITY;
        dcb.StopBits = TWOSTOPBITS;
        return true;
    });
    EXPECT_TRUE(errors.Texts().isEmpty());
    EXPECT_EQ(shownFor, "COM1");
    EXPECT_EQ(shown.BaudRate, 19200u) << "the dialog starts from the port's state";
    EXPECT_EQ(link.m_dcb.BaudRate, 57600u);
    const termios t = com1.SlaveTermios();
    EXPECT_EQ(cfgetospeed(&t), B57600);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(link.IsReadThreadRunning()) << "applied while the thread keeps running";

    connection.OnClose();
    EXPECT_TRUE(profile.writes.contains("Baudrate=57600"));
    EXPECT_TRUE(profile.writes.contains("Parity=2")) << "the record, though a pty has no parity";
    EXPECT_TRUE(profile.writes.contains("StopBits=2"));
}

TEST_F(PortConnectionTest, CancellingLeavesThePortButTheRecordFollowsIt) {
    connection.ConnectInitialPort();
    // Another program changed the line meanwhile.
    termios t = com1.SlaveTermios();
    cfsetospeed(&t, B38400);
    cfsetispeed(&t, B38400);
    com1.SetSlaveTermios(t);
    // Returning false cancels, so the 1200 is not applied, yet link.m_dcb is refreshed from the
    // device and shows the 38400 set behind its back.
    connection.OnConfig([](const QString&, DCB& dcb) {
        dcb.BaudRate = 1200;
        return false;
    });
    EXPECT_TRUE(errors.Texts().isEmpty());
    EXPECT_EQ(link.m_dcb.BaudRate, 38400u);
    const termios after = com1.SlaveTermios();
    EXPECT_EQ(cfgetospeed(&after), B38400);
}

TEST_F(PortConnectionTest, SettingsThePortRefusesAreReportedAndKeptInTheRecord) {
    connection.ConnectInitialPort();
    // 1.5 stop bits are refused by the line conversion, so the apply fails with a reason naming
    // 1.5.
    connection.OnConfig([](const QString&, DCB& dcb) {
        dcb.BaudRate = 9600;
        dcb.StopBits = ONE5STOPBITS;
        return true;
    });
    const auto reports = errors.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "No Port access !");
    EXPECT_TRUE(reports[0].detail.contains("1.5"));
    // The refused values stay in link.m_dcb although the device keeps its old state.
    EXPECT_EQ(link.m_dcb.StopBits, ONE5STOPBITS);
    const termios t = com1.SlaveTermios();
    EXPECT_EQ(cfgetospeed(&t), B19200) << "the port keeps its previous line state";
    EXPECT_TRUE(link.IsReadThreadRunning());
}

TEST_F(PortConnectionTest, ConfigWithoutSelectionSaysSo) {
    connection.ConnectInitialPort();
    // -1 clears the selection while the port stays open.
    ports.SetCurSel(-1);
    connection.OnConfig([](const QString&, DCB&) { return true; });
    EXPECT_EQ(errors.Texts(), QStringList{"No Port selected !"});
}

// The real store: what OnClose writes, a later run reads.
TEST_F(PortConnectionTest, TheFourteenKeysSurviveInTheSettingsFile) {
    // A real SettingsStore under an application name of its own, wrapped as an IProfileStore.
    platform::SettingsStore store("port-connection-test");
    SettingsProfileStore profileStore(store);
    {
        // A link with no sink and no queue; the test looks only at its port and DCB.
        CComLink first(nullptr, nullptr);
        CPortConnection run(first, ports, profileStore);
        run.ConnectInitialPort();
        ASSERT_EQ(first.m_strComPort, "COM1");
        // Changes made directly on m_dcb after connecting are what OnClose stores.
        first.m_dcb.BaudRate = 115200;
        first.m_dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        run.OnClose();
    }
    QSettings file(store.FileName(), QSettings::IniFormat);
    file.beginGroup("COM_Settings");
    // The group holds exactly the fourteen keys, no more.
    EXPECT_EQ(file.childKeys().size(), 14);
    EXPECT_EQ(file.value("COM_Port").toString(), "COM1");
    EXPECT_EQ(file.value("Baudrate").toInt(), 115200);
    // DTR_CONTROL_HANDSHAKE is stored as 2.
    EXPECT_EQ(file.value("fDtrControl").toInt(), 2);
    EXPECT_EQ(file.value("fBinary").toInt(), 1);

    // A fresh store and link read the file back, as the next run would.
    platform::SettingsStore again("port-connection-test");
    SettingsProfileStore againProfile(again);
    CComLink second(nullptr, nullptr);
    CPortConnection next(second, ports, againProfile);
    next.ConnectInitialPort();
    EXPECT_EQ(second.m_dcb.BaudRate, 115200u);
    EXPECT_EQ(second.m_dcb.fDtrControl, DTR_CONTROL_HANDSHAKE);
}

TEST(ReadComSettings, TakesEachValueThroughItsMask) {
    RecordingProfile profile;
    profile.Set("fDtrControl", "6");
    profile.Set("ByteSize", "263");
    profile.Set("Parity", "259");
    profile.Set("StopBits", "258");
    profile.Set("fOutX", "2");
    profile.Set("fInX", "3");
    profile.Set("fBinary", "0");
    profile.Set("Baudrate", "-1");
    DCB d;
    // Each value is out of range for its field and keeps only its low bits: fDtrControl 6 is
    // binary 110 and keeps 2, ByteSize 263 is 256 + 7 and keeps 7, Parity 259 keeps 3, StopBits
    // 258 keeps 2, fOutX 2 keeps bit 0, so 0, and fInX 3 keeps 1; the Baudrate -1 stays all 32
    // bits.
    ReadComSettings(profile, d);
    EXPECT_EQ(d.fDtrControl, 2u);
    EXPECT_EQ(d.ByteSize, 7);
    EXPECT_EQ(d.Parity, 3);
    EXPECT_EQ(d.StopBits, 2);
    EXPECT_EQ(d.fOutX, 0u);
    EXPECT_EQ(d.fInX, 1u);
    EXPECT_EQ(d.fBinary, 0u);
    EXPECT_EQ(d.BaudRate, 0xFFFFFFFFu) << "the whole 32-bit value";
}

TEST(ReadComSettings, MissingKeysReadAsTheConstructionValues) {
    RecordingProfile profile;
    DCB d;
    // These fields are moved away from their defaults first, so a missing key that were skipped
    // rather than read as its default would show.
    d.BaudRate = 1;
    d.ByteSize = 5;
    d.fBinary = 0;
    ReadComSettings(profile, d);
    EXPECT_EQ(d, DCB{});
}

}  // namespace
}  // namespace tessaro
