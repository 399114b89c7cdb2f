// The common loader: sides, groups, alignment of the layers of one board,
// the prompts for bad input, and a small board from files to tool paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "editing/Cloning.h"
#include "editing/InsertObjects.h"
#include "editing/ObjectTree.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "editing/PlacementPosition.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "settings/SettingsGlobals.h"
#include "project/ObjectLoader.h"
#include "project/PassStats.h"
#include "tests/project/ContentFixture.h"
#include "toolpaths/JobSystem.h"

namespace {

using meridal::test::ContentTest;
using meridal::test::PadsGerber;

// One captured message box. The tests compare both strings, because the text names the file and
// the caption tells the kind of failure.
struct Prompt {
    std::string text, caption;
};
// Kept at file scope because the hooks installed in SetUp are lambdas without captures. SetUp
// clears it, so each test counts its own prompts from zero.
std::vector<Prompt> g_prompts;
// The button the fake message box reports back to the loader. A test sets kIdCancel before
// importing to check that later prompts are suppressed.
int g_answer = kIdOk;
// Stands in for the setting of which side drills: 0 is the top, 1 the bottom. The loader reads and
// writes it through the two drill layer hooks.
int g_drillLayer = 0;

// Fixture for tests that run the loader without a user interface. It swaps the process-wide hook
// tables for its own and puts the old ones back afterwards, so state must be saved before it is
// blanked and the placements must go before the hooks do.
class BoardImportTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // Both tables are copied before they are blanked below; the other way round, TearDown
        // would restore empty tables.
        savedJobs_ = meridal::ContentJobHooks();
        savedLoader_ = meridal::ObjectLoaderHooks();
        meridal::ContentJobHooks() = {};
        meridal::ObjectLoaderHooks() = {};
        meridal::InstallBoardEditing();
        auto& h = meridal::ObjectLoaderHooks();
        // Set after InstallBoardEditing, so the test's versions are the ones in force whatever
        // that call registers. Recording the prompt and returning at once keeps an import with bad
        // input from waiting for a click.
        h.MessageBox = [](const char* text, const char* caption, uint32_t) {
            g_prompts.push_back({text, caption});
            return g_answer;
        };
        // Getter and setter share one variable, so a side changed by the code under test shows up
        // in g_drillLayer and can be asserted.
        h.GetDrillLayer = [] { return g_drillLayer; };
        h.SetDrillLayer = [](int side) { g_drillLayer = side; };
        g_prompts.clear();
        g_answer = kIdOk;
        g_drillLayer = 0;
        ::DIS.ToolWidth = 8;
        ::DIS.ToolWidth2 = 8;
        // These settings are globals that outlive a test, so each test starts from the same values
        // whatever ran before it.
        fWholeImageRubout = false;
        fMoveImportToOrigin = false;
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the placements are removed while the test's hooks still stand,
        // then the saved tables return, and the base class finishes last.
        UnInstallCNCObjs();
        meridal::ContentJobHooks() = savedJobs_;
        meridal::ObjectLoaderHooks() = savedLoader_;
        ContentTest::TearDown();
    }
    std::string Pads(const std::string& name) {
        // The two pad positions are the same as the two hole positions in Drill(), so a board made
        // from both files fits together.
        return Write(name, PadsGerber(0.06, {{0.2, 0.2}, {0.8, 0.5}}));
    }
    std::string Drill(const std::string& name) {
        // One tool of 0.035 inch and two holes. The coordinates carry a decimal point, so they
        // read directly as inches.
        return Write(name, "M48\nINCH,LZ\nT1C0.0350\n%\nT1\nX0.2000Y0.2000\nX0.8000Y0.5000\nM30\n");
    }
    // The loader takes a fixed table of path buffers. Wrapping it in a struct lets OneDrill return
    // it by value, and the zero fill makes each unused slot an empty string.
    struct Drills {
        char paths[kImportDrillFiles][kImportPathSize] = {};
    };
    static Drills OneDrill(const std::string& path) {
        Drills d;
        // snprintf bounds the copy and terminates it, so a path longer than kImportPathSize - 1
        // would be cut short and not overrun the slot.
        std::snprintf(d.paths[0], kImportPathSize, "%s", path.c_str());
        return d;
    }
    // Returns a copy of the pointer array, so a loop over it is not upset if placements are added
    // or moved meanwhile. The objects still belong to the global list.
    std::vector<CNCObj*> Placements() const {
        return std::vector<CNCObj*>(lpCNCObjs, lpCNCObjs + cncObjs_Items);
    }
    // Gives the first placement of the type in list order, or null if there is none. In these
    // tests type 2 is copper, 3 is the drill layer and 5 the mechanical outline.
    CNCObj* OfType(int type) const {
        for (CNCObj* o : Placements())
            if (o->ObjectType == type)
                return o;
        return nullptr;
    }
    meridal::CONTENT_JOB_HOOKS savedJobs_;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
};

