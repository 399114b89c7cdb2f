#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/GCodeProgram.h"
#include "settings/MachineSettings.h"
#include "tests/interpreter/DriverFixture.h"

namespace meridal::test {
namespace {

CMD_MERID_PARAMS_STRUCT Rec(int32_t code, std::vector<double> values, int32_t param = 0,
                            int32_t direction = 0) {
    CMD_MERID_PARAMS_STRUCT r{};
    for (size_t i = 0; i < values.size() && i < 7; ++i)
        r.value[i] = values[i];
    r.param = param;
    r.direction = direction;
    r.code = code;
    return r;
}

// A program object over hand-made records.
void SetRecords(TGCode& program, const std::vector<CMD_MERID_PARAMS_STRUCT>& records,
                bool fresh = true) {
    if (fresh) {
        delete program.Records;
        program.Records = NewGCodeArray(0);
    }
    for (const auto& r : records)
        program.Records->Insert(static_cast<uint64_t>(program.Records->count) + 1, &r);
}

class GCodeProgramTest : public DriverTest {};

TEST_F(GCodeProgramTest, MotionModelFromTheDefaultSettings) {
    const TGCode p(nullptr);
    EXPECT_STREQ(p.FileName, "");
    EXPECT_DOUBLE_EQ(p.VMax, 4.0);
    EXPECT_DOUBLE_EQ(p.VStart, 0.3);
    EXPECT_DOUBLE_EQ(p.Accel, 38.0);
    EXPECT_NEAR(p.RapidRamp, 0.448684, 1e-6);
    EXPECT_NEAR(p.RapidMinTime, 0.294737, 1e-6);
    EXPECT_DOUBLE_EQ(p.ArcVelocity, 0.3);
    EXPECT_DOUBLE_EQ(p.CreepTime, 0.1);
}

struct EstimateCase {
    const char* name;
    std::vector<CMD_MERID_PARAMS_STRUCT> records;
    double duration;
    double feed;
    double traverse;
};

TEST_F(GCodeProgramTest, EstimateCases) {
    const double pi = std::numbers::pi;
    const std::vector<EstimateCase> cases = {
        // The first move only moves the start point: overhead only.
        {"1-inch X/Y rapid",
         {Rec(100, {0, 0, 0}), Rec(100, {0.6, 0.8, 0})},
         0.0005 + 0.432566 + 0.0005,
         0,
         1.0},
        {"0.02-inch rapid",
         {Rec(100, {0, 0, 0}), Rec(100, {0.02, 0, 0})},
         0.0005 + 0.066667 + 0.0005,
         0,
         0.02},
        {"feed 0.25 then a 1-inch feed",
         {Rec(122, {0.25}), Rec(101, {0, 0, 0}), Rec(101, {1, 0, 0})},
         0.0005 + 3.9805,
         1.0,
         0},
        {"feed 10 is taken as 4",
         {Rec(122, {10}), Rec(101, {0, 0, 0}), Rec(101, {10, 0, 0})},
         0.0005 + (10 - 0.448684) / 4 + 0.294737 + 0.0005,
         10.0,
         0},
        {"dwell of 2 seconds", {Rec(104, {2})}, 2.0, 0, 0},
        // Radius 0.5 at the start velocity 0.3.
        {"full circle", {Rec(103, {1, 0, 1, 0, 0.5, 0, 0}, 0, 1)}, pi / 0.3 + 0.0005, pi, 0},
        // Two points 1e-8 apart: a tiny arc unless the half-turn flag says
        // it is nearly a full turn.
        {"tiny arc without the half-turn flag",
         {Rec(103, {1, 0, 1, 1e-8, 0, 0, 0}, 0, 1)},
         0.0005,
         0,
         0},
        {"near-full turn with the half-turn flag",
         {Rec(103, {1, 0, 1, 1e-8, 0, 0, 0}, 1, 1)},
         2 * pi / 0.3 + 0.0005,
         2 * pi,
         0},
        {"half circle clockwise",
         {Rec(103, {1, 0, -1, 0, 0, 0, 0}, 0, -1)},
         pi / 0.3 + 0.0005,
         pi,
         0},
    };
    for (const EstimateCase& c : cases) {
        SCOPED_TRACE(c.name);
        TGCode p(nullptr);
        SetRecords(p, c.records);
        ASSERT_TRUE(p.CalcExecutionTime());
        EXPECT_TRUE(p.fTimeValid);
        EXPECT_NEAR(p.duration_sec, c.duration, 2e-6);
        EXPECT_NEAR(p.path_feed, c.feed, 1e-6);
        EXPECT_NEAR(p.path_traverse, c.traverse, 1e-9);
    }
}

TEST_F(GCodeProgramTest, FeedProfileAndLimits) {
    TGCode p(nullptr);
    SetRecords(p, {Rec(122, {0.25})});
    p.CalcExecutionTime();
    EXPECT_DOUBLE_EQ(p.FeedRamp, 0.03);
    EXPECT_DOUBLE_EQ(p.FeedMinTime, 0.1);
    EXPECT_DOUBLE_EQ(p.ArcVelocity, 0.25);
    SetRecords(p, {Rec(122, {10})});
    p.CalcExecutionTime();
    EXPECT_DOUBLE_EQ(p.FeedVelocity, 4.0);
    SetRecords(p, {Rec(122, {-3})});
    p.CalcExecutionTime();
    EXPECT_DOUBLE_EQ(p.FeedVelocity, 0.0001);
}

TEST_F(GCodeProgramTest, FullCircleLeavesThePointAtItsStart) {
    TGCode p(nullptr);
    p.CalcFeed_Arc_Ex(1, 0, 1, 0, 0.5, 0, false, true);
    EXPECT_NEAR(p.path_feed, std::numbers::pi, 1e-12);
    EXPECT_EQ(p.PosX, 1.0);
    EXPECT_EQ(p.PosY, 0.0);
}

TEST_F(GCodeProgramTest, EstimateTwiceGivesTheSameFigures) {
    TGCode p(nullptr);
    // Moves before the first feed-rate record run at the values as built.
    SetRecords(p, {Rec(100, {0, 0, 0.1}), Rec(103, {0, 0, 1, 1, 1, 0, 0}, 0, -1), Rec(109, {}, 3),
                   Rec(122, {0.1}), Rec(101, {1, 1, -0.1}), Rec(101, {1, 1, -0.2}),
                   Rec(101, {2, 1, -0.2}), Rec(109, {}, 4)});
    ASSERT_TRUE(p.CalcExecutionTime());
    const double duration = p.duration_sec;
    const int tools = p.ToolChanges;
    const int plunges = p.PlungeCount;
    ASSERT_TRUE(p.CalcExecutionTime());
    EXPECT_EQ(p.duration_sec, duration);
    EXPECT_EQ(p.ToolChanges, tools);
    EXPECT_EQ(p.PlungeCount, plunges);
    EXPECT_EQ(tools, 2);
    EXPECT_EQ(plunges, 2);
}

TEST_F(GCodeProgramTest, NoRecordsNoEstimate) {
    TGCode p(nullptr);
    EXPECT_FALSE(p.CalcExecutionTime());
    EXPECT_FALSE(p.fTimeValid);
    EXPECT_FALSE(p.Process());
}

// Mirrors four records about y = 10 and checks every value that moves and
// some that do not.
void ExpectMirrored(TGCode& p) {
    p.MinY = 1, p.MaxY = 3, p.MinPointY = 1.5, p.MinX = -1;
    p.MirrorY(10);
    EXPECT_EQ(p.MinY, 7.0);
    EXPECT_EQ(p.MaxY, 9.0);
    EXPECT_EQ(p.MinPointY, 7.5);
    EXPECT_EQ(p.MinX, -1.0);
    CMD_MERID_PARAMS_STRUCT r{};
    p.Records->GetFromIndex(0, &r);
    EXPECT_EQ(r.value[0], 1.0);
    EXPECT_EQ(r.value[1], 8.0);
    EXPECT_EQ(r.value[2], 3.0);
    p.Records->GetFromIndex(1, &r);
    EXPECT_EQ(r.value[1], 8.0);
    EXPECT_EQ(r.value[3], 6.0);
    p.Records->GetFromIndex(2, &r);
    EXPECT_EQ(r.value[1], 9.0);
    EXPECT_EQ(r.value[3], 8.0);
    EXPECT_EQ(r.value[5], 7.0);
    EXPECT_EQ(r.direction, -1);
    EXPECT_EQ(r.param, 1);
    p.Records->GetFromIndex(3, &r);
    EXPECT_EQ(r.value[0], 2.0);
}

// On records as the line-by-line interpretation keeps them and on packed ones
// as a loaded program keeps them; the packed ones stay packed, without
// records beside their items.
TEST_F(GCodeProgramTest, MirrorY) {
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain pool");
        TGCode p(nullptr);
        delete p.Records;
        p.Records = NewGCodeArray(0);
        if (packed) {
            ASSERT_TRUE(p.Records->Pack());
        }
        SetRecords(p,
                   {Rec(100, {1, 2, 3}), Rec(102, {1, 2, 3, 4, 5}),
                    Rec(103, {1, 1, 2, 2, 3, 3, 0}, 1, 1), Rec(104, {2})},
                   false);
        ExpectMirrored(p);
        EXPECT_EQ(p.Records->IsPacked(), packed);
        EXPECT_TRUE(p.Records->HasSequentialKeys());
        EXPECT_EQ(p.Records->count, 4);
        EXPECT_EQ(p.Records->GetKey2(3), 4u);
    }
}

// Stands in for the tool tables' reader: "(D-4)" is a depth of -4 mil.
int TestDepthReader(const char* comment, double* depth, double*, int* holder) {
    *holder = 0;
    if (std::strncmp(comment, "(D", 2) != 0)
        return 0;
    *depth = std::atof(comment + 2);
    return 1;
}

TEST_F(GCodeProgramTest, TextLineIndexAndDepthRecords) {
    SetDepthCommentReader(TestDepthReader);
    TGCode p(nullptr);
    ASSERT_TRUE(p.Process("G20 G1 F10 X1\r\n\r\nX2 (D-4)\rG77\nX3"));
    SetDepthCommentReader(nullptr);
    ASSERT_NE(p.LineIndex, nullptr);
    std::vector<uint64_t> keys;
    for (int32_t i = 0; i < p.LineIndex->count; ++i)
        keys.push_back(p.LineIndex->GetKey2(i));
    EXPECT_EQ(keys, (std::vector<uint64_t>{1, 3, 4, 5}));
    GCodeLineEntry e{};
    p.LineIndex->GetFromKey2(3, &e);
    EXPECT_EQ(e.line, 2);
    ASSERT_GT(e.after, e.first);
    CMD_MERID_PARAMS_STRUCT last{};
    p.Records->GetFromIndex(e.after - 1, &last);
    EXPECT_EQ(last.code, kCodeSetPenetrationDepth);
    EXPECT_DOUBLE_EQ(last.value[0], -0.004);
    // The rejected line adds nothing and ends nothing.
    p.LineIndex->GetFromKey2(4, &e);
    EXPECT_EQ(e.first, e.after);
    p.LineIndex->GetFromKey2(5, &e);
    EXPECT_GT(e.after, e.first);
    EXPECT_TRUE(p.fTimeValid); // "RunTimeInfo" is on by default
    EXPECT_EQ(emcStatus, nullptr);
}

// The records less every rate record (velocity, acceleration, feed rate) that
// repeats the values of the last one of its code kept before it.
std::vector<CMD_MERID_PARAMS_STRUCT>
WithoutRepeatedRates(const std::vector<CMD_MERID_PARAMS_STRUCT>& records) {
    std::map<int32_t, std::pair<double, double>> last;
    std::vector<CMD_MERID_PARAMS_STRUCT> kept;
    for (const auto& r : records) {
        if (r.code == kCodeSetVelocity || r.code == kCodeSetAcceleration ||
            r.code == kCodeSetFeedRate) {
            const std::pair<double, double> values{r.value[0],
                                                   r.code == kCodeSetVelocity ? r.value[1] : 0.0};
            const auto at = last.find(r.code);
            if (at != last.end() && at->second == values)
                continue;
            last[r.code] = values;
        }
        kept.push_back(r);
    }
    return kept;
}

// A loaded file keeps a rate record only where the rate changes; a text,
// interpreted line by line for the editor and the machine, keeps them all.
// Apart from that the two are the same records, with the same extents and
// the same run-time estimate.
TEST_F(GCodeProgramTest, FileAndTextGiveEqualRecordsButTheFileDropsRepeatedRates) {
    const std::string text = "G20\nG0 X0.5 Y0.5\nG1 F20 Z-0.1\nG1 X1 Y2 F20\nG1 X1.5 Y2.5 F20\n"
                             "G2 X2.5 Y1.5 I1 J0\nG1 X3 F30\nG1 X3.5 F20\nG1 X4 F20\nG0 Z0.2\nM2\n";
    TGCode fromFile(Write("p.ngc", text).c_str());
    ASSERT_TRUE(fromFile.Process());
    ResetInterpForTest();
    ResetCanonForTest();
    TGCode fromText(nullptr);
    ASSERT_TRUE(fromText.Process(text.c_str()));
    const auto a = Items(fromFile.Records);
    const auto all = Items(fromText.Records);
    const auto b = WithoutRepeatedRates(all);
    EXPECT_LT(a.size(), all.size());
    EXPECT_EQ(
        std::count_if(a.begin(), a.end(), [](const auto& r) { return r.code == kCodeSetFeedRate; }),
        3); // F20, F30 and F20 again
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].code, b[i].code);
        // Fields a code does not use keep whatever the staging record held.
        const int used = a[i].code == kCodeArcFeed        ? 7
                         : a[i].code == kCodeArcFeedLine  ? 5
                         : a[i].code <= kCodeStraightFeed ? 3
                                                          : 1;
        for (int k = 0; k < used; ++k)
            EXPECT_EQ(a[i].value[k], b[i].value[k]) << "value " << k;
    }
    EXPECT_FALSE(fromFile.fTimeValid); // a file load makes no estimate of its own
    ASSERT_TRUE(fromFile.CalcExecutionTime());
    ASSERT_TRUE(fromText.CalcExecutionTime());
    EXPECT_EQ(fromFile.duration_sec, fromText.duration_sec);
    EXPECT_EQ(fromFile.path_feed, fromText.path_feed);
    EXPECT_EQ(fromFile.path_traverse, fromText.path_traverse);
    EXPECT_EQ(fromFile.PlungeCount, fromText.PlungeCount);
    EXPECT_EQ(fromFile.MinX, fromText.MinX);
    EXPECT_EQ(fromFile.MaxX, fromText.MaxX);
    EXPECT_EQ(fromFile.MinY, fromText.MinY);
    EXPECT_EQ(fromFile.MaxY, fromText.MaxY);
    EXPECT_EQ(fromFile.MinPointX, fromText.MinPointX);
    EXPECT_EQ(fromFile.MinPointY, fromText.MinPointY);
    EXPECT_EQ(fromFile.LineIndex, nullptr);
}

TEST_F(GCodeProgramTest, BadTexts) {
    TGCode empty(nullptr);
    EXPECT_FALSE(empty.Process(""));
    TGCode rejected(nullptr);
    EXPECT_FALSE(rejected.Process("G77\n\n"));
    // A very long line is cut, rejected by the reader, and the next runs.
    TGCode longLine(nullptr);
    EXPECT_TRUE(longLine.Process((std::string(1500, 'X') + "\nG20 G1 F10 X1\n").c_str()));
    TGCode missing((dir_ / "none.ngc").string().c_str());
    EXPECT_FALSE(missing.Process());
}

TEST(GCodeComment, FromTheFirstParenthesis) {
    EXPECT_EQ(CheckForGCodeCommentCompileOnly(nullptr), nullptr);
    EXPECT_EQ(CheckForGCodeCommentCompileOnly("G1 X1"), nullptr);
    EXPECT_STREQ(CheckForGCodeCommentCompileOnly("G1 (a) (b)"), "(a) (b)");
}

} // namespace
} // namespace meridal::test
