// The rubout tool table, its working list merged with the insulation tools,
// the eight-slot set, both files and the insulation rubout width entry.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "project/JobTools.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tooltables/RuboutToolTable.h"

using meridal::test::FilesSandbox;
using meridal::test::Tool;

namespace {

std::string Section(int n, double diameter, int operation = 2, int enabled = 1,
                    const char* extra = "") {
    return "[Tool" + std::to_string(n) + "]\nEnabled=" + std::to_string(enabled) +
           "\nDiameter=" + std::to_string(diameter) + "\nType=65536\nOperation=" +
           std::to_string(operation) + "\n" + extra;
}

// The table, the eight-slot set, the insulation slots and the flags are globals, so each test
// starts from an emptied state with a single insulation tool enabled. Tests write the two files
// through the sandbox, run the load or start-up calls and compare the rows. Forget also serves
// inside tests as a program restart.
class RuboutToolTableTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the settings are put back before the sandbox
    // goes.
    FilesSandbox box;
    meridal::test::SettingsReset reset;
    std::string table, set;

    void SetUp() override {
        char p[1024];
        // p is reused for the second name. That works because assigning to a std::string copies
        // the text.
        table = GetRuboutToolTableFileName(p, sizeof p);
        set = meridal::RuboutToolSetFileName(p, sizeof p);
        ASSERT_FALSE(table.empty());
        ASSERT_FALSE(set.empty());
        // Clears first and fills the insulation slots afterwards, so the setup does not depend on
        // the test that ran before.
        Forget();
        // Only T0 enabled, at 8 mil.
        for (int i = 0; i < 8; ++i)
            Insulation(i, 0.008, i == 0);
    }
    void TearDown() override {
        UnInstallArrayRuboutToolTable();
        Forget();
    }
    // Drops the table before clearing what goes with it, because uninstalling a modified table
    // writes it to its file. Files and insulation slots are not reset here, so a load after Forget
    // can only bring back what was saved.
    static void Forget() {
        UnInstallArrayRuboutToolTable();
        for (auto& s : global_rubout_tool_table)
            s = {};
        f_global_rubout_tool_table = false;
        fFirstStartMerid = false;
        meridal::RuboutMinToolDiameterHook() = nullptr;
    }
    // Keeps the three views of a slot in step: the tool record in inches, its width in mil and its
    // enabled flag. A d of 0.008 is stored as 0.008 in the tool and as 8 in InsulateToolMil.
    // Changing one without the others would give the merge contradictory data.
    static void Insulation(int slot, double d, bool on) {
        mtts_insulate_tool[slot] = Tool(d, 0x8005A);
        GTS.InsulateToolMil[slot] = d * 1000;
        GTS.InsulateEnabled[slot] = on ? 1 : 0;
    }
    // Rounds to a millionth of an inch so that whole vectors can be compared with ==: 31260 / 1e6
    // gives the same double as the literal 0.03126. It reads the row's own diameter, which can
    // differ from tool.Diameter when the row was limited.
    static std::vector<double> Diameters(const std::vector<RUBOUT_TOOL_TABLE>& rows) {
        std::vector<double> d;
        for (const auto& r : rows)
            d.push_back(std::round(r.diameter * 1e6) / 1e6);
        return d;
    }
    // The main window's start-up order.
    static void StartUp() {
        // The order matters. The set is read first, then the table, and the last call brings the
        // two together. That call leaves the table file alone: the change waits in memory, marked
        // by modified, for an explicit save or the uninstall.
        LoadRuboutToolTable_Global();
        InstallArrayRuboutToolTable();
        SaveRuboutToolTable_New();
    }
};

