// Placement and group records, content sharing, mechanical bitmaps, and undo
// and redo on a real desk.

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/PNCClass.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "project/ObjectLoader.h"
#include "tests/project/DeskFixture.h"

using namespace meridal;
using namespace meridal::test;

namespace {

class ProjectRecords : public DeskFixture {
protected:
    // The desk is emptied between save and load, so object pointers taken before the call must not
    // be used afterwards. Copy the values you want to compare first.
    bool SaveAndReopen(const std::string& name, bool selectedOnly = false) {
        const std::string path = Path(name);
        if (!SaveProject_Ex2(path.c_str(), selectedOnly))
            return false;
        EmptyProjectDesk();
        return LoadProject_Ex3(path.c_str(), false);
    }
};

// Two placements share one Gerber content and a third has its own drill content. The file must
// hold each source once, and loading must rebuild the sharing instead of giving the clone a copy.
TEST_F(ProjectRecords, SharedContentComesBackSharedWithItsRuboutOnce) {
    CNCObj* a = AddGerber("board.gbr");
    AddClone(a);
    AddDrill("board.drl");
    RUBOUT_RECT r{1.0, 1.0, 2.0, 2.0};
    ASSERT_TRUE(a->AddRubout(&r));
    // Selected before saving so that the zero expected after loading shows that the selection does
    // not come back with a project.
    a->Selected = 1;
    const std::string path = Path("shared.MDJ");
    ASSERT_TRUE(SaveProject_Ex2(path.c_str(), false));
    int sources = 0;
    for (const auto& f : WalkFields(FilesSandbox::Read(path)))
        sources += f.tag == kTagSourceFile;
    EXPECT_EQ(sources, 2); // the Gerber once for both placements, the drill file

    // The file is written once and read under two borders. The rectangle's 1.0 is stored as 0.85,
    // without the border of 0.15, and the border in force at load time is added back: 0.85 + 0.15
    // = 1.0, and 0.85 + 0.25 = 1.1.
    for (const auto& [border, expect] : {std::pair{0.15, 1.0}, {0.25, 1.1}}) {
        SCOPED_TRACE(border);
        EmptyProjectDesk();
        // This has to be set before the load, because the load adds it to the stored rectangles.
        GerberExtraBoarder = border;
        ASSERT_TRUE(LoadProject_Ex3(path.c_str(), false));
        ASSERT_EQ(cncObjs_Items, 3);
        EXPECT_EQ(lpCNCObjs[0]->Content, lpCNCObjs[1]->Content);
        EXPECT_EQ(lpCNCObjs[0]->Content->RefCount, 2);
        EXPECT_NE(lpCNCObjs[2]->Content, lpCNCObjs[0]->Content);
        ASSERT_EQ(lpCNCObjs[0]->Content->RuboutRectCount, 1);
        const RUBOUT_RECT& q = lpCNCObjs[0]->Content->RuboutRect[0];
        EXPECT_NEAR(q.x0, expect, 1e-9);
        EXPECT_NEAR(q.y1, expect + 1.0, 1e-9);
        EXPECT_EQ(lpCNCObjs[0]->Selected, 0);
        EXPECT_EQ(lpCNCObjs[2]->ObjectType, 3);
        ASSERT_NE(lpCNCObjs[2]->Content->Drill, nullptr);
    }
    // The border is a global, so the 0.25 of the last round would otherwise carry over into later
    // tests.
    GerberExtraBoarder = 0.15;
}

TEST_F(ProjectRecords, StoredRuboutRectanglesAreTheImageCoordinatesMinusTheBorder) {
    CNCObj* a = AddGerber("board.gbr");
    RUBOUT_RECT r{1.0, 1.0, 2.0, 2.0};
    a->AddRubout(&r);
    CNCProjectClass top(0);
    ASSERT_TRUE(ExportCNCObj(a, &top));
    CNCProjectClass rec(0);
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    // The rectangles are nested inside the placement record. Hanging the record's bytes on a
    // second CNCProjectClass lets the same lookup search one level deeper.
    ASSERT_TRUE(top.GetMemoryField(kTagPlacement, &bytes, &n));
    rec.data = bytes;
    rec.length = n;
    uint8_t* block = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(rec.GetMemoryField(kTagRubout, &block, &size));
    // One rectangle is four doubles of 8 bytes, so 32 bytes also means that a single rectangle was
    // stored.
    ASSERT_EQ(size, 32u);
    double v[4];
    std::memcpy(v, block, 32); // little-endian host
    __farfree_Ex1(&block);
    EXPECT_NEAR(v[0], 0.85, 1e-12);
    EXPECT_NEAR(v[3], 1.85, 1e-12);
}

// The outer group holds a and b, the inner one holds c. After loading there must be one top-level
// group, with a and b at level 1 and c at level 2.
TEST_F(ProjectRecords, GroupsKeepTheirLevelsAndCountOnlyTheBlocksWritten) {
    CNCObj* a = AddGerber("a.gbr");
    CNCObj* b = AddGerber("b.gbr", 0.06);
    CNCObj* c = AddGerber("c.gbr", 0.07);
    auto* outer = new CNCObjGroup(0);
    auto* inner = new CNCObjGroup(0);
    outer->AddObject(a);
    outer->AddObject(b);
    inner->AddObject(c);
    outer->AddGroup(inner);
    ASSERT_TRUE(SaveAndReopen("groups.MDJ"));
    ASSERT_EQ(cncObjs_Items, 3);
    EXPECT_EQ(CountTopLevelGroups(), 1);
    int levels[3];
    for (int i = 0; i < 3; ++i)
        levels[i] = lpCNCObjs[i]->GroupLevel;
    // Sorted because the test is about the set of levels, not about which slot each placement
    // lands in.
    std::sort(levels, levels + 3);
    EXPECT_EQ(levels[0], 1);
    EXPECT_EQ(levels[1], 1);
    EXPECT_EQ(levels[2], 2);

    // Selected only: the unselected placement is neither written nor counted,
    // so every member of the group comes back.
    for (int i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->Selected = lpCNCObjs[i]->GroupLevel == 2 ? 0 : 1;
    // Clearing slot 0 as well leaves the group only partly selected, which is what the
    // selected-only save has to cope with.
    lpCNCObjs[0]->Selected = 0;
    // The level 2 placement is counted although its own flag is clear. If slot 0 is at level 1,
    // that gives 2: the other level 1 placement and the nested one. If slot 0 is the nested one,
    // it gives 3.
    const int selected = [] {
        int n = 0;
        for (int i = 0; i < cncObjs_Items; ++i)
            n += lpCNCObjs[i]->Selected || lpCNCObjs[i]->GroupLevel == 2;
        return n;
    }();
    ASSERT_TRUE(SaveAndReopen("selected.MDJ", true));
    EXPECT_EQ(cncObjs_Items, selected);
    EXPECT_EQ(CountTopLevelGroups(), 1);
}

TEST_F(ProjectRecords, RefusedRecordsAddNoPlacementAndNameTheirType) {
    struct Case {
        int32_t type;
        const char* text;
    };
    for (const Case c : {Case{-1, "type -1"}, Case{4, "type 4"}, Case{8, "type 8"},
                         Case{20, "type 20"}}) {
        SCOPED_TRACE(c.type);
        EmptyProjectDesk();
        CNCObj* a = AddGerber("board.gbr");
        // The type is changed on a finished Gerber placement, so only the number in the record is
        // wrong. Type 8 is the type of a drawing placement, which loads when a drawing comes with
        // it; on Gerber content it must be refused.
        a->ObjectType = c.type;
        const std::string path = Path("refused.MDJ");
        SaveProject_Ex2(path.c_str(), false);
        EmptyProjectDesk();
        // Anything the save may have reported is dropped here, so the single box expected below
        // comes from the load.
        boxes.clear();
        EXPECT_FALSE(LoadProject(path.c_str(), path.c_str(), false, true));
        EXPECT_EQ(cncObjs_Items, 0);
        EXPECT_EQ(ProjectLoadSection, kSectionPlacementRejected);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("(#0002)"), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.text), std::string::npos) << boxes[0].text;
    }
}

