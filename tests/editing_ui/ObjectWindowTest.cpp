// The placement commands through the main window's own menu items and the
// "Rotate Selection" and "Move To" dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <functional>

#include "editing/ObjectCommands.h"
#include "editing/ui/FormMoveToCoord.h"
#include "editing/ui/FormRotate.h"
#include "appcore/Priority.h"
#include "appcore/UiStateProvider.h"
#include "editing/DeskSelection.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/ObjectWindow.h"
#include "project/ObjectLoader.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "tests/editing_ui/DeskFixture.h"

namespace {

class ObjectWindowTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    ObjectWindowTest() {
        meridal::ObjectEditHooks() = {};
        meridal::InstallUiStateBindings();
        meridal::InstallDeskSelectionHooks();
        meridal::InstallMenuCommandBindings();
        meridal::InstallObjectWindow();
        meridal::DeskEditHooks().MessageBoxNC = [](const std::string&, const std::string&,
                                                   uint32_t) { return 6; };
        ModeUnits = 0;
        rotate_angle_step = 90;
        move_objects_step = 0.5;
    }
    ~ObjectWindowTest() override { meridal::ObjectEditHooks() = {}; }
    void Trigger(const char* name) {
        QAction* a = form->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        // As the menus prepare their items when they open.
        form->UpdateButtonStatus(true);
        form->UpdateTntPopupMenuObjects(nullptr);
        EXPECT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    bool Enabled(const char* name) {
        form->UpdateButtonStatus(true);
        form->UpdateTntPopupMenuObjects(nullptr);
        QAction* a = form->findChild<QAction*>(QLatin1String(name));
        return a && a->isEnabled();
    }
    // The select tool, as the user switches it on before editing.
    void SelectTool() {
        auto* arrow = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonArrow"));
        ASSERT_NE(arrow, nullptr);
        form->UpdateButtonStatus(true);
        ASSERT_TRUE(arrow->isEnabled());
        if (!arrow->isChecked())
            arrow->click();
        ASSERT_TRUE(form->Mouse.fSelectObjects);
    }
    // Runs the item and, once its dialog is up, drives it and closes it.
    template <typename Dialog>
    void WithDialog(const char* item, std::function<void(Dialog&)> drive) {
        bool seen = false;
        int popups = -1;
        QTimer::singleShot(0, [&] {
            auto* d = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            seen = true;
            popups = GetPopUpWindowCount();
            drive(*d);
            if (d->isVisible())
                d->reject();
        });
        Trigger(item);
        EXPECT_TRUE(seen) << item;
        EXPECT_EQ(popups, 1) << "the dialog is counted while it is up";
        EXPECT_EQ(GetPopUpWindowCount(), 0);
    }
};

TEST_F(ObjectWindowTest, EditMenuSelectsAllVisibleAndDeletesTheSelection) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(3000, 1000);
    CNCObj* hidden = Add(5000, 1000);
    hidden->Visible = 0;
    SelectTool();
    Trigger("SelectAll3");
    EXPECT_EQ(a->Selected, 1);
    EXPECT_EQ(b->Selected, 1);
    EXPECT_EQ(hidden->Selected, 0);
    Trigger("Clearselection2");
    EXPECT_EQ(CountSelectedObjects(), 0);
    Trigger("SelectAll3");
    const int32_t records = dwUndoCount;
    Trigger("DeleteSelectedObjects2");
    ASSERT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(lpCNCObjs[0], hidden);
    EXPECT_EQ(dwUndoCount, records + 1);
    Trigger("Undo1");
    EXPECT_EQ(cncObjs_Items, 3);
    // The Edit menu's twins do nothing in the machine view.
    ClearSelectedObjects(false);
    fModeNC = 1;
    meridal::RunMenuCommand("SelectAll3");
    EXPECT_EQ(CountSelectedObjects(), 0);
    fModeNC = 0;
}

// The object menu selects the placement it was opened on. A press of the
// select tool on the desk forgets that placement, so that a main menu opened
// afterwards does not select again what the press deselected.
TEST_F(ObjectWindowTest, APressForgetsThePlacementOfTheLastRightClick) {
    CNCObj* a = Add(1000, 1000);
    SelectTool();
    ClearSelectedObjects(false);
    const QRect r = meridal::test::PlacementScreenRect(a);
    ASSERT_FALSE(r.isEmpty());
    QTest::mousePress(form->fmPaint, Qt::RightButton, Qt::NoModifier, r.center());
    ASSERT_TRUE(form->TntPopupMenuObjects->isVisible());
    EXPECT_EQ(a->Selected, 1) << "the menu acts on the placement under the click";
    form->TntPopupMenuObjects->hide();
    QTest::mouseClick(form->fmPaint, Qt::LeftButton, Qt::NoModifier,
                      r.bottomRight() + QPoint(40, 40));
    ASSERT_EQ(a->Selected, 0) << "a press on empty desk clears the selection";
    for (QAction* item : form->menuBar()->actions())
        if (QMenu* menu = item->menu())
            emit menu->aboutToShow();
    EXPECT_EQ(a->Selected, 0);
    QAction* del = form->findChild<QAction*>(QStringLiteral("DeleteSelectedObjects2"));
    ASSERT_NE(del, nullptr);
    EXPECT_FALSE(del->isEnabled());
}

