/*
 * Tests CFileVersion, which opens a file and reads the serialized version block from its version
 * ELF section. Queries are answered from the string table of the block's first translation only.
 * Fixtures write throwaway ELF files into a temporary directory, each holding either a block made
 * by SerializeVersionInfo or raw bytes. Open must succeed before queries return text. After a
 * failed Open, after Close, or before any Open, Translation is 0 and every query is empty.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/file_version.h"
#include "tests/app/elf_builder.h"

using tessaro::CFileVersion;
using tessaro::VersionInfo;

namespace {

// Builds a block whose fixed fields are the same in every test, with the given translation list
// and string tables; each table is keyed by an eight-digit hex string.
VersionInfo Info(std::vector<uint32_t> translations,
                 std::vector<tessaro::VersionStringTable> tables) {
    VersionInfo info;
    info.fixed = {{1, 0, 8, 3}, {1, 0, 8, 3}, 0x3F, 0, 0, 1, 0};
    info.translations = std::move(translations);
    info.stringTables = std::move(tables);
    return info;
}

VersionInfo Standard() {
    // The table key 040704b0 is the lower-case spelling of the only translation, 0x040704B0, so
    // queries find it; "Comments" is given an empty value on purpose.
    return Info({0x040704B0}, {{"040704b0",
                                {{"ProductName", "Tessaro"},
                                 {"ProductVersion", "1.0.8.3"},
                                 {"LegalCopyright", "Copyright (C) 2026 Velmora GmbH"},
                                 {"Comments", ""}}}});
}

class FileVersionTest : public ::testing::Test {
protected:
    // An executable-like file that carries the given block in its version section.
    QString WithBlock(const VersionInfo& info) {
        return WithSection(tessaro::SerializeVersionInfo(info));
    }
    QString WithSection(const QByteArray& bytes) {
        // A counter gives each file its own name, so one test can write several blocks without
        // overwriting earlier ones.
        const QString name = QString("prog%1").arg(m_files++);
        return tessaro::test::WriteFile(m_dir.path(), name,
                                        tessaro::test::BuildElf64({{".text", "code"},
                                                                   {".tessaro_version", bytes}}));
    }
    // A file with only .text, so the version section itself is missing.
    QString WithoutBlock() {
        return tessaro::test::WriteFile(m_dir.path(), "plain",
                                        tessaro::test::BuildElf64({{".text", "code"}}));
    }

    QTemporaryDir m_dir;
    // Number of files WithSection has written in this test, used for their names.
    int m_files = 0;
};

}  // namespace

TEST_F(FileVersionTest, ReadsTheStringsOfTheFirstTranslation) {
    CFileVersion version;
    ASSERT_TRUE(version.Open(WithBlock(Standard())));
    EXPECT_TRUE(version.IsOpen());
    EXPECT_EQ(version.Translation(), 0x040704B0u);
    EXPECT_EQ(version.QueryValue("ProductName"), "Tessaro");
    EXPECT_EQ(version.QueryValue("ProductVersion"), "1.0.8.3");
    EXPECT_EQ(version.QueryValue("LegalCopyright"), "Copyright (C) 2026 Velmora GmbH");
}

TEST_F(FileVersionTest, MissingKeysAndEmptyValuesGiveEmptyText) {
    CFileVersion version;
    ASSERT_TRUE(version.Open(WithBlock(Standard())));
    // CompanyName is absent and Comments is present but empty; both give the same empty text, as
    // does an empty key.
    EXPECT_EQ(version.QueryValue("CompanyName"), "");
    EXPECT_EQ(version.QueryValue("Comments"), "");
    EXPECT_EQ(version.QueryValue(""), "");
}

TEST_F(FileVersionTest, CloseEmptiesTheObjectAndMayBeRepeated) {
    CFileVersion version;
    ASSERT_TRUE(version.Open(WithBlock(Standard())));
    version.Close();
    EXPECT_FALSE(version.IsOpen());
    EXPECT_EQ(version.Translation(), 0u);
    EXPECT_EQ(version.QueryValue("ProductName"), "");
    // A second Close on an object that is already closed must leave it closed.
    version.Close();
    EXPECT_FALSE(version.IsOpen());
}

TEST_F(FileVersionTest, AClosedObjectAnswersEmpty) {
    CFileVersion version;
    EXPECT_FALSE(version.IsOpen());
    EXPECT_EQ(version.QueryValue("ProductName"), "");
}

TEST_F(FileVersionTest, OnlyTheFirstTranslationIsUsed) {
    // The strings are under the second translation: nothing falls back to it.
    CFileVersion version;
    ASSERT_TRUE(version.Open(WithBlock(
        Info({0x040904E4, 0x040704B0}, {{"040704b0", {{"ProductName", "Tessaro"}}}}))));
    EXPECT_EQ(version.Translation(), 0x040904E4u);
    EXPECT_EQ(version.QueryValue("ProductName"), "");
}

TEST_F(FileVersionTest, AStringTableUnderAnotherTranslationAnswersNothing) {
    CFileVersion version;
    ASSERT_TRUE(
        version.Open(WithBlock(Info({0x040704B0}, {{"040904e4", {{"ProductName", "X"}}}}))));
    EXPECT_EQ(version.QueryValue("ProductName"), "");
    EXPECT_EQ(version.QueryValue("LegalCopyright"), "");
}

TEST_F(FileVersionTest, WithoutTheBlockOrItsTranslationTheObjectStaysClosed) {
    struct Case {
        const char* what;
        QString path;
    };
    // "empty translation table" keeps Standard's strings but lists no translation, and Open must
    // still fail.
    const Case cases[] = {
        {"no version section", WithoutBlock()},
        {"empty translation table", WithBlock(Info({}, Standard().stringTables))},
        {"damaged block", WithSection(QByteArray("TVI1garbage"))},
        {"empty section", WithSection(QByteArray())},
        {"file missing", m_dir.path() + "/nothing-here"},
        {"no path", QString()},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so each case checks the state left by a first failed Open.
        CFileVersion version;
        EXPECT_FALSE(version.Open(c.path)) << c.what;
        EXPECT_FALSE(version.IsOpen()) << c.what;
        EXPECT_EQ(version.Translation(), 0u) << c.what;
        EXPECT_EQ(version.QueryValue("ProductName"), "") << c.what;
    }
}

TEST_F(FileVersionTest, AFailedOpenClosesAnOpenObject) {
    CFileVersion version;
    ASSERT_TRUE(version.Open(WithBlock(Standard())));
    // The second Open fails on a file without a block and drops what the first Open loaded.
    EXPECT_FALSE(version.Open(WithoutBlock()));
    EXPECT_FALSE(version.IsOpen());
    EXPECT_EQ(version.QueryValue("ProductName"), "");
}

TEST_F(FileVersionTest, ThisTestProgramCarriesNoBlock) {
    // Only the tessaro executable links the version block.
    EXPECT_EQ(CFileVersion::RunningExecutablePath(), "/proc/self/exe");
    CFileVersion version;
    EXPECT_FALSE(version.Open());
    EXPECT_EQ(version.QueryValue("ProductName"), "");
}

TEST(FileVersionPath, TranslationIsEightLowerCaseHexDigits) {
    struct Case {
        uint32_t translation;
        const char* key;
        const char* path;
    };
    const Case cases[] = {
        {0x040704B0, "ProductName", "\\StringFileInfo\\040704b0\\ProductName"},
        {0x040904E4, "LegalCopyright", "\\StringFileInfo\\040904e4\\LegalCopyright"},
        {0x00090000, "X", "\\StringFileInfo\\00090000\\X"},
        {0xFFFFFFFF, "", "\\StringFileInfo\\ffffffff\\"},
        {0x040704B0, "%1", "\\StringFileInfo\\040704b0\\%1"},
    };
    // The translation is printed as eight lower-case hex digits with leading zeros, so 0x00090000
    // gives 00090000. The key is appended unchanged: "%1" stays literal, and an empty key leaves a
    // trailing backslash.
    for (const Case& c : cases)
        EXPECT_EQ(CFileVersion::StringFileInfoPath(c.translation, c.key), c.path) << c.path;
}
