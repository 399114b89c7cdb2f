// Tool records in INI tool files and the main tool table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "tests/foundation/LogCapture.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tooltables/ToolTable.h"

using meridal::test::FilesSandbox;
using meridal::test::WriteLimit;

namespace {

// Checks that tool records survive a trip through an INI file and that the main tool table is
// filled from one. The tests put text or a record into a file in the sandbox folder, read it back
// through GetRecordToolTable or the table loader, and compare fields, results and file bytes.
// Settings and the pointer ArrayMainToolTable are global: SettingsReset restores the settings
// around each test, and a test that installs the table must uninstall it again.
class ToolTableTest : public ::testing::Test {
protected:
    FilesSandbox box;
    meridal::test::SettingsReset reset;
    std::string File(const char* name = "t.tbl") const { return box.Root() + "/" + name; }
};

// Fills every byte with 0xA5, so no field starts at a plausible 0 or -1. A field the reader leaves
// unset then shows up, and a record it did not touch can be told by its Type.
MAIN_TOOL_TABLE_STRUCT Garbage() {
    MAIN_TOOL_TABLE_STRUCT t;
    std::memset(&t, 0xA5, sizeof t);
    return t;
}

TEST(ToolRecord, LayoutIsPinned) {
    // These are compile-time checks, so a moved field stops the build before any test runs. TypeID
    // at 356 leaves four bytes up to the full size of 360.
    static_assert(sizeof(MAIN_TOOL_TABLE_STRUCT) == 360);
    static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, Comment) == 40);
    static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, CounterSink) == 300);
    static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, Z) == 312);
    static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, ToolTip) == 320);
    static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, PDZ) == 344);
    static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, ToolID) == 352);
    static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, TypeID) == 356);
    // The embedded record comes last: 152 + 360 = 512, so a change in the size of either struct
    // breaks this pair of checks.
    static_assert(offsetof(DRILL_TOOL_INFO, tool) == 152);
    static_assert(sizeof(DRILL_TOOL_INFO) == 512);
    SUCCEED();
}

TEST_F(ToolTableTest, ReadingCasesFromTheFile) {
    const std::string f = File();
    FilesSandbox::Write(f, "[Tool1]\nOperation=0\nDiameter=0.125\n"
                           "[Tool2]\nOperation=-1\nDiameter=0.2\n"
                           "[Tool3]\nOperation=3\nEnabled=0\nDiameter=125\nToolID=7\n"
                           "[Tool4]\nOperation=1\nDiameter=1.0\nEnabled=\n"
                           "[Tool5]\nOperation=\nDiameter=0.999\n"
                           "[Tool6]\nOperation=1\nComment=" +
                               std::string(300, 'c') + "\n");
    // result and read are separate because a disabled tool returns false and still fills the
    // record. Where read is false, the record must be left alone.
    struct Case {
        int index;
        bool result;
        bool enabled;
        bool read;
        double diameter;
        int operation;
        int toolId;
    };
    // The diameters pin the border between inches and thousandths: 0.999 stays as it is, 1.0
    // becomes 0.001 and 125 becomes 0.125.
    const Case cases[] = {
        {1, true, true, true, 0.125, 0, -1},   // Operation 0 is a record
        {2, false, false, false, 0, 0, 0},     // Operation -1 ends the table
        {3, false, false, true, 0.125, 3, 7},  // Enabled 0: read, but ends the table
        {4, false, false, true, 0.001, 1, -1}, // empty Enabled reads 0; 1.0 is a thousandth
        {5, true, true, true, 0.999, 0, -1},   // empty Operation is an undefined operation
        {7, false, false, false, 0, 0, 0},     // missing section
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        MAIN_TOOL_TABLE_STRUCT t = Garbage();
        // Starts as the opposite of the expected value, so a call that never sets the flag fails
        // the next check.
        bool enabled = !c.enabled;
        EXPECT_EQ(GetRecordToolTable(f.c_str(), c.index, &t, nullptr, nullptr, &enabled), c.result);
        EXPECT_EQ(enabled, c.enabled);
        if (!c.read) {
            EXPECT_EQ(t.Type, Garbage().Type) << "record untouched";
            continue;
        }
        EXPECT_DOUBLE_EQ(t.Diameter, c.diameter);
        EXPECT_EQ(t.Operation, c.operation);
        EXPECT_EQ(t.ToolID, c.toolId);
        // The file has no TypeID, Type or Comment for these tools. The reader must put -1, 0 and
        // an empty text there rather than leave the 0xA5 bytes.
        EXPECT_EQ(t.TypeID, -1);
        EXPECT_EQ(t.Type, 0);
        EXPECT_STREQ(t.Comment, "");
    }
    // Also covers the call without the optional outputs. The 300 characters in the file are cut to
    // 255, which leaves room for the terminating zero in 256 bytes.
    MAIN_TOOL_TABLE_STRUCT t{};
    EXPECT_TRUE(GetRecordToolTable(f.c_str(), 6, &t));
    EXPECT_EQ(std::string(t.Comment), std::string(255, 'c'));
}

