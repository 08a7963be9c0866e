/*
 * Tests how an Intel HEX update file becomes the table of entries the engine programs. It covers
 * the CRC routine, the flash region of each target and mode, the entries produced from valid
 * files, the refusal code and line for each kind of bad file, and reading the file from disk.
 * Parse sets target, mode and the per-record data limit before ParseHexImage, because all three
 * decide which addresses and lengths are accepted. Results are checked entry by entry against the
 * reference CRC and the region table, and the refusals are table-driven with one named case per
 * fault.
 */
#include "update/hex_image.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

#include "tests/update/hex_text.h"

namespace tessaro::update {
namespace {

using test::DataLines;
using test::EndOfFileLine;
using test::ExtendedLinearLine;
using test::HexRecordLine;
using test::PatternBytes;

// An entry's data buffer may be longer than the entry; only its first length bytes belong to it.
std::vector<uint8_t> Bytes(const HexRecord& r) {
    return std::vector<uint8_t>(r.data.begin(), r.data.begin() + r.length);
}

struct Parsed {
    int code;
    CHexImage image;
};

// Target, mode and record limit must be set before parsing. The defaults are an F401 application
// with the text-frame limit.
Parsed Parse(const std::string& text, int32_t target = kTargetF401, int32_t bootloader = 0,
             int maxData = kMaxTextProgramData) {
    Parsed p{0, {}};
    p.image.m_nTarget = target;
    p.image.m_bBootloader = bootloader;
    p.image.m_nMaxRecordData = maxData;
    p.code = p.image.ParseHexImage(text.data(), text.size());
    return p;
}

// 0x0376E6E7 is the standard CRC-32/MPEG-2 check value of the ASCII digits 1 to 9, starting from
// 0xFFFFFFFF.
TEST(UpdateImageCrc, CheckValueOfTheNineDigits) {
    const std::string digits = "123456789";
    EXPECT_EQ(UpdateImageCrc(reinterpret_cast<const uint8_t*>(digits.data()), digits.size(), 0xFFFFFFFFu),
              0x0376E6E7u);
}

TEST(UpdateImageCrc, FeedingInPiecesEqualsFeedingAtOnce) {
    const auto bytes = PatternBytes(1000);
    const uint32_t whole = UpdateImageCrc(bytes.data(), bytes.size(), 0xFFFFFFFFu);
    // The result over the first 300 bytes becomes the starting value for the remaining 700, so the
    // CRC can be fed piece by piece.
    const uint32_t pieces = UpdateImageCrc(bytes.data() + 300, 700, UpdateImageCrc(bytes.data(), 300, 0xFFFFFFFFu));
    EXPECT_EQ(whole, pieces);
    EXPECT_EQ(whole, test::ReferenceCrc32Mpeg2(bytes));
}

TEST(ImageRegionTable, EachTargetAndMode) {
    struct Case {
        int32_t target, bootloader;
        ImageRegion expected;
    };
    // Fields in order: base, firstAccepted, lastAccepted, fillLimit, crcAddress, crcLength. Each
    // CRC field ends at the top of its region: 0x08080000 or 0x08040000 for applications,
    // 0x08004000 for bootloaders.
    const Case cases[] = {
        {kTargetF401, 0, {0x08010000, 0x08010000, 0x08080000, 0x0807FFFC, 0x0807FFFC, 4}},
        {kTargetL452, 0, {0x08010000, 0x08010000, 0x08040000, 0x0803FFFC, 0x0803FFF8, 8}},
        {kTargetF401, 1, {0x08000000, 0x08000000, 0x08003FFC, 0x0807FFFC, 0x08003FFC, 4}},
        {kTargetL452, 1, {0x08000000, 0x08000000, 0x08003FFC, 0x0803FFFC, 0x08003FF8, 8}},
    };
    for (const Case& c : cases) {
        const ImageRegion r = GetImageRegion(c.target, c.bootloader);
        SCOPED_TRACE(testing::Message() << "target " << c.target << " bootloader " << c.bootloader);
        EXPECT_EQ(r.base, c.expected.base);
        EXPECT_EQ(r.firstAccepted, c.expected.firstAccepted);
        EXPECT_EQ(r.lastAccepted, c.expected.lastAccepted);
        EXPECT_EQ(r.fillLimit, c.expected.fillLimit);
        EXPECT_EQ(r.crcAddress, c.expected.crcAddress);
        EXPECT_EQ(r.crcLength, c.expected.crcLength);
    }
}

TEST(ParseHexImage, ApplicationImageHoldsBackTheBaseAndEndsWithTheCrc) {
    const auto base = PatternBytes(16, 1);
    const auto rest = PatternBytes(48, 2);
    const std::string text = DataLines(0x08010000, base) + DataLines(0x08010010, rest) + EndOfFileLine();
    Parsed p = Parse(text);
    ASSERT_EQ(p.code, HEX_OK);
    // 16 base bytes plus 48 more give one base entry and three 16-byte entries, plus one CRC
    // entry: five in all. The base entry is held back and placed after the others, just before the
    // CRC.
    ASSERT_EQ(p.image.m_nRecords, 5);
    EXPECT_EQ(p.image.m_records[0].address, 0x08010010u);
    EXPECT_EQ(p.image.m_records[2].address, 0x08010030u);
    EXPECT_EQ(p.image.m_records[3].address, 0x08010000u);
    EXPECT_EQ(Bytes(p.image.m_records[3]), base);

    // The CRC follows file order with the base first, even though the base entry is written late.
    std::vector<uint8_t> fileOrder = base;
    fileOrder.insert(fileOrder.end(), rest.begin(), rest.end());
    const uint32_t crc = test::ReferenceCrc32Mpeg2(fileOrder);
    const HexRecord& crcEntry = p.image.m_records[4];
    EXPECT_EQ(crcEntry.address, 0x0807FFFCu);
    EXPECT_EQ(Bytes(crcEntry), (std::vector<uint8_t>{uint8_t(crc >> 24), uint8_t(crc >> 16),
                                                      uint8_t(crc >> 8), uint8_t(crc)}));
    EXPECT_EQ(p.image.m_dwCrc, crc);
    EXPECT_EQ(p.image.DataSize(), 64u);
    // The read position is left at the first entry.
    EXPECT_EQ(p.image.m_nNextRecord, 0);
}

TEST(ParseHexImage, L452ClosingEntriesAreTheBaseAndEightCrcBytes) {
    const auto base = PatternBytes(16, 3);
    const auto rest = PatternBytes(32, 4);
    Parsed p = Parse(DataLines(0x08010000, base) + DataLines(0x08010010, rest) + EndOfFileLine(), kTargetL452);
    ASSERT_EQ(p.code, HEX_OK);
    // Two 16-byte entries, the held-back base, then the CRC entry at 0x0803FFF8: four in all.
    ASSERT_EQ(p.image.m_nRecords, 4);
    EXPECT_EQ(p.image.m_records[2].address, 0x08010000u);
    EXPECT_EQ(p.image.m_records[2].length, 16);
    std::vector<uint8_t> fileOrder = base;
    fileOrder.insert(fileOrder.end(), rest.begin(), rest.end());
    const uint32_t crc = test::ReferenceCrc32Mpeg2(fileOrder);
    EXPECT_EQ(p.image.m_records[3].address, 0x0803FFF8u);
    // Eight bytes: four zeros, then the CRC big-endian in the upper four.
    EXPECT_EQ(Bytes(p.image.m_records[3]),
              (std::vector<uint8_t>{0, 0, 0, 0, uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)}));
}

TEST(ParseHexImage, BootloaderImageOfTheF401) {
    const auto base = PatternBytes(16, 5);
    const auto rest = PatternBytes(0x3FEC - 0x10, 6);  // up to the CRC word
    Parsed p = Parse(DataLines(0x08000000, base) + DataLines(0x08000010, rest) + EndOfFileLine(), kTargetF401, 1);
    ASSERT_EQ(p.code, HEX_OK);
    // The base entry at 0x08000000 is again next to last, and the CRC lands at the bootloader
    // region's CRC address.
    EXPECT_EQ(p.image.m_records[static_cast<size_t>(p.image.m_nRecords) - 2].address, 0x08000000u);
    EXPECT_EQ(p.image.m_records.back().address, 0x08003FFCu);
}

TEST(ParseHexImage, ShortRecordIsPaddedInTheMiddleButNotAtTheFillLimit) {
    const std::string text = ExtendedLinearLine(0x0801) + HexRecordLine(0, 0x2000, {0x11, 0x22, 0x33}) +
                             ExtendedLinearLine(0x0807) + HexRecordLine(0, 0xFFF0, {0x44, 0x55}) +
                             EndOfFileLine();
    Parsed p = Parse(text);
    ASSERT_EQ(p.code, HEX_OK);
    const HexRecord& middle = p.image.m_records[0];
    // The 3-byte record lies far below the fill limit, so it is filled up to 16 bytes with 0xFF.
    EXPECT_EQ(middle.length, 16);
    std::vector<uint8_t> padded(16, 0xFF);
    padded[0] = 0x11, padded[1] = 0x22, padded[2] = 0x33;
    EXPECT_EQ(Bytes(middle), padded);
    // 0x0807FFF0 + 16 is not below the fill limit 0x0807FFFC: keeps its own length
    EXPECT_EQ(p.image.m_records[1].length, 2);

    // The CRC covers the padding too: 16 + 2 bytes.
    std::vector<uint8_t> covered = padded;
    covered.push_back(0x44);
    covered.push_back(0x55);
    EXPECT_EQ(p.image.m_dwCrc, test::ReferenceCrc32Mpeg2(covered));
}

TEST(ParseHexImage, StartAddressRecordBeforeTheDataMovesNothing) {
    const std::string text = HexRecordLine(0x05, 0, {0x08, 0x01, 0x01, 0x99}) + DataLines(0x08010000, PatternBytes(32)) +
                             EndOfFileLine();
    Parsed p = Parse(text);
    ASSERT_EQ(p.code, HEX_OK);
    // The type 05 record sets no extended address, so the data still lands at 0x08010000 and the
    // base entry is held back as usual.
    EXPECT_EQ(p.image.m_records[0].address, 0x08010010u);
    EXPECT_EQ(p.image.m_records[1].address, 0x08010000u);
}

TEST(ParseHexImage, WithoutABaseRecordNothingIsHeldBack) {
    // Data at 0x08010100 has no entry at the base address, so the two data entries keep file order
    // and the CRC entry follows them.
    Parsed p = Parse(DataLines(0x08010100, PatternBytes(32)) + EndOfFileLine());
    ASSERT_EQ(p.code, HEX_OK);
    ASSERT_EQ(p.image.m_nRecords, 3);
    EXPECT_EQ(p.image.m_records[1].address, 0x08010110u);
    EXPECT_EQ(p.image.m_records[2].address, 0x0807FFFCu);
}

TEST(ParseHexImage, RecordsLongerThanSixteenBytesAreKept) {
    const auto bytes = PatternBytes(64);
    Parsed p = Parse(DataLines(0x08010000, PatternBytes(16)) + DataLines(0x08010010, bytes, 64) + EndOfFileLine());
    ASSERT_EQ(p.code, HEX_OK);
    // Under the text-frame limit, a 64-byte record stays one entry of 64 bytes.
    EXPECT_EQ(p.image.m_records[0].length, 64);
    EXPECT_EQ(Bytes(p.image.m_records[0]), bytes);
}

TEST(ParseHexImage, AFullF401ApplicationRegionLoads) {
    const uint32_t end = 0x0807FFF0;  // the last 16 bytes hold the CRC
    const auto bytes = PatternBytes(end - 0x08010000);
    const std::string text = DataLines(0x08010000, bytes) + EndOfFileLine();
    Parsed p = Parse(text);
    ASSERT_EQ(p.code, HEX_OK);
    // 0x6FFF0 bytes in 16-byte lines give 0x6FFF entries, plus the CRC entry.
    EXPECT_EQ(p.image.m_nRecords, static_cast<int32_t>((end - 0x08010000) / 16 + 1));
    EXPECT_EQ(p.image.DataSize(), end - 0x08010000);
    EXPECT_EQ(p.image.m_dwCrc, test::ReferenceCrc32Mpeg2(bytes));
}

TEST(ParseHexImage, ATableBeyondItsBoundIsRefusedAtTheRecordThatDidNotFit) {
    // one-byte records: well inside the region, but more entries than the table takes
    std::string text = ExtendedLinearLine(0x0801);
    // kMaxImageRecords one-byte records, starting one byte past the base so that none is held
    // back.
    const size_t records = kMaxImageRecords;
    for (size_t i = 0; i < records; ++i) {
        const uint32_t at = 0x08010001u + static_cast<uint32_t>(i);
        // A new extended linear address line is needed each time the low 16 address bits wrap to
        // zero, and it shifts the line numbers that follow.
        if ((at & 0xFFFF) == 0) text += ExtendedLinearLine(static_cast<uint16_t>(at >> 16));
        text += HexRecordLine(0, static_cast<uint16_t>(at & 0xFFFF), {0x12});
    }
    text += EndOfFileLine();
    Parsed p = Parse(text);
    EXPECT_EQ(p.code, HEX_BAD_RECORD);
    // record i stands on line i + 3 from the second extended address record on
    EXPECT_EQ(p.image.m_nErrorLine, static_cast<int>(kMaxImageRecords) - 2 + 3);
    // A refused parse leaves no entries.
    EXPECT_EQ(p.image.m_nRecords, 0);
}

struct RefusalCase {
    const char* name;
    std::string text;
    int32_t target;
    int32_t bootloader;
    int maxData;
    int code;
    int line;
};

class ParseHexImageRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ParseHexImageRefusal, GivesTheCodeAndTheLine) {
    const RefusalCase& c = GetParam();
    Parsed p = Parse(c.text, c.target, c.bootloader, c.maxData);
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.image.m_nErrorLine, c.line);
    // Every refusal leaves the read position at 0.
    EXPECT_EQ(p.image.m_nNextRecord, 0);
}