// The bitmap is exported before saving and again after loading, and the two records are compared.
// That covers the fields and the packed pixels without naming them one by one.
TEST_F(ProjectRecords, MechanicalBitmapNeedsNoSourceFileAndRoundTripsByteForByte) {
    CNCObj* bitmap = AddBitmap(60, 40);
    CNCProjectClass first(0);
    ASSERT_TRUE(ExportMechanicalBitmap(bitmap->Content, &first));
    ASSERT_TRUE(SaveAndReopen("bitmap.MDJ"));
    ASSERT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(lpCNCObjs[0]->ObjectType, 6);
    CNCProjectClass second(0);
    ASSERT_TRUE(ExportMechanicalBitmap(lpCNCObjs[0]->Content, &second));
    // The content key is the content's id in the running program.
    ASSERT_EQ(first.length, second.length);
    // An integer field takes 12 bytes, 8 of header and 4 of value. The comparison covers bytes 0
    // to 11, leaves out the content key's field at 12 to 23, and goes on from 24.
    EXPECT_EQ(std::memcmp(first.data, second.data, 12), 0);
    EXPECT_EQ(std::memcmp(first.data + 24, second.data + 24, first.length - 24), 0);
    // 500 dpi: twice the size on the 1000 dpi desk.
    EXPECT_NEAR(lpCNCObjs[0]->Content->Vector2->ScaleX, 2.0, 1e-12);
}