// A row's key is its diameter in units of 0.0001 inch, rounded. It both orders the rows and
// decides which tools count as the same.
TEST_F(RuboutToolTableTest, LoadingReadsEightSectionsUnderTheirKeys) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<double> diameters;
    };
    // Writes 0.01 to 0.10, two sections more than the eight that are read, so 0.09 and 0.10 must
    // be missing from the result.
    std::string ten;
    for (int i = 1; i <= 10; ++i)
        ten += Section(i, i / 100.0);
    // 0.03125 gives 312.5 and 0.03126 gives 312.6; both round to key 313, so the later section
    // takes the place of the earlier one. A disabled section or an operation of -1 ends the
    // reading, so the 0.04 in Tool3 is not reached. A diameter that is too small only loses its
    // own section, and one that is too large is cut to 0.25.
    const std::vector<Case> cases = {
        {"ten sections read as eight", ten, {0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08}},
        {"equal keys: the second stays", Section(1, 0.03125) + Section(2, 0.03126), {0.03126}},
        {"stops at a disabled section", Section(1, 0.02) + Section(2, 0.03, 2, 0) + Section(3, 0.04),
         {0.02}},
        {"stops at a missing operation", Section(1, 0.02) + Section(2, 0.03, -1) + Section(3, 0.04),
         {0.02}},
        {"below the smallest tool dropped", Section(1, 0.001) + Section(2, 0.02), {0.02}},
        {"above the largest limited", Section(1, 0.3), {0.250000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilesSandbox::Write(table, c.file);
        ASSERT_TRUE(InstallArrayRuboutToolTable());
        EXPECT_EQ(Diameters(meridal::RuboutToolTableRows()), c.diameters);
        // Dropping or limiting sections while loading does not count as a change, so the user's
        // file is not rewritten just because it was read.
        EXPECT_EQ(ArrayRuboutToolTable_Global->modified, 0);
        // Picks out the equal-key case by its expected result. The exact comparison works because
        // the value is the literal itself, not a computed one.
        if (c.diameters.size() == 1 && c.diameters[0] == 0.03126) {
            EXPECT_EQ(ArrayRuboutToolTable_Global->GetKey2(0), 313u);
        }
        // Removes the table so the next case starts from its own file.
        UnInstallArrayRuboutToolTable();
    }
    // The limited record keeps its own tool diameter.
    FilesSandbox::Write(table, Section(1, 0.3));
    InstallArrayRuboutToolTable();
    EXPECT_DOUBLE_EQ(meridal::RuboutToolTableRows().at(0).tool.Diameter, 0.3);
}

// Three ways to end up without a tool: no file at all, a section with diameter 0 followed by an
// unreadable second Diameter line, and a section without keys. All three must give the same eight
// built-in tools, not an empty table.
TEST_F(RuboutToolTableTest, NoUsableToolGivesTheBuiltInTools) {
    for (const std::string& file :
         {std::string(), Section(1, 0.0, 2, 1, "Diameter=abc\n"), std::string("[Tool1]\n")}) {
        SCOPED_TRACE(file);
        // The empty string stands for a missing file, not for a file of length zero.
        if (file.empty())
            ::unlink(table.c_str());
        else
            FilesSandbox::Write(table, file);
        InstallArrayRuboutToolTable();
        const auto rows = meridal::RuboutToolTableRows();
        EXPECT_EQ(Diameters(rows), (std::vector<double>{0.01, 0.0156, 0.025, 0.0313, 0.0394,
                                                        0.0625, 0.0787, 0.125}));
        for (const auto& r : rows) {
            EXPECT_EQ(r.tool.Type, 0x10000);
            EXPECT_EQ(r.tool.Operation, 2);
            EXPECT_DOUBLE_EQ(r.tool.PDZ, 0.003);
            EXPECT_EQ(r.tool.speed, 0);
        }
        UnInstallArrayRuboutToolTable();
    }
}

// The working list holds the enabled insulation tools first, then the rubout tools wide enough to
// be worth adding. With 6, 8 and 10 mil insulation, the 8 and 10 mil rubout tools drop out and
// 0.03125 and 0.0625 follow. In the second case T0 sets the width to beat at 0.020 although it is
// disabled and not listed itself, so 0.010 and 0.0156 go and 0.025 stays.
TEST_F(RuboutToolTableTest, WorkingListMergesTheInsulationTools) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, bool>> insulation; // T0.. diameter, enabled
        std::vector<double> rubout;
        std::vector<double> working;
        // Index of the last merged insulation entry, inclusive. Three merged tools give 2.
        int last;
    };
    const std::vector<Case> cases = {
        {"6/8/10 mil insulation",
         {{0.006, true}, {0.008, true}, {0.010, true}},
         {0.008, 0.010, 0.03125, 0.0625},
         {0.006, 0.008, 0.010, 0.03125, 0.0625},
         2},
        {"T0 disabled at 20 mil decides the width",
         {{0.020, false}, {0.008, true}},
         {0.010, 0.0156, 0.025},
         {0.008, 0.025},
         0},
        {"no rubout tool left", {{0.008, true}}, {}, {0.008}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parks all eight slots as disabled 4 mil tools, so nothing remains from the case before.
        // 4 mil is narrower than every tool in the cases and so cannot decide the width.
        for (int i = 0; i < 8; ++i)
            Insulation(i, 0.004, false);
        for (size_t i = 0; i < c.insulation.size(); ++i)
            Insulation(static_cast<int>(i), c.insulation[i].first, c.insulation[i].second);
        // The table is made by hand because loading would fill an empty one with the built-in
        // tools, and the last case needs a table without any rubout tool.
        ArrayRuboutToolTable_Global = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 20);
        std::vector<RUBOUT_TOOL_TABLE> rows;
        for (double d : c.rubout) {
            // Only the tool is filled in and the row's diameter stays 0. The expected widths
            // therefore also show that the rebuild takes the diameter from the tool.
            RUBOUT_TOOL_TABLE r{};
            r.tool = Tool(d, 0x10000, 2);
            rows.push_back(r);
        }
        meridal::RebuildRuboutToolTable(rows);
        const auto working = meridal::RuboutWorkingList();
        EXPECT_EQ(Diameters(working), c.working);
        EXPECT_EQ(Last_Rubout_Insulation_Tool_Index, c.last);
        for (int i = 0; i < static_cast<int>(working.size()); ++i) {
            EXPECT_EQ(IsRuboutInsulationTool(i), i <= c.last);
            // Merged entries carry the insulation tool itself (the V90 type).
            EXPECT_EQ(working[i].tool.Type, i <= c.last ? 0x8005A : 0x10000) << i;
        }
        UnInstallArrayRuboutToolTable();
    }
    // Without a table there is no list.
    EXPECT_FALSE(CreateArrayRuboutToolTable());
    EXPECT_EQ(ArrayRuboutToolTable, nullptr);
    // -1 means no merged tool, since 0 is a valid index.
    EXPECT_EQ(Last_Rubout_Insulation_Tool_Index, -1);
}

