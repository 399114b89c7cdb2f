#include "toolpaths/MainCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "foundation/Progress.h"
#include "foundation/Utils.h"
#include "geometry/InsulationSettings.h"
#include "gerber/ApertureCircle.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/JobTools.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/RuboutCommands.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ToolDepth.h"

double MinToolDiameter = 1.18;
double MinToolDiameterCut = 2.999;
double MinToolDiameterStencil = 2.999;
const double MaxToolDiameterMIL = 250.000001;
int32_t NeedRuboutReCalc = 0;
bool fObjectsPNP = false;

namespace meridal {
MAIN_COMMANDS_HOOKS& MainCommandsHooks() {
    static MAIN_COMMANDS_HOOKS hooks;
    return hooks;
}
} // namespace meridal

namespace {

using meridal::MainCommandsHooks;

int32_t g_idleDepth = 0;
bool g_enabledBeforeIdle = true;

template <typename F, typename... A> void Call(const F& f, A... a) {
    if (f)
        f(a...);
}

int32_t& IdleDepth() {
    int32_t* counter = MainCommandsHooks().IdleLoopCounter;
    return counter ? *counter : g_idleDepth;
}

bool FormEnabled() {
    const auto& f = MainCommandsHooks().IsFormEnabled;
    return f ? f() : true;
}

} // namespace

void IdleLoopStep() {
    if (IdleDepth() <= 0 || FormEnabled())
        return;
    CursorUpdate();
    const auto& pump = MainCommandsHooks().IdleLoop_Ex;
    if (pump && pump())
        CursorUpdate();
}

namespace {

void ShowProcess() {
    const auto& show = MainCommandsHooks().ShowFormProcess;
    if (show)
        show();
    else
        fGlobalCancel = false;
}

void HideProcess() {
    Call(MainCommandsHooks().HideFormProcess);
}

// Pixels of the working resolution for a length in mil.
double Px(double mil) {
    return mil * DIS.DPI / 1000.0;
}

// Accepted when not below the lower and not above the upper limit; a NaN
// is neither, so it is refused too.
bool InRange(double mil, double low, double high) {
    return mil >= low && mil <= high;
}

template <typename F> void ForEachContent(F f) {
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
        if (CNCObj* o = lpCNCObjs[i]; o && o->Content)
            f(o->Content);
}

// The project-changed step that follows every diameter command.
void ObjectsChanged() {
    auto& h = MainCommandsHooks();
    Call(h.ResetFiducialHoles);
    if (cncObjs_Items > 0)
        ++ProjectChanged;
    else
        ProjectChanged = 0;
    Call(h.CloseFormFilterPNP);
    fObjectsPNP = h.IsObjectsPNP ? h.IsObjectsPNP() : false;
    Call(h.UpdateButtonStatus, true);
}

bool IsInsulationPlacement(const CNCObj* o) {
    return (o->ObjectType == 2 || o->ObjectType == 6) && !o->IsStencil();
}
bool IsCutPlacement(const CNCObj* o) {
    return o->ObjectType == 5 || o->ObjectType == 6;
}
bool IsStencilPlacement(const CNCObj* o) {
    return o->ObjectType == 2 && o->IsStencil();
}

// One calculation round over the placements of one job family.
struct JobRound {
    const char* label;              // of the progress hook's text
    bool (*selects)(const CNCObj*); // the placements computed
    bool insulation;                // drawings turned back, forced-insulation records
    double shift;                   // desk pixels every other placement moves by
};

// Counts the placements whose calculation was started (and, for the
// insulation, every drawing turned back to angle 0).
int RunRound(const JobRound& job, bool show) {
    auto& h = MainCommandsHooks();

    // Distinct contents, and among them the copper ones.
    int n = 0, copper = 0;
    const int32_t counting = ++dwUniqueCncObjectID;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content || !job.selects(o) || o->Content->unique_count_id == counting)
            continue;
        o->Content->unique_count_id = counting;
        ++n;
        if (o->Content->ObjectType == 2 && !o->Content->Stencil)
            ++copper;
    }

    // Without memory for the table the computation runs without records.
    MultiThreadAllocMTPS_Ex(n + (job.insulation && fCalcForcedInsulation ? copper : 0));
    ++dwUniqueDrawID;
    ForEachContent([](CNCObject* c) { c->CalcReady.store(0); });
    if (show)
        ShowProcess();
    CursorWAIT();

    ++dwUniqueDrawID;
    const int32_t visiting = ++dwUniqueCncObjectID;
    const int total = job.insulation && fCalcProblems ? 2 * n : n;
    int record = 0, counted = 0;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o)
            continue;
        if (job.insulation) {
            if (o->ObjectType == 8) {
                o->PushAngle();
                ++counted;
                continue;
            }
            // The content's frame grows or shrinks with the tool; the move
            // keeps the board where it was on the desk.
            if (job.shift != 0)
                o->SetPos(o->PosX + job.shift, o->PosY + job.shift, false);
        }
        if (!job.selects(o))
            continue;
        CNCObject* c = o->Content;
        if (c && c->unique_count_id != visiting) {
            c->unique_count_id = visiting;
            // The table changes only on this thread.
            const int32_t items = ItemsgMTPS.load();
            if (gMTPS && record < items) {
                c->SetMTPS(&gMTPS[record]);
                if (h.InitProgressMT) {
                    char text[96];
                    std::snprintf(text, sizeof text, "%s %i object(s)", job.label,
                                  static_cast<int>(items));
                    h.InitProgressMT(record, total, text);
                }
                ++record;
            }
        }
        // A further placement of a content being calculated returns at once.
        if (o->Calculate())
            ++counted;
    }

    meridal::platform::SleepMs(20);
    if (IdleDepth() > 0 && !FormEnabled() && h.IdleLoop_Ex)
        h.IdleLoop_Ex();

    WaitMultiThread();
    // A placement whose thread did not start still points into the table.
    ForEachContent([](CNCObject* c) { c->SetMTPS(nullptr); });
    MultiThreadFreeMTPS_Ex();
    if (show)
        HideProcess();
    CursorARROW();
    Call(h.HideProgress);
    EndIdleLoop();
    return counted;
}

