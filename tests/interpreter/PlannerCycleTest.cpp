// The planner cycle and the cubic interpolator: moves run to their end
// points within their velocity and acceleration limits, blends, pause and
// abort in the middle of a move, and the interpolation of planner points.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter/MotionController.h"
#include "interpreter/Planner.h"

namespace planner_cycle_test {

namespace {

constexpr long kPeriodNs = 10000000; // 10 ms
constexpr double kT = 0.01;          // s

double Distance(const _EmcPose& a, const _EmcPose& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// What a series of planner positions, one per cycle, says about the motion.
struct Motion {
    double maxSpeed = 0.0;        // units/s
    double maxAcceleration = 0.0; // units/s^2, of the velocity vector
    double maxSpeedChange = 0.0;  // units/s^2, along the path
};

Motion Measure(const std::vector<_EmcPose>& poses) {
    // Velocities per cycle, with the stand before and after the motion.
    std::vector<_EmcPose> v = {{0.0, 0.0, 0.0}};
    for (size_t i = 1; i < poses.size(); ++i)
        v.push_back({(poses[i].x - poses[i - 1].x) / kT, (poses[i].y - poses[i - 1].y) / kT,
                     (poses[i].z - poses[i - 1].z) / kT});
    v.push_back({0.0, 0.0, 0.0});
    const _EmcPose zero{0.0, 0.0, 0.0};
    Motion m;
    for (size_t i = 0; i < v.size(); ++i) {
        const double speed = Distance(v[i], zero);
        m.maxSpeed = std::max(m.maxSpeed, speed);
        if (i > 0) {
            m.maxAcceleration = std::max(m.maxAcceleration, Distance(v[i], v[i - 1]) / kT);
            m.maxSpeedChange =
                std::max(m.maxSpeedChange, std::fabs(speed - Distance(v[i - 1], zero)) / kT);
        }
    }
    return m;
}

class PlannerCycle : public ::testing::Test {
protected:
    void SetUp() override {
        emcmotDebug.stepping = 0;
        trace_.clear();
        ASSERT_EQ(tpCreate(&tp_, static_cast<int>(store_.size()), store_.data()), 0);
        tpSetCycleTime(&tp_, kT);
        tpSetVmax(&tp_, 100.0, 100.0);
        tpSetVlimit(&tp_, 100.0);
        tpSetAmax(&tp_, 100.0);
    }
    void TearDown() override { emcmotDebug.stepping = 0; }

    // Runs cycles until the planner is idle again (or maxCycles have run),
    // or exactly n cycles; every position goes to trace_, which starts with
    // the position before the first cycle. Returns the new part.
    std::vector<_EmcPose> Run(int maxCycles = 100000) {
        const size_t from = Start();
        for (int i = 0; i < maxCycles && !tpIsDone(&tp_); ++i) {
            EXPECT_EQ(tpRunCycle(&tp_, kPeriodNs), 0);
            trace_.push_back(tpGetPos(&tp_));
        }
        return {trace_.begin() + static_cast<long>(from), trace_.end()};
    }
    void RunCycles(int n) {
        Start();
        for (int i = 0; i < n; ++i) {
            tpRunCycle(&tp_, kPeriodNs);
            trace_.push_back(tpGetPos(&tp_));
        }
    }
    size_t Start() {
        if (trace_.empty())
            trace_.push_back(tpGetPos(&tp_));
        return trace_.size() - 1;
    }
    TC_STRUCT* First() { return tcqItem(&tp_.segments, 0, kPeriodNs); }

    std::vector<TC_STRUCT> store_ = std::vector<TC_STRUCT>(32);
    TP_STRUCT tp_{};
    std::vector<_EmcPose> trace_;
};

// ---- single moves ----

struct MoveCase {
    const char* name;
    std::function<int(TP_STRUCT*)> add; // queues the move from the origin
    _EmcPose end;
    double speedLimit;                              // units/s the motion must keep to
    double acceleration;                            // units/s^2 given with the move
    double length;                                  // of the path
    std::function<double(const _EmcPose&)> offPath; // distance of a position from the path
    double radius;                                  // 0 for a line
};

TEST_F(PlannerCycle, MovesReachTheirEndWithinTheirLimits) {
    const double pi = std::numbers::pi;
    const auto offLine = [](const _EmcPose& p) {
        return std::fabs(0.8 * p.x - 0.6 * p.y) + std::fabs(p.z);
    };
    const auto offUnitCircle = [](const _EmcPose& p) {
        return std::fabs(std::sqrt((p.x - 1) * (p.x - 1) + p.y * p.y) - 1.0);
    };
    const std::vector<MoveCase> cases = {
        {"line at its requested velocity",
         [](TP_STRUCT* tp) {
             return tpAddLine(tp, {3, 4, 0}, 1, 2.0, 10.0, 20.0, 1);
         },
         {3, 4, 0},
         2.0,
         20.0,
         5.0,
         offLine,
         0.0},
        // The cap is taken at 95 %.
        {"line held to its velocity cap",
         [](TP_STRUCT* tp) {
             return tpAddLine(tp, {3, 4, 0}, 1, 50.0, 1.0, 20.0, 1);
         },
         {3, 4, 0},
         0.95,
         20.0,
         5.0,
         offLine,
         0.0},
        {"line held to the planner's speed limit",
         [](TP_STRUCT* tp) {
             tpSetVlimit(tp, 0.5);
             return tpAddLine(tp, {3, 4, 0}, 1, 50.0, 10.0, 20.0, 1);
         },
         {3, 4, 0},
         0.5,
         20.0,
         5.0,
         offLine,
         0.0},
        // Counter-clockwise half turn about (1, 0): the centripetal
        // acceleration keeps it below sqrt(0.95 x 2 x 1).
        {"half circle held by its radius",
         [](TP_STRUCT* tp) {
             return tpAddCircle(tp, {2, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, 2, 5.0, 10.0, 2.0, 1);
         },
         {2, 0, 0},
         std::sqrt(0.95 * 2.0),
         2.0,
         pi,
         offUnitCircle,
         1.0},
        // A full turn rising by 1: start and end coincide in X/Y.
        {"helix of one turn",
         [](TP_STRUCT* tp) {
             return tpAddCircle(tp, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, 0, 2, 1.0, 10.0, 20.0, 1);
         },
         {0, 0, 1},
         1.0,
         20.0,
         std::sqrt(4 * pi * pi + 1),
         offUnitCircle,
         1.0},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        tpSetTermCond(&tp_, 1, 0.0);
        ASSERT_EQ(c.add(&tp_), 0);
        EXPECT_EQ(tpIsDone(&tp_), 0);
        const std::vector<_EmcPose> poses = Run();
        ASSERT_EQ(tpIsDone(&tp_), 1);
        EXPECT_LT(Distance(poses.back(), c.end), 1e-9);
        EXPECT_EQ(tcqLen(&tp_.segments), 0);
        EXPECT_EQ(tpQueueDepth(&tp_), 0);
        EXPECT_LT(emcmotStatus.distanceToGo, 1e-12);

        const Motion m = Measure(poses);
        EXPECT_LE(m.maxSpeed, c.speedLimit * (1 + 1e-9));
        EXPECT_GT(m.maxSpeed, 0.9 * c.speedLimit); // and it does get up to speed
        EXPECT_LE(m.maxSpeedChange, c.acceleration);
        if (c.radius > 0.0) // centripetal
            EXPECT_LE(m.maxSpeed * m.maxSpeed / c.radius, c.acceleration);
        else
            EXPECT_LE(m.maxAcceleration, c.acceleration);
        for (const _EmcPose& p : poses)
            ASSERT_LT(c.offPath(p), 1e-9) << p.x << " " << p.y << " " << p.z;
        // Not much longer than the move at full speed plus one ramp up and down.
        const double ramp = c.speedLimit / (0.95 * c.acceleration);
        EXPECT_LT(static_cast<double>(poses.size()) * kT, c.length / c.speedLimit + 2 * ramp + 0.1);
    }
}

// Every cycle of a 1-inch line, seen on the segment itself.
TEST_F(PlannerCycle, OneInchLineKeepsEveryCycleWithinItsLimits) {
    struct LimitCase {
        const char* name;
        double requested, cap, speedLimit, feedOverride;
    };
    const std::vector<LimitCase> cases = {
        {"requested velocity", 1.5, 10.0, 100.0, 1.0},
        {"feed override", 1.5, 10.0, 100.0, 0.4},
        {"velocity cap", 10.0, 1.0, 100.0, 1.0},
        {"speed limit", 10.0, 10.0, 0.7, 1.0},
    };
    const double a = 10.0;
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        tpSetVlimit(&tp_, c.speedLimit);
        tp_.velocityScale = c.feedOverride;
        tpSetTermCond(&tp_, 1, 0.0);
        ASSERT_EQ(tpAddLine(&tp_, {1, 0, 0}, 1, c.requested, c.cap, a, 1), 0);
        const double allowed = std::min({c.requested * c.feedOverride, 0.95 * c.cap, c.speedLimit});
        const double step = 0.95 * a * kT + 1e-12;
        double velocity = 0.0;
        double progress = 0.0;
        double fastest = 0.0;
        int cycles = 0;
        for (; cycles < 100000 && !tpIsDone(&tp_); ++cycles) {
            tpRunCycle(&tp_, kPeriodNs);
            const TC_STRUCT* tc = First();
            if (!tc)
                break;
            ASSERT_LE(tc->currentVelocity, allowed * (1 + 1e-12)) << cycles;
            ASSERT_LE(std::fabs(tc->currentVelocity - velocity), step) << cycles;
            ASSERT_GE(tc->progress, progress) << cycles;
            velocity = tc->currentVelocity;
            progress = tc->progress;
            fastest = std::max(fastest, velocity);
        }
        tpRunCycle(&tp_, kPeriodNs); // removes the finished segment
        tpRunCycle(&tp_, kPeriodNs); // and finds the queue empty
        EXPECT_GT(fastest, 0.9 * allowed);
        EXPECT_LT(Distance(tpGetPos(&tp_), {1, 0, 0}), 1e-9);
        EXPECT_EQ(tpIsDone(&tp_), 1);
        EXPECT_EQ(tcqLen(&tp_.segments), 0);
    }
}

// Chains of lines and helical arcs with random corners: whatever blends, a
// cycle moves no further than the segments in play may go in it, arcs stay on
// their circle, and a segment leaves the queue only after reaching its end.
TEST_F(PlannerCycle, RandomChainsKeepToTheirSegments) {
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> coord(-2.0, 2.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int chain = 0; chain < 100; ++chain) {
        SCOPED_TRACE(chain);
        SetUp();
        tpSetTermCond(&tp_, 2, chain % 2 == 0 ? 0.0 : 0.01);
        tpSetId(&tp_, 1);
        const int count = 2 + static_cast<int>(rng() % 7);
        _EmcPose at{0, 0, 0};
        for (int k = 0; k < count; ++k) {
            const double v = 0.5 + 3.0 * unit(rng);
            const double acc = 5.0 + 20.0 * unit(rng);
            if (rng() % 2 == 0) {
                at = {coord(rng), coord(rng), 0.2 * coord(rng)};
                ASSERT_EQ(tpAddLine(&tp_, at, 1, v, 10.0, acc, 0), 0);
            } else {
                // An arc about a centre beside the present point, ending on
                // the same radius and rising or falling along Z.
                const PmCartesian center{at.x + coord(rng) * 0.5 + 0.1, at.y + coord(rng) * 0.5,
                                         at.z};
                const double r = std::hypot(at.x - center.x, at.y - center.y);
                const double phi = 2 * std::numbers::pi * unit(rng);
                at = {center.x + r * std::cos(phi), center.y + r * std::sin(phi),
                      at.z + 0.1 * coord(rng)};
                const PmCartesian normal{0, 0, rng() % 2 == 0 ? 1.0 : -1.0};
                ASSERT_EQ(tpAddCircle(&tp_, at, center, normal, 0, 2, v, 10.0, acc, 0), 0);
            }
        }
        _EmcPose previous = tpGetPos(&tp_);
        int cycles = 0;
        for (; cycles < 200000 && !tpIsDone(&tp_); ++cycles) {
            // The segments in play this cycle: the first two not yet at
            // their end. Each moves at most its faster velocity of the
            // cycle's start and end.
            std::vector<std::pair<const TC_STRUCT*, double>> inPlay;
            for (int i = 0; i < 3 && inPlay.size() < 2; ++i) {
                const TC_STRUCT* tc = tcqItem(&tp_.segments, i, kPeriodNs);
                if (tc && tc->progress < tc->target)
                    inPlay.emplace_back(tc, tc->currentVelocity);
            }
            const TC_STRUCT* head = tcqItem(&tp_.segments, 0, kPeriodNs);
            const bool headDone = head && head->progress >= head->target;
            const int headId = head ? head->id : -1;

            tpRunCycle(&tp_, kPeriodNs);
            double reach = 0.0;
            for (const auto& [tc, before] : inPlay) {
                ASSERT_LE(tc->currentVelocity, tc->maxVelocity * (1 + 1e-12));
                reach += std::max(before, tc->currentVelocity) * kT;
            }
            const _EmcPose now = tpGetPos(&tp_);
            ASSERT_LE(Distance(now, previous), reach + 1e-9) << cycles;
            previous = now;

            const TC_STRUCT* after = tcqItem(&tp_.segments, 0, kPeriodNs);
            if (head && (!after || after->id != headId)) {
                ASSERT_TRUE(headDone) << "segment " << headId << " left before its end";
            }
            for (int i = 0; i < tcqLen(&tp_.segments); ++i) {
                const TC_STRUCT* tc = tcqItem(&tp_.segments, i, kPeriodNs);
                if (tc->shape != 2)
                    continue;
                const _EmcPose p = tcGetPos(tc);
                const PmCartesian rel{p.x - tc->circle.center.x, p.y - tc->circle.center.y,
                                      p.z - tc->circle.center.z};
                const PmCartesian& n = tc->circle.normal;
                const double along = rel.x * n.x + rel.y * n.y + rel.z * n.z;
                const double radial = std::sqrt(
                    std::max(0.0, rel.x * rel.x + rel.y * rel.y + rel.z * rel.z - along * along));
                ASSERT_NEAR(radial, tc->circle.radius, 1e-9) << "segment " << tc->id;
            }
        }
        ASSERT_EQ(tpIsDone(&tp_), 1);
        EXPECT_EQ(tcqLen(&tp_.segments), 0);
        EXPECT_LT(Distance(tpGetPos(&tp_), at), 1e-9);
    }
}

// Nothing that is not a number gets into the queue.
TEST_F(PlannerCycle, NonFiniteMovesAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct BadCase {
        const char* name;
        _EmcPose end;
        PmCartesian center, normal;
        double velocity, cap, acceleration;
    };
    const std::vector<BadCase> cases = {
        {"end", {nan, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, 1, 1},
        {"end at infinity", {0, 0, -inf}, {1, 0, 0}, {0, 0, 1}, 1, 1, 1},
        {"velocity", {2, 0, 0}, {1, 0, 0}, {0, 0, 1}, nan, 1, 1},
        {"cap", {2, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, inf, 1},
        {"acceleration", {2, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, 1, nan},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(tpAddLine(&tp_, c.end, 1, c.velocity, c.cap, c.acceleration, 0), -1);
        EXPECT_EQ(tpAddCircle(&tp_, c.end, c.center, c.normal, 0, 2, c.velocity, c.cap,
                              c.acceleration, 0),
                  -1);
        EXPECT_EQ(tcqLen(&tp_.segments), 0);
        EXPECT_EQ(tpIsDone(&tp_), 1);
        EXPECT_EQ(tp_.nextId, 0);
    }
    EXPECT_EQ(tpAddCircle(&tp_, {2, 0, 0}, {nan, 0, 0}, {0, 0, 1}, 0, 2, 1, 1, 1, 0), -1);
    EXPECT_EQ(tpAddCircle(&tp_, {2, 0, 0}, {1, 0, 0}, {0, inf, 1}, 0, 2, 1, 1, 1, 0), -1);
    // The setters' "above 0" refuses NaN too.
    EXPECT_EQ(tpSetCycleTime(&tp_, nan), -1);
    EXPECT_EQ(tpSetVmax(&tp_, nan, 1.0), -1);
    EXPECT_EQ(tpSetVlimit(&tp_, nan), -1);
    EXPECT_EQ(tpSetAmax(&tp_, nan), -1);
    CUBIC_STRUCT ci{};
    cubicInit(&ci);
    EXPECT_EQ(cubicSetSegmentTime(&ci, nan), -1);
    EXPECT_EQ(tp_.cycleTime, kT);

    // Every pair of segments counts as meeting at an acute angle.
    ASSERT_EQ(tpAddLine(&tp_, {1, 0, 0}, 1, 1, 1, 1, 0), 0);
    ASSERT_EQ(tpAddLine(&tp_, {2, 0, 0}, 1, 1, 1, 1, 0), 0);
    EXPECT_EQ(acute(First(), tcqItem(&tp_.segments, 1, kPeriodNs)), 1);
}

// ---- two lines meeting at a right angle ----

struct CornerCase {
    const char* name;
    int termCondition;
    int stepping;
    bool stopsAtCorner;
};

TEST_F(PlannerCycle, TwoLinesBlendOrStopAtTheCorner) {
    const std::vector<CornerCase> cases = {
        {"blending", 2, 0, false},
        {"exact stop", 1, 0, true},
        {"stepping keeps the next line out of the blend", 2, 1, true},
    };
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        emcmotDebug.stepping = c.stepping;
        tpSetTermCond(&tp_, c.termCondition, 0.0);
        tpSetId(&tp_, 7);
        ASSERT_EQ(tpAddLine(&tp_, {1, 0, 0}, 1, 1.0, 10.0, 10.0, 1), 0);
        ASSERT_EQ(tpAddLine(&tp_, {1, 1, 0}, 1, 1.0, 10.0, 10.0, 2), 0);
        std::vector<int> ids;
        for (int i = 0; i < 10000 && !tpIsDone(&tp_); ++i) {
            RunCycles(1);
            if (ids.empty() || ids.back() != tpGetExecId(&tp_))
                ids.push_back(tpGetExecId(&tp_));
        }
        const std::vector<_EmcPose>& poses = trace_;
        ASSERT_EQ(tpIsDone(&tp_), 1);
        EXPECT_LT(Distance(poses.back(), {1, 1, 0}), 1e-9);
        EXPECT_EQ(ids, (std::vector<int>{7, 8, 0}));

        const Motion m = Measure(poses);
        // While they blend the two lines share the acceleration.
        EXPECT_LE(m.maxAcceleration, 10.0);
        EXPECT_LE(m.maxSpeed, 1.0 + 1e-9);
        // How close the path comes to the corner, and how slow it is there.
        double closest = 1e300;
        double slowest = 1e300;
        for (size_t i = 1; i < poses.size(); ++i) {
            ASSERT_GE(poses[i].x, -1e-12);
            ASSERT_LE(poses[i].x, 1 + 1e-12);
            closest = std::min(closest, Distance(poses[i], {1, 0, 0}));
            if (Distance(poses[i], {1, 0, 0}) < 0.2)
                slowest = std::min(slowest, Distance(poses[i], poses[i - 1]) / kT);
        }
        if (c.stopsAtCorner) {
            EXPECT_LT(closest, 1e-12);
            EXPECT_LE(slowest, 0.95 * 10.0 * kT);
        } else {
            EXPECT_GT(closest, 1e-3); // the corner is rounded
            EXPECT_GT(slowest, 0.5);
        }
    }
}

// ---- pause and abort in the middle of a move ----

TEST_F(PlannerCycle, PauseStopsWithinTheLimitsAndResumeGoesOn) {
    struct PauseCase {
        const char* name;
        bool twoLines;
    };
    for (const PauseCase c : {PauseCase{"one line", false}, PauseCase{"inside a blend", true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        _EmcPose end{10, 0, 0};
        if (c.twoLines) {
            ASSERT_EQ(tpAddLine(&tp_, {1, 0, 0}, 1, 2.0, 10.0, 10.0, 0), 0);
            ASSERT_EQ(tpAddLine(&tp_, {1, 1, 0}, 1, 2.0, 10.0, 10.0, 0), 0);
            end = {1, 1, 0};
            // Run into the blend.
            for (int i = 0; i < 10000 && !(First() && First()->blending); ++i)
                RunCycles(1);
            ASSERT_TRUE(First() && First()->blending);
        } else {
            ASSERT_EQ(tpAddLine(&tp_, end, 1, 2.0, 10.0, 10.0, 0), 0);
            RunCycles(100);
        }
        ASSERT_EQ(tpPause(&tp_), 0);
        RunCycles(300);
        // It stands, short of the end, and stays there.
        const _EmcPose stand = trace_.back();
        EXPECT_EQ(Distance(trace_[trace_.size() - 100], stand), 0.0);
        EXPECT_GT(Distance(stand, end), 0.1);
        EXPECT_EQ(tpIsDone(&tp_), 0);
        EXPECT_GE(tcqLen(&tp_.segments), 1);

        ASSERT_EQ(tpResume(&tp_), 0);
        Run();
        ASSERT_EQ(tpIsDone(&tp_), 1);
        EXPECT_LT(Distance(trace_.back(), end), 1e-9);
        // Slowing down, standing and going on again all keep to the limits.
        const Motion m = Measure(trace_);
        EXPECT_LE(m.maxSpeedChange, 10.0);
        EXPECT_LE(m.maxAcceleration, 10.0);
    }
}

TEST_F(PlannerCycle, AbortStopsWithinTheLimitsAndEmptiesTheQueue) {
    ASSERT_EQ(tpAddLine(&tp_, {10, 0, 0}, 1, 2.0, 10.0, 10.0, 0), 0);
    ASSERT_EQ(tpAddLine(&tp_, {10, 5, 0}, 1, 2.0, 10.0, 10.0, 0), 0);
    ASSERT_EQ(tpAddLine(&tp_, {0, 5, 0}, 1, 2.0, 10.0, 10.0, 0), 0);
    RunCycles(100);
    ASSERT_EQ(tpAbort(&tp_), 0);
    // Refused while the abort runs.
    EXPECT_EQ(tpAddLine(&tp_, {3, 3, 0}, 1, 2.0, 10.0, 10.0, 0), -1);
    Run(1000);
    ASSERT_EQ(tpIsDone(&tp_), 1);
    EXPECT_LE(Measure(trace_).maxSpeedChange, 10.0);
    const _EmcPose stop = tpGetPos(&tp_);
    EXPECT_GT(stop.x, 1.0);
    EXPECT_LT(stop.x, 5.0);
    EXPECT_EQ(stop.y, 0.0);
    EXPECT_EQ(tcqLen(&tp_.segments), 0);
    EXPECT_EQ(tp_.aborting, 0);
    EXPECT_EQ(tp_.pausing, 0);
    EXPECT_EQ(Distance(tp_.goalPose, stop), 0.0);

    // The next move starts where the abort stopped.
    ASSERT_EQ(tpAddLine(&tp_, {stop.x, 2, 0}, 1, 2.0, 10.0, 10.0, 0), 0);
    const std::vector<_EmcPose> next = Run();
    for (const _EmcPose& p : next)
        ASSERT_EQ(p.x, stop.x);
    EXPECT_LT(Distance(next.back(), {stop.x, 2, 0}), 1e-9);
}

TEST_F(PlannerCycle, AbortBeforeTheFirstCycleNeverMoves) {
    ASSERT_EQ(tpAddLine(&tp_, {1, 0, 0}, 1, 2.0, 10.0, 10.0, 0), 0);
    tpAbort(&tp_);
    const std::vector<_EmcPose> poses = Run(10);
    EXPECT_EQ(tpIsDone(&tp_), 1);
    for (const _EmcPose& p : poses)
        EXPECT_EQ(Distance(p, {0, 0, 0}), 0.0);
}

// ---- one segment ----

TEST(Segment, CycleFromRestAndToTheTarget) {
    TC_STRUCT tc{};
    tc.cycleTime = 0.01;
    tc.target = 1.0;
    tc.maxAcceleration = 1.0;
    tc.requestedVelocity = 10.0;
    tc.maxVelocity = 10.0;
    tc.feedOverride = 1.0;
    tc.shape = 1;
    double v = -1.0;
    int final = -1;
    // The change per cycle is held to A x T.
    EXPECT_DOUBLE_EQ(tcRunCycle(&tc, &v, &final), 0.00005);
    EXPECT_DOUBLE_EQ(v, 0.01);
    EXPECT_EQ(final, 0);

    // Close to the target it brakes on the largest velocity that still stops.
    // 0.005 left at 0.1: sqrt(0.25 T^2 + 2 x 0.0045) - 0.5 T = 0.09.
    tc.progress = 0.995;
    tc.currentVelocity = 0.1;
    tcRunCycle(&tc, &v, &final);
    EXPECT_EQ(final, 1);
    EXPECT_NEAR(v, 0.09, 1e-12);

    // Less than half a cycle's way left: it ends on the target.
    tc.progress = 1.0 - 0.0001;
    tc.currentVelocity = 0.05;
    EXPECT_EQ(tcRunCycle(&tc, &v, nullptr), 1.0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(tcRunCycle(nullptr, &v, &final), 0.0);
}

TEST(Segment, PositionsAndDirections) {
    TP_STRUCT tp{};
    std::vector<TC_STRUCT> store(4);
    ASSERT_EQ(tpCreate(&tp, 4, store.data()), 0);
    ASSERT_EQ(tpAddLine(&tp, {3, 4, 0}, 1, 1, 1, 1, 0), 0);
    ASSERT_EQ(tpAddCircle(&tp, {3, 6, 0}, {3, 5, 0}, {0, 0, 1}, 0, 2, 1, 1, 1, 0), 0);
    ASSERT_EQ(tpAddLine(&tp, {3, 6, 0.0000005}, 1, 1, 1, 1, 0), 0);
    TC_STRUCT* line = tcqItem(&tp.segments, 0, kPeriodNs);
    TC_STRUCT* circle = tcqItem(&tp.segments, 1, kPeriodNs);
    TC_STRUCT* tiny = tcqItem(&tp.segments, 2, kPeriodNs);

    line->progress = 2.5;
    const _EmcPose mid = tcGetPos(line);
    EXPECT_NEAR(mid.x, 1.5, 1e-12);
    EXPECT_NEAR(mid.y, 2.0, 1e-12);
    const PmCartesian d = tcGetStartingUnitVector(line);
    EXPECT_NEAR(d.x, 0.6, 1e-12);
    EXPECT_NEAR(d.y, 0.8, 1e-12);

    // Counter-clockwise half turn about (3, 5) from (3, 4): leaves towards +X,
    // passes (4, 5), arrives moving towards -X.
    circle->progress = circle->target / 2;
    const _EmcPose quarter = tcGetPos(circle);
    EXPECT_NEAR(quarter.x, 4.0, 1e-12);
    EXPECT_NEAR(quarter.y, 5.0, 1e-12);
    const PmCartesian s = tcGetStartingUnitVector(circle);
    const PmCartesian e = tcGetEndingUnitVector(circle);
    EXPECT_NEAR(s.x, 1.0, 1e-12);
    EXPECT_NEAR(s.y, 0.0, 1e-12);
    EXPECT_NEAR(e.x, -1.0, 1e-12);
    EXPECT_NEAR(e.y, 0.0, 1e-12);

    // A line shorter than 1e-6 stays at its start whatever its progress.
    tiny->progress = 0.0000005;
    const _EmcPose p = tcGetPos(tiny);
    EXPECT_EQ(p.z, 0.0);
    EXPECT_EQ(p.y, 6.0);

    EXPECT_EQ(Distance(tcGetPos(nullptr), {0, 0, 0}), 0.0);
}

// ---- cubic interpolator ----

class Cubic : public ::testing::Test {
protected:
    void SetUp() override {
        cubicInit(&ci_);
        cubicSetSegmentTime(&ci_, 0.001);
        cubicSetInterpolationRate(&ci_, 10);
    }
    CUBIC_STRUCT ci_{};
};

TEST_F(Cubic, ConstantInputGivesConstantOutput) {
    ASSERT_EQ(cubicAddPoint(&ci_, 5.0), 0);
    EXPECT_EQ(cubicAddPoint(&ci_, 6.0), -1); // no point is needed yet
    for (int i = 1; i <= 10; ++i) {
        double x = 0, v = 1, a = 1, j = 1;
        EXPECT_EQ(cubicInterpolate(&ci_, &x, &v, &a, &j), 5.0);
        EXPECT_EQ(x, 5.0);
        EXPECT_EQ(v, 0.0);
        EXPECT_EQ(a, 0.0);
        EXPECT_EQ(j, 0.0);
        // The next point is asked for after the tenth interpolation.
        EXPECT_EQ(cubicNeedNextPoint(&ci_), i == 10 ? 1 : 0) << i;
    }
}

TEST_F(Cubic, StraightLineIsReproducedThroughItsPoints) {
    // Points 0.5 + 0.2 k, one per segment time: a line at 200 units/s.
    std::vector<double> given;
    std::vector<double> out;
    for (int k = 0; k < 20; ++k) {
        given.push_back(0.5 + 0.2 * k);
        ASSERT_EQ(cubicAddPoint(&ci_, given.back()), 0);
        for (int i = 0; i < 10; ++i) {
            double v = 0, a = 0, j = 0;
            out.push_back(cubicInterpolate(&ci_, nullptr, &v, &a, &j));
            if (k >= 3) { // once the first point's fill has passed
                EXPECT_NEAR(v, 200.0, 1e-9);
                EXPECT_NEAR(a, 0.0, 1e-6);
                EXPECT_NEAR(j, 0.0, 1e-3);
            }
        }
    }
    // Each segment starts on a given point, two segments behind the input,
    // and runs straight to the next one.
    for (int k = 3; k < 20; ++k)
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(out[10 * k + i], given[k - 2] + 0.02 * i, 1e-12) << k << " " << i;
}

TEST_F(Cubic, SegmentsJoinSmoothlyAndComeToRestOnTheLastPoint) {
    double last = 0.0;
    for (int k = 0; k < 12; ++k) {
        const double a0 = ci_.a, b0 = ci_.b, c0 = ci_.c, d0 = ci_.d;
        last = std::sin(0.7 * k) + 0.1 * k * k;
        ASSERT_EQ(cubicAddPoint(&ci_, last), 0);
        if (k > 0) {
            // Position and velocity at the end of one cubic are those at the
            // start of the next.
            const double t = 0.001;
            EXPECT_NEAR(((a0 * t + b0) * t + c0) * t + d0, ci_.d, 1e-9) << k;
            EXPECT_NEAR((3 * a0 * t + 2 * b0) * t + c0, ci_.c, 1e-6) << k;
        }
        for (int i = 0; i < 10; ++i)
            cubicInterpolate(&ci_, nullptr, nullptr, nullptr, nullptr);
    }
    // No more input: the last point is repeated until the output stands on it.
    double x = 0.0, v = 1.0;
    for (int i = 0; i < 40; ++i)
        cubicInterpolate(&ci_, &x, &v, nullptr, nullptr);
    EXPECT_NEAR(x, last, 1e-12);
    EXPECT_NEAR(v, 0.0, 1e-9);
}

TEST_F(Cubic, RefusesUntilConfigured) {
    CUBIC_STRUCT bare{};
    cubicInit(&bare);
    cubicSetSegmentTime(&bare, 0.001);
    EXPECT_EQ(cubicAddPoint(&bare, 1.0), -1);
    double x = 7.0, v = 7.0;
    EXPECT_EQ(cubicInterpolate(&bare, &x, &v, nullptr, nullptr), 0.0);
    EXPECT_EQ(x, 7.0);
    EXPECT_EQ(v, 7.0);
    EXPECT_EQ(cubicAddPoint(nullptr, 1.0), -1);
    EXPECT_EQ(cubicInterpolate(nullptr, &x, nullptr, nullptr, nullptr), 0.0);
}

// The controller's use: one planner position per trajectory cycle into the
// interpolator, ten interpolations per cycle.
TEST_F(PlannerCycle, InterpolatedPlannerLineEndsOnTheEndPoint) {
    CUBIC_STRUCT ci{};
    cubicInit(&ci);
    cubicSetSegmentTime(&ci, kT);
    cubicSetInterpolationRate(&ci, 10);
    tpSetTermCond(&tp_, 1, 0.0);
    ASSERT_EQ(tpAddLine(&tp_, {2, 0, 0}, 1, 1.0, 10.0, 5.0, 0), 0);
    double previous = 0.0;
    double x = 0.0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        while (cubicNeedNextPoint(&ci)) {
            tpRunCycle(&tp_, kPeriodNs);
            cubicAddPoint(&ci, tpGetPos(&tp_).x);
        }
        for (int i = 0; i < 10; ++i) {
            double v = 0.0;
            x = cubicInterpolate(&ci, nullptr, &v, nullptr, nullptr);
            ASSERT_GE(x, previous - 1e-12); // never runs back
            ASSERT_LE(v, 1.0 + 1e-9);
            previous = x;
        }
    }
    EXPECT_EQ(tpIsDone(&tp_), 1);
    EXPECT_NEAR(x, 2.0, 1e-12);
}

} // namespace

} // namespace planner_cycle_test
