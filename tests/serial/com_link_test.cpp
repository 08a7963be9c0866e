// The receive thread and WriteCom against a pseudo-terminal peer, byte for byte.

#include "serial/com_link.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/serial/line_recorder.h"
#include "tests/serial/pty_peer.h"
#include "tests/support/test_env.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using test::LineRecorder;
using test::PtyPeer;

// Loop passes over a stretch of wall time, and the most a loop that waits at least
// kIdleWaitMs per pass can make in it: the ceiling holds however slow the machine is.
struct PassCount {
    // Passes counted by LoopPasses over the stretch.
    uint64_t passes;
    // Upper bound: measured milliseconds divided by kIdleWaitMs, plus two for passes that straddle
    // the start and end of the stretch.
    uint64_t ceiling;
};
// Reads LoopPasses before and after the sleep and times the stretch with steady_clock, so a sleep
// that runs long raises the ceiling as well. Were kIdleWaitMs 100 and 300 ms measured, the ceiling
// would be 300 / 100 + 2 = 5.
PassCount CountPasses(const CComLink& link, std::chrono::milliseconds stretch) {
    const uint64_t before = link.LoopPasses();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(stretch);
    const uint64_t passes = link.LoopPasses() - before;
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    return {passes, static_cast<uint64_t>(elapsedMs / CComLink::kIdleWaitMs + 2)};
}

class ComLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::IsolateEnvironment();
        ASSERT_TRUE(peer.Ok());
        QString reason;
        // The port name and handle are set on the link directly, and the handle is opened before
        // StartReadThread so the thread has a port to read.
        link.m_strComPort = peer.PortName();
        link.m_hCom = link.OpenComPort(peer.PortName(), &reason);
        ASSERT_TRUE(link.m_hCom) << reason.toStdString();
        link.StartReadThread();
    }
    // Waits for the next WM_COM_RX_LINE.
    bool NextLineMessage(uint32_t timeoutMs = 3000) {
        auto m = window.Get(timeoutMs);
        // Only WM_COM_RX_LINE with wParam 0 counts; any other message, or none within timeoutMs,
        // gives false.
        return m && m->msg == platform::WM_COM_RX_LINE && m->wParam == 0;
    }
    // Gives the thread time to take in bytes that must not produce a line.
    void Settle() { std::this_thread::sleep_for(100ms); }

    PtyPeer peer{"LINKPORT"};
    LineRecorder sink;
    platform::MessageQueue window;
    // Members are built in declaration order, so peer, sink and window exist before link takes the
    // addresses of sink and window.
    CComLink link{&sink, &window};
};

TEST_F(ComLinkTest, CompletesALineOnCarriageReturn) {
    peer.Write(QByteArray("\x4F\x4B\x0D"));
    // A completed line sets both the CR event and its mirror, while the error event stays clear.
    ASSERT_TRUE(platform::WaitEvent(link.m_hEventCR, 3000));
    EXPECT_TRUE(platform::WaitEvent(link.m_hEventCRMirror, 3000));
    EXPECT_FALSE(link.m_hEventError->IsSet());
    EXPECT_TRUE(NextLineMessage());
    EXPECT_EQ(sink.Lines(), QStringList{"OK"});
    // Settle gives the thread time to post a second message if it were going to; the queue must
    // then be empty.
    Settle();
    EXPECT_EQ(window.Size(), 0u) << "posted once";
}

TEST_F(ComLinkTest, ALineFeedAfterTheCarriageReturnSetsTheErrorEventOnly) {
    // The LF after the CR is a refused byte: it sets the error event but adds nothing to any line.
    peer.Write("V1\r\n");
    ASSERT_TRUE(NextLineMessage());
    ASSERT_TRUE(platform::WaitEvent(link.m_hEventError, 3000));
    EXPECT_EQ(sink.Lines(), QStringList{"V1"});
    peer.Write("V2\r");
    ASSERT_TRUE(NextLineMessage());
    EXPECT_EQ(sink.Lines(), (QStringList{"V1", "V2"})) << "the LF left no trace in the next line";
}

TEST_F(ComLinkTest, AByteFrom0x80UpDropsThePartBeforeIt) {
    // The byte from 0x80 up discards the AB already buffered and sets the error event; CD then
    // forms the line alone.
    peer.Write(
        "AB\xB5"
        "CD\r");
    ASSERT_TRUE(NextLineMessage());
    EXPECT_TRUE(link.m_hEventError->IsSet());
    EXPECT_EQ(sink.Lines(), QStringList{"CD"});
}

TEST_F(ComLinkTest, ACarriageReturnAloneCompletesAnEmptyLine) {
    // A CR with nothing buffered still completes a line and hands the sink an empty string.
    peer.Write("\r");
    ASSERT_TRUE(NextLineMessage());
    EXPECT_TRUE(platform::WaitEvent(link.m_hEventCR, 3000)) << "set right after the message";
    EXPECT_EQ(sink.Lines(), QStringList{""});
}

