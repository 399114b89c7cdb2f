#include "mainwindow/entry/window/PrintBindings.h"

#include "mainwindow/core/SettingsRows.h"
#include "output/PrintPages.h"
#include "tooltables/ToolDepth.h"

namespace meridal {

void InstallPrintBindings() {
    SettingsHooks& settings = GetSettingsHooks();
    settings.loadPrintSettings = [] { LoadPrintSettings(); };
    settings.savePrintSettings = [] { SavePrintSettings(); };
    BindSetting("PerlantoMERIDAL", "CLOY[inch]", &CentralLineOffsetY);
}

} // namespace meridal
