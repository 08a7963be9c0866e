// Ctrl+C to tessaro-cli update: the tool cancels the update as the dialog's Cancel does,
// takes the port back, and exits with 1 and "Cancelled", never with a success, and the
// reader keeps no startable half image.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "tests/faults/fault_fixture.h"
#include "tests/faults/tool_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_env.h"

namespace tessaro::faults {
namespace {

class CliInterrupt : public testing::Test {
protected:
    void SetUp() override {
        test::IsolateEnvironment();
        ASSERT_TRUE(m_dir.isValid());
        m_flash = m_dir.filePath("flash.bin");
        // 257 program frames: long enough at a delayed answer that an interrupt always
        // lands before the end.
        m_image = MakeImage(m_dir.filePath("app.hex"), {"--target", "f401", "--size", "4096"});
        ASSERT_FALSE(m_image.isEmpty());
    }

    bool ImageBaseErased() const {
        QFile f(m_flash);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray flash = f.readAll();
        return flash.size() == 0x80000 && flash.mid(0x10000, 16) == QByteArray(16, '\xFF') &&
               flash.mid(0x7FFFC, 4) == QByteArray(4, '\xFF');
    }

    QTemporaryDir m_dir;
    QString m_flash;
    QString m_image;
};

TEST_F(CliInterrupt, WhileProgramming) {
    // 20 ms stays well inside the 50 ms the download's sync waits for its answer; a delay
    // as long as that wait would keep a slow build waiting for the target for ever.
    test::SimProcess sim({"--answer-delay", "20", "--flash", m_flash});
    ASSERT_TRUE(sim.Start());
    test::ToolProcess cli;
    ASSERT_TRUE(cli.Start(test::ToolPath("TESSARO_CLI"), {"update", "--port", sim.PortName(), m_image}));
    ASSERT_TRUE(cli.WaitForOutput("Programming target...", 30000)) << cli.Output().toStdString();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(30000), 1) << cli.Output().toStdString();
    EXPECT_TRUE(cli.Output().contains("Update FAILED: Cancelled")) << cli.Output().toStdString();
    EXPECT_FALSE(cli.Output().contains("Programming complete"));
    EXPECT_TRUE(ImageBaseErased());
}

TEST_F(CliInterrupt, DuringTheBootloaderEntry) {
    // The entry cannot be cut short: the download it hands over to is cancelled at once.
    test::SimProcess sim({"--answer-delay", "50", "--verbose", "--flash", m_flash});
    ASSERT_TRUE(sim.Start());
    test::ToolProcess cli;
    ASSERT_TRUE(cli.Start(test::ToolPath("TESSARO_CLI"), {"update", "--port", sim.PortName(), m_image}));
    // the reader has the wake-up: the tool is in the entry
    for (int i = 0; i < 3000 && !sim.StdErr().contains("command \"\""); ++i) usleep(10000);
    ASSERT_TRUE(sim.StdErr().contains("command \"\"")) << sim.StdErr().toStdString();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(30000), 1) << cli.Output().toStdString();
    EXPECT_TRUE(cli.Output().contains("Update FAILED: Cancelled")) << cli.Output().toStdString();
    EXPECT_FALSE(cli.Output().contains("Programming complete"));
    EXPECT_TRUE(ImageBaseErased());
}

}  // namespace
}  // namespace tessaro::faults
