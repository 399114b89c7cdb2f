// The area a content's rubout clears when rubout-region layers or the
// mechanical outline take part, and input that must end in empty or
// bounded results, never in a crash: these run under the sanitizers.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

#include "project/CNCObjGroup.h"
#include "tests/toolpaths/RuboutFixture.h"

namespace {

using meridal::test::AreaWatch;
using meridal::test::PadsGerber;
using meridal::test::RuboutTest;
using ClipperLib::Path;
using ClipperLib::Paths;

constexpr double kUnit = 25400.0;

Path SquarePx(double x0, double y0, double x1, double y1) {
    auto u = [](double v) { return static_cast<ClipperLib::cInt>(v * kUnit); };
    return {{u(x0), u(y0)}, {u(x1), u(y0)}, {u(x1), u(y1)}, {u(x0), u(y1)}};
}

class RuboutAreaTest : public RuboutTest {
protected:
    void SetUp() override {
        RuboutTest::SetUp();
        savedRegionPolarity_ = fNormalRuboutRegionPolarity;
        savedExclude_ = fExcludeRuboutRegions;
        fNormalRuboutRegionPolarity = false;
        fExcludeRuboutRegions = false;
        fUseMechanicalRuboutRegions = false;
        meridal::ContentJobHooks().AllowThreadStart = &AreaWatch::Hook;
        SetWorkingList({0.03125}, 0);
    }
    void TearDown() override {
        Clear();
        AreaWatch::Watch(nullptr);
        fNormalRuboutRegionPolarity = savedRegionPolarity_;
        fExcludeRuboutRegions = savedExclude_;
        RuboutTest::TearDown();
    }
    CNCObj* PlaceGerber(const std::string& text, int type) {
        const std::string path = Write("p" + std::to_string(++files_) + ".gbr", text);
        auto* o = new CNCObj();
        EXPECT_TRUE(AddCNCObj(o));
        EXPECT_TRUE(o->LoadGerber(path.c_str(), 200, type, false, false, false, false, 0));
        o->SetDIS(&::DIS);
        return o;
    }
    CNCObj* Copper() {
        CNCObj* o = PlaceGerber(PadsGerber(0.06, {{1.0, 1.0}, {1.5, 1.3}}), 2);
        if (o->Content)
            AreaWatch::Watch(o->Content);
        return o;
    }
    // A mechanical outline whose machined contour is the path, in the
    // copper's layer pixels (the limit is taken as it stands).
    CNCObj* Outline(const Path& p) {
        auto* o = new CNCObj();
        EXPECT_TRUE(AddCNCObj(o));
        o->SetObjectType(5);
        auto* v = new CNCVector(2, 0, 0, nullptr, 0, 0, nullptr, "outline", nullptr, nullptr);
        v->PolyVectorInfo.Polygons = {p};
        v->ArrayPolyVectorAll = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1, 4);
        POLYLINE_VECTOR_STRUCT c{};
        c.Closed = 1;
        c.Mech.Visible = 1;
        c.Mech.SourceIndex = 0;
        v->ArrayPolyVectorAll->Insert(1, &c);
        o->Content->Vector2 = v;
        return o;
    }
    // Groups first: they hold their placements by pointer.
    static void Clear() {
        UnInstallArrayGroup();
        meridal::InstallArrayGroup();
        while (cncObjs_Items > 0)
            DelCNCObj(cncObjs_Items - 1, false);
    }
    static void Group(CNCObj* a, CNCObj* b) {
        auto* g = new CNCObjGroup(0);
        ASSERT_TRUE(g->AddObject(a));
        ASSERT_TRUE(g->AddObject(b));
    }
    bool savedRegionPolarity_ = false;
    bool savedExclude_ = false;
};

// A region layer (a 0.4 x 0.3 in polygon inside the rectangle) is cut out of
// the rectangle by default and is the area itself with positive polarity.
TEST_F(RuboutAreaTest, RegionLayerCutsOutOrLimits) {
    const char* region = "%FSLAX24Y24*%\n%MOIN*%\nG36*\nX10000Y10000D02*\nX14000Y10000D01*\n"
                         "X14000Y13000D01*\nX10000Y13000D01*\nX10000Y10000D01*\nG37*\nM02*\n";
    const double q = 400.0 * 300.0;
    for (bool positive : {false, true}) {
        SCOPED_TRACE(positive ? "positive regions" : "cut-out regions");
        fNormalRuboutRegionPolarity = positive;
        CNCObj* copper = Copper();
        CNCObj* regions = PlaceGerber(region, 9);
        ASSERT_NE(copper->Content->Vector2, nullptr);
        ASSERT_NE(regions->Content->Vector1, nullptr);
        ASSERT_NO_FATAL_FAILURE(Group(copper, regions));
        CNCVector* v = copper->Content->Vector2;
        AddRectPx(copper->Content, -v->OffsetX, -v->OffsetY, v->Width - v->OffsetX,
                  v->Height - v->OffsetY);
        const double r = static_cast<double>(v->Width) * v->Height;
        ASSERT_GT(r, 2 * q);
        ASSERT_TRUE(copper->Content->PolyVectorRubout(11));
        const double expected = positive ? q : r - q;
        EXPECT_NEAR(AreaWatch::AreaPx(), expected, q * 0.02);
        Clear();
    }
}

