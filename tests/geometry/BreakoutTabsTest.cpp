// Breakout tabs and entry points on a mechanical layer: where the gap is cut,
// what becomes of the contour, removing and re-cutting tabs, and moving a
// closed contour's start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "desk/BatchDraw.h"
#include "desk/Canvas.h"
#include "desk/DrawInfo.h"

namespace breakout_tabs_test {

using Points = std::vector<std::pair<double, double>>;

struct Seg {
    uint16_t tag;
    double x1, y1, x2, y2;
};

// The elements of a contour's stream.
std::vector<Seg> Elements(const POLYLINE_VECTOR_STRUCT& c) {
    std::vector<Seg> out;
    int32_t at = 0;
    for (int32_t i = 0; i < c.Count && at >= 0; ++i) {
        uint16_t tag = 0;
        LINE_INFO_STRUCT l{};
        ARC_INFO_STRUCT a{};
        at = meridal::ReadElement(c.Stream, c.StreamLength, at, &tag, &l, &a);
        if (at < 0)
            break;
        if (tag == kElementLine)
            out.push_back({tag, l.x1, l.y1, l.x2, l.y2});
        else
            out.push_back({tag, a.StartX, a.StartY, a.EndX, a.EndY});
    }
    return out;
}

// A mechanical layer drawn 1:1 at the screen origin, 1000 pixels per inch;
// cut tool 10 pixels wide, insulation tool 4. A tab of 0.02 in thus leaves a
// half gap w = (20 + 10) / 2 = 15 pixels.
struct Layer {
    explicit Layer(bool picture = false) {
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
    // A line (0,0)-(100,0), a half circle about (100,50) to (100,100), a
    // line to (0,100); closed, a line back to (0,0) as well.
    int32_t AddWithArc(bool closed) {
        layer->InitVectorRecord();
        LINE_INFO_STRUCT a{0, 0, 100, 0, 0, 0};
        layer->AddVectorRecord(&a);
        layer->FlushLineCache();
        ARC_INFO_STRUCT arc{};
        arc.StartX = 100;
        arc.EndX = 100;
        arc.EndY = 100;
        arc.CenterX = 100;
        arc.CenterY = 50;
        arc.Radius = 50;
        arc.StartAngle = 1.5;
        arc.EndAngle = -1.5;
        layer->AddVectorRecord(&arc);
        LINE_INFO_STRUCT b{100, 100, 0, 100, 0, 0};
        layer->AddVectorRecord(&b);
        LINE_INFO_STRUCT back{0, 100, 0, 0, 0, 0};
        if (closed)
            layer->AddVectorRecord(&back);
        layer->FlushLineCache();
        layer->StoreVectorRecord(0, closed, 0, 0, false);
        const int32_t i = layer->ArrayPolyVectorAll->count - 1;
        Edit(i, [](POLYLINE_VECTOR_STRUCT& c) {
            c.Mech.ToolId = 9;
            c.Mech.Visible = 1;
            c.MaxX = 150;
        });
        return i;
    }
    template <typename F> void Edit(int32_t i, F f) {
        POLYLINE_VECTOR_STRUCT c;
        ASSERT_TRUE(layer->ArrayPolyVectorAll->GetFromIndex(i, &c));
        f(c);
        layer->ArrayPolyVectorAll->SetFromIndex(i, &c);
    }
    POLYLINE_VECTOR_STRUCT Get(int32_t i) const {
        POLYLINE_VECTOR_STRUCT c{};
        layer->ArrayPolyVectorAll->GetFromIndex(i, &c);
        return c;
    }
    int32_t Count() const { return layer->ArrayPolyVectorAll->count; }
    TAB_INFO_STRUCT Tab(int32_t i) const {
        TAB_INFO_STRUCT t{};
        layer->ArrayTabs->GetFromIndex(i, &t);
        return t;
    }
    // Every contour's bytes, for bit-exact comparison.
    std::vector<std::vector<uint8_t>> Snapshot() const {
        std::vector<std::vector<uint8_t>> out;
        for (int32_t i = 0; i < Count(); ++i) {
            const POLYLINE_VECTOR_STRUCT c = Get(i);
            std::vector<uint8_t> b(c.Stream, c.Stream + c.StreamLength);
            const auto* m = reinterpret_cast<const uint8_t*>(&c.Mech);
            b.insert(b.end(), m, m + sizeof c.Mech - sizeof c.Mech.OriginIndex);
            b.push_back(c.Closed);
            out.push_back(std::move(b));
        }
        return out;
    }
    std::unique_ptr<CNCVector> layer;
};

const Points kSquare = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
// The same square with its way back as an element, as computed contours are.
const Points kSquareLoop = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};

double Dist(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }

class BreakoutTabs : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultColorMap();
        DIS = {};
        DIS.Canvas = &canvas;
        BreakoutTabSize = 0.02;
    }
    void TearDown() override {
        DIS = {};
        BreakoutTabSize = 0.02;
    }
    TCanvas canvas;
};

