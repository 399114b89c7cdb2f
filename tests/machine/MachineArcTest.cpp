// Arcs of a program cut into quadrant commands, checked through the commands
// the dispatcher passes on (answered without the controller).

#include <cmath>
#include <random>

#include "machine/MachineArc.h"
#include "tests/machine/MachineTestUtil.h"

namespace S = Dodizoduvuvev;
using S::TRareDavERICommand;

namespace meridal::test {
namespace {

// Feeds arcs to Draw_Machine_Arc and checks the commands that reach the dispatcher. The fixture's
// observer stores each command together with the arc end held in last_arc_EndX and last_arc_EndY
// at that moment, and the tests read types, quadrants and coordinates from that list. Type 16 is a
// quadrant piece for direction 1, type 15 one for direction -1, and type 13 is a straight move.
// last_cmd_X, last_cmd_Y and last_cmd_Z carry over from one call to the next, so tests that depend
// on the starting reference set it before drawing.
struct Sent {
    TRareDavERICommand cmd;
    int32_t arcEndX, arcEndY; // absolute end of a quadrant piece
};

class MachineArcTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        Feed_RateSPS = 2000;
        EndSPS = 0;
        // The two end globals are copied during the dispatch because the next piece may overwrite
        // them. PieceStart and PieceEnd need the values that belong to this very command.
        SetDispatchObserver([this](const TRareDavERICommand& c) {
            sent.push_back({c, last_arc_EndX, last_arc_EndY});
            return 235;
        });
    }
    std::vector<int> Types() const {
        std::vector<int> t;
        for (const auto& s : sent)
            t.push_back(s.cmd.type);
        return t;
    }
    // Straight moves are skipped, so this list can be shorter than the one from Types().
    std::vector<int> Quadrants() const {
        std::vector<int> q;
        for (const auto& s : sent)
            if (s.cmd.type == 15 || s.cmd.type == 16)
                q.push_back(s.cmd.quadrant);
        return q;
    }
    std::vector<Sent> sent;
};

TEST_F(MachineArcTest, QuarterCircleIsOneQuadrantCommand) {
    Draw_Machine_Arc(0, 1, 0, 0, 1, 0, 0, false, 1, 0);
    ASSERT_EQ(sent.size(), 1u);
    const auto& c = sent[0].cmd;
    EXPECT_EQ(c.type, 16);
    EXPECT_EQ(c.quadrant, 1);
    // Start and end are distances from the centre in steps, at 10000 steps per inch: from (10000,
    // 0) to (0, 10000) with radius 10000.
    EXPECT_EQ((std::array{c.x, c.y, c.x2, c.y2, c.radius}),
              (std::array{10000, 0, 0, 10000, 10000}));
    EXPECT_EQ(c.rate, 2000);
    EXPECT_EQ(last_arc_EndX, 0);
    EXPECT_EQ(last_arc_EndY, 10000);
    EXPECT_EQ(last_cmd_X, 0) << "the slew reference follows the arc";
    EXPECT_EQ(last_cmd_Y, 10000);
}

