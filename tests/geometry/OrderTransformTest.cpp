// Stencil offset, clearing-path order, desk and machine mappings, and the
// drawing of closed paths through the view's batch.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/Progress.h"
#include "geometry/GeometrySettings.h"
#include "desk/BatchDraw.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/geometry/PassShapes.h"

namespace {

using namespace meridal::test;
using ClipperLib::Path;
using ClipperLib::Paths;

// Nesting depth decides what stays: the outline has depth 0, the hole 1 and the island 2, so the
// hole is dropped and the list is rewritten in place. The survivors get opposite directions.
TEST(PathsOrder, KeepsEvenDepthsAndOrientsThem) {
    TestLayer t({});
    Paths paths{Square(0, 0, 100, 100), Square(20, 20, 80, 80, true), Square(40, 40, 60, 60, true)};
    ASSERT_TRUE(t.layer->SetPathsOrder(paths));
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_LT(ClipperLib::Area(paths[0]), 0) << "the outline runs clockwise";
    EXPECT_GT(ClipperLib::Area(paths[1]), 0) << "the island runs counter-clockwise";
    // The area of 20 x 20 = 400 shows that the island survived and not the 60 x 60 hole. The
    // absolute value is used because direction sets the sign.
    EXPECT_NEAR(std::fabs(AreaOf(Paths{paths[1]})), 400, 1e-9);
    Paths empty;
    // An empty list is reported as false.
    EXPECT_FALSE(t.layer->SetPathsOrder(empty));
}

// A point gets half of ToolWidth2 and the object position added, is flipped against the desk
// height in pixels, and is then cut to a whole pixel and scaled by 25400. Cutting comes before
// scaling, so the results are exact multiples of 25400.
TEST(BuildRegion, TruncatesToWholeDeskPixelsAndKeepsTheSenseWhenMirrored) {
    TestLayer t({});
    CNCVector& v = *t.layer;
    v.DIS.DPI = 1000;
    v.DIS.DeskHeight = 10;   // inches
    v.DIS.ObjectX = 100;
    v.DIS.ObjectY = 50;
    v.DIS.ToolWidth2 = 2;
    v.DIS.MirrorHeightInch = 20;
    v.OffsetX = v.OffsetY = 0;
    const Path source{P(10.7, 20.3), P(-104.7, 20.3), P(10.7, 30.9)};
    Path plain;
    v.Mirror = 0;
    // The false result comes together with a complete three-point path, so it must not be taken as
    // a sign that nothing was built.
    EXPECT_FALSE(v.BuildRegion(source, plain));
    ASSERT_EQ(plain.size(), 3u);
    // u = 10.7 + 1 + 100 = 111.7; A = 10000 - 50 - 21.3 = 9928.7.
    EXPECT_EQ(plain[0], ClipperLib::IntPoint(111 * 25400, 9928 * 25400, 0));
    // -104.7 + 1 + 100 = -3.7 truncates towards zero.
    EXPECT_EQ(plain[1].X, -3 * 25400);
    // The point already present stays at index 0. The reversal covers just the new points, which
    // is why the first source point ends up at index 3.
    Path mirrored{P(1, 1)}; // appended to
    v.Mirror = 1;
    v.BuildRegion(source, mirrored);
    ASSERT_EQ(mirrored.size(), 4u);
    // Y = trunc(20000 - 9928.7); the path is reversed after the last point.
    EXPECT_EQ(mirrored[3], ClipperLib::IntPoint(111 * 25400, 10071 * 25400, 0));
    // The earlier point is cut off because it would distort the area. Flipping Y alone would
    // reverse the winding; the reversed point order restores it, so both areas have the same sign.
    const Path mirroredOnly(mirrored.begin() + 1, mirrored.end());
    EXPECT_EQ(ClipperLib::Area(plain) > 0, ClipperLib::Area(mirroredOnly) > 0);
}

TEST(StencilOffset, ZeroDistanceGivesTheCleanedSourceAndSignsFollowTheArea) {
    TestLayer t({});
    // A pad with a collinear extra point and a hole inside another pad.
    Paths source{Path{P(0, 0), P(5, 0), P(10, 0), P(10, 10), P(0, 10)},
                 Square(20, 0, 40, 20), Square(25, 5, 35, 15, true)};
    // The old content must vanish: three paths are expected afterwards, not four.
    Paths result{Square(0, 0, 1, 1)};
    unsigned char byte = 7;
    t.layer->PolyVectorPathNegativeOffset(source, result, 0, &byte);
    // The byte is overwritten with 100 by the time the call returns. The pointer is optional, as
    // the next call passes null.
    EXPECT_EQ(byte, 100);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0].size(), 4u) << "the collinear point is cleaned away";
    // The library turns a lone hole round; sizes are kept.
    EXPECT_NEAR(std::fabs(AreaOf(Paths{result[0]})), 100, 1e-9);
    EXPECT_NEAR(std::fabs(AreaOf(Paths{result[1]})), 400, 1e-9);
    EXPECT_NEAR(std::fabs(AreaOf(Paths{result[2]})), 100, 1e-9);
    // A negative distance shrinks pads and widens holes.
    t.layer->PolyVectorPathNegativeOffset(source, result, -1, nullptr);
    ASSERT_EQ(result.size(), 3u);
    // Moving each side in by 1 turns 10 x 10 into 8 x 8 = 64.
    EXPECT_NEAR(std::fabs(AreaOf(Paths{result[0]})), 64, 1e-9);
    // The hole grows to 12 x 12 = 144 with sharp corners, or to about 143.1 with round ones, so
    // the bound of 140 accepts either join.
    EXPECT_GT(std::fabs(AreaOf(Paths{result[2]})), 140);
    // The result still holds three paths from the call before, so finding it empty shows that a
    // cancelled run clears it. The flag is global and is lowered before the checks.
    fGlobalCancel = true;
    t.layer->PolyVectorPathNegativeOffset(source, result, -1, &byte);
    fGlobalCancel = false;
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(byte, 100);
}