std::string Lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

std::string WithChecksumBroken(std::string line) {
    // the last digit before the line end
    char& digit = line[line.size() - 2];
    // Flipping the last hex digit of the checksum changes its value. This assumes the line ends in
    // a single newline.
    digit = digit == '0' ? '1' : '0';
    return line;
}

const std::string kBase = DataLines(0x08010000, PatternBytes(16));  // two lines

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHexImageRefusal,
    testing::Values(
        RefusalCase{"BaseRecordOf32Bytes", DataLines(0x08010000, PatternBytes(32), 32) + EndOfFileLine(),
                    kTargetF401, 0, kMaxTextProgramData, HEX_BAD_RECORD, 2},
        RefusalCase{"LowerCaseDigits", kBase + Lower(HexRecordLine(0, 0x0010, {0xAB, 0xCD})) + EndOfFileLine(),
                    kTargetF401, 0, kMaxTextProgramData, HEX_BAD_RECORD, 3},
        RefusalCase{"NoExtendedLinearAddress", HexRecordLine(0, 0x0000, PatternBytes(16)) + EndOfFileLine(),
                    kTargetF401, 0, kMaxTextProgramData, HEX_BAD_ADDRESS, 1},
        RefusalCase{"ApplicationImageInBootloaderMode",
                    DataLines(0x08010000, PatternBytes(32)) + EndOfFileLine(), kTargetF401, 1,
                    kMaxTextProgramData, HEX_BAD_ADDRESS, 2},
        RefusalCase{"BootloaderRecordPastItsSector",
                    DataLines(0x08000000, PatternBytes(16)) + DataLines(0x08004000, PatternBytes(16)) + EndOfFileLine(),
                    kTargetL452, 1, kMaxTextProgramData, HEX_BAD_ADDRESS, 4},
        RefusalCase{"L452RecordPastItsFlash", kBase + DataLines(0x08040010, PatternBytes(16)) + EndOfFileLine(),
                    kTargetL452, 0, kMaxTextProgramData, HEX_BAD_ADDRESS, 4},
        RefusalCase{"NoEndRecord", kBase + DataLines(0x08010010, PatternBytes(32)), kTargetF401, 0,
                    kMaxTextProgramData, HEX_NO_END, 0},
        RefusalCase{"ChecksumError", kBase + WithChecksumBroken(HexRecordLine(0, 0x0010, {1, 2, 3})) + EndOfFileLine(),
                    kTargetF401, 0, kMaxTextProgramData, HEX_BAD_RECORD, 3},
        RefusalCase{"RecordCutShortByTheEndOfText", kBase + ":10001000000102", kTargetF401, 0,
                    kMaxTextProgramData, HEX_BAD_RECORD, 3},
        RefusalCase{"NoColonAtAll", "just some text\n", kTargetF401, 0, kMaxTextProgramData, HEX_BAD_RECORD, 0},
        RefusalCase{"EmptyText", "", kTargetF401, 0, kMaxTextProgramData, HEX_BAD_RECORD, 0},
        RefusalCase{"ColonInTheLastTwoBytes", kBase + ":0", kTargetF401, 0, kMaxTextProgramData, HEX_NO_END, 0},
        RefusalCase{"TooLongForATextFrame", kBase + DataLines(0x08010010, PatternBytes(122), 122) + EndOfFileLine(),
                    kTargetF401, 0, kMaxTextProgramData, HEX_BAD_RECORD, 4},
        RefusalCase{"TooLongForARawFrame", kBase + DataLines(0x08010010, PatternBytes(247), 247) + EndOfFileLine(),
                    kTargetF401, 0, kMaxRawProgramData, HEX_BAD_RECORD, 4},
        RefusalCase{"ExtendedAddressWithoutItsTwoBytes",
                    kBase + HexRecordLine(0x04, 0, {0x08}) + EndOfFileLine(), kTargetF401, 0,
                    kMaxTextProgramData, HEX_BAD_RECORD, 3},
        RefusalCase{"LinesCountedAcrossCrLfAndBlankLines",
                    ExtendedLinearLine(0x0801) + "\r\n\r\n" + HexRecordLine(0, 0, PatternBytes(16), "\r\n") +
                        HexRecordLine(0, 0x0010, {0x12, 0x34}, "\r\n") + "\r\n" + "garbage\r\n" +
                        HexRecordLine(0, 0x0020, PatternBytes(20), "\r\n").replace(1, 2, "02") + EndOfFileLine(),
                    kTargetF401, 0, kMaxTextProgramData, HEX_BAD_RECORD, 8}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The text-frame limit accepts 121 data bytes and refuses 122; the raw-frame limit accepts 246 and
// refuses 247.
TEST(ParseHexImage, RecordsUpToTheFrameLimitsAreAccepted) {
    const std::string text121 = kBase + DataLines(0x08010010, PatternBytes(121), 121) + EndOfFileLine();
    EXPECT_EQ(Parse(text121).code, HEX_OK);
    const std::string text246 = kBase + DataLines(0x08010010, PatternBytes(246), 246) + EndOfFileLine();
    EXPECT_EQ(Parse(text246, kTargetF401, 0, kMaxRawProgramData).code, HEX_OK);
    EXPECT_EQ(Parse(text246).code, HEX_BAD_RECORD);  // the same file for a text-frame bootloader
}

TEST(ParseHexImage, AnEarlierGoodParseLeavesNothingBehind) {
    CHexImage image;
    const std::string good = kBase + EndOfFileLine();
    ASSERT_EQ(image.ParseHexImage(good.data(), good.size()), HEX_OK);
    const std::string bad = kBase;
    // The second parse fails and must clear the entries of the first instead of keeping them.
    EXPECT_EQ(image.ParseHexImage(bad.data(), bad.size()), HEX_NO_END);
    EXPECT_EQ(image.m_nRecords, 0);
    EXPECT_TRUE(image.m_records.empty());
}

TEST(ReadUpdateFile, ReadsTheWholeFileAndClosesIt) {
    QTemporaryDir dir;
    QFile file(dir.filePath("image.hex"));
    const std::string text = kBase + EndOfFileLine();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.close();

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.read(5);  // wherever the file stands, the whole text is read
    std::vector<char> read;
    // ReadUpdateFile reads from the start, and it closes the file whether it succeeds or not.
    EXPECT_TRUE(CHexImage::ReadUpdateFile(file, read));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(std::string(read.begin(), read.end()), text);
}

TEST(ReadUpdateFile, EmptyOrClosedFileFails) {
    QTemporaryDir dir;
    QFile file(dir.filePath("empty.hex"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    std::vector<char> read;
    EXPECT_FALSE(CHexImage::ReadUpdateFile(file, read));  // not open
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An open but empty file fails as well; it is closed and the buffer stays empty.
    EXPECT_FALSE(CHexImage::ReadUpdateFile(file, read));
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(read.empty());
}

}  // namespace
}  // namespace tessaro::update
