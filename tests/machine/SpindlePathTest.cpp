// The spindle path: merging of reported points, the restart at the size
// limit, the ring, the incremental drawing and the heartbeat's marker.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "foundation/FIFO.h"
#include "foundation/Tarray.h"
#include "geometry/LayerDraw.h"
#include "geometry/ProgramDraw.h"
#include "interpreter/CanonRecords.h"
#include "machine/MachinePanel.h"
#include "machine/SpindlePath.h"
#include "desk/BatchDraw.h"
#include "desk/DrawInfo.h"

using namespace meridal;

// Points compare by value (found by the containers' comparisons).
bool operator==(const PIXEL_3D& a, const PIXEL_3D& b) {
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
}

namespace {

// The path, its counters and the drawing settings are globals, so points are freed both before and
// after each test; otherwise one test's path would carry into the next.
class SpindlePath : public ::testing::Test {
protected:
    void SetUp() override {
        FreePixel3D();
        Z_Feed_Coor = 0;
        DIS = DRAW_INFO_STRUCT{};
        DIS.DPI = 100; // one pixel per 100 steps
        DIS.DeskHeight = 2;
        ClearDrawRecording();
    }
    void TearDown() override { FreePixel3D(); }
    // Copies just the first Pixel3DItems entries, since the array's capacity, Pixel3DItemsMax, may
    // be larger. The copy also stays valid when a later store restarts the path.
    static std::vector<PIXEL_3D> Stored() {
        return std::vector<PIXEL_3D>(ptPixel3D, ptPixel3D + Pixel3DItems);
    }
};

TEST_F(SpindlePath, StraightAxisMovesMergeAndEverythingElseIsKept) {
    // The total counts merged reports too, but not repeats: four points along X leave 2 stored and
    // a total of 4, while a repeated third point leaves both at 2.
    struct Case {
        const char* name;
        std::vector<PIXEL_3D> reports;
        std::vector<PIXEL_3D> stored;
        int32_t total;
    };
    // A new point replaces the last one only if it continues the same single-axis move in the same
    // sense. Going 0, 10, 20 moves the end to 20, while 0, 10, 5 keeps the turn at 10. The
    // diagonal is kept whole although its three points lie on one line.
    const Case cases[] = {
        {"on along X", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, {{0, 0, 0}, {30, 0, 0}}, 4},
        {"sense reverses", {{0, 0, 0}, {10, 0, 0}, {5, 0, 0}}, {{0, 0, 0}, {10, 0, 0}, {5, 0, 0}}, 3},
        {"repeat dropped", {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}}, {{0, 0, 0}, {10, 0, 0}}, 2},
        {"on along Y", {{5, 0, 1}, {5, -10, 1}, {5, -20, 1}}, {{5, 0, 1}, {5, -20, 1}}, 3},
        {"on along Z", {{5, 5, 0}, {5, 5, -10}, {5, 5, -30}}, {{5, 5, 0}, {5, 5, -30}}, 3},
        {"corner", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 3},
        {"diagonal", {{0, 0, 0}, {10, 10, 0}, {20, 20, 0}}, {{0, 0, 0}, {10, 10, 0}, {20, 20, 0}}, 3},
        {"Z changes on an X move", {{0, 0, 0}, {10, 0, 0}, {20, 0, -1}},
         {{0, 0, 0}, {10, 0, 0}, {20, 0, -1}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing must also zero the running total, or the 4 reports of the first row would be
        // added to the second row's 3.
        ASSERT_TRUE(ClearPixel3D());
        for (const auto& p : c.reports)
            ASSERT_TRUE(StorePixel3D(p));
        EXPECT_EQ(Stored(), c.stored);
        EXPECT_EQ(Pixel3DItemsTotal, c.total);
    }
}

TEST_F(SpindlePath, GrowsInStepsAndRestartsBeyondTheLimit) {
    // A zigzag merges nothing.
    int32_t i = 0;
    // Y flips between 0 and 1 while X grows, so both coordinates change at each step and the
    // stored count equals the number of reports.
    for (; i < kPixel3DLimit; ++i)
        ASSERT_TRUE(StorePixel3D({i, i % 2, 0}));
    EXPECT_EQ(Pixel3DItems, kPixel3DLimit);
    EXPECT_EQ(Pixel3DItemsMax, kPixel3DLimit);
    // One point beyond the limit discards the whole path instead of growing it. The new point
    // becomes the first of a fresh path, and the capacity falls back to a single step.
    ASSERT_TRUE(StorePixel3D({i, 7, 0}));
    EXPECT_EQ(Pixel3DItems, 1);
    EXPECT_EQ(Pixel3DItemsMax, kPixel3DStep);
    EXPECT_EQ(Stored(), (std::vector<PIXEL_3D>{{i, 7, 0}}));
}

TEST_F(SpindlePath, TheRingFeedsThePathAndDropsItsOldestWhenFull) {
    // Six points go into a ring made for four with nobody reading, which forces it to drop some. Y
    // alternates here as well, so that merging can't hide which points arrived.
    TFIFOClass ring(sizeof(PIXEL_3D), 4, true);
    EXPECT_FALSE(AddPixel3D(nullptr, 1, 2, 3));
    for (int32_t x = 0; x < 6; ++x)
        AddPixel3D(&ring, x * 10, x % 2, 0);
    // One call drains the ring completely into the path. Only the two ends of the result are
    // checked, so the test doesn't depend on exactly how many points the ring kept.
    ASSERT_TRUE(Process_Pixel3D(&ring));
    EXPECT_EQ(ring.Count(), 0);
    ASSERT_GE(Pixel3DItems, 1);
    // The newest report always arrives; the oldest gave way.
    EXPECT_EQ(ptPixel3D[Pixel3DItems - 1], (PIXEL_3D{50, 1, 0}));
    EXPECT_NE(ptPixel3D[0], (PIXEL_3D{0, 0, 0}));
    EXPECT_FALSE(Process_Pixel3D(nullptr));
}

TEST_F(SpindlePath, NewPointsAreDrawnFromTwoBackInFeedAndTraverseColours) {
    // This height separates the two colours: the move between the two points at Z 100 is a
    // traverse, and the one ending at Z -50 is a feed.
    Z_Feed_Coor = 0;
    ASSERT_TRUE(StorePixel3D({0, 0, 100}));    // above: travel
    ASSERT_TRUE(StorePixel3D({1000, 0, 100}));
    ASSERT_TRUE(StorePixel3D({1000, 1000, -50})); // below: cutting
    ASSERT_TRUE(DrawNewPixel3D());
    EXPECT_FALSE(DrawNewPixel3D()); // nothing new
    auto lines = DrawnPolylines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().Color, ColorByKey("Traverse"));
    EXPECT_EQ(lines.back().Color, ColorByKey("Feed"));
    // (1000, 1000) steps: 0.1 inch right, 0.1 inch below the top of a 2-inch desk.
    EXPECT_EQ(lines.back().Points.back().x, 10);
    EXPECT_EQ(lines.back().Points.back().y, 190);

    // Without this the first polyline below would still be the one from the first pass, and the
    // starting point of the second pass couldn't be seen.
    ClearDrawRecording();
    ASSERT_TRUE(StorePixel3D({2000, 1000, -50}));
    ASSERT_TRUE(DrawNewPixel3D());
    lines = DrawnPolylines();
    ASSERT_FALSE(lines.empty());
    // The pass starts two points back (index 1), since merging may move them.
    EXPECT_EQ(lines.front().Points.front().x, 10);
    // Index 1 holds (1000, 0): X is 1000 / 100 = 10 pixels, and Y 0 lies on the bottom edge of the
    // desk, 2 inches * 100 DPI = 200 pixels down.
    EXPECT_EQ(lines.front().Points.front().y, 200);
    EXPECT_EQ(lines.back().Points.back().x, 20);
}

// Records marker calls instead of painting. Z is stored as 0 so that the marks can be compared as
// PIXEL_3D values.
class MarkerView : public MachinePanelView {
public:
    void DrawSpindleMarkerAt(int32_t x, int32_t y) override { marks.push_back({x, y, 0}); }
    std::vector<PIXEL_3D> marks;
};

TEST_F(SpindlePath, TheHeartbeatMovesTheMarkerToTheNewestPointAndHonoursTheRawButton) {
    auto& panel = GetMachinePanel();
    panel.Reset();
    MarkerView view;
    panel.SetView(&view);
    panel.TimerDrawPixel3D(); // no path: nothing
    EXPECT_TRUE(view.marks.empty());

    // Nothing is shown yet, so the first heartbeat with a path makes one marker call; later moves
    // make two, one to erase and one to draw.
    ASSERT_TRUE(StorePixel3D({0, 0, 0}));
    ASSERT_TRUE(StorePixel3D({500, 0, 0}));
    panel.TimerDrawPixel3D(); // raw view up: the marker moves, no path is drawn
    EXPECT_EQ(view.marks, (std::vector<PIXEL_3D>{{500, 0, 0}}));
    EXPECT_TRUE(DrawnPolylines().empty());
    EXPECT_TRUE(panel.fSpindleShown);

    view.SetDrawRawDown(true);
    view.marks.clear();
    ASSERT_TRUE(StorePixel3D({500, 700, 0}));
    panel.TimerDrawPixel3D();
    // Erased where it was, drawn at the end of the path.
    EXPECT_EQ(view.marks, (std::vector<PIXEL_3D>{{500, 0, 0}, {500, 700, 0}}));
    EXPECT_FALSE(DrawnPolylines().empty());
    // The panel has to remember where it last drew the marker, because the next erase is a draw at
    // that same place.
    EXPECT_EQ(panel.Last_SpindlePosX, 500);
    EXPECT_EQ(panel.Last_SpindlePosY, 700);
    view.marks.clear();
    panel.TimerDrawPixel3D(); // all drawn: nothing
    EXPECT_TRUE(view.marks.empty());

    // Clearing empties the path but keeps the marker: it is taken off and put back at (500, 700),
    // hence two equal marks.
    panel.TntSpeedButtonClearRawDataClick();
    EXPECT_EQ(Pixel3DItems, 0);
    EXPECT_EQ(view.marks, (std::vector<PIXEL_3D>{{500, 700, 0}, {500, 700, 0}}));
    EXPECT_TRUE(panel.fSpindleShown);
    // The panel outlives this test while the view is a local, so the view must be detached before
    // it goes out of scope.
    panel.SetView(nullptr);
    panel.Reset();
}

} // namespace

