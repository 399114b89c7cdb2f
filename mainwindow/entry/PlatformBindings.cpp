#include "mainwindow/entry/PlatformBindings.h"

#include "foundation/DesktopServices.h"
#include "foundation/Speech.h"
#include "foundation/SysInfo.h"
#include "foundation/Utils.h"
#include "foundation/WindowFunctions.h"
#include "foundation/ui/TextViewer.h"
#include "machine/MachineHooks.h"
#include "machine/MsgBoxNCLogic.h"
#include "machine/ProgramThread.h"
#include "mainwindow/Program.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "platform/Platform.h"
#include "project/ContentJobs.h"

void meridal::InstallPlatformBindings() {
    // The busy cursor and the opening of documents reach the desktop.
    InstallDesktopServices();
    auto& utils = GetUtilsHooks();
    utils.initSpeech = [] { InitSpeech(); };
    utils.uninitSpeech = [] { UnInitSpeech(); };

    // The program thread holds the computer and its screen awake from the
    // start of a run to its end.
    GetProgramThreadHooks().keepAwake = [](bool on) {
        if (on) {
            DisableVistaSleepMode();
            DisableScreenSaver();
        } else {
            EnableVistaSleepMode();
            EnableScreenSaver();
        }
    };
    BindSetting("PowerOptions", "DisplayOn", &fPowerManagementDisplayAlwaysOn);
    BindSetting("PowerOptions", "ScreensaverOff", &fPowerManagementScreensaverAlwaysOff);
    // The tool-change boxes read their message aloud while this is on.
    BindSetting("TTS", "Messages", &fSpeakToolChangeMessageBoxes);

    // Homing asks from the machine's threads; the flag is kept by the
    // application's event filter, installed once the application exists.
    GetMachineHooks().limitSwitchCheckOnly = [] { return LimitSwitchCheckOnly(); };
    auto& program = GetProgramHooks();
    program.windowReady = [previous = program.windowReady] {
        InstallControlKeyWatch();
        if (previous)
            previous();
    };

    // The calculation jobs run on the processors this process may use: under
    // taskset or in a container that is fewer than the machine has, which
    // GetNumProcessors_Ex goes on reporting for the system information and
    // the thread setting's range.
    ContentJobHooks().NumProcessors = [] { return platform::UsableProcessors(); };

    auto& viewer = GetTextViewerHooks();
    viewer.popUpOpened = [] { SetPopUpWindowCountPP(); };
    viewer.popUpClosed = [] { SetPopUpWindowCountMM(); };
}
