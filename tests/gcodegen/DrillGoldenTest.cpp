// Golden programs of a fixture board: three hole sizes, a slot drilled as a
// row of holes, a router row with a milled slot, and a countersink file; the
// drilling, marking-drill and countersink programs of each side, in inches
// and in millimetres, compared byte for byte.
//
// The expected files were reviewed by eye; MERIDAL_REWRITE_GOLDEN=1 writes
// them anew after a deliberate change.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gcodegen/DrillData.h"
#include "gcodegen/DrillPrograms.h"
#include "gerber/Drill.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ToolTypes.h"

namespace {

// Runs one generator per parameter row on two drill files read from disk and compares the whole
// program text with a stored one. Both layers go on the same side, the drill tool table is rebuilt
// from those placements, one row is turned into a router, and then the chosen generator runs
// between the program start and end calls. That order matters: the router edit needs a row that
// the merge creates, and the generator needs the edited table. Placements, tables and units are
// process-wide state.
struct Golden {
    const char* name;
    int side;    // drilling side and side of the placements
    int units;   // 0 inches, 1 millimetres
    int program; // 0 drilling, 1 marking, 2 countersink
};

const Golden kGolden[] = {
    {"drill_top_inch", 0, 0, 0},       {"drill_bottom_inch", 1, 0, 0},
    {"drill_top_mm", 0, 1, 0},         {"drill_bottom_mm", 1, 1, 0},
    {"marking_top_inch", 0, 0, 1},     {"marking_bottom_mm", 1, 1, 1},
    {"countersink_top_inch", 0, 0, 2}, {"countersink_bottom_inch", 1, 0, 2},
    {"countersink_top_mm", 0, 1, 2},   {"countersink_bottom_mm", 1, 1, 2},
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A missing final newline leaves no trace in the list, so two texts that differ only there
    // give a diff with context lines alone.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A short unified diff: the first hunk that differs, at most 40 lines.
std::string ShortDiff(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> a = SplitLines(expected);
    const std::vector<std::string> b = SplitLines(actual);
    size_t first = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first])
        ++first;
    size_t ea = a.size();
    size_t eb = b.size();
    // Stopping at first keeps the common tail from running into the common head. For "a a" against
    // "a", first is 1 and the loop ends at once, leaving one removed line.
    while (ea > first && eb > first && a[ea - 1] == b[eb - 1]) {
        --ea;
        --eb;
    }
    const size_t from = first >= 3 ? first - 3 : 0;
    std::string out = "--- expected\n+++ actual\n@@ -" + std::to_string(from + 1) + " @@\n";
    // The three loops share this budget, so a long run of removed lines can use it up before an
    // added line is shown.
    int budget = 40;
    for (size_t i = from; i < first && budget > 0; ++i, --budget)
        out += " " + a[i] + "\n";
    for (size_t i = first; i < ea && budget > 0; ++i, --budget)
        out += "-" + a[i] + "\n";
    for (size_t i = first; i < eb && budget > 0; ++i, --budget)
        out += "+" + b[i] + "\n";
    if (budget == 0)
        out += "...\n";
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, and the comparison then fails with a
    // diff of added lines.
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<TDrill> ReadFixture(const char* name, bool countersink) {
    const std::string path = std::string(TEST_DATA_DIR) + "/drill/" + name;
    auto drill = std::make_unique<TDrill>(path.c_str(), 0);
    // ASSERT_TRUE cannot be used in a function that returns a value, so the test goes on after a
    // failed read.
    EXPECT_TRUE(drill->AutoProcess()) << path;
    drill->Countersink = countersink ? 1 : 0;
    return drill;
}

class DrillGolden : public meridal::test::GCodeTest, public ::testing::WithParamInterface<Golden> {
protected:
    void TearDown() override {
        // The list holds raw pointers to layers that were locals of the test body and are already
        // destroyed here.
        meridal::DrillPlacements().clear();
        meridal::FreeDrillToolTable();
        FreeDrillProgramTools();
        DrillLayer = 0;
        GCodeTest::TearDown();
    }
};

TEST_P(DrillGolden, Program) {
    const Golden& g = GetParam();
    auto board = ReadFixture("board.drl", false);
    auto sink = ReadFixture("countersink.drl", true);
    auto layer = [](TDrill* drill) {
        auto l = std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, nullptr, drill->FileName,
                                             nullptr, nullptr);
        // The layer borrows the drill. The drills are declared before the layers in the test body
        // and so outlive them.
        l->Drill = drill;
        l->DIS.DPI = 1000;
        l->DIS.DeskHeight = 0;
        l->GCodeMirrorY = 2.0; // the bottom program mirrors about Y = 1 inch
        return l;
    };
    auto boardLayer = layer(board.get());
    auto sinkLayer = layer(sink.get());
    meridal::DrillPlacements() = {{boardLayer.get(), g.side, true},
                                  {sinkLayer.get(), g.side, true}};
    DrillLayer = g.side;
    fGCodeUnits = g.units;
    std::memset(&mtts_spotdrill_tool, 0, sizeof mtts_spotdrill_tool);
    mtts_spotdrill_tool.Diameter = 0.0236;
    mtts_spotdrill_tool.Type = kToolTypeVBit | 90;
    mtts_spotdrill_tool.speed = 20000;

    ASSERT_TRUE(meridal::ResetDrillToolTable());
    ASSERT_NE(meridal::MergeDrillPlacementTools(meridal::DrillPlacements()), nullptr);
    // The largest holes are milled with a 2-mm router.
    uint64_t key = 0;
    ASSERT_TRUE(meridal::DrillToolKey(0.125, &key));
    // The pointer leads into the table itself, so the assignments below change the row the
    // generator will read.
    auto* router = static_cast<DRILL_TOOL_INFO*>(
        ArrayDrillToolTable->GetDataPtr(ArrayDrillToolTable->Find2(key)));
    ASSERT_NE(router, nullptr);
    router->tool.Type = kToolTypeRouterBit;
    router->tool.Diameter = 0.0787;
    router->tool.FeedRate = 20;
    std::strcpy(router->tool.Comment, "2mm (carbide)");

    Current_Gcode_Mode = 1;
    GCode_Start_Program();
    bool made = false;
    if (g.program == 0)
        made = GCode_Generate_Drill(g.side);
    else if (g.program == 1)
        made = GCode_Generate_SpotDrill(g.side);
    else
        made = GCode_Generate_Drill_Frezenk(g.side);
    GCode_End_Program();
    ASSERT_TRUE(made);

    const std::string actual = Output();
    const std::string expectedPath = std::string(TEST_DATA_DIR) + "/drill/golden/" + g.name + ".G";
    // Being set is enough, whatever the value, and the test then passes without comparing
    // anything.
    if (std::getenv("MERIDAL_REWRITE_GOLDEN")) {
        std::ofstream(expectedPath, std::ios::binary) << actual;
        return;
    }
    const std::string expected = ReadFile(expectedPath);
    EXPECT_TRUE(actual == expected) << ShortDiff(expected, actual);
}

// The row's name serves as test name and as file name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Board, DrillGolden, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<Golden>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
