// First position of loaded content: the desk centre, below the top and
// bottom desk margins, never negative.

#include <gtest/gtest.h>

#include "editing/PlacementPosition.h"
#include "desk/DrawInfo.h"
#include "settings/SettingsGlobals.h"

TEST(CenterCNCObj, CentresOnTheDeskAndClampsAtZero) {
    DIS.DPI = 1000;
    DIS.DeskWidth = 10;
    DIS.DeskHeight = 8;
    Desk_Offset_Y_Top = 0.75;
    Desk_Offset_Y_Bottom = 0.25;
    struct Case {
        double w, h, x, y;
    } cases[] = {
        {4000, 2000, 3000, 3000 + 1000},
        {10000, 8000, 0, 1000},
        {12000, 20000, 0, 0}, // larger than the desk: clamped
    };
    for (const auto& c : cases) {
        double x = -1, y = -1;
        EXPECT_TRUE(CenterCNCObj(c.w, c.h, &x, &y));
        EXPECT_EQ(x, c.x) << c.w;
        EXPECT_EQ(y, c.y) << c.h;
    }
    Desk_Offset_Y_Top = Desk_Offset_Y_Bottom = 0.75;
}
