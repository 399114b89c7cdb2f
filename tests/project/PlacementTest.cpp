// Placements, the object table, groups and placement geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

#include "gerber/Drill.h"
#include "project/CNCObjGroup.h"
#include "tests/project/ContentFixture.h"

namespace {

using meridal::test::ContentTest;
using meridal::test::PadsGerber;

// Exercises placements through the global table, where lpCNCObjs holds the pointers and
// cncObjs_Items the count. The Add helper creates a CNCObj, optionally from a source whose content
// it then shares, and registers it, so later calls can delete it, group it or run into the table
// limit. The geometry tests set image sizes directly on the content and compare rectangles worked
// out by hand. The group tests build on the same fixture with one group nested in another, and
// follow levels, the group registry and table counts through ungrouping, deleting and cloning.
class PlacementTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // The hooks are global, so the installed set is kept aside and replaced by an empty one;
        // the tests then run with no job hook in place.
        saved_ = meridal::ContentJobHooks();
        meridal::ContentJobHooks() = {};
        // The rectangle tests rely on this value: at their scale of 1000 units it appears as a
        // margin of 250 on each side.
        SafeBorder = 0.25;
    }
    void TearDown() override {
        // The table is emptied while the hooks are still blank, so removing the placements cannot
        // call into the restored ones. The base fixture is torn down last.
        UnInstallCNCObjs();
        meridal::ContentJobHooks() = saved_;
        ContentTest::TearDown();
    }
    // A null source gives a placement with a content of its own, while a non-null one shares the
    // source's content. A failed registration is recorded but does not stop the helper, so the
    // pointer comes back either way.
    CNCObj* Add(CNCObj* source = nullptr) {
        auto* obj = new CNCObj(source);
        EXPECT_TRUE(AddCNCObj(obj));
        return obj;
    }
    meridal::CONTENT_JOB_HOOKS saved_;
};

TEST_F(PlacementTest, TableHolds8192AndMovesUpAfterADelete) {
    CNCObj* first = Add();
    // Counting starts at 1 because the first placement is already in the table: 1 + 8191 = 8192.
    for (int i = 1; i < kMaxCNCObjs; ++i)
        Add(first); // shared content keeps this cheap
    ASSERT_EQ(cncObjs_Items, kMaxCNCObjs);
    CNCObj* second = lpCNCObjs[1];
    // The refused placement stays with the caller, which is why the same pointer can be offered
    // again once a slot is free.
    auto* extra = new CNCObj(first);
    EXPECT_FALSE(AddCNCObj(extra));
    EXPECT_EQ(cncObjs_Items, kMaxCNCObjs);
    // A refused add must leave the slot just past the limit null as well as the count unchanged.
    EXPECT_EQ(lpCNCObjs[kMaxCNCObjs], nullptr);
    // Deleting index 0 moves the later pointers down by one, so the former index 1 is now at 0 and
    // the last slot becomes null. Indexes held across a delete therefore no longer name the same
    // placement.
    ASSERT_TRUE(DelCNCObj(0, false));
    EXPECT_EQ(lpCNCObjs[0], second);
    EXPECT_EQ(lpCNCObjs[kMaxCNCObjs - 1], nullptr);
    EXPECT_TRUE(AddCNCObj(extra));
    EXPECT_EQ(cncObjs_Items, kMaxCNCObjs);
}

