#include "mainwindow/entry/DrillTableBindings.h"

#include "foundation/Tarray.h"
#include "gcodegen/DrillData.h"
#include "appcore/ModuleHooks.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "toolpaths/ToolInfo.h"

namespace meridal {

void InstallDrillTableBindings() {
    // The handler rebuilds the table from the drill layers on the desk.
    ToolInfoHooks().getDrillToolTable = [] { return GetDrillToolTable(); };
    // One handler for every caller: the loader and the project reach it
    // through the main window's step, so whatever that step grows into
    // (caption, hints) runs for them too.
    GetModuleHooks().drillToolTableChanged = [] { DrillToolTableChanged(); };
    ObjectLoaderHooks().DrillToolTableChanged = [] {
        CallHook(GetModuleHooks().drillToolTableChanged);
    };
    GetProjectHooks().drillToolTableChanged = [] {
        CallHook(GetModuleHooks().drillToolTableChanged);
    };
}

} // namespace meridal
