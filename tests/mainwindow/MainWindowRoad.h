// What the window tests that walk a user's road through the real main window
// share: the program's shared state as a fresh start has it, the hooks the
// program entry installs around the window's own bindings for importing,
// calculating and exporting a board, and the window closed again with all
// it left behind.
#pragma once

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "editing/DeskSelection.h"
#include "editing/PlacementPosition.h"
#include "editing/ui/FormCloning.h"
#include "foundation/Files.h"
#include "gcodegen/ProgramSet.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/Simulator.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/ProjectMenu.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "settings/MachineSettings.h"
#include "project/CNCObj.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "tests/mainwindow/FirstStartSandbox.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/MainCommands.h"

namespace meridal::test {

// The tool each "T<n> M06 (...)" line names: its number and its comment.
inline std::vector<std::pair<int, std::string>> ToolChangeLines(const std::string& text) {
    std::vector<std::pair<int, std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t paren = line.find('(');
        const std::string code = line.substr(0, paren);
        if (code.find("M06") == std::string::npos && code.find("M6") == std::string::npos)
            continue;
        const size_t t = code.find('T');
        if (t == std::string::npos)
            continue;
        std::string comment = paren == std::string::npos ? "" : line.substr(paren);
        while (!comment.empty() && (comment.back() == '\r' || comment.back() == ' '))
            comment.pop_back();
        out.emplace_back(std::atoi(code.c_str() + t + 1), comment);
    }
    return out;
}

// Before a road's window is built: no module, project command or project
// menu hooks, no hand-over, fresh settings rows, priority changes that always
// succeed, the idle loop not run and CNC mode off.
inline void ResetRoadStart() {
    // This copy's temporary folder (undo snapshots among its files) lies in
    // the test's own sandbox, not in the last test's, which is gone.
    meridal::ResetTempFolders();
    // A fresh start has no project yet; its programs carry no project name.
    szCurrentProjectPath[0] = 0;
    meridal::ResetSettingsRows();
    meridal::GetModuleHooks() = {};
    meridal::GetProjectCommandHooks() = {};
    meridal::GetProjectMenuHooks() = {};
    meridal::ResetHandOver();
    meridal::GetPrioritySystem().setProcessNice = [](int) { return true; };
    meridal::GetPrioritySystem().setThreadNice = [](int) { return true; };
    Idle_Loop_Counter = 0;
    fModeNC = 0;
}

// What the program entry installs before the window's own bindings: the tool
// loads, the module hooks that save the tools and tables and hold the
// placements and the simulator, the tool-path jobs and the board editing.
inline void InstallRoadModules() {
    InstallEntryToolLoads();
    auto& hooks = meridal::GetModuleHooks();
    hooks.saveSingleTools = [] { SaveSingleTools(); };
    hooks.saveToolTables = [] { SaveInsulationToolTable_Global(); };
    hooks.installCNCObjs = [] { InstallCNCObjs(); };
    hooks.uninstallCNCObjs = [] { UnInstallCNCObjs(); };
    hooks.placementCount = [] { return cncObjs_Items; };
    hooks.installSim = [] { Dodizoduvuvev::InstallSim(); };
    hooks.uninstallSim = [] { Dodizoduvuvev::UnInstallSim(); };
    meridal::InstallToolPathJobs();
    meridal::InstallBoardEditing();
}

// What it installs after them: the loader waits for its workers and runs the
// Gerber operations, and any box it would show fails the test; the CNC button
// recomputes what is outdated and orders the placements; File > New empties
// the desk and the window's items reach File > New and File > Import
// Gerber/Drill. The file chooser and the project command boxes are the
// test's own.
inline void InstallRoadLoading() {
    auto& loader = meridal::ObjectLoaderHooks();
    loader.WaitWorkers = [] { WaitMultiThread(); };
    loader.MessageBox = [](const char* text, const char* caption, uint32_t) {
        ADD_FAILURE() << caption << ": " << text;
        return kIdOk;
    };
    loader.ProcessAllGerberOperations = [](bool keep) { ProcessAllGerberOperations(keep); };
    meridal::GetProjectHooks().waitMultiThread = [] { WaitMultiThread(); };
    meridal::GetProjectHooks().processAllGerberOperations = [](bool keep) {
        ProcessAllGerberOperations(keep);
    };
    auto& panel = meridal::GetMachinePanelHooks();
    panel.doCalculate = [](bool keep) { return DoCalculate(keep); };
    panel.sortObjects = [] { SortObjects(); };
    meridal::GetProjectCommandHooks().newProjectDelete = [] {
        FormCNC_SelectAllObjects(false);
        DeleteSelectedObjects(false, false, true);
    };
    auto& menu = meridal::GetProjectMenuHooks();
    menu.newProject = [] { NewProject1Click(); };
    menu.importGerberDrill = [] { ImportGerberDrillExporer1Click(); };
}

// The window closed (form becomes null) and what the road left freed: the
// simulator, the controller, the placements and the programs.
inline void CloseRoadWindow(TFormCNC*& form) {
    delete form;
    form = nullptr;
    Dodizoduvuvev::UnInstallSim();
    CNCMachineUnInitialize(false);
    UnInstallCNCObjs();
    FreeCNCPrograms();
}

// Edit > Panelization... on the selection, through the window's own menu:
// fill sets the dialog's controls as the user does before Apply; then Close.
inline void PanelizeWith(TFormCNC* form, const std::function<void(TFormCloning*)>& fill) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<TFormCloning*>(QApplication::activeModalWidget());
        if (!d)
            return;
        poll.stop();
        seen = true;
        fill(d);
        ASSERT_TRUE(d->TntSpeedButtonApply->isEnabled());
        d->TntSpeedButtonApply->click();
        if (d->isVisible())
            d->TntSpeedButtonCancel->click();
    });
    poll.start();
    form->UpdateButtonStatus(true);
    form->UpdateTntPopupMenuObjects(nullptr);
    QAction* panel = form->findChild<QAction*>(QStringLiteral("Panelization2"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isEnabled());
    panel->trigger();
    poll.stop();
    ASSERT_TRUE(seen) << "the panel dialog";
    WaitMultiThread();
}

// The number page with nx x ny and Apply, as the user fills it in.
inline void Panelize(TFormCNC* form, int nx, int ny) {
    PanelizeWith(form, [nx, ny](TFormCloning* d) {
        d->PageControl->setCurrentWidget(d->TabSheetNumberMode);
        d->EditNx->setText(QString::number(nx));
        d->EditNy->setText(QString::number(ny));
    });
}

// After the road: the machine panel and the hooks and rows ResetRoadStart and
// the installers above filled are empty again, CNC mode off.
inline void ResetRoadEnd() {
    meridal::GetMachinePanelHooks() = {};
    meridal::GetMachinePanel().Reset();
    meridal::GetProjectCommandHooks() = {};
    meridal::GetProjectMenuHooks() = {};
    meridal::GetModuleHooks() = {};
    meridal::GetPrioritySystem() = {};
    meridal::GetUiStateProvider() = {};
    meridal::ResetSettingsRows();
    fModeNC = 0;
}

} // namespace meridal::test
