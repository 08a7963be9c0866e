// The simulated reader's firmware: text commands at the normal speed, and its faults.

#include <termios.h>

#include <vector>

#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using namespace std::chrono_literals;

// Talks to the simulated reader's firmware at the normal speed through the serial client and
// checks each text answer line. Tests send commands such as VER, GT, RD and WD, mostly through
// client_.Ask, whose result lacks the closing CR that ReadLine keeps. Parameterised suites repeat
// the speed check across baud pairs, run whole command dialogues under fault options, and compare
// the exact answer bytes under line-shape faults. The other tests switch on one option each, such
// as splitting, dropping, delaying or silencing answers, and check that the firmware still
// recovers for the next command.
constexpr char kVersion[] = "QUENDA Z5 V2.14";

class SimFirmware : public SimTest {};

struct CommandCase {
    const char* command;
    const char* answer;
};

TEST_F(SimFirmware, AnswersEachCommandWithOneLine) {
    Launch();
    const CommandCase cases[] = {
        {"", kVersion},        {"VER", kVersion},        {"GT", "GT OK"},    {"RD 7", "AAAAAAAA"},
        {"RD 63", "AAAAAAAA"}, {"WD 9 AAAAAAAA", "ACK"}, {"HELLO", "ERR"},   {"RD", "ERR"},
        {"RD x", "ERR"},       {"WD 7", "ERR"},          {"FLASH 2", "ERR"}, {"VER VER", "ERR"},
    };
    for (const CommandCase& c : cases) {
        EXPECT_EQ(client_.Ask(c.command), c.answer) << "command \"" << c.command << "\"";
    }
    // Any second line left from one of the commands above would still be waiting here.
    EXPECT_TRUE(client_.ReadFor(200ms).empty()) << "exactly one line per command";
}

TEST_F(SimFirmware, AnswerLinesArePrintableAndEndInCr) {
    Launch();
    for (const char* command : {"", "VER", "GT", "RD 2", "WD 2 99999999", "NOPE"}) {
        ASSERT_TRUE(client_.Write(std::string(command) + "\r"));
        const Bytes line = ToBytes(client_.ReadLine());
        ASSERT_FALSE(line.empty()) << command;
        EXPECT_EQ(line.back(), '\r') << command;
        // Every byte but the closing CR must lie in 0x20..0x7F.
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            EXPECT_TRUE(line[i] >= 0x20 && line[i] <= 0x7F) << command << ": " << Hex(line);
        }
    }
}

TEST_F(SimFirmware, TakesTheKeltoChannelCommandWithoutAnswer) {
    Launch();
    ASSERT_TRUE(client_.Write("0FLASH3\r"));
    // If the channel command had produced a line, Ask would read that line instead of the version.
    EXPECT_EQ(client_.Ask("VER"), kVersion) << "nothing came for the channel command";
}

TEST_F(SimFirmware, TakesCrLfAndTreatsTheLfAsNothing) {
    Launch();
    // Both commands go in one write; the LF after each CR must not count as an empty command, or
    // an extra version line would follow.
    ASSERT_TRUE(client_.Write("VER\r\nGT\r\n"));
    EXPECT_EQ(client_.ReadLine(), std::string(kVersion) + "\r");
    EXPECT_EQ(client_.ReadLine(), "GT OK\r");
    EXPECT_TRUE(client_.ReadFor(200ms).empty());
}

TEST_F(SimFirmware, AnswersAnOverlongCommandWithOneErrorLine) {
    Launch();
    // 300 characters give one ERR, and the firmware is ready for the next command straight after.
    EXPECT_EQ(client_.Ask(std::string(300, 'A')), "ERR");
    EXPECT_EQ(client_.Ask("VER"), kVersion);
}

TEST_F(SimFirmware, VersionTextCanBeChosen) {
    Launch({"--version-text", "QUENDA Z5 V9.99"});
    EXPECT_EQ(client_.Ask("VER"), "QUENDA Z5 V9.99");
    EXPECT_EQ(client_.Ask(""), "QUENDA Z5 V9.99");
}

TEST_F(SimFirmware, SilentWhileTheLineRunsAtAnotherSpeed) {
    Launch();
    ASSERT_TRUE(client_.SetSpeed(9600));
    ASSERT_TRUE(client_.Write("VER\r"));
    EXPECT_TRUE(client_.ReadFor(400ms).empty());
    ASSERT_TRUE(client_.SetSpeed(kNormalBaud));
    EXPECT_EQ(client_.Ask("VER"), kVersion) << "the garbled bytes left nothing behind";
}

