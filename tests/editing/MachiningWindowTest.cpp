// The machining window: picking its corners (clamped to the usable desk and
// put in order), re-picking, putting it and the regions aside, and the holes
// a drill program keeps inside it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "editing/MachiningWindow.h"
#include "gcodegen/DrillWriter.h"
#include "gcodegen/GCodeSettings.h"
#include "importui/DeskSize.h"
#include "desk/BatchDraw.h"
#include "desk/DeskPaint.h"
#include "project/CNCSelect.h"
#include "project/Undo.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "tooltables/ToolTypes.h"

namespace {

// Drives a window pick through its three steps, start, move and final corner, and checks the
// result in the global CRS, whose Enabled flag and Rect the drill writer then obeys. A counting
// hook stands in for the regeneration of the programs, so a test can tell when a change of the
// window reaches them. The region selection and the undo list are tested with it, because the
// window and the regions are put aside and brought back together. These states are all global, so
// they are reset around every test.
class MachiningWindowTest : public meridal::test::GCodeTest {
protected:
    void SetUp() override {
        GCodeTest::SetUp();
        CRS = {};
        fClipWindowPicking = false;
        meridal::ResetOverlays();
        meridal::InstallMachiningWindow();
        // Emptied after the install call, so that the counter set next is the only hook in place.
        meridal::MachiningWindowHooks() = {};
        meridal::MachiningWindowHooks().regeneratePrograms = [this] { ++regenerated; };
        meridal::ClearDrawRecording();
        Install_Undo();
    }
    void TearDown() override {
        UnInstall_Undo();
        CRS = {};
        fClipWindowPicking = false;
        meridal::MachiningWindowHooks() = {};
        meridal::ResetOverlays();
        GCodeTest::TearDown();
    }
    // Makes a complete pick with one intermediate move halfway, so the outline is also exercised
    // between the two corners.
    void Pick(double x1, double y1, double x2, double y2) {
        SelectMachiningWindow(x1, y1);
        MoveClipWindowCorner((x1 + x2) / 2, (y1 + y2) / 2);
        SetClipWindowCorner(x2, y2);
    }
    int regenerated = 0;
};

TEST_F(MachiningWindowTest, PointsAreClampedToTheUsableDesk) {
    const double w = GetDeskWidth2(), h = GetDeskHeight2();
    ASSERT_GT(w, 1);
    ASSERT_GT(h, 1);
    struct Case {
        double x, y, wantX, wantY;
    };
    // Beyond the right and top edges, below zero on both axes, inside, and exactly on the far
    // corner, which has to stay as it is.
    const Case cases[] = {
        {w + 3, 1, w, 1}, {-1, -2, 0, 0}, {1, h + 0.5, 1, h}, {0.5, 0.25, 0.5, 0.25}, {w, h, w, h},
    };
    for (const Case& c : cases) {
        double x = c.x, y = c.y;
        Mouse2ClipWindow(x, y);
        EXPECT_EQ(x, c.wantX) << c.x;
        EXPECT_EQ(y, c.wantY) << c.y;
    }
    EXPECT_EQ(GetClipWindowMinY(), 0.0);
}

TEST_F(MachiningWindowTest, PickingInEitherCornerOrderGivesTheSameActiveWindow) {
    // x runs downwards from 3 to 1 while y runs upwards, so only the x pair has to be swapped.
    Pick(3, 1, 1, 2.5);
    ASSERT_TRUE(CRS.Enabled);
    EXPECT_EQ(CRS.Rect.x1, 1);
    EXPECT_EQ(CRS.Rect.y1, 1);
    EXPECT_EQ(CRS.Rect.x2, 3);
    EXPECT_EQ(CRS.Rect.y2, 2.5);
    EXPECT_EQ(regenerated, 1);
    EXPECT_TRUE(meridal::Overlay(ovClipWindow).Shown);
    const RECT_DOUBLE first = CRS.Rect;
    // A new pick makes the active window inactive at once, and the
    // programs follow it.
    SelectMachiningWindow(1, 2.5);
    EXPECT_FALSE(CRS.Enabled);
    EXPECT_EQ(regenerated, 2);
    MoveClipWindowCorner(2, 2);
    // This pick uses the other diagonal, from (1, 2.5) to (3, 1), and has to give the same
    // rectangle.
    SetClipWindowCorner(3, 1);
    EXPECT_TRUE(CRS.Enabled);
    // Compares the bytes, so the corners must be carried over exactly, with no rounding on the
    // way.
    EXPECT_EQ(std::memcmp(&first, &CRS.Rect, sizeof first), 0);
    EXPECT_EQ(regenerated, 3);
    // A corner beyond the desk lands on its edge.
    Pick(1, 1, GetDeskWidth2() + 5, 2);
    EXPECT_EQ(CRS.Rect.x2, GetDeskWidth2());
}

TEST_F(MachiningWindowTest, TheSamePointTwiceLeavesTheWindowInactiveAndUndrawn) {
    Pick(2, 2, 2, 2);
    EXPECT_FALSE(CRS.Enabled);
    EXPECT_FALSE(fClipWindowPicking);
    EXPECT_FALSE(meridal::Overlay(ovClipWindow).Shown);
    // Drawn while picking and erased again: an even number of outlines.
    EXPECT_EQ(meridal::DrawnPolylines().size() % 2, 0u);
    // The window was inactive before the pick and is inactive after it, so the programs have
    // nothing to follow.
    EXPECT_EQ(regenerated, 0);
    Pick(2, 2, 2, 3); // zero width
    EXPECT_FALSE(CRS.Enabled);
}

TEST_F(MachiningWindowTest, PushAndPopBringBackTheWindowAndTheRegions) {
    // With neither a window nor regions there is nothing to put aside and the push reports false.
    // The pop after it must cope with having nothing to restore.
    EXPECT_FALSE(PushCNCSelectAndMachiningWindow());
    PopCNCSelectAndMachiningWindow();
    Pick(1, 1, 2, 2);
    TCNCSelect* regions = NewCNCSelect();
    ASSERT_TRUE(PushCNCSelectAndMachiningWindow());
    EXPECT_FALSE(CRS.Enabled);
    EXPECT_EQ(CNCSelect, nullptr);
    PopCNCSelectAndMachiningWindow();
    EXPECT_TRUE(CRS.Enabled);
    // The very same object comes back, not a copy, so the single free below is enough.
    EXPECT_EQ(CNCSelect, regions);
    FreeCNCSelect();
}

TEST_F(MachiningWindowTest, StopCNCSelectCountsTheRegionRecordsItDrops) {
    TCNCSelect* regions = NewCNCSelect();
    for (double x : {1.0, 3.0}) {
        RECT_DOUBLE r{x, 1, x + 1, 2};
        ASSERT_TRUE(regions->AddRect(&r));
    }
    // Stored after the regions, so it lies on top of their two records. StopCNCSelect has to pick
    // those out and leave this one.
    Undo_Store(1, false);
    EXPECT_EQ(StopCNCSelect(), 2);
    EXPECT_EQ(StopCNCSelect(), 0);
    EXPECT_TRUE(IsPossible_Undo_Undo()); // the move record stays
    FreeCNCSelect();
}

TEST_F(MachiningWindowTest, AHoleOnTheWindowsEdgeIsDrilled) {
    // Picked from the upper corner to the lower one; the window is x 0.5 to 2 and y 1 to 3.
    Pick(2, 3, 0.5, 1);
    ASSERT_TRUE(CRS.Enabled);
    DRILL_TOOL_INFO row{};
    row.diameter = row.tool.Diameter = 0.04;
    row.tool.Type = kToolTypeDrillBit;
    auto hole = [](double x, double y) {
        DRILL_INFO h{};
        h.Diameter = 0.04;
        h.StartX = h.EndX = x;
        h.StartY = h.EndY = y;
        return h;
    };
    // Two holes sit exactly on opposite corners and count as inside. The third is only 0.0001 past
    // the right edge and is already rejected.
    DRILL_INFO edge = hole(2, 3), corner = hole(0.5, 1), outside = hole(2.0001, 2);
    EXPECT_TRUE(GCode_Drill_Ex(&edge, &row, nullptr));
    EXPECT_TRUE(GCode_Drill_Ex(&corner, &row, nullptr));
    // A rejected hole must leave no line in the program, not even a partial one, so the count is
    // kept to compare with.
    const size_t written = Lines().size();
    EXPECT_GT(written, 0u);
    EXPECT_FALSE(GCode_Drill_Ex(&outside, &row, nullptr));
    EXPECT_EQ(Lines().size(), written);
}

} // namespace
