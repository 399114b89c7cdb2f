// The canonical layer and the sink, driven by direct canonical calls: which
// records each call sequence leaves, with their keys, and the extents.

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CanonFixture.h"
#include "tests/foundation/LogCapture.h"

namespace meridal::test {
namespace {

// Far outside any real record value, so it can be recognised by an exact comparison.
constexpr double kNoCheck = 1e300;

// What one record must hold. Values past the end of the list, and a param or direction left unset,
// are not compared.
struct Expect {
    int32_t code;
    std::vector<double> values; // value[0..]; kNoCheck skips one
    std::optional<int32_t> param = std::nullopt;
    std::optional<int32_t> direction = std::nullopt;
};

// Left at its defaults it means that nothing was measured: both first-point flags still up and all
// limits at zero.
struct Extents {
    bool box = false; // check the box and smallest point
    double minX, maxX, minY, maxY, minCX, minCY;
    bool boxAtLeast = false; // box must contain [minX..maxX] x [minY..maxY]
};

// One case of the table. A null setup or more is skipped, and so are the extents when they are
// unset.
struct Row {
    const char* name;
    std::function<void()> setup; // its records are dropped before the calls
    std::function<void()> calls;
    std::vector<Expect> records;
    int32_t restCode = 0; // when set: at least one more record, all of this code
    std::optional<Extents> extents = std::nullopt;
    // For what the lists cannot express, such as the model's end position or the shape of an arc
    // made of many segments.
    std::function<void(const std::vector<Rec>&)> more = nullptr;
};

// The ASSERTs on the count come before the loop, so records are compared by index only when there
// are enough of them.
void ExpectRecords(const Row& row, const std::vector<Rec>& recs) {
    // Starting at 1 also shows that dropping the setup's records started the numbering afresh.
    for (size_t i = 0; i < recs.size(); ++i)
        EXPECT_EQ(recs[i].key, i + 1) << "keys run 1, 2, 3, ...";
    if (row.restCode == 0)
        ASSERT_EQ(recs.size(), row.records.size());
    else
        ASSERT_GT(recs.size(), row.records.size());
    for (size_t i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i + 1));
        const CMD_MERID_PARAMS_STRUCT& r = recs[i].r;
        EXPECT_EQ(r.reserved, 0);
        // Records beyond the listed ones are checked by code alone. This is reached only with
        // restCode set, since otherwise the counts are equal.
        if (i >= row.records.size()) {
            EXPECT_EQ(r.code, row.restCode);
            continue;
        }
        const Expect& e = row.records[i];
        EXPECT_EQ(r.code, e.code);
        for (size_t k = 0; k < e.values.size(); ++k) {
            if (e.values[k] != kNoCheck) {
                EXPECT_NEAR(r.value[k], e.values[k], 1e-9) << "value[" << k << "]";
            }
        }
        if (e.param) {
            EXPECT_EQ(r.param, *e.param);
        }
        if (e.direction) {
            EXPECT_EQ(r.direction, *e.direction);
        }
    }
}

// Compares the global extents with the row's. The box can be exact or a lower bound, but the
// smallest point is compared closely in both cases.
void ExpectExtents(const Extents& x) {
    if (!x.box) {
        EXPECT_TRUE(Merid_GCode_fFirstCoor);
        EXPECT_TRUE(Merid_GCode_fFirstCoorMin);
        EXPECT_EQ(Merid_GCode_min_x, 0.0);
        EXPECT_EQ(Merid_GCode_max_x, 0.0);
        EXPECT_EQ(Merid_GCode_min_y, 0.0);
        EXPECT_EQ(Merid_GCode_max_y, 0.0);
        EXPECT_EQ(Merid_GCode_min_cx, 0.0);
        EXPECT_EQ(Merid_GCode_min_cy, 0.0);
        return;
    }
    EXPECT_FALSE(Merid_GCode_fFirstCoor);
    EXPECT_FALSE(Merid_GCode_fFirstCoorMin);
    if (x.boxAtLeast) {
        // The slack of 1e-12 only absorbs rounding; the measured box may be larger but not
        // smaller.
        EXPECT_LE(Merid_GCode_min_x, x.minX + 1e-12);
        EXPECT_GE(Merid_GCode_max_x, x.maxX - 1e-12);
        EXPECT_LE(Merid_GCode_min_y, x.minY + 1e-12);
        EXPECT_GE(Merid_GCode_max_y, x.maxY - 1e-12);
    } else {
        EXPECT_NEAR(Merid_GCode_min_x, x.minX, 1e-9);
        EXPECT_NEAR(Merid_GCode_max_x, x.maxX, 1e-9);
        EXPECT_NEAR(Merid_GCode_min_y, x.minY, 1e-9);
        EXPECT_NEAR(Merid_GCode_max_y, x.maxY, 1e-9);
    }
    EXPECT_NEAR(Merid_GCode_min_cx, x.minCX, 1e-9);
    EXPECT_NEAR(Merid_GCode_min_cy, x.minCY, 1e-9);
}

