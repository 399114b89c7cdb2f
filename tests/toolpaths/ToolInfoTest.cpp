// The tool panel's texts: tool lines, hints, the rubout and drill captions,
// their limits, and the table change handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "settings/DrillToolTableGlobal.h"
#include "project/JobTools.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "toolpaths/ToolInfo.h"
#include "tooltables/RuboutToolTable.h"

using meridal::test::Tool;

namespace {

// Fixture that replaces the panel with recorders. The hooks keep the latest caption, hint and
// enabled state per button name in maps, while calls keeps the order in which hooks ran. Hints are
// logged in calls as well; captions and enabled states are not, so their order cannot be checked
// from it.
class ToolInfoTest : public ::testing::Test {
protected:
    meridal::test::SettingsReset reset;
    std::map<std::string, std::string> captions, hints;
    std::map<std::string, bool> enabled;
    std::vector<std::string> calls;
    // Owned here. ArrayDrillToolTable and the getDrillToolTable hook only hand out the raw
    // pointer, so both are cleared before the fixture goes.
    std::unique_ptr<Tarray> drills;

    void SetUp() override {
        auto& h = meridal::ToolInfoHooks();
        // Starting from empty hooks keeps one set by a single test, such as filterComment, from
        // changing the texts of the next.
        h = {};
        h.setCaption = [this](const char* b, const std::string& t) { captions[b] = t; };
        h.setHint = [this](const char* b, const std::string& t) {
            hints[b] = t;
            calls.push_back(std::string("hint ") + b);
        };
        h.setEnabled = [this](const char* b, bool on) { enabled[b] = on; };
        h.resetRubout = [this] { calls.push_back("resetRubout"); };
        h.updateTextInfo = [this] { calls.push_back("memo"); };
        h.updateToolsATC = [this] { calls.push_back("toolsATC"); };
        h.updateButtonStatus = [this](bool) { calls.push_back("buttons"); };
        h.getDrillToolTable = [this] { return drills.get(); };
        // All eight slots hold the same 8-mil tool (0.008 inch, with InsulateToolMil in mils to
        // match), and only slot 0 is enabled. A test that needs more insulation tools switches
        // slots on itself.
        for (int i = 0; i < 8; ++i) {
            mtts_insulate_tool[i] = Tool(0.008, 0x8005A);
            GTS.InsulateEnabled[i] = i == 0;
            GTS.InsulateToolMil[i] = 8;
        }
        drills = std::make_unique<Tarray>(sizeof(DRILL_TOOL_INFO), 1, 1000);
        ArrayRuboutToolTable_Global = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 20);
        ArrayDrillToolTable = drills.get();
    }
    void TearDown() override {
        UnInstallArrayRuboutToolTable();
        ArrayDrillToolTable = nullptr;
        // The recorders capture this, so they must be dropped before the fixture is destroyed.
        meridal::ToolInfoHooks() = {};
    }
    // Makes one rubout row per diameter, in inches, and installs them through
    // RebuildRuboutToolTable. The list shown later can hold more than these rows: the hint test
    // finds the insulation tool ahead of them.
    void Rubout(std::initializer_list<double> diameters, const char* comment = "") {
        std::vector<RUBOUT_TOOL_TABLE> rows;
        for (double d : diameters) {
            RUBOUT_TOOL_TABLE r{};
            r.tool = Tool(d, 0x10000, 2);
            std::strncpy(r.tool.Comment, comment, 255);
            rows.push_back(r);
        }
        meridal::RebuildRuboutToolTable(rows);
    }
    void Drill(double hole, const MAIN_TOOL_TABLE_STRUCT& tool, const char* comment = "") {
        DRILL_TOOL_INFO row{};
        row.diameter = hole;
        row.tool = tool;
        // For a 255-character comment strncpy copies no terminator, so the byte after it must
        // already be zero in the tool passed in.
        std::strncpy(row.tool.Comment, comment, 255);
        // The first term is the hole in tenths of a mil, rounded by the 0.5; the second adds
        // 100000 per row already present. A 0.04-inch hole gives 400 as the first row and 100400
        // as the second, so rows of equal size still get different values.
        drills->Insert(static_cast<uint64_t>(hole * 10000 + 0.5) + drills->count * 100000ull, &row);
    }
};

TEST_F(ToolInfoTest, ToolLineCarriesTheToolsValues) {
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.0625, 0x100000, 8);
    t.speed = 24000;
    t.FeedRate = 12.34;
    t.PlungeRate = 5;
    std::strcpy(t.Comment, "edge (1/16)");
    // The filter works in place and keeps the length, so the expected line differs from the
    // comment only in its brackets.
    meridal::ToolInfoHooks().filterComment = [](char* s) {
        for (; *s; ++s)
            *s = *s == '(' ? '{' : *s == ')' ? '}' : *s;
    };
    const std::string line = meridal::ToolInfoLine(3, 0.0625, t, 2, 2);
    // rfind with position 0 is a prefix test. 0.0625 inch is 1.5875 mm, which this line shows as
    // 1.587, while the router and rubout captions show 1.588; the two texts do not share one
    // rounding result.
    EXPECT_EQ(line.rfind("T3 0.0625\"/1.587mm Router bit S24000 FR12.3 PR5.0 edge {1/16}", 0), 0u)
        << line;
    EXPECT_NE(line.find('Z'), std::string::npos); // the depth text follows
    EXPECT_EQ(meridal::GetCurrentGcodeMode(), 2);
}

