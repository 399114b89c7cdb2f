// The per-mode getters, pecking and the defaults.
#include <cstring>
#include <functional>
#include <string>

#include "foundation/ConfigProfiles.h"
#include "gcodegen/DrillWriter.h"
#include "gcodegen/GCodeGenInstall.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobSettings.h"
#include "appcore/SettingsRows.h"
#include "settings/MachiningParams.h"
#include "tests/gcodegen/GCodeTestUtil.h"

namespace {
// Read before any test restores the defaults.
const double kStencilDrillRpmAtLoad = cnc_SpindleDrillRPM[4];
} // namespace

namespace meridal::test {
namespace {

// Adds nothing to the base fixture, whose SetUp restores the default configuration that the
// expected numbers below rest on.
class ParamsTest : public GCodeTest {};

TEST_F(ParamsTest, StencilDrillSpeedStartsLowUntilDefaultsAreRestored) {
    EXPECT_EQ(kStencilDrillRpmAtLoad, 6000.0);
    EXPECT_EQ(cnc_SpindleDrillRPM[4], 60000.0); // SetUp restored the defaults
}

// Each case starts from the defaults, changes what its setup names, and reads one value. The names
// in the table state the rule being checked.
TEST_F(ParamsTest, Getters) {
    struct Case {
        const char* name;
        // May be empty, as in the case that passes nullptr; the loop checks it before the call.
        std::function<void()> setup;
        std::function<double()> get;
        double expected;
    };
    // The type of the argument selects the overload. A double is a value, with 0.0 meaning none
    // given: Get_FeedRate(0.0) looks the feed up. An int is a mode: Get_FeedRate(-1) names a mode
    // outside the table and reads entry 0. Writing 0 for 0.0 would test something else.
    const std::vector<Case> cases = {
        {"drill feed given 0 is the cut feed", [] { Current_Gcode_Mode = 1; },
         [] { return Get_FeedRate(0.0); }, 7.5},
        {"feed given a value keeps it", nullptr, [] { return Get_FeedRate(33.0, 2); }, 33.0},
        {"drill speed is limited", [] { Current_Gcode_Mode = 1; abs_max_speed_rpm = 24000; },
         [] { return Get_SpindleRPM(0.0); }, 24000},
        {"a given speed is not limited", [] { Current_Gcode_Mode = 1; abs_max_speed_rpm = 24000; },
         [] { return Get_SpindleRPM(30000.0); }, 30000},
        {"drill mode reads the drill speed table",
         [] { cnc_SpindleDrillRPM[1] = 40000; cnc_SpindleRPM[1] = 1; },
         [] { return Get_SpindleRPM(1); }, 40000},
        {"unlimited table speed", [] { abs_max_speed_rpm = 24000; },
         [] { return Get_SpindleRPM_Ex(4); }, 30000},
        {"mode -1 reads entry 0: feed", [] { cnc_FeedRate[0] = 11; },
         [] { return Get_FeedRate(-1); }, 11},
        {"mode -1 reads entry 0: plunge", [] { cnc_PlungeRate[0] = 12; },
         [] { return Get_PlungeRate(0.0); }, 12},
        {"mode -1 reads entry 0: depth", [] { cnc_RouteDepth[0] = 0.004; },
         [] { return Get_RouteDepth(-1); }, 0.004},
        {"mode 9 reads entry 0: rapid height", [] { cnc_RapidHeight[0] = 0.2; },
         [] { return Get_RapidHeight(9); }, 0.2},
        {"drill plunge reads its own entry", [] { Current_Gcode_Mode = 1; cnc_PlungeRate[1] = 9; },
         [] { return Get_PlungeRate(0.0); }, 9},
        {"drill speed by value", [] { Current_Gcode_Mode = 4; cnc_SpindleDrillRPM[4] = 7000; },
         [] { return Get_SpindleDrillRPM(0.0); }, 7000},
        {"pass depth while cut pecking",
         [] { cnc_PeckCut = true; cnc_PeckCutStep = 0.02; cnc_Peck_RouteDepth = 0.03; },
         [] { return Get_RouteDepth(2); }, 0.03},
        {"drill never pecks the route depth",
         [] { cnc_PeckDrill = 1; cnc_PeckDrillStep = 0.02; cnc_Peck_RouteDepth = 0.03; },
         [] { return Get_RouteDepth(1); }, 0.1},
        {"penetration depth while stencil pecking",
         [] { cnc_PeckStencil = 2; cnc_Peck_RouteDepth = 0.07; },
         [] { return Get_PenetrationDepth(4); }, 0.07},
        {"full penetration depth ignores pecking",
         [] { cnc_PeckStencil = 2; cnc_Peck_RouteDepth = 0.07; },
         [] { return Get_PenetrationDepth_FullNotPeck(4); }, 0.01},
        {"pass depth from the mode's depth", [] { set_cnc_Peck_RouteDepth(1); },
         [] { return cnc_Peck_RouteDepth; }, 0.08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored for every case, so the changes of one setup cannot reach the next. The speed
        // limit, the mode and the pass depth are then set explicitly.
        SetDefaultConfig();
        abs_max_speed_rpm = 120000;
        Current_Gcode_Mode = -1;
        cnc_Peck_RouteDepth = 0;
        if (c.setup)
            c.setup();
        EXPECT_DOUBLE_EQ(c.get(), c.expected);
    }
}

// While pecking is off the configured depth is written. With cut pecking on, the same call writes
// the pass depth and leaves the configured 0.05 alone, in step with what Get_RouteDepth reads.
TEST_F(ParamsTest, SetRouteDepthWritesTheCellItReads) {
    Set_RouteDepth(2, 0.05);
    EXPECT_EQ(cnc_RouteDepth[2], 0.05);
    cnc_PeckCut = true;
    Set_RouteDepth(2, 0.01);
    EXPECT_EQ(cnc_Peck_RouteDepth, 0.01);
    EXPECT_EQ(cnc_RouteDepth[2], 0.05);
}

TEST_F(ParamsTest, PeckThresholdAndSteps) {
    // Pecking needs both a switch and a large enough step: 0.00009 is too small, while 0.000099
    // counts.
    struct Case {
        double step;
        int onOff;
        bool on;
    } cases[] = {{0.00009, 1, false}, {0.000099, 1, true}, {0.02, 0, false}, {0.02, 3, true}};
    for (const Case& c : cases) {
        cnc_PeckRoute = c.onOff;
        cnc_PeckRouteStep = c.step;
        cnc_PeckDrill = c.onOff;
        cnc_PeckDrillStep = c.step;
        EXPECT_EQ(Get_PeckRoute(), c.on) << c.step;
        // The drill getter returns the setting itself and not just on or off, so a switch of 3
        // comes back as 3.
        EXPECT_EQ(Get_PeckDrill(), c.on ? c.onOff : 0) << c.step;
    }

    SetDefaultConfig();
    Current_Gcode_Mode = 2;
    cnc_PeckCutStep = 0.03;
    // A value close to zero, of either sign, means none given: the mode's step 0.03 is used if cut
    // pecking is on, otherwise 0. A clearly negative value such as -1.0 gives 0 even with pecking
    // on, and a real step such as 0.5 is kept even with pecking off.
    struct StepCase {
        double value;
        bool cutOn;
        double expected;
    } steps[] = {{0.00005, true, 0.03}, {0.00005, false, 0.0}, {-1.0, true, 0.0},
                 {0.5, false, 0.5},     {0.0001, false, 0.0001}, {-0.000009, true, 0.03}};
    for (const StepCase& s : steps) {
        cnc_PeckCut = s.cutOn;
        EXPECT_DOUBLE_EQ(Get_PeckStep(s.value), s.expected) << s.value << " " << s.cutOn;
    }
    // An int is taken as a mode, and mode 7 has no step.
    EXPECT_EQ(Get_PeckStep(7), 0.0);
    cnc_PeckCut = true;
    // The mode passed in wins over the current mode 2, whose pecking is on.
    EXPECT_EQ(Get_PeckStep(0.0, 0), 0.0); // route pecking is off
}

TEST_F(ParamsTest, DefaultsAfterSetDefaultConfig) {
    // Everything is moved away from its default first, so the checks prove that SetDefaultConfig
    // wrote the values and did not just find them from SetUp.
    cnc_PeckRoute = cnc_PeckDrill = cnc_PeckStencil = 1;
    cnc_PeckCut = cnc_PeckRubout = true;
    cnc_PeckRouteStep = 0.5;
    cnc_Drill_DWELL = 2;
    cnc_FeedRate[3] = 99;
    cnc_SpindleDrillRPM[4] = 6000;
    SetDefaultConfig();
    EXPECT_FALSE(Get_PeckRoute());
    EXPECT_FALSE(Get_PeckCut());
    EXPECT_FALSE(Get_PeckRubout());
    EXPECT_EQ(Get_PeckDrill(), 0);
    EXPECT_EQ(Get_PeckStencil(), 0);
    // The steps return to 0.02 although pecking is off, so switching it on later starts with a
    // usable step.
    for (double s : {Get_PeckRouteStep(), Get_PeckDrillStep(), Get_PeckCutStep(),
                     Get_PeckRuboutStep(), Get_PeckStencilStep()})
        EXPECT_EQ(s, 0.02);
    EXPECT_EQ(Get_Drill_DWELL(), 0.0);
    EXPECT_EQ(cnc_FeedRate[3], 15.0);
    EXPECT_EQ(cnc_SpindleDrillRPM[4], 60000.0);
    EXPECT_STREQ(szCurrentConfigProfile, "Default.mpf");
    // Indexed by mode, from 0 to 4. The feed differs in modes 2 and 4, which run at half the speed
    // of the others, and so does the plunge rate.
    const double expectFeed[5] = {15, 15, 7.5, 15, 7.5};
    const double expectPlunge[5] = {40, 40, 20, 40, 20};
    const double expectDepth[5] = {0.003, 0.08, 0.08, 0.003, 0.01};
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(cnc_FeedRate[m], expectFeed[m]);
        EXPECT_EQ(Get_PlungeRate(m), expectPlunge[m]);
        EXPECT_EQ(Get_PenetrationDepth(m), expectDepth[m]);
        EXPECT_EQ(Get_RapidHeight(m), 0.15);
    }
}

TEST_F(ParamsTest, InstalledHooksAnswerFromTheCurrentTables) {
    // The writer's variables this test sets are process-wide: later tests of
    // the same process must see them as they were.
    struct Saved {
        // The initialisers take the current values when the object is created, and the destructor
        // writes them back, also when the ASSERT below ends the test early.
        int peck = cnc_PeckDrill;
        double peckStep = cnc_PeckDrillStep;
        int direction = ContourDirectionMode;
        int units = fGCodeUnits;
        int toolZero = tool_id_zero;
        bool arcIJ = fArcIJ, routerHoles = fNewRouterHoleCutMode;
        double slotCoef = drill_slot_overlapping_coef,
               slotDistance = drill_slot_overlapping_min_distance;
        // Copied into strings because the originals are character arrays that the test overwrites
        // in place.
        std::string m03 = szToolChangeSuffixM03, m06 = szToolChangeSuffixM06;
        ~Saved() {
            cnc_PeckDrill = peck;
            cnc_PeckDrillStep = peckStep;
            ContourDirectionMode = direction;
            fGCodeUnits = units;
            tool_id_zero = toolZero;
            fArcIJ = arcIJ;
            fNewRouterHoleCutMode = routerHoles;
            drill_slot_overlapping_coef = slotCoef;
            drill_slot_overlapping_min_distance = slotDistance;
            std::strcpy(szToolChangeSuffixM03, m03.c_str());
            std::strcpy(szToolChangeSuffixM06, m06.c_str());
        }
    } saved;
    InstallGCodeGenHooks();
    // Set after the hooks are installed, so the answer below must come from the live table and not
    // from a copy made at installation.
    cnc_FeedRate[2] = 9.5;
    SetCurrentGcodeMode(1);
    EXPECT_EQ(Current_Gcode_Mode, 1);
    // The mode is now 1, yet the value is that of entry 2, because drilling without a given feed
    // uses the cut feed.
    EXPECT_EQ(GcodeFeedRate(-1), 9.5);
    cnc_PeckDrill = 1;
    cnc_PeckDrillStep = 0.01;
    EXPECT_EQ(GcodePeckStep(1), 0.01);
    // Mode 5 is just past the five entries and falls back to entry 0.
    EXPECT_EQ(GcodePenetrationDepthEntry(5), cnc_PenetrationDepth[0]);
    // The settings rows write through to the writer's variables.
    EXPECT_TRUE(SetSettingInt(nullptr, "CDM", 2));
    EXPECT_EQ(ContourDirectionMode, 2);
    EXPECT_TRUE(SetSettingInt(nullptr, "GCodeUnits[mm]", 1));
    EXPECT_EQ(fGCodeUnits, 1);
    EXPECT_TRUE(SetSettingText("ToolChange M0x", "M3", "M03 S"));
    EXPECT_STREQ(szToolChangeSuffixM03, "M03 S");
    EXPECT_TRUE(SetSettingInt(nullptr, "T0", 100));
    EXPECT_EQ(tool_id_zero, 100);
    // Calling an empty hook would throw, so the test stops here if it was not installed.
    ASSERT_TRUE(GetSettingsHooks().preprocessM06);
    std::strcpy(szToolChangeSuffixM06, "M06 ");
    GetSettingsHooks().preprocessM06();
    // The space has moved from the end to the front: "M06 " becomes " M06".
    EXPECT_STREQ(szToolChangeSuffixM06, " M06");
    // The hooks and settings rows are process-wide too, but Saved does not cover them, so they are
    // reset here.
    GcodeParamsHooks() = {};
    GetSettingsHooks() = {};
    ResetSettingsRows();
    Current_Gcode_Mode = -1;
}

} // namespace
} // namespace meridal::test
