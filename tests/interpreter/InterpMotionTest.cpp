// Straight and arc motion, cutter radius compensation and inverse-time feeds.

#include <cmath>

#include "InterpCases.h"

namespace meridal::test {
namespace {

// Feeds G-code lines for straight moves, arcs and cutter compensation to the interpreter and
// compares the status and the canonical calls with a table. An entry holds a name, setup lines,
// the lines under test, the status and the trace; some add a function that checks the state
// afterwards and one that prepares it. The traces hold only calls of the lines under test, so the
// USE_LENGTH_UNITS call of a setup line does not appear.
class InterpMotion : public ::testing::TestWithParam<LineCase> {};

// The test names come from CaseName, and gtest accepts only distinct names made of letters, digits
// and underscores, which binds any case added to the table.
TEST_P(InterpMotion, Case) {
    RunLineCase(GetParam());
}

// A tool of 2 mm diameter in entry 1: compensation radius 1.
void ToolOfDiameter2(setup_struct& s) {
    // The cases select this entry with D1. At radius 1 the move of 0.5 in CompGouging is too
    // short, and CompFirstArcInside ends at X9, one inside the programmed X10.
    s.tool_table[1].diameter = 2.0;
}

// The feed matters as much as the origin: G1 and G2 are refused at feed zero, as ArcZeroFeed and
// G1ZeroFeed show with setups that leave F out. Under G93 this F100 does not count and the line
// needs its own F word. Arc centres and path lengths in the table follow from the start at zero.
const std::vector<std::string> kMm = {"G21 F100 G0 X0 Y0 Z0"};
// Half the chord to X10 is 5, so in inches R4.999 is 0.001 short and refused, while R4.9996 is
// 0.0004 short and accepted. In millimetres 0.0005 passes and 0.01 does not.
const std::vector<std::string> kInch = {"G20 F100 G0 X0 Y0 Z0"};

// An R arc has its centre beside the middle of the chord: for X10 R10 that is X5 and sqrt(100 -
// 25) = 8.6603 to one side, chosen by the sign of R. Under G93 the feed is path length times F:
// X10 F2 gives 20, and 10 * 0.001 = 0.01 is raised to 0.1. The first compensated move ends where a
// line from the start touches the circle of radius 1 round X10: 99 / 10 = 9.9 and sqrt(99) / 10 =
// 0.9950.
INSTANTIATE_TEST_SUITE_P(
    Lines, InterpMotion,
    ::testing::Values(
        LineCase{"HalfCircleR", kMm, {"G2 X10 Y0 R5"}, INTERP_OK,
                 "ARC_FEED(10.0000, 0.0000, 5.0000, -0.0000, -1, 0.0000)\n"},
        LineCase{"RShortWithinMmTolerance", kMm, {"G2 X10 Y0 R4.9995"}, INTERP_OK,
                 "ARC_FEED(10.0000, 0.0000, 5.0000, -0.0000, -1, 0.0000)\n"},
        LineCase{"RTooShortMm", kMm, {"G2 X10 Y0 R4.99"}, NCE_ARC_RADIUS_TOO_SMALL_TO_REACH_END_POINT,
                 ""},
        LineCase{"RShortBeyondInchTolerance", kInch, {"G2 X10 Y0 R4.999"},
                 NCE_ARC_RADIUS_TOO_SMALL_TO_REACH_END_POINT, ""},
        LineCase{"RShortWithinInchTolerance", kInch, {"G2 X10 Y0 R4.9996"}, INTERP_OK, nullptr},
        LineCase{"PositiveRShortArc", kMm, {"G2 X10 Y0 R10"}, INTERP_OK,
                 "ARC_FEED(10.0000, 0.0000, 5.0000, -8.6603, -1, 0.0000)\n"},
        LineCase{"NegativeRLongArc", kMm, {"G2 X10 Y0 R-10"}, INTERP_OK,
                 "ARC_FEED(10.0000, 0.0000, 5.0000, 8.6603, -1, 0.0000)\n"},
        LineCase{"RArcToStart", kMm, {"G2 X0 Y0 R5"}, NCE_CURRENT_POINT_SAME_AS_END_POINT_OF_ARC, ""},
        LineCase{"IOnlySetsJZero", kMm, {"G2 X2 Y0 I1"}, INTERP_OK,
                 "ARC_FEED(2.0000, 0.0000, 1.0000, 0.0000, -1, 0.0000)\n"},
        LineCase{"RadiiDiffer", kMm, {"G2 X2 Y0 I1.1"},
                 NCE_RADIUS_TO_END_OF_ARC_DIFFERS_FROM_RADIUS_TO_START, ""},
        LineCase{"ZeroRadius", kMm, {"G2 X2 Y0 I0"}, NCE_ZERO_RADIUS_ARC, ""},
        LineCase{"CounterClockwiseHelix", kMm, {"G3 X0 Y0 Z-1 I5 J0"}, INTERP_OK,
                 "ARC_FEED(0.0000, 0.0000, 5.0000, 0.0000, 1, -1.0000)\n"},
        LineCase{"XzPlaneKOnly", kMm, {"G18 G2 X0 Z2 K1"}, INTERP_OK,
                 "SELECT_PLANE(3)\nARC_FEED(2.0000, 0.0000, 1.0000, 0.0000, -1, 0.0000)\n"},
        LineCase{"YzPlaneRArc", kMm, {"G19 G3 Y0 Z4 R2"}, INTERP_OK,
                 "SELECT_PLANE(2)\nARC_FEED(0.0000, 4.0000, -0.0000, 2.0000, 1, 0.0000)\n"},
        LineCase{"XzWithJ", kMm, {"G18 G2 X1 Z0 J1"}, NCE_J_WORD_GIVEN_FOR_ARC_IN_XZ_PLANE,
                 "SELECT_PLANE(3)\n"},
        LineCase{"XyWithK", kMm, {"G17 G2 X1 K1"}, NCE_K_WORD_GIVEN_FOR_ARC_IN_XY_PLANE,
                 "SELECT_PLANE(1)\n"},
        LineCase{"YzWithI", kMm, {"G19 G2 Y1 I1"}, NCE_I_WORD_GIVEN_FOR_ARC_IN_YZ_PLANE,
                 "SELECT_PLANE(2)\n"},
        LineCase{"ArcWithoutRIJK", kMm, {"G2 X1"}, NCE_R_I_J_K_WORDS_ALL_MISSING_FOR_ARC, ""},
        LineCase{"ArcMixedFormat", kMm, {"G2 X1 R1 I1"}, NCE_MIXED_RADIUS_IJK_FORMAT_FOR_ARC, ""},
        LineCase{"ArcXyWithoutXY", kMm, {"G2 Z1 R1"}, NCE_X_AND_Y_WORDS_MISSING_FOR_ARC_IN_XY_PLANE,
                 ""},
        LineCase{"ArcXzWithoutXZ", kMm, {"G18 G2 Y1 R1"},
                 NCE_X_AND_Z_WORDS_MISSING_FOR_ARC_IN_XZ_PLANE, "SELECT_PLANE(3)\n"},
        LineCase{"ArcYzWithoutYZ", kMm, {"G19 G2 X1 R1"},
                 NCE_Y_AND_Z_WORDS_MISSING_FOR_ARC_IN_YZ_PLANE, "SELECT_PLANE(2)\n"},
        LineCase{"ArcZeroFeed", {"G21 G0 X0 Y0"}, {"G2 X1 R1"},
                 NCE_CANNOT_MAKE_ARC_WITH_ZERO_FEED_RATE, ""},
        LineCase{"ArcInverseTimeWithoutF", kMm, {"G93 G2 X1 R1"},
                 NCE_F_WORD_MISSING_WITH_INVERSE_TIME_ARC_MOVE, ""},
        LineCase{"G1ZeroFeed", {"G21"}, {"G1 X1"}, NCE_CANNOT_DO_G1_WITH_ZERO_FEED_RATE, ""},
        LineCase{"InverseTimeWithoutF", kMm, {"G93 G1 X5"},
                 NCE_F_WORD_MISSING_WITH_INVERSE_TIME_G1_MOVE, ""},
        LineCase{"InverseTimeRate", kMm, {"G93 G1 X10 F2"}, INTERP_OK,
                 "SET_FEED_RATE(20.0000)\nSTRAIGHT_FEED(10.0000, 0.0000, 0.0000)\n",
                 [](setup_struct& s) { EXPECT_EQ(s.feed_rate, 20.0); }},
        LineCase{"InverseTimeFloor", kMm, {"G93 G1 X10 F0.001"}, INTERP_OK,
                 "SET_FEED_RATE(0.1000)\nSTRAIGHT_FEED(10.0000, 0.0000, 0.0000)\n"},
        LineCase{"InverseTimeArcRate", kMm, {"G93 G2 X10 Y0 R5 F1"}, INTERP_OK,
                 "SET_FEED_RATE(15.7080)\nARC_FEED(10.0000, 0.0000, 5.0000, -0.0000, -1, 0.0000)\n"},
        LineCase{"G33SynchronisedFeed", kMm, {"G33 X1 K1.5"}, INTERP_OK,
                 "START_SPEED_FEED_SYNCH(1.5000)\nSTRAIGHT_FEED(1.0000, 0.0000, 0.0000)\n"
                 "STOP_SPEED_FEED_SYNCH()\n"},
        LineCase{"IncrementalMoves", kMm, {"G91 G1 X1 Y2", "X1"}, INTERP_OK,
                 "STRAIGHT_FEED(1.0000, 2.0000, 0.0000)\nSTRAIGHT_FEED(2.0000, 2.0000, 0.0000)\n"},
        LineCase{"CompWithClearedTableUncompensated", kMm, {"G41 D1", "G1 X10"}, INTERP_OK,
                 "STRAIGHT_FEED(10.0000, 0.0000, 0.0000)\n",
                 [](setup_struct& s) {
                     // The cleared tool table gives radius 0, so the move ends exactly at X10, yet
                     // compensation counts as on.
                     EXPECT_EQ(s.cutter_comp_side, INTERP_COMP_LEFT);
                     // Even at radius 0 the mode blocks a change of plane. This relies on G41
                     // still being in force after the case's lines.
                     EXPECT_EQ(interp.execute("G18"), NCE_CANNOT_USE_XZ_PLANE_WITH_CUTTER_RADIUS_COMP);
                 }},
        LineCase{"CompOutsideXy", {"G18"}, {"G41"}, NCE_CANNOT_TURN_CUTTER_RADIUS_COMP_ON_OUT_OF_XY_PLANE,
                 ""},
        LineCase{"CompTwice", {"G41"}, {"G42"}, NCE_CANNOT_TURN_CUTTER_RADIUS_COMP_ON_WHEN_ON, ""},
        LineCase{"CompGouging", kMm, {"G41 D1", "G1 X0.5"}, NCE_CUTTER_GOUGING_WITH_CUTTER_RADIUS_COMP,
                 "", nullptr, ToolOfDiameter2},
        LineCase{"CompFirstMoveTangent", kMm, {"G41 D1", "G1 X10"}, INTERP_OK,
                 "STRAIGHT_FEED(9.9000, 0.9950, 0.0000)\n",
                 [](setup_struct& s) {
                     // The programmed point is kept apart from the tool centre, which stands at
                     // 9.9, 0.9950. The next corner is worked out from it: in CompConvexCornerArc
                     // the linking arc is centred on 10, 0. G40 drops the point, so
                     // G40ForgetsProgrammedPoint goes on at Y0.9950.
                     EXPECT_EQ(s.program_x, 10.0);
                     EXPECT_EQ(s.program_y, 0.0);
                 },
                 ToolOfDiameter2},
        LineCase{"CompConcaveCorner", kMm, {"G41 D1", "G1 X10", "G1 Y10"},
                 NCE_CONCAVE_CORNER_WITH_CUTTER_RADIUS_COMP, "STRAIGHT_FEED(9.9000, 0.9950, 0.0000)\n",
                 nullptr, ToolOfDiameter2},
        LineCase{"CompConvexCornerArc", kMm, {"G41 D1", "G1 X10", "G1 Y-10"}, INTERP_OK,
                 "STRAIGHT_FEED(9.9000, 0.9950, 0.0000)\n"
                 "ARC_FEED(11.0000, 0.0000, 10.0000, 0.0000, -1, 0.0000)\n"
                 "STRAIGHT_FEED(11.0000, -10.0000, 0.0000)\n",
                 nullptr, ToolOfDiameter2},
        LineCase{"CompRightSide", kMm, {"G42 D1", "G1 X10", "G1 Y10"}, INTERP_OK,
                 "STRAIGHT_FEED(9.9000, -0.9950, 0.0000)\n"
                 "ARC_FEED(11.0000, 0.0000, 10.0000, 0.0000, 1, 0.0000)\n"
                 "STRAIGHT_FEED(11.0000, 10.0000, 0.0000)\n",
                 nullptr, ToolOfDiameter2},
        LineCase{"CompG53Refused", kMm, {"G41 D1", "G53 G1 X10"},
                 NCE_CANNOT_USE_G53_WITH_CUTTER_RADIUS_COMP, "", nullptr, ToolOfDiameter2},
        LineCase{"CompFirstArcInside", {"G21 F100 G0 X1 Y0 Z0"}, {"G41 D1", "G3 X10 Y0 I4"},
                 INTERP_OK, "ARC_FEED(9.0000, 0.0000, 5.0000, 0.0000, 1, 0.0000)\n",
                 [](setup_struct& s) {
                     // Left of a counter-clockwise arc: the tool runs inside, at radius 4.
                     EXPECT_NEAR(std::hypot(s.current_x - 5.0, s.current_y), 4.0, 1e-9);
                 },
                 ToolOfDiameter2},
        LineCase{"CompArcTooTight", kMm, {"G41 D1", "G1 X10", "G3 X10 Y1 R0.5"},
                 NCE_TOOL_RADIUS_NOT_LESS_THAN_ARC_RADIUS_WITH_COMP, nullptr, nullptr,
                 ToolOfDiameter2},
        LineCase{"CompFirstRArcUnreachable", kMm, {"G41 D1", "G3 X10 Y0 R5"},
                 NCE_RADIUS_TOO_SMALL_TO_REACH_END_POINT, "", nullptr, ToolOfDiameter2},
        LineCase{"G40ForgetsProgrammedPoint", kMm, {"G41 D1", "G1 X10", "G40", "G1 X20"}, INTERP_OK,
                 "STRAIGHT_FEED(9.9000, 0.9950, 0.0000)\nSTRAIGHT_FEED(20.0000, 0.9950, 0.0000)\n",
                 nullptr, ToolOfDiameter2}),
    CaseName);

} // namespace
} // namespace meridal::test
