// The desk commands on placements as a whole: groups, drawing order, layer,
// deleting, centring on the desk or between registration pins, and the
// quarter turn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editing/DeskSelection.h"
#include "editing/ObjectCommands.h"
#include "settings/MachineSettings.h"
#include "project/Undo.h"
#include "tests/editing/DeskEditingFixture.h"
#include "tooltables/DrillToolTable.h"

namespace {

using meridal::REGISTRATION_PIN;

// Drives the desk's object commands against the global placement array lpCNCObjs and checks return
// values, positions, drawing order and group counts. Undo is installed for each test, so
// dwUndoCount shows which calls store a record and Undo_Undo can take them back. Whatever a
// command would ask of the rest of the program goes through ObjectEditHooks, which tests fill with
// small lambdas; popup texts are collected in messages. Extents come back in dots and are divided
// by DIS.DPI before they are compared with inches.
class ObjectCommandsTest : public meridal::test::DeskEditingTest {
protected:
    void SetUp() override {
        DeskEditingTest::SetUp();
        // The hooks are emptied before the popup handler is set; the other way round the handler
        // would be wiped.
        meridal::ObjectEditHooks() = {};
        meridal::ObjectEditHooks().popupMessage = [this](const std::string& t) {
            messages.push_back(t);
        };
        Install_Undo();
    }
    void TearDown() override {
        UnInstall_Undo();
        // The popup handler captures this fixture, so it must be gone before the fixture is
        // destroyed.
        meridal::ObjectEditHooks() = {};
        DeskEditingTest::TearDown();
    }
    // Copies the pointers, so an order taken here stays comparable after the array changes; the
    // placements themselves stay shared.
    static std::vector<CNCObj*> Order() {
        return std::vector<CNCObj*>(lpCNCObjs, lpCNCObjs + cncObjs_Items);
    }
    // The centre of the placements' extents, inches.
    static void Centre(double& x, double& y) {
        DOUBLE_MINMAX_STRUCT e;
        // ASSERT needs a void function, hence the reference results. A failure returns only from
        // this helper and leaves x and y as the caller set them.
        ASSERT_TRUE(GetObjectsDimensions(2, nullptr, nullptr, e));
        x = (e.MinX + e.MaxX) / 2 / ::DIS.DPI;
        y = (e.MinY + e.MaxY) / 2 / ::DIS.DPI;
    }
    std::vector<std::string> messages;
};

TEST_F(ObjectCommandsTest, GroupNeedsTwoAndUngroupTakesOneGroupPerClick) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(4000, 1000);
    CNCObj* c = Add(7000, 1000);
    CNCObj* d = Add(7000, 4000);
    // One placement: no group is left behind, but the record is stored.
    a->Selected = 1;
    const int32_t records = dwUndoCount;
    EXPECT_FALSE(GroupSelectedObjects());
    EXPECT_EQ(GetArrayGroupCount(), 0);
    EXPECT_EQ(a->GroupLevel, 0);
    EXPECT_EQ(dwUndoCount, records + 1);
    // Two groups, then a group of both (the groups nest).
    b->Selected = 1;
    // The first placement is still marked from the refused attempt, so marking b makes two.
    ASSERT_TRUE(GroupSelectedObjects());
    CNCObjGroup* ab = FindGroupFromObject(a);
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->Selected, 1);
    // Without this a and b would still be marked and would be taken into the second group as well.
    ClearSelectedObjects(false);
    c->Selected = d->Selected = 1;
    ASSERT_TRUE(GroupSelectedObjects());
    SelectAllObjects(false);
    ASSERT_TRUE(GroupSelectedObjects());
    // The lookup gives the outermost group: for a it was ab and is now the new one. Items counts
    // the four placements, not the two inner groups.
    CNCObjGroup* all = FindGroupFromObject(a);
    EXPECT_EQ(FindGroupFromObject(d), all);
    EXPECT_EQ(all->Items(), 4);
    // Each click dissolves one top-level group: first the outer one.
    ASSERT_TRUE(UngroupSelectedObjects());
    EXPECT_EQ(FindGroupFromObject(a), ab);
    EXPECT_NE(FindGroupFromObject(d), ab);
    ASSERT_TRUE(UngroupSelectedObjects());
    ASSERT_TRUE(UngroupSelectedObjects());
    EXPECT_EQ(GetArrayGroupCount(), 0);
    EXPECT_FALSE(UngroupSelectedObjects()); // its record is a no-op to undo
    // Undo brings back the last group dissolved.
    ASSERT_TRUE(Undo_Undo());
    // The first undo takes back the empty record of the refused click, the second the last real
    // ungrouping, so the count goes from 0 to 1.
    ASSERT_TRUE(Undo_Undo());
    EXPECT_EQ(GetArrayGroupCount(), 1);
}

