// The drilling side, the board and stencil counts and the mechanical-region
// switches.
#include <gtest/gtest.h>

#include <vector>

#include "gerber/Drill.h"
#include "tests/project/ContentFixture.h"
#include "toolpaths/LayerModes.h"

namespace {

using meridal::test::ContentTest;

// Each test starts from empty layer-mode hooks and builds its own placements with Drill and Plain.
// The hooks are shared by all tests, so they are reset on both sides of each one.
class LayerModesTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        meridal::LayerModeHooks() = {};
    }
    void TearDown() override {
        // The tests' hooks capture locals of the test body by reference, and those are gone by
        // now, so the hooks are dropped before the base class tears down.
        meridal::LayerModeHooks() = {};
        ContentTest::TearDown();
    }
    // Puts a placement holding one drill object into the table; the countersink flag is the only
    // difference between the two kinds.
    CNCObj* Drill(int layer, bool countersink) {
        auto* o = new CNCObj();
        auto* d = new TDrill("holes.drl", 0);
        d->Countersink = countersink ? 1 : 0;
        o->AddDrillObject(0, 0, d, false);
        o->SetLayer(layer);
        EXPECT_TRUE(AddCNCObj(o));
        return o;
    }
    CNCObj* Plain(int layer, bool stencil) {
        auto* o = new CNCObj();
        o->Content->Stencil = stencil;
        o->SetLayer(layer);
        EXPECT_TRUE(AddCNCObj(o));
        return o;
    }
};

TEST_F(LayerModesTest, DrillSideMovesDrillsButNotCountersinks) {
    CNCObj* drill = Drill(0, false);
    CNCObj* sink = Drill(0, true);
    CNCObj* copper = Plain(0, false);
    int32_t side = 0;
    int updates = 0;
    meridal::LayerModeHooks().drillLayerChanged = [&] { ++updates; };
    // The result tells whether a placement moved, while side is written in either case.
    EXPECT_TRUE(meridal::SetDrillLayer(1, true, side));
    EXPECT_EQ(side, 1);
    EXPECT_EQ(drill->Layer, 1);
    EXPECT_EQ(sink->Layer, 0);
    EXPECT_EQ(copper->Layer, 0);
    EXPECT_EQ(updates, 1);
    // Again: nothing moves, no update, the side is still set.
    side = 0;
    EXPECT_FALSE(meridal::SetDrillLayer(1, true, side));
    EXPECT_EQ(side, 1);
    EXPECT_EQ(updates, 1);
    // Without update the window is left alone.
    EXPECT_TRUE(meridal::SetDrillLayer(0, false, side));
    // The drill did move back to layer 0, hence the true result, but the count stays at 1.
    EXPECT_EQ(updates, 1);
}

TEST_F(LayerModesTest, DrillSideWithoutPlacementsOnlySetsTheSide) {
    int32_t side = 0;
    EXPECT_FALSE(meridal::SetDrillLayer(1, true, side));
    EXPECT_EQ(side, 1);
}

TEST_F(LayerModesTest, CountsOfBoardAndStencilPlacements) {
    Plain(0, false);
    Plain(1, false);
    Plain(0, true);
    Plain(1, true);
    Plain(1, true);
    // Starting at -1 exposes a count that is never written, which 0 could hide.
    int32_t board = -1, top = -1, bottom = -1;
    meridal::EnumStencilModes(board, top, bottom);
    // Boards are counted together over both layers (1 + 1), stencils per layer: one on layer 0,
    // two on layer 1.
    EXPECT_EQ(board, 2);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(bottom, 2);
}

TEST_F(LayerModesTest, RegionsOffClearsCutoutsAndEachToggleRebuildsTheRegions) {
    std::vector<std::string> calls;
    auto& h = meridal::LayerModeHooks();
    h.newCNCSelect = [&] { calls.push_back("select"); };
    h.eraseClipWindowRect = [&] { calls.push_back("erase"); };
    h.updateRegions = [&] { calls.push_back("regions"); };
    h.regeneratePrograms = [&] { calls.push_back("programs"); };
    bool region = false, cutout = false;
    meridal::UseMechanicalLayersToggle(region, cutout);
    EXPECT_TRUE(region);
    meridal::UseMechanicalLayerCutoutsToggle(cutout);
    EXPECT_TRUE(cutout);
    // Cutouts are on here, so switching the regions off must clear both flags.
    meridal::UseMechanicalLayersToggle(region, cutout);
    EXPECT_FALSE(region);
    EXPECT_FALSE(cutout);
    const std::vector<std::string> once = {"select", "erase", "regions", "programs"};
    // Three toggles with four calls each. This must be an ASSERT, since the next check reads the
    // first four entries.
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), once);
}

} // namespace
