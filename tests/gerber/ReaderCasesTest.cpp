// The reader's behaviour case by case, each a small file read at 1000 DPI.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Tarray.h"
#include "tests/foundation/LogCapture.h"
#include "tests/gerber/GerberTestUtil.h"

namespace reader_cases_test {

namespace {

using meridal::test::ParseText;
using namespace std::string_literals;

const std::string kHeader24 = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\n";

// One row of the table: the text is parsed afresh for the row, and the checks get the finished
// reading, so no state passes from one row to the next.
struct ReaderCase {
    const char* name;
    std::string text;
    // May be left empty, in which case the loop skips the row without parsing its text.
    std::function<void(const Gerber&)> check;
};

// Dereferences the pointer without a test, so an ASSERT on RecordCount ahead of it is what stops a
// short list from being read through a null or stray pointer.
const VECTOR_INFO& Rec(const Gerber& g, int i) {
    return *g.Record(i);
}

// The table is built first, then the loop at the end parses and checks row by row. The checks are
// lambdas, so a failed ASSERT leaves that lambda alone and the remaining rows still run; the
// scoped trace names the row that failed.
TEST(GerberReader, Cases) {
    const ReaderCase cases[] = {
        {"flash of a standard circle", kHeader24 + "X10000Y20000D03*\nM02*\n",
         [](const Gerber& g) {
             ASSERT_FALSE(g.ErrorFlag);
             ASSERT_EQ(g.RecordCount(), 1);
             const auto& r = Rec(g, 0);
             EXPECT_EQ(r.PlotMode, Gerber::DrawList::PLOT_FLASH);
             EXPECT_DOUBLE_EQ(r.X1, 1000);
             // Y is negated on the way in: the file counts it upwards, the records downwards.
             // Y20000 is 2 inches and becomes -2000.
             EXPECT_DOUBLE_EQ(r.Y1, -2000);
             // A flash has no second point, so X2 and Y2 repeat X1 and Y1.
             EXPECT_DOUBLE_EQ(r.X2, 1000);
             EXPECT_DOUBLE_EQ(r.Y2, -2000);
             EXPECT_DOUBLE_EQ(r.SizeX, 10);
             EXPECT_DOUBLE_EQ(r.SizeY, 10);
             EXPECT_EQ(r.ApertureType, 1);
             EXPECT_EQ(r.MacroCode, 0);
             EXPECT_EQ(r.Dark, 1);
             EXPECT_EQ(r.Clear, 0);
         }},
        {"the same with CR LF line ends",
         "%FSLAX24Y24*%\r\n%MOIN*%\r\n%ADD10C,0.01*%\r\nD10*\r\nX10000Y20000D03*\r\nM02*\r\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 1);
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 1000);
             EXPECT_DOUBLE_EQ(Rec(g, 0).Y1, -2000);
         }},
        {"trailing-zero omission left-aligns the digits",
         "%FSTAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX1Y1D03*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 1);
             // With trailing zeros omitted the digits fill from the left: X1 at 2.4 stands for
             // 100000 units, which is 10.0000 inches.
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 10000); // 10 inch
         }},
        {"leading-zero omission right-aligns the digits", kHeader24 + "X1Y1D03*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 1);
             // Here the same X1 is one unit, 0.0001 inch times 1000 DPI. The result is no exact
             // binary fraction, hence a tolerance instead of equality.
             EXPECT_NEAR(Rec(g, 0).X1, 0.1, 1e-12); // 0.0001 inch
         }},
        {"a coordinate with a point is the decimal value", kHeader24 + "X1.5Y-.25D03*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 1);
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 1500);
             // The sign applies before the flip of Y: -0.25 inch becomes +250.
             EXPECT_DOUBLE_EQ(Rec(g, 0).Y1, 250);
         }},
        {"two surplus digits join the integer part", kHeader24 + "X12345678Y0D03*\n",
         [](const Gerber& g) {
             ASSERT_FALSE(g.ErrorFlag);
             // The last four digits stay the fraction whatever the length: 12345678 is 1234.5678
             // inches, times 1000 DPI.
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 1234567.8);
         }},
        {"nine digits at 2.4 are refused on their line",
         kHeader24 + "X0Y0D03*\nX123456789Y0D03*\nM02*\n",
         [](const Gerber& g) {
             EXPECT_TRUE(g.ErrorFlag);
             ASSERT_EQ(g.Diagnostics.size(), 1u);
             EXPECT_EQ(g.Diagnostics[0].line, 6);
             EXPECT_EQ(g.Diagnostics[0].severity, GERBER_ERROR);
             EXPECT_STREQ(g.Diagnostics[0].text, kGerberMsgCoordDigits);
             EXPECT_EQ(g.RecordCount(), 1); // nothing drawn to the origin
         }},
        {"millimetres at 3.3", "%FSLAX33Y33*%\n%MOMM*%\n%ADD10C,0.1*%\nD10*\nX254000Y0D03*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 1);
             // 254000 at 3.3 is 254.000 mm, which is 10 inches or 10000 pixels.
             EXPECT_NEAR(Rec(g, 0).X1, 10000, 1e-9);
         }},
        {"a region restarts at a move",
         "%FSLAX24Y24*%\n%MOIN*%\nG36*\nX0Y0D02*\nX100Y0D01*\nX100Y100D01*\nX0Y100D02*\n"
         "X0Y0D01*\nG37*\nM02*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 3);
             // 128 marks the first edge of a contour and 1 an edge that continues it. The D02 in
             // the middle records nothing itself, but makes the next edge a first one again, so
             // three strokes give 128, 1, 128.
             EXPECT_EQ(Rec(g, 0).RegionFlag, 128);
             EXPECT_EQ(Rec(g, 1).RegionFlag, 1);
             EXPECT_EQ(Rec(g, 2).RegionFlag, 128);
             EXPECT_DOUBLE_EQ(Rec(g, 2).X1, 0);
             // The second contour starts where the D02 went, at Y100: 0.01 inch, 10 pixels,
             // negated.
             EXPECT_NEAR(Rec(g, 2).Y1, -10, 1e-9);
             EXPECT_EQ(Rec(g, 0).ApertureType, 1); // the region aperture
         }},
        {"a region without D-codes draws from the current point",
         kHeader24 + "X0Y0D02*\nG01*\nG36*\nX100Y0*\nX100Y100*\nG37*\n",
         [](const Gerber& g) {
             // The G01 between the D02 and the G36 decides this case: X100Y0 without a D-code then
             // draws from (0, 0). In the next case G36 follows the D02 directly and the same block
             // is a move, which costs one edge.
             ASSERT_EQ(g.RecordCount(), 2);
             EXPECT_EQ(Rec(g, 0).RegionFlag, 128);
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 0);
             EXPECT_DOUBLE_EQ(Rec(g, 0).X2, 10);
             EXPECT_EQ(Rec(g, 1).RegionFlag, 1);
         }},
        {"a region opened after a D-code moves first",
         kHeader24 + "X0Y0D02*\nG36*\nX100Y0*\nX100Y100D01*\nG37*\nX0Y0D03*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 2);
             EXPECT_EQ(Rec(g, 0).RegionFlag, 128);
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 10); // from (100, 0)
             // The second record is the flash after G37. It must carry D10's size and no region
             // flag, which shows that closing the region brings back the aperture selected before
             // it.
             EXPECT_EQ(Rec(g, 1).ApertureType, 1);
             EXPECT_DOUBLE_EQ(Rec(g, 1).SizeX, 10); // D10 is current again
             EXPECT_EQ(Rec(g, 1).RegionFlag, 0);
         }},
        {"units switch by code",
         "%FSLAX33Y33*%\n%ADD10C,0.01*%\nD10*\nG71*\nX25400Y0D03*\nG70*\nX1000Y0D03*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 2);
             // The format stays 3.3 while the unit changes: 25400 is 25.400 mm under G71 and 1000
             // is 1.000 inch under G70, so both flashes land on the same pixel.
             EXPECT_NEAR(Rec(g, 0).X1, 1000, 1e-9);
             EXPECT_NEAR(Rec(g, 1).X1, 1000, 1e-9);
         }},
        {"image polarity follows the parameter", kHeader24 + "%IPNEG*%\nX0Y0D03*\n",
         [](const Gerber& g) { EXPECT_FALSE(g.ImagePositive); }},
        {"G75 before G03 draws an arc", kHeader24 + "X10000Y0D02*\nG75G03X0Y10000I-10000J0D01*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 1);
             const auto& r = Rec(g, 0);
             EXPECT_EQ(r.PlotMode, Gerber::DrawList::PLOT_ARC);
             EXPECT_EQ(r.ArcMode, 2);
             EXPECT_NEAR(r.X1, 0, 1e-9);
             EXPECT_NEAR(r.Y1, 0, 1e-9);
             EXPECT_NEAR(r.Radius, 1000, 1e-9);
             // Counter-clockwise in the file is clockwise with Y down: from
             // -90 degrees (the end point) up to 0 (the start point).
             EXPECT_NEAR(r.X2, -M_PI / 2, 1e-12);
             EXPECT_NEAR(r.Y2, 0, 1e-12);
         }},
        {"G03 before G75 falls back to a straight stroke",
         kHeader24 + "X10000Y0D02*\nG03G75X0Y10000I-10000J0D01*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 1);
             // These are the codes of the case above with G03 and G75 exchanged. Codes take effect
             // in the order they stand in the block, so G75 arrives too late for this G03 and the
             // stroke stays straight.
             EXPECT_EQ(Rec(g, 0).PlotMode, Gerber::DrawList::PLOT_LINE);
         }},
        {"G02 with I0 J0 and a move is a line to the end point",
         kHeader24 + "X1000Y0D02*\nG75G02X3000Y0I0J0D01*\nG01X5000D01*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 2);
             EXPECT_EQ(Rec(g, 0).PlotMode, Gerber::DrawList::PLOT_LINE);
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 100);
             // From X1000 to X3000 is 100 to 300 pixels. The next stroke has to start at 300, so
             // the fallback line must also move the current point.
             EXPECT_DOUBLE_EQ(Rec(g, 0).X2, 300);
             EXPECT_EQ(Rec(g, 0).ApertureType, 1);
             EXPECT_DOUBLE_EQ(Rec(g, 1).X1, 300);
             EXPECT_DOUBLE_EQ(Rec(g, 1).X2, 500);
         }},
        {"an arc left modal after a G03 goes on as a line when I and J are gone",
         kHeader24 + "X0Y0D02*\nG75*\nG03X2000Y2000I0J1000D01*\nX0Y2000D01*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 2);
             EXPECT_EQ(Rec(g, 0).PlotMode, Gerber::DrawList::PLOT_ARC);
             EXPECT_EQ(Rec(g, 1).PlotMode, Gerber::DrawList::PLOT_LINE);
             EXPECT_DOUBLE_EQ(Rec(g, 1).X2, 0);
         }},
        {"G02 with I0 J0 and no move records nothing",
         kHeader24 + "X1000Y0D02*\nG75G02X1000Y0I0J0D01*\n",
         [](const Gerber& g) { EXPECT_EQ(g.RecordCount(), 0); }},
        {"a G75 arc with offsets and no X or Y is a full circle",
         kHeader24 + "G75*\nX1000Y0D02*\nG02I-500J0D01*\nG01X2000D01*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 2);
             const auto& r = Rec(g, 0);
             EXPECT_EQ(r.PlotMode, Gerber::DrawList::PLOT_ARC);
             EXPECT_NEAR(r.X1, 50, 1e-9);
             EXPECT_NEAR(r.Radius, 50, 1e-9);
             // Without X or Y the end point equals the start point, and the sweep must be a whole
             // turn, not zero. Start 100 and I-500 give centre 50 and radius 50.
             EXPECT_NEAR(r.Y2 - r.X2, 2 * M_PI, 1e-9);
             EXPECT_DOUBLE_EQ(Rec(g, 1).X1, 100); // the point stays where the circle closed
         }},
        {"one parameter block holds format and unit",
         "%FSLAX24Y24*MOMM*%\n%ADD10C,0.1*%\nD10*\n"
         "X254000Y0D03*\nX254000Y0D03*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 2);
             EXPECT_TRUE(g.Absolute);
             // 254000 at 2.4 is 25.4 mm, one inch. The second flash repeats the same X on purpose:
             // read as incremental it would land at 2000.
             EXPECT_NEAR(Rec(g, 1).X1, 1000, 1e-9); // absolute, millimetres
         }},
        {"a comment with digits, '%' and any length is skipped whole",
         kHeader24 + "G04 12345 %TF.Part,Single*\nG04 " + std::string(200, 'Q') +
             "*\nX10000Y0D03*\nG4 99 bottles*\nM02*\n",
         [](const Gerber& g) {
             // The 200 letters exceed the 50 unplaced characters that are tolerated elsewhere, so
             // the reading would fail if the comment's text were taken as codes. G4 with one digit
             // has to open a comment as well.
             EXPECT_FALSE(g.ErrorFlag);
             ASSERT_EQ(g.RecordCount(), 1);
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 1000);
         }},
        {"bytes no Gerber file holds, in comments, attributes and names, change nothing",
         kHeader24 + "G04 bell \x07*\n" + "%TF.Part,Si\0ngle*%\n"s +
             "%LNTOP\x01*%\n%AMM*0 note \x02*1,1,0.01,0,0*%\n%ADD11M*%\n"
             "X10000Y0D03G04 done \x03*\nD11*\nX20000Y0D03*\nG04 caf\xc3\xa9*\nM02*\n",
         [](const Gerber& g) {
             // The s suffix on the literal with the NUL keeps that byte and what follows it; a
             // plain literal would end there when made into a string.
             EXPECT_FALSE(g.ErrorFlag);
             ASSERT_EQ(g.RecordCount(), 2);
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 1000);
             // D11 is flashed through the macro whose own comment holds a control byte, so the
             // warning must not cost the macro its definition.
             EXPECT_DOUBLE_EQ(Rec(g, 1).X1, 2000);
             // One warning for each block with a control byte, at its line;
             // UTF-8 text in a comment is no fault.
             std::vector<int> lines;
             for (const GerberDiagnostic& d : g.Diagnostics) {
                 EXPECT_STREQ(d.text, kGerberMsgForeignByteText);
                 lines.push_back(d.line);
             }
             EXPECT_EQ(lines, (std::vector<int>{5, 6, 7, 8, 10}));
             ASSERT_FALSE(g.Diagnostics.empty());
             EXPECT_EQ(g.Diagnostics[0].subject, "character 0x07");
         }},
        {"a byte no Gerber file holds among codes refuses the file at its line",
         kHeader24 + "X10000Y0D03*\nX2"s + '\0' + "0000Y0D03*\nM02*\n",
         [](const Gerber& g) {
             // The NUL sits inside a coordinate, where dropping it would quietly give X20000.
             // Among codes it is therefore an error, with a different message from the warning
             // used inside text.
             EXPECT_TRUE(g.ErrorFlag);
             EXPECT_EQ(g.RecordCount(), 1); // what came before stays for the message
             ASSERT_EQ(g.Diagnostics.size(), 1u);
             EXPECT_EQ(g.Diagnostics[0].line, 6);
             EXPECT_STREQ(g.Diagnostics[0].text, kGerberMsgForeignByte);
             EXPECT_EQ(g.Diagnostics[0].subject, "character 0x00");
         }},
        {"a byte order mark opens a file as any editor may write it",
         "\xEF\xBB\xBF" + kHeader24 + "X10000Y0D03*\nM02*\n",
         [](const Gerber& g) {
             // The three bytes are skipped as a whole and leave no warning; the first parameter
             // block then reads as if it opened the file.
             EXPECT_FALSE(g.ErrorFlag);
             EXPECT_TRUE(g.Diagnostics.empty());
             ASSERT_EQ(g.RecordCount(), 1);
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 1000);
         }},
        {"a file opening with another byte above ASCII is refused there",
         "\xEF\xBB" + kHeader24 + "X10000Y0D03*\nM02*\n",
         [](const Gerber& g) {
             EXPECT_TRUE(g.ErrorFlag);
             ASSERT_EQ(g.Diagnostics.size(), 1u);
             EXPECT_EQ(g.Diagnostics[0].line, 1);
             EXPECT_EQ(g.Diagnostics[0].subject, "character 0xEF");
         }},
        {"NUL or SUB padding to the end of the file ends it",
         kHeader24 + "X10000Y0D03*\n" + "\x1a\0\0\r\n\0"s,
         [](const Gerber& g) {
             EXPECT_FALSE(g.ErrorFlag);
             ASSERT_EQ(g.RecordCount(), 1);
             // The padding itself is not reported. The one diagnostic is the warning for the
             // missing M02.
             ASSERT_EQ(g.Diagnostics.size(), 1u);
             EXPECT_STREQ(g.Diagnostics[0].text, kGerberMsgNoEnd);
         }},
        {"padding with codes after it is no padding",
         kHeader24 + "X10000Y0D03*\n" + "\0\0\n"s + "X20000Y0D03*\nM02*\n",
         [](const Gerber& g) {
             EXPECT_TRUE(g.ErrorFlag);
             EXPECT_EQ(g.RecordCount(), 1);
             ASSERT_EQ(g.Diagnostics.size(), 1u);
             EXPECT_EQ(g.Diagnostics[0].line, 6);
             EXPECT_STREQ(g.Diagnostics[0].text, kGerberMsgForeignByte);
         }},
        {"sequence numbers are skipped",
         [] {
             // Built by a lambda called on the spot. Sequence numbers stand before a parameter
             // block, a D-code, the flashes and M02, so a number must be skipped in front of each
             // kind.
             std::string t = "N1%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nN2D10*\n";
             for (int i = 10; i < 400; i += 10)
                 t += "N" + std::to_string(i) + "X" + std::to_string(i) + "Y0D03*\n";
             return t + "N999M02*\n";
         }(),
         [](const Gerber& g) {
             EXPECT_FALSE(g.ErrorFlag);
             // i runs from 10 to 390 in tens, which makes 39 flashes.
             EXPECT_EQ(g.RecordCount(), 39);
         }},
        {"an undefined D-code leaves no aperture",
         kHeader24 + "D11*\nX0Y0D03*\nX0Y0D02*\nX100Y0D01*\n",
         [](const Gerber& g) {
             EXPECT_TRUE(g.IsMissingApertures());
             // Of the two uses of D11 the stroke is kept, with -1 for aperture and macro and a
             // size of 0, so code that walks the records must expect these values.
             ASSERT_EQ(g.RecordCount(), 1); // the flash made nothing
             EXPECT_EQ(Rec(g, 0).ApertureType, -1);
             EXPECT_EQ(Rec(g, 0).MacroCode, -1);
             EXPECT_EQ(Rec(g, 0).SizeX, 0);
             // D11 is listed once although a flash and a stroke both used it.
             EXPECT_EQ(g.MissingDCodes(), std::vector<int32_t>{11});
         }},
        {"clear polarity selects the twin",
         kHeader24 + "%LPC*%\nD10*\nX0Y0D03*\n%LPD*%\nX0Y0D03*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 2);
             EXPECT_EQ(Rec(g, 0).Clear, 1);
             EXPECT_EQ(Rec(g, 0).Dark, 0);
             // D10 is not selected again after %LPD, so the change of polarity has to act on the
             // aperture already current.
             EXPECT_EQ(Rec(g, 1).Clear, 0);
             EXPECT_EQ(Rec(g, 1).Dark, 1);
         }},
        {"step and repeat copies the block",
         kHeader24 + "%SRX3Y2I1.0J0.5*%\nX0Y0D03*\n%SR*%\nX0Y0D03*\n",
         [](const Gerber& g) {
             ASSERT_FALSE(g.ErrorFlag);
             ASSERT_EQ(g.RecordCount(), 7);
             int i = 0;
             // Copies run along X first, then Y, and the original is copy (0, 0). Record 5, for
             // example, is ix 2 and iy 1: X 2000, Y -500.
             for (int iy = 0; iy < 2; ++iy)
                 for (int ix = 0; ix < 3; ++ix, ++i) {
                     EXPECT_DOUBLE_EQ(Rec(g, i).X1, 1000.0 * ix) << i;
                     EXPECT_DOUBLE_EQ(Rec(g, i).Y1, -500.0 * iy) << i;
                     EXPECT_DOUBLE_EQ(Rec(g, i).X2, Rec(g, i).X1);
                 }
             EXPECT_DOUBLE_EQ(Rec(g, 6).X1, 0); // after the block: not repeated
             // The bounds take in the copies: the farthest centre is at 2000, and 6 is one more
             // than the radius 5 of D10.
             EXPECT_DOUBLE_EQ(g.MaxX, 2000 + 6);
         }},
        {"step and repeat keeps each record's polarity",
         kHeader24 + "%SRX2Y1I1J0*%\nX0Y0D03*\n%LPC*%\nX0Y0D03*\n%LPD*%\n%SRX1Y1*%\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 4);
             // The block is copied as a whole, dark then clear, and not record by record. The
             // order matters, as a clear flash erases what was drawn before it: 0, 0, 1, 1 would
             // give another picture.
             const int clear[4] = {0, 1, 0, 1};
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(Rec(g, i).Clear, clear[i]) << i;
             EXPECT_DOUBLE_EQ(Rec(g, 3).X1, 1000);
         }},
        // Both refusals name the block that gave the counts and steps.
        {"a repeat beyond the record limit is refused, not allocated",
         kHeader24 + "%SRX2000Y2000I0.01J0.01*%\nX0Y0D03*\n%SR*%\n",
         [](const Gerber& g) {
             EXPECT_TRUE(g.ErrorFlag);
             // One flash times 2000 by 2000 would be four million records. The original stays and
             // no copy is added; the line given is that of the opening %SR, not of the one that
             // closes the block.
             EXPECT_EQ(g.RecordCount(), 1);
             ASSERT_EQ(g.Diagnostics.size(), 1u);
             EXPECT_EQ(g.Diagnostics[0].line, 5);
             EXPECT_STREQ(g.Diagnostics[0].text, kGerberMsgRepeatTooLarge);
         }},
        {"a repeat wider than any board is refused before copying",
         kHeader24 + "%SRX2Y1I10000J0*%\nX0Y0D03*\n%SR*%\nM02*\n",
         [](const Gerber& g) {
             EXPECT_TRUE(g.ErrorFlag);
             // Two copies are well within any count, so it is the step of 10000 inches, ten
             // million pixels, that is refused here.
             EXPECT_EQ(g.RecordCount(), 1);
             ASSERT_EQ(g.Diagnostics.size(), 1u);
             EXPECT_EQ(g.Diagnostics[0].line, 5);
             EXPECT_STREQ(g.Diagnostics[0].text, kGerberMsgLayerTooLarge);
         }},
        {"a repeat just under the side limit is made",
         kHeader24 + "%SRX2Y1I78J0*%\nX0Y0D03*\n%SR*%\nM02*\n",
         [](const Gerber& g) {
             EXPECT_FALSE(g.ErrorFlag);
             EXPECT_EQ(g.RecordCount(), 2);
         }},
        {"a file without M02 is read whole, with one warning on its last line",
         kHeader24 + "X0Y0D03*\nX10000Y0D03",
         [](const Gerber& g) {
             EXPECT_FALSE(g.ErrorFlag);
             // The last block lacks its closing asterisk and line end and is carried out all the
             // same, giving the second record.
             EXPECT_EQ(g.RecordCount(), 2);
             ASSERT_EQ(g.Diagnostics.size(), 1u);
             EXPECT_EQ(g.Diagnostics[0].line, 6);
             EXPECT_EQ(g.Diagnostics[0].severity, GERBER_WARNING);
             EXPECT_STREQ(g.Diagnostics[0].text, kGerberMsgNoEnd);
         }},
        {"M00 ends a file as well as M02", kHeader24 + "X0Y0D03*\nM00*\n",
         [](const Gerber& g) { EXPECT_TRUE(g.Diagnostics.empty()); }},
        // The end of file may share the last block with a code before it.
        {"M02 after a move in one block ends the file",
         kHeader24 + "X0Y0D02*\nX10000Y0D01*\nD02M02*\nX0Y0D03*\n",
         [](const Gerber& g) {
             EXPECT_FALSE(g.ErrorFlag);
             EXPECT_TRUE(g.Diagnostics.empty());
             // The stroke is the one record; the flash after M02 is not read.
             EXPECT_EQ(g.RecordCount(), 1);
         }},
        {"a block ending in M02 is carried out first",
         kHeader24 + "X0Y0D02*\nX10000Y0D01M02*\nX0Y0D03*\n",
         [](const Gerber& g) {
             EXPECT_TRUE(g.Diagnostics.empty());
             // Order within the block: the stroke to X10000 is recorded first, and only then does
             // M02 stop the reading before the flash.
             ASSERT_EQ(g.RecordCount(), 1);
             EXPECT_EQ(Rec(g, 0).PlotMode, Gerber::DrawList::PLOT_LINE);
             EXPECT_DOUBLE_EQ(Rec(g, 0).X2, 1000);
         }},
        {"other M-codes in a data block are ignored",
         kHeader24 + "X0Y0D02*\nX10000Y0D01M05*\nX20000Y0D03*\nM02*\n",
         [](const Gerber& g) {
             EXPECT_TRUE(g.Diagnostics.empty());
             ASSERT_EQ(g.RecordCount(), 2);
             EXPECT_DOUBLE_EQ(Rec(g, 1).X1, 2000);
         }},
        {"a rectangle's and a polygon's holes are recorded",
         "%FSLAX24Y24*%\n%MOIN*%\n%ADD11R,0.44X0.25X0.19*%\n%ADD12P,0.5X6X30X0.2X0.1*%\n"
         "%ADD13P,0.5X6X30*%\nD11*\nX0Y0D03*\nD12*\nX0Y0D03*\nD13*\nX0Y0D03*\nM02*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 3);
             // HoleParams is the number of hole sizes given: one for the rectangle's 0.19, two for
             // the 0.2 by 0.1 of D12. A polygon's third value is its rotation, so the hole starts
             // at the fourth, and 30 degrees is stored as pi / 6.
             EXPECT_EQ(Rec(g, 0).HoleParams, 1);
             EXPECT_DOUBLE_EQ(Rec(g, 0).HoleX, 190);
             EXPECT_DOUBLE_EQ(Rec(g, 0).SizeX, 440);
             EXPECT_EQ(Rec(g, 1).HoleParams, 2);
             EXPECT_DOUBLE_EQ(Rec(g, 1).HoleX, 200);
             EXPECT_DOUBLE_EQ(Rec(g, 1).HoleY, 100);
             EXPECT_NEAR(Rec(g, 1).Rotation, M_PI / 6, 1e-12);
             EXPECT_EQ(Rec(g, 2).HoleParams, 0); // a rotation is no hole
         }},
        {"knockout is ignored with a warning", kHeader24 + "%KOC*%\nX0Y0D03*\nM02*\n",
         [](const Gerber& g) {
             EXPECT_FALSE(g.ErrorFlag);
             ASSERT_EQ(g.Diagnostics.size(), 1u);
             EXPECT_EQ(g.Diagnostics[0].line, 5);
             EXPECT_EQ(g.Diagnostics[0].severity, GERBER_WARNING);
         }},
        {"arc offsets do not take the image offset",
         "%FSLAX24Y24*%\n%MOIN*%\n%OFA1.0B0*%\n%ADD10C,0.01*%\nD10*\nX10000Y0D02*\n"
         "G75G03X-10000Y0I-10000J0D01*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 1);
             EXPECT_NEAR(Rec(g, 0).X1, 1000, 1e-9); // the centre moved with the image
             EXPECT_NEAR(Rec(g, 0).Radius, 1000, 1e-9);
         }},
        {"incremental coordinates add up", kHeader24 + "G91*\nX10000Y0D03*\nX10000Y10000D03*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 2);
             // One inch and one more make 2000 in X; Y goes from 0 to 1 inch and is negated.
             EXPECT_DOUBLE_EQ(Rec(g, 1).X1, 2000);
             EXPECT_DOUBLE_EQ(Rec(g, 1).Y1, -1000);
         }},
        {"image mirror on B keeps Y up", kHeader24 + "%MIA0B1*%\nX10000Y20000D03*\n",
         [](const Gerber& g) { EXPECT_DOUBLE_EQ(Rec(g, 0).Y1, 2000); }},
        {"scale factors multiply the coordinates", kHeader24 + "%SFA0.5B2*%\nX10000Y10000D03*\n",
         [](const Gerber& g) {
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 500);
             // Y is scaled and then flipped: 1 inch times 2 is -2000.
             EXPECT_DOUBLE_EQ(Rec(g, 0).Y1, -2000);
         }},
        {"a comment ends the block", kHeader24 + "X10000Y0D03G04 X20000D03*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 1);
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 1000);
         }},
        {"the 51st unplaced character stops the reading",
         kHeader24 + "X0Y0D03*\n" + std::string(50, 'Q') + "*\nX10000Y0D03*\nQ*\nX20000Y0D03*\n",
         [](const Gerber& g) {
             EXPECT_TRUE(g.ErrorFlag);
             EXPECT_EQ(g.RecordCount(), 2);
             ASSERT_FALSE(g.Diagnostics.empty());
             EXPECT_EQ(g.Diagnostics[0].line, 8);
             EXPECT_STREQ(g.Diagnostics[0].text, kGerberMsgUnplaced);
         }},
        {"a parameter block beyond the block limit is named",
         kHeader24 + "X0Y0D03*\n\n%XX" + std::string(70000, 'A') + "*%\nX10000Y0D03*\n",
         [](const Gerber& g) {
             EXPECT_TRUE(g.ErrorFlag);
             EXPECT_EQ(g.RecordCount(), 1);
             ASSERT_EQ(g.Diagnostics.size(), 1u);
             EXPECT_EQ(g.Diagnostics[0].line, 7);
             EXPECT_STREQ(g.Diagnostics[0].text, kGerberMsgLongParameter);
         }},
        {"a parameter block just at the block limit is read",
         kHeader24 + "X0Y0D03*\n%XX" + std::string(65537, 'A') + "%\nX10000Y0D03*\nM02*\n",
         [](const Gerber& g) {
             EXPECT_FALSE(g.ErrorFlag);
             EXPECT_EQ(g.RecordCount(), 2);
             // XX is an unknown parameter, and at this length it is passed over without even a
             // warning.
             EXPECT_TRUE(g.Diagnostics.empty());
         }},
        {"M02 ends the reading", kHeader24 + "X0Y0D03*\nM02*\nX10000Y0D03*\n",
         [](const Gerber& g) { EXPECT_EQ(g.RecordCount(), 1); }},
        {"G10 strokes draw nothing", kHeader24 + "G10*\nX0Y0D02*\nX10000Y0D01*\nG01X0D01*\n",
         [](const Gerber& g) {
             ASSERT_EQ(g.RecordCount(), 1);
             // The stroke under G10 leaves no record but still moves the current point, so the G01
             // stroke starts at 1000.
             EXPECT_DOUBLE_EQ(Rec(g, 0).X1, 1000);
         }},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling an empty std::function throws, which would end the whole table at this row.
        if (!c.check)
            continue;
        auto g = ParseText(c.text);
        c.check(*g);
    }
}

