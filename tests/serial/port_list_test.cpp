// Port discovery: the list text, the sorted case-insensitive list, the drop-down refresh,
// and the Linux source over a made-up sysfs and virtual-port directory.

#include "serial/port_list.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "serial/port_source.h"

namespace tessaro {
namespace {

// Gives the entries in display order as one QStringList, so whole lists can be compared in one
// expectation.
QStringList Items(const CPortList& list) { return list.Items(); }

// Each name read is put in front of the text followed by ';'. COM1 gives "COM1;", then COM4 makes
// "COM4;COM1;".
TEST(EnumComPorts, PutsEachNameInFrontOfTheList) {
    FixedPortSource source({"COM1", "COM4"});
    CPortList ports(source);
    QString list;
    EXPECT_TRUE(ports.EnumComPorts(list));
    EXPECT_EQ(list, "COM4;COM1;");

    QString kept = "X;";
    EXPECT_TRUE(ports.EnumComPorts(kept));
    EXPECT_EQ(kept, "COM4;COM1;X;") << "names are added in front of what was there";
}

// The false return and the untouched text let a caller keep its earlier list when the source
// cannot be read.
TEST(EnumComPorts, AnUnreadableSourceLeavesTheListAsItWas) {
    FixedPortSource source({"COM1"}, /*readable=*/false);
    CPortList ports(source);
    QString list = "COM9;";
    EXPECT_FALSE(ports.EnumComPorts(list));
    EXPECT_EQ(list, "COM9;");
}

// Returning true with empty text tells "no ports found" apart from "could not read".
TEST(EnumComPorts, NoPortsGiveTheEmptyText) {
    FixedPortSource source({});
    CPortList ports(source);
    QString list;
    EXPECT_TRUE(ports.EnumComPorts(list));
    EXPECT_TRUE(list.isEmpty());
}

// One row of the table: label names the case in SCOPED_TRACE, source lists the names in the order
// read, and shown lists the entries expected after filling.
struct FillCase {
    const char* label;
    QStringList source;  // in the order the source yields them
    QStringList shown;
};

TEST(FillComPortList, SortsIgnoringCaseKeepsDuplicatesAndStopsAtAnEmptyEntry) {
    // The sort compares text, so COM10 comes before COM2 because '1' < '2' at the fourth
    // character. {COM1, "", COM3, COM2} is built as "COM2;COM3;;COM1;", so the split takes COM2
    // and COM3 and stops at the empty entry.
    const std::vector<FillCase> cases = {
        {"sorted as text", {"COM2", "COM10", "COM1"}, {"COM1", "COM10", "COM2"}},
        {"case ignored", {"com3", "COM2", "Com1"}, {"Com1", "COM2", "com3"}},
        {"duplicates stay", {"COM1", "COM1"}, {"COM1", "COM1"}},
        // The list text is built back to front: only the names read after the empty one
        // stand before it.
        {"empty entry ends the split", {"COM1", "", "COM3", "COM2"}, {"COM2", "COM3"}},
        {"empty entry read last hides everything", {"COM1", "COM2", ""}, {}},
        {"no ports", {}, {}},
    };
    // Each case gets its own source and list, so no entry or selection carries over between rows.
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.label);
        FixedPortSource source(c.source);
        CPortList ports(source);
        // A selected leftover entry checks that filling replaces old entries rather than adding to
        // them.
        ports.AddString("stale");
        ports.SetCurSel(0);
        EXPECT_TRUE(ports.FillComPortList());
        EXPECT_EQ(Items(ports), c.shown);
        EXPECT_EQ(ports.GetCurSel(), CPortList::CB_ERR) << "filling clears the selection";
    }
}

// Unlike EnumComPorts, filling from an unreadable source still returns true, and it clears the old
// COM1 entry instead of keeping it.
TEST(FillComPortList, AnUnreadableSourceEmptiesTheList) {
    FixedPortSource source({"COM1"});
    CPortList ports(source);
    ports.FillComPortList();
    source.SetReadable(false);
    EXPECT_TRUE(ports.FillComPortList());
    EXPECT_EQ(ports.GetCount(), 0);
}

// AddString returns the index of the insert. COM10 sorts before COM2 and lands at 0, giving
// [COM10, COM2]. COM1 then lands at 0, and the selected COM2 moves from index 1 to 2.
// FindStringExact ignores case, so "com10" finds index 1. Selecting index 7, which is out of
// range, returns CB_ERR and also clears the earlier selection.
TEST(PortList, BehavesLikeTheSortedComboBox) {
    FixedPortSource source({});
    CPortList ports(source);
    EXPECT_EQ(ports.AddString("COM2"), 0);
    EXPECT_EQ(ports.AddString("COM10"), 0);
    ports.SetCurSel(1);  // COM2
    EXPECT_EQ(ports.AddString("COM1"), 0);
    EXPECT_EQ(ports.GetLBText(ports.GetCurSel()), "COM2") << "the selection follows its entry";
    EXPECT_EQ(ports.FindStringExact(-1, "com10"), 1);
    EXPECT_EQ(ports.FindStringExact(-1, "COM"), CPortList::CB_ERR) << "whole text only";
    EXPECT_EQ(ports.SetCurSel(7), CPortList::CB_ERR);
    EXPECT_EQ(ports.GetCurSel(), CPortList::CB_ERR);
    EXPECT_EQ(ports.SelectedText(), "");
    EXPECT_EQ(ports.GetLBText(-1), "");
}

// The search begins after start, where -1 means the beginning. From index 1 it passes COM2 at
// index 2, wraps around, and finds index 0.
TEST(PortList, FindStringExactSearchesAfterTheStartAndWraps) {
    FixedPortSource source({"COM1", "com1", "COM2"});
    CPortList ports(source);
    ports.FillComPortList();
    const int first = ports.FindStringExact(-1, "COM1");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ports.FindStringExact(first, "COM1"), 1);
    EXPECT_EQ(ports.FindStringExact(1, "COM1"), 0);
}