TEST_F(BreakoutTabs, CornerOfAClosedRectangleLeavesAChordOfTwoHalfGaps) {
    Layer l;
    l.Add(kSquare, true);
    NEW_TAB_INFO_STRUCT r{};
    ASSERT_TRUE(l.layer->AddMechanicalTab(100, 0, &r, false));
    EXPECT_EQ(r.Index, 0);
    EXPECT_EQ(r.Layer, l.layer.get());
    ASSERT_EQ(l.Count(), 1);
    const POLYLINE_VECTOR_STRUCT c = l.Get(0);
    EXPECT_EQ(c.Closed, 0);
    const auto e = Elements(c);
    ASSERT_EQ(static_cast<int32_t>(e.size()), c.Count);
    ASSERT_EQ(e.size(), 4u) << "two edges, the closing edge, and the cut first edge";
    // The open piece starts where the gap ends and ends where it begins.
    const TAB_INFO_STRUCT t = l.Tab(0);
    EXPECT_NEAR(e.front().x1, t.BX * 1000, 1e-9);
    EXPECT_NEAR(e.front().y1, t.BY * 1000, 1e-9);
    EXPECT_NEAR(e.back().x2, t.AX * 1000, 1e-9);
    EXPECT_NEAR(e.back().y2, t.AY * 1000, 1e-9);
    // The cut points lie on the two edges meeting at the corner, 2w apart.
    EXPECT_DOUBLE_EQ(t.AY, 0.0);
    EXPECT_DOUBLE_EQ(t.BX, 0.1);
    EXPECT_NEAR(Dist(t.AX, t.AY, t.BX, t.BY) * 1000, 30.0, 1e-9);
    EXPECT_DOUBLE_EQ(t.PX, 0.1);
    EXPECT_DOUBLE_EQ(t.PY, 0.0);
    EXPECT_EQ(t.ToolId, 9);
    EXPECT_DOUBLE_EQ(t.MX, (t.AX + t.BX) / 2);
    // The kept contours are the untouched square.
    ASSERT_NE(l.layer->ArrayPolyVectorAll_Tabs, nullptr);
    EXPECT_EQ(l.layer->ArrayPolyVectorAll_Tabs->count, 1);
    EXPECT_EQ(c.Mech.OriginIndex, 1);
}

TEST_F(BreakoutTabs, TabSizeArgument) {
    // A long line clicked in its middle: both cut points on it, 2w apart.
    struct Case {
        double size, gap;
    } cases[] = {{0, 30}, {-1, 30}, {0.0015, 11.5}, {0.04, 50}};
    for (const Case& k : cases) {
        Layer l;
        l.Add({{0, 0}, {200, 0}}, false);
        ASSERT_TRUE(l.layer->AddMechanicalTab_Ex(100, 1, nullptr, false, k.size)) << k.size;
        const TAB_INFO_STRUCT t = l.Tab(0);
        EXPECT_NEAR(Dist(t.AX, t.AY, t.BX, t.BY) * 1000, k.gap, 1e-9) << k.size;
        // An open line splits in two, the piece before the gap first.
        ASSERT_EQ(l.Count(), 2);
        EXPECT_LT(t.AX, t.BX);
    }
}