TEST_F(PlacementTest, CopySharesContentAndTakesPositionNotState) {
    CNCObj* a = Add();
    // The source gets values that differ from what a fresh placement has, so a field that was
    // copied can be told from one that was reset.
    std::snprintf(a->FileName, sizeof a->FileName, "top.gbr");
    a->PosX = 12;
    a->PosY = 34;
    a->SetLayer(1);
    a->SetObjectType(2);
    a->SetObjectSubType(1);
    a->Angle = 0.5;
    a->RotCenterX = 7;
    a->RotCenterY = 8;
    a->VectorMinX = 1;
    a->VectorMaxX = 2;
    a->VectorMinY = 3;
    a->VectorMaxY = 4;
    a->Visible = 0;
    a->Selected = 1;
    a->GroupLevel = 3;
    CNCObj* b = Add(a);
    EXPECT_EQ(b->Content, a->Content);
    EXPECT_FALSE(a->IsSingle());
    EXPECT_FALSE(b->IsSingle());
    // Sharing the content does not share the identity: the copy has its own ObjectID.
    EXPECT_NE(b->ObjectID, a->ObjectID);
    EXPECT_STREQ(b->FileName, "top.gbr");
    EXPECT_EQ(b->PosX, 12);
    EXPECT_EQ(b->PosY, 34);
    EXPECT_EQ(b->Layer, 1);
    EXPECT_EQ(b->ObjectType, 2);
    EXPECT_EQ(b->Angle, 0.5);
    EXPECT_EQ(b->RotCenterX, 7);
    EXPECT_EQ(b->RotCenterY, 8);
    EXPECT_EQ(b->VectorMinX, 1);
    EXPECT_EQ(b->VectorMaxY, 4);
    // From here on the fields are state, and the copy starts afresh: visible although the source
    // is hidden, unselected, at group level 0 instead of 3, and with subtype 0 instead of 1.
    EXPECT_EQ(b->Visible, 1);
    EXPECT_EQ(b->Selected, 0);
    EXPECT_EQ(b->GroupLevel, 0);
    EXPECT_EQ(b->ObjectSubType, 0);
    EXPECT_EQ(b->IsNew, 1);
    // Deleting one sharer only drops its reference. The content must outlive it, with a count of 1
    // for the copy that remains.
    ASSERT_TRUE(DelCNCObj(a, false));
    EXPECT_TRUE(b->IsSingle());
    EXPECT_EQ(b->Content->RefCount, 1);
}

TEST_F(PlacementTest, DeletingTheCurrentPlacementClearsThePointer) {
    CNCObj* a = Add();
    CNCObj* b = Add();
    lpCurrentCNCObj = b;
    // After this delete b has moved to index 0, so the later delete by index hits the current
    // placement and must clear the pointer, which would otherwise dangle.
    ASSERT_TRUE(DelCNCObj(a, false));
    EXPECT_EQ(lpCurrentCNCObj, b);
    ASSERT_TRUE(DelCNCObj(0, false));
    EXPECT_EQ(lpCurrentCNCObj, nullptr);
    EXPECT_FALSE(DelCNCObj(nullptr, false));
    EXPECT_FALSE(DelCNCObj(5, false));
}

TEST_F(PlacementTest, TableChangesCountAsUnsavedChanges) {
    ProjectChanged = 0;
    CNCObj* a = Add();
    EXPECT_EQ(ProjectChanged, 1);
    // The count follows the attempt and not its outcome: the add made it 1, and this failed delete
    // makes it 2.
    EXPECT_FALSE(DelCNCObj(3, false)); // outside, but the table is not empty
    EXPECT_EQ(ProjectChanged, 2);
    ASSERT_TRUE(DelCNCObj(a, false));
    // Only a lower bound is checked, so a successful delete may count more than once. The exact
    // value is then taken as the base for the empty-table case.
    EXPECT_GE(ProjectChanged, 3);
    const int32_t was = ProjectChanged;
    EXPECT_FALSE(DelCNCObj(0, false)); // empty table: nothing counted
    EXPECT_EQ(ProjectChanged, was);
}

TEST_F(PlacementTest, SharedContentIsLoadedOncePerSession) {
    const std::string path = Write("pads.gbr", PadsGerber(0.06, {{0.5, 0.5}}));
    CNCObj* a = Add();
    ASSERT_TRUE(a->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0));
    EXPECT_EQ(a->ObjectType, 2);
    EXPECT_STREQ(a->FileName, path.c_str());
    CNCObj* b = Add(a);
    // With the file gone, the second load can succeed only by reusing what the shared content
    // already holds for this session.
    std::remove(path.c_str());
    EXPECT_TRUE(b->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0));
    EXPECT_NE(b->Content->Vector1, nullptr);
    // A new session reads again, and the file is gone.
    ++global_unique_session_id;
    EXPECT_FALSE(b->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0));
}