TEST_F(BoardImportTest, BottomCopperAloneTakesTheDrillsToTheBottom) {
    const std::string bottom = Pads("b.gbl");
    Drills d = OneDrill(Drill("d.drl"));
    SPECIAL_OBJECT_OFFSET_STRUCT pos;
    pos.Given = 0;
    ASSERT_TRUE(ImportGerberCAM350(false, false, nullptr, bottom.c_str(), nullptr, nullptr,
                                   d.paths, nullptr, nullptr, nullptr, 0, &pos, 0, nullptr,
                                   nullptr));
    ASSERT_EQ(cncObjs_Items, 2);
    EXPECT_EQ(OfType(2)->Layer, 1);
    // The drill layer setting is still 0 from SetUp, so side 1 can't come from there: with copper
    // on the bottom alone, the holes follow the copper.
    EXPECT_EQ(OfType(3)->Layer, 1);
    EXPECT_TRUE(g_prompts.empty());
}

TEST_F(BoardImportTest, DrillDroppedOnTheBottomRootTakesTheDrillingSide) {
    const std::string top = Pads("t.gtl");
    Drills d = OneDrill(Drill("d.drl"));
    SPECIAL_OBJECT_OFFSET_STRUCT pos;
    pos.Given = 0;
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), nullptr, nullptr, nullptr, d.paths,
                                   nullptr, nullptr, nullptr, 0, &pos, 0, nullptr, nullptr));
    CNCObj* drill = OfType(3);
    ASSERT_NE(drill, nullptr);
    ASSERT_EQ(drill->Layer, 0);
    // Pins the starting point: placement and setting both say top, so the 1 seen after the drop
    // must come from the drop itself.
    ASSERT_EQ(g_drillLayer, 0);
    // Dragged down from the top root onto the bottom root: second place.
    ASSERT_TRUE(DropTreePlacement(drill, 1, nullptr, true));
    EXPECT_EQ(drill->Layer, 1);
    // Moving the drill placement also changes the global setting, written through the
    // SetDrillLayer hook.
    EXPECT_EQ(g_drillLayer, 1);
    EXPECT_EQ(lpCNCObjs[1], drill);
    // The copper's contours turn round with their side; the same layer does not.
    CNCObj* copper = OfType(2);
    // Here a neighbour is given with the last argument false, and the copper ends up before the
    // drill at index 0. The drop above gave no neighbour and passed true.
    ASSERT_TRUE(DropTreePlacement(copper, 0, drill, false));
    EXPECT_EQ(copper->Layer, 0);
    EXPECT_EQ(lpCNCObjs[0], copper);
    // Dropping copper on the top leaves the drilling side at the bottom; moving a drill placement
    // is what changed it.
    EXPECT_EQ(g_drillLayer, 1);
}

TEST_F(BoardImportTest, BothCopperSidesLeaveTheDrillsOnTheDrillLayer) {
    const std::string top = Pads("t.gtl"), bottom = Pads("b.gbl");
    for (int side : {0, 1}) {
        // Empties the list between the two rounds. Otherwise the second import would add to the
        // first and the count would be 6 instead of 3.
        UnInstallCNCObjs();
        InstallCNCObjs();
        g_drillLayer = side;
        Drills d = OneDrill(Drill("d.drl"));
        ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), bottom.c_str(), nullptr,
                                       nullptr, d.paths, nullptr, nullptr, nullptr, 0, nullptr,
                                       0, nullptr, nullptr));
        ASSERT_EQ(cncObjs_Items, 3);
        // With copper on both sides the copper doesn't settle the matter, so the holes take
        // whichever side the setting names. Running both values rules out a fixed default.
        EXPECT_EQ(OfType(3)->Layer, side);
        EXPECT_EQ(lpCNCObjs[0]->Layer, 0);
        EXPECT_EQ(lpCNCObjs[1]->Layer, 1);
    }
}

