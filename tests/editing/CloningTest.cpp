// Copies of the selection: the panel request, the one-step clone command,
// the grid with its fiducial frame, one undo for a whole panel, the panel's
// group, and the panel settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "editing/Cloning.h"
#include "editing/DeskSelection.h"
#include "editing/InsertObjects.h"
#include "editing/ObjectCommands.h"
#include "foundation/Settings.h"
#include "geometry/CNCVector.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "project/ObjectLoader.h"
#include "project/Undo.h"
#include "tests/editing/DeskEditingFixture.h"
#include "tests/foundation/FilesSandbox.h"

namespace clone_test {

// Checks how selected desk objects are copied, from the request arithmetic to the objects, undo
// records and settings that result. The plain tests hand a CLONING_OBJECT_STRUCT straight to
// FinishCloningRequest or FiducialFramePoints. For the clone commands, the fixture tests place
// boards, mark them selected, run the command and read the copies back from the global table
// lpCNCObjs. Marks and holes end in the inserts list instead of the table, so they never change an
// object count. Desk size, undo count, hooks and settings are globals, and a test that changes
// DeskHeight_in sets it to 19.685 again at its end.
struct Insert {
    char kind;        // 't' target, 'h' hole
    std::string text; // the file imported
    double x, y;      // where the import puts it, dots
};

// Reads in binary mode so the text can be compared byte for byte with what TargetFileText and
// HoleFileText return; a file that can't be opened gives an empty string.
std::string Slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Positions here are in dots at 1000 to the inch, as a 1.5 inch step moving a copy 1500 dots
// shows; the 10 x 8 inch desk therefore ends at 10000 and 8000 dots.
class CloningTest : public meridal::test::DeskEditingTest {
protected:
    // The base SetUp comes first because it prepares the display state and the pad file that Add
    // loads; the desk size and offsets set afterwards replace whatever it left.
    void SetUp() override {
        DeskEditingTest::SetUp();
        meridal::ObjectEditHooks() = {};
        // The inserted marks and holes stop at the import.
        meridal::InsertHooks().import = [this](const char* top, const char*, const char* drill,
                                               double x, double y) {
            // A non-null drill path makes the entry a hole and is the file read; otherwise the top
            // layer is read as a target. The text is taken during the call, so the comparison
            // later doesn't need the file to exist still. Returning true lets the command go on as
            // after a successful import.
            inserts.push_back({drill ? 'h' : 't', Slurp(drill ? drill : top), x, y});
            return true;
        };
        meridal::InstallDeskSelectionHooks();
        Install_Undo();
        // The offsets are globals shared with other tests, so their values are kept here and put
        // back in TearDown.
        savedLeft_ = Desk_Offset_X_Left;
        savedRight_ = Desk_Offset_X_Right;
        Desk_Offset_X_Left = Desk_Offset_X_Right = 0;
        ::DIS.DeskWidth = 10;
        ::DIS.DeskHeight = 8;
    }
    // The import hook captures this fixture, so it has to be cleared before the object dies. The
    // base TearDown runs last, since it removes the desk objects and restores its own hooks.
    void TearDown() override {
        UnInstall_Undo();
        meridal::ObjectEditHooks() = {};
        meridal::InsertHooks() = {};
        Desk_Offset_X_Left = savedLeft_;
        Desk_Offset_X_Right = savedRight_;
        DeskEditingTest::TearDown();
    }
    // Builds a request in copies mode, with the counts given directly and the steps in inches. The
    // extents, fiducial flags and offsets keep the struct's defaults, and a test that needs them
    // sets them itself.
    static CLONING_OBJECT_STRUCT Copies(int nx, int ny, double sx, double sy) {
        CLONING_OBJECT_STRUCT q;
        q.Mode = 0;
        q.CopiesX = nx;
        q.CopiesY = ny;
        q.StepX = sx;
        q.StepY = sy;
        q.HoleDiameter = 0.04;
        return q;
    }
    // Entries stand in the order of the import calls. A test that clones more than once clears the
    // list before each run.
    std::vector<Insert> inserts;
    double savedLeft_ = 0, savedRight_ = 0;
};

TEST(CloningRequest, CountsValidityAndClamps) {
    // In mode 1 the counts come from the panel size, in mode 0 from nx and ny. In the first row
    // 10.8 less two borders of 0.25 leaves 10.3, room for four steps of 2.15 (8.6) but not five
    // (10.75).
    struct Case {
        const char* name;
        int mode;
        double panelX, panelY, stepX, stepY;
        int nx, ny; // copies mode input
        int flags;
        // The size of the result is judged from both numbers: 7 x 7 of 2 objects adds 48 * 2 = 96
        // to the 4000 on the desk and is refused, while 3 x 3 adds only 16 and passes.
        int selected, onDesk;
        bool valid;
        int wantX, wantY;
    } cases[] = {
        {"panel fills 4 x 4", 1, 10.8, 7.8, 2.15, 1.65, 0, 0, 0, 1, 1, true, 4, 4},
        {"panel size 0", 1, 0, 7.8, 2.15, 1.65, 0, 0, 0, 1, 1, false, 0, 4},
        {"copies 1 x 1 alone", 0, 0, 0, 1, 1, 1, 1, 0, 1, 1, false, 1, 1},
        {"copies 1 x 1 with marks", 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, true, 1, 1},
        {"limit: 3 x 3 of 2 on 4000", 0, 0, 0, 1, 1, 3, 3, 0, 2, 4000, true, 3, 3},
        {"limit: 7 x 7 of 2 on 4000", 0, 0, 0, 1, 1, 7, 7, 0, 2, 4000, false, 7, 7},
        {"step 0", 1, 10.8, 7.8, 0, 1.65, 0, 0, 0, 1, 1, false, 0, 0},
        {"step -1", 1, 10.8, 7.8, -1, 1.65, 0, 0, 0, 1, 1, false, 0, 0},
        {"copies with step 0", 0, 0, 0, 0, 1, 2, 2, 0, 1, 1, false, 0, 0},
        {"tiny step overflows int", 1, 10.8, 7.8, 1e-300, 1.65, 0, 0, 0, 1, 1, false, 0, 0},
        {"step NaN", 1, 10.8, 7.8, std::nan(""), 1.65, 0, 0, 0, 1, 1, false, 0, 0},
        {"huge count", 0, 0, 0, 1, 1, 5000, 1, 0, 1, 1, false, 0, 0},
        {"negative count", 0, 0, 0, 1, 1, -2, 3, 0, 1, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        CLONING_OBJECT_STRUCT q;
        q.Mode = c.mode;
        q.PanelSizeX = c.panelX;
        q.PanelSizeY = c.panelY;
        q.SpaceX = q.SpaceY = 0.25;
        q.DistanceX = q.DistanceY = 0.15;
        q.StepX = c.stepX;
        q.StepY = c.stepY;
        q.CopiesX = c.nx;
        q.CopiesY = c.ny;
        q.FiducialFlags = c.flags;
        q.HoleDiameter = 0.04;
        EXPECT_EQ(FinishCloningRequest(q, c.selected, c.onDesk), c.valid) << c.name;
        EXPECT_EQ(q.Valid != 0, c.valid) << c.name;
        // Counts are compared for a valid request, or for a refused one with a nonzero wantX, such
        // as 7 x 7. For a refused row with wantX 0 only the refusal itself is checked.
        if (c.valid || c.wantX) {
            EXPECT_EQ(q.CopiesX, c.wantX) << c.name;
            EXPECT_EQ(q.CopiesY, c.wantY) << c.name;
        }
    }
    // The hole diameter is kept within 0.004 .. 0.5 inch, in the setting too.
    for (auto [in, out] : {std::pair{0.001, 0.004}, {2.0, 0.5}, {0.04, 0.04}}) {
        CLONING_OBJECT_STRUCT q;
        q.HoleDiameter = in;
        // The return value is left aside, because this request has nothing but a diameter and only
        // the clamp matters: 0.001 becomes 0.004 and 2.0 becomes 0.5.
        FinishCloningRequest(q, 1, 1);
        EXPECT_DOUBLE_EQ(q.HoleDiameter, out);
        EXPECT_DOUBLE_EQ(clonning_hole_diameter, out);
    }
    // The setting is global and would otherwise keep the loop's last value, 0.04, for the tests
    // that follow.
    clonning_hole_diameter = 0.0394;
}

TEST(CloningRequest, FramePointsGoRoundTheCopiesInBothModes) {
    // The extents count Y upward and the frame points count it downward, so the conversion needs a
    // known desk height.
    DeskHeight_in = 8;
    CLONING_OBJECT_STRUCT q;
    // A 1.8 x 0.8 in selection, machine Y 2.2 .. 3 upward: its upper edge
    // lies 8 - 3 = 5 in below the desk's upper edge, where the frame's Y
    // counts from.
    q.Extents.MinX = 1;
    q.Extents.MaxX = 2.8;
    q.Extents.MinY = 2.2;
    q.Extents.MaxY = 3;
    q.CopiesX = 2;
    q.CopiesY = 3;
    q.StepX = 2;
    q.StepY = 1;
    q.DistanceX = q.DistanceY = 0.2;
    q.FiducialOffsetX = 0.1;
    q.FiducialOffsetY = 0.2;
    q.FiducialHoleOffsetX = 0.3;
    q.FiducialHoleOffsetY = 0.4;
    // Expects the six points in a fixed order: the middles of the left and right sides, then the
    // two left corners, then the two right ones. The inserts follow this order too. The size is
    // asserted first so that the indexing stays in range.
    auto near = [](const std::vector<FIDUCIAL_POINT>& got, double x1, double x2, double y1,
                   double y2, const char* what) {
        const double ym = (y1 + y2) / 2;
        const std::vector<FIDUCIAL_POINT> want = {{x1, ym}, {x2, ym}, {x1, y1},
                                                  {x1, y2}, {x2, y1}, {x2, y2}};
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, 1e-12) << what << " " << i;
            EXPECT_NEAR(got[i].y, want[i].y, 1e-12) << what << " " << i;
        }
    };
    // The copies go right and down the desk: the grid spans X 1 .. 4.8 and
    // Y 5 .. 7.8 from the desk's upper edge.
    q.Mode = 0;
    // The marks lie outside the grid by their own offsets: 1 - 0.1 = 0.9 and 4.8 + 0.1 = 4.9
    // across, 5 - 0.2 = 4.8 and 7.8 + 0.2 = 8.0 down.
    near(FiducialFramePoints(q, false), 0.9, 4.9, 4.8, 8.0, "copies marks");
    // The hole offsets count from the grid as well, not from the marks: 1 - 0.3 = 0.7 and 5 - 0.4
    // = 4.6.
    near(FiducialFramePoints(q, true), 0.7, 5.1, 4.6, 8.2, "copies holes");
    // At the far desk edges each step goes half a step back: X 0 .. 2.8,
    // Y 4 .. 5.8.
    near(FiducialFramePoints(q, false, 3), -0.1, 2.9, 3.8, 6.0, "copies marks, edges turned");
    // The third argument is a set of bits. With 2 only Y is turned, so X keeps 0.9 .. 4.9 while Y
    // takes the same 3.8 .. 6.0 as with 3.
    near(FiducialFramePoints(q, false, 2), 0.9, 4.9, 3.8, 6.0, "copies marks, Y turned");
    // Panel 6 x 4 with border 0.5, centred on the 3.8 x 2.8 grid: left
    // 1 - (6 - 3.8) / 2 = -0.1, top 5 - (4 - 2.8) / 2 = 4.4.
    q.Mode = 1;
    q.PanelSizeX = 6;
    q.PanelSizeY = 4;
    q.SpaceX = q.SpaceY = 0.5;
    // In panel mode the frame follows the panel's inner border rather than the copies. The border
    // runs 0.5 inside the panel edge and the offset goes outward from it, so the left marks are at
    // X 0.3 and the right ones at 5.5.
    near(FiducialFramePoints(q, false), -0.1 + 0.5 - 0.1, -0.1 + 6 - 0.5 + 0.1, 4.4 + 0.5 - 0.2,
         4.4 + 4 - 0.5 + 0.2, "panel marks");
    DeskHeight_in = 19.68503937007874;
}

