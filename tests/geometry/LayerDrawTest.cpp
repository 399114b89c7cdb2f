// Drawing of layers on the view: the Gerber record walk, tool-path contours,
// traced contours, tabs, holes and programs, on a recording canvas and on a
// real image.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/InsulationSettings.h"
#include "geometry/Polyline.h"
#include "gerber/Drill.h"
#include "interpreter/CanonRecords.h"
#include "desk/BatchDraw.h"
#include "desk/DeskExtents.h"
#include "settings/SettingsGlobals.h"
#include "tests/geometry/GeometryTestUtil.h"

namespace layer_draw_test {

using meridal::test::Arc;
using meridal::test::Flash;
using meridal::test::Region;
using meridal::test::Stroke;

namespace {

uint32_t Key(const char* k) {
    return meridal::ColorByKey(k);
}

// A layer of the given kind with records, drawn 1:1 at the screen origin.
std::unique_ptr<CNCVector> MakeLayer(const std::vector<VECTOR_INFO>& records, int32_t kind = 0) {
    Tarray list(sizeof(VECTOR_INFO), 1, static_cast<int32_t>(records.size()) + 16);
    for (const VECTOR_INFO& v : records)
        list.Insert(static_cast<uint64_t>(list.count) + 1, &v);
    auto layer =
        std::make_unique<CNCVector>(kind, 0, 0, nullptr, 0, 0, &list, "draw.gbr", nullptr, nullptr);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    view.PenScale = view.ZoomX = view.ZoomY = 1;
    view.ScreenLeft = view.ScreenTop = 0;
    view.ScrollX = view.ScrollY = 0;
    layer->SetDIS(&view, 0);
    // The walk's origin is whole pixels here, so the cut toward zero is exact.
    layer->ScreenOriginX = layer->ScreenOriginY = 0;
    layer->ScreenLayerX = layer->ScreenLayerY = 0;
    return layer;
}

class LayerDraw : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultColorMap();
        DIS = {};
        DIS.Canvas = &canvas;
        ContourDirectionMode = 0;
        meridal::LayerDrawHooks() = {};
        meridal::ViewHooks() = {};
        fShowOrigin = 0;
        fTransparentGerberMode = 0;
        fMergePenDraw = 0;
        arc_precision_detection = 0.1;
        meridal::FailDrawBufferGrowth(0);
        StartDraw(false);
        canvas.Recorded.clear();
    }
    void TearDown() override {
        DIS = {};
        meridal::SetRegionBufferLimits(0, 0);
        meridal::LayerDrawHooks() = {};
        meridal::ViewHooks() = {};
        ContourDirectionMode = 0;
    }
    std::vector<DRAWN_POLYLINE> Walk(CNCVector& l, unsigned long mode) {
        canvas.Recorded.clear();
        StartDraw(false);
        l.DrawVectors(mode);
        EndDraw(false);
        return canvas.Recorded;
    }
    static std::vector<DRAWN_POLYLINE> Filled(const std::vector<DRAWN_POLYLINE>& d) {
        std::vector<DRAWN_POLYLINE> out;
        for (const auto& p : d)
            if (p.Filled)
                out.push_back(p);
        return out;
    }
    TCanvas canvas; // recording
};