void Repaint(int counted) {
    auto& h = MainCommandsHooks();
    if (IdleDepth() > 0 || counted == 0)
        return;
    Call(h.InvalidateSurface);
    Call(h.FocusSurface);
}

void AllCells(uint8_t v) {
    ForEachContent([v](CNCObject* c) {
        c->SetProcessInsulate(v);
        c->SetProcessRubout(v);
    });
}

} // namespace

void BeginIdleLoop() {
    auto& h = MainCommandsHooks();
    int32_t& depth = IdleDepth();
    if (depth == 0)
        g_enabledBeforeIdle = FormEnabled();
    ++depth;
    if (FormEnabled())
        Call(h.EnableForm, false);
    IdleLoopStep();
}

void EndIdleLoop() {
    IdleLoopStep();
    int32_t& depth = IdleDepth();
    --depth;
    if (depth <= 0) {
        if (FormEnabled() != g_enabledBeforeIdle)
            Call(MainCommandsHooks().EnableForm, g_enabledBeforeIdle);
        depth = 0;
    }
}

bool SetToolDiameter(double mil, bool, bool, bool show) {
    if (!InRange(mil, MinToolDiameter, MaxToolDiameterMIL))
        return false;
    const meridal::ComputationScope computation;
    auto& h = MainCommandsHooks();
    ForEachContent([](CNCObject* c) {
        c->SetProcessInsulate(0);
        c->SetProcessRubout(100);
    });
    const uint64_t t0 = meridal::platform::NowMs();
    BeginIdleLoop();
    ObjectsChanged();

    const double old = DIS.ToolWidth2;
    DIS.ToolWidth2 = mil;
    DIS.ToolWidth = Px(mil);
    Call(h.SetCurrentToolDiameter);

    const int counted =
        RunRound({"Insulation: ", &IsInsulationPlacement, true, Px(old - mil)}, show);

    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
        if (CNCObj* o = lpCNCObjs[i]; o && o->ObjectType == 8)
            o->PopAngle();
    Repaint(counted);
    Call(h.UpdateInsulateToolInfo);
    Call(h.UpdateTextInfo);
    Call(h.RuboutToolTableChanged, !meridal::NoteRuboutInvalidated());
    AllCells(100);
    ErrorPrintf("INSULATION %i ms\r\n", static_cast<int>(meridal::platform::NowMs() - t0));
    return true;
}

