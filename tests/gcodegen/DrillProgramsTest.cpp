// The drilling, countersink and marking-drill programs: rows, tool numbers,
// orders, descriptions and comment blocks, and the drill tool table rebuild
// and the drill data of placed layers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gcodegen/DrillData.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/DrillWriter.h"
#include "settings/MachineSettings.h"
#include "project/JobTools.h"
#include "tests/gcodegen/DrillTestUtil.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ToolTypes.h"

namespace {

using LineList = std::vector<std::string>;
using meridal::test::DrillBoard;

// Builds small boards in memory, runs whole side programs over them and checks chosen words of the
// text instead of complete files. A board joins the placement list, MergeDrillPlacementTools fills
// the drill tool table, Assign may give a row another tool, and a generator then leaves lines in
// the output buffer, rows in ArrayTools and counts in LastDrillProgramStats. Where a test skips
// the merge, the generator makes its rows itself. Placements, tables and settings are
// process-wide, so the fixture resets them around each test. Other tests call the layer's
// coordinate and header methods directly.
constexpr double kMm = 1.0 / 25.4;

class DrillProgramsTest : public meridal::test::GCodeTest {
protected:
    void SetUp() override {
        GCodeTest::SetUp();
        Current_Gcode_Mode = 1;
        DrillLayer = 0;
        fDrill_Tools_Order_Descending = false;
        fDepthLimiter = false;
        meridal::DrillPlacements().clear();
        meridal::ResetDrillToolTable();
        std::memset(&mtts_spotdrill_tool, 0, sizeof mtts_spotdrill_tool);
        // The marking program takes its tool from this global and not from the drill tool table;
        // the 0.02 inch shows up as 0.508mm in the marking test.
        mtts_spotdrill_tool.Diameter = 0.02;
        mtts_spotdrill_tool.Type = kToolTypeDrillBit;
    }
    void TearDown() override {
        // The boards are locals of the test bodies, so by now the placements point to destroyed
        // layers and must go before anything walks the list.
        meridal::DrillPlacements().clear();
        meridal::FreeDrillToolTable();
        FreeDrillProgramTools();
        GCodeTest::TearDown();
    }
    // LineList holding the word, in order.
    static LineList With(const LineList& lines, const std::string& word) {
        LineList out;
        for (const std::string& l : lines)
            if (l.find(word) != std::string::npos)
                out.push_back(l);
        return out;
    }
    // The X and Y words of the canned-cycle lines, in order ("X1.00000 Y0.00000").
    static LineList Positions(const LineList& lines) {
        LineList out;
        bool cycles = false;
        for (const std::string& l : lines) {
            // Nothing counts until the first G81 line, which keeps the moves of the program's head
            // out of the result.
            cycles = cycles || l.find(" G81 ") != std::string::npos;
            // The first X or Y has to stand right behind the line number or behind " G81 ". In "N3
            // G81 X1.00000" the first space is at 2 and X at 7, which is 2 + 5; in "N4 X1.50000" X
            // is at 3, which is 2 + 1. A G0 or G1 move has it at an offset of 4 and is passed
            // over.
            const size_t word = l.find_first_of("XY", l.find(' '));
            if (!cycles || l[0] != 'N' ||
                word != l.find(' ') + (l.find(" G81 ") != std::string::npos ? 5 : 1))
                continue;
            // Depth and feed words are cut off, so the first hole of a tool compares like the
            // later ones, which carry coordinates alone.
            const size_t z = l.find(" Z");
            out.push_back(l.substr(word, z == std::string::npos ? std::string::npos : z - word));
        }
        return out;
    }
    // Gives the drill tool table row of a hole size a tool.
    static void Assign(double hole, int32_t type, double tool, const char* comment = "") {
        // The row must exist already, so the merge has to come first. A failed ASSERT leaves this
        // helper but not the test that called it.
        uint64_t key = 0;
        ASSERT_TRUE(meridal::DrillToolKey(hole, &key));
        auto* row = static_cast<DRILL_TOOL_INFO*>(
            ArrayDrillToolTable->GetDataPtr(ArrayDrillToolTable->Find2(key)));
        ASSERT_NE(row, nullptr);
        // The row keeps its hole diameter, which is its key; the tool may be smaller than the
        // hole.
        row->tool.Type = type;
        row->tool.Diameter = tool;
        std::strcpy(row->tool.Comment, comment);
    }
};

TEST_F(DrillProgramsTest, ThreeSizesGetThreeDrillBitsNumberedBySize) {
    DrillBoard board("/boards/a.drl");
    board.Tool(1, 0.0315).Tool(2, 0.032).Tool(3, 0.04);
    // The holes go in from large to small, yet 0.0315 becomes T0 and 0.04 becomes T2, so the
    // numbers follow size and not collection order. Without an assigned tool each row gets a drill
    // of its hole's own size.
    board.Hole(1, 1, 0.04).Hole(2, 1, 0.032).Hole(3, 1, 0.0315).Place();
    meridal::MergeDrillPlacementTools(meridal::DrillPlacements());
    ASSERT_TRUE(GCode_Generate_Drill(0));
    const LineList lines = Lines();
    EXPECT_EQ(lines[0], "( Created 09:05:01 07-03-24 from drill files )");
    ASSERT_EQ(With(lines, "( Hole ").size(), 3u);
    // rfind with position 0 can match at the start of the line only, so comparing with 0 is a test
    // for a prefix.
    EXPECT_EQ(With(lines, "( Hole 1 ")[0].rfind("( Hole 1 0.0315\", Tool 0: 0.0315 DRILL ", 0), 0u);
    EXPECT_EQ(With(lines, "( Hole 3 ")[0].rfind("( Hole 3 0.0400\", Tool 2: 0.0400 DRILL ", 0), 0u);
    const LineList changes = With(lines, " M06 ");
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_NE(changes[0].find(" T0 M06 "), std::string::npos);
    EXPECT_NE(changes[1].find(" T1 M06 "), std::string::npos);
    EXPECT_NE(changes[2].find(" T2 M06 "), std::string::npos);
    EXPECT_EQ(meridal::LastDrillProgramStats().holes, 3);
    // The rows the program makes itself carry no tool identity.
    DRILL_TOOL_INFO row{};
    ASSERT_TRUE(ArrayTools->GetFromIndex(0, &row));
    EXPECT_EQ(row.tool.ToolID, -1);
    EXPECT_STREQ(row.text, "");
}

TEST_F(DrillProgramsTest, RowsSharingADrillShareItsNumberAndHoleList) {
    DrillBoard board("/boards/a.drl");
    board.Tool(1, 0.0315).Tool(2, 0.032).Tool(3, 0.04);
    board.Hole(1, 1, 0.04).Hole(2, 1, 0.032).Hole(3, 1, 0.0315).Place();
    meridal::MergeDrillPlacementTools(meridal::DrillPlacements());
    // Both rows get the same 0.8 mm drill, so three hole sizes need two tool changes. The list
    // names the larger hole first: 0.032 inch is 0.813 mm, while 0.0315 inch is 0.800 mm and also
    // prints as 0.032 at three decimals.
    Assign(0.0315, kToolTypeDrillBit, 0.8 * kMm, "fine");
    Assign(0.032, kToolTypeDrillBit, 0.8 * kMm, "fine");
    ASSERT_TRUE(GCode_Generate_Drill(0));
    const LineList lines = Lines();
    const LineList changes = With(lines, " M06 ");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_NE(changes[0].find(" T0 M06 "), std::string::npos);
    EXPECT_NE(changes[0].find(" Holes: 0.032\"/0.813mm, 0.032\"/0.800mm, "), std::string::npos)
        << changes[0];
    EXPECT_NE(changes[0].find(" fine "), std::string::npos);
    // The 0.04 row takes the next free number, 1, so a shared drill leaves no gap in the
    // numbering.
    EXPECT_NE(changes[1].find(" T1 M06 "), std::string::npos);
    // A tool of one row: "Hole :".
    EXPECT_NE(changes[1].find(" Hole : 0.040\"/1.016mm, "), std::string::npos) << changes[1];
}

TEST_F(DrillProgramsTest, DiametersSharingAKeyShareARow) {
    struct Case {
        double a, b;
        int rows;
    };
    // Both pairs lie 0.00002 inch apart, so closeness alone does not decide. The results fit a key
    // rounded to 0.0001 inch: 0.03149 and 0.03151 both become 0.0315, while 0.03144 becomes 0.0314
    // and 0.03146 becomes 0.0315.
    for (const Case& c : {Case{0.03149, 0.03151, 1}, Case{0.03144, 0.03146, 2}}) {
        meridal::DrillPlacements().clear();
        DrillBoard board("/boards/a.drl");
        board.Hole(1, 1, c.a).Hole(2, 1, c.b).Place();
        ASSERT_TRUE(GCode_Generate_Drill(0));
        EXPECT_EQ(ArrayTools->count, c.rows) << c.a;
    }
}

TEST_F(DrillProgramsTest, DescendingOrderDrillsTheLargestToolFirst) {
    fDrill_Tools_Order_Descending = true;
    DrillBoard board("/boards/a.drl");
    board.Hole(1, 1, 0.04).Hole(2, 1, 0.032).Hole(3, 1, 0.0315).Place();
    ASSERT_TRUE(GCode_Generate_Drill(0));
    const LineList changes = With(Lines(), " M06 ");
    ASSERT_EQ(changes.size(), 3u);
    // Only the sequence turns round. The numbers still follow ascending size, so the largest drill
    // comes first as T2.
    EXPECT_NE(changes[0].find(" T2 M06 "), std::string::npos);
    EXPECT_NE(changes[2].find(" T0 M06 "), std::string::npos);
}

TEST_F(DrillProgramsTest, HolesAreDrilledNearestFirst) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> holes;
        LineList order;
    };
    // The walk starts at the origin, where (1, 0) and (0, 1) tie at distance 1. From (1, 0) the
    // hole at (2, 0) is 1 away and (0, 1) about 1.41. In the second case 0.3 beats 0.5. A word
    // equal to the previous one is dropped, hence "X2.00000" without its Y.
    const Case cases[] = {
        {"tie to the first collected",
         {{1, 0}, {0, 1}, {2, 0}},
         {"X1.00000 Y0.00000", "X2.00000", "X0.00000 Y1.00000"}},
        {"no early stop below one inch",
         {{1, 0}, {1, 0.5}, {1.3, 0}},
         {"X1.00000 Y0.00000", "X1.30000", "X1.00000 Y0.50000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round's board is gone, so its placement must be removed, and fresh settings
        // make the first hole write both its words again.
        meridal::DrillPlacements().clear();
        FreeOutputBuffer();
        meridal::ResetGCodeSettings();
        Current_Gcode_Mode = 1;
        DrillBoard board("/boards/a.drl");
        for (const auto& [x, y] : c.holes)
            board.Hole(x, y, 0.04);
        board.Place();
        ASSERT_TRUE(GCode_Generate_Drill(0));
        EXPECT_EQ(Positions(Lines()), c.order);
    }
}

TEST_F(DrillProgramsTest, RouterRowsAreDrilledButNotMarked) {
    DrillBoard board("/boards/a.drl");
    board.Tool(1, 0.04).Tool(2, 0.12);
    board.Hole(1, 1, 0.04).Hole(2, 1, 0.12).Place();
    meridal::MergeDrillPlacementTools(meridal::DrillPlacements());
    // A 0.0787 inch router in a 0.12 inch hole has to mill a circle, which is the single G2 line
    // expected below. The marking program then leaves this hole out and keeps the drilled one at
    // (1, 1).
    Assign(0.12, kToolTypeRouterBit, 0.0787);
    ASSERT_TRUE(GCode_Generate_Drill(0));
    const LineList drill = Lines();
    EXPECT_EQ(With(drill, "ROUTER S").size(), 1u);
    EXPECT_EQ(With(drill, " G2 ").size(), 1u);
    FreeOutputBuffer();
    ASSERT_TRUE(GCode_Generate_SpotDrill(0));
    const LineList spot = Lines();
    EXPECT_EQ(spot[0], "( Created 09:05:01 07-03-24 from drill files MARKING DRILL )");
    EXPECT_EQ(With(spot, "MARKING DRILL S").size(), 1u);
    EXPECT_EQ(Positions(spot), (LineList{"X1.00000 Y1.00000"}));
}

TEST_F(DrillProgramsTest, MarkingProgramTakesBothSidesAndNamesTheFirstToolNumber) {
    tool_id_zero = 3;
    DrillLayer = 0;
    DrillBoard board("/boards/a.drl");
    // Both holes lie on side 1. The drilling program for side 0 finds nothing and returns false,
    // while the marking program for side 0 still takes them. One tool marks both sizes, so there
    // is one tool change, numbered from tool_id_zero.
    board.Hole(1, 1, 0.04).Hole(2, 1, 0.05).Place(1);
    EXPECT_FALSE(GCode_Generate_Drill(0));
    FreeOutputBuffer();
    ASSERT_TRUE(GCode_Generate_SpotDrill(0));
    const LineList changes = With(Lines(), " M06 ");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].rfind("N1 M05 T3 M06 S60000 ( 0.0200\"/0.508mm MARKING DRILL ", 0), 0u)
        << changes[0];
    EXPECT_EQ(meridal::LastDrillProgramStats().holes, 2);
}

