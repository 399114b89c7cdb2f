// Machining regions (rectangles joined into hole-free polygons, the point
// test, undo and redo, the exclusive-or outlines) and the hole-selection
// rectangles.
#include <gtest/gtest.h>

#include <QImage>

#include "desk/BatchDraw.h"
#include "desk/Canvas.h"
#include "desk/DrawInfo.h"
#include "project/CNCSelect.h"
#include "project/Undo.h"

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;

class CNCSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskHeight = 8;
        fUseMechanicalLayerAsRegion = fUseMechanicalLayerAsRegionCutout = false;
        meridal::CNCSelectHooks() = {};
        // Undo is set up before the selection because adding a rectangle writes undo records;
        // TearDown takes the two down in the reverse order.
        Install_Undo();
        NewCNCSelect();
    }
    void TearDown() override {
        FreeCNCSelect();
        UnInstall_Undo();
        fUseMechanicalLayerAsRegion = fUseMechanicalLayerAsRegionCutout = false;
        ::DIS = DRAW_INFO_STRUCT{};
    }
    // The corners are passed on as given, in either order, since AddRect does the sorting.
    static bool Add(double x1, double y1, double x2, double y2) {
        RECT_DOUBLE r{x1, y1, x2, y2};
        return CNCSelect->AddRect(&r);
    }
};

TEST_F(CNCSelectTest, RectangleIsStoredNormalisedAsOnePath) {
    ASSERT_TRUE(Add(2, 1, 0, 3));
    const RECT_DOUBLE& r = CNCSelect->Rects[0];
    EXPECT_EQ(r.x1, 0);
    EXPECT_EQ(r.y1, 1);
    EXPECT_EQ(r.x2, 2);
    EXPECT_EQ(r.y2, 3);
    ASSERT_EQ(CNCSelect->Regions.size(), 1u);
    // The union's own ordering of the same five corners.
    const Path& p = CNCSelect->Regions[0];
    // One inch is 25400000 units, so the 2 by 2 inch square has sides of 50800000. The sign of
    // Area depends on the path's direction, which the test leaves open.
    EXPECT_EQ(std::abs(ClipperLib::Area(p)), 50800000.0 * 50800000.0);
    for (const IntPoint& q : p) {
        EXPECT_TRUE(q.X == 0 || q.X == 50800000);
        EXPECT_TRUE(q.Y == 25400000 || q.Y == 76200000);
    }
}