TEST_F(LayerDraw, GerberWalkCases) {
    // Hidden records: bit 0x40000 of the layer's view copy.
    {
        auto l = MakeLayer({Flash(10, 10, 5)});
        l->DIS.DisplayFlags = 0x40000;
        EXPECT_TRUE(Walk(*l, 0x10000).empty());
        EXPECT_TRUE(Walk(*l, 0x10).empty());
    }
    // A region of 3 strokes is one filled 4-point polygon; one point is nothing.
    {
        auto l = MakeLayer(Region({{0, 0}, {100, 0}, {100, 50}, {0, 0}}));
        const auto f = Filled(Walk(*l, 0x10000));
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].Points.size(), 4u);
        EXPECT_EQ(f[0].BrushColor, clLayer[0]);
        auto one = MakeLayer(Region({{5, 5}, {5, 5}}));
        EXPECT_TRUE(Filled(Walk(*one, 0x10000)).empty());
    }
    // Two regions in a row, each with the polarity of its first record.
    {
        auto a = Region({{0, 0}, {10, 0}, {10, 10}, {0, 0}});
        auto b = Region({{20, 0}, {30, 0}, {30, 10}, {20, 0}});
        for (auto& v : b)
            v.Clear = 1;
        a.insert(a.end(), b.begin(), b.end());
        auto l = MakeLayer(a);
        const auto f = Filled(Walk(*l, 0x10000));
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[0].BrushColor, clLayer[0]);
        EXPECT_EQ(f[1].BrushColor, Key("Desktop"));
    }
    // Region arcs: r 0.1 adds nothing; r 1000 is cut into 224 steps.
    {
        auto tiny = Arc(50, 50, 0.1, 0, 1, 0, 1);
        tiny.RegionFlag = 128;
        auto l = MakeLayer({tiny});
        EXPECT_TRUE(Filled(Walk(*l, 0x10000)).empty());
        auto big = Arc(0, 0, 1000, 0, M_PI, 0, 1);
        big.RegionFlag = 128;
        auto lb = MakeLayer({big});
        const auto f = Filled(Walk(*lb, 0x10000));
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].Points.size(), 225u) << "224 steps and the start";
    }
    // Obround flashes: a line of the length difference with the smaller pen.
    {
        auto l = MakeLayer({[] {
            VECTOR_INFO v = Flash(100, 100, 10, GERBER_AP_OBROUND);
            v.SizeY = 4;
            return v;
        }()});
        const auto d = Walk(*l, 0x10000);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].Width, 4);
        EXPECT_EQ(d[0].Color, clLayer_Flash[0]);
        EXPECT_EQ(d[0].Points[1].x - d[0].Points[0].x, 6);
        auto lv = MakeLayer({[] {
            VECTOR_INFO v = Flash(100, 100, 4, GERBER_AP_OBROUND);
            v.SizeY = 10;
            return v;
        }()});
        const auto dv = Walk(*lv, 0x10000);
        ASSERT_EQ(dv.size(), 1u);
        EXPECT_EQ(dv[0].Points[0].x, dv[0].Points[1].x);
        EXPECT_EQ(dv[0].Points[1].y - dv[0].Points[0].y, 6);
    }
    // A rectangle stroked along X fills (-5,-3)-(105,3) in the flash colour.
    {
        VECTOR_INFO v = Stroke(0, 0, 100, 0, 10, GERBER_AP_RECTANGLE);
        v.SizeY = 6;
        auto l = MakeLayer({v});
        const auto f = Filled(Walk(*l, 0x10000));
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].BrushColor, clLayer_Flash[0]);
        int minx = 1 << 30, maxx = -minx, miny = minx, maxy = -minx;
        for (const auto& p : f[0].Points) {
            minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
            miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
        }
        EXPECT_EQ(minx, -5);
        EXPECT_EQ(maxx, 105);
        EXPECT_EQ(miny, -3);
        EXPECT_EQ(maxy, 3);
    }
    // Clear round flash: a dot in the background; a clear arc in copper.
    {
        VECTOR_INFO f = Flash(10, 10, 6);
        f.Clear = 1;
        VECTOR_INFO a = Arc(50, 50, 20, 0, 1, 4);
        a.Clear = 1;
        auto l = MakeLayer({f, a});
        const auto d = Walk(*l, 0x10000);
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[0].Color, Key("Desktop"));
        EXPECT_EQ(d[1].Color, clLayer[0]);
    }
    // Thin lines in the global view: the fill keeps widths, outlines are 1 px.
    {
        DIS.DisplayFlags = 0x4000;
        auto l = MakeLayer({Stroke(0, 0, 50, 0, 8)});
        const auto fill = Walk(*l, 0x10000);
        ASSERT_FALSE(fill.empty());
        EXPECT_EQ(fill[0].Width, 8);
        EXPECT_EQ(DIS.DisplayFlags, 0x4000) << "restored after the walk";
        for (const auto& p : Walk(*l, 0x10))
            EXPECT_EQ(p.Width, 0);
        DIS.DisplayFlags = 0;
    }
    // An erased record is left out.
    {
        VECTOR_INFO v = Flash(10, 10, 6);
        v.Erased = 1;
        auto l = MakeLayer({v});
        EXPECT_TRUE(Walk(*l, 0x10000).empty());
    }
    // A rectangle on a rotated layer is type 10: no cross in the outline mode.
    {
        VECTOR_INFO v = Flash(100, 100, 10, GERBER_AP_RECTANGLE);
        auto l = MakeLayer({v});
        l->Rotated = 1;
        l->RotCos = 0;
        l->RotSin = 1;
        l->RotAngle = M_PI / 2;
        l->RotCenterX = l->RotCenterY = 100;
        EXPECT_TRUE(Walk(*l, 0x10).empty());
        auto plain = MakeLayer({Flash(100, 100, 10)});
        EXPECT_EQ(Walk(*plain, 0x10).size(), 3u) << "the flash's point and a cross of two arms";
    }
}

