// Isolation passes through the whole calculation: pass images, the two waves
// of jobs, intersections, change detection, cancel and the stencil.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Utils.h"
#include "tests/project/ContentFixture.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/JobSystem.h"

namespace {

using meridal::test::ContentTest;
using meridal::test::ContourPoints;
using meridal::test::PadsGerber;
using meridal::test::PathPoints;
using meridal::test::SetInsulationTools;

int ContentCount(CNCVector* v) {
    return meridal::test::ContourCount(v);
}

// The sides start inverted, so the first Add sets all four of them whatever the sign or size of
// the point. A box that got no points still answers, with a centre of 0 on both axes, so callers
// make sure there is something to add first.
struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void Add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    double cx() const { return (x0 + x1) / 2; }
    double cy() const { return (y0 + y1) / 2; }
};

// Dividing by 25400 turns the integer path coordinates into the scale the tests compare in: a pad
// made with 0.060 has a radius of 762000 path units, which is 30 here. Tool widths such as 8 and
// 16 are on the same scale.
Box PathBox(const ClipperLib::Path& p) {
    Box b;
    for (const auto& q : p)
        b.Add(q.X / 25400.0, q.Y / 25400.0);
    return b;
}

class IsolationTest : public ContentTest {
protected:
    // The hook table is shared by the whole process. It is copied before InstallToolPathJobs runs,
    // so the copy holds the table as it was before this fixture touched it.
    void SetUp() override {
        ContentTest::SetUp();
        saved_ = meridal::ContentJobHooks();
        meridal::InstallToolPathJobs();
    }
    // Puts the whole table back, which also undoes the job bodies and the thread refusal that
    // single tests set. It runs even when an ASSERT ends a test early, so those tests need no
    // clean-up of their own for the hooks.
    void TearDown() override {
        meridal::ContentJobHooks() = saved_;
        ContentTest::TearDown();
    }
    meridal::CONTENT_JOB_HOOKS saved_;
};

// A lone 60-mil pad with an 8-mil tool: the tool centre runs 4 pixels off
// the copper, in the paths and in the converted contours.
TEST_F(IsolationTest, LonePadFirstPassRunsHalfTheToolOffTheCopper) {
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    ASSERT_TRUE(loaded_);
    ASSERT_NE(c->Vector2, nullptr);
    EXPECT_EQ(c->Vector1Ready, 1);
    EXPECT_EQ(c->Vector2Ready, 1);
    EXPECT_EQ(c->Vector2Changed, 0);
    const auto& paths = c->Vector2->PolyVectorInfo.Polygons;
    ASSERT_EQ(paths.size(), 1u);
    const Box box = PathBox(paths[0]);
    // The expected radius is the pad's 30 plus half of the 8-mil tool, 30 + 4 = 34. The centre
    // comes from the path's own box, so the check does not depend on where the pad lies in the
    // image.
    for (const auto& [x, y] : PathPoints(paths))
        EXPECT_NEAR(std::hypot(x - box.cx(), y - box.cy()), 34.0, 0.5);

    std::vector<double> radii;
    const auto points = ContourPoints(c->Vector2, &radii);
    ASSERT_FALSE(points.empty());
    Box cbox;
    for (const auto& p : points)
        cbox.Add(p.x, p.y);
    for (const auto& p : points)
        EXPECT_NEAR(std::hypot(p.x - cbox.cx(), p.y - cbox.cy()), 34.0, 0.5);
    for (double r : radii)
        EXPECT_NEAR(r, 34.0, 0.5);
    // The tool path length is one turn at that radius in thousandths: 2 * pi * 34 / 1000 is about
    // 0.2136.
    EXPECT_NEAR(c->GetToolPathLenght(0, true), 2 * M_PI * 34.0 / 1000.0, 0.005);
    // Every progress entry has to end at 100, also those whose jobs had nothing to do in a run
    // with one tool.
    for (int i = 0; i < kProgressEntries; ++i)
        EXPECT_EQ(c->Progress[i].load(), 100) << i;
    EXPECT_EQ(c->ArcPrecision, 0.1);
    EXPECT_EQ(GetThreadsMT(), 0);
    delete c;
}