TEST_F(PlacementTest, ForwardersGiveNeutralValuesWithoutContent) {
    CNCObj obj;
    // The pointer is kept so that it can be put back at the end; otherwise nothing would refer to
    // the content any more once obj goes out of scope.
    CNCObject* content = obj.Content;
    obj.Content = nullptr;
    RUBOUT_RECT r{0, 0, 1, 1};
    tagRECT screen{};
    DOUBLE_RECT desk{};
    DOUBLE_MINMAX_STRUCT acc{};
    CNCOBJECT_POSITION pos{};
    int n = 7;
    EXPECT_EQ(obj.GetToolPathLenght(0, false), 0);
    EXPECT_FALSE(obj.AddRubout(&r));
    EXPECT_FALSE(obj.ResetRubout());
    EXPECT_FALSE(obj.ClearRubout());
    EXPECT_FALSE(obj.DeleteRuboutRect(0));
    EXPECT_FALSE(obj.GetRuboutRect(0, &screen));
    EXPECT_EQ(obj.GetRuboutItems(), 0);
    EXPECT_EQ(obj.GetConflicts_Pro(n), 0);
    EXPECT_FALSE(obj.IsConflicts_Pro());
    EXPECT_FALSE(obj.IsStencil());
    // The two ids have different neutral values: this one is -1 converted to unsigned long, its
    // largest value, while the rubout rectangle id is 0.
    EXPECT_EQ(obj.get_unique_count_id(), static_cast<unsigned long>(-1));
    EXPECT_EQ(obj.get_session_rubout_rect_id(), 0u);
    EXPECT_FALSE(obj.LoadGerber("x.gbr", 0, 2, false, false, false, false, 0));
    EXPECT_FALSE(obj.GetRect_Ex(&desk, false));
    EXPECT_FALSE(obj.GetScreenRect_Ex(screen, 0, 0, false));
    EXPECT_FALSE(obj.GetDimensions(&acc));
    EXPECT_FALSE(obj.Draw(nullptr));
    EXPECT_EQ(obj.GetWidth(), 0);
    EXPECT_EQ(obj.GetgSmallBitMap(), nullptr);
    // Storing a position still succeeds without content, and a ContentID of 0 marks that there was
    // none.
    EXPECT_TRUE(obj.StorePosition(&pos));
    EXPECT_EQ(pos.ContentID, 0);
    obj.Content = content;
}

TEST_F(PlacementTest, RuboutOfASpecialObjectIsRefused) {
    CNCObj* a = Add();
    RUBOUT_RECT r{0, 0, 1, 1};
    ProjectChanged = 0;
    a->SetSpecialObject(1);
    EXPECT_FALSE(a->AddRubout(&r));
    // A refused rubout must not mark the project as changed.
    EXPECT_EQ(ProjectChanged, 0);
    a->SetSpecialObject(0);
    EXPECT_TRUE(a->AddRubout(&r));
    EXPECT_EQ(a->GetRuboutItems(), 1);
    EXPECT_TRUE(a->DeleteRuboutRect(0));
    EXPECT_EQ(a->GetRuboutItems(), 0);
}

// --- placement geometry

TEST_F(PlacementTest, DeskRectangleOfAPlainImageHasTheSafeBorder) {
    CNCObj* a = Add();
    a->Content->ImageWidth = 100;
    a->Content->ImageHeight = 50;
    a->SetPos(1000, 2000, false);
    a->SetDIS(nullptr);
    DOUBLE_RECT r{};
    ASSERT_TRUE(a->GetRect_Ex(&r, false));
    // With the position at 1000, 2000, a size of 100 by 50 and a margin of 250, the rectangle runs
    // from 750 to 1350 across and from 1750 to 2300 down.
    EXPECT_DOUBLE_EQ(r.left, a->OffsetX - 250);
    EXPECT_DOUBLE_EQ(r.top, a->OffsetY - 250);
    EXPECT_DOUBLE_EQ(r.right, a->OffsetX + 350);
    EXPECT_DOUBLE_EQ(r.bottom, a->OffsetY + 300);
    EXPECT_EQ(a->OffsetX, 1000);
    // A special object has no margin.
    a->SetSpecialObject(1);
    ASSERT_TRUE(a->GetRect_Ex(&r, false));
    EXPECT_DOUBLE_EQ(r.left, 1000);
    EXPECT_DOUBLE_EQ(r.right, 1100);
    // The screen rectangle follows zoom, screen origin and scroll.
    a->SetSpecialObject(0);
    a->DIS.ZoomX = a->DIS.ZoomY = 0.5;
    a->DIS.ScreenLeft = 10;
    a->DIS.ScrollX = 4;
    tagRECT s{};
    ASSERT_TRUE(a->GetScreenRect_Ex(s, 2, 3, false));
    // The desk edges are scaled first and shifted afterwards: 750 * 0.5 = 375, plus screen origin
    // 10 and scroll 4, less the extra margin 2, gives 387. Vertically only the zoom and the margin
    // of 3 apply, because the test sets no vertical origin or scroll.
    EXPECT_EQ(s.left, 375 + 14 - 2);
    EXPECT_EQ(s.right, 675 + 14 + 2);
    EXPECT_EQ(s.top, 875 - 3);
    EXPECT_EQ(s.bottom, 1150 + 3);
}