TEST_F(ToolInfoTest, HintsListTheToolsOfEachJob) {
    // Slots 0 and 2 are on and slot 1 is off, so the hint must number tools by slot: the second
    // tool listed is T2, not T1.
    GTS.InsulateEnabled[2] = 1;
    mtts_insulate_tool[2] = Tool(0.010, 0x8005A);
    Rubout({0.0625, 0.125});
    meridal::UpdateToolHints();
    const std::string ins = hints["TntSpeedButtonInsulateTool"];
    EXPECT_EQ(ins.rfind("insulate tool(s):\r\nT0 0.0080\"", 0), 0u) << ins;
    EXPECT_NE(ins.find("\r\nT2 0.0100\""), std::string::npos);
    const std::string rub = hints["TntSpeedButtonRuboutToolTable"];
    // The working list: the 8-mil insulation tool first, then the rubout tools.
    EXPECT_EQ(rub.rfind("rubout tools:\r\nT0 0.0080\"", 0), 0u) << rub;
    // The insulation tool takes T0, which moves 0.0625 to T1 and 0.1250 to T2.
    EXPECT_NE(rub.find("\r\nT2 0.1250\""), std::string::npos);
    EXPECT_EQ(hints["TntSpeedButtonDrillToolTable"], "drill tools:\r\nnone");
    EXPECT_EQ(hints["TntSpeedButtonCutTool"].rfind("cutting tool:\r\nT0 ", 0), 0u);
    const std::string stencil = hints["TntSpeedButtonStencilTool"];
    EXPECT_NE(stencil.find("\r\nstencil tool offset: 0.0mil/0.000mm"), std::string::npos);
    EXPECT_EQ(meridal::GetCurrentGcodeMode(), 2); // the cut hint is the last built
    // Comparing the whole log pins the order and also shows that Rubout() above set no hint and
    // triggered no redraw.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "hint TntSpeedButtonRuboutToolTable", "hint TntSpeedButtonDrillToolTable",
                         "hint TntSpeedButtonInsulateTool", "hint TntSpeedButtonStencilTool",
                         "hint TntSpeedButtonCutTool"}));
}

TEST_F(ToolInfoTest, DrillCaptionShowsEachRowByItsTool) {
    MAIN_TOOL_TABLE_STRUCT vbit = Tool(0.05, 0x8005A, 4);
    vbit.Z = 0.0125;
    struct Case {
        const char* name;
        double hole;
        MAIN_TOOL_TABLE_STRUCT tool;
        const char* imperial;
        const char* metric;
    };
    // The second row tells which size is printed when drill and hole nearly agree: 0.03152 inch is
    // 0.8006 mm, shown as 0.801, while the hole itself would give 0.800. At 3.9 mils apart, the
    // third row prints both sizes. The countersink row adds the tool's Z in place of a diameter,
    // 0.0125 inch as 12.5 or 0.318.
    const Case cases[] = {
        {"no tool", 0.0315, MAIN_TOOL_TABLE_STRUCT{}, "31.5", "0.800"},
        {"drill of the hole's size", 0.0315, Tool(0.03152, 0x20000, 4), "31.5", "0.801"},
        {"drill of another size", 0.0315, Tool(0.0354, 0x20000, 4), "31.5(d35.4)",
         "0.800(d0.899)"},
        {"router", 0.125, Tool(0.0625, 0x100000, 4), "125.0(r62.5)", "3.175(r1.588)"},
        {"countersink", 0.1, vbit, "F100.0(Z12.5)", "F2.540(Z0.318)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drills->Clear();
        Drill(c.hole, c.tool);
        for (int units : {0, 1}) {
            ModeUnits = units;
            int rows = 0;
            EXPECT_EQ(meridal::DrillToolsCaption(drills.get(), &rows),
                      std::string("drill tools: ") + (units ? c.metric : c.imperial));
            EXPECT_EQ(rows, 1);
        }
        ModeUnits = 0;
    }
    drills->Clear();
    // An empty table still gets its caption; the false result goes with a disabled button.
    EXPECT_FALSE(meridal::DrillToolTableChanged());
    EXPECT_EQ(captions["TntSpeedButtonDrillToolTable"], "drill tools: none");
    EXPECT_FALSE(enabled["TntSpeedButtonDrillToolTable"]);
    Drill(0.04, Tool(0.04, 0x20000, 4));
    EXPECT_TRUE(meridal::DrillToolTableChanged());
    EXPECT_TRUE(enabled["TntSpeedButtonDrillToolTable"]);
    int rows = 0;
    // A null table gives the bare word without the "drill tools: " prefix, and the row count is
    // still written.
    EXPECT_EQ(meridal::DrillToolsCaption(nullptr, &rows), "none");
    EXPECT_EQ(rows, 0);
}

TEST_F(ToolInfoTest, RuboutChangeSetsTheCaptionAndDropsRubout) {
    // 0.004 inch and the 4 mils set below describe the same tool, which the caption then lists as
    // 4.0 after the larger rubout tools.
    for (auto& t : mtts_insulate_tool)
        t.Diameter = 0.004;
    GTS.InsulateToolMil[0] = 4;
    Rubout({0.0625, 0.125});
    calls.clear();
    meridal::RuboutToolTableChanged(false);
    EXPECT_EQ(captions["TntSpeedButtonRuboutToolTable"], "rubout tools: 125.0, 62.5, 4.0");
    // A fatal check, because the lines below index into calls.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "resetRubout");
    EXPECT_EQ(calls[1], "memo");
    EXPECT_EQ(calls.back(), "buttons");
    calls.clear();
    ModeUnits = 1;
    // With true the caption is refreshed but the computed rubout is kept; with false, as above,
    // resetRubout runs before anything else.
    meridal::RuboutToolTableChanged(true);
    EXPECT_EQ(captions["TntSpeedButtonRuboutToolTable"], "rubout tools: 3.175, 1.588, 0.102");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "resetRubout"), 0);
    // Without a table: none.
    UnInstallArrayRuboutToolTable();
    // TearDown uninstalls once more after this, so UnInstallArrayRuboutToolTable has to accept a
    // table that is already gone.
    meridal::RuboutToolTableChanged(true);
    EXPECT_EQ(captions["TntSpeedButtonRuboutToolTable"], "rubout tools: none");
    EXPECT_EQ(hints["TntSpeedButtonRuboutToolTable"], "rubout tools:\r\nnone");
}

