// The port layer on a real terminal device: a pseudo-terminal published as a virtual port.

#include "serial/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "serial/custom_speed.h"
#include "serial/port_paths.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/test_env.h"

namespace tessaro {
namespace {

using test::PtyPeer;

// The peer is built with the fixture before SetUp runs. The ASSERT ends the test early when the
// pseudo-terminal could not be opened.
class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::IsolateEnvironment();
        ASSERT_TRUE(peer.Ok());
    }
    // On failure this returns null and shows the reason through EXPECT. Callers still ASSERT on
    // the pointer before using it.
    std::unique_ptr<SerialPort> OpenPeer() {
        QString reason;
        auto port = SerialPort::Open(peer.PortName(), &reason);
        EXPECT_TRUE(port) << reason.toStdString();
        return port;
    }
    PtyPeer peer{"TESTPORT"};
};

// VIRT1 resolves into the virtual directory because the peer's link exists there. ttyUSB7 maps to
// /dev even though no such device need exist. Empty names, dot names and names containing '/' give
// "" so they cannot reach paths outside either place.
TEST(PortDevicePath, VirtualEntriesFirstThenDevAndNothingOutsideThem) {
    test::IsolateEnvironment();
    PtyPeer peer("VIRT1");
    EXPECT_EQ(PortDevicePath("VIRT1"), VirtualPortDirectory() + "/VIRT1");
    EXPECT_EQ(PortDevicePath("ttyUSB7"), "/dev/ttyUSB7");
    for (const char* bad : {"", ".", "..", "../etc/passwd", "pts/0"})
        EXPECT_EQ(PortDevicePath(bad), "") << bad;
}

// Without the variable, the directory is per user under /tmp, named with the uid.
TEST(VirtualPortDirectory, FallsBackToTmpWithoutRuntimeDir) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(VirtualPortDirectory(), QString("/tmp/tessaro-ports-%1").arg(getuid()));
    qputenv("XDG_RUNTIME_DIR", saved);
    if (!saved.isEmpty()) {
        EXPECT_EQ(VirtualPortDirectory(), QString::fromLocal8Bit(saved) + "/tessaro-ports");
    }
}

// Each errno is looked up twice, once to check the phrase and once for the failure message.
TEST(OpenFailureReason, SaysWhatTheOperatorCanDo) {
    struct Case {
        int error;
        const char* part;
    };
    for (const Case& c : {Case{EACCES, "dialout group"}, Case{EPERM, "Permission denied"},
                          Case{EBUSY, "held by another program"}, Case{EWOULDBLOCK, "busy"},
                          Case{ENOENT, "No such device"}, Case{ENXIO, "No such device"},
                          Case{ENOTTY, "not a serial port"}}) {
        EXPECT_TRUE(OpenFailureReason(c.error).contains(c.part))
            << c.error << ": " << OpenFailureReason(c.error).toStdString();
    }
}

// These flags are checked as the device holds them: echo, canonical input, signal keys, CR-to-NL
// mapping, XON/XOFF and output processing are all off.
TEST_F(SerialPortTest, OpensRawSoNothingIsEchoedOrTranslated) {
    auto port = OpenPeer();
    ASSERT_TRUE(port);
    const termios t = peer.SlaveTermios();
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    // CR, LF, 0xFF, XOFF and a NUL travel both ways unchanged.
    const QByteArray bytes("\r\n\xff\x13\x00\x7f", 6);
    peer.Write(bytes);
    QByteArray got;
    // Up to 200 waits of 20 ms bound the read at about four seconds, since the bytes may arrive in
    // pieces.
    for (int i = 0; i < 200 && got.size() < bytes.size(); ++i) {
        uint8_t b;
        if (port->WaitReadable(20) && port->ReadByte(&b)) got.append(static_cast<char>(b));
    }
    EXPECT_EQ(got, bytes);
    for (char c : bytes) ASSERT_TRUE(port->WriteByte(static_cast<uint8_t>(c)));
    EXPECT_EQ(peer.Read(bytes.size()), bytes) << "no echo, no CR LF translation";
}

// A second open within the same process is refused with "held by another program". Destroying the
// first port releases the port again.
TEST_F(SerialPortTest, ASecondOpenOfTheSamePortIsBusy) {
    auto port = OpenPeer();
    ASSERT_TRUE(port);
    QString reason;
    EXPECT_FALSE(SerialPort::Open(peer.PortName(), &reason));
    EXPECT_TRUE(reason.contains("held by another program")) << reason.toStdString();
    port.reset();
    EXPECT_TRUE(SerialPort::Open(peer.PortName(), &reason)) << "closing releases the port";
}