using CanonRecords = CanonTest;

TEST_F(CanonRecords, CallSequences) {
    // In these rows 118 carries the move's speed and the axis limit in mm/s, 119 the acceleration,
    // 100 and 101 the end point of a rapid and a feed in inches, and 122 the feed rate in inches
    // per second.
    const std::vector<Row> rows = {
        {"inch feed",
         nullptr,
         [] {
             USE_LENGTH_UNITS(1);
             // 60 inches per minute is 1 inch per second, the 1.0 of record 122. As 25.4 mm/s it
             // exceeds the axis limit, so 118 shows 1.2 twice.
             SET_FEED_RATE(60);
             STRAIGHT_FEED(1, 0, 0);
         },
         {{122, {1.0}}, {118, {1.2, 1.2}}, {119, {120.0}}, {101, {1.0, 0.0, 0.0}}},
         0,
         Extents{true, 1, 1, 0, 0, 1, 0},
         [](const std::vector<Rec>&) {
             // The model keeps its position in millimetres while the record is in inches, so 1
             // inch is 25.4 here and 1.0 there.
             EXPECT_NEAR(Canon().endPosition[0], 25.4, 1e-12);
             EXPECT_EQ(emcStatus->task.programUnits, 1);
         }},
        {"millimetre feed rate",
         nullptr,
         [] {
             USE_LENGTH_UNITS(2);
             // 600 mm per minute is 10 mm per second, or about 0.3937 inch per second.
             SET_FEED_RATE(600);
         },
         {{122, {600.0 / 60.0 / 25.4}}}},
        {"millimetre feed to 25.4",
         [] {
             // The units are set before the records are dropped and still apply to the call, which
             // turns 25.4 mm into 1.0 inch.
             USE_LENGTH_UNITS(2);
             SET_FEED_RATE(600);
         },
         [] { STRAIGHT_FEED(25.4, 0, 0); },
         {{118, {1.2, 1.2}}, {119, {120.0}}, {101, {1.0, 0.0, 0.0}}}},
        {"axis limit above the feed rate",
         [] {
             // With the limit out of the way the feed rate decides the first value of 118, and the
             // second still shows the axis limit. The loop below sets the limits back before the
             // next row.
             for (double& v : AXIS_MAX_VELOCITY)
                 v = 1000.0;
             SET_FEED_RATE(60); // 25.4 mm/s
         },
         [] { STRAIGHT_FEED(1, 0, 0); },
         {{118, {25.4, 1000.0}}, {119, {120.0}}, {101, {1.0}}}},
        {"traverse to the current point",
         [] { SET_FEED_RATE(60); },
         [] { STRAIGHT_TRAVERSE(0, 0, 0); },
         {{118, {25.4, 25.4}}, {100, {0, 0, 0}}},
         0,
         Extents{}},
        {"feed to the current point",
         [] { SET_FEED_RATE(30); },
         [] { STRAIGHT_FEED(0, 0, 0); },
         {{118, {12.7, 12.7}}, {101, {0, 0, 0}}}},
        {"CCW quarter arc",
         [] {
             // The arc starts where this rapid ends, at (1, 0). Record 103 lists the start and
             // then the end; its param is 0 for the quarter and 1 for the three-quarter and full
             // turns, and its direction is the sign of the rotation.
             SET_FEED_RATE(60);
             STRAIGHT_TRAVERSE(1, 0, 0);
         },
         [] { ARC_FEED(0, 1, 0, 0, 1, 0); },
         {{118, {kNoCheck, kNoCheck}}, {119, {120.0}}, {103, {1, 0, 0, 1, 0, 0, 0}, 0, 1}},
         0,
         Extents{true, -1, 1, -1, 1, 0, 0, true}},
        {"CW three-quarter arc",
         [] { STRAIGHT_TRAVERSE(1, 0, 0); },
         [] { ARC_FEED(0, 1, 0, 0, -1, 0); },
         {{118, {}}, {119, {}}, {103, {1, 0, 0, 1, 0, 0, 0}, 1, -1}}},
        {"arc ending at its start",
         [] { STRAIGHT_TRAVERSE(1, 0, 0); },
         [] { ARC_FEED(1, 0, 0, 0, 1, 0); },
         {{118, {}}, {119, {}}, {103, {1, 0, 1, 0, 0, 0, 0}, 1, 1}}},
        {"arc with rotation 0",
         [] { STRAIGHT_TRAVERSE(1, 0, 0); },
         [] { ARC_FEED(0, 1, 0, 0, 0, 0.5); },
         {{118, {}}, {119, {}}, {102, {1, 0, 0, 1, 0.5}}},
         0,
         Extents{true, 0, 1, 0, 1, 0, 0}},
        {"counter-clockwise spindle, new speed",
         [] { SET_SPINDLE_SPEED(1000); },
         [] {
             // The speed set while stopped is used at the start, with a minus sign for
             // counter-clockwise. A new speed on a turning spindle leaves 124 and then the start
             // record again.
             START_SPINDLE_COUNTERCLOCKWISE();
             SET_SPINDLE_SPEED(12000);
         },
         {{106, {-1000}}, {124, {12000}}, {106, {-12000}}}},
        {"speed while stopped, then clockwise",
         nullptr,
         [] {
             // Record 105 follows a speed only while the spindle turns: 500 and 800 are set with
             // it stopped and leave 124 alone.
             SET_SPINDLE_SPEED(500);
             START_SPINDLE_CLOCKWISE();
             SET_SPINDLE_SPEED(700);
             STOP_SPINDLE_TURNING();
             SET_SPINDLE_SPEED(800);
         },
         {{124, {500}}, {105, {500}}, {124, {700}}, {105, {700}}, {107, {}}, {124, {800}}}},
        {"motion control mode twice",
         nullptr,
         [] {
             // The repeated call is recorded again and not dropped as a duplicate.
             SET_MOTION_CONTROL_MODE(2, 0.001);
             SET_MOTION_CONTROL_MODE(2, 0.001);
         },
         {{123, {0.001}, 2}, {123, {0.001}, 2}},
         0,
         std::nullopt,
         [](const std::vector<Rec>&) {
             // Set as 0.001 inch and read back in millimetres: 0.001 x 25.4 = 0.0254.
             EXPECT_NEAR(GET_MOTION_CONTROL_TOLERANCE(), 0.0254, 1e-12);
         }},
        {"tool length offset and probe",
         [] {
             USE_LENGTH_UNITS(1);
             USE_TOOL_LENGTH_OFFSET(1);
         },
         [] {
             // The offset of 1 is added to the programmed Z, so Z 0 is recorded as 1.0. The probe
             // leaves 118 and 119 but no motion record, and the model still moves to the
             // programmed -0.5 inch.
             STRAIGHT_FEED(0, 0, 0);
             STRAIGHT_PROBE(0, 0, -0.5);
         },
         {{118, {}}, {119, {}}, {101, {0, 0, 1.0}}, {118, {}}, {119, {}}},
         0,
         std::nullopt,
         [](const std::vector<Rec>&) { EXPECT_NEAR(Canon().endPosition[2], -0.5 * 25.4, 1e-12); }},
        {"G18 quarter arc of one inch",
         [] {
             // In the XZ plane the first coordinate of an arc is Z and the second X, so the arc
             // runs from X 1, Z 0 to X 0, Z 1. It is recorded as a chain of 101 segments.
             STRAIGHT_TRAVERSE(1, 0, 0);
             SELECT_PLANE(CANON_PLANE_XZ);
         },
         [] { ARC_FEED(1, 0, 0, 0, -1, 0); }, // to Z 1, X 0 about Z 0, X 0
         {{118, {}}, {119, {}}},
         101,
         std::nullopt,
         [](const std::vector<Rec>& recs) {
             // The last segment has to meet the programmed end closely, or an error would carry
             // into the next move.
             const CMD_MERID_PARAMS_STRUCT& last = recs.back().r;
             EXPECT_NEAR(last.value[0], 0.0, 1e-12);
             EXPECT_NEAR(last.value[2], 1.0, 1e-12);
             double px = 1.0, pz = 0.0;
             // Records 0 and 1 are 118 and 119; the segments start at index 2.
             for (size_t i = 2; i < recs.size(); ++i) {
                 const double x = recs[i].r.value[0], y = recs[i].r.value[1];
                 const double z = recs[i].r.value[2];
                 EXPECT_NEAR(std::hypot(x, z), 1.0, 1e-4);
                 EXPECT_EQ(y, 0.0);
                 EXPECT_GE(x, -1e-9); // the quarter between the two ends
                 EXPECT_GE(z, -1e-9);
                 // The middle of a chord is where it lies furthest inside the circle. For radius 1
                 // and an error of 1e-4 a quarter turn needs about 56 equal chords.
                 const double mx = (x + px) / 2, mz = (z + pz) / 2;
                 EXPECT_LE(1.0 - std::hypot(mx, mz), 1e-4) << "chord error";
                 px = x, pz = z;
             }
             EXPECT_NEAR(Canon().endPosition[2], 25.4, 1e-12);
             EXPECT_NEAR(Canon().endPosition[0], 0.0, 1e-12);
         }},
        {"rapids only",
         nullptr,
         [] {
             // Rapids do not count towards the extents, so the expected ones are those of a fresh
             // reset.
             STRAIGHT_TRAVERSE(1, 2, 3);
             STRAIGHT_TRAVERSE(-4, 5, 0);
         },
         {{118, {}}, {119, {}}, {100, {1, 2, 3}}, {118, {}}, {119, {}}, {100, {-4, 5, 0}}},
         0,
         Extents{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the same state, so no row depends on the one before it.
        ResetCanonForTest();
        for (int i = 0; i < 3; ++i) {
            AXIS_MAX_VELOCITY[i] = 1.2;
            AXIS_MAX_ACCELERATION[i] = 120.0;
        }
        if (row.setup)
            row.setup();
        // Dropped after the setup and before the calls. Position, units and speeds from the setup
        // stay, while its records and extents do not reach the checks.
        ClearRecords();
        ResetExtents();
        row.calls();
        const auto recs = Records();
        ExpectRecords(row, recs);
        if (row.extents)
            ExpectExtents(*row.extents);
        if (row.more)
            row.more(recs);
    }
}

// Checks the XZ and YZ planes, since turning the wrong way in either would carry the tool through
// the far side of the circle.
TEST_F(CanonRecords, G18ArcRunsTheShortWayRound) {
    // A quarter arc must stay in the quarter between its ends, whichever way
    // the plane's axes are ordered.
    STRAIGHT_TRAVERSE(1, 0, 0);
    SELECT_PLANE(CANON_PLANE_XZ);
    ClearRecords();
    ARC_FEED(1, 0, 0, 0, -1, 0);
    for (const Rec& r : Records())
        if (r.r.code == 101) {
            // Going the long way from X 1 to Z 1 would pass through negative X or Z.
            EXPECT_GE(r.r.value[0], -1e-9);
            EXPECT_GE(r.r.value[2], -1e-9);
        }
    SELECT_PLANE(CANON_PLANE_YZ);
    // The new start point has to lie on the circle of radius 2 about the origin that the next arc
    // follows.
    STRAIGHT_TRAVERSE(0, 2, 0);
    ClearRecords();
    ARC_FEED(-2, 0, 0, 0, 1, 0.5); // Y 2 to Y -2 through +Z, rising X to 0.5
    const auto recs = Records();
    // Stops the test before the loop if the arc was not split into segments.
    ASSERT_GT(recs.size(), 10u);
    double lastX = 0.0;
    for (size_t i = 2; i < recs.size(); ++i) {
        EXPECT_GE(recs[i].r.value[2], -1e-9);
        EXPECT_NEAR(std::hypot(recs[i].r.value[1], recs[i].r.value[2]), 2.0, 1e-4);
        // The third axis rises along the half turn, so X may stay level or grow but never fall
        // back.
        EXPECT_GE(recs[i].r.value[0], lastX);
        lastX = recs[i].r.value[0];
    }
    EXPECT_NEAR(lastX, 0.5, 1e-12);
}

// At the 1e-4 chord error used above, a half turn of radius 1e7 would take roughly 350,000
// segments. The count must stop at the limit instead, plus the 118 and 119 records before them.
TEST_F(CanonRecords, HugeRadiusArcIsBounded) {
    SELECT_PLANE(CANON_PLANE_YZ);
    STRAIGHT_TRAVERSE(0, 1e7, 0);
    ClearRecords();
    ARC_FEED(-1e7, 0, 0, 0, 1, 0);
    EXPECT_EQ(ArrayGCodes->count, 2 + kPlaneArcMaxSegments);
}

TEST_F(CanonRecords, InitCanonFollowsTheExternalUnits) {
    // The status gives external units per millimetre, so 1 / 25.4 stands for inches and 1.0 for
    // millimetres.
    emcStatus->motion.traj.linearUnits = 1.0 / 25.4;
    INIT_CANON();
    EXPECT_EQ(GET_LENGTH_UNITS(), CANON_UNITS_INCHES);
    emcStatus->motion.traj.linearUnits = 1.0;
    INIT_CANON();
    EXPECT_EQ(GET_LENGTH_UNITS(), CANON_UNITS_MM);
    EXPECT_EQ(GET_MOTION_CONTROL_MODE(), 3);
    const auto recs = Records();
    // Each INIT_CANON call leaves one record, the motion control mode.
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].r.code, 123);
    EXPECT_EQ(recs[1].r.param, 3);
    EXPECT_EQ(recs[1].r.value[0], 0.0);
}

