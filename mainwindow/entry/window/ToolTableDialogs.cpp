/*
 * Connects the tool-table dialogs to the hooks through which other code opens them, and ties the
 * sort order and breakout tab width to settings rows. The hooks hold lambdas without captures, so
 * installing them opens no dialog and reads no setting value.
 */
#include "mainwindow/entry/window/ToolTableDialogs.h"

#include <QWidget>

#include "geometry/LayerDraw.h"
#include "appcore/SettingsRows.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/ToolSetup.h"
#include "tooltables/ToolDialogRules.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ui/FormBreakoutTabSetup.h"
#include "tooltables/ui/FormDrillToolTable.h"
#include "tooltables/ui/FormRuboutToolTable2.h"
#include "tooltables/ui/FormToolTable.h"

namespace meridal {

void InstallToolTableDialogs() {
    auto& s = ToolSetupHooks();
    // The parent arrives as a void pointer and is cast back unchecked, so a caller must pass a
    // QWidget pointer converted directly to void*.
    s.showToolTable = [](void* parent, int32_t mode) {
        return ShowToolTable(static_cast<QWidget*>(parent), mode, nullptr);
    };
    s.showDrillToolTable = [](void* parent, int32_t mode) {
        return ShowDrillToolTable(static_cast<QWidget*>(parent), mode, nullptr);
    };
    s.showFormBreakoutTabSetup = [](void* parent) {
        return ShowFormBreakoutTabSetup(static_cast<QWidget*>(parent));
    };
    ShowToolTableSelectHook() = [](QWidget* parent, int32_t mode, MAIN_TOOL_TABLE_STRUCT* tool) {
        return ShowToolTable(parent, mode, tool);
    };
    // MinToolDiameter is read at each call, so a later change is seen.
    InsertHoleMinDiameterHook() = [] { return MinToolDiameter; };
    DrillToolTableDialogHooks().spotDrillSetup = [](QWidget* parent) {
        return FormCNC_SpotDrill_Setup(parent);
    };

    BindSetting(nullptr, "tooltable_sort_field", &sort_tooltable_field);
    BindSetting(nullptr, "tooltable_sort_descending", &sort_tooltable_descending);
    // The stored width is the one the program starts with; the reader sets
    // both, the writer keeps the default.
    BindSetting(
        nullptr, "BreakoutTab[in]", [] { return DefaultBreakoutTabSize; },
        [](double inches) {
            // A stored 0.25 sets both widths to 0.25; a later change to BreakoutTabSize alone is
            // not saved.
            DefaultBreakoutTabSize = inches;
            BreakoutTabSize = inches;
        });
}

} // namespace meridal