TEST_F(LayerDraw, DiagonalRectangleStrokeFillsItsHull) {
    VECTOR_INFO v = Stroke(0, 0, 100, 100, 10, GERBER_AP_RECTANGLE);
    auto l = MakeLayer({v});
    const auto f = Filled(Walk(*l, 0x10000));
    ASSERT_EQ(f.size(), 1u);
    // The box corner (105, -5) is not copper: the hull has six corners.
    EXPECT_EQ(f[0].Points.size(), 7u);
    for (const auto& p : f[0].Points)
        EXPECT_FALSE(p.x == 105 && p.y == -5);
}

TEST_F(LayerDraw, HugeRegionAndDamagedRecordsNeverOverrun) {
    // A region larger than the buffer's first size: the buffer is made small
    // here, so that the growth and its failure are reached at once.
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 3000; ++i)
        pts.push_back({double(i % 200), double(i / 200) + (i % 2) * 0.5});
    pts.push_back(pts.front());
    std::vector<VECTOR_INFO> records = Region(pts);
    // A small region follows, drawn whole whatever happened to the first.
    const std::vector<VECTOR_INFO> small = Region({{300, 0}, {310, 0}, {310, 10}, {300, 0}});
    records.insert(records.end(), small.begin(), small.end());
    auto l = MakeLayer(records);
    meridal::SetRegionBufferLimits(1000, 0);
    auto f = Filled(Walk(*l, 0x10000));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].Points.size(), pts.size()) << "the region buffer grew";
    EXPECT_EQ(f[1].Points.size(), 4u);
    // When it cannot grow, what was gathered is filled and the rest skipped.
    meridal::SetRegionBufferLimits(1000, 1);
    f = Filled(Walk(*l, 0x10000));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].Points.size(), 1000u);
    EXPECT_EQ(f[1].Points.size(), 4u);
    meridal::SetRegionBufferLimits(0, 0);
    // Non-finite and absurd records draw a partial picture, never crash.
    VECTOR_INFO bad = Flash(std::nan(""), 1e308, 1e308);
    VECTOR_INFO arc = Arc(0, 0, 1e300, 0, 1e300, 5);
    arc.RegionFlag = 128;
    VECTOR_INFO outline = Flash(10, 10, 5, GERBER_AP_OUTLINE);
    std::vector<double> many(2 * 3000, 1.0);
    outline.OutlinePoints = many.data();
    outline.OutlineCount = 2999;
    auto lb = MakeLayer({bad, arc, Flash(5, 5, 3)});
    Walk(*lb, 0x10000);
    Walk(*lb, 0x10);
    lb->Rotated = 1;
    lb->RotCos = 1;
    Tarray* list = lb->ArrayVectorInfo;
    // The outline's points belong to this test; the layer's copy is the walk's.
    VECTOR_INFO copy = outline;
    copy.OutlinePoints = nullptr;
    list->Insert(list->count + 1, &copy);
    Walk(*lb, 0x10000);
    lb->DrawApertureOutline(&outline); // 2999 points: the drawing takes at most 1024
}

