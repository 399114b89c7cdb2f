// The tool-table dialogs in the main window: the Setup menu's tool table,
// the drill tool table button and the breakout tab setup open the real
// dialogs, and the settings rows they keep are bound.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "foundation/Tarray.h"
#include "geometry/LayerDraw.h"
#include "mainwindow/FormCNC.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/DrillTableBindings.h"
#include "mainwindow/entry/window/ToolSetupWindow.h"
#include "mainwindow/entry/window/ToolTableDialogs.h"
#include "project/ObjectLoader.h"
#include "tests/foundation/FilesSandbox.h"
#include "toolpaths/ToolInfo.h"
#include "toolpaths/ToolSetup.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ui/FormBreakoutTabSetup.h"
#include "tooltables/ui/FormDrillToolTable.h"
#include "tooltables/ui/FormRuboutToolTable2.h"
#include "tooltables/ui/FormToolTable.h"

namespace {

using meridal::test::FilesSandbox;

// Opens the real tool-table, drill-table and breakout-tab dialogs from the main window's own
// controls and checks what they show and store. Each test queues a zero-delay callback before it
// triggers the control, because the trigger blocks in the dialog's event loop; the callback
// inspects the dialog and then closes or confirms it, which lets the trigger return. Global form
// pointers show whether a dialog is open, and results come back through globals, settings rows and
// the rebuilds counter.
class ToolTableDialogsWindowTest : public ::testing::Test {
protected:
    FilesSandbox box;
    TFormCNC* form = nullptr;
    int rebuilds = 0;

    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::GetUiStateProvider() = {};
        meridal::InstallDrillTableBindings();
        meridal::InstallToolSetupWindow();
        meridal::InstallToolTableDialogs();
        // Assigned after the installs so that this counter is what the breakout dialog calls; the
        // test can then check that the tabs are rebuilt exactly once.
        meridal::ToolSetupHooks().rebuildTabs = [this] { ++rebuilds; };
        form = new TFormCNC;
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        delete form;
        meridal::ToolInfoHooks() = {};
        meridal::ObjectLoaderHooks().DrillToolTableChanged = nullptr;
        meridal::ToolSetupHooks() = {};
        meridal::ShowToolTableSelectHook() = nullptr;
        meridal::DrillToolTableDialogHooks() = {};
        meridal::GetUiStateProvider() = {};
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
        // The breakout test changes both widths and the sort settings below, and these globals
        // outlive the fixture, so fixed values are put back for later tests.
        BreakoutTabSize = DefaultBreakoutTabSize = 0.02;
        meridal::sort_tooltable_field = 2;
        meridal::sort_tooltable_descending = false;
    }
    QAction* Item(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    QToolButton* Button(const char* name) {
        return form->findChild<QToolButton*>(QString::fromLatin1(name));
    }
};

TEST_F(ToolTableDialogsWindowTest, SetupMenuAndToolButtonOpenTheToolTableForEditing) {
    for (const char* control : {"MainToolTable1", "TntSpeedButtonToolSetup"}) {
        SCOPED_TRACE(control);
        bool opened = false;
        QTimer::singleShot(0, [&opened] {
            ASSERT_NE(FormToolTable, nullptr);
            // Set only after the null check, so a callback that never ran, or found no dialog,
            // leaves opened false and fails the check after the trigger.
            opened = true;
            // The same dialog can also be used to pick a tool; outside selection mode its delete
            // button has to be visible.
            EXPECT_FALSE(FormToolTable->SelectionMode());
            EXPECT_TRUE(FormToolTable->SpeedButtonDel->isVisible());
            FormToolTable->close();
        });
        if (QToolButton* b = Button(control))
            b->click();
        else
            Item(control)->trigger();
        EXPECT_TRUE(opened);
        EXPECT_EQ(FormToolTable, nullptr);
    }
}

TEST_F(ToolTableDialogsWindowTest, DrillButtonOpensTheDrillToolTable) {
    // Starts from an empty table, so the row inserted below is the only one and the expected count
    // of 1 is exact.
    ASSERT_TRUE(meridal::ResetDrillToolTable());
    DRILL_TOOL_INFO row{};
    row.diameter = 0.039;
    ArrayDrillToolTable->Insert(390, &row);
    // The button is enabled by the drill layers of the work area; none here.
    QToolButton* button = Button("TntSpeedButtonDrillToolTable");
    ASSERT_NE(button, nullptr);
    button->setEnabled(true);
    // Starting at -1 means a callback that never ran cannot pass for a real count or type.
    int rows = -1;
    int32_t type = -1;
    QTimer::singleShot(0, [&rows, &type] {
        ASSERT_NE(FormDrillToolTable, nullptr);
        rows = FormDrillToolTable->RowCount();
        // Rows are numbered from 1 here: with a RowCount of 1, the single drill is Row(1).
        type = FormDrillToolTable->Row(1).tool.Type;
        FormDrillToolTable->close();
    });
    button->click();
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(type, 0x20000); // the hole's own drill bit
    EXPECT_EQ(FormDrillToolTable, nullptr);
}

TEST_F(ToolTableDialogsWindowTest, BreakoutTabSetupStoresTheWidthAndRebuildsTheTabs) {
    QTimer::singleShot(0, [] {
        ASSERT_NE(FormBreakoutTabSetup, nullptr);
        // The field takes mil while the stored width is in inches, so "30" becomes 0.03.
        FormBreakoutTabSetup->ComboBoxTabSize->setEditText("30");
        FormBreakoutTabSetup->TntSpeedButtonOK->click();
    });
    Item("BreakoutTabSetup1")->trigger();
    EXPECT_DOUBLE_EQ(BreakoutTabSize, 0.03);
    EXPECT_EQ(rebuilds, 1);
    // The settings row writes the width the user applied, and a stored one
    // is the width the program starts with.
    EXPECT_DOUBLE_EQ(meridal::SettingReal(nullptr, "BreakoutTab[in]"), 0.03);
    // Setting the row changes the current width and the default together, which is why both are
    // checked for 0.05.
    ASSERT_TRUE(meridal::SetSettingReal(nullptr, "BreakoutTab[in]", 0.05));
    EXPECT_DOUBLE_EQ(BreakoutTabSize, 0.05);
    EXPECT_DOUBLE_EQ(DefaultBreakoutTabSize, 0.05);
    // 4 and 1 differ from the 2 and false that TearDown puts back, so the checks cannot pass on
    // leftover values. The stored integer 1 reads back as true.
    ASSERT_TRUE(meridal::SetSettingInt(nullptr, "tooltable_sort_field", 4));
    ASSERT_TRUE(meridal::SetSettingInt(nullptr, "tooltable_sort_descending", 1));
    EXPECT_EQ(meridal::sort_tooltable_field, 4);
    EXPECT_TRUE(meridal::sort_tooltable_descending);
}

} // namespace
