// The layer modes in the main window, offscreen: the stencil panels grow and
// shrink the tool panel, the drill table button's pop-up sets the drilled
// side, and the mechanical-region items switch their flags.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QToolButton>

#include "gcodegen/DrillPrograms.h"
#include "gcodegen/VectorClip.h"
#include "gerber/Drill.h"
#include "mainwindow/FormCNC.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/DeskBindings.h"
#include "mainwindow/entry/LayerModeBindings.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "tests/foundation/FilesSandbox.h"
#include "desk/DeskPaint.h"
#include "desk/ViewModes.h"
#include "toolpaths/LayerModes.h"

namespace {

// Runs each test against a main window built over program-wide state. The constructor resets that
// state, installs the bindings and the object list, and only then creates and shows the window, so
// the window comes up with its hooks in place. The tests press the window's own buttons and menu
// actions and read the result from globals such as StencilMode and DrillLayer and from the
// placements in the object list. The destructor takes the placements out and puts hooks and flags
// back, because the next test in the same process shares them.
class LayerModesWindowTest : public ::testing::Test {
protected:
    LayerModesWindowTest() {
        // The resets come before the installs: in the other order they would wipe whatever the
        // bindings had put into these hooks.
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::GetUiStateProvider() = {};
        meridal::ResetHandOver();
        Idle_Loop_Counter = 0;
        meridal::InstallLayerModeBindings();
        meridal::InstallDeskBindings();
        InstallCNCObjs();
        form = new TFormCNC;
        form->resize(1000, 700);
        form->show();
        QCoreApplication::processEvents();
    }
    ~LayerModesWindowTest() override {
        // Taken from the end, so the index is valid on each pass; the loop ends because each
        // deletion lowers cncObjs_Items. Tests therefore leave the placements they added in the
        // list.
        while (cncObjs_Items > 0)
            DelCNCObj(cncObjs_Items - 1, false);
        delete form;
        meridal::LayerModeHooks() = {};
        meridal::DeskPlacementHooks() = {};
        meridal::GetModuleHooks() = {};
        meridal::GetUiStateProvider() = {};
        meridal::ResetSettingsRows();
        DrillLayer = 0;
        fUseMechanicalLayerAsRegion = fUseMechanicalLayerAsRegionCutout = false;
    }
    // Measures the height the layout asks for, not the height the window happens to have.
    // Activating the layout first makes it take in panels just shown or hidden.
    int LeftHeight() {
        QWidget* left = form->PanelStencilViewButtons->parentWidget();
        left->layout()->activate();
        return left->sizeHint().height();
    }
    meridal::test::FilesSandbox box;
    TFormCNC* form = nullptr;
};

TEST_F(LayerModesWindowTest, StencilPanelsGrowAndShrinkTheToolPanel) {
    // Hidden at start-up: the window's last construction step.
    EXPECT_FALSE(form->PanelStencilViewButtons->isVisibleTo(form));
    // isVisibleTo asks whether the panel would show if the form did, so the check does not depend
    // on the form being on screen.
    EXPECT_FALSE(form->PanelStencilButtons->isVisibleTo(form));
    const int hidden = LeftHeight();
    form->ShowStencilButtons(true);
    EXPECT_TRUE(form->PanelStencilButtons->isVisibleTo(form));
    const int shown = LeftHeight();
    // A lower bound, since the layout may add spacing: panels asking for 30 and 40 must add at
    // least 70.
    EXPECT_GE(shown - hidden, form->PanelStencilButtons->sizeHint().height() +
                                  form->PanelStencilViewButtons->sizeHint().height());
    form->ShowStencilButtons(false);
    // Exact this time: hiding must give back the spacing as well as the panels.
    EXPECT_EQ(LeftHeight(), hidden);
    EXPECT_EQ(form->TntSpeedButtonStencilTool->text(), QStringLiteral("Stencil"));
}

// A view button that shows other placements rebuilds the object tree, whose
// items carry each placement's visibility, and the information memo; a press
// that changes nothing rebuilds neither.
TEST_F(LayerModesWindowTest, ViewButtonsRebuildTheTreeAndMemo) {
    // Each placement gets its own content, with the reference it holds counted by hand because
    // Content is assigned directly. The lambda returns a value, so it can use EXPECT but not
    // ASSERT.
    auto place = [](bool stencil) {
        auto* content = new CNCObject();
        content->ObjectType = 2;
        content->Stencil = stencil ? 1 : 0;
        content->IncRef();
        auto* o = new CNCObj();
        o->Content = content;
        o->ObjectType = 2;
        o->Layer = 0;
        o->Visible = 1;
        EXPECT_TRUE(AddCNCObj(o));
        return o;
    };
    CNCObj* board = place(false);
    CNCObj* stencil = place(true);
    int trees = 0, memos = 0;
    // Set after the window is built and the placements are added, so that earlier rebuilds are not
    // counted.
    meridal::GetModuleHooks().buildTreeViewObjects = [&] { ++trees; };
    meridal::GetModuleHooks().buildTextInfo = [&](std::string&, std::string&, int32_t&, bool&) {
        ++memos;
    };
    // The placements went straight into the list, so the buttons are refreshed by hand. A click on
    // a disabled button does nothing, hence the ASSERT that follows.
    form->UpdateStencilButtonModes();
    ASSERT_TRUE(form->TntSpeedButtonSetStencilTop->isEnabled());

    form->TntSpeedButtonSetStencilTop->click();
    EXPECT_EQ(StencilMode, 1);
    EXPECT_FALSE(board->Visible);
    EXPECT_TRUE(stencil->Visible);
    EXPECT_GE(trees, 1);
    EXPECT_GE(memos, 1);

    // The mode is already 1, so with the counters back at zero any rebuild by this second press
    // shows.
    trees = memos = 0;
    form->TntSpeedButtonSetStencilTop->click();
    EXPECT_EQ(trees, 0);
    EXPECT_EQ(memos, 0);

    form->TntSpeedButtonSetPCB->click();
    EXPECT_EQ(StencilMode, 0);
    EXPECT_TRUE(board->Visible);
    EXPECT_FALSE(stencil->Visible);
    EXPECT_GE(trees, 1);
    EXPECT_GE(memos, 1);
}

TEST_F(LayerModesWindowTest, DrillTableButtonPopupSetsTheDrilledSide) {
    auto* menu = form->findChild<QMenu*>(QStringLiteral("PopupMenuDrillLayer"));
    ASSERT_NE(menu, nullptr);
    auto* top = form->findChild<QAction*>(QStringLiteral("DrillonTopLayer1"));
    auto* bottom = form->findChild<QAction*>(QStringLiteral("DrillonBottomLayer1"));
    ASSERT_TRUE(top && bottom);
    auto* button = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonDrillToolTable"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->contextMenuPolicy(), Qt::CustomContextMenu);

    auto* obj = new CNCObj();
    obj->AddDrillObject(0, 0, new TDrill("holes.drl", 0), false);
    obj->SetLayer(0);
    ASSERT_TRUE(AddCNCObj(obj));
    // Emitting the signal stands in for opening the menu, which brings the check marks up to date
    // without a pop-up on screen.
    emit menu->aboutToShow();
    EXPECT_TRUE(top->isChecked());
    EXPECT_FALSE(bottom->isChecked());
    // One choice must move both the global side and the placement already in the list, here from 0
    // to 1.
    bottom->trigger();
    EXPECT_EQ(DrillLayer, 1);
    EXPECT_EQ(obj->Layer, 1);
    emit menu->aboutToShow();
    EXPECT_TRUE(bottom->isChecked());
    top->trigger();
    EXPECT_EQ(DrillLayer, 0);
    EXPECT_EQ(obj->Layer, 0);
}

TEST_F(LayerModesWindowTest, MechanicalRegionItemsSwitchTheirFlags) {
    auto* regions = form->findChild<QAction*>(QStringLiteral("UseMechanicalLayers1"));
    auto* cutouts = form->findChild<QAction*>(QStringLiteral("UseMechanicalLayerCutouts1"));
    ASSERT_TRUE(regions && cutouts);
    regions->trigger();
    cutouts->trigger();
    EXPECT_TRUE(fUseMechanicalLayerAsRegion);
    EXPECT_TRUE(fUseMechanicalLayerAsRegionCutout);
    // Only the region item is triggered, yet both flags must fall: cutouts do not stay on without
    // regions.
    regions->trigger();
    EXPECT_FALSE(fUseMechanicalLayerAsRegion);
    EXPECT_FALSE(fUseMechanicalLayerAsRegionCutout);
    EXPECT_TRUE(meridal::IsMenuCommandRegistered("TntSpeedButtonPNP"));
}

} // namespace
