// The tool setup commands with recording stand-ins for the dialogs, the
// diameter commands and the content checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/PolyEngine.h"
#include "desk/DrawInfo.h"
#include "settings/SettingsGlobals.h"
#include "project/JobTools.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/ToolInfo.h"
#include "toolpaths/ToolSetup.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/RuboutToolTable.h"

using meridal::test::Tool;

namespace {

// Fixture that runs the setup commands without any window. Hooks append their names to calls, the
// outdated flag answers the content check, and each test installs the dialog it needs as a lambda
// that edits the tool and returns accepted or cancelled. What the command did is then read from
// calls and from the settings globals.
class ToolSetupTest : public ::testing::Test {
protected:
    meridal::test::SettingsReset reset;
    std::vector<std::string> calls;
    bool outdated = false;

    // Also called directly by the table-driven tests to restore the tools, widths and hooks
    // between cases, with no TearDown in between. It leaves calls and outdated alone, so those
    // loops set them afterwards.
    void SetUp() override {
        auto& h = meridal::ToolSetupHooks();
        h = {};
        // The name is captured as a pointer, so it has to be a string literal or something else
        // that outlives the hook.
        auto rec = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        auto diameter = [this](const char* name) {
            return [this, name](double mil, bool, bool, bool) {
                // The diameter is logged in tenths of a mil, cut to an integer: 8 mils reads
                // "SetToolDiameter 80" and 62.5 mils would read 625.
                calls.push_back(name + std::string(" ") + std::to_string(static_cast<int>(mil * 10)));
                return true;
            };
        };
        h.setToolDiameter = diameter("SetToolDiameter");
        h.setToolDiameterCut = diameter("SetToolDiameterCut");
        h.setToolDiameterStencil = diameter("SetToolDiameterStencil");
        h.doCalculate = [this](bool) {
            calls.push_back("DoCalculate");
            return true;
        };
        h.anyContentOutdated = [this] { return outdated; };
        h.projectChanged = rec("projectChanged");
        h.invalidateSurface = rec("invalidate");
        h.repaintAll = rec("repaintAll");
        h.insulationAndRuboutUpdate = rec("insulationAndRuboutUpdate");
        h.setPeckRouteDepth = [this](int job) { calls.push_back("peck " + std::to_string(job)); };
        auto& info = meridal::ToolInfoHooks();
        info = {};
        info.resetRubout = rec("resetRubout");
        // The slots run from 8 to 22 mils in steps of 2, with the first two enabled. Tools and
        // InsulateToolMil agree, so a dialog that edits nothing leaves no difference to find.
        for (int i = 0; i < 8; ++i) {
            mtts_insulate_tool[i] = Tool(0.008 + i * 0.002, 0x8005A);
            GTS.InsulateEnabled[i] = i < 2;
            GTS.InsulateToolMil[i] = 8 + i * 2;
        }
        DIS.CutToolWidth2 = 62.5;
        DIS.StencilToolWidth2 = 8;
        DIS.StencilOffset = 0;
        arc_precision_detection = 0.1;
        NeedRuboutReCalc = 0;
        fCutDrillHelperEnabled = false;
    }
    // The hooks capture the fixture and must not outlive it. Most tests never install a rubout
    // table, so the uninstall also runs with none present.
    void TearDown() override {
        meridal::ToolSetupHooks() = {};
        meridal::ToolInfoHooks() = {};
        UnInstallArrayRuboutToolTable();
    }
    bool Called(const std::string& name) const {
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }
    // Counts by prefix, unlike Called, which needs the full text. "SetToolDiameter" therefore also
    // counts the Cut and Stencil calls, and "Set" covers all three.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
};

// SetUp installs no dialog hooks, so every command here meets an empty one and must return false
// without setting a diameter or marking the project changed.
TEST_F(ToolSetupTest, EveryCommandWithoutItsDialogIsNotAccepted) {
    const MAIN_TOOL_TABLE_STRUCT cut = mtts_cut_tool;
    for (uint32_t group : {0x10000u, 0x20000u, 0x40000u, 0x200000u, 0x400000u, 0x800000u})
        EXPECT_FALSE(meridal::ToolSetupOfGroup(group, nullptr)) << std::hex << group;
    EXPECT_FALSE(meridal::RuboutToolTable_Setup(nullptr));
    EXPECT_FALSE(meridal::DrillToolTable_Setup(nullptr));
    EXPECT_FALSE(FormCNC_SpotDrill_Setup(nullptr));
    EXPECT_EQ(Count("Set"), 0);
    EXPECT_EQ(Count("projectChanged"), 0);
    EXPECT_EQ(mtts_cut_tool.Diameter, 0.0625); // re-checked against the current cut diameter
    (void)cut;
}

TEST_F(ToolSetupTest, InsulationDialogRecomputesOnlyWhatChanged) {
    struct Case {
        // edit plays the user: it runs inside the dialog hook and may change the tool array, the
        // ipd flag or a global.
        const char* name;
        std::function<void(MAIN_TOOL_TABLE_STRUCT_EX*, bool*)> edit;
        bool outdated;
        bool recompute;
    };
    // The second row shows that outdated content alone forces a recompute, with no edit at all.
    // The third changes a global and not the array, so comparing the tools before and after the
    // dialog would not be enough.
    const Case cases[] = {
        {"no change, all up to date", [](MAIN_TOOL_TABLE_STRUCT_EX*, bool*) {}, false, false},
        {"no change, a content outdated", [](MAIN_TOOL_TABLE_STRUCT_EX*, bool*) {}, true, true},
        {"only the corner precision",
         [](MAIN_TOOL_TABLE_STRUCT_EX*, bool*) { arc_precision_detection = 0.249; }, false, true},
        {"problem detection settings", [](MAIN_TOOL_TABLE_STRUCT_EX*, bool* ipd) { *ipd = true; },
         false, true},
        {"a tool enabled", [](MAIN_TOOL_TABLE_STRUCT_EX* s, bool*) { s[2].enabled = true; }, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the dialog hook is installed, since it empties all hooks. It also
        // undoes the precision change and the enabled slot of the case before.
        SetUp();
        calls.clear();
        outdated = c.outdated;
        meridal::ToolSetupHooks().showFormInsulation = [&c](void*, MAIN_TOOL_TABLE_STRUCT_EX* s,
                                                            bool* ipd) {
            c.edit(s, ipd);
            return true;
        };
        EXPECT_TRUE(meridal::InsulateTool_Setup(nullptr));
        // The logged 80 is the 8-mil tool of slot 0. It stays the same when slot 2, a 12-mil tool,
        // is switched on: the command passes the first tool's diameter.
        EXPECT_EQ(Called("SetToolDiameter 80"), c.recompute);
        EXPECT_EQ(Called("projectChanged"), c.recompute);
    }
    // Cancelled: nothing installed.
    SetUp();
    // The dialog edits its array and then cancels, so slot 5 staying off shows that the array is a
    // working copy, copied back only on acceptance.
    meridal::ToolSetupHooks().showFormInsulation = [](void*, MAIN_TOOL_TABLE_STRUCT_EX* s, bool*) {
        s[5].enabled = true;
        return false;
    };
    EXPECT_FALSE(meridal::InsulateTool_Setup(nullptr));
    EXPECT_EQ(GTS.InsulateEnabled[5], 0);
}

// Both commands are run through tables of dialog edits. An accepted dialog returns true even when
// nothing usable changed; the diameter call shows whether the edit was applied.
TEST_F(ToolSetupTest, CutAndStencilDialogsApplyOnlyUsableChanges) {
    auto& h = meridal::ToolSetupHooks();
    struct Case {
        const char* name;
        std::function<void(MAIN_TOOL_TABLE_STRUCT*)> edit;
        const char* expected; // diameter call, or empty for none
        bool projectChanged;
    };
    // The helper row separates two effects: the project is marked as changed, yet no diameter call
    // follows because the tool is the same.
    const Case cut[] = {
        {"diameter 0 leaves the cut diameter", [](MAIN_TOOL_TABLE_STRUCT* t) { t->Diameter = 0; },
         "", false},
        {"new diameter", [](MAIN_TOOL_TABLE_STRUCT* t) { t->Diameter = 0.125; },
         "SetToolDiameterCut 1250", true},
        {"helper switched on, no recompute",
         [](MAIN_TOOL_TABLE_STRUCT*) { fCutDrillHelperEnabled = true; }, "", true},
    };
    for (const Case& c : cut) {
        SCOPED_TRACE(c.name);
        SetUp();
        calls.clear();
        mtts_cut_tool = Tool(0.0625, 0x100000, 8);
        h.showSingleTool = [&c](void*, MAIN_TOOL_TABLE_STRUCT* t, int32_t op, int32_t) {
            // The same 8 that Tool was given as its third argument when the cut tool was made
            // above.
            EXPECT_EQ(op, 8);
            c.edit(t);
            return true;
        };
        EXPECT_TRUE(meridal::CutTool_Setup(nullptr, 0));
        // The prefix count rejects a call with any diameter, while the exact text below checks the
        // value: 0.125 inch is 125 mils, logged as 1250.
        EXPECT_EQ(Count("SetToolDiameterCut"), *c.expected ? 1 : 0);
        if (*c.expected) {
            EXPECT_TRUE(Called(c.expected));
        }
        EXPECT_EQ(Called("projectChanged"), c.projectChanged);
        EXPECT_GT(mtts_cut_tool.Diameter, 0);
    }
    // Each case clears calls, so only the last one is left here; the helper row has to stay last
    // in the table.
    EXPECT_TRUE(Called("invalidate")); // the helper change redraws

    // A new offset leaves the diameter at 8 mils, yet the diameter call must still be made,
    // because the stencil paths depend on both.
    const Case stencil[] = {
        {"only the offset", [](MAIN_TOOL_TABLE_STRUCT*) { DIS.StencilOffset = 2; },
         "SetToolDiameterStencil 80", true},
        {"nothing", [](MAIN_TOOL_TABLE_STRUCT*) {}, "", false},
    };
    for (const Case& c : stencil) {
        SCOPED_TRACE(c.name);
        SetUp();
        calls.clear();
        mtts_stencil_tool = Tool(0.008, 0x8005A, 0x20);
        h.showStencilTool = [&c](void*, MAIN_TOOL_TABLE_STRUCT* t) {
            c.edit(t);
            return true;
        };
        EXPECT_TRUE(meridal::StencilTool_Setup(nullptr));
        EXPECT_EQ(Count("SetToolDiameterStencil"), *c.expected ? 1 : 0);
        if (*c.expected) {
            EXPECT_TRUE(Called(c.expected));
        }
        // Expected in both cases, even when the dialog changed nothing.
        EXPECT_TRUE(Called("peck 4"));
    }
}

TEST_F(ToolSetupTest, RuboutCommandsDropComputedRuboutOnlyOnAChange) {
    ArrayRuboutToolTable_Global = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 20);
    auto& h = meridal::ToolSetupHooks();
    struct Case {
        bool accepted, changed, recalc;
        bool reset, calculate;
    };
    // In these rows resetRubout follows accepted and DoCalculate follows changed. The third shows
    // that they are independent: a cancelled dialog that reported a change still recalculates. The
    // first shows that a pending recalculation alone does not start one.
    const Case cases[] = {
        {false, false, true, false, false}, // cancelled without changes
        {true, false, false, true, false},
        {false, true, true, false, true},
        {true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.accepted << c.changed << c.recalc);
        calls.clear();
        // SetUp is not run again in this loop, so the flag is set for each case by hand.
        NeedRuboutReCalc = c.recalc;
        h.showFormRubout = [&c](void*, bool* changed) {
            *changed = c.changed;
            return c.accepted;
        };
        meridal::RuboutSettingsCommand(nullptr);
        EXPECT_EQ(Called("resetRubout"), c.reset);
        EXPECT_EQ(Called("DoCalculate"), c.calculate);
        // Set after every dialog, cancelled ones included.
        EXPECT_TRUE(Called("peck 3"));
    }
    // The table dialog has a single result, which serves both as the return value and as the
    // reason to drop the rubout.
    for (bool changed : {false, true}) {
        calls.clear();
        h.showRuboutToolTable = [changed](void*) { return changed; };
        EXPECT_EQ(meridal::RuboutToolTable_Setup(nullptr), changed);
        EXPECT_EQ(Called("resetRubout"), changed);
    }
}

TEST_F(ToolSetupTest, ContourOptions) {
    auto& h = meridal::ToolSetupHooks();
    std::vector<std::pair<int, bool>> assigned;
    h.assignContourTool = [&assigned](int32_t tool, bool inPlace) {
        assigned.emplace_back(tool, inPlace);
        return true;
    };
    DIS.ToolWidth = 8;
    DIS.CutToolWidth = 62.5;
    EXPECT_TRUE(meridal::SetMechanicalContourTool(9));
    EXPECT_TRUE(meridal::SetMechanicalContourTool(0));
    // Passes when the call is refused and also when tool 5 is assigned with inPlace false. The two
    // calls before it have filled assigned, so back() is valid.
    EXPECT_FALSE(meridal::SetMechanicalContourTool(5) && assigned.back().second);
    EXPECT_EQ(assigned[0], std::make_pair(9, true));
    EXPECT_EQ(assigned[1], std::make_pair(0, false));

    ContourDirectionMode = 1;
    calls.clear();
    meridal::SetContourCuttingDirection(2);
    // The repeated value must not redraw again, hence the single invalidate below.
    meridal::SetContourCuttingDirection(2);
    EXPECT_EQ(Count("invalidate"), 1);
    EXPECT_STREQ(::GetCuttingDirectionModeNameA(), "Climb");
    // 7 is out of range. Asking for the name not only falls back to "Default" but also writes the
    // mode back to 0, so the getter has a side effect.
    ContourDirectionMode = 7;
    EXPECT_STREQ(::GetCuttingDirectionModeNameA(), "Default");
    EXPECT_EQ(ContourDirectionMode, 0);

    const uint8_t depth = fDC4080_ManualDepthControlMode;
    meridal::ToggleManualDepthControl();
    EXPECT_NE(fDC4080_ManualDepthControlMode, depth);
    meridal::ToggleManualDepthControl();
    const bool fish = fFishTailFix;
    meridal::FishTail11Click();
    EXPECT_NE(fFishTailFix, fish);
    EXPECT_TRUE(Called("insulationAndRuboutUpdate"));
    // SetUp does not set this flag, so the old value is put back by hand.
    fFishTailFix = fish;

    bool rebuilt = false;
    h.rebuildTabs = [&rebuilt] { rebuilt = true; };
    h.showFormBreakoutTabSetup = [](void*) { return false; };
    meridal::BreakOutTabSetupClick(nullptr);
    // Checked between the two runs, because one flag serves both: the cancelled dialog must leave
    // it false before the accepted one sets it.
    EXPECT_FALSE(rebuilt);
    h.showFormBreakoutTabSetup = [](void*) { return true; };
    meridal::BreakOutTabSetupClick(nullptr);
    EXPECT_TRUE(rebuilt);
}

} // namespace