TEST_F(BoardImportTest, TwoFilesMakeAGroupOneFileIsReturnedAlone) {
    const std::string top = Pads("t.gtl"), mech = Pads("m.gko");
    SPECIAL_OBJECT_OFFSET_STRUCT pos;
    // Given = 1 tells the loader to use X and Y as the position; the asserts below find 1234 and
    // 2345 unchanged on the placement.
    pos.Given = 1;
    pos.X = 1234;
    pos.Y = 2345;
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), nullptr, mech.c_str(), nullptr,
                                   nullptr, nullptr, nullptr, nullptr, 0, &pos, 0, nullptr,
                                   nullptr));
    // The struct is also an output. Several loaded files come back as Group with Obj null, while a
    // single file comes back as Obj with Group null, as the second import shows.
    ASSERT_NE(pos.Group, nullptr);
    EXPECT_EQ(pos.Obj, nullptr);
    EXPECT_EQ(pos.Group->Items(), 2);
    EXPECT_EQ(GetArrayGroupCount(), 1);
    // The mechanical layer leads the group and lies on the reference.
    CNCOBJGROUP_ITEM first{};
    ASSERT_TRUE(pos.Group->GetItem(0, &first));
    auto* m = static_cast<CNCObj*>(first.Member);
    EXPECT_EQ(m->ObjectType, 5);
    EXPECT_EQ(m->PosX, lpCNCObjs[0]->PosX);
    EXPECT_EQ(lpCNCObjs[0]->PosX, 1234);
    EXPECT_EQ(lpCNCObjs[0]->PosY, 2345);
    // Equal positions alone would not line the layers up: the drawing offset inside each content
    // must match too, or the same file point would land in two places.
    EXPECT_EQ(m->Content->Vector1->OffsetX, lpCNCObjs[0]->Content->Vector1->OffsetX);

    SPECIAL_OBJECT_OFFSET_STRUCT one;
    one.Given = 1;
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, 0, &one, 0, nullptr, nullptr));
    EXPECT_EQ(one.Group, nullptr);
    ASSERT_NE(one.Obj, nullptr);
    // A new placement is appended, so the last entry of the list is the one just loaded.
    EXPECT_EQ(one.Obj, lpCNCObjs[cncObjs_Items - 1]);
    // Still the group from the first import, since the list was not cleared in between; the single
    // file added none.
    EXPECT_EQ(GetArrayGroupCount(), 1);
}

TEST_F(BoardImportTest, InformationLayersTakeTheirSide) {
    const std::string f = Pads("i.gbr");
    const char* info[kImportInfoLayers] = {};
    // The table starts at type 9, so the index is the type minus 9: type 13 sits in slot 4 and
    // type 14 in slot 5. Both use the same file, so the differing sides below come from the slot
    // and not from the content.
    info[13 - 9] = f.c_str();
    info[14 - 9] = f.c_str();
    ASSERT_TRUE(ImportGerberCAM350(false, false, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, 0, nullptr, 0, info, nullptr));
    ASSERT_NE(OfType(13), nullptr);
    EXPECT_EQ(OfType(13)->Layer, 1);
    ASSERT_NE(OfType(14), nullptr);
    EXPECT_EQ(OfType(14)->Layer, 0);
}

TEST_F(BoardImportTest, InsertedGerberIsAGroupOfTwoSpecialObjects) {
    const std::string f = Pads("x.gbr");
    ASSERT_TRUE(InsertExternalGerber(f.c_str(), 1.0, 2.0));
    // One file gives two placements, one for each side, which are then tied together as a group.
    ASSERT_EQ(cncObjs_Items, 2);
    EXPECT_EQ(lpCNCObjs[0]->Layer, 0);
    EXPECT_EQ(lpCNCObjs[1]->Layer, 1);
    for (CNCObj* o : Placements())
        EXPECT_EQ(o->Content->SpecialObject, 1u);
    CNCObjGroup* g = FindGroupFromObject(lpCNCObjs[0]);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Items(), 2);
    // Positions are in thousandths of an inch: (1.0 - 0.001) * 1000 is 999, less 8 gives 991. The
    // 8 equals the tool width set in SetUp, so changing it there affects this number. EXPECT_EQ
    // compares doubles exactly.
    EXPECT_EQ(lpCNCObjs[0]->PosX, (1.0 - 0.001) * 1000 - 8);
    // The flag must not stay set after the insert, as it is global and later imports would see it.
    EXPECT_FALSE(fSpecialObjectImport);
}

// "Use Origin" moves a board's import to the machine zero; an inserted hole
// goes where the user put it all the same, and the setting stays on.
TEST_F(BoardImportTest, InsertedHoleStaysAtItsPointWithUseOriginOn) {
    fMoveImportToOrigin = true;
    ASSERT_TRUE(InsertHole(0.02, 1.5, 2.0));
    EXPECT_TRUE(fMoveImportToOrigin);
    ASSERT_EQ(cncObjs_Items, 1);
    // The expected point comes from the same placement function and the same desk settings, so the
    // test checks that the origin setting has no influence and doesn't repeat the formula.
    const meridal::INSERT_POSITION at =
        meridal::HolePlacement(0.02, 1.5, 2.0, ::DIS.DPI, ::DIS.ToolWidth);
    EXPECT_DOUBLE_EQ(lpCNCObjs[0]->PosX, at.x);
    EXPECT_DOUBLE_EQ(lpCNCObjs[0]->PosY, at.y);
    fMoveImportToOrigin = false;
}