TEST_F(CloningTest, CloneCommandCopiesHalfAnInchAwayAndBackAtTheFarEdges) {
    CNCObj* a = Add(1000, 1000);
    a->Visible = 0;
    SelectObjectOrGroup(a);
    a->Selected = 1;
    // The undo count is compared with its value before the command, so only the difference made by
    // the clone matters.
    const int32_t records = dwUndoCount;
    ASSERT_TRUE(CloneSelectedObjectsCommand());
    EXPECT_EQ(dwUndoCount, records + 1);
    ASSERT_EQ(cncObjs_Items, 2);
    CNCObj* copy = lpCNCObjs[1];
    // Both objects hold the same Content pointer, so a change made through one of them shows in
    // the other.
    EXPECT_EQ(copy->Content, a->Content) << "copies share the content";
    EXPECT_EQ(copy->PosX - a->PosX, 500);
    EXPECT_EQ(copy->PosY - a->PosY, 500);
    EXPECT_EQ(copy->Selected, 1);
    EXPECT_EQ(a->Selected, 0);
    EXPECT_EQ(copy->Visible, 0) << "the copy keeps the visible flag";

    // Beyond the right edge: X goes back a quarter inch, Y still forward.
    ClearSelectedObjects(false);
    // A half inch step would take X to 9800 + 500 = 10300, past the desk's 10000 dots.
    CNCObj* b = Add(9800, 1000);
    b->Selected = 1;
    ASSERT_TRUE(CloneSelectedObjectsCommand());
    // New copies are appended, so the last table entry is the one just made.
    CNCObj* c = lpCNCObjs[cncObjs_Items - 1];
    EXPECT_EQ(c->PosX - b->PosX, -250);
    EXPECT_EQ(c->PosY - b->PosY, 500);
    // Beyond the far Y edge as well.
    ClearSelectedObjects(false);
    // Here both axes would overrun, X at 10300 and Y at 7900 + 500 = 8400 against 8000, and each
    // turns back on its own.
    CNCObj* d = Add(9800, 7900);
    d->Selected = 1;
    ASSERT_TRUE(CloneSelectedObjectsCommand());
    CNCObj* e = lpCNCObjs[cncObjs_Items - 1];
    EXPECT_EQ(e->PosX - d->PosX, -250);
    EXPECT_EQ(e->PosY - d->PosY, -250);
}

