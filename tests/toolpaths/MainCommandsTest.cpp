// The main window's computation commands on real and stand-in placements:
// diameter limits, placement moves, one computation per shared content, the
// recompute before the machine starts and its cancel, the order of the
// placement table, and the idle loop's bracket.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "foundation/Utils.h"
#include "settings/MachineSettings.h"
#include "tests/project/ContentFixture.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutCommands.h"
#include "tooltables/JobSwitches.h"

namespace {

using meridal::test::ContentTest;
using meridal::test::PadsGerber;

// Runs of the first-pass insulation job per content: one per real
// computation of that content's tool paths.
std::mutex g_runsLock;
std::map<const CNCObject*, int> g_runs;
meridal::ContentJobBody g_realFirstPass = nullptr;
std::atomic<bool> g_stopDuringJob{false};

void CountingFirstPass(CNCObject* c, int argument) {
    {
        std::lock_guard lock(g_runsLock);
        ++g_runs[c];
    }
    // The user presses Stop while the job runs.
    if (g_stopDuringJob)
        fGlobalCancel = true;
    g_realFirstPass(c, argument);
}

struct ProgressRecord {
    int index, total;
    std::string text;
};

class MainCommandsTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        savedJobs_ = meridal::ContentJobHooks();
        meridal::InstallToolPathJobs();
        g_realFirstPass = meridal::ContentJobHooks().Bodies[1];
        meridal::ContentJobHooks().Bodies[1] = &CountingFirstPass;
        g_runs.clear();
        g_stopDuringJob = false;

        ::DIS.ToolWidth2 = ::DIS.ToolWidth = 8;
        ::DIS.CutToolWidth2 = ::DIS.CutToolWidth = 62.5;
        ::DIS.StencilToolWidth2 = ::DIS.StencilToolWidth = 8;
        GTS.CutToolMil = GTS.CutToolPx = 62.5;
        GTS.StencilToolMil = GTS.StencilToolPx = 8;
        // The limits as the settings reader leaves them with the defaults.
        MinToolDiameter = 1.18 - 0.0001;
        MinToolDiameterCut = MinToolDiameterStencil = 2.999 - 0.0001;
        NeedRuboutReCalc = 0;
        ProjectChanged = 0;
        fModeNC = 0;

        auto& h = meridal::MainCommandsHooks();
        h = {};
        h.ShowFormProcess = [this] {
            ++shows_;
            fGlobalCancel = false;
        };
        h.HideFormProcess = [this] { ++hides_; };
        h.InitProgressMT = [this](int index, int total, const char* text) {
            records_.push_back({index, total, text});
        };
        h.RuboutAll = [this](bool keep) { ruboutAll_.push_back(keep); };
    }
    void TearDown() override {
        meridal::MainCommandsHooks() = {};
        meridal::ContentJobHooks() = savedJobs_;
        ContentTest::TearDown();
    }

    // A placement of a new content loaded from the Gerber text, at (x, y).
    CNCObj* Board(const std::string& gerber, int type, double x, double y) {
        auto* o = new CNCObj();
        const std::string path = Write("p" + std::to_string(++boards_) + ".gbr", gerber);
        EXPECT_TRUE(o->LoadGerber(path.c_str(), 200, type, false, false, false, false, 0));
        o->SetObjectType(type);
        o->SetPos(x, y, false);
        EXPECT_TRUE(AddCNCObj(o));
        return o;
    }
    // A second placement of the same content.
    CNCObj* Copy(CNCObj* source, double x, double y) {
        auto* o = new CNCObj(source);
        o->SetPos(x, y, false);
        EXPECT_TRUE(AddCNCObj(o));
        return o;
    }
    // A stand-in placement: a content without data, w x h desk pixels.
    CNCObj* StandIn(int type, double x, double y, int w = 100, int h = 100) {
        auto* o = new CNCObj();
        o->SetObjectType(type);
        o->Content->ImageWidth = w;
        o->Content->ImageHeight = h;
        o->SetPos(x, y, false);
        EXPECT_TRUE(AddCNCObj(o));
        return o;
    }
    // The caller's part of a diameter change: the tool record's cached size.
    static void InsulationTool(double mil) { GTS.InsulateToolMil[0] = GTS.InsulateToolPx[0] = mil; }
    int Runs(const CNCObj* o) {
        std::lock_guard lock(g_runsLock);
        auto it = g_runs.find(o->Content);
        return it == g_runs.end() ? 0 : it->second;
    }
    int TotalRuns() {
        std::lock_guard lock(g_runsLock);
        int n = 0;
        for (const auto& [c, k] : g_runs)
            n += k;
        return n;
    }

    meridal::CONTENT_JOB_HOOKS savedJobs_;
    int boards_ = 0;
    int shows_ = 0, hides_ = 0;
    std::vector<ProgressRecord> records_;
    std::vector<bool> ruboutAll_;
};