// The last argument mirrors at the caller's wish, apart from what the file says: bit 1 negates X
// and bit 2 negates Y. Without it the flash is at (1000, -2000), so each half of the test changes
// one sign.
TEST(GerberReader, CallerMirrorBits) {
    const std::string text = kHeader24 + "X10000Y20000D03*\n";
    auto x = ParseText(text, 1000, 0, 1);
    EXPECT_DOUBLE_EQ(x->Record(0)->X1, -1000);
    EXPECT_DOUBLE_EQ(x->Record(0)->Y1, -2000);
    auto y = ParseText(text, 1000, 0, 2);
    EXPECT_DOUBLE_EQ(y->Record(0)->X1, 1000);
    EXPECT_DOUBLE_EQ(y->Record(0)->Y1, 2000);
}

TEST(GerberReader, ClearPolarityOnMacroLogsAndFlashesClear) {
    // Must exist before the parse, since the message it looks for is logged while the file is
    // read.
    meridal::test::LogCapture log;
    auto g = ParseText("%FSLAX24Y24*%\n%MOIN*%\n%AMTH*7,0,0,0.1,0.05,0.01,0*%\n%ADD12TH*%\n"
                       "%LPC*%\nD12*\nX0Y0D03*\n");
    ASSERT_EQ(g->RecordCount(), 1);
    // The missing negative aperture is logged, but the flash is still recorded as clear and as a
    // thermal, so the layer is not refused.
    EXPECT_EQ(g->Record(0)->Clear, 1);
    EXPECT_EQ(g->Record(0)->ApertureType, GERBER_AP_THERMAL);
    EXPECT_NE(log.Text().find("error: Missing negative aperture!\r\n"), std::string::npos);
}