TEST_F(MachineArcTest, Cases) {
    struct {
        const char* name;
        double x0, y0, x1, y1, cx, cy;
        // When both ends round to the same step, this flag separates a full circle from a tiny
        // arc: 0.5, 0 back to 0.5, 0 with true gives four quadrants, while an end 0.00001 inch
        // away with false gives one straight move.
        bool halfTurn;
        int direction;
        // A circle that starts inside a quadrant visits it twice: from 30 degrees the pieces are
        // 30 to 90, quadrants 2, 3 and 4, then 0 to 30, hence 1, 2, 3, 4, 1.
        std::vector<int> types, quadrants;
    } const rows[] = {
        {"three quarters clockwise", 1, 0, 0, 1, 0, 0, true, -1, {15, 15, 15}, {4, 3, 2}},
        {"half circle", 1, 0, -1, 0, 0, 0, true, 1, {16, 16}, {1, 2}},
        {"full circle from +X", 0.5, 0, 0.5, 0, 0, 0, true, 1, {16, 16, 16, 16}, {1, 2, 3, 4}},
        {"full circle from 30 degrees",
         0.5 * std::cos(M_PI / 6),
         0.5 * std::sin(M_PI / 6),
         0.5 * std::cos(M_PI / 6),
         0.5 * std::sin(M_PI / 6),
         0,
         0,
         true,
         1,
         {16, 16, 16, 16, 16},
         {1, 2, 3, 4, 1}},
        {"full circle of one step", 0.0001, 0, 0.0001, 0, 0, 0, true, 1, {13}, {}},
        {"large circle, ends within rounding",
         2,
         0,
         2.00000004,
         0,
         0,
         0,
         true,
         1,
         {16, 16, 16, 16},
         {1, 2, 3, 4}},
        // An arc shorter than a step is not a full circle.
        {"arc shorter than a step", 0.03937, 0, 0.03937, 0.00001, 0, 0, false, 1, {13}, {}},
        {"arc of radius one step", 0.0001, 0, 0, 0.0001, 0, 0, false, 1, {13}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        sent.clear();
        last_cmd_Z = 0;
        Draw_Machine_Arc(0, r.x0, r.y0, r.x1, r.y1, r.cx, r.cy, r.halfTurn, r.direction, 0);
        EXPECT_EQ(Types(), r.types);
        EXPECT_EQ(Quadrants(), r.quadrants);
    }
}

TEST_F(MachineArcTest, ArcShorterThanAStepGoesStraightToItsEnd) {
    // The end lies 0.1 step from the start in Y, which rounds to 0. The single line also carries
    // the Z target of 0.01 inch, 100 steps, so no separate Z move follows.
    Draw_Machine_Arc(0, 0.5, 0, 0.5, 0.00001, 0, 0, false, 1, 0.01);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd.type, 13);
    EXPECT_EQ((std::array{sent[0].cmd.x, sent[0].cmd.y, sent[0].cmd.z}),
              (std::array{5000, 0, 100}));
}

TEST_F(MachineArcTest, SliverNextToAQuadrantBoundaryIsAStraightLine) {
    // From 89.99 to 90.01 degrees on a 1 inch circle: neither piece changes
    // both coordinates after rounding.
    const double a0 = 89.99 * M_PI / 180, a1 = 90.01 * M_PI / 180;
    Draw_Machine_Arc(0, std::cos(a0), std::sin(a0), std::cos(a1), std::sin(a1), 0, 0, false, 1, 0);
    // The cosine of 89.99 degrees is 0.0001745, or 1.7 steps, so X goes 2, 0, -2 over the two
    // pieces while Y rounds to 10000 at each point.
    EXPECT_EQ(Types(), (std::vector<int>{13, 13}));
    EXPECT_EQ(sent.back().cmd.x, -2);
    EXPECT_EQ(sent.back().cmd.y, 10000);
}

TEST_F(MachineArcTest, HelicalArcEndsWithTheZMove) {
    last_cmd_Z = 0;
    Draw_Machine_Arc(0, 1, 0, 0, 1, 0, 0, false, 1, -0.01);
    ASSERT_EQ(Types(), (std::vector<int>{16, 13}));
    const auto& z = sent[1].cmd;
    EXPECT_EQ((std::array{z.x, z.y, z.z}), (std::array{0, 10000, -100}));
    EXPECT_EQ(z.rate, 2000);
    sent.clear();
    // The first call left last_cmd_Z at -100, the Z this arc ends on.
    Draw_Machine_Arc(0, 1, 0, 0, 1, 0, 0, false, 1, -0.01);
    EXPECT_EQ(Types(), (std::vector<int>{16})) << "Z already there: no extra move";
}

TEST_F(MachineArcTest, DegenerateInputsEndWithDefinedCommands) {
    const double huge = 1e12;
    Draw_Machine_Arc(0, 0, 0, 0, 0, 0, 0, true, 1, 0); // zero radius
    Draw_Machine_Arc(0, huge, 0, -huge, 0, 0, 0, true, 1, huge);
    Draw_Machine_Arc(0, huge, huge, -huge, -huge, 0, 0, false, -1, -huge);
    Draw_Machine_Arc(0, NAN, 0, 1, 0, 0, 0, false, 1, 0);
    // Six per call is the most expected: five quadrant pieces and a closing Z move. The
    // coordinates are not checked here, as 1e12 inch is far beyond what 32-bit steps can hold.
    EXPECT_LE(sent.size(), 4u * 6u);
    EXPECT_FALSE(sent.empty());
}