// The sort puts enabled slots first and disabled ones after them, each group by rising width. An
// enabled tool less than 1 mil wider than the one kept before it is switched off, not removed, so
// its data stays in the set. The key is the width in units of 0.00001 inch plus the slot number:
// 0.01003 in slot 0 gives 1003 + 0 and 0.010 in slot 3 gives 1000 + 3.
TEST_F(RuboutToolTableTest, SortingTheSetKeepsEverySlot) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, bool>> given;
        std::vector<std::pair<double, bool>> sorted; // the used slots after the sort
    };
    // Unused slots are disabled tools of diameter 0: they sort first among
    // the disabled ones.
    const std::vector<Case> cases = {
        {"10, 10.5, 12 mil",
         {{0.0105, true}, {0.012, true}, {0.010, true}},
         {{0.010, true}, {0.012, true}, {0.0105, false}}},
        // Both sum to key 1003: equal keys keep their slot order, and the
        // second is then less than 1 mil wider than the first.
        {"10.03 in slot 0 and 10.00 in slot 3",
         {{0.01003, true}, {0.05, false}, {0.06, false}, {0.010, true}},
         {{0.01003, true}, {0.010, false}, {0.05, false}, {0.06, false}}},
        {"exactly 1 mil apart both stay", {{0.009, true}, {0.008, true}}, {{0.008, true}, {0.009, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The braces zero all eight slots, so those a case does not fill are disabled tools of
        // diameter 0.
        MAIN_TOOL_TABLE_STRUCT_EX s[8] = {};
        for (size_t i = 0; i < c.given.size(); ++i)
            s[i] = {Tool(c.given[i].first, 0x10000, 2), c.given[i].second};
        SortRuboutToolTable(s);
        std::vector<std::pair<double, bool>> used;
        // Collects the slots that hold a tool and checks that the sort has not enabled an empty
        // one. Diameters are compared exactly, because sorting may move records but not change
        // them.
        for (const auto& slot : s) {
            if (slot.tool.Diameter > 0)
                used.emplace_back(slot.tool.Diameter, slot.enabled);
            else
                EXPECT_FALSE(slot.enabled);
        }
        EXPECT_EQ(used, c.sorted);
    }
}

// Without a set file the set is filled from the table. With one, the set rules and the table is
// rebuilt from its enabled slots.
TEST_F(RuboutToolTableTest, StartUpWithoutTheSetFileKeepsTheTableTools) {
    FilesSandbox::Write(table, Section(1, 0.02) + Section(2, 0.04));
    ::unlink(set.c_str());
    StartUp();
    EXPECT_TRUE(f_global_rubout_tool_table);
    EXPECT_EQ(Diameters(meridal::RuboutToolTableRows()), (std::vector<double>{0.02, 0.04}));
    EXPECT_TRUE(global_rubout_tool_table[0].enabled);
    EXPECT_TRUE(global_rubout_tool_table[1].enabled);
    EXPECT_FALSE(global_rubout_tool_table[2].enabled);
    UnInstallArrayRuboutToolTable();

    // A set file decides: its disabled slots stay out of the table.
    Forget();
    // The table file still holds the tools of the first half, so rows of 0.05 and 0.07 can only
    // come from the set. Unlike in the table file, a disabled section does not end the reading
    // here: Tool3 still arrives, and the disabled 0.06 keeps its slot.
    FilesSandbox::Write(set, Section(1, 0.05) + Section(2, 0.06, 2, 0) + Section(3, 0.07));
    StartUp();
    EXPECT_EQ(Diameters(meridal::RuboutToolTableRows()), (std::vector<double>{0.05, 0.07}));
    EXPECT_DOUBLE_EQ(global_rubout_tool_table[1].tool.Diameter, 0.06);
    EXPECT_FALSE(global_rubout_tool_table[1].enabled);
    // The table in memory now differs from its file, so it has to be marked for saving.
    EXPECT_EQ(ArrayRuboutToolTable_Global->modified, 1);
}

TEST_F(RuboutToolTableTest, FirstStartWithAnEmptyTableGetsTheDefaultSet) {
    // A table file whose first section is disabled yields nothing, but the
    // built-in tools fill the table: the default set only follows a table
    // that stays empty, which takes a table that cannot hold the built-ins.
    fFirstStartMerid = true;
    // A smallest diameter of 200 lies above every built-in tool whether it is read as inches or as
    // mil, the widest being 0.125 inch, so all of them are refused. The four default tools below
    // still get in, which shows that this limit is not applied to them.
    meridal::RuboutMinToolDiameterHook() = [] { return 200.0; };
    ::unlink(table.c_str());
    InstallArrayRuboutToolTable();
    EXPECT_EQ(Diameters(meridal::RuboutToolTableRows()),
              (std::vector<double>{0.01563, 0.03125, 0.0625, 0.125}));
    std::vector<uint64_t> keys;
    for (int i = 0; i < ArrayRuboutToolTable_Global->count; ++i)
        keys.push_back(ArrayRuboutToolTable_Global->GetKey2(i));
    // 0.01563 gives 156.3 and rounds down to 156; 0.03125 gives 312.5 and rounds up to 313.
    EXPECT_EQ(keys, (std::vector<uint64_t>{156, 313, 625, 1250}));
    // Saved at once.
    EXPECT_NE(FilesSandbox::Read(table).find("[Tool4]"), std::string::npos);
}

// The rows differ in type, tip, feed rate, comment and speed, so a field lost on the way to the
// file or back shows up in the comparison.
TEST_F(RuboutToolTableTest, BothFilesRoundTrip) {
    ArrayRuboutToolTable_Global = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 20);
    std::vector<RUBOUT_TOOL_TABLE> rows(3);
    rows[0].tool = Tool(0.0156, 0x10000, 2);
    rows[1].tool = Tool(0.0625, 0x80078, 2);
    rows[1].tool.ToolTip = 0.004;
    rows[1].tool.FeedRate = 12.5;
    std::strcpy(rows[1].tool.Comment, "wide one");
    rows[2].tool = Tool(0.125, 0x10000, 2);
    rows[2].tool.speed = 20000;
    meridal::RebuildRuboutToolTable(rows);
    init_global_rubout_tool_table();
    // A disabled slot with a real tool: both its data and its cleared flag have to come back in
    // slot 5.
    global_rubout_tool_table[5] = {Tool(0.09, 0x10000, 2), false};
    // Taken from the table and not from rows, because the rebuild sets values, such as the row
    // diameter, that rows left at 0.
    const auto before = meridal::RuboutToolTableRows();
    MAIN_TOOL_TABLE_STRUCT_EX setBefore[8];
    // A copy is needed because Forget clears the global array before the comparison.
    std::memcpy(setBefore, global_rubout_tool_table, sizeof setBefore);
    ASSERT_TRUE(SaveRuboutToolTable());
    ASSERT_TRUE(SaveRuboutToolTable_Global());
    EXPECT_EQ(FilesSandbox::Read(table).find("Hole"), std::string::npos);
    EXPECT_EQ(FilesSandbox::Read(set).find("TH.State"), std::string::npos);

    Forget();
    ASSERT_TRUE(LoadRuboutToolTable_Global());
    InstallArrayRuboutToolTable();
    const auto after = meridal::RuboutToolTableRows();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_DOUBLE_EQ(after[i].diameter, before[i].diameter);
        // memcmp compares every byte of the record, including the part of Comment behind its
        // terminator. A loader that left other bytes there would fail even with equal text.
        EXPECT_EQ(std::memcmp(&after[i].tool, &before[i].tool, sizeof after[i].tool), 0) << i;
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(global_rubout_tool_table[i].enabled, setBefore[i].enabled) << i;
        EXPECT_EQ(std::memcmp(&global_rubout_tool_table[i].tool, &setBefore[i].tool,
                              sizeof setBefore[i].tool),
                  0)
            << i;
    }
}