// A file may make a floor of records plus so many per byte of its own size:
// the limit follows the file, so that the same repeat a short file is refused
// is made once the file is larger.
TEST(GerberReader, RecordLimitFollowsTheFileSize) {
    const auto text = [](int64_t copies, int padding) {
        return kHeader24 + "G04 " + std::string(padding, 'p') + "*\n%SRX" +
               std::to_string(copies) + "Y1I0.0001J0*%\nX0Y0D03*\n%SR*%\nM02*\n";
    };
    // Every count below has five digits, so the file's size is known first.
    const int64_t size = static_cast<int64_t>(text(10000, 0).size());
    const int64_t limit = meridal::kGerberRecordFloor + meridal::kGerberRecordsPerByte * size;
    // A sixth digit would lengthen the text by a byte and so raise the limit being tested; the
    // margin of 1000 is for the counts above the limit in the table.
    ASSERT_LT(limit + 1000, 100000);
    struct Case {
        int64_t copies;
        int padding;
        bool made;
    };
    // Both sizes are tried on either side of their limit: the last count that is made and the
    // first that is refused.
    const Case cases[] = {
        {limit, 0, true},
        {limit + 1, 0, false},
        // Ten bytes more allow ten bytes' worth of records more.
        {limit + 1, 10, true},
        {limit + 10 * meridal::kGerberRecordsPerByte, 10, true},
        {limit + 10 * meridal::kGerberRecordsPerByte + 1, 10, false},
    };
    // Goes through a real file, as the limit is reckoned from the file's size. The path is used
    // again for each case.
    const std::string path = ::testing::TempDir() + "record-limit.gbr";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.copies) + " copies, " + std::to_string(c.padding) +
                     " bytes of padding");
        {
            // Binary mode, because a translated line end would add bytes and shift the limit; "wb"
            // also empties the file left by the case before.
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            const std::string t = text(c.copies, c.padding);
            std::fwrite(t.data(), 1, t.size(), f);
            // Closed before the parse so that buffered bytes are on disk and the file has its full
            // size.
            std::fclose(f);
        }
        auto g = meridal::test::ParseFile(path);
        if (c.made) {
            EXPECT_FALSE(g->ErrorFlag);
            EXPECT_EQ(g->RecordCount(), c.copies);
            EXPECT_TRUE(g->Diagnostics.empty());
        } else {
            EXPECT_TRUE(g->ErrorFlag);
            // A refusal is all or nothing: the flash in the block remains and no part of the
            // copies is added.
            EXPECT_EQ(g->RecordCount(), 1);
            ASSERT_EQ(g->Diagnostics.size(), 1u);
            EXPECT_EQ(g->Diagnostics[0].line, 6) << "the line of the %SR that opened the block";
            EXPECT_STREQ(g->Diagnostics[0].text, kGerberMsgRepeatTooLarge);
        }
    }
    std::remove(path.c_str());
}