TEST_F(CloningTest, CloneCommandCopiesAGroupAsAGroupOnce) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(3000, 1000);
    SelectAllObjects(false);
    ASSERT_TRUE(CreateGroupFromSelected());
    ASSERT_TRUE(CloneSelectedObjectsCommand());
    EXPECT_EQ(cncObjs_Items, 4) << "each member once, though both are selected";
    EXPECT_EQ(GetArrayGroupCount(), 2);
    // Entries 2 and 3 are the copies. They have to belong to a group of their own, and the
    // selection moves to it from the original group and its members.
    CNCObjGroup* g = FindGroupFromObject(lpCNCObjs[3]);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g, FindGroupFromObject(a));
    EXPECT_EQ(g->Selected, 1);
    EXPECT_EQ(FindGroupFromObject(a)->Selected, 0);
    EXPECT_EQ(b->Selected, 0);
}

TEST_F(CloningTest, CloneCommandRefusesAFullTableSilently) {
    Add(1000, 1000)->Selected = 1;
    // Stand-ins fill the table up to the limit; they are never drawn.
    std::vector<CNCObj*> fillers;
    // The loop ends with one object more than kCloneTableLimit, which is the count the last check
    // expects to find unchanged.
    while (cncObjs_Items <= kCloneTableLimit) {
        auto* o = new CNCObj(lpCNCObjs[0]);
        // The fillers are built from the selected board, so the flag is cleared to leave a single
        // object to clone.
        o->Selected = 0;
        ASSERT_TRUE(AddCNCObj(o));
    }
    const int32_t records = dwUndoCount;
    // The three entry points must refuse alike, and before they store anything: neither the undo
    // count nor the table may change.
    EXPECT_FALSE(CloneSelectedObjectsCommand());
    EXPECT_EQ(CloneSelectedObjects_Ex(1, 1), 0);
    EXPECT_FALSE(CloneSelectedObjects(Copies(2, 1, 2, 2)));
    EXPECT_EQ(dwUndoCount, records);
    EXPECT_EQ(cncObjs_Items, kCloneTableLimit + 1);
}

