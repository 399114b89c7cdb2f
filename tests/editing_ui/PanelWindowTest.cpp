// The clone and panel commands through the main window's own menu items and
// the "Panelization" dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "editing/Cloning.h"
#include "editing/DeskSelection.h"
#include "editing/ObjectCommands.h"
#include "editing/ui/FormCloning.h"
#include "appcore/Priority.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/ObjectWindow.h"
#include "mainwindow/entry/window/PanelWindow.h"
#include "settings/SettingsGlobals.h"
#include "project/Undo.h"
#include "tests/editing_ui/DeskFixture.h"

namespace panel_window_test {

// Drives the menu items end to end on objects placed with the fixture's Add. The constructor
// empties the edit hooks and installs the handlers; a test then switches on the select tool,
// selects, and fires items through Trigger, which refreshes the enabled states before checking
// them. The panel dialog is modal and blocks inside Trigger, so WithPanel works on it from a timer
// started beforehand. Results are read from the global placement table and the cloning settings.
class PanelWindowTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    PanelWindowTest() {
        // The hook table outlives a single test, so it is emptied before the installers run and
        // again in the destructor.
        meridal::ObjectEditHooks() = {};
        meridal::InstallUiStateBindings();
        meridal::InstallDeskSelectionHooks();
        meridal::InstallMenuCommandBindings();
        meridal::InstallObjectWindow();
        meridal::InstallPanelWindow();
        // "Do you really want to execute ..." of undo: yes.
        meridal::DeskEditHooks().MessageBoxNC = [](const std::string&, const std::string&,
                                                   uint32_t) { return 6; };
        ModeUnits = 0;
        // Starts at 1 so that the 0 expected after the panel dialog closes cannot be a leftover
        // start value.
        cloning_mode = 1;
        cloning_create_group = 1;
        cloning_panel_fiducials = 0;
        clonning_distance_x = clonning_distance_y = 0.15;
        clonning_copies_x = clonning_copies_y = 2;
    }
    ~PanelWindowTest() override { meridal::ObjectEditHooks() = {}; }
    void Trigger(const char* name) {
        QAction* a = form->findChild<QAction*>(QLatin1String(name));
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_NE(a, nullptr) << name;
        // The states depend on the current selection, so both refreshes must come before
        // isEnabled() is read.
        form->UpdateButtonStatus(true);
        form->UpdateTntPopupMenuObjects(nullptr);
        EXPECT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    // The select tool, as the user switches it on before editing.
    void SelectTool() {
        auto* arrow = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonArrow"));
        ASSERT_NE(arrow, nullptr);
        form->UpdateButtonStatus(true);
        // Clicks only when the tool is off, since a second click on a checkable button can switch
        // it off again.
        if (!arrow->isChecked())
            arrow->click();
        ASSERT_TRUE(form->Mouse.fSelectObjects);
    }
    // Runs the item and, once its dialog is up (the dialog may run events
    // while it is built), drives it and closes it.
    void WithPanel(const char* item, std::function<void(TFormCloning&)> drive) {
        bool seen = false;
        QTimer poll;
        poll.setInterval(5);
        int tries = 0;
        // Runs in the dialog's own event loop while Trigger below is still waiting. The locals
        // captured by reference stay valid because the timer is stopped before WithPanel returns.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = dynamic_cast<TFormCloning*>(QApplication::activeModalWidget());
            if (!d) {
                // At 5 ms a tick this gives up after roughly ten seconds; seen then stays false
                // and the check after Trigger reports it.
                if (++tries > 2000)
                    poll.stop();
                return;
            }
            // Stopped before drive runs, so that events handled during drive cannot start it a
            // second time.
            poll.stop();
            seen = true;
            EXPECT_EQ(GetPopUpWindowCount(), 1);
            drive(*d);
            // Also reached when an ASSERT inside drive returns early. Without the click the dialog
            // would stay open and Trigger would not return.
            if (d->isVisible())
                d->TntSpeedButtonCancel->click();
        });
        poll.start();
        Trigger(item);
        // Covers an item that opened no dialog and so left the timer running.
        poll.stop();
        EXPECT_TRUE(seen) << item;
        EXPECT_EQ(GetPopUpWindowCount(), 0);
        EXPECT_TRUE(form->centralWidget()->isEnabled()) << "the main window is enabled again";
    }
};