// With 8 and 16 mil tools the wider pass cuts all round a lone pad, so the
// narrow tool keeps nothing after the intersection.
TEST_F(IsolationTest, LonePadLeavesTheNarrowToolNothingAfterIntersection) {
    SetInsulationTools({8, 16});
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    ASSERT_TRUE(loaded_);
    // The indices are shifted against each other: Vector3[n] and Insulation3Ready[n] belong to the
    // tool in slot n + 1, while IntersectionReady[n] belongs to the tool in slot n. So
    // Insulation3Ready[0] speaks of the 16-mil tool and IntersectionReady[0] of the 8-mil tool
    // clipped against it.
    ASSERT_NE(c->Vector3[0], nullptr);
    EXPECT_EQ(c->Insulation3Ready[0], 1);
    EXPECT_EQ(c->IntersectionReady[0], 1);
    // A finished intersection with an empty result is different from one that was not made: the
    // ready flag is 1, the clipped paths are empty, and the contours follow the clipped paths, so
    // none are left.
    EXPECT_TRUE(c->Vector2->PolyVectorInfo.IntersectionPaths.empty());
    EXPECT_EQ(ContentCount(c->Vector2), 0);
    EXPECT_GT(ContentCount(c->Vector3[0]), 0); // the wide tool's own pass
    delete c;
}

// Two pads 12 mil apart: the 16-mil tool does not fit between them, so the
// 8-mil tool keeps contours there and nowhere else.
TEST_F(IsolationTest, TwoPadsLeaveTheNarrowToolOnlyTheGap) {
    SetInsulationTools({8, 16});
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}, {1.072, 1.0}}));
    ASSERT_TRUE(loaded_);
    ASSERT_NE(c->Vector2, nullptr);
    const auto& own = c->Vector2->PolyVectorInfo.Polygons;
    // The pad centres are 72 apart and each first-pass path runs at radius 34. As 34 + 34 = 68 is
    // less than 72, the two rings do not touch and stay separate polygons. Polygons keeps the
    // pass's own paths even after clipping; the clipped ones are in IntersectionPaths.
    ASSERT_EQ(own.size(), 2u);
    // The order of the polygons is not relied on: after the swap below, a is always the left pad.
    // The gap then runs from a's centre + 30 to b's centre - 30, which is 72 - 60 = 12 wide,
    // enough for the 8-mil tool and too little for the 16-mil one.
    Box a = PathBox(own[0]), b = PathBox(own[1]);
    if (a.cx() > b.cx())
        std::swap(a, b);
    // The gap between the copper of the two pads (pad radius 30).
    const double gx0 = a.cx() + 30, gx1 = b.cx() - 30;
    const double gy0 = a.cy() - 30, gy1 = a.cy() + 30;
    const auto& clipped = c->Vector2->PolyVectorInfo.IntersectionPaths;
    ASSERT_FALSE(clipped.empty());
    for (const auto& [x, y] : PathPoints(clipped)) {
        EXPECT_GE(x, gx0 - 2);
        EXPECT_LE(x, gx1 + 2);
        EXPECT_GE(y, gy0 - 2);
        EXPECT_LE(y, gy1 + 2);
    }
    EXPECT_GT(ContentCount(c->Vector2), 0);
    delete c;
}

TEST_F(IsolationTest, CheckModeSeesOnlyRealChangesAndTouchesNothing) {
    SetInsulationTools({8, 16, 24});
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}, {1.2, 1.0}}));
    ASSERT_TRUE(loaded_);
    // Calculate(true) only answers whether something would have to be recalculated. Straight after
    // a load the answer is no. The layer pointer is kept next to show that a later check does not
    // replace the layer either.
    EXPECT_FALSE(c->Calculate(true));
    CNCVector* pass1 = c->Vector3[1];

    // Slot 2 is the 24-mil tool, whose layer is Vector3[1]. Both the mil and the pixel value are
    // set, so the two stay in step.
    GTS.InsulateToolPx[2] = GTS.InsulateToolMil[2] = 30;
    EXPECT_TRUE(c->Calculate(true));
    // The check has just answered yes, yet flags, layer and tool diameter must all still describe
    // the old state. The layer's diameter is the tool's less 0.001, so 23.999 remains until the
    // real calculation makes it 29.999.
    EXPECT_EQ(c->Insulation3Ready[1], 1);
    EXPECT_EQ(c->IntersectionReady[1], 1);
    EXPECT_EQ(c->Vector3[1], pass1);
    EXPECT_NEAR(c->Vector3[1]->ToolDiameter, 24 - 0.001, 1e-9);

    // The full calculation recomputes only the changed pass and the
    // intersections that depend on it.
    EXPECT_TRUE(c->Calculate(false));
    // Started tells which jobs the last calculation launched. Job 3 + n makes Vector3[n] and job
    // 10 + n makes intersection n. Intersection 1 clips the 16-mil pass against the changed one
    // and has to be redone; intersection 0 uses just the 8 and 16-mil passes and must be left
    // alone.
    EXPECT_EQ(c->Jobs[3].Started.load(), 0);  // pass 0
    EXPECT_EQ(c->Jobs[4].Started.load(), 1);  // pass 1
    EXPECT_EQ(c->Jobs[10].Started.load(), 0); // intersection 0
    EXPECT_EQ(c->Jobs[11].Started.load(), 1); // intersection 1
    EXPECT_NEAR(c->Vector3[1]->ToolDiameter, 30 - 0.001, 1e-9);
    EXPECT_FALSE(c->Calculate(true));
    delete c;
}

