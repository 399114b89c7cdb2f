// Before any Qt header: the ring buffer has a member that Qt's "slots" keyword would eat.
#include "foundation/FIFO.h"

#include "machine/ui/MachineUiState.h"

#include "gcodegen/GCodeSettings.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/ProgramThread.h"
#include "machine/ToolChange.h"
#include "appcore/SettingsRows.h"
#include "appcore/SpindlePathRing.h"
#include "appcore/UiStateProvider.h"
#include "tooltables/ToolDepth.h"

namespace meridal {

namespace {

// Fills the machine part of the state from the machine's globals and the panel; the query is not
// used. Each atomic is loaded on its own, so a change made by another thread halfway through can
// show in one field and not yet in another.
void ReadMachineState(UI_STATE& s, const UI_QUERY&) {
    const MachinePanel& panel = GetMachinePanel();
    UI_MACHINE_STATE& m = s.Machine;
    m.EmStop = EmStop.load();
    m.Paused = Paused.load();
    m.SpindleOn = fSpindleOn.load();
    m.MistOn = fMistOn.load();
    m.HomeInProgress = HomeInProgress.load();
    m.Jogging = Jogging.load();
    m.CNCfifo_Position = CNCfifo_Position.load();
    m.LastLimitSwitchStatus = LastLimitSwitchStatus.load();
    m.ToolChangeInProgress = CNCMachine_ToolChangeInProgress.load() != 0;
    m.ToolChangeActiveZ = fToolChangeActiveZ_InProgress.load();
    m.ProcessToolChangeProgram = fProcess_ToolChange_Program.load();
    m.MDICommand = fMDICommand.load();
    m.ToolHolderLock = fToolHolderOperationlInProgress.load();
    m.OverrideBarPosition = panel.FeedOverridePosition;
    m.PWMBarPosition = panel.PWMPosition;
    m.SpindleRPM = panel.GetSpindleRPM();
    m.InWorkingArea = IsWorkingCoordinates(CurX.load(), CurY.load());
    m.AlwaysEnableHomeZ = SettingInt(nullptr, "EnableHomeZ") != 0;
    // The ring may not have been created yet; a null pointer then counts as 0 waiting points.
    m.Pixel3DItems = fifo_Pixel3D ? fifo_Pixel3D->Count() : 0;
    m.ChaseMouse = panel.fChaseMouseMode;
    m.ScrollSpindleInView = panel.fScrollSpindleInView;
    m.ProgramRunning = IsGProgramActive();
    m.MachiningWindowSet = CRS.Enabled;
    m.CoordinateRotation = FGCS.flags != 0;
}

void MachinePanelSteps(const UI_STATE& s) {
    // The counter is cleared before the refresh, not after it. An increment that another thread
    // makes while the buttons are being updated then survives for the next pass; clearing last
    // would wipe it out.
    CNCButtonStatusChanged.store(0);
    MachinePanel& panel = GetMachinePanel();
    panel.UpdateJogButtonsState();
    panel.SetPauseState(s.Machine.Paused);
}

} // namespace

// The reader is appended to a list, so a second call would run it twice per state pass, while the
// panel steps are a single slot that is simply overwritten.
void InstallMachineUiState() {
    auto& provider = GetUiStateProvider();
    provider.readers.push_back(&ReadMachineState);
    provider.machinePanelSteps = &MachinePanelSteps;
}

} // namespace meridal