TEST_F(BreakoutTabs, ContoursThatTakeNoTab) {
    struct Case {
        const char* name;
        double x, y;
    };
    {
        // Nearer than half a gap to an open contour's start: nothing behind.
        Layer l;
        l.Add({{0, 0}, {200, 0}}, false);
        EXPECT_FALSE(l.layer->AddMechanicalTab_Ex(5, 0, nullptr, false, -1));
        EXPECT_EQ(l.Count(), 1);
        EXPECT_EQ(l.layer->ArrayTabs, nullptr);
        EXPECT_EQ(l.layer->ArrayPolyVectorAll_Tabs, nullptr);
    }
    {
        // Lines and arcs: the cut points lie on lines only; a click on the arc
        // alone finds no nearest point.
        Layer l;
        l.AddWithArc(false);
        EXPECT_FALSE(l.layer->AddMechanicalTab_Ex(150, 50, nullptr, true, -1));
        ASSERT_TRUE(l.layer->AddMechanicalTab_Ex(50, 0, nullptr, false, -1));
        const TAB_INFO_STRUCT t = l.Tab(0);
        EXPECT_DOUBLE_EQ(t.AY, 0.0);
        EXPECT_DOUBLE_EQ(t.BY, 0.0);
    }
    {
        // A hidden contour takes no tab; a visible one behind it in the list may.
        Layer l;
        const int32_t hidden = l.Add({{0, 0}, {200, 0}}, false, 9, false);
        const int32_t shown = l.Add({{0, 2}, {200, 2}}, false);
        NEW_TAB_INFO_STRUCT r{};
        ASSERT_TRUE(l.layer->AddMechanicalTab_Ex(100, 0, &r, false, -1));
        EXPECT_EQ(l.Get(hidden).Count, 1);
        EXPECT_DOUBLE_EQ(l.Tab(0).AY, 0.002);
        (void)shown;
    }
    {
        // Test form changes nothing.
        Layer l;
        l.Add(kSquare, true);
        const auto before = l.Snapshot();
        EXPECT_TRUE(l.layer->AddMechanicalTab(50, 0, nullptr, true));
        EXPECT_EQ(l.Snapshot(), before);
        EXPECT_EQ(l.layer->ArrayTabs, nullptr);
    }
}

TEST_F(BreakoutTabs, DeletingTheOnlyTabRestoresTheContoursExactly) {
    for (const bool all : {false, true}) {
        Layer l;
        l.Add(kSquare, true);
        l.Add({{200, 0}, {400, 0}}, false);
        const auto before = l.Snapshot();
        ASSERT_TRUE(l.layer->AddMechanicalTab(50, 0, nullptr, false));
        ASSERT_TRUE(l.layer->AddMechanicalTab(300, 0, nullptr, false));
        ASSERT_EQ(l.Count(), 3);
        if (all) {
            EXPECT_TRUE(l.layer->DeleteAllTabs(true));
            EXPECT_TRUE(l.layer->DeleteAllTabs(false));
            EXPECT_FALSE(l.layer->DeleteAllTabs(true));
            EXPECT_FALSE(l.layer->DeleteAllTabs(false)) << "no list left";
        } else {
            const TAB_INFO_STRUCT t0 = l.Tab(0), t1 = l.Tab(1);
            bool changed = false;
            NEW_TAB_INFO_STRUCT r{};
            EXPECT_FALSE(l.layer->DeleteTab(150, 0, &r, false, changed)) << "beside both";
            EXPECT_TRUE(l.layer->DeleteTab(static_cast<int32_t>(t1.MX * 1000),
                                           static_cast<int32_t>(t1.MY * 1000), &r, true,
                                           changed));
            EXPECT_EQ(r.Index, 1);
            EXPECT_EQ(l.layer->ArrayTabs->count, 2) << "test form";
            ASSERT_TRUE(l.layer->DeleteTab(static_cast<int32_t>(t1.MX * 1000),
                                           static_cast<int32_t>(t1.MY * 1000), &r, false,
                                           changed));
            ASSERT_EQ(l.layer->ArrayTabs->count, 1);
            EXPECT_EQ(l.Count(), 2) << "the line is whole again, the square still cut";
            ASSERT_TRUE(l.layer->DeleteTab(static_cast<int32_t>(t0.MX * 1000),
                                           static_cast<int32_t>(t0.MY * 1000), &r, false,
                                           changed));
            EXPECT_FALSE(changed);
        }
        EXPECT_EQ(l.Snapshot(), before) << (all ? "delete all" : "one by one");
        EXPECT_EQ(l.layer->ArrayPolyVectorAll_Tabs, nullptr);
    }
}