TEST_F(CanonRecords, QueriesAnswerFromModelAndStatus) {
    USE_LENGTH_UNITS(1);
    SET_FEED_RATE(30);
    EXPECT_NEAR(GET_EXTERNAL_FEED_RATE(), 30.0, 1e-12);
    // The origin offsets and tool length are in inches and the status position is in millimetres.
    // The reported position is machine minus origin minus tool: X 3 - 1 = 2, Y 5 - 2 = 3, Z 2 -
    // 0.5 = 1.5.
    SET_ORIGIN_OFFSETS(1, 2, 0);
    USE_TOOL_LENGTH_OFFSET(0.5);
    emcStatus->motion.traj.position = {25.4 * 3, 25.4 * 5, 25.4 * 2};
    const CANON_POSITION p = GET_EXTERNAL_POSITION();
    EXPECT_NEAR(p.x, 2.0, 1e-12);
    EXPECT_NEAR(p.y, 3.0, 1e-12);
    EXPECT_NEAR(p.z, 1.5, 1e-12);
    // Asking for the position also brings the model's end position up to the machine's, without
    // the offsets taken off.
    EXPECT_NEAR(Canon().endPosition[0], 25.4 * 3, 1e-12);
    EXPECT_NEAR(GET_PROGRAM_ORIGIN().y, 2.0, 1e-12);
    // Unlike the origin above, the tool length comes back in millimetres: 0.5 inch is 12.7.
    EXPECT_NEAR(GET_TOOL_LENGTH_OFFSET(), 12.7, 1e-12);
    // 25.4 mm per second is 1 inch per second, or 60 inches per minute.
    emcStatus->motion.traj.maxVelocity = 25.4;
    EXPECT_NEAR(GET_EXTERNAL_TRAVERSE_RATE(), 60.0, 1e-12);

    // The sign of the speed gives the direction: negative answers 3 and positive 2.
    emcStatus->io.spindle.speed = -300;
    EXPECT_EQ(GET_EXTERNAL_SPINDLE(), 3);
    emcStatus->io.spindle.speed = 300;
    EXPECT_EQ(GET_EXTERNAL_SPINDLE(), 2);
    // The table holds lengths in millimetres and the answer is in program units, so 25.4 and 2.54
    // become 1.0 and 0.1.
    emcStatus->io.tool.toolTable[5] = {7, 25.4, 2.54};
    const CANON_TOOL_TABLE t = GET_EXTERNAL_TOOL_TABLE(5);
    EXPECT_EQ(t.id, 7);
    EXPECT_NEAR(t.length, 1.0, 1e-12);
    EXPECT_NEAR(t.diameter, 0.1, 1e-12);
    // Pocket 0 is filled so that an out-of-range pocket answered from it would show up as tool 9.
    emcStatus->io.tool.toolTable[0] = {9, 1, 1};
    for (int pocket : {-1, 128, 100000}) {
        const CANON_TOOL_TABLE e = GET_EXTERNAL_TOOL_TABLE(pocket);
        EXPECT_EQ(e.id, 0);
        EXPECT_EQ(e.length, 0.0);
        EXPECT_EQ(e.diameter, 0.0);
    }
    emcStatus->motion.traj.queue = 3;
    EXPECT_EQ(GET_EXTERNAL_QUEUE_EMPTY(), 0);
}

