/*
 * Puts thin adapters between the tool setup hooks, which pass dialog owners as void*, and the Qt
 * dialogs that need a QWidget. It also gives the dialogs access to limits, depths and the rubout
 * counter, and binds the settings rows to the variables behind them.
 */
#include "mainwindow/entry/window/ToolSettingsDialogs.h"

#include <QWidget>

#include "appcore/SettingsRows.h"
#include "desk/DrawInfo.h"
#include "project/ProjectFile.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/ToolSetup.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ToolSettingsRules.h"
#include "tooltables/ui/FormInsulation.h"
#include "tooltables/ui/FormRubout.h"
#include "tooltables/ui/FormSingleTool.h"
#include "tooltables/ui/FormStencilTool.h"
#include "tooltables/ui/SingleToolEditor.h"

namespace meridal {

void InstallToolSettingsDialogs() {
    auto& s = ToolSetupHooks();
    // The owner must have been turned into void* from a QWidget*, because the cast back is valid
    // only for that same type.
    s.showFormInsulation = [](void* parent, MAIN_TOOL_TABLE_STRUCT_EX* set, bool* ipdChanged) {
        return ShowFormInsulation(static_cast<QWidget*>(parent), 1, set, ipdChanged);
    };
    s.showSingleTool = [](void* parent, MAIN_TOOL_TABLE_STRUCT* tool, int32_t operation,
                          int32_t page) {
        return ShowSingleTool(static_cast<QWidget*>(parent), operation, tool, page);
    };
    s.showStencilTool = [](void* parent, MAIN_TOOL_TABLE_STRUCT* tool) {
        return ShowStencilTool(static_cast<QWidget*>(parent), tool);
    };
    s.showFormRubout = [](void* parent, bool* changed) {
        // The two results change places: the dialog returns whether something changed and reports
        // acceptance through the pointer, while the hook returns acceptance. Accepting without a
        // change gives true with *changed false. The caller may pass null for changed.
        bool accepted = false;
        const bool result = ShowFormRubout_Ex(static_cast<QWidget*>(parent), &accepted);
        if (changed)
            *changed = result;
        return accepted;
    };

    auto& d = ToolSettingsDialogHooks();
    d.minToolDiameterMil = [] { return MinToolDiameter; };
    d.minToolDiameterStencilMil = [] { return MinToolDiameterStencil; };
    d.changeCornerPrecision = [](bool post) { ChangeCornerPrecision(post); };
    d.stencilJobDepth = [] { return GetDefaultEndMillCuttingDepth(4); };
    // Hands out the counter's address, so the dialog side can change it; the minimum diameters
    // above are returned as values read at each call.
    d.ruboutRecalcCounter = [] { return &NeedRuboutReCalc; };

    BindSetting(nullptr, "MRO", &fUseMechanicalRuboutRegions);
    BindSetting(nullptr, "ExRO", &fExcludeRuboutRegions);
    BindSetting(nullptr, "ROPOL", &fNormalRuboutRegionPolarity);
    BindSetting(nullptr, "ROTOL[mil]", &RuboutToolOverlap);
    BindSetting(nullptr, "ROHD", &RuboutHatchesDirection);
    BindSetting("Stencil", "ToolTip[mil]", &Stencil_Tool_Tip);
    BindSetting("Stencil", "Offset[mil]", &DIS.StencilOffset);
    // The project settings get the address of the same variable as the ToolTip row, so both work
    // on one value.
    GetProjectHooks().settings.StencilToolTip = &Stencil_Tool_Tip;
}

} // namespace meridal