TEST_F(DrillProgramsTest, CountersinkRowsGetAV90OfTheHolesSize) {
    DrillBoard drills("/boards/a.drl");
    drills.Hole(1, 1, 0.04).Place();
    DrillBoard sink("/boards/cs.drl", true);
    // The hole is 0.047244 inch wide. A 90-degree tip cuts as deep as half its width, so the
    // expected Z is 0.023622. The plain drill file placed beside it adds nothing to the count of
    // holes.
    sink.Hole(0.5, 0.5, 1.2 * kMm).Place();
    ASSERT_TRUE(GCode_Generate_Drill_Frezenk(0));
    const LineList lines = Lines();
    EXPECT_EQ(lines[0], "( Created 09:05:01 07-03-24 from drill/countersink files )");
    ASSERT_EQ(ArrayTools->count, 1);
    DRILL_TOOL_INFO row{};
    ArrayTools->GetFromIndex(0, &row);
    EXPECT_EQ(row.tool.Type, kToolTypeV90);
    EXPECT_NEAR(row.tool.Z, 0.023622, 1e-6);
    EXPECT_EQ(
        With(lines, "( *** Countersing 0.047 T0 0.0472\"/1.200mm V90\xC2\xB0 S60000 PR40.0").size(),
        1u);
    EXPECT_EQ(With(lines, "G1 Z-0.02362 F40.0").size(), 1u);
    EXPECT_EQ(meridal::LastDrillProgramStats().holes, 1);
    // Neither file is placed on side 1, so the same call for that side makes no program.
    EXPECT_FALSE(GCode_Generate_Drill_Frezenk(1));
}

