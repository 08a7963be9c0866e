/*
 * Tests the version block codec: SerializeVersionInfo turns a VersionInfo into bytes,
 * ParseVersionInfo reads them back and returns no value on bad input, and FindString looks up a
 * string by a backslash path. One sample value is serialized, parsed and compared, then cut,
 * damaged, padded or enlarged to check what parsing refuses: anything short or inconsistent, and
 * any unused bytes inside the declared size, while zero bytes after that size are accepted.
 */
#include <gtest/gtest.h>

#include "app/version_block.h"

using tessaro::ParseVersionInfo;
using tessaro::SerializeVersionInfo;
using tessaro::VersionInfo;

namespace {

// The sample has two translations and two string tables, one holding non-ASCII text and an empty
// value, so the round trip covers UTF-8 conversion and zero-length strings.
VersionInfo Sample() {
    VersionInfo info;
    info.fixed = {{1, 0, 8, 3}, {1, 0, 8, 3}, 0x3F, 0, 0, 1, 0};
    info.translations = {0x040704B0, 0x040904E4};
    // Each table key is the lower-case hex form of one of the translation values above.
    info.stringTables = {
        {"040704b0",
         {{"ProductName", "Tessaro"},
          {"ProductVersion", "1.0.8.3"},
          {"LegalCopyright", QString::fromUtf8("\xC2\xA9 Velmora \xC3\xBC")},
          {"Comments", ""}}},
        {"040904e4", {{"ProductName", "Other"}}},
    };
    return info;
}

// Passes no reason argument, so callers only see success or failure.
std::optional<VersionInfo> Parse(const QByteArray& bytes) {
    return ParseVersionInfo(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

TEST(VersionBlock, RoundTripKeepsEveryField) {
    const QByteArray bytes = SerializeVersionInfo(Sample());
    ASSERT_FALSE(bytes.isEmpty());
    const auto back = Parse(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, Sample());
}

TEST(VersionBlock, PaddingBehindTheBlockIsIgnored) {
    // A section may be padded to its alignment.
    const QByteArray bytes = SerializeVersionInfo(Sample()) + QByteArray(7, '\0');
    const auto back = Parse(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, Sample());
}

// Every proper prefix, from the empty one up to one byte short, must be refused and must also fill
// in a reason.
TEST(VersionBlock, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
    const QByteArray bytes = SerializeVersionInfo(Sample());
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        // A copy of exactly n bytes, so that a read beyond them is caught by the sanitizer.
        const QByteArray cut = bytes.left(n);
        QString reason;
        EXPECT_FALSE(ParseVersionInfo(cut.constData(), static_cast<size_t>(n), &reason))
            << "length " << n;
        EXPECT_FALSE(reason.isEmpty());
    }
}

// The size field is four little-endian bytes at offset 4, so a byte of 3 at offset 4 makes the
// declared size tiny, and 0x7F at offset 6 makes it far larger than the buffer.
TEST(VersionBlock, DamagedBlocksAreRefused) {
    const QByteArray good = SerializeVersionInfo(Sample());
    struct Case {
        const char* what;
        int offset;
        char value;
    };
    const Case cases[] = {
        {"signature", 0, 'X'},
        {"size too small", 4, 3},
        {"size beyond the buffer", 6, 0x7F},
        // The translation count claims far more entries than there are bytes.
        {"translation count", 8 + 36 + 1, 0x7F},
    };
    for (const Case& c : cases) {
        QByteArray bad = good;
        bad[c.offset] = c.value;
        EXPECT_FALSE(Parse(bad)) << c.what;
    }
    // A null pointer with zero length must be refused as well.
    EXPECT_FALSE(ParseVersionInfo(nullptr, 0));
}

// Rewrites the four-byte little-endian size at offset 4 to cover three appended bytes, so the
// block declares bytes its contents never use; unlike the zero padding after the declared size in
// the earlier test, these make parsing fail.
TEST(VersionBlock, BytesInsideTheDeclaredSizeButUnusedAreRefused) {
    QByteArray bytes = SerializeVersionInfo(Sample());
    bytes.append("xyz");
    const uint32_t total = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
    EXPECT_FALSE(Parse(bytes));
}

// One oversized value makes the whole call return an empty array rather than a block with the
// value cut short.
TEST(VersionBlock, TextsTooLongForTheLayoutAreNotSerialized) {
    VersionInfo info = Sample();
    info.stringTables[0].strings.emplace_back("Huge", QString(70000, QLatin1Char('x')));
    EXPECT_TRUE(SerializeVersionInfo(info).isEmpty());
}

TEST(VersionBlock, FindStringFollowsTheStringFileInfoPath) {
    const VersionInfo info = Sample();
    struct Case {
        const char* path;
        const char* expected;  // nullptr: no string there
    };
    // A match needs exactly the StringFileInfo root, a table key and a name; the second row shows
    // that both the key and the name ignore case. An empty value gives a non-null pointer to an
    // empty string, which is different from the null pointer for a missing one.
    const Case cases[] = {
        {"\\StringFileInfo\\040704b0\\ProductName", "Tessaro"},
        {"\\StringFileInfo\\040704B0\\productname", "Tessaro"},  // names ignore case
        {"\\StringFileInfo\\040904e4\\ProductName", "Other"},
        {"\\StringFileInfo\\040704b0\\Comments", ""},
        {"\\StringFileInfo\\040704b0\\Missing", nullptr},
        {"\\StringFileInfo\\041104b0\\ProductName", nullptr},
        {"\\VarFileInfo\\040704b0\\ProductName", nullptr},
        {"\\StringFileInfo\\040704b0", nullptr},
        {"\\StringFileInfo\\040704b0\\ProductName\\More", nullptr},
    };
    for (const Case& c : cases) {
        // The pointer refers into info, so it is only used while info is alive.
        const QString* value = info.FindString(QString::fromLatin1(c.path));
        if (!c.expected) {
            EXPECT_EQ(value, nullptr) << c.path;
        } else {
            ASSERT_NE(value, nullptr) << c.path;
            EXPECT_EQ(*value, QString::fromLatin1(c.expected)) << c.path;
        }
    }
}