TEST_F(LayerDraw, RoundFlashFillsADiscOnAnImage) {
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(0xFF000000);
    TCanvas c(&img);
    DIS.Canvas = &c;
    auto l = MakeLayer({Flash(50, 50, 10)});
    StartDraw(false);
    l->DrawVectors(0x10000);
    EndDraw(false);
    c.SetTarget(nullptr);
    const QRgb copper = TColorToQColor(clLayer_Flash[0]).rgb();
    int n = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            n += img.pixel(x, y) == copper;
    EXPECT_NEAR(n, M_PI * 25, M_PI * 25 * 0.05);
}

// A tool layer with contours built through the layer's own stream API.
struct Contours {
    explicit Contours(int32_t pass) {
        layer = MakeLayer({}, 1);
        layer->ToolIndex = pass;
        layer->ToolDiameter = 2.999;
    }
    void Add(const std::vector<std::pair<double, double>>& pts, bool closed) {
        layer->InitVectorRecord();
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            LINE_INFO_STRUCT line{
                pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second, 0, 0};
            layer->AddVectorRecord(&line);
        }
        layer->FlushLineCache();
        layer->StoreVectorRecord(0, closed, 0, 0, false);
    }
    std::unique_ptr<CNCVector> layer;
};

TEST_F(LayerDraw, ToolPathColoursWidthsAndEntryPoints) {
    struct Case {
        const char* name;
        int32_t pass;
        bool closed;
        uint32_t colour;
    };
    const Case cases[] = {
        {"pass 3 closed", 3, true, 0x00E4A8},         {"pass 10 closed", 10, true, 0x00FF00},
        {"pass 11 closed wraps", 11, true, 0x0003E8}, {"pass 5 open", 5, false, 0x00FF00},
        {"pass 1 closed", 1, true, 0x00FF00},
    };
    for (const Case& c : cases) {
        Contours k(c.pass);
        k.Add({{0, 0}, {100, 0}, {100, 50}, {0, 0}}, c.closed);
        canvas.Recorded.clear();
        k.layer->Draw(0x2000 | 0x10000000, nullptr, false);
        const auto d = canvas.Recorded;
        ASSERT_FALSE(d.empty()) << c.name;
        EXPECT_EQ(d[0].Color, c.colour) << c.name;
        EXPECT_EQ(d[0].Width, 3) << c.name;
    }
    // Copper view: the paths in 0x008080, no tabs.
    {
        Contours k(1);
        k.Add({{0, 0}, {100, 0}, {100, 50}}, false);
        k.layer->ArrayTabs = new Tarray(sizeof(TAB_INFO_STRUCT), 1, 10);
        TAB_INFO_STRUCT tab{};
        tab.PX = 0.05;
        k.layer->ArrayTabs->Insert(1, &tab);
        canvas.Recorded.clear();
        k.layer->Draw(0x42000 | 0x10000000, nullptr, false);
        ASSERT_EQ(canvas.Recorded.size(), 1u);
        EXPECT_EQ(canvas.Recorded[0].Color, 0x008080u);
    }
    // Centre lines on top from 3 pixels wide, not at 2.
    for (double tool : {1.999, 2.999}) {
        Contours k(1);
        k.layer->ToolDiameter = tool;
        k.Add({{0, 0}, {100, 0}, {100, 50}}, false);
        canvas.Recorded.clear();
        k.layer->Draw(0xA000 | 0x10000000, nullptr, false);
        EXPECT_EQ(canvas.Recorded.size(), tool > 2.5 ? 2u : 1u) << tool;
    }
    // Entry points: the first point, or with climb the third element's end.
    for (int32_t mode : {0, 2}) {
        ContourDirectionMode = mode;
        Contours k(1);
        k.Add({{0, 0}, {100, 0}, {100, 50}, {10, 60}}, false);
        k.layer->Draw(0x2000 | 0x10000000, nullptr, false);
        EXPECT_EQ(k.layer->EntryX, mode == 2 ? 10 : 0);
        EXPECT_EQ(k.layer->EntryY, mode == 2 ? 60 : 0);
    }
    ContourDirectionMode = 0;
    // Closing: one element is not closed back, two are.
    for (size_t n : {2u, 3u}) {
        Contours k(1);
        std::vector<std::pair<double, double>> pts{{0, 0}, {100, 0}, {100, 50}};
        pts.resize(n);
        k.Add(pts, true);
        canvas.Recorded.clear();
        k.layer->Draw(0x2000 | 0x10000000, nullptr, false);
        ASSERT_EQ(canvas.Recorded.size(), 1u);
        EXPECT_EQ(canvas.Recorded[0].Points.size(), n == 2 ? 2u : 4u) << n;
    }
}

