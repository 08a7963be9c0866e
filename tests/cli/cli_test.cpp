// tessaro-cli end to end against the simulated reader: exit codes, output, and the flash
// the simulated bootloader ends up with.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>

#include "tests/support/sim_process.h"
#include "tests/support/test_env.h"

using tessaro::test::SimProcess;

namespace {

// rc stays -1 when the tool timed out or did not exit normally, so such a run never passes a check
// for exit code 0, 1 or 2.
struct CliRun {
    int rc = -1;
    QString out;
    QString err;
};

// Closing the write channel gives the tool end-of-file on its standard input, so a command that
// reads from it cannot wait forever. After a timeout the process is killed and waited for, so it
// does not outlive the QProcess, and err is set to "timed out".
CliRun Cli(const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    p.start(tessaro::test::ToolPath("TESSARO_CLI"), args);
    p.closeWriteChannel();
    CliRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs the hex generator with the given arguments plus "-o path" and returns the path only when
// the generator exits with 0; otherwise it returns an empty string, which some callers assert on.
QString MakeImage(const QTemporaryDir& dir, const QString& name, const QStringList& args) {
    const QString path = dir.filePath(name);
    QProcess p;
    p.start(tessaro::test::HexgenPath(), args + QStringList{"-o", path});
    p.waitForFinished(30000);
    return p.exitCode() == 0 ? path : QString();
}

// The test's own reading of an Intel HEX file: address -> byte, for comparing flash.
std::map<uint32_t, uint8_t> DecodeHex(const QString& path) {
    std::map<uint32_t, uint8_t> bytes;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return bytes;
    // upper holds the extended linear address from the last type 4 record, shifted up 16 bits;
    // each type 0 data record adds it to its own 16-bit offset, so data at offset 0x0010 after a
    // type 4 record of 0800 lands at 0x08000010.
    uint32_t upper = 0;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        // Eleven characters is the colon plus count, address, type and checksum; shorter lines and
        // lines without the colon are skipped, checksums are not verified, and record types other
        // than 0 and 4 are ignored.
        if (line.size() < 11 || line[0] != ':') continue;
        const QByteArray b = QByteArray::fromHex(line.mid(1));
        const int count = static_cast<uint8_t>(b[0]);
        const uint32_t offset = (static_cast<uint8_t>(b[1]) << 8) | static_cast<uint8_t>(b[2]);
        const int type = static_cast<uint8_t>(b[3]);
        if (type == 4) upper = ((static_cast<uint8_t>(b[4]) << 8) | static_cast<uint8_t>(b[5])) << 16;
        if (type == 0)
            for (int i = 0; i < count; ++i) bytes[upper + offset + i] = static_cast<uint8_t>(b[4 + i]);
    }
    return bytes;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Decoded addresses minus this base give the byte index into the simulator's flash file.
constexpr uint32_t kFlashBase = 0x08000000;

// Each test starts from an isolated environment and gets a fresh temporary directory, which is
// deleted with the fixture.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        tessaro::test::IsolateEnvironment();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

}  // namespace

// Every malformed call must exit with 2 and write something to stderr; every subcommand's --help
// must exit with 0 and print its own usage line on stdout.
TEST_F(CliTest, UsageErrorsExitWithTwoAndHelpWithZero) {
    const std::vector<QStringList> usage = {
        {},
        {"frobnicate"},
        {"send", "--port", "X"},
        {"send", "--port", "X", "--timeout", "soon", "VER"},
        {"update", "file.hex"},
        {"update", "--port", "X", "--target", "f999", "file.hex"},
        {"update", "--port", "X", "--kelto", "5", "file.hex"},
        {"hex-info", "a.hex", "b.hex"},
        {"endurance", "sideways", "--port", "X"},
        {"ports", "--bogus"},
    };
    for (const auto& args : usage) {
        const CliRun r = Cli(args);
        EXPECT_EQ(r.rc, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(' ').toStdString();
    }
    for (const QString cmd : {"ports", "send", "monitor", "update", "hex-info", "endurance"}) {
        const CliRun r = Cli({cmd, "--help"});
        EXPECT_EQ(r.rc, 0) << cmd.toStdString();
        EXPECT_TRUE(r.out.contains("Usage: tessaro-cli " + cmd)) << r.out.toStdString();
    }
}

// The plain listing must have the simulator's port name as a whole line; the verbose one must also
// show the link path.
TEST_F(CliTest, PortsListsTheSimulatedReader) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    const CliRun r = Cli({"ports"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.out.split('\n').contains(sim.PortName())) << r.out.toStdString();
    const CliRun v = Cli({"ports", "--verbose"});
    EXPECT_TRUE(v.out.contains(sim.LinkPath())) << v.out.toStdString();
}

// Each command is shown with its bytes in hex, the answer as well, and the processing time padded
// to five characters.
TEST_F(CliTest, SendPrintsAnswersWithByteProtocolAndTime) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start());
    const CliRun r = Cli({"send", "--port", sim.PortName(), "--verbose", "VER", "RD 5"});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Transmit Byte Protocol: 5645520D")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Transmit Byte Protocol: 524420350D"));
    EXPECT_TRUE(r.out.contains("Receive Byte Protocol:  41414141414141410D"));
    EXPECT_TRUE(r.out.contains(QRegularExpression(R"(Processing time: +[ 0-9]{5} ms)")));
    EXPECT_TRUE(r.out.split('\n').contains("AAAAAAAA"));
    // The port used last is remembered in the tool's own store, never the window's.
    EXPECT_TRUE(QFile::exists(tessaro::test::ConfigHome() + "/Velmora/tessaro-cli.conf"));
    EXPECT_FALSE(QFile::exists(tessaro::test::ConfigHome() + "/Velmora/tessaro.conf"));
    // This call gives no --port, so it only succeeds if the port from the run before was
    // remembered.
    const CliRun again = Cli({"send", "VER"});
    EXPECT_EQ(again.rc, 0) << again.err.toStdString();
}

