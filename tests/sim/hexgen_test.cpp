// quenda-hexgen: the files follow the loader's rules and, loaded the way the updater loads
// them, program and verify on the simulated bootloader.

#include <QProcess>
#include <map>

#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

// One Intel HEX record after checksum checks; data excludes the count, address, type and checksum
// bytes.
struct HexRecord {
    uint8_t type;
    uint32_t address;  // with the extended linear address applied
    Bytes data;
};

struct HexRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Waits up to 30 s. On time-out the result keeps exitCode -1 and empty output, and an abnormal
// exit such as a crash also reports -1, so tests expecting 0 or 2 fail in either case.
HexRun RunHexgen(const QStringList& args) {
    QProcess p;
    p.start(tessaro::test::HexgenPath(), args);
    HexRun run;
    if (!p.waitForFinished(30000)) return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput().toStdString();
    run.err = p.readAllStandardError().toStdString();
    return run;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not accepted either
}

// Parses strictly; any flaw fails the test with the line at fault.
std::vector<HexRecord> ParseHex(const std::string& text) {
    std::vector<HexRecord> records;
    uint32_t upper = 0;
    size_t lineNo = 0;
    // Lines are split on '\n' only; a final line without a newline is still parsed. A CR before
    // the LF makes the line length even and fails the check below, so the generator must write
    // bare LF line ends.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        // Eleven characters is the shortest record: ':' plus count, two address bytes, type and
        // checksum as ten hex digits. Any whole record has odd length because ':' is followed by
        // digit pairs.
        EXPECT_TRUE(line.size() >= 11 && line[0] == ':' && line.size() % 2 == 1)
            << lineNo << ": " << line;
        // A malformed line is reported above and then skipped, so the lines after it are still
        // checked.
        if (line.size() < 11 || line[0] != ':') continue;
        Bytes b;
        for (size_t i = 1; i + 1 < line.size(); i += 2) {
            const int hi = HexValue(line[i]);
            const int lo = HexValue(line[i + 1]);
            EXPECT_TRUE(hi >= 0 && lo >= 0) << lineNo << ": " << line;
            b.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        // The count field must equal the data length. ":10..." declares 16 data bytes, which with
        // the 5 overhead bytes gives 21 bytes, or 43 characters.
        EXPECT_EQ(b.size(), b[0] + 5u) << lineNo << ": " << line;
        uint8_t sum = 0;
        for (uint8_t v : b) sum = static_cast<uint8_t>(sum + v);
        // The checksum is two's complement, so all bytes including it sum to 0 modulo 256.
        EXPECT_EQ(sum, 0) << "checksum, line " << lineNo;
        // The address is the current upper half plus the 16-bit offset. After a type 4 record with
        // data 08 01, offset 0x1230 gives 0x08011230. A type 4 record itself is stamped with the
        // previous upper value.
        HexRecord r{b[3], upper + b[1] * 256u + b[2], Bytes(b.begin() + 4, b.end() - 1)};
        // Only type 4 changes the upper 16 bits, for the records that follow it.
        if (r.type == 4) upper = (r.data.at(0) * 256u + r.data.at(1)) << 16;
        records.push_back(std::move(r));
    }
    return records;
}

// fillLimit is the address below which BuildDownload pads short records. crcLength is 8 on the
// L452, four zero bytes before the CRC, and 4 on the F401.
struct Region {
    uint32_t base, crcEntry, crcLength, fillLimit;
};

// Bootloader images start at 0x08000000 and application images at 0x08010000. Per the code, the
// fill limit depends only on the target, even for the bootloader region.
Region RegionFor(bool l452, bool bootloader) {
    if (bootloader)
        return {0x08000000, l452 ? 0x08003FF8u : 0x08003FFCu, l452 ? 8u : 4u,
                l452 ? 0x0803FFFCu : 0x0807FFFCu};
    return {0x08010000, l452 ? 0x0803FFF8u : 0x0807FFFCu, l452 ? 8u : 4u,
            l452 ? 0x0803FFFCu : 0x0807FFFCu};
}

struct GenCase {
    const char* name;
    bool l452;
    bool bootloader;
    uint32_t size;
    // Passed to the generator as --record-len.
    unsigned recordLen;
};

void PrintTo(const GenCase& c, std::ostream* os) { *os << c.name; }

class Hexgen : public SimTest, public ::testing::WithParamInterface<GenCase> {
  protected:
    // Writes to a per-test file and keeps stdout in report_ for the CRC check. A non-zero exit is
    // recorded as a failure, but the file is still read, and it may be empty.
    std::string Generate(const GenCase& c, const QString& seed = "1") {
        const std::string file = TempPath("image.hex");
        QStringList args{
            "--target",     c.l452 ? "l452" : "f401",     "--size", QString::number(c.size),
            "--record-len", QString::number(c.recordLen), "--seed", seed,
            "-o",           QString::fromStdString(file)};
        if (c.bootloader) args << "--bootloader";
        const HexRun run = RunHexgen(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        report_ = run.out;
        const Bytes text = ReadFileBytes(file);
        return std::string(text.begin(), text.end());
    }
    // The stdout of the last Generate call.
    std::string report_;
};

TEST_P(Hexgen, WritesAnImageTheLoaderAccepts) {
    const GenCase& c = GetParam();
    const Region region = RegionFor(c.l452, c.bootloader);
    const std::vector<HexRecord> records = ParseHex(Generate(c));
    // At least the extended address, one data record, the type 5 record and the end-of-file
    // record.
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records.front().type, 4) << "an extended linear address comes first";
    EXPECT_EQ(records.back().type, 1);
    EXPECT_TRUE(records.back().data.empty());
    // The start linear address record sits just before end-of-file.
    EXPECT_EQ(records[records.size() - 2].type, 5);

