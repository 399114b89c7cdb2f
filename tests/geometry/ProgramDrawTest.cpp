// Program records on the desk in machine coordinates: colours by kind and
// mode, the arc's sense with the screen's downward Y, line ranges through the
// line index, the fiducial transform, and records that cannot be placed.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/Tarray.h"
#include "geometry/LayerDraw.h"
#include "geometry/ProgramDraw.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/GCodeProgram.h"
#include "desk/BatchDraw.h"
#include "desk/DrawInfo.h"

namespace {

// Each test builds canon records with Rec, stores them in a Tarray through the fixture, draws them
// with DrawArrayGCode or DrawGCodeLines, and compares the polylines recorded by the canvas with
// hand-worked pixels. The fixture points the global DIS at that canvas and sets a simple scale, so
// a machine point (x, y) in inches lands at column 10x and row 100 - 10y. Drawing must lie between
// SetUp, which starts it, and Drawn, which ends it and hands over the polylines. Rec zeroes the
// record first, so values left out stay 0, and it drops values past the seventh.
CMD_MERID_PARAMS_STRUCT Rec(int32_t code, std::vector<double> v, int32_t direction = 0) {
    CMD_MERID_PARAMS_STRUCT r{};
    for (size_t i = 0; i < v.size() && i < 7; ++i)
        r.value[i] = v[i];
    r.code = code;
    r.direction = direction;
    return r;
}

class ProgramDraw : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultColorMap();
        // DIS is global and is about to hold a pointer to this fixture's canvas. TearDown puts the
        // saved copy back, so the pointer does not outlive the canvas.
        saved_ = DIS;
        DIS = {};
        DIS.Canvas = &canvas;
        // 10 pixels per inch, desk 10 inches deep, no margins.
        DIS.DPI = 1000;
        DIS.ZoomX = DIS.ZoomY = DIS.PenScale = 0.01;
        DIS.DeskHeight = 10;
        meridal::FailDrawBufferGrowth(0);
        StartDraw(false);
    }
    void TearDown() override {
        EndDraw(false);
        DIS = saved_;
    }
    // Ends the drawing before copying the recording, then empties it, so a loop that draws several
    // cases gets only the polylines of the latest one.
    std::vector<DRAWN_POLYLINE> Drawn() {
        EndDraw(false);
        std::vector<DRAWN_POLYLINE> out = canvas.Recorded;
        canvas.Recorded.clear();
        return out;
    }
    // The fixture owns the array, so the returned pointer stays valid until the test ends. Records
    // are inserted at count + 1: the first goes in at 1, the second at 2.
    Tarray* Array(const std::vector<CMD_MERID_PARAMS_STRUCT>& records) {
        arrays_.push_back(std::make_unique<Tarray>(sizeof(CMD_MERID_PARAMS_STRUCT), 1, 16));
        for (const auto& r : records)
            arrays_.back()->Insert(uint64_t(arrays_.back()->count) + 1, &r);
        return arrays_.back().get();
    }
    TCanvas canvas; // recording
    DRAW_INFO_STRUCT saved_;
    std::vector<std::unique_ptr<Tarray>> arrays_;
};

TEST_F(ProgramDraw, ColoursFollowTheRecordKindAndTheMode) {
    Tarray* a = Array(
        {Rec(meridal::kCodeStraightTraverse, {1, 9, 0}), Rec(meridal::kCodeStraightFeed, {2, 9, 0}),
         Rec(meridal::kCodeSetVelocity, {5}), Rec(meridal::kCodeArcFeedLine, {2, 9, 3, 8})});
    struct Case {
        int32_t mode;
        const char *traverse, *feed;
    };
    for (const Case& c : {Case{1, "Traverse gray", "Feed gray"}, Case{2, "Traverse", "Feed"}}) {
        // Four records go in but 3 is expected, because the velocity record draws nothing and is
        // not counted.
        EXPECT_EQ(meridal::DrawArrayGCode(a, 0, INT32_MAX, c.mode), 3) << c.mode;
        const auto d = Drawn();
        // Two polylines for three drawn records: the feed and the arc-as-line share a colour, so
        // the second runs (10,10), (20,10), (30,20).
        ASSERT_EQ(d.size(), 2u) << c.mode;
        // The traverse starts the polyline; machine Y 9 is screen row 10.
        EXPECT_EQ(d[0].Color, meridal::ColorByKey(c.traverse));
        EXPECT_EQ(d[0].Points.front().x, 10);
        EXPECT_EQ(d[0].Points.front().y, 10);
        // The feed goes on from there, the arc-as-line from its own start.
        EXPECT_EQ(d[1].Color, meridal::ColorByKey(c.feed));
        ASSERT_GE(d[1].Points.size(), 3u);
        EXPECT_EQ(d[1].Points[1].x, 20);
        EXPECT_EQ(d[1].Points.back().x, 30);
        EXPECT_EQ(d[1].Points.back().y, 20);
    }
    EXPECT_EQ(meridal::DrawArrayGCode(nullptr, 0, INT32_MAX, 1), 0);
    EXPECT_EQ(meridal::DrawArrayGCode(a, 1, 2, 1), 1) << "to is exclusive";
    Drawn();
}