TEST_F(BoardImportTest, InsertIsRefusedBeyond8175Placements) {
    const std::string f = Pads("x.gbr");
    CNCObj* first = new CNCObj();
    ASSERT_TRUE(AddCNCObj(first));
    // Runs until the list holds one more than the limit. The ASSERT matters: if an add failed, the
    // count would stop growing and the loop would not end.
    while (cncObjs_Items <= kInsertExternalLimit)
        ASSERT_TRUE(AddCNCObj(new CNCObj(first)));
    EXPECT_FALSE(InsertExternalGerber(f.c_str(), 1, 1));
    // The count is unchanged, so a refused insert leaves no half-added placement behind.
    EXPECT_EQ(cncObjs_Items, kInsertExternalLimit + 1);
}

TEST_F(BoardImportTest, MissingFilesAreSkippedSilently) {
    const std::string top = Pads("t.gtl");
    // Neither path is ever written. A file that isn't there is passed over without a prompt,
    // unlike one that exists but can't be read, and the import still succeeds because the top
    // layer loads.
    const std::string gone = dir_ + "/missing.gbl";
    Drills d = OneDrill(dir_ + "/missing.drl");
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), gone.c_str(), nullptr, nullptr,
                                   d.paths, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                   nullptr));
    EXPECT_EQ(cncObjs_Items, 1);
    EXPECT_TRUE(g_prompts.empty());
}

TEST_F(BoardImportTest, UnreadableGerberIsReportedOnceAndTheOthersLoad) {
    const std::string top = Pads("t.gtl");
    // Well-formed header, but D10 is selected without an aperture definition, so reading fails at
    // a particular line. That is why the prompt is expected to carry a line number.
    const std::string bad1 = Write("bad1.gbl", "%FSLAX24Y24*%\n%MOIN*%\nD10*\nX1Y1D03*\nM02*\n");
    const std::string bad2 = Write("bad2.gko", "not a gerber file at all\n");
    g_answer = kIdCancel;
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), bad1.c_str(), bad2.c_str(),
                                   nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                   nullptr, nullptr));
    ASSERT_EQ(g_prompts.size(), 1u); // Cancel silenced the second
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the path and then the line number.
    EXPECT_EQ(g_prompts[0].text.rfind(bad1 + "\nline ", 0), 0u) << g_prompts[0].text;
    EXPECT_EQ(g_prompts[0].caption, kCaptionInvalidGerber);
    EXPECT_EQ(cncObjs_Items, 1);
    // Three files were named but one was loaded, and one placement makes no group.
    EXPECT_EQ(GetArrayGroupCount(), 0);

    // With OK both are reported.
    UnInstallCNCObjs();
    // Starts from an empty list and the same three files, so the answer to the first prompt is the
    // one difference from the run above.
    InstallCNCObjs();
    g_prompts.clear();
    g_answer = kIdOk;
    ImportGerberCAM350(false, false, top.c_str(), bad1.c_str(), bad2.c_str(), nullptr, nullptr,
                       nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(g_prompts.size(), 2u);
}

TEST_F(BoardImportTest, InvalidDrillFileIsReportedNotDropped) {
    const std::string top = Pads("t.gtl");
    Drills d = OneDrill(Write("bad.drl", "this is no drill file\n"));
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), nullptr, nullptr, nullptr, d.paths,
                                   nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(g_prompts.size(), 1u);
    EXPECT_EQ(g_prompts[0].caption, kCaptionInvalidDrill);
    // The prompt begins with the path as stored in the drill table.
    EXPECT_EQ(g_prompts[0].text.rfind(d.paths[0], 0), 0u);
    EXPECT_EQ(cncObjs_Items, 1);
}

TEST_F(BoardImportTest, PreReadDrillsAreTakenOver) {
    const std::string path = Drill("d.drl");
    Drills d = OneDrill(path);
    // Runs parallel to the path table: pre[0] is the already read form of paths[0].
    TDrill* pre[kImportDrillFiles] = {};
    pre[0] = new TDrill(path.c_str(), 0);
    ASSERT_TRUE(pre[0]->AutoProcess());
    ASSERT_TRUE(ImportGerberCAM350(false, false, nullptr, nullptr, nullptr, nullptr, d.paths, pre,
                                   nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr));
    // The loader takes ownership and clears the slot, so the test must not delete the object. The
    // holes are then found in the placement's content.
    EXPECT_EQ(pre[0], nullptr);
    ASSERT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(lpCNCObjs[0]->Content->Drill->Holes->count, 2);
}

