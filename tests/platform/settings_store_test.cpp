/*
 * Tests SettingsStore, an INI-style settings file per application name under the isolated config
 * home. Reads fall back to the given default, integers and strings written by one instance are
 * read by another, text that is not an integer reads as the default, and each section becomes a
 * group in the file. The fixture isolates the environment and then deletes the store file, so
 * every case starts as a first run.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "platform/settings_store.h"
#include "tests/support/test_env.h"

using tessaro::platform::SettingsStore;

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        tessaro::test::IsolateEnvironment();
        // Isolation comes first, so FileName points into the test's own config home and the
        // removal cannot touch the user's settings.
        QFile::remove(SettingsStore("tessaro").FileName());
    }
};

TEST_F(SettingsStoreTest, FirstRunReadsDefaultsAndCreatesTheStore) {
    SettingsStore store("tessaro");
    // The path is the config home, a fixed Velmora folder, then the application name with .conf.
    EXPECT_EQ(store.FileName(), tessaro::test::ConfigHome() + "/Velmora/tessaro.conf");
    EXPECT_FALSE(QFile::exists(store.FileName()));
    EXPECT_EQ(store.GetProfileInt("COM_Settings", "Baudrate", 19200), 19200);
    EXPECT_EQ(store.GetProfileString("COM_Settings", "COM_Port", "dflt"), "dflt");
    EXPECT_TRUE(QFile::exists(store.FileName())) << "a read creates the store";
}

TEST_F(SettingsStoreTest, IntegersRoundTripAcrossInstancesIncludingNegatives) {
    // INT32_MIN and INT32_MAX test both ends of the range; each value is written and read by
    // separate instances, so it passes through the file, and the default 7 matches none of them,
    // so a fallback would show.
    const int32_t values[] = {0, 1, -1, 19200, INT32_MIN, INT32_MAX};
    for (int32_t v : values) {
        SettingsStore("tessaro").WriteProfileInt("COM_Settings", "Baudrate", v);
        EXPECT_EQ(SettingsStore("tessaro").GetProfileInt("COM_Settings", "Baudrate", 7), v);
    }
}

TEST_F(SettingsStoreTest, EmptyStringReadsBackEmptyNotDefault) {
    // An empty string is a stored value; the default x would appear only if the key were missing.
    SettingsStore("tessaro").WriteProfileString("Download_Settings", "Download_Path", "");
    EXPECT_EQ(SettingsStore("tessaro").GetProfileString("Download_Settings", "Download_Path", "x"),
              "");
}

TEST_F(SettingsStoreTest, TextThatIsNoIntegerReadsAsDefault) {
    SettingsStore store("tessaro");
    store.WriteProfileString("COM_Settings", "ByteSize", "eight");
    EXPECT_EQ(SettingsStore("tessaro").GetProfileInt("COM_Settings", "ByteSize", 8), 8);
    // Digits beyond the int32 range count as no integer, so the default 8 comes back rather than a
    // cut-down number.
    store.WriteProfileString("COM_Settings", "ByteSize", "99999999999");
    EXPECT_EQ(SettingsStore("tessaro").GetProfileInt("COM_Settings", "ByteSize", 8), 8);
}

TEST_F(SettingsStoreTest, AnotherApplicationNameUsesItsOwnStore) {
    SettingsStore("tessaro").WriteProfileString("COM_Settings", "COM_Port", "ttyUSB0");
    // The copy has a file of its own, so the port written under tessaro is absent from it.
    SettingsStore renamed("tessaro-copy");
    EXPECT_NE(renamed.FileName(), SettingsStore("tessaro").FileName());
    EXPECT_EQ(renamed.GetProfileString("COM_Settings", "COM_Port", ""), "");
    EXPECT_EQ(SettingsStore("tessaro").GetProfileString("COM_Settings", "COM_Port", ""), "ttyUSB0");
}

TEST_F(SettingsStoreTest, SectionsAreGroupsInTheFile) {
    SettingsStore("tessaro").WriteProfileInt("COM_Settings", "fBinary", 1);
    // QSettings reads the file directly in INI format; the key COM_Settings/fBinary shows that the
    // section became a group and the integer was stored as the text 1.
    QSettings raw(SettingsStore("tessaro").FileName(), QSettings::IniFormat);
    EXPECT_EQ(raw.value("COM_Settings/fBinary").toString(), "1");
}