TEST_F(ProjectRecords, BitmapRecordsWithSizesThatDisagreeAreRefused) {
    CNCObj* bitmap = AddBitmap(60, 40);
    struct Case {
        const char* name;
        int32_t width, height, bpr, size;
    };
    // A row of 8 bytes holds 64 one-bit pixels. That is enough for a width of 60 but not for 65,
    // and 40 rows make 320 bytes.
    const int bpr = 8;
    // Each case breaks one rule. 319 bytes do not match 40 rows of 8, and 65 pixels do not fit
    // into 64 bits. In the last case 80 rows of 8 do make 640, so the header agrees with itself
    // and only a comparison with the unpacked pixels can refuse it.
    const Case cases[] = {
        {"height x bytes per row differs from size", 60, 40, bpr, 40 * bpr - 1},
        {"width wider than the rows", 65, 40, bpr, 40 * bpr},
        {"zero height", 60, 0, bpr, 0},
        {"negative bytes per row", 60, 40, -bpr, 40 * bpr},
        {"size beyond the data", 60, 80, bpr, 80 * bpr},
    };
    CNCProjectClass base(0);
    ASSERT_TRUE(ExportMechanicalBitmap(bitmap->Content, &base));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNCProjectClass rec(0);
        rec.AddIntegerField(kTagBitmapHeight, c.height);
        rec.AddIntegerField(kTagBitmapWidth, c.width);
        rec.AddIntegerField(kTagBitmapBytesPerRow, c.bpr);
        rec.AddIntegerField(kTagBitmapSize, c.size);
        uint8_t* bits = nullptr;
        uint32_t n = 0;
        // The pixels come from a good record, so in each case the header numbers alone are at
        // fault. The unpacked buffer belongs to the caller and is freed once it has been packed
        // again.
        ASSERT_TRUE(base.GetZipField(kTagBitmapBits, &bits, &n));
        rec.AddZipField(kTagBitmapBits, bits, n);
        __farfree_Ex1(&bits);
        // A new content for each case, so that a null Vector2 shows that the refused import left
        // nothing behind.
        CNCObject content;
        EXPECT_FALSE(ImportMechanicalBitmap(&content, &rec));
        EXPECT_EQ(content.Vector2, nullptr);
    }
    // With a height and nothing else, the import must refuse the record instead of working with
    // missing sizes.
    CNCProjectClass noPixels(0);
    noPixels.AddIntegerField(kTagBitmapHeight, 40);
    CNCObject content;
    EXPECT_FALSE(ImportMechanicalBitmap(&content, &noPixels));
}