// Tabs read back from a project are points only; until they are cut there
// are no kept contours, and the live ones are the untabbed ones.
TEST_F(BreakoutTabs, DeleteAllOfUncutTabsDropsTheListAndKeepsTheContours) {
    Layer l;
    l.Add(kSquare, true);
    const auto before = l.Snapshot();
    Tarray* live = l.layer->ArrayPolyVectorAll;
    EXPECT_TRUE(l.layer->AddTab(50, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(l.layer->DeleteAllTabs(true));
    EXPECT_FALSE(l.layer->DeleteAllTabs(false)) << "nothing was restored";
    EXPECT_EQ(l.layer->ArrayTabs, nullptr);
    EXPECT_EQ(l.layer->ArrayPolyVectorAll, live);
    EXPECT_EQ(l.Snapshot(), before);
}

// A tab cut beside restored points that could not be cut is the layer's
// first gap: the untabbed contours must be kept for it, or neither deleting
// it nor deleting all tabs could close the gap again.
TEST_F(BreakoutTabs, FirstCutBesideRestoredPointsCanBeUndone) {
    for (const bool all : {false, true}) {
        Layer l;
        l.Add(kSquare, true);
        const auto before = l.Snapshot();
        ASSERT_TRUE(l.layer->AddTab(500, 500, 0, 0, 0, 0, 0)) << "a point on no contour";
        NEW_TAB_INFO_STRUCT r{};
        ASSERT_TRUE(l.layer->AddMechanicalTab(50, 0, &r, false));
        ASSERT_EQ(r.Index, 1);
        ASSERT_EQ(l.Get(0).Closed, 0);
        EXPECT_NE(l.layer->ArrayPolyVectorAll_Tabs, nullptr);
        if (all) {
            EXPECT_TRUE(l.layer->DeleteAllTabs(false));
            EXPECT_EQ(l.layer->ArrayTabs, nullptr);
        } else {
            const TAB_INFO_STRUCT t = l.Tab(1);
            bool changed = false;
            ASSERT_TRUE(l.layer->DeleteTab(static_cast<int32_t>(t.MX * 1000),
                                           static_cast<int32_t>(t.MY * 1000), &r, false, changed));
        }
        EXPECT_EQ(l.Snapshot(), before) << (all ? "delete all" : "delete the cut one");
    }
}

TEST_F(BreakoutTabs, RebuildAfterASizeChangeWidensEveryGap) {
    Layer l;
    l.Add(kSquare, true);
    l.Add({{200, 0}, {400, 0}}, false);
    ASSERT_TRUE(l.layer->AddMechanicalTab(100, 0, nullptr, false));
    ASSERT_TRUE(l.layer->AddMechanicalTab(300, 0, nullptr, false));
    // A contour state changed on a tabbed piece goes back to its kept contour.
    l.Edit(0, [](POLYLINE_VECTOR_STRUCT& c) { c.Mech.ToolId = 0; });
    BreakoutTabSize = 0.04;
    bool changed = false;
    ASSERT_TRUE(l.layer->ReBuildTabs(l.layer->ArrayTabs, changed));
    EXPECT_TRUE(changed);
    ASSERT_EQ(l.layer->ArrayTabs->count, 2);
    for (int32_t i = 0; i < 2; ++i) {
        const TAB_INFO_STRUCT t = l.Tab(i);
        EXPECT_NEAR(Dist(t.AX, t.AY, t.BX, t.BY) * 1000, 50.0, 1e-9) << i;
    }
    EXPECT_EQ(l.Count(), 3);
    bool toolKept = false;
    for (int32_t i = 0; i < l.Count(); ++i)
        toolKept = toolKept || l.Get(i).Mech.ToolId == 0;
    EXPECT_TRUE(toolKept);
}

TEST_F(BreakoutTabs, ARestoredUncutListSurvivesRebuild) {
    Layer l;
    l.Add(kSquare, true);
    l.layer->ArrayTabs = new Tarray(sizeof(TAB_INFO_STRUCT), 1, 10);
    TAB_INFO_STRUCT t{};
    t.PX = 0.05;
    l.layer->ArrayTabs->Insert(1, &t);
    EXPECT_FALSE(l.layer->ReBuildTabs());
    ASSERT_NE(l.layer->ArrayTabs, nullptr);
    EXPECT_EQ(l.layer->ArrayTabs->count, 1);
    EXPECT_EQ(l.Count(), 1);
    // A fresh computation takes the list: the tab is cut at its point.
    Tarray* saved = CopyArray(l.layer->ArrayTabs);
    delete l.layer->ArrayTabs;
    l.layer->ArrayTabs = nullptr;
    EXPECT_TRUE(l.layer->SetArrayTabs(saved));
    delete saved;
    ASSERT_NE(l.layer->ArrayTabs, nullptr);
    EXPECT_EQ(l.layer->ArrayTabs->count, 1);
    EXPECT_EQ(l.Get(0).Closed, 0);
}

TEST_F(BreakoutTabs, TwoFirstCutPointsInOnePixelKeepBothContours) {
    Layer l;
    l.Add({{0, 0}, {200, 0}}, false);
    l.Add({{0, 0.3}, {200, 0.3}}, false);
    ASSERT_TRUE(l.layer->AddMechanicalTab_Ex(100, 0, nullptr, false, -1));
    ASSERT_EQ(l.Count(), 3);
    // Hide the first line's pieces so the second line takes the next tab at
    // the same place.
    for (int32_t i = 0; i < l.Count(); ++i)
        l.Edit(i, [](POLYLINE_VECTOR_STRUCT& c) {
            if (Elements(c).front().y1 == 0)
                c.Mech.Visible = 0;
        });
    ASSERT_TRUE(l.layer->AddMechanicalTab_Ex(100, 0.3, nullptr, false, -1));
    EXPECT_EQ(l.Count(), 4);
    int32_t pieces03 = 0;
    for (int32_t i = 0; i < l.Count(); ++i)
        for (const Seg& s : Elements(l.Get(i)))
            pieces03 += s.y1 == 0.3 ? 1 : 0;
    EXPECT_EQ(pieces03, 2);
}

TEST_F(BreakoutTabs, UnknownTagsEndTheSearch) {
    Layer l;
    const int32_t i = l.Add({{0, 0}, {200, 0}, {200, 200}}, false);
    POLYLINE_VECTOR_STRUCT c = l.Get(i);
    // The second element's tag is unknown; a tolerance that would take any
    // point, and a stream length that ends inside the element, are refused too.
    c.Stream[kLineElementBytes] = 41;
    EXPECT_FALSE(l.layer->FindMechanicalTabPosition(&c, 100, 0, 1e9, nullptr, -1));
    EXPECT_FALSE(l.layer->AddMechanicalTab_Ex(100, 0, nullptr, false, -1));
    c.Stream[kLineElementBytes] = kElementLine;
    c.StreamLength = kLineElementBytes + 10;
    EXPECT_FALSE(l.layer->FindMechanicalTabPosition(&c, 100, 0, 1e9, nullptr, -1));
}

TEST_F(BreakoutTabs, EntryPointMovesToTheNearestCorner) {
    Layer l;
    const int32_t sq = l.Add(kSquareLoop, true);
    const int32_t twin = l.Add(kSquareLoop, true);
    const int32_t open = l.Add({{300, 0}, {400, 0}, {400, 100}}, false);
    const POLYLINE_VECTOR_STRUCT before = l.Get(sq);
    const double length = CNCVector::CalcPathLength(before.Stream, before.Count, true);
    SET_ENTRY_POINT_STRUCT r{};
    // An open contour never takes an entry point.
    EXPECT_FALSE(l.layer->SelectVectorContourEntryPoint_Ex(400, 0, true, &r));
    EXPECT_EQ(r.Found, 0);
    EXPECT_EQ(Elements(l.Get(open)).front().x1, 300);
    // Test form: a corner is there, nothing moves.
    EXPECT_TRUE(l.layer->SelectVectorContourEntryPoint(100, 100, false, nullptr));
    EXPECT_EQ(Elements(l.Get(sq)).front().x1, 0);
    // Set: the first square starts at the corner now; count and length stay.
    ASSERT_TRUE(l.layer->SelectVectorContourEntryPoint(99, 98, true, &r));
    EXPECT_EQ(r.Found, 1);
    EXPECT_EQ(r.X, 100);
    EXPECT_EQ(r.Y, 100);
    const POLYLINE_VECTOR_STRUCT after = l.Get(sq);
    EXPECT_EQ(after.Count, before.Count);
    EXPECT_EQ(after.StreamLength, before.StreamLength);
    EXPECT_DOUBLE_EQ(CNCVector::CalcPathLength(after.Stream, after.Count, true), length);
    const auto e = Elements(after);
    EXPECT_EQ(e.front().x1, 100);
    EXPECT_EQ(e.front().y1, 100);
    EXPECT_EQ(e.back().x2, 100) << "the element before the corner comes last";
    EXPECT_EQ(e.back().y2, 100);
    EXPECT_EQ(after.LastElement, after.StreamLength - kLineElementBytes);
    EXPECT_EQ(Elements(l.Get(twin)).front().x1, 0);
    // Pointing where the first square starts now passes it by: its twin
    // takes the entry point instead.
    ASSERT_TRUE(l.layer->SelectVectorContourEntryPoint_Ex(100, 100, true, nullptr));
    EXPECT_EQ(Elements(l.Get(sq)).front().x1, 100);
    EXPECT_EQ(Elements(l.Get(twin)).front().y1, 100);
    // Between two corners within the tolerance: the nearer; at equal distance
    // the earlier element.
    {
        Layer s;
        s.Add({{0, 0}, {6, 0}, {6, 50}, {0, 50}, {0, 0}}, true);
        ASSERT_TRUE(s.layer->SelectVectorContourEntryPoint_Ex(4, 0, true, nullptr));
        EXPECT_EQ(Elements(s.Get(0)).front().x1, 6);
        Layer t;
        t.Add({{0, 0}, {0, 50}, {6, 50}, {6, 0}, {0, 0}}, true);
        ASSERT_TRUE(t.layer->SelectVectorContourEntryPoint_Ex(3, 50, true, nullptr));
        EXPECT_EQ(Elements(t.Get(0)).front().x1, 0);
        EXPECT_EQ(Elements(t.Get(0)).front().y1, 50);
    }
}

TEST_F(BreakoutTabs, RotationAndReversalOfStreams) {
    Layer l;
    l.AddWithArc(true);
    POLYLINE_VECTOR_STRUCT c = l.Get(0);
    EXPECT_FALSE(CNCVector::RotateVectorRecord(&c, 0));
    EXPECT_FALSE(CNCVector::RotateVectorRecord(&c, c.StreamLength));
    EXPECT_FALSE(CNCVector::RotateVectorRecord(&c, 5)) << "inside an element";
    // Reversing twice restores every element; the first stream is not freed.
    const std::vector<uint8_t> bytes(c.Stream, c.Stream + c.StreamLength);
    POLYLINE_VECTOR_STRUCT r = c;
    ASSERT_TRUE(CNCVector::ChangePolyVectorDirection(&r));
    EXPECT_NE(r.Stream, c.Stream);
    EXPECT_EQ(r.LastElement, r.StreamLength - kLineElementBytes);
    const auto rev = Elements(r);
    ASSERT_EQ(rev.size(), 4u);
    EXPECT_EQ(rev[0].x1, 0);
    EXPECT_EQ(rev[0].y1, 0);
    EXPECT_EQ(rev[0].y2, 100);
    EXPECT_EQ(rev[2].tag, kElementArc);
    EXPECT_EQ(rev[2].x1, 100);
    EXPECT_EQ(rev[2].y1, 100);
    POLYLINE_VECTOR_STRUCT rr = r;
    ASSERT_TRUE(CNCVector::ChangePolyVectorDirection(&rr));
    const auto back = Elements(rr);
    const auto orig = Elements(c);
    ASSERT_EQ(back.size(), orig.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].x1, orig[i].x1);
        EXPECT_EQ(back[i].y2, orig[i].y2);
    }
    EXPECT_EQ(std::vector<uint8_t>(c.Stream, c.Stream + c.StreamLength), bytes);
    FreePolylineVector(&r);
    FreePolylineVector(&rr);
    POLYLINE_VECTOR_STRUCT empty{};
    EXPECT_FALSE(CNCVector::ChangePolyVectorDirection(&empty));
}