TEST_F(CloningTest, PanelGridOneUndoAndGroup) {
    CNCObj* other = Add(8000, 6000); // not selected: stays out of the panel
    CNCObj* a = Add(1000, 1000);
    a->Selected = 1;
    // Despite its name, the call returns the object that is not selected, here other. It has to
    // run before the cloning, because the copies come out unselected and would then be listed as
    // outside too.
    const std::vector<CNCObj*> outside = CopySelectedObjects();
    ASSERT_EQ(outside.size(), 1u);
    const int32_t records = dwUndoCount;
    ASSERT_TRUE(CloneSelectedObjects(Copies(3, 2, 1.5, 1.25)));
    EXPECT_EQ(dwUndoCount, records + 1) << "one record for the whole panel";
    // 3 x 2 makes six cells, and the original already fills the first, so five copies join the two
    // boards.
    ASSERT_EQ(cncObjs_Items, 2 + 5);
    // Every grid cell but the first holds one copy, unselected; the
    // original keeps its selection.
    std::vector<std::pair<double, double>> cells;
    for (int32_t k = 2; k < cncObjs_Items; ++k) {
        CNCObj* c = lpCNCObjs[k];
        EXPECT_EQ(c->Selected, 0);
        EXPECT_EQ(c->IsNew, 0);
        // Dividing by the step in dots turns a distance into a column and row: 3000 / 1500 = 2 and
        // 1250 / 1250 = 1 give cell (2, 1).
        cells.push_back({(c->PosX - a->PosX) / 1500, (c->PosY - a->PosY) / 1250});
    }
    // Sorting leaves the order in which the grid is filled open; only the set of cells is checked.
    std::sort(cells.begin(), cells.end());
    const std::vector<std::pair<double, double>> want = {{0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
    EXPECT_EQ(cells, want);
    EXPECT_EQ(a->Selected, 1);
    EXPECT_TRUE(inserts.empty());
    // The group takes the original and the copies, not what lay outside.
    ASSERT_TRUE(GroupClonnedObjects_Ex(&outside));
    CNCObjGroup* g = FindGroupFromObject(a);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Items(), 6);
    EXPECT_EQ(g->Selected, 1);
    EXPECT_EQ(FindGroupFromObject(other), nullptr);
    EXPECT_EQ(other->Selected, 0);
    // The group comes apart first, then the panel goes, leaving no group
    // behind.
    ASSERT_TRUE(Undo_Undo());
    EXPECT_EQ(cncObjs_Items, 7);
    EXPECT_EQ(GetArrayGroupCount(), 0);
    ASSERT_TRUE(Undo_Undo());
    EXPECT_EQ(cncObjs_Items, 2);
    EXPECT_EQ(GetArrayGroupCount(), 0);
}

TEST_F(CloningTest, PanelInsertsSixMarksAndSixHolesAtTheFramePoints) {
    DeskHeight_in = 8;
    CNCObj* a = Add(1000, 1000);
    a->Selected = 1;
    for (int mode : {0, 1}) {
        CLONING_OBJECT_STRUCT q = Copies(2, 2, 1.5, 1.25);
        q.Mode = mode;
        q.PanelSizeX = 6;
        q.PanelSizeY = 5;
        q.SpaceX = q.SpaceY = 0.25;
        q.FiducialOffsetX = q.FiducialOffsetY = 0.1;
        q.FiducialHoleOffsetX = q.FiducialHoleOffsetY = 0.2;
        // Bit 1 asks for the marks and bit 2 for the holes, so 3 brings six of each.
        q.FiducialFlags = 3;
        q.HoleDiameter = 0.05;
        int32_t n = 0;
        // The extents must be measured before the cloning; the expected frame points below are
        // worked out from this same request.
        ASSERT_TRUE(GetSelectedObjectsDimmensions(q.Extents, n));
        inserts.clear();
        ASSERT_TRUE(CloneSelectedObjects(q));
        ASSERT_EQ(inserts.size(), 12u) << mode;
        const auto marks = FiducialFramePoints(q, false);
        const auto holes = FiducialFramePoints(q, true);
        const std::string target = meridal::TargetFileText(0.1, 0);
        const std::string hole = meridal::HoleFileText(0.05);
        for (size_t i = 0; i < 6; ++i) {
            const auto t =
                meridal::TargetPlacement(0.1, marks[i].x, marks[i].y, ::DIS.DPI, ::DIS.ToolWidth);
            EXPECT_EQ(inserts[i].kind, 't');
            EXPECT_EQ(inserts[i].text, target);
            EXPECT_DOUBLE_EQ(inserts[i].x, t.x);
            EXPECT_DOUBLE_EQ(inserts[i].y, t.y);
            // The placement takes the radius, 0.05 / 2 = 0.025, while the file text takes the
            // diameter.
            const auto h =
                meridal::HolePlacement(0.025, holes[i].x, holes[i].y, ::DIS.DPI, ::DIS.ToolWidth);
            // The holes are imported after the six marks, so hole i is entry 6 + i.
            EXPECT_EQ(inserts[6 + i].kind, 'h');
            EXPECT_EQ(inserts[6 + i].text, hole);
            EXPECT_DOUBLE_EQ(inserts[6 + i].x, h.x);
            EXPECT_DOUBLE_EQ(inserts[6 + i].y, h.y);
        }
        ASSERT_TRUE(Undo_Undo());
        ASSERT_EQ(cncObjs_Items, 1);
        // The board is read from the table again after the undo, instead of relying on the pointer
        // from before the clone, and selected for the next mode.
        a = lpCNCObjs[0];
        a->Selected = 1;
    }
    // Copies mode, 1 x 1 with marks only: the marks and no copy.
    inserts.clear();
    CLONING_OBJECT_STRUCT q = Copies(1, 1, 1.5, 1.25);
    // A 1 x 1 request is valid only with a fiducial flag set, since otherwise there would be
    // nothing to add.
    q.FiducialFlags = 1;
    ASSERT_TRUE(CloneSelectedObjects(q));
    EXPECT_EQ(inserts.size(), 6u);
    EXPECT_EQ(cncObjs_Items, 1);
    DeskHeight_in = 19.68503937007874;
}

// A bottom-side program written before the panel leaves its layer mirrored
// for the machine; the selection is still measured where the desk shows it,
// and the layer stays as the writer left it.
TEST_F(CloningTest, SelectionExtentsIgnoreAWrittenProgramsMirror) {
    CNCObj* a = Add(1000, 1000);
    a->Selected = 1;
    DOUBLE_MINMAX_STRUCT before, after;
    int32_t n = 0;
    ASSERT_TRUE(GetSelectedObjectsDimmensions(before, n));
    // The second layer is used where the content has one, otherwise the first.
    CNCVector* layer = a->Content->Vector2 ? a->Content->Vector2 : a->Content->Vector1;
    ASSERT_NE(layer, nullptr);
    layer->GCodeMirror = 1;
    layer->GCodeMirrorY = 3;
    ASSERT_TRUE(GetSelectedObjectsDimmensions(after, n));
    // Measuring may not leave the mirror switched off, or the written program's state would be
    // lost.
    EXPECT_EQ(layer->GCodeMirror, 1);
    EXPECT_DOUBLE_EQ(after.MinX, before.MinX);
    EXPECT_DOUBLE_EQ(after.MaxX, before.MaxX);
    EXPECT_DOUBLE_EQ(after.MinY, before.MinY);
    EXPECT_DOUBLE_EQ(after.MaxY, before.MaxY);
    layer->GCodeMirror = 0;
}

// The holes the panel inserts against the placements the grid really made,
// also where a far desk edge turns the steps back over the original.
TEST_F(CloningTest, FiducialHolesFrameThePlacementsTheGridMakes) {
    DeskHeight_in = 8;
    struct Case {
        const char* what;
        int nx, ny, mode;
        double x, y; // the board's desk position, dots
    } cases[] = {
        {"2 x 2", 2, 2, 0, 1000, 1000},
        {"3 x 1", 3, 1, 0, 1000, 1000},
        {"1 x 3", 1, 3, 0, 1000, 1000},
        {"2 x 2 at the right edge", 2, 2, 0, 9500, 1000},
        {"2 x 2 at the far edge", 2, 2, 0, 1000, 7800},
        {"panel 2 x 2", 2, 2, 1, 1000, 1000},
        {"panel 1 x 3 at both edges", 1, 3, 1, 9500, 7800},
    };
    const double offset = 0.2, radius = 0.02, dpi = ::DIS.DPI;
    Add(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One board serves all the cases, so the undo at the end of each must have removed every
        // copy.
        ASSERT_EQ(cncObjs_Items, 1);
        CNCObj* a = lpCNCObjs[0];
        a->SetPos(c.x, c.y, false);
        a->Selected = 1;
        CLONING_OBJECT_STRUCT q = Copies(c.nx, c.ny, 1.5, 1.25);
        int32_t n = 0;
        ASSERT_TRUE(GetSelectedObjectsDimmensions(q.Extents, n));
        // The distances the dialog would show for these steps.
        q.DistanceX = q.StepX - (q.Extents.MaxX - q.Extents.MinX);
        q.DistanceY = q.StepY - (q.Extents.MaxY - q.Extents.MinY);
        q.Mode = c.mode;
        // The panel is an inch larger than the steps take up, 4 x 3.5 for 2 x 2. The holes sit
        // 0.25 - 0.2 = 0.05 inside its edge, which keeps them well outside the copies.
        q.PanelSizeX = c.nx * 1.5 + 1;
        q.PanelSizeY = c.ny * 1.25 + 1;
        q.SpaceX = q.SpaceY = 0.25;
        q.FiducialHoleOffsetX = q.FiducialHoleOffsetY = offset;
        q.FiducialFlags = 2;
        q.HoleDiameter = 2 * radius;
        inserts.clear();
        ASSERT_TRUE(CloneSelectedObjects(q));
        ASSERT_EQ(cncObjs_Items, c.nx * c.ny);
        // What the grid covers, machine inches (Y upward).
        DOUBLE_MINMAX_STRUCT all;
        // Each call widens the same box, so it ends up covering the original and all the copies.
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            ASSERT_TRUE(update_cncObj_min_max_Ex(lpCNCObjs[i], &all));
        const double left = all.MinX / dpi, right = all.MaxX / dpi;
        const double bottom = all.MinY / dpi, top = all.MaxY / dpi;
        // Where the holes go, the same way: the inserts count Y from the
        // desk's upper edge.
        ASSERT_EQ(inserts.size(), 6u);
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
        for (const Insert& h : inserts) {
            // Reverses HolePlacement: an import position lies one tool width and one radius before
            // the hole's centre.
            const double x = (h.x + ::DIS.ToolWidth) / dpi + radius;
            // Subtracting from the desk height of 8 turns the downward Y into the upward one used
            // for the grid.
            const double y = 8 - ((h.y + ::DIS.ToolWidth) / dpi + radius);
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        const std::string where = "holes " + std::to_string(minX) + ".." + std::to_string(maxX) +
                                  " x " + std::to_string(minY) + ".." + std::to_string(maxY) +
                                  ", grid " + std::to_string(left) + ".." + std::to_string(right) +
                                  " x " + std::to_string(bottom) + ".." + std::to_string(top);
        if (c.mode == 0) {
            // The tolerance of 0.002 inch is two dots.
            EXPECT_NEAR(minX, left - offset, 0.002) << where;
            EXPECT_NEAR(maxX, right + offset, 0.002) << where;
            EXPECT_NEAR(minY, bottom - offset, 0.002) << where;
            EXPECT_NEAR(maxY, top + offset, 0.002) << where;
        } else {
            // The panel is centred on the grid, its holes outside it.
            EXPECT_NEAR(minX + maxX, left + right, 0.002) << where;
            EXPECT_NEAR(minY + maxY, bottom + top, 0.002) << where;
            EXPECT_LT(minX, left - offset) << where;
            EXPECT_GT(maxX, right + offset) << where;
            EXPECT_LT(minY, bottom - offset) << where;
            EXPECT_GT(maxY, top + offset) << where;
        }
        ASSERT_TRUE(Undo_Undo());
    }
    DeskHeight_in = 19.68503937007874;
}

TEST_F(CloningTest, SettingsAreWrittenOnlyAfterAnOpening) {
    meridal::test::FilesSandbox box;
    LoadCloningSettings();
    clonning_copies_x = 7;
    // Without an opening the save reports false and writes nothing, so reading the key gives the
    // fallback -1.
    EXPECT_FALSE(SaveCloningSettings());
    EXPECT_EQ(GetInt_INI(SZ_OPT_PANELIZATION, "Nx", -1), -1);
    ++cloning_dialog_openings;
    EXPECT_TRUE(SaveCloningSettings());
    EXPECT_EQ(GetInt_INI(SZ_OPT_PANELIZATION, "Nx", -1), 7);
    // The value in memory is changed first, so that the 7 found afterwards can only come from the
    // file.
    clonning_copies_x = 2;
    LoadCloningSettings();
    EXPECT_EQ(clonning_copies_x, 7);
    EXPECT_EQ(cloning_dialog_openings, 0);
    clonning_copies_x = 2;
}

} // namespace clone_test