TEST_F(ProjectRecords, ChangedTargetDPIRescalesOnlyContentLoadedEarlier) {
    CNCObj* bitmap = AddBitmap(60, 40);
    CNCVector* v = bitmap->Content->Vector2;
    const double before = v->ScaleX;
    // Content stamped with the current session id counts as loaded in this session, and the first
    // call must leave its scale alone.
    bitmap->Content->unique_session_id = global_unique_session_id;
    ChangedTargetDPI(bitmap->Content, 500);
    EXPECT_DOUBLE_EQ(v->ScaleX, before);
    // Moving the global id on makes the same content count as loaded earlier, so the second,
    // otherwise identical call does rescale it.
    ++global_unique_session_id;
    ChangedTargetDPI(bitmap->Content, 500); // 1000 / (500 / 2)
    EXPECT_DOUBLE_EQ(v->ScaleX, 4.0);
}

class UndoRedo : public DeskFixture {};

TEST_F(UndoRedo, FoldingTable) {
    // type: undo kind, folded kind
    const int32_t table[23][2] = {{0, 0},   {1, 1},   {2, 4},   {3, 4},   {4, 4},   {5, 4},
                                  {6, 1},   {7, 1},   {8, 4},   {9, 4},   {10, 4},  {11, 1},
                                  {12, 4},  {13, 4},  {14, 1},  {15, 1},  {16, 4},  {17, 17},
                                  {18, 1},  {19, 4},  {20, 20}, {21, 21}, {22, 22}};
    // Rows are indexed by type, so row 0 only keeps index and type equal and is not checked. The
    // check reads the second column: type 7 folds to 1, type 8 to 4, and 17 stays 17.
    for (int32_t type = 1; type <= 22; ++type)
        EXPECT_EQ(UndoFoldedKind(type), table[type][1]) << type;
}

// One full cycle: undoing puts the stored state back and files the present one as a redo record,
// and redoing does the reverse, so the undo count is 1 again at the end.
TEST_F(UndoRedo, MovesComeBackAndGoAgain) {
    CNCObj* objs[3] = {AddGerber("a.gbr"), AddGerber("b.gbr", 0.06), AddGerber("c.gbr", 0.07)};
    for (CNCObj* o : objs)
        o->PosX = 100;
    // A store keeps the state to return to, so it has to come before the change. Made after the
    // loop below, it would bring back 500 instead of 100.
    ASSERT_TRUE(Undo_Store(1, false));
    for (int i = 0; i < 3; ++i) {
        // A different value for each object: the redo check expects 502 for the third, so a mix-up
        // between placements would show.
        objs[i]->PosX = 500 + i;
        objs[i]->Angle = 0.5;
        objs[i]->Visible = 0;
    }
    EXPECT_TRUE(IsPossible_Undo_Undo());
    ASSERT_TRUE(Undo_Undo());
    for (CNCObj* o : objs) {
        EXPECT_DOUBLE_EQ(o->PosX, 100);
        EXPECT_DOUBLE_EQ(o->Angle, 0);
        EXPECT_EQ(o->Visible, 1);
    }
    ASSERT_EQ(dwRedoCount, 1);
    EXPECT_EQ(lpRedoRecords[0]->Kind, 1);
    ASSERT_TRUE(Redo_Redo());
    EXPECT_DOUBLE_EQ(objs[2]->PosX, 502);
    EXPECT_EQ(dwUndoCount, 1);
}