// A job tool or tool set read from its file keeps what it reads, as it
// always did, and the log names the file, the section and the key of a
// number no tool can hold.
TEST_F(ToolTableTest, ANumberNoToolHoldsIsLoggedWithItsSectionAndKey) {
    const std::string f = File();
    FilesSandbox::Write(f, "[Tool1]\nOperation=1\nDiameter=0.125\nFeedRate=nan\n");
    // The capture must exist before the read, because the message is logged during that call.
    meridal::test::LogCapture log;
    MAIN_TOOL_TABLE_STRUCT t{};
    EXPECT_TRUE(GetRecordToolTable(f.c_str(), 1, &t));
    EXPECT_DOUBLE_EQ(t.Diameter, 0.125);
    // The bad number becomes 0 while the record is still accepted, so one broken key does not end
    // the table.
    EXPECT_EQ(t.FeedRate, 0.0);
    const std::string text = log.Text();
    EXPECT_NE(text.find(f), std::string::npos) << text;
    EXPECT_NE(text.find("[Tool1]: FeedRate 'nan' is not a number"), std::string::npos) << text;
}

TEST_F(ToolTableTest, WriteThenReadGivesEveryField) {
    const std::string f = File();
    // The fractions used here fit into six decimals, the precision of the file, so the values can
    // be compared exactly: 0.0625 is stored as 0.062500.
    MAIN_TOOL_TABLE_STRUCT t{};
    t.Diameter = 0.0625;
    t.FeedRate = 12.5;
    t.PlungeRate = 30;
    t.speed = 45000;
    t.Type = 0x8005A;
    t.Operation = 0x2B;
    std::strcpy(t.Comment, "V bit {60}");
    t.CounterSink = 1;
    t.Z = 0.004;
    t.ToolTip = 0.002;
    t.PDZ = -0.0035;
    t.ToolID = 12;
    t.TypeID = 0x10203;
    ATC_TOOLHOLDER_INFO_STRUCT holder{5};
    ASSERT_TRUE(SetRecordToolTable(f.c_str(), 3, &t, 0.04, &holder, true));

    MAIN_TOOL_TABLE_STRUCT back{};
    // The outputs start with values other than the written 0.04, 5 and true, so each one has to
    // come from the file.
    double hole = -1;
    ATC_TOOLHOLDER_INFO_STRUCT h{};
    bool enabled = false;
    ASSERT_TRUE(GetRecordToolTable(f.c_str(), 3, &back, &hole, &h, &enabled));
    // Compares whole records, including the bytes after the end of Comment, so both records have
    // to start from {}.
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
    EXPECT_DOUBLE_EQ(hole, 0.04);
    EXPECT_EQ(h.State, 5);
    EXPECT_TRUE(enabled);

    // Key order of a fresh file, six decimals, decimal integers.
    EXPECT_EQ(FilesSandbox::Read(f),
              "[Tool3]\r\nEnabled=1\r\nZ=0.004000\r\nCounterSink=1\r\nDiameter=0.062500\r\n"
              "FeedRate=12.500000\r\nPlungeRate=30.000000\r\nspeed=45000.000000\r\n"
              "ToolTip=0.002000\r\nType=524378\r\nOperation=43\r\nComment=V bit {60}\r\n"
              "PDZ=-0.003500\r\nHole=0.040000\r\nTH.State=5\r\nToolID=12\r\nTypeID=66051\r\n");
}

