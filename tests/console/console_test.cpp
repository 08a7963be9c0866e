// The command exchange: sending, the line processing on the receive thread, the display
// hand-over, the log rules.

#include "console/console.h"

#include <gtest/gtest.h>

#include <thread>

#include "console/byte_protocol.h"
#include "tests/console/console_fixture.h"

namespace tessaro {
namespace {

using test::ConsoleFixture;
using test::ManualClock;

// Each UTF-16 code unit becomes upper-case hex, two digits for the units shown up to FF and four
// for the euro sign 0x20AC, so "VER\r" gives 56 45 52 0D and an empty string gives an empty
// protocol.
TEST(ByteProtocol, UpperCaseHexOfEachCodeUnit) {
    EXPECT_EQ(ByteProtocol("VER\r"), "5645520D");
    EXPECT_EQ(ByteProtocol(QString(QChar(0x20AC)) + "\r"), "20AC0D");
    EXPECT_EQ(ByteProtocol(QString(QChar(0x0A))), "0A");
    EXPECT_EQ(ByteProtocol(""), "");
}

// The clock is built after the fixture's console and link, so it takes over the tick source only
// once the console exists, and it hands the tick source back before the base members are
// destroyed.
class ConsoleExchangeTest : public ConsoleFixture {
  protected:
    ManualClock clock;
};

// The road of one command: VER out, V1 back, both byte protocols and the time.
TEST_F(ConsoleExchangeTest, VerAndItsAnswer) {
    // The send stamps 1000 as its tick, so the answer at 1047 is timed at 47 ms.
    clock.Set(1000);
    const SendCmdResult sent = console.OnSendCmd("VER");
    EXPECT_TRUE(sent.sent);
    EXPECT_EQ(sent.txByteProtocol, "5645520D");
    // The stored command carries the appended carriage return, and the peer reads exactly those
    // four bytes.
    EXPECT_EQ(console.Command(), "VER\r");
    EXPECT_EQ(peer.Read(4), "VER\r");

    clock.Set(1047);
    peer.Write("V1\r");
    ASSERT_TRUE(NextLineMessage());
    // When not on hold, the line's CR is widened to CR LF before it is kept as the last line.
    EXPECT_EQ(console.LastRxLine(), "V1\r\n");
    const RxLineDisplay shown = console.OnRxLine();
    EXPECT_TRUE(shown.showLog);
    EXPECT_EQ(shown.receiveLog, "V1\r\n");
    // 1047 - 1000 = 47, right-aligned in five places and followed by " ms".
    EXPECT_EQ(shown.timeText, "   47 ms");
    EXPECT_EQ(shown.rxByteProtocol, "56310D");
    EXPECT_EQ(console.RxByteProtocol(), "") << "handed to the label, then emptied";
    EXPECT_TRUE(errors.Texts().isEmpty());
}

// An empty command still gets its CR, so exactly one byte goes out, and 50 ms of draining shows
// that nothing follows it.
TEST_F(ConsoleExchangeTest, AnEmptyCommandSendsALoneCarriageReturn) {
    const SendCmdResult sent = console.OnSendCmd("");
    EXPECT_TRUE(sent.sent);
    EXPECT_EQ(sent.txByteProtocol, "0D");
    EXPECT_EQ(peer.Read(1), "\r");
    EXPECT_TRUE(peer.Drain(50).isEmpty());
}

// The transmit protocol shows the whole code unit 20AC, but only its low byte AC and the CR reach
// the peer, two bytes in all.
TEST_F(ConsoleExchangeTest, ACharacterAboveFFShowsWholeAndGoesOutAsItsLowByte) {
    const SendCmdResult sent = console.OnSendCmd(QString(QChar(0x20AC)));
    EXPECT_EQ(sent.txByteProtocol, "20AC0D");
    EXPECT_EQ(peer.Read(2), QByteArray("\xAC\r"));
}

// The bytes of an earlier line must be dropped by the send, and the send tick must take the
// clock's 5000.
TEST_F(ConsoleExchangeTest, SendingEmptiesTheReceiveProtocolAndStampsTheTime) {
    peer.Write("OLD\r");
    ASSERT_TRUE(NextLineMessage());
    ASSERT_EQ(console.RxByteProtocol(), "4F4C440D");
    clock.Set(5000);
    console.OnSendCmd("X");
    EXPECT_EQ(console.RxByteProtocol(), "");
    EXPECT_EQ(console.SendTick(), 5000u);
}

// Both lines collect their bytes in one receive protocol until a display takes it: 41 0D 42 0D.
// The second display still shows the whole log, but its protocol is empty because the first
// display emptied it.
TEST_F(ConsoleExchangeTest, TwoLinesBeforeOneDisplayShowTogether) {
    peer.Write("A\rB\r");
    ASSERT_TRUE(NextLineMessage());
    ASSERT_TRUE(NextLineMessage());
    const RxLineDisplay first = console.OnRxLine();
    EXPECT_EQ(first.rxByteProtocol, "410D420D");
    EXPECT_EQ(first.receiveLog, "A\r\nB\r\n");
    const RxLineDisplay second = console.OnRxLine();
    EXPECT_EQ(second.rxByteProtocol, "");
    EXPECT_EQ(second.receiveLog, "A\r\nB\r\n");
}

// The first display puts "SEEN" in the log before the hold is set. With the clock at 200 and the
// send tick at 100, the held line still gets "  100 ms", but it is neither logged nor shown.
TEST_F(ConsoleExchangeTest, OnHoldNothingIsLoggedButTheTimeStillShows) {
    peer.Write("SEEN\r");
    ASSERT_TRUE(NextLineMessage());
    console.OnRxLine();
    console.m_bHoldDisplay = true;
    clock.Set(200);
    console.SetSendTick(100);
    peer.Write("HELD\r");
    ASSERT_TRUE(NextLineMessage());
    EXPECT_EQ(console.LastRxLine(), "HELD\r") << "CR only while on hold";
    const RxLineDisplay shown = console.OnRxLine();
    EXPECT_FALSE(shown.showLog);
    EXPECT_TRUE(shown.receiveLog.isEmpty());
    EXPECT_EQ(shown.timeText, "  100 ms");
    EXPECT_EQ(shown.rxByteProtocol, "");
    EXPECT_EQ(console.ReceiveLog(), "SEEN\r\n");

    console.m_bHoldDisplay = false;
    peer.Write("AGAIN\r");
    ASSERT_TRUE(NextLineMessage());
    // The held line never entered the log, so AGAIN follows SEEN directly.
    EXPECT_EQ(console.OnRxLine().receiveLog, "SEEN\r\nAGAIN\r\n");
}

// A fast reader can finish its answer before WriteCom has returned: here the peer answers
// on the first byte of a long command, while the rest is still being written. The answer's
// bytes must still reach the display, and the time counts from the start of the write.
TEST_F(ConsoleExchangeTest, AnAnswerThatBeatsTheSendIsKept) {
    // An older line's bytes sit in the receive protocol, so the test can tell which bytes the send
    // removes and which it keeps.
    peer.Write("OLD\r");
    ASSERT_TRUE(NextLineMessage());
    // A command of 4000 characters keeps the write busy while the peer answers after the first
    // byte.
    const QString longCommand(4000, QChar('c'));
    clock.Set(7000);
    // The peer answers after one byte, then reads the rest within 5000 ms so that the write can
    // finish.
    std::thread reader([&] {
        peer.Read(1);
        peer.Write("OK\r");
        peer.Read(longCommand.size(), 5000);
    });
    ASSERT_TRUE(console.OnSendCmd(longCommand).sent);
    reader.join();
    ASSERT_TRUE(NextLineMessage());
    const RxLineDisplay shown = console.OnRxLine();
    EXPECT_EQ(shown.rxByteProtocol, "4F4B0D") << "the older line's bytes go, the answer's stay";
    // The clock stays at 7000 from the start of the write to the answer, which gives 0 ms.
    EXPECT_EQ(shown.timeText, "    0 ms");
}

// FIRST goes out at 300 and ANSWER comes back. Then the port is closed and renamed to COM7, so the
// failed send at 900 must report that name and leave both protocols and the tick as they were.
TEST_F(ConsoleExchangeTest, SendingWithoutAPortReportsItAndChangesNothing) {
    clock.Set(300);
    console.OnSendCmd("FIRST");
    // Six bytes: "FIRST" and its CR.
    peer.Read(6);
    peer.Write("ANSWER\r");
    ASSERT_TRUE(NextLineMessage());
    link.StopReadThread();
    ASSERT_TRUE(link.CloseComPort());
    link.m_strComPort = "COM7";
    clock.Set(900);
    const uint32_t tick = console.SendTick();
    const SendCmdResult sent = console.OnSendCmd("VER");
    EXPECT_FALSE(sent.sent);
    EXPECT_EQ(errors.Texts(), QStringList{"Faild to send at COM7"});
    EXPECT_EQ(console.TxByteProtocol(), ByteProtocol("FIRST\r"));
    EXPECT_EQ(console.RxByteProtocol(), ByteProtocol("ANSWER\r"));
    EXPECT_EQ(console.SendTick(), tick);
}

// OnChangeReceiveLog sends what the edit's text holds beyond the length the edit last had, and the
// edit's text becomes the log.
TEST_F(ConsoleExchangeTest, WhatIsTypedBehindTheLogGoesToTheReader) {
    peer.Write("V1\r");
    ASSERT_TRUE(NextLineMessage());
    const QString shown = console.OnRxLine().receiveLog;
    ASSERT_EQ(shown, "V1\r\n");

    // Against the 4 characters shown, the edit now has 5, so only "x" goes out.
    console.OnChangeReceiveLog(shown + "x");
    EXPECT_EQ(peer.Read(1), "x");
    EXPECT_EQ(console.ReceiveLog(), "V1\r\nx");

    // Typed in the middle: the tail beyond the former length goes, not the typed key.
    console.OnChangeReceiveLog("V1y\r\nx");
    // "V1y\r\nx" has 6 characters against the former 5, so the one character past index 5 is sent,
    // and that is "x", not the typed "y".
    EXPECT_EQ(peer.Read(1), "x");
    EXPECT_EQ(console.ReceiveLog(), "V1y\r\nx");

    // A deletion sends nothing.
    console.OnChangeReceiveLog("V1y\r\n");
    // Five characters against the former six: nothing lies beyond the old length, yet the log
    // still takes the edit's text.
    EXPECT_TRUE(peer.Drain(50).isEmpty());
    EXPECT_EQ(console.ReceiveLog(), "V1y\r\n");
}

// A line that arrives after the edit was filled and before the operator's key is not lost
// when the edit's text becomes the log.
TEST_F(ConsoleExchangeTest, TypingKeepsALineTheEditHasNotShownYet) {
    peer.Write("A\r");
    ASSERT_TRUE(NextLineMessage());
    const QString shown = console.OnRxLine().receiveLog;
    peer.Write("B\r");
    ASSERT_TRUE(NextLineMessage());
    // The edit last showed "A\r\n", 3 characters, so "k" is sent. The "B\r\n" that reached the log
    // after that display is kept behind the typed key.
    console.OnChangeReceiveLog(shown + "k");
    EXPECT_EQ(peer.Read(1), "k");
    EXPECT_EQ(console.OnRxLine().receiveLog, "A\r\nkB\r\n");
}

// The new receive thread clears the last line on its own thread, so the test polls for up to 300 ×
// 10 ms.
TEST_F(ConsoleExchangeTest, TheLastLineEmptiesWhenTheReceiveThreadStarts) {
    peer.Write("Z\r");
    ASSERT_TRUE(NextLineMessage());
    ASSERT_EQ(console.LastRxLine(), "Z\r\n");
    link.StopReadThread();
    link.StartReadThread();
    for (int i = 0; i < 300 && !console.LastRxLine().isEmpty(); ++i) platform::Sleep(10);
    EXPECT_EQ(console.LastRxLine(), "");
}

// Two threads append to the one log: every line arrives whole, none is lost.
TEST_F(ConsoleExchangeTest, AppendsOfBothThreadsNeverInterleave) {
    // Lines from the peer are appended by the receive thread while the test thread appends its own
    // lines through AppendLog.
    constexpr int kLines = 150;
    std::thread writer([&] {
        for (int i = 0; i < kLines; ++i) peer.Write(QString::asprintf("R%03d\r", i).toLatin1());
    });
    for (int i = 0; i < kLines; ++i) console.AppendLog(QString::asprintf("W%03d\r\n", i));
    writer.join();
    // All 150 line messages must arrive before the log is read, so that every append of the
    // receive thread is in it.
    for (int i = 0; i < kLines; ++i) ASSERT_TRUE(NextLineMessage()) << i;
    const QString log = console.ReceiveLog();
    for (int i = 0; i < kLines; ++i) {
        EXPECT_EQ(log.count(QString::asprintf("R%03d\r\n", i)), 1) << i;
        EXPECT_EQ(log.count(QString::asprintf("W%03d\r\n", i)), 1) << i;
    }
    // Each line is 6 characters (R000\r\n or W000\r\n): 300 × 6 = 1800 = 150 × 12, well under the
    // log limit, so nothing is trimmed.
    EXPECT_EQ(log.size(), kLines * 12);
}

// The line processing on its own, with the clock in hand.
class ProcessRxLineTest : public ::testing::Test {
  protected:
    // Without a link, ProcessRxLine is called straight on the test thread.
    ManualClock clock;
};

// With the time flag set, each line is logged as "<time> : <line>" and the send tick moves to that
// line's time. 123456 ms needs six places, so the five-place field widens and does not cut the
// number.
TEST_F(ProcessRxLineTest, ThePrefixIsTheTimeRightAlignedInFivePlaces) {
    clock.Set(1000);
    CConsole console(nullptr);
    console.m_bLogProcessingTime = true;
    console.SetSendTick(1000);
    clock.Set(1047);
    console.ProcessRxLine("0123456789ABCDEF");
    EXPECT_EQ(console.ReceiveLog(), "   47 ms : 0123456789ABCDEF\r\n");
    EXPECT_EQ(console.TimeText(), "   47 ms");
    EXPECT_EQ(console.SendTick(), 1047u) << "the next line is timed from this one";

    clock.Set(1047 + 123456);
    console.ProcessRxLine("X");
    EXPECT_TRUE(console.ReceiveLog().endsWith("123456 ms : X\r\n"));
}

// The constructor stamps the send tick: built at 100, answered at 350, which gives 250 ms.
TEST_F(ProcessRxLineTest, TheFirstAnswerIsTimedFromConstruction) {
    clock.Set(100);
    CConsole console(nullptr);
    clock.Set(350);
    console.ProcessRxLine("HI");
    EXPECT_EQ(console.TimeText(), "  250 ms");
}

// A clock earlier than the send tick yields 0 ms, not a negative time.
TEST_F(ProcessRxLineTest, AClockBehindTheSendTimeGivesZero) {
    CConsole console(nullptr);
    console.SetSendTick(5000);
    clock.Set(4000);
    console.ProcessRxLine("EARLY");
    EXPECT_EQ(console.TimeText(), "    0 ms");
}

// When an append would pass 7680, as many characters as the appended line come off the front: 7680
// + 12 drops 12, and 7675 + 12 also drops 12 and ends at 7675. 7668 + 12 lands exactly on 7680 and
// drops nothing, while 7679 + "\r\n" drops 2.
TEST_F(ProcessRxLineTest, TheLogStaysWithin7680Characters) {
    struct Case {
        int logLength;
        const char* line;
        int expectedLength;
        int cut;  // characters taken from the front
    };
    for (const Case& c : {Case{7680, "0123456789", 7680, 12}, Case{7675, "0123456789", 7675, 12},
                          Case{7668, "0123456789", 7680, 0}, Case{7679, "", 7679, 2}}) {
        SCOPED_TRACE(c.logLength);
        CConsole console(nullptr);
        QString before;
        // A repeating a–z fill lets the cut position be checked from the start of the trimmed log.
        for (int i = 0; i < c.logLength; ++i) before += QChar('a' + i % 26);
        console.AppendLog(before);
        console.ProcessRxLine(c.line);
        const QString log = console.ReceiveLog();
        EXPECT_EQ(log.size(), c.expectedLength);
        EXPECT_TRUE(log.startsWith(before.mid(c.cut, 20)));
        EXPECT_TRUE(log.endsWith(QString::fromLatin1(c.line) + "\r\n"));
    }
}

// The first line is timed 1000 - 953 = 47 ms and moves the tick to 1000, so later lines read "
// 0 ms". Each line is 11 + 16 + 2 = 29 characters, and the log must stay within the limit after
// every one of them.
TEST_F(ProcessRxLineTest, WithTheTimePrefixTheLogStillStaysWithin7680Characters) {
    CConsole console(nullptr);
    console.m_bLogProcessingTime = true;
    clock.Set(1000);
    console.SetSendTick(953);
    QString before;
    for (int i = 0; i < kReceiveLogLimit; ++i) before += QChar('a' + i % 26);
    console.AppendLog(before);
    for (int line = 0; line < 50; ++line) {
        console.ProcessRxLine("0123456789ABCDEF");
        ASSERT_LE(console.ReceiveLog().size(), kReceiveLogLimit) << "after line " << line;
    }
    EXPECT_TRUE(console.ReceiveLog().endsWith("    0 ms : 0123456789ABCDEF\r\n"));
}

// AppendLog returns the whole log after the append, and ClearReceiveLog leaves nothing to display.
TEST_F(ProcessRxLineTest, AppendLogHandsBackTheWholeLog) {
    CConsole console(nullptr);
    console.ProcessRxLine("A");
    EXPECT_EQ(console.AppendLog("Starting DAV Mode\r\n"), "A\r\nStarting DAV Mode\r\n");
    console.ClearReceiveLog();
    EXPECT_EQ(console.ReceiveLogForDisplay(), "");
}

}  // namespace
}  // namespace tessaro
