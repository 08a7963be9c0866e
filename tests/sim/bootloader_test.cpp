// The simulated bootloader: frames at the download speed, the flash, and its faults.

#include <QFileInfo>
#include <algorithm>
#include <fstream>

#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using namespace std::chrono_literals;

// Drives the simulator's bootloader over a serial client, frame by frame, and checks each answer
// against the ACK, NAK or data frame it expects. Most tests start the simulator already in its
// bootloader through SimBootloader and exchange sync, identify, erase, program, verify and start
// frames at the download speed. Where a test passes a flash file, it reads that file back while
// the simulator still runs to check which bytes were programmed or erased. Parameterised suites
// repeat the identification check and a whole download across targets and options. The remaining
// tests switch on the simulator's fault options one at a time: NAKed, dropped or split answers,
// noise, wrong speed, vanishing and data in place of an ACK.
constexpr uint32_t kFlashBase = 0x08000000;
// File offset of the application base is kAppBase - kFlashBase = 0x10000; the tests below read
// flash files at that offset.
constexpr uint32_t kAppBase = 0x08010000;

// Bytes follow seed + 7*i and wrap modulo 256, so Pattern(3, 0x31) gives 31 38 3F; neighbouring
// bytes always differ, which makes a shifted or missing record visible.
Bytes Pattern(size_t count, uint8_t seed) {
    Bytes b(count);
    for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

Bytes Slice(const Bytes& b, size_t at, size_t count) {
    // A range running past the end gives an empty result rather than throwing, so a short flash
    // file shows up as a failed comparison instead of a crash.
    if (at + count > b.size()) return {};
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// Most significant byte first: 0x0376E6E7 becomes 03 76 E6 E7, the order the CRC entry is stored
// in flash.
Bytes MsbFirst(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

class SimBootloader : public SimTest {
  protected:
    // Starts the simulator already in its bootloader, with the client at the download speed.
    void LaunchBootloader(QStringList args = {}) {
        // args is taken by value, so the caller's list is left unchanged by the added option.
        args << "--bootloader";
        Launch(args, kDownloadBaud);
    }
};

TEST_F(SimBootloader, FlashCommandLeadsToTheBootloaderAtTheDownloadSpeed) {
    // Each pass launches its own simulator and stops it at the end, so the second command starts
    // from the firmware again.
    for (const char* command : {"FLASH", "FLASH 1"}) {
        SCOPED_TRACE(command);
        Launch();
        EXPECT_FALSE(client_.Ask(command).empty()) << "the firmware answers before it restarts";
        ASSERT_TRUE(client_.SetSpeed(kDownloadBaud));
        // As the updater does: sync frames until the bootloader has come up.
        Bytes answer;
        // Up to 32 tries of 150 ms each leave the firmware about 4.8 s to restart into the
        // bootloader; the loop ends at the first answer of any kind.
        for (int attempt = 0; attempt < 32 && answer.empty(); ++attempt) {
            ASSERT_TRUE(client_.Write(SyncFrame()));
            answer = ReadFrame(client_, nullptr, 150ms);
        }
        EXPECT_EQ(Hex(answer), Hex(AckFrame()));
        EXPECT_EQ(Hex(Exchange(client_, IdentifyFrame())), Hex(DataFrame("F401-BFH")));
        client_.Close();
        sim_->Stop();
    }
}

TEST_F(SimBootloader, AfterFlashTheFirmwareNoLongerAnswers) {
    Launch({"--flash-delay", "0"});
    EXPECT_EQ(client_.Ask("FLASH"), "FLASH OK");
    ASSERT_TRUE(client_.Write("VER\r"));
    // Once the firmware has handed over, a text command at the normal speed gets no line at all.
    EXPECT_TRUE(client_.ReadFor(400ms).empty());
}

TEST_F(SimBootloader, AnswersFramesOnlyAtTheDownloadSpeed) {
    LaunchBootloader();
    // At the normal speed neither a frame nor a text line is answered; only after switching to the
    // download speed does the same sync frame get an ACK.
    ASSERT_TRUE(client_.SetSpeed(kNormalBaud));
    ASSERT_TRUE(client_.Write(SyncFrame()));
    ASSERT_TRUE(client_.Write("\r"));
    EXPECT_TRUE(client_.ReadFor(400ms).empty());
    ASSERT_TRUE(client_.SetSpeed(kDownloadBaud));
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));
}

TEST_F(SimBootloader, DownloadSpeedCanBeChosen) {
    LaunchBootloader({"--download-baud", "115200"});
    // The client still runs at the default download speed, which no longer matches the chosen
    // 115200, so this sync goes unanswered.
    ASSERT_TRUE(client_.Write(SyncFrame()));
    EXPECT_TRUE(client_.ReadFor(400ms).empty());
    ASSERT_TRUE(client_.SetSpeed(115200));
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));
}

