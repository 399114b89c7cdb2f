#include "mainwindow/entry/window/ModuleLifeWindow.h"

#include <algorithm>
#include <string>

#include <QToolButton>

#include "foundation/ConfigProfiles.h"
#include "foundation/DebugLog.h"
#include "foundation/Utils.h"
#include "foundation/ui/FormProcess.h"
#include "machine/ToolChange.h"
#include "machine/ui/MachineWindow.h"
#include "machine/ui/PanelNC.h"
#include "mainwindow/ComputeWindow.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/ModuleLifeBindings.h"
#include "editing/DeskEditing.h"
#include "output/ui/FormOutput.h"
#include "project/CNCObj.h"
#include "project/ContentRecords.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"
#include "toolpaths/JobSystem.h"

namespace meridal {

namespace {

constexpr int kIconInformation = 13001;
constexpr int kProfileBalloonMs = 2000;

TFormPaint* Surface() {
    TFormCNC* f = GetFormCNC();
    return f ? f->fmPaint : nullptr;
}

// The machine profile's balloon after an import; a reload of the desk by the
// window itself (a change of the working resolution) shows none.
void PopupProfile() {
    if (fQuietProfileLoad)
        return;
    if (const auto& popup = GetMainWindowActions().popup; popup)
        popup(std::string("Current profile: ") + szCurrentConfigProfile + " ", kIconInformation,
              kProfileBalloonMs, 0);
}

// The screen area of every placement that shows the content of obj: a
// content drawn anew is drawn in each of its copies.
QRect ContentScreenArea(CNCObj* obj) {
    QRect area;
    const CNCObject* content = obj ? obj->Obj : nullptr;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || (o != obj && (!content || o->Obj != content)) || !o->Visible)
            continue;
        tagRECT r{};
        o->SetDIS(&DIS);
        if (o->GetScreenRect_Ex(r, 0, 0, false))
            area |= QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                          QPoint(std::max(r.left, r.right), std::max(r.top, r.bottom)));
    }
    return area;
}

void InstallLoaderWindow() {
    auto& l = ObjectLoaderHooks();
    l.PopupProfile = [] { PopupProfile(); };
    l.SetFormPaintBounds = [](bool repaint) {
        if (TFormCNC* f = GetFormCNC())
            f->SetFormPaintBounds(repaint);
    };
    l.SetViewDeskPan = [] {
        if (TFormCNC* f = GetFormCNC())
            f->SetViewDeskPan();
    };
    l.InvalidateView = [] {
        if (TFormPaint* s = Surface())
            s->Invalidate();
    };
    l.DrawCNCObj = [](CNCObj* obj) {
        if (TFormCNC* f = GetFormCNC())
            f->DrawCNCObj(ContentScreenArea(obj));
    };
    // A placement is drawn as soon as its calculation ends, while the others
    // of the round still run.
    JobSystemHooks().DrawCNCObj = [](CNCObj* obj) {
        if (TFormCNC* f = GetFormCNC())
            f->DrawCNCObj(ContentScreenArea(obj));
    };
    l.Undo_Store = [](int type) { Undo_Store(static_cast<unsigned long>(type), false); };
    l.UpdateButtonStatus = [] {
        if (TFormCNC* f = GetFormCNC())
            f->UpdateButtonStatus(true);
    };
    // A placement's repaint request: its area with the tool margin.
    CNCObjHooks().InvalidateCNCObj = [](CNCObj* obj) { ::InvalidateCNCObj(obj); };
}

void InstallProjectWindow() {
    auto& p = GetProjectHooks();
    p.showProgress = [] { ShowFormProcess(GetFormCNC()); };
    p.hideProgress = [] { HideFormProcess(); };
    // Between the fields of a project being read, while the long calculation
    // keeps the window disabled, waiting window messages run.
    p.idleLoop = [] {
        if (!IsFormCNCEnabled())
            IdleLoopPending();
    };
    p.drawAllCNCObjs = [] {
        if (TFormCNC* f = GetFormCNC())
            f->DrawAllCNCObjs();
    };
    p.panoramaWidth = [] {
        const TFormCNC* f = GetFormCNC();
        return f && f->PaintBoxPanorameWidth > 0 ? f->PaintBoxPanorameWidth : 200;
    };
    // The resolution setter reloads the desk quietly when the resolution
    // differs; the same flag tells the project reader not to show the
    // profile balloon meanwhile.
    p.isReloading = [] { return fQuietProfileLoad; };
    p.setTargetDPI_Ex2 = [](double dpi) {
        TFormCNC* f = GetFormCNC();
        if (!f)
            return;
        const bool quiet = fQuietProfileLoad;
        fQuietProfileLoad = true;
        // A failed change leaves the project as read; the load goes on.
        const double previous = DIS.DPI;
        try {
            f->SetTargetDPI_Ex2(dpi);
        } catch (...) {
            ErrorPrintf("SetTargetDPI_Ex2(%g) failed\n", dpi);
        }
        // Bitmap layers read at the old resolution keep their size on the
        // desk.
        if (DIS.DPI != previous)
            for (int32_t i = 0; i < cncObjs_Items; ++i)
                if (CNCObj* o = lpCNCObjs[i])
                    ChangedTargetDPI(o->Content, previous);
        fQuietProfileLoad = quiet;
    };
}

} // namespace

void InstallModuleLifeWindow() {
    InstallModuleLifeBindings();
    InstallLoaderWindow();
    InstallProjectWindow();
    // Later windows add their own close here.
    GetModuleHooks().closeSecondaryWindows = [] { CloseFormOutput(); };
    GetToolChangeHooks().enableToolChangeButton = [](bool enabled) {
        if (TPanelNC* panel = GetPanelNC(); panel && panel->TntSpeedButtonToolChange)
            panel->TntSpeedButtonToolChange->setEnabled(enabled);
    };
    GetUtilsHooks().loadCursors = [] { InstallCursors(); };
}

} // namespace meridal