    std::vector<const HexRecord*> data;
    for (const HexRecord& r : records) {
        if (r.type == 0) data.push_back(&r);
    }
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.front()->address, region.base);
    // The base record has exactly 16 bytes, because BuildDownload holds it back and sends it near
    // the end.
    EXPECT_EQ(data.front()->data.size(), 16u) << "the record at the base has 16 bytes";
    // Walks the data records in file order. Each must start where the previous ended, hold at most
    // max(16, recordLen) bytes, and hold at least 16 bytes unless it is last.
    uint32_t next = region.base;
    for (size_t i = 0; i < data.size(); ++i) {
        const HexRecord& r = *data[i];
        ASSERT_EQ(r.address, next) << "records follow each other, record " << i;
        EXPECT_LE(r.data.size(), std::max(16u, c.recordLen));
        if (i + 1 < data.size()) {
            EXPECT_GE(r.data.size(), 16u) << "only the last may be short";
        }
        // A record may not cross a 64 KiB boundary, because the upper address only changes between
        // records. A 16-byte record at 0x0801FFF0 ends at 0x0801FFFF, still under 0x0801.
        EXPECT_EQ(r.address >> 16, (r.address + r.data.size() - 1) >> 16)
            << "crosses 64 KiB at " << i;
        next += static_cast<uint32_t>(r.data.size());
    }
    // The records cover exactly `size` bytes and end no later than the CRC entry.
    EXPECT_EQ(next - region.base, c.size);
    EXPECT_LE(next, region.crcEntry);
}

// The same seed must give a byte-identical file, and another seed a different one.
TEST_P(Hexgen, SameSeedSameFileOtherSeedOtherData) {
    const GenCase& c = GetParam();
    const std::string a = Generate(c, "1");
    EXPECT_EQ(Generate(c, "1"), a);
    EXPECT_NE(Generate(c, "2"), a);
}

// The image as the updater builds it, sent as the updater sends it.
struct Download {
    std::vector<std::pair<uint32_t, Bytes>> entries;  // in programming order
    // CRC-32/MPEG-2 over the data as sent, padding included.
    uint32_t crc = 0;
    // The bytes sent, padding included but not the CRC entry.
    uint32_t dataSize = 0;
};

// Records other than the base are sent in file order. The base record is held back and sent after
// them, just before the CRC entry. For an L452 CRC of 0x12345678, the entry is 00 00 00 00 12 34
// 56 78 at 0x0803FFF8.
Download BuildDownload(const std::vector<HexRecord>& records, const Region& region) {
    Download d;
    Bytes crcInput;
    std::pair<uint32_t, Bytes> held;
    for (const HexRecord& r : records) {
        if (r.type != 0) continue;
        Bytes bytes = r.data;
        if (r.address == region.base) {
            held = {r.address, bytes};
        } else {
            // A short record is padded with 0xFF to 16 bytes unless it lies within 16 bytes of the
            // fill limit. A 3-byte tail at 0x08012700 becomes 16 bytes.
            if (bytes.size() < 16 && r.address + 16 < region.fillLimit) bytes.resize(16, 0xFF);
            d.entries.emplace_back(r.address, bytes);
        }
        // The CRC input keeps file order, base record first, so it runs over the contiguous image
        // from the base upward.
        crcInput.insert(crcInput.end(), bytes.begin(), bytes.end());
        d.dataSize += static_cast<uint32_t>(bytes.size());
    }
    d.entries.push_back(held);
    d.crc = Crc32Mpeg2(crcInput);
    Bytes entry = region.crcLength == 8 ? Bytes{0, 0, 0, 0} : Bytes{};
    for (int shift = 24; shift >= 0; shift -= 8)
        entry.push_back(static_cast<uint8_t>(d.crc >> shift));
    d.entries.emplace_back(region.crcEntry, entry);
    return d;
}