// Without a status record each query must fall back on a default and not read through the null
// pointer.
TEST_F(CanonRecords, NoStatusRecordAnswersAsAFreshOneAndLogsOnce) {
    LogCapture log;
    emcStatus = nullptr;
    EXPECT_EQ(GET_EXTERNAL_LENGTH_UNITS(), 1.0);
    EXPECT_EQ(GET_EXTERNAL_ANGLE_UNITS(), 1.0);
    EXPECT_EQ(GET_EXTERNAL_QUEUE_EMPTY(), 1);
    EXPECT_EQ(GET_EXTERNAL_TOOL(), 0);
    EXPECT_EQ(GET_EXTERNAL_POCKET(), 0);
    EXPECT_EQ(GET_EXTERNAL_SPINDLE(), 1);
    EXPECT_EQ(GET_EXTERNAL_MIST(), 0);
    EXPECT_EQ(GET_EXTERNAL_FLOOD(), 0);
    EXPECT_EQ(GET_EXTERNAL_POSITION().x, 0.0);
    USE_LENGTH_UNITS(2);
    STRAIGHT_FEED(1, 0, 0); // the move still uses the start values
    EXPECT_EQ(Records().back().r.code, 101);
    int lines = 0;
    for (const auto& d : log.Datagrams())
        lines += d.find("no machine status record") != std::string::npos;
    // Many calls above met the missing record, yet only one line about it may be logged.
    EXPECT_EQ(lines, 1);
}