struct IdentCase {
    // Extra simulator options for one case; the ident is the text the bootloader must send back in
    // its data frame.
    QStringList args;
    const char* ident;
};

// Lets gtest print a case by its expected ident instead of raw bytes.
void PrintTo(const IdentCase& c, std::ostream* os) { *os << c.ident; }

class SimBootloaderIdent : public SimBootloader, public ::testing::WithParamInterface<IdentCase> {};

TEST_P(SimBootloaderIdent, IdentifiesItselfInADataFrame) {
    LaunchBootloader(GetParam().args);
    const Bytes answer = Exchange(client_, IdentifyFrame());
    EXPECT_EQ(Hex(answer), Hex(DataFrame(GetParam().ident)));
}

INSTANTIATE_TEST_SUITE_P(Targets, SimBootloaderIdent,
                         ::testing::Values(IdentCase{{}, "F401-BFH"},
                                           IdentCase{{"--no-bfh"}, "F401"},
                                           IdentCase{{"--target", "l452"}, "L452-BFH"},
                                           IdentCase{{"--target", "l452", "--no-bfh"}, "L452"},
                                           IdentCase{{"--ident", "L401-BFH"}, "L401-BFH"},
                                           IdentCase{{"--ident", "L401"}, "L401"}),
                         [](const ::testing::TestParamInfo<IdentCase>& info) {
                             // gtest names may hold only letters, digits and underscores, so the
                             // hyphen of "F401-BFH" is dropped; the index keeps the six names
                             // distinct, e.g. "F401BFH_0".
                             std::string name = info.param.ident;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name + "_" + std::to_string(info.index);
                         });

TEST_F(SimBootloader, TakesTheProtocolsExampleFramesByteForByte) {
    const std::string flash = TempPath("flash.bin");
    LaunchBootloader({"--flash", QString::fromStdString(flash)});
    const Bytes examples[] = {
        {0x02, 0x01, 0x06, 0x06, 0x03},                                           // sync
        {0x02, 0x05, 0xA1, 0x30, 0x34, 0x30, 0x34, 0xA1, 0x03},                   // erase 4 from 4
        {0x02, 0x0D, 0xA9, 0x30, 0x38, 0x30, 0x31, 0x30, 0x30, 0x31, 0x30, 0x31,  // text program
         0x32, 0x41, 0x42, 0xA1, 0x03},
        {0x02, 0x07, 0xA6, 0x08, 0x01, 0x00, 0x10, 0x12, 0xAB, 0x06, 0x03},  // raw, same bytes
    };
    for (const Bytes& frame : examples)
        EXPECT_EQ(Hex(Exchange(client_, frame)), Hex(AckFrame())) << Hex(frame);
    // The default F401 flash file is 512 KiB, and the two programmed bytes must sit 16 past the
    // application base's offset 0x10000; the bytes right after them stay erased.
    const Bytes image = ReadFileBytes(flash);
    ASSERT_EQ(image.size(), 512u * 1024u);
    EXPECT_EQ(Hex(Slice(image, 0x10010, 2)), "12AB");
    EXPECT_EQ(Hex(Slice(image, 0x10012, 2)), "FFFF");
}

