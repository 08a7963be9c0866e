// The simulator's port: READY line, the published link, and the ways it ends.

#include <signal.h>
#include <unistd.h>

#include <QFileInfo>
#include <cstdlib>

#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using tessaro::test::SimProcess;

// Empty when the path is not a symbolic link.
QString LinkTarget(const QString& link) { return QFileInfo(link).symLinkTarget(); }

class SimPort : public SimTest {};

TEST_F(SimPort, ReadyLineNamesThePortWhoseLinkLeadsToThePty) {
    SimProcess sim({"--name", "QUENDA_PORT_TEST"});
    QString error;
    ASSERT_TRUE(sim.Start(&error)) << error.toStdString();
    EXPECT_EQ(sim.PortName(), "QUENDA_PORT_TEST");
    EXPECT_TRUE(sim.PtyPath().startsWith("/dev/pts/")) << sim.PtyPath().toStdString();
    EXPECT_EQ(sim.LinkPath(), tessaro::test::RuntimeDir() + "/tessaro-ports/QUENDA_PORT_TEST");
    EXPECT_EQ(LinkTarget(sim.LinkPath()), sim.PtyPath());
    // The mask 0x0077 selects the group and other bits of QFileDevice::Permissions, so the
    // directory must give them nothing.
    EXPECT_EQ(QFileInfo(tessaro::test::RuntimeDir() + "/tessaro-ports").permissions() & 0x0077,
              QFileDevice::Permissions())
        << "the port directory is private";

    sim.Stop();
    EXPECT_FALSE(QFileInfo::exists(sim.LinkPath())) << "the link goes with the simulator";
    EXPECT_FALSE(QFileInfo(sim.LinkPath()).isSymLink());
}

// Two simulators run at once and get distinct default names from UniquePortName.
TEST_F(SimPort, EachInstanceGetsItsOwnName) {
    SimProcess a;
    SimProcess b;
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    EXPECT_NE(a.PortName(), b.PortName());
    EXPECT_NE(a.PtyPath(), b.PtyPath());
    EXPECT_TRUE(QFileInfo(a.LinkPath()).isSymLink());
    EXPECT_TRUE(QFileInfo(b.LinkPath()).isSymLink());
}

// Every way the simulator ends removes its link.
enum class Ending { kTerminate, kInterrupt, kEndOfInput };

void PrintTo(Ending e, std::ostream* os) {
    *os << (e == Ending::kTerminate   ? "SIGTERM"
            : e == Ending::kInterrupt ? "SIGINT"
                                      : "end of input");
}

class SimPortEnding : public SimTest, public ::testing::WithParamInterface<Ending> {};

// For all three endings the exit code must be 0, so the simulator has to handle SIGTERM and SIGINT
// and exit normally; ExitCode reports -1 after death by signal.
TEST_P(SimPortEnding, RemovesTheLink) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    ASSERT_TRUE(QFileInfo(sim.LinkPath()).isSymLink());
    switch (GetParam()) {
        case Ending::kTerminate:
            sim.Stop();
            break;
        case Ending::kInterrupt:
            ASSERT_EQ(kill(static_cast<pid_t>(sim.ProcessId()), SIGINT), 0);
            ASSERT_TRUE(sim.WaitForExit(5000));
            break;
        case Ending::kEndOfInput:
            sim.CloseInput();
            ASSERT_TRUE(sim.WaitForExit(5000)) << "--exit-on-eof ends it with its input";
            break;
    }
    EXPECT_FALSE(sim.IsRunning());
    EXPECT_EQ(sim.ExitCode(), 0) << sim.StdErr().toStdString();
    EXPECT_FALSE(QFileInfo(sim.LinkPath()).isSymLink());
}

// Each ending gets a stable, readable test name.
INSTANTIATE_TEST_SUITE_P(Endings, SimPortEnding,
                         ::testing::Values(Ending::kTerminate, Ending::kInterrupt,
                                           Ending::kEndOfInput),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             switch (info.param) {
                                 case Ending::kTerminate:
                                     return std::string("Terminate");
                                 case Ending::kInterrupt:
                                     return std::string("Interrupt");
                                 case Ending::kEndOfInput:
                                     break;
                             }
                             return std::string("EndOfInput");
                         });

TEST_F(SimPort, WithoutRuntimeDirTheLinkGoesToTmp) {
    const QString saved = tessaro::test::RuntimeDir();
    // The variable is restored before the ASSERT, so a failed start does not leave it unset for
    // later tests.
    unsetenv("XDG_RUNTIME_DIR");
    SimProcess sim;
    const bool started = sim.Start();
    setenv("XDG_RUNTIME_DIR", saved.toLocal8Bit().constData(), 1);
    ASSERT_TRUE(started) << sim.StdErr().toStdString();
    // Built by hand because LinkPath always assumes the runtime directory.
    const QString link =
        QStringLiteral("/tmp/tessaro-ports-%1/%2").arg(getuid()).arg(sim.PortName());
    EXPECT_EQ(LinkTarget(link), sim.PtyPath());
    sim.Stop();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// Each set of options must make the simulator exit without READY, so Start fails, and it must
// leave something on stderr.
TEST_F(SimPort, BadOptionsAreRefusedWithAMessage) {
    const QStringList cases[] = {{"--bogus"},        {"--target", "f405"}, {"--baud", "fast"},
                                 {"--rd-fail", "5"}, {"--nak-rate", "2"},  {"--name", "a/b"},
                                 {"--split"}};
    for (const QStringList& args : cases) {
        SimProcess sim(args);
        QString error;
        EXPECT_FALSE(sim.Start(&error)) << args.join(' ').toStdString();
        EXPECT_FALSE(sim.StdErr().isEmpty()) << args.join(' ').toStdString();
    }
}

// Five close-and-reopen rounds on one simulator. Each new client must get the version answer, and
// the process must still be running at the end.
TEST_F(SimPort, ClientsMayComeAndGo) {
    Launch();
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(client_.Ask("VER"), "QUENDA Z5 V2.14") << "round " << round;
        client_.Close();
        ASSERT_TRUE(client_.Open(sim_->LinkPath().toStdString(), kNormalBaud));
    }
    EXPECT_TRUE(sim_->IsRunning());
}

}  // namespace
}  // namespace sim_test