TEST_F(ToolTableTest, HoleKeyAndTinyDiameters) {
    const std::string f = File();
    // 0.0000004 is less than half of the last stored decimal, so it is written as 0.000000 and
    // reads back as exactly 0.
    MAIN_TOOL_TABLE_STRUCT t = meridal::test::Tool(0.0000004, 0);
    // A negative hole size means that no Hole key is written, whereas 0.0 in the next call is a
    // real value and gets one. The null holder leaves out TH.State in both.
    ASSERT_TRUE(SetRecordToolTable(f.c_str(), 1, &t, -1.0, nullptr, false));
    ASSERT_TRUE(SetRecordToolTable(f.c_str(), 2, &t, 0.0, nullptr, true));
    const std::string text = FilesSandbox::Read(f);
    EXPECT_NE(text.find("Diameter=0.000000"), std::string::npos);
    const auto second = text.find("[Tool2]");
    // The first Hole= in the whole file must be the same one that is found when the search starts
    // at [Tool2].
    EXPECT_EQ(text.find("Hole="), text.find("Hole=0.000000", second)) << "only Tool2 has a hole";
    EXPECT_EQ(text.find("TH.State"), std::string::npos);
    MAIN_TOOL_TABLE_STRUCT back{};
    bool enabled = true;
    // Tool1 was written as disabled, so the result is false although its diameter has been read.
    EXPECT_FALSE(GetRecordToolTable(f.c_str(), 1, &back, nullptr, nullptr, &enabled));
    EXPECT_EQ(back.Diameter, 0.0);
}

TEST_F(ToolTableTest, ForeignKeysAndSectionsStay) {
    const std::string f = File();
    FilesSandbox::Write(f, "[Options]\nDrillLayer=1\n[Tool1]\nMine=yes\nDiameter=9\n");
    MAIN_TOOL_TABLE_STRUCT t = meridal::test::Tool(0.01, 0x10000);
    ASSERT_TRUE(SetRecordToolTable(f.c_str(), 1, &t, -1.0, nullptr, true));
    const std::string text = FilesSandbox::Read(f);
    // rfind with position 0 can match only at the start, so this is a prefix test. Diameter is
    // replaced on its own line, the unknown key Mine keeps its place, and keys the section lacked
    // may follow.
    EXPECT_EQ(text.rfind("[Options]\nDrillLayer=1\n[Tool1]\nMine=yes\nDiameter=0.010000\n", 0), 0u)
        << text;
    EXPECT_EQ(GetInt_INI(f.c_str(), "Options", "DrillLayer", 0), 1);
}

