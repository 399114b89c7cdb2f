// The controller simulator: stepping on the manual clock with the test thread
// driving the steppers, queue behaviour, limits and timing.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>

#include "tests/machine/MachineTestUtil.h"

namespace S = Dodizoduvuvev;
using meridal::platform::NowMs;

namespace meridal::test {
namespace {

using Point = std::pair<int32_t, int32_t>;

// Collects the position after each step, so the start point of a move is not in the list. The
// observer holds a pointer to this object, so a recorder must stay in place and alive while steps
// can still be made. Attaching another recorder replaces the first, whose list then stops growing.
struct Recorder {
    std::vector<std::array<int32_t, 3>> points;
    void Attach() {
        S::SetSimStepObserver([this](int32_t x, int32_t y, int32_t z) {
            points.push_back({x, y, z});
        });
    }
};

void SetPosition(int32_t x, int32_t y, int32_t z) {
    S::Sim_SetPosition(x, y, z, 0, 7);
}

// The three axes are read one after another, not as one snapshot. That is enough here because the
// test thread does the stepping itself, so no axis can move between the reads.
std::array<int32_t, 3> Position() {
    return {S::sim_X.load(), S::sim_Y.load(), S::sim_Z.load()};
}

// The name is also used as the suffix of the generated test name, so it must be unique and hold
// only letters, digits and underscores. An ASSERT inside check leaves just that lambda.
struct SimCase {
    const char* name;
    std::function<void()> check;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing parameter
// would be printed as raw bytes.
void PrintTo(const SimCase& c, std::ostream* os) {
    *os << c.name;
}

class SimulatorCases : public MachineTest, public ::testing::WithParamInterface<SimCase> {};

TEST_P(SimulatorCases, Behaves) {
    // With no simulator thread, queued records stay in the ring until the case itself calls
    // SimThreadCycle, which makes fills and positions exact.
    InstallWithoutThread();
    GetParam().check();
}

const SimCase kSimCases[] = {
    {"IdleAtOriginAfterInstall",
     [] {
         int x = 1, y = 1, z = 1, a = 1;
         EXPECT_EQ(S::Sim_GetPosition(x, y, z, a), 236);
         EXPECT_EQ((std::array{x, y, z, a}), (std::array{0, 0, 0, 0}));
         EXPECT_EQ(S::Sim_ReadInputs(), 16);
     }},
    {"StatusIsOneWhileASingleMoveSteps",
     [] {
         int x, y, z, a;
         ASSERT_EQ(S::Sim_LinearMove(100, 0, 0, 0, 3000, 0, x, y, z, a), 235);
         int raw = -1, mapped = -1;
         bool inPositionMidway = true;
         // The observer runs inside SimThreadCycle on this same thread, so it can query the status
         // halfway through the move and write to the locals without locking.
         S::SetSimStepObserver([&](int32_t px, int32_t, int32_t) {
             if (px != 50)
                 return;
             int cx, cy, cz, ca;
             raw = S::Sim_GetPosition(cx, cy, cz, ca);
             // Cleared first, so that a true value afterwards could only come from the update.
             InPosition = false;
             mapped = UpdatePositionFromController();
             inPositionMidway = InPosition;
         });
         S::SimThreadCycle();
         EXPECT_EQ(raw, 1) << "the record being stepped still counts";
         EXPECT_EQ(mapped, 1);
         EXPECT_FALSE(inPositionMidway) << "a fill of 1 is not the idle report";
         EXPECT_EQ(S::Sim_GetPosition(x, y, z, a), 236);
         EXPECT_EQ(x, 100);
     }},
    {"The231stAppendIsRefused",
     [] {
         // Nothing takes records out during this case, so the fill equals the number of accepted
         // appends.
         S::SIM_COMMAND_STRUCT c{};
         c.kind = 2;
         for (int i = 0; i < 230; ++i)
             ASSERT_TRUE(S::Sim_AddCommand(&c)) << i;
         EXPECT_FALSE(S::Sim_AddCommand(&c));
         int x, y, z, a;
         // A fill still at 230 shows that the refused append left the ring as it was. The move
         // call below reports the full ring through its return code instead of the usual 235.
         EXPECT_EQ(S::Sim_GetPosition(x, y, z, a), 230);
         EXPECT_EQ(S::Sim_LinearMove(1, 0, 0, 0, 3000, 0, x, y, z, a), S::kSimQueueFull);
     }},
    {"LineTenByFourVisitsTheBresenhamPoints",
     [] {
         Recorder r;
         r.Attach();
         S::SimMove_Integer(10, 4, 0, 3000, 0, false);
         // Y is 0.4 times X rounded to the nearest step: X 2 gives 0.8 and so 1, X 6 gives 2.4 and
         // so 2. X, the longer axis, moves on every step.
         const std::vector<std::array<int32_t, 3>> expected = {
             {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 2, 0}, {5, 2, 0},
             {6, 2, 0}, {7, 3, 0}, {8, 3, 0}, {9, 4, 0}, {10, 4, 0}};
         EXPECT_EQ(r.points, expected);
     }},
    {"EqualDeltasStepTogether",
     [] {
         Recorder r;
         r.Attach();
         S::SimMove_Integer(4, 4, 4, 3000, 0, false);
         // Axes with equal distances share their steps, so the move takes 4 steps and not 12.
         const std::vector<std::array<int32_t, 3>> expected = {
             {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
         EXPECT_EQ(r.points, expected);
     }},
    {"ZeroLengthLineEndsAtOnce",
     [] {
         Recorder r;
         r.Attach();
         // Set after attaching, so the empty list below also shows that placing the machine is not
         // reported as a step.
         SetPosition(7, 8, 9);
         const uint64_t t0 = NowMs();
         S::SimMove_Integer(7, 8, 9, 3000, 0, false);
         EXPECT_TRUE(r.points.empty());
         EXPECT_EQ(NowMs(), t0);
         EXPECT_TRUE(S::sim_InPosition);
     }},
    {"QuadrantArcsWalkTheSamePointsBothWays",
     [] {
         Recorder ccw;
         ccw.Attach();
         SetPosition(10000, 0, 0);
         // The arc's end points are given relative to its centre, here the origin, and the machine
         // must already stand on the first one.
         S::SimArc_Integer(false, 10000, 10000, 0, 0, 10000, 3000, 0, 1);
         ASSERT_FALSE(ccw.points.empty());
         EXPECT_EQ(Position(), (std::array<int32_t, 3>{0, 10000, 0}));

         Recorder cw;
         cw.Attach();
         SetPosition(0, 10000, 0);
         S::SimArc_Integer(true, 10000, 0, 10000, 10000, 0, 3000, 0, 1);
         EXPECT_EQ(Position(), (std::array<int32_t, 3>{10000, 0, 0}));

         // Whole paths, start included: the clockwise one is the other reversed.
         std::vector<std::array<int32_t, 3>> forward = {{10000, 0, 0}};
         forward.insert(forward.end(), ccw.points.begin(), ccw.points.end());
         std::vector<std::array<int32_t, 3>> backward = {{0, 10000, 0}};
         backward.insert(backward.end(), cw.points.begin(), cw.points.end());
         std::reverse(backward.begin(), backward.end());
         EXPECT_EQ(forward, backward);
         for (const auto& p : forward) {
             const double r = std::hypot(p[0], p[1]);
             ASSERT_NEAR(r, 10000, 1.0) << p[0] << "," << p[1];
         }
     }},
    {"MoveBeyondTheHomeOffsetStopsOneStepOutside",
     [] {
         // The step that crosses the limit is still made before the move ends: X may go to -10350,
         // and the machine stops at -10351 instead of -20000.
         S::SimMove_Integer(-20000, 0, 0, 40000, 0, false);
         EXPECT_EQ(S::sim_X, -10351);
         EXPECT_EQ(S::Sim_ReadInputs(), 15);
         int x, y, z, a;
         EXPECT_EQ(S::Sim_GetPosition(x, y, z, a), 253);
         EXPECT_EQ(S::Sim_LimitHit(), 1);
     }},
    {"EmergencyStopEmptiesTheRingAndDropsLaterRecords",
     [] {
         int x, y, z, a;
         S::Sim_LinearMove(100, 0, 0, 0, 3000, 0, x, y, z, a);
         S::Sim_LinearMove(200, 0, 0, 0, 3000, 0, x, y, z, a);
         // Set before the first cycle, so both waiting records are dropped unstepped. It stays set
         // for the third record, which shows that the drop applies to later appends too.
         EmStop = true;
         S::SimThreadCycle();
         EXPECT_EQ(S::Sim_GetPosition(x, y, z, a), 236);
         S::Sim_LinearMove(300, 0, 0, 0, 3000, 0, x, y, z, a);
         S::SimThreadCycle();
         EXPECT_EQ(S::Sim_GetPosition(x, y, z, a), 236);
         EXPECT_EQ(x, 0) << "nothing was stepped";
         EmStop = false;
     }},
    {"EndMoveEmptiesTheRingButLaterRecordsRun",
     [] {
         int x, y, z, a;
         S::Sim_LinearMove(100, 0, 0, 0, 3000, 0, x, y, z, a);
         S::Sim_LinearMove(200, 0, 0, 0, 3000, 0, x, y, z, a);
         // Empties the ring without a cycle being run. Unlike the e-stop it leaves no lasting
         // state, so the next record is stepped normally.
         S::Sim_EndCurrentMove();
         EXPECT_EQ(S::Sim_GetPosition(x, y, z, a), 236);
         S::Sim_LinearMove(300, 0, 0, 0, 3000, 0, x, y, z, a);
         S::SimThreadCycle();
         EXPECT_EQ(S::Sim_GetPosition(x, y, z, a), 236);
         EXPECT_EQ(x, 300);
     }},
    {"ARecordQueuedAfterAnEndMoveSurvivesTheMoveInProgress",
     [] {
         // The ring is emptied while a move steps and a new record arrives:
         // finishing the old move must not drop the new one.
         int x, y, z, a;
         S::Sim_LinearMove(100, 0, 0, 0, 3000, 0, x, y, z, a);
         S::SetSimStepObserver([](int32_t px, int32_t, int32_t) {
             if (px != 10)
                 return;
             S::Sim_EndCurrentMove();
             int cx, cy, cz, ca;
             S::Sim_LinearMove(0, 50, 0, 0, 3000, 0, cx, cy, cz, ca);
         });
         S::SimThreadCycle();
         // The second move heads back to X 0 and could report X 10 again, which would empty the
         // ring and queue once more.
         S::SetSimStepObserver(nullptr);
         // A fill of 1 is the new record, still waiting: finishing the old move did not remove it
         // in place of its own.
         EXPECT_EQ(S::Sim_GetPosition(x, y, z, a), 1);
         S::SimThreadCycle();
         EXPECT_EQ(S::Sim_GetPosition(x, y, z, a), 236);
         EXPECT_EQ(y, 50);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, SimulatorCases, ::testing::ValuesIn(kSimCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The controller's ramp, step by step: start rate, + acceleration / v per step up to
// the cruise rate, mirrored over the last (ramp + 4) steps or turned at half
// way. Returns the sum of the step periods in microseconds.
int64_t RampPeriodSum(int64_t steps, int64_t rate) {
    // Integer division is part of the model: the first ramp step goes from 3000 to 3000 + 380000 /
    // 3000 = 3126 steps/s, and its period is 319 µs, not 319.9. The rate must be at least 1, or
    // the first period divides by zero.
    const int64_t acc = 3800000 / 10, vmin = 3000, vmax = std::min<int64_t>(rate, 40000);
    int64_t v = std::min(vmin, vmax), period = 1000000 / v, sum = 0, done = 0, down = 0;
    // Phase 1 speeds up, 2 cruises, 3 slows down. Phase 5 is a rate at or below the start rate,
    // which keeps one period throughout.
    int phase = vmax > vmin ? 1 : 5;
    // Limits the ramp of a move too short to reach its cruise rate: with 100 steps, 49 speed up
    // and the remaining 51 slow down.
    const int64_t half = steps / 2 - 1;
    for (int64_t i = 0; i < steps; ++i) {
        bool decelerate = phase == 3;
        if (phase == 1) {
            if (done < half) {
                v += acc / v;
                period = 1000000 / v;
                if (v >= vmax) {
                    phase = 2;
                    down = steps - 4 - done;
                }
            } else {
                decelerate = true;
            }
        } else if (phase == 2 && done >= down) {
            decelerate = true;
        }
        if (decelerate) {
            phase = 3;
            // The floor keeps the last steps at the start rate when the way down has more steps
            // than the way up.
            v = std::max(v - acc / v, vmin);
            period = 1000000 / v;
        }
        ++done;
        sum += period;
    }
    return sum;
}

TEST_F(MachineTest, AngleArcsWalkTheirQuadrant) {
    // The end points x0, y0 and x1, y1 are offsets from the centre without sign; the quadrant
    // supplies the signs. In "q3 centre ahead" the offset 10000, 0 counts as -10000, 0, so a start
    // at 20000, 20000 puts the centre at 30000, 20000. A points value of 0 means the count is not
    // checked.
    struct Case {
        const char* name;
        std::array<int32_t, 3> start;
        int radius, x0, y0, x1, y1;
        uint8_t quadrant;
        bool reached;
        std::array<int32_t, 3> end;
        std::array<double, 2> centre;
        size_t points;
    };
    const Case cases[] = {
        {"q1 counter-clockwise", {10000, 0, 0}, 10000, 10000, 0, 0, 10000, 1, true,
         {0, 10000, 0}, {0, 0}, 520},
        {"q1 clockwise", {0, 10000, 0}, 10000, 0, 10000, 10000, 0, 1, true,
         {10000, 0, 0}, {0, 0}, 520},
        {"q3 centre ahead", {20000, 20000, 5}, 10000, 10000, 0, 0, 10000, 3, true,
         {30000, 10000, 5}, {30000, 20000}, 520},
        {"q2 small", {1000, 1000, 0}, 20, 0, 20, 20, 0, 2, true, {980, 980, 0}, {1000, 980}, 21},
        {"runs into the X home limit", {0, 0, 0}, 20000, 20000, 0, 0, 20000, 1, false,
         {-10351, 0, 0}, {-20000, 0}, 0},
        {"no quadrant 0", {0, 0, 0}, 10000, 10000, 0, 0, 10000, 0, false, {0, 0, 0}, {0, 0}, 0},
        {"no quadrant 5", {0, 0, 0}, 10000, 10000, 0, 0, 10000, 5, false, {0, 0, 0}, {0, 0}, 0},
        {"radius 0", {0, 0, 0}, 0, 0, 0, 0, 0, 1, false, {0, 0, 0}, {0, 0}, 0},
    };
    InstallWithoutThread();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPosition(c.start[0], c.start[1], c.start[2]);
        Recorder r;
        r.Attach();
        const uint64_t t0 = NowMs();
        // The first argument is false even for the clockwise row; there the direction follows from
        // the order of the end points.
        EXPECT_EQ(S::SimArc_Ex(false, c.radius, c.x0, c.y0, c.x1, c.y1, 3000, 0, c.quadrant),
                  c.reached);
        // Holds for the refused and the cut-off arcs too, so a caller waiting for the end of
        // motion is not left hanging.
        EXPECT_TRUE(S::sim_InPosition);
        if (c.points) {
            EXPECT_EQ(r.points.size(), c.points);
        }
        if (c.reached) {
            EXPECT_EQ(Position(), c.end);
            for (const auto& p : r.points)
                ASSERT_NEAR(std::hypot(p[0] - c.centre[0], p[1] - c.centre[1]), c.radius, 1.0)
                    << p[0] << "," << p[1];
            // The travel time of the walked chords at 3000 steps/s.
            double length = 0;
            // The recorded points leave out the start, so the first chord has to be measured from
            // it.
            std::array<int32_t, 3> prev = c.start;
            for (const auto& p : r.points) {
                length += std::hypot(p[0] - prev[0], p[1] - prev[1]);
                prev = p;
            }
            // 3000 steps/s is 3 steps per millisecond, and being the start rate it involves no
            // ramp.
            EXPECT_NEAR(static_cast<double>(NowMs() - t0), length / 3.0, 2.0);
        } else if (r.points.empty()) {
            EXPECT_EQ(Position(), c.start) << "nothing stepped";
        } else {
            EXPECT_EQ(S::sim_X.load(), c.end[0]);
            EXPECT_EQ(S::Sim_ReadInputs(), 15) << "stopped one step beyond the limit";
        }
    }
}

TEST_F(MachineTest, LineTimeIsTheSumOfItsRampPeriods) {
    InstallWithoutThread();
    const int64_t expectedUs = RampPeriodSum(10000, 40000);
    // Checks the model itself against a fixed figure, so that a mistake in it is not taken for one
    // in the simulator.
    EXPECT_NEAR(expectedUs / 1e6, 0.334, 0.01);
    const uint64_t t0 = NowMs();
    S::SimMove_Integer(10000, 0, 0, 40000, 0, false);
    EXPECT_EQ(S::sim_X, 10000);
    EXPECT_NEAR(static_cast<double>(NowMs() - t0), expectedUs / 1000.0, 1.0);
}

TEST_F(MachineTest, ConstantSpeedLinesFollowTheFeedOverride) {
    InstallWithoutThread();
    uint64_t t0 = NowMs();
    S::SimMove_Integer(100, 0, 0, 2000, 0, false);
    // 2000 steps/s lies below the start rate, so there is no ramp: 100 steps of 500 µs take 50 ms.
    EXPECT_NEAR((NowMs() - t0) / 1000.0, 0.0500, 0.001);

    S::Sim_SetFeedOverride(400);
    // Both overrides in this test fit 100 minus the value divided by 16: 400 gives 75, and -240
    // gives 115.
    EXPECT_EQ(S::sim_feedspeedoverride_pct, 75);
    t0 = NowMs();
    S::SimMove_Integer(0, 0, 0, 2000, 0, false);
    EXPECT_NEAR((NowMs() - t0) / 1000.0, 0.0666, 0.001);

    // Never faster than the start rate: at 3000 steps/s an override of
    // -240 (115 %) keeps the start rate's period.
    S::Sim_SetFeedOverride(-240);
    EXPECT_EQ(S::sim_feedspeedoverride_pct, 115);
    t0 = NowMs();
    S::SimMove_Integer(300, 0, 0, 3000, 0, false);
    // 300 steps of 333 µs. Had the 115 % taken effect, the move would last only about 87 ms.
    EXPECT_NEAR((NowMs() - t0) / 1000.0, 0.0999, 0.001);
}

TEST_F(MachineTest, SlowRatesRunAtTheirTrueSpeed) {
    InstallWithoutThread();
    // 5 steps/s: a 200,000 µs period that a 16-bit period could not hold.
    const uint64_t t0 = NowMs();
    S::SimMove_Integer(10, 0, 0, 5, 0, false);
    // Ten periods of 200 ms, each a whole number of milliseconds, so the time can be compared
    // exactly.
    EXPECT_EQ(NowMs() - t0, 2000u);
}

} // namespace
} // namespace meridal::test
