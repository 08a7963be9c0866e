// The serial link and the console end to end against the simulated reader: the port list
// finds it, the connection opens it at 19200 8N1, commands and answers make the round trip.

#include <gtest/gtest.h>
#include <termios.h>

#include <QDir>
#include <QTemporaryDir>

#include "console/console.h"
#include "platform/error_report.h"
#include "platform/tick.h"
#include "serial/port_connection.h"
#include "tests/support/test_env.h"
#include "tests/support/sim_process.h"

namespace tessaro {
namespace {

using test::SimProcess;

// Passed to the simulator and expected back as the answer to VER.
const QString kVersion = QStringLiteral("V1.0 SIM");

// An in-memory settings section for the connection.
class MemoryProfile : public IProfileStore {
  public:
    int32_t GetProfileInt(const QString&, const QString& entry, int32_t def) override {
        return ints.value(entry, def);
    }
    QString GetProfileString(const QString&, const QString& entry, const QString& def) override {
        return strings.value(entry, def);
    }
    bool WriteProfileInt(const QString&, const QString& entry, int32_t value) override {
        ints[entry] = value;
        return true;
    }
    bool WriteProfileString(const QString&, const QString& entry, const QString& value) override {
        strings[entry] = value;
        return true;
    }
    QMap<QString, int32_t> ints;
    QMap<QString, QString> strings;
};

// The window's serial and console objects, wired as it wires them, against one simulator.
class SimEndToEnd : public ::testing::Test {
  protected:
    // The connection is built before the profile names the simulator's port, and
    // ConnectInitialPort reads that entry afterwards.
    void StartSim(QStringList args = {}) {
        test::IsolateEnvironment();
        if (test::ToolPath("QUENDA_SIM").isEmpty()) GTEST_SKIP() << "QUENDA_SIM is not set";
        args << "--version-text" << kVersion;
        sim = std::make_unique<SimProcess>(args);
        QString error;
        ASSERT_TRUE(sim->Start(&error)) << error.toStdString();
        // The first port of the list is the simulator's: no hardware in this list.
        ASSERT_TRUE(emptySys.isValid());
        source = std::make_unique<SystemPortSource>(emptySys.path());
        ports = std::make_unique<CPortList>(*source);
        // The connection gets the link, the port list built from the empty temporary directory,
        // and the in-memory profile.
        connection = std::make_unique<CPortConnection>(link, *ports, profile);
        profile.strings["COM_Port"] = sim->PortName();
        connection->ConnectInitialPort();
        ASSERT_TRUE(link.IsOpen()) << errors.Texts().join(", ").toStdString();
        ASSERT_EQ(link.m_strComPort, sim->PortName());
    }
    void TearDown() override {
        // The read thread stops before the simulator goes, so the link does not read from a
        // vanished peer during teardown.
        link.StopReadThread();
        if (sim) sim->Stop();
    }
    bool NextLineMessage(uint32_t timeoutMs = 3000) {
        auto m = window.Get(timeoutMs);
        return m && m->msg == platform::WM_COM_RX_LINE;
    }