// A save that cannot be completed must leave the old file whole and the table marked as unsaved,
// so that a later save can still succeed.
TEST_F(RuboutToolTableTest, AFailedSaveKeepsTheOldFiles) {
    FilesSandbox::Write(table, Section(1, 0.02) + Section(2, 0.04));
    FilesSandbox::Write(set, Section(1, 0.05));
    const std::string oldTable = FilesSandbox::Read(table);
    const std::string oldSet = FilesSandbox::Read(set);
    StartUp();
    // The edit goes into the set first. The next call carries it into the table and marks the
    // table modified, without writing the table file.
    global_rubout_tool_table[0].tool.Diameter = 0.07;
    SaveRuboutToolTable_New();
    ASSERT_EQ(ArrayRuboutToolTable_Global->modified, 1);
    {
        // The limit lasts as long as this object. The closing brace lifts it, so the uninstall
        // further down can write again.
        meridal::test::WriteLimit full;
        EXPECT_FALSE(SaveRuboutToolTable());
        EXPECT_FALSE(SaveRuboutToolTable_Global());
        // The exit save finds the table still unsaved.
        EXPECT_EQ(ArrayRuboutToolTable_Global->modified, 1);
    }
    EXPECT_EQ(FilesSandbox::Read(table), oldTable);
    EXPECT_EQ(FilesSandbox::Read(set), oldSet);
    // Uninstalling is the exit save: modified is still 1, so the edited diameter now reaches the
    // file, written with six decimals.
    UnInstallArrayRuboutToolTable();
    EXPECT_NE(FilesSandbox::Read(table).find("0.070000"), std::string::npos);
}