// A copy moved or zoomed while the shared content is calculated keeps the
// change to itself (the calculation replaces the content's layers on other
// threads) and hands it to the content once the calculation is over.
TEST_F(PlacementTest, CopyOfACalculatingContentKeepsItsPlaceUntilTheEnd) {
    CNCObj* a = Add();
    a->Content->ImageWidth = 100;
    a->Content->ImageHeight = 50;
    a->SetPos(1000, 2000, false);
    CNCObj* b = Add(a);
    // The running flag belongs to the content, so setting it once makes both placements that share
    // it report a calculation.
    a->Content->CalcRunning.store(1);
    EXPECT_TRUE(a->ContentCalculating());
    EXPECT_TRUE(b->ContentCalculating());
    b->SetPos(3000, 4000, false);
    DRAW_INFO_STRUCT view = b->DIS;
    view.ZoomX = view.ZoomY = 0.5;
    b->SetDIS(&view);
    EXPECT_EQ(b->PosX, 3000);
    EXPECT_EQ(b->DIS.ZoomX, 0.5);
    // The copy shows its new place at once, while the content still has the position set before
    // the calculation began.
    EXPECT_EQ(a->Content->PosX, 1000);
    EXPECT_EQ(a->Content->PosY, 2000);
    EXPECT_NE(a->Content->DIS.ZoomX, 0.5);
    a->Content->CalcRunning.store(0);
    EXPECT_FALSE(b->ContentCalculating());
    // Clearing the flag alone hands nothing over; this call does. The null view brings no new
    // settings, so the 0.5 zoom that reaches the content is the one b kept.
    b->SetDIS(nullptr);
    EXPECT_EQ(a->Content->PosX, 3000);
    EXPECT_EQ(a->Content->PosY, 4000);
    EXPECT_EQ(a->Content->DIS.ZoomX, 0.5);
    EXPECT_EQ(b->OffsetX, 3000);
}

// Sizes come from file data: a content size beyond what an int holds, or not
// a number, gives the placement a saturated size, never an undefined one.
TEST_F(PlacementTest, ContentSizesBeyondAnIntSaturate) {
    CNCObj* a = Add();
    a->Content->Drill = new TDrill("sizes.drl", 0);
    a->Content->DIS.DPI = 1000;
    double* e = a->Content->Drill->Extents;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double maxX, maxY;
        int width, height;
    } const cases[] = {
        {1.0, 0.5, 2000, 1000}, // each extent counts twice, at 1000 dots per inch
        {1e300, -1e300, INT_MAX, INT_MIN},
        {-4.8e282, 5e30, INT_MIN, INT_MAX},
        {nan, nan, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.maxX);
        // The eight extents are cleared for each case so that no value from the previous one takes
        // part in the size.
        std::fill(e, e + 8, 0.0);
        e[1] = k.maxX;
        e[3] = k.maxY;
        // The first case gives 1.0 * 2 * 1000 = 2000. In C++ converting a double outside the int
        // range, or a NaN, to int is undefined, so the limits have to be applied before the
        // conversion.
        EXPECT_EQ(a->GetWidth(), k.width);
        EXPECT_EQ(a->GetHeight(), k.height);
    }
}