// The record array grows in proportion to what it holds, so a large layer is
// copied a few times while it is read, not once per fixed step of records
// (which made reading quadratic in the number of records).
TEST(GerberReader, RecordArrayGrowsInProportionToItsSize) {
    // Records read one by one: each enlargement adds half of what it holds.
    std::string text = kHeader24;
    // The flashes differ in X alone, 0.1 pixel apart, which is the form that packs well and makes
    // the size check below meaningful.
    for (int i = 0; i < 30000; ++i)
        text += "X" + std::to_string(i) + "Y0D03*\n";
    auto one = ParseText(text + "M02*\n");
    ASSERT_FALSE(one->ErrorFlag);
    ASSERT_EQ(one->RecordCount(), 30000);
    // The records are keyed in turn and packed while read: a flash that only
    // moves takes a fraction of its record's size.
    EXPECT_TRUE(one->Records->HasSequentialKeys());
    // Asked before any record is fetched, since fetching records may unpack the list.
    EXPECT_TRUE(one->Records->IsPacked());
    EXPECT_LE(one->Records->packedBytes, one->Records->count * sizeof(VECTOR_INFO) / 4);
    // A step-and-repeat knows how many copies it makes: room for all at once.
    auto g = ParseText(kHeader24 + "%SRX600Y500I0.001J0.001*%\nX0Y0D03*\n%SR*%\nM02*\n");
    ASSERT_FALSE(g->ErrorFlag);
    // 600 by 500 copies of one flash, the original included.
    ASSERT_EQ(g->RecordCount(), 300000);
    EXPECT_TRUE(g->Records->HasSequentialKeys());
    EXPECT_TRUE(g->Records->IsPacked());
    // Handed over whole, with little room left over.
    std::unique_ptr<Tarray> records(g->ReleaseRecords());
    ASSERT_NE(records, nullptr);
    // A list handed over is always in plain form, whatever it was while read, so its new owner can
    // address the records directly.
    EXPECT_FALSE(records->IsPacked());
    EXPECT_EQ(records->count, 300000);
    // The pool must hold all the records, yet a list grown by halves could carry up to 150000
    // spare ones; the next check allows 1024.
    EXPECT_GE(records->poolCapacity, records->count);
    EXPECT_LE(records->poolCapacity, records->count + 1024) << "room left over";
}