// A position record finds each placement by its id, the last slot first;
// placements it does not name go, and the table takes the record's order.
TEST_F(UndoRedo, PositionRecordRestoresOrderDeletesTheRestAndPrefersTheLastSlot) {
    CNCObj* a = AddGerber("a.gbr");
    CNCObj* b = AddClone(a);
    CNCObj* c = AddClone(a);
    CNCObj* d = AddClone(a);
    // The positions double as labels: a, b, c and d get 100 to 103, so a restored value tells
    // which entry of the record it came from.
    for (int i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->PosX = 100 + i;
    TUndoClass record;
    record.Kind = 1;
    record.Positions.resize(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(lpCNCObjs[i]->StorePosition(&record.Positions[i]));
    record.Positions[2].Valid = 0; // c's entry says nothing
    // Since then: c left the table, a new placement e came, d moved to the
    // front and a second placement with b's id sits after b.
    CNCObj* e = AddClone(a);
    CNCObj* twin = AddClone(a);
    twin->ObjectID = b->ObjectID;
    // Traced by entry: a is found in slot 3, b's id first in slot 4, which is the twin, c's entry
    // is skipped, and d is found in slot 0. That leaves b and e unnamed, and the new order is a,
    // twin, d.
    CNCObj* order[] = {d, b, e, a, twin};
    for (int i = 0; i < 5; ++i) {
        lpCNCObjs[i] = order[i];
        order[i]->PosX = 900;
    }
    lpCNCObjs[5] = nullptr;
    cncObjs_Items = 5;
    std::vector<CNCObj*> deleted;
    int listChanged = 0;
    // The hook notes the object and reports success without freeing it. This keeps b readable for
    // the check of its untouched 900 and lets the order of deletions be compared.
    GetUndoHooks().deleteCNCObj = [&](CNCObj* o) {
        deleted.push_back(o);
        return true;
    };
    GetUndoHooks().objectListChanged = [&] { ++listChanged; };
    ASSERT_TRUE(record.Undo_Move());
    ASSERT_EQ(cncObjs_Items, 3);
    EXPECT_EQ(lpCNCObjs[0], a);
    EXPECT_EQ(lpCNCObjs[1], twin) << "b's entry finds the last slot holding its id";
    EXPECT_EQ(lpCNCObjs[2], d);
    EXPECT_EQ(lpCNCObjs[3], nullptr);
    EXPECT_DOUBLE_EQ(a->PosX, 100);
    EXPECT_DOUBLE_EQ(twin->PosX, 101);
    EXPECT_DOUBLE_EQ(d->PosX, 103);
    EXPECT_DOUBLE_EQ(b->PosX, 900);
    EXPECT_EQ(deleted, (std::vector<CNCObj*>{b, e}));
    EXPECT_EQ(listChanged, 1);
    // The hook writes to a vector local to this test, and as it only notes objects, it would not
    // free them when the desk is emptied.
    GetUndoHooks().deleteCNCObj = nullptr;
    // The desk's end frees them.
    lpCNCObjs[3] = b;
    lpCNCObjs[4] = c;
    lpCNCObjs[5] = e;
    // Slots 0 to 2 still hold a, twin and d. With b, c and e behind them, the six objects made
    // here are each in the table once, so none is leaked or freed twice.
    cncObjs_Items = 6;
}

TEST_F(UndoRedo, StoresKeepThirtyTwoAndANewCommandEndsRedo) {
    AddGerber("a.gbr");
    // Types alternate from 1, so 33 stores are 17 of type 1 and 16 of type 7. The limit of 32
    // drops the oldest, which leaves 16 of each and a type 7 in front.
    for (int i = 0; i < 33; ++i)
        ASSERT_TRUE(Undo_Store(i % 2 ? 7 : 1, false));
    EXPECT_EQ(dwUndoCount, 32);
    EXPECT_EQ(lpUndoRecords[0]->Type, 7); // the first (type 1) is gone
    ASSERT_TRUE(Undo_Undo());
    EXPECT_EQ(dwRedoCount, 1);
    ASSERT_TRUE(Undo_Store(1, false));
    EXPECT_EQ(dwRedoCount, 0);
    // The undo above took the last type 1 record and the store after it added one again, so the
    // count is back to 16 of each. Removing type 7 takes 16 and leaves 16.
    EXPECT_EQ(RemoveFromUndoRedo(7), 16);
    EXPECT_EQ(dwUndoCount, 16);
}

// The bracketed number is how many records are held, and the name belongs to the newest one, so
// after types 1, 1 and 7 the text reads 3 and Rotate. With no record, the arrow and the name are
// left out.
TEST_F(UndoRedo, MenuTexts) {
    AddGerber("a.gbr")->Selected = 1;
    EXPECT_STREQ(Get_Menu_Undo_Type_Name(), "Undo [0] (Ctrl+Z)");
    EXPECT_STREQ(Get_Menu_Redo_Type_Name(), "Redo [0] (Shift+Ctrl+Z)");
    Undo_Store(1, false);
    Undo_Store(1, false);
    Undo_Store(7, false);
    EXPECT_STREQ(Get_Menu_Undo_Type_Name(), "Undo [3] -> Rotate (Ctrl+Z)");
    EXPECT_FALSE(IsSpecialUndoType());
    // The menus' captions leave the keys to the menus.
    EXPECT_STREQ(Get_Menu_Undo_Type_Name_Ex(), "Undo [3] -> Rotate ");
    EXPECT_STREQ(Get_Menu_Redo_Type_Name_Ex(), "Redo [0] ");
    ASSERT_TRUE(Undo_Undo());
    EXPECT_STREQ(Get_Menu_Redo_Type_Name_Ex(), "Redo [1] -> Undo Rotate ");
    EXPECT_STREQ(Get_Menu_Redo_Type_Name(), "Redo [1] -> Undo Rotate (Shift+Ctrl+Z)");
    // Type 7 was not special and type 8 is; the answer follows the newest undo record.
    Undo_Store(8, false);
    EXPECT_TRUE(IsSpecialUndoType());
}

TEST_F(UndoRedo, NothingWhileAProgramRuns) {
    AddGerber("a.gbr");
    Undo_Store(1, false);
    // The block must hold at both levels: the query says no, and a direct call does nothing
    // either, so the record stays available for when the program has ended.
    GetUndoHooks().isGProgramActive = [] { return true; };
    EXPECT_FALSE(IsPossible_Undo_Undo());
    EXPECT_FALSE(Undo_Undo());
    EXPECT_EQ(dwUndoCount, 1);
    EXPECT_EQ(dwRedoCount, 0);
}

// The snapshot covers only the selected placements. The unselected one is expected back as the
// same object, while the deleted ones are rebuilt and can be recognised by id alone.
TEST_F(UndoRedo, DeletedPlacementsComeBackFromTheSelectedSnapshot) {
    CNCObj* keep = AddGerber("a.gbr");
    CNCObj* x = AddGerber("b.gbr", 0.06);
    CNCObj* y = AddClone(x);
    keep->PosX = 1234;
    x->Selected = y->Selected = 1;
    // Copied now because x and y must not be read once the delete has run.
    const int32_t ids[2] = {x->ObjectID, y->ObjectID};
    ASSERT_TRUE(FormCNC_DeleteSelectedObjects(false, true));
    ASSERT_EQ(cncObjs_Items, 1);
    ASSERT_EQ(dwUndoCount, 1);
    EXPECT_EQ(lpUndoRecords[0]->Kind, 8);
    ASSERT_TRUE(Undo_Undo());
    ASSERT_EQ(cncObjs_Items, 3);
    EXPECT_EQ(lpCNCObjs[0], keep);
    EXPECT_DOUBLE_EQ(keep->PosX, 1234);
    EXPECT_EQ(lpCNCObjs[1]->ObjectID, ids[0]);
    EXPECT_EQ(lpCNCObjs[2]->ObjectID, ids[1]);
    // x and y shared a content before the delete, and the rebuilt pair has to share one again.
    EXPECT_EQ(lpCNCObjs[1]->Content, lpCNCObjs[2]->Content);
}

TEST_F(UndoRedo, ImportUndoneAndRedoneKeepsIdsAndContents) {
    CNCObj* stay = AddGerber("a.gbr");
    CNCObject* stayContent = stay->Content;
    // Stored before the import, the record does not name the new placement, so undoing removes it.
    // Positions alone could not bring it back, which is why the redo record has to be a whole
    // snapshot.
    ASSERT_TRUE(Undo_Store(2, false)); // positions only
    CNCObj* imported = AddGerber("b.gbr", 0.06);
    const int32_t id = imported->ObjectID;
    ASSERT_TRUE(Undo_Undo());
    ASSERT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(lpCNCObjs[0], stay);
    ASSERT_EQ(dwRedoCount, 1);
    EXPECT_EQ(lpRedoRecords[0]->Kind, 4); // folded: whole snapshot
    ASSERT_TRUE(Redo_Redo());
    ASSERT_EQ(cncObjs_Items, 2);
    EXPECT_EQ(lpCNCObjs[0]->Content, stayContent); // matched, not reloaded
    EXPECT_EQ(lpCNCObjs[1]->ObjectID, id);
}

// Only the newer record's snapshot file is removed, yet the intact older record must go too. It
// describes a step before a state that could not be reached.
TEST_F(UndoRedo, AFailedApplyEmptiesBothStores) {
    AddGerber("a.gbr");
    ASSERT_TRUE(Undo_Store(4, false));
    ASSERT_TRUE(Undo_Store(4, false));
    ::unlink(lpUndoRecords[1]->SnapshotPath);
    EXPECT_FALSE(Undo_Undo());
    EXPECT_EQ(dwUndoCount, 0);
    EXPECT_EQ(dwRedoCount, 0);
}

TEST_F(UndoRedo, APartlyLoadedSnapshotTakesBackWhatItAddedAndFails) {
    CNCObj* a = AddGerber("a.gbr");
    CNCObj* b = AddGerber("b.gbr", 0.06);
    ASSERT_TRUE(Undo_Store(4, false));
    // Damage the snapshot behind its first placement record.
    const std::string snapshot = lpUndoRecords[0]->SnapshotPath;
    std::string bytes = FilesSandbox::Read(snapshot);
    const auto fields = WalkFields(bytes);
    int placements = 0;
    // The cut falls 3 bytes before the end of the second placement: a record at offset 200 with
    // length 100 would leave 297 bytes. The first placement still loads, so there is something to
    // take back. The field list was made earlier and is not affected by the resize.
    for (const auto& f : fields)
        if (f.tag == kTagPlacement && ++placements == 2)
            bytes.resize(f.offset + f.length - 3);
    ASSERT_EQ(placements, 2);
    FilesSandbox::Write(snapshot, bytes);
    // State changed after the store, so that a desk left as it was can be told from one restored
    // from the snapshot.
    a->PosX = 4321;
    a->Selected = 0;
    b->Selected = 1;
    EXPECT_FALSE(Undo_Undo());
    ASSERT_EQ(cncObjs_Items, 2);
    EXPECT_EQ(lpCNCObjs[0], a);
    EXPECT_EQ(lpCNCObjs[1], b);
    EXPECT_DOUBLE_EQ(a->PosX, 4321);
    EXPECT_EQ(a->Selected, 0);
    EXPECT_EQ(b->Selected, 1);
    EXPECT_EQ(dwUndoCount, 0);
}

} // namespace

namespace {

// Three points, (0.1, 0.2), (0.6, 0.2) and (0.6, 0.45), span 0.5 by 0.25 inches. The path is 0.5 +
// 0.25 = 0.75 inches long, the 750 thousandths checked after loading.
const char* kTinyDrawing = "U\r\nX0.10000Y0.20000\r\nX0.60000Y0.20000\r\nX0.60000Y0.45000\r\n";

// The desk size is a global that the centring reads, so it is fixed at 10 by 8 inches for these
// tests and put back afterwards.
class DrawingPlacement : public ProjectRecords {
protected:
    void SetUp() override {
        ProjectRecords::SetUp();
        savedWidth_ = DeskWidth_in;
        savedHeight_ = DeskHeight_in;
        DeskWidth_in = 10;
        DeskHeight_in = 8;
        ::DIS.ToolWidth = 8;
    }
    void TearDown() override {
        DeskWidth_in = savedWidth_;
        DeskHeight_in = savedHeight_;
        ProjectRecords::TearDown();
    }
    double savedWidth_ = 0, savedHeight_ = 0;
};

TEST_F(DrawingPlacement, WithoutAPositionItIsCentredBelowBothDeskMargins) {
    const std::string path = Write("logo.pnc", kTinyDrawing);
    CNCObj* obj = AddPNCObject(path.c_str(), kUnsetPosition, kUnsetPosition, 1);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->ObjectType, 8);
    EXPECT_EQ(obj->Layer, 1);
    // 0.5 x 0.25 in with a tool width of margin on each side.
    EXPECT_DOUBLE_EQ(obj->Content->GetWidth(), 516);
    EXPECT_DOUBLE_EQ(obj->Content->GetHeight(), 266);
    const double margins = (ViewTopDeskOffsetInch() + ViewBottomDeskOffsetInch()) * 1000;
    // Positions are in thousandths of an inch. Across, the centre is (10000 - 516) / 2 = 4742;
    // down, it is (8000 - 266) / 2 = 3867 plus both margins.
    EXPECT_DOUBLE_EQ(obj->PosX, 0.5 * (10000 - 516));
    EXPECT_DOUBLE_EQ(obj->PosY, 0.5 * (8000 - 266) + margins);
    // A given position is taken in inches, never below 0.
    CNCObj* at = AddPNCObject_Ex(path.c_str(), 1.5, -2, 0);
    ASSERT_NE(at, nullptr);
    EXPECT_DOUBLE_EQ(at->PosX, 1500);
    EXPECT_DOUBLE_EQ(at->PosY, 0);
    // A file that is not a drawing adds nothing and says why.
    const TPNCClass* why = nullptr;
    const std::string bad = Write("bad.pnc", "MX\n");
    EXPECT_EQ(AddPNCObject(bad.c_str(), kUnsetPosition, kUnsetPosition, 0, &why), nullptr);
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why->Failure).find("\"M\""), std::string::npos);
    EXPECT_EQ(cncObjs_Items, 2);
}

