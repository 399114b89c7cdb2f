// Whether the work reaches beyond the usable desk, so that the programs need
// the machining window: each edge just inside, on and beyond its limit.
#include <gtest/gtest.h>

#include "editing/MachiningWindow.h"
#include "importui/DeskSize.h"
#include "project/ProjectCommands.h"
#include "tests/editing/DeskEditingFixture.h"

namespace clip_need_test {

using meridal::test::DeskEditingTest;

TEST_F(DeskEditingTest, NeedClipWindowTable) {
    EXPECT_FALSE(IsNeedClipWindow()) << "an empty desk";
    CNCObj* board = Add(3000, 3000);
    double base[4] = {};
    ASSERT_TRUE(GetProjectWindow(base));
    const double w = GetDeskWidth2(), h = GetDeskHeight2();
    ASSERT_GT(base[0], 0);
    ASSERT_GT(base[1], 0);
    ASSERT_LT(base[2], w);
    ASSERT_LT(base[3], h);
    // Moves in inches (X right, Y up) that put one edge where the case says.
    struct Case {
        const char* name;
        double dx, dy;
        bool need;
    } cases[] = {
        {"inside", 0, 0, false},
        {"left edge on 0", -base[0], 0, false},
        {"left edge below 0", -base[0] - 0.01, 0, true},
        {"lower edge on 0", 0, -base[1], false},
        {"lower edge below 0", 0, -base[1] - 0.01, true},
        {"right edge short of the width", w - base[2] - 0.01, 0, false},
        {"right edge on the width", w - base[2], 0, true},
        {"upper edge on the height", 0, h - base[3], true},
        {"upper edge short of the height", 0, h - base[3] - 0.01, false},
    };
    const double x0 = board->PosX, y0 = board->PosY;
    for (const Case& c : cases) {
        board->SetPos(x0 + c.dx * 1000, y0 - c.dy * 1000, false);
        EXPECT_EQ(IsNeedClipWindow(), c.need) << c.name;
    }
    // A hidden placement beyond the edge does not count.
    board->SetPos(x0 - base[0] * 1000 - 500, y0, false);
    ASSERT_TRUE(IsNeedClipWindow());
    board->Visible = 0;
    EXPECT_FALSE(IsNeedClipWindow());
}

} // namespace clip_need_test
