// Selection of placements on the desk: hit test, select and bring to top,
// groups, the rubber band, select all and clear, the inverted frames, and
// moving, rotating and ordering the selection.
#include <gtest/gtest.h>

#include <QRect>
#include <cmath>

#include "editing/DeskEditing.h"
#include "desk/BatchDraw.h"
#include "desk/DeskPaint.h"
#include "project/CNCObjGroup.h"
#include "project/Undo.h"
#include "tests/editing/DeskEditingFixture.h"

namespace {

using meridal::test::DeskEditingTest;

TEST_F(DeskEditingTest, ClickHitsTheTopmostAndSelectingBringsToTop) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(1200, 1100); // overlaps a, drawn above it
    const QRect ra = Screen(a), rb = Screen(b);
    const QPoint both = (ra & rb).center();
    EXPECT_EQ(FindObjectAtPosition(both.x(), both.y(), -1, false), b);
    // Only a: its top-left corner, and within the margin outside it.
    const int32_t m = SelectionHitMargin();
    ASSERT_GT(m, 0);
    EXPECT_EQ(FindObjectAtPosition(ra.left() - m, ra.top() - m, -1, false), a);
    EXPECT_EQ(FindObjectAtPosition(ra.left() - m - 1, ra.top(), -1, false), nullptr);
    // A thicker tool widens the margin.
    ::DIS.ToolWidth2 = 62.5;
    EXPECT_EQ(FindObjectAtPosition(ra.left() - m - 1, ra.top(), -1, false), a);
    // Type filter and hidden placements.
    EXPECT_EQ(FindObjectAtPosition(both.x(), both.y(), 3, false), nullptr);
    b->Visible = 0;
    EXPECT_EQ(FindObjectAtPosition(both.x(), both.y(), -1, false), a);
    EXPECT_EQ(FindObjectAtPosition(both.x(), both.y(), -1, true), b);
    b->Visible = 1;
    // Selecting a moves it last in the drawing order and draws its frame.
    EXPECT_EQ(SelectObjectOrGroup(a), nullptr);
    EXPECT_EQ(lpCNCObjs[1], a);
    EXPECT_EQ(a->Selected, 1);
    EXPECT_EQ(Frames(), 1u);
    // Selecting it again changes nothing.
    SelectObjectOrGroup(a);
    EXPECT_EQ(Frames(), 1u);
    EXPECT_EQ(CountSelectedObjects(), 1);
}

TEST_F(DeskEditingTest, GroupMembersSelectTheWholeGroupWithOneFrame) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(4000, 1000);
    CNCObj* c = Add(7000, 1000);
    auto* g = new CNCObjGroup(0);
    g->AddObject(a);
    g->AddObject(b);
    EXPECT_EQ(SelectObjectOrGroup(b), g);
    EXPECT_EQ(a->Selected, 1);
    EXPECT_EQ(b->Selected, 1);
    EXPECT_EQ(c->Selected, 0);
    const auto drawn = meridal::DrawnPolylines();
    ASSERT_EQ(drawn.size(), 1u);
    // The group's frame spans both members.
    const QRect ra = Screen(a), rb = Screen(b);
    EXPECT_EQ(drawn[0].Points[0].x, ra.left());
    EXPECT_EQ(drawn[0].Points[1].x, rb.right());
    // Redrawing all frames: one for the group, none for its members.
    meridal::ClearDrawRecording();
    DrawSelectedObjects();
    EXPECT_EQ(Frames(), 0u);
    DrawGroupObjects();
    EXPECT_EQ(Frames(), 1u);
}

