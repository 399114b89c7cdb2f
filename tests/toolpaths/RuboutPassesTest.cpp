// The polygon rubout of a content through its four waves of jobs: the
// area to clear, clearance from copper, coverage, run numbers and cancel.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/geometry/GeometryTestUtil.h"
#include "desk/Canvas.h"
#include "desk/ViewModes.h"
#include "foundation/ColorMap.h"
#include "tests/toolpaths/RuboutFixture.h"

namespace rubout_passes_test {

namespace {

using meridal::test::PadsGerber;
using meridal::test::RuboutContour;
using meridal::test::RuboutTest;
using meridal::test::SlotContours;

struct Pad {
    double x, y, r; // layer px
};

// Pad centres from the first pass's polygons (copper grown by half tool 0).
std::vector<Pad> PadsOf(CNCObject* c, double copperRadius) {
    std::vector<Pad> out;
    for (const auto& p : c->Vector2->PolyVectorInfo.Polygons) {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const auto& q : p) {
            x0 = std::min(x0, q.X / 25400.0);
            x1 = std::max(x1, q.X / 25400.0);
            y0 = std::min(y0, q.Y / 25400.0);
            y1 = std::max(y1, q.Y / 25400.0);
        }
        out.push_back({(x0 + x1) / 2, (y0 + y1) / 2, copperRadius});
    }
    return out;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Share of the pixels of the rectangle outside the pads that the discs of
// the tools swept along their contours reach.
double Coverage(CNCObject* c, int tools, double x0, double y0, double x1, double y1,
                const std::vector<Pad>& pads, std::string* svg = nullptr) {
    const int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
    std::vector<uint8_t> hit(static_cast<size_t>(w) * h, 0);
    for (int t = 0; t < tools; ++t) {
        const double r = c->Vector2->PolyVectorInfo.Rubout[t].RuboutDiameter / 2;
        for (const RuboutContour& k : SlotContours(c->Vector2, t)) {
            for (size_t i = 0; i < k.points.size(); ++i) {
                const auto a = k.points[i];
                const auto b = i + 1 < k.points.size() ? k.points[i + 1] : a;
                const int gx0 = std::max(0, static_cast<int>(std::min(a.first, b.first) - r - x0 - 1));
                const int gx1 = std::min(w - 1, static_cast<int>(std::max(a.first, b.first) + r - x0 + 1));
                const int gy0 = std::max(0, static_cast<int>(std::min(a.second, b.second) - r - y0 - 1));
                const int gy1 = std::min(h - 1, static_cast<int>(std::max(a.second, b.second) + r - y0 + 1));
                for (int gy = gy0; gy <= gy1; ++gy)
                    for (int gx = gx0; gx <= gx1; ++gx) {
                        uint8_t& cell = hit[static_cast<size_t>(gy) * w + gx];
                        if (!cell && SegmentDistance(x0 + gx + 0.5, y0 + gy + 0.5, a.first,
                                                     a.second, b.first, b.second) <= r)
                            cell = 1;
                    }
            }
        }
    }
    int64_t total = 0, covered = 0;
    for (int gy = 0; gy < h; ++gy)
        for (int gx = 0; gx < w; ++gx) {
            const double px = x0 + gx + 0.5, py = y0 + gy + 0.5;
            bool copper = false;
            for (const Pad& p : pads)
                copper = copper || std::hypot(px - p.x, py - p.y) <= p.r + 0.5;
            if (copper)
                continue;
            ++total;
            covered += hit[static_cast<size_t>(gy) * w + gx];
            if (svg && !hit[static_cast<size_t>(gy) * w + gx]) {
                char dot[96];
                std::snprintf(dot, sizeof dot, "<rect x='%d' y='%d' width='1' height='1'/>\n", gx, gy);
                *svg += dot;
            }
        }
    return total ? static_cast<double>(covered) / total : 1.0;
}

struct CoverCase {
    double dpi;
    int direction; // 1 X, 2 Y, 3 conical
};

class RuboutCoverTest : public RuboutTest, public ::testing::WithParamInterface<CoverCase> {};

// Two pads inside a rubout rectangle, an insulation tool and two rubout
// tools: no tool comes nearer the copper than its radius, and the tools
// together clear the rectangle. At 500 DPI the mil sizes become half as many
// pixels.
TEST_P(RuboutCoverTest, ToolsKeepOffTheCopperAndClearTheRectangle) {
    const CoverCase k = GetParam();
    ::DIS.DPI = k.dpi;
    ::DIS.DeskWidthPx = 10 * k.dpi;
    ::DIS.DeskHeightPx = 8 * k.dpi;
    meridal::test::SetInsulationTools({8});
    GTS.InsulateToolPx[0] = 8 * k.dpi / 1000;
    RuboutHatchesDirection = k.direction;
    SetWorkingList({0.008, 0.03125, 0.0625}, 1);
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}, {1.25, 1.1}}));
    ASSERT_TRUE(loaded_);
    ASSERT_TRUE(c->Vector2Ready);
    const double px = k.dpi / 1000; // pixels per mil
    const std::vector<Pad> pads = PadsOf(c, 30 * px);
    ASSERT_EQ(pads.size(), 2u);
    const double x0 = std::min(pads[0].x, pads[1].x) - 90 * px;
    const double x1 = std::max(pads[0].x, pads[1].x) + 90 * px;
    const double y0 = std::min(pads[0].y, pads[1].y) - 90 * px;
    const double y1 = std::max(pads[0].y, pads[1].y) + 90 * px;
    AddRectPx(c, x0, y0, x1, y1);
    ASSERT_TRUE(c->PolyVectorRubout(2));
    EXPECT_EQ(c->RuboutSessionId, 2);
    std::string svg;
    for (int t = 0; t < 3; ++t) {
        const POLY_RUBOUT_STRUCT& slot = c->Vector2->PolyVectorInfo.Rubout[t];
        EXPECT_EQ(slot.ContoursValid, 1) << t;
        EXPECT_GT(c->GetToolPathContours_Rubout(t), 0) << t;
        EXPECT_GT(c->GetToolPathLenght_Rubout(t), 0) << t;
        const double r = slot.RuboutDiameter / 2;
        for (const RuboutContour& contour : SlotContours(c->Vector2, t))
            for (const auto& [x, y] : contour.points) {
                for (const Pad& p : pads)
                    ASSERT_GE(std::hypot(x - p.x, y - p.y) - p.r, r - 0.5)
                        << "tool " << t << " at " << x << "," << y;
                ASSERT_GE(x - x0, r - 0.5);
                ASSERT_GE(x1 - x, r - 0.5);
                ASSERT_GE(y - y0, r - 0.5);
                ASSERT_GE(y1 - y, r - 0.5);
            }
    }
    const double share = Coverage(c, 3, x0, y0, x1, y1, pads, &svg);
    if (share < 0.995) {
        const std::string path = dir_ + "/uncovered.svg";
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fprintf(f, "<svg xmlns='http://www.w3.org/2000/svg'>\n%s</svg>\n", svg.c_str());
            std::fclose(f);
        }
        ADD_FAILURE() << "covered " << share << "; missed pixels drawn in " << path;
    }
    // The area and the per-wave sets live only during the run.
    EXPECT_TRUE(c->Vector2->PolyVectorInfo.RuboutArea.empty());
    EXPECT_TRUE(c->Vector2->PolyVectorInfo.Rubout[0].AreaPaths.empty());
    delete c;
}