// The Delete key runs the menu item's command: the placement deleted was the
// one of the last right click, and the object menu forgets it with it.
TEST_F(ObjectWindowTest, TheDeleteKeyForgetsTheDeletedPlacementOfTheLastRightClick) {
    CNCObj* a = Add(1000, 1000);
    Add(3000, 1000);
    SelectTool();
    ClearSelectedObjects(false);
    const QRect r = meridal::test::PlacementScreenRect(a);
    QTest::mousePress(form->fmPaint, Qt::RightButton, Qt::NoModifier, r.center());
    ASSERT_TRUE(form->TntPopupMenuObjects->isVisible());
    form->TntPopupMenuObjects->hide();
    ASSERT_EQ(a->Selected, 1);
    ASSERT_EQ(form->cncObj_PopupMenu, a);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(form->fmPaint, &key);
    ASSERT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(form->cncObj_PopupMenu, nullptr);
}

// With the last placement gone the select tool is switched off, and the
// desk's cursor says so at once, before the mouse moves.
TEST_F(ObjectWindowTest, DeletingTheLastPlacementTakesTheSelectCursorAway) {
    Add(1000, 1000);
    SelectTool();
    ASSERT_EQ(form->Mouse.cursorId, 11004);
    Trigger("SelectAll3");
    Trigger("DeleteSelectedObjects2");
    ASSERT_EQ(cncObjs_Items, 0);
    EXPECT_FALSE(form->Mouse.fSelectObjects);
    EXPECT_EQ(form->Mouse.cursorId, 11006);
}

TEST_F(ObjectWindowTest, GroupOrderAndLayerItems) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(3000, 1000);
    SelectTool();
    SelectObjectOrGroup(a);
    EXPECT_FALSE(Enabled("Groupselectedobjects1")); // one placement makes no group
    SelectObjectOrGroup(b);
    Trigger("Groupselectedobjects2");
    EXPECT_EQ(GetArrayGroupCount(), 1);
    Trigger("Ungroupselectedobjects1");
    EXPECT_EQ(GetArrayGroupCount(), 0);
    // a is last (selected first, brought up); sending the selection down
    // keeps the order, as both are selected: a no-op with no record.
    const int32_t records = dwUndoCount;
    EXPECT_FALSE(Enabled("BringObjecttoBottom1"));
    meridal::RunMenuCommand("BringObjecttoBottom1");
    EXPECT_EQ(dwUndoCount, records);
    ClearSelectedObjects(false);
    SelectObjectOrGroup(b);
    ASSERT_EQ(lpCNCObjs[1], b);
    Trigger("BringObjecttoBottom1");
    EXPECT_EQ(lpCNCObjs[0], b);
    EXPECT_EQ(dwUndoCount, records + 1);
    EXPECT_EQ(CountSelectedObjects(), 0);
    // The layer items act on the placement of the last right click.
    form->Mouse.popupObject = FindCNCObjIndex(a);
    meridal::RunMenuCommand("SendObjecttoBottomLayer1");
    EXPECT_EQ(a->Layer, 1);
    EXPECT_EQ(form->Mouse.popupObject, -1);
    // "Center objects" centres the boards on the desk, one record.
    Trigger("CenterObjects1");
    DOUBLE_MINMAX_STRUCT e;
    ASSERT_TRUE(GetObjectsDimensions(2, nullptr, nullptr, e));
    EXPECT_NEAR((e.MinX + e.MaxX) / 2 / ::DIS.DPI, GetDeskWidth() / 2, 1e-9);
    EXPECT_EQ(dwUndoCount, records + 2);
}

