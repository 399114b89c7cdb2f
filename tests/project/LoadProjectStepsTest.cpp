// The main-window steps around opening a project, in their order, seen
// through recording hooks.

#include <string>
#include <vector>

#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "tests/project/DeskFixture.h"

using namespace meridal;
using namespace meridal::test;

namespace {

// Checks which main-window hooks LoadProject calls, and in what order, for a load that works and
// for one whose file is absent. SetUp puts recorders in place of the hooks; they append a name to
// calls, or to panoramaCalls for the loader's own hook. Both tests compare the whole list, so a
// missing, extra or swapped step fails them.
class LoadProjectSteps : public DeskFixture {
protected:
    void SetUp() override {
        DeskFixture::SetUp();
        // Makes a recorder for a hook without arguments. It keeps this, so it must not run once
        // the fixture is gone.
        auto rec = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        auto& h = GetProjectHooks();
        h.disableTransparentDrawing = rec("transparentOff");
        h.hideInverted = rec("hideInverted");
        h.showInverted = rec("showInverted");
        // The flag goes into the recorded name, so the expected list checks the argument too.
        h.holesDeSelect = [this](bool redraw) {
            calls.push_back(redraw ? "holesDeSelect(redraw)" : "holesDeSelect");
        };
        h.showBothSides = rec("showBothSides");
        h.updateButtonStatus = rec("updateButtons");
        h.updateStencilButtonModes = rec("stencilButtons");
        h.nextDrawRound = rec("nextDrawRound");
        h.resetGCS = rec("resetGCS");
        h.ruboutToolTableChanged = rec("ruboutTableChanged");
        h.drillToolTableChanged = rec("drillTableChanged");
        ObjectLoaderHooks().InvalidatePanorama = [] { panoramaCalls.push_back("panorama"); };
        panoramaCalls.clear();
    }
    void TearDown() override {
        ObjectLoaderHooks().InvalidatePanorama = nullptr;
        DeskFixture::TearDown();
    }
    // The panorama hook is a plain function pointer: it records here.
    static inline std::vector<std::string> panoramaCalls;
    std::vector<std::string> calls;
};

TEST_F(LoadProjectSteps, OpeningRunsTheWindowStepsInOrder) {
    AddGerber("a.gbr");
    const std::string path = Path("p.MDJ");
    ASSERT_TRUE(SaveProject_Ex2(path.c_str(), false));
    // Emptied so that the one placement counted after the load can only come from the file. calls
    // is not cleared here, so the steps before the load must record nothing.
    EmptyProjectDesk();
    ASSERT_TRUE(LoadProject(path.c_str(), path.c_str(), false, false));
    EXPECT_EQ(cncObjs_Items, 1);
    const std::vector<std::string> expected = {
        "transparentOff", "hideInverted",  // before the load
        "hideInverted",                    // around the inner load
        "nextDrawRound",                   // a new drawing round for the loaded placements
        "showInverted",   "resetGCS",      // the coordinate system after a successful load
        "holesDeSelect(redraw)", "showBothSides", "updateButtons", "ruboutTableChanged",
        "drillTableChanged", "updateButtons", "stencilButtons", "showInverted"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(panoramaCalls, std::vector<std::string>{"panorama"});
}

// The expected list is the successful one without nextDrawRound and resetGCS, 12 entries instead
// of 14; both hideInverted calls still get their showInverted.
TEST_F(LoadProjectSteps, AFailedLoadKeepsTheCoordinateSystemAndStillRestoresTheView) {
    const std::string path = Path("absent.MDJ");
    EXPECT_FALSE(LoadProject(path.c_str(), path.c_str(), false, false));
    ASSERT_EQ(boxes.size(), 1u);
    const std::vector<std::string> expected = {
        "transparentOff", "hideInverted", "hideInverted", "showInverted",
        "holesDeSelect(redraw)", "showBothSides", "updateButtons", "ruboutTableChanged",
        "drillTableChanged", "updateButtons", "stencilButtons", "showInverted"};
    EXPECT_EQ(calls, expected);
}

} // namespace
