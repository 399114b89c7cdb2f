// Picking contours of a mechanical layer: the point test, the click toggle,
// the rectangle, and the visible flag and tool of the picked contours.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "desk/BatchDraw.h"
#include "desk/Canvas.h"
#include "desk/DrawInfo.h"

namespace {

using Points = std::vector<std::pair<double, double>>;

// A mechanical layer drawn 1:1 at the screen origin; cut tool 10 pixels wide
// (tolerance 5), insulation tool 4 (tolerance 2 on a picture layer).
struct Layer {
    explicit Layer(bool picture) {
        layer = std::make_unique<CNCVector>(2, 0, 0, nullptr, 0, 0, nullptr, "mech.gbr", nullptr,
                                            nullptr);
        layer->BitmapMode = picture ? 1 : 0;
        DRAW_INFO_STRUCT view;
        view.DPI = 1000;
        view.PenScale = view.ZoomX = view.ZoomY = 1;
        view.CutToolWidth = 10;
        view.ToolWidth = 4;
        view.Canvas = DIS.Canvas;
        layer->SetDIS(&view, 0);
        layer->ScreenLayerX = layer->ScreenLayerY = 0;
    }
    // A contour of lines through pts.
    int32_t Add(const Points& pts, bool closed, int32_t toolId = 9, bool visible = true) {
        layer->InitVectorRecord();
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            LINE_INFO_STRUCT line{pts[i].first, pts[i].second, pts[i + 1].first,
                                  pts[i + 1].second, 0, 0};
            layer->AddVectorRecord(&line);
        }
        layer->FlushLineCache();
        layer->StoreVectorRecord(0, closed, 0, 0, false);
        const int32_t i = layer->ArrayPolyVectorAll->count - 1;
        Edit(i, [&](POLYLINE_VECTOR_STRUCT& c) {
            c.Mech.ToolId = toolId;
            c.Mech.Visible = visible ? 1 : 0;
        });
        return i;
    }
    // A contour: a line (0,0)-(100,0), a half circle about (100,50) to
    // (100,100), a line back to (0,100).
    int32_t AddWithArc() {
        layer->InitVectorRecord();
        LINE_INFO_STRUCT a{0, 0, 100, 0, 0, 0};
        layer->AddVectorRecord(&a);
        layer->FlushLineCache();
        ARC_INFO_STRUCT arc{};
        arc.StartX = 100;
        arc.StartY = 0;
        arc.EndX = 100;
        arc.EndY = 100;
        arc.CenterX = 100;
        arc.CenterY = 50;
        arc.Radius = 50;
        layer->AddVectorRecord(&arc);
        LINE_INFO_STRUCT b{100, 100, 0, 100, 0, 0};
        layer->AddVectorRecord(&b);
        layer->FlushLineCache();
        layer->StoreVectorRecord(0, false, 0, 0, false);
        const int32_t i = layer->ArrayPolyVectorAll->count - 1;
        Edit(i, [](POLYLINE_VECTOR_STRUCT& c) {
            c.Mech.ToolId = 9;
            c.Mech.Visible = 1;
            c.MaxX = 150; // the arc's bulge
        });
        return i;
    }
    template <typename F> void Edit(int32_t i, F f) {
        POLYLINE_VECTOR_STRUCT c;
        ASSERT_TRUE(layer->ArrayPolyVectorAll->GetFromIndex(i, &c));
        f(c);
        layer->ArrayPolyVectorAll->SetFromIndex(i, &c);
    }
    MECHANICAL_POLYLINE_STRUCT Mech(int32_t i) const {
        POLYLINE_VECTOR_STRUCT c{};
        layer->ArrayPolyVectorAll->GetFromIndex(i, &c);
        return c.Mech;
    }
    std::unique_ptr<CNCVector> layer;
};

const Points kSquare = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};

class ContourEditing : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultColorMap();
        DIS = {};
        DIS.Canvas = &canvas;
        fMergePenDraw = 0;
        canvas.Recorded.clear();
    }
    void TearDown() override { DIS = {}; }
    TCanvas canvas; // recording
};

