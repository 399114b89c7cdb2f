// The project tools: the list of a project's tool ids, reading and writing
// the tool behind an id with the depth spread, default tool numbers, names
// and the display texts of effective values.

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "settings/MachineSettings.h"
#include "project/JobTools.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ToolTypes.h"

namespace meridal::test {
namespace {

// The code under test works on global tools, switches and hooks, so this fixture sets them to a
// known state before a test. The vector rubout plays the rubout table behind the hooks, and drill
// rows go into the real global drill table.
class ProjectToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTS = {};
        for (auto& t : mtts_insulate_tool)
            t = Tool(0.008, kToolTypeStubEndMill);
        mtts_cut_tool = Tool(0.0625, kToolTypeRouterBit, 8);
        mtts_stencil_tool = {};
        fSpotDrillEnabled = 0;
        fCutDrillHelperEnabled = false;
        fModeNC = 0;
        // Hooks are emptied before the rubout ones are set, so a test starts with no stencils, no
        // rubout objects and no drill programs unless it installs them.
        ProjectToolHooks() = {};
        RuboutTableHooks() = {};
        rubout.clear();
        auto& r = RuboutTableHooks();
        // An index outside the vector returns false and leaves the target alone; ids such as
        // 0x80000 with an empty list depend on that.
        r.entry = [this](int32_t i, MAIN_TOOL_TABLE_STRUCT* t) {
            if (i < 0 || i >= static_cast<int32_t>(rubout.size()))
                return false;
            *t = rubout[static_cast<size_t>(i)];
            return true;
        };
        // Storing keeps the diameter of the entry, because the rubout table owns the size and
        // takes just the other values from the tool.
        r.store = [this](int32_t i, const MAIN_TOOL_TABLE_STRUCT& t) {
            if (i < 0 || i >= static_cast<int32_t>(rubout.size()))
                return false;
            const double keep = rubout[static_cast<size_t>(i)].Diameter;
            rubout[static_cast<size_t>(i)] = t;
            rubout[static_cast<size_t>(i)].Diameter = keep;
            return true;
        };
        ResetDrillToolTable();
    }
    // The rubout hooks hold a pointer to this fixture, so they have to be cleared before it is
    // destroyed; a later call would otherwise reach a dead object.
    void TearDown() override {
        FreeDrillToolTable();
        ProjectToolHooks() = {};
        RuboutTableHooks() = {};
        GTS = {};
    }
    // Rows are numbered from 1 in the order they are added, while their key comes from the
    // diameter. The tests add rows by rising diameter, so that the index in an id such as 0x100001
    // means the second row added.
    void AddDrillRow(double diameter, const MAIN_TOOL_TABLE_STRUCT& tool) {
        DRILL_TOOL_INFO row{};
        row.diameter = diameter;
        row.number = ArrayDrillToolTable->count + 1;
        row.tool = tool;
        uint64_t key = 0;
        ASSERT_TRUE(DrillToolKey(diameter, &key));
        ASSERT_TRUE(ArrayDrillToolTable->Insert(key, &row));
    }
    // Returns a copy of the row. Changing it has no effect on the table until it goes back through
    // SetToolProperties.
    DRILL_TOOL_INFO DrillRow(int32_t i) {
        DRILL_TOOL_INFO row{};
        ArrayDrillToolTable->GetFromIndex(i, &row);
        return row;
    }
    SettingsReset settings;
    std::vector<MAIN_TOOL_TABLE_STRUCT> rubout;
};

