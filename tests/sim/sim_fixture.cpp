/*
 * Builds and reads the framed protocol the simulator speaks, and gives the fixture its process and
 * file helpers. Every frame is STX, a length byte, the command, the payload, an XOR check byte and
 * ETX. Payload fields are ASCII hex except in the raw program frame. ReadFrame cuts one frame out
 * of the client's byte stream, and Exchange pairs a write with that read. SimTest::Launch starts
 * one simulator per test and opens client_ on its link, and TempPath gives each test its own file
 * names.
 */
#include "tests/sim/sim_fixture.h"

#include <fstream>
#include <iterator>

namespace sim_test {
namespace {

constexpr uint8_t kStx = 0x02;

// Emits `digits` upper-case hex characters, most significant first, and drops any higher bits.
// AsciiHex(96, 2) gives "60", and AsciiHex(0x08010000, 8) gives "08010000".
Bytes AsciiHex(uint32_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    Bytes out;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(static_cast<uint8_t>(kDigits[(value >> shift) & 0xF]));
    }
    return out;
}

void Append(Bytes* to, const Bytes& more) { to->insert(to->end(), more.begin(), more.end()); }

}  // namespace

const Bytes& AckFrame() {
    static const Bytes frame{0x02, 0x01, 0x06, 0x06, 0x03};
    return frame;
}

const Bytes& NakFrame() {
    static const Bytes frame{0x02, 0x01, 0x15, 0x15, 0x03};
    return frame;
}

// The length byte counts the command plus the payload and is cast to one byte, so payloads must
// stay below 255 bytes. The check byte is the XOR of the command and every payload byte. SyncFrame
// comes out as 02 01 06 06 03, the same bytes as AckFrame.
Bytes MakeFrame(uint8_t command, const Bytes& payload) {
    Bytes frame{kStx, static_cast<uint8_t>(payload.size() + 1), command};
    uint8_t check = command;
    for (uint8_t b : payload) check = static_cast<uint8_t>(check ^ b);
    Append(&frame, payload);
    frame.push_back(check);
    frame.push_back(0x03);
    return frame;
}

Bytes SyncFrame() { return MakeFrame(0x06); }
Bytes IdentifyFrame() { return MakeFrame(0xAC); }
Bytes StartFrame() { return MakeFrame(0xA4); }

Bytes EraseFrame(unsigned count, unsigned first) {
    Bytes payload = AsciiHex(count, 2);
    Append(&payload, AsciiHex(first, 2));
    return MakeFrame(0xA1, payload);
}

Bytes TextProgramFrame(uint32_t address, const Bytes& data) {
    Bytes payload = AsciiHex(address, 8);
    for (uint8_t b : data) Append(&payload, AsciiHex(b, 2));
    return MakeFrame(0xA9, payload);
}

// Sends the address as four big-endian binary bytes followed by the data unchanged, whereas
// TextProgramFrame spells both out in ASCII hex.
Bytes RawProgramFrame(uint32_t address, const Bytes& data) {
    Bytes payload{static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                  static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    Append(&payload, data);
    return MakeFrame(0xA6, payload);
}

Bytes VerifyFrame(uint32_t start, uint32_t end) {
    Bytes payload = AsciiHex(start, 8);
    Append(&payload, AsciiHex(end, 8));
    return MakeFrame(0xA2, payload);
}

Bytes DataFrame(const std::string& text) { return MakeFrame(0xAC, ToBytes(text)); }

// MSB-first CRC-32 with polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no reflection and no
// final XOR, which is the MPEG-2 variant.
uint32_t Crc32Mpeg2(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : data) {
        crc ^= uint32_t{b} << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The first 0x02 byte is taken as the frame start, even if it is line noise. A frame is complete
// when length + 4 bytes are present from that STX: STX, the length byte, `length` bytes of command
// and payload, the check byte and ETX. An ACK with length 1 is therefore 5 bytes. Bytes after the
// frame are returned by ReadUntil but not kept, so they are lost.
Bytes ReadFrame(RawClient& client, Bytes* before, std::chrono::milliseconds timeout) {
    auto frameStart = [](const Bytes& b) {
        for (size_t i = 0; i < b.size(); ++i) {
            if (b[i] == kStx) return i;
        }
        return b.size();
    };
    const Bytes got = client.ReadUntil(
        [&](const Bytes& b) {
            const size_t at = frameStart(b);
            return at + 1 < b.size() && b.size() >= at + b[at + 1] + 4u;
        },
        timeout);
    const size_t at = frameStart(got);
    if (before != nullptr)
        before->assign(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(at));
    // An empty result means time-out or a frame that was cut short.
    if (at + 1 >= got.size() || got.size() < at + got[at + 1] + 4u) return {};
    return Bytes(got.begin() + static_cast<std::ptrdiff_t>(at),
                 got.begin() + static_cast<std::ptrdiff_t>(at + got[at + 1] + 4u));
}

// Empty when the write fails or no whole answer frame arrives.
Bytes Exchange(RawClient& client, const Bytes& frame) {
    if (!client.Write(frame)) return {};
    return ReadFrame(client);
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty stream and so empty bytes; the refusal tests
    // rely on this.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ASSERTs here end only Launch, not the calling test, so callers that go on assume a running
// simulator and an open client.
void SimTest::Launch(const QStringList& args, unsigned baud) {
    sim_ = std::make_unique<tessaro::test::SimProcess>(args);
    QString error;
    ASSERT_TRUE(sim_->Start(&error)) << error.toStdString();
    ASSERT_TRUE(client_.Open(sim_->LinkPath().toStdString(), baud))
        << "cannot open " << sim_->LinkPath().toStdString();
}

// Built from the suite and test names. "Images/Hexgen" with
// "WritesAnImageTheLoaderAccepts/F401App" and "image.hex" gives
// "Images_Hexgen_WritesAnImageTheLoaderAccepts_F401App_image.hex" in the runtime directory.
std::string SimTest::TempPath(const std::string& name) const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = std::string(info->test_suite_name()) + "_" + info->name() + "_" + name;
    for (char& c : stem) {
        if (c == '/') c = '_';  // parameterised tests carry a slash in their names
    }
    return tessaro::test::RuntimeDir().toStdString() + "/" + stem;
}

}  // namespace sim_test