// The problem paths of a pass are cut with it while the detector is on, so
// they show while it is on: at width with the images, and as centre lines
// with the pass's own on top, also when widths are hidden.
TEST_F(LayerDraw, ProblemPathsFollowTheDetector) {
    struct Case {
        const char* name;
        bool detector;
        unsigned long flags;
        size_t pass;    // polylines of the pass itself
        size_t problem; // polylines in the problem colour or of the problem path
    };
    const Case cases[] = {
        {"widths, detector on", true, 0x2000 | 0x10000000, 1, 1},
        {"widths, detector off", false, 0x2000 | 0x10000000, 1, 0},
        {"centre lines, detector on", true, 0x8000 | 0x20000000, 1, 1},
        {"centre lines, detector off", false, 0x8000 | 0x20000000, 1, 0},
    };
    for (const Case& c : cases) {
        fInsulationProblemDetector = c.detector;
        Contours k(1);
        k.Add({{0, 0}, {100, 0}, {100, 50}}, false);
        // The problem path: built as a pass contour, then moved aside.
        Contours p(1);
        p.Add({{0, 200}, {100, 200}, {100, 250}}, false);
        k.layer->ArrayPolyVectorAll_IPD = p.layer->ArrayPolyVectorAll;
        p.layer->ArrayPolyVectorAll = nullptr;
        canvas.Recorded.clear();
        k.layer->Draw(c.flags, nullptr, false);
        size_t pass = 0, problem = 0;
        for (const DRAWN_POLYLINE& d : canvas.Recorded) {
            ASSERT_FALSE(d.Points.empty()) << c.name;
            (d.Points[0].y >= 200 ? problem : pass) += 1;
            if (d.Points[0].y >= 200 && (c.flags & 0x2000)) {
                EXPECT_EQ(d.Color, Key("IPD Top")) << c.name;
            }
        }
        EXPECT_EQ(pass, c.pass) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
        // The swap is undone: the pass keeps its own contours.
        EXPECT_NE(k.layer->ArrayPolyVectorAll, nullptr) << c.name;
        EXPECT_NE(k.layer->ArrayPolyVectorAll_IPD, nullptr) << c.name;
    }
    fInsulationProblemDetector = false;
}

// A hidden contour of a mechanical layer is left out, except while the
// layer is edited: then it shows in the colour of a hidden contour.
TEST_F(LayerDraw, HiddenMechanicalContoursShowWhileEditing) {
    for (uint8_t editing : {0, 1}) {
        fContourEditing = editing;
        auto l = MakeLayer({}, 2);
        l->BitmapMode = 1;
        l->ToolIndex = 1;
        Contours k(1);
        k.layer = std::move(l);
        k.Add({{0, 0}, {100, 0}, {100, 50}}, false);
        POLYLINE_VECTOR_STRUCT c{};
        ASSERT_TRUE(k.layer->ArrayPolyVectorAll->GetFromIndex(0, &c));
        c.Mech.Visible = 0;
        k.layer->ArrayPolyVectorAll->SetFromIndex(0, &c);
        canvas.Recorded.clear();
        k.layer->Draw(0x2000 | 0x10000000, nullptr, false);
        if (editing) {
            ASSERT_EQ(canvas.Recorded.size(), 1u);
            EXPECT_EQ(canvas.Recorded[0].Color, Key("Mechanical outside"));
        } else {
            EXPECT_TRUE(canvas.Recorded.empty());
        }
    }
    fContourEditing = 0;
}