// Start of a quadrant piece in absolute steps, from its recorded end.
std::array<int64_t, 2> PieceStart(const Sent& s) {
    // Indexed by quadrant 1 to 4; entry 0 is a filler. A piece holds unsigned distances from the
    // centre, so the signs put them back on their side. For the quarter circle the end (0, 10000)
    // less (0, 10000) gives the centre (0, 0), and adding (10000, 0) gives the start.
    static constexpr int kSign[5][2] = {{0, 0}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const int* sg = kSign[s.cmd.quadrant];
    return {static_cast<int64_t>(s.arcEndX) - sg[0] * s.cmd.x2 + sg[0] * s.cmd.x,
            static_cast<int64_t>(s.arcEndY) - sg[1] * s.cmd.y2 + sg[1] * s.cmd.y};
}

// A straight move carries its absolute target, whereas a quadrant piece needs the end recorded at
// dispatch.
std::array<int64_t, 2> PieceEnd(const Sent& s) {
    if (s.cmd.type == 13)
        return {s.cmd.x, s.cmd.y};
    return {s.arcEndX, s.arcEndY};
}

bool Near(std::array<int64_t, 2> a, std::array<int64_t, 2> b, int64_t tol) {
    return std::llabs(a[0] - b[0]) <= tol && std::llabs(a[1] - b[1]) <= tol;
}

TEST_F(MachineArcTest, SeededArcsJoinUpAndReachTheirEnd) {
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 10000; ++i) {
        // Radius from one step to 5 inch, spread evenly over the magnitudes.
        const double r = 0.0001 * std::pow(50000.0, unit(rng));
        const double cx = unit(rng) * 10 - 5, cy = unit(rng) * 10 - 5;
        const double a0 = unit(rng) * 2 * M_PI, a1 = unit(rng) * 2 * M_PI;
        // Drawn independently of the angles, so the flag may disagree with the real sweep; the
        // pieces must join up even then.
        const bool halfTurn = unit(rng) < 0.5;
        const int direction = unit(rng) < 0.5 ? 1 : -1;
        const bool helical = unit(rng) < 0.5;
        const double x0 = cx + r * std::cos(a0), y0 = cy + r * std::sin(a0);
        const double x1 = cx + r * std::cos(a1), y1 = cy + r * std::sin(a1);
        const double z = helical ? -0.01 : 0;
        sent.clear();
        last_cmd_Z = 0;
        // The references are put at the arc's start, as if the previous command had ended there.
        last_cmd_X = InchToSteps(x0);
        last_cmd_Y = InchToSteps(y0);
        Draw_Machine_Arc(0, x0, y0, x1, y1, cx, cy, halfTurn, direction, z);
        SCOPED_TRACE(testing::Message() << "arc " << i << " r " << r << " from " << a0 << " to "
                                        << a1 << " half " << halfTurn << " dir " << direction);
        ASSERT_FALSE(sent.empty());
        ASSERT_LE(sent.size(), 6u);
        // Holds where the previous piece ended, so a gap between two pieces shows up at the piece
        // that causes it.
        std::array<int64_t, 2> at = {InchToSteps(x0), InchToSteps(y0)};
        for (const auto& s : sent) {
            if (s.cmd.type == 15 || s.cmd.type == 16)
                ASSERT_TRUE(Near(PieceStart(s), at, 1))
                    << "piece starts at " << PieceStart(s)[0] << "," << PieceStart(s)[1]
                    << " after " << at[0] << "," << at[1];
            else
                ASSERT_EQ(s.cmd.type, 13);
            at = PieceEnd(s);
        }
        ASSERT_TRUE(Near(at, {InchToSteps(x1), InchToSteps(y1)}, 1))
            << "ends at " << at[0] << "," << at[1];
        ASSERT_EQ(last_cmd_Z, InchToSteps(z)) << "the end Z is reached";
    }
}

} // namespace
} // namespace meridal::test
