// Numbers no board can hold: tools wider than 10 in, coordinates beyond 2 m
// and repeat counts beyond 9999 are refused with the line that holds them,
// never read as something else or dropped without a word.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "gerber/Drill.h"
#include "tests/gerber/DrillTestUtil.h"

namespace drill_limits_test {

using meridal::DrillSeverity;
using namespace meridal::test;

struct LimitCase {
    const char* name;
    const char* text;
    int line;          // of the error; 0: the file reads without an error
    const char* words; // part of the error's text
    int holes;         // holes a normal read keeps
};

TEST(DrillLimits, NumbersBeyondAnyBoardAreRefusedWithTheirLine) {
    const LimitCase cases[] = {
        {"header tool of 10^20 in", "M48\nINCH\nT2C99999999999999999999\n%\nT2\nX1.0Y1.0\nM30\n", 3,
         "tool T2 diameter 99999999999999999999 is wider than any drill", 0},
        {"header tool with an exponent", "M48\nINCH\nT1C1e300\n%\nT1\nX1.0Y1.0\nM30\n", 3,
         "tool T1 diameter 1e300 is written with an exponent", 0},
        {"body tool of 12.5 in", "M48\nINCH\n%\nT1C12.5\nX1.0Y1.0\nM30\n", 4,
         "wider than any drill (over 10 in)", 0},
        {"header tool of NaN", "M48\nINCH\nT1Cnan\n%\nT1\nX1.0Y1.0\nM30\n", 3,
         "tool T1 diameter nan is not a finite number", 0},
        {"body tool of minus infinity", "M48\nINCH\n%\nT1C-INF\nX1.0Y1.0\nM30\n", 4,
         "tool T1 diameter -INF is not a finite number", 0},
        {"body tool of -0.5 in", "M48\nINCH\n%\nT1C-0.5\nX1.0Y1.0\nM30\n", 4,
         "tool T1 diameter -0.5 is not above 0", 0},
        {"coordinate with an exponent", "M48\nINCH\nT1C0.02\n%\nT1\nX1.0Y1.0\nX1e2Y1.0\nM30\n", 7,
         "coordinate is written with an exponent", 1},
        {"metric tool of 300 mm", "M48\nMETRIC\nT1C300.0\n%\nT1\nX1.0Y1.0\nM30\n", 3,
         "tool T1 diameter 300.0 is wider", 0},
        {"coordinate of 100 in", "M48\nINCH\nT1C0.02\n%\nT1\nX1.0Y1.0\nX100.0Y1.0\nM30\n", 7,
         "coordinate lies more than 2 m from the origin", 1},
        {"metric coordinate of 2001 mm", "M48\nMETRIC\nT1C0.8\n%\nT1\nX0Y-2001.0\nM30\n", 6,
         "more than 2 m", 0},
        {"increments that add up beyond 2 m",
         "M48\nINCH\nT1C0.02\n%\nT1\nG91\nX50.0Y0\nX50.0Y0\nM30\n", 8, "more than 2 m", 1},
        {"repeat count of 999999999", "M48\nINCH\nT1C0.02\n%\nT1\nX1.0Y1.0\nR999999999X0.1\nM30\n",
         7, "repeat count 999999999 is more than the 9999 holes", 1},
        {"repeats that walk beyond 2 m", "M48\nINCH\nT1C0.02\n%\nT1\nX1.0Y1.0\nR100X1.0\nM30\n", 7,
         "more than 2 m", 1},
        // Units not yet declared: 12 may still be millimetres, so the holes
        // are what is refused when it stays inches.
        {"undeclared tool of 12 that stays inches", "M48\nT1C12.0\n%\nT1\nX1.0Y1.0\nM30\n", 5,
         "tool T1 is wider than any drill (over 10 in)", 0},
        {"undeclared tool of 12 that turns out millimetres",
         "M48\nT1C12.0\n%\nM71\nT1\nX1.0Y1.0\nM30\n", 0, nullptr, 1},
        // At the limits everything is read.
        {"tool of 10 in", "M48\nINCH\nT1C10.0\n%\nT1\nX1.0Y1.0\nM30\n", 0, nullptr, 1},
        {"coordinate of 1999 mm", "M48\nMETRIC\nT1C0.8\n%\nT1\nX1999.0Y-1999.0\nM30\n", 0, nullptr,
         1},
        {"9999 repeats", "M48\nINCH\nT1C0.02\n%\nT1\nX0Y0\nR9999X0.001\nM30\n", 0, nullptr, 10000},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("limits.drl", c.text);
        auto drill = MakeDrill(path, {});
        const bool ok = ReadDrill(*drill, false);
        EXPECT_EQ(ok, c.line == 0);
        EXPECT_EQ(drill->Holes->count, c.holes);
        if (c.line == 0) {
            EXPECT_TRUE(drill->Diagnostics.empty());
            continue;
        }
        ASSERT_FALSE(drill->Diagnostics.empty());
        const meridal::DrillDiagnostic& d = drill->Diagnostics.front();
        EXPECT_EQ(d.severity, DrillSeverity::Error);
        EXPECT_EQ(d.line, c.line);
        EXPECT_NE(d.text.find(c.words), std::string::npos) << d.text;

        // The preview's test read goes on past the refused number, still
        // telling it, and never places a hole beyond the board.
        auto preview = MakeDrill(path, {});
        ReadDrill(*preview, true);
        ASSERT_FALSE(preview->Diagnostics.empty());
        EXPECT_EQ(preview->Diagnostics.front().line, c.line);
        for (const DRILL_INFO& h : HolesOf(*preview)) {
            EXPECT_LE(h.Diameter, meridal::kDrillMaxDiameter);
            EXPECT_LE(std::abs(h.EndX), meridal::kDrillMaxCoordinate);
            EXPECT_LE(std::abs(h.EndY), meridal::kDrillMaxCoordinate);
        }
    }
}

// A header tool of no size defines nothing, as before, but is told with its
// line: the holes that use it are refused further down.
TEST(DrillLimits, HeaderToolsOfNoSizeAreToldWithTheirLine) {
    TempDir dir;
    for (const char* size : {"0", "-0", "-5"}) {
        SCOPED_TRACE(size);
        const std::string path = dir.Write("size.drl", std::string("M48\nINCH\nT1C") + size +
                                                           "\n%\nT1\nX1.0Y1.0\nM30\n");
        auto drill = MakeDrill(path, {});
        EXPECT_FALSE(ReadDrill(*drill, false));
        ASSERT_EQ(drill->Diagnostics.size(), 2u);
        EXPECT_EQ(drill->Diagnostics[0].severity, DrillSeverity::Warning);
        EXPECT_EQ(drill->Diagnostics[0].line, 3);
        EXPECT_EQ(drill->Diagnostics[0].text, std::string("tool T1 diameter ") + size +
                                                  " is not above 0; the tool stays undefined");
        EXPECT_EQ(drill->Diagnostics[1].line, 5);
        EXPECT_EQ(drill->Diagnostics[1].text, "tool T1 has no diameter");
    }
}

} // namespace drill_limits_test