// One target and mode: erase arguments, region and CRC entry as the updater uses them.
struct Layout {
    // Used only to name the test instance.
    const char* name;
    QStringList args;
    bool bootloader;
    // Sector or page count and first index for the erase frame that clears this layout's region.
    unsigned eraseCount, eraseFirst;
    // base is where the image is programmed and verify starts; regionEnd is the first address past
    // the region, where the CRC entry ends.
    uint32_t base, regionEnd;
    // When set, four zero bytes precede the four CRC bytes, making the entry eight bytes long.
    bool eightByteCrc;
    // Expected size of the flash file, which covers the whole flash from kFlashBase.
    size_t flashSize;
    // Selects RawProgramFrame over TextProgramFrame for every program step.
    bool raw;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class SimBootloaderDownload : public SimBootloader, public ::testing::WithParamInterface<Layout> {};

// A whole download as the updater does it: records from base+16 on, then the record at the
// base, then the CRC entry; then verify. The flash file then holds exactly that.
TEST_P(SimBootloaderDownload, ProgramsAndVerifiesIntoTheFlashFile) {
    const Layout& l = GetParam();
    const std::string flash = TempPath("flash.bin");
    QStringList args = l.args;
    args << "--flash" << QString::fromStdString(flash);
    LaunchBootloader(args);

    // Records start at offsets 16, 32, ... 992; the last one is 1000 - 992 = 8 bytes, and the
    // record at offset 0 follows after the loop.
    const Bytes image = Pattern(1000, 0x31);  // 62 records of 16 and one of 8
    ASSERT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));
    ASSERT_EQ(Hex(Exchange(client_, EraseFrame(l.eraseCount, l.eraseFirst))), Hex(AckFrame()));
    auto program = [&](uint32_t address, const Bytes& data) {
        return Exchange(client_,
                        l.raw ? RawProgramFrame(address, data) : TextProgramFrame(address, data));
    };
    for (size_t at = 16; at < image.size(); at += 16) {
        const Bytes data = Slice(image, at, std::min<size_t>(16, image.size() - at));
        ASSERT_EQ(Hex(program(l.base + static_cast<uint32_t>(at), data)), Hex(AckFrame())) << at;
    }
    ASSERT_EQ(Hex(program(l.base, Slice(image, 0, 16))), Hex(AckFrame()));
    // For F401 the entry is the four CRC bytes at 0x08080000 - 4 = 0x0807FFFC; for L452 it is
    // eight bytes at 0x08040000 - 8 = 0x0803FFF8.
    Bytes crcEntry = l.eightByteCrc ? Bytes{0, 0, 0, 0} : Bytes{};
    const Bytes crc = MsbFirst(Crc32Mpeg2(image));
    crcEntry.insert(crcEntry.end(), crc.begin(), crc.end());
    ASSERT_EQ(Hex(program(l.regionEnd - static_cast<uint32_t>(crcEntry.size()), crcEntry)),
              Hex(AckFrame()));
    // Verify covers [base, base + 1000), the image length; one byte less gives a different CRC and
    // must be refused.
    EXPECT_EQ(Hex(Exchange(client_, VerifyFrame(l.base, l.base + 1000))), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, VerifyFrame(l.base, l.base + 999))), Hex(NakFrame()))
        << "a range one byte short has another CRC";

    // Readable at once, while the simulator still runs.
    const Bytes file = ReadFileBytes(flash);
    ASSERT_EQ(file.size(), l.flashSize);
    // 0x10000 for the application layouts and 0 for the bootloader layouts.
    const size_t offset = l.base - kFlashBase;
    EXPECT_EQ(Hex(Slice(file, offset, image.size())), Hex(image));
    // The bytes after the image were never programmed, so they must still read as erased.
    EXPECT_EQ(Hex(Slice(file, offset + image.size(), 4)), "FFFFFFFF");
    // regionEnd - kFlashBase - entry size is the entry's file offset, e.g. 0x80000 - 4 = 0x7FFFC
    // for F401.
    EXPECT_EQ(Hex(Slice(file, l.regionEnd - kFlashBase - crcEntry.size(), crcEntry.size())),
              Hex(crcEntry));

    // The start command returns to the firmware at the normal speed.
    EXPECT_EQ(Hex(Exchange(client_, StartFrame())), Hex(AckFrame()));
    // After the start frame the client must go back to the normal speed itself before the firmware
    // can answer.
    ASSERT_TRUE(client_.SetSpeed(kNormalBaud));
    EXPECT_EQ(client_.Ask("VER"), "QUENDA Z5 V2.14");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Targets, SimBootloaderDownload,
    ::testing::Values(
        //     name           options                            boot  erase   base        end         8-byte CRC  flash size  raw
        Layout{"F401AppText", {"--no-bfh"},                      false, 4, 4,  kAppBase,   0x08080000, false, 512 * 1024, false},
        Layout{"F401AppRaw",  {},                                false, 4, 4,  kAppBase,   0x08080000, false, 512 * 1024, true},
        Layout{"F401Boot",    {},                                true,  1, 0,  kFlashBase, 0x08004000, false, 512 * 1024, true},
        Layout{"L452AppText", {"--target", "l452"},              false, 96, 32, kAppBase,  0x08040000, true,  256 * 1024, false},
        Layout{"L452AppRaw",  {"--target", "l452"},              false, 96, 32, kAppBase,  0x08040000, true,  256 * 1024, true},
        Layout{"L452Boot",    {"--target", "l452", "--no-bfh"},  true,  8, 0,  kFlashBase, 0x08004000, true,  256 * 1024, false}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(SimBootloader, CrcCheckValueOfTheDigits) {
    // "123456789" has the CRC-32/MPEG-2 0x0376E6E7; stored at the region's end it verifies.
    for (const char* target : {"f401", "l452"}) {
        SCOPED_TRACE(target);
        LaunchBootloader({"--target", target});
        // Four bytes before each target's region end, matching the application layouts of the
        // download table.
        const uint32_t crcAt = std::string(target) == "f401" ? 0x0807FFFC : 0x0803FFFC;
        EXPECT_EQ(Hex(Exchange(client_, RawProgramFrame(kAppBase, ToBytes("123456789")))),
                  Hex(AckFrame()));
        // The four bytes at crcAt are still erased, so the computed CRC of the digits cannot match
        // and the range is refused.
        EXPECT_EQ(Hex(Exchange(client_, VerifyFrame(kAppBase, kAppBase + 9))), Hex(NakFrame()))
            << "no CRC stored yet";
        EXPECT_EQ(Hex(Exchange(client_, RawProgramFrame(crcAt, {0x03, 0x76, 0xE6, 0xE7}))),
                  Hex(AckFrame()));
        EXPECT_EQ(Hex(Exchange(client_, VerifyFrame(kAppBase, kAppBase + 9))), Hex(AckFrame()));
        client_.Close();
        sim_->Stop();
    }
}

TEST_F(SimBootloader, ProgramsOnlyErasedBytes) {
    LaunchBootloader();
    EXPECT_EQ(Hex(Exchange(client_, TextProgramFrame(kAppBase, {0x11, 0x22}))), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, TextProgramFrame(kAppBase, {0x11, 0x22}))), Hex(AckFrame()))
        << "the same bytes again (a repeat after a lost answer) change nothing";
    EXPECT_EQ(Hex(Exchange(client_, TextProgramFrame(kAppBase + 1, {0x22, 0x33}))), Hex(AckFrame()))
        << "0x22 stays 0x22, 0x33 goes into an erased byte";
    // 0x10 only clears a bit of the stored 0x11, yet it is refused: a byte takes a value only
    // while erased or when it already holds that value.
    EXPECT_EQ(Hex(Exchange(client_, TextProgramFrame(kAppBase, {0x10}))), Hex(NakFrame()));
    // Erasing one sector from index 4, which starts at kAppBase, frees the byte again.
    EXPECT_EQ(Hex(Exchange(client_, EraseFrame(1, 4))), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, TextProgramFrame(kAppBase, {0x10}))), Hex(AckFrame()));
}

