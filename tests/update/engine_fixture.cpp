/*
 * Implements the engine test fixture and its helpers: decoding the two kinds of program frame a
 * scripted reader receives, picking status values and command bytes out of lists, and a scripted
 * bootloader that accepts everything. SetUp wires reader, port, link and engine in that order, and
 * TearDown takes them down in reverse. Tests then either start only the download half with
 * StartDownloadOnly or drive a whole update, and read the dialog queue through RunToEnd or
 * NextStatus.
 */
#include "tests/update/engine_fixture.h"

#include <QFile>

#include "serial/serial_port.h"
#include "tests/support/test_env.h"

namespace tessaro::test {
namespace {

// Only digits and upper-case A to F count. Lower-case letters give -1, which makes a text frame
// undecodable.
int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<ProgramFrame> DecodeProgramFrame(const ReceivedFrame& frame) {
    ProgramFrame out;
    const auto& p = frame.payload;
    // Command 0xA6 carries binary: a 4-byte big-endian address, then the data bytes.
    if (frame.cmd == 0xA6) {
        if (p.size() < 4) return std::nullopt;
        out.address = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        out.data.assign(p.begin() + 4, p.end());
        return out;
    }
    // Command 0xA9 carries the same layout as pairs of hex characters, so it needs an even length
    // and at least 8 characters for the address. For example, 08010000AB gives address 0x08010000
    // and one data byte 0xAB.
    if (frame.cmd != 0xA9 || p.size() < 8 || p.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < p.size(); i += 2) {
        const int hi = HexValue(p[i]), lo = HexValue(p[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    out.address = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    out.data.assign(bytes.begin() + 4, bytes.end());
    return out;
}

std::vector<uintptr_t> Statuses(const std::vector<platform::Message>& messages) {
    std::vector<uintptr_t> out;
    for (const auto& m : messages)
        if (m.msg == platform::WM_DOWNLOAD_STATUS) out.push_back(m.wParam);
    return out;
}

std::vector<uint8_t> Commands(const std::vector<ReceivedFrame>& frames) {
    std::vector<uint8_t> out;
    for (const auto& f : frames) out.push_back(f.cmd);
    return out;
}

size_t CountCommand(const std::vector<ReceivedFrame>& frames, uint8_t cmd) {
    size_t n = 0;
    for (const auto& f : frames) n += f.cmd == cmd;
    return n;
}

ScriptedReader::FrameHandler AgreeableBootloader(const std::string& identity, FrameOverride override) {
    // Identity and override are captured by value, so the handler stays valid after the caller's
    // arguments are gone.
    return [identity, override](const ReceivedFrame& frame, int index) -> Reply {
        if (override) {
            // An override that returns a reply wins; returning nullopt falls through to the
            // default answers.
            if (auto reply = override(frame, index)) return *reply;
        }
        if (frame.cmd == 0xAC) return ScriptedReader::Data(identity);
        return ScriptedReader::Ack();
    };
}

void UpdateEngineTest::SetUp() {
    IsolateEnvironment();
    reader = std::make_unique<ScriptedReader>("ENGINE");
    QString reason;
    // The port opens on the reader's own port name and becomes the main link's handle.
    port = ComHandle(SerialPort::Open(reader->PortName(), &reason));
    ASSERT_TRUE(port) << reason.toStdString();
    mainLink = std::make_unique<CComLink>(nullptr, nullptr);
    mainLink->m_hCom = port;
    engine = std::make_unique<update::CUpdateEngine>(*mainLink, &dialog, &parent);
}

void UpdateEngineTest::TearDown() {
    // Torn down in reverse of SetUp: the engine refers to the link, and the link's read thread
    // must stop before the link and its port go.
    engine.reset();
    if (mainLink) mainLink->StopReadThread();
    mainLink.reset();
    port.reset();
    reader.reset();
}

QString UpdateEngineTest::WriteFile(const std::string& text, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    return path;
}

void UpdateEngineTest::StartDownloadOnly(const QString& path) {
    engine->m_fileUpdate.setFileName(path);
    ASSERT_TRUE(engine->m_fileUpdate.open(QIODevice::ReadOnly));
    // The same order as a successful entry: file open first, then the link's download read thread,
    // then the download thread.
    engine->m_link.StartDownloadReadThread();
    ASSERT_TRUE(engine->StartDownloadThread());
}

std::vector<platform::Message> UpdateEngineTest::RunToEnd(int timeoutMs) {
    std::vector<platform::Message> out;
    for (;;) {
        auto m = dialog.Get(static_cast<uint32_t>(timeoutMs));
        if (!m) {
            ADD_FAILURE() << "the download thread did not end";
            break;
        }
        out.push_back(*m);
        // The end message is kept in the result too.
        if (m->msg == platform::WM_DOWNLOAD_EVENT && m->wParam == 198) break;
    }
    engine->StopDownload();
    return out;
}

std::optional<uintptr_t> UpdateEngineTest::NextStatus(int timeoutMs) {
    for (;;) {
        // Each wait starts afresh, so skipping many progress messages can take longer than
        // timeoutMs in total.
        auto m = dialog.Get(static_cast<uint32_t>(timeoutMs));
        if (!m) return std::nullopt;
        if (m->msg == platform::WM_DOWNLOAD_STATUS) return m->wParam;
    }
}

}  // namespace tessaro::test
