#include "mainwindow/entry/window/ExportBindings.h"

#include <QApplication>

#include "geometry/CNCVector.h"
#include "importui/RegionSelect.h"
#include "mainwindow/core/UiStateProvider.h"
#include "output/ExportSettings.h"
#include "output/HpglExport.h"
#include "output/ui/FormGerberExport.h"

namespace meridal {

void InstallExportBindings() {
    BindExportSettings();
    // HPGL mode of the output step writes plots and drill files.
    InstallHpglOutput();
    // The preview's region tool marks and deletes records of its layers.
    REGION_SELECT_LINK& select = RegionSelectLink();
    select.GerberSelect = [](CNCVector* layer, const RECT_DOUBLE_IN& r, bool exclude) {
        layer->GerberSelect(r.x1, r.y1, r.x2, r.y2, exclude);
    };
    select.SetUndo = [](CNCVector* layer) { return layer->SelectGerber_SetUndo(); };
    select.Undo = [](CNCVector* layer) { return layer->SelectGerber_Undo(); };
    select.FreeUndo = [](CNCVector* layer) { layer->SelectGerber_FreeUndo(); };
    select.UndoLevels = [](const CNCVector* layer) { return layer->GSS.LevelCount; };
    select.GetNeedRedraw = [](const CNCVector* layer) { return layer->GerberSelect_GetNeedRedraw(); };
    select.ClearNeedRedraw = [](CNCVector* layer) { layer->GerberSelect_ClearNeedRedraw(); };
    RegisterMenuCommand("GerberExport1", [] { ShowFormGerberExport(QApplication::activeWindow()); });
}

} // namespace meridal