TEST_F(DrillProgramsTest, LongHoleListsAreShortened) {
    DrillBoard board("/boards/a.drl");
    for (int i = 0; i < 40; ++i)
        board.Tool(i + 1, 0.02 + 0.001 * i).Hole(i * 0.1, 0, 0.02 + 0.001 * i);
    board.Place();
    meridal::MergeDrillPlacementTools(meridal::DrillPlacements());
    std::string comment(200, 'c');
    // The forty rows get one diameter and type but comments that end differently, and still share
    // a single tool change. The list runs from 0.059 down to 0.020, and the long text forces the
    // form with inches only and a cut in the middle.
    for (int i = 0; i < 40; ++i)
        Assign(0.02 + 0.001 * i, kToolTypeDrillBit, 0.02, (comment + std::to_string(i)).c_str());
    ASSERT_TRUE(GCode_Generate_Drill(0));
    const LineList changes = With(Lines(), " M06 ");
    ASSERT_EQ(changes.size(), 1u);
    const std::string& line = changes[0];
    const size_t list = line.find(" Holes: ");
    ASSERT_NE(list, std::string::npos);
    // Short entries, cut in the middle.
    EXPECT_NE(line.find(" Holes: 0.059\",0.058\","), std::string::npos) << line;
    EXPECT_NE(line.find(" ... "), std::string::npos);
    EXPECT_NE(line.find("0.020\", {Z"), std::string::npos) << line;
    // The length is measured from " Holes: " to the end of the line, so the text behind the list
    // counts towards the limit too.
    EXPECT_LE(line.size() - list, 771u + 3u);
}