TEST_F(BoardImportTest, NothingLoadedIsFalseWithoutGroup) {
    const std::string bad = Write("bad.gtl", "garbage\n");
    // A valid Gerber on purpose: its prompt must come from the layer type being unsupported, not
    // from a read error.
    const std::string vcut = Pads("v.gbr");
    const std::string pnp = Write("p.csv", "Designator,X,Y\n");
    const char* info[kImportInfoLayers] = {};
    // Type 18 goes to slot 9 of the table that starts at type 9.
    info[18 - 9] = vcut.c_str();
    SPECIAL_OBJECT_OFFSET_STRUCT pos;
    pos.Given = 1;
    // With no placement made the result is false, even though a position was given; both output
    // pointers then stay null.
    EXPECT_FALSE(ImportGerberCAM350(false, false, bad.c_str(), nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, 0, &pos, 0, info, pnp.c_str()));
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(GetArrayGroupCount(), 0);
    EXPECT_EQ(pos.Group, nullptr);
    EXPECT_EQ(pos.Obj, nullptr);
    // One prompt each: the bad file, the V-cut layer and the placement list.
    ASSERT_EQ(g_prompts.size(), 3u);
    // The order of the prompts is part of the check: copper first, then the information layer,
    // then the placement list.
    EXPECT_NE(g_prompts[1].text.find(kTextNotSupported), std::string::npos);
    EXPECT_EQ(g_prompts[1].text.rfind(vcut, 0), 0u);
    EXPECT_EQ(g_prompts[2].text.rfind(pnp, 0), 0u);
}

TEST_F(BoardImportTest, AlignedLayerTakesTheReferenceOffsetAndPosition) {
    const std::string a = Pads("a.gtl");
    // One pad in another place gives this layer different extents from the first, so an equal
    // offset afterwards shows that it was taken over from the reference.
    const std::string b = Write("b.gbl", PadsGerber(0.06, {{0.5, 0.5}}));
    bool show = true;
    CNCObj* ref = nullptr;
    CNCObj* other = nullptr;
    ASSERT_TRUE(LoadGerber(nullptr, a.c_str(), 0, &ref, 2, show, false, false, false, 0));
    ASSERT_TRUE(LoadGerber(nullptr, b.c_str(), 1, &other, 2, show, false, false, false, 0));
    // Moved after loading, so the position expected on the other layer can't be one that loading
    // gave it.
    ref->SetPos(500, 700, false);
    ASSERT_TRUE(SetOffsetCNCObjFromCNCObj(ref, other));
    EXPECT_EQ(other->Content->Vector1->OffsetX, ref->Content->Vector1->OffsetX);
    EXPECT_EQ(other->Content->Vector1->OffsetY, ref->Content->Vector1->OffsetY);
    EXPECT_EQ(other->PosX, 500);
    EXPECT_EQ(other->PosY, 700);
    // A missing reference, or a target with nothing loaded into it, is refused by returning false.
    EXPECT_FALSE(SetOffsetCNCObjFromCNCObj(nullptr, other));
    CNCObj empty;
    EXPECT_FALSE(SetOffsetCNCObjFromCNCObj(ref, &empty));
}

TEST_F(BoardImportTest, NewContentIsCentredBetweenTheDeskMargins) {
    ::DIS.DeskWidth = 10;
    ::DIS.DeskHeight = 8;
    Desk_Offset_Y_Top = Desk_Offset_Y_Bottom = 0.75;
    // Starting at -1, which is no expected result, makes a call that forgets to write its outputs
    // fail.
    double x = -1, y = -1;
    ASSERT_TRUE(CenterCNCObj(2000, 1000, &x, &y));
    // The desk is 10000 thousandths wide: less 2000 leaves 8000, half of which is 4000.
    EXPECT_EQ(x, 4000);
    // Plain centring would give (8000 - 1000) / 2 = 3500; the expected value is higher by the two
    // margins of 750 each.
    EXPECT_EQ(y, 5000);
    ASSERT_TRUE(CenterCNCObj(12000, 1000, &x, &y)); // wider than the desk
    // Centring would give (10000 - 12000) / 2 = -1000; the result is held at 0 so the content
    // doesn't start off the desk.
    EXPECT_EQ(x, 0);
}

