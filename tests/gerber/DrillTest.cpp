/*
 * Tests a drill file reader and its companion report parser by writing small texts to a temporary
 * directory, reading them into a TDrill and comparing tools, holes, extents and diagnostics. Most
 * reader tests go through MakeDrill, which takes the import format, and ReadDrill, whose flag
 * picks normal or test mode; a few fill the reader's block buffer and decode one coordinate
 * directly. Report tests run ProcessDrillInfo, alone or ahead of the drill file through
 * AutoProcess. The last test changes the global DrillDefs, which new readers copy, so it saves the
 * old value and puts it back. Results are in inches with the file's Y negated.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "gerber/Drill.h"
#include "gerber/ExcellonDefaults.h"
#include "tests/foundation/LogCapture.h"
#include "tests/gerber/DrillTestUtil.h"

namespace drill_test {

using meridal::DrillSeverity;
using namespace meridal::test;

namespace {

constexpr double kEps = 1e-9;

// Checks a round hole, which has its start and end on one point and Slot 0. Pass y in the reader's
// orientation: a hole at Y1.0 in the file is expected at -1.0.
void ExpectHole(const DRILL_INFO& h, double x, double y, const char* what) {
    EXPECT_NEAR(h.EndX, x, kEps) << what;
    EXPECT_NEAR(h.EndY, y, kEps) << what;
    EXPECT_NEAR(h.StartX, x, kEps) << what;
    EXPECT_NEAR(h.StartY, y, kEps) << what;
    EXPECT_EQ(h.Slot, 0) << what;
}

// The test member is the mode given to ReadDrill and ok is the result expected from it. check runs
// after a failed read too, so a row can state what a broken file leaves behind.
struct ReaderCase {
    const char* name;
    const char* text;
    Format format;
    bool test;
    bool ok;
    std::function<void(const TDrill&)> check;
};

// One row per documented reader case; each reads its text from a file.
TEST(DrillReader, Cases) {
    // Coordinates with a decimal point are taken as written; only those without one depend on the
    // row's format. The digits in a row matter only in the second kind.
    const ReaderCase cases[] = {
        {"inch, leading zeros kept, 2.4",
         "M48\nINCH,LZ\nT1C0.0320\n%\nT1\nX012345Y006789\nM30\n",
         {2, 4, 'L', 1},
         false,
         true,
         [](const TDrill& d) {
             // ZeroMode names the zeros that are omitted, while the header names those that are
             // kept. LZ therefore gives 'T' and replaces the import's 'L'.
             EXPECT_EQ(d.ZeroMode, 'T');
             const auto tools = ToolsOf(d);
             ASSERT_EQ(tools.size(), 1u);
             EXPECT_EQ(tools[0].number, 1);
             EXPECT_NEAR(tools[0].diameter, 0.032, kEps);
             EXPECT_STREQ(tools[0].text, "T1C0.0320");
             const auto holes = HolesOf(d);
             ASSERT_EQ(holes.size(), 1u);
             // At 2.4 with trailing zeros omitted the digits fill from the left: 012345 splits
             // into 01 and 2345, which is 1.2345, and 006789 gives 0.6789.
             ExpectHole(holes[0], 1.2345, -0.6789, "hole");
             EXPECT_NEAR(holes[0].Diameter, 0.032, kEps);
             EXPECT_EQ(holes[0].Tool, 1);
         }},
        {"metric, trailing zeros kept, 3.3",
         "METRIC,TZ\nT01C0.8\n%\nT01\nX1500Y-2000\nM30\n",
         {3, 3, 'T', 1},
         false,
         true,
         [](const TDrill& d) {
             // The opposite case: TZ keeps trailing zeros, so leading ones are omitted and the
             // import's 'T' gives way to 'L'.
             EXPECT_EQ(d.ZeroMode, 'L');
             EXPECT_EQ(d.Inches, 0);
             const auto holes = HolesOf(d);
             ASSERT_EQ(holes.size(), 1u);
             EXPECT_NEAR(holes[0].Diameter, 0.8 / 25.4, kEps);
             // 1500 at 3.3 is 1.500 mm. Y-2000 is -2 mm in the file, so the sign change makes it
             // positive here; both are then divided by 25.4.
             ExpectHole(holes[0], 1.5 / 25.4, 2.0 / 25.4, "hole");
         }},
        {"G85 slot",
         "M48\nINCH\nT1C0.01\n%\nT1\nX1.0Y1.0G85X2.0Y1.0\nM30\n",
         {},
         false,
         true,
         [](const TDrill& d) {
             const auto holes = HolesOf(d);
             // Both coordinate pairs of the G85 block make one entry, not two holes: the pair
             // before G85 is the start and the pair after it the end.
             ASSERT_EQ(holes.size(), 1u);
             EXPECT_EQ(holes[0].Slot, 1);
             EXPECT_NEAR(holes[0].StartX, 1.0, kEps);
             EXPECT_NEAR(holes[0].StartY, -1.0, kEps);
             EXPECT_NEAR(holes[0].EndX, 2.0, kEps);
             EXPECT_NEAR(holes[0].EndY, -1.0, kEps);
         }},
        {"R3 repeat",
         "M48\nINCH\nT1C0.01\n%\nT1\nX1.0Y1.0\nR3X0.1\nM30\n",
         {},
         false,
         true,
         [](const TDrill& d) {
             const auto holes = HolesOf(d);
             // R3 adds three holes to the one already drilled, so four are expected. Each step
             // starts from the previous hole, and Y, absent from the block, stays.
             ASSERT_EQ(holes.size(), 4u);
             ExpectHole(holes[1], 1.1, -1.0, "first repeat");
             ExpectHole(holes[2], 1.2, -1.0, "second repeat");
             ExpectHole(holes[3], 1.3, -1.0, "third repeat");
         }},
        {"body tool without definition, normal",
         "M48\nINCH\n%\nT3\nX1.0Y1.0\nM30\n",
         {},
         false,
         false,
         [](const TDrill& d) {
             EXPECT_EQ(d.Holes->count, 0);
             ASSERT_FALSE(d.Diagnostics.empty());
             EXPECT_EQ(d.Diagnostics.back().line, 4);
         }},
        {"body tool without definition, test mode",
         "M48\nINCH\n%\nT3\nX1.0Y1.0\nM30\n",
         {},
         true,
         true,
         [](const TDrill& d) {
             const auto tools = ToolsOf(d);
             ASSERT_EQ(tools.size(), 1u);
             // In test mode an undefined tool gets a tiny made-up size, 0.00004 in for T3, and the
             // read goes on and keeps the hole under its tool number.
             EXPECT_NEAR(tools[0].diameter, 4 * 0.00001, 1e-12);
             ASSERT_EQ(d.Holes->count, 1);
             EXPECT_EQ(HolesOf(d)[0].Tool, 3);
         }},
        {"header tool defined twice keeps the first",
         "M48\nINCH\nT1C0.02\nT1C0.05\n%\nT1\nX1.0Y1.0\nM30\n",
         {},
         false,
         true,
         [](const TDrill& d) {
             const auto tools = ToolsOf(d);
             ASSERT_EQ(tools.size(), 1u);
             // Header definitions differ from report ones here: in a drill report the last size
             // given for a tool is the one that stays.
             EXPECT_NEAR(tools[0].diameter, 0.02, kEps);
         }},
        {"first block a lone percent",
         "%\nM48\nINCH,LZ\nT1C0.03\n%\nT1\nX1.0Y1.0\nM30\n",
         {},
         false,
         true,
         [](const TDrill& d) {
             // The leading percent does not close the header for good: the M48 block after it
             // still sets the zero mode and defines the tool.
             EXPECT_EQ(d.ZeroMode, 'T');
             ASSERT_EQ(d.Holes->count, 1);
             EXPECT_NEAR(HolesOf(d)[0].Diameter, 0.03, kEps);
         }},
        {"one surplus digit widens the integer part with leading zeros omitted",
         // (23 in: the 123 in that seven such digits can give is beyond any board)
         "M48\nINCH\nT1C0.01\n%\nT1\nX0234567Y1.5\nM30\n",
         {2, 4, 'L', 1},
         false,
         true,
         [](const TDrill& d) {
             ASSERT_EQ(d.Holes->count, 1);
             // With leading zeros omitted the last four digits are the decimals, so 0234567 splits
             // into 023 and 4567. The read succeeds but leaves exactly one warning, on the
             // coordinate's own line.
             ExpectHole(HolesOf(d)[0], 23.4567, -1.5, "read as the digits say");
             ASSERT_EQ(d.Diagnostics.size(), 1u);
             EXPECT_EQ(d.Diagnostics[0].line, 6);
             EXPECT_EQ(d.Diagnostics[0].severity, DrillSeverity::Warning);
         }},
        {"surplus digits are decimals with trailing zeros omitted",
         "M48\nINCH,LZ\nT1C0.01\n%\nT1\nX12345678Y1.5\nM30\n",
         {2, 4, 'L', 1},
         true,
         true,
         [](const TDrill& d) {
             ASSERT_EQ(d.Holes->count, 1);
             // With trailing zeros omitted the integer part is fixed at the first two digits, so
             // 12345678 is 12 and 345678, and the surplus goes to the decimals.
             ExpectHole(HolesOf(d)[0], 12.345678, -1.5, "read as the digits say");
         }},
        {"far too many digits stop a normal read on their line",
         "M48\nINCH\nT1C0.01\n%\nT1\nX1.0Y1.0\nX123456789Y1.5\nX2.0Y1.0\nM30\n",
         {2, 4, 'L', 1},
         false,
         false,
         [](const TDrill& d) {
             ASSERT_EQ(d.Holes->count, 1) << "never a hole at 0";
             ExpectHole(HolesOf(d)[0], 1.0, -1.0, "the hole before");
             ASSERT_FALSE(d.Diagnostics.empty());
             EXPECT_EQ(d.Diagnostics.back().line, 7);
             EXPECT_EQ(d.Diagnostics.back().severity, DrillSeverity::Error);
             // The message has to name the number format in use, here 2.4, as that is what the
             // digits did not fit.
             EXPECT_NE(d.Diagnostics.back().text.find("2.4"), std::string::npos);
         }},
        {"far too many digits drop only their block in test mode",
         "M48\nINCH\nT1C0.01\n%\nT1\nX1.0Y1.0\nX123456789Y1.5\nR2X0000000000001\n"
         "X2.0Y1.0\nM30\n",
         {2, 4, 'L', 1},
         true,
         true,
         [](const TDrill& d) {
             const auto holes = HolesOf(d);
             ASSERT_EQ(holes.size(), 2u);
             ExpectHole(holes[1], 2.0, -1.0, "the hole after");
             // One error comes from the long X coordinate and one from the repeat block with its
             // 13-digit step. Both blocks are dropped whole, so only the first and last holes are
             // left.
             EXPECT_EQ(CountDiagnostics(d, DrillSeverity::Error), 2);
         }},
        {"header without end",
         "M48\nINCH\nT1C0.01\n",
         {},
         false,
         false,
         [](const TDrill& d) { EXPECT_EQ(d.Incomplete, 1); }},
        {"no end code keeps the holes",
         "M48\nINCH\nT1C0.01\n%\nT1\nX1.0Y1.0\nX2.0Y1.0\n",
         {},
         false,
         false,
         [](const TDrill& d) {
             // Reaching the end of the file without M30 makes the read return false and sets
             // Incomplete, but a caller can still use the holes read so far.
             EXPECT_EQ(d.Incomplete, 1);
             EXPECT_EQ(d.Holes->count, 2);
         }},
        {"CR LF line ends",
         "M48\r\nINCH,LZ\r\nT1C0.0320\r\n%\r\nT1\r\nX012345Y006789\r\nM30\r\n",
         {2, 4, 'L', 1},
         false,
         true,
         [](const TDrill& d) {
             // The carriage return must not count as part of a block: the result equals that of
             // the same text with plain line feeds.
             ASSERT_EQ(d.Holes->count, 1);
             ExpectHole(HolesOf(d)[0], 1.2345, -0.6789, "hole");
         }},
        {"incremental coordinates",
         "M48\nINCH\nG91\nT1C0.01\n%\nT1\nX1.0Y1.0\nX0.5\nR2Y1.0\nX0.5\nM30\n",
         {},
         false,
         true,
         [](const TDrill& d) {
             // Repeats move the drill, not the running incremental position.
             const auto holes = HolesOf(d);
             ASSERT_EQ(holes.size(), 5u);
             ExpectHole(holes[1], 1.5, -1.0, "second");
             ExpectHole(holes[3], 1.5, -3.0, "second repeat");
             // X0.5 is added to the running X of 1.5, giving 2.0. The block has no Y, so the hole
             // stays at the height where the second repeat left the drill, -3.0.
             ExpectHole(holes[4], 2.0, -3.0, "last: X from the running position");
         }},
        {"incremental input switched by ICI, also in a later header",
         "M48\nINCH\nICI,ON\nT1C0.01\n%\nT1\nX1.0Y1.0\nX0.5\nM48\nICI,OFF\n%\nX3.0Y3.0\n"
         "M48\nICI\n%\nX0.5\nM30\n",
         {},
         false,
         true,
         [](const TDrill& d) {
             const auto holes = HolesOf(d);
             ASSERT_EQ(holes.size(), 4u);
             ExpectHole(holes[1], 1.5, -1.0, "a step from the first");
             // A header block in the middle of the body can change the mode. Were ICI,OFF ignored,
             // X3.0Y3.0 would be added to the last position and land at 4.5, -4.0.
             ExpectHole(holes[2], 3.0, -3.0, "absolute after ICI,OFF");
             // ICI without an argument switches incremental input on, so X0.5 is a step from 3.0
             // and Y stays.
             ExpectHole(holes[3], 3.5, -3.0, "a step from where the drill is");
             EXPECT_TRUE(d.Diagnostics.empty());
         }},
        {"header tool, body tool with diameter, mirror of a known tool",
         "M48\nINCH\nT1C0.02\n%\nT1\nX1.0Y1.0\nT2C0.04\nX2.0Y2.0\nT1C0.09\nX3.0Y3.0\nT0\nM30\n",
         {},
         false,
         true,
         [](const TDrill& d) {
             const auto holes = HolesOf(d);
             // T0 before M30 adds no hole and does not fail the read. A tool with a size in the
             // body is defined there only if its number is new.
             ASSERT_EQ(holes.size(), 3u);
             EXPECT_NEAR(holes[1].Diameter, 0.04, kEps);
             EXPECT_EQ(holes[1].Tool, 2);
             EXPECT_NEAR(holes[2].Diameter, 0.02, kEps) << "a known tool keeps its size";
         }},
        {"tool 1000 in the body",
         "M48\nINCH\nT1C0.02\n%\nT1\nX1.0Y1.0\nT1000C0.1\nX2.0Y2.0\nM30\n",
         {},
         false,
         false,
         [](const TDrill& d) { EXPECT_EQ(d.Holes->count, 1); }},
        {"units and modes in the body hold from there on",
         "M48\nINCH\nT1C0.01\n%\nT1\nX1.0Y1.0\nM71\nX25.4Y50.8\nG91\nX25.4\nG90\nM72\n"
         "X3.0Y3.0\nM30\n",
         {},
         false,
         true,
         [](const TDrill& d) {
             const auto holes = HolesOf(d);
             ASSERT_EQ(holes.size(), 4u);
             // 25.4 mm and 50.8 mm become 1 in and 2 in. Stored holes stay in inches whatever unit
             // the file switches to.
             ExpectHole(holes[1], 1.0, -2.0, "millimetres after M71");
             ExpectHole(holes[2], 2.0, -2.0, "an increment from the drill's place");
             ExpectHole(holes[3], 3.0, -3.0, "inch and absolute again");
             // The fields hold the state after the last code read, so these show that M72 and G90
             // undid M71 and G91.
             EXPECT_EQ(d.Inches, 1);
             EXPECT_EQ(d.Absolute, 1);
             EXPECT_TRUE(d.Diagnostics.empty());
         }},
        {"straight routes become slots",
         "M48\nINCH\nT1C0.05\n%\nT1\nG00X1.0Y1.0\nM15\nG01X2.0Y1.0\nX2.0Y3.0\nM16\n"
         "X5.0Y5.0\nG00X6.0Y6.0\nM15\nG01X7.0\nM17\nM30\n",
         {},
         false,
         true,
         [](const TDrill& d) {
             const auto holes = HolesOf(d);
             // Four entries: two slots from the first plunge, one hole, one slot from the second.
             // The G00 moves only set the start point and leave no hole themselves.
             ASSERT_EQ(holes.size(), 4u);
             EXPECT_EQ(holes[0].Slot, 1);
             EXPECT_NEAR(holes[0].StartX, 1.0, kEps);
             EXPECT_NEAR(holes[0].EndX, 2.0, kEps);
             EXPECT_EQ(holes[1].Slot, 1) << "plain coordinates continue the plunged route";
             EXPECT_NEAR(holes[1].StartY, -1.0, kEps);
             EXPECT_NEAR(holes[1].EndY, -3.0, kEps);
             ExpectHole(holes[2], 5.0, -5.0, "after the retract a hole again");
             EXPECT_EQ(holes[3].Slot, 1);
             EXPECT_NEAR(holes[3].StartX, 6.0, kEps);
             EXPECT_NEAR(holes[3].EndX, 7.0, kEps);
             // G01X7.0 gives no Y, so the route keeps the 6.0 of the G00 move before it.
             EXPECT_NEAR(holes[3].EndY, -6.0, kEps);
             EXPECT_TRUE(d.Diagnostics.empty());
         }},
    };
    TempDir dir;
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("case" + std::to_string(i++) + ".drl", c.text);
        auto drill = MakeDrill(path, c.format);
        // EXPECT, not ASSERT, keeps the loop going after a mismatch. An ASSERT inside a row's
        // check returns only from that lambda, so the rows after it still run.
        EXPECT_EQ(ReadDrill(*drill, c.test), c.ok);
        c.check(*drill);
    }
}

// Decoding of one coordinate at 2.4 digits.
TEST(DrillReader, CoordinateDecoding) {
    struct Case {
        const char* text;
        char zero;
        double expected;
    };
    // At 2.4, 'L' counts decimals from the right (12345 is 1.2345) and 'T' counts integers from
    // the left (12345 is 12.345). Zero mode 0 reads as 'T' does: a lone 1 is the first integer
    // digit, hence 10. Signs take no digit place, and empty text gives 0.
    const Case cases[] = {
        {"12345", 'L', 1.2345},   {"12345", 'T', 12.345}, {"-5", 'L', -0.0005},
        {"1.5", 'L', 1.5},        {"1.5", 'T', 1.5},      {"+000001", 'L', 0.0001},
        {"123456", 'L', 12.3456}, {"1", 0, 10.0},         {"", 'L', 0.0},
    };
    TDrill drill("unused.drl", 0);
    drill.SetDigits(0, 2, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No file is read: the row puts its text into the block buffer, sets the length and moves
        // ReadPos back to the first character. A new row needs all three, or it would decode with
        // leftovers of the row before.
        std::strcpy(drill.Block, c.text);
        drill.BlockLength = static_cast<int32_t>(std::strlen(c.text));
        drill.ReadPos = 0;
        drill.ZeroMode = c.zero;
        EXPECT_NEAR(drill.get_coord(0, true), c.expected, kEps);
    }
    // Scale, offset (file units) and millimetres.
    drill.Inches = 0;
    drill.Scale[0] = 2.0;
    drill.Offset[0] = 1.0;
    std::strcpy(drill.Block, "1.5");
    drill.BlockLength = 3;
    drill.ReadPos = 0;
    // The order is scale, offset, then unit: 1.5 * 2 + 1 = 4 mm. Adding the offset first would
    // give 5 mm, and adding it after the conversion would make it inches.
    EXPECT_NEAR(drill.get_coord(0, true), 4.0 / 25.4, kEps);
}

// Digit counts from every source are clamped, so a + b always fits the field.
TEST(DrillReader, DigitCountsAreClamped) {
    TDrill drill("unused.drl", 0);
    drill.SetDigits(0, 99, -7);
    // SetDigits clamps both ends: 99 becomes 14 and -7 becomes 0.
    EXPECT_EQ(drill.Integers[0], 14);
    EXPECT_EQ(drill.Decimals[0], 0);
    // Fields set directly (as the import dialog may) are clamped at use.
    drill.Integers[1] = 1000000;
    drill.Decimals[1] = 1000000;
    drill.ZeroMode = 'L';
    // 14 integer and 14 decimal digits; the value stays on a board, as a
    // coordinate beyond 2 m is refused.
    const std::string digits = std::string(12, '0') + "12" + std::string(14, '9');
    std::strcpy(drill.Block, digits.c_str());
    drill.BlockLength = 28;
    drill.ReadPos = 0;
    // The 28 digits split into 14 and 14: twelve zeros and 12 are the integer part, the fourteen
    // nines the decimals.
    EXPECT_NEAR(drill.get_coord(1, true), 12.99999999999999, 1e-9);
    drill.Integers[1] = -5;
    drill.Decimals[1] = -5;
    drill.ReadPos = 0;
    // Negative counts are held at zero when used. The same digits then give exactly 0, so no
    // tolerance is needed.
    EXPECT_EQ(drill.get_coord(1, true), 0.0);
}

TEST(DrillReader, DigitStatistics) {
    TempDir dir;
    const std::string path = dir.Write(
        "stats.drl", "M48\nINCH\nT1C0.01\n%\nT1\nX12345Y1.25\nX1.5Y123\nX-0012Y+1234567\nM30\n");
    auto drill = MakeDrill(path, {});
    // -1 marks that no coordinate has been counted yet, which keeps an unread file apart from one
    // with few digits.
    EXPECT_EQ(drill->DigitsMin, -1);
    EXPECT_TRUE(ReadDrill(*drill, true));
    EXPECT_EQ(drill->DigitsMin, 1);
    // The maximum comes from Y+1234567, whose sign is not counted.
    EXPECT_EQ(drill->DigitsMax, 7);
    EXPECT_EQ(drill->DecimalChars, 3);
}

// A re-read that yields fewer holes must not keep those of the earlier read.
TEST(DrillReader, RereadReplacesHolesAndExtents) {
    TempDir dir;
    std::string ten = "M48\nINCH\nT1C0.1\n%\nT1\n";
    for (int i = 1; i <= 10; ++i)
        ten += "X" + std::to_string(i) + ".0Y" + std::to_string(i) + ".0\n";
    ten += "M30\n";
    std::string four = "M48\nINCH\nT1C0.1\n%\nT1\n";
    for (int i = 1; i <= 4; ++i)
        four += "X" + std::to_string(i) + ".0Y" + std::to_string(i) + ".0\n";
    const std::string a = dir.Write("ten.drl", ten);
    const std::string b = dir.Write("four.drl", four);
    auto drill = MakeDrill(a, {});
    ASSERT_TRUE(ReadDrill(*drill, false));
    ASSERT_EQ(drill->Holes->count, 10);
    // The extent reaches past the outermost centre by the tool's radius: 10.0 + 0.1 / 2.
    EXPECT_NEAR(drill->Extents[1], 10.05, kEps);
    // The same TDrill is pointed at another file, so whatever the first read left in it is still
    // there when the second begins.
    std::strcpy(drill->FileName, b.c_str());
    // The second file has no M30, so the read reports failure in test mode as well, yet its holes
    // and extents replace the old ones.
    EXPECT_FALSE(ReadDrill(*drill, true));
    EXPECT_EQ(drill->Holes->count, 4);
    // The order is lowest and highest X, then lowest and highest Y, first with the tool radius of
    // 0.05 included and then for the centres alone. Y is in file orientation here, positive,
    // unlike the holes.
    const double expected[8] = {0.95, 4.05, 0.95, 4.05, 1.0, 4.0, 1.0, 4.0};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(drill->Extents[i], expected[i], kEps) << i;
    EXPECT_EQ(drill->Tools->count, 1) << "tools are kept";
}

TEST(DrillReader, ExtentsCoverBothEndsOfASlot) {
    TempDir dir;
    const std::string path =
        dir.Write("slot.drl", "M48\nINCH\nT1C0.2\n%\nT1\nX3.0Y1.0G85X1.0Y2.0\nM30\n");
    auto drill = MakeDrill(path, {});
    ASSERT_TRUE(ReadDrill(*drill, false));
    // The slot runs from X3.0 back to X1.0, so the lowest X comes from its end and the highest
    // from its start. The radius of 0.1 widens the first four values.
    const double expected[8] = {0.9, 3.1, 0.9, 2.1, 1.0, 3.0, 1.0, 2.0};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(drill->Extents[i], expected[i], kEps) << i;
}

TEST(DrillReader, MirrorNegatesCoordinates) {
    TempDir dir;
    const std::string path =
        dir.Write("m.drl", "M48\nINCH\nT1C0.2\n%\nT1\nX3.0Y1.0\nR1X1.0Y1.0\nM30\n");
    auto drill = MakeDrill(path, {});
    // The argument is a set of bits, 1 for X and 2 for Y. ApplyMirror reads the file itself, so no
    // ReadDrill is needed before it.
    ASSERT_TRUE(drill->ApplyMirror(3));
    const auto holes = HolesOf(*drill);
    ASSERT_EQ(holes.size(), 2u);
    // A mirrored Y is positive because the plain one is already negated. The repeat's step must be
    // mirrored too, or the second hole would move back towards the origin.
    ExpectHole(holes[0], -3.0, 1.0, "mirrored");
    ExpectHole(holes[1], -4.0, 2.0, "mirrored repeat");
    // The argument replaces the earlier mirror setting and is not added to it: 0 gives the plain
    // holes again.
    ASSERT_TRUE(drill->ApplyMirror(0));
    ExpectHole(HolesOf(*drill)[0], 3.0, -1.0, "plain again");
}

TEST(DrillReader, IncrementalFileReadAgainStartsAtTheOrigin) {
    TempDir dir;
    const std::string path =
        dir.Write("i.drl", "M48\nINCH\nICI\nT1C0.2\n%\nT1\nX1.0Y1.0\nX1.0\nM30\n");
    auto drill = MakeDrill(path, {});
    ASSERT_TRUE(ReadDrill(*drill, false));
    ExpectHole(HolesOf(*drill)[1], 2.0, -1.0, "first read");
    ASSERT_TRUE(drill->ApplyMirror(1));
    ExpectHole(HolesOf(*drill)[1], -2.0, -1.0, "mirrored re-read");
    ASSERT_TRUE(drill->ApplyMirror(0));
    // Each read has to start from a running position of 0. If 2.0 were carried over from an
    // earlier plain read, this hole would land at 4.0.
    ExpectHole(HolesOf(*drill)[1], 2.0, -1.0, "plain again");
}

TEST(DrillReader, OverlongLineEndsTheRead) {
    // The capture must exist before the read, since the message is checked in the log as well as
    // the line number in the diagnostics.
    LogCapture log;
    TempDir dir;
    const std::string path = dir.Write("long.drl", "M48\nINCH\nT1C0.01\n%\nT1\nX1.0Y1.0\n" +
                                                       std::string(20000, '1') + "\nM30\n");
    auto drill = MakeDrill(path, {});
    EXPECT_FALSE(ReadDrill(*drill, false));
    EXPECT_NE(log.Text().find("data block exceeded limit. Probably not a Drill file\n"),
              std::string::npos);
    EXPECT_EQ(drill->Holes->count, 1) << "holes before the failure stay";
    ASSERT_FALSE(drill->Diagnostics.empty());
    EXPECT_EQ(drill->Diagnostics.back().line, 7);
}

TEST(DrillReader, MissingFileIsLogged) {
    LogCapture log;
    TDrill drill("/nonexistent/board.drl", 0);
    // Building a TDrill with a missing path does not fail; the error shows when AutoProcess tries
    // to open the file.
    EXPECT_FALSE(drill.AutoProcess());
    EXPECT_NE(log.Text().find("cannot open input file '/nonexistent/board.drl'"),
              std::string::npos);
}

// The CAM drill report: format line and tools.
TEST(DrillReport, FormatAndTools) {
    TempDir dir;
    const std::string report = dir.Write("report.txt", "Some title\n"
                                                       "Format: 3.3 / Metric / Trailing\n"
                                                       "NC Drill Setup\n"
                                                       "Tools:\n"
                                                       "T1 32th\n"
                                                       "Format: 2.4 / Absolute / Inch / Leading\n"
                                                       "T1 32th\n"
                                                       "T2 15\n"
                                                       "T3 0.8\n"
                                                       "T3 0.9\n"
                                                       "T4 0\n"
                                                       "T1000 5\n"
                                                       "Tx 5\n");
    TDrill drill("unused.drl", 0);
    // The three fields start with the opposite of what the report states, so the checks below pass
    // only if the report really set them.
    drill.ZeroMode = 'L';
    drill.Absolute = 0;
    drill.Inches = 0;
    ASSERT_TRUE(drill.ProcessDrillInfo(report.c_str()));
    // Leading in the report has the same sense as LZ in a header: leading zeros are kept, so the
    // trailing ones are omitted. The values come from the format line after NC Drill Setup.
    EXPECT_EQ(drill.ZeroMode, 'T');
    EXPECT_EQ(drill.Integers[0], 2);
    EXPECT_EQ(drill.Decimals[1], 4);
    EXPECT_EQ(drill.Absolute, 1);
    EXPECT_EQ(drill.Inches, 1);
    const auto tools = ToolsOf(drill);
    // The zero size, tool number 1000 and Tx are passed over without failing the report, leaving
    // T1, T2 and T3.
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_NEAR(tools[0].diameter, 0.032, kEps);
    // A plain 15 is read as thousandths, like 32th, and gives 0.015 in, while 0.9 is already in
    // inches.
    EXPECT_NEAR(tools[1].diameter, 0.015, kEps);
    EXPECT_NEAR(tools[2].diameter, 0.9, kEps) << "a report tool defined twice keeps the last";
    EXPECT_STREQ(tools[0].text, "T1 32th");

    const std::string metric =
        dir.Write("metric.txt", "NC Drill Setup\nFormat: 3.3 Metric no zero Increm\n"
                                "T3 0.8\n");
    TDrill mm("unused.drl", 0);
    ASSERT_TRUE(mm.ProcessDrillInfo(metric.c_str()));
    // The words "no zero" give zero mode 0, and "Increm" is enough to clear Absolute.
    EXPECT_EQ(mm.ZeroMode, 0);
    EXPECT_EQ(mm.Absolute, 0);
    EXPECT_EQ(mm.Integers[0], 3);
    EXPECT_NEAR(ToolsOf(mm)[0].diameter, 0.8 / 25.4, kEps);

    const std::string none = dir.Write("none.txt", "T1 5\nFormat: 2.4\n");
    TDrill empty("unused.drl", 0);
    // A tool line and a format line without NC Drill Setup before them do not make a report.
    EXPECT_FALSE(empty.ProcessDrillInfo(none.c_str()));
}

// Report tools win over the header's definitions of the same tool.
TEST(DrillReport, ReportToolsWinOverTheHeader) {
    TempDir dir;
    const std::string report = dir.Write("r.txt", "NC Drill Setup\nFormat: 2.4 inch\nT1 0.05\n");
    const std::string path =
        dir.Write("d.drl", "M48\nINCH\nT1C0.02\nT2C0.03\n%\nT1\nX1.0Y1.0\nT2\nX2.0Y1.0\nM30\n");
    auto drill = MakeDrill(path, {});
    // With InfoFileName set, AutoProcess takes in the report before the drill file. T1 is then
    // already known when the header defines it, while T2 gets its size from the header.
    std::strcpy(drill->InfoFileName, report.c_str());
    ASSERT_TRUE(drill->AutoProcess());
    const auto holes = HolesOf(*drill);
    ASSERT_EQ(holes.size(), 2u);
    EXPECT_NEAR(holes[0].Diameter, 0.05, kEps);
    EXPECT_NEAR(holes[1].Diameter, 0.03, kEps);
}

// A report tool no drill can be refuses the read, naming the report and its
// line; the drill file's holes are not drilled with a made-up size.
TEST(DrillReport, ToolsBeyondAnyDrillAreRefused) {
    TempDir dir;
    const std::string path = dir.Write("d.drl", "M48\nINCH\nT1C0.02\n%\nT1\nX1.0Y1.0\nM30\n");
    // tool is the report line as written; reason is how the diagnostic must go on after the file
    // name and line number.
    struct Case {
        const char* tool;
        const char* reason;
    } cases[] = {
        {"T1 99999999999999999999",
         "tool T1 diameter 99999999999999999999 is wider than any drill"},
        {"T1 1e300", "tool T1 diameter 1e300 is written with an exponent"},
        {"T1 0.5E+2", "tool T1 diameter 0.5E+2 is written with an exponent"},
        {"T1 10001", "tool T1 diameter 10001 is wider than any drill (over 10 in)"},
    };
    for (const Case& c : cases) {
        const std::string report = dir.Write(
            "r.txt", std::string("NC Drill Setup\nFormat: 2.4 inch\nT2 0.05\n") + c.tool + "\n");
        auto drill = MakeDrill(path, {});
        std::strcpy(drill->InfoFileName, report.c_str());
        // With a null path ProcessDrillInfo takes the report from InfoFileName. AutoProcess must
        // then refuse as well and not fall back on the header's T1.
        EXPECT_FALSE(drill->ProcessDrillInfo(nullptr)) << c.tool;
        EXPECT_FALSE(drill->AutoProcess()) << c.tool;
        const std::string expected = std::string("drill report 'r.txt' line 4: ") + c.reason;
        ASSERT_FALSE(drill->Diagnostics.empty()) << c.tool;
        EXPECT_EQ(drill->Diagnostics[0].severity, DrillSeverity::Error) << c.tool;
        // rfind with position 0 compares only the beginning, so the message may continue after the
        // expected part.
        EXPECT_EQ(drill->Diagnostics[0].text.rfind(expected, 0), 0u)
            << c.tool << ": " << drill->Diagnostics[0].text;
        // Tools accepted before the bad line may remain, but none may be wider than the limit.
        for (const auto& t : ToolsOf(*drill))
            EXPECT_LE(t.diameter, 10.0) << c.tool;
    }
    // The limit itself is a size: 10 in, written in thousandths.
    const std::string wide = dir.Write("w.txt", "NC Drill Setup\nFormat: 2.4 inch\nT1 10000\n");
    TDrill drill(path.c_str(), 0);
    ASSERT_TRUE(drill.ProcessDrillInfo(wide.c_str()));
    // 10000 thousandths are exactly 10 in and pass, while 10001 above is refused: the limit is
    // inclusive.
    EXPECT_NEAR(ToolsOf(drill)[0].diameter, 10.0, kEps);
}

TEST(ExcellonDefaults, ReadWriteAndTakeOver) {
    // DrillDefs is global and readers built later start from it. This test uses only EXPECT, so a
    // failed check cannot return before the value is put back at the end.
    const ExcellonDefaults saved = DrillDefs;
    EXPECT_EQ(ExcellonDefaults{}.DrillDef_CoordsInts, 2);
    EXPECT_EQ(ExcellonDefaults{}.DrillDef_CoordsDecimals, 4);
    EXPECT_EQ(ExcellonDefaults{}.DrillDef_ZeroOmissionsFlag, 'L');
    EXPECT_EQ(ExcellonDefaults{}.DrillDef_IsInches, 1);
    EXPECT_EQ(ExcellonDefaults{}.DrillDef_isCoordsAbsolute, 1);

    std::map<std::string, int> ini = {{"ExcellonImport/Ints", 3},
                                      {"ExcellonImport/Decs", 3},
                                      {"ExcellonImport/ZOF", 'T'},
                                      {"ExcellonImport/Inches", 7},
                                      {"ExcellonImport/Abs", 0}};
    // The callback gets section, key and default, and returns the default for an absent key. The
    // map joins section and key with a slash.
    ReadDrillDef_INI([&](const char* s, const char* k, int32_t def) {
        const auto it = ini.find(std::string(s) + "/" + k);
        return it == ini.end() ? def : it->second;
    });
    EXPECT_EQ(DrillDefs.DrillDef_CoordsInts, 3);
    EXPECT_EQ(DrillDefs.DrillDef_ZeroOmissionsFlag, 'T');
    EXPECT_EQ(DrillDefs.DrillDef_IsInches, 1) << "non-zero reads as 1";
    EXPECT_EQ(DrillDefs.DrillDef_isCoordsAbsolute, 0);

    // A new reader copies the defaults just read. Its second argument holds the mirror bits, so 2
    // mirrors Y only.
    TDrill fresh("unused.drl", 2);
    EXPECT_EQ(fresh.Integers[1], 3);
    EXPECT_EQ(fresh.ZeroMode, 'T');
    EXPECT_EQ(fresh.Absolute, 0);
    EXPECT_EQ(fresh.MirrorY, 1);
    EXPECT_EQ(fresh.MirrorX, 0);

    std::map<std::string, int> written;
    WriteDrillDef_INI(
        [&](const char* s, const char* k, int32_t v) { written[std::string(s) + "/" + k] = v; });
    // The 7 was stored as 1 and is written as 1, so the expected map is adjusted. Comparing whole
    // maps also shows that no other key is written.
    ini["ExcellonImport/Inches"] = 1;
    EXPECT_EQ(written, ini);

    TDrill source("unused.drl", 0);
    source.Inches = 0;
    source.SetDigits(0, 4, 2);
    source.Absolute = 1;
    source.ZeroMode = 0;
    GetDrillDefs(&source);
    // A null reader changes nothing: the values below are still those taken from source.
    GetDrillDefs(nullptr);
    EXPECT_EQ(DrillDefs.DrillDef_IsInches, 0);
    EXPECT_EQ(DrillDefs.DrillDef_CoordsInts, 4);
    EXPECT_EQ(DrillDefs.DrillDef_CoordsDecimals, 2);
    EXPECT_EQ(DrillDefs.DrillDef_isCoordsAbsolute, 1);
    // 0 is a valid zero mode and is taken over as such, not replaced by the default 'L'.
    EXPECT_EQ(DrillDefs.DrillDef_ZeroOmissionsFlag, 0);

    ini["ExcellonImport/Ints"] = 40;
    ReadDrillDef_INI([&](const char* s, const char* k, int32_t def) {
        const auto it = ini.find(std::string(s) + "/" + k);
        return it == ini.end() ? def : it->second;
    });
    // A stored setting is held to the same limit of 14 digits as SetDigits applies.
    EXPECT_EQ(DrillDefs.DrillDef_CoordsInts, 14) << "clamped";
    DrillDefs = saved;
}

} // namespace

} // namespace drill_test