TEST_F(DrillProgramsTest, DamagedDiametersAndSkippedHolesDoNotCount) {
    DrillBoard board("/boards/broken.drl");
    board.Tool(1, std::numeric_limits<double>::quiet_NaN()).Tool(2, 0.04);
    // NaN, negative and infinite diameters each drop one hole and add one warning, in collection
    // order. The sound hole after them is still drilled, so a bad record does not end the program.
    board.Hole(1, 1, std::numeric_limits<double>::quiet_NaN())
        .Hole(2, 1, -0.04)
        .Hole(3, 1, std::numeric_limits<double>::infinity())
        .Hole(4, 1, 0.04)
        .Place();
    ASSERT_NE(meridal::MergeDrillPlacementTools(meridal::DrillPlacements()), nullptr);
    // The NaN tool gets no row, so the table holds the 0.04 size alone.
    EXPECT_EQ(ArrayDrillToolTable->count, 1);
    ASSERT_TRUE(GCode_Generate_Drill(0));
    EXPECT_EQ(Positions(Lines()), (LineList{"X4.00000 Y1.00000"}));
    EXPECT_EQ(meridal::LastDrillProgramStats().holes, 1);
    // Each hole left out is named, with its file, in the program's warnings.
    const std::vector<std::string>& warnings = meridal::LastDrillProgramStats().warnings;
    ASSERT_EQ(warnings.size(), 3u);
    for (const std::string& w : warnings) {
        EXPECT_EQ(w.rfind("/boards/broken.drl: hole ", 0), 0u) << w;
        EXPECT_NE(w.find("is left out"), std::string::npos) << w;
    }
    EXPECT_NE(warnings[0].find(" at X1.0000 "), std::string::npos) << warnings[0];

    FreeOutputBuffer();
    // The remaining hole at (4, 1) lies outside this half-inch square. A program without holes
    // returns false, and the statistics start again from zero instead of keeping the last count.
    CRS = {{0, 0, 0.5, 0.5}, true};
    EXPECT_FALSE(GCode_Generate_Drill(0));
    EXPECT_EQ(meridal::LastDrillProgramStats().holes, 0);
}