// The function table takes indexes 0 to 99: -1 and 100 are refused with -1, and 99 is stored and
// answers 0.
TEST_F(CanonRecords, UserFunctionsAndParameterFileName) {
    auto fn = [](int, double, double) {};
    EXPECT_EQ(USER_DEFINED_FUNCTION_ADD(fn, -1), -1);
    EXPECT_EQ(USER_DEFINED_FUNCTION_ADD(fn, 100), -1);
    EXPECT_EQ(USER_DEFINED_FUNCTION_ADD(fn, 99), 0);
    EXPECT_EQ(USER_DEFINED_FUNCTION[99], fn);
    // The table is global, so the test's function is taken out again.
    USER_DEFINED_FUNCTION[99] = nullptr;

    _parameter_file_name = "rs274ngc.var";
    char buf[16];
    // The filling shows whether a call wrote anything to the buffer.
    std::memset(buf, 'x', sizeof buf);
    GET_EXTERNAL_PARAMETER_FILE_NAME(buf, 0);
    EXPECT_EQ(buf[0], 'x'); // no room: nothing written
    GET_EXTERNAL_PARAMETER_FILE_NAME(buf, -3);
    EXPECT_EQ(buf[0], 'x');
    GET_EXTERNAL_PARAMETER_FILE_NAME(nullptr, 10);
    GET_EXTERNAL_PARAMETER_FILE_NAME(buf, 12); // 12 characters do not fit in 12
    // A name that does not fit gives an empty string, not a shortened name that could point to
    // another file.
    EXPECT_STREQ(buf, "");
    GET_EXTERNAL_PARAMETER_FILE_NAME(buf, 13);
    // 12 characters and the closing zero need exactly 13.
    EXPECT_STREQ(buf, "rs274ngc.var");
    _parameter_file_name.clear();
}