// One copy per clone item and one undo step per copy: 1 placement becomes 2, then 3, and Undo1
// brings it back to 2.
TEST_F(PanelWindowTest, CloneItemsCopyTheSelection) {
    CNCObj* a = Add(1000, 1000);
    SelectTool();
    SelectObjectOrGroup(a);
    Trigger("CloneSelectedobjects1");
    ASSERT_EQ(cncObjs_Items, 2);
    EXPECT_EQ(lpCNCObjs[1]->Selected, 1);
    EXPECT_EQ(lpCNCObjs[1]->PosX - a->PosX, 500);
    Trigger("CloneSelectedobjects2");
    EXPECT_EQ(cncObjs_Items, 3);
    Trigger("Undo1");
    EXPECT_EQ(cncObjs_Items, 2);
}

TEST_F(PanelWindowTest, PanelApplyUndoApplyAndCloseMakesOneSelectedGroup) {
    CNCObj* a = Add(1000, 1000);
    CNCObj* other = Add(6000, 5000);
    SelectTool();
    // Without a selection the item opens nothing.
    meridal::RunMenuCommand("Panelization1");
    EXPECT_EQ(cncObjs_Items, 2);
    SelectObjectOrGroup(a);
    // The counter is global and may already be above zero, so the test compares against the value
    // before opening.
    const int32_t openings = cloning_dialog_openings;
    WithPanel("Panelization2", [&](TFormCloning& d) {
        EXPECT_EQ(d.windowTitle(), "Panelization");
        EXPECT_EQ(d.PageControl->tabText(0), "PCB Panel");
        EXPECT_EQ(d.PageControl->tabText(1), "Number of copies");
        // The step follows the distance.
        d.EditDistanceX->setText("0.25");
        DOUBLE_MINMAX_STRUCT e;
        int32_t n = 0;
        ASSERT_TRUE(GetSelectedObjectsDimmensions(e, n));
        // The step is the selection's width plus the gap just typed, shown with four decimals.
        EXPECT_EQ(d.EditOffsetX->text(), QString::asprintf("%.4f", e.MaxX - e.MinX + 0.25));
        // A panel of size 0 is refused.
        d.EditPanelSizeX->setText("0");
        EXPECT_EQ(d.TntLabelInfo1->text(), "Invalid settings!");
        EXPECT_FALSE(d.TntSpeedButtonApply->isEnabled());
        d.PageControl->setCurrentWidget(d.TabSheetNumberMode);
        d.EditNx->setText("3");
        d.EditNy->setText("1");
        EXPECT_EQ(d.TntLabelInfo1->text(), "3 x 1 = 3 (3)");
        ASSERT_TRUE(d.TntSpeedButtonApply->isEnabled());
        d.TntSpeedButtonApply->click();
        // The original fills one of the 3 x 1 places, so two copies join the two placements: 4.
        EXPECT_EQ(cncObjs_Items, 4);
        EXPECT_FALSE(d.TntSpeedButtonApply->isEnabled()) << "one Apply at a time";
        EXPECT_FALSE(form->centralWidget()->isEnabled()) << "the main window waits for the dialog";
        ASSERT_TRUE(d.TntSpeedButtonUndo->isEnabled());
        d.TntSpeedButtonUndo->click();
        EXPECT_EQ(cncObjs_Items, 2);
        EXPECT_TRUE(d.TntSpeedButtonApply->isEnabled());
        d.EditNx->setText("2");
        d.EditNy->setText("2");
        d.TntSpeedButtonApply->click();
        // 2 x 2 places less the original make three copies: 2 + 3 = 5.
        EXPECT_EQ(cncObjs_Items, 5);
        // The second panel is not undone here, so its three copies are still on the desk when
        // WithPanel closes the dialog.
        d.CheckBoxCreateGroup->setChecked(true);
    });
    EXPECT_EQ(cloning_dialog_openings, openings + 1);
    EXPECT_EQ(cloning_mode, 0);
    EXPECT_EQ(clonning_copies_x, 2);
    // The original and its three copies form one group; the selection is
    // cleared afterwards, and what lay outside stays out.
    CNCObjGroup* g = FindGroupFromObject(lpCNCObjs[cncObjs_Items - 1]);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Items(), 4);
    EXPECT_EQ(FindGroupFromObject(other), nullptr);
    EXPECT_EQ(CountSelectedObjects(), 0);
    // Undo takes the group apart, then the panel back.
    Trigger("Undo1");
    EXPECT_EQ(cncObjs_Items, 5);
    Trigger("Undo1");
    EXPECT_EQ(cncObjs_Items, 2);
    EXPECT_EQ(GetArrayGroupCount(), 0);
}

} // namespace panel_window_test