TEST_F(PlacementTest, RotationThereAndBackAndAQuarterTurn) {
    CNCObj* a = Add();
    a->PosX = 100;
    a->PosY = 0;
    a->RotCenterX = 5;
    // A positive quarter turn about the origin takes (100, 0) to (0, -100), which fixes the sign
    // convention. The previous rotation centre of 5 is reset to 0, and the centre passed in is
    // remembered in LastCenterX.
    ASSERT_TRUE(a->Rotate(std::numbers::pi / 2, 0, 0));
    EXPECT_NEAR(a->PosX, 0, 1e-9);
    EXPECT_NEAR(a->PosY, -100, 1e-9);
    EXPECT_EQ(a->RotCenterX, 0);
    EXPECT_EQ(a->LastCenterX, 0);
    a->PosX = 321;
    a->PosY = 654;
    const double angle = a->Angle;
    // Turning there and back about the same centre must cancel out in both position and angle. The
    // comparisons allow a small tolerance because sine and cosine round.
    a->Rotate(0.3, 40, 50);
    a->Rotate(-0.3, 40, 50);
    EXPECT_NEAR(a->PosX, 321, 1e-9);
    EXPECT_NEAR(a->PosY, 654, 1e-9);
    EXPECT_NEAR(a->Angle, angle, 1e-12);
    EXPECT_EQ(a->RotCenterX, 0);
    EXPECT_EQ(a->RotCenterY, 0);
    EXPECT_EQ(a->LastCenterX, 40);
}

TEST_F(PlacementTest, StoreAndRestorePosition) {
    CNCObj* a = Add();
    a->PosX = 10;
    a->PosY = 20;
    a->Angle = 0.25;
    CNCOBJECT_POSITION saved{};
    ASSERT_TRUE(a->StorePosition(&saved));
    EXPECT_EQ(saved.Valid, 1);
    EXPECT_EQ(saved.ObjectID, a->ObjectID);
    EXPECT_EQ(saved.ContentID, a->Content->ContentID);
    a->PosX = 99;
    a->Visible = 0;
    CNCOBJECT_POSITION invalid{};
    // A zeroed record has Valid at 0 and is refused before anything is written, so PosX keeps its
    // 99.
    EXPECT_FALSE(a->RestorePosition(&invalid, false));
    EXPECT_EQ(a->PosX, 99);
    ASSERT_TRUE(a->RestorePosition(&saved, true));
    EXPECT_EQ(a->PosX, 10);
    EXPECT_EQ(a->Angle, 0.25);
    EXPECT_EQ(a->Visible, 1);
}

TEST_F(PlacementTest, ExtentsOfALoadedLayerInMachineInches) {
    const std::string path = Write("pads.gbr", PadsGerber(0.05, {{1.0, 1.0}, {2.0, 1.5}}));
    CNCObj* a = Add();
    ASSERT_TRUE(a->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0));
    a->SetDIS(&::DIS);
    DOUBLE_MINMAX_STRUCT acc{};
    ASSERT_TRUE(a->GetDimensions(&acc));
    // The image frame spans the pads plus the converter's border.
    EXPECT_GT(acc.MaxX - acc.MinX, 1000);
    EXPECT_GT(acc.MaxY - acc.MinY, 500);
    DOUBLE_MINMAX_STRUCT in{}, out{};
    EXPECT_FALSE(a->GetDMMS(&in, &out)); // invalid input
}

// --- groups

class GroupTest : public PlacementTest {
protected:
    void SetUp() override {
        PlacementTest::SetUp();
        p1 = Add();
        p2 = Add();
        p3 = Add();
        g = new CNCObjGroup(0);
        // The inner group is filled before it goes into h, so nesting it has to push its existing
        // members one level deeper; p1 and p2 end at level 2.
        ASSERT_TRUE(g->AddObject(p1));
        ASSERT_TRUE(g->AddObject(p2));
        h = new CNCObjGroup(0);
        ASSERT_TRUE(h->AddGroup(g));
        ASSERT_TRUE(h->AddObject(p3));
    }
    CNCObj *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
    CNCObjGroup *g = nullptr, *h = nullptr;
};