bool SetToolDiameterCut(double mil, bool force, bool, bool show) {
    if (!InRange(mil, MinToolDiameterCut, MaxToolDiameterMIL))
        return false;
    if (mil == DIS.CutToolWidth2 && !force)
        return true;
    const meridal::ComputationScope computation;
    auto& h = MainCommandsHooks();
    BeginIdleLoop();
    ObjectsChanged();
    DIS.CutToolWidth2 = mil;
    DIS.CutToolWidth = Px(mil);
    GTS.CutToolMil = mil;
    GTS.CutToolPx = Px(mil);
    Call(h.SetCurrentToolDiameterCut);
    if (fUseMechanicalRuboutRegions && !meridal::NoteRuboutInvalidated())
        Call(h.ResetRubout);

    const int counted = RunRound({"Mechanical: ", &IsCutPlacement, false, 0}, show);

    Repaint(counted);
    Call(h.UpdateCutToolInfo);
    Call(h.UpdateTextInfo);
    AllCells(100);
    return true;
}

bool SetToolDiameterStencil(double mil, bool, bool keepDepth, bool show) {
    if (!InRange(mil, MinToolDiameterStencil, kMaxToolDiameterStencilMil))
        return false;
    const meridal::ComputationScope computation;
    auto& h = MainCommandsHooks();
    BeginIdleLoop();
    ObjectsChanged();
    DIS.StencilToolWidth2 = mil;
    DIS.StencilToolWidth = Px(mil);
    GTS.StencilToolMil = mil;
    GTS.StencilToolPx = Px(mil);
    Call(h.SetCurrentToolDiameterStencil);
    if (!keepDepth)
        ResetVtoolPenetrationDepth(&mtts_stencil_tool);

    const int counted = RunRound({"Stencil: ", &IsStencilPlacement, false, 0}, show);

    Repaint(counted);
    Call(h.UpdateStencilToolInfo);
    Call(h.UpdateTextInfo);
    Call(h.RuboutToolTableChanged, !meridal::NoteRuboutInvalidated());
    Call(h.SetCurrentToolDiameterStencil);
    AllCells(100);
    return true;
}

bool ProcessAllGerberOperations(bool keepStencilDepth) {
    // One computation: a Stop during one tool's part ends the others too.
    const meridal::ComputationScope computation;
    auto& h = MainCommandsHooks();
    Call(h.PaintPending);
    ShowProcess();
    CheckSingleTools();

    if (mtts_insulate_tool[0].Diameter > 0) {
        ClearArrayApertureCyrcle(true);
        CheckInsulationTools(nullptr, nullptr);
        SetToolDiameter(mtts_insulate_tool[0].Diameter * 1000.0, false, false, false);
        ObjectsChanged();
        WaitMultiThread();
    }
    if (mtts_cut_tool.Diameter > 0) {
        ClearArrayApertureCyrcle(true);
        GTS.CutToolMil = mtts_cut_tool.Diameter * 1000.0;
        GTS.CutToolPx = Px(GTS.CutToolMil);
        SetToolDiameterCut(GTS.CutToolMil, fNewDisplayMode, false, false);
        ObjectsChanged();
        WaitMultiThread();
    }
    if (mtts_stencil_tool.Diameter > 0) {
        ClearArrayApertureCyrcle(true);
        GTS.StencilToolMil = mtts_stencil_tool.Diameter * 1000.0;
        GTS.StencilToolPx = Px(GTS.StencilToolMil);
        SetToolDiameterStencil(GTS.StencilToolMil, false, keepStencilDepth, false);
        ObjectsChanged();
        WaitMultiThread();
    }

    WaitMultiThread();
    UnInstallArrayApertureCyrcle();
    Call(h.UpdateStencilToolInfo);
    Call(h.UpdateInsulateToolInfo);
    Call(h.UpdateTextInfo);
    CheckSingleTools();
    HideProcess();
    return true;
}