TEST_F(SimBootloader, RefusedFramesGetNak) {
    LaunchBootloader({"--no-bfh"});
    Bytes badCheck = SyncFrame();
    // Index 3 of the sync frame is its check byte; flipping one bit makes it disagree with the
    // rest of the frame.
    badCheck[3] ^= 0x40;
    Bytes lowerCase = TextProgramFrame(kAppBase, {0xAB});
    // A frame ends with its check byte and ETX, so size - 3 is the last hex digit and size - 2 the
    // check byte, adjusted by the same XOR difference.
    lowerCase[lowerCase.size() - 3] = 'b';  // "AB" becomes "Ab", with a matching check byte
    lowerCase[lowerCase.size() - 2] ^= 'B' ^ 'b';
    // Each frame is well formed except for the one thing its comment names, so any ACK points at
    // that single rule.
    const Bytes cases[] = {
        badCheck,
        RawProgramFrame(kAppBase, {0x01}),     // raw form without -BFH
        TextProgramFrame(0x08080000, {0x01}),  // past the flash
        TextProgramFrame(0x07FFFFFF, {0x01, 0x02}),
        lowerCase,
        EraseFrame(5, 4),  // sectors 4..8 of 8
        EraseFrame(0, 0),
        MakeFrame(0xA1, ToBytes("0404X")),
        MakeFrame(0xA9, ToBytes("0801000012A")),  // half a byte
        VerifyFrame(0x08020000, 0x08020010),      // no image base
        VerifyFrame(kAppBase, 0x0807FFFD),        // into the CRC itself
        VerifyFrame(kAppBase, kAppBase),          // empty
        MakeFrame(0x06, {0x00}),                  // sync with a payload
        MakeFrame(0x55),                          // unknown command
    };
    for (const Bytes& frame : cases)
        EXPECT_EQ(Hex(Exchange(client_, frame)), Hex(NakFrame())) << Hex(frame);
}

