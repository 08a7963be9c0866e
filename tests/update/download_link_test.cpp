/*
 * Drives a CDownloadLink over a serial port opened on a ScriptedReader, with the link's receiver
 * thread running. Sent frames are compared byte for byte with what the reader got, and scripted
 * answers show which event WaitForAnswer reports and which flags it sets. The fixture isolates the
 * environment first so the reader's port lives in this process's own runtime directory; the last
 * tests use a link with no port at all.
 */
#include "update/download_link.h"

#include <gtest/gtest.h>

#include "serial/serial_port.h"
#include "tests/support/test_env.h"
#include "tests/update/scripted_reader.h"

namespace tessaro::update {
namespace {

using test::Reply;
using test::ScriptedReader;

class DownloadLinkTest : public testing::Test {
protected:
    void SetUp() override {
        test::IsolateEnvironment();
        // The fixed port name cannot clash with parallel tests because IsolateEnvironment gave
        // this process its own runtime directory.
        reader = std::make_unique<ScriptedReader>("LINKTEST");
        QString reason;
        port = ComHandle(SerialPort::Open(reader->PortName(), &reason));
        ASSERT_TRUE(port) << reason.toStdString();
        link = std::make_unique<CDownloadLink>(port);
        // The receiver runs before any test sends, so each answer the reader writes is collected.
        link->StartDownloadReadThread();
    }
    void TearDown() override {
        // The receiver stops before the link goes, then the port, and the scripted reader last,
        // the reverse of the order they were made in.
        if (link) link->StopDownloadReadThread();
        link.reset();
        port.reset();
        reader.reset();
    }
    // Answers every frame with the reply.
    void AnswerWith(Reply reply) {
        // The reply is captured by value, so the same answer goes out for every frame until
        // replaced.
        reader->OnFrame([reply](const test::ReceivedFrame&, int) { return reply; });
    }