TEST_F(GroupTest, LevelsOfNestedGroups) {
    EXPECT_EQ(h->Level, 0);
    EXPECT_EQ(g->Level, 1);
    EXPECT_EQ(p1->GroupLevel, 2);
    EXPECT_EQ(p2->GroupLevel, 2);
    EXPECT_EQ(p3->GroupLevel, 1);
    // Items counts placements through nested groups: p1, p2 and p3 make 3, although h has only two
    // direct members.
    EXPECT_EQ(h->Items(), 3);
    EXPECT_EQ(GetArrayGroupCount(), 2);
    // A group may not contain itself, as walks through nested groups would then never end.
    EXPECT_FALSE(h->AddGroup(h));
    // The search returns the outermost group, so p1 gives h although it sits in g.
    EXPECT_EQ(FindGroupFromObject(p1), h);
    EXPECT_EQ(FindGroupFromObject(p3), h);
}

TEST_F(GroupTest, UngroupingRaisesTheNestedGroup) {
    // Dissolving the outer group lifts what it held by one level: g goes from 1 to 0, p1 from 2 to
    // 1 and p3 from 1 to 0. p3 then belongs to no group.
    ASSERT_TRUE(UnGroupGroup(h));
    EXPECT_EQ(g->Level, 0);
    EXPECT_EQ(p1->GroupLevel, 1);
    EXPECT_EQ(p2->GroupLevel, 1);
    EXPECT_EQ(p3->GroupLevel, 0);
    EXPECT_EQ(GetArrayGroupCount(), 1);
    EXPECT_EQ(GetArrayGroup(0), g);
    EXPECT_EQ(FindGroupFromObject(p1), g);
    EXPECT_EQ(FindGroupFromObject(p3), nullptr);
    EXPECT_FALSE(UnGroupGroup(nullptr));
}

TEST_F(GroupTest, DeletingMembersTakesThemOutOfTheTable) {
    EXPECT_TRUE(g->DeleteItem(kGroupItemObject, p1));
    EXPECT_EQ(cncObjs_Items, 2);
    // The outer count drops too, because it is taken through the nested group.
    EXPECT_EQ(h->Items(), 2);
    EXPECT_TRUE(h->DeleteItem(kGroupItemObject, p3));
    EXPECT_FALSE(h->DeleteItem(kGroupItemObject, p3));
    EXPECT_EQ(cncObjs_Items, 1);
    // A nested placement through the registry.
    DelCNCObjFromGroup(p2);
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(h->Items(), 0);
    // An ungrouped placement goes from the table alone.
    CNCObj* lone = Add();
    DelCNCObjFromGroup(lone);
    EXPECT_EQ(cncObjs_Items, 0);
}

TEST_F(GroupTest, DeleteRemovesEverythingButTheGroup) {
    h->Delete();
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(h->ItemList, nullptr);
    EXPECT_EQ(h->Items(), 0);
    EXPECT_EQ(GetArrayGroupCount(), 1); // g was freed, h stays registered
    // The rectangle starts with non-zero values to show that the failing call clears it instead of
    // leaving old coordinates behind.
    DOUBLE_RECT r{1, 2, 3, 4};
    EXPECT_FALSE(h->GetRect_Ex(r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 0);
    delete h;
    EXPECT_EQ(GetArrayGroupCount(), 0);
}

TEST_F(GroupTest, CloneCopiesLevelsAndSharesContents) {
    CNCObjGroup* c = CNCObjGroupClone(h);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cncObjs_Items, 6);
    EXPECT_EQ(c->Level, 0);
    EXPECT_EQ(c->Items(), 3);
    // The nested group is cloned as well, so the registry grows from 2 to 4, while the three new
    // placements bring the table to 6.
    EXPECT_EQ(GetArrayGroupCount(), 4);
    CNCOBJGROUP_ITEM first{}, second{};
    ASSERT_TRUE(c->GetItem(0, &first));
    ASSERT_TRUE(c->GetItem(1, &second));
    // The kind is checked before the cast, since the member pointer itself does not tell a group
    // from a placement.
    ASSERT_EQ(first.Kind, kGroupItemGroup);
    auto* gc = static_cast<CNCObjGroup*>(first.Member);
    EXPECT_EQ(gc->Level, 1);
    CNCOBJGROUP_ITEM inner{};
    ASSERT_TRUE(gc->GetItem(0, &inner));
    auto* p1c = static_cast<CNCObj*>(inner.Member);
    EXPECT_EQ(p1c->GroupLevel, 2);
    EXPECT_EQ(p1c->Content, p1->Content);
    auto* p3c = static_cast<CNCObj*>(second.Member);
    EXPECT_EQ(p3c->GroupLevel, 1);
    EXPECT_EQ(p3c->Content, p3->Content);
    EXPECT_EQ(FindGroupFromObject(p1c), c);
}

