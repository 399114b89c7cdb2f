// Canned cycles: the bodies, the three planes, L repeats, G98/G99, kept values
// and the caps on one block's work.

#include "InterpCases.h"

namespace meridal::test {
namespace {

// Runs each table row as its own test. The class adds no state, because RunLineCase builds a new
// InterpHarness for every row and does all the checking. A row gives its starting position and
// modes as setup, then the cycle lines, and states the result code, the canonical calls in order
// and the state left behind. A new cycle case therefore needs only a row in the table below, with
// no new test body.
class InterpCycle : public ::testing::TestWithParam<LineCase> {};

// gtest expands this into one test per LineCase and takes the test's name from CaseName. Row names
// must therefore be unique in the table and hold only letters, digits and underscores.
TEST_P(InterpCycle, Case) {
    // The ASSERT_EQ on a setup line only returns from RunLineCase, not from this body, so a
    // statement added after this call would still run when setup has failed. The trace is cleared
    // after setup, so the G0 move to Z5 never appears in an expected trace.
    RunLineCase(GetParam());
}

// Millimetres, continuous path mode in force (restored after each cycle), at Z5.
const std::vector<std::string> kZ5 = {"G21 F100 G64 G99 G0 X0 Y0 Z5"};
// Differs from kZ5 only in G98 in place of G99, so the last retract goes back to the Z held before
// the cycle. With R1 the same G81 line ends at Z5 here and at Z1 with kZ5. G81StartsBelowR shows
// the limit: from Z0.5 the tool is first raised to R, and it ends at Z1, not at 0.5.
const std::vector<std::string> kZ5Old = {"G21 F100 G64 G98 G0 X0 Y0 Z5"};
// G84, G86, G87 and G88 need the spindle turning, and the same kind of line run from kZ5 gives
// their spindle errors. M3 is traced during setup and then cleared, so a START_SPINDLE_CLOCKWISE
// in an expected trace is the cycle's own restart after it stopped the spindle.
const std::vector<std::string> kZ5Spindle = {"G21 F100 G64 G99 M3 G0 X0 Y0 Z5"};

// This has to be a macro and not a constant, because the expected traces are built by joining
// adjacent string literals. Its place in a trace matters: a tool that starts below R is raised to
// R before the mode changes. That is why the YZ and XZ cases have one traverse ahead of it: X or Y
// starts at 0 and R is 1.
#define EXACT "SET_MOTION_CONTROL_MODE(2, 0.0000)\n"
// Comes once per block, after the last move: three repeats from L3 share one pair, while the two
// lines of G82KeepsDwell give a pair each, hence RESTORE followed by EXACT in the middle. A cycle
// that fails part way does not reach it, so the trace of G84SpindleStopped ends after the move to
// R.
#define RESTORE "SET_MOTION_CONTROL_MODE(3, 0.0000)\n"

// Some numbers in the rows are derived. G83Pecks goes down by Q0.4 to -0.4 and -0.8, and the third
// peck is cut short at the bottom, -1. Each re-entry stops 0.254 above the last depth: -0.4 +
// 0.254 = -0.146. PeckCap asks for 100 / 0.0001, a million pecks. PeckBelowDoubleSpacing asks for
// only about 10000, but doubles near 2000 lie about 2.3e-13 apart, so subtracting 1e-13 rounds
// back to the same depth and a loop stepping that way would not advance.
INSTANTIATE_TEST_SUITE_P(
    Lines, InterpCycle,
    ::testing::Values(
        LineCase{"G81RetractToR",
                 kZ5,
                 {"G81 X1 Y1 Z-2 R1"},
                 INTERP_OK,
                 EXACT "STRAIGHT_TRAVERSE(1.0000, 1.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 1.0000, 1.0000)\n"
                       "STRAIGHT_FEED(1.0000, 1.0000, -2.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 1.0000, 1.0000)\n" RESTORE,
                 [](setup_struct& s) {
                     // The tool started at Z5, so 1.0 shows that G99 left it at the R plane and
                     // that the stored position follows the last traced move.
                     EXPECT_EQ(s.current_z, 1.0);
                     // Motion modes are stored as ten times the G number, so G81 is 810. The mode
                     // outlives the block, which lets a later line with axis words alone repeat
                     // the cycle, as X2 does in G82KeepsDwell. After G80 the same X2 is refused.
                     EXPECT_EQ(s.motion_mode, 810);
                 }},
        LineCase{"G81RetractToOldZ",
                 kZ5Old,
                 {"G81 X1 Y1 Z-2 R1"},
                 INTERP_OK,
                 EXACT "STRAIGHT_TRAVERSE(1.0000, 1.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 1.0000, 1.0000)\n"
                       "STRAIGHT_FEED(1.0000, 1.0000, -2.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 1.0000, 5.0000)\n" RESTORE,
                 [](setup_struct& s) { EXPECT_EQ(s.current_z, 5.0); }},
        LineCase{"G81StartsBelowR",
                 {"G21 F100 G64 G98 G0 X0 Y0 Z0.5"},
                 {"G81 X1 Y1 Z-2 R1"},
                 INTERP_OK,
                 "STRAIGHT_TRAVERSE(0.0000, 0.0000, 1.0000)\n" EXACT
                 "STRAIGHT_TRAVERSE(1.0000, 1.0000, 1.0000)\n"
                 "STRAIGHT_FEED(1.0000, 1.0000, -2.0000)\n"
                 "STRAIGHT_TRAVERSE(1.0000, 1.0000, 1.0000)\n" RESTORE},
        LineCase{"IncrementalRepeats",
                 kZ5,
                 {"G91 G81 X10 Z-3 R-2 L3"},
                 INTERP_OK,
                 EXACT "STRAIGHT_TRAVERSE(10.0000, 0.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(10.0000, 0.0000, 3.0000)\n"
                       "STRAIGHT_FEED(10.0000, 0.0000, 0.0000)\n"
                       "STRAIGHT_TRAVERSE(10.0000, 0.0000, 3.0000)\n"
                       "STRAIGHT_TRAVERSE(20.0000, 0.0000, 3.0000)\n"
                       "STRAIGHT_FEED(20.0000, 0.0000, 0.0000)\n"
                       "STRAIGHT_TRAVERSE(20.0000, 0.0000, 3.0000)\n"
                       "STRAIGHT_TRAVERSE(30.0000, 0.0000, 3.0000)\n"
                       "STRAIGHT_FEED(30.0000, 0.0000, 0.0000)\n"
                       "STRAIGHT_TRAVERSE(30.0000, 0.0000, 3.0000)\n" RESTORE,
                 [](setup_struct& s) {
                     // Under G91, X10 is added once per repeat: 10, 20, 30. R and Z are worked out
                     // once for the block: R-2 from Z5 gives 3, and Z-3 from that R gives 0.
                     // Applying R again for each hole would lower the clear plane to 1 on the
                     // second one.
                     EXPECT_EQ(s.current_x, 30.0);
                     // The stored count is still the L word as given, so the repeats must not use
                     // this field as their countdown.
                     EXPECT_EQ(s.cycle_l, 3);
                 }},
        LineCase{"G83Pecks",
                 kZ5,
                 {"G83 Z-1 R0 Q0.4"},
                 INTERP_OK,
                 EXACT "STRAIGHT_TRAVERSE(0.0000, 0.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(0.0000, 0.0000, 0.0000)\n"
                       "STRAIGHT_FEED(0.0000, 0.0000, -0.4000)\n"
                       "STRAIGHT_TRAVERSE(0.0000, 0.0000, 0.0000)\n"
                       "STRAIGHT_TRAVERSE(0.0000, 0.0000, -0.1460)\n"
                       "STRAIGHT_FEED(0.0000, 0.0000, -0.8000)\n"
                       "STRAIGHT_TRAVERSE(0.0000, 0.0000, 0.0000)\n"
                       "STRAIGHT_TRAVERSE(0.0000, 0.0000, -0.5460)\n"
                       "STRAIGHT_FEED(0.0000, 0.0000, -1.0000)\n"
                       "STRAIGHT_TRAVERSE(0.0000, 0.0000, 0.0000)\n" RESTORE},
        LineCase{"G83ZeroQ", kZ5, {"G83 Z-1 R0 Q0"}, NCE_NEGATIVE_OR_ZERO_Q_VALUE_USED, nullptr},
        LineCase{"G83WithoutQ", kZ5, {"G83 Z-1 R0"}, NCE_Q_WORD_MISSING_WITH_G83, nullptr},
        LineCase{
            "G82WithoutP", kZ5, {"G82 X1 Z-1 R1"}, NCE_DWELL_TIME_P_WORD_MISSING_WITH_G82, nullptr},
        LineCase{"G82KeepsDwell",
                 kZ5,
                 {"G82 X1 Z-1 R1 P0.5", "X2"},
                 INTERP_OK,
                 EXACT "STRAIGHT_TRAVERSE(1.0000, 0.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 0.0000, 1.0000)\n"
                       "STRAIGHT_FEED(1.0000, 0.0000, -1.0000)\n"
                       "DWELL(0.5000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 0.0000, 1.0000)\n" RESTORE EXACT
                       "STRAIGHT_TRAVERSE(2.0000, 0.0000, 1.0000)\n"
                       "STRAIGHT_FEED(2.0000, 0.0000, -1.0000)\n"
                       "DWELL(0.5000)\n"
                       "STRAIGHT_TRAVERSE(2.0000, 0.0000, 1.0000)\n" RESTORE},
        LineCase{"BottomAboveR", kZ5, {"G81 X0 Z2 R1"}, NCE_R_LESS_THAN_Z_IN_CYCLE_IN_XY_PLANE, ""},
        LineCase{"RMissing", kZ5, {"G81 X0 Z-1"}, NCE_R_CLEARANCE_PLANE_UNSPECIFIED_IN_CYCLE, ""},
        LineCase{
            "ZMissing", kZ5, {"G81 X0 R1"}, NCE_Z_VALUE_UNSPECIFIED_IN_XY_PLANE_CANNED_CYCLE, ""},
        LineCase{"ZeroRepeats", kZ5, {"G81 X0 Z-1 R1 L0"}, NCE_CANNOT_DO_ZERO_REPEATS_OF_CYCLE, ""},
        LineCase{"RepeatCap", kZ5, {"G91 G81 X1 Z-1 R1 L200000"}, NCE_TOO_MANY_CYCLE_REPEATS, ""},
        LineCase{"RepeatCapEdge",
                 kZ5,
                 {"G91 G81 X0.001 Z-1 R-1 L100000"},
                 INTERP_OK,
                 nullptr,
                 [](setup_struct& s) { EXPECT_NEAR(s.current_x, 100.0, 1e-6); },
                 [](setup_struct&) { SetCanonTraceObserver(nullptr); }},
        LineCase{"PeckCap", kZ5, {"G83 Z-100 R0 Q0.0001"}, NCE_TOO_MANY_PECKS, nullptr},
        LineCase{"PeckBelowDoubleSpacing",
                 kZ5,
                 {"G83 Z[2000-10**-9] R2000 Q[10**-13]"},
                 NCE_TOO_MANY_PECKS,
                 nullptr},
        LineCase{"G84PositionsOnly",
                 kZ5Spindle,
                 {"G84 X1 Z-1 R1"},
                 INTERP_OK,
                 EXACT "STRAIGHT_TRAVERSE(1.0000, 0.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 0.0000, 1.0000)\n" RESTORE},
        LineCase{"G84OldZGoesToClear",
                 {"G21 F100 G64 G98 M3 G0 X0 Y0 Z5"},
                 {"G84 X1 Z-1 R1"},
                 INTERP_OK,
                 EXACT "STRAIGHT_TRAVERSE(1.0000, 0.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 0.0000, 1.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 0.0000, 5.0000)\n" RESTORE,
                 [](setup_struct& s) { EXPECT_EQ(s.current_z, 5.0); }},
        LineCase{"G84SpindleStopped",
                 kZ5,
                 {"G84 X1 Z-1 R1"},
                 NCE_SPINDLE_NOT_TURNING_CLOCKWISE_IN_G84,
                 EXACT "STRAIGHT_TRAVERSE(1.0000, 0.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 0.0000, 1.0000)\n"},
        LineCase{"G85",
                 kZ5,
                 {"G85 X1 Z-1 R1"},
                 INTERP_OK,
                 EXACT "STRAIGHT_TRAVERSE(1.0000, 0.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 0.0000, 1.0000)\n"
                       "STRAIGHT_FEED(1.0000, 0.0000, -1.0000)\n"
                       "STRAIGHT_FEED(1.0000, 0.0000, 1.0000)\n" RESTORE},
        LineCase{"G86",
                 kZ5Spindle,
                 {"G86 X1 Z-1 R1 P2"},
                 INTERP_OK,
                 EXACT "STRAIGHT_TRAVERSE(1.0000, 0.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 0.0000, 1.0000)\n"
                       "STRAIGHT_FEED(1.0000, 0.0000, -1.0000)\n"
                       "DWELL(2.0000)\n"
                       "STOP_SPINDLE_TURNING()\n"
                       "STRAIGHT_TRAVERSE(1.0000, 0.0000, 1.0000)\n"
                       "START_SPINDLE_CLOCKWISE()\n" RESTORE},
        LineCase{"G86SpindleStopped",
                 kZ5,
                 {"G86 X1 Z-1 R1 P2"},
                 NCE_SPINDLE_NOT_TURNING_IN_G86,
                 nullptr},
        LineCase{"G87",
                 kZ5Spindle,
                 {"G87 X1 Y1 Z-2 R1 I0.5 J0 K0"},
                 INTERP_OK,
                 nullptr,
                 [](setup_struct& s) {
                     // This row compares no trace, so the end position has to show that the
                     // sideways shift was undone. With I0.5 still applied, X would be 1.5.
                     EXPECT_EQ(s.current_x, 1.0);
                     // G99 is in force, so the cycle ends at R1, neither at the bottom, -2, nor at
                     // the starting Z5.
                     EXPECT_EQ(s.current_z, 1.0);
                     EXPECT_EQ(s.cycle_i, 0.5);
                 }},
        LineCase{"G87WithoutI",
                 kZ5Spindle,
                 {"G87 X1 Z-2 R1 J0 K0"},
                 NCE_I_WORD_MISSING_WITH_G87,
                 nullptr},
        LineCase{"G87SpindleStopped",
                 kZ5,
                 {"G87 X1 Z-2 R1 I1 J0 K0"},
                 NCE_SPINDLE_NOT_TURNING_IN_G87,
                 nullptr},
        LineCase{"G88",
                 kZ5Spindle,
                 {"G88 X1 Z-1 R1 P1"},
                 INTERP_OK,
                 EXACT "STRAIGHT_TRAVERSE(1.0000, 0.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 0.0000, 1.0000)\n"
                       "STRAIGHT_FEED(1.0000, 0.0000, -1.0000)\n"
                       "DWELL(1.0000)\n"
                       "STOP_SPINDLE_TURNING()\n"
                       "PROGRAM_STOP()\n"
                       "START_SPINDLE_CLOCKWISE()\n" RESTORE},
        LineCase{"G88SpindleStopped",
                 kZ5,
                 {"G88 X1 Z-1 R1 P1"},
                 NCE_SPINDLE_NOT_TURNING_IN_G88,
                 nullptr},
        LineCase{"G89",
                 kZ5,
                 {"G89 X1 Z-1 R1 P1"},
                 INTERP_OK,
                 EXACT "STRAIGHT_TRAVERSE(1.0000, 0.0000, 5.0000)\n"
                       "STRAIGHT_TRAVERSE(1.0000, 0.0000, 1.0000)\n"
                       "STRAIGHT_FEED(1.0000, 0.0000, -1.0000)\n"
                       "DWELL(1.0000)\n"
                       "STRAIGHT_FEED(1.0000, 0.0000, 1.0000)\n" RESTORE},
        LineCase{"YzPlane",
                 kZ5,
                 {"G19 G81 Y1 Z1 X-1 R1"},
                 INTERP_OK,
                 "SELECT_PLANE(2)\n"
                 "STRAIGHT_TRAVERSE(1.0000, 0.0000, 5.0000)\n" EXACT
                 "STRAIGHT_TRAVERSE(1.0000, 1.0000, 1.0000)\n"
                 "STRAIGHT_FEED(-1.0000, 1.0000, 1.0000)\n"
                 "STRAIGHT_TRAVERSE(1.0000, 1.0000, 1.0000)\n" RESTORE},
        LineCase{"XzPlane",
                 kZ5,
                 {"G18 G81 Z1 X1 Y-1 R1"},
                 INTERP_OK,
                 "SELECT_PLANE(3)\n"
                 "STRAIGHT_TRAVERSE(0.0000, 1.0000, 5.0000)\n" EXACT
                 "STRAIGHT_TRAVERSE(1.0000, 1.0000, 1.0000)\n"
                 "STRAIGHT_FEED(1.0000, -1.0000, 1.0000)\n"
                 "STRAIGHT_TRAVERSE(1.0000, 1.0000, 1.0000)\n" RESTORE},
        LineCase{"YzMissingX",
                 kZ5,
                 {"G19 G81 Y1 R1"},
                 NCE_X_VALUE_UNSPECIFIED_IN_YZ_PLANE_CANNED_CYCLE,
                 nullptr},
        LineCase{"XzBottomAboveR",
                 kZ5,
                 {"G18 G81 X1 Y2 R1"},
                 NCE_R_LESS_THAN_Y_IN_CYCLE_IN_XZ_PLANE,
                 nullptr},
        LineCase{"G80EndsCycle",
                 kZ5,
                 {"G81 X1 Z-1 R1", "G80", "X2"},
                 NCE_CANNOT_USE_AXIS_VALUES_WITHOUT_A_G_CODE_THAT_USES_THEM,
                 nullptr},
        LineCase{"CycleWithG92",
                 kZ5,
                 {"G81 G92 X1 Z-1 R1"},
                 NCE_CANNOT_USE_TWO_G_CODES_THAT_BOTH_USE_AXIS_VALUES,
                 ""}),
    CaseName);

} // namespace
} // namespace meridal::test
