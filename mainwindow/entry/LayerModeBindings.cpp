/*
 * Connects the layer modes to the main window through hooks, settings rows and menu commands.
 * DrillLayer is the shared state: a settings row is bound to it, the pop-up ticks follow it, and
 * the pop-up's actions go through the command table to DrillSide. Changes come back through
 * LayerModeHooks, which refresh the window or regenerate the programs. Work on the form is skipped
 * while none exists, and the pop-up is attached only in the late showStencilButtonsOff step.
 */
#include "mainwindow/entry/LayerModeBindings.h"

#include <QMenu>
#include <QToolButton>

#include "gcodegen/DrillPrograms.h"
#include "gcodegen/ProgramSet.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/VectorClip.h"
#include "geometry/LayerDraw.h"
#include "geometry/PNCClass.h"
#include "interpreter/GCodeProgram.h"
#include "mainwindow/FormCNC.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "tooltables/ProjectTools.h"
#include "toolpaths/LayerModes.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutCommands.h"

namespace meridal {

namespace {

template <typename F> void WithForm(F f) {
    if (TFormCNC* form = GetFormCNC())
        f(*form);
}

// Side 0 is top and 1 is bottom, the same values the pop-up compares with DrillLayer for its
// ticks.
void DrillSide(int32_t side) {
    SetDrillLayer(side, true, DrillLayer);
}

// The drill tool-table button's pop-up: the drilled side, the current one
// ticked when it opens. The button's own click stays its command.
void AttachDrillLayerMenu(TFormCNC& f) {
    // Finding the menu by name makes a second call harmless: it neither adds another menu nor
    // connects the button twice.
    auto* button = f.findChild<QToolButton*>(QStringLiteral("TntSpeedButtonDrillToolTable"));
    if (!button || f.findChild<QMenu*>(QStringLiteral("PopupMenuDrillLayer")))
        return;
    // The form is the parent, so it deletes the menu and findChild can find it above.
    auto* menu = new QMenu(&f);
    menu->setObjectName("PopupMenuDrillLayer");
    QAction* top = menu->addAction(QStringLiteral("Drill on Top Layer"));
    top->setObjectName("DrillonTopLayer1");
    QAction* bottom = menu->addAction(QStringLiteral("Drill on Bottom Layer"));
    bottom->setObjectName("DrillonBottomLayer1");
    for (QAction* a : {top, bottom}) {
        a->setCheckable(true);
        // The action's object name is also its command name: DrillonTopLayer1 runs the command
        // registered below, which calls DrillSide(0). Rename both together.
        QObject::connect(a, &QAction::triggered, a,
                         [a] { RunMenuCommand(a->objectName().toStdString()); });
    }
    // Clicking a checkable action flips its own tick, so both are set again from DrillLayer at
    // each opening. setChecked does not emit triggered, so this runs no command.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [top, bottom] {
        top->setChecked(DrillLayer == 0);
        bottom->setChecked(DrillLayer == 1);
    });
    // Without this policy Qt would not emit customContextMenuRequested. The signal's position is
    // relative to the button, hence mapToGlobal.
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(button, &QWidget::customContextMenuRequested, menu,
                     [button, menu](const QPoint& at) { menu->popup(button->mapToGlobal(at)); });
}

void AfterRegionToggle() {
    WithForm([](TFormCNC& f) { f.UpdateButtonStatus(true); });
}

} // namespace

void InstallLayerModeBindings() {
    // A turned program's feed extents; its records come through the program
    // object's own drawing data.
    auto& draw = LayerDrawHooks();
    // The program is written through without a null check, so callers must pass a real one.
    draw.SetGCodeExtents = [](TGCode* p, double x0, double y0, double x1, double y1) {
        p->MinX = x0;
        p->MinY = y0;
        p->MaxX = x1;
        p->MaxY = y1;
    };

    BindSetting(nullptr, "DefDrillLayer", &DrillLayer);
    BindSetting("VectorFont", "Italic", &VFIS.Italic);
    BindSetting("VectorFont", "Width", &VFIS.Width);
    BindSetting("VectorFont", "Space", &VFIS.Spacing);
    BindSetting("VectorFont", "LineSpace", &VFIS.LineSpacing);
    BindSetting("VectorFont", "Size", &VFIS.FontSize);

    // The rubout tools are project tools only while placements hold rubout
    // regions.
    ProjectToolHooks().isRuboutObjects = [] { return IsRuboutObjects(); };
    // Only top and bottom stencils count: board 2, top 0, bottom 0 gives false, while bottom 1
    // alone gives true.
    ProjectToolHooks().stencilsCut = [] {
        int32_t board = 0, top = 0, bottom = 0;
        EnumStencilModes(board, top, bottom);
        return top > 0 || bottom > 0;
    };

    auto& modes = LayerModeHooks();
    // The tree hook is called even without a form; only the text and the redraw depend on one.
    modes.drillLayerChanged = [] {
        CallHook(GetModuleHooks().buildTreeViewObjects);
        WithForm([](TFormCNC& f) {
            f.UpdateTextInfo();
            f.ObjectRedraw();
        });
    };
    // The programs are generated first, so that the change handler of the program list runs
    // against the new ones.
    modes.regeneratePrograms = [] {
        GenerateGCode();
        ComboBoxCNCProcessChange();
    };

    // The last construction step: the buttons exist by now.
    GetModuleHooks().showStencilButtonsOff = [] {
        WithForm([](TFormCNC& f) {
            f.ShowStencilButtons(false);
            AttachDrillLayerMenu(f);
        });
    };

    RegisterMenuCommand("DrillonTopLayer1", [] { DrillSide(0); });
    RegisterMenuCommand("DrillonBottomLayer1", [] { DrillSide(1); });
    RegisterMenuCommand("UseMechanicalLayers1", [] {
        UseMechanicalLayersToggle(fUseMechanicalLayerAsRegion, fUseMechanicalLayerAsRegionCutout);
        AfterRegionToggle();
    });
    RegisterMenuCommand("UseMechanicalLayerCutouts1", [] {
        UseMechanicalLayerCutoutsToggle(fUseMechanicalLayerAsRegionCutout);
        AfterRegionToggle();
    });
    // The component filter window comes with the pick-and-place lists.
    RegisterMenuCommand("TntSpeedButtonPNP",
                        [] { WithForm([](TFormCNC& f) { f.UpdateButtonStatus(true); }); });
}

} // namespace meridal