TEST_F(LayerDraw, CullingAndDamagedStreams) {
    Contours k(1);
    k.Add({{0, 0}, {100, 0}, {100, 50}}, false);
    k.Add({{5000, 5000}, {5100, 5000}, {5100, 5050}}, false);
    const tagRECT clip{0, 0, 200, 200};
    canvas.Recorded.clear();
    k.layer->Draw(0x2000 | 0x10000000, &clip, false);
    EXPECT_EQ(canvas.Recorded.size(), 1u) << "the far contour is culled";
    // No culling while the desk has an extended bottom margin.
    Desk_Extra_Height = 1.0;
    canvas.Recorded.clear();
    k.layer->Draw(0x2000 | 0x10000000, &clip, false);
    EXPECT_EQ(canvas.Recorded.size(), 2u);
    Desk_Extra_Height = 0.0;
    // A tag other than line or arc ends the contour's walk.
    std::vector<uint8_t> stream(42 * 3, 0);
    for (int e = 0; e < 3; ++e) {
        const uint16_t tag = e == 1 ? 77 : kElementLine;
        std::memcpy(&stream[42 * e], &tag, 2);
        const double line[4] = {10.0 * e, 0, 10.0 * e + 10, 5};
        std::memcpy(&stream[42 * e + 2], line, sizeof line);
    }
    canvas.Recorded.clear();
    StartDraw(false);
    k.layer->DrawVectorRecords(stream.data(), 3, true, static_cast<int32_t>(stream.size()));
    const auto d = canvas.Recorded;
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].Points.size(), 2u) << "only the first element, not closed";
    k.layer->DrawVectorRecords(stream.data(), 1000000, false, 10); // shorter than it claims
}

TEST_F(LayerDraw, TracedContours) {
    auto l = MakeLayer({});
    delete l->ArrayPolyAll; // the layer's own empty list
    l->ArrayPolyAll = new Tarray(sizeof(POLYLINE_STRUCT), 1, 10);
    auto add = [&](std::vector<int32_t> xy, bool closed, uint64_t key) {
        POLYLINE_STRUCT c{};
        c.Count = static_cast<int32_t>(xy.size() / 2);
        c.Points = static_cast<int32_t*>(__farmalloc(static_cast<uint32_t>(xy.size() * 4)));
        std::memcpy(c.Points, xy.data(), xy.size() * 4);
        c.Closed = closed;
        c.MaxX = c.MaxY = 1000;
        l->ArrayPolyAll->Insert(key, &c);
    };
    add({5, 5, 5, 5, 5, 5}, true, 1);     // all points coincide
    add({0, 0, 10, 0, 10, 10}, false, 2); // open
    add({20, 0, 30, 0, 30, 10}, true, 3); // closed
    canvas.Recorded.clear();
    l->Draw(0x1, nullptr, false);
    const auto d = canvas.Recorded;
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].Points.size(), 3u) << "open stays open";
    EXPECT_EQ(d[1].Points.size(), 4u);
    EXPECT_EQ(d[1].Points.back().x, 20) << "closed ends at its first point";
    // 40,000 visible points go in pieces of 15,001 and the rest.
    std::vector<DRAW_POINT> many(40000);
    for (int i = 0; i < 40000; ++i)
        many[i] = {i % 3000, i / 3000};
    canvas.Recorded.clear();
    l->Polyline_Ex(many.data(), 40000);
    ASSERT_EQ(canvas.Recorded.size(), 3u);
    EXPECT_EQ(canvas.Recorded[0].Points.size(), 15001u);
    EXPECT_EQ(canvas.Recorded[1].Points.size(), 15001u);
}