INSTANTIATE_TEST_SUITE_P(Hatches, RuboutCoverTest,
                         ::testing::Values(CoverCase{1000, 1}, CoverCase{1000, 2},
                                           CoverCase{1000, 3}, CoverCase{500, 1}));

// The area to clear is caught when the first wave starts.
std::atomic<int> gStarts{0};
std::atomic<int> gWave2Starts{0};
ClipperLib::Paths gArea;
CNCObject* gWatched = nullptr;
int gCancelAtJob = -1;

bool WatchStarts(const void* owner) {
    if (gWatched) {
        for (int j = 0; j < meridal::kUsedJobSlots; ++j)
            if (owner == &gWatched->Jobs[j]) {
                if (gStarts.fetch_add(1) == 0)
                    gArea = gWatched->Vector2->PolyVectorInfo.RuboutArea;
                if (j >= 34 && j < 51)
                    gWave2Starts.fetch_add(1);
                if (j == gCancelAtJob)
                    fGlobalCancel = true;
            }
    }
    return true;
}

class RuboutRunTest : public RuboutTest {
protected:
    void SetUp() override {
        RuboutTest::SetUp();
        gStarts = 0;
        gWave2Starts = 0;
        gArea.clear();
        gCancelAtJob = -1;
        meridal::ContentJobHooks().AllowThreadStart = &WatchStarts;
    }
    void TearDown() override {
        gWatched = nullptr;
        RuboutTest::TearDown();
    }
    CNCObject* Board() {
        CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}, {1.5, 1.4}}));
        gWatched = c;
        return c;
    }
};

