/*
 * Fills two hooks: the import command gets its browser, run over the main window, and the browser
 * model gets its Excellon dialog.
 */
#include "importui/ui/GerberBrowserInstall.h"

#include "foundation/ui/MainWindowWidget.h"
#include "gerber/Drill.h"
#include "importui/GerberBrowser.h"
#include "importui/ui/FormGerberBrowser.h"
#include "importui/ui/FormImportExcellon.h"
#include "project/ImportCommands.h"

#include <QApplication>

namespace meridal {

void InstallGerberBrowser() {
    GetImportCommandHooks().browser = [](int mode, GerberBrowserResult& out) {
        return RunGerberBrowser(MainWindowWidget(), mode, out);
    };
    GetBrowserExcellonDialog() = [](const std::string& file, TDrill* given, bool boardValid,
                                    const DRAW_DIMENSIONS& board, bool autoMode) {
        // Without a given drill the dialog starts with an empty info file name.
        const std::string info = given ? given->InfoFileName : "";
        // Parented to the modal dialog now open, normally the browser itself.
        return RunExcellonImportDialog(QApplication::activeModalWidget(), file, info, given,
                                       boardValid, board, autoMode);
    };
}

} // namespace meridal
