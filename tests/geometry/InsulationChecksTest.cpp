// The checks of a copper layer against its first pass: contour counts and
// the raster design-rule check, which mills the pass into the picture and
// keeps what remains along two copper features.

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "geometry/Polyline.h"
#include "desk/BatchDraw.h"
#include "desk/Canvas.h"
#include "desk/DrawInfo.h"
#include "settings/SettingsGlobals.h"

namespace {

QImage Picture(int w, int h) {
    QImage img(w, h, QImage::Format_Mono);
    img.fill(0);
    return img;
}

void Copper(QImage& img, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            img.scanLine(y)[x >> 3] |= static_cast<uchar>(0x80u >> (x & 7));
}

std::unique_ptr<CNCVector> Layer(const QImage& img) {
    auto v = std::make_unique<CNCVector>(1, 0, 0, &img, 0, 0, nullptr, "check.gbr", nullptr,
                                         nullptr);
    v->DIS.DPI = 1000;
    v->DIS.ToolWidth = 4;
    return v;
}

// The first pass as a traced path: the outline of a thin bar.
std::unique_ptr<CNCVector> PassAlong(int x0, int y0, int x1, int y1, int w = 100, int h = 100) {
    QImage bar = Picture(w, h);
    Copper(bar, x0, y0, x1, y1);
    auto pass = Layer(bar);
    EXPECT_TRUE(pass->ProcessContours(0));
    return pass;
}

TEST(DesignRuleCheck, ARingCutOpenOnOneSideIsOneProblem) {
    QImage ring = Picture(100, 100);
    Copper(ring, 10, 10, 70, 70);
    for (int y = 20; y <= 60; ++y) // the hole
        for (int x = 20; x <= 60; ++x)
            ring.scanLine(y)[x >> 3] &= static_cast<uchar>(~(0x80u >> (x & 7)));
    auto copper = Layer(ring);
    const std::vector<uint8_t> before(copper->BitMapBits, copper->BitMapBits + copper->BitmapSize);
    auto pass = PassAlong(8, 40, 21, 42); // across the ring's left side
    EXPECT_EQ(copper->CheckProblems(pass.get()), 1);
    ASSERT_NE(copper->ArrayWarnings, nullptr);
    EXPECT_EQ(copper->ArrayWarnings->count, 1);
    // The picture and the traced contours are the layer's own again.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), copper->BitMapBits));
    int closed = 0, open = 0;
    ASSERT_TRUE(copper->CheckArrayPolyAll(closed, open));
    EXPECT_EQ(closed + open, 2); // outside and hole

    // A path that only nicks the ring leaves it whole: no problem.
    auto nick = PassAlong(14, 40, 15, 42);
    EXPECT_EQ(copper->CheckProblems(nick.get()), 0);
}

TEST(DesignRuleCheck, APathBetweenTwoPadsIsNoProblem) {
    QImage pads = Picture(100, 60);
    Copper(pads, 10, 10, 40, 40);
    Copper(pads, 60, 10, 90, 40);
    auto copper = Layer(pads);
    auto pass = PassAlong(49, 5, 50, 45, 100, 60);
    EXPECT_EQ(copper->CheckProblems(pass.get()), 0);
    ASSERT_NE(copper->ArrayWarnings, nullptr);
    EXPECT_EQ(copper->ArrayWarnings->count, 0);
    EXPECT_FALSE(copper->ClearWarnings());
    EXPECT_EQ(copper->ArrayWarnings, nullptr);
}

TEST(DesignRuleCheck, WithoutTheFirstPassContoursNothingIsChecked) {
    QImage pads = Picture(60, 60);
    Copper(pads, 10, 10, 40, 40);
    auto copper = Layer(pads);
    auto pass = Layer(pads);
    delete pass->ArrayPolyAll;
    pass->ArrayPolyAll = nullptr;
    EXPECT_EQ(copper->CheckProblems(pass.get()), 0);
    EXPECT_EQ(copper->ArrayWarnings, nullptr);
    EXPECT_EQ(copper->CheckProblems(nullptr), 0);
}

TEST(DesignRuleCheck, ContourCountsAndProblemPaths) {
    QImage none = Picture(8, 8);
    auto v = Layer(none);
    Tarray* list = v->ArrayPolyAll;
    for (int closed : {1, 0, 1, 1, 0}) {
        POLYLINE_STRUCT p{};
        p.Closed = static_cast<uint8_t>(closed);
        list->Insert(static_cast<uint64_t>(list->count) + 1, &p);
    }
    int c = -1, o = -1;
    EXPECT_TRUE(v->CheckArrayPolyAll(c, o));
    EXPECT_EQ(c, 3);
    EXPECT_EQ(o, 2);
    v->ClearArrayPolyAll_Ex(v->ArrayPolyAll, true);
    EXPECT_FALSE(v->CheckArrayPolyAll(c, o));
    EXPECT_EQ(c, 0);
    EXPECT_EQ(o, 0);

    v->PolyVectorInfo.ProblemPaths = {{{0, 0}, {1, 0}, {1, 1}}, {{5, 5}, {6, 5}, {6, 6}}};
    v->ForcedInsulationLength = 12.5;
    EXPECT_EQ(v->GetProblems(), 2u);
    EXPECT_TRUE(v->ClearWarnings());
    EXPECT_EQ(v->Get_Forced_Insulation_Path(), 0);
    EXPECT_EQ(v->InsulationProblemDetector(), 0);
}

TEST(DesignRuleCheck, PointEntriesSortByRowThenColumn) {
    struct Entry {
        int32_t x, y, index;
    };
    const Entry a{5, 1, 0}, b{2, 3, 1}, c{7, 3, 2}, d{5, 1, 9};
    EXPECT_LT(compare_values(&a, &b), 0);
    EXPECT_LT(compare_values(&b, &c), 0);
    EXPECT_GT(compare_values(&c, &b), 0);
    EXPECT_EQ(compare_values(&a, &d), 0);
}

// The cut lines on the view: wide in the tool-path colour with the merge pen
// when tool widths are shown, thin in the warning colour when path lines are;
// a clip rectangle away from a line leaves it out.
TEST(ForcedInsulationDrawing, ToolWidthAndPathLinePasses) {
    SetDefaultColorMap();
    TCanvas canvas;
    DIS = {};
    DIS.Canvas = &canvas;
    fMergePenDraw = 0;
    auto v = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, nullptr, "draw.gbr", nullptr,
                                         nullptr);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    view.PenScale = view.ZoomX = view.ZoomY = 1;
    view.ToolWidth = 8;
    view.Canvas = &canvas;
    v->SetDIS(&view, 0);
    EXPECT_FALSE(v->DrawForcedInsulation(static_cast<const tagRECT*>(nullptr)));
    v->ArrayForcedInsulation = new Tarray(sizeof(VORONOI_POLYLINE_RC), 1, 1000);
    auto* pts = static_cast<float*>(__farmalloc(4 * sizeof(float)));
    pts[0] = 10;
    pts[1] = 20;
    pts[2] = 110;
    pts[3] = 20;
    VORONOI_POLYLINE_RC rc{2, pts};
    v->ArrayForcedInsulation->Insert(1, &rc);

    v->DIS.DisplayFlags = 0x2000 | 0x8000;
    canvas.Recorded.clear();
    EXPECT_TRUE(v->DrawForcedInsulation(static_cast<const tagRECT*>(nullptr)));
    ASSERT_EQ(canvas.Recorded.size(), 2u);
    EXPECT_EQ(canvas.Recorded[0].Width, 8);
    EXPECT_TRUE(canvas.Recorded[0].MergePen || canvas.Recorded[0].Mode == pmMerge);
    EXPECT_EQ(canvas.Recorded[0].Color, meridal::ColorByKey("Tool path Top"));
    EXPECT_EQ(canvas.Recorded[1].Width, 0);
    EXPECT_EQ(canvas.Recorded[1].Color, meridal::ColorByKey("Warning"));
    EXPECT_EQ(canvas.Recorded[1].Points.size(), 2u);

    canvas.Recorded.clear();
    const tagRECT away{2000, 2000, 2100, 2100};
    v->DrawForcedInsulation(&away);
    EXPECT_TRUE(canvas.Recorded.empty());
    DIS = {};
}

} // namespace
