/*
 * Runs small programs through the driver and checks what comes out. The file tests write a
 * program, pass it to Load and compare the records and extents it returns with LastLoadResult and
 * LastLoadLine, which describe the latest load. The line tests open a session with InitGCode_Line,
 * feed it single lines and look at the shared state in Interp::_setup and Canon(), so the order of
 * their calls matters. The remaining tests cover operator messages, task modes, the tool table and
 * the ini file.
 */
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/interpreter/DriverFixture.h"

namespace meridal::test::driver_test {
namespace {

struct Extents {
    // Least X, greatest X, least Y, greatest Y, then the X and Y of one point of the path.
    std::array<double, 6> v{};
};

struct LoadResult {
    bool ok = false;
    std::unique_ptr<Tarray> records;
    Extents extents;
};

// Inch values pass through millimetres on their way to the records.
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want) {
    // ASSERT leaves only this helper, not the calling test; it keeps the loop from indexing past
    // the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << "item " << i;
}

LoadResult Load(const std::string& path) {
    LoadResult out;
    Tarray* records = nullptr;
    auto& e = out.extents.v;
    out.ok = LoadGCode(path.c_str(), &records, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
    // The array belongs to the caller from here on. It is taken over after a failed load too,
    // because the records read before an error are still handed out.
    out.records.reset(records);
    return out;
}

struct LoadCase {
    const char* name;
    const char* text;
    bool ok;
    // A negative number stands for any error: the test then asks only for a result of at least
    // INTERP_MIN_ERROR.
    int lastResult;
    std::vector<double> feedXs;
};

TEST_F(DriverTest, LoadingStopsAtTheRightPlace) {
    // M2 and a closing percent line both count as a proper end, with different results. A file
    // that just runs out fails, yet its feed to X1 is still in the records.
    const std::vector<LoadCase> cases = {
        {"program end stops loading", "G20\nG1 F10 X1 Y1\nM2\nG1 X5\n", true, INTERP_EXIT, {1.0}},
        {"closing percent line", "%\nG20\nG1 F10 X1\nG1 X2\n%\n", true, INTERP_ENDFILE, {1.0, 2.0}},
        {"end of file without a program end", "G20\nG1 F10 X1\n", false, -1, {1.0}},
        {"unknown G code keeps the records before it",
         "G20\nG1 F10 X1\nG77 X2\nG1 X3\n",
         false,
         -1,
         {1.0}},
        // Block-delete lines are passed over: the rest of the program loads.
        {"block delete on the third line",
         "G20\nG1 F10 X1\n/G1 X5\nG1 X2\nG1 X3\nM2\n",
         true,
         INTERP_EXIT,
         {1.0, 2.0, 3.0}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, and nothing is reset in between, so a load also has
        // to cope with the state the case before it left.
        const LoadResult r = Load(Write("p.ngc", c.text));
        EXPECT_EQ(r.ok, c.ok);
        ASSERT_NE(r.records, nullptr);
        ExpectNear(FeedXs(r.records.get()), c.feedXs);
        if (c.lastResult >= 0)
            EXPECT_EQ(LastLoadResult(), c.lastResult);
        else
            EXPECT_GE(LastLoadResult(), INTERP_MIN_ERROR);
        EXPECT_EQ(emcStatus, nullptr);
    }
}

// The rapids reach X-3 and Y5, but only feed moves count towards the extents, so all six values
// must come back as plain zeros.
TEST_F(DriverTest, ProgramWithoutFeedMovesHasZeroExtents) {
    const LoadResult r = Load(Write("rapid.ngc", "G20\nG0 X1 Y2\nG0 X-3 Y5 Z1\nM2\n"));
    EXPECT_TRUE(r.ok);
    for (double v : r.extents.v)
        EXPECT_EQ(v, 0.0);
}

TEST_F(DriverTest, SecondLoadReportsOnlyItsOwnExtents) {
    const LoadResult first = Load(Write("a.ngc", "G20\nG1 F10 X-5 Y-5\nG1 X10 Y10\nM2\n"));
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.extents.v[0], -5.0);
    ResetCanonForTest();
    ResetInterpForTest();
    const LoadResult second = Load(Write("b.ngc", "G20\nG0 X1 Y1\nG1 F10 X2 Y3\nG1 X1.5 Y2\nM2\n"));
    ASSERT_TRUE(second.ok);
    // The rapid to X1 Y1 does not count, nor does the feed's start there. The feeds end at X2 Y3
    // and X1.5 Y2, so X runs from 1.5 to 2 and Y from 2 to 3, and the point is X1.5 Y2. Limits
    // kept from the first program would show as -5 or 10.
    const std::array<double, 6> want = {1.5, 2.0, 2.0, 3.0, 1.5, 2.0};
    ExpectNear({second.extents.v.begin(), second.extents.v.end()}, {want.begin(), want.end()});
}

TEST_F(DriverTest, FailedOpenLeavesTheNextLoadWorking) {
    const std::string good = Write("good.ngc", "G20\nG1 F10 X1\nM30\n");
    const std::vector<std::string> bad = {
        Write("blank.ngc", "\n   \n\n"),          // no line at all (81)
        (dir_ / "missing.ngc").string(),          // cannot be opened
        Write("long.ngc", std::string(400, 'G')), // a first line too long (67)
        dir_.string(),                            // a folder
    };
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        const LoadResult r = Load(path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(emcStatus, nullptr); // the status record is not left behind
        // A good load follows each bad one, so every kind of failure is checked by itself for what
        // it leaves behind.
        const LoadResult next = Load(good);
        EXPECT_TRUE(next.ok);
        EXPECT_EQ(FeedXs(next.records.get()), std::vector<double>{1.0});
    }
}

// A line too long is named by its line wherever it stands, the first one
// that opening the program reads included.
TEST_F(DriverTest, ALineTooLongNamesItsLine) {
    const std::string tooLong = "G0X" + std::string(300, '1') + "\n";
    // Lines count from 1, and blank lines and the percent line count too: two blank lines put the
    // long one at 3.
    const struct {
        const char* name;
        std::string text;
        int line;
    } cases[] = {
        {"first", tooLong + "M2\n", 1},
        {"after blank lines", "\n  \n" + tooLong + "M2\n", 3},
        {"second", "G21\n" + tooLong + "M2\n", 2},
        {"after a percent line", "%\n" + tooLong + "M2\n%\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Load(Write("long.ngc", c.text)).ok);
        EXPECT_EQ(LastLoadResult(), NCE_COMMAND_TOO_LONG);
        EXPECT_EQ(LastLoadLine(), c.line);
    }
    // A file that cannot be opened has no line to name.
    EXPECT_FALSE(Load((dir_ / "missing.ngc").string()).ok);
    EXPECT_EQ(LastLoadLine(), 0);
}

TEST_F(DriverTest, BinaryFileFailsWithoutCrash) {
    std::string bytes;
    // 131 is odd, so the bytes run through all 256 values, zero and line ends included, before
    // they repeat. The content is the same on every run, so a failure can be repeated.
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    const LoadResult r = Load(Write("bin.ngc", bytes));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(Load(Write("good.ngc", "G20\nG1 F10 X1\nM30\n")).ok);
}

TEST_F(DriverTest, UnknownCodeHalfwayThroughALargeFile) {
    std::string text = "G20\nG1 F10\n";
    for (int i = 2; i < 100000; ++i) {
        if (i == 50000)
            text += "G77 X1\n";
        else
            text += "X" + std::to_string(i % 50) + "\n";
    }
    const LoadResult r = Load(Write("big.ngc", text));
    EXPECT_FALSE(r.ok);
    // Two lines stand before the loop and i starts at 2, so i is written on line i + 1: 50000
    // lands on 50001.
    EXPECT_EQ(LastLoadLine(), 50001);
    // The records of the lines before the bad one are handed out, none after.
    const std::vector<double> xs = FeedXs(r.records.get());
    // The values 2 to 49999 give 49998 feeds before the bad line, the last of them to 49999 % 50 =
    // 49.
    ASSERT_GE(xs.size(), 49998u);
    EXPECT_NEAR(xs.back(), 49.0, 1e-9);
}

// A whole program keeps its items alone, packed, with no records beside them
// (the keys run 1, 2, 3 ...); they read back in order, keyed by their place.
TEST_F(DriverTest, LoadedProgramKeepsItsItemsAlone) {
    std::string text = "G20\nG1 F10\n";
    for (int i = 0; i < 3000; ++i)
        text += "X" + std::to_string(i % 71) + " Y" + std::to_string(i % 13) + "\n";
    text += "M30\n";
    const LoadResult r = Load(Write("long.ngc", text));
    ASSERT_TRUE(r.ok);
    Tarray* records = r.records.get();
    ASSERT_NE(records, nullptr);
    EXPECT_TRUE(records->HasSequentialKeys());
    EXPECT_TRUE(records->IsPacked());
    const std::vector<double> xs = FeedXs(records);
    ASSERT_GE(xs.size(), 3000u);
    // 2999 is 42 x 71 + 17, so the last feed goes to X17.
    EXPECT_NEAR(xs.back(), 2999 % 71, 1e-9);
    ASSERT_GT(records->count, 0);
    // A key is the index plus one: the last of n items has key n, and looking up n gives index n -
    // 1.
    EXPECT_EQ(records->GetKey2(records->count - 1), static_cast<uint64_t>(records->count));
    EXPECT_EQ(records->Find2(static_cast<uint64_t>(records->count)), records->count - 1);
}

TEST_F(DriverTest, LineByLineWithNullArrayGetsAFreshOne) {
    Tarray* records = nullptr;
    ASSERT_TRUE(InitGCode_Line(&records));
    ASSERT_NE(records, nullptr);
    delete records;
    // The driver makes a new array only for a null pointer; without this line it would be handed
    // the deleted one.
    records = nullptr;
    EXPECT_EQ(ProcessGCode_Line("G20 G1 F10 X1", 0, &records), INTERP_OK);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(FeedXs(records), std::vector<double>{1.0});
    // Lines append to the caller's array; an error leaves the next line working.
    EXPECT_GE(ProcessGCode_Line("G77", 1, &records), INTERP_MIN_ERROR);
    double e[6] = {};
    // The line names no G code: it is a feed because the G1 of the first line survives the
    // rejected G77.
    EXPECT_EQ(ProcessGCode_Line_Ex("X2 Y3", 2, &records, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]),
              INTERP_OK);
    ExpectNear(FeedXs(records), {1.0, 2.0});
    EXPECT_NEAR(e[1], 2.0, 1e-12);
    EXPECT_NEAR(e[3], 3.0, 1e-12);
    // Closing the session does not free the records; they stay with the caller, who deletes them
    // below.
    EXPECT_TRUE(UnInitGCode_Line());
    EXPECT_EQ(emcStatus, nullptr);
    delete records;
}

TEST_F(DriverTest, SetXYZSetsUnitsAndBothPoints) {
    Tarray* records = nullptr;
    InitGCode_Line(&records);
    // False is no failure here: the checks below find the position and units set.
    EXPECT_FALSE(Gcode_Interpreter_SetXYZ(1, 2, 3, true));
    double x = 0, y = 0, z = 0;
    EXPECT_TRUE(Gcode_Interpreter_GetXYZ(&x, &y, &z));
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 2.0);
    EXPECT_EQ(z, 3.0);
    int g[12];
    interp.active_g_codes(g);
    EXPECT_EQ(Interp::_setup.length_units, CANON_UNITS_INCHES);
    // The canon end point is kept in millimetres, so 1, 2 and 3 inches become 25.4, 50.8 and 76.2,
    // while GetXYZ gives back the inches. With the last argument false the values are millimetres
    // already and 4 stays 4.
    EXPECT_NEAR(Canon().endPosition[0], 25.4, 1e-12);
    EXPECT_NEAR(Canon().endPosition[1], 50.8, 1e-12);
    EXPECT_NEAR(Canon().endPosition[2], 76.2, 1e-12);
    Gcode_Interpreter_SetXYZ(4, 5, 6, false);
    EXPECT_EQ(Interp::_setup.length_units, CANON_UNITS_MM);
    EXPECT_EQ(Canon().endPosition[0], 4.0);
    delete records;
}

TEST_F(DriverTest, PushAndPopTheInterpreterState) {
    Tarray* records = nullptr;
    InitGCode_Line(&records);
    ProcessGCode_Line("G20 G91 G1 F10 X1", 0, &records);
    // A reference to the live state, so each check sees the latest values; anything to compare
    // with later has to be copied first, as the distance mode and X are.
    const setup_struct& s = Interp::_setup;
    // A pop without a push changes nothing.
    const int distance = s.distance_mode;
    const double currentX = s.current_x;
    Pop_Gcode_InterpreterState();
    EXPECT_EQ(s.distance_mode, distance);
    EXPECT_EQ(s.current_x, currentX);

    Push_Gcode_InterpreterState();
    // One line changes units, distance mode, motion, position and feed rate, so the pop has
    // something to restore in each of them. Motion mode 10 below is the G1 of the first line.
    ProcessGCode_Line("G21 G90 G0 X50 F300", 1, &records);
    EXPECT_EQ(s.length_units, CANON_UNITS_MM);
    // As with SetXYZ, false comes back although the state is restored.
    EXPECT_FALSE(Pop_Gcode_InterpreterState());
    EXPECT_EQ(s.length_units, CANON_UNITS_INCHES);
    EXPECT_EQ(s.distance_mode, INTERP_DISTANCE_INCREMENTAL);
    EXPECT_EQ(s.motion_mode, 10);
    EXPECT_EQ(s.current_x, currentX);
    EXPECT_EQ(s.feed_rate, 10.0);
    // The copy is used once.
    ProcessGCode_Line("G90", 2, &records);
    // A copy still held would bring back the incremental mode that was pushed.
    Pop_Gcode_InterpreterState();
    EXPECT_EQ(s.distance_mode, INTERP_DISTANCE_ABSOLUTE);
    delete records;
}

TEST_F(DriverTest, OperatorErrorText) {
    // A null format is refused. Code 0 gives the text alone, any other code such as 7 goes before
    // it in brackets.
    EXPECT_EQ(emcOperatorError(0, nullptr), -1);
    EXPECT_EQ(emcOperatorError(0, "%s", "Error G437"), 0);
    EXPECT_STREQ(LastOperatorError(), "Error G437");
    EXPECT_EQ(emcOperatorError(7, "x%d", 3), 0);
    EXPECT_STREQ(LastOperatorError(), "[7] x3");
    // The operator gets the interpreter's words with the code.
    emcTaskPlanReportError(NCE_UNABLE_TO_OPEN_FILE);
    // The number shown is the code plus 432, followed by a colon and the cause.
    EXPECT_EQ(std::string(LastOperatorError()),
              "Error G" + std::to_string(NCE_UNABLE_TO_OPEN_FILE + 432) + ": " +
                  InterpErrorCause(NCE_UNABLE_TO_OPEN_FILE).toStdString());
}

TEST_F(DriverTest, TaskModesAndStates) {
    EXPECT_EQ(emcTaskSetMode(1), 0);
    EXPECT_EQ(emcTaskSetMode(4), -1);
    EXPECT_EQ(emcTaskSetState(2), 0);
    EXPECT_EQ(emcTaskSetState(0), -1);
    EXPECT_EQ(emcTaskPlanSetWait(), 0);
    EXPECT_EQ(emcTaskPlanIsWait(), 1);
    emcTaskPlanClearWait();
    EXPECT_EQ(emcTaskPlanIsWait(), 0);
}

TEST_F(DriverTest, ToolTableFile) {
    // Slots are indexed by tool number, so 129 entries make 128 the last valid one.
    std::vector<CANON_TOOL_TABLE> table(129);
    EXPECT_EQ(loadToolTable((dir_ / "none.tbl").string().c_str(), table.data()), -1);
    EXPECT_EQ(loadToolTable(Write("empty.tbl", "").c_str(), table.data()), -1);
    // The first line is a heading. After it come slot, id, length and diameter: "1 5 1.5 0.125"
    // fills slot 1 with id 5. The unreadable line and slot 200, which lies beyond the table, do
    // not make the load fail, and slot 128 after them is still read.
    const std::string path =
        Write("t.tbl", "POC FMS LEN DIAM\n1 5 1.5 0.125\nbad line\n200 9 1 1\n128 7 -2 0.5\n");
    ASSERT_EQ(loadToolTable(path.c_str(), table.data()), 0);
    EXPECT_EQ(table[1].id, 5);
    EXPECT_EQ(table[1].length, 1.5);
    EXPECT_EQ(table[1].diameter, 0.125);
    EXPECT_EQ(table[128].id, 7);
    EXPECT_EQ(table[2].id, 0);
}

} // namespace
} // namespace meridal::test::driver_test

namespace meridal::test::driver_test {
namespace {

TEST_F(DriverTest, IniLoadSetsTheParameterFileName) {
    // The name is a global that outlives the test, so it is cleared before and after.
    _parameter_file_name.clear();
    EXPECT_EQ(interp.ini_load((dir_ / "none.ini").string().c_str()), -1);
    // The key counts only under [RS-274]. In another section the file still loads with 0, but the
    // name stays as it was.
    EXPECT_EQ(interp.ini_load(Write("m.ini", "[EMC]\nINFO_FILE = x\n").c_str()), 0);
    EXPECT_EQ(_parameter_file_name, "");
    // The two spaces after the value are trimmed off, as they would otherwise become part of the
    // file name.
    EXPECT_EQ(interp.ini_load(Write("m.ini", "[RS-274]\nINFO_FILE = params.var  \n").c_str()), 0);
    EXPECT_EQ(_parameter_file_name, "params.var");
    _parameter_file_name.clear();
}

} // namespace
} // namespace meridal::test::driver_test