TEST(GerberDraw, RegionEdgeListGrowsInProportionToItsSize) {
    // A region of a million chords (a ground plane of many arcs) is reached
    // in a few dozen enlargements, each adding at most half of what it holds.
    int64_t capacity = 0;
    int steps = 0;
    while (capacity < 1000000) {
        const int64_t grown = meridal::GrownRegionEdgeCapacity(capacity);
        // An ASSERT, because a capacity that did not grow would keep this loop running for ever.
        ASSERT_GT(grown, capacity);
        // Up to 512 the fixed 256 is the larger allowance, beyond that the half: at most 0, 256,
        // 512, 768, 1152 and so on.
        EXPECT_LE(grown, capacity + std::max<int64_t>(256, capacity / 2));
        capacity = grown;
        ++steps;
    }
    // Growth at the full allowance needs about 21 steps to reach a million, while fixed steps of
    // 256 would need 3907, so 40 tells the two apart with room to spare.
    EXPECT_LT(steps, 40);
    // The list never passes its ceiling; a full list stays as it is.
    EXPECT_EQ(meridal::GrownRegionEdgeCapacity(meridal::kMostRegionEdges - 1),
              meridal::kMostRegionEdges);
    // At the ceiling the function returns what it was given, so a caller learns that the list is
    // full from a capacity that has not grown.
    EXPECT_EQ(meridal::GrownRegionEdgeCapacity(meridal::kMostRegionEdges),
              meridal::kMostRegionEdges);
}

TEST(GerberReader, LiveObjectCount) {
    // Compared with the count at the start and not with zero, as the counter is shared by the
    // whole process. The inner scope destroys the reading, and the count must then fall back.
    const int32_t before = Gerber::LiveObjects;
    {
        auto g = ParseText(kHeader24 + "X0Y0D03*\n");
        EXPECT_EQ(Gerber::LiveObjects, before + 1);
    }
    EXPECT_EQ(Gerber::LiveObjects, before);
}

} // namespace

} // namespace reader_cases_test