// A working entry is a copy of its insulation tool. The update refreshes the copy only while both
// still count as the same tool, and the comment is part of that test; otherwise the entry keeps
// its old values.
TEST_F(RuboutToolTableTest, MergedInsulationToolsFollowTheirSlot) {
    Insulation(0, 0.008, true);
    std::strcpy(mtts_insulate_tool[0].Comment, "fine");
    FilesSandbox::Write(table, Section(1, 0.03));
    InstallArrayRuboutToolTable();
    // Fatal on purpose, because the lines below index entry 0 as the merged tool.
    ASSERT_EQ(Last_Rubout_Insulation_Tool_Index, 0);
    mtts_insulate_tool[0].FeedRate = 33;
    EXPECT_TRUE(UpdateRuboutInsulationTools());
    EXPECT_EQ(meridal::RuboutWorkingList()[0].tool.FeedRate, 33);
    // Another comment is another tool.
    std::strcpy(mtts_insulate_tool[0].Comment, "other");
    mtts_insulate_tool[0].FeedRate = 44;
    EXPECT_FALSE(UpdateRuboutInsulationTools());
    EXPECT_EQ(meridal::RuboutWorkingList()[0].tool.FeedRate, 33);
}

// 0 stands for "Auto" in both directions: text that is not a usable width reads as 0, and a width
// too small to use is shown as "Auto".
TEST_F(RuboutToolTableTest, InsulationRuboutWidthEntry) {
    struct Case {
        const char* text;
        bool metric;
        double inches;
    };
    // A number is taken in the current unit, with or without its suffix: 2.0320 mm / 25.4 is 0.08
    // inch. 0.5 inch is cut to the largest width, 0.15, while 0.0009 is below the smallest and
    // turns into Auto, not into the minimum.
    const Case cases[] = {
        {"1", true, 1 / 25.4},     {"0.5", false, 0.15},  {"Auto", false, 0},
        {"abc", true, 0},          {"0.0009", false, 0},  {"0.0800", false, 0.08},
        {"2.0320mm", true, 0.08},  {"-3", false, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(meridal::ParseInsulationRuboutWidth(c.text, c.metric), c.inches, 1e-9)
            << c.text;
    const auto inches = meridal::InsulationRuboutWidthItems(false);
    ASSERT_EQ(inches.size(), 14u);
    EXPECT_EQ(inches[0], "Auto");
    EXPECT_EQ(inches[1], "0.1500");
    // Item 13 is the last of fourteen, 0.010 inch, which is 0.2540 mm.
    EXPECT_EQ(meridal::InsulationRuboutWidthItems(true)[13], "0.2540mm");
    EXPECT_EQ(meridal::InsulationRuboutWidthText(0.0005, true), "Auto");
    EXPECT_EQ(meridal::InsulationRuboutWidthText(0.05, false), "0.0500");
    EXPECT_EQ(meridal::InsulationRuboutWidthText(0.05, true), "1.2700mm");
}

TEST_F(RuboutToolTableTest, EditorDiameterTextAndReading) {
    struct Read {
        const char* text;
        bool metric;
        double inches;
    };
    // Without metric units a small number is inches and a large one is mil, so 2.5 stays 2.5
    // inches while 25 becomes 0.025. The metric list text must give 0.0625 to within 1e-9,
    // although 1.588 / 25.4 is about 0.06252, so the rounded millimetre figure alone is not
    // enough.
    const Read reads[] = {
        {"25", false, 0.025},  {"2.5", false, 2.5}, {"0.8", true, 0.8 / 25.4},
        {"abc", false, 0},     {"-1", false, 0},    {"0.0625 (1/16\")", false, 0.0625},
        {"1.588 mm (62.5)", true, 0.0625},
    };
    for (const Read& r : reads) {
        ModeUnits = r.metric ? 1 : 0;
        // The diameter list depends on ModeUnits, so it has to be selected again after each change
        // of unit and before any text is read or made.
        meridal::SelectDiameterList();
        EXPECT_NEAR(meridal::RuboutDiameterRead(r.text), r.inches, 1e-9) << r.text;
    }
    ModeUnits = 0;
    meridal::SelectDiameterList();
    EXPECT_EQ(meridal::RuboutDiameterText(0.0625), "0.0625 (1/16\")");
    // 0.06251 is shown with the same four decimals but without the fraction, which belongs to the
    // exact list value only.
    EXPECT_EQ(meridal::RuboutDiameterText(0.06251), "0.0625");
    ModeUnits = 1;
    meridal::SelectDiameterList();
    EXPECT_EQ(meridal::RuboutDiameterText(0.06251), "1.588 mm (62.5)");
}

// Damages both files at random and runs the whole start-up on them. Whatever the text, the table
// must exist, hold at most eight rows and have strictly rising keys.
TEST_F(RuboutToolTableTest, MutatedFilesLoadWithoutHarm) {
    const std::string seedTable = Section(1, 0.02, 2, 1, "Comment=a (b)\nPDZ=0.003\n") +
                                  Section(2, 0.0625) + Section(3, 0.125);
    const std::string seedSet = Section(1, 0.05) + Section(2, 0.06, 2, 0) + Section(8, 0.07);
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(40);
    // Mostly characters that carry meaning in the file, so that replacements hit sections, keys
    // and numbers. The draw below uses sizeof - 1 to leave out the terminating zero.
    const char alphabet[] = "[]=\n\r-.0123456789eE abcTool";
    for (int round = 0; round < 10000; ++round) {
        std::string a = seedTable, b = seedSet;
        for (std::string* s : {&a, &b}) {
            const int edits = 1 + static_cast<int>(rng() % 8);
            // An erase can empty the text, and the remainder by a size of 0 below would be
            // undefined, so the edits stop there.
            for (int e = 0; e < edits && !s->empty(); ++e) {
                const size_t at = rng() % s->size();
                switch (rng() % 3) {
                case 0:
                    (*s)[at] = alphabet[rng() % (sizeof alphabet - 1)];
                    break;
                case 1:
                    // at is inside the text, and erase cuts a count that runs past the end, so no
                    // further check is needed.
                    s->erase(at, 1 + rng() % 4);
                    break;
                default:
                    s->insert(at, 1, static_cast<char>(rng() % 256));
                }
            }
        }
        FilesSandbox::Write(table, a);
        FilesSandbox::Write(set, b);
        // Marks the set as not loaded, as Forget does, without repeating the whole reset 10000
        // times.
        f_global_rubout_tool_table = false;
        StartUp();
        Tarray* t = ArrayRuboutToolTable_Global;
        ASSERT_NE(t, nullptr);
        ASSERT_LE(t->count, 8);
        // Written as i + 1 < count so that an empty or one-row table makes no comparison. Strictly
        // rising keys also rule out duplicates.
        for (int i = 0; i + 1 < t->count; ++i)
            ASSERT_LT(t->GetKey2(i), t->GetKey2(i + 1));
        t->modified = 0; // the exit save is tested elsewhere and only costs time here
        UnInstallArrayRuboutToolTable();
        ::unlink(table.c_str());
    }
}

} // namespace