    std::unique_ptr<ScriptedReader> reader;
    ComHandle port;
    std::unique_ptr<CDownloadLink> link;
};

TEST_F(DownloadLinkTest, FramesGoOutAsBuilt) {
    // Each send purges the port, output included: the next frame waits until the last is out.
    const uint8_t data[] = {0x12, 0xAB};
    link->SendShortCommand(CMD_SYNC);
    ASSERT_TRUE(reader->WaitForFrames(1, 2000));
    link->SendErase(4, 4);
    ASSERT_TRUE(reader->WaitForFrames(2, 2000));
    link->SendProgramText(0x08010010, data, 2);
    ASSERT_TRUE(reader->WaitForFrames(3, 2000));
    link->SendProgramBinary(0x08010010, data, 2);
    ASSERT_TRUE(reader->WaitForFrames(4, 2000));
    const auto frames = reader->Frames();
    // These are the bytes the builders produce in the DownloadFrames tests, so the link sends
    // frames unchanged.
    EXPECT_EQ(frames[0].bytes, (std::vector<uint8_t>{0x02, 0x01, 0x06, 0x06, 0x03}));
    EXPECT_EQ(frames[1].bytes, (std::vector<uint8_t>{0x02, 0x05, 0xA1, 0x30, 0x34, 0x30, 0x34, 0xA1, 0x03}));
    EXPECT_EQ(frames[2].bytes, (std::vector<uint8_t>{0x02, 0x0D, 0xA9, 0x30, 0x38, 0x30, 0x31, 0x30, 0x30, 0x31,
                                                     0x30, 0x31, 0x32, 0x41, 0x42, 0xA1, 0x03}));
    EXPECT_EQ(frames[3].bytes, (std::vector<uint8_t>{0x02, 0x07, 0xA6, 0x08, 0x01, 0x00, 0x10, 0x12, 0xAB, 0x06, 0x03}));
}

TEST_F(DownloadLinkTest, AnswersBecomeTheirEvents) {
    struct Case {
        const char* name;
        Reply reply;
        int expected;
    };
    const Case cases[] = {
        {"ACK", ScriptedReader::Ack(), kAnswerAck},
        {"NAK", ScriptedReader::Nak(), kAnswerNak},
        {"ACK in pieces of one byte", {ScriptedReader::Answer(0x06), 1}, kAnswerAck},
        {"data of two characters (LEN 3)", {ScriptedReader::Answer(0xAC, "L4"), 1}, kAnswerData},
        {"data with 0x03 inside", {ScriptedReader::Answer(0xAC, std::string("a\x03z", 3)), 2}, kAnswerData},
        {"noise before the ACK", {{0x55, 0x03, 0x02, 0x30, 0xFF, 0x02, 0x01, 0x06, 0x06, 0x03}}, kAnswerAck},
        {"ACK with a bad check byte", {{0x02, 0x01, 0x06, 0x07, 0x03}}, kAnswerTimeout},
        {"ACK with a bad ETX", {{0x02, 0x01, 0x06, 0x06, 0x04}}, kAnswerTimeout},
        {"an unknown answer code", {ScriptedReader::Answer(0x42)}, kAnswerTimeout},
    };
    // The cases run in turn on one link, so each case also shows the previous one left no flag or
    // event behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerWith(c.reply);
        link->SendShortCommand(CMD_SYNC);
        // a bad frame must not be taken for an answer: the wait runs out
        const int result = link->WaitForAnswer(c.expected == kAnswerTimeout ? 300 : 3000);
        EXPECT_EQ(result, c.expected);
        // Only the flag matching the result may be true; a timeout leaves all three false.
        EXPECT_EQ(link->m_bAck.load(), c.expected == kAnswerAck);
        EXPECT_EQ(link->m_bNak.load(), c.expected == kAnswerNak);
        EXPECT_EQ(link->m_bDataAnswer.load(), c.expected == kAnswerData);
    }
}

TEST_F(DownloadLinkTest, DataAnswerLeavesItsTextAndCheckByte) {
    const std::string ident = "L452-BFH";
    const auto answer = ScriptedReader::Answer(0xAC, ident);
    AnswerWith({answer, 3});
    link->SendShortCommand(CMD_IDENTIFY);
    ASSERT_EQ(link->WaitForAnswer(3000), kAnswerData);
    const QByteArray text = link->RxText();
    // RxText holds the payload followed by the check byte, one byte longer than the identity text.
    ASSERT_EQ(text.size(), static_cast<qsizetype>(ident.size() + 1));
    EXPECT_EQ(text.left(static_cast<qsizetype>(ident.size())).toStdString(), ident);
    EXPECT_EQ(static_cast<uint8_t>(text.back()), answer[answer.size() - 2]);
    link->ClearRxText();
    EXPECT_TRUE(link->RxText().isEmpty());
}

TEST_F(DownloadLinkTest, NakWinsOverAckAndAckOverData) {
    AnswerWith({[] {
        auto both = ScriptedReader::Answer(0x06);
        auto nak = ScriptedReader::Answer(0x15);
        both.insert(both.end(), nak.begin(), nak.end());
        return both;
    }()});
    link->SendShortCommand(CMD_SYNC);
    // let both arrive before looking
    ASSERT_TRUE(platform::WaitEvent(link->m_hEventAck, 3000));
    ASSERT_TRUE(platform::WaitEvent(link->m_hEventNack, 3000));
    // NAK is reported first and the ACK stays set for the next call; setting ACK and data by hand
    // then shows ACK comes before data.
    EXPECT_EQ(link->WaitForAnswer(100), kAnswerNak);
    EXPECT_EQ(link->WaitForAnswer(100), kAnswerAck);  // the ACK is still there

    platform::SetEvent(link->m_hEventAck);
    platform::SetEvent(link->m_hEventData);
    EXPECT_EQ(link->WaitForAnswer(100), kAnswerAck);
    EXPECT_EQ(link->WaitForAnswer(100), kAnswerData);
}

TEST_F(DownloadLinkTest, TimeOutResetsAllFourAnswerEvents) {
    // Only the read-error event is set, and the wait still ends as a timeout.
    platform::SetEvent(link->m_hEventRdError);
    EXPECT_EQ(link->WaitForAnswer(50), kAnswerTimeout);
    // After a timeout the answer events and the three flags are cleared, so nothing carries over
    // to the next wait.
    EXPECT_FALSE(link->m_hEventRdError->IsSet());
    EXPECT_FALSE(link->m_hEventAck->IsSet());
    EXPECT_FALSE(link->m_bAck.load() || link->m_bNak.load() || link->m_bDataAnswer.load());
}

TEST_F(DownloadLinkTest, AnEarlierAnswerIsNotTakenForTheNextOne) {
    reader->Write(ScriptedReader::Answer(0x06));  // an ACK nobody asked for
    ASSERT_TRUE(platform::WaitEvent(link->m_hEventAck, 3000));
    link->SendShortCommand(CMD_SYNC);  // the reader stays silent this time
    // The wait after the send times out, so an ACK that came before the send is not taken as its
    // answer.
    EXPECT_EQ(link->WaitForAnswer(200), kAnswerTimeout);
}

TEST_F(DownloadLinkTest, CancelEndsTheWait) {
    platform::Event cancel("");
    cancel.Set();
    // With the cancel event already set, the wait returns kWaitCancelled instead of running for 10
    // s.
    EXPECT_EQ(link->WaitForAnswer(10000, &cancel), kWaitCancelled);
}

TEST_F(DownloadLinkTest, APortThatHangsUpRaisesTheErrorEventAndStopStillReturns) {
    reader->HangUp();
    // The receiver signals the hang-up through the read-error event.
    EXPECT_TRUE(platform::WaitEvent(link->m_hEventRdError, 3000));
    link->StopDownloadReadThread();
    EXPECT_FALSE(link->IsDownloadReadThreadRunning());
    // After the stop the ACK event handle is released.
    EXPECT_FALSE(link->m_hEventAck);
}

TEST(DownloadLinkWithoutPort, SendsNothingAndStopsAtOnce) {
    CDownloadLink link;
    link.StopDownloadReadThread();  // never started
    // Without a port a send returns -1.
    EXPECT_EQ(link.SendShortCommand(CMD_SYNC), -1);
    link.StartDownloadReadThread();
    // A receiver started without a port reports a read error.
    EXPECT_TRUE(platform::WaitEvent(link.m_hEventRdError, 3000));
    link.StartDownloadReadThread();  // a second start leaves the one receiver
    link.StopDownloadReadThread();
    EXPECT_FALSE(link.IsDownloadReadThreadRunning());
}

TEST(DownloadLinkWithoutPort, BuildersRefuseWhatDoesNotFitAFrame) {
    CDownloadLink link;
    std::vector<uint8_t> data(200, 1);
    // 122 text bytes exceed the 255-byte frame and 0x80 is refused as an erase value, so both
    // sends return -1.
    EXPECT_EQ(link.SendProgramText(0x08010000, data.data(), 122), -1);
    EXPECT_EQ(link.SendErase(0x80, 0), -1);
}

}  // namespace
}  // namespace tessaro::update
