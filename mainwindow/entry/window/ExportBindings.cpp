#include "mainwindow/entry/window/ExportBindings.h"

#include <QApplication>

#include "geometry/CNCVector.h"
#include "importui/RegionSelect.h"
#include "appcore/UiStateProvider.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ObjectLoader.h"
#include "output/BitmapToGerber.h"
#include "output/ExportSettings.h"
#include "output/GerberSelect.h"
#include "output/PncExport.h"
#include "output/HpglExport.h"
#include "output/ui/FormGerberExport.h"

namespace meridal {

void InstallExportBindings() {
    BindExportSettings();
    // HPGL mode of the output step writes plots and drill files.
    InstallHpglOutput();
    // Bitmaps as copper and V-cut layers as drawings go through files.
    ObjectLoaderHooks().ExportBitmap2Gerber = [](CNCObj* obj, const char* path, bool positive,
                                                 bool mirror) {
        // A picture's traced layer is its content's second image.
        CNCObject* c = obj ? obj->Content : nullptr;
        CNCVector* layer = c ? (c->Vector1 ? c->Vector1 : c->Vector2) : nullptr;
        return layer && ExportBitmap2Gerber(*layer, path, positive, mirror);
    };
    ObjectLoaderHooks().ExportPNC = [](CNCObj* obj, const char* path) {
        CNCVector* layer = obj && obj->Content ? obj->Content->Vector1 : nullptr;
        return layer && ExportPNC(*layer, path);
    };
    // The preview's region tool marks and deletes records of its layers.
    REGION_SELECT_LINK& select = RegionSelectLink();
    select.GerberSelect = [](CNCVector* layer, const RECT_DOUBLE_IN& r, bool exclude) {
        GerberSelectRecords(*layer, r.x1, r.y1, r.x2, r.y2, exclude);
    };
    select.SetUndo = [](CNCVector* layer) { return SelectGerberStoreUndo(*layer); };
    select.Undo = [](CNCVector* layer) { return SelectGerberRestore(*layer); };
    select.FreeUndo = [](CNCVector* layer) { SelectGerberFreeLevels(*layer); };
    CNCVectorDeleters().ForgetLayer = [](const CNCVector* layer) { SelectGerberForget(layer); };
    select.UndoLevels = [](const CNCVector* layer) {
        const GERBER_SELECT_STATE* s = SelectGerberState(*layer);
        return s ? s->LevelCount : 0;
    };
    select.GetNeedRedraw = [](const CNCVector* layer) { return GerberSelectNeedRedraw(*layer); };
    select.ClearNeedRedraw = [](CNCVector* layer) { GerberSelectClearNeedRedraw(*layer); };
    RegisterMenuCommand("GerberExport1", [] { ShowFormGerberExport(QApplication::activeWindow()); });
}

} // namespace meridal