TEST_F(ObjectCommandsTest, MoveCNCObjPlacesBeforeOrAfterItsTarget) {
    struct Case {
        int obj, target; // indices into the start order; target -1: null
        bool after;
        std::vector<int> expected;
    };
    // A null target stands for the first placement: moving 3 before it gives 3 0 1 2, after it 0 3
    // 1 2. For 0 after 2, taking 0 out leaves 1 2 3, and putting it back behind 2 gives 1 2 0 3.
    const Case cases[] = {
        {3, -1, false, {3, 0, 1, 2}}, {3, -1, true, {0, 3, 1, 2}}, {0, 2, true, {1, 2, 0, 3}},
        {0, 2, false, {1, 0, 2, 3}},  {2, 0, false, {2, 0, 1, 3}}, {1, 3, true, {0, 2, 3, 1}},
    };
    std::vector<CNCObj*> start;
    for (int i = 0; i < 4; ++i)
        start.push_back(Add(1000 + 2000 * i, 1000));
    for (const Case& c : cases) {
        // Each case starts from the original order. A move only permutes the pointers, so
        // overwriting the array loses no placement.
        std::copy(start.begin(), start.end(), lpCNCObjs);
        EXPECT_TRUE(MoveCNCObj(start[c.obj], c.target < 0 ? nullptr : start[c.target], c.after));
        std::vector<CNCObj*> expected;
        for (int i : c.expected)
            expected.push_back(start[i]);
        EXPECT_EQ(Order(), expected) << c.obj << " to " << c.target << (c.after ? " after" : "");
    }
    std::copy(start.begin(), start.end(), lpCNCObjs);
    // Never added to the desk, so it has no index to move from. A placement relative to itself is
    // refused too, and neither call may disturb the order.
    CNCObj outsider;
    EXPECT_FALSE(MoveCNCObj(&outsider, start[0], true));
    EXPECT_FALSE(MoveCNCObj(start[1], start[1], true));
    EXPECT_EQ(Order(), start);
}

TEST_F(ObjectCommandsTest, DeletingAMemberTakesItsGroupAndTheLastEmptiesTheDesk) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(4000, 1000);
    CNCObj* c = Add(7000, 1000);
    auto* g = new CNCObjGroup(0);
    g->AddObject(a);
    g->AddObject(b);
    int resets = 0;
    meridal::ObjectEditHooks().resetGCodeRotationXY = [&resets] {
        ++resets;
        return false;
    };
    a->Selected = 1; // only one member marked
    EXPECT_TRUE(DeleteSelectedObjects(true, true, false));
    EXPECT_EQ(Order(), std::vector<CNCObj*>{c});
    EXPECT_EQ(GetArrayGroupCount(), 0);
    // The reset belongs to emptying the desk; c is still there, so it must not have run yet.
    EXPECT_EQ(resets, 0);
    // Nothing selected: nothing goes.
    EXPECT_FALSE(DeleteSelectedObjects(true, true, false));
    meridal::ResetDrillToolTable();
    c->Selected = 1;
    EXPECT_TRUE(DeleteSelectedObjects(true, true, false));
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(resets, 1);
    // Once the desk is empty the project counts as unchanged, although a deletion has just been
    // made.
    EXPECT_EQ(ProjectChanged, 0);
    // One undo brings the last one back.
    ASSERT_TRUE(Undo_Undo());
    EXPECT_EQ(cncObjs_Items, 1);
}

TEST_F(ObjectCommandsTest, CentringUsesTheFirstPinPairWideEnoughOrTheDesk) {
    Add(1000, 1000);
    Add(3000, 2000);
    DOUBLE_MINMAX_STRUCT e;
    ASSERT_TRUE(GetObjectsDimensions(2, nullptr, nullptr, e));
    const double width = (e.MaxX - e.MinX) / ::DIS.DPI;
    ASSERT_GT(width, 1.0); // the pin at 2 cannot be the partner of the pin at 1
    ASSERT_LT(width, 5.0);
    const double midY = GetDeskHeight() / 2;
    struct Case {
        std::vector<double> pinsX;
        double centreX; // 0: the desk's centre
        bool warned;
    };
    // With pins at 1, 2 and 6 the gap of 1 is narrower than the placements, so 1 and 6 are taken
    // and the centre is (1 + 6) / 2 = 3.5.
    const Case cases[] = {
        {{}, 0, false},
        {{1, 6}, 3.5, false},
        {{1, 2, 6}, 3.5, true},
        {{1, 1.5}, 0, true}, // no pair wide enough: the desk, and the warning
        {{4}, 0, false},     // one pin is no pair
    };
    for (const Case& c : cases) {
        messages.clear();
        std::vector<REGISTRATION_PIN> pins;
        for (double x : c.pinsX)
            pins.push_back({x, midY});
        // The pins are captured by copy because the hook outlives this pass of the loop, while the
        // vector does not.
        meridal::ObjectEditHooks().registrationPins = [pins] { return pins; };
        const int32_t records = dwUndoCount;
        ASSERT_TRUE(CenterObjects(2, true, nullptr, nullptr));
        EXPECT_EQ(dwUndoCount, records + 1);
        double x = 0, y = 0;
        Centre(x, y);
        const double wantX = c.centreX ? c.centreX : GetDeskWidth() / 2;
        EXPECT_NEAR(x, wantX, 1e-9) << c.pinsX.size() << " pins";
        EXPECT_NEAR(y, midY, 1e-9);
        EXPECT_EQ(!messages.empty(), c.warned) << c.pinsX.size() << " pins";
        if (c.warned) {
            EXPECT_EQ(messages[0], "Registration pin in one or more objects!");
        }
    }
    // Nothing on the desk: invalid extents, nothing done.
    while (cncObjs_Items)
        DelCNCObj(cncObjs_Items - 1, false);
    EXPECT_FALSE(CenterObjects(2, true, nullptr, nullptr));
}

