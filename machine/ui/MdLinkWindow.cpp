/*
 * Keeps the controller link in step with the main window. A timer looks for changes on the USB bus
 * while the link is closed and posts a message to the main window; the reconnect hook then opens
 * the device and reads its data block. When that block decodes and is stored, the machine model is
 * asked for if none is set. InstallMdLinkWindow binds all this to the shared hooks and must run
 * after InstallMachineWindow, whose fatal-error handler it wraps.
 */
#include "machine/ui/MdLinkWindow.h"

#include <QTimer>

#include "foundation/DebugLog.h"
#include "foundation/Settings.h"
#include "foundation/Utils.h"
#include "foundation/WindowFunctions.h"
#include "foundation/ui/MainWindowWidget.h"
#include "machine/MachineCommand.h"
#include "machine/MdData2.h"
#include "machine/MdFirmware.h"
#include "machine/MdLink.h"
#include "machine/ui/FormSpecialConfig.h"
#include "settings/MdLinkSettings.h"
#include "appcore/MessageMap.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "settings/SetupConsole.h"
#include "appcore/SetupMachine.h"
#include "appcore/UiStateProvider.h"
#include "platform/MdLinkDll.h"

namespace meridal {

namespace {

// Created on the first start and then kept; stopping only halts it, so a later start reuses the
// same timer and connection.
QTimer* devicePoll = nullptr;

void StartDevicePoll() {
    if (!devicePoll) {
        devicePoll = new QTimer;
        devicePoll->setInterval(2000);
        QObject::connect(devicePoll, &QTimer::timeout, [] { MdLinkDevicePollTick(); });
    }
    devicePoll->start();
}

void StopDevicePoll() {
    if (devicePoll)
        devicePoll->stop();
}

void OnFlashDataReceived() {
    if (DecodeConfigInfo() > 0 && SaveDefaultData2()) {
        fDistributorsInfo = true;
        // A controller that tells its distributor is a new machine: once it
        // has settled, ask for its model unless one is stored (the picker
        // itself honours the switch that turns the prompt off).
        QTimer::singleShot(1000, [] {
            if (SettingText(nullptr, "MachineModel").empty())
                SelectMachineModel();
        });
    }
}

// A controller reported by the device-list change: open it, then read its block.
void ReconnectController() {
    auto& st = GetMessageMapState();
    if (IsReadyMdLink()) {
        st.dwLastDeviceChangeNotificationTime = 0;
        return;
    }
    // A failed opening returns with the notification time untouched; it is cleared only once the
    // link is open or the opening has succeeded.
    if (!InstallMdQOLV())
        return;
    st.dwLastDeviceChangeNotificationTime = 0;
    const auto& update = GetMainWindowActions().updateButtonStatus;
    if (update && MainWindowWidget())
        update(false);
    // Readiness is asked again, because the popup and the reading of the block need a link that is
    // really usable.
    if (IsReadyMdLink()) {
        if (const auto& popup = GetMainWindowActions().popup)
            popup(" Meridal is ready! ", 23002, 1000, 0);
        ReadMdQOLVData2();
    }
}

// The switch is read from the settings once, at the first call; a later change of the entry has no
// effect until the program restarts.
bool DistributorSwitchOn() {
    static const bool on =
        GetInt_INI(kMdLinkSection, "EnableSetupContactInfo", 0) != 0;
    return on;
}

} // namespace

void MdLinkDevicePollTick() {
    if (IsReadyMdLink() || fInitialize_USB.load() || GetMessageMapState().fMdCNCQOLVRestartInProgress)
        return;
    const auto& lib = platform::GetMdLinkDll();
    const int changes = lib.usb_find_busses() + lib.usb_find_devices();
    // The change is posted as a message rather than handled here, so the timer tick returns
    // without opening the device itself.
    if (changes > 0)
        FormCNC_PostMessage(537, 7, 0);
}

bool IsMdLinkDevicePollRunning() {
    return devicePoll && devicePoll->isActive();
}

void InstallMdLinkWindow() {
    auto& hooks = GetModuleHooks();
    hooks.installMdQOLV = [] {
        // The poll starts whatever the result of the opening, so a controller plugged in later is
        // still noticed.
        InstallMdQOLV();
        StartDevicePoll();
    };
    hooks.readMdQOLVData2 = [] { ReadMdQOLVData2(); };
    hooks.uninstallMdQOLV = [] {
        // The poll stops before the link closes. A timer left running would find the link closed
        // and start searching again.
        StopDevicePoll();
        UnInstallMdQOLV();
    };
    hooks.flashDataReceived = &OnFlashDataReceived;
    hooks.reconnectController = &ReconnectController;
    // The machine panel shows the loss; the device is closed here.
    hooks.onMachineFatalError = [previous = hooks.onMachineFatalError](int64_t code, int64_t detail) {
        // The handler that was bound before is called first, so the panel reacts before the device
        // goes. The device is closed directly and not through the uninstall hook, which leaves the
        // poll running to notice the controller when it returns.
        if (previous)
            previous(code, detail);
        if (code == kMdErrorDisconnected)
            UnInstallMdQOLV();
    };

    auto& sys = GetSysInfoHooks();
    sys.controllerInfo = []() -> std::optional<std::string> {
        std::string text;
        if (!Get_SysInfo_MdCNCQOLV(text))
            return std::nullopt;
        return text;
    };
    sys.firmwareText = [] { return GetMdCNCQOLVFirmwareVersionString(); };

    GetUiStateProvider().readers.push_back([](UI_STATE& s, const UI_QUERY&) {
        // The item shows only while Ctrl is held and the switch is on.
        s.DistributorSettingsShown = IsControlKeyDown() && DistributorSwitchOn();
        s.ControllerSerialKnown = !GetSerialNumberMdCNCQOLV().empty();
    });
    RegisterMenuCommand("DistributorSettings1", [] { ShowFormSpecialConfig(MainWindowWidget()); });
}

} // namespace meridal