TEST_F(DrillProgramsTest, InvisibleAndOtherSidePlacementsAreLeftOut) {
    DrillBoard shown("/boards/a.drl");
    shown.Hole(1, 1, 0.04).Place(0);
    DrillBoard hidden("/boards/b.drl");
    hidden.Hole(2, 1, 0.04).Place(0, false);
    DrillBoard other("/boards/c.drl");
    other.Hole(3, 1, 0.04).Place(1);
    ASSERT_TRUE(GCode_Generate_Drill(0));
    EXPECT_EQ(Positions(Lines()), (LineList{"X1.00000 Y1.00000"}));
    // The caller owns the returned array. It holds two of the three holes, so this call selects
    // more than the drilling program did.
    Tarray* holes = Get_Drill_Holes(0);
    ASSERT_NE(holes, nullptr);
    EXPECT_EQ(holes->count, 2);
    delete holes;
}

TEST_F(DrillProgramsTest, DrillDataInMachineCoordinates) {
    DrillBoard a("/boards/a.drl");
    a.Hole(0, 0, 0.04).Slot(1, 1, 2, 1, 0.04);
    DRILL_INFO odd{};
    odd.Diameter = 0.05;
    odd.StartX = 0.5;
    odd.EndX = 9; // a plain hole's end is its start, whatever the record held
    // Inserted by hand because the board's helpers would set EndX to the start. Key 3 continues
    // the keys 1 and 2 that they handed out.
    a.Drill()->Holes->Insert(3, &odd);
    a.Layer()->DIS.DeskHeight = 4.0;
    Tarray out(sizeof(DRILL_INFO), 1, 10);
    EXPECT_EQ(a.Layer()->MixDrillData(false, &out, false), 3);
    EXPECT_EQ(a.Layer()->MixDrillData(true, &out, false), 3);
    ASSERT_EQ(out.count, 6);
    std::vector<DRILL_INFO> h(6);
    for (int i = 0; i < 6; ++i)
        out.GetFromIndex(i, &h[static_cast<size_t>(i)]);
    EXPECT_DOUBLE_EQ(h[0].StartX, 0.0);
    EXPECT_DOUBLE_EQ(h[0].StartY, 4.0); // the desk height at layer y = 0
    EXPECT_DOUBLE_EQ(h[1].EndX, 2.0);
    // The helper stored y as -1, and the top side subtracts it from the desk height: 4 - (-1) = 5.
    EXPECT_DOUBLE_EQ(h[1].EndY, 5.0);
    EXPECT_DOUBLE_EQ(h[2].EndX, 0.5);
    // The second call continues the keys: its records follow the first's.
    EXPECT_EQ(out.GetKey2(5), 6u);
    // Index 4 is the slot again, this time mirrored: its stored y of -1 is added to GCodeMirrorY.
    EXPECT_DOUBLE_EQ(h[4].StartY, -1.0 + a.Layer()->GCodeMirrorY);

    DrillBoard empty("/boards/e.drl");
    empty.Tool(1, 0.04);
    // A layer without a drill, and further down a drill without a hole list, must both return 0
    // and leave the target arrays as they were.
    empty.Layer()->Drill = nullptr;
    EXPECT_EQ(empty.Layer()->MixDrillData(false, &out, false), 0);
    EXPECT_EQ(empty.Layer()->GetDrillToolTable(ArrayDrillToolTable), 0);
    empty.Layer()->Drill = empty.Drill();
    delete empty.Drill()->Holes;
    empty.Drill()->Holes = nullptr;
    EXPECT_EQ(empty.Layer()->MixDrillData(false, &out, false), 0);
    // The tool list still has its 0.04 tool, yet without a hole list the layer adds no row to the
    // table.
    EXPECT_EQ(empty.Layer()->GetDrillToolTable(ArrayDrillToolTable), 0);
    EXPECT_EQ(out.count, 6);
    EXPECT_EQ(ArrayDrillToolTable->count, 0);
}

