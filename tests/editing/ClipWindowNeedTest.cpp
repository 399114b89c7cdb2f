// Whether the work reaches beyond the usable desk, so that the programs need
// the machining window: each edge just inside and just beyond its limit.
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
    // Moves in inches (X right, Y up) that put one edge a hair (1e-6 inch)
    // inside or outside its limit: below 0 and at or beyond the usable size
    // count as outside.
    const double e = 1e-6;
    struct Case {
        const char* name;
        double dx, dy;
        bool need;
    } cases[] = {
        {"inside", 0, 0, false},
        {"left edge just above 0", -base[0] + e, 0, false},
        {"left edge just below 0", -base[0] - e, 0, true},
        {"lower edge just above 0", 0, -base[1] + e, false},
        {"lower edge just below 0", 0, -base[1] - e, true},
        {"right edge short of the width", w - base[2] - e, 0, false},
        {"right edge beyond the width", w - base[2] + e, 0, true},
        {"upper edge short of the height", 0, h - base[3] - e, false},
        {"upper edge beyond the height", 0, h - base[3] + e, true},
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
