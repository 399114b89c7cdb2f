/*
 * Sets the hook that runs the Excellon dialog for one drill file, with the extents of the board
 * layers as a reference when they can be determined.
 */
#include "importui/ui/ExcellonImportInstall.h"

#include "foundation/ui/MainWindowWidget.h"
#include "gerber/Drill.h"
#include "importui/ExcellonImport.h"
#include "importui/ui/FormImportExcellon.h"
#include "project/ImportCommands.h"

namespace meridal {

void InstallExcellonImportDialog() {
    GetImportCommandHooks().excellonDialog = [](const std::string& drill, TDrill* given,
                                                const std::vector<std::string>& boardLayers) {
        DRAW_DIMENSIONS board;
        const bool valid = BoardExtentsOfLayers(boardLayers, board);
        const std::string info = given ? given->InfoFileName : "";
        // release() passes ownership of the dialog's result to the hook's caller.
        return RunExcellonImportDialog(MainWindowWidget(), drill, info, given, valid, board, false)
            .release();
    };
}

} // namespace meridal