// The layer offset is added first, then rotation or bitmap scaling applies, then the G-code, desk
// and output offsets follow, and Y is flipped against the desk height. For "top", x = (1000 + 20 +
// 5 + 500) / 1000 = 1.525 and y = 8 - 2.317 = 5.683. "bottom" mirrors that y: 8 - 1.5 - 5.683 =
// 0.817.
TEST(MachineCoordinates, HandComputedInches) {
    struct Case {
        const char* name;
        int gcodeMirror;
        double angle; // radians, about (1500, 1500) pixels
        int bitmapMode;
        bool polyline;
        double outX, outY; // output offsets, pixels
        double x, y;       // inches
    };
    // Point (1000, 2000) px; offsets (20, 10) px; G-code offsets (5, 7) px;
    // desk position (500, 300) px; desk height 8 in; mirror line -1.5 in.
    const Case cases[] = {
        {"top", 0, 0, 0, false, 0, 0, 1.525, 5.683},
        {"top with output offsets", 0, 0, 0, false, 100, 50, 1.625, 5.633},
        {"bottom", 1, 0, 0, false, 0, 0, 1.525, 0.817},
        {"bottom with output offsets", 1, 0, 0, false, 100, 50, 1.625, 0.767},
        {"rotated a quarter turn", 0, std::numbers::pi / 2, 0, false, 0, 0, 2.515, 5.713},
        {"bitmap scaled 2 x 0.5", 0, 0, 1, false, 0, 0, 2.545, 6.688},
        {"polyline layer ignores offsets", 0, 0, 0, true, 0, 0, 1.505, 5.693},
    };
    int dummy = 0;
    // The order shows in two rows. Rotation takes (1020, 2010) about the pivot to (2010, 1980), so
    // x = (2010 + 505) / 1000 = 2.515. Scaling gives 1020 x 2 + 505 = 2545, so the layer offset is
    // scaled and the later offsets are not.
    for (const Case& c : cases) {
        TestLayer t({});
        CNCVector& v = *t.layer;
        v.OffsetX = 20, v.OffsetY = 10;
        v.DIS.DPI = 1000;
        v.DIS.ObjectX = 500, v.DIS.ObjectY = 300;
        v.DIS.DeskHeight = 8;
        v.GCodeOffsetX = 5, v.GCodeOffsetY = 7;
        v.GCodeMirror = static_cast<uint8_t>(c.gcodeMirror);
        v.GCodeMirrorY = -1.5;
        v.BitmapMode = c.bitmapMode;
        // Set in each case, yet effective just where bitmapMode is 1; the other rows expect
        // unscaled results.
        v.ScaleX = 2, v.ScaleY = 0.5;
        if (c.angle != 0)
            v.Rotate(c.angle, 1500, 1500);
        if (c.polyline)
            v.PNCClass = reinterpret_cast<TPNCClass*>(&dummy);
        // The output offsets are globals, so they are zeroed again right after the call. They
        // lower y on both sides: 0.817 - 0.05 = 0.767.
        OutputOffsetX = c.outX, OutputOffsetY = c.outY;
        double x = 1000, y = 2000;
        v.GetMachineCoordXY(x, y);
        OutputOffsetX = OutputOffsetY = 0;
        // The pointer was a mere non-null marker aimed at an int, so it is cleared before the
        // layer is destroyed at the end of the pass.
        v.PNCClass = nullptr;
        EXPECT_NEAR(x, c.x, 1e-9) << c.name;
        EXPECT_NEAR(y, c.y, 1e-9) << c.name;
    }
}

class PathDrawing : public ::testing::Test {
protected:
    // The screen origin is written directly instead of through SetDIS, which gives whole numbers
    // without the added half and keeps the expected points easy to work out.
    void SetUp() override {
        meridal::ClearDrawRecording();
        StartDraw(false);
        CNCVector& v = *t.layer;
        v.OffsetX = 1, v.OffsetY = 2;
        v.DIS.ZoomX = 2, v.DIS.ZoomY = 3;
        v.ScreenLayerX = 10, v.ScreenLayerY = 20, v.ScreenLayerYUp = 500;
        v.DIS.DisplayFlags = 0;
    }
    // Runs even when an ASSERT ends a test early, so the merge flag and the forced growth failure
    // do not reach the next test.
    void TearDown() override {
        fMergePenDraw = 0;
        meridal::FailDrawBufferGrowth(0);
    }
    TestLayer t{{}};
};