TEST_F(DrawingPlacement, SavesAndLoadsWithItsBoundsAndPosition) {
    const std::string path = Write("logo.pnc", kTinyDrawing);
    CNCObj* obj = AddPNCObject_Ex(path.c_str(), 2, 3, 0);
    ASSERT_NE(obj, nullptr);
    // Copied before the save, because reopening deletes the object they come from.
    const double minX = obj->VectorMinX, maxY = obj->VectorMaxY;
    const double posX = obj->VectorPosX;
    EXPECT_DOUBLE_EQ(minX, 0.1);
    // The vector bounds have Y turned over: 0.2 to 0.45 in the drawing becomes -0.45 to -0.2, so
    // the largest Y comes from the smallest one in the file.
    EXPECT_DOUBLE_EQ(maxY, -0.2);
    ASSERT_TRUE(SaveAndReopen("drawing.MDJ"));
    ASSERT_EQ(cncObjs_Items, 1);
    const CNCObj* back = lpCNCObjs[0];
    EXPECT_EQ(back->ObjectType, 8);
    EXPECT_DOUBLE_EQ(back->PosX, 2000);
    EXPECT_DOUBLE_EQ(back->PosY, 3000);
    EXPECT_DOUBLE_EQ(back->VectorMinX, minX);
    EXPECT_DOUBLE_EQ(back->VectorMaxY, maxY);
    EXPECT_DOUBLE_EQ(back->VectorPosX, posX);
    ASSERT_NE(back->Content->PNCClass, nullptr);
    EXPECT_EQ(back->Content->PNCClass->PolylineCount(), 1);
    EXPECT_NEAR(back->Content->Vector1->CalcPathLength(), 750, 1e-9);
}

} // namespace