// Two overlapping rectangles clear their union; one tool runs no wave-2
// job; the same run number again computes nothing.
TEST_F(RuboutRunTest, AreaIsTheUnionAndARunNumberIsComputedOnce) {
    SetWorkingList({0.03125}, 0);
    CNCObject* c = Board();
    ASSERT_TRUE(loaded_);
    AddRectPx(c, 100, 100, 400, 300);
    AddRectPx(c, 300, 200, 600, 500);
    ASSERT_TRUE(c->PolyVectorRubout(7));
    double area = 0;
    for (const auto& p : gArea)
        area += ClipperLib::Area(p) / (25400.0 * 25400.0);
    const double expected = 300 * 200 + 300 * 300 - 100 * 100;
    EXPECT_NEAR(area, expected, expected * 0.005);
    EXPECT_EQ(gWave2Starts.load(), 0);
    const int starts = gStarts.load();
    EXPECT_EQ(starts, 3); // waves 1, 3 and 4 of the one tool
    EXPECT_TRUE(c->PolyVectorRubout(7));
    EXPECT_EQ(gStarts.load(), starts);
    delete c;
}

// Without rectangles the area is empty and every slot stays without
// contours; without a first pass nothing runs.
TEST_F(RuboutRunTest, NoRectanglesGiveEmptySlots) {
    SetWorkingList({0.008, 0.03125}, 1);
    CNCObject* c = Board();
    ASSERT_TRUE(loaded_);
    ASSERT_TRUE(c->PolyVectorRubout(3));
    EXPECT_TRUE(gArea.empty());
    for (int t = 0; t < 2; ++t)
        EXPECT_EQ(c->GetToolPathContours_Rubout(t), 0);
    CNCObject empty;
    EXPECT_FALSE(empty.PolyVectorRubout(4));
    delete c;
}

// A run cancelled in its last wave leaves no slot marked finished, forgets
// its run number and asks for a recalculation; the next run computes all.
TEST_F(RuboutRunTest, CancelledRunIsNotTakenForFinished) {
    SetWorkingList({0.008, 0.03125}, 1);
    CNCObject* c = Board();
    ASSERT_TRUE(loaded_);
    AddRectPx(c, 100, 100, 500, 400);
    gCancelAtJob = 68;
    ASSERT_TRUE(c->PolyVectorRubout(5));
    EXPECT_EQ(c->RuboutSessionId, -1);
    EXPECT_EQ(NeedRuboutReCalc, 1);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(c->Vector2->PolyVectorInfo.Rubout[t].ContoursValid, 0) << t;
        EXPECT_EQ(c->GetToolPathContours_Rubout(t), 0) << t;
    }
    fGlobalCancel = false;
    gCancelAtJob = -1;
    ASSERT_TRUE(c->PolyVectorRubout(5));
    EXPECT_EQ(c->RuboutSessionId, 5);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(c->Vector2->PolyVectorInfo.Rubout[t].ContoursValid, 1) << t;
        EXPECT_GT(c->GetToolPathContours_Rubout(t), 0) << t;
    }
    delete c;
}