TEST_F(ObjectWindowTest, RotateSelectionReducesStepsCapsMovesAndStoresOneRecord) {
    CNCObj* a = Add(1000, 1000);
    SelectTool();
    SelectObjectOrGroup(a);
    const int32_t records = dwUndoCount;
    WithDialog<TFormRotate>("RotateSelectedObjects1", [&](TFormRotate& d) {
        EXPECT_EQ(d.EditAngle->text(), "90");
        EXPECT_EQ(d.TntLabelUnits->text(), "Move [inch]:");
        d.EditAngle->setText("370");
        d.TntSpeedButtonCCW->click(); // hinted "CW"
        EXPECT_EQ(d.EditAngle->text(), "10");
        EXPECT_NEAR(a->Angle, 10 * M_PI / 180, 1e-12);
        d.TntSpeedButtonCW->click(); // hinted "CCW": back
        EXPECT_NEAR(a->Angle, 0, 1e-12);
        d.EditMove->setText("20");
        const double x = a->PosX, y = a->PosY;
        d.TntSpeedButtonJogX_Plus->click();
        EXPECT_EQ(d.EditMove->text(), "15.00000");
        EXPECT_NEAR(a->PosX - x, 15000, 1e-6);
        d.EditMove->setText("0.5");
        d.TntSpeedButtonJogY_Plus->click(); // up on the screen
        EXPECT_NEAR(a->PosY - y, -500, 1e-6);
        // Text that is no number only resets the edit.
        d.EditAngle->setText("abc");
        d.TntSpeedButtonCCW->click();
        EXPECT_EQ(d.EditAngle->text(), "0");
    });
    EXPECT_EQ(dwUndoCount, records + 1) << "one record per opening";
    EXPECT_EQ(rotate_angle_step, 0);
    EXPECT_DOUBLE_EQ(move_objects_step, 0.5);
    // Millimetres: the step is shown and read in mm.
    ModeUnits = 1;
    WithDialog<TFormRotate>("RotateSelectedObjects1", [&](TFormRotate& d) {
        EXPECT_EQ(d.TntLabelUnits->text(), "Move [mm]:");
        EXPECT_EQ(d.EditMove->text(), "12.7000");
    });
    EXPECT_EQ(dwUndoCount, records + 1) << "no change, no record";
    ModeUnits = 0;
}

// The desk's commands under the names users look for them by, in the object
// menu, its twins of the "CAM" menu and the machine view's menu.
TEST_F(ObjectWindowTest, DeskCommandsCarryTheirCaptions) {
    const std::pair<const char*, const char*> items[] = {
        {"Selectobjects1", "Select/Clone/Move objects"},
        {"Selectobjects3", "Select/Clone/Move objects"},
        {"SelectAll2", "Select All"},
        {"Clearselection1", "Clear selection"},
        {"BringObjecttoBottom1", "Send Object to Bottom"},
        {"BringObjecttoBottom2", "Send Object to Bottom"},
        {"SendObjecttoTopLayer1", "Send Object to Top Layer"},
        {"SendObjecttoBottomLayer1", "Send Object to Bottom Layer"},
        {"SendObjecttoBottomLayer2", "Send Object to Bottom Layer"},
        {"Groupselectedobjects1", "Group selected objects"},
        {"Ungroupselectedobjects1", "Ungroup selected objects"},
        {"DeleteSelectedObjects1", "Delete Selected Objects"},
        {"DeleteSelectedObjects2", "Delete Selected Objects"},
        {"CenterObjects1", "Center Objects"},
        {"MoveTo1", "Move To ..."},
        {"RotateSelectedObjects1", "Rotate && Move Selected Objects ..."},
        {"RotateSelectedObjects2", "Rotate && Move Selected Objects ..."},
        {"ObjectsRotationWithAngularStep15deg",
         "Object(s) rotation with an angular step of 15 \u00b0 (Gesture)"},
        {"SelectMachiningWindowCNC", "Select Machining Window"},
        {"ClearMachiningWindowCNC", "Clear Machining Window"},
    };
    for (const auto& [name, caption] : items) {
        const QAction* a = form->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->text().toStdString(), caption) << name;
    }
    const std::pair<const char*, const char*> buttons[] = {
        {"TntSpeedButtonArrow", "Select/Move/Clone/Delete objects"},
        {"TntSpeedButtonText", "Insert Text"},
    };
    for (const auto& [name, hint] : buttons) {
        const QToolButton* b = form->findChild<QToolButton*>(QLatin1String(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->toolTip().toStdString(), hint) << name;
    }
}

// The panorama draws the placements where they lie: every turn and step of
// "Rotate Selection" redraws it.
TEST_F(ObjectWindowTest, RotateSelectionRedrawsThePanorama) {
    CNCObj* a = Add(1000, 1000);
    SelectTool();
    SelectObjectOrGroup(a);
    const meridal::OBJECT_LOADER_HOOKS saved = meridal::ObjectLoaderHooks();
    static int panorama;
    panorama = 0;
    meridal::ObjectLoaderHooks().InvalidatePanorama = [] { ++panorama; };
    int afterTurn = -1;
    WithDialog<TFormRotate>("RotateSelectedObjects1", [&](TFormRotate& d) {
        d.TntSpeedButtonCCW->click();
        afterTurn = panorama;
        d.TntSpeedButtonJogX_Plus->click();
    });
    meridal::ObjectLoaderHooks() = saved;
    EXPECT_GE(afterTurn, 1);
    EXPECT_GT(panorama, afterTurn);
}

