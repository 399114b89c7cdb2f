/*
 * Runs the dialogs for vector text and 2-D codes and places the files they write on the desk. Each
 * placing function keeps the same order: ask the dialog, stop when it is cancelled, store an undo
 * step, then load the result. Insertion points come in as desk inches and are scaled with DIS.DPI
 * where the import needs desk units.
 */
#include "mainwindow/entry/window/TextInsertWindow.h"

#include <cstring>

#include "editing/DeskSelection.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "gerber/CNCGerber.h"
#include "importers/TextDialogHooks.h"
#include "importers/UseOrigin.h"
#include "mainwindow/FormCNC.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskMouse.h"
#include "desk/DrawInfo.h"
#include "desk/ViewTransform.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ObjectLoader.h"

namespace meridal {
namespace {

constexpr int32_t kUndoVectorText = 13;
constexpr int32_t kUndoInsert = 10;

void StoreUndo(int32_t type) {
    if (auto f = ObjectLoaderHooks().Undo_Store)
        f(type);
}

// The context-menu point, desk inches.
void MenuPoint(double& x, double& y) {
    x = y = 0;
    if (TFormCNC* f = GetFormCNC())
        Screen2RealCoor(f->Mouse.popupX, f->Mouse.popupY, x, y);
}

// The dialog of the kind's remembered settings.
DATAMATRIX_QR_CONFIG_STRUCT& KindConfig(int32_t kind) {
    return kind == 1 ? QRcode_Config : DataMatrix_Config;
}

} // namespace

bool ShowVectorText(const std::u16string* text, double x, double y) {
    auto& show = TextDialogHooks().showVectorText;
    if (!show)
        return false;
    char name[300] = {};
    GetObjectName("VTxt", name, sizeof name, ".PNC");
    char path[600] = {};
    GetTempFileName_Ex(path, name);
    if (!path[0] || !show(path, nullptr, text))
        return false;
    // Stored after the dialog is accepted, so a cancel leaves no undo step, and before the desk
    // changes, so the step comes ahead of the new placement.
    StoreUndo(kUndoVectorText);
    return AddPNCObject(path, x, y, 0) != nullptr;
}

bool InsertDataMatrixQRcode(int32_t kind, double x, double y) {
    auto& show = TextDialogHooks().showDataMatrixQRcode;
    if (!show || cncObjs_Items > kInsertExternalLimit)
        return false;
    // Every exit from here on must pop again: the cancel branch does it itself, the other path
    // after the import.
    PushUseOrigin();
    DATAMATRIX_QR_INFO_STRUCT info;
    // The dialog works on a copy. The remembered settings are replaced only once it is accepted,
    // and then even if the import fails.
    info.Config = KindConfig(kind);
    info.Config.Mode = kind;
    info.InsertX = x;
    info.InsertY = y;
    if (!show(&info)) {
        PopUseOrigin();
        return false;
    }
    StoreUndo(kUndoInsert);
    const double r = ::DIS.DPI, t = ::DIS.ToolWidth;
    const double border = 1 / r + GerberExtraBoarder.load();
    SPECIAL_OBJECT_OFFSET_STRUCT position;
    // Goes from the centre of the code to its corner, so half the extent and the border come off
    // before scaling. With DPI 1000, ToolWidth 10, no extra border, x 2 and ExtentX 1, the border
    // is 0.001 and X is (2 - 0.5 - 0.001) * 1000 - 10 = 1489.
    position.X = (x - info.ExtentX * 0.5 - border) * r - t;
    position.Y = (y - info.ExtentY * 0.5 - border) * r - t;
    position.Given = 1;
    const DATAMATRIX_QR_CONFIG_STRUCT& c = info.Config;
    const bool gerber = c.Gerber && info.GerberPath[0];
    char drills[kImportDrillFiles][kImportPathSize] = {};
    if (c.Excellon && info.ExcellonPath[0])
        std::snprintf(drills[0], kImportPathSize, "%s", info.ExcellonPath);
    // Set for this import alone and cleared at the end, so that a later import does not inherit
    // it.
    fWholeImageRubout = c.AddRubout;
    const bool ok = ImportGerberCAM350(
        false, false, gerber && c.TopLayer ? info.GerberPath : nullptr,
        gerber && c.BottomLayer ? info.GerberPath : nullptr, nullptr, nullptr,
        drills[0][0] ? drills : nullptr, nullptr, nullptr, nullptr, 1, &position, 0, nullptr,
        nullptr);
    if (ok && c.Rotate != 0) {
        // The pivot is the insertion point in the same units as position: with the numbers above,
        // 2 * 1000 - 10 = 1990. Whichever of Group and Obj is set gets turned about it.
        const double cx = x * r - t, cy = y * r - t;
        if (position.Group)
            position.Group->Rotate(c.Rotate, cx, cy);
        if (position.Obj)
            position.Obj->Rotate(c.Rotate, cx, cy);
    }
    info.InsertCount++;
    KindConfig(kind) = info.Config;
    PopUseOrigin();
    fWholeImageRubout = false;
    return ok;
}

bool EditVectorText(int32_t index) {
    auto& show = TextDialogHooks().showVectorText;
    if (!show || index < 0 || index >= cncObjs_Items)
        return false;
    CNCObj* obj = lpCNCObjs[index];
    TPNCClass* drawing = obj && obj->Content ? obj->Content->PNCClass : nullptr;
    if (!drawing || !drawing->HasText() || !drawing->FileName[0])
        return false;
    const std::string path = drawing->FileName;
    const VECTOR_FONT_INFO_STRUCT font = drawing->VFI;
    const std::u16string text = drawing->Text;
    if (!show(path.c_str(), &font, &text))
        return false;
    StoreUndo(kUndoVectorText);
    const double r = ::DIS.DPI;
    const double x = obj->PosX / r, y = obj->PosY / r;
    const int32_t layer = obj->Layer;
    // The new placement is made first and the old one deleted only when that worked, so a drawing
    // that fails to load leaves the old text on the desk.
    CNCObj* placed = AddPNCObject(path.c_str(), x, y, layer);
    if (!placed)
        return false;
    FormCNC_DeleteCNCObj(obj);
    return true;
}

void InstallTextInsertWindow() {
    RegisterMenuCommand("VectorText1", [] {
        double x, y;
        MenuPoint(x, y);
        // ShowVectorText does not save the origin setting itself, unlike InsertDataMatrixQRcode,
        // so the command wraps the call in the pair.
        PushUseOrigin();
        ShowVectorText(nullptr, x, y);
        PopUseOrigin();
    });
    RegisterMenuCommand("DataMatrix1", [] {
        double x, y;
        MenuPoint(x, y);
        InsertDataMatrixQRcode(0, x, y);
    });
    RegisterMenuCommand("QRcode1", [] {
        double x, y;
        MenuPoint(x, y);
        InsertDataMatrixQRcode(1, x, y);
    });
    RegisterMenuCommand("TntSpeedButtonText", [] {
        if (auto& show = TextDialogHooks().showText)
            show();
    });
    DeskEditHooks().EditVectorText = [](int32_t index) { EditVectorText(index); };
}

} // namespace meridal
