// The hole writers: canned cycles, milled router holes, plain plunges, slot
// rows, stadium slots, peck passes, countersinks and marks, each checked
// line by line against the expected program text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/Settings.h"
#include "gcodegen/DrillWriter.h"
#include "gcodegen/GCodeGenInstall.h"
#include "appcore/SettingsRows.h"
#include "settings/MachiningParams.h"
#include "settings/MachineSettings.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "tooltables/ToolTypes.h"

namespace drill_writer_test {

namespace {

using LineList = std::vector<std::string>;

// Hands single holes and slots to the writers, with tool rows made by hand, and compares the exact
// lines they produce. The writers share modal state: a tool block or word is left out while it
// matches the last one, and line numbers run on from call to call. A test therefore either builds
// on its earlier calls or resets the G-code settings first, then sets mode and units again. Take
// returns the new lines and empties the buffer without touching that state. A second fixture loads
// the slot and router options from a settings file before it drills.
constexpr double kMm = 1.0 / 25.4;

DRILL_INFO Hole(double x, double y, double d) {
    DRILL_INFO h{};
    h.Diameter = d;
    h.StartX = h.EndX = x;
    h.StartY = h.EndY = y;
    return h;
}

DRILL_INFO Slot(double x1, double y1, double x2, double y2, double w) {
    // The slot's width goes into Diameter, and the start and end points are the centres of its
    // round ends.
    DRILL_INFO h = Hole(x1, y1, w);
    h.EndX = x2;
    h.EndY = y2;
    h.Slot = 1;
    return h;
}

DRILL_TOOL_INFO Row(int32_t number, double hole, int32_t type, double tool,
                    const char* comment = "") {
    // The hole diameter and the tool diameter are separate, and their difference decides whether a
    // router plunges or mills. Speed, feed and depth stay zero, and such rows are written with the
    // job's values, S60000 and F40.0 in these tests.
    DRILL_TOOL_INFO r{};
    r.diameter = hole;
    r.number = number;
    r.tool.Type = type;
    r.tool.Diameter = tool;
    std::strcpy(r.tool.Comment, comment);
    return r;
}

class DrillWriterTest : public meridal::test::GCodeTest {
protected:
    void SetUp() override {
        GCodeTest::SetUp();
        Current_Gcode_Mode = 1;
        fNewRouterHoleCutMode = false;
        fDepthLimiter = false;
        // With no selected region set, holes are not limited to one.
        CNCSelect = nullptr;
    }
    void TearDown() override {
        fDepthLimiter = false;
        CNCSelect = nullptr;
        GCodeTest::TearDown();
    }
    // The lines written since the last call.
    LineList Take() {
        LineList lines = Lines();
        // Line numbering and modal words are left as they are, so a second Take in a test can
        // begin at N5.
        FreeOutputBuffer();
        return lines;
    }
};

TEST_F(DrillWriterTest, CannedCyclesWriteOnlyWhatChanged) {
    DRILL_TOOL_INFO row = Row(2, 0.0315, kToolTypeDrillBit, 0.0315, "abc");
    DRILL_INFO a = Hole(1, 2, 0.0315);
    DRILL_INFO b = Hole(1.5, 2, 0.0315);
    ASSERT_TRUE(GCode_Drill_Ex(&a, &row, nullptr));
    ASSERT_TRUE(GCode_Drill_Ex(&b, &row, nullptr));
    EXPECT_EQ(Take(),
              (LineList{"N1 M05 T2 M06 S60000 ( 0.0315\"/0.800mm DRILL abc )", "N2 M03",
                        "N3 G81 X1.00000 Y2.00000 Z-0.10000 R0.15000 F40.0", "N4 X1.50000"}));

    // Modal dropping off: the second hole repeats its tool block and every word.
    fModal_X = fModal_Y = fModal_Z = fModal_F = fModal_G = fModal_T = fModal_R = false;
    ASSERT_TRUE(GCode_Drill_Ex(&a, &row, nullptr));
    // The repeated tool block took N5 and N6, since numbering went on from the N4 of the first
    // part.
    EXPECT_EQ(Take().back(), "N7 G81 X1.00000 Y2.00000 Z-0.10000 R0.15000 F40.0");
}

TEST_F(DrillWriterTest, DwellIsWrittenWithTheFirstHoleOfATool) {
    // A dwell turns G81 into G82 with a P word. Both are modal, so the second hole needs nothing
    // but its new X.
    cnc_Drill_DWELL = 0.5;
    DRILL_TOOL_INFO row = Row(0, 0.04, kToolTypeDrillBit, 0.04);
    DRILL_INFO a = Hole(1, 2, 0.04);
    DRILL_INFO b = Hole(1.5, 2, 0.04);
    GCode_Drill_Ex(&a, &row, nullptr);
    GCode_Drill_Ex(&b, &row, nullptr);
    const LineList lines = Take();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "N3 G82 X1.00000 Y2.00000 Z-0.10000 R0.15000 P0.500 F40.0");
    EXPECT_EQ(lines[3], "N4 X1.50000");
}

TEST_F(DrillWriterTest, SpeedChangeWithoutToolChangeWaitsForTheSpindle) {
    DRILL_TOOL_INFO fast = Row(2, 0.04, kToolTypeDrillBit, 0.04);
    fast.tool.speed = 30000;
    // The copy keeps tool number 2, so the second hole brings a new speed but no tool change. The
    // spindle is then given S20000 and a G4 pause before the next hole.
    DRILL_TOOL_INFO slow = fast;
    slow.tool.speed = 20000;
    DRILL_TOOL_INFO next = Row(3, 0.05, kToolTypeDrillBit, 0.05);
    next.tool.speed = 20000;
    DRILL_INFO a = Hole(1, 2, 0.04);
    DRILL_INFO b = Hole(1.5, 2, 0.04);
    DRILL_INFO c = Hole(2, 2, 0.05);
    GCode_Drill_Ex(&a, &fast, nullptr);
    GCode_Drill_Ex(&b, &slow, nullptr);
    GCode_Drill_Ex(&c, &next, nullptr);
    EXPECT_EQ(Take(), (LineList{"N1 M05 T2 M06 S30000 ( 0.0400\"/1.016mm DRILL  )", "N2 M03",
                                "N3 G81 X1.00000 Y2.00000 Z-0.10000 R0.15000 F40.0", "N4 S20000",
                                "N5 G4 P1.5", "N6 X1.50000",
                                // A new tool at the same speed: S again, no dwell.
                                "N7 M05 T3 M06 S20000 ( 0.0500\"/1.270mm DRILL  )", "N8 M03",
                                "N9 G81 X2.00000 Y2.00000 Z-0.10000 R0.15000 F40.0"}));
}

TEST_F(DrillWriterTest, RouterHolesArePlungedOrMilled) {
    fGCodeUnits = 1;
    struct Case {
        const char* name;
        double tool; // inches
        bool newCut;
        LineList lines;
    };
    // The circle's radius is half of hole minus tool, (1.0 - 0.8) / 2 = 0.1 mm, so the cut starts
    // at 25.4 - 0.1 = 25.3 and I0.1 points back to the centre. The third case enters 0.0508 mm, or
    // 0.002 inch, inside the circle at 25.3508 and returns there before lifting. Plunges use 40 x
    // 25.4 = F1016.0 and cuts 7.5 x 25.4 = F190.5.
    const Case cases[] = {
        {"same size: plain plunge",
         1.0 * kMm,
         false,
         {"N1 M05 T2 M06 S60000 ( 0.0394\"/1.000mm ROUTER  )", "N2 M03",
          "N3 G0 X25.40000 Y50.80000 ", "N4 G1 Z-2.54000 F1016.0 ", "N5 G0 Z3.81000 "}},
        {"0.8 mm tool mills a circle of 0.1 mm",
         0.8 * kMm,
         false,
         {"N1 M05 T2 M06 S60000 ( 0.0315\"/0.800mm ROUTER  )", "N2 M03",
          "N3 G0 X25.30000 Y50.80000 ", "N4 G1 Z-2.54000 F1016.0 ",
          "N5 G2 X25.30000 Y50.80000 I0.100000 J0.000000 F190.5 ", "N6 G0 Z3.81000 "}},
        {"entry off the circle",
         0.8 * kMm,
         true,
         {"N1 M05 T2 M06 S60000 ( 0.0315\"/0.800mm ROUTER  )", "N2 M03",
          "N3 G0 X25.35080 Y50.80000 ", "N4 G1 Z-2.54000 F1016.0 ",
          "N5 G1 X25.30000 Y50.80000 F190.5 ",
          "N6 G2 X25.30000 Y50.80000 I0.100000 J0.000000 F190.5 ", "N7 G1 X25.35080 Y50.80000 ",
          "N8 G0 Z3.81000 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Units, mode and cut style are set after the reset, which also brings the numbering back
        // to N1.
        meridal::ResetGCodeSettings();
        fGCodeUnits = 1;
        Current_Gcode_Mode = 1;
        fNewRouterHoleCutMode = c.newCut;
        DRILL_TOOL_INFO row = Row(2, 1.0 * kMm, kToolTypeRouterBit, c.tool);
        DRILL_INFO h = Hole(1, 2, 1.0 * kMm);
        GCode_Drill_Ex(&h, &row, nullptr);
        EXPECT_EQ(Take(), c.lines);
    }
}

TEST_F(DrillWriterTest, TinyRouterCircleEntersAtTheCentre) {
    fNewRouterHoleCutMode = true;
    // The radius is (0.012 - 0.010) / 2 = 0.001 inch. An entry 0.002 inch inside the circle would
    // lie beyond the centre, so the tool goes down at the centre and then moves out to 0.999.
    DRILL_TOOL_INFO row = Row(1, 0.012, kToolTypeRouterBit, 0.010);
    DRILL_INFO h = Hole(1, 2, 0.012);
    GCode_Drill_Ex(&h, &row, nullptr);
    const LineList lines = Take();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "N3 G0 X1.00000 Y2.00000 ");
    EXPECT_EQ(lines[4], "N5 G1 X0.99900 Y2.00000 F7.5 ");
}

TEST_F(DrillWriterTest, CommentsCannotCloseTheCommentOrStartALine) {
    // Round brackets come out as braces, and CR and LF as one space each, hence the two spaces
    // before G0. Otherwise the text behind them would be read as a move.
    DRILL_TOOL_INFO row = Row(0, 0.04, kToolTypeDrillBit, 0.04, "(x) a\r\nG0 Z-1");
    DRILL_INFO h = Hole(1, 2, 0.04);
    GCode_Drill_Ex(&h, &row, nullptr);
    const LineList lines = Take();
    EXPECT_EQ(lines[0], "N1 M05 T0 M06 S60000 ( 0.0400\"/1.016mm DRILL {x} a  G0 Z-1 )");
    EXPECT_EQ(lines.size(), 3u);

    // The writer cleans the caller's description in place, so it must be a writable array and
    // never a string literal.
    char caller[] = "from (caller)\n";
    GCode_Drill_Ex(&h, &row, caller);
    EXPECT_STREQ(caller, "from {caller} ");
}

TEST_F(DrillWriterTest, SlotsOnDrillRowsBecomeRowsOfHoles) {
    DRILL_TOOL_INFO row = Row(0, 0.04, kToolTypeDrillBit, 0.04);
    // At 0.02 inch this slot is too short for a row, and the start hole alone is drilled.
    DRILL_INFO shortSlot = Slot(1, 2, 1.02, 2, 0.04);
    GCode_Drill_Ex(&shortSlot, &row, nullptr);
    LineList lines = Take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "N3 G81 X1.00000 Y2.00000 Z-0.10000 R0.15000 F40.0");

    meridal::ResetGCodeSettings();
    Current_Gcode_Mode = 1;
    // With the default coefficient of 0.7 the spacing may be 0.7 x 0.04 = 0.028 inch. That goes
    // 3.57 times into 0.1, which gives four equal steps of 0.025 and a hole exactly at each end.
    DRILL_INFO longSlot = Slot(1, 2, 1.1, 2, 0.04);
    GCode_Drill_Ex(&longSlot, &row, nullptr);
    lines = Take();
    EXPECT_EQ(LineList(lines.begin() + 2, lines.end()),
              (LineList{"N3 G81 X1.00000 Y2.00000 Z-0.10000 R0.15000 F40.0", "N4 X1.02500",
                        "N5 X1.05000", "N6 X1.07500", "N7 X1.10000"}));
    DRILL_INFO none = Slot(1, 2, 1.02, 2, 0.04);
    // Called directly, the slot writer refuses the short slot with false; the single start hole
    // above comes from GCode_Drill_Ex.
    EXPECT_FALSE(GCode_Drill_Slot(&none, &row, nullptr));
    EXPECT_TRUE(is_safe_to_drill_slot(&longSlot, &row));
    EXPECT_FALSE(is_safe_to_drill_slot(&shortSlot, &row));
}

TEST_F(DrillWriterTest, ZeroWidthSlotRowStopsAtOneHolePerMachineStep) {
    // The spacing is a share of the drill size and would be zero here, so a smallest step has to
    // keep the row finite.
    DRILL_TOOL_INFO row = Row(0, 0.0, kToolTypeDrillBit, 0.0);
    DRILL_INFO slot = Slot(0, 0, 1.0, 0, 0.0);
    GCode_Drill_Ex(&slot, &row, nullptr);
    // The tool block, the start hole and 10,000 holes 0.0001 inch apart.
    EXPECT_EQ(Take().size(), 2u + 1u + 10000u);
}

TEST_F(DrillWriterTest, LaserRapidModeWritesPlainHoles) {
    // This mode replaces the canned cycle with its separate moves: rapid to the hole, plunge, and
    // rapid up.
    fQUENBY = true;
    DRILL_TOOL_INFO row = Row(0, 0.04, kToolTypeDrillBit, 0.04);
    DRILL_INFO h = Hole(1, 2, 0.04);
    GCode_Drill_Ex(&h, &row, nullptr);
    const LineList lines = Take();
    EXPECT_EQ(LineList(lines.begin() + 2, lines.end()),
              (LineList{"N3 G0 X1.00000 Y2.00000 ", "N4 G1 Z-0.10000 F40.0 ", "N5 G0 Z0.15000 "}));
}

TEST_F(DrillWriterTest, RouterSlots) {
    struct Case {
        const char* name;
        DRILL_INFO slot;
        double tool; // inches
        int cdm;
        LineList lines;
    };
    // The tool block is the same for all cases and is cut off before comparing, so the lists start
    // at N3. A 2 mm tool in a 3 mm slot runs (3 - 2) / 2 = 0.5 mm off the centre line. The path is
    // the round end at the start, one side, the far end and the other side back. Direction mode 2
    // starts on the opposite side and uses G3 where mode 1 uses G2.
    const Case cases[] = {
        {"same width: one straight cut",
         Slot(0, 0, 10 * kMm, 0, 2 * kMm),
         2 * kMm,
         1,
         {"N3 G0 X0.00000 Y0.00000 ", "N4 G1 Z-2.54000 F1016.0 ",
          "N5 G1 X10.00000 Y0.00000 F190.5 ", "N6 G0 Z3.81000 "}},
        {"stadium, conventional",
         Slot(0, 0, 10 * kMm, 0, 3 * kMm),
         2 * kMm,
         1,
         {"N3 G0 X0.00000 Y-0.50000 ", "N4 G1 Z-2.54000 F1016.0 ",
          "N5 G2 X0.00000 Y0.50000 I0.000000 J0.500000 F190.5 ", "N6 G1 X10.00000 Y0.50000 ",
          "N7 G2 X10.00000 Y-0.50000 I0.000000 J-0.500000 ", "N8 G1 X0.00000 Y-0.50000 ",
          "N9 G0 Z3.81000 "}},
        {"stadium, climb",
         Slot(0, 0, 10 * kMm, 0, 3 * kMm),
         2 * kMm,
         2,
         {"N3 G0 X0.00000 Y0.50000 ", "N4 G1 Z-2.54000 F1016.0 ",
          "N5 G3 X0.00000 Y-0.50000 I0.000000 J-0.500000 F190.5 ", "N6 G1 X10.00000 Y-0.50000 ",
          "N7 G3 X10.00000 Y0.50000 I0.000000 J0.500000 ", "N8 G1 X0.00000 Y0.50000 ",
          "N9 G0 Z3.81000 "}},
        {"vertical: the normal runs along X",
         Slot(0, 0, 0, 10 * kMm, 3 * kMm),
         2 * kMm,
         1,
         {"N3 G0 X0.50000 Y0.00000 ", "N4 G1 Z-2.54000 F1016.0 ",
          "N5 G2 X-0.50000 Y0.00000 I-0.500000 J0.000000 F190.5 ", "N6 G1 X-0.50000 Y10.00000 ",
          "N7 G2 X0.50000 Y10.00000 I0.500000 J0.000000 ", "N8 G1 X0.50000 Y0.00000 ",
          "N9 G0 Z3.81000 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        meridal::ResetGCodeSettings();
        fGCodeUnits = 1;
        Current_Gcode_Mode = 1;
        ContourDirectionMode = c.cdm;
        DRILL_TOOL_INFO row = Row(1, c.slot.Diameter, kToolTypeRouterBit, c.tool);
        // The writer takes a pointer it may write through, while the cases are const, so it gets a
        // copy.
        DRILL_INFO slot = c.slot;
        ASSERT_TRUE(GCode_Drill_Ex(&slot, &row, nullptr));
        const LineList lines = Take();
        ASSERT_GT(lines.size(), 2u);
        EXPECT_EQ(LineList(lines.begin() + 2, lines.end()), c.lines);
    }
}

TEST_F(DrillWriterTest, PeckPassesOfSlots) {
    cnc_PeckDrill = 1;
    // Set once before the loop, because this depth keeps its value through ResetGCodeSettings.
    cnc_RouteDepth[1] = 0.062;
    struct Case {
        double step;
        std::vector<std::string> depths;
    };
    // The depth is split into equal passes, and the step is a guide and not a strict limit. 0.062
    // / 0.02 = 3.1 still gives three passes of 0.02067, a little over the step; 0.062 / 0.025 =
    // 2.48 also gives three; 0.062 / 0.03 = 2.07 gives two of 0.031.
    const Case cases[] = {
        {0.02, {"Z-0.02067", "Z-0.04133", "Z-0.06200"}},
        {0.025, {"Z-0.02067", "Z-0.04133", "Z-0.06200"}},
        {0.03, {"Z-0.03100", "Z-0.06200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        meridal::ResetGCodeSettings();
        Current_Gcode_Mode = 1;
        cnc_PeckDrillStep = c.step;
        DRILL_TOOL_INFO row = Row(0, 0.04, kToolTypeRouterBit, 0.04);
        DRILL_INFO slot = Slot(1, 1, 1.5, 1, 0.04);
        ASSERT_TRUE(GCode_Drill_Peck_Ex(&slot, &row, nullptr));
        const LineList lines = Take();
        std::vector<std::string> plunges;
        int lifts = 0;
        for (const std::string& l : lines) {
            if (l.find("G1 Z-") != std::string::npos)
                plunges.push_back(l.substr(l.find("Z-"), 9));
            // The lifts between passes go to one step above the surface, such as Z0.02000. The
            // rapid height Z0.15000 does not match this text and is not counted.
            if (l.find("G0 Z0.0") != std::string::npos)
                ++lifts;
        }
        EXPECT_EQ(plunges, c.depths);
        // Up one step above the surface after every pass, then the rapid height.
        EXPECT_EQ(lifts, static_cast<int>(c.depths.size()));
        EXPECT_EQ(lines.back().substr(lines.back().find(' ') + 1), "G0 Z0.15000");
    }
}

TEST_F(DrillWriterTest, WidePeckPassesStartAtTheLeftPoint) {
    cnc_PeckDrill = 1;
    cnc_PeckDrillStep = 0.05;
    // With this off, G words are repeated even when unchanged, so a positioning move without new
    // coordinates still appears as a bare "G0 ".
    fModal_G = false;
    DRILL_TOOL_INFO row = Row(0, 0.1, kToolTypeRouterBit, 0.06);
    // The tool runs (0.1 - 0.06) / 2 = 0.02 inch off the centre line, at Y 1.02 and 0.98. The 0.1
    // inch depth in steps of 0.05 makes two passes, each lifted to 0.05 above the surface.
    DRILL_INFO slot = Slot(1, 1, 2, 1, 0.1);
    ASSERT_TRUE(GCode_Drill_Slot_Peck(&slot, &row, nullptr));
    const LineList lines = Take();
    EXPECT_EQ(lines[0], "N1 M05 T0 M06 S60000 ( 0.0600\"/1.524mm ROUTER  )");
    const LineList expected = {
        "N3 G0 Z0.15000", "N4 G0 X1.00000 Y1.02000",
        // Pass 1: the tool already stands at L1, so the G0 stands alone.
        "N5 G0 ", "N6 G1 Z-0.05000 F40.0 ", "N7 G3 X1.00000 Y0.98000 I0.000000 J-0.020000 F7.5 ",
        "N8 G1 X2.00000 Y0.98000 ", "N9 G3 X2.00000 Y1.02000 I0.000000 J0.020000 ",
        "N10 G1 X1.00000 Y1.02000 ", "N11 G0 Z0.05000", "N12 G0 ", "N13 G1 Z-0.10000 F40.0 ",
        "N14 G3 X1.00000 Y0.98000 I0.000000 J-0.020000 F7.5 ", "N15 G1 X2.00000 Y0.98000 ",
        "N16 G3 X2.00000 Y1.02000 I0.000000 J0.020000 ", "N17 G1 X1.00000 Y1.02000 ",
        "N18 G0 Z0.05000", "N19 G0 Z0.15000"};
    EXPECT_EQ(LineList(lines.begin() + 2, lines.end()), expected);
}

TEST_F(DrillWriterTest, PeckDrillingWritesG83Holes) {
    cnc_PeckDrill = 1;
    // Becomes the Q word of G83. It is modal as well, so the second hole writes only X.
    cnc_PeckDrillStep = 0.02;
    DRILL_TOOL_INFO row = Row(0, 0.04, kToolTypeDrillBit, 0.04);
    DRILL_INFO a = Hole(1, 2, 0.04);
    DRILL_INFO b = Hole(1.5, 2, 0.04);
    ASSERT_TRUE(GCode_Drill_Peck_Ex(&a, &row, nullptr));
    ASSERT_TRUE(GCode_Drill_Peck_Ex(&b, &row, nullptr));
    LineList lines = Take();
    EXPECT_EQ(
        LineList(lines.begin() + 2, lines.end()),
        (LineList{"N3 G83 X1.00000 Y2.00000 Z-0.10000 R0.15000 Q0.02000 F40.0", "N4 X1.50000"}));

    // A slot on a drill-bit row is pecked as its row of holes.
    meridal::ResetGCodeSettings();
    Current_Gcode_Mode = 1;
    // The spacing is the same as for an unpecked slot, 0.025 inch over four steps.
    DRILL_INFO slot = Slot(1, 2, 1.1, 2, 0.04);
    ASSERT_TRUE(GCode_Drill_Peck_Ex(&slot, &row, nullptr));
    lines = Take();
    EXPECT_EQ(LineList(lines.begin() + 2, lines.end()),
              (LineList{"N3 G83 X1.00000 Y2.00000 Z-0.10000 R0.15000 Q0.02000 F40.0", "N4 X1.02500",
                        "N5 X1.05000", "N6 X1.07500", "N7 X1.10000"}));

    // In millimetres the step is converted like every length.
    meridal::ResetGCodeSettings();
    Current_Gcode_Mode = 1;
    fGCodeUnits = 1;
    GCode_Drill_Peck_Ex(&a, &row, nullptr);
    lines = Take();
    // 0.02 inch x 25.4 = 0.508 mm.
    EXPECT_EQ(lines.back(), "N3 G83 X25.40000 Y50.80000 Z-2.54000 R3.81000 Q0.50800 F1016.0");
}

TEST_F(DrillWriterTest, CountersinksPlungeToTheToolsDepth) {
    DRILL_TOOL_INFO row = Row(0, 0.1, kToolTypeV90, 0.1);
    // The plunge depth comes from the tool here, not from the job's 0.1 inch.
    row.tool.Z = 0.05;
    row.tool.CounterSink = 1;
    DRILL_INFO a = Hole(1, 2, 0.1);
    DRILL_INFO b = Hole(1.5, 2, 0.1);
    // An empty description in a writable array, since this writer takes a char pointer that is not
    // const.
    char none[1] = {0};
    ASSERT_TRUE(GCode_Drill_Ex_Frezenk(&a, &row, none));
    ASSERT_TRUE(GCode_Drill_Ex_Frezenk(&b, &row, none));
    const LineList lines = Take();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(
        lines[0].rfind("N1 M05 T0 M06 S60000 ( Countersink: 0.1000\"/2.540mm V90\xC2\xB0 ", 0), 0u);
    EXPECT_EQ(
        LineList(lines.begin() + 1, lines.end()),
        (LineList{"N2 M03", "N3 G0 X1.00000 Y2.00000 Z0.15000", "N4 G1 Z-0.05000 F40.0",
                  // The tool block of the second hole has used up N6.
                  "N5 G0 Z0.15000", "N7 X1.50000", "N8 G1 Z-0.05000 F40.0", "N9 G0 Z0.15000"}));

    // A depth limiter takes the job's depth whatever the tool says.
    meridal::ResetGCodeSettings();
    Current_Gcode_Mode = 1;
    // Set after the reset. The tool still asks for 0.05, but the expected plunge is the job's
    // 0.10000.
    fDepthLimiter = true;
    GCode_Drill_Ex_Frezenk(&a, &row, none);
    EXPECT_EQ(Take()[3], "N4 G1 Z-0.10000 F40.0");
}

TEST_F(DrillWriterTest, MarksAndHelperHolesAreAlwaysG81) {
    // A router row would mill this 0.05 inch hole, but a mark is a plain G81 at its centre. The
    // comment names the tool's 0.04 and not the hole's size.
    DRILL_TOOL_INFO router = Row(0, 0.05, kToolTypeRouterBit, 0.04);
    DRILL_INFO h = Hole(1, 2, 0.05);
    ASSERT_TRUE(GCode_SpotDrill_Ex(&h, &router, nullptr));
    EXPECT_EQ(Take(), (LineList{"N1 M05 T0 M06 S60000 ( 0.0400\"/1.016mm MARKING DRILL ROUTER  )",
                                "N2 M03", "N3 G81 X1.00000 Y2.00000 Z-0.10000 R0.15000 F40.0"}));

    DRILL_TOOL_INFO v = Row(0, 0.05, kToolTypeVBit | 60, 0.02);
    DRILL_INFO slot = Slot(1, 2, 1.5, 2, 0.05);
    meridal::ResetGCodeSettings();
    Current_Gcode_Mode = 1;
    // A slot is refused before anything is written, even the tool block. The helper below accepts
    // the same slot and drills at its start point only.
    EXPECT_FALSE(GCode_SpotDrill_Ex(&slot, &v, nullptr));
    EXPECT_EQ(Take(), LineList{});
    ASSERT_TRUE(GCode_CutDrillHelper_Ex(&slot, &v, nullptr));
    EXPECT_EQ(Take(),
              (LineList{"N1 M05 T0 M06 S60000 ( 0.0200\"/0.508mm V60 TOOL CUT DRILL HELPER  )",
                        "N2 M03", "N3 G81 X1.00000 Y2.00000 Z-0.10000 R0.15000 F40.0"}));
}

TEST_F(DrillWriterTest, HolesOutsideTheAreaAreSkipped) {
    DRILL_TOOL_INFO row = Row(0, 0.04, kToolTypeDrillBit, 0.04);
    // The area runs from (0, 1) to (2, 3) and its border belongs to it, so the hole at exactly (2,
    // 3) is drilled.
    CRS = {{2, 3, 0, 1}, true};
    DRILL_INFO inside = Hole(1, 2, 0.04);
    DRILL_INFO edge = Hole(2, 3, 0.04);
    DRILL_INFO outside = Hole(2.5, 2, 0.04);
    // It starts inside and ends at x = 2.5. A slot needs both ends inside, or it is left out as a
    // whole.
    DRILL_INFO halfOut = Slot(1, 2, 2.5, 2, 0.04);
    EXPECT_TRUE(GCode_Drill_Ex(&inside, &row, nullptr));
    EXPECT_TRUE(GCode_Drill_Ex(&edge, &row, nullptr));
    Take();
    char none[1] = {0};
    EXPECT_FALSE(GCode_Drill_Ex(&outside, &row, nullptr));
    EXPECT_FALSE(GCode_Drill_Ex(&halfOut, &row, nullptr));
    EXPECT_FALSE(GCode_Drill_Peck_Ex(&outside, &row, nullptr));
    EXPECT_FALSE(GCode_Drill_Ex_Frezenk(&outside, &row, none));
    EXPECT_FALSE(GCode_SpotDrill_Ex(&outside, &row, nullptr));
    EXPECT_FALSE(GCode_Drill_Canon(2.5, 2, -0.1, 0.15, 40));
    // The refused calls leave no line at all, so no tool change is written for a hole that is not
    // drilled.
    EXPECT_EQ(Take(), LineList{});

    CRS.Enabled = false;
    // A region left of x = 1.2 inch.
    TCNCSelect left;
    RECT_DOUBLE r{-10, -10, 1.2, 10};
    left.AddRect(&r);
    CNCSelect = &left;
    EXPECT_TRUE(GCode_Drill_Ex(&inside, &row, nullptr));
    // The region makes the same demand as the area: the start at x = 1 lies inside 1.2, the end
    // does not.
    EXPECT_FALSE(GCode_Drill_Ex(&halfOut, &row, nullptr));
    // The cut-drill helper makes no area test.
    EXPECT_TRUE(GCode_CutDrillHelper_Ex(&outside, &row, nullptr));
    // The region is a local of this test, so the global pointer must be cleared before it goes out
    // of scope.
    CNCSelect = nullptr;
}

} // namespace

// The drill rows of the settings file drive the writers; the file's values
// stay as they were (the program never writes these rows), and values no
// slot row can use take the limits.
class DrillSettingsTest : public DrillWriterTest {
protected:
    void TearDown() override {
        // The hooks are global and would stay active for later tests. The options below are plain
        // globals that a settings file has overwritten, so the values the other slot tests count
        // on are put back by hand.
        meridal::GcodeParamsHooks() = {};
        meridal::GetSettingsHooks() = {};
        meridal::ResetSettingsRows();
        fNewRouterHoleCutMode = false;
        drill_slot_overlapping_coef = 0.7;
        drill_slot_overlapping_min_distance = 0.04;
        DrillWriterTest::TearDown();
    }
    static void Load(const std::string& file) {
        meridal::ResetSettingsRows();
        // Rows and hooks have to stand before ReadINI, or the values in the file would not reach
        // the writers' globals.
        meridal::InstallGCodeGenHooks();
        meridal::test::FilesSandbox::Write(GetFileNameINI(), file);
        ReadINI();
        Current_Gcode_Mode = 1;
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the settings file
    // lives in the sandbox for the whole test.
    meridal::test::FilesSandbox box;
};

TEST_F(DrillSettingsTest, RowsReachTheWritersAndStayInTheFile) {
    const std::string file =
        "[SettingsMERIDAL]\nHRHCM=0\n[DrillSlots]\noverlapping=0.5\ndistance[in]=0.02\n";
    Load(file);
    EXPECT_FALSE(fNewRouterHoleCutMode);
    EXPECT_DOUBLE_EQ(drill_slot_overlapping_coef, 0.5);
    EXPECT_DOUBLE_EQ(drill_slot_overlapping_min_distance, 0.02);
    // Saving after the load must not change these rows, so the values are read back from the file
    // and not from the globals.
    WriteINI();
    EXPECT_EQ(GetInt_INI("HRHCM", -1), 0);
    EXPECT_DOUBLE_EQ(GetDouble_INI("DrillSlots", "overlapping", -1), 0.5);
    EXPECT_DOUBLE_EQ(GetDouble_INI("DrillSlots", "distance[in]", -1), 0.02);
    // A 0.1 inch slot of a 0.04 inch drill: holes 0.02 inch apart.
    DRILL_TOOL_INFO row = Row(0, 0.04, kToolTypeDrillBit, 0.04);
    DRILL_INFO slot = Slot(1, 2, 1.1, 2, 0.04);
    GCode_Drill_Ex(&slot, &row, nullptr);
    // Two lines of tool block, the start hole, and 0.1 / 0.02 = 5 further holes.
    EXPECT_EQ(Take().size(), 2u + 1u + 5u);
    // A missing file gives the built-in rows: the new router hole cut.
    Load("");
    EXPECT_TRUE(fNewRouterHoleCutMode);
    EXPECT_DOUBLE_EQ(drill_slot_overlapping_coef, 0.7);
}

TEST_F(DrillSettingsTest, BadValuesTakeTheLimitsAndSlotsStillDrill) {
    struct Case {
        const char* value;
        double coef;
        double distance;
    } cases[] = {
        {"garbage", 0.7, 0.04}, {"", 0.7, 0},       {"-3", 0.7, 0},
        {"0.01", 0.1, 0.01}, {"1e300", 1.0, 1e300}, {"1e999", 0.7, 0.04},
    };
    for (const Case& c : cases) {
        Load(std::string("[SettingsMERIDAL]\nHRHCM=") + c.value +
             "\n[DrillSlots]\noverlapping=" + c.value + "\ndistance[in]=" + c.value + "\n");
        EXPECT_DOUBLE_EQ(drill_slot_overlapping_coef, c.coef) << c.value;
        EXPECT_DOUBLE_EQ(drill_slot_overlapping_min_distance, c.distance) << c.value;
        DRILL_TOOL_INFO row = Row(0, 0.04, kToolTypeDrillBit, 0.04);
        DRILL_INFO slot = Slot(1, 2, 1.1, 2, 0.04);
        GCode_Drill_Ex(&slot, &row, nullptr);
        const LineList lines = Take();
        EXPECT_GE(lines.size(), 3u) << c.value;
        // The smallest coefficient, 0.1, spaces a 0.04 inch drill at 0.004 inch, and 0.1 / 0.004 =
        // 25 holes follow the start hole.
        EXPECT_LE(lines.size(), 2u + 1u + 25u) << c.value;
        WriteINI();
        char back[32] = {};
        // Read as raw text, because a number would hide a rewritten value; "<lost>" would show
        // that the row had vanished.
        GetString_INI(GetFileNameINI(), "DrillSlots", "overlapping", back, sizeof back, "<lost>");
        EXPECT_EQ(std::string(back), c.value) << "the file keeps what the user wrote";
    }
}

} // namespace drill_writer_test
