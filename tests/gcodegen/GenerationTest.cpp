// Program generation on stand-in placements: sections, depth groups and
// passes, the rubout, cut, stencil and drill programs, the cut-drill helper,
// and what bad placements and a failed append give.
#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/Tarray.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "gcodegen/VectorClip.h"
#include "gerber/Drill.h"
#include "settings/MachineSettings.h"
#include "project/CNCObj.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "tests/gcodegen/ProgramReader.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ToolDepth.h"

namespace meridal::test {
namespace {

// Builds placements in memory, runs GenerateGCode over them and checks the program texts it
// stores. The fixture puts placements into the global object table, and its hooks answer questions
// about them, such as the depth recorded beside a placement. A test sets global options,
// generates, and reads the result back by program code through Stored; Count and Plunges then look
// inside the text. The two tests named for the helper's holes and marks call the helper functions
// directly. Options, tables and programs are process-wide, so SetUp sets a known state and
// TearDown frees what a test left.
size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    // The search resumes one character after a match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// A missing entry and an entry without text both give an empty string, so an empty result means
// that no program is stored under that code.
std::string Stored(uint32_t code) {
    char** entry = ProgramStoreEntry(code);
    return entry && *entry ? std::string(*entry) : std::string();
}

// Plunge points (machine inches and depth) of a program.
struct Plunge {
    double x, y, z;
};
std::vector<Plunge> Plunges(const std::string& program) {
    std::vector<Plunge> out;
    for (const Move& m : ReadMoves(program))
        if (m.g == 1 && m.z < 0 && m.z0 >= 0)
            out.push_back({m.x, m.y, m.z});
    return out;
}

// Placements belong to the global object table once added; the fixture keeps plain pointers to
// them in objs, with their depths at the same index in depths. The drill data is owned here and
// merely pointed to by the layers.
class GenerationTest : public GCodeTest {
protected:
    void SetUp() override {
        GCodeTest::SetUp();
        InstallCNCObjs();
        FreeCNCPrograms();
        ProgramPlacementHooks() = {};
        // Stand-ins keep their own view.
        ProgramPlacementHooks().setDIS = [](CNCObj*, const DRAW_INFO_STRUCT*) {};
        // Finds the placement by pointer and answers with the depth at the same index. A placement
        // that did not come from Place gets 0, the same answer as one without a depth of its own.
        // The hook captures this fixture, so it must be cleared before the fixture is destroyed.
        ProgramPlacementHooks().ownDepth = [this](CNCObj* o) {
            auto it = std::find(objs.begin(), objs.end(), o);
            return it == objs.end() ? 0.0 : depths[static_cast<size_t>(it - objs.begin())];
        };
        // With the whole structure zeroed, insulation slot 0 is the one slot enabled by the next
        // line. Tests that need slot 1 or 2 switch it on themselves.
        std::memset(&GTS, 0, sizeof GTS);
        GTS.InsulateEnabled[0] = 1;
        InsulationToolsOrderAscending = true;
        fSpotDrillEnabled = 0;
        fCutDrillHelperEnabled = false;
        fDepthLimiter = false;
        DrillLayer = 0;
        ResetDrillToolTable();
        // Copied after the base SetUp has run, so ExpectDepthsRestored compares with the values a
        // test really starts from.
        std::memcpy(configured, cnc_RouteDepth, sizeof configured);
    }
    void TearDown() override {
        // Deleting entry 0 until the count is zero empties the table without relying on objs, so
        // entries a test added in another way go too. This comes before drills is cleared, because
        // the drill layers hold plain pointers to that data.
        while (cncObjs_Items > 0)
            DelCNCObj(0, false);
        InstallCNCObjs();
        drills.clear();
        FreeCNCPrograms();
        DrillPlacements().clear();
        FreeDrillProgramTools();
        FreeDrillToolTable();
        // Nulling the pointers matters as much as deleting: a null entry is how the tests
        // recognise a side without a helper list.
        for (Tarray*& l : ArrayCutDrillHelper) {
            delete l;
            l = nullptr;
        }
        // Deleted on its own, so it must not point to one of the two side lists at this moment, or
        // that list would be deleted twice.
        delete ArrayCutDrillHelper_Ex;
        ArrayCutDrillHelper_Ex = nullptr;
        // Drops the lambdas that captured this fixture or a test's local variables before those go
        // out of scope for later tests.
        ProgramPlacementHooks() = {};
        SetBufferReallocForTest(nullptr);
        std::memset(&GTS, 0, sizeof GTS);
        InsulationToolsOrderAscending = false;
        fSpotDrillEnabled = 0;
        fCutDrillHelperEnabled = false;
        fDepthLimiter = false;
        DrillLayer = 0;
        std::memset(&mtts_cutdrillhelper_tool, 0, sizeof mtts_cutdrillhelper_tool);
        std::memset(&mtts_spotdrill_tool, 0, sizeof mtts_spotdrill_tool);
        GCodeTest::TearDown();
    }
    // A placement; its layers are owned by its content.
    CNCObj* Place(int type, int side, double depth = 0) {
        auto* o = new CNCObj();
        o->ObjectType = type;
        o->SetLayer(side);
        // From here on the object table owns the placement, and TearDown deletes it through that
        // table.
        EXPECT_TRUE(AddCNCObj(o));
        // Both vectors must grow together, since ownDepth uses the position found in objs as the
        // index into depths.
        objs.push_back(o);
        depths.push_back(depth);
        return o;
    }
    // A layer with one open contour from (x, 1) to (x + 0.5, 1) inches.
    static CNCVector* PathLayer(double x) {
        // The pointer is released because the placement content that receives the layer owns it.
        CNCVector* l = MakeLayer().release();
        // Lengths are in thousandths of an inch: x = 2 gives a line from 2000 to 2500.
        AddContour(*l, ContourBuilder().Line(x * 1000, 3000, x * 1000 + 500, 3000).Build(false, 9));
        return l;
    }
    // Copper with paths for the given tools.
    CNCObj* Copper(int side, double x, std::initializer_list<int> tools, double depth = 0) {
        CNCObj* o = Place(2, side, depth);
        o->Obj->Vector1 = MakeLayer().release();
        // Tool 0 has its paths in Vector2 and tool t in Vector3[t - 1], so {0, 1} fills Vector2
        // and Vector3[0]. The layers for one placement share the same x; that lets a test tell
        // placements apart by the x of their plunges.
        for (int t : tools) {
            if (t == 0)
                o->Obj->Vector2 = PathLayer(x);
            else
                o->Obj->Vector3[t - 1] = PathLayer(x);
        }
        return o;
    }
    CNCObj* Drills(int side, std::initializer_list<std::pair<double, double>> at, double d) {
        auto drill = std::make_unique<TDrill>("/boards/demo.drl", 0);
        DRILL_TOOL_INFO t{};
        t.number = 1;
        t.diameter = d;
        drill->Tools->Insert(2, &t);
        for (auto [x, y] : at) {
            DRILL_INFO h{};
            h.Diameter = d;
            // Start and end coincide, which makes this a plain hole and not a slot.
            h.StartX = h.EndX = x;
            // Y is stored negated, so a hole asked for at (2, 1) is kept as (2, -1).
            h.StartY = h.EndY = -y;
            // Keys run from 1 upwards in the order given, taken from the count before the insert.
            drill->Holes->Insert(static_cast<uint64_t>(drill->Holes->count) + 1, &h);
        }
        auto* layer =
            new CNCVector(0, 0, 0, nullptr, 0, 0, nullptr, "/boards/demo.drl", nullptr, nullptr);
        layer->Drill = drill.get();
        layer->DIS.DPI = 1000;
        CNCObj* o = Place(3, side);
        o->Obj->Vector1 = layer;
        // Moving the unique_ptr leaves the TDrill at the same address, so the pointer already
        // given to the layer stays valid.
        drills.push_back(std::move(drill));
        return o;
    }
    // The comparison is exact, so a depth that generation changed for a group or a pass and did
    // not put back will show. Mode -1 is the state in which no program is being written.
    void ExpectDepthsRestored() {
        for (int m = 0; m < 5; ++m)
            EXPECT_EQ(cnc_RouteDepth[m], configured[m]) << "mode " << m;
        EXPECT_EQ(Current_Gcode_Mode, -1);
    }
    std::vector<CNCObj*> objs;
    std::vector<double> depths;
    std::vector<std::unique_ptr<TDrill>> drills;
    double configured[5];
};

// First run: slots 0 and 2 are enabled but the copper has paths for slot 0, so no T2 may appear.
// Second run: slot 2 gets paths as well, and with descending order its section must come before
// that of slot 0, inside a single start and end.
TEST_F(GenerationTest, SectionsInToolOrderWithOneStartAndEnd) {
    GTS.InsulateEnabled[2] = 1;
    mtts_insulate_tool[2] = mtts_insulate_tool[1];
    for (auto& t : mtts_insulate_tool)
        t.ToolID = -1; // no number of the user's: the writers' numbers stand
    InsulationToolsOrderAscending = false;
    Copper(0, 1, {0});
    ASSERT_TRUE(GenerateGCode());
    std::string p = Stored(1);
    EXPECT_EQ(Count(p, "( **BEGIN** )"), 1u);
    EXPECT_EQ(Count(p, "( **END** )"), 1u);
    EXPECT_EQ(Count(p, " T2 "), 0u);
    ExpectDepthsRestored();

    FreeCNCPrograms();
    // Index 1 is the place of slot 2, because Vector3 starts at slot 1.
    objs.back()->Obj->Vector3[1] = PathLayer(2);
    ASSERT_TRUE(GenerateGCode());
    p = Stored(1);
    EXPECT_EQ(Count(p, "( **BEGIN** )"), 1u);
    EXPECT_EQ(Count(p, "( **END** )"), 1u);
    // Slot 0's T0 is no tool number to a controller: it becomes T1.
    const size_t t2 = p.find("T2 "), t1 = p.find("T1 ");
    // A missing word gives npos, the largest value, which could satisfy a less-than check by
    // accident. Both positions are therefore required to exist before they are compared.
    ASSERT_NE(t2, std::string::npos);
    ASSERT_NE(t1, std::string::npos);
    EXPECT_EQ(p.find("T0 "), std::string::npos);
    EXPECT_LT(p.find("( **BEGIN** )"), t2);
    EXPECT_LT(t2, t1);
    // The tools the T words stand for were recorded, with their final numbers.
    EXPECT_EQ(*ProgramToolIds(1), (TOOL_ID_RECORDS{{2, 0x10002}, {1, 0x10000}}));
    // No bottom placement: no bottom program.
    EXPECT_TRUE(Stored(2).empty());
}

// Tool 0 is enabled without paths and one placement has no layers, yet the program of tool 1 must
// have a single start and a single header. With tool 1 disabled nothing is left to write:
// generation still returns true, but stores no program.
TEST_F(GenerationTest, ToolWithoutPathsAddsNothing) {
    GTS.InsulateEnabled[1] = 1;
    Copper(0, 1, {1}); // tool 0 has nothing
    CNCObj* empty = Place(2, 0);
    (void)empty; // no layers at all
    ASSERT_TRUE(GenerateGCode());
    const std::string p = Stored(1);
    EXPECT_EQ(Count(p, "( **BEGIN** )"), 1u);
    EXPECT_EQ(Count(p, "Meridal v"), 1u);

    FreeCNCPrograms();
    GTS.InsulateEnabled[1] = 0;
    ASSERT_TRUE(GenerateGCode());
    EXPECT_TRUE(Stored(1).empty());
    EXPECT_EQ(LastGenerationStats().stored, 0);
}

TEST_F(GenerationTest, PeckPasses) {
    cnc_PeckRoute = 1;
    mtts_insulate_tool[0].PDZ = 0.004;
    // The depth is 0.004, and a step that does not divide it is rounded up to whole passes: 0.004
    // / 0.0015 is 2.67, so 3 passes. A step of 0.00005 is too small to count as pecking and gives
    // one pass, as does a step equal to the depth.
    struct Case {
        double step;
        int passes;
    } cases[] = {{0.0015, 3}, {0.00005, 1}, {0.004, 1}, {0.001, 4}};
    Copper(0, 1, {0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        FreeCNCPrograms();
        cnc_PeckRouteStep = c.step;
        ASSERT_TRUE(GenerateGCode());
        const auto plunges = Plunges(Stored(1));
        ASSERT_EQ(plunges.size(), static_cast<size_t>(c.passes));
        EXPECT_NEAR(plunges.back().z, -0.004, 1e-4);
        // The passes are of equal depth. With the step 0.0015 the first one goes to 0.004 / 3 =
        // 0.00133, not to 0.0015.
        EXPECT_NEAR(plunges.front().z, -0.004 / c.passes, 1e-4);
        ExpectDepthsRestored();
    }
    cnc_PeckRoute = 0;
    cnc_PeckRouteStep = 0;
}

TEST_F(GenerationTest, DepthGroupsAscendAfterTheGroupWithoutDepth) {
    // The placements are added in the order x = 3, 1, 2, which differs from the expected output
    // order, so a program that follows the table order fails.
    Copper(0, 3, {0}, 0.003);
    Copper(0, 1, {0});
    Copper(0, 2, {0}, 0.002);
    ASSERT_TRUE(GenerateGCode());
    const auto plunges = Plunges(Stored(1));
    ASSERT_EQ(plunges.size(), 3u);
    // The placement without a depth is cut at the tool's own depth, which is asked for here so
    // that the test does not depend on the default tool.
    const double own = Get_ToolATC_PenetrationDepth(&mtts_insulate_tool[0], 0, nullptr);
    EXPECT_NEAR(plunges[0].x, 1, 1e-9);
    EXPECT_NEAR(plunges[0].z, -own, 1e-4);
    EXPECT_NEAR(plunges[1].x, 2, 1e-9);
    EXPECT_NEAR(plunges[1].z, -0.002, 1e-4);
    EXPECT_NEAR(plunges[2].x, 3, 1e-9);
    EXPECT_NEAR(plunges[2].z, -0.003, 1e-4);
    ExpectDepthsRestored();
}

// Two tools with three passes each (0.004 in steps of 0.0015) make six rounds over the placements.
// The loaded program must come out in one of them and not be repeated for the other five.
TEST_F(GenerationTest, LoadedProgramIsWrittenOncePerProgram) {
    GTS.InsulateEnabled[1] = 1;
    cnc_PeckRoute = 1;
    cnc_PeckRouteStep = 0.0015;
    mtts_insulate_tool[0].PDZ = 0.004;
    mtts_insulate_tool[1].PDZ = 0.004;
    Copper(0, 1, {0, 1});
    CNCObj* user = Place(4, 0);
    user->Obj->Vector1 = MakeLayer().release();
    int calls = 0;
    // The marker text goes into the output as a real program would, so the test can check both the
    // number of calls and what reached the stored text.
    ProgramPlacementHooks().generateGcode = [&calls](CNCVector*, bool, bool) {
        ++calls;
        OutputPrintf("( user program )\r\n");
        return true;
    };
    ASSERT_TRUE(GenerateGCode());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Count(Stored(1), "( user program )"), 1u);
    cnc_PeckRoute = 0;
    cnc_PeckRouteStep = 0;
}

TEST_F(GenerationTest, DrillSideDecidesTheCodes) {
    fSpotDrillEnabled = 1;
    mtts_spotdrill_tool.Diameter = 0.02;
    mtts_spotdrill_tool.Type = 0x20000;
    tool_id_zero = 3;
    Drills(0, {{1, 1}}, 0.04);
    Drills(1, {{2, 1}, {3, 1}}, 0.03);
    CollectDrillPlacements();
    GetDrillToolTable();
    // Side 1 is selected although both sides have drill placements. Codes 8 and 16384 must be
    // filled for that side, while 4 and 8192 of the other side stay empty.
    DrillLayer = 1;
    ASSERT_TRUE(GenerateGCode());
    EXPECT_TRUE(Stored(4).empty());
    EXPECT_TRUE(Stored(8192).empty());
    const std::string drill = Stored(8);
    ASSERT_FALSE(drill.empty());
    EXPECT_FALSE(Stored(16384).empty());
    // T0 = 3: the one bottom row is written T3 and recorded as drill-table row 0.
    EXPECT_NE(drill.find("T3 "), std::string::npos);
    EXPECT_EQ(*ProgramToolIds(8), (TOOL_ID_RECORDS{{3, 0x100000}}));
    // The marking drill runs first on that side and is another tool: its T3
    // becomes the lowest free number (its ToolID 0 names no number).
    EXPECT_EQ(*ProgramToolIds(16384), (TOOL_ID_RECORDS{{1, 0x200000}}));
    ExpectDepthsRestored();
}

TEST_F(GenerationTest, RuboutToolThatWritesNothingKeepsOnlyItsComment) {
    Copper(0, 1, {0});
    // A working list of two rubout tools, neither merged from the insulation tools.
    Tarray* const savedList = ArrayRuboutToolTable;
    const int32_t savedLast = Last_Rubout_Insulation_Tool_Index;
    // The global pointer borrows this list, and unique_ptr frees it at the end of the test.
    std::unique_ptr<Tarray> list(new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 10));
    ArrayRuboutToolTable = list.get();
    Last_Rubout_Insulation_Tool_Index = -1;
    // Declared after the list, so it is destroyed first: the global pointer is back on the saved
    // table before the list is freed. A destructor also covers an early return from a failed
    // ASSERT.
    struct Restore {
        Tarray* list;
        int32_t last;
        ~Restore() {
            ArrayRuboutToolTable = list;
            Last_Rubout_Insulation_Tool_Index = last;
        }
    } restore{savedList, savedLast};
    for (int i = 0; i < 2; ++i) {
        RUBOUT_TOOL_TABLE r{};
        r.diameter = r.tool.Diameter = 0.01 * (i + 1);
        // A closing bracket would end a G-code comment early, so the written text must use braces:
        // "mill {flat}".
        std::strcpy(r.tool.Comment, "mill (flat)");
        list->Insert(static_cast<uint64_t>(i + 1), &r);
    }
    // Tool 0 writes a marker and reports true; tool 1 reports false without writing.
    ProgramPlacementHooks().generateRubout = [](CNCObj*, bool, int, int tool) {
        if (tool != 0)
            return false;
        OutputPrintf("( rubout paths )\r\n");
        return true;
    };
    ASSERT_TRUE(GenerateGCode());
    const std::string p = Stored(128);
    EXPECT_NE(p.find("( Tool 0: 0.0100 rubout"), std::string::npos);
    // Tool 1 produced no paths but still has its comment line, while the paths marker below
    // appears once.
    EXPECT_NE(p.find("( Tool 1: 0.0200 rubout"), std::string::npos);
    EXPECT_NE(p.find("mill {flat} )"), std::string::npos);
    EXPECT_EQ(Count(p, "( rubout paths )"), 1u);
    EXPECT_TRUE(Stored(256).empty());
    ExpectDepthsRestored();