// The child takes an exclusive non-blocking flock on the slave and reports through the pipe, so
// the parent opens only after the lock is held. This case is reported as "busy", not as held by
// another program.
TEST_F(SerialPortTest, APortLockedByAnotherProcessIsBusy) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const QByteArray path = peer.SlavePath().toLocal8Bit();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls in the child of a threaded process.
        const int fd = open(path.constData(), O_RDWR | O_NOCTTY);
        const char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        // The child holds the lock until SIGKILL. The lock goes away when the child exits, which
        // is why the last open succeeds after waitpid.
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    QString reason;
    EXPECT_FALSE(SerialPort::Open(peer.PortName(), &reason));
    EXPECT_TRUE(reason.contains("busy")) << reason.toStdString();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(SerialPort::Open(peer.PortName(), &reason)) << reason.toStdString();
}

// A missing name and a name that tries to leave the allowed places both report "No such device". A
// link to a non-terminal is found but refused as "not a serial port".
TEST_F(SerialPortTest, FailedOpensSayWhy) {
    QString reason;
    EXPECT_FALSE(SerialPort::Open("NOSUCHPORT", &reason));
    EXPECT_TRUE(reason.contains("No such device")) << reason.toStdString();

    EXPECT_FALSE(SerialPort::Open("../../dev/null", &reason));
    EXPECT_TRUE(reason.contains("No such device")) << reason.toStdString();

    // An entry that is no terminal at all.
    ASSERT_TRUE(QFile::link("/dev/null", VirtualPortDirectory() + "/NULLDEV"));
    EXPECT_FALSE(SerialPort::Open("NULLDEV", &reason));
    EXPECT_TRUE(reason.contains("not a serial port")) << reason.toStdString();
    // The link is removed so NULLDEV does not remain in the virtual directory after this test.
    QFile::remove(VirtualPortDirectory() + "/NULLDEV");
}

// Speed, stop bits and fOutX (seen as IXON) reach the device. XonLim and EvtChar are only stored
// with the port.
TEST_F(SerialPortTest, SetCommStateReachesTheDeviceAndReadsBack) {
    auto port = OpenPeer();
    ASSERT_TRUE(port);
    DCB d;
    d.BaudRate = 57600;
    d.ByteSize = 7;
    d.Parity = EVENPARITY;
    d.StopBits = TWOSTOPBITS;
    d.fOutX = 1;
    d.XonLim = 100;  // kept beside the device
    d.EvtChar = 'E';
    ASSERT_TRUE(port->SetCommState(d));
    termios t = peer.SlaveTermios();
    EXPECT_EQ(cfgetospeed(&t), B57600);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_iflag & IXON);
    // A pty always runs 8 data bits without parity, whatever it is given; the record read
    // back still holds what was applied.
    DCB back;
    ASSERT_TRUE(port->GetCommState(back));
    EXPECT_TRUE(back == d);

    // What another program changes on the device shows.
    cfsetospeed(&t, B4800);
    cfsetispeed(&t, B4800);
    t.c_iflag &= ~IXON;
    peer.SetSlaveTermios(t);
    // Speed and IXON come back from the device, while ByteSize 7 and XonLim 100 come from the
    // stored record, since the pty itself holds 8 bits.
    ASSERT_TRUE(port->GetCommState(back));
    EXPECT_EQ(back.BaudRate, 4800u);
    EXPECT_EQ(back.fOutX, 0u);
    EXPECT_EQ(back.ByteSize, 7);
    EXPECT_EQ(back.XonLim, 100);
}

// The device is set to 9600 before opening, and the port reports that speed rather than one of its
// own.
TEST_F(SerialPortTest, AFreshlyOpenedPortReportsTheDevicesState) {
    termios t = peer.SlaveTermios();
    cfsetospeed(&t, B9600);
    cfsetispeed(&t, B9600);
    peer.SetSlaveTermios(t);
    auto port = OpenPeer();
    ASSERT_TRUE(port);
    DCB d;
    ASSERT_TRUE(port->GetCommState(d));
    EXPECT_EQ(d.BaudRate, 9600u);
    EXPECT_EQ(d.ByteSize, 8);
}

// 250000 has no Bxxx constant, so it is checked through the actual-speed query on the descriptor.
// The standard 19200 then shows through the ordinary termios speed.
TEST_F(SerialPortTest, AnyRateGoesThroughTermios2) {
    auto port = OpenPeer();
    ASSERT_TRUE(port);
    DCB d;
    d.BaudRate = 250000;
    ASSERT_TRUE(port->SetCommState(d));
    EXPECT_EQ(GetActualSpeed(port->Fd()), 250000u);
    DCB back;
    ASSERT_TRUE(port->GetCommState(back));
    EXPECT_EQ(back.BaudRate, 250000u);

    d.BaudRate = 19200;
    ASSERT_TRUE(port->SetCommState(d));
    const termios t = peer.SlaveTermios();
    EXPECT_EQ(cfgetospeed(&t), B19200);
}

