#include "mainwindow/entry/window/PrinterBindings.h"

#include <QApplication>

#include "foundation/DebugLog.h"
#include "importers/PageQueue.h"
#include "importers/PrinterSetup.h"
#include "importers/SpoolWatcher.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "settings/MachineSettings.h"
#include "project/CommandText.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"

namespace meridal {

namespace {

void SetPrinterInputMode(int32_t mode) {
    nPrinterInputMode = mode;
    RequestButtonUpdate();
}

} // namespace

void InstallPrinterBindings() {
    BindSetting(nullptr, "PDI", &nPrinterInputMode);

    auto& module = GetModuleHooks();
    // The queue exists whatever happens to the folder, so rich-text pages
    // still come in; the watcher only when the folder is usable.
    module.installMeridPrinter = [] {
        InstallArrayBitmapQueue();
        if (!InstallMerid_PrinterNT(nullptr))
            return false;
        if (!InstallPrintSpoolNT())
            ErrorPrintf("Meridal Printer: the spool watcher did not start\n");
        return true;
    };
    // The watcher may take up to its stop wait to finish a page.
    module.uninstallPrintSpool = [] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        UnInstallPrintSpoolNT();
        QApplication::restoreOverrideCursor();
    };
    GetSpoolWatcherHooks().modeNC = [] { return fModeNC.load() != 0; };
    GetProjectCommandHooks().nextPrinterPage = [](MERID_BITMAP_INFO_STRUCT& page) {
        return GetArrayBitmapQueueItem(&page);
    };

    RegisterMenuCommand("Engraving1", [] { SetPrinterInputMode(0); });
    RegisterMenuCommand("GerberPositive1", [] { SetPrinterInputMode(1); });
    RegisterMenuCommand("GerberNegative1", [] { SetPrinterInputMode(2); });
}

} // namespace meridal
