#include "mainwindow/entry/window/HoleWindow.h"

#include <QString>

#include "editing/HoleCommands.h"
#include "machine/MachinePanel.h"
#include "machine/MessageBoxNC.h"
#include "output/GerberFiles.h"
#include "output/HoleEditing.h"
#include "mainwindow/FormCNC.h"
#include "foundation/ui/MessagePopups.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskMouse.h"
#include "geometry/CNCVector.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/CNCSelect.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/ToolInfo.h"
#include "tooltables/ui/FormHoleDiameter.h"

namespace meridal {

namespace {

constexpr int kHoleTipIcon = 13000;
constexpr int kHoleTipMs = 1500;

void Repaint() {
    if (const auto& r = MainCommandsHooks().InvalidateSurface)
        r();
}

// A hole selection begun with key R: the rectangles of every R press add up
// until the selection is cleared (Escape, "Clear", a change or deletion), so
// holes far apart can be changed or deleted together. Only a press that finds
// no rectangle set begins afresh.
void StartHoleSelection() {
    if (lpRectSelect)
        return;
    HolesDeSelect(true);
    NewRectSelect();
}

void AddHoleRect(double x0, double y0, double x1, double y1) {
    TFormCNC* f = GetFormCNC();
    const bool fiducial = f && f->Mouse.fHolesAddFlag;
    if (!lpRectSelect && !NewRectSelect())
        return;
    const RECT_DOUBLE r{x0, y0, x1, y1};
    // Past the last rectangle a set can hold, the holes already chosen stay.
    if (!lpRectSelect->AddRect(&r))
        return;
    HolesSelect(fiducial);
    Repaint();
}

} // namespace

void InstallHoleWindow() {
    InstallHoleCommands();
    auto& h = HoleCommandHooks();
    h.tip = [](const std::string& text) {
        PopupMsg_Ex(GetFormCNC(), kHoleTipIcon, kHoleTipMs, QString::fromStdString(text));
    };
    h.askDiameter = [](Tarray* summary, double& diameter) {
        return ShowFormHoleDiameter(GetFormCNC(), summary, diameter);
    };
    h.ask = [](const std::string& text, const std::string& caption, uint32_t type) {
        return MessageBoxNC(text, caption, type);
    };
    h.drillToolTableChanged = [] { DrillToolTableChanged(); };
    DrillRewriteHook() = [](const char* comment) { return GerberExport_Drill_CNCObj_All(comment); };
    h.repaint = Repaint;

    // The region half of the rectangle belongs to the machining regions; a
    // hook installed before keeps it.
    auto& desk = DeskEditHooks();
    desk.StartHoleSelection = StartHoleSelection;
    auto regions = desk.AddRegionRect;
    desk.AddRegionRect = [regions](double x0, double y0, double x1, double y1, bool holes) {
        if (holes)
            AddHoleRect(x0, y0, x1, y1);
        else if (regions)
            regions(x0, y0, x1, y1, holes);
    };
    // A new project repaints the desk once when it has emptied it.
    GetProjectCommandHooks().holesDeSelect = [] { HolesDeSelect(false); };
    GetProjectHooks().holesDeSelect = [](bool redraw) { HolesDeSelect(redraw); };
    // The machine view edits no holes: entering it ends the selection.
    GetMachinePanelHooks().holesDeSelect = [] { HolesDeSelect(false); };

    for (const char* name : {"ChangeSelectedHolesProperties1", "ChangeSelectedHolesProperties2"})
        RegisterMenuCommand(name, [] { ChangeSelectedHolesDiameter(); });
    for (const char* name : {"DeleteSelectedHoles1", "DeleteSelectedHoles2"})
        RegisterMenuCommand(name, [] { DeleteSelectedHoles(); });
    RegisterMenuCommand("ClearSelectedHoles1", [] { HolesDeSelect(true); });
    // The "Selected holes" items show while any hole is selected.
    GetUiStateProvider().readers.push_back([](UI_STATE& s, const UI_QUERY&) {
        const auto n = static_cast<int32_t>(s.Placements.size());
        for (int32_t i = 0; i < n && i < cncObjs_Items; ++i) {
            CNCObj* o = lpCNCObjs[i];
            CNCVector* v = o && o->Content ? o->Content->Vector1 : nullptr;
            if (v && v->Drill)
                s.Placements[static_cast<size_t>(i)].SelectedHoles =
                    v->GetHolesSelect(static_cast<Tarray*>(nullptr));
        }
    });
}

} // namespace meridal