const std::string kPad = PadsGerber(0.060, {{1.0, 1.0}});
const std::string kTwoPads = PadsGerber(0.050, {{1.0, 1.0}, {1.2, 1.0}});

// Every diameter command against its limits: a refused diameter changes
// nothing (no diameter, no position, no change count, no window); an
// accepted one is stored.
TEST_F(MainCommandsTest, DiameterLimitsOfTheThreeCommands) {
    CNCObj* copper = StandIn(2, 1000.5, 2000.25);
    enum Kind { Insulation, Cut, Stencil };
    struct Case {
        Kind kind;
        double mil;
        bool accepted;
    } const cases[] = {
        {Insulation, 1.1, false},
        {Insulation, 250.1, false},
        {Insulation, 1.2, true},
        {Insulation, 250.0, true},
        {Insulation, std::nan(""), false},
        {Cut, 2.9, false},
        {Cut, 250.1, false},
        {Cut, 3.0, true},
        {Stencil, 62.6, false},
        {Stencil, 62.5, true},
        {Stencil, 2.9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " diameter " << c.mil);
        ::DIS.ToolWidth2 = 8;
        ::DIS.CutToolWidth2 = 62.5;
        ::DIS.StencilToolWidth2 = 8;
        copper->SetPos(1000.5, 2000.25, false);
        ProjectChanged = 0;
        shows_ = 0;
        bool ok = false;
        double stored = 0;
        switch (c.kind) {
        case Insulation:
            ok = SetToolDiameter(c.mil, false, false, true);
            stored = ::DIS.ToolWidth2;
            break;
        case Cut:
            ok = SetToolDiameterCut(c.mil, false, false, true);
            stored = ::DIS.CutToolWidth2;
            break;
        case Stencil:
            ok = SetToolDiameterStencil(c.mil, false, false, true);
            stored = ::DIS.StencilToolWidth2;
            break;
        }
        EXPECT_EQ(ok, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(stored, c.mil);
            EXPECT_EQ(shows_, 1);
            continue;
        }
        EXPECT_EQ(::DIS.ToolWidth2, 8);
        EXPECT_EQ(::DIS.CutToolWidth2, 62.5);
        EXPECT_EQ(::DIS.StencilToolWidth2, 8);
        EXPECT_EQ(copper->PosX, 1000.5);
        EXPECT_EQ(copper->PosY, 2000.25);
        EXPECT_EQ(ProjectChanged, 0);
        EXPECT_EQ(shows_, 0);
    }
}

// 8 to 10 mil: every placement but the drawing moves by -2 pixels in X and
// Y; each copper content is computed once with the new tool, however many
// placements show it, and gets one progress record.
TEST_F(MainCommandsTest, InsulationChangeMovesPlacementsAndComputesEachContentOnce) {
    CNCObj* a = Board(kPad, 2, 500, 600);
    CNCObj* a2 = Copy(a, 3500, 600);
    CNCObj* b = Board(kTwoPads, 2, 500, 3000);
    CNCObj* outline = Board(kPad, 5, 4000, 4000);
    CNCObj* drawing = StandIn(8, 700.25, 800.75);
    ASSERT_NE(a->Content->Vector2, nullptr);
    EXPECT_NEAR(a->Content->Vector2->ToolDiameter, 8, 0.01);
    g_runs.clear();
    const int32_t changed = ProjectChanged;

    InsulationTool(10);
    ASSERT_TRUE(SetToolDiameter(10, false, false, true));

    const struct {
        CNCObj* o;
        double x, y;
    } expected[] = {{a, 498, 598},
                    {a2, 3498, 598},
                    {b, 498, 2998},
                    {outline, 3998, 3998},
                    {drawing, 700.25, 800.75}};
    for (const auto& e : expected) {
        EXPECT_NEAR(e.o->PosX, e.x, 1e-9);
        EXPECT_NEAR(e.o->PosY, e.y, 1e-9);
    }
    EXPECT_EQ(Runs(a), 1);
    EXPECT_EQ(Runs(b), 1);
    EXPECT_EQ(Runs(outline), 0);
    EXPECT_EQ(TotalRuns(), 2);
    EXPECT_NEAR(a->Content->Vector2->ToolDiameter, 10, 0.01);
    EXPECT_NEAR(b->Content->Vector2->ToolDiameter, 10, 0.01);
    ASSERT_EQ(records_.size(), 2u);
    EXPECT_EQ(records_[0].index, 0);
    EXPECT_EQ(records_[1].index, 1);
    EXPECT_EQ(records_[0].total, 2);
    EXPECT_EQ(records_[0].text, "Insulation:  2 object(s)");
    EXPECT_EQ(shows_, 1);
    EXPECT_EQ(hides_, 1);
    EXPECT_GT(ProjectChanged, changed);
    for (int i = 0; i < kProgressEntries; ++i)
        EXPECT_EQ(a->Content->Progress[i].load(), 100) << i;
    EXPECT_EQ(ItemsgMTPS.load(), 0);      // the table lives only during the command
    EXPECT_EQ(a->Content->MTPS, nullptr); // and nothing points into it afterwards
}