TEST_F(SimBootloader, PageEraseOfTheL452) {
    LaunchBootloader({"--target", "l452"});
    // Pages 32 to 127 and pages 0 to 7 are both accepted, page 127 alone is accepted, and 97 pages
    // from 32 would run one past page 127.
    EXPECT_EQ(Hex(Exchange(client_, EraseFrame(96, 32))), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, EraseFrame(8, 0))), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, EraseFrame(1, 127))), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, EraseFrame(97, 32))), Hex(NakFrame()));
    // 0x0803FFFF is the last byte of the 256 KiB L452 flash; one byte further is refused.
    EXPECT_EQ(Hex(Exchange(client_, TextProgramFrame(0x0803FFFF, {0x01}))), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, TextProgramFrame(0x08040000, {0x01}))), Hex(NakFrame()));
}

TEST_F(SimBootloader, EraseCoversExactlyItsSectors) {
    const std::string flash = TempPath("flash.bin");
    LaunchBootloader({"--flash", QString::fromStdString(flash)});
    // Program the last byte of sector 3 and the first of sector 4, then erase sector 4 only.
    ASSERT_EQ(Hex(Exchange(client_, RawProgramFrame(0x0800FFFF, {0x00, 0x00}))), Hex(AckFrame()));
    ASSERT_EQ(Hex(Exchange(client_, RawProgramFrame(0x0807FFFF, {0x00}))), Hex(AckFrame()));
    ASSERT_EQ(Hex(Exchange(client_, EraseFrame(1, 4))), Hex(AckFrame()));
    // The file is read again after each erase, as the simulator writes changes through while it
    // runs.
    Bytes file = ReadFileBytes(flash);
    EXPECT_EQ(Hex(Slice(file, 0xFFFF, 2)), "00FF");
    EXPECT_EQ(file.at(0x7FFFF), 0x00) << "sector 7 untouched";
    // Three sectors from 5 cover sectors 5, 6 and 7, so the last byte of the flash is erased while
    // sector 3 keeps its zero.
    ASSERT_EQ(Hex(Exchange(client_, EraseFrame(3, 5))), Hex(AckFrame()));
    file = ReadFileBytes(flash);
    EXPECT_EQ(file.at(0x7FFFF), 0xFF);
    EXPECT_EQ(file.at(0xFFFF), 0x00) << "sector 3 untouched";
}