TEST_F(ObjectCommandsTest, CentringAGroupOrOnePlacementMovesOnlyThose) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(2000, 1000);
    CNCObj* c = Add(1000, 3000);
    auto* g = new CNCObjGroup(0);
    g->AddObject(a);
    g->AddObject(b);
    const double cx = c->PosX, cy = c->PosY;
    const double gap = b->PosX - a->PosX;
    // The first argument selects what is measured and moved: 8 the group passed third, 1 the
    // single placement passed fourth, 2 the whole desk.
    ASSERT_TRUE(CenterObjects(8, false, g, nullptr));
    EXPECT_DOUBLE_EQ(c->PosX, cx);
    EXPECT_DOUBLE_EQ(c->PosY, cy);
    EXPECT_DOUBLE_EQ(b->PosX - a->PosX, gap);
    DOUBLE_MINMAX_STRUCT e;
    ASSERT_TRUE(GetObjectsDimensions(8, g, nullptr, e));
    EXPECT_NEAR((e.MinX + e.MaxX) / 2 / ::DIS.DPI, GetDeskWidth() / 2, 1e-9);
    ASSERT_TRUE(CenterObjects(1, false, nullptr, c));
    ASSERT_TRUE(GetObjectsDimensions(1, nullptr, c, e));
    EXPECT_NEAR((e.MinY + e.MaxY) / 2 / ::DIS.DPI, GetDeskHeight() / 2, 1e-9);
}

TEST_F(ObjectCommandsTest, QuarterTurnStoresItsRecordAndLayerFollowsTheContextPlacement) {
    CNCObj* a = Add(1000, 1000);
    EXPECT_FALSE(RotateSelectionEighthTurn()); // nothing selected, no record
    EXPECT_EQ(dwUndoCount, 0);
    a->Selected = 1;
    ASSERT_TRUE(RotateSelectionEighthTurn());
    // One call turns by pi/4, which is 45 degrees.
    EXPECT_NEAR(a->Angle, M_PI / 4, 1e-15);
    EXPECT_NE(std::string(Get_Menu_Undo_Type_Name()).find("Rotate"), std::string::npos);
    ASSERT_TRUE(Undo_Undo());
    EXPECT_NEAR(lpCNCObjs[0]->Angle, 0, 1e-15);

    int trees = 0;
    meridal::ObjectEditHooks().buildTreeViewObjects = [&trees] { ++trees; };
    // Fetched from the array again, so the layer checks do not rely on undo having kept the object
    // a pointed to.
    CNCObj* b = lpCNCObjs[0];
    SetLayer(b, 0); // already top: nothing
    EXPECT_EQ(trees, 0);
    SetLayer(b, 1);
    EXPECT_EQ(b->Layer, 1);
    EXPECT_EQ(trees, 1);
    // A null placement must simply be tolerated.
    SetLayer(nullptr, 1);
}

TEST_F(ObjectCommandsTest, MovingEverythingOnAnEmptyDeskShiftsTheCoordinateSystem) {
    std::vector<double> shifts;
    meridal::ObjectEditHooks().shiftGCodeSystem = [&shifts](double dx, double dy) {
        shifts.push_back(dx);
        shifts.push_back(dy);
    };
    EXPECT_FALSE(MoveAllObjects(1, 2)); // design view: nothing
    EXPECT_TRUE(shifts.empty());
    meridal::ObjectEditHooks().machineView = [] { return true; };
    // In the machine view the shift goes to the hook, yet the result stays false because no
    // placement was moved.
    EXPECT_FALSE(MoveAllObjects(1, 2));
    EXPECT_EQ(shifts, (std::vector<double>{1, 2}));
    CNCObj* a = Add(1000, 1000);
    // The distances are inches and the positions dots: 1000 + 0.5 * 1000 = 1500. With a placement
    // on the desk the coordinate system is left alone, so shifts keeps its two entries.
    EXPECT_TRUE(MoveAllObjects(0.5, 0.25));
    EXPECT_DOUBLE_EQ(a->PosX, 1500);
    EXPECT_DOUBLE_EQ(a->PosY, 1250);
    EXPECT_EQ(shifts.size(), 2u);
}

} // namespace
