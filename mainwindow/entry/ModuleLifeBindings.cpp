#include "mainwindow/entry/ModuleLifeBindings.h"

#include <cstring>

#include "foundation/ConfigProfiles.h"
#include "foundation/Console.h"
#include "foundation/DebugLog.h"
#include "foundation/Settings.h"
#include "foundation/TextBuffer.h"
#include "foundation/Utils.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/GCodeSettings.h"
#include "geometry/LayerDraw.h"
#include "machine/MachineHooks.h"
#include "machine/MachinePanel.h"
#include "machine/ProgramThread.h"
#include "machine/ToolChange.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "desk/DeskExtents.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/CNCViewBindings.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"
#include "project/ImportCommands.h"
#include "project/JobTools.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/MainCommands.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ToolDepth.h"

namespace meridal {

namespace {

constexpr uint32_t kMsgUpdateCNCButtons = 3340;

// The top margin follows the desk layout; the margins record that the desk
// extents are computed from is a copy, so it is brought up to date with it.
void UpdateDeskOffsetYTop() {
    Update_Desk_Offset_Y_Top();
    InstallDeskExtentHooks();
}

void InstallStartAndClose() {
    auto& hooks = GetModuleHooks();
    // Without a "ToolChange.GMC" the built-in script applies.
    hooks.installToolChangeScript = [] { InstallToolChangeScript(); };
    hooks.freeToolChangeScript = [] { UnInstallToolChangeScript(); };
    hooks.calcMirrorDeckHeight = [] { Calc_Mirror_DeckHeight(&DIS); };
    // The close and the logoff wait for a running program only this long:
    // a machine that does not answer must not hang the window.
    hooks.joinProgramThread = [](uint32_t ms) { return JoinProgramThread(ms); };
    hooks.shutDownCNCMachine = [] { ShutDownCNCMachine(); };
}

void InstallDesk() {
    // The desk margins.
    InstallDeskExtentHooks();
    auto& desk = DeskHooks();
    desk.Get_Center_Line_Offset_Y = [] { return Get_Center_Line_Offset_Y(); };
    desk.Update_Desk_Offset_Y_Top = [] { UpdateDeskOffsetYTop(); };
    desk.Get_ATC_Offset_Y = [] { return Get_ATC_Offset_Y(); };
    auto& settings = GetSettingsHooks();
    settings.updateDeskOffsetYTop = [] { UpdateDeskOffsetYTop(); };
    // The mirrored desk and the machine's working rectangle follow the desk
    // rows of the settings file.
    settings.deskExtentsChanged = [] { Calc_Mirror_DeckHeight(&DIS); };
    // The helper's holes are drawn at its tool's size while it is on.
    LayerDrawHooks().CutDrillHelperDiameter = [] {
        return fCutDrillHelperEnabled ? mtts_cutdrillhelper_tool.Diameter : 0.0;
    };
}

void InstallProjectTools() {
    auto& p = GetProjectHooks();
    // An opened project's tools become the desk's drawing sizes and the tool
    // captions, with every option off; the stencil tool keeps its V-bit
    // depth.
    p.setToolDiameter = [](double mil) { SetToolDiameter(mil, false, false, false); };
    p.setToolDiameterCut = [](double mil) { SetToolDiameterCut(mil, false, false, false); };
    p.setToolDiameterStencil = [](double mil) { SetToolDiameterStencil(mil, false, true, false); };
    p.loadConfigProfiles = [](const char* name) { return LoadConfigProfiles(name); };
    p.deskWidth = [] { return DIS.DeskWidth; };
    p.deskHeight = [] { return DIS.DeskHeight; };
    // One flag for the laser's behaviour: the rapid-move mode the G-code
    // writer reads.
    GetImportCommandHooks().isLaserMode = [] { return fQUENBY; };
}

void InstallMachineSide() {
    auto& panel = GetMachinePanelHooks();
    panel.clearUndo = [] { Clear_Undo(); };
    // Undo and redo wait while a program runs on the machine: the desk is
    // what the running program was made from.
    GetUndoHooks().isGProgramActive = [] { return IsGProgramActive(); };
    panel.freeOutputBuffer = [] { FreeOutputBuffer(); };
    // Machine messages go to the main window's console once it exists.
    GetMachineHooks().machineConsole = [](const char* text) {
        const TTYHandle console = hWndTTY.load();
        if (console && text && *text)
            DumpStringTTY(console, text, static_cast<int32_t>(std::strlen(text)));
        else if (text)
            ErrorPrintf("%s", text);
    };
}

void InstallUtilities() {
    auto& u = GetUtilsHooks();
    u.readSettingInt = [](const char* section, const char* key, long fallback) {
        return static_cast<long>(GetInt_INI(section, key, static_cast<int32_t>(fallback)));
    };
    u.writeSettingInt = [](const char* section, const char* key, long value) {
        SetInt_INI(section, key, static_cast<int32_t>(value));
    };
    u.freeProgressTable = [] { MultiThreadFreeMTPS(false); };
}

} // namespace

void ShutDownCNCMachine() {
    // The editor's compiled program is owned by the editor; the desk only
    // stops drawing it.
    SetDeskProgram(nullptr);
    FreeArrayProcessedGCodes();
    platform::SleepMs(10);
    FreeDrillProgramTools();
    FormCNC_PostMessage(kMsgUpdateCNCButtons, 0, 0);
}

void InstallModuleLifeBindings() {
    InstallStartAndClose();
    InstallDesk();
    InstallProjectTools();
    InstallMachineSide();
    InstallUtilities();
}

} // namespace meridal