TEST_F(DrillProgramsTest, DrillDataFollowsRotationScaleAndPosition) {
    DrillBoard a("/boards/a.drl");
    a.Hole(1, 0, 0.04);
    CNCVector* l = a.Layer();
    l->DIS.DeskHeight = 4.0;
    // A quarter turn about (1000, 0) dots, then twice as wide, then 0.5 inch right.
    l->Rotated = 1;
    l->RotCos = 0;
    l->RotSin = 1;
    l->RotCenterX = 1000;
    l->RotCenterY = 0;
    l->BitmapMode = 1;
    l->ScaleX = 2;
    l->ScaleY = 1;
    l->DIS.ObjectX = 500;
    // The first hole is dropped, so the new one is the only record and gets key 1 again.
    a.Drill()->Holes->Clear();
    a.Hole(2, 0, 0.04); // record (2, -0) dots (2000, 0)
    Tarray out(sizeof(DRILL_INFO), 1, 10);
    ASSERT_EQ(l->MixDrillData(false, &out, false), 1);
    DRILL_INFO h{};
    out.GetFromIndex(0, &h);
    // (2000, 0) about (1000, 0): x' = 1000 * cos + 0 * sin + 1000 = 1000,
    // y' = 0 * cos - 1000 * sin + 0 = -1000; scaled x 2000.
    EXPECT_DOUBLE_EQ(h.StartX, (2000.0 + 500.0) / 1000.0);
    // -1000 dots at 1000 dots per inch are -1 inch, so y becomes 4 + 1 = 5.
    EXPECT_DOUBLE_EQ(h.StartY, 4.0 - (-1000.0) / 1000.0);
    EXPECT_EQ(h.EndX, h.StartX);
    EXPECT_EQ(h.EndY, h.StartY);
}