// A rubout region's content computed anew for a new insulation diameter has
// outdated its rubout: the rubout table is told to drop it, and the
// recalculation is pending, though no drag counted it.
TEST_F(MainCommandsTest, ANewInsulationDiameterOutdatesTheRubout) {
    CNCObj* a = Board(kPad, 2, 500, 600);
    RUBOUT_RECT region{0, 0, 100, 100};
    ASSERT_TRUE(a->AddRubout(&region));
    meridal::NoteRuboutInvalidated(); // what the last rubout worked from
    NeedRuboutReCalc = 0;
    std::vector<bool> kept;
    meridal::MainCommandsHooks().RuboutToolTableChanged = [&](bool keep) { kept.push_back(keep); };

    InsulationTool(10);
    ASSERT_TRUE(SetToolDiameter(10, false, false, true));

    EXPECT_EQ(kept, std::vector<bool>{false});
    EXPECT_GT(NeedRuboutReCalc, 0);
    NeedRuboutReCalc = 0;
}

// Two placements of one content: one progress record and one computation.
TEST_F(MainCommandsTest, SharedContentGivesOneRecordAndOneComputation) {
    CNCObj* a = Board(kPad, 2, 500, 500);
    Copy(a, 2500, 500);
    g_runs.clear();
    InsulationTool(12);
    ASSERT_TRUE(SetToolDiameter(12, false, false, false));
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].index, 0);
    EXPECT_EQ(records_[0].total, 1);
    EXPECT_EQ(Runs(a), 1);
    EXPECT_EQ(shows_, 0); // show off: the window stays as it was
}

// The cut command with its current diameter and force off returns at once;
// forced, the same diameter computes the outlines.
TEST_F(MainCommandsTest, UnchangedCutDiameterDoesNothingUnlessForced) {
    Board(kPad, 5, 500, 500);
    const int changed = ProjectChanged;
    EXPECT_TRUE(SetToolDiameterCut(62.5, false, false, true));
    EXPECT_EQ(shows_, 0);
    EXPECT_EQ(ProjectChanged, changed);
    EXPECT_TRUE(records_.empty());

    EXPECT_TRUE(SetToolDiameterCut(62.5, true, false, true));
    EXPECT_EQ(shows_, 1);
    EXPECT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].text, "Mechanical:  1 object(s)");
}

// Before the machine starts: all current gives no window; a pending rubout
// recomputes always and redoes the rubout unless kept.
TEST_F(MainCommandsTest, DoCalculateRecomputesOnlyWhatIsNeeded) {
    Board(kPad, 2, 500, 500);
    g_runs.clear();

    EXPECT_TRUE(DoCalculate(false));
    EXPECT_EQ(shows_, 0);
    EXPECT_EQ(TotalRuns(), 0);

    NeedRuboutReCalc = 1;
    EXPECT_TRUE(DoCalculate(false));
    EXPECT_EQ(shows_, 1);
    EXPECT_EQ(hides_, 1);
    EXPECT_EQ(ruboutAll_, std::vector<bool>{false});

    EXPECT_TRUE(DoCalculate(true));
    EXPECT_EQ(shows_, 2);
    EXPECT_EQ(ruboutAll_.size(), 1u); // kept
}