// With the mechanical limit on, the rectangles are intersected with the
// outline, or with "exclude" cut out of it as holes.
TEST_F(RuboutAreaTest, MechanicalLimitWithAndWithoutExclude) {
    fUseMechanicalRuboutRegions = true;
    const double outline = 600.0 * 500.0, rect = 200.0 * 150.0;
    for (bool exclude : {false, true}) {
        SCOPED_TRACE(exclude ? "exclude" : "include");
        fExcludeRuboutRegions = exclude;
        CNCObj* copper = Copper();
        CNCObj* mech = Outline(SquarePx(50, 50, 650, 550));
        ASSERT_NO_FATAL_FAILURE(Group(copper, mech));
        AddRectPx(copper->Content, 100, 100, 300, 250);
        ASSERT_TRUE(copper->Content->PolyVectorRubout(12));
        EXPECT_NEAR(AreaWatch::AreaPx(), exclude ? outline - rect : rect, 10.0);
        Clear();
    }
}

// An outline of 200,000 points limits the area as its circle does and the
// run ends in bounded time.
TEST_F(RuboutAreaTest, OutlineOf200000PointsEnds) {
    fUseMechanicalRuboutRegions = true;
    Path circle;
    const int n = 200000;
    circle.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        circle.push_back({static_cast<ClipperLib::cInt>((400 + 250 * std::cos(a)) * kUnit),
                          static_cast<ClipperLib::cInt>((350 + 250 * std::sin(a)) * kUnit)});
    }
    CNCObj* copper = Copper();
    CNCObj* mech = Outline(circle);
    ASSERT_NO_FATAL_FAILURE(Group(copper, mech));
    AddRectPx(copper->Content, 0, 0, 800, 700);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(copper->Content->PolyVectorRubout(13));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    const double disc = std::numbers::pi * 250 * 250;
    EXPECT_NEAR(AreaWatch::AreaPx(), disc, disc * 0.005);
    EXPECT_GT(copper->Content->GetToolPathContours_Rubout(0), 0);
}

// Input that leaves nothing to clear, or nothing to clear it with, ends in
// empty slots; a self-crossing outline and a far rectangle are survived.
TEST_F(RuboutAreaTest, BadInputEndsInEmptyOrBoundedSlots) {
    struct Case {
        const char* name;
        double x0, y0, x1, y1; // rectangle, px
        bool tools;
        bool bowTie; // a self-crossing mechanical outline limits the area
        bool empty;  // every slot stays without contours
    };
    const Case cases[] = {
        {"zero-size rectangle", 200, 200, 200, 300, true, false, true},
        {"no working list", 100, 100, 500, 400, false, false, true},
        {"rectangle 100 in away", 100000, 100000, 100060, 100060, true, false, false},
        {"self-crossing outline", 0, 0, 800, 700, true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.tools)
            SetWorkingList({0.008, 0.03125}, 1);
        else
            SetWorkingList({}, 0);
        fUseMechanicalRuboutRegions = k.bowTie;
        CNCObj* copper = Copper();
        if (k.bowTie) {
            const Path bow = {{0, 0}, {static_cast<ClipperLib::cInt>(600 * kUnit), static_cast<ClipperLib::cInt>(500 * kUnit)},
                              {static_cast<ClipperLib::cInt>(600 * kUnit), 0}, {0, static_cast<ClipperLib::cInt>(500 * kUnit)}};
            ASSERT_NO_FATAL_FAILURE(Group(copper, Outline(bow)));
        }
        AddRectPx(copper->Content, k.x0, k.y0, k.x1, k.y1);
        ASSERT_TRUE(copper->Content->PolyVectorRubout(14));
        int contours = 0;
        for (int t = 0; t < 2; ++t)
            contours += copper->Content->GetToolPathContours_Rubout(t);
        if (k.empty)
            EXPECT_EQ(contours, 0);
        else
            EXPECT_GT(contours, 0);
        Clear();
    }
}

} // namespace
