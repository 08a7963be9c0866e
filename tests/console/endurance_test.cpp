// The read and write endurance tests against a scripted reader on the pty master.

#include "console/endurance_test.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <map>
#include <mutex>

#include "tests/console/console_fixture.h"

namespace tessaro {
namespace {

using test::ConsoleFixture;

// Counts the view calls of an endurance run. RefreshStep(true) counts as a finished step and
// RefreshStep(false) as a repeat, and the tests show the read test calling the second once for
// each finished read step.
class RecordingView : public IEnduranceView {
  public:
    void RefreshAfterPreliminary() override { ++preliminary; }
    void RefreshStep(bool selectCommand) override { ++(selectCommand ? finishedSteps : repeats); }
    void RefreshFinished() override { ++finished; }
    int preliminary = 0, finishedSteps = 0, repeats = 0, finished = 0;
};

// A reader that answers by script and remembers what it was sent.
class ScriptedReader {
  public:
    using Script = std::function<QByteArray(const QByteArray& command, int timesSeen)>;
    // The responder runs on the peer's thread for each command. The script gets how many times
    // that exact command has been seen, counting from 1, so it can fail only the first tries.
    void Start(test::PtyPeer& peer, Script script) {
        peer.StartResponder([this, script](const QByteArray& command) {
            std::lock_guard lock(m_mutex);
            m_commands << QString::fromLatin1(command);
            return script(command, ++m_seen[command]);
        });
    }
    // A list of its own: the responder's next append must not find its storage shared.
    QStringList Commands() const {
        std::lock_guard lock(m_mutex);
        QStringList copy;
        for (const QString& c : m_commands) copy << QString(c.constData(), c.size());
        return copy;
    }