// An outdated content is recomputed; Stop during the computation makes the
// command fail, and the next one repeats the dropped work.
TEST_F(MainCommandsTest, StopMakesDoCalculateFailAndTheNextOneRepeats) {
    CNCObj* a = Board(kPad, 2, 500, 500);
    g_runs.clear();
    InsulationTool(10); // the tool changed behind the command's back

    g_stopDuringJob = true;
    EXPECT_FALSE(DoCalculate(false));
    EXPECT_EQ(Runs(a), 1);
    EXPECT_EQ(a->Content->Vector2Ready, 0);

    g_stopDuringJob = false;
    EXPECT_TRUE(DoCalculate(false));
    EXPECT_EQ(Runs(a), 2);
    EXPECT_EQ(a->Content->Vector2Ready, 1);
    EXPECT_NEAR(a->Content->Vector2->ToolDiameter, 10, 0.01);
    EXPECT_EQ(shows_, 2);
}

// A Stop ends its own computation only: the flag stays set for the caller
// of the cancelled one, but the next computation runs in full even when it
// opens no window, as when a project's parameters set the tools.
TEST_F(MainCommandsTest, StopDoesNotCarryIntoTheNextComputationWithoutAWindow) {
    CNCObj* a = Board(kPad, 2, 500, 500);
    g_runs.clear();
    InsulationTool(10);
    g_stopDuringJob = true;
    EXPECT_FALSE(DoCalculate(false));
    g_stopDuringJob = false;
    ASSERT_TRUE(fGlobalCancel.load()) << "the cancelled command's caller sees the Stop";
    ASSERT_EQ(a->Content->Vector2Ready, 0);
    const int shows = shows_;

    InsulationTool(12);
    ASSERT_TRUE(SetToolDiameter(12, false, false, false));
    EXPECT_EQ(shows_, shows) << "no window this time";
    EXPECT_EQ(Runs(a), 2);
    EXPECT_EQ(a->Content->Vector2Ready, 1);
    EXPECT_NEAR(a->Content->Vector2->ToolDiameter, 12, 0.01);
    EXPECT_FALSE(fGlobalCancel.load());
}

// The chain after an import: the insulation command runs with tool 0's
// diameter under one progress window; the unchanged cut does nothing.
TEST_F(MainCommandsTest, ProcessAllGerberOperationsUsesTheCurrentTools) {
    CNCObj* a = Board(kPad, 2, 500, 500);
    g_runs.clear();
    for (auto& t : mtts_insulate_tool)
        t = MAIN_TOOL_TABLE_STRUCT{};
    mtts_insulate_tool[0].Diameter = 0.010;
    mtts_insulate_tool[0].Type = 0x8005A;
    GTS.InsulateEnabled[0] = 1;
    mtts_cut_tool = MAIN_TOOL_TABLE_STRUCT{};
    mtts_stencil_tool = MAIN_TOOL_TABLE_STRUCT{};

    EXPECT_TRUE(ProcessAllGerberOperations(false));
    EXPECT_EQ(::DIS.ToolWidth2, 10);
    EXPECT_EQ(Runs(a), 1);
    EXPECT_NEAR(a->Content->Vector2->ToolDiameter, 10, 0.01);
    EXPECT_EQ(shows_, 1);
    EXPECT_EQ(hides_, 1);
    EXPECT_EQ(
        std::count_if(records_.begin(), records_.end(),
                      [](const ProgressRecord& r) { return r.text.rfind("Mechanical", 0) == 0; }),
        0);
}

// The diameter moves are exact in doubles: a hundred random changes and the
// way back to 8 mil leave every placement where it was.
TEST_F(MainCommandsTest, RandomDiameterChangesBackTo8MilLeaveNoDrift) {
    std::mt19937 random(24);
    std::uniform_real_distribution<double> position(0, 9000), diameter(1.2, 250);
    std::vector<std::pair<double, double>> start;
    for (int i = 0; i < 6; ++i) {
        const double x = position(random), y = position(random);
        StandIn(i % 2 ? 2 : 5, x, y);
        start.emplace_back(x, y);
    }
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(SetToolDiameter(diameter(random), false, false, false));
    ASSERT_TRUE(SetToolDiameter(8, false, false, false));
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(lpCNCObjs[i]->PosX, start[i].first, 1e-9) << i;
        EXPECT_NEAR(lpCNCObjs[i]->PosY, start[i].second, 1e-9) << i;
    }
}