TEST_F(ToolInfoTest, TextsStayWithinTheirLimits) {
    const std::string longComment(255, 'c');
    // Sixty rows with 255-character comments carry 15300 characters of comment alone, well past
    // the 8191 allowed, so the drill hint has to be cut.
    for (int i = 0; i < 60; ++i)
        Drill(0.01 + i * 0.001, Tool(0.01 + i * 0.001, i % 3 ? 0x20000 : 0x8005A, 4),
              longComment.c_str());
    Rubout({0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08}, longComment.c_str());
    for (auto& t : mtts_insulate_tool)
        std::strncpy(t.Comment, longComment.c_str(), 255);
    for (auto& e : GTS.InsulateEnabled)
        e = 1;
    meridal::UpdateToolHints();
    meridal::RuboutToolTableChanged(true);
    meridal::DrillToolTableChanged();
    EXPECT_LE(hints["TntSpeedButtonDrillToolTable"].size(), 8191u);
    EXPECT_LE(hints["TntSpeedButtonRuboutToolTable"].size(), 4095u);
    EXPECT_LE(hints["TntSpeedButtonInsulateTool"].size(), 16383u);
    EXPECT_LE(captions["TntSpeedButtonDrillToolTable"].size(), 2047u);
    // The drill hint stops after the first row that ends past 7936.
    const std::string& drillHint = hints["TntSpeedButtonDrillToolTable"];
    // The lower bound, 7336, catches a hint cut too early. A full list would have one line break
    // before each of its 60 rows, so fewer than 60 proves that rows were left out.
    EXPECT_GT(drillHint.size(), 7936u - 600);
    EXPECT_LT(std::count(drillHint.begin(), drillHint.end(), '\n'), 60);

    // Random tables never go past the limits either.
    std::mt19937 rng(7);
    // The fixed seed makes a failing round repeatable.
    for (int round = 0; round < 200; ++round) {
        drills->Clear();
        const int n = 1 + static_cast<int>(rng() % 120);
        for (int i = 0; i < n; ++i) {
            std::string comment(rng() % 256, static_cast<char>('a' + rng() % 26));
            // The flags are raw random bits, so combinations that no real tool has also go through
            // the formatting.
            MAIN_TOOL_TABLE_STRUCT t = Tool((rng() % 100000) / 1e4, static_cast<int32_t>(rng()), 4);
            t.Z = (rng() % 1000) / 1e3;
            // Written out in fixed notation 1e300 takes 301 digits, which tests that a single
            // number cannot break the limit.
            t.speed = rng() % 2 ? 1e300 : 0;
            Drill(0.001 + i * 0.0007, t, comment.c_str());
        }
        const std::string hint = meridal::UpdateDrillToolsInfo_Ex(meridal::kDrillHintSize);
        ASSERT_LE(hint.size(), 8191u);
        int rows = 0;
        ASSERT_LE(meridal::DrillToolsCaption(drills.get(), &rows).size(), 2047u);
        // Takes effect in the next round, so both unit systems get tested.
        ModeUnits = static_cast<int32_t>(rng() % 2);
    }
}

} // namespace