// --- the example board, from files to tool paths

std::string ExampleFile(const char* name) {
    return std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/" + name;
}

// Adds real tool path calculation to the loader fixture, so the example board can be followed from
// its files to finished passes. The two insulation tools give each copper side two passes.
class ExampleBoardTest : public BoardImportTest {
protected:
    void SetUp() override {
        BoardImportTest::SetUp();
        // Must follow the base SetUp, which blanks the job hooks; installed earlier, the jobs
        // would be wiped again.
        meridal::InstallToolPathJobs();
        meridal::InstallBoardEditing();
        meridal::test::SetInsulationTools({8, 16});
        GTS.CutToolMil = GTS.CutToolPx = 62.5;
        MaxThreadsMT = 4;
    }
    // Imports the four example files and returns with the tool paths finished. pos may be null
    // when the caller doesn't care about the position or the group.
    bool ImportBoard(SPECIAL_OBJECT_OFFSET_STRUCT* pos) {
        const std::string top = ExampleFile("tiny-top.gtl"), bottom = ExampleFile("tiny-bottom.gbl");
        const std::string outline = ExampleFile("tiny-outline.gko");
        Drills d = OneDrill(ExampleFile("tiny.drl"));
        const bool ok = ImportGerberCAM350(false, false, top.c_str(), bottom.c_str(),
                                           outline.c_str(), nullptr, d.paths, nullptr, nullptr,
                                           nullptr, 0, pos, 0, nullptr, nullptr);
        for (CNCObj* o : Placements())
            o->Calculate();
        // Calculation may still be running on worker threads when Calculate returns. The tests
        // read the contours straight afterwards, so they must wait here.
        WaitMultiThread();
        return ok;
    }
};

struct Point {
    double x, y;
};

// Machine position (inches) of the middle of every contour of about pad size
// in the layer of a pass.
std::vector<Point> PadCentres(CNCObj* obj, int pass, double minSize, double maxSize) {
    std::vector<Point> out;
    obj->SetDIS(&::DIS);
    CNCVector* v = obj->Content->GetVector(pass);
    // A pass without contours gives an empty result, which the caller asserts against.
    if (!v || !v->ArrayPolyVectorAll)
        return out;
    const double dpi = v->DIS.DPI;
    for (int32_t i = 0; i < v->ArrayPolyVectorAll->count; ++i) {
        POLYLINE_VECTOR_STRUCT c{};
        v->ArrayPolyVectorAll->GetFromIndex(i, &c);
        // The box starts inside out, so the first point sets all four sides. A contour without
        // elements keeps a negative width and is dropped by the size test.
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        auto add = [&](double x, double y) {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        };
        int32_t at = 0;
        for (int32_t k = 0; k < c.Count; ++k) {
            uint16_t tag = 0;
            LINE_INFO_STRUCT line{};
            ARC_INFO_STRUCT arc{};
            // Elements vary in length, so the return value is the offset of the next one; a
            // negative value means that no further element could be read.
            at = meridal::ReadElement(c.Stream, c.StreamLength, at, &tag, &line, &arc);
            if (at < 0)
                break;
            if (tag == kElementLine) {
                add(line.x1, line.y1);
                add(line.x2, line.y2);
            } else {
                // Samples the full circle in 32 steps of 11.25 degrees, whatever part of it the
                // arc covers. Steps 0, 8, 16 and 24 hit the extremes on both axes, so a ring made
                // of concentric arcs gets its true box.
                for (int s = 0; s < 32; ++s) {
                    const double a = s * std::numbers::pi / 16;
                    add(arc.CenterX + arc.Radius * std::cos(a), arc.CenterY + arc.Radius * std::sin(a));
                }
            }
        }
        const double w = (x1 - x0) / dpi, h = (y1 - y0) / dpi;
        // Both width and height must be within the range, which drops long traces and merged
        // outlines that are pad-sized in one direction alone.
        if (w < minSize || w > maxSize || h < minSize || h > maxSize)
            continue;
        // Elements carry the layer's offset; the machine mapping takes a
        // layer point without it.
        double x = (x0 + x1) / 2 - v->OffsetX, y = (y0 + y1) / 2 - v->OffsetY;
        // Converts x and y in place, so the values stored next are machine coordinates.
        v->GetMachineCoordXY(x, y);
        out.push_back({x, y});
    }
    return out;
}

