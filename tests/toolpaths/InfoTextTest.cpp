// The information memo: reviewed texts for an empty desk, a content cloned
// onto three placements with conflicts, and metric units with every kind of
// section; the warning list and totals; feeds, slots and names; and the
// record the object table and tool settings give.
//
// MERIDAL_UPDATE_GOLDEN=1 writes the expected texts again (review them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "geometry/InsulationSettings.h"
#include "desk/DrawInfo.h"
#include "settings/MachiningParams.h"
#include "settings/SettingsGlobals.h"
#include "project/CNCObj.h"
#include "project/JobTools.h"
#include "toolpaths/InfoText.h"

namespace {

using meridal::TEXT_INFO_INPUT;
using meridal::TEXT_INFO_PLACEMENT;

// Two insulation tools with descriptions, the usual feeds (inch/min).
TEXT_INFO_INPUT Tools() {
    TEXT_INFO_INPUT in;
    // Tool 1 gets a feed of its own, while tool 0 is left without one. That lets a test give tool
    // 0 different feeds and watch the fallback to the route feed, which is ModeFeed[0], here 10.
    in.InsulateEnabled[0] = in.InsulateEnabled[1] = true;
    in.InsulateFeed[1] = 12;
    const double feeds[5] = {10, 6, 8, 20, 5};
    for (int m = 0; m < 5; ++m)
        in.ModeFeed[m] = feeds[m];
    in.InsulateToolInfo[0] = "T0: 8.0 mil";
    in.InsulateToolInfo[1] = "T1: 16.0 mil";
    in.RuboutToolsInfo = "Rubout: 31.5 mil";
    in.DrillToolsInfo = "Drill: 3 tools";
    in.CutToolInfo = "Cut: 62.5 mil";
    in.StencilToolInfo = "Stencil: 8.0 mil";
    return in;
}

// Only the addresses matter; the int values are never read. Two placements given the same address
// count as clones of one content.
int contentA, contentB, contentC; // identities of contents

// Builds a present, non-program placement of type 2, the type that gets examined for conflicts.
// Conflicts is left for the caller to set. The first path length has three significant decimals on
// purpose: 12.346 is expected in the text as 12.350, so plain three-decimal formatting would not
// pass.
TEXT_INFO_PLACEMENT Copper(const void* content, const char* path, int layer) {
    TEXT_INFO_PLACEMENT p;
    p.Present = true;
    p.Content = content;
    p.HasLayerImage = true;
    p.FileName = path;
    p.HasBaseImage = true;
    p.WidthInch = 2.0;
    p.HeightInch = 1.5;
    p.Type = 2;
    p.Layer = layer;
    p.PathInch[0] = 12.346;
    p.PathInch[1] = 3.2;
    return p;
}

// Returns the expected text from the test data directory. In update mode it first writes the text
// it was given and then reads that back, so the comparison passes whatever the text says. A file
// that can't be opened reads as an empty string, and the comparison then fails for any non-empty
// text.
std::string Golden(const std::string& name, const std::string& got) {
    const std::string path = std::string(TEST_DATA_DIR) + "/" + name + ".txt";
    if (const char* update = std::getenv("MERIDAL_UPDATE_GOLDEN"); update && *update == '1')
        std::ofstream(path, std::ios::binary) << got;
    // Binary mode on both the write and the read keeps the CRLF line ends as they are on every
    // platform. The writing stream is a temporary, so it is already flushed and closed when this
    // one opens.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(InfoText, EmptyDeskShowsOnlyTheTools) {
    const auto r = meridal::BuildTextInfo(Tools());
    EXPECT_EQ(r.Text, Golden("info_empty", r.Text));
    EXPECT_EQ(r.Text.find("[Obj"), std::string::npos);
    EXPECT_EQ(r.Text.find("Total path"), std::string::npos);
    EXPECT_EQ(r.WarningTotal, 0);
    EXPECT_EQ(r.Examined, 0);
}

// Three placements share one content with 5 conflicts. The list and WarningTotal count the content
// once, giving one line and 5, while WarningSum counts each placement, giving 3 * 5 = 15. The
// memo's total line shows the sum.
TEST(InfoText, ClonedContentIsListedOnceButCountedUnderEachPlacement) {
    TEXT_INFO_INPUT in = Tools();
    in.CalcProblems = true;
    for (int i = 0; i < 3; ++i) {
        in.Placements.push_back(Copper(&contentA, "/boards/demo/Top Copper.gbr", 0));
        in.Placements.back().Conflicts = 5;
    }
    const auto r = meridal::BuildTextInfo(in);
    EXPECT_EQ(r.Text, Golden("info_clones_conflicts", r.Text));
    EXPECT_EQ(r.WarningList, "Top Layer -> Top Copper.gbr -> 5 warnings\n");
    EXPECT_EQ(r.WarningTotal, 5);
    EXPECT_EQ(r.WarningSum, 15);
    EXPECT_EQ(r.Examined, 3);
    // Counts the per-placement lines. The closing "total warnings: 15" can't be counted by
    // mistake, because a 1 follows "warnings: " there and not a 5.
    size_t under = 0;
    for (size_t at = r.Text.find("warnings: 5\r\n"); at != std::string::npos;
         at = r.Text.find("warnings: 5\r\n", at + 1))
        ++under;
    EXPECT_EQ(under, 3u);
    EXPECT_NE(r.Text.find("total warnings: 15\r\n"), std::string::npos);
}

TEST(InfoText, MetricUnitsWithEverySection) {
    TEXT_INFO_INPUT in = Tools();
    in.Metric = true;
    in.CalcProblems = true;
    in.CalcForcedInsulation = true;
    // The rubout slots line up by index with RuboutDots and RuboutContours below. The middle slot
    // is disabled and has zero counts, so the enabled tools are not adjacent.
    in.RuboutTools = {{true, 0.0315}, {false, 0}, {true, 0.0625}};
    TEXT_INFO_PLACEMENT top = Copper(&contentA, "C:\\boards\\demo\\top.gbr", 0);
    top.Conflicts = 2;
    top.ForcedPathInch = 1.6;
    top.ForcedItems = 4;
    top.RuboutDots = {2500, 0, 1200};
    top.RuboutContours = {3, 0, 1};
    in.Placements.push_back(top);
    TEXT_INFO_PLACEMENT stencil = Copper(&contentB, "/boards/demo/paste.gbr", 1);
    stencil.Stencil = true;
    stencil.PathInch[0] = 4.0;
    in.Placements.push_back(stencil);
    // Starts from a blank placement instead of Copper(), so no layer or base image is set and it
    // goes through the program case.
    TEXT_INFO_PLACEMENT program;
    program.Present = true;
    program.Content = &contentC;
    program.IsProgram = true;
    program.FileName = "/boards/demo/outline.plt";
    program.Type = 5;
    program.Layer = 1;
    program.PathInch[0] = 6.0;
    in.Placements.push_back(program);
    const auto r = meridal::BuildTextInfo(in);
    EXPECT_EQ(r.Text, Golden("info_metric", r.Text));
    // The inputs stay in inches even with Metric set, so the conversion has to happen while the
    // text is built. A single leftover inch label in a feed or a bracketed unit fails the test.
    EXPECT_NE(r.Text.find("total area [mm2]: "), std::string::npos);
    EXPECT_NE(r.Text.find(" mm/s)"), std::string::npos);
    EXPECT_EQ(r.Text.find(" in/m"), std::string::npos);
    EXPECT_EQ(r.Text.find("[in]"), std::string::npos);
}

// Tools() leaves CalcProblems unset, so the 5 conflicts recorded in the placement must have no
// effect on the text, the count or the list.
TEST(InfoText, DetectorOffLeavesOutWarnings) {
    TEXT_INFO_INPUT in = Tools();
    in.Placements.push_back(Copper(&contentA, "a.gbr", 0));
    in.Placements.back().Conflicts = 5;
    const auto r = meridal::BuildTextInfo(in);
    EXPECT_EQ(r.Text.find("warnings"), std::string::npos);
    EXPECT_EQ(r.Examined, 0);
    EXPECT_TRUE(r.WarningList.empty());
}

// An examined placement needs type 2 and no stencil flag. When nothing was examined the total line
// is missing altogether, which keeps "not checked" apart from "checked, 0 found".
TEST(InfoText, OnlyCopperPlacementsOutsideStencilsAreExamined) {
    struct Case {
        int type;
        bool stencil;
        bool examined;
    };
    for (const Case c : {Case{2, false, true}, Case{2, true, false}, Case{3, false, false},
                         Case{5, false, false}}) {
        TEXT_INFO_INPUT in = Tools();
        in.CalcProblems = true;
        TEXT_INFO_PLACEMENT p = Copper(&contentA, "a.gbr", 0);
        p.Type = c.type;
        p.Stencil = c.stencil;
        in.Placements.push_back(p);
        const auto r = meridal::BuildTextInfo(in);
        EXPECT_EQ(r.Examined, c.examined ? 1 : 0) << c.type << " " << c.stencil;
        // A clean board still says so.
        EXPECT_EQ(r.Text.find("total warnings: 0") != std::string::npos, c.examined);
    }
}

// Zero and negative feeds fall back to the route feed of 10. A positive one is used as it is, up
// to a cap: 2e6 becomes 100000. Even 1e-9 counts as set, so it prints as 0.0 and does not fall
// back.
TEST(InfoText, InsulationFeedIsTheToolsOwnOrTheRouteFeedWithinLimits) {
    struct Case {
        double own;       // inch/min
        const char* feed; // text shown
    };
    for (const Case c :
         {Case{0, "(F10.0 in/m)"}, Case{-3, "(F10.0 in/m)"}, Case{15, "(F15.0 in/m)"},
          Case{2e6, "(F100000.0 in/m)"}, Case{1e-9, "(F0.0 in/m)"}}) {
        TEXT_INFO_INPUT in = Tools();
        // With tool 1 off, tool 0 is the only insulation tool left.
        in.InsulateEnabled[1] = false;
        in.InsulateFeed[0] = c.own;
        in.Placements.push_back(Copper(&contentA, "a.gbr", 0));
        const auto r = meridal::BuildTextInfo(in);
        EXPECT_NE(r.Text.find(std::string("tool path T0: 12.350 in , duration: ")),
                  std::string::npos);
        EXPECT_NE(r.Text.find(c.feed), std::string::npos) << c.own << "\n" << r.Text;
    }
}

TEST(InfoText, EmptySlotsAreSkippedButKeepTheirNumber) {
    TEXT_INFO_INPUT in = Tools();
    in.Placements.resize(2); // two empty slots
    // This lands at index 2 and is shown as Obj[3], since the memo numbers from one. The rfind
    // with position 0 below matches only at the very start of the text, so it also proves that the
    // empty slots wrote nothing before it.
    in.Placements.push_back(Copper(&contentA, "/x/third.gbr", 0));
    const auto r = meridal::BuildTextInfo(in);
    // The separating line goes with the table index, not with what was shown.
    EXPECT_EQ(r.Text.rfind("\r\n[Obj[3]: \"third.gbr\"]\r\n", 0), 0u) << r.Text;
}

TEST(InfoText, LongNamesAreCutInTheWarningListOnly) {
    TEXT_INFO_INPUT in = Tools();
    in.CalcProblems = true;
    // The name is 300 characters, over the 260 that the warning list keeps. The memo itself must
    // still hold all 300.
    const std::string name(300, 'n');
    in.Placements.push_back(Copper(&contentA, ("/deep/" + name).c_str(), 1));
    in.Placements.back().Conflicts = 1;
    const auto r = meridal::BuildTextInfo(in);
    EXPECT_EQ(r.WarningList, "Bottom Layer -> " + name.substr(0, 260) + " -> 1 warnings\n");
    EXPECT_NE(r.Text.find("\"" + name + "\""), std::string::npos);
}

TEST(InfoText, RecordFollowsTheTableAndTheTools) {
    // The test works on process-wide settings, so it keeps copies here and puts them back at the
    // end for the tests that run after it.
    const int32_t units = ModeUnits;
    const bool problems = fCalcProblems;
    const GTS_STRUCT gts = GTS;
    ModeUnits = 1;
    fCalcProblems = true;
    GTS.InsulateEnabled[0] = 1;
    GTS.InsulateEnabled[3] = 1;
    mtts_insulate_tool[3].FeedRate = 7;
    InstallCNCObjs();
    auto* with = new CNCObj;
    std::snprintf(with->FileName, sizeof with->FileName, "%s", "/b/top.gbr");
    with->SetObjectType(2);
    ASSERT_TRUE(AddCNCObj(with));
    // An object with no file name or type still gets its own entry, which keeps placement indexes
    // equal to table indexes.
    ASSERT_TRUE(AddCNCObj(new CNCObj));

    const TEXT_INFO_INPUT in = meridal::CollectTextInfo();
    EXPECT_TRUE(in.Metric);
    EXPECT_TRUE(in.CalcProblems);
    // Tool 1 is never set here, so this relies on the global settings starting with it off.
    EXPECT_TRUE(in.InsulateEnabled[0] && in.InsulateEnabled[3] && !in.InsulateEnabled[1]);
    EXPECT_EQ(in.InsulateFeed[3], 7);
    EXPECT_EQ(in.ModeFeed[3], meridal::GcodeFeedRate(3));
    // A fatal check, because the lines below index into the vector.
    ASSERT_EQ(in.Placements.size(), 2u);
    EXPECT_TRUE(in.Placements[0].Present);
    EXPECT_EQ(in.Placements[0].FileName, "/b/top.gbr");
    EXPECT_EQ(in.Placements[0].Type, 2);
    EXPECT_EQ(in.Placements[0].Content, with->Content);
    // Content without a layer or program adds no lines of its own.
    EXPECT_FALSE(in.Placements[0].HasLayerImage || in.Placements[0].IsProgram);

    // The table is taken down only after the last read through the object pointer above.
    UnInstallCNCObjs();
    mtts_insulate_tool[3].FeedRate = 0;
    GTS = gts;
    fCalcProblems = problems;
    ModeUnits = units;
}

} // namespace