TEST_F(IsolationTest, DisablingToolOneGivesTheFirstPassItsOwnPathsBack) {
    SetInsulationTools({8, 16});
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    ASSERT_TRUE(loaded_);
    ASSERT_EQ(ContentCount(c->Vector2), 0); // clipped away
    // Switching the tool off must also release its layer and its image, so the pointers are null
    // afterwards and not merely marked stale. The first pass then has nothing to be clipped
    // against and its contours come from its own paths again.
    GTS.InsulateEnabled[1] = 0;
    EXPECT_TRUE(c->Calculate(false));
    EXPECT_EQ(c->Vector3[0], nullptr);
    EXPECT_EQ(c->Gerber3[0], nullptr);
    EXPECT_GT(ContentCount(c->Vector2), 0);
    EXPECT_FALSE(c->Calculate(true));
    delete c;
}

TEST_F(IsolationTest, SkipCountTwoHoldsTheFirstCalculationBack) {
    fNewDisplayMode = true;
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    // The load uses up one step of the count and leaves 1, with no second layer made and no job
    // started. The next Calculate brings it to 0 and does the real work, so code that reads
    // Vector2 after such a load has to expect null.
    EXPECT_EQ(c->CalcSkipCount, 1);
    EXPECT_EQ(c->Vector2, nullptr);
    EXPECT_EQ(c->Gerber2, nullptr);
    EXPECT_EQ(c->Jobs[0].Started.load(), 0);
    EXPECT_TRUE(c->Calculate(false));
    EXPECT_EQ(c->CalcSkipCount, 0);
    EXPECT_EQ(c->Vector2Ready, 1);
    delete c;
}

TEST_F(IsolationTest, DetectorOffZeroesItsParametersAndItsEntries) {
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    c->IPDParams[0] = 1.0;
    c->IPDParams[1] = 2.0;
    // Without a cleared ready flag Calculate would find nothing to do, and the values planted in
    // IPDParams would not be put to the test.
    c->Vector1Ready = 0; // something changed
    EXPECT_TRUE(c->Calculate(false));
    EXPECT_EQ(c->IPDParams[0], 0);
    EXPECT_EQ(c->IPDParams[1], 0);
    // These are the detector's progress entries. They must reach 100 although the detector is off,
    // or the progress of the whole content would never look complete.
    for (int i = 95; i <= 102; ++i)
        EXPECT_EQ(c->Progress[i].load(), 100);
    delete c;
}

TEST_F(IsolationTest, InvalidateInsulation) {
    SetInsulationTools({8, 16});
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    // Both the pass and the intersection that depends on it lose their ready flags, which is what
    // makes the following check ask for a new calculation.
    EXPECT_TRUE(c->InvalidateInsulation());
    EXPECT_EQ(c->Insulation3Ready[0], 0);
    EXPECT_EQ(c->IntersectionReady[0], 0);
    EXPECT_TRUE(c->Calculate(true));
    delete c;

    // Content loaded as a stencil has no insulation passes. The flag is set by hand so that it can
    // be seen to survive: the call must return false and change nothing.
    CNCObject* s = Load(PadsGerber(0.060, {{1.0, 1.0}}), 2, true);
    s->Insulation3Ready[0] = 1;
    EXPECT_FALSE(s->InvalidateInsulation());
    EXPECT_EQ(s->Insulation3Ready[0], 1);
    delete s;
}

TEST_F(IsolationTest, RefusedWorkerLeavesItsEntryAtHundredAndHangsNothing) {
    // The hook is asked before a job gets its thread and is handed the job as an untyped pointer.
    // Refusing number 1 alone keeps the second layer from being made while the first is still
    // finished.
    meridal::ContentJobHooks().AllowThreadStart = [](const void* owner) {
        return static_cast<const CNCOBJECT_JOB*>(owner)->JobNumber != 1;
    };
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    EXPECT_EQ(c->Vector1Ready, 1);
    EXPECT_EQ(c->Vector2Ready, 0);
    // The refused job's progress entry still has to end at 100 and the thread count at 0, as
    // anything waiting on either would otherwise wait for a job that will not run. The ready flag
    // stays 0, so the next check sees the work as open.
    EXPECT_EQ(c->Progress[3].load(), 100);
    EXPECT_EQ(GetThreadsMT(), 0);
    meridal::ContentJobHooks().AllowThreadStart = nullptr;
    EXPECT_TRUE(c->Calculate(true));
    c->Calculate(false);
    EXPECT_EQ(c->Vector2Ready, 1);
    delete c;
}