// A repaint clipped to part of the view draws a contour's segments up to the
// edge of that part: those that leave it, enter it or cross it whole.
TEST_F(LayerDraw, ContourPiecesReachTheEdgeOfAClippedRepaint) {
    struct Case {
        const char* what;
        std::vector<DRAW_POINT> points;
        int column;   // painted pixels are counted down this column,
        int row;      // or along this row when column is -1
        int expected; // inside the repainted part
    };
    const Case cases[] = {
        {"leaves it", {{30, 50}, {40, 50}, {50, 50}, {50, 0}}, 50, -1, 31},
        {"enters it", {{50, 0}, {50, 50}, {40, 50}, {30, 50}}, 50, -1, 31},
        {"crosses it", {{30, 50}, {40, 50}, {50, 50}, {50, 0}, {90, 0}, {90, 60}, {0, 60}}, -1,
         60, 60},
    };
    auto l = MakeLayer({}, 0);
    for (const Case& k : cases) {
        QImage img(100, 100, QImage::Format_RGB32);
        img.fill(0xFF000000);
        {
            TCanvas c(&img);
            const QRect part(20, 20, 60, 60); // columns and rows 20..79
            c.SetClipRect(&part);
            c.SetPenColor(0xFFFFFF);
            c.SetPenWidth(0);
            DIS.Canvas = &c;
            SetCurrentPenWidth(0);
            l->Polyline_Ex(k.points.data(), static_cast<int32_t>(k.points.size()));
            c.SetTarget(nullptr);
        }
        DIS.Canvas = &canvas;
        int n = 0;
        for (int i = 20; i < 80; ++i)
            n += (k.column >= 0 ? img.pixel(k.column, i) : img.pixel(i, k.row)) == 0xFFFFFFFFu;
        EXPECT_EQ(n, k.expected) << k.what;
    }
}