TEST_F(ExampleBoardTest, BoardBecomesOneGroupOfFourAndHolesMeetTheirPads) {
    SPECIAL_OBJECT_OFFSET_STRUCT pos;
    pos.Given = 1;
    pos.X = 2000;
    pos.Y = 3000;
    ASSERT_TRUE(ImportBoard(&pos));
    ASSERT_EQ(cncObjs_Items, 4);
    ASSERT_NE(pos.Group, nullptr);
    EXPECT_EQ(pos.Group->Items(), 4);
    EXPECT_EQ(GetArrayGroupCount(), 1);
    EXPECT_TRUE(g_prompts.empty());

    CNCObj* drill = OfType(3);
    ASSERT_NE(drill, nullptr);
    drill->SetDIS(&::DIS);
    CNCVector* holes = drill->Content->Vector1;
    ASSERT_NE(holes, nullptr);
    std::vector<Point> holePoints;
    for (int32_t i = 0; i < drill->Content->Drill->Holes->count; ++i) {
        DRILL_INFO h{};
        drill->Content->Drill->Holes->GetFromIndex(i, &h);
        // Hole positions are in inches and the mapping expects layer units, hence the factor DPI.
        // No offset is subtracted here, as these come from the drill file and not from contour
        // elements.
        double x = h.StartX * holes->DIS.DPI, y = h.StartY * holes->DIS.DPI;
        holes->GetMachineCoordXY(x, y);
        holePoints.push_back({x, y});
    }
    ASSERT_EQ(holePoints.size(), 6u);
    // The isolated pads: (0.2, 0.4) on top, (0.6, 0.2) on the bottom. A hole
    // and its pad, both read at the same file coordinates, land on the same
    // machine point.
    struct Case {
        CNCObj* layer;
        int hole;
    };
    CNCObj* top = lpCNCObjs[0];
    CNCObj* bottom = lpCNCObjs[1];
    for (const Case& c : {Case{top, 1}, Case{bottom, 3}}) {
        // The second, wider pass keeps whole rings; the first only what the
        // second cannot reach.
        const std::vector<Point> pads = PadCentres(c.layer, 1, 0.08, 0.095);
        ASSERT_FALSE(pads.empty());
        const Point& h = holePoints[static_cast<size_t>(c.hole)];
        // Several contours can be pad-sized, so the nearest one to the hole is taken; it must lie
        // within half a thousandth of an inch.
        double best = 1e300;
        for (const Point& p : pads)
            best = std::min(best, std::hypot(p.x - h.x, p.y - h.y));
        EXPECT_LT(best, 0.0005) << "hole " << c.hole << " at " << h.x << ", " << h.y;
    }
}

TEST_F(ExampleBoardTest, PassesMatchTheReviewedFile) {
    ASSERT_TRUE(ImportBoard(nullptr));
    std::ostringstream now;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* o = lpCNCObjs[i];
        // Copper has two passes, the outline one, and the drill layer none, so its index doesn't
        // appear in the output.
        const int passes = o->ObjectType == 2 ? 2 : (o->ObjectType == 5 ? 1 : 0);
        for (int p = 0; p < passes; ++p) {
            const PASS_STATS s = MeasureToolPaths(o->Content->GetVector(p));
            char line[160];
            std::snprintf(line, sizeof line, "%d %d %lld %lld %lld %.4f\n", i, p,
                          static_cast<long long>(s.Paths), static_cast<long long>(s.Lines),
                          static_cast<long long>(s.Arcs), s.LengthInch);
            now << line;
        }
    }
    const std::string expectedPath = std::string(TEST_DATA_DIR) + "/tiny-board.passes";
    // With this variable set, the test writes the current figures as the new reference and skips
    // itself instead of comparing. GTEST_SKIP returns, so the code below doesn't run.
    if (std::getenv("MERIDAL_UPDATE_EXPECTED")) {
        std::ofstream(expectedPath) << "# placement pass paths lines arcs length_in\n" << now.str();
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    std::ifstream in(expectedPath);
    ASSERT_TRUE(in) << expectedPath;
    std::istringstream got(now.str());
    std::string want;
    int rows = 0;
    while (std::getline(in, want)) {
        // Passes over blank lines and the header, which starts with #.
        if (want.empty() || want[0] == '#')
            continue;
        std::string have;
        ASSERT_TRUE(std::getline(got, have)) << "missing row for: " << want;
        std::istringstream w(want), g(have);
        int wi, wp, gi, gp;
        long long wn, wl, wa, gn, gl, ga;
        double wx, gx;
        w >> wi >> wp >> wn >> wl >> wa >> wx;
        g >> gi >> gp >> gn >> gl >> ga >> gx;
        EXPECT_EQ(gi, wi);
        EXPECT_EQ(gp, wp);
        EXPECT_EQ(gn, wn) << have;
        EXPECT_EQ(gl, wl) << have;
        EXPECT_EQ(ga, wa) << have;
        // Counts must match exactly, but the length may differ by 0.1 percent: an expected 20
        // inches accepts 19.98 to 20.02.
        EXPECT_NEAR(gx, wx, wx * 0.001) << have;
        ++rows;
    }
    EXPECT_EQ(rows, 5); // two passes per copper side, one outline
}

} // namespace