TEST_F(ComLinkTest, ALineOf254CharactersFits) {
    // kMaxLineLength characters, 254 by the test's name, fill the buffer exactly; the CR then
    // completes the line without an error.
    const QByteArray full(CComLink::kMaxLineLength, 'x');
    peer.Write(full + "\r");
    ASSERT_TRUE(NextLineMessage());
    EXPECT_EQ(sink.Lines(), QStringList{QString::fromLatin1(full)});
    EXPECT_FALSE(link.m_hEventError->IsSet());
}

// Nothing is stored past the buffer: the line is dropped whole, up to its CR, and the
// error event says so. The next line arrives intact.
TEST_F(ComLinkTest, ALongerLineIsDroppedWithTheErrorEvent) {
    // 300 characters overrun kMaxLineLength; the error event is set, and after Settle there is no
    // CR event, no line and no message.
    peer.Write(QByteArray(300, 'y') + "\r");
    ASSERT_TRUE(platform::WaitEvent(link.m_hEventError, 3000));
    Settle();
    EXPECT_FALSE(link.m_hEventCR->IsSet());
    EXPECT_TRUE(sink.Lines().isEmpty());
    EXPECT_EQ(window.Size(), 0u);
    peer.Write("NEXT\r");
    ASSERT_TRUE(NextLineMessage());
    EXPECT_EQ(sink.Lines(), QStringList{"NEXT"});
}

TEST_F(ComLinkTest, WriteComDropsAPartLineAndResetsTheLineEvents) {
    // This sequence leaves WriteCom a buffered part line AB, an error event from the refused 0x01
    // byte and further bytes PQ, all of which the write must clear.
    peer.Write("OLD\r");
    ASSERT_TRUE(NextLineMessage());
    peer.Write("AB");  // the start of a line that WriteCom will drop
    Settle();
    peer.Write("\x01");  // and an error event that WriteCom resets
    ASSERT_TRUE(platform::WaitEvent(link.m_hEventError, 3000));
    peer.Write("PQ");
    Settle();
    // WriteCom returns 0 on success, and by then the CR, mirror and error events are all reset.
    EXPECT_EQ(link.WriteCom("X"), 0);
    EXPECT_FALSE(link.m_hEventCR->IsSet());
    EXPECT_FALSE(link.m_hEventCRMirror->IsSet());
    EXPECT_FALSE(link.m_hEventError->IsSet());
    // Only the one character written reaches the peer.
    EXPECT_EQ(peer.Read(1), "X");
    peer.Write("C\r");
    ASSERT_TRUE(NextLineMessage());
    // AB and PQ are gone, so the next line holds only C.
    EXPECT_EQ(sink.Lines(), (QStringList{"OLD", "C"}));
}

TEST_F(ComLinkTest, WriteComSendsTheLowByteOfEachCharacter) {
    // U+20AC has the low byte 0xAC, so WriteCom sends 0xAC, then A and CR: each QChar becomes its
    // low 8 bits.
    EXPECT_EQ(link.WriteCom(QString(QChar(0x20AC)) + "A\r"), 0);
    EXPECT_EQ(peer.Read(3), QByteArray("\xAC"
                                       "A\r"));

    QString longText;
    // 300 cycling digits check that a text longer than a line is written whole.
    for (int i = 0; i < 300; ++i) longText += QChar('0' + i % 10);
    EXPECT_EQ(link.WriteCom(longText), 0);
    EXPECT_EQ(peer.Read(300), longText.toLatin1());

    EXPECT_EQ(link.WriteCom(QString()), 0) << "an empty text only re-arms the receiver";
    // Drain collects whatever arrives within 50 ms; nothing may have been sent.
    EXPECT_TRUE(peer.Drain(50).isEmpty());
}

TEST_F(ComLinkTest, WriteComFailsWithoutAPort) {
    // The thread is stopped before the port is closed.
    link.StopReadThread();
    ASSERT_TRUE(link.CloseComPort());
    EXPECT_FALSE(link.IsOpen());
    // Without an open port WriteCom returns -1.
    EXPECT_EQ(link.WriteCom("VER\r"), -1);
}

TEST_F(ComLinkTest, AWriteHeldByFlowControlCountsAsFailedAndDoesNotWaitPerByte) {
    // fOutX turns on output XON/XOFF, and SetCommState puts it on the open port, so the peer's
    // XOFF holds the link's output.
    link.m_dcb.fOutX = 1;
    ASSERT_TRUE(link.m_hCom->SetCommState(link.m_dcb));
    peer.Write("\x13");  // XOFF
    Settle();
    // The held write returns ETIMEDOUT once for the whole text instead of waiting per byte.
    EXPECT_EQ(link.WriteCom("ABCDEFGH"), ETIMEDOUT);
    peer.Write("\x11");  // XON
    Settle();
    // Drain takes whatever part of the held text went out after XON, so the read below sees only
    // Z.
    peer.Drain(50);
    EXPECT_EQ(link.WriteCom("Z"), 0);
    EXPECT_EQ(peer.Read(1), "Z");
}