// Cancel during pass 1: no intersection starts, the pass stays not ready
// with empty paths, nothing is stored; the next calculation gives what an
// uncancelled one gives.
TEST_F(IsolationTest, CancelledRunIsRepeatedByTheNextOne) {
    SetInsulationTools({8, 16, 24});
    const auto board = PadsGerber(0.060, {{1.0, 1.0}, {1.072, 1.0}, {1.3, 1.2}});
    // The reference is calculated first, before the body is replaced and the detector switched on,
    // so it shows what an undisturbed run gives.
    CNCObject* reference = Load(board);
    ASSERT_TRUE(loaded_);

    auto& bodies = meridal::ContentJobHooks().Bodies;
    // The replacement body has no captures, so the real one must be static for it to be reached.
    // It is assigned on its own line because a static initialiser would run once, and a repeated
    // test has to pick up the body that is installed at that time.
    static meridal::ContentJobBody real;
    real = bodies[4];
    bodies[4] = [](CNCObject* c, int pass) {
        // The flag goes up before the real body is called, so that body runs with the cancel
        // already set from its first step.
        fGlobalCancel = true;
        real(c, pass);
    };
    fInsulationProblemDetector = true;
    // The settings are not zero, so IPDParams[0] being 0 afterwards shows that the cancelled run
    // did not store them.
    IPDSettings = {1.0, 2.0, 0.35, 0};
    CNCObject* c = Load(board);
    EXPECT_EQ(c->Insulation3Ready[1], 0);
    EXPECT_TRUE(c->Vector3[1]->PolyVectorInfo.Polygons.empty());
    for (int p = 0; p < kPassCount; ++p)
        EXPECT_EQ(c->Jobs[10 + p].Started.load(), 0) << p;
    EXPECT_EQ(c->ArcPrecision, 0);
    EXPECT_EQ(c->IPDParams[0], 0);
    EXPECT_EQ(GetThreadsMT(), 0);

    // The real body, the cancel flag and the detector all go back before the repeat. With the
    // replaced body still in place the repeat would cancel itself again, and with the detector on
    // it would not match the reference's conditions.
    bodies[4] = real;
    fGlobalCancel = false;
    fInsulationProblemDetector = false;
    EXPECT_TRUE(c->Calculate(true));
    c->Calculate(false);
    for (int pass = 0; pass <= 2; ++pass) {
        EXPECT_EQ(ContentCount(c->GetVector(pass)), ContentCount(reference->GetVector(pass)))
            << pass;
        EXPECT_NEAR(c->GetToolPathLenght(pass, true), reference->GetToolPathLenght(pass, true),
                    1e-9)
            << pass;
    }
    EXPECT_EQ(c->ArcPrecision, 0.1);
    delete c;
    delete reference;
}

// Four placements calculated by their threads at once, with the global
// locks installed as the program does: each ends with the paths its content
// gets when calculated alone.
TEST_F(IsolationTest, PlacementsCalculatedTogetherGiveWhatEachGivesAlone) {
    InstallLockMT();
    InstallLockMTD();
    SetInsulationTools({8, 16, 24});
    MaxThreadsMT = 8;
    std::vector<std::string> boards;
    // Pad size and spacing grow together, so the four boards differ while the gap between the
    // first two pads stays at 15: for k = 0 it is 75 - 60, for k = 3 it is 105 - 90. Each board
    // therefore leaves work for the 8-mil tool where the 16-mil one does not fit.
    for (int k = 0; k < 4; ++k)
        boards.push_back(PadsGerber(0.060 + 0.01 * k,
                                    {{1.0, 1.0}, {1.075 + 0.01 * k, 1.0}, {1.3, 1.2 + 0.02 * k}}));
    // Indexed by board and then by pass; each entry holds the contour count and the tool path
    // length. The placements are compared by the same board index further down, so they must be
    // added in the same order to a list that starts empty.
    std::vector<std::vector<std::pair<int, double>>> alone;
    for (const auto& b : boards) {
        CNCObject* c = Load(b);
        ASSERT_TRUE(loaded_);
        alone.emplace_back();
        for (int pass = 0; pass <= 2; ++pass)
            alone.back().emplace_back(ContentCount(c->GetVector(pass)),
                                      c->GetToolPathLenght(pass, true));
        delete c;
    }
    fNewDisplayMode = true; // loads hold the calculation back for the threads
    for (const auto& b : boards) {
        auto* obj = new CNCObj();
        // The file name uses the current number of placements, which grows with each AddCNCObj, so
        // every board gets a file of its own.
        const std::string path = Write("placed" + std::to_string(cncObjs_Items) + ".gbr", b);
        ASSERT_TRUE(obj->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0));
        ASSERT_TRUE(AddCNCObj(obj));
    }
    fNewDisplayMode = false;
    // Calculate starts a placement's thread and returns, so the four overlap. Results may be read
    // only after WaitMultiThread has come back.
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        EXPECT_TRUE(lpCNCObjs[i]->Calculate());
    EXPECT_TRUE(WaitMultiThread());
    EXPECT_EQ(GetTotalThreadsMT(), 0);
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObject* c = lpCNCObjs[i]->Obj;
        EXPECT_EQ(lpCNCObjs[i]->Job.Result.load(), 1) << i;
        for (int pass = 0; pass <= 2; ++pass) {
            EXPECT_EQ(ContentCount(c->GetVector(pass)), alone[i][pass].first) << i << "/" << pass;
            EXPECT_NEAR(c->GetToolPathLenght(pass, true), alone[i][pass].second, 1e-9)
                << i << "/" << pass;
        }
    }
}

