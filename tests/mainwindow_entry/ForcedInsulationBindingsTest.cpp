// The buttons and options items of the rule check, forced insulation and
// spike removal reach their commands through the command table; New Project
// and a loaded project set the forced-insulation switch.
#include <gtest/gtest.h>

#include "geometry/InsulationSettings.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/ForcedInsulationBindings.h"
#include "settings/MachineSettings.h"
#include "project/CNCObj.h"
#include "project/JobTools.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "toolpaths/ForcedInsulation.h"
#include "toolpaths/MainCommands.h"

namespace {

using namespace meridal;

// Checks that the forced-insulation bindings connect command names and project hooks to the global
// calculation switches. The constructor empties the hook tables, installs the bindings and turns
// the switches off. The tests then run commands by name or call the installed hooks directly, and
// read the switches. The destructor clears the hooks and puts the switches back, because both are
// global.
class ForcedInsulationBindingsTest : public ::testing::Test {
protected:
    ForcedInsulationBindingsTest() {
        GetUiStateProvider() = {};
        MainCommandsHooks() = {};
        InstallForcedInsulationBindings();
        InstallCNCObjs();
        fModeNC = 0;
        fCalcForcedInsulation = false;
        fInsulationProblemDetector = false;
    }
    ~ForcedInsulationBindingsTest() override {
        UnInstallCNCObjs();
        GetUiStateProvider() = {};
        ForcedInsulationHooks() = {};
        GetProjectCommandHooks().clearForcedInsulation = nullptr;
        GetProjectHooks().forcedInsulation = nullptr;
        fCalcForcedInsulation = false;
        fInsulationProblemDetector = false;
        fCalcProblems = true;
    }
};

TEST_F(ForcedInsulationBindingsTest, ButtonsAndItemsRunTheirSwitches) {
    for (const char* name : {"TntSpeedButtonProblemDetector", "ProblemDetector1",
                             "TntSpeedButtonForcedInsulation", "ForcedInsulation1",
                             "InsulationproblemDetector1"})
        EXPECT_TRUE(IsMenuCommandRegistered(name)) << name;
    // The menu item and the button flip one shared switch, so the first turns it on and the second
    // turns it off again.
    EXPECT_TRUE(RunMenuCommand("ForcedInsulation1"));
    EXPECT_TRUE(fCalcForcedInsulation);
    EXPECT_TRUE(RunMenuCommand("TntSpeedButtonForcedInsulation"));
    EXPECT_FALSE(fCalcForcedInsulation);
    // Set beforehand, so that finding it false afterwards proves the command cleared it.
    fCalcProblems = true;
    EXPECT_TRUE(RunMenuCommand("ProblemDetector1")); // off: nothing to compute
    EXPECT_FALSE(fCalcProblems);
    EXPECT_TRUE(RunMenuCommand("InsulationproblemDetector1")); // an empty desk is current
    EXPECT_TRUE(fInsulationProblemDetector);
}

TEST_F(ForcedInsulationBindingsTest, NewProjectClearsAndAProjectSetsForcedInsulation) {
    ASSERT_TRUE(GetProjectHooks().forcedInsulation);
    // Called directly, without a project file. The hook takes no argument and can only turn the
    // switch on; turning it off is left to the separate hook of the project commands below.
    GetProjectHooks().forcedInsulation();
    EXPECT_TRUE(fCalcForcedInsulation);
    ASSERT_TRUE(GetProjectCommandHooks().clearForcedInsulation);
    GetProjectCommandHooks().clearForcedInsulation();
    EXPECT_FALSE(fCalcForcedInsulation);
}

} // namespace