// Filling two names calls back three times, once for the reset and once per entry. A selection
// change adds one more call.
TEST(PortList, ReportsEveryChangeForTheWindowToMirror) {
    FixedPortSource source({"COM1", "COM2"});
    CPortList ports(source);
    int changes = 0;
    ports.SetChangedCallback([&] { ++changes; });
    ports.FillComPortList();
    EXPECT_EQ(changes, 3) << "reset and two entries";
    ports.SetCurSel(1);
    EXPECT_EQ(changes, 4);
}

// source is declared before ports so that it exists when ports is built from it. Tests then change
// its names or readability and see ports pick that up on the next fill.
class DropdownTest : public ::testing::Test {
  protected:
    FixedPortSource source{{"COM1", "COM3", "COM2"}};
    CPortList ports{source};
};

// The entry is kept by its text: COM3 moves from index 2 to index 1 and stays selected.
TEST_F(DropdownTest, KeepsTheSelectedPortWhenItIsStillThere) {
    ports.FillComPortList();
    ports.SetCurSel(ports.FindStringExact(-1, "COM3"));
    source.SetNames({"COM3", "COM0", "COM7"});
    ports.OnDropdownComPort();
    EXPECT_EQ(Items(ports), (QStringList{"COM0", "COM3", "COM7"}));
    EXPECT_EQ(ports.SelectedText(), "COM3");
}

// COM3 is no longer offered, so index 0 is chosen, which is COM2 after sorting.
TEST_F(DropdownTest, SelectsTheFirstEntryWhenTheSelectedPortHasGone) {
    ports.FillComPortList();
    ports.SetCurSel(ports.FindStringExact(-1, "COM3"));
    source.SetNames({"COM2", "COM9"});
    ports.OnDropdownComPort();
    EXPECT_EQ(ports.GetCurSel(), 0);
    EXPECT_EQ(ports.SelectedText(), "COM2");
}

// Without an earlier selection, the refresh still leaves an entry selected: index 0.
TEST_F(DropdownTest, SelectsTheFirstEntryWhenNothingWasSelected) {
    ports.FillComPortList();
    ASSERT_EQ(ports.GetCurSel(), CPortList::CB_ERR);
    ports.OnDropdownComPort();
    EXPECT_EQ(ports.GetCurSel(), 0);
    EXPECT_EQ(ports.SelectedText(), "COM1");
}

// With no entries left, there is no first entry to fall back to, so the selection stays CB_ERR.
TEST_F(DropdownTest, AnUnreadableSourceLeavesNothingSelected) {
    ports.FillComPortList();
    ports.SetCurSel(0);
    source.SetReadable(false);
    ports.OnDropdownComPort();
    EXPECT_EQ(ports.GetCount(), 0);
    EXPECT_EQ(ports.GetCurSel(), CPortList::CB_ERR);
}

// A made-up /sys/class/tty and virtual-port directory.
class SystemPortSourceTest : public ::testing::Test {
  protected:
    // Neither directory is created here. Each test decides which one exists, which the unreadable
    // case needs.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        sys = root.path() + "/sys/class/tty";
        virt = root.path() + "/ports";
    }
    // A device subdirectory marks a tty backed by hardware. The type file is written only for a
    // non-null type: the default {} writes none, while "" would still write a bare newline.
    void AddTty(const QString& name, bool device, const QString& type = {}) {
        const QString dir = sys + "/" + name;
        QDir().mkpath(dir);
        if (device) QDir().mkpath(dir + "/device");
        if (!type.isNull()) {
            QFile f(dir + "/type");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(type.toLatin1() + "\n");
        }
    }
    QTemporaryDir root;
    QString sys, virt;
};

// tty0 and console have no device directory, and ttyS1 ("0") and ttyS2 ("unknown") have no usable
// type, so all four are left out. Entries with no type file are kept. Names from sysfs come first,
// then the virtual entries. STALE is listed even though its link points at nothing.
TEST_F(SystemPortSourceTest, ListsDevicesWithHardwareAndEveryVirtualPort) {
    AddTty("tty0", false);  // a virtual terminal
    AddTty("console", false);
    AddTty("ttyS0", true, "4");  // a 16550A that answers
    AddTty("ttyS1", true, "0");  // registered by the driver, nothing there
    AddTty("ttyS2", true, "unknown");
    AddTty("ttyUSB0", true);  // USB adapters carry no port type
    AddTty("ttyACM0", true);
    QDir().mkpath(virt);
    ASSERT_TRUE(QFile::link("/dev/null", virt + "/QUENDA0"));
    ASSERT_TRUE(QFile::link(root.path() + "/gone", virt + "/STALE"));

    SystemPortSource source(sys, virt);
    QStringList names;
    ASSERT_TRUE(source.Enumerate(&names));
    EXPECT_EQ(names, (QStringList{"ttyACM0", "ttyS0", "ttyUSB0", "QUENDA0", "STALE"}));
}

// A false return needs both places missing. Once the virtual directory exists, success replaces
// the old contents, so "old" is gone.
TEST_F(SystemPortSourceTest, UnreadableOnlyWhenNeitherPlaceExists) {
    QStringList names{"old"};
    EXPECT_FALSE(SystemPortSource(sys, virt).Enumerate(&names));
    QDir().mkpath(virt);
    EXPECT_TRUE(SystemPortSource(sys, virt).Enumerate(&names));
    EXPECT_TRUE(names.isEmpty());
}

}  // namespace
}  // namespace tessaro