TEST_F(SimFirmware, HalfALineAtTheWrongSpeedIsLost) {
    Launch();
    ASSERT_TRUE(client_.SetSpeed(57600));
    // "RD" without CR at the wrong speed must not stay in the firmware's line buffer, or the next
    // VER would be read as a longer, invalid command.
    ASSERT_TRUE(client_.Write("RD"));
    EXPECT_TRUE(client_.ReadFor(300ms).empty());  // gives the reader time to take the bytes
    ASSERT_TRUE(client_.SetSpeed(kNormalBaud));
    EXPECT_EQ(client_.Ask("VER"), kVersion);
}

struct SpeedCase {
    unsigned simBaud;
    unsigned otherBaud;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.simBaud << " vs " << c.otherBaud; }

class SimFirmwareSpeed : public SimTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SimFirmwareSpeed, AnswersOnlyAtItsConfiguredSpeed) {
    const SpeedCase c = GetParam();
    // The client starts at otherBaud while the simulator runs at simBaud, so the first VER must go
    // unanswered.
    Launch({"--baud", QString::number(c.simBaud)}, c.otherBaud);
    ASSERT_TRUE(client_.Write("VER\r"));
    EXPECT_TRUE(client_.ReadFor(400ms).empty());
    ASSERT_TRUE(client_.SetSpeed(c.simBaud));
    EXPECT_EQ(client_.Ask("VER"), kVersion);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SimFirmwareSpeed,
                         ::testing::Values(SpeedCase{115200, 19200}, SpeedCase{9600, 19200},
                                           SpeedCase{250000, 230400},  // not a standard rate
                                           SpeedCase{19200, 250000}),
                         [](const ::testing::TestParamInfo<SpeedCase>& info) {
                             // Names such as "115200_not_19200".
                             return std::to_string(info.param.simBaud) + "_not_" +
                                    std::to_string(info.param.otherBaud);
                         });

// A conversation with the firmware under some options: each command and its answer.
struct Dialogue {
    const char* name;
    QStringList args;
    // Commands sent in order, each with the exact answer line expected.
    std::vector<CommandCase> steps;
};

void PrintTo(const Dialogue& d, std::ostream* os) { *os << d.name; }

class SimFirmwareDialogue : public SimTest, public ::testing::WithParamInterface<Dialogue> {};

