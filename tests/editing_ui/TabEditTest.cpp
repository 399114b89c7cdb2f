// Breakout tabs and entry points through the main window's own controls:
// Ctrl+T and Ctrl+E at the mouse, the "Breakout tabs" pop-up items at the
// pop-up point, and their enabled states.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "editing/SurfaceTrans.h"
#include "editing/TabCommands.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/TabWindow.h"
#include "project/CNCObject.h"
#include "tests/editing_ui/DeskFixture.h"
#include "toolpaths/ToolSetup.h"

namespace tab_edit_test {

using meridal::test::PlacementScreenRect;

class TabEditTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    TabEditTest() {
        BreakoutTabSize = 0.02;
        meridal::InstallUiStateBindings();
        meridal::InstallTabWindow();
        a = Add(1000, 1500);
        layerA = MakeOutline(a);
        form->UpdateButtonStatus(true);
        form->FullRepaint();
        Flush();
    }
    ~TabEditTest() override {
        meridal::ToolSetupHooks().rebuildTabs = nullptr;
        BreakoutTabSize = 0.02;
    }
    // A Gerber outline of one closed square, 60 screen pixels wide, inside
    // the placement's screen rectangle; its way back is an element.
    CNCVector* MakeOutline(CNCObj* obj) {
        obj->ObjectType = 5;
        obj->Content->ObjectType = 5;
        delete obj->Content->Vector2;
        auto* layer = new CNCVector(2, 0, 0, nullptr, 0, 0, nullptr, "outline.gbr", nullptr, nullptr);
        obj->Content->Vector2 = layer;
        obj->SetDIS(&::DIS);
        const QRect r = PlacementScreenRect(obj);
        EXPECT_GT(r.width(), 80);
        const QPoint tl = r.topLeft() + QPoint(10, 10);
        std::vector<std::pair<double, double>> pts;
        for (QPoint p : {tl, tl + QPoint(60, 0), tl + QPoint(60, 60), tl + QPoint(0, 60), tl}) {
            double x = p.x(), y = p.y();
            layer->Screen2ObjectXY(x, y);
            pts.emplace_back(x, y);
        }
        corners = pts;
        layer->InitVectorRecord();
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            LINE_INFO_STRUCT line{pts[i].first, pts[i].second, pts[i + 1].first,
                                  pts[i + 1].second, 0, 0};
            layer->AddVectorRecord(&line);
        }
        layer->FlushLineCache();
        layer->StoreVectorRecord(0, true, 0, 0, false);
        POLYLINE_VECTOR_STRUCT c;
        layer->ArrayPolyVectorAll->GetFromIndex(0, &c);
        c.Mech.Visible = 1;
        c.Mech.ToolId = 9;
        layer->ArrayPolyVectorAll->SetFromIndex(0, &c);
        return layer;
    }
    // Where a layer point lies on the view now.
    QPoint Screen(CNCObj* obj, CNCVector* layer, double x, double y) {
        Flush();
        obj->SetDIS(&::DIS);
        int32_t sx = 0, sy = 0;
        layer->LayerToScreen(x, y, sx, sy);
        return QPoint(sx, sy);
    }
    QPoint MidTop() {
        return Screen(a, layerA, (corners[0].first + corners[1].first) / 2, corners[0].second);
    }
    void Move(QPoint p) { form->FormPaintMouseMove(Qt::NoModifier, p.x(), p.y()); }
    void Key(int key, Qt::KeyboardModifiers mods) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(form->fmPaint, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(form->fmPaint, &release);
    }
    QAction* Action(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }
    // The pop-up opened at p: its items' states, then the item.
    void PopupAt(QPoint p) {
        form->Mouse.popupX = form->PopupMenuX = p.x();
        form->Mouse.popupY = form->PopupMenuY = p.y();
        form->UpdateTntPopupMenuObjects(nullptr);
    }
    void Trigger(const char* item) {
        QAction* action = Action(item);
        ASSERT_NE(action, nullptr) << item;
        ASSERT_TRUE(action->isEnabled()) << item;
        action->trigger();
    }
    static int32_t Tabs(const CNCVector* l) { return l->ArrayTabs ? l->ArrayTabs->count : 0; }
    static POLYLINE_VECTOR_STRUCT First(const CNCVector* l) {
        POLYLINE_VECTOR_STRUCT c{};
        l->ArrayPolyVectorAll->GetFromIndex(0, &c);
        return c;
    }
    CNCObj* a = nullptr;
    CNCVector* layerA = nullptr;
    std::vector<std::pair<double, double>> corners; // layer pixels of a
};

TEST_F(TabEditTest, CtrlTInsertsThenDeletesAndCtrlEMovesTheEntryPoint) {
    Move(MidTop());
    Key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(Tabs(layerA), 1);
    EXPECT_EQ(First(layerA).Closed, 0);
    // At the same point there is no contour left to cut, only the tab.
    Key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(Tabs(layerA), 0);
    EXPECT_EQ(First(layerA).Closed, 1);
    EXPECT_EQ(First(layerA).Count, 4);

    // Ctrl+E at the bottom right corner: the contour starts there now.
    Move(Screen(a, layerA, corners[2].first, corners[2].second));
    Key(Qt::Key_E, Qt::ControlModifier);
    const POLYLINE_VECTOR_STRUCT c = First(layerA);
    LINE_INFO_STRUCT first{};
    std::memcpy(&first, c.Stream + 2, sizeof first);
    EXPECT_DOUBLE_EQ(first.x1, corners[2].first);
    EXPECT_DOUBLE_EQ(first.y1, corners[2].second);
}