TEST_F(IsolationTest, EmptyLayerGivesEmptyPaths) {
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    ASSERT_TRUE(loaded_);
    c->Vector2->PolyVectorInfo.Polygons.clear();
    ClearShortPaths(c->Vector2->PolyVectorInfo.Polygons, 20);
    EXPECT_TRUE(c->Vector2->PolyVectorInfo.Polygons.empty());
    delete c;
}

TEST(ShortPaths, OnlyShortClosedPathsAreDropped) {
    auto square = [](double side) {
        const auto s = static_cast<ClipperLib::cInt>(side * 25400);
        return ClipperLib::Path{{0, 0}, {s, 0}, {s, s}, {0, s}};
    };
    // With a limit of 2.5 the square of side 0.4 goes, while those of side 3 and 0.5 stay in their
    // old order. The second corner's X is the side itself, so the last check reads 0.5 * 25400 =
    // 12700.
    ClipperLib::Paths paths{square(0.4), square(3), square(0.5)};
    ClearShortPaths(paths, 2.5);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0][1].X, 3 * 25400);
    EXPECT_EQ(paths[1][1].X, 12700);
}

TEST_F(IsolationTest, StencilShrinksPadsByOffsetAndHalfTheTool) {
    fNewDisplayMode = true;
    ::DIS.StencilOffset = 2;
    ::DIS.StencilToolWidth2 = 4;
    GTS.StencilToolMil = GTS.StencilToolPx = 4;
    GTS.StencilOffsetMil = GTS.StencilOffsetPx = 2;
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}), 2, true);
    // Unlike the insulation case, a stencil load has its second layer already while the
    // calculation is held back, marked negative but not ready. Only the next Calculate fills it.
    ASSERT_NE(c->Vector2, nullptr);
    EXPECT_EQ(c->Vector2->Negative, 1); // the first calculation makes the second layer
    EXPECT_EQ(c->Vector2Ready, 0);
    c->Calculate(false);
    EXPECT_EQ(c->Vector2Ready, 1);
    const auto& pads = c->Vector1->PolyVectorInfo.Polygons;
    const auto& shrunk = c->Vector2->PolyVectorInfo.Polygons;
    ASSERT_EQ(pads.size(), 1u);
    ASSERT_EQ(shrunk.size(), 1u);
    const Box box = PathBox(pads[0]);
    for (const auto& [x, y] : PathPoints(pads))
        EXPECT_NEAR(std::hypot(x - box.cx(), y - box.cy()), 30.0, 0.1);
    // The pad radius of 30 loses the offset of 2 and half the tool width of 4, which is 26; the
    // expected 25.9 with its tolerance covers 25.8 to 26.0. Measuring from the pad's own centre
    // also shows that the shrunk path has not moved.
    for (const auto& [x, y] : PathPoints(shrunk))
        EXPECT_NEAR(std::hypot(x - box.cx(), y - box.cy()), 30.0 - 4.1, 0.1);
    EXPECT_GT(ContentCount(c->Vector2), 0);
    delete c;
}

