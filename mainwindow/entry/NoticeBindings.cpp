/*
 * Joins the popup hint, calculator, about box and splash to the hook tables, a UI state reader and
 * one menu command. Installing only stores lambdas; each one looks up the window or splash when it
 * is called, because the main window does not exist yet.
 */
#include "mainwindow/entry/NoticeBindings.h"

#include "foundation/ui/PopupHint.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "mainwindow/FormAbout.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormCalc.h"
#include "mainwindow/FormLogo.h"
#include "appcore/ModuleHooks.h"
#include "appcore/UiStateProvider.h"

namespace meridal {

void InstallNoticeBindings() {
    auto& hooks = GetModuleHooks();
    hooks.installPopupHint = [] { InstallPopupHint(); };
    hooks.uninstallPopupHint = [] { UnInstallPopupHint(); };
    hooks.showCalc = [] { ShowCalc(GetFormCNC()); };
    hooks.freeCalc = [] { FreeCalc(); };
    hooks.showFormAbout = [] { ShowFormAbout(GetFormCNC()); };
    // Other late windows share the step; the splash goes after them.
    hooks.closeLateWindows = [earlier = hooks.closeLateWindows] {
        // The hook found at install time is captured by value, so it survives the overwrite and
        // still runs here, before the splash closes.
        CallHook(earlier);
        CloseMeridLogo();
    };

    auto& panel = GetMachinePanelHooks();
    panel.isSplashShown = [] { return fMeridLogo; };
    // Without a splash object the start time reads 0, so 0 is not a real start.
    panel.splashStartTime = [] { return FormLogo ? FormLogo->tickCount : 0u; };
    panel.hideSplash = [] { HideMeridLogo(); };
    panel.closeAboutBox = [] { CloseFormAbout(); };
    GetIdentityWindowHooks().machineStatusChanged = [] { CNCMachine_StatusChanged.store(true); };

    // While the splash shows, the CNC and setup buttons wait.
    GetUiStateProvider().readers.push_back(
        [](UI_STATE& s, const UI_QUERY&) { s.MeridLogo = fMeridLogo; });

    RegisterMenuCommand("AboutMerid1", [] {
        if (TFormCNC* f = GetFormCNC())
            f->AboutMerid1Click();
    });
}

} // namespace meridal