TEST_F(LayerDraw, TabsHolesAndPrograms) {
    // Tabs: the X spans 13.332 layer pixels for a 40-pixel cut tool and
    // 6.666 for a 10-pixel one; an index past the list invalidates them all.
    for (double tool : {40.0, 10.0}) {
        auto l = MakeLayer({}, 2);
        l->DIS.CutToolWidth = tool;
        l->ArrayTabs = new Tarray(sizeof(TAB_INFO_STRUCT), 1, 10);
        TAB_INFO_STRUCT tab{};
        tab.PX = tab.PY = 0.5;
        l->ArrayTabs->Insert(1, &tab);
        canvas.Recorded.clear();
        StartDraw(false);
        EXPECT_TRUE(l->DrawTabs(-1));
        EndDraw(false);
        ASSERT_EQ(canvas.Recorded.size(), 2u);
        const double half = std::min(tool / 1000, 0.02) * 1000 * 0.5 * 0.6666;
        EXPECT_EQ(canvas.Recorded[0].Points[0].x,
                  static_cast<int>(std::floor(std::trunc(500 + half) + 0.5)));
        EXPECT_EQ(canvas.Recorded[0].Width, 2);
    }
    {
        auto l = MakeLayer({}, 2);
        l->ArrayTabs = new Tarray(sizeof(TAB_INFO_STRUCT), 1, 10);
        for (int i = 1; i <= 3; ++i) {
            TAB_INFO_STRUCT tab{};
            tab.PX = i;
            l->ArrayTabs->Insert(i, &tab);
        }
        static int invalidated = 0;
        invalidated = 0;
        meridal::LayerDrawHooks().InvalidateScreenRect = [](const tagRECT&) { ++invalidated; };
        canvas.Recorded.clear();
        l->DrawTabs(5);
        EXPECT_EQ(invalidated, 3);
        EXPECT_TRUE(canvas.Recorded.empty());
        EXPECT_FALSE(MakeLayer({})->DrawTabs(-1)) << "no tab list";
    }
    // Holes: a slot with bit 0x10 gets two crosses and its line; a round hole
    // one cross; the copper view draws holes in the background colour; the
    // selection colours selected holes and leaves the G-code state alone.
    {
        TDrill drill("holes.drl", 0);
        if (!drill.Holes)
            drill.Holes = new Tarray(sizeof(DRILL_INFO), 1, 10);
        DRILL_INFO hole{0.04, 0.1, 0.1, 0.1, 0.1, 1, 0, 0, 1};
        DRILL_INFO slot{0.04, 0.3, 0.1, 0.5, 0.1, 1, 1, 0, 0};
        drill.Holes->Insert(1, &hole);
        drill.Holes->Insert(2, &slot);
        auto l = MakeLayer({});
        l->Drill = &drill;
        l->GCodeMirror = 1;
        meridal::LayerDrawHooks().HoleSelectionCount = [] { return 1; };
        canvas.Recorded.clear();
        l->Draw(0x10 | 0x10000000, nullptr, false);
        EXPECT_EQ(l->GCodeMirror, 1) << "drawing changes no G-code state";
        int crossArms = 0, holes = 0;
        for (const auto& p : canvas.Recorded) {
            if (p.Color == Key("Drill point"))
                ++crossArms;
            if (p.Width == 40)
                ++holes;
        }
        EXPECT_EQ(holes, 2);
        EXPECT_EQ(canvas.Recorded[0].Color, 0x00A0FFu) << "the selected hole";
        EXPECT_GE(crossArms, 5) << "one cross, then a cross, the slot line and a cross";
        meridal::LayerDrawHooks().HoleSelectionCount = nullptr;
        canvas.Recorded.clear();
        l->Draw(0x40000 | 0x10000000, nullptr, false);
        ASSERT_FALSE(canvas.Recorded.empty());
        EXPECT_EQ(canvas.Recorded[0].Color, Key("Desktop"));
        l->Drill = nullptr;
    }
    // Programs from a record array: a rapid move outside the CNC layout
    // never draws a line; feeds do.
    {
        static Tarray records(sizeof(CMD_MERID_PARAMS_STRUCT), 1, 10);
        records.Clear();
        auto rec = [](int32_t code, double x, double y) {
            CMD_MERID_PARAMS_STRUCT r{};
            r.code = code;
            r.value[0] = x;
            r.value[1] = y;
            records.Insert(records.count + 1, &r);
        };
        rec(meridal::kCodeStraightTraverse, 0.1, 0.1);
        rec(meridal::kCodeStraightTraverse, 0.5, 0.1);
        rec(meridal::kCodeStraightFeed, 0.5, 0.4);
        rec(meridal::kCodeStraightFeed, 0.2, 0.4);
        meridal::LayerDrawHooks().GetGCodeDrawData = [](const TGCode*, GCODE_DRAW_DATA* out) {
            out->Records = &records;
            out->MaxX = out->MaxY = 1;
            return true;
        };
        auto l = MakeLayer({});
        int dummy = 0;
        l->GCode = reinterpret_cast<TGCode*>(&dummy);
        canvas.Recorded.clear();
        l->Draw(0x10000000, nullptr, false);
        l->GCode = nullptr;
        ASSERT_EQ(canvas.Recorded.size(), 1u);
        EXPECT_EQ(canvas.Recorded[0].Color, Key("Feed"));
        EXPECT_EQ(canvas.Recorded[0].Points.size(), 3u);
        EXPECT_EQ(canvas.Recorded[0].Points[0].x, 500);
    }
}

TEST_F(LayerDraw, OriginMarkAndTransparentCopper) {
    auto l = MakeLayer({Flash(10, 10, 4)});
    l->LayerIndex = 3;
    fShowOrigin = 1;
    canvas.Recorded.clear();
    l->Draw(0x10000000, nullptr, false);
    fShowOrigin = 0;
    ASSERT_EQ(canvas.Recorded.size(), 2u);
    EXPECT_EQ(canvas.Recorded[1].Color, 0x00D7FFu);
    EXPECT_EQ(canvas.Recorded[1].Points.size(), 6u);
    fTransparentGerberMode = 1;
    canvas.Recorded.clear();
    l->Draw(0x10000 | 0x10000000, nullptr, true);
    fTransparentGerberMode = 0;
    ASSERT_FALSE(canvas.Recorded.empty());
    EXPECT_TRUE(canvas.Recorded[0].MergePen);
    EXPECT_EQ(fMergePenDraw, 0);
}

} // namespace

} // namespace layer_draw_test