// The record with 1.5 stop bits is refused as a whole: even its 38400 speed is not applied, and
// the stored record stays the good one.
TEST_F(SerialPortTest, ARefusedRecordLeavesTheLineAsItWas) {
    auto port = OpenPeer();
    ASSERT_TRUE(port);
    DCB good;
    good.BaudRate = 9600;
    ASSERT_TRUE(port->SetCommState(good));
    DCB bad = good;
    bad.BaudRate = 38400;
    bad.StopBits = ONE5STOPBITS;
    QString reason;
    EXPECT_FALSE(port->SetCommState(bad, &reason));
    EXPECT_TRUE(reason.contains("1.5")) << reason.toStdString();
    DCB back;
    ASSERT_TRUE(port->GetCommState(back));
    EXPECT_TRUE(back == good);
}

// The 99 starting values prove that ClearCommError writes every output.
TEST_F(SerialPortTest, ClearCommErrorCountsQueuedBytesAndFailsOnceThePeerHasGone) {
    auto port = OpenPeer();
    ASSERT_TRUE(port);
    uint32_t errors = 99, queued = 99;
    int lastError = -1;
    ASSERT_TRUE(port->ClearCommError(&errors, &queued, &lastError));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(lastError, 0);

    peer.Write("abc");
    ASSERT_TRUE(port->WaitReadable(2000));
    // Bytes may arrive across the pty in several pieces, so the count is polled up to 100 times,
    // 10 ms apart, until all three show.
    for (int i = 0; i < 100 && queued < 3; ++i) {
        ASSERT_TRUE(port->ClearCommError(&errors, &queued));
        if (queued < 3) port->WaitReadable(10);
    }
    EXPECT_EQ(queued, 3u);

    ASSERT_TRUE(port->PurgeComm());
    ASSERT_TRUE(port->ClearCommError(&errors, &queued));
    EXPECT_EQ(queued, 0u) << "purge drops what was queued";

    // After the hang-up, WaitReadable wakes, ClearCommError fails with EIO, and a bounded write
    // fails with some nonzero error.
    peer.CloseMaster();
    EXPECT_TRUE(port->WaitReadable(2000)) << "a hang-up wakes the wait";
    EXPECT_FALSE(port->ClearCommError(&errors, &queued, &lastError));
    EXPECT_EQ(lastError, EIO);
    EXPECT_FALSE(port->WriteByte('x', 100, &lastError));
    EXPECT_NE(lastError, 0);
}

// XOFF from the far end holds the line: a write gives up after its bound instead of
// hanging, and goes through again after XON.
TEST_F(SerialPortTest, AWriteHeldByFlowControlFailsAfterItsBound) {
    // 0x13 is XOFF and 0x11 is XON. Polling 20 times at 5 ms gives the XOFF time to be handled and
    // checks that it never reaches the read queue. The 300 ms bound ends in ETIMEDOUT. Only B then
    // reaches the peer, so the timed-out A is not sent.
    auto port = OpenPeer();
    ASSERT_TRUE(port);
    DCB d;
    d.fOutX = 1;
    ASSERT_TRUE(port->SetCommState(d));
    peer.Write("\x13");
    // The XOFF is taken by the line discipline, not queued for reading.
    uint32_t errors = 0, queued = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(port->ClearCommError(&errors, &queued));
        usleep(5000);
    }
    EXPECT_EQ(queued, 0u);
    int lastError = 0;
    EXPECT_FALSE(port->WriteByte('A', 300, &lastError));
    EXPECT_EQ(lastError, ETIMEDOUT);

    peer.Write("\x11");
    usleep(20000);
    EXPECT_TRUE(port->WriteByte('B', 2000, &lastError));
    EXPECT_EQ(peer.Read(1), "B");
}

// After Close every call returns false, and a second Close still returns true.
TEST_F(SerialPortTest, CallsOnAClosedPortFailQuietly) {
    auto port = OpenPeer();
    ASSERT_TRUE(port);
    EXPECT_TRUE(port->Close());
    DCB d;
    EXPECT_FALSE(port->GetCommState(d));
    EXPECT_FALSE(port->SetCommState(d));
    EXPECT_FALSE(port->PurgeComm());
    uint8_t b;
    EXPECT_FALSE(port->ReadByte(&b));
    EXPECT_FALSE(port->WriteByte('x'));
    EXPECT_FALSE(port->WaitReadable(0));
    uint32_t e, q;
    EXPECT_FALSE(port->ClearCommError(&e, &q));
    EXPECT_TRUE(port->Close()) << "a second close is harmless";
}

}  // namespace
}  // namespace tessaro