TEST_F(TabEditTest, PopupItemsFollowThePopupPoint) {
    const QPoint edge = MidTop();
    PopupAt(edge);
    ASSERT_NE(Action("BreakoutTabInsert1"), nullptr);
    EXPECT_TRUE(Action("BreakoutTabInsert1")->isEnabled());
    EXPECT_FALSE(Action("BreakoutTabDelete1")->isEnabled());
    EXPECT_FALSE(Action("BreakoutTabClearAll1")->isEnabled());
    Trigger("BreakoutTabInsert1");
    ASSERT_EQ(Tabs(layerA), 1);

    PopupAt(edge);
    EXPECT_FALSE(Action("BreakoutTabInsert1")->isEnabled());
    EXPECT_TRUE(Action("BreakoutTabClearAll1")->isEnabled());
    Trigger("BreakoutTabDelete1");
    EXPECT_EQ(Tabs(layerA), 0);

    // A wider tab size re-cuts through the setup's hook; then Clear all.
    PopupAt(edge);
    Trigger("BreakoutTabInsert1");
    const TAB_INFO_STRUCT before = [&] {
        TAB_INFO_STRUCT t{};
        layerA->ArrayTabs->GetFromIndex(0, &t);
        return t;
    }();
    BreakoutTabSize = 0.04;
    ASSERT_TRUE(meridal::ToolSetupHooks().rebuildTabs);
    meridal::ToolSetupHooks().rebuildTabs();
    TAB_INFO_STRUCT after{};
    ASSERT_TRUE(layerA->ArrayTabs->GetFromIndex(0, &after));
    EXPECT_GT(std::hypot(after.BX - after.AX, after.BY - after.AY),
              std::hypot(before.BX - before.AX, before.BY - before.AY) + 0.01);
    PopupAt(QPoint(0, 0));
    Trigger("BreakoutTabClearAll1");
    EXPECT_EQ(Tabs(layerA), 0);
    EXPECT_EQ(First(layerA).Closed, 1);

    // Set entry point at a corner through its item.
    PopupAt(Screen(a, layerA, corners[3].first, corners[3].second));
    Trigger("SetEntryPoint1");
    LINE_INFO_STRUCT first{};
    std::memcpy(&first, First(layerA).Stream + 2, sizeof first);
    EXPECT_DOUBLE_EQ(first.y1, corners[3].second);
}

// A tab point read back from a project that could not be cut again stays
// listed; a tab then inserted by hand is the outline's first gap, and
// "clear all" closes it again.
TEST_F(TabEditTest, ClearAllClosesAGapCutBesideAnUncutRestoredPoint) {
    ASSERT_TRUE(layerA->AddTab(corners[0].first - 5000, corners[0].second, 0, 0, 0, 0, 0));
    PopupAt(MidTop());
    Trigger("BreakoutTabInsert1");
    ASSERT_EQ(Tabs(layerA), 2);
    ASSERT_EQ(First(layerA).Closed, 0);
    PopupAt(QPoint(0, 0));
    Trigger("BreakoutTabClearAll1");
    EXPECT_EQ(Tabs(layerA), 0);
    EXPECT_EQ(First(layerA).Closed, 1);
    EXPECT_EQ(First(layerA).Count, 4);
}

TEST_F(TabEditTest, DeleteTakesTheTopmostPlacementsTab) {
    // A second outline placed exactly over the first, drawn later (on top).
    CNCObj* b = Add(1000, 1500);
    b->SetPos(a->PosX, a->PosY, false);
    CNCVector* layerB = MakeOutline(b);
    const QPoint edge = MidTop();
    ASSERT_TRUE(layerA->AddMechanicalTab(edge.x(), edge.y(), nullptr, false));
    b->SetDIS(&::DIS);
    ASSERT_TRUE(layerB->AddMechanicalTab(edge.x(), edge.y(), nullptr, false));
    PopupAt(edge);
    Trigger("BreakoutTabDelete1");
    EXPECT_EQ(Tabs(layerB), 0);
    EXPECT_EQ(Tabs(layerA), 1);
}

// The surface transformation keeps the tabs of the old desk as desk points
// and cuts them again into the new contours, corrected.
TEST_F(TabEditTest, KeptTabsAreCutAgainAtTheirCorrectedDeskPoints) {
    Move(MidTop());
    Key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(Tabs(layerA), 1);
    TAB_INFO_STRUCT was{};
    ASSERT_TRUE(layerA->ArrayTabs->GetFromIndex(0, &was));
    struct Case {
        double dx;
        const char* what;
    };
    for (const Case& c : {Case{0.0, "no model"}, Case{0.01, "moved along the edge"}}) {
        if (c.dx != 0) {
            InstallSurfaceTrans();
            SurfaceTrans->AddFiducial(0, 0, c.dx, 0);
        }
        const meridal::SURFACE_TRANS_KEPT kept = meridal::CollectSurfaceTransKept();
        ASSERT_EQ(kept.tabs.size(), 1u) << c.what;
        ASSERT_TRUE(layerA->DeleteAllTabs(false)) << c.what;
        ASSERT_EQ(Tabs(layerA), 0) << c.what;
        meridal::GiveBackSurfaceTransKept(kept);
        ASSERT_EQ(Tabs(layerA), 1) << c.what;
        TAB_INFO_STRUCT now{};
        ASSERT_TRUE(layerA->ArrayTabs->GetFromIndex(0, &now));
        EXPECT_NEAR(now.PX, was.PX + c.dx, 1e-6) << c.what;
        EXPECT_NEAR(now.PY, was.PY, 1e-6) << c.what;
        EXPECT_EQ(First(layerA).Closed, 0) << c.what;
        UnInstallSurfaceTrans();
    }
}

} // namespace tab_edit_test
