/*
 * Lets the main window's start, close and timer steps reach the project and import code, and gives
 * the project commands their way back to the window. Requests to the window go out as posted
 * messages or a raised counter, so the project code needs no window pointer.
 */
#include "mainwindow/entry/ProjectBindings.h"

#include "foundation/DebugLog.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "project/CNCObj.h"
#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"
#include "project/RecentProjects.h"

void meridal::InstallProjectBindings() {
    auto& m = GetModuleHooks();
    m.loadRecentMenuItems = [] { LoadRecentMenuItems(); };
    // The automatic save runs first, so the next start lists it on top.
    m.autoSaveLastProject = [] { AutoSaveLastProject("Meridal"); };
    m.saveRecentMenuItems = [] { SaveRecentMenuItems(); };
    m.saveAsProject = [] { return SaveAsProject(); };
    m.projectChanged = [] { return ProjectChanged; };
    m.clearProjectChanged = [] { ProjectChanged = 0; };
    m.openProject = [](const std::string& path) { OpenHandedOverProject(path); };
    m.openImport = [] { TntSpeedButtonOpenDrillGerberClick(); };
    m.meridPrinterTimerProc = [] { MeridPrinter_TimerProc(); };

    auto& p = GetProjectCommandHooks();
    // The module hook is looked up at each call, so it may be installed later; while it is empty
    // the answer is false.
    p.isModeNC = [] { return CallHook(GetModuleHooks().isModeNC, false); };
    p.beep = [] { __MessageBeep(0); };
    p.updateButtonStatus = [] { ++iUpdateButtonStatus; };
    p.restoreWindow = [] { FormCNC_PostMessage(3233, 0, 0); };
    p.invalidate = [] { FormCNC_PostMessage(3328, 0, 0); };
    p.isObjectsPNP = [] { return CallHook(GetModuleHooks().isObjectsPNP, false); };
}