TEST_F(SimBootloader, FindsFramesAfterGarbage) {
    LaunchBootloader();
    // The garbage holds an ETX and other bytes before the real STX; the bootloader must skip them
    // and still answer the sync.
    Bytes noisy{0xFF, 0x00, 0x03, 0x55};
    const Bytes sync = SyncFrame();
    noisy.insert(noisy.end(), sync.begin(), sync.end());
    EXPECT_EQ(Hex(Exchange(client_, noisy)), Hex(AckFrame()));

    // An STX whose frame has no ETX where its LEN says: not a frame, and no answer.
    ASSERT_TRUE(client_.Write(Bytes{0x02, 0x01, 0x06, 0x06, 0x07}));
    EXPECT_TRUE(client_.ReadFor(300ms).empty());
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));

    // A frame cut short is given up after a while, and the next one is taken.
    ASSERT_TRUE(client_.Write(Bytes{0x02, 0x09, 0xAC}));
    EXPECT_TRUE(client_.ReadFor(300ms).empty());
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));

    // A raw frame may carry STX and ETX among its data.
    EXPECT_EQ(Hex(Exchange(client_, RawProgramFrame(kAppBase, {0x02, 0x03, 0x02, 0x03}))),
              Hex(AckFrame()));
}

TEST_F(SimBootloader, FrameFaultsCountFromTheEntry) {
    // Frames are numbered from 1 after entering the bootloader: frame 2 gets a NAK, frame 3 no
    // answer, frame 5 a NAK, and frames 1, 4 and 6 an ACK.
    LaunchBootloader({"--nak-frame", "2", "--drop-frame", "3", "--nak-frame", "5"});
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(NakFrame()));
    ASSERT_TRUE(client_.Write(SyncFrame()));
    EXPECT_TRUE(client_.ReadFor(400ms).empty());
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(NakFrame()));
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));
}

TEST_F(SimBootloader, NakedFrameIsNotCarriedOut) {
    const std::string flash = TempPath("flash.bin");
    LaunchBootloader(
        {"--nak-frame", "1", "--drop-frame", "2", "--flash", QString::fromStdString(flash)});
    EXPECT_EQ(Hex(Exchange(client_, RawProgramFrame(kAppBase, {0x42}))), Hex(NakFrame()));
    // 0x10000 is the file offset of kAppBase; the NAKed write left it erased.
    EXPECT_EQ(ReadFileBytes(flash).at(0x10000), 0xFF);
    ASSERT_TRUE(client_.Write(RawProgramFrame(kAppBase, {0x43})));
    EXPECT_TRUE(client_.ReadFor(400ms).empty());
    EXPECT_EQ(ReadFileBytes(flash).at(0x10000), 0x43) << "a dropped answer still did its work";
}

TEST_F(SimBootloader, DataWhereAnAckBelongs) {
    LaunchBootloader({"--data-for-ack"});
    // With this option a sync gets the identification data frame and an identify gets an ACK,
    // while a refused frame, here an erase of nine sectors from 0 on the eight-sector F401, still
    // gets a NAK.
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(DataFrame("F401-BFH")));
    EXPECT_EQ(Hex(Exchange(client_, IdentifyFrame())), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, EraseFrame(9, 0))), Hex(NakFrame()));
}

TEST_F(SimBootloader, WrongSpeedAnswersOnlyOffTheDownloadSpeed) {
    // With --wrong-speed the bootloader listens at the normal speed, so the download speed meets
    // silence.
    LaunchBootloader({"--wrong-speed"});
    ASSERT_TRUE(client_.Write(SyncFrame()));
    EXPECT_TRUE(client_.ReadFor(400ms).empty());
    ASSERT_TRUE(client_.SetSpeed(kNormalBaud));
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));
}

TEST_F(SimBootloader, NoiseComesBeforeTheFrameWithoutFrameBytes) {
    // A fixed seed keeps the noise the same on every run; at least three noise bytes arrive before
    // each ACK, none of them STX or ETX, so they cannot be mistaken for a frame.
    LaunchBootloader({"--noise", "--seed", "11"});
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(client_.Write(SyncFrame()));
        Bytes before;
        EXPECT_EQ(Hex(ReadFrame(client_, &before)), Hex(AckFrame()));
        EXPECT_GE(before.size(), 3u);
        for (uint8_t b : before) EXPECT_TRUE(b != 0x02 && b != 0x03) << Hex(before);
    }
}