TEST_F(DrillProgramsTest, RebuildCountsEveryPlacementOfALayer) {
    DrillBoard a("/boards/a.drl");
    // 0.03 and 0.03004 share a key and 0.03005 does not, which makes two rows. The count is of
    // tools and not of holes: one hole is present, but the first row reaches 2 tools x 2
    // placements = 4.
    a.Tool(1, 0.03).Tool(2, 0.03004).Tool(3, 0.03005).Hole(1, 1, 0.03).Place().Place();
    ASSERT_NE(meridal::MergeDrillPlacementTools(meridal::DrillPlacements()), nullptr);
    ASSERT_EQ(ArrayDrillToolTable->count, 2);
    DRILL_TOOL_INFO row{};
    ArrayDrillToolTable->GetFromIndex(0, &row);
    EXPECT_EQ(row.count, 4); // two tools, two placements
    ArrayDrillToolTable->GetFromIndex(1, &row);
    EXPECT_EQ(row.count, 2);
    EXPECT_EQ(row.number, 2);
    EXPECT_EQ(EnumDrillToolTable(), 2);
    EXPECT_TRUE(ClearDrillToolTable());
    EXPECT_EQ(ArrayDrillToolTable->count, 0);
}

TEST_F(DrillProgramsTest, LayerDrillHeaderListsTheFilesTools) {
    DrillBoard board("/boards/a.drl");
    board.Tool(1, 0.0315).Tool(2, 0.125);
    // These two hold the last written X and tool number. The header must forget them, so that the
    // next hole writes its position and tool block in full.
    cnc_X = 1;
    cnc_T = 4;
    board.Layer()->GCode_Start_Layer_Drill();
    const LineList lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "( Created 09:05:01 07-03-24 from Drill:'a.drl' )");
    EXPECT_EQ(lines[1].rfind("( Tool 1: 0.032\"/0.800mm  {Z", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("( Tool 2: 0.125\"/3.175mm  {Z", 0), 0u) << lines[2];
    EXPECT_EQ(cnc_X, kGCodeNoValue);
    EXPECT_EQ(cnc_T, -1);

    FreeOutputBuffer();
    board.Drill()->Tools->Clear();
    delete board.Drill()->Tools;
    board.Drill()->Tools = nullptr;
    // Without a tool list the method writes nothing and leaves this memory alone, so the 4 has to
    // survive.
    cnc_T = 4;
    board.Layer()->GCode_Start_Layer_Drill();
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(cnc_T, 4);
}

} // namespace