TEST_P(Hexgen, ProgramsAndVerifiesOnTheSimulatedReader) {
    const GenCase& c = GetParam();
    const Region region = RegionFor(c.l452, c.bootloader);
    const std::vector<HexRecord> records = ParseHex(Generate(c));
    const Download d = BuildDownload(records, region);
    char crcText[16];
    // The generator's report must contain this upper-case "0x%08X" form of the CRC, such as
    // "0x1A2B3C4D".
    std::snprintf(crcText, sizeof crcText, "0x%08X", d.crc);
    EXPECT_NE(report_.find(crcText), std::string::npos)
        << "the generator names the CRC: " << report_;

    const std::string flash = TempPath("flash.bin");
    // Runs the simulator as the bootloader at the download rate and saves its flash to a file we
    // read back afterwards.
    Launch({"--bootloader", "--target", c.l452 ? "l452" : "f401", "--flash",
            QString::fromStdString(flash)},
           kDownloadBaud);
    // The erase arguments are fixed per target and region and go into EraseFrame as two ASCII hex
    // digits each. Programming follows only after the erase is acknowledged.
    const unsigned first = c.bootloader ? 0 : (c.l452 ? 32 : 4);
    const unsigned count = c.bootloader ? (c.l452 ? 8 : 1) : (c.l452 ? 96 : 4);
    ASSERT_EQ(Hex(Exchange(client_, EraseFrame(count, first))), Hex(AckFrame()));
    for (const auto& [address, bytes] : d.entries) {
        ASSERT_EQ(Hex(Exchange(client_, RawProgramFrame(address, bytes))), Hex(AckFrame()))
            << address;
    }
    // The verify range ends at base + dataSize, so it covers the padded bytes but not the CRC
    // entry.
    EXPECT_EQ(Hex(Exchange(client_, VerifyFrame(region.base, region.base + d.dataSize))),
              Hex(AckFrame()));

    const Bytes file = ReadFileBytes(flash);
    for (const HexRecord& r : records) {
        if (r.type != 0) continue;
        // The flash file is indexed from 0x08000000, and only each record's own bytes, not its
        // padding, are compared.
        const size_t at = r.address - 0x08000000;
        ASSERT_LE(at + r.data.size(), file.size());
        ASSERT_TRUE(std::equal(r.data.begin(), r.data.end(),
                               file.begin() + static_cast<std::ptrdiff_t>(at)))
            << "flash differs in the record at " << r.address;
    }
}

// Two of the cases fill the region exactly. 0x08010000 + 0x6FFFC reaches the F401 CRC entry at
// 0x0807FFFC, and 0x2FFF8 reaches the L452 entry at 0x0803FFF8. 70000 bytes from 0x08010000 run
// past 0x08020000, so the image needs a second upper address.
INSTANTIATE_TEST_SUITE_P(Images, Hexgen,
                         ::testing::Values(GenCase{"F401App", false, false, 10000, 16},
                                           GenCase{"F401AppTwoSegments", false, false, 70000, 16},
                                           GenCase{"F401AppOddRecords", false, false, 70001, 17},
                                           GenCase{"F401AppLongRecords", false, false, 100000, 45},
                                           GenCase{"F401AppFull", false, false, 0x6FFFC, 32},
                                           GenCase{"L452App", true, false, 65536, 16},
                                           GenCase{"L452AppFull", true, false, 0x2FFF8, 16},
                                           GenCase{"F401BootFull", false, true, 0x3FF0, 16},
                                           GenCase{"L452Boot", true, true, 5003, 16}),
                         [](const ::testing::TestParamInfo<GenCase>& info) {
                             return std::string(info.param.name);
                         });

// The -o option is added by the test.
struct Refusal {
    const char* name;
    QStringList args;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.args.join(' ').toStdString(); }

class HexgenRefusal : public SimTest, public ::testing::WithParamInterface<Refusal> {};

// Exit code 2 with a message on stderr, and no output file, which ReadFileBytes reports as empty.
TEST_P(HexgenRefusal, ExitsWithUsageAndWritesNothing) {
    const std::string file = TempPath("refused.hex");
    QStringList args = GetParam().args;
    args << "-o" << QString::fromStdString(file);
    const HexRun run = RunHexgen(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(ReadFileBytes(file).empty());
}

// Each size is one byte past a limit. 458749 is one past 0x6FFFC, 196601 one past 0x2FFF8, and
// 16381 one past 0x3FFC. With 16380 bytes the last record holds 12 bytes at 0x08003FF0, and
// padding it to 16 would cover the entry at 0x08003FFC. 15 bytes cannot fill the 16-byte base
// record.
INSTANTIATE_TEST_SUITE_P(
    BadArguments, HexgenRefusal,
    ::testing::Values(
        Refusal{"PastTheF401CrcEntry", {"--target", "f401", "--size", "458749"}},
        Refusal{"PastTheL452CrcEntry", {"--target", "l452", "--size", "196601"}},
        Refusal{"PastTheBootloaderCrcEntry",
                {"--target", "f401", "--size", "16381", "--bootloader"}},
        // A short last record near the end of a bootloader region would be padded over its
        // CRC entry: the fill limit is the target's, not the region's.
        Refusal{"TailPaddedOverTheCrc", {"--target", "f401", "--size", "16380", "--bootloader"}},
        Refusal{"SmallerThanTheBaseRecord", {"--target", "f401", "--size", "15"}},
        Refusal{"RecordLengthZero", {"--target", "f401", "--size", "100", "--record-len", "0"}},
        Refusal{"RecordLengthPast255",
                {"--target", "f401", "--size", "100", "--record-len", "256"}},
        Refusal{"UnknownTarget", {"--target", "stm32", "--size", "100"}},
        Refusal{"NoSize", {"--target", "f401"}}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim_test