bool DoCalculate(bool keepRubout) {
    // One computation: a Stop during one tool's part ends the others too,
    // and the result below still sees it.
    const meridal::ComputationScope computation;
    if (!meridal::NoteRuboutInvalidated()) {
        bool outdated = false;
        const int32_t stamp = ++dwUniqueCncObjectID;
        ForEachContent([&](CNCObject* c) {
            if (c->unique_count_id == stamp)
                return;
            c->unique_count_id = stamp;
            if (c->Calculate(true))
                outdated = true;
        });
        if (!outdated)
            return true;
    }
    ShowProcess();
    SetToolDiameter(DIS.ToolWidth2, false, false, false);
    // Not forced: the cut computes only when its diameter differs.
    SetToolDiameterCut(DIS.CutToolWidth2, false, false, false);
    SetToolDiameterStencil(DIS.StencilToolWidth2, false, true, false);
    ForEachContent([](CNCObject* c) { c->SetProcessInsulate(100); });
    // The passes just computed may have been those a rubout rests on.
    if (meridal::NoteRuboutInvalidated() && !keepRubout)
        Call(MainCommandsHooks().RuboutAll, false);
    HideProcess();
    return !fGlobalCancel.load();
}

// Rows by the exact centre Y on the desk, then columns by centre X, then table
// order. Centres rounded to screen pixels at the current zoom would make the
// order of the boards in a program depend on how far the view is zoomed, and
// two boards whose centres only fall into one pixel row are no row of a panel
// either; packed into 16-bit fields, such screen values would also run over
// at ordinary zooms and desk sizes.
bool SortObjects() {
    struct Entry {
        bool placed; // the placement has a desk rectangle
        double y, x; // twice its centre, desk dots
        int32_t index;
        CNCObj* obj;
    };
    const int32_t count = std::min(cncObjs_Items, kMaxCNCObjs);
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o)
            return false;
        Entry e{false, 0, 0, i, o};
        DOUBLE_RECT r{};
        o->SetDIS(nullptr);
        if (o->GetRect(&r)) {
            e.y = r.top + r.bottom;
            e.x = r.left + r.right;
            // A rectangle that is no number cannot be ordered.
            e.placed = std::isfinite(e.x) && std::isfinite(e.y);
        }
        entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.placed != b.placed)
            return !a.placed;
        if (a.placed) {
            if (a.y != b.y)
                return a.y < b.y;
            if (a.x != b.x)
                return a.x < b.x;
        }
        return a.index < b.index;
    });
    for (int32_t i = 0; i < count; ++i)
        lpCNCObjs[i] = entries[static_cast<size_t>(i)].obj;
    return true;
}

void InsulationAndRuboutUpdate() {
    const meridal::ComputationScope computation;
    auto& h = MainCommandsHooks();
    ForEachContent([](CNCObject* c) { c->InvalidateInsulation(); });
    bool outdated = false;
    const int32_t stamp = ++dwUniqueCncObjectID;
    ForEachContent([&](CNCObject* c) {
        if (c->unique_count_id == stamp)
            return;
        c->unique_count_id = stamp;
        if (c->Calculate(true))
            outdated = true;
    });
    if (outdated) {
        SetToolDiameter(mtts_insulate_tool[0].Diameter * 1000.0, false, false, true);
        ObjectsChanged();
        Call(h.UpdateInsulateToolInfo);
        Call(h.UpdateTextInfo);
        CheckSingleTools();
        Call(h.UpdateToolsATC);
    }
    Call(h.RuboutToolTableChanged, false);
    Call(h.InvalidateSurface);
}

bool ChangeCornerPrecision(bool post) {
    int changed = 0;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
        if (CNCObj* o = lpCNCObjs[i]; o && o->Content)
            changed += o->Content->ChangeCornerPrecision() ? 1 : 0;
    if (changed == 0)
        return false;
    if (post)
        Call(MainCommandsHooks().PostRepaint);
    return true;
}

void FullRubout1Click() {
    if (fModeNC.load() != 0)
        return;
    auto& h = MainCommandsHooks();
    fProcessFullRubout = !fProcessFullRubout;
    Call(h.SetFullRuboutButton, fProcessFullRubout);
    Call(h.RuboutAll, true);
}

OPTIONS_MENU_ITEM_LOOK FullRubout1AdvancedDrawItem(bool buttonDown, bool itemEnabled) {
    return {buttonDown ? 2 : 4, 4, "[S250]", "Full rubout", itemEnabled};
}

void FullRubout1MeasureItem(int32_t& width, int32_t& height) {
    width = 260;
    height = 32;
}