  private:
    mutable std::mutex m_mutex;
    QStringList m_commands;
    // The count is keyed by the whole command, so "WD 4 99999999" and "WD 4 AAAAAAAA" are counted
    // apart.
    std::map<QByteArray, int> m_seen;
};

// A healthy reader: GT is confirmed, every read returns AAAAAAAA, every write is ACKed and any
// other command gets "?".
QByteArray GoodReader(const QByteArray& command, int) {
    if (command == "GT") return "GT OK\r";
    if (command.startsWith("RD ")) return "AAAAAAAA\r";
    if (command.startsWith("WD ")) return "ACK\r";
    return "?\r";
}

class EnduranceTest : public ConsoleFixture {
  protected:
    // Sets the answer time-out and the window after which a failing step is given up; the third
    // field stays 10.
    void UseShortBounds(uint32_t answerTimeoutMs, uint64_t stepWindowMs) {
        console.m_enduranceTiming = {answerTimeoutMs, stepWindowMs, 10};
    }
    int Echoes(const QString& echo) const {
        return static_cast<int>(console.ReceiveLog().count(echo));
    }
    RecordingView view;
    ScriptedReader reader;
};

// GT comes first, then RD 2 to RD 63, 62 steps. The read test takes the reader's pattern, so
// 99999999 becomes AAAAAAAA. Only GT's bytes stay in the transmit protocol.
TEST_F(EnduranceTest, ReadTestAllGood) {
    reader.Start(peer, GoodReader);
    console.SetTestPattern("99999999");
    console.OnTestRead(&view);

    QStringList expected{"GT"};
    for (int n = 2; n <= 63; ++n) expected << QString("RD %1").arg(n);
    EXPECT_EQ(reader.Commands(), expected);

    QString steps;
    // %2i pads step numbers to two places, "RD  2" up to "RD 63".
    for (int n = 2; n <= 63; ++n) steps += QString::asprintf("RD %2i -> AAAAAAAA\r\n", n);
    const QRegularExpression shape(
        "^GT ----> GT OK\\r\\n[ \\d]{4}\\d ms\\r\\n" + QRegularExpression::escape(steps) +
        "Gesamtzeit: [ \\d]{4}\\d+ ms\\r\\nFehlgeschlagene Leseversuche: 0\\r\\n$");
    EXPECT_TRUE(shape.match(console.ReceiveLog()).hasMatch()) << console.ReceiveLog().toStdString();
    EXPECT_EQ(console.TestPattern(), "AAAAAAAA");
    EXPECT_EQ(console.TxByteProtocol(), "47540D");
    EXPECT_EQ(view.preliminary, 1);
    EXPECT_EQ(view.repeats, 62) << "one refresh per finished read step";
    EXPECT_EQ(view.finished, 1);
    EXPECT_TRUE(errors.Texts().isEmpty());
}

// RD 5 fails twice before its data: three echoes, two failures and two repeats on top of the 62.
TEST_F(EnduranceTest, ReadStepRepeatedAfterNoReadCountsEachFailure) {
    reader.Start(peer, [](const QByteArray& command, int seen) -> QByteArray {
        if (command == "RD 5" && seen <= 2) return "No Read\r";
        return GoodReader(command, seen);
    });
    console.OnTestRead(&view);
    EXPECT_EQ(Echoes("RD  5 -> "), 3);
    EXPECT_EQ(Echoes("RD  5 -> No Read\r\n"), 2);
    EXPECT_TRUE(console.ReceiveLog().endsWith("Fehlgeschlagene Leseversuche: 2\r\n"));
    EXPECT_EQ(view.repeats, 62 + 2);
}

// RD 3 always returns the wrong pattern, so it is repeated until its 150 ms window ends. Every
// attempt counts as a failure, and the run goes on to RD 63.
TEST_F(EnduranceTest, AReadStepThatKeepsFailingIsGivenUpAfterItsWindow) {
    UseShortBounds(2000, 150);
    reader.Start(peer, [](const QByteArray& command, int seen) -> QByteArray {
        if (command == "RD 3") return "XXXXXXXX\r";
        return GoodReader(command, seen);
    });
    console.OnTestRead(&view);
    const int attempts = Echoes("RD  3 -> ");
    EXPECT_GE(attempts, 2);
    EXPECT_TRUE(console.ReceiveLog().endsWith(
        QString("Fehlgeschlagene Leseversuche: %1\r\n").arg(attempts)))
        << "every failed attempt counts, the last one included";
    EXPECT_EQ(Echoes("RD 63 -> AAAAAAAA"), 1) << "the run went on";
}

// A time-out is a failed attempt: the step is not judged on the previous answer.
TEST_F(EnduranceTest, AReadAnswerThatNeverCameIsAFailure) {
    // The first RD 3 gets no answer within 300 ms, so its echo stands with nothing after it and
    // the retry's echo follows straight on.
    UseShortBounds(300, 5000);
    reader.Start(peer, [](const QByteArray& command, int seen) -> QByteArray {
        if (command == "RD 3" && seen == 1) return {};
        return GoodReader(command, seen);
    });
    console.OnTestRead(&view);
    EXPECT_EQ(Echoes("RD  3 -> "), 2);
    EXPECT_TRUE(console.ReceiveLog().contains("RD  3 -> RD  3 -> AAAAAAAA\r\n"));
    EXPECT_TRUE(console.ReceiveLog().endsWith("Fehlgeschlagene Leseversuche: 1\r\n"));
}

// With 50 ms for an answer and a 20 ms window, each step has one attempt and fails. The write
// test's echo ends in " ->" with no space.
TEST_F(EnduranceTest, ASilentReaderEndsTheRunWithEveryStepFailed) {
    UseShortBounds(50, 20);
    reader.Start(peer, [](const QByteArray&, int) { return QByteArray(); });
    console.OnTestRead(&view);
    EXPECT_EQ(Echoes(" -> "), 62);
    EXPECT_TRUE(console.ReceiveLog().startsWith("GT ----> "));
    EXPECT_TRUE(console.ReceiveLog().endsWith("Fehlgeschlagene Leseversuche: 62\r\n"));

    console.ClearReceiveLog();
    console.OnTestWrite(&view);
    EXPECT_EQ(Echoes(" ->"), 62);
    EXPECT_TRUE(console.ReceiveLog().endsWith("Fehlgeschlagene Schreibversuche (NAK): 62\r\n"));
    EXPECT_TRUE(errors.Texts().isEmpty());
}

// The write test writes the opposite of the current pattern and keeps it: AAAAAAAA leads to
// 99999999 being written, and the next run writes AAAAAAAA again. Its GT line has three dashes,
// where the read test's has four.
TEST_F(EnduranceTest, WriteTestAlternatesItsPatternFromRunToRun) {
    reader.Start(peer, GoodReader);
    console.SetTestPattern("AAAAAAAA");
    console.OnTestWrite(&view);
    QStringList expected{"GT"};
    for (int n = 2; n <= 63; ++n) expected << QString("WD %1 99999999").arg(n);
    EXPECT_EQ(reader.Commands(), expected);
    EXPECT_EQ(console.TestPattern(), "99999999");
    EXPECT_TRUE(console.ReceiveLog().startsWith("GT ---> GT OK\r\n"));
    EXPECT_EQ(Echoes("WD  7 99999999 ->ACK\r\n"), 1);
    EXPECT_EQ(Echoes("WD 12 99999999 ->ACK\r\n"), 1);
    EXPECT_TRUE(console.ReceiveLog().endsWith("Fehlgeschlagene Schreibversuche (NAK): 0\r\n"));
    EXPECT_EQ(view.finishedSteps, 62) << "a finished write step also selects the command";
    EXPECT_EQ(view.repeats, 0);

    console.OnTestWrite(&view);
    EXPECT_EQ(reader.Commands().last(), "WD 63 AAAAAAAA");
    EXPECT_EQ(console.TestPattern(), "AAAAAAAA");
}

// WD 4 fails once and is repeated. "NAK ACK" on WD 6 counts as a failure but ends the step, so
// there are two failures in all and only one repeat.
TEST_F(EnduranceTest, WriteStepRepeatedAfterNakAndDoneWithBothMarkers) {
    reader.Start(peer, [](const QByteArray& command, int seen) -> QByteArray {
        if (command == "WD 4 99999999" && seen == 1) return "NAK\r";
        if (command == "WD 6 99999999") return "NAK ACK\r";
        return GoodReader(command, seen);
    });
    console.OnTestWrite(&view);
    EXPECT_EQ(Echoes("WD  4 99999999 ->"), 2);
    EXPECT_EQ(Echoes("WD  6 99999999 ->"), 1) << "a NAK with an ACK ends the step";
    EXPECT_TRUE(console.ReceiveLog().endsWith("Fehlgeschlagene Schreibversuche (NAK): 2\r\n"));
    EXPECT_EQ(view.repeats, 1);
}

// An answer with neither NAK nor ACK counts as a failure and is retried only within the 100 ms
// window, and the run still reaches WD 63.
TEST_F(EnduranceTest, AWriteAnswerWithoutMarkerIsRetriedOnlyWithinTheWindow) {
    UseShortBounds(2000, 100);
    reader.Start(peer, [](const QByteArray& command, int seen) -> QByteArray {
        if (command.startsWith("WD 9 ")) return "WHAT\r";
        return GoodReader(command, seen);
    });
    console.OnTestWrite(&view);
    const int attempts = Echoes("WD  9 99999999 ->");
    EXPECT_GE(attempts, 2);
    EXPECT_TRUE(console.ReceiveLog().endsWith(
        QString("Fehlgeschlagene Schreibversuche (NAK): %1\r\n").arg(attempts)));
    EXPECT_EQ(reader.Commands().last(), "WD 63 99999999");
}

// With the port closed every send fails, yet the error is recorded once. GT fails too, so there is
// no time line and no preliminary refresh, and each unsent attempt counts as a failure.
TEST_F(EnduranceTest, APortThatCannotSendIsReportedOnceAndTheRunEnds) {
    UseShortBounds(100, 30);
    link.StopReadThread();
    ASSERT_TRUE(link.CloseComPort());
    console.OnTestRead(&view);
    EXPECT_EQ(errors.Texts(), QStringList{"Faild to send at CONSOLEPORT"});
    const QString log = console.ReceiveLog();
    EXPECT_TRUE(log.startsWith("GT ----> RD  2 -> ")) << "no time line without the GT exchange";
    EXPECT_EQ(view.preliminary, 0);
    const int attempts = static_cast<int>(log.count(" -> "));
    EXPECT_GE(attempts, 62) << "every step tried at least once";
    EXPECT_TRUE(log.contains("Gesamtzeit: "));
    EXPECT_TRUE(log.endsWith(QString("Fehlgeschlagene Leseversuche: %1\r\n").arg(attempts)))
        << "each attempt that could not be sent counts";
}

}  // namespace
}  // namespace tessaro