TEST_F(ToolTableTest, HostileValuesReadAsHarmless) {
    const std::string f = File();
    // The literal is broken after \x01 and \x7f because a hex escape swallows all hex digits that
    // follow it, and b and c are hex digits.
    FilesSandbox::Write(f, "[Tool1]\nOperation=1\nDiameter=-0.5\nFeedRate=1e999\nZ=nan\n"
                           "PDZ=inf\nspeed=0x10\nComment=a\x01"
                           "b\x7f"
                           "c\tok\n"
                           "[Tool2]\nOperation=1\nDiameter=abc\nToolTip=-inf\n");
    MAIN_TOOL_TABLE_STRUCT t{};
    ASSERT_TRUE(GetRecordToolTable(f.c_str(), 1, &t));
    EXPECT_EQ(t.Diameter, 0.0);
    EXPECT_EQ(t.FeedRate, 0.0);
    EXPECT_EQ(t.Z, 0.0);
    EXPECT_EQ(t.PDZ, 0.0);
    EXPECT_EQ(t.speed, 0.0);
    // The bytes 0x01, 0x7F and the tab each turn into one space, so the length of the text does
    // not change.
    EXPECT_STREQ(t.Comment, "a b c ok");
    ASSERT_TRUE(GetRecordToolTable(f.c_str(), 2, &t));
    EXPECT_EQ(t.Diameter, 0.0);
    EXPECT_EQ(t.ToolTip, 0.0);
}

TEST_F(ToolTableTest, FailedWriteIsReportedAndTheFileStays) {
    const std::string f = File();
    MAIN_TOOL_TABLE_STRUCT t = meridal::test::Tool(0.01, 0x10000);
    ASSERT_TRUE(SetRecordToolTable(f.c_str(), 1, &t, -1.0, nullptr, true));
    const std::string before = FilesSandbox::Read(f);
    t.Diameter = 0.02;
    {
        // The size limit makes writes fail without changing permissions, so this part also works
        // for root. It has to end with the block, or later writes of the process would fail too.
        WriteLimit limit;
        EXPECT_FALSE(SetRecordToolTable(f.c_str(), 1, &t, -1.0, nullptr, true));
    }
    EXPECT_EQ(FilesSandbox::Read(f), before);
    // Root ignores folder permissions, so the second way of failing can be tested only as another
    // user.
    if (geteuid() != 0) {
        chmod(box.Root().c_str(), 0500);
        EXPECT_FALSE(SetRecordToolTable(f.c_str(), 1, &t, -1.0, nullptr, true));
        // Write permission comes back at once, since without it no entry of the folder can be
        // created or removed.
        chmod(box.Root().c_str(), 0700);
        EXPECT_EQ(FilesSandbox::Read(f), before);
    }
}

TEST_F(ToolTableTest, MainTableLoadsUpToTheFirstGap) {
    char path[1024] = {};
    // The loader takes no path, so the test has to ask for the full name of ToolTable.tbl and
    // write its file there.
    MakeFullPathName_Ex(path, sizeof path, "ToolTable.tbl");
    ASSERT_NE(path[0], 0);
    FilesSandbox::Write(path, "[Tool1]\nOperation=1\nDiameter=8\n[Tool2]\nOperation=2\n"
                              "Diameter=0.01\n[Tool4]\nOperation=1\n");
    ASSERT_TRUE(InstallArrayMainToolTable());
    ASSERT_NE(ArrayMainToolTable, nullptr);
    // Tool3 is missing, so loading stops after two tools and Tool4 is not reached.
    EXPECT_EQ(ArrayMainToolTable->count, 2);
    MAIN_TOOL_TABLE_STRUCT t{};
    ASSERT_EQ(ArrayMainToolTable->GetFromKey2(1, &t), 1);
    EXPECT_DOUBLE_EQ(t.Diameter, 0.008);
    // Keys are the tool numbers, while entries are counted from 0, so entry 1 holds key 2.
    EXPECT_EQ(ArrayMainToolTable->GetKey2(1), 2u);

    // Enabled 0 ends the table at that tool.
    FilesSandbox::Write(path, "[Tool1]\nOperation=1\n[Tool2]\nOperation=1\nEnabled=0\n"
                              "[Tool3]\nOperation=1\n");
    EXPECT_TRUE(LoadArrayMainToolTable());
    // Loading again replaces the old contents: the two earlier tools are gone and only Tool1 is
    // left.
    EXPECT_EQ(ArrayMainToolTable->count, 1);

    FilesSandbox::Write(path, "\x01\x02\xff binary\0\0 junk");
    // A file without any tool gives false and also empties the table, so the tool loaded before
    // does not linger.
    EXPECT_FALSE(LoadArrayMainToolTable());
    EXPECT_EQ(ArrayMainToolTable->count, 0);
    EXPECT_TRUE(UnInstallArrayMainToolTable());
    EXPECT_EQ(ArrayMainToolTable, nullptr);
    // With the table uninstalled there is no array to fill, and loading must report that with
    // false.
    EXPECT_FALSE(LoadArrayMainToolTable());
}