TEST_F(DeskEditingTest, RubberBandSelectsOnlyWhatLiesWhollyInside) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(4000, 1000);
    CNCObj* c = Add(7000, 1000);
    auto* g = new CNCObjGroup(0);
    g->AddObject(b);
    g->AddObject(c);
    const QRect ra = Screen(a), rb = Screen(b), rc = Screen(c);
    // a whole, b whole but its group only partly: only a.
    SelectObjectsInRect(QRect(ra.topLeft() - QPoint(1, 1), rb.bottomRight() + QPoint(1, 1)));
    EXPECT_EQ(a->Selected, 1);
    EXPECT_EQ(b->Selected, 0);
    EXPECT_EQ(g->Selected, 0);
    // Growing over the whole group selects it; a partly covered a is dropped.
    SelectObjectsInRect(
        QRect(QPoint(ra.center().x(), ra.top() - 1), rc.bottomRight() + QPoint(1, 1)));
    EXPECT_EQ(a->Selected, 0);
    EXPECT_EQ(b->Selected, 1);
    EXPECT_EQ(c->Selected, 1);
    EXPECT_EQ(g->Selected, 1);
    // a's frame drawn and erased, the group's drawn once.
    EXPECT_EQ(Frames(), 3u);
}

TEST_F(DeskEditingTest, SelectAllSkipsHiddenAndClearTakesEverything) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(4000, 1000);
    b->Visible = 0;
    ClearSelectedObjects(true); // nothing selected: nothing drawn
    EXPECT_EQ(Frames(), 0u);
    SelectAllObjects(true);
    EXPECT_EQ(a->Selected, 1);
    EXPECT_EQ(b->Selected, 0);
    b->Selected = 1; // hidden but selected, as a loaded project may have it
    ClearSelectedObjects(true);
    EXPECT_EQ(CountSelectedObjects(), 0);
    EXPECT_TRUE(meridal::Overlay(ovSelectedObjects).Shown);
}

TEST_F(DeskEditingTest, FramesDrawnTwiceLeaveTheImageAsItWas) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QImage before = image.copy();
    TCanvas canvas(&image);
    ::DIS.Canvas = &canvas;
    InitCanvasPenAndBrush();
    CNCObj* a = Add(1000, 1000);
    a->Selected = 1;
    DrawSelectedObjects();
    EndDraw(false);
    canvas.SetTarget(nullptr);
    EXPECT_NE(image, before);
    canvas.SetTarget(&image);
    DrawSelectedObjects();
    EndDraw(false);
    canvas.SetTarget(nullptr);
    EXPECT_EQ(image, before);
    ::DIS.Canvas = nullptr;
}

TEST_F(DeskEditingTest, MoveRotateAndSendToBottom) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(4000, 1000);
    EXPECT_FALSE(MoveSelectedObjects(1, 0)); // nothing selected
    EXPECT_FALSE(RotateSelectedObjects(0.5));
    b->Selected = 1;
    ProjectChanged = 0;
    EXPECT_TRUE(MoveSelectedObjects(0.5, -0.25));
    EXPECT_DOUBLE_EQ(b->PosX, 4500);
    EXPECT_DOUBLE_EQ(b->PosY, 750);
    EXPECT_DOUBLE_EQ(a->PosX, 1000);
    EXPECT_GT(ProjectChanged, 0);
    double cx = 0, cy = 0;
    ASSERT_TRUE(GetRotationCenter(cx, cy));
    EXPECT_TRUE(RotateSelectedObjects(M_PI / 2));
    EXPECT_NEAR(b->Angle, M_PI / 2, 1e-12);
    EXPECT_EQ(a->Angle, 0);
    // b is last: sending it to the bottom reorders and clears the selection.
    EXPECT_TRUE(MoveSelectedToBottom(true));
    EXPECT_EQ(lpCNCObjs[1], b);
    Install_Undo();
    EXPECT_TRUE(MoveSelectedToBottom(false));
    EXPECT_EQ(lpCNCObjs[0], b);
    EXPECT_EQ(lpCNCObjs[1], a);
    EXPECT_EQ(b->Selected, 0);
    // Already at the bottom: nothing, no undo record.
    b->Selected = 1;
    const int32_t records = dwUndoCount;
    EXPECT_FALSE(MoveSelectedToBottom(false));
    EXPECT_EQ(dwUndoCount, records);
    UnInstall_Undo();
}

} // namespace