namespace {

// The program thread appends records while the view draws them: each record
// is read under the array's lock, so the drawing sees whole records only.
TEST(ProcessedRecords, DrawingWhileRecordsAreAppendedIsSafe) {
    Tarray records(sizeof(CMD_MERID_PARAMS_STRUCT), 1, 64);
    DIS = DRAW_INFO_STRUCT{};
    DIS.DPI = 100;
    DIS.DeskHeight = 2;
    std::atomic<bool> done{false};
    // The thread uses the array and the flag by reference, so it has to be joined before either is
    // destroyed.
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            CMD_MERID_PARAMS_STRUCT r{};
            r.code = i % 2 ? kCodeStraightFeed : kCodeStraightTraverse;
            // X cycles through 0 to 0.99 and differs between neighbouring records, so no move has
            // zero length.
            r.value[0] = (i % 100) / 100.0;
            r.value[1] = (i % 37) / 37.0;
            records.Lock();
            records.Insert(static_cast<uint64_t>(i) + 1, &r);
            records.UnLock();
        }
        done = true;
    });
    int32_t last = 0;
    while (!done.load()) {
        // Each pass draws again from record 0, so the old drawing is dropped first and the
        // polylines don't pile up over the passes.
        ClearDrawRecording();
        last = std::max(last, DrawArrayGCode(&records, 0, INT32_MAX, 2));
        EndDraw(false);
    }
    writer.join();
    ClearDrawRecording();
    // With the writer joined the array no longer changes. The result is the index of the last
    // record drawn, 19999 for 20000 records.
    EXPECT_EQ(DrawArrayGCode(&records, 0, INT32_MAX, 2), 19999);
    EndDraw(false);
    size_t points = 0;
    for (const auto& line : DrawnPolylines())
        points += line.Points.size();
    EXPECT_GE(points, 20000u);
}

} // namespace