namespace panel_board_test {

// Every point a program moves to in X or Y (the axes are modal), in its
// own units; comment lines are left out.
std::vector<Point> ProgramPoints(const char* text) {
    std::vector<Point> out;
    std::istringstream in(text ? text : "");
    // Declared outside the loop so an axis left out of a line keeps its last value: X1Y2 followed
    // by X3 gives (1, 2) and (3, 2).
    double x = 0, y = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find('(') != std::string::npos)
            continue;
        const size_t ax = line.find('X'), ay = line.find('Y');
        if (ax == std::string::npos && ay == std::string::npos)
            continue;
        // atof stops at the first character that isn't part of the number, so in X1.5Y2 it reads
        // 1.5.
        if (ax != std::string::npos)
            x = std::atof(line.c_str() + ax + 1);
        if (ay != std::string::npos)
            y = std::atof(line.c_str() + ay + 1);
        out.push_back({x, y});
    }
    return out;
}

// The drill program of whichever side drills, generated for the desk as it
// stands; the scale from inches to its units.
std::vector<Point> DrillProgram(double& scale) {
    // The steps build on each other: gather the drill placements, make the tool table, then
    // generate the programs.
    meridal::CollectDrillPlacements();
    GetDrillToolTable();
    EXPECT_TRUE(GenerateGCode());
    // Two program slots are tried and the first with text is used. If neither has any, the result
    // is empty and scale stays as the caller set it.
    for (uint32_t code : {4u, 8u})
        if (char** text = meridal::ProgramStoreEntry(code); text && *text) {
            // G21 selects millimetres, so an inch is 25.4 program units; without it the program is
            // taken to be in inches.
            scale = std::string(*text).find("G21") != std::string::npos ? 25.4 : 1.0;
            return ProgramPoints(*text);
        }
    return {};
}

} // namespace panel_board_test

TEST_F(ExampleBoardTest, PanelOfTheBoardDrillsEveryHoleOfEveryCopy) {
    using namespace panel_board_test;
    ASSERT_TRUE(ImportBoard(nullptr));
    ASSERT_EQ(cncObjs_Items, 4);
    double scale = 1;
    // Parsed into its own vector before cloning, so generating the panel's program later can't
    // disturb it.
    const std::vector<Point> single = DrillProgram(scale);
    ASSERT_FALSE(single.empty());

    // Cloning works on the selection, so all four placements are marked to copy the board as a
    // whole.
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->Selected = 1;
    CLONING_OBJECT_STRUCT q;
    q.Mode = 0;
    // The counts include the original: 2 by 2 boards of 4 placements give the 16 checked below.
    q.CopiesX = q.CopiesY = 2;
    q.StepX = 1.5;
    q.StepY = 1.25;
    int32_t n = 0;
    // Fills in the extents of the selection that are handed to the cloning, so it has to run
    // first.
    ASSERT_TRUE(GetSelectedObjectsDimmensions(q.Extents, n));
    ASSERT_TRUE(CloneSelectedObjects(q));
    ASSERT_EQ(cncObjs_Items, 16);
    EXPECT_EQ(GetArrayGroupCount(), 4) << "each copy of the board is a group of its own";
    const std::vector<Point> panel = DrillProgram(scale);

    // Every point of the single board's program, moved by each grid step
    // (down the desk is down in Y), is drilled in the panel's program, and
    // the panel drills nothing else.
    auto has = [](const std::vector<Point>& v, double x, double y) {
        for (const Point& p : v)
            if (std::fabs(p.x - x) < 2e-4 && std::fabs(p.y - y) < 2e-4)
                return true;
        return false;
    };
    std::vector<Point> expected;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (const Point& p : single)
                expected.push_back({p.x + i * 1.5 * scale, p.y - j * 1.25 * scale});
    for (const Point& e : expected)
        EXPECT_TRUE(has(panel, e.x, e.y)) << e.x << ", " << e.y;
    for (const Point& p : panel)
        EXPECT_TRUE(has(expected, p.x, p.y)) << p.x << ", " << p.y;
    // The two loops above would both accept a hole drilled twice at the same point; comparing the
    // totals catches that.
    EXPECT_EQ(panel.size(), 4 * single.size());
}