TEST_F(ContourEditing, PointTestOnLinesArcsAndTheClosingGap) {
    Layer l(false);
    const int32_t open = l.Add(kSquare, false);
    const int32_t closed = l.Add({{200, 0}, {300, 0}, {300, 100}, {200, 100}}, true);
    const int32_t arc = l.AddWithArc();
    POLYLINE_VECTOR_STRUCT o{}, c{}, a{};
    l.layer->ArrayPolyVectorAll->GetFromIndex(open, &o);
    l.layer->ArrayPolyVectorAll->GetFromIndex(closed, &c);
    l.layer->ArrayPolyVectorAll->GetFromIndex(arc, &a);
    struct Case {
        const char* name;
        const POLYLINE_VECTOR_STRUCT* contour;
        double x, y;
        bool hit;
    };
    const Case cases[] = {
        {"on a line", &o, 50, 0, true},
        {"within tolerance", &o, 50, 4.9, true},
        {"at tolerance", &o, 50, 5, false},
        {"beyond the line's end", &o, 104, -3, false},
        {"open: no closing gap", &o, 0, 50, false},
        {"closed: closing gap", &c, 200, 50, true},
        {"arc's own point is never hit", &a, 150, 50, false},
        {"line after the arc", &a, 50, 100, true},
        {"an end point", &o, 100, 100, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(l.layer->IsPointOnVectorRecord(k.contour->Stream, k.contour->Count,
                                                 k.contour->Closed, k.x, k.y, 5,
                                                 k.contour->StreamLength),
                  k.hit)
            << k.name;
    // A damaged stream (unknown tag) ends the walk without a hit and without
    // reading past the stream.
    uint8_t bad[kLineElementBytes] = {};
    bad[0] = 41;
    EXPECT_FALSE(l.layer->IsPointOnVectorRecord(bad, 3, true, 0, 0, 1e9, sizeof bad));
}

TEST_F(ContourEditing, ClickTogglesTheFirstContourHitByLayerKind) {
    // Gerber layer: the visible flag flips, the selection stays.
    {
        Layer l(false);
        const int32_t i = l.Add(kSquare, true);
        EXPECT_TRUE(l.layer->SelectVectorContour(50, 2));
        EXPECT_EQ(l.Mech(i).Visible, 0);
        EXPECT_EQ(l.Mech(i).Selected, 0);
        EXPECT_TRUE(l.layer->SelectVectorContour(50, 2));
        EXPECT_EQ(l.Mech(i).Visible, 1);
        EXPECT_FALSE(l.layer->SelectVectorContour(50, 50)) << "inside, far from every line";
    }
    // Picture layer: the selection flips, the visible flag stays; the
    // selected contour is drawn again in the selection colour.
    {
        Layer l(true);
        const int32_t i = l.Add(kSquare, true, 0);
        canvas.Recorded.clear();
        EXPECT_TRUE(l.layer->SelectVectorContour(1, 50));
        EXPECT_EQ(l.Mech(i).Selected, 1);
        EXPECT_EQ(l.Mech(i).Visible, 1);
        ASSERT_FALSE(canvas.Recorded.empty());
        EXPECT_EQ(canvas.Recorded.back().Color, meridal::ColorByKey("Rubout selection"));
        EXPECT_EQ(canvas.Recorded.back().Width, 0);
        // Tool 0 on a picture layer has the insulation tool's tolerance of 2.
        EXPECT_FALSE(l.layer->SelectVectorContour(3, 50));
    }
    // Two contours whose widened boxes hold the point: only the first that
    // passes the distance test is toggled.
    {
        Layer l(true);
        const int32_t far = l.Add({{0, 0}, {100, 0}, {100, 20}}, false);
        const int32_t near = l.Add({{0, 10}, {90, 10}}, false);
        const int32_t also = l.Add({{0, 12}, {90, 12}}, false);
        EXPECT_TRUE(l.layer->SelectVectorContour(50, 11));
        EXPECT_EQ(l.Mech(far).Selected, 0);
        EXPECT_EQ(l.Mech(near).Selected, 1);
        EXPECT_EQ(l.Mech(also).Selected, 0);
    }
}

TEST_F(ContourEditing, RectangleSelectsWhollyInsideContours) {
    Layer l(true);
    const int32_t a = l.Add(kSquare, true);
    const int32_t b = l.Add({{200, 0}, {300, 0}, {300, 100}}, false);
    // Partly covered b stays selected unless the rectangle is exclusive.
    l.Edit(b, [](POLYLINE_VECTOR_STRUCT& c) { c.Mech.Selected = 1; });
    const tagRECT r{-1, -1, 250, 101};
    EXPECT_EQ(l.layer->SelectVectorContour(&r, false), 1);
    EXPECT_EQ(l.Mech(a).Selected, 1);
    EXPECT_EQ(l.Mech(b).Selected, 1);
    EXPECT_EQ(l.layer->SelectVectorContour(&r, false), 0) << "nothing changes twice";
    EXPECT_EQ(l.layer->SelectVectorContour(&r, true), 1);
    EXPECT_EQ(l.Mech(b).Selected, 0);
    // Corners given the other way round span the same box; bounds inclusive.
    const tagRECT flipped{100, 100, 0, 0};
    EXPECT_EQ(l.layer->SelectVectorContour(&flipped, true), 0);
    EXPECT_EQ(l.Mech(a).Selected, 1);
}

TEST_F(ContourEditing, SelectionVisibilityAndToolOfAllContours) {
    Layer l(true);
    const int32_t a = l.Add(kSquare, true, 0);
    const int32_t b = l.Add({{200, 0}, {300, 0}}, false, 0);
    EXPECT_EQ(l.layer->SetSelectedVectorContour(false, false, true), 2);
    EXPECT_EQ(l.layer->SetSelectedVectorContour(false, false, true), 0);
    l.Edit(b, [](POLYLINE_VECTOR_STRUCT& c) { c.Mech.Selected = 0; });
    EXPECT_EQ(l.layer->SetSelectedVectorContour(false, true, false), 2); // invert
    EXPECT_EQ(l.Mech(a).Selected, 0);
    EXPECT_EQ(l.Mech(b).Selected, 1);
    // Only the selected contour is hidden, shown again and given the cut tool.
    EXPECT_EQ(l.layer->SetVisibleVectorContour(true, false, false), 1);
    EXPECT_EQ(l.Mech(a).Visible, 1);
    EXPECT_EQ(l.Mech(b).Visible, 0);
    EXPECT_EQ(l.layer->SetVisibleVectorContour(true, false, false), 0);
    EXPECT_EQ(l.layer->SetVisibleVectorContour(true, true, false), 1);
    EXPECT_EQ(l.Mech(b).Visible, 1);
    canvas.Recorded.clear();
    EXPECT_EQ(l.layer->SetSelectedVectorContourToolId(true, 9), 1);
    EXPECT_EQ(l.layer->SetSelectedVectorContourToolId(true, 9), 0);
    EXPECT_EQ(l.Mech(a).ToolId, 0);
    EXPECT_EQ(l.Mech(b).ToolId, 9);
    // Redrawn with the cut tool's pen (10 - 1), then the selection over it.
    ASSERT_GE(canvas.Recorded.size(), 2u);
    EXPECT_EQ(canvas.Recorded.front().Width, 9);
    EXPECT_EQ(canvas.Recorded.back().Width, 0);
}

TEST_F(ContourEditing, LayerWithoutContoursChangesNothing) {
    Layer l(true);
    const tagRECT r{0, 0, 100, 100};
    EXPECT_FALSE(l.layer->SelectVectorContour(1, 1));
    EXPECT_FALSE(l.layer->SelectVectorContour_Ex(1, 1));
    EXPECT_EQ(l.layer->SelectVectorContour(&r, true), 0);
    EXPECT_EQ(l.layer->SetSelectedVectorContour(true, true, false), 0);
    EXPECT_EQ(l.layer->SetVisibleVectorContour(true, true, false), 0);
    EXPECT_EQ(l.layer->SetSelectedVectorContourToolId(true, 9), 0);
    EXPECT_TRUE(canvas.Recorded.empty());
}

} // namespace