TEST_F(ObjectWindowTest, MoveToMovesByTheDifferenceAndRefusesZeroAndDeskSizedMoves) {
    CNCObj* a = Add(1000, 1000);
    SelectTool();
    SelectObjectOrGroup(a);
    form->Mouse.popupInchX = 1.0;
    form->Mouse.popupInchY = 2.0; // from the desk's top
    const double upY = GetDeskHeight() - 2.0;
    const int32_t records = dwUndoCount;
    const double x = a->PosX, y = a->PosY;
    WithDialog<TFormMoveToCoord>("MoveTo1", [&](TFormMoveToCoord& d) {
        EXPECT_EQ(d.EditFromX->text(), "1.0000");
        EXPECT_EQ(d.EditFromY->text(), QString::asprintf("%.4f", upY));
        EXPECT_TRUE(d.EditFromX->isReadOnly());
        d.TntSpeedButton1->click(); // the same point
    });
    EXPECT_EQ(dwUndoCount, records);
    EXPECT_EQ(a->PosX, x);
    WithDialog<TFormMoveToCoord>("MoveTo1", [&](TFormMoveToCoord& d) {
        d.EditToX->setText("1.5");
        d.EditToY->setText(QString::asprintf("%.4f", upY + 0.25));
        d.TntSpeedButton1->click();
    });
    EXPECT_EQ(dwUndoCount, records + 1);
    EXPECT_NEAR(a->PosX - x, 500, 1e-6);
    EXPECT_NEAR(a->PosY - y, -250, 1e-6); // up on the desk
    WithDialog<TFormMoveToCoord>("MoveTo1", [&](TFormMoveToCoord& d) {
        d.EditToX->setText(QString::asprintf("%.6f", 1.5 + GetDeskWidth()));
        d.TntSpeedButton1->click();
    });
    EXPECT_EQ(dwUndoCount, records + 1);
}

// The start point is wherever the right click fell, finer than the four
// decimals the edits show: "Move" on the target as shown is no move at all,
// in inches and in millimetres, while a typed target is still reached exactly.
TEST_F(ObjectWindowTest, MoveToTheShownStartPointMovesNothing) {
    CNCObj* a = Add(1000, 1000);
    SelectTool();
    SelectObjectOrGroup(a);
    form->Mouse.popupInchX = 1.234567;
    form->Mouse.popupInchY = 2.345678;
    const int32_t records = dwUndoCount;
    const double x = a->PosX, y = a->PosY;
    for (int units : {0, 1}) {
        ModeUnits = units;
        WithDialog<TFormMoveToCoord>("MoveTo1", [&](TFormMoveToCoord& d) {
            EXPECT_EQ(d.EditToX->text(), d.EditFromX->text());
            d.TntSpeedButton1->click();
        });
        EXPECT_EQ(dwUndoCount, records) << "units " << units;
        EXPECT_EQ(a->PosX, x) << "units " << units;
        EXPECT_EQ(a->PosY, y) << "units " << units;
    }
    ModeUnits = 0;
    WithDialog<TFormMoveToCoord>("MoveTo1", [&](TFormMoveToCoord& d) {
        d.EditToX->setText("2.5"); // Y left as shown: only X moves
        d.TntSpeedButton1->click();
    });
    EXPECT_EQ(dwUndoCount, records + 1);
    EXPECT_NEAR(a->PosX - x, (2.5 - 1.234567) * 1000, 1e-6);
    EXPECT_EQ(a->PosY, y);
}

// The tool bar's 45-degree button turns the selection about its centre, one
// undo record a turn; with nothing selected it does nothing.
TEST_F(ObjectWindowTest, TheEighthTurnButtonRotatesTheSelection) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* b = Add(3000, 1000);
    auto* turn = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButton98"));
    ASSERT_NE(turn, nullptr);
    const int32_t records = dwUndoCount;
    turn->click();
    EXPECT_EQ(a->Angle, 0);
    EXPECT_EQ(dwUndoCount, records);
    SelectTool();
    SelectObjectOrGroup(a);
    turn->click();
    EXPECT_NEAR(a->Angle, M_PI / 4, 1e-12);
    EXPECT_EQ(b->Angle, 0);
    EXPECT_EQ(dwUndoCount, records + 1);
    Trigger("Undo1");
    EXPECT_NEAR(a->Angle, 0, 1e-12);
}

} // namespace