TEST_F(IsolationTest, RotateSetsEveryLayerAndZeroUndoesIt) {
    SetInsulationTools({8, 16});
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    ASSERT_NE(c->Vector3[0], nullptr);
    c->Rotate(0.5, 100, 50);
    for (CNCVector* v : {c->Vector1, c->Vector2, c->Vector3[0]}) {
        EXPECT_EQ(v->Rotated, 1);
        EXPECT_NEAR(v->RotAngle, 0.5, 1e-12);
    }
    // The angle replaces the earlier one and is not added to it: after 0.5 a call with -0.5 gives
    // 2 * pi - 0.5, about 5.783, and not 0. Negative angles are brought into the range of one full
    // turn.
    c->Rotate(-0.5, 100, 50);
    for (CNCVector* v : {c->Vector1, c->Vector2, c->Vector3[0]})
        EXPECT_NEAR(v->RotAngle, 2 * M_PI - 0.5, 1e-9);
    c->Rotate(0, 100, 50);
    for (CNCVector* v : {c->Vector1, c->Vector2, c->Vector3[0]}) {
        EXPECT_EQ(v->Rotated, 0);
        EXPECT_EQ(v->RotCos, 1.0);
    }
    delete c;
}

// A calculation's pass images are rebuilt side by side while the thread limit
// leaves room. Whatever the limit, every pass ends with the same paths,
// contours and flags, the content with the size of the last image, and no
// thread is left counted: on the first calculation and after one tool changed
// (only the passes from that tool on are rebuilt then).
TEST_F(IsolationTest, PassImagesRebuiltSideBySideEqualThoseRebuiltInTurn) {
    const auto board = PadsGerber(
        0.060, {{1.0, 1.0}, {1.072, 1.0}, {1.3, 1.2}, {1.5, 1.05}, {1.2, 1.4}, {1.62, 1.33}});
    struct Pass {
        std::vector<std::pair<double, double>> paths;
        std::vector<std::pair<double, double>> contour;
        std::vector<double> radii;
        int ready = 0, changed = 0, intersection = 0;
    };
    struct Outcome {
        std::vector<Pass> passes;
        int32_t width = 0, height = 0;
    };
    // Copies everything out of the content, so the content can be deleted before the comparison.
    // Pass 0 lives in Vector2 and pass n in Vector3[n - 1], whereas IntersectionReady is indexed
    // by the pass directly. A missing layer leaves its path list empty, which the comparison
    // reports.
    auto outcome = [](CNCObject* c) {
        Outcome o;
        o.width = c->ImageWidth;
        o.height = c->ImageHeight;
        for (int pass = 0; pass <= 3; ++pass) {
            CNCVector* v = pass == 0 ? c->Vector2 : c->Vector3[pass - 1];
            Pass p;
            if (v) {
                p.paths = PathPoints(v->PolyVectorInfo.Polygons);
                for (const auto& q : ContourPoints(v, &p.radii))
                    p.contour.emplace_back(q.x, q.y);
            }
            p.ready = pass == 0 ? c->Vector2Ready : c->Insulation3Ready[pass - 1];
            p.changed = pass == 0 ? c->Vector2Changed : c->Vector3Changed[pass - 1];
            p.intersection = c->IntersectionReady[pass];
            o.passes.push_back(std::move(p));
        }
        return o;
    };
    std::vector<std::pair<Outcome, Outcome>> byLimit;
    // The limit of 1 comes first and makes the passes in turn; its outcome is the one the others
    // are held against. The tools are set again on each round because the round ends with a
    // changed set.
    for (int limit : {1, 2, 8}) {
        SetInsulationTools({8, 16, 24, 32});
        MaxThreadsMT = static_cast<uint8_t>(limit);
        CNCObject* c = Load(board);
        ASSERT_TRUE(loaded_);
        EXPECT_EQ(GetThreadsMT(), 0) << limit;
        // The content's size is the last pass's picture grown by its tool.
        ASSERT_NE(c->Vector3[2], nullptr);
        EXPECT_EQ(c->ImageWidth, c->Vector3[2]->Width + 32) << limit;
        EXPECT_EQ(c->ImageHeight, c->Vector3[2]->Height + 32) << limit;
        Outcome first = outcome(c);
        // The third tool goes from 24 to 20 while the fourth keeps 32. This affects passes[2] and
        // leaves passes[1], the 16-mil pass, as it was.
        SetInsulationTools({8, 16, 20, 32});
        EXPECT_TRUE(c->Calculate(true));
        c->Calculate(false);
        EXPECT_EQ(GetThreadsMT(), 0) << limit;
        byLimit.emplace_back(std::move(first), outcome(c));
        delete c;
    }
    const auto same = [](const Outcome& a, const Outcome& b, int limit) {
        EXPECT_EQ(a.width, b.width) << limit;
        EXPECT_EQ(a.height, b.height) << limit;
        for (size_t k = 0; k < a.passes.size(); ++k) {
            const Pass &p = a.passes[k], &q = b.passes[k];
            // Two empty lists would compare equal, so emptiness is ruled out first. Paths and
            // radii must match exactly, contour points within 1e-9.
            EXPECT_FALSE(p.paths.empty()) << limit << "/" << k;
            EXPECT_EQ(p.paths, q.paths) << limit << "/" << k;
            EXPECT_EQ(p.contour.size(), q.contour.size()) << limit << "/" << k;
            // The shorter length bounds the loop, so a differing number of points is reported
            // above without reading past either list.
            for (size_t i = 0; i < std::min(p.contour.size(), q.contour.size()); ++i) {
                EXPECT_NEAR(p.contour[i].first, q.contour[i].first, 1e-9) << limit << "/" << k;
                EXPECT_NEAR(p.contour[i].second, q.contour[i].second, 1e-9) << limit << "/" << k;
            }
            EXPECT_EQ(p.radii, q.radii) << limit << "/" << k;
            EXPECT_EQ(p.ready, 1) << limit << "/" << k;
            EXPECT_EQ(std::make_tuple(p.ready, p.changed, p.intersection),
                      std::make_tuple(q.ready, q.changed, q.intersection))
                << limit << "/" << k;
        }
    };
    for (size_t i = 1; i < byLimit.size(); ++i) {
        const int limit = i == 1 ? 2 : 8;
        same(byLimit[0].first, byLimit[i].first, limit);
        same(byLimit[0].second, byLimit[i].second, limit);
    }
    // The changed tool really changed its pass and left the one before it.
    EXPECT_NE(byLimit[0].first.passes[2].paths, byLimit[0].second.passes[2].paths);
    EXPECT_EQ(byLimit[0].first.passes[1].paths, byLimit[0].second.passes[1].paths);
}