// Three failures, each with exit 1 and its own message: a reader that never answers, a port that
// cannot be opened, and an update against a reader that never enters its bootloader.
TEST_F(CliTest, FailuresExitWithOne) {
    SimProcess silent({"--silent"});
    ASSERT_TRUE(silent.Start());
    // A 300 ms timeout keeps the no-answer case short.
    const CliRun noAnswer = Cli({"send", "--port", silent.PortName(), "--timeout", "300", "VER"});
    EXPECT_EQ(noAnswer.rc, 1);
    EXPECT_TRUE(noAnswer.err.contains("No answer")) << noAnswer.err.toStdString();

    const CliRun noPort = Cli({"send", "--port", "NO_SUCH_PORT", "VER"});
    EXPECT_EQ(noPort.rc, 1);
    EXPECT_TRUE(noPort.err.contains("Faild to open NO_SUCH_PORT")) << noPort.err.toStdString();

    const QString image = MakeImage(dir, "app.hex", {"--target", "f401", "--size", "1024"});
    const CliRun noBootloader = Cli({"update", "--port", silent.PortName(), image});
    EXPECT_EQ(noBootloader.rc, 1);
    EXPECT_TRUE(noBootloader.err.contains("Failed connect to reader!")) << noBootloader.err.toStdString();
}

// The generated image must be reported as good with its data size and CRC; the same file must fail
// once a record is damaged or once it is checked against the bootloader region.
TEST_F(CliTest, HexInfoDescribesGoodAndBadFiles) {
    const QString image = MakeImage(dir, "app.hex", {"--target", "l452", "--size", "4096"});
    ASSERT_FALSE(image.isEmpty());
    const CliRun good = Cli({"hex-info", "--target", "l452", image});
    EXPECT_EQ(good.rc, 0) << good.err.toStdString();
    EXPECT_TRUE(good.out.contains("Result:    HEX_OK"));
    EXPECT_TRUE(good.out.contains("Data size: 4096 bytes"));
    EXPECT_TRUE(good.out.contains(QRegularExpression("CRC:       0x[0-9A-F]{8}\n")));

    // Lower-case digits in line 3 make that record bad.
    QByteArray text = ReadAll(image);
    QList<QByteArray> lines = text.split('\n');
    lines[2] = lines[2].toLower();
    const QString bad = dir.filePath("bad.hex");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.join('\n'));
    f.close();
    const CliRun r = Cli({"hex-info", "--target", "l452", bad});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.contains("HEX_BAD_RECORD at line 3")) << r.out.toStdString();

    const CliRun wrongRegion = Cli({"hex-info", "--target", "l452", "--bootloader", image});
    EXPECT_EQ(wrongRegion.rc, 1);
    EXPECT_TRUE(wrongRegion.out.contains("HEX_BAD_ADDRESS"));
}