TEST_F(ComLinkTest, StopAndStartAgain) {
    EXPECT_TRUE(link.IsReadThreadRunning());
    EXPECT_TRUE(link.StartReadThread()) << "a second start keeps the one thread";
    link.StopReadThread();
    EXPECT_FALSE(link.IsReadThreadRunning());
    EXPECT_FALSE(link.m_hEventCR) << "the events are closed";
    EXPECT_TRUE(link.StopReadThread()) << "stopping a stopped thread returns at once";

    peer.Write("WHILE STOPPED\r");
    Settle();
    EXPECT_TRUE(sink.Lines().isEmpty());
    link.StartReadThread();
    ASSERT_TRUE(NextLineMessage());
    EXPECT_EQ(sink.Lines(), QStringList{"WHILE STOPPED"}) << "queued bytes are read on restart";
    // starts counts OnReadThreadStart calls: one for the fixture's start and one for this restart;
    // the second StartReadThread while running added none.
    EXPECT_EQ(sink.starts, 2);
    Settle();
    EXPECT_EQ(window.Size(), 0u) << "one thread, one line";
}

// The peer closes its end mid-run: no crash, and the thread waits between its failing
// queries instead of spinning.
TEST_F(ComLinkTest, APeerThatVanishesLeavesTheThreadIdle) {
    peer.Write("FIRST\r");
    ASSERT_TRUE(NextLineMessage());
    peer.Write("HALF");
    Settle();
    // With the master closed, the link's queries fail; the part line HALF is never completed.
    peer.CloseMaster();
    Settle();

    // The ceiling holds only if each failing pass still waits kIdleWaitMs.
    const PassCount count = CountPasses(link, 300ms);
    EXPECT_LE(count.passes, count.ceiling);

    // With the peer gone, a write fails with -1.
    EXPECT_EQ(link.WriteCom("VER\r"), -1);
    link.StopReadThread();
    EXPECT_TRUE(link.CloseComPort());
    EXPECT_EQ(sink.Lines(), QStringList{"FIRST"});
}

TEST_F(ComLinkTest, AnIdlePortIsWaitedOnNotPolled) {
    // The first 50 ms let the thread reach its idle wait before counting starts.
    std::this_thread::sleep_for(50ms);
    const PassCount count = CountPasses(link, 300ms);
    EXPECT_LE(count.passes, count.ceiling);
}

TEST_F(ComLinkTest, DestroyingTheLinkStopsTheThreadAndReleasesThePort) {
    {
        LineRecorder otherSink;
        // This link gets no message queue; the test waits only on its CR event.
        CComLink other(&otherSink, nullptr);
        // Take the port over from the fixture's link.
        link.StopReadThread();
        ASSERT_TRUE(link.CloseComPort());
        other.m_hCom = other.OpenComPort(peer.PortName());
        ASSERT_TRUE(other.m_hCom);
        other.StartReadThread();
        peer.Write("X\r");
        ASSERT_TRUE(platform::WaitEvent(other.m_hEventCR, 3000));
    }
    // Leaving the block destroys other; opening the port afresh succeeds only if its destructor
    // stopped the thread and released the port.
    QString reason;
    EXPECT_TRUE(SerialPort::Open(peer.PortName(), &reason)) << reason.toStdString();
}

// ProcessRxChar on its own, without a thread or port: what it takes and what it refuses.
TEST(ProcessRxChar, TakesPrintableBytesAndRefusesTheRest) {
    LineRecorder sink;
    CComLink link(&sink, nullptr);
    struct Case {
        uint8_t byte;
        bool taken;
    };
    // Bytes 0x20 to 0x7F and CR are taken; other control bytes, LF and everything from 0x80 are
    // refused.
    for (const Case& c : {Case{0x20, true}, Case{0x41, true}, Case{0x7F, true}, Case{0x0D, true},
                          Case{0x00, false}, Case{0x0A, false}, Case{0x1F, false},
                          Case{0x80, false}, Case{0xB5, false}, Case{0xFF, false}}) {
        EXPECT_EQ(link.ProcessRxChar(c.byte), c.taken) << int(c.byte);
    }
    // The taken bytes before 0x0D form the one line; the refused bytes after it add nothing.
    EXPECT_EQ(sink.Lines(), (QStringList{" A\x7F"}));
}

TEST(ProcessRxChar, AnOverlongLineIsDroppedUpToItsCarriageReturn) {
    LineRecorder sink;
    CComLink link(&sink, nullptr);
    // kMaxLineLength a characters fill the buffer exactly.
    for (int i = 0; i < CComLink::kMaxLineLength; ++i) ASSERT_TRUE(link.ProcessRxChar('a'));
    EXPECT_FALSE(link.ProcessRxChar('b')) << "the 255th character does not fit";
    EXPECT_FALSE(link.ProcessRxChar('c'));
    // The CR is taken but ends the dropped line without handing anything to the sink.
    EXPECT_TRUE(link.ProcessRxChar('\r'));
    EXPECT_TRUE(sink.Lines().isEmpty());
    link.ProcessRxChar('o');
    link.ProcessRxChar('k');
    link.ProcessRxChar('\r');
    // The next line after the dropped one is received normally.
    EXPECT_EQ(sink.Lines(), QStringList{"ok"});
}

}  // namespace
}  // namespace tessaro