    // No tool writes anything: no program at all.
    FreeCNCPrograms();
    ProgramPlacementHooks().generateRubout = [](CNCObj*, bool, int, int) { return false; };
    ASSERT_TRUE(GenerateGCode());
    EXPECT_TRUE(Stored(128).empty());
}

TEST_F(GenerationTest, StencilOnlyWithStencilPlacements) {
    Copper(0, 1, {0});
    ASSERT_TRUE(GenerateGCode());
    EXPECT_TRUE(Stored(2048).empty());
    EXPECT_FALSE(Stored(1).empty());

    FreeCNCPrograms();
    CNCObj* stencil = Copper(1, 2, {0});
    // The hook alone decides what a stencil is: this placement is ordinary copper on side 1, so
    // 4096 is filled and 2048 is not.
    ProgramPlacementHooks().isStencil = [stencil](CNCObj* o) { return o == stencil; };
    fDepthLimiter = true;
    // A value other than the configured one, so the exact check below shows whether generation put
    // back what it found.
    cnc_RouteDepth[2] = 0.07;
    ASSERT_TRUE(GenerateGCode());
    EXPECT_TRUE(Stored(2048).empty());
    EXPECT_FALSE(Stored(4096).empty());
    EXPECT_EQ(cnc_RouteDepth[2], 0.07);
    // The stencil placement is not insulated.
    EXPECT_TRUE(Stored(2).empty());
    EXPECT_EQ(fStencil_GCode_Mode, 0);
    // Put back by hand, because this test changed the entry itself.
    cnc_RouteDepth[2] = configured[2];
}

// Walks through helper off, on, a bottom outline without paths, and off again. Side 0 uses code
// 32768 and list 0, side 1 code 65536 and list 1. The list must exist exactly when the helper is
// enabled and that side has positions.
TEST_F(GenerationTest, CutAndHelperLifecycle) {
    CNCObj* outline = Place(5, 0);
    outline->Obj->Vector2 = PathLayer(1);
    ASSERT_TRUE(GenerateGCode());
    EXPECT_FALSE(Stored(16).empty());
    EXPECT_TRUE(Stored(32768).empty());
    EXPECT_EQ(ArrayCutDrillHelper[0], nullptr);
    EXPECT_EQ(*ProgramToolIds(16), (TOOL_ID_RECORDS{{1, 0x20000}})); // never T0

    fCutDrillHelperEnabled = true;
    mtts_cutdrillhelper_tool.Diameter = 0.03;
    mtts_cutdrillhelper_tool.Type = 0x20000;
    tool_id_zero = 3;
    ASSERT_TRUE(GenerateGCode());
    const std::string helper = Stored(32768);
    ASSERT_FALSE(helper.empty());
    ASSERT_NE(ArrayCutDrillHelper[0], nullptr);
    // The single open contour gives one helper position.
    EXPECT_EQ(ArrayCutDrillHelper[0]->count, 1);
    EXPECT_EQ(ArrayCutDrillHelper[1], nullptr);
    // The helper runs before the cut on its side; its ToolID 0 names no number.
    EXPECT_EQ(*ProgramToolIds(32768), (TOOL_ID_RECORDS{{1, 0x400000}}));
    // A bottom outline without paths records nothing.
    CNCObj* bare = Place(5, 1);
    bare->Obj->Vector2 = MakeLayer().release();
    ASSERT_TRUE(GenerateGCode());
    EXPECT_TRUE(Stored(65536).empty());
    EXPECT_EQ(ArrayCutDrillHelper[1], nullptr);

    fCutDrillHelperEnabled = false;
    // The programs were not freed between these runs, so the empty code 32768 also shows that a
    // new run drops the earlier helper program.
    ASSERT_TRUE(GenerateGCode());
    EXPECT_EQ(ArrayCutDrillHelper[0], nullptr);
    EXPECT_TRUE(Stored(32768).empty());
    ExpectDepthsRestored();
}

TEST_F(GenerationTest, HelperHolesNearestFirst) {
    mtts_cutdrillhelper_tool.Diameter = 0.03;
    mtts_cutdrillhelper_tool.Type = 0x20000;
    tool_id_zero = 3;
    // Add2ArrayCutDrillHelper appends to this list. It is a separate list here, so TearDown can
    // delete it.
    ArrayCutDrillHelper_Ex = new Tarray(8, 1, 100);
    // From the origin (0, 1) is nearest, then (0, 2) at distance 1, then (5, 0) at about 5.4. The
    // second (0, 1) must not add another stop.
    for (auto [x, y] : {std::pair{0.0, 2.0}, {0.0, 1.0}, {5.0, 0.0}, {0.0, 1.0}})
        Add2ArrayCutDrillHelper(x, y);
    // The mode is set before the program starts because the helper is written here directly,
    // without GenerateGCode to choose the mode.
    Current_Gcode_Mode = 2;
    GCode_Start_Program();
    ASSERT_TRUE(GCode_Generate_CutDrillHelper(0));
    GCode_End_Program();
    Current_Gcode_Mode = -1;
    const std::string p = Output();
    std::vector<std::pair<double, double>> at;
    // Moves at the origin and repeats of the last position are left out, so going down and up at
    // one hole counts as one stop.
    for (const Move& m : ReadMoves(p))
        if ((m.x != 0 || m.y != 0) && (at.empty() || at.back() != std::pair{m.x, m.y}))
            at.emplace_back(m.x, m.y);
    EXPECT_EQ(at, (std::vector<std::pair<double, double>>{{0, 1}, {0, 2}, {5, 0}}));
    // The header and the tool change both name T0 = 3, not twice it.
    EXPECT_NE(p.find("( *** Hole 0.0300\" T3 0.0300\"/0.762mm DRILL CUT S"), std::string::npos);
    EXPECT_NE(p.find("( Hole 1 0.0300\", Tool 3: 0.0300 DRILL"), std::string::npos);
    EXPECT_NE(p.find("T3 "), std::string::npos);
    EXPECT_EQ(p.find("T6"), std::string::npos);

    // A router: the comment block has only its first line.
    FreeOutputBuffer();
    mtts_cutdrillhelper_tool.Type = 0x100000;
    ASSERT_TRUE(GCode_Generate_CutDrillHelper(0));
    const std::string r = Output();
    EXPECT_EQ(Count(r, "( Hole 1"), 0u);
    EXPECT_NE(r.find("DRILL CUT ROUTER S"), std::string::npos);
    EXPECT_NE(r.find(" FR"), std::string::npos);
    // Position 0 means the text begins with this line: the buffer was freed and no program start
    // was written before the second call.
    EXPECT_EQ(r.find("( Created "), 0u);
}

// One good copper placement stands among entries that lack content or layers, have an unknown
// type, or are null. Its program must still be stored, and the outline without layers must not
// produce a cut program.
TEST_F(GenerationTest, BadPlacementsAreSkipped) {
    Copper(0, 1, {0});
    CNCObj* noContent = Place(2, 0);
    delete noContent->Obj; // a placement whose content is gone
    noContent->Obj = nullptr;
    Place(5, 0);  // an outline without layers
    Place(99, 0); // an unknown type
    Place(8, 0);  // a polyline file without layer
    lpCNCObjs[cncObjs_Items] = nullptr;
    ++cncObjs_Items; // an empty entry
    ASSERT_TRUE(GenerateGCode());
    EXPECT_FALSE(Stored(1).empty());
    EXPECT_TRUE(Stored(16).empty());
    // The null entry is taken off the count again before TearDown deletes the table's entries.
    --cncObjs_Items;
    ExpectDepthsRestored();
}

TEST_F(GenerationTest, ProgramCutShortIsNotStored) {
    // Enough paths that the program outgrows the first block.
    CNCObj* o = Copper(0, 1, {0});
    for (int i = 0; i < 300; ++i)
        AddContour(*o->Obj->Vector2,
                   ContourBuilder().Line(100 + i * 10, 100, 100 + i * 10, 900).Build(false));
    // Requests above 6000 bytes fail and smaller ones go to the real function, so the buffer can
    // start normally and then fails while growing.
    SetBufferReallocForTest([](void* p, int32_t size) -> void* {
        return size > 6000 ? nullptr : __farrealloc(p, size);
    });
    // Generation as a whole still succeeds; the program that was cut short shows in the statistics
    // and by its missing text.
    ASSERT_TRUE(GenerateGCode());
    SetBufferReallocForTest(nullptr);
    EXPECT_TRUE(Stored(1).empty());
    EXPECT_GE(LastGenerationStats().cutShort, 1);
    ExpectDepthsRestored();
}

} // namespace
} // namespace meridal::test

