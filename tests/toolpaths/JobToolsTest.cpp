// The current job tools: settings load and save, normalisation, insulation
// tool ordering and the tool button captions.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Settings.h"
#include "project/JobTools.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "toolpaths/JobTools.h"
#include "tooltables/ToolTable.h"

using meridal::test::FilesSandbox;
using meridal::test::Tool;

namespace {

class JobToolsTest : public ::testing::Test {
protected:
    FilesSandbox box;
    meridal::test::SettingsReset reset;
    std::string ini;
    // The settings path must not be empty, or the tests would have no file to write. Tools, GTS
    // and hooks are globals, so they are cleared here as well as after each test.
    void SetUp() override {
        ini = GetFileNameINI();
        ASSERT_FALSE(ini.empty());
        Clear();
    }
    void TearDown() override { Clear(); }
    // Resets tools, GTS and the job tool hooks, but leaves DIS alone. Values put there survive a
    // Clear in the middle of a test, which the save and load test relies on.
    static void Clear() {
        for (auto& t : mtts_insulate_tool)
            t = MAIN_TOOL_TABLE_STRUCT{};
        mtts_cut_tool = mtts_stencil_tool = default_drill_router_mtt = mtts_spotdrill_tool =
            mtts_cutdrillhelper_tool = MAIN_TOOL_TABLE_STRUCT{};
        GTS = GTS_STRUCT{};
        meridal::JobToolsHooks() = meridal::JOB_TOOLS_HOOKS{};
    }
    // Current insulation tools of these diameters (mil); negative = disabled.
    static void Insulation(std::initializer_list<double> mils) {
        int i = 0;
        for (double mil : mils) {
            mtts_insulate_tool[i] = Tool(std::fabs(mil) / 1000.0, 0x8005A);
            GTS.InsulateEnabled[i] = mil > 0 ? 1 : 0;
            ++i;
        }
    }
    static std::vector<double> EnabledMils() {
        std::vector<double> out;
        for (int i = 0; i < 8; ++i) {
            // Rounds to a hundredth of a mil, so the results can be compared exactly with
            // literals: 0.0085 * 1e5 is 850, which gives 8.5.
            if (GTS.InsulateEnabled[i])
                out.push_back(std::round(mtts_insulate_tool[i].Diameter * 1e5) / 100);
        }
        return out;
    }
};

TEST_F(JobToolsTest, InsulationToolOrdering) {
    struct Case {
        const char* name;
        std::initializer_list<double> mils;
        std::vector<double> enabled;
        int32_t count;
    };
    // In the third case 10.03 and 10.00 count as equal when sorting, so the one in the lower slot
    // stays ahead; the other is then less than 1 mil away and is disabled. Sorted by exact
    // diameter, 10.00 would have been the one to stay.
    const Case cases[] = {
        {"8.5 is less than 1 mil above 8", {8.0, 8.5, 10.0}, {8.0, 10.0}, 2},
        {"exactly 1 mil apart both stay", {9.0, 8.0}, {8.0, 9.0}, 2},
        {"equal keys keep slot order", {10.03, -1, -1, 10.00}, {10.03}, 1},
        {"disabled tools sort after enabled ones", {-2, 12, -1, 5}, {5, 12}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Insulation(c.mils);
        // Empty slots: disabled zero-diameter tools.
        bool changed = false;
        EXPECT_EQ(CheckInsulationTools(nullptr, &changed), c.count);
        EXPECT_TRUE(changed);
        EXPECT_EQ(EnabledMils(), c.enabled);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(GTS.InsulateEnabled[i], 1) << "enabled tools come first";
        // Starts as true so that the function has to write false itself; a flag that was left
        // alone would fail the test.
        bool again = true;
        EXPECT_EQ(CheckInsulationTools(nullptr, &again), c.count);
        EXPECT_FALSE(again) << "a second run changes nothing";
    }
}

// With a set given, the function sorts that set, and the changed flag may be null. The two enabled
// tools come first, then the five empty slots with diameter 0, and the disabled 0.003 tool ends up
// last, at index 7.
TEST_F(JobToolsTest, GivenSetIsSortedInPlace) {
    MAIN_TOOL_TABLE_STRUCT_EX set[8] = {};
    set[0] = {Tool(0.012, 0x8005A), true};
    set[1] = {Tool(0.003, 0x8005A), false};
    set[2] = {Tool(0.006, 0x8005A), true};
    EXPECT_EQ(CheckInsulationTools(set, nullptr), 2);
    EXPECT_DOUBLE_EQ(set[0].tool.Diameter, 0.006);
    EXPECT_DOUBLE_EQ(set[1].tool.Diameter, 0.012);
    EXPECT_FALSE(set[2].enabled);
    EXPECT_DOUBLE_EQ(set[7].tool.Diameter, 0.003) << "disabled: after all enabled, by diameter";
}

TEST_F(JobToolsTest, Normalisation) {
    // The current cut width overrules the tool's own diameter: 62.5 / 1000 = 0.0625 replaces 0.05.
    // At 1000 DPI a mil is one pixel, so the stencil width of 8.0 is also 8.0 in pixels.
    DIS.CutToolWidth2 = 62.5;
    DIS.StencilToolWidth2 = 8.0;
    DIS.DPI = 1000;
    mtts_cut_tool = Tool(0.05, 0);
    default_drill_router_mtt = Tool(0.05, 0x20000);
    EXPECT_TRUE(CheckSingleTools());
    EXPECT_DOUBLE_EQ(mtts_cut_tool.Diameter, 0.0625);
    EXPECT_EQ(mtts_cut_tool.Type, 0x100000);
    EXPECT_EQ(mtts_stencil_tool.Type, 0x8005A);
    EXPECT_EQ(mtts_spotdrill_tool.Type, 0x8005A);
    for (const auto& t : mtts_insulate_tool)
        EXPECT_EQ(t.Type, 0x8005A);
    EXPECT_DOUBLE_EQ(GTS.CutToolMil, 62.5);
    EXPECT_DOUBLE_EQ(GTS.StencilToolPx, 8.0);
    const MAIN_TOOL_TABLE_STRUCT zero{};
    // A router tool is kept only with type 0x100000 and a diameter above 0. This one has a usable
    // diameter but another type, so the whole struct is zeroed; further down the right type with
    // diameter 0 is cleared too.
    EXPECT_EQ(std::memcmp(&default_drill_router_mtt, &zero, sizeof zero), 0);
    EXPECT_FALSE(CheckSingleTools());

    mtts_cut_tool.Diameter = 0.03;
    EXPECT_TRUE(CheckSingleTools()) << "the current cut diameter wins every time";
    // NaN is unequal to everything, itself included, and every ordered comparison with it is
    // false. It must still be noticed as a change and replaced by the current width.
    mtts_cut_tool.Diameter = std::nan("");
    EXPECT_TRUE(CheckSingleTools());
    EXPECT_DOUBLE_EQ(mtts_cut_tool.Diameter, 0.0625);

    default_drill_router_mtt = Tool(0, 0x100000);
    EXPECT_FALSE(CheckSingleTools()) << "clearing the router is no change";
    EXPECT_EQ(default_drill_router_mtt.Type, 0);
    default_drill_router_mtt = Tool(0.1, 0x100000);
    CheckSingleTools();
    EXPECT_DOUBLE_EQ(default_drill_router_mtt.Diameter, 0.1);
}

TEST_F(JobToolsTest, SettingsWithoutTheFurtherSlotsEnableOnlyT0) {
    // Slot 0 is stored as Tool1 and slot n from 1 on as Tool10n, so Tool103 fills slot 3. The file
    // holds no other insulation sections, and those slots must come out disabled.
    FilesSandbox::Write(ini, "[Tool1]\nOperation=1\nEnabled=0\nDiameter=0.008\n"
                             "[Tool103]\nOperation=1\nDiameter=0.012\n"
                             "[Tool8]\nOperation=8\nType=0\n");
    int hints = 0;
    // The hooks take no captures, so they reach the local counter through a static pointer.
    // TearDown removes them, since the pointer is of no use once the test has returned. Each hook
    // fires once per load, which makes 2.
    static int* counter = nullptr;
    counter = &hints;
    meridal::JobToolsHooks().UpdateToolHints = [] { ++*counter; };
    meridal::JobToolsHooks().UpdateToolsATC = [] { ++*counter; };
    LoadSingleTools();
    EXPECT_EQ(hints, 2);
    EXPECT_EQ(GTS.InsulateEnabled[0], 1) << "T0 is always enabled";
    EXPECT_EQ(GTS.InsulateEnabled[3], 1) << "a section without Enabled counts as enabled";
    for (int i : {1, 2, 4, 5, 6, 7})
        EXPECT_EQ(GTS.InsulateEnabled[i], 0) << i;
    EXPECT_EQ(mtts_cut_tool.Type, 0x100000);
    EXPECT_DOUBLE_EQ(GTS.InsulateToolMil[3], 12.0);

    FilesSandbox::Write(ini, "[Other]\nx=1\n");
    // The file was rewritten behind the settings code, so its cache is dropped before the second
    // load. Slot 3 was enabled by the first load and must not stay so now that its section is
    // gone.
    meridal::IniClearCache();
    LoadSingleTools();
    EXPECT_EQ(GTS.InsulateEnabled[0], 1);
    EXPECT_EQ(GTS.InsulateEnabled[3], 0);
}

TEST_F(JobToolsTest, SaveThenLoadKeepsEverySection) {
    // Both widths agree with the diameters set below, 31.25 / 1000 = 0.03125 and 6.0 / 1000 =
    // 0.006. A normalisation during save or load thus has nothing to alter, and the tools can be
    // compared byte for byte.
    DIS.CutToolWidth2 = 31.25;
    DIS.StencilToolWidth2 = 6.0;
    for (int i = 0; i < 8; ++i) {
        mtts_insulate_tool[i] = Tool((i + 4) / 1000.0, 0x8003C, 3);
        mtts_insulate_tool[i].Z = 0.002;
        GTS.InsulateEnabled[i] = i != 5;
    }
    mtts_cut_tool = Tool(0.03125, 0x100000, 8);
    mtts_stencil_tool = Tool(0.006, 0x8005A, 0x20);
    mtts_spotdrill_tool = Tool(0.02, 0x8005A, 0x80);
    default_drill_router_mtt = Tool(0.05, 0x100000, 4);
    std::strcpy(default_drill_router_mtt.Comment, "router");
    ASSERT_TRUE(SaveSingleTools());
    const std::string text = FilesSandbox::Read(ini);
    // The positions in the text must rise in the listed order. The closing bracket is part of the
    // search, so [Tool1] does not match inside [Tool101].
    std::vector<size_t> at;
    for (const char* s :
         {"[Tool1]", "[Tool101]", "[Tool107]", "[Tool8]", "[Tool32]", "[Tool128]", "[Tool4]"})
        at.push_back(text.find(s));
    for (size_t i = 0; i + 1 < at.size(); ++i)
        EXPECT_LT(at[i], at[i + 1]) << "save order";
    EXPECT_EQ(text.find("Hole"), std::string::npos);

    MAIN_TOOL_TABLE_STRUCT before[13];
    std::memcpy(before, mtts_insulate_tool, sizeof(MAIN_TOOL_TABLE_STRUCT) * 8);
    before[8] = mtts_cut_tool;
    before[9] = mtts_stencil_tool;
    before[10] = mtts_spotdrill_tool;
    before[11] = default_drill_router_mtt;
    const GTS_STRUCT gts = GTS;
    // Everything is wiped between save and load, so whatever matches afterwards can only have come
    // from the file.
    Clear();
    LoadSingleTools();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(std::memcmp(&mtts_insulate_tool[i], &before[i], sizeof before[i]), 0) << i;
        EXPECT_EQ(GTS.InsulateEnabled[i], gts.InsulateEnabled[i]) << i;
    }
    EXPECT_EQ(std::memcmp(&mtts_cut_tool, &before[8], sizeof before[8]), 0);
    EXPECT_EQ(std::memcmp(&mtts_stencil_tool, &before[9], sizeof before[9]), 0);
    EXPECT_EQ(std::memcmp(&mtts_spotdrill_tool, &before[10], sizeof before[10]), 0);
    EXPECT_EQ(std::memcmp(&default_drill_router_mtt, &before[11], sizeof before[11]), 0);
}

TEST_F(JobToolsTest, FailedSaveIsReportedAndTheSettingsStay) {
    FilesSandbox::Write(ini, "[SettingsMERIDAL]\nUnits[mm]=0\n");
    const std::string before = FilesSandbox::Read(ini);
    {
        // The limit holds only within this block and is gone before the file is read back. A
        // failed save has to leave the old text byte for byte, so the file may not be emptied
        // before the new content is known to be written.
        meridal::test::WriteLimit limit;
        EXPECT_FALSE(SaveSingleTools());
    }
    EXPECT_EQ(FilesSandbox::Read(ini), before);
}

TEST_F(JobToolsTest, Captions) {
    Insulation({8.0, 10.0});
    CheckInsulationTools(nullptr, nullptr);
    // Each inch diameter is padded to five characters, which is where the second space before 8.00
    // comes from. In metric the same tools read 8 * 0.0254 = 0.203 and 0.254.
    EXPECT_EQ(GetInsulateToolCaption(), "Insulate:  8.00, 10.00");
    meridal::test::SettingsReset::Metric();
    CheckInsulationTools(nullptr, nullptr);
    EXPECT_EQ(GetInsulateToolCaption(), "Insulate: 0.203, 0.254");
    // Returns to inch units by hand; the diameter list has to be selected again to follow the
    // mode.
    ModeUnits = 0;
    meridal::SelectDiameterList();
    Insulation({-8.0, -10.0});
    EXPECT_EQ(CheckInsulationTools(nullptr, nullptr), 0);
    EXPECT_EQ(GetInsulateToolCaption(), "Insulate: none");

    DIS.CutToolWidth2 = 62.5;
    DIS.StencilToolWidth2 = 8.0;
    CheckSingleTools();
    GTS.StencilOffsetMil = 2.0;
    EXPECT_EQ(GetCutToolCaption(), "Cut: 62.50");
    EXPECT_EQ(GetStencilToolCaption(), "Stencil:  8.00 +  2.00 mil");
}

TEST_F(JobToolsTest, DefaultCuttingDepths) {
    EXPECT_DOUBLE_EQ(GetDefaultEndMillCuttingDepth(1), 0.08);
    EXPECT_DOUBLE_EQ(GetDefaultEndMillCuttingDepth(4), 0.01);
    EXPECT_DOUBLE_EQ(GetDefaultEndMillCuttingDepth(9), 0.003);
    // With the hook set, the depth comes from it: 5 * 0.001 = 0.005. For -2 the hook's formula
    // would give -0.002, but the result must be 0 and not a negative depth.
    meridal::GcodeParamsHooks().PenetrationDepthEntry = [](int32_t k) { return k * 0.001; };
    EXPECT_DOUBLE_EQ(GetDefaultEndMillCuttingDepth(5), 0.005);
    EXPECT_DOUBLE_EQ(GetDefaultEndMillCuttingDepth(-2), 0.0);
}

} // namespace