TEST_F(CanonRecords, TraceObserverMatchesGoldenText) {
    std::string trace;
    // The observer holds a reference to the local text, so it has to be removed before this test
    // returns.
    SetCanonTraceObserver([&](const std::string& line) { trace += line + "\n"; });
    USE_LENGTH_UNITS(1);
    SET_FEED_RATE(60);
    STRAIGHT_FEED(1, 0, -0.01);
    ARC_FEED(0, 1, 0, 0, 1, -0.01);
    SELECT_PLANE(3);
    SET_SPINDLE_SPEED(12000);
    START_SPINDLE_CLOCKWISE();
    MESSAGE_MSG("drill now");
    SET_MOTION_CONTROL_MODE(2, 0.001);
    DWELL(0.5);
    STRAIGHT_TRAVERSE(-2.5, 0, 0.125);
    PROGRAM_END();
    SetCanonTraceObserver(nullptr);
    GET_EXTERNAL_FEED_RATE(); // queries do not report

    // Opened in binary so that line ends are compared as stored, against the plain newline added
    // to each traced line.
    std::ifstream in(TEST_DATA_DIR "/canon_trace.txt", std::ios::binary);
    ASSERT_TRUE(in) << "canon_trace.txt missing";
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(trace, golden.str());
}

} // namespace
} // namespace meridal::test