// After a good update every byte of the image must be in the flash file at its address minus
// kFlashBase, and the region's CRC bytes must have been written. A second file without its end
// record must be refused before anything is erased.
TEST_F(CliTest, UpdateProgramsTheFlashAndABadFileErasesNothing) {
    const QString flash = dir.filePath("flash.bin");
    SimProcess sim({"--flash", flash});
    ASSERT_TRUE(sim.Start());
    const QString image = MakeImage(dir, "app.hex", {"--target", "f401", "--size", "3000"});
    ASSERT_FALSE(image.isEmpty());

    const CliRun r = Cli({"update", "--port", sim.PortName(), image});
    ASSERT_EQ(r.rc, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Programming complete"));

    const QByteArray programmed = ReadAll(flash);
    // The flash file must be large enough for the CRC check at 0x7FFFC below to read four bytes.
    ASSERT_GE(programmed.size(), 0x80000);
    for (const auto& [address, value] : DecodeHex(image))
        ASSERT_EQ(static_cast<uint8_t>(programmed[address - kFlashBase]), value)
            << std::hex << address;
    // The CRC entry sits in the region's last four bytes.
    EXPECT_NE(programmed.mid(0x7FFFC, 4), QByteArray(4, '\xFF'));

    QByteArray text = ReadAll(image);
    // Cutting at the end record drops it and everything after it.
    text.truncate(text.lastIndexOf(":00000001FF"));  // no end record
    const QString noEnd = dir.filePath("noend.hex");
    QFile f(noEnd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    const CliRun bad = Cli({"update", "--port", sim.PortName(), noEnd});
    EXPECT_EQ(bad.rc, 1);
    EXPECT_TRUE(bad.out.contains("Programming faild")) << bad.out.toStdString();
    // Comparing with the state after the good update shows that the refused file left the flash
    // unchanged.
    EXPECT_EQ(ReadAll(flash), programmed) << "a refused file must not erase anything";
}

// The simulator reports one target while the update asks for another, so the tool must stop before
// programming.
TEST_F(CliTest, WrongTargetIsRefused) {
    SimProcess sim({"--target", "l452"});
    ASSERT_TRUE(sim.Start());
    const QString image = MakeImage(dir, "app.hex", {"--target", "f401", "--size", "1024"});
    const CliRun r = Cli({"update", "--port", sim.PortName(), "--target", "f401", image});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains("Wrong target selected !")) << r.err.toStdString();
}

// Both readers get the same image in one run; their flash files must be identical and non-blank at
// 0x10000, and each port must have an OK row in the result table.
TEST_F(CliTest, TwoReadersUpdatedInParallel) {
    const QString flashA = dir.filePath("a.bin");
    const QString flashB = dir.filePath("b.bin");
    SimProcess a({"--flash", flashA});
    SimProcess b({"--flash", flashB});
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    const QString image = MakeImage(dir, "app.hex", {"--target", "f401", "--size", "2048"});
    const CliRun r = Cli({"update", "--port", a.PortName(), "--port", b.PortName(), image});
    ASSERT_EQ(r.rc, 0) << r.out.toStdString() << r.err.toStdString();
    for (const QString& port : {a.PortName(), b.PortName()})
        EXPECT_TRUE(r.out.contains(QRegularExpression(port + R"( +OK +[0-9.]+ s +Programming complete)")))
            << r.out.toStdString();
    EXPECT_EQ(ReadAll(flashA), ReadAll(flashB));
    EXPECT_NE(ReadAll(flashA).mid(0x10000, 16), QByteArray(16, '\xFF'));

    // One reader failing makes the whole run fail, and the table says which.
    b.Stop();
    // With b stopped, a must still report OK, b FAILED, and the exit code must be 1.
    const CliRun oneGone = Cli({"update", "--port", a.PortName(), "--port", b.PortName(), image});
    EXPECT_EQ(oneGone.rc, 1);
    EXPECT_TRUE(oneGone.out.contains(QRegularExpression(a.PortName() + " +OK")));
    EXPECT_TRUE(oneGone.out.contains(QRegularExpression(b.PortName() + " +FAILED")));
}

TEST_F(CliTest, EnduranceReadRunsToItsSummary) {
    SimProcess sim({"--rd-fail", "5:2"});
    ASSERT_TRUE(sim.Start());
    // Allows two minutes instead of the default one; any failed read makes the run exit with 1,
    // and the summary must count the failures and give a total time.
    const CliRun r = Cli({"endurance", "read", "--port", sim.PortName()}, 120000);
    EXPECT_EQ(r.rc, 1) << "two failed reads";
    EXPECT_TRUE(r.out.contains("Fehlgeschlagene Leseversuche: 2")) << r.out.toStdString();
    EXPECT_EQ(r.out.count("RD  5 -> "), 3);
    EXPECT_TRUE(r.out.contains("Gesamtzeit:"));
}