TEST_F(GroupTest, CloneThatDoesNotFitIsAbandoned) {
    // Two slots are left free while the clone needs three, so it runs out partway and must take
    // back what it has already added.
    while (cncObjs_Items < kMaxCNCObjs - 2)
        Add(p1);
    const int32_t groups = GetArrayGroupCount();
    EXPECT_EQ(CNCObjGroupClone(h), nullptr);
    EXPECT_EQ(cncObjs_Items, kMaxCNCObjs - 2);
    EXPECT_EQ(GetArrayGroupCount(), groups);
    // Of the 8190 placements, p2 and p3 have contents of their own, which leaves 8188 references
    // to p1's content. A copy left over from the abandoned clone would raise this number.
    EXPECT_EQ(p1->Content->RefCount, kMaxCNCObjs - 2 - 2);
}

TEST_F(GroupTest, MoveRotateSelectAndRectangles) {
    for (CNCObj* p : {p1, p2, p3}) {
        p->Content->ImageWidth = 100;
        p->Content->ImageHeight = 100;
    }
    p1->SetPos(0, 0, false);
    p2->SetPos(1000, 0, false);
    p3->SetPos(0, 2000, false);
    // The move reaches nested members and keeps their distances: p2 goes from 1000 to 1010 across,
    // p3 from 2000 to 2020 down.
    ASSERT_TRUE(h->SetPos(10, 20));
    EXPECT_EQ(p2->PosX, 1010);
    EXPECT_EQ(p3->PosY, 2020);
    DOUBLE_RECT r{};
    ASSERT_TRUE(h->GetRect_Ex(r));
    // The result is the union of the members' rectangles. The right edge comes from p2, 1010 + 100
    // + 250 = 1360, and the bottom from p3, 2020 + 100 + 250 = 2370.
    EXPECT_DOUBLE_EQ(r.left, 10 - 250);
    EXPECT_DOUBLE_EQ(r.right, 1010 + 350);
    EXPECT_DOUBLE_EQ(r.bottom, 2020 + 350);
    ASSERT_TRUE(h->SetSelected(true));
    EXPECT_EQ(p1->Selected, 1);
    EXPECT_EQ(g->Selected, 1);
    tagRECT s{};
    int selected = 0;
    ASSERT_TRUE(h->GetScreenRect(s, 0, 0, selected));
    // The last argument returns how many placements are selected, including the two in the nested
    // group.
    EXPECT_EQ(selected, 3);
    EXPECT_TRUE(ClearSelectedGroupObjects());
    EXPECT_EQ(p3->Selected, 0);
    ASSERT_TRUE(h->Rotate(std::numbers::pi, 0, 0));
    EXPECT_NEAR(p2->PosX, -1010, 1e-9);
    EXPECT_NEAR(p3->PosY, -2020, 1e-9);
    EXPECT_NEAR(p1->Angle, std::numbers::pi, 1e-12);
}

TEST_F(GroupTest, RuboutSearchesLookAtDirectMembers) {
    p3->SetObjectType(5);
    p1->SetObjectType(2);
    // The search covers the group that directly holds the given content, and that content itself
    // can be the match.
    EXPECT_EQ(FindMechanicalCNCObjectForRubout(p3->Content), p3->Content);
    // p1 sits in the nested group, which holds no outline.
    EXPECT_EQ(FindMechanicalCNCObjectForRubout(p1->Content), nullptr);
    p2->SetObjectType(9);
    EXPECT_EQ(FindRuboutRegionCNCObjectForRubout(p1->Content, 9), p2->Content);
    // A hidden member does not count as a region, even when its type matches.
    p2->Visible = 0;
    EXPECT_EQ(FindRuboutRegionCNCObjectForRubout(p1->Content, 9), nullptr);
}

} // namespace