TEST_F(ProgramDraw, ArcsTurnTheirRecordedWayOnTheScreen) {
    // A quarter about (5, 5) from (6, 5) to (5, 6): counter-clockwise passes
    // the upper right (screen: up is smaller Y), clockwise the other three quarters.
    for (int32_t direction : {1, -1}) {
        // The values are start, end and centre: (6, 5), (5, 6) and (5, 5). With the Y flip the
        // start is pixel (60, 50) and the end (50, 40) for both directions, so only the points
        // between them tell the sense.
        Tarray* a = Array({Rec(meridal::kCodeArcFeed, {6, 5, 5, 6, 5, 5, 0}, direction)});
        meridal::DrawArrayGCode(a, 0, INT32_MAX, 2);
        const auto d = Drawn();
        ASSERT_FALSE(d.empty());
        EXPECT_EQ(d[0].Color, meridal::ColorByKey("Feed arc"));
        const DRAW_POINT first = d[0].Points.front(), last = d[0].Points.back();
        EXPECT_EQ(first.x, 60);
        EXPECT_EQ(first.y, 50);
        EXPECT_EQ(last.x, 50);
        EXPECT_EQ(last.y, 40);
        // Halfway along the counter-clockwise quarter is 45 degrees, about (57, 43). Halfway along
        // the clockwise three quarters is 225 degrees, about (43, 57).
        const DRAW_POINT mid = d[0].Points[d[0].Points.size() / 2];
        if (direction > 0)
            EXPECT_TRUE(mid.x > 50 && mid.y < 50) << mid.x << "," << mid.y;
        else
            EXPECT_TRUE(mid.x < 50 || mid.y > 50) << mid.x << "," << mid.y;
    }
}

TEST_F(ProgramDraw, LineRangesGoThroughTheLineIndex) {
    std::vector<CMD_MERID_PARAMS_STRUCT> records;
    // Record i ends at x = i, which is column 10i, so the first and last columns drawn reveal
    // which records were taken.
    for (int i = 0; i < 6; ++i)
        records.push_back(Rec(meridal::kCodeStraightFeed, {double(i), 5, 0}));
    Tarray* a = Array(records);
    // Lines 0..3 made records [0,1), [1,3), [3,3) and [3,6).
    Tarray index(sizeof(meridal::GCodeLineEntry), 1, 8);
    const meridal::GCodeLineEntry entries[] = {{0, 0, 1}, {1, 1, 3}, {2, 3, 3}, {3, 3, 6}};
    for (const auto& e : entries)
        index.Insert(uint64_t(e.line) + 1, &e);
    struct Case {
        int32_t from, to;
        int firstX, lastX; // -1: nothing drawn
    };
    for (const Case& c : {Case{0, INT32_MAX, 0, 50}, Case{1, 1, 10, 20}, Case{0, 2, 0, 20},
                          Case{1, 99, 10, 20}, Case{9, INT32_MAX, -1, -1}}) {
        meridal::DrawGCodeLines(a, &index, c.from, c.to, 2);
        const auto d = Drawn();
        if (c.firstX < 0) {
            EXPECT_TRUE(d.empty()) << c.from;
            continue;
        }
        ASSERT_FALSE(d.empty()) << c.from << ".." << c.to;
        EXPECT_EQ(d.front().Points.front().x, c.firstX) << c.from << ".." << c.to;
        EXPECT_EQ(d.back().Points.back().x, c.lastX) << c.from << ".." << c.to;
    }
    // Without an index no line can be found, so nothing is drawn, even for the full range.
    meridal::DrawGCodeLines(a, nullptr, 0, INT32_MAX, 2);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(ProgramDraw, FiducialTransformAndUnplaceableRecords) {
    Tarray* a = Array({Rec(meridal::kCodeStraightTraverse, {1, 1, 0}),
                       Rec(meridal::kCodeStraightFeed, {std::nan(""), 1e308, 0}),
                       Rec(meridal::kCodeArcFeed, {1e300, 0, 0, 1e300, 0, 0, 0}, 1),
                       Rec(meridal::kCodeStraightFeed, {2, 1, 0})});
    PROGRAM_DRAW_OPTIONS o;
    // The shift is in inches, ahead of the pixel scale: (1, 1) becomes (2, 3), which is pixel (20,
    // 70).
    o.Transform = [](double* x, double* y) {
        *x += 1;
        *y += 2;
    };
    // The feed with a NaN coordinate is the one record of four left uncounted. The huge arc still
    // counts.
    EXPECT_EQ(meridal::DrawArrayGCode(a, 0, INT32_MAX, 2, o), 3);
    const auto d = Drawn();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front().Points.front().x, 20);
    EXPECT_EQ(d.front().Points.front().y, 70);
    // The absurd arc is clamped; the picture goes on with the next record.
    EXPECT_EQ(d.back().Points.back().x, 30);
    EXPECT_EQ(d.back().Points.back().y, 70);
    for (const auto& p : d)
        for (const DRAW_POINT& q : p.Points)
            EXPECT_LE(std::abs(q.x), 1 << 30);
}

} // namespace