// An id is a kind in the high bits plus an index: insulation slot 5 is 0x10005 and the second
// drill row 0x100001. The rubout entry is present from the start, yet 0x80000 joins only when the
// hook reports rubout objects.
TEST_F(ProjectToolsTest, ListHoldsEnabledSlotsCutAndDrillRowsInOrder) {
    GTS.InsulateEnabled[0] = GTS.InsulateEnabled[2] = GTS.InsulateEnabled[5] = 1;
    AddDrillRow(0.035, Tool(0.035, kToolTypeDrillBit, 4));
    AddDrillRow(0.040, Tool(0.040, kToolTypeDrillBit, 4));
    rubout.push_back(Tool(0.03, kToolTypeStubEndMill, 2));
    EXPECT_EQ(ProjectToolIds(),
              (std::vector<uint32_t>{0x10000, 0x10002, 0x10005, 0x20000, 0x100000, 0x100001}));

    // Stencils, rubout regions and the single drills join when in use.
    auto& h = ProjectToolHooks();
    h.stencilsCut = [] { return true; };
    h.isRuboutObjects = [] { return true; };
    fSpotDrillEnabled = 1; // a drill-table row uses a drill bit
    fCutDrillHelperEnabled = true;
    EXPECT_EQ(ProjectToolIds(),
              (std::vector<uint32_t>{0x10000, 0x10002, 0x10005, 0x20000, 0x40000, 0x80000, 0x100000,
                                     0x100001, 0x200000, 0x400000}));
    // In CNC mode the single drills need their programs.
    fModeNC = 1;
    // The two single drills are still switched on, but with no program hooks set they drop out of
    // the list in CNC mode. They return once both hooks say that a program exists.
    const std::vector<uint32_t> nc = ProjectToolIds();
    EXPECT_EQ(std::count(nc.begin(), nc.end(), 0x200000u), 0);
    EXPECT_EQ(std::count(nc.begin(), nc.end(), 0x400000u), 0);
    h.spotDrillProgram = [] { return true; };
    h.helperProgram = [] { return true; };
    EXPECT_EQ(ProjectToolIds().back(), 0x400000u);
}

TEST_F(ProjectToolsTest, IdsThatNameNoToolReadAndStoreNothing) {
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.5, 0);
    t.Comment[0] = 'x';
    int32_t slot = 7, kind = 5;
    // Covers an index on a kind that has one tool (0x20001), a slot past the insulation tools
    // (0x10008), empty rubout and drill lists (0x80000, 0x100000), an unknown kind and zero.
    for (const uint32_t id :
         {0x20001u, 0x40001u, 0x200001u, 0x400002u, 0x10008u, 0x80000u, 0x100000u, 0x800000u, 0u}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(GetToolProperties(id, &t, slot, &kind));
        // On failure the kind is set to -1 and the slot to 0, while the tool passed in stays as it
        // was. A caller must therefore go by the return value and not by the tool.
        EXPECT_EQ(kind, -1);
        EXPECT_EQ(slot, 0);
        EXPECT_EQ(t.Diameter, 0.5); // nothing copied
        EXPECT_FALSE(SetToolProperties(id, &t, true));
    }
    EXPECT_EQ(mtts_cut_tool.Diameter, 0.0625);
    EXPECT_EQ(mtts_stencil_tool.Diameter, 0);
}

// A tool size of 0 means that none was set, so the row's hole diameter is reported in its place.
// The tool also gets the id it was read by as its TypeID.
TEST_F(ProjectToolsTest, DrillRowWithoutToolSizeReportsTheHoleSize) {
    AddDrillRow(0.035, Tool(0, kToolTypeDrillBit, 4));
    MAIN_TOOL_TABLE_STRUCT t{};
    int32_t slot = 0, kind = -1;
    ASSERT_TRUE(GetToolProperties(0x100000, &t, slot, &kind));
    EXPECT_DOUBLE_EQ(t.Diameter, 0.035);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(t.TypeID, 0x100000);
}

TEST_F(ProjectToolsTest, InsulationDepthSpreadsToLikeRuboutToolsOnly) {
    MAIN_TOOL_TABLE_STRUCT like = Tool(0.03, kToolTypeStubEndMill, 1);
    like.Z = 0.002;
    MAIN_TOOL_TABLE_STRUCT otherZ = like;
    otherZ.Z = 0.003;
    MAIN_TOOL_TABLE_STRUCT otherType = like;
    otherType.Type = kToolTypeRouterBit;
    rubout = {like, otherZ, otherType};

    MAIN_TOOL_TABLE_STRUCT t = Tool(0.008, kToolTypeStubEndMill, 1);
    t.Z = 0.002;
    t.PDZ = 0.004;
    ASSERT_TRUE(SetToolProperties(0x10003, &t, false));
    EXPECT_EQ(rubout[0].PDZ, 0); // no spread asked
    ASSERT_TRUE(SetToolProperties(0x10003, &t, true));
    EXPECT_EQ(mtts_insulate_tool[3].PDZ, 0.004);
    EXPECT_EQ(rubout[0].PDZ, 0.004);
    EXPECT_EQ(rubout[1].PDZ, 0);
    EXPECT_EQ(rubout[2].PDZ, 0);

    // A rubout tool spreads to like rubout entries and insulation slots, and
    // its diameter stays the entry's.
    MAIN_TOOL_TABLE_STRUCT r = rubout[1];
    // A diameter of 0.9 is handed in to show that it does not reach the entry, which stays at
    // 0.03.
    r.Diameter = 0.9;
    r.PDZ = 0.006;
    // Makes slot 1 like the second rubout entry, with Z 0.003 and operation 1. Slot 3 has Z 0.002
    // and so must keep its 0.004.
    mtts_insulate_tool[1].Z = 0.003;
    mtts_insulate_tool[1].Operation = 1;
    ASSERT_TRUE(SetToolProperties(0x80001, &r, true));
    EXPECT_EQ(rubout[1].PDZ, 0.006);
    EXPECT_EQ(rubout[1].Diameter, 0.03);
    EXPECT_EQ(mtts_insulate_tool[1].PDZ, 0.006);
    EXPECT_EQ(mtts_insulate_tool[3].PDZ, 0.004);
}