// The jobs of the second wave start as their layers are done, beside what is
// left of the first. Whatever the thread limit, the intersections, the
// design-rule check's findings and the flags end the same, and every layer is
// left with the view a whole refresh of the content gives it.
TEST_F(IsolationTest, SecondWaveMadeInTurnOrSideBySideEndsTheSame) {
    // Two pads 6 mils apart, closer than the first tool: the check finds them.
    const auto board = PadsGerber(0.060, {{1.0, 1.0}, {1.066, 1.0}, {1.3, 1.2}, {1.5, 1.05}});
    struct View {
        double x, y, corrX, corrY, pen;
        int32_t index;
        // The defaulted comparison is exact for the doubles too: the views must be equal to the
        // last bit, not merely close.
        bool operator==(const View&) const = default;
    };
    struct Outcome {
        std::vector<std::vector<std::pair<double, double>>> intersections;
        std::vector<std::pair<double, double>> problems;
        std::vector<int> flags;
        std::vector<View> views;
    };
    const auto views = [](CNCObject* c) {
        std::vector<View> out;
        for (CNCVector* v : {c->Vector1, c->Vector2, c->Vector3[0], c->Vector3[1], c->Vector3[2]})
            out.push_back({v->DIS.ObjectX, v->DIS.ObjectY, v->RasterCorrX_Rot, v->RasterCorrY_Rot,
                           v->PenWidth, v->LayerIndex});
        return out;
    };
    fCalcProblems = true;
    std::vector<Outcome> byLimit;
    for (int limit : {1, 2, 8}) {
        SetInsulationTools({8, 16, 24, 32});
        MaxThreadsMT = static_cast<uint8_t>(limit);
        CNCObject* c = Load(board);
        ASSERT_TRUE(loaded_);
        EXPECT_EQ(GetThreadsMT(), 0) << limit;
        ASSERT_NE(c->Vector3[2], nullptr);
        Outcome o;
        for (CNCVector* v : {c->Vector2, c->Vector3[0], c->Vector3[1]})
            o.intersections.push_back(PathPoints(v->PolyVectorInfo.IntersectionPaths));
        o.problems = PathPoints(c->Vector1->PolyVectorInfo.ProblemPaths);
        o.flags = {c->ForcedInsulationReady, c->IntersectionReady[0], c->IntersectionReady[1],
                   c->IntersectionReady[2], c->Vector2Ready, c->Insulation3Ready[2]};
        // The views are taken before SetDIS refreshes the whole content. Taken afterwards, they
        // would compare the refresh with itself and say nothing about what the jobs left behind.
        o.views = views(c);
        c->SetDIS(nullptr);
        EXPECT_TRUE(o.views == views(c)) << limit;
        byLimit.push_back(std::move(o));
        delete c;
    }
    fCalcProblems = false;
    // The gap between the first two pads is 66 - 60 = 6, less than the 8-mil tool, so the check
    // has to find something. Without this line, equal but empty findings would pass below.
    EXPECT_FALSE(byLimit[0].problems.empty());
    EXPECT_EQ(byLimit[0].flags, (std::vector<int>{1, 1, 1, 1, 1, 1}));
    for (size_t i = 1; i < byLimit.size(); ++i) {
        EXPECT_EQ(byLimit[0].intersections, byLimit[i].intersections) << i;
        EXPECT_EQ(byLimit[0].problems, byLimit[i].problems) << i;
        EXPECT_EQ(byLimit[0].flags, byLimit[i].flags) << i;
        EXPECT_TRUE(byLimit[0].views == byLimit[i].views) << i;
    }
}