TEST_F(ToolTableTest, UtilitiesStartUpInstallsTheMainTable) {
    // The hooks have to be set before the utilities start, because start-up and shut-down reach
    // the table through them.
    meridal::InstallToolTablesHooks();
    InstallMerid_Utils();
    EXPECT_NE(ArrayMainToolTable, nullptr);
    UnInstallMerid_Utils();
    EXPECT_EQ(ArrayMainToolTable, nullptr);
    // The hooks are global and are cleared only after shut-down has used them, so that later tests
    // start without them.
    meridal::GetUtilsHooks().installMainToolTable = nullptr;
    meridal::GetUtilsHooks().uninstallMainToolTable = nullptr;
}

TEST_F(ToolTableTest, HostileFilesNeitherCrashNorHang) {
    const std::string f = File();
    const std::string valid = "[Tool1]\r\nEnabled=1\r\nZ=0.004000\r\nDiameter=0.010000\r\n"
                              "Type=524378\r\nOperation=1\r\nComment=tool\r\nPDZ=0.000000\r\n"
                              "[Tool2]\r\nOperation=2\r\nDiameter=8\r\n";
    // Three overlong values come first: plain text, a run of opening brackets and a number of
    // 10000 digits. Damaged copies of a valid file follow.
    std::vector<std::string> inputs = {
        "[Tool1]\nOperation=1\nComment=" + std::string(10000, 'x') + "\n",
        "[Tool1]\nOperation=1\nComment=" + std::string(100000, '(') + "\n",
        "[Tool1]\nOperation=1\nDiameter=" + std::string(10000, '9') + "\n",
    };
    // The fixed seed gives the same inputs on each run, so a failing one can be repeated.
    std::mt19937 rng(20261214);
    for (int i = 0; i < 10000; ++i) {
        std::string m = valid;
        // Between one and four bytes are overwritten, and the length of the text stays the same.
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e)
            m[rng() % m.size()] = static_cast<char>(rng() % 256);
        inputs.push_back(std::move(m));
    }
    int records = 0;
    for (const std::string& text : inputs) {
        unlink(f.c_str()); // a new file each time: rewriting one in place waits for the disk
        FilesSandbox::Write(f, text);
        // An old file time, so the file is parsed once per input and not on
        // every key as a file changed in the last second would be.
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, f.c_str(), old, 0);
        // The inputs share one path and one file time, and the damaged copies also one size, so a
        // cache could take a new file for the previous one.
        meridal::IniClearCache();
        for (int index = 1; index <= 2; ++index) {
            MAIN_TOOL_TABLE_STRUCT t{};
            double hole = 0;
            ATC_TOOLHOLDER_INFO_STRUCT h{};
            bool enabled = false;
            // A disabled tool returns false but is filled, so a nonzero Operation in the zeroed
            // record also counts as a record read.
            if (GetRecordToolTable(f.c_str(), index, &t, &hole, &h, &enabled) || t.Operation) {
                ++records;
                ASSERT_TRUE(std::isfinite(t.Diameter) && t.Diameter >= 0);
                ASSERT_LT(std::strlen(t.Comment), 256u);
            }
        }
    }
    // The checks above run only for records that were read, so without this line a reader that
    // rejects everything would pass.
    EXPECT_GT(records, 0);
}

} // namespace