TEST_F(PathDrawing, MapsClosesAndUsesThePen) {
    t.layer->PolyVectorPathsDraw(Paths{Path{P(0, 0), P(4.6, 0), P(4.6, 4)}, Path{}}, 0x0000FF, 3);
    const auto drawn = meridal::DrawnPolylines();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].Color, 0x0000FFu);
    EXPECT_EQ(drawn[0].Width, 3);
    EXPECT_FALSE(drawn[0].MergePen);
    // x = trunc((x + 1) * 2 + 10), y = trunc((y + 2) * 3 + 20).
    const std::vector<std::pair<int, int>> want{{12, 26}, {12, 26}, {21, 26}, {21, 38}, {12, 26}};
    ASSERT_EQ(drawn[0].Points.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(drawn[0].Points[i].x, want[i].first) << i;
        EXPECT_EQ(drawn[0].Points[i].y, want[i].second) << i;
    }
}

TEST_F(PathDrawing, MirrorThinLinesAndMergePen) {
    fMergePenDraw = 1;
    // The fixture already started a batch with the flag at its earlier value, so drawing is
    // started again now that the flag is set.
    StartDraw(false);
    t.layer->Mirror = 1;
    // This is the global view state, not the layer's DIS, whose flags the fixture set to 0. With
    // 0x4000 set there, the requested width of 3 becomes 0.
    const int32_t flags = ::DIS.DisplayFlags;
    ::DIS.DisplayFlags = 0x4000;
    t.layer->PolyVectorPathDraw(Path{P(0, 0), P(4, 0), P(4, 4)}, 0x00FF00, 3);
    ::DIS.DisplayFlags = flags;
    const auto drawn = meridal::DrawnPolylines();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].Width, 0) << "thin lines";
    EXPECT_TRUE(drawn[0].MergePen);
    // y = trunc(500 - (y + 2) * 3).
    EXPECT_EQ(drawn[0].Points[0].y, 494);
    // Index 3 is the third vertex, since the start point occupies the first two places: 500 - (4 +
    // 2) x 3 = 482.
    EXPECT_EQ(drawn[0].Points[3].y, 482);
    // The colour value keeps red in its low byte and blue in its third, so 0x99 comes out as red.
    EXPECT_EQ(TColorToQColor(0x00336699u), QColor(0x99, 0x66, 0x33));
}

TEST_F(PathDrawing, PointsTheBufferCannotTakeAreDropped) {
    Path big;
    for (int i = 0; i < 12000; ++i)
        big.push_back(P(i, (i % 2) * 5));
    // Growth fails during this one draw and is switched back before the recording is examined.
    meridal::FailDrawBufferGrowth(1000000);
    t.layer->PolyVectorPathDraw(big, 0x000001, 1);
    meridal::FailDrawBufferGrowth(0);
    size_t points = 0;
    for (const auto& d : meridal::DrawnPolylines())
        points += d.Points.size() - 1;
    // The loop counts segments, one fewer than the points of a polyline, so pieces that share a
    // joint are not counted twice. Adding 1 turns the sum back into points: 9999 + 1 = 10000,
    // although 12000 vertices were offered.
    EXPECT_EQ(points + 1, 10000u) << "the buffer holds 10,000 points and cannot grow";
}

// The polygon lists of the slot and the shared RuboutArea are emptied and PathsDirty is reset,
// while the contour flag, count and length keep their values. Code that calls this must not expect
// the contour results to be invalidated.
TEST(RuboutSlots, ClearingPolygonsOnlyKeepsTheContourState) {
    TestLayer t({});
    POLY_RUBOUT_STRUCT& slot = t.layer->PolyVectorInfo.Rubout[3];
    slot.OffsetPaths.push_back(Square(0, 0, 1, 1));
    slot.AreaPaths.push_back(Square(0, 0, 1, 1));
    slot.PathsDirty = 1;
    slot.ContoursValid = 1;
    slot.ContourCount = 5;
    slot.PathLength = 2.5;
    t.layer->PolyVectorInfo.RuboutArea.push_back(Square(0, 0, 1, 1));
    t.layer->ClearPolyRuboutPolygonesOnly();
    EXPECT_TRUE(slot.OffsetPaths.empty());
    EXPECT_TRUE(slot.AreaPaths.empty());
    EXPECT_EQ(slot.PathsDirty, 0);
    EXPECT_TRUE(t.layer->PolyVectorInfo.RuboutArea.empty());
    EXPECT_EQ(slot.ContoursValid, 1);
    EXPECT_EQ(slot.ContourCount, 5);
    EXPECT_EQ(slot.PathLength, 2.5);
}

} // namespace