// The widest pass's job holds on until the first intersection, which reads
// only the two narrower passes, has started; a second wave that waited for
// the whole first wave would leave it holding.
TEST_F(IsolationTest, IntersectionStartsWhileAWiderPassIsStillMade) {
    // The replaced bodies have no captures, so what they share is static. Statics outlive the
    // test, hence the plain assignments that reset both flags for a repeated run.
    static std::mutex lock;
    static std::condition_variable started;
    static bool intersectionStarted = false;
    intersectionStarted = false;
    auto& bodies = meridal::ContentJobHooks().Bodies;
    bodies[10] = [](CNCObject* c, int pass) {
        {
            std::lock_guard hold(lock);
            intersectionStarted = true;
        }
        started.notify_all();
        InsulationIntersection(pass, c);
    };
    static bool sawIt = false;
    sawIt = false;
    bodies[5] = [](CNCObject* c, int pass) {
        {
            // Bounded only so that a broken order fails instead of hanging.
            std::unique_lock hold(lock);
            // The wait tests the flag under the lock, so an intersection that started before this
            // job got here is not missed. After 60 seconds without it the result is false, which
            // the test reports.
            sawIt = started.wait_for(hold, std::chrono::seconds(60),
                                     [] { return intersectionStarted; });
        }
        InsulationVector3(pass, c);
    };
    SetInsulationTools({8, 16, 24, 32});
    // The holding job keeps its thread for the whole wait, so the limit has to leave room for the
    // intersection beside it.
    MaxThreadsMT = 8;
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}, {1.072, 1.0}, {1.3, 1.2}}));
    ASSERT_TRUE(loaded_);
    EXPECT_TRUE(sawIt);
    EXPECT_EQ(c->IntersectionReady[0], 1);
    EXPECT_EQ(c->IntersectionReady[2], 1);
    EXPECT_EQ(GetThreadsMT(), 0);
    delete c;
}

TEST(ThreadLimitMemory, EstimateAboveMemoryAllowsEight) {
    auto& h = meridal::JobSystemHooks();
    // h is a reference to the live hooks and saved is a copy. This test has no fixture to restore
    // them, so it puts everything back by hand at its end.
    const auto saved = h;
    auto savedCpu = meridal::ContentJobHooks().NumProcessors;
    meridal::ContentJobHooks().NumProcessors = [] { return 16; };
    // So little memory would not carry even the estimate for a few threads, yet the limit does not
    // fall below 8 while there are 16 processors. With 2 processors the same memory gives 2, so
    // the processor cap applies to this lower bound as well.
    h.AvailableMemory = [] { return uint64_t{1000000}; };
    h.UsedMemory = [] { return uint64_t{0}; };
    CalcMaxThreads();
    EXPECT_EQ(MaxAllowedThreadsMT.load(), 8);
    h.AvailableMemory = [] { return uint64_t{1} << 40; };
    CalcMaxThreads();
    EXPECT_EQ(MaxAllowedThreadsMT.load(), 16); // processors cap it
    meridal::ContentJobHooks().NumProcessors = [] { return 2; };
    h.AvailableMemory = [] { return uint64_t{1000000}; };
    CalcMaxThreads();
    EXPECT_EQ(MaxAllowedThreadsMT.load(), 2);
    h = saved;
    meridal::ContentJobHooks().NumProcessors = savedCpu;
    MaxAllowedThreadsMT = 4;
}

TEST(ThreadLimitMemory, MemAvailableIsReadFromMeminfo) {
    // The value is given in kB and returned in bytes: 2048 * 1024 = 2097152. A missing entry and
    // one without a number both give 0.
    EXPECT_EQ(meridal::ParseMemAvailable("MemTotal: 100 kB\nMemAvailable:   2048 kB\n"), 2097152u);
    EXPECT_EQ(meridal::ParseMemAvailable("MemTotal: 100 kB\n"), 0u);
    EXPECT_EQ(meridal::ParseMemAvailable("MemAvailable: x kB\n"), 0u);
}

} // namespace