// Rows by centre Y, then columns by centre X, then table order; placements
// without a rectangle first. The zoom of the view does not change the order,
// also where zoomed screen coordinates would pass 16 bits or two centres fall
// into one screen row.
TEST_F(MainCommandsTest, SortObjectsOrdersByRowsThenColumnsAtAnyZoom) {
    CNCObj* farRight = StandIn(2, 9000, 100);
    CNCObj* lowLeft = StandIn(2, 100, 7000);
    CNCObj* left = StandIn(2, 100, 100);
    CNCObj* none = StandIn(2, 5000, 5000);
    delete none->Content; // no content: no rectangle
    none->Content = nullptr;
    CNCObj* middle = StandIn(2, 4000, 100);
    CNCObj* twin = StandIn(2, 4000, 100); // same centre: table order
    CNCObj* none2 = StandIn(2, 10, 10);
    delete none2->Content;
    none2->Content = nullptr;
    // Centres half a dot apart in Y: one screen row at the low zoom, yet the
    // higher centre comes first at every zoom.
    CNCObj* rowRight = StandIn(2, 9000, 8000);
    CNCObj* rowLeft = StandIn(2, 100, 8000.5);
    const std::vector<CNCObj*> table(lpCNCObjs, lpCNCObjs + cncObjs_Items);
    const std::vector<CNCObj*> expected{none,     none2,   left,     middle, twin,
                                        farRight, lowLeft, rowRight, rowLeft};

    for (double zoom : {0.1, 10.0}) {
        SCOPED_TRACE(zoom);
        std::copy(table.begin(), table.end(), lpCNCObjs);
        DRAW_INFO_STRUCT view = ::DIS;
        view.ZoomX = view.ZoomY = zoom;
        for (CNCObj* o : table)
            o->SetDIS(&view);
        ASSERT_TRUE(SortObjects());
        EXPECT_EQ(std::vector<CNCObj*>(lpCNCObjs, lpCNCObjs + cncObjs_Items), expected);
    }
}

// The bracket nests: the form is disabled once, pending events run while it
// is disabled, and the state found first comes back at the last exit.
TEST_F(MainCommandsTest, IdleLoopNestsAndRestoresTheForm) {
    int32_t depth = 0;
    bool enabled = true;
    std::vector<bool> enables;
    int pumps = 0;
    auto& h = meridal::MainCommandsHooks();
    h.IdleLoopCounter = &depth;
    h.IsFormEnabled = [&] { return enabled; };
    h.EnableForm = [&](bool on) {
        enabled = on;
        enables.push_back(on);
    };
    h.IdleLoop_Ex = [&] {
        ++pumps;
        return false;
    };

    BeginIdleLoop();
    BeginIdleLoop();
    EXPECT_EQ(depth, 2);
    EXPECT_FALSE(enabled);
    EndIdleLoop();
    EXPECT_EQ(depth, 1);
    EXPECT_FALSE(enabled);
    EndIdleLoop();
    EXPECT_EQ(depth, 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(enables, (std::vector<bool>{false, true}));
    EXPECT_EQ(pumps, 4);

    // A form already disabled (the progress window shows) stays disabled.
    enabled = false;
    enables.clear();
    BeginIdleLoop();
    EndIdleLoop();
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(enables.empty());
    // An unbalanced exit does not drive the depth below 0.
    EndIdleLoop();
    EXPECT_EQ(depth, 0);
}

// The full-rubout item does nothing in CNC mode; otherwise it toggles the
// switch, the button and recomputes the rubout.
TEST_F(MainCommandsTest, FullRuboutItem) {
    std::vector<bool> button;
    meridal::MainCommandsHooks().SetFullRuboutButton = [&](bool down) { button.push_back(down); };
    const bool before = fProcessFullRubout;
    fModeNC = 1;
    FullRubout1Click();
    EXPECT_EQ(fProcessFullRubout, before);
    EXPECT_TRUE(ruboutAll_.empty());
    fModeNC = 0;
    FullRubout1Click();
    EXPECT_EQ(fProcessFullRubout, !before);
    EXPECT_EQ(button, std::vector<bool>{!before});
    EXPECT_EQ(ruboutAll_, std::vector<bool>{true});
    fProcessFullRubout = before;
}

// Corner precision: only contents with a further pass re-apply it; the
// repaint message goes out only then and only when asked for.
TEST_F(MainCommandsTest, CornerPrecisionPostsOnlyWhenAContentChanged) {
    int posts = 0;
    meridal::MainCommandsHooks().PostRepaint = [&] {
        ++posts;
        return true;
    };
    Board(kPad, 2, 500, 500); // one tool: no further pass
    EXPECT_FALSE(ChangeCornerPrecision(true));
    EXPECT_EQ(posts, 0);

    meridal::test::SetInsulationTools({8, 16});
    Board(kTwoPads, 2, 500, 3000);
    EXPECT_TRUE(ChangeCornerPrecision(false));
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(ChangeCornerPrecision(true));
    EXPECT_EQ(posts, 1);
}

} // namespace