TEST_F(BreakoutTabs, TabAfterAnEntryPointOnAContourEndingWithAnArc) {
    // Entry at (100,100): the stream runs line, line, line, arc, and the way
    // back closes from the arc's end.
    Layer l;
    l.AddWithArc(true);
    ASSERT_TRUE(l.layer->SelectVectorContourEntryPoint_Ex(100, 100, true, nullptr));
    const auto e = Elements(l.Get(0));
    ASSERT_EQ(e.back().tag, kElementArc);
    ASSERT_TRUE(l.layer->AddMechanicalTab_Ex(0, 50, nullptr, false, -1));
    const auto cut = Elements(l.Get(0));
    // The piece runs from the gap's end around to its start with no jump:
    // every element starts where the one before ended.
    for (size_t i = 1; i < cut.size(); ++i) {
        EXPECT_NEAR(cut[i].x1, cut[i - 1].x2, 1e-9) << i;
        EXPECT_NEAR(cut[i].y1, cut[i - 1].y2, 1e-9) << i;
    }
    EXPECT_EQ(cut.size(), 6u);
}

} // namespace breakout_tabs_test

namespace breakout_tabs_test {

// Seeded random edits as the desk's clicks, drags and keys reach a layer:
// tabs in and out, entry points, picks and rectangles, re-cuts at other
// sizes. Nothing may crash, hang or leave a contour that does not read.
TEST_F(BreakoutTabs, SeededRandomEditsKeepTheLayerReadable) {
    Layer l;
    l.Add(kSquareLoop, true);
    l.Add({{150, 0}, {250, 0}, {250, 80}}, false);
    l.AddWithArc(true);
    l.Add({{0, 120}, {300, 120}, {300, 200}, {0, 200}, {0, 120}}, true);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (int32_t step = 0; step < 100000; ++step) {
        const int32_t x = static_cast<int32_t>(next() % 340) - 20;
        const int32_t y = static_cast<int32_t>(next() % 240) - 20;
        bool changed = false;
        switch (next() % 8) {
        case 0:
        case 1:
            l.layer->AddMechanicalTab(x, y, nullptr, false);
            break;
        case 2:
            l.layer->DeleteTab(x, y, nullptr, false, changed);
            break;
        case 3:
            l.layer->SelectVectorContourEntryPoint(x, y, true, nullptr);
            break;
        case 4:
            l.layer->SelectVectorContour(x, y);
            break;
        case 5: {
            const tagRECT r{x, y, x + static_cast<int32_t>(next() % 200), y + 100};
            l.layer->SelectVectorContour(&r, next() % 2 == 0);
            break;
        }
        case 6:
            BreakoutTabSize = 0.005 + (next() % 50) * 0.001;
            l.layer->ReBuildTabs();
            break;
        default:
            if (next() % 50 == 0)
                l.layer->DeleteAllTabs(false);
            break;
        }
    }
    for (int32_t i = 0; i < l.Count(); ++i) {
        const POLYLINE_VECTOR_STRUCT c = l.Get(i);
        EXPECT_EQ(static_cast<int32_t>(Elements(c).size()), c.Count) << i;
    }
    EXPECT_TRUE(l.layer->DeleteAllTabs(false) || !l.layer->ArrayTabs);
}

} // namespace breakout_tabs_test