    platform::ScopedErrorRecorder errors;
    std::unique_ptr<SimProcess> sim;
    QTemporaryDir emptySys;
    std::unique_ptr<SystemPortSource> source;
    std::unique_ptr<CPortList> ports;
    MemoryProfile profile;
    platform::MessageQueue window;
    // Same order as in the console fixture: the console only keeps the link's address.
    CConsole console{&link};
    CComLink link{&console, &window};
    std::unique_ptr<CPortConnection> connection;
};

// The mask checks 8 data bits with no parity, one stop bit and no RTS/CTS. Closing writes the
// settings back: the port name and 13 integer entries, among them 19200 baud.
TEST_F(SimEndToEnd, VerMakesTheRoundTrip) {
    StartSim();
    termios t{};
    ASSERT_EQ(tcgetattr(link.m_hCom->Fd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
    const SendCmdResult sent = console.OnSendCmd("VER");
    EXPECT_EQ(sent.txByteProtocol, "5645520D");
    ASSERT_TRUE(NextLineMessage());
    const RxLineDisplay shown = console.OnRxLine();
    EXPECT_EQ(shown.receiveLog, kVersion + "\r\n");
    // The version text as upper-case Latin-1 hex, followed by 0D for the CR.
    EXPECT_EQ(shown.rxByteProtocol, QString(kVersion.toLatin1().toHex().toUpper()) + "0D");
    EXPECT_TRUE(shown.timeText.endsWith(" ms"));
    // Five places for the time plus " ms" give 8 characters.
    EXPECT_EQ(shown.timeText.size(), 8);
    connection->OnClose();
    EXPECT_EQ(profile.strings["COM_Port"], sim->PortName());
    EXPECT_EQ(profile.ints["Baudrate"], 19200);
    EXPECT_EQ(profile.ints.size(), 13);
}

// OnConfig's callback edits the DCB. At 9600 the simulator does not answer, so no CR event comes
// within 700 ms, and back at 19200 the answer arrives.
TEST_F(SimEndToEnd, TheReaderAnswersOnlyAtItsSpeed) {
    StartSim();
    connection->OnConfig([](const QString&, DCB& dcb) {
        dcb.BaudRate = 9600;
        return true;
    });
    ASSERT_TRUE(errors.Texts().isEmpty());
    console.OnSendCmd("VER");
    EXPECT_FALSE(platform::WaitEvent(link.m_hEventCR, 700)) << "no answer at 9600";
    connection->OnConfig([](const QString&, DCB& dcb) {
        dcb.BaudRate = 19200;
        return true;
    });
    console.OnSendCmd("VER");
    EXPECT_TRUE(platform::WaitEvent(link.m_hEventCR, 3000));
    EXPECT_EQ(console.LastRxLine(), kVersion + "\r\n");
}

// With --crlf, the CR event comes first and the error event is set after it, while the kept line
// stays the version with CR LF.
TEST_F(SimEndToEnd, CrLfAnswersSetTheErrorEventAfterTheLine) {
    StartSim({"--crlf"});
    console.OnSendCmd("VER");
    ASSERT_TRUE(platform::WaitEvent(link.m_hEventCR, 3000));
    EXPECT_TRUE(platform::WaitEvent(link.m_hEventError, 3000));
    EXPECT_EQ(console.LastRxLine(), kVersion + "\r\n");
}

// The control byte sets the error event, and the line kept is a shortened tail of the version
// line.
TEST_F(SimEndToEnd, AControlByteInTheAnswerCutsTheLine) {
    StartSim({"--control-byte"});
    console.OnSendCmd("VER");
    ASSERT_TRUE(platform::WaitEvent(link.m_hEventCR, 3000));
    EXPECT_TRUE(link.m_hEventError->IsSet());
    const QString line = console.LastRxLine();
    EXPECT_LT(line.size(), kVersion.size() + 2);
    EXPECT_TRUE((kVersion + "\r\n").endsWith(line)) << line.toStdString();
}

// Run without a view; the simulator answers with AAAAAAAA, and every step succeeds.
TEST_F(SimEndToEnd, ReadTestAllGood) {
    StartSim();
    console.OnTestRead(nullptr);
    const QString log = console.ReceiveLog();
    EXPECT_EQ(log.count(" -> "), 62);
    EXPECT_TRUE(log.endsWith("Fehlgeschlagene Leseversuche: 0\r\n"))
        << log.right(200).toStdString();
    EXPECT_EQ(console.TestPattern(), "AAAAAAAA");
}

TEST_F(SimEndToEnd, ReadTestNoReadTwiceThenData) {
    StartSim({"--rd-fail", "5:2"});
    console.OnTestRead(nullptr);
    const QString log = console.ReceiveLog();
    EXPECT_EQ(log.count("RD  5 -> "), 3);
    EXPECT_TRUE(log.endsWith("Fehlgeschlagene Leseversuche: 2\r\n"))
        << log.right(200).toStdString();
}

// The first WD 4 is NAKed and repeated. After the write the simulator holds 99999999, so the read
// test then takes that pattern, and the next write switches back to AAAAAAAA.
TEST_F(SimEndToEnd, WriteTestNakThenAckAndTheReadBackFollowsThePattern) {
    StartSim({"--wd-nak", "4:1"});
    console.SetTestPattern("AAAAAAAA");
    console.OnTestWrite(nullptr);
    QString log = console.ReceiveLog();
    EXPECT_EQ(log.count("WD  4 99999999 ->"), 2);
    EXPECT_TRUE(log.endsWith("Fehlgeschlagene Schreibversuche (NAK): 1\r\n"))
        << log.right(200).toStdString();
    // The reader now holds the written pattern; the read test sees it.
    console.OnTestRead(nullptr);
    EXPECT_EQ(console.TestPattern(), "99999999");
    console.OnTestWrite(nullptr);
    EXPECT_EQ(console.TestPattern(), "AAAAAAAA");
}

TEST_F(SimEndToEnd, ASilentReaderEndsTheRun) {
    StartSim({"--silent"});
    // 50 ms for an answer and a 20 ms window keep the 62 failing steps short.
    console.m_enduranceTiming = {50, 20, 10};
    console.OnTestRead(nullptr);
    EXPECT_TRUE(console.ReceiveLog().endsWith("Fehlgeschlagene Leseversuche: 62\r\n"));
}

// Once the simulator stops, each loop pass must still wait at least kIdleWaitMs, which bounds the
// passes in 200 ms. The next send fails with a report naming the port, and OnClose closes the
// link.
TEST_F(SimEndToEnd, TheReaderVanishingLeavesTheLinkQuiet) {
    StartSim();
    console.OnSendCmd("VER");
    ASSERT_TRUE(platform::WaitEvent(link.m_hEventCR, 3000));
    sim->Stop();
    platform::Sleep(100);
    const uint64_t before = link.LoopPasses();
    const uint64_t start = platform::GetTickCount64();
    platform::Sleep(200);
    const uint64_t elapsed = platform::GetTickCount64() - start;
    // Every pass waits at least kIdleWaitMs: a spinning loop would make thousands.
    EXPECT_LE(link.LoopPasses() - before, elapsed / CComLink::kIdleWaitMs + 2);
    EXPECT_FALSE(console.OnSendCmd("VER").sent);
    EXPECT_EQ(errors.Texts().last(), "Faild to send at " + link.m_strComPort);
    connection->OnClose();
    EXPECT_FALSE(link.IsOpen());
}

}  // namespace
}  // namespace tessaro
