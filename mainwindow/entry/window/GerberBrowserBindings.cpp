/*
 * Binds five settings rows to the import browser's variables, then installs the browser and the
 * import wizard.
 */
#include "mainwindow/entry/window/GerberBrowserBindings.h"

#include "importui/GerberBrowser.h"
#include "importui/ui/FormWizard.h"
#include "importui/ui/GerberBrowserInstall.h"
#include "appcore/SettingsRows.h"
#include "project/ImportCommands.h"

namespace meridal {

void InstallGerberBrowserBindings() {
    // The size is a literal here, so it has to follow when the buffer's length changes.
    BindSetting(nullptr, "OpenPath2", szGerberBrowserPath, 261);
    BindSetting(nullptr, "CGIC", szLastGerberImportProfile, sizeof szLastGerberImportProfile);
    BindSetting(nullptr, "CenterObjs", &fCenterObjectAfterImport);
    BindSetting(nullptr, "UseImpWiz", &fUseImportWizard);
    BindSetting(nullptr, "WizDualLayer", &fWizardDualLayers);
    InstallGerberBrowser();
    InstallImportWizard();
}

} // namespace meridal