// For V tools the tip joins the comparison, since everything else about the two rubout entries is
// equal. The tip of 0.004 matches the stored tool and gets the depth, the tip of 0.005 does not.
TEST_F(ProjectToolsTest, VToolsShareADepthOnlyWithTheSameTip) {
    MAIN_TOOL_TABLE_STRUCT v = Tool(0.01, kToolTypeV90, 1);
    v.ToolTip = 0.004;
    MAIN_TOOL_TABLE_STRUCT otherTip = v;
    otherTip.ToolTip = 0.005;
    rubout = {v, otherTip};
    v.PDZ = 0.003;
    ASSERT_TRUE(SetToolProperties(0x10000, &v, true));
    EXPECT_EQ(rubout[0].PDZ, 0.003);
    EXPECT_EQ(rubout[1].PDZ, 0);
}

TEST_F(ProjectToolsTest, DrillDepthSpreadsToEveryRowAndCutToMatchingRows) {
    AddDrillRow(0.035, Tool(0.035, kToolTypeDrillBit, 4));
    AddDrillRow(0.040, Tool(0.040, kToolTypeDrillBit, 4));
    AddDrillRow(0.0625, Tool(0.0625, kToolTypeRouterBit, 8));
    // Row 2 is a router and gets the drill depth as well: from a drill row the depth goes to the
    // whole drill table and not just to tools of the same type.
    MAIN_TOOL_TABLE_STRUCT t = DrillRow(0).tool;
    t.PDZ = 0.07;
    ASSERT_TRUE(SetToolProperties(0x100000, &t, true));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(DrillRow(i).tool.PDZ, 0.07) << i;

    // From the cut tool the spread is narrower. It reaches row 2, the router of 0.0625 with
    // operation 8, and leaves the drill rows at 0.07.
    MAIN_TOOL_TABLE_STRUCT cut = mtts_cut_tool;
    cut.PDZ = 0.08;
    ASSERT_TRUE(SetToolProperties(0x20000, &cut, true));
    EXPECT_EQ(DrillRow(2).tool.PDZ, 0.08); // same router, size and depth
    EXPECT_EQ(DrillRow(0).tool.PDZ, 0.07);
}

// A countersink row is shut out in both directions: 0.07 from a plain drill row passes it by, and
// its own 0.03 does not reach the rows around it.
TEST_F(ProjectToolsTest, ADrillDepthLeavesCountersinkRowsAlone) {
    MAIN_TOOL_TABLE_STRUCT cone = Tool(0.1, 0x8005A, 4);
    cone.CounterSink = 1;
    cone.PDZ = 0.02; // its cone depth
    AddDrillRow(0.035, Tool(0.035, kToolTypeDrillBit, 4));
    AddDrillRow(0.1, cone);
    AddDrillRow(0.125, Tool(0.125, kToolTypeDrillBit, 4));
    MAIN_TOOL_TABLE_STRUCT t = DrillRow(0).tool;
    t.PDZ = 0.07;
    ASSERT_TRUE(SetToolProperties(0x100000, &t, true));
    EXPECT_EQ(DrillRow(1).tool.PDZ, 0.02);
    EXPECT_EQ(DrillRow(2).tool.PDZ, 0.07);
    // The countersink row's own depth stays its own.
    MAIN_TOOL_TABLE_STRUCT c = DrillRow(1).tool;
    c.PDZ = 0.03;
    ASSERT_TRUE(SetToolProperties(0x100001, &c, true));
    EXPECT_EQ(DrillRow(0).tool.PDZ, 0.07);
    EXPECT_EQ(DrillRow(1).tool.PDZ, 0.03);
    EXPECT_EQ(DrillRow(2).tool.PDZ, 0.07);
}

