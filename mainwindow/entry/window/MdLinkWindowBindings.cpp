/*
 * Hooks the controller link to the window. Installing only stores callbacks; the work runs when
 * the link later sends a start, progress or end message. Start disables the main window, and end
 * enables it again unless the settings dialog is still showing.
 */
#include "mainwindow/entry/window/MdLinkWindowBindings.h"

#include "machine/MachineCommand.h"
#include "machine/MdData2.h"
#include "machine/MdFirmware.h"
#include "machine/MdLink.h"
#include "machine/ui/FormMdCNCQOLVFirmwareUpdate.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormLogo.h"
#include "mainwindow/FormSetup.h"
#include "mainwindow/Program.h"
#include "appcore/ModuleHooks.h"

namespace meridal {

namespace {

QWidget* UpdateOwner() {
    if (FormSetup && FormSetup->isVisible())
        return FormSetup;
    return FormCNC;
}

bool SettingsDialogOpen() {
    return FormSetup && FormSetup->isVisible();
}

void OnFirmwareUpdate(uint64_t message, uint64_t wParam, int64_t lParam) {
    switch (message) {
    case kMsgMdFirmwareStart:
        if (FormCNC)
            FormCNC->setEnabled(false);
        CloseMeridLogo();
        // Only the low 16 bits of lParam are passed on, so 65537 would arrive as 1.
        ShowFormMdCNCQOLVFirmwareUpdate(UpdateOwner(), static_cast<uint16_t>(lParam));
        break;
    case kMsgMdFirmwareProgress:
        SetProgreeFormMdCNCQOLVFirmwareUpdate(static_cast<int>(wParam), lParam != 0);
        break;
    case kMsgMdFirmwareEnd:
        // 1 only when every record was written and the controller came back.
        CloseFormMdCNCQOLVFirmwareUpdate(wParam != 1);
        // With the settings dialog still visible, the main window stays disabled behind it.
        if (FormCNC && !SettingsDialogOpen())
            FormCNC->setEnabled(true);
        // Set after a failed update too, so the status counts as changed whatever wParam says.
        CNCMachine_StatusChanged.store(true);
        break;
    default:
        break;
    }
}

} // namespace

void InstallMdLinkWindowBindings() {
    GetModuleHooks().firmwareUpdate = &OnFirmwareUpdate;
    GetProgramHooks().loadDefaultData2 = [] { return LoadDefaultData2(); };
    auto& identity = GetIdentityWindowHooks();
    identity.firmwareText = [] { return GetMdCNCQOLVFirmwareVersionString(); };
    identity.serialNumber = [] { return GetSerialNumberMdCNCQOLV(); };
}

} // namespace meridal
