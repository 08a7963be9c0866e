/*
 * Tests reading one named section's bytes out of an ELF64 image, either in memory through a
 * QBuffer or from a file by path. Each case starts from a well-formed image built by BuildElf64,
 * damages single header fields with Poke at offsets found through Peek and HeaderAt, and checks
 * the result. The reader must either return the expected bytes or return no value with a non-empty
 * reason. Section header 0 is the null section, the caller's sections follow in the order given,
 * and the section-name table comes after them.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include "app/elf_section.h"
#include "tests/app/elf_builder.h"

using tessaro::ReadElfSection;
using tessaro::test::BuildElf64;
using tessaro::test::ElfSection;
using tessaro::test::Peek;
using tessaro::test::Poke;

namespace {

const QByteArray kWanted(".tessaro_version");

// Wraps the bytes in a read-only QBuffer so the device overload of ReadElfSection reads them as it
// would a file; reason and name have defaults so most tests pass only the image.
std::optional<QByteArray> Read(const QByteArray& file, QString* reason = nullptr,
                               const QByteArray& name = kWanted) {
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    return ReadElfSection(buffer, name, reason);
}

QByteArray ThreeSections() {
    return BuildElf64({{".text", QByteArray(100, '\x90')},
                       {kWanted, QByteArray("version bytes")},
                       {".data", QByteArray("other")}});
}

// Offset of section header i in a file made by BuildElf64.
int HeaderAt(const QByteArray& file, int i) {
    // e_shoff is read as an 8-byte field and each ELF64 section header is 64 bytes, so with the
    // table at 1000, header 2 starts at 1128.
    return static_cast<int>(Peek(file, tessaro::test::kElfShoff, 8)) + 64 * i;
}

}  // namespace

TEST(ElfSection, FindsTheNamedSectionAmongOthers) {
    // Both byte orders of the builder must give the same result; the streamed text names the order
    // that failed.
    for (bool big : {false, true}) {
        const QByteArray file = BuildElf64({{".text", QByteArray(100, '\x90')},
                                            {kWanted, QByteArray("version bytes")},
                                            {".data", QByteArray("other")}},
                                           big);
        const auto bytes = Read(file);
        ASSERT_TRUE(bytes.has_value()) << (big ? "big endian" : "little endian");
        EXPECT_EQ(*bytes, QByteArray("version bytes"));
        // A second name in the same image shows the lookup goes by name, not by position.
        EXPECT_EQ(*Read(file, nullptr, ".data"), QByteArray("other"));
    }
}

TEST(ElfSection, NamesMustMatchWhole) {
    const QByteArray file =
        BuildElf64({{".tessaro_version.old", "a"}, {".tessaro_versio", "b"}, {kWanted, "c"}});
    // The longer name and the prefix both come before ours, so a prefix or partial match would
    // return "a" or "b" instead of "c".
    EXPECT_EQ(*Read(file), QByteArray("c"));
    QString reason;
    // With only the longer name present nothing matches, and the reason says no section was found.
    EXPECT_FALSE(Read(BuildElf64({{".tessaro_version.old", "a"}}), &reason));
    EXPECT_TRUE(reason.contains("no section"));
}

TEST(ElfSection, AnEmptySectionReadsAsEmpty) {
    // A zero-length section is still found and yields an empty array, not a missing value.
    const auto bytes = Read(BuildElf64({{kWanted, QByteArray()}}));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->isEmpty());
}

TEST(ElfSection, NonElfAndThirtyTwoBitFilesAreRefused) {
    QString reason;
    EXPECT_FALSE(Read(QByteArray("#!/bin/sh\necho hello\n"), &reason));
    EXPECT_EQ(reason, "not an ELF file");
    // An empty input also fails; its reason is not checked here.
    EXPECT_FALSE(Read(QByteArray(), &reason));
    QByteArray elf32 = ThreeSections();
    // Byte 4 of e_ident is the class, and 1 marks a 32-bit file.
    elf32[4] = 1;
    EXPECT_FALSE(Read(elf32, &reason));
    EXPECT_EQ(reason, "not a 64-bit ELF file");
    QByteArray oddOrder = ThreeSections();
    // Byte 5 is the data encoding; 3 is neither little nor big endian, so the read must fail.
    oddOrder[5] = 3;
    EXPECT_FALSE(Read(oddOrder, &reason));
}

TEST(ElfSection, EveryTruncatedFileIsRefused) {
    const QByteArray file = ThreeSections();
    // The section headers sit at the end, so every cut loses some of them.
    for (qsizetype n = 0; n < file.size(); ++n) {
        QString reason;
        // Every prefix, from empty up to one byte short, must fail and give some reason.
        EXPECT_FALSE(Read(file.left(n), &reason)) << "length " << n;
        EXPECT_FALSE(reason.isEmpty()) << "length " << n;
    }
}

TEST(ElfSection, DamagedHeadersAreRefused) {
    const QByteArray good = ThreeSections();
    const int wanted = HeaderAt(good, 2);  // null, .text, then ours
    struct Case {
        const char* what;
        int offset;
        uint64_t value;
        int width;
    };
    // Each case pokes one field of a good image: e_shoff, e_shentsize (40 is below the 64 a header
    // needs), e_shnum or e_shstrndx in the ELF header, or, in our section header, sh_type at +4,
    // sh_offset at +24 or sh_size at +32. 0xFFFFFFFFFFFFFFF8 makes offset plus size overflow 64
    // bits, type 8 is SHT_NOBITS, and a size one byte over 1 << 20 must be refused although the
    // image itself is small.
    const Case cases[] = {
        {"no section headers", tessaro::test::kElfShoff, 0, 8},
        {"header table beyond the file", tessaro::test::kElfShoff, 0xFFFFFFFFFFFFFF00ull, 8},
        {"header entries too small", tessaro::test::kElfShentsize, 40, 2},
        {"more headers than the file holds", tessaro::test::kElfShnum, 0xFF00, 2},
        {"name table index out of range", tessaro::test::kElfShstrndx, 9, 2},
        {"section beyond the file", wanted + 24, 1u << 20, 8},
        {"section offset wraps around", wanted + 24, 0xFFFFFFFFFFFFFFF8ull, 8},
        {"section size wraps around", wanted + 32, 0xFFFFFFFFFFFFFFF8ull, 8},
        {"section holds no bytes", wanted + 4, 8, 4},
        {"section larger than allowed", wanted + 32, (1u << 20) + 1, 8},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps every damage on its own.
        QByteArray bad = good;
        Poke(bad, c.offset, c.value, c.width);
        QString reason;
        EXPECT_FALSE(Read(bad, &reason)) << c.what;
        EXPECT_FALSE(reason.isEmpty()) << c.what;
    }
}

TEST(ElfSection, NamesOutsideTheNameTableAreSkipped) {
    QByteArray file = ThreeSections();
    // .text's name points past the table, ours stays intact: it is still found.
    Poke(file, HeaderAt(file, 1), 0x7FFFFFFF, 4);
    EXPECT_EQ(*Read(file), QByteArray("version bytes"));

    // A name table without its closing zero: the last name runs off its end.
    QByteArray open = BuildElf64({{kWanted, "x"}});
    const int names = HeaderAt(open, 2);
    // Here header 2 is the name table (null, ours, then the names), and +32 is its sh_size.
    const uint64_t size = Peek(open, names + 32, 8);
    // Shrinking the table by one drops its closing zero, so only the last name loses its
    // terminator.
    Poke(open, names + 32, size - 1, 8);
    EXPECT_EQ(*Read(open), QByteArray("x"));  // ours is not the last name
    // The table's size becomes our sh_name plus 3, which cuts our name after three bytes, so no
    // whole match remains.
    Poke(open, names + 32, Peek(open, HeaderAt(open, 1), 4) + 3, 8);  // cut inside ours
    EXPECT_FALSE(Read(open));
}

TEST(ElfSection, ExtendedNumberingIsFollowed) {
    QByteArray file = ThreeSections();
    const uint64_t count = Peek(file, tessaro::test::kElfShnum, 2);
    const uint64_t names = Peek(file, tessaro::test::kElfShstrndx, 2);
    const int first = HeaderAt(file, 0);
    // e_shnum 0 and e_shstrndx 0xFFFF (SHN_XINDEX) tell the reader to take the real count from
    // section 0's sh_size and the name-table index from its sh_link.
    Poke(file, tessaro::test::kElfShnum, 0, 2);
    Poke(file, tessaro::test::kElfShstrndx, 0xFFFF, 2);
    Poke(file, first + 32, count, 8);  // size of section 0: the count
    Poke(file, first + 40, names, 4);  // link of section 0: the name table
    EXPECT_EQ(*Read(file), QByteArray("version bytes"));
}

TEST(ElfSection, ReadsFromAFileByPath) {
    QTemporaryDir dir;
    const QString path = tessaro::test::WriteFile(dir.path(), "prog", ThreeSections());
    // The path overload opens the file itself; a missing file gives no value and a non-empty
    // reason.
    EXPECT_EQ(*ReadElfSection(path, kWanted), QByteArray("version bytes"));
    QString reason;
    EXPECT_FALSE(ReadElfSection(dir.path() + "/missing", kWanted, &reason));
    EXPECT_FALSE(reason.isEmpty());
}