TEST_F(SimBootloader, SplitFramesArriveWhole) {
    // The answer is sent in pieces of 2 bytes; ReadFrame must still collect the whole frame.
    LaunchBootloader({"--split", "2"});
    EXPECT_EQ(Hex(Exchange(client_, IdentifyFrame())), Hex(DataFrame("F401-BFH")));
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));
}

TEST_F(SimBootloader, DroppedAnswersIncludeFrames) {
    // The first answer is dropped even though it is a frame, not a text line.
    LaunchBootloader({"--drop-answers", "1"});
    ASSERT_TRUE(client_.Write(SyncFrame()));
    EXPECT_TRUE(client_.ReadFor(400ms).empty());
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));
}

TEST_F(SimBootloader, VanishesAfterTheGivenFrame) {
    LaunchBootloader({"--vanish-after", "2"});
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, SyncFrame())), Hex(AckFrame())) << "the N-th is still answered";
    // The simulator exits on its own after answering frame 2, and removes its link to the serial
    // port.
    EXPECT_TRUE(sim_->WaitForExit(5000));
    EXPECT_FALSE(QFileInfo(sim_->LinkPath()).isSymLink());
}

TEST_F(SimBootloader, WireTimeKeepsTheFrames) {
    LaunchBootloader({"--wire-time"});
    EXPECT_EQ(Hex(Exchange(client_, IdentifyFrame())), Hex(DataFrame("F401-BFH")));
    // A 200-byte payload paced at the line's real byte time still arrives as one frame and is
    // programmed.
    EXPECT_EQ(Hex(Exchange(client_, RawProgramFrame(kAppBase, Pattern(200, 1)))), Hex(AckFrame()));
}

TEST_F(SimBootloader, FlashFilePersistsAcrossRuns) {
    const std::string flash = TempPath("flash.bin");
    const QString flashArg = QString::fromStdString(flash);
    LaunchBootloader({"--target", "l452", "--flash", flashArg});
    // A new L452 flash file is created at once with the launch, 256 KiB of erased bytes.
    const Bytes fresh = ReadFileBytes(flash);
    ASSERT_EQ(fresh.size(), 256u * 1024u);
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), 0xFF), 256 * 1024) << "created erased";
    ASSERT_EQ(Hex(Exchange(client_, RawProgramFrame(kAppBase, ToBytes("123456789")))),
              Hex(AckFrame()));
    // The eight-byte L452 CRC entry at 0x08040000 - 8: four zeros, then the CRC of the digits.
    ASSERT_EQ(
        Hex(Exchange(client_, RawProgramFrame(0x0803FFF8, {0, 0, 0, 0, 0x03, 0x76, 0xE6, 0xE7}))),
        Hex(AckFrame()));
    client_.Close();
    sim_->Stop();

    // Same file, new process: the verify can only pass if the programmed bytes and CRC were kept
    // on disk.
    LaunchBootloader({"--target", "l452", "--flash", flashArg});
    EXPECT_EQ(Hex(Exchange(client_, VerifyFrame(kAppBase, kAppBase + 9))), Hex(AckFrame()));
    EXPECT_EQ(Hex(Exchange(client_, RawProgramFrame(kAppBase, {0x00}))), Hex(NakFrame()))
        << "the bytes are still programmed";
}

TEST_F(SimBootloader, FlashFileOfTheWrongSizeIsRefused) {
    const std::string flash = TempPath("small.bin");
    std::ofstream(flash, std::ios::binary) << std::string(1000, '\xFF');
    // Uses SimProcess directly instead of the fixture, as the start is expected to fail and no
    // client can connect.
    tessaro::test::SimProcess sim({"--bootloader", "--flash", QString::fromStdString(flash)});
    EXPECT_FALSE(sim.Start());
    // The error output must name the file's actual size of 1000 bytes.
    EXPECT_TRUE(sim.StdErr().contains("1000")) << sim.StdErr().toStdString();
    EXPECT_EQ(ReadFileBytes(flash).size(), 1000u) << "the file is left alone";
}

}  // namespace
}  // namespace sim_test
