// Block preparation and execution: motion inference, block checks, order of
// execution and the modal groups other than motion.

#include "InterpCases.h"

namespace meridal::test {
namespace {

// Runs short G-code programs through the interpreter, one LineCase per test. A case gives a name,
// setup lines, the lines under test, the status expected from them, the text of the canonical
// calls they should emit, and sometimes a check on the interpreter's setup_struct. The expected
// text covers only the lines under test, so calls made by the setup lines do not appear in it. An
// empty text means that no call may come out, as for lines refused before anything runs. The final
// checks may execute further lines, to show what state the tested lines left behind.
class InterpBlock : public ::testing::TestWithParam<LineCase> {};

TEST_P(InterpBlock, Case) {
    RunLineCase(GetParam());
}

// The order of calls in an expected text is the order of execution, not of the words on the line:
// in ExecutionOrder the feed rate comes before the spindle start, and the move comes last. A
// failure part way keeps what already ran, so ErrorKeepsEarlierSteps still sees the spindle start.
// Coordinates in the text have the offsets applied in reverse where G53 is used: with an X offset
// of 3, G53 X1 gives 1 - 3 = -2. Output bit numbers round halves away from zero, so P-2.5 clears
// bit -3.
INSTANTIATE_TEST_SUITE_P(
    Lines, InterpBlock,
    ::testing::Values(
        LineCase{"MessageBeforeMove",
                 {"G21 F10"},
                 {"G1 X1 (Msg, Hello)"},
                 INTERP_OK,
                 "MESSAGE_MSG( Hello)\nSTRAIGHT_FEED(1.0000, 0.0000, 0.0000)\n"},
        LineCase{"MsgAnyCase", {}, {"(MSG,Tool 2)"}, INTERP_OK, "MESSAGE_MSG(Tool 2)\n"},
        LineCase{
            "MsgWithoutCommaIsComment", {}, {"(msg Hello)"}, INTERP_OK, "COMMENT(msg Hello)\n"},
        LineCase{"TwoGroup1CodesRefused",
                 {},
                 {"G0 X1 G1 Y2"},
                 NCE_TWO_G_CODES_USED_FROM_SAME_MODAL_GROUP,
                 ""},
        LineCase{"G80WithG0Moves",
                 {"G21"},
                 {"G80 G0 X1"},
                 INTERP_OK,
                 "STRAIGHT_TRAVERSE(1.0000, 0.0000, 0.0000)\n"},
        LineCase{"AxisAfterG80",
                 {"G80"},
                 {"X5"},
                 NCE_CANNOT_USE_AXIS_VALUES_WITHOUT_A_G_CODE_THAT_USES_THEM,
                 ""},
        LineCase{"AxisWithG80", {}, {"G80 X5"}, NCE_CANNOT_USE_AXIS_VALUES_WITH_G80, ""},
        LineCase{"AxisAfterG1Feeds",
                 {"G21 F10 G1 X1"},
                 {"X5"},
                 INTERP_OK,
                 "STRAIGHT_FEED(5.0000, 0.0000, 0.0000)\n"},
        LineCase{"MotionWithG92",
                 {},
                 {"G1 G92 X1"},
                 NCE_CANNOT_USE_TWO_G_CODES_THAT_BOTH_USE_AXIS_VALUES,
                 ""},
        LineCase{"ArcWithoutAxes", {"F10"}, {"G2"}, NCE_ALL_AXES_MISSING_WITH_MOTION_CODE, ""},
        LineCase{"G92Alone", {}, {"G92"}, NCE_ALL_AXES_MISSING_WITH_G92, ""},
        LineCase{"G92X0",
                 {"G21 G0 X3 Y4"},
                 {"G92 X0"},
                 INTERP_OK,
                 "SET_ORIGIN_OFFSETS(3.0000, 0.0000, 0.0000)\n",
                 [](setup_struct& s) {
                     // G92 renames the current point without moving: X was 3 and is now called 0,
                     // so the offset becomes 3 - 0 = 3.
                     EXPECT_EQ(s.current_x, 0.0);
                     // Y is not on the G92 line, so it keeps its value and its offset stays zero.
                     EXPECT_EQ(s.current_y, 4.0);
                     // Parameter 5211 keeps the X offset in millimetres whatever the active units;
                     // the next case, in inches, stores an offset of 1 as 25.4.
                     EXPECT_EQ(s.parameters[5211], 3.0);
                 }},
        LineCase{"G92InInchWritesMillimetres",
                 {"G20 G0 X1"},
                 {"G92 X0"},
                 INTERP_OK,
                 nullptr,
                 [](setup_struct& s) { EXPECT_NEAR(s.parameters[5211], 25.4, 1e-12); }},
        LineCase{"G92Point1ClearsParameters",
                 {"G21 G0 X3", "G92 X0"},
                 {"G92.1"},
                 INTERP_OK,
                 "SET_ORIGIN_OFFSETS(0.0000, 0.0000, 0.0000)\n",
                 [](setup_struct& s) {
                     // Dropping the offset gives the point its old name back, 0 + 3 = 3.
                     EXPECT_EQ(s.current_x, 3.0);
                     // G92.1 also zeroes the stored offset. G92.2 in the next case leaves it
                     // stored, which is what lets G92.3 bring the 3 back.
                     EXPECT_EQ(s.parameters[5211], 0.0);
                 }},
        LineCase{"G92Point2KeepsParametersAndPoint3Restores",
                 {"G21 G0 X3", "G92 X0", "G92.2"},
                 {"G92.3"},
                 INTERP_OK,
                 "SET_ORIGIN_OFFSETS(3.0000, 0.0000, 0.0000)\n",
                 [](setup_struct& s) { EXPECT_EQ(s.current_x, 0.0); }},
        LineCase{"G10P1Point00005",
                 {"G21"},
                 {"G10 L2 P1.00005 X1"},
                 INTERP_OK,
                 nullptr,
                 [](setup_struct& s) { EXPECT_EQ(s.parameters[5221], 1.0); }},
        LineCase{"G10ActiveSystem",
                 {"G21 G54 G0 X5"},
                 {"G10 L2 P1 X1 Z2"},
                 INTERP_OK,
                 "SET_ORIGIN_OFFSETS(1.0000, 0.0000, 2.0000)\n",
                 [](setup_struct& s) {
                     // System 1 is active, so changing its origin takes effect at once: the tool
                     // stays put and X reads 5 - 1 = 4.
                     EXPECT_EQ(s.current_x, 4.0);
                     // Z was 0 and its origin moves to 2, hence 0 - 2 = -2.
                     EXPECT_EQ(s.current_z, -2.0);
                 }},
        LineCase{"G10P1Point5", {}, {"G10 L2 P1.5 X1"}, NCE_P_VALUE_NOT_AN_INTEGER_WITH_G10_L2, ""},
        LineCase{"G10P10", {}, {"G10 L2 P10 X1"}, NCE_P_VALUE_OUT_OF_RANGE_WITH_G10_L2, ""},
        LineCase{"G10HugeP", {}, {"G10 L2 P[10**12] X1"}, NCE_P_VALUE_OUT_OF_RANGE_WITH_G10_L2, ""},
        LineCase{"G10WithoutL2", {}, {"G10 L1 P1 X1"}, NCE_LINE_WITH_G10_DOES_NOT_HAVE_L2, ""},
        LineCase{"G54SwitchReadsParameters",
                 {"G21 G10 L2 P2 X10 Y20", "G54 G0 X1 Y1"},
                 {"G55"},
                 INTERP_OK,
                 "SET_ORIGIN_OFFSETS(10.0000, 20.0000, 0.0000)\n",
                 [](setup_struct& s) {
                     // The position is re-expressed from the G54 origin at 0 to the G55 origin at
                     // 10, so X goes from 1 to 1 - 10 = -9, and Y likewise from 1 to 1 - 20 = -19.
                     EXPECT_EQ(s.current_x, -9.0);
                     EXPECT_EQ(s.current_y, -19.0);
                     // Parameter 5220 records the number of the active coordinate system; G55 is
                     // the second.
                     EXPECT_EQ(s.parameters[5220], 2.0);
                 }},
        LineCase{"G53Incremental", {"G91"}, {"G53 G0 X0"}, NCE_CANNOT_USE_G53_INCREMENTAL, ""},
        LineCase{"G53WithG90",
                 {"G21 G91"},
                 {"G53 G0 G90 X0"},
                 INTERP_OK,
                 "STRAIGHT_TRAVERSE(0.0000, 0.0000, 0.0000)\n"},
        LineCase{"G53WithOffsets",
                 {"G21 G0 X3", "G92 X0"},
                 {"G53 G0 X1"},
                 INTERP_OK,
                 "STRAIGHT_TRAVERSE(-2.0000, 0.0000, 0.0000)\n"},
        LineCase{"G53WithArc", {"F10"}, {"G53 G2 X1 R1"}, NCE_MUST_USE_G0_OR_G1_WITH_G53, ""},
        LineCase{"MCodeOrder",
                 {},
                 {"M3 M7 M8 M48 M62 P3"},
                 INTERP_OK,
                 "SET_MOTION_OUTPUT_BIT(3)\nSTART_SPINDLE_CLOCKWISE()\nMIST_ON()\nFLOOD_ON()\n"
                 "ENABLE_FEED_OVERRIDE()\nENABLE_SPEED_OVERRIDE()\n"},
        LineCase{"FiveMCodes", {}, {"M3 M8 M48 M62 M0 P1"}, NCE_TOO_MANY_M_CODES_ON_LINE, ""},
        LineCase{
            "OutputBitsRoundHalfAway", {}, {"M65 P-2.5"}, INTERP_OK, "CLEAR_AUX_OUTPUT_BIT(-3)\n"},
        LineCase{"UserMCodeFailsAtExecution", {}, {"M100"}, NCE_UNKNOWN_M_CODE_USED, ""},
        LineCase{"CoolantOffAndOverridesOff",
                 {"M7 M8"},
                 {"M9 M49"},
                 INTERP_OK,
                 "MIST_OFF()\nFLOOD_OFF()\nDISABLE_FEED_OVERRIDE()\nDISABLE_SPEED_OVERRIDE()\n"},
        LineCase{"ToolSelectAndChange",
                 {},
                 {"T3 M6"},
                 INTERP_OK,
                 "SELECT_TOOL(3)\nCHANGE_TOOL(3)\n",
                 [](setup_struct& s) {
                     // The tool word runs before M6 on the same line, so the change already uses
                     // slot 3.
                     EXPECT_EQ(s.current_slot, 3);
                     EXPECT_EQ(s.spindle_turning, INTERP_SPINDLE_STOPPED);
                 }},
        LineCase{"ToolAboveMaximum", {}, {"T129"}, NCE_SELECTED_TOOL_SLOT_NUMBER_TOO_LARGE, ""},
        LineCase{"ExecutionOrder",
                 {"G21"},
                 {"(c) G94 F5 S100 T2 M3 G4 P1 G17 G0 X1"},
                 INTERP_OK,
                 "COMMENT(c)\nSET_FEED_RATE(5.0000)\nSET_SPINDLE_SPEED(100.0000)\nSELECT_TOOL(2)\n"
                 "START_SPINDLE_CLOCKWISE()\nDWELL(1.0000)\nSELECT_PLANE(1)\n"
                 "STRAIGHT_TRAVERSE(1.0000, 0.0000, 0.0000)\n"},
        LineCase{"ErrorKeepsEarlierSteps",
                 {"F10"},
                 {"M3 G2 X1"},
                 NCE_R_I_J_K_WORDS_ALL_MISSING_FOR_ARC,
                 "START_SPINDLE_CLOCKWISE()\n"},
        LineCase{"M2LeavesSpindleAndCoolant",
                 {"G21 M3 M8 G91 G93 G18 G0 X1"},
                 {"M2"},
                 INTERP_EXIT,
                 "SET_ORIGIN_OFFSETS(0.0000, 0.0000, 0.0000)\nSELECT_PLANE(1)\n"
                 "ENABLE_FEED_OVERRIDE()\nENABLE_SPEED_OVERRIDE()\nPROGRAM_END()\n",
                 [](setup_struct& s) {
                     // Ending the program emits no spindle or coolant call, so the state must go
                     // on showing both as M3 and M8 left them.
                     EXPECT_EQ(s.spindle_turning, INTERP_SPINDLE_CLOCKWISE);
                     EXPECT_EQ(s.flood, 1);
                     // The setup line chose G91, G93 and G0; the program end has to put back
                     // absolute distances, feed per minute and a feed motion, so that the next
                     // program does not inherit them.
                     EXPECT_EQ(s.distance_mode, INTERP_DISTANCE_ABSOLUTE);
                     EXPECT_EQ(s.feed_mode, INTERP_FEED_UNITS_PER_MINUTE);
                     // Motion codes are stored as ten times the G number, so 10 is G1, not the G0
                     // of the setup line.
                     EXPECT_EQ(s.motion_mode, 10);
                     // No line so far has set a feed rate, so one is given before the feed move
                     // below.
                     EXPECT_EQ(interp.execute("F10"), INTERP_OK);
                     // An axis word alone is accepted because a motion mode is active; after G80
                     // the same kind of line is refused, as AxisAfterG80 shows. It also shows that
                     // lines can still be executed after INTERP_EXIT.
                     EXPECT_EQ(interp.execute("X1"), INTERP_OK);
                 }},
        LineCase{"M30PalletShuttle",
                 {"M48"},
                 {"M30"},
                 INTERP_EXIT,
                 "SET_ORIGIN_OFFSETS(0.0000, 0.0000, 0.0000)\nPALLET_SHUTTLE()\nPROGRAM_END()\n"},
        LineCase{"M60", {}, {"M60"}, INTERP_OK, "PALLET_SHUTTLE()\nPROGRAM_STOP()\n"},
        LineCase{"M1", {}, {"M1"}, INTERP_OK, "OPTIONAL_PROGRAM_STOP()\n"},
        LineCase{"ProbeZeroFeed", {}, {"G38.2 Z-1"}, NCE_CANNOT_PROBE_WITH_ZERO_FEED_RATE, ""},
        LineCase{"ProbeTooClose",
                 {"G21 F10"},
                 {"G38.2 Z-0.2"},
                 NCE_START_POINT_TOO_CLOSE_TO_PROBE_POINT,
                 ""},
        LineCase{"ProbeInverseTime",
                 {"G93"},
                 {"G38.2 Z-1 F1"},
                 NCE_CANNOT_PROBE_IN_INVERSE_TIME_FEED_MODE,
                 ""},
        LineCase{"Probe",
                 {"G21 F10"},
                 {"G38.2 Z-1"},
                 INTERP_EXECUTE_FINISH,
                 "TURN_PROBE_ON()\nSTRAIGHT_PROBE(0.0000, 0.0000, -1.0000)\nTURN_PROBE_OFF()\n",
                 [](setup_struct& s) {
                     // The probe block returns INTERP_EXECUTE_FINISH and leaves this flag raised,
                     // marking a probe result that is still to be taken up.
                     EXPECT_EQ(s.probe_flag, 1);
                     // The next executed line takes up the result and lowers the flag, whatever
                     // else that line does.
                     EXPECT_EQ(interp.execute("G0 X1"), INTERP_OK);
                     // The check sees the change because s refers to the interpreter's live state,
                     // not to a snapshot.
                     EXPECT_EQ(s.probe_flag, 0);
                 }},
        LineCase{"ProbeEndsWhereTheMoveEnds",
                 {"G21 F10 G0 X1 Y2 Z3"},
                 {"G38.2 X4 Z-1"},
                 INTERP_EXECUTE_FINISH,
                 "TURN_PROBE_ON()\nSTRAIGHT_PROBE(4.0000, 2.0000, -1.0000)\nTURN_PROBE_OFF()\n",
                 [](setup_struct& s) {
                     // Offline nothing is probed: the move runs to its end,
                     // and the next incremental move starts there.
                     EXPECT_EQ(interp.execute("G91 G1 X1"), INTERP_OK);
                     // The probe ended at X4, so the step of 1 gives 5; had the position stayed at
                     // the starting X1, it would give 2.
                     EXPECT_EQ(s.current_x, 5.0);
                     // The probe line has no Y word, so Y stays at the 2 of the setup move.
                     EXPECT_EQ(s.current_y, 2.0);
                     EXPECT_EQ(s.current_z, -1.0);
                     // Parameters 5061 to 5063 hold the point where the probe ended, so X stays 4
                     // here although the later move has taken the tool to 5.
                     EXPECT_EQ(s.parameters[5061], 4.0);
                     EXPECT_EQ(s.parameters[5062], 2.0);
                     EXPECT_EQ(s.parameters[5063], -1.0);
                 }},
        LineCase{"G20TwiceScalesOnce",
                 {"G21 G0 X25.4"},
                 {"G20", "G20"},
                 INTERP_OK,
                 "USE_LENGTH_UNITS(1)\nUSE_LENGTH_UNITS(1)\n",
                 [](setup_struct& s) { EXPECT_NEAR(s.current_x, 1.0, 1e-12); }},
        LineCase{"G43WithoutH", {}, {"G43"}, NCE_OFFSET_INDEX_MISSING, ""},
        LineCase{"G43H1", {}, {"G43 H1"}, INTERP_OK, "USE_TOOL_LENGTH_OFFSET(0.0000)\n"},
        LineCase{"G49", {}, {"G49"}, INTERP_OK, "USE_TOOL_LENGTH_OFFSET(0.0000)\n"},
        LineCase{"G4WithoutP", {}, {"G4"}, NCE_DWELL_TIME_MISSING_WITH_G4, ""},
        LineCase{"G64Tolerance",
                 {},
                 {"G64 P0.01", "G64 P-1", "G61", "G61.1"},
                 INTERP_OK,
                 "SET_MOTION_CONTROL_MODE(3, 0.0100)\nSET_MOTION_CONTROL_MODE(3, 0.0000)\n"
                 "SET_MOTION_CONTROL_MODE(2, 0.0000)\nSET_MOTION_CONTROL_MODE(1, 0.0000)\n"},
        LineCase{"G28HomesThroughPoint",
                 {"G21 G0 X5 Y5 Z5"},
                 {"G28 Z10"},
                 INTERP_OK,
                 "STRAIGHT_TRAVERSE(5.0000, 5.0000, 10.0000)\n"
                 "STRAIGHT_TRAVERSE(0.0000, 0.0000, 0.0000)\n"},
        LineCase{"DWithoutComp", {}, {"D1"}, NCE_D_WORD_WITH_NO_G41_OR_G42, ""},
        LineCase{"HWithoutG43", {}, {"H1"}, NCE_H_WORD_WITH_NO_G43, ""},
        LineCase{
            "IWithoutArc", {"F1"}, {"G1 X1 I1"}, NCE_I_WORD_WITH_NO_G2_OR_G3_OR_G87_TO_USE_IT, ""},
        LineCase{
            "JWithoutArc", {"F1"}, {"G1 X1 J1"}, NCE_J_WORD_WITH_NO_G2_OR_G3_OR_G87_TO_USE_IT, ""},
        LineCase{
            "KWithoutArc", {"F1"}, {"G1 X1 K1"}, NCE_K_WORD_WITH_NO_G2_OR_G3_OR_G87_TO_USE_IT, ""},
        LineCase{"G33WithoutK", {}, {"G33 X1"}, NCE_K_WORD_MISSING_WITH_G33, ""},
        LineCase{"G33WithF", {}, {"G33 X1 K1 F1"}, NCE_F_WORD_USED_WITH_G33, ""},
        LineCase{"LWithoutCycle", {"F1"}, {"G1 X1 L2"}, NCE_L_WORD_WITH_NO_CANNED_CYCLE_OR_G10, ""},
        LineCase{"PWithoutUser",
                 {"F1"},
                 {"G1 X1 P2"},
                 NCE_P_WORD_WITH_NO_G4_G10_G64_G82_G86_G88_G89,
                 ""},
        LineCase{"QWithoutG83", {"F1"}, {"G1 X1 Q2"}, NCE_Q_WORD_WITH_NO_G83, ""},
        LineCase{"RWithoutUser", {"F1"}, {"G1 X1 R2"}, NCE_R_WORD_WITH_NO_G_CODE_THAT_USES_IT, ""},
        LineCase{"AInCycle", {}, {"G81 X1 Z-1 R1 A1"}, NCE_CANNOT_PUT_AN_A_IN_CANNED_CYCLE, ""},
        LineCase{"AAloneInKeptCycle",
                 {"G21 F100 G0 Z5", "G81 X1 Z-1 R1"},
                 {"A1"},
                 NCE_CANNOT_PUT_AN_A_IN_CANNED_CYCLE,
                 ""},
        LineCase{"BAloneInKeptCycle",
                 {"G21 F100 G0 Z5", "G82 X1 Z-1 R1 P1"},
                 {"B1"},
                 NCE_CANNOT_PUT_A_B_IN_CANNED_CYCLE,
                 ""},
        LineCase{"CWithXInKeptCycle",
                 {"G21 F100 G0 Z5", "G81 X1 Z-1 R1"},
                 {"X2 C1"},
                 NCE_CANNOT_PUT_A_C_IN_CANNED_CYCLE,
                 ""},
        LineCase{"AAfterG80",
                 {"G21 F100 G0 Z5", "G81 X1 Z-1 R1", "G80"},
                 {"G0 A1"},
                 INTERP_OK,
                 "STRAIGHT_TRAVERSE(1.0000, 0.0000, 1.0000)\n"},
        LineCase{
            "CompBlocksPlaneUnitsOffsets",
            {"G41 D1"},
            {"G18"},
            NCE_CANNOT_USE_XZ_PLANE_WITH_CUTTER_RADIUS_COMP,
            "",
            [](setup_struct&) {
                // Compensation from the setup line is still on. A refused line does not cancel it,
                // so each line up to G40 meets the same obstacle and must fail with the code for
                // its own reason.
                EXPECT_EQ(interp.execute("G19"), NCE_CANNOT_USE_YZ_PLANE_WITH_CUTTER_RADIUS_COMP);
                EXPECT_EQ(interp.execute("G20"), NCE_CANNOT_CHANGE_UNITS_WITH_CUTTER_RADIUS_COMP);
                // Axis offsets are refused as well, although the line is valid on its own, as the
                // G92X0 case shows.
                EXPECT_EQ(interp.execute("G92 X0"),
                          NCE_CANNOT_CHANGE_AXIS_OFFSETS_WITH_CUTTER_RADIUS_COMP);
                EXPECT_EQ(interp.execute("G28"), NCE_CANNOT_USE_G28_OR_G30_WITH_CUTTER_RADIUS_COMP);
                // The F word gives a feed rate, so the zero-feed refusal seen in ProbeZeroFeed
                // cannot be what stops this probe.
                EXPECT_EQ(interp.execute("G38.2 X1 F1"),
                          NCE_CANNOT_PROBE_WITH_CUTTER_RADIUS_COMP_ON);
                // Only after this line is compensation off, so the refusals above have to come
                // first.
                EXPECT_EQ(interp.execute("G40"), INTERP_OK);
                // The same G18 that was refused as the tested line now passes, which ties the
                // refusal to compensation alone.
                EXPECT_EQ(interp.execute("G18"), INTERP_OK);
            }}),
    CaseName);

} // namespace
} // namespace meridal::test