// The count starts at 2, as T0 counts even when it is not enabled, along with the cut tool. The
// cases add to that: a drill row adds one, and the spot drill adds another only if some row uses a
// drill bit, which makes 2 + 1 + 1 = 4.
TEST_F(ProjectToolsTest, EnumProjectToolsATCCountsEveryToolWithoutSlot) {
    struct Case {
        const char* name;
        // std::function is needed because some of the setups capture the fixture to reach rubout
        // and AddDrillRow.
        std::function<void()> setup;
        int32_t without;
    };
    const Case cases[] = {
        {"T0 and the cut tool", [] {}, 2},
        {"T1 enabled, T2 not counted", [] { GTS.InsulateEnabled[1] = GTS.InsulateEnabled[2] = 1; },
         3},
        {"rubout entries only with rubout objects",
         [this] {
             rubout = {Tool(0.02, kToolTypeStubEndMill, 2), Tool(0.04, kToolTypeStubEndMill, 2)};
         },
         2},
        {"rubout objects",
         [this] {
             rubout = {Tool(0.02, kToolTypeStubEndMill, 2)};
             ProjectToolHooks().isRuboutObjects = [] { return true; };
         },
         3},
        {"stencils cut", [] { ProjectToolHooks().stencilsCut = [] { return true; }; }, 3},
        {"spot drill needs a drill bit row",
         [this] {
             fSpotDrillEnabled = 1;
             AddDrillRow(0.1, Tool(0.1, kToolTypeRouterBit, 4));
         },
         3},
        {"spot drill with a drill bit row",
         [this] {
             fSpotDrillEnabled = 1;
             AddDrillRow(0.035, Tool(0.035, kToolTypeDrillBit, 4));
         },
         4},
        {"cut-drill helper", [] { fCutDrillHelperEnabled = true; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the fixture's cleanup and setup by hand between cases, so switches, hooks and rows
        // from one case do not add to the count of the next.
        TearDown();
        SetUp();
        c.setup();
        // Both start at -1 so that a count left unwritten cannot pass for 0. The result is false
        // here because no tool has a slot.
        int32_t with = -1, without = -1;
        EXPECT_FALSE(EnumProjectToolsATC(with, without));
        EXPECT_EQ(with, 0);
        EXPECT_EQ(without, c.without);
    }
}

// With a base of 10, insulation slots count from the base (slot 5 gives 15), rubout entries and
// drill rows from one above it (index 0 gives 11), and the cut, stencil and single drills take the
// base itself.
TEST_F(ProjectToolsTest, DefaultToolNumbers) {
    ProjectToolHooks().toolNumberBase = [] { return 10; };
    rubout = {Tool(0.03, kToolTypeStubEndMill, 2), Tool(0.05, kToolTypeStubEndMill, 2)};
    AddDrillRow(0.035, Tool(0.035, kToolTypeDrillBit, 4));
    struct Case {
        uint32_t id;
        bool ok;
        int32_t kind, number;
    };
    const Case cases[] = {
        {0x10000, true, 0, 10},  {0x10005, true, 0, 15},  {0x20000, true, 2, 10},
        {0x40000, true, 4, 10},  {0x80000, true, 3, 11},  {0x80001, true, 3, 12},
        {0x80002, false, 3, -7}, {0x100000, true, 1, 11}, {0x100001, false, 1, -7},
        {0x200000, true, 1, 10}, {0x400000, true, 1, 10}, {0x800000, false, -1, -7},
        {0x7, false, -1, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Shows what a refused id leaves behind: the number stays at -7, while the kind is still
        // told when the id names one, as 0x80002 gives 3 with just two rubout entries.
        int32_t kind = 99, number = -7;
        EXPECT_EQ(GetDefToolID(c.id, &kind, &number), c.ok);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(number, c.number);
    }
}

// A name comes from the id alone, as the rubout list and drill table are empty here. Insulation
// shows its slot as it is, while rubout and drill rows count from 1, so 0x100001 is T2. An unknown
// kind gives an empty name.
TEST_F(ProjectToolsTest, ToolNames) {
    const std::map<uint32_t, std::string> names = {
        {0x80000, "Rubout T1"},    {0x10003, "Insulate T3"},
        {0x20000, "Cut T0"},       {0x40000, "Stencil T0"},
        {0x100001, "Drill T2"},    {0x200000, "Marking Drill T1"},
        {0x400000, "Drill EP T1"}, {0x800000, ""}};
    for (const auto& [id, name] : names)
        EXPECT_EQ(ProjectToolName(id), name) << id;
}

// The two values differ so that a text shows which kind the default was asked for: 20 belongs to
// insulation, 11 to the others.
double FeedDefault(int32_t mode) {
    return mode == 0 ? 20.0 : 11.0;
}
double DepthDefault(int32_t) {
    return 0.0025;
}

TEST_F(ProjectToolsTest, DisplayTextsShowEffectiveValuesBracketedWhenDefault) {
    GcodeParamsHooks().FeedRate = &FeedDefault;
    GcodeParamsHooks().PenetrationDepth = &DepthDefault;
    GcodeParamsHooks().PenetrationDepthFull = &DepthDefault;
    GcodeParamsHooks().PenetrationDepthEntry = &DepthDefault;
    mtts_insulate_tool[0].FeedRate = 30;
    char text[64];
    SettingsReset::Metric();
    // Feeds are held in inches per minute and shown in mm/s: 30 * 25.4 / 60 = 12.7. The default of
    // 20 gives 8.467 in the same way.
    EXPECT_STREQ(SetComboBoxFeedRate_Str_Ex(text, 0, 0x10000), "12.700");
    EXPECT_STREQ(SetComboBoxFeedRate_Str_Ex_Default(text, 0x10000), "(8.467)");
    // The flag puts the value in brackets, and 0.002 in is 0.0508 mm, rounded to 0.051.
    EXPECT_STREQ(SetComboBoxPenetrationDepth_Str(text, 0.002, true), "(0.051)mm");

    ModeUnits = 0;
    EXPECT_STREQ(SetComboBoxFeedRate_Str_Ex(text, 0, 0x10000), "30.0");
    EXPECT_STREQ(SetComboBoxFeedRate_Str_Ex_Default(text, 0x10000), "(20.0)");
    // The cut's own feed is not set: its kind's default, bracketed.
    EXPECT_STREQ(SetComboBoxFeedRate_Str_Ex(text, 0, 0x20000), "(11.0)");
    // The slot has no depth of its own yet, so the hook's 0.0025 appears as 2.5 mil in brackets.
    // Once PDZ is set below, the tool's own value shows without them.
    EXPECT_STREQ(SetComboBoxPenetrationDepth_Str_Ex(text, 0, 0x10000), "(2.5)mil");
    mtts_insulate_tool[0].PDZ = 0.004;
    EXPECT_STREQ(SetComboBoxPenetrationDepth_Str_Ex(text, 0, 0x10000), "4.0mil");
    // No tool behind the id: the value given.
    EXPECT_STREQ(SetComboBoxPlungeRate_Str_Ex(text, 12.34, 0x800000), "12.3");
    // With no tool there is no default either, so the text falls back to a bracketed zero.
    EXPECT_STREQ(SetComboBoxSpeedRPM_Str_Ex_Default(text, 0x800000), "(0)");
    // Insulation has no peck step to show, so the text is empty even though a value was passed in.
    EXPECT_STREQ(SetComboBoxPeckStep_Str_Ex(text, 0.01, 0x10000), "");
}

double PassDepth(int32_t) {
    return 0.003; // a peck pass written earlier
}
double CutDepth(int32_t) {
    return 0.075;
}

// With pecking on, the depth of the pass written last is no depth of the
// job: the cut row shows the depth the cut goes down to, 75 mil through the
// board, never a leftover pass.
TEST_F(ProjectToolsTest, DepthShownIsTheWholeDepthWhilePeckingIsOn) {
    // The hooks give different depths on purpose: a text of 3.0 mil would mean that the pass had
    // been taken, 75.0 that the whole depth was.
    GcodeParamsHooks().PenetrationDepth = &PassDepth;
    GcodeParamsHooks().PenetrationDepthFull = &CutDepth;
    GcodeParamsHooks().PenetrationDepthEntry = &CutDepth;
    ModeUnits = 0;
    // With no depth on the tool itself, the text has to come from the hooks, and that is why it is
    // bracketed.
    mtts_cut_tool.PDZ = 0;
    mtts_cut_tool.Z = 0;
    char text[64];
    EXPECT_STREQ(SetComboBoxPenetrationDepth_Str_Ex(text, 0, 0x20000), "(75.0)mil");
    EXPECT_STREQ(SetComboBoxPenetrationDepth_Str_Ex_Default(text, 0x20000), "(75.0)mil");
}

} // namespace
} // namespace meridal::test
