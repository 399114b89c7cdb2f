// Which project tools the export refuses: a cutting tool of width 0, or one
// whose effective depth is 0 (a program at Z 0 cuts nothing).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "appcore/BoardJobParams.h"
#include "gcodegen/GCodeGenInstall.h"
#include "appcore/BoardJobSettings.h"
#include "output/OutputSettings.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ToolTypes.h"

namespace meridal::test {
namespace {

class UncuttableJobsTest : public GCodeTest {
protected:
    void SetUp() override {
        GCodeTest::SetUp();
        InstallGCodeGenHooks();
        ProjectToolHooks() = {};
        ResetDrillToolTable();
        Reset();
    }
    // Every case starts from the same tools.
    void Reset() {
        SetDefaultConfig();
        mtts_cut_tool.Diameter = 0.0625;
        mtts_cut_tool.Type = kToolTypeRouterBit;
        GTS = {};
        GTS.InsulateEnabled[0] = 1;
        fSpotDrillEnabled = 0;
        fCutDrillHelperEnabled = false;
        // T0: a 0.2 mm end mill with its own depth; the 1/16 inch cut tool.
        mtts_insulate_tool[0] = MAIN_TOOL_TABLE_STRUCT{};
        mtts_insulate_tool[0].Diameter = 0.007874;
        mtts_insulate_tool[0].Type = kToolTypeStubEndMill;
        mtts_insulate_tool[0].Z = 0.002;
    }
    void TearDown() override {
        FreeDrillToolTable();
        ProjectToolHooks() = {};
        GCodeTest::TearDown();
    }
};

TEST_F(UncuttableJobsTest, EachToolThatCannotCutIsNamedOnceWithItsReason) {
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"shipped-like tools", [] {}, {}},
        {"T0 of width 0",
         [] { mtts_insulate_tool[0].Diameter = 0; },
         {"Insulate T0: a tool of 0 inches cannot cut"}},
        {"V bit as wide as its tip: depth 0",
         [] {
             GTS.InsulateEnabled[1] = 1;
             mtts_insulate_tool[1] = MAIN_TOOL_TABLE_STRUCT{};
             mtts_insulate_tool[1].Diameter = 0.008;
             mtts_insulate_tool[1].ToolTip = 0.008;
             mtts_insulate_tool[1].Type = kToolTypeV90;
         },
         {"Insulate T1: a depth of 0 inches cuts nothing"}},
        // The pass depth is the writer's while it writes; before (or after)
        // it says nothing of the depth the cut goes to.
        {"cut pecking, no pass written",
         [] {
             cnc_PeckCut = true;
             cnc_PeckCutStep = 0.02;
             cnc_Peck_RouteDepth = 0;
         },
         {}},
        {"cut job configured 0 deep",
         [] { cnc_PenetrationDepth[2] = 0; },
         {"Cut T0: a depth of 0 inches cuts nothing"}},
        {"cut tool of width 0 and T0 too",
         [] {
             mtts_cut_tool.Diameter = 0;
             mtts_insulate_tool[0].Diameter = 0;
         },
         {"Insulate T0: a tool of 0 inches cannot cut", "Cut T0: a tool of 0 inches cannot cut"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        c.change();
        EXPECT_EQ(UncuttableJobs(), c.lines);
    }
}

} // namespace
} // namespace meridal::test