TEST_F(CNCSelectTest, PointTestOfJoinedRegions) {
    struct Case {
        const char* name;
        double x, y;
        bool inside;
    };
    // Two overlapping rectangles and a ring of four round an empty middle.
    ASSERT_TRUE(Add(0, 0, 2, 2));
    ASSERT_TRUE(Add(1, 1, 3, 3));
    ASSERT_TRUE(Add(10, 10, 16, 11));
    ASSERT_TRUE(Add(10, 15, 16, 16));
    ASSERT_TRUE(Add(10, 10, 11, 16));
    ASSERT_TRUE(Add(15, 10, 16, 16));
    ASSERT_TRUE(Add(99, 99, 101, 101));
    // The overlapping pair, the ring of four and the far square make one region each.
    EXPECT_EQ(CNCSelect->Regions.size(), 3u);
    // The ring's middle counts as inside because joined regions keep no holes, while a point
    // exactly on an edge counts as outside. The far square ends at 101, so x = 102 misses it.
    const Case cases[] = {
        {"overlap", 1.5, 1.5, true},   {"first only", 0.5, 0.5, true},
        {"outside", 2.5, 0.5, false},  {"on an edge", 0, 1, false},
        {"ring's middle", 13, 13, true}, {"100 inches out", 100, 100, true},
        {"beyond 100", 102, 100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNCSelect->IsInSide(c.x, c.y), c.inside) << c.name;
}

TEST_F(CNCSelectTest, CutoutsExcludeWhenTheirOptionIsOn) {
    ASSERT_TRUE(Add(0, 0, 4, 4));
    const ClipperLib::cInt u = 25400000;
    // A cutout from 1 to 3 inches in the middle of the 4 inch square. It is stored first and must
    // have no effect until the option is switched on.
    CNCSelect->Exclusions.push_back({{u, u}, {3 * u, u}, {3 * u, 3 * u}, {u, 3 * u}});
    EXPECT_TRUE(CNCSelect->IsInSide(2, 2));
    fUseMechanicalLayerAsRegionCutout = true;
    EXPECT_FALSE(CNCSelect->IsInSide(2, 2));
    EXPECT_TRUE(CNCSelect->IsInSide(0.5, 0.5));
}

TEST_F(CNCSelectTest, UndoRedoAndTheRectangleLimit) {
    int regenerated = 0;
    meridal::CNCSelectHooks().regenerate = [&] { ++regenerated; };
    ASSERT_TRUE(Add(0, 0, 1, 1));
    ASSERT_TRUE(Add(5, 5, 6, 6));
    ASSERT_TRUE(CNCSelect->Undo());
    EXPECT_EQ(CNCSelect->Count, 1);
    EXPECT_TRUE(CNCSelect->IsInSide(0.5, 0.5));
    EXPECT_FALSE(CNCSelect->IsInSide(5.5, 5.5));
    ASSERT_TRUE(CNCSelect->Redo());
    EXPECT_TRUE(CNCSelect->IsInSide(5.5, 5.5));
    EXPECT_FALSE(CNCSelect->Redo());
    // One Undo and one successful Redo make two calls, which leaves none for the adds or for the
    // Redo that had nothing to bring back.
    EXPECT_EQ(regenerated, 2);

    // The same rectangle is added again and again: duplicates take up places like any other,
    // though they do not change the joined area.
    while (CNCSelect->Count < 128)
        ASSERT_TRUE(Add(0, 0, 1, 1));
    // A refused rectangle must leave no undo record, or a later Undo would take back a step that
    // never happened.
    const int32_t records = dwUndoCount;
    EXPECT_FALSE(Add(0, 0, 1, 1)) << "a 129th rectangle";
    EXPECT_EQ(CNCSelect->Count, 128);
    EXPECT_EQ(dwUndoCount, records);

    FreeCNCSelect();
    EXPECT_EQ(CNCSelect, nullptr);
    TCNCSelect empty;
    EXPECT_FALSE(empty.UpdateRegions());
    EXPECT_FALSE(empty.IsInSide(0, 0));
    // TearDown frees the selection once more, so a fresh one is put in place here.
    NewCNCSelect();
}

TEST_F(CNCSelectTest, OutlinesDrawnTwiceLeaveTheImageAsItWas) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(0x336699);
    TCanvas canvas(&image);
    ::DIS.Canvas = &canvas;
    ::DIS.ZoomX = ::DIS.ZoomY = 0.05;
    ::DIS.DeskHeight = 4;
    fUseMechanicalLayerAsRegionCutout = true;
    ASSERT_TRUE(Add(0.5, 0.5, 3, 2));
    const ClipperLib::cInt u = 25400000;
    CNCSelect->Exclusions.push_back({{u, u}, {2 * u, u}, {2 * u, u + u / 2}});
    // The reference image is taken after hiding, so that it holds no outline from the add.
    HideCNCSelect();
    const QImage before = image.copy();
    CNCSelect->Draw(0x00FF00);
    // Without this check a Draw that paints nothing would pass the comparison below as well.
    EXPECT_NE(image, before);
    CNCSelect->Draw(0x00FF00);
    EXPECT_EQ(image, before);
    ::DIS.Canvas = nullptr;
}

TEST(RectSelectTest, EdgesAreInsideAndAtMost128) {
    NewRectSelect();
    RECT_DOUBLE r{2, 1, 0, 3};
    ASSERT_TRUE(lpRectSelect->AddRect(&r));
    EXPECT_EQ(lpRectSelect->Rects[0].x1, 0);
    EXPECT_EQ(lpRectSelect->Rects[0].y2, 3);
    // Edges and corners count as inside here, unlike in the machining regions, where a point on an
    // edge is outside.
    EXPECT_TRUE(lpRectSelect->IsInSide(2, 3));
    EXPECT_TRUE(lpRectSelect->IsInSide(0, 1));
    EXPECT_FALSE(lpRectSelect->IsInSide(2.0001, 3));
    while (lpRectSelect->Count < 128)
        ASSERT_TRUE(lpRectSelect->AddRect(&r));
    EXPECT_FALSE(lpRectSelect->AddRect(&r));
    FreeRectSelect();
    EXPECT_EQ(lpRectSelect, nullptr);
}

} // namespace