namespace meridal::test {
namespace {

TEST_F(GenerationTest, HelperMarksFollowTheCurrentSide) {
    mtts_cutdrillhelper_tool.Diameter = 0.03;
    ArrayCutDrillHelper[1] = new Tarray(8, 1, 100);
    // Points the append target at the bottom list, so the calls below fill that list directly.
    ArrayCutDrillHelper_Ex = ArrayCutDrillHelper[1];
    Add2ArrayCutDrillHelper(1.0, 1.0);
    Add2ArrayCutDrillHelper(2.0, 0.5);
    // Cleared because it shares the bottom list, which TearDown deletes through
    // ArrayCutDrillHelper.
    ArrayCutDrillHelper_Ex = nullptr;
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    view.ZoomX = view.ZoomY = 0.1;
    view.DeskHeight = 4;
    view.DisplayFlags = 0x2000 | 0x8000;

    CurrentCNCProcess = 1; // a top program: the bottom marks are not drawn
    EXPECT_TRUE(CutDrillHelperMarks(view).empty());
    CurrentCNCProcess = 4096; // "Stencil (Bottom)"
    auto marks = CutDrillHelperMarks(view);
    // One inch is 1000 * 0.1 = 100 pixels, and y is measured down from the desk height of 4: (1,
    // 1) lands at 100, 300 and (2, 0.5) at 200, 350.
    ASSERT_EQ(marks.size(), 2u);
    // The list's last position (by key: Y, then X) first.
    EXPECT_EQ(marks[0].x, 100);
    EXPECT_EQ(marks[0].y, 300);
    EXPECT_EQ(marks[1].x, 200);
    EXPECT_EQ(marks[1].y, 350);
    // The tool of 0.03 inch is 3 pixels wide at this scale, and half of that is 1 in whole pixels.
    EXPECT_EQ(marks[0].size, 3);
    EXPECT_EQ(marks[0].half, 1);
    EXPECT_TRUE(marks[0].dot && marks[0].cross && !marks[0].olive);
    // The marks sit where the layers draw: past the left margin, above the
    // top one, from the surface's origin.
    view.ScrollX = 150;
    view.ScrollY = -75;
    view.ScreenLeft = -20;
    view.ScreenTop = -10;
    marks = CutDrillHelperMarks(view);
    EXPECT_EQ(marks[0].x, 100 + 150 - 20);
    EXPECT_EQ(marks[0].y, 300 - 75 - 10);
    view.ScrollX = view.ScrollY = 0;
    view.ScreenLeft = view.ScreenTop = 0;

    view.DisplayFlags = 0x40000 | 0x1 | 0x8000; // copper view: olive dots, no cross
    marks = CutDrillHelperMarks(view);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_TRUE(marks[0].dot && marks[0].olive && !marks[0].cross);
    view.DisplayFlags = 0x4000 | 0x2000; // thin lines
    EXPECT_TRUE(CutDrillHelperMarks(view)[0].thin);
    CurrentCNCProcess = 0;
    EXPECT_TRUE(CutDrillHelperMarks(view).empty());
}

} // namespace
} // namespace meridal::test