// The rubout on the view: with tool widths shown each tool's paths are drawn
// as wide as the tool, under the tool paths; with path lines shown they are
// thin lines in the darker colour, over them. The copper view shows tool
// widths only, so there the rubout must appear as cleared bands.
TEST_F(RuboutRunTest, ToolWidthsDrawWidePathLinesDrawThin) {
    SetWorkingList({0.03125}, 0);
    CNCObject* c = Board();
    ASSERT_TRUE(loaded_);
    AddRectPx(c, 100, 100, 500, 400);
    ASSERT_TRUE(c->PolyVectorRubout(9));
    ASSERT_GT(c->GetToolPathContours_Rubout(0), 0);

    // One colour at both ends of the ramp: wide paths take it, thin ones
    // take it 32 darker in every channel.
    const std::vector<COLOR_MAP_ENTRY> saved(color_map, color_map + kColorMapEntries);
    SetDefaultColorMap();
    constexpr uint32_t kRubout = 0x406080, kThin = 0x204060;
    for (COLOR_MAP_ENTRY& e : color_map)
        if (std::string(e.name) == "Rubout Top from" || std::string(e.name) == "Rubout Top to")
            e.color = kRubout;
    const uint8_t shown = fShowPolyRubout;
    fShowPolyRubout = 1;
    TCanvas canvas;
    ::DIS.Canvas = &canvas;
    ::DIS.Zoom = ::DIS.ZoomX = ::DIS.ZoomY = ::DIS.PenScale = 1;
    struct Case {
        int32_t flags;
        bool wide, thin;
    };
    for (const Case& k : {Case{0x2000, true, false}, Case{0x8000, false, true},
                          Case{0x2000 | 0x8000, true, true}}) {
        ::DIS.DisplayFlags = k.flags;
        canvas.Recorded.clear();
        c->SetDIS(&::DIS);
        c->Draw(nullptr, false);
        int wideAt = -1, thinAt = -1;
        for (size_t i = 0; i < canvas.Recorded.size(); ++i) {
            const DRAWN_POLYLINE& r = canvas.Recorded[i];
            if (r.Color == kRubout && r.Width == 31 && wideAt < 0)
                wideAt = static_cast<int>(i);
            if (r.Color == kThin && r.Width == 0 && thinAt < 0)
                thinAt = static_cast<int>(i);
            EXPECT_FALSE(r.Color == kRubout && r.Width != 31) << k.flags;
            EXPECT_FALSE(r.Color == kThin && r.Width != 0) << k.flags;
        }
        EXPECT_EQ(wideAt >= 0, k.wide) << k.flags;
        EXPECT_EQ(thinAt >= 0, k.thin) << k.flags;
        if (k.wide && k.thin) {
            EXPECT_LT(wideAt, thinAt);
        }
    }
    fShowPolyRubout = shown;
    ::DIS.Canvas = nullptr;
    std::copy(saved.begin(), saved.end(), color_map);
    delete c;
}

// Every wave job writes its line to the progress window's log pane; each
// line ends at 100 %, or "Cancelled" after a Stop (here pressed while the
// insulation rubout's pass 0 runs, so that no wave opens a line after it).
std::mutex gFieldsLock;
std::map<uint64_t, std::string> gFields; // the last text of every live field
bool gStopAt20 = false;

TEST_F(RuboutRunTest, LogPaneLinesEndDoneOrCancelled) {
    SetWorkingList({0.008, 0.03125}, 1);
    CNCObject* c = Board();
    ASSERT_TRUE(loaded_);
    AddRectPx(c, 100, 100, 500, 400);
    meridal::test::ProgressPane pane;
    meridal::SetProgressObserver([](uint64_t key, const char* text) {
        std::lock_guard<std::mutex> g(gFieldsLock);
        gFields[key] = text;
        if (gStopAt20 && std::atoi(text) == 20)
            fGlobalCancel = true;
    });
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "whole run");
        {
            std::lock_guard<std::mutex> g(gFieldsLock);
            gFields.clear();
        }
        fGlobalCancel = false;
        fProcessFullRubout = !cancel;
        gStopAt20 = cancel;
        ASSERT_TRUE(c->PolyVectorRubout(cancel ? 31 : 30));
        std::lock_guard<std::mutex> g(gFieldsLock);
        if (cancel) {
            ASSERT_EQ(gFields.size(), 1u);
            EXPECT_EQ(gFields.begin()->second, "Cancelled");
            continue;
        }
        // Passes 1, 3 and 4 of both tools and pass 2 of the first.
        EXPECT_EQ(gFields.size(), 7u);
        for (const auto& [key, text] : gFields)
            EXPECT_NE(text.find("100%"), std::string::npos) << text;
    }
    gStopAt20 = false;
    fGlobalCancel = false;
    meridal::SetProgressObserver(nullptr);
    const std::string lines = pane.Lines();
    for (const char* head : {"Rubout pass 1 T1(8.00) ... ", "Rubout pass 1 T2(31.25) ... ",
                             "Rubout pass 2 T2(31.25) ... ", "Rubout pass 3 T2(31.25) ... ",
                             "Rubout pass 4 T2(31.25) ... ", "Insulation Rubout pass 0 (8.00) ... "})
        EXPECT_NE(lines.find(head), std::string::npos) << head << "\n" << lines;
    EXPECT_NE(lines.find("('board"), std::string::npos) << lines;
    delete c;
}

} // namespace

} // namespace rubout_passes_test
