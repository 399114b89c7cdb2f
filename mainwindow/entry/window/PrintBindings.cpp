/*
 * Registers the print settings' load and save calls, one bound setting and the Print command.
 */
#include "mainwindow/entry/window/PrintBindings.h"

#include <QApplication>

#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "output/PrintPages.h"
#include "output/ui/FormPrn.h"
#include "tooltables/ToolDepth.h"

namespace meridal {

void InstallPrintBindings() {
    SettingsHooks& settings = GetSettingsHooks();
    settings.loadPrintSettings = [] { LoadPrintSettings(); };
    settings.savePrintSettings = [] { SavePrintSettings(); };
    BindSetting("PerlantoMERIDAL", "CLOY[inch]", &CentralLineOffsetY);
    // The active window is looked up at each click, not at installation, and can be null.
    RegisterMenuCommand("Print1", [] { Print1Click(QApplication::activeWindow()); });
}

} // namespace meridal
