// The arithmetic of the desk's mouse, wheel and gestures: drag limits,
// status and measurement texts, the wheel's zoom target, rotation and zoom
// gestures and the cursor table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "desk/DeskMouse.h"

namespace {

using namespace meridal;

DRAG_DESK Desk() {
    DRAG_DESK d;
    d.dpi = 1000;
    d.safeBorder = 0.25;
    d.offsetXLeft = 1.5;
    d.offsetYTop = 0.75;
    d.offsetYBottom = 0.75;
    d.extraHeight2 = 2.0;
    d.deskWidthDots = 12000;
    d.deskHeightDots = 9000;
    return d;
}

TEST(DeskMouseTest, DragPastTheLeftBorderKeepsOnlyTheVerticalStep) {
    const DRAG_DESK d = Desk();
    // Left limit: floor(0.5 - (1.5 + 0.25 - 0.5) * 1000) = -1249.
    double sx = -100, sy = 50;
    EXPECT_TRUE(ClampDragStep(d, -1200, 3000, 1000, 1000, sx, sy));
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(sy, 50);
    sx = -49, sy = 0;
    EXPECT_TRUE(ClampDragStep(d, -1200, 3000, 1000, 1000, sx, sy));
    EXPECT_EQ(sx, -49);
    // Both axes dropped: nothing moves.
    sx = -100, sy = -5000;
    EXPECT_FALSE(ClampDragStep(d, -1200, 3000, 1000, 1000, sx, sy));
}

TEST(DeskMouseTest, DragLimitsOnTheOtherEdges) {
    const DRAG_DESK d = Desk();
    // Right: floor(12000 - (1.5 + 0.0625) * 1000 - 1000 + 0.5) = 9438.
    double sx = 39, sy = 0;
    EXPECT_FALSE(ClampDragStep(d, 9400, 3000, 1000, 1000, sx, sy));
    sx = 38;
    EXPECT_TRUE(ClampDragStep(d, 9400, 3000, 1000, 1000, sx, sy));
    // Top: floor((0.75 - 2 + 0.25) * 1000 + 0.5) = -1000;
    // bottom: floor(9000 + 2000 - 1000 + 500 + 0.5) = 10500.
    sx = 0, sy = -1;
    EXPECT_FALSE(ClampDragStep(d, 0, -1000, 1000, 1000, sx, sy));
    sy = 1;
    EXPECT_FALSE(ClampDragStep(d, 0, 10500, 1000, 1000, sx, sy));
    sy = -1;
    EXPECT_TRUE(ClampDragStep(d, 0, 10500, 1000, 1000, sx, sy));
}

TEST(DeskMouseTest, MillimetreStatusIs25Point4TimesTheInchValues) {
    const MOUSE_INFO_TEXT in = FormatMouseInfo(1.25, 2.0, 6.0, 0.25, 3.0, false, false);
    EXPECT_EQ(in.position, "X1.2500, Y6.0000");
    EXPECT_EQ(in.distance, "\u0394x1.0000, \u0394y1.0000, \u03941.4142");
    const MOUSE_INFO_TEXT mm = FormatMouseInfo(1.25, 2.0, 6.0, 0.25, 3.0, true, true);
    EXPECT_EQ(mm.position, "X31.7500, Y152.4000");
    EXPECT_EQ(mm.distance, "\u0394x25.4000, \u0394y25.4000, \u039435.9210");
    // A finer machine shows five decimals in inches only.
    EXPECT_EQ(FormatMouseInfo(1.25, 2, 6, 0.25, 3, false, true).position, "X1.25000, Y6.00000");
    // A component below 1e-6 shows as zero, not as a signed tiny number.
    EXPECT_EQ(FormatMouseInfo(1, 2, 6, 1 + 5e-7, 2, false, false).distance,
              "\u0394x0.0000, \u0394y0.0000, \u03940.0000");
}

TEST(DeskMouseTest, MeasurementComponentsAngleAndText) {
    const MEASUREMENT m = Measure(1, 3, 2, 2); // one right, one up
    EXPECT_DOUBLE_EQ(m.dx, 1);
    EXPECT_DOUBLE_EQ(m.dy, 1);
    EXPECT_NEAR(m.d, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(m.angle, 45, 1e-9);
    EXPECT_EQ(Measure(1, 1, 1, 1).angle, 0);
    EXPECT_EQ(MeasurementText(2, false, 2, 6, m),
              " \x01 1.41421\"\r\n\x01X 1.00000\"\r\n\x01Y 1.00000\"\r\n \x03 45.000\x02");
    EXPECT_EQ(MeasurementText(3, true, 2, 6, m),
              " X 50.8000mm\r\n Y 152.4000mm\r\n\x01X 25.4000mm\r\n\x01Y 25.4000mm");
}

TEST(DeskMouseTest, WheelZoomTargets) {
    struct Case {
        int delta, minDelta;
        double p, expected;
    } cases[] = {
        {60, 120, 100, 0},                          // below the setting: nothing
        {120, 120, 100, 150},                       // one notch in
        {-120, 120, 150, 100},                      // one notch out
        {120, 120, 20000, 0},                       // already at the largest entry
        {120, 120, 15000, 20000},                   // capped at the largest entry
        {-120, 120, 12, 0},                         // already at the smallest
        {-120, 120, 15, 12},      {1, 0, 100, 150}, // a setting of 0 counts as 1
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(WheelZoomTarget(c.delta, c.minDelta, c.p, 20000), c.expected)
            << c.delta << " " << c.minDelta << " " << c.p;
}

TEST(DeskMouseTest, RotationGestureSnapsToTheGrid) {
    const uint32_t zero = GestureArgumentOfAngle(0);
    auto arg = [](double degrees) { return GestureArgumentOfAngle(degrees * M_PI / 180); };
    EXPECT_EQ(RotateGestureStep(arg(10), zero, true, 15), 0);
    EXPECT_DOUBLE_EQ(RotateGestureStep(arg(12), zero, true, 15), 15);
    EXPECT_DOUBLE_EQ(RotateGestureStep(arg(20), zero, true, 15), 30);
    EXPECT_DOUBLE_EQ(RotateGestureStep(arg(-20), zero, true, 15), -30);
    // Measured from the last applied argument, not from the start.
    EXPECT_DOUBLE_EQ(RotateGestureStep(arg(32), arg(20), true, 15), 15);
    // Without the grid half a degree counts, as it is.
    EXPECT_EQ(RotateGestureStep(arg(0.3), zero, false, 15), 0);
    EXPECT_NEAR(RotateGestureStep(arg(3), zero, false, 15), 3, 0.02);
}

TEST(DeskMouseTest, ZoomGestureRatio) {
    EXPECT_DOUBLE_EQ(ZoomGestureRatio(100, 150), 1.5);
    EXPECT_DOUBLE_EQ(ZoomGestureRatio(-100, -50), 0.5);
    EXPECT_EQ(ZoomGestureRatio(0, 150), 0);
    EXPECT_EQ(ZoomGestureRatio(100, 100), 0);
}

TEST(DeskMouseTest, CursorTable) {
    struct Case {
        CURSOR_STATE s;
        int32_t id;
    } cases[] = {
        {{.cncMode = true, .regionSelect = true, .ctrlChase = true}, 11009},
        {{.cncMode = true, .ctrlChase = true}, 11002},
        {{.cncMode = true, .objectSelect = true}, 11006},
        {{.band = true}, 11004},
        {{.objectSelect = true}, 11004},
        {{.ruboutSelect = true}, 11005},
        {{.holeSelect = true}, 11009},
        {{}, 11006},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MouseCursorId(c.s), c.id);
}

TEST(DeskMouseTest, HitMarginGrowsWithToolAndZoom) {
    EXPECT_EQ(HitMargin(8, 10), 4); // floor(1.6 + 2.5)
    EXPECT_EQ(HitMargin(62.5, 10), 15);
    EXPECT_EQ(HitMargin(8, 1), 18);
}

} // namespace
