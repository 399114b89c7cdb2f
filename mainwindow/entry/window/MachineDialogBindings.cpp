/*
 * Fills the machine's hook tables, settings rows and menu commands with calls that open dialogs,
 * show balloons or store values. Chain extends a hook that may already hold a step; plain
 * assignments replace whatever was there, so for those the last install wins. The main window is
 * looked up when a hook runs, since it need not exist at install time.
 */
#include "mainwindow/entry/window/MachineDialogBindings.h"

#include <cstdio>

#include <QLabel>

#include "machine/AtcFunctions.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MachinePanel.h"
#include "machine/MachineSetup.h"
#include "machine/ToolChange.h"
#include "machine/WarmUp.h"
#include "machine/ui/FormControlATC.h"
#include "machine/ui/FormHalvornMachines.h"
#include "machine/ui/FormSetZ.h"
#include "machine/ui/FormWaitForDriverInstallation.h"
#include "machine/ui/FormWarmUp.h"
#include "machine/ui/MachineBalloons.h"
#include "machine/ui/MachineServiceForms.h"
#include "mainwindow/FormCNC.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/SetupMachine.h"
#include "appcore/UiStateProvider.h"
#include "appcore/UsbDriverPackage.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ui/FormToolsATC.h"

namespace meridal {

namespace {

QWidget* Owner() {
    return GetFormCNC();
}

// Letters other than X and Y read the Z counter.
int32_t AxisSteps(char axis) {
    switch (axis) {
    case 'X': return CurX.load();
    case 'Y': return CurY.load();
    default: return CurZ.load();
    }
}

// The picker in the shape the model command asks for.
int ShowPicker(bool* chosen, MACHINE_INFO_STRUCT* info) {
    // The stored model is the settings' "MachineModel".
    std::snprintf(szHalvornMachineModel, 63, "%s",
                  SettingText(nullptr, "MachineModel").c_str());
    bool picked = false;
    MACHINE_MODEL_ROW row{};
    const bool changed = ShowFormHalvornMachines(Owner(), &picked, &row);
    // Written before the early return, so the caller's flag is set on every path, whereas info is
    // filled only when the result is 1.
    if (chosen)
        *chosen = changed && picked;
    if (!changed || !picked || !row.name)
        return 0;
    if (info) {
        info->width = row.x;
        info->depth = row.y;
        info->height = row.z;
        // Cuts a name that is too long for the field and still ends it with a zero.
        std::snprintf(info->name, sizeof info->name, "%s", row.name);
    }
    return 1;
}

void Chain(Hook& hook, Hook next) {
    // The present hook is copied into the new closure before being replaced, so calls nest in
    // order: chaining B and then C onto A runs A, B, C. An empty hook is skipped, but next is
    // called untested and has to be callable.
    hook = [first = hook, next = std::move(next)] {
        if (first)
            first();
        next();
    };
}

} // namespace

void InstallMachineDialogBindings() {
    InstallAtcFunctions();
    BindSetting("PerlantoMERIDAL", "WarmUp_SEC", &Spindle_WarmUp_sec);
    BindSetting("PerlantoMERIDAL", "WarmUp_RPM", &Spindle_WarmUp_rpm);
    BindSetting("PerlantoMERIDAL", "WarmUp_TO_Demo", &dwSpindleNeedWarmUp);

    auto& panel = GetMachinePanelHooks();
    panel.showSetZ = [] { SetZposition1Click(Owner()); };
    panel.popupMsgSetPos = [](char axis) {
        // Turns the letter into a terminated string, 'X' into "X", for the balloon.
        const char text[2] = {axis, 0};
        PopupMsgSetPos(text, AxisSteps(axis));
    };
    panel.closeWarmUp = [] { CloseFormWarmUp(); };
    GetMachineHooks().popupZPlusPosition = [](int32_t z) { PopupMsgSetZPlusPos(z); };

    GetMachineModelHooks().showFormHalvornMachines = ShowPicker;

    auto& module = GetModuleHooks();
    // The installation runs on its own thread; start-up waits in the window.
    Chain(module.installDrivers, [] { ShowFormWaitForDriverInstallation(); });
    // The row limit is looked up when the hook runs, not at install.
    module.initDriveFrames = [] {
        if (TFormCNC* f = GetFormCNC())
            InitDriveFrames(f->FrameVeZEvedadX, f->FrameVeZEvedadY, f->FrameVeZEvedadZ,
                            f->FrameVeZEvedadA, SettingInt(nullptr, "MaxVeZEvedads"));
    };
    module.saveToolTableATC = [] { SaveToolTableATC(); };
    module.onWarmUpSpindle = [] { On_WM_WARM_UP_SPINDLE(); };
    Chain(module.closeSecondaryWindows, [] {
        CloseFormHalvornMachines();
        CloseFormControlATC();
    });

    GetMachineSetupHooks().clearStatusPanel7 = [] {
        // Index 7 needs at least eight entries; the size is tested first, then the entry itself
        // for null.
        if (TFormCNC* f = GetFormCNC(); f && f->StatusPanels.size() > 7 && f->StatusPanels[7])
            f->StatusPanels[7]->clear();
    };
    RegisterMenuCommand("CelsiusC1", [] { SetTemperatureSystem('C'); });
    RegisterMenuCommand("FahrenheitF1", [] { SetTemperatureSystem('F'); });
    RegisterMenuCommand("TntSpeedButtonControlATC", [] { ShowFormControlATC(Owner()); });

    ProjectToolsDialogHooks().projectToolsComment = [] { return GetProjectToolsComment(); };
}

} // namespace meridal