TEST_P(SimFirmwareDialogue, AnswersInTurn) {
    Launch(GetParam().args);
    size_t step = 0;
    for (const CommandCase& c : GetParam().steps) {
        // Steps are numbered from 1 in failure messages.
        EXPECT_EQ(client_.Ask(c.command), c.answer) << "step " << ++step << ": " << c.command;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, SimFirmwareDialogue,
    ::testing::Values(Dialogue{"ReadsBackWhatWasWritten",
                               {},
                               {{"WD 5 99999999", "ACK"},
                                {"RD 5", "99999999"},
                                {"RD 6", "AAAAAAAA"},  // other blocks keep the default
                                {"WD 5 AAAAAAAA", "ACK"},
                                {"RD 5", "AAAAAAAA"}}},
                      Dialogue{"FailsReadsOfABlockAsOftenAsAsked",
                               {"--rd-fail", "5:2", "--rd-fail", "9:1"},
                               {{"RD 5", "No Read"},
                                {"RD 6", "AAAAAAAA"},
                                {"RD 5", "No Read"},
                                {"RD 5", "AAAAAAAA"},
                                {"RD 9", "No Read"},
                                {"RD 9", "AAAAAAAA"}}},
                      Dialogue{"ReadFailureTextCanBeChosen",
                               {"--rd-fail", "3:1", "--rd-fail-text", "XXXXXXXX"},
                               {{"RD 3", "XXXXXXXX"}, {"RD 3", "AAAAAAAA"}}},
                      Dialogue{"RefusedWriteKeepsTheOldData",
                               {"--wd-nak", "7:1"},
                               {{"WD 7 99999999", "NAK"},
                                {"RD 7", "AAAAAAAA"},
                                {"WD 7 99999999", "ACK"},
                                {"RD 7", "99999999"}}},
                      Dialogue{"FailureRatesOfOne",
                               {"--noread-rate", "1", "--nak-rate", "1"},
                               {{"RD 2", "No Read"},
                                {"WD 2 99999999", "NAK"},
                                {"RD 63", "No Read"},
                                {"WD 63 99999999", "NAK"}}}),
    [](const ::testing::TestParamInfo<Dialogue>& info) { return std::string(info.param.name); });

TEST_F(SimFirmware, HalfRatesGiveBothOutcomesAndRepeatWithTheSeed) {
    // Each run launches and stops its own simulator, so the lambda can be called twice; 40 reads
    // at rate 0.5 make both outcomes all but certain.
    auto run = [this](const QString& seed) {
        Launch({"--noread-rate", "0.5", "--seed", seed});
        std::string outcomes;
        for (int i = 0; i < 40; ++i) outcomes += client_.Ask("RD 2") == "No Read" ? 'F' : 'D';
        client_.Close();
        sim_->Stop();
        return outcomes;
    };
    const std::string first = run("7");
    EXPECT_NE(first.find('F'), std::string::npos) << first;
    EXPECT_NE(first.find('D'), std::string::npos) << first;
    EXPECT_EQ(run("7"), first) << "the same seed gives the same faults";
}

struct LineShapeCase {
    const char* option;
    Bytes expected;  // the whole answer to "GT"
};

void PrintTo(const LineShapeCase& c, std::ostream* os) { *os << c.option; }

class SimFirmwareLineShape : public SimTest, public ::testing::WithParamInterface<LineShapeCase> {};

TEST_P(SimFirmwareLineShape, ShapesTheAnswerBytes) {
    const LineShapeCase& c = GetParam();
    Launch({c.option});
    ASSERT_TRUE(client_.Write("GT\r"));
    // Reads just as many bytes as expected; the following empty read shows nothing more came.
    const Bytes got =
        client_.ReadUntil([&](const Bytes& b) { return b.size() >= c.expected.size(); });
    EXPECT_EQ(Hex(got), Hex(c.expected));
    EXPECT_TRUE(client_.ReadFor(200ms).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimFirmwareLineShape,
    ::testing::Values(LineShapeCase{"--crlf", {'G', 'T', ' ', 'O', 'K', '\r', '\n'}},
                      LineShapeCase{"--control-byte", {'G', 'T', 0xB5, ' ', 'O', 'K', '\r'}}),
    [](const ::testing::TestParamInfo<LineShapeCase>& info) {
        // option + 2 skips the leading "--".
        return std::string(info.param.option + 2) == "crlf" ? "CrLf" : "ControlByte";
    });

TEST_F(SimFirmware, SplitAnswersArriveInPieces) {
    // The long gap makes the pieces visible; only the content is checked in full.
    Launch({"--split", "4", "--split-gap", "1500"});
    ASSERT_TRUE(client_.Write("VER\r"));
    // With pieces of 4 bytes the first read holds only "QUEN"; the 1500 ms gap keeps the rest from
    // arriving with it.
    const Bytes first = client_.ReadUntil([](const Bytes& b) { return !b.empty(); });
    EXPECT_EQ(std::string(first.begin(), first.end()), "QUEN");
    EXPECT_EQ(client_.ReadLine(10000ms), "DA Z5 V2.14\r");
}

TEST_F(SimFirmware, DroppedAnswersAreTheFirstOnes) {
    Launch({"--drop-answers", "2"});
    ASSERT_TRUE(client_.Write("VER\r"));
    ASSERT_TRUE(client_.Write("GT\r"));
    // The first two answers are dropped, so the third command is the first one answered.
    EXPECT_TRUE(client_.ReadFor(400ms).empty());
    EXPECT_EQ(client_.Ask("RD 2"), "AAAAAAAA");
}

TEST_F(SimFirmware, SilentNeverAnswersButStillListens) {
    Launch({"--silent"});
    ASSERT_TRUE(client_.Write("VER\r"));
    EXPECT_TRUE(client_.ReadFor(400ms).empty());
}

TEST_F(SimFirmware, DelayedAnswerIsNotThereAtOnce) {
    Launch({"--answer-delay", "1500"});
    ASSERT_TRUE(client_.Write("VER\r"));
    // 200 ms is well below the 1500 ms delay, so nothing may have come yet.
    EXPECT_TRUE(client_.ReadFor(200ms).empty());
    EXPECT_EQ(client_.ReadLine(10000ms), std::string(kVersion) + "\r");
}

TEST_F(SimFirmware, IgnoresAnEchoingLine) {
    // With echo on, its own answers would come back as commands for ever.
    Launch();
    termios t{};
    ASSERT_EQ(tcgetattr(client_.Fd(), &t), 0);
    // ECHO is set on the client's own terminal, then cleared again before the last Ask.
    t.c_lflag |= ECHO;
    ASSERT_EQ(tcsetattr(client_.Fd(), TCSANOW, &t), 0);
    ASSERT_TRUE(client_.Write("VER\r"));
    const Bytes echoed = client_.ReadFor(400ms);
    // No version line may appear while echo is on.
    EXPECT_EQ(std::string(echoed.begin(), echoed.end()).find("QUENDA"), std::string::npos);
    t.c_lflag &= ~ECHO;
    ASSERT_EQ(tcsetattr(client_.Fd(), TCSANOW, &t), 0);
    EXPECT_EQ(client_.Ask("VER"), kVersion);
}

TEST_F(SimFirmware, WireTimeKeepsTheBytes) {
    Launch({"--wire-time"});
    EXPECT_EQ(client_.Ask("VER"), kVersion);
    // With bytes paced at wire time a write and a read of block 4 still agree.
    EXPECT_EQ(client_.Ask("WD 4 99999999"), "ACK");
    EXPECT_EQ(client_.Ask("RD 4"), "99999999");
}

}  // namespace
}  // namespace sim_test
