/*
 * Runs the tool setup dialogs and carries their results into the program. Each setup opens a
 * dialog through ToolSetupHooks(), works out what changed by comparing with values saved earlier
 * or with those in use, and starts a recalculation or redraw only when needed. The project's tool
 * list is refreshed at the end of most setups, even after a cancel. An absent dialog hook counts
 * as a cancel, while several command hooks fall back to the real command when empty.
 */
#include "toolpaths/ToolSetup.h"

#include <atomic>
#include <cstring>

#include "geometry/PolyEngine.h"
#include "desk/DrawInfo.h"
#include "settings/DrillToolTableGlobal.h"
#include "settings/SettingsGlobals.h"
#include "project/JobTools.h"
#include "toolpaths/ForcedInsulation.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutCommands.h"
#include "toolpaths/ToolInfo.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/RuboutToolTable.h"

// Switched between 0 and 1 by ToggleManualDepthControl.
uint8_t fDC4080_ManualDepthControlMode = 0;

namespace meridal {

TOOL_SETUP_HOOKS& ToolSetupHooks() {
    static TOOL_SETUP_HOOKS hooks;
    return hooks;
}

namespace {

TOOL_SETUP_HOOKS& H() {
    return ToolSetupHooks();
}

// Skips an empty hook, so callers need no test of their own. It suits calls whose result is not
// needed.
template <typename F, typename... A> void Call(const F& f, A... a) {
    if (f)
        f(a...);
}

void PeckRouteDepth(int32_t job) {
    Call(H().setPeckRouteDepth, job);
}

void ProjectChangedStep() {
    Call(H().projectChanged);
}

void Invalidate() {
    Call(H().invalidateSurface);
}

void UpdateToolsATC() {
    Call(ToolInfoHooks().updateToolsATC);
}

void UpdateTextInfo() {
    Call(ToolInfoHooks().updateTextInfo);
}

// A set hook replaces the real command completely; the two never both run.
bool DiameterCommand(const std::function<bool(double, bool, bool, bool)>& hook,
                     bool (*real)(double, bool, bool, bool), double mil, bool b, bool c, bool d) {
    return hook ? hook(mil, b, c, d) : real(mil, b, c, d);
}

void SetCurrentToolDiameterCut() {
    Call(MainCommandsHooks().SetCurrentToolDiameterCut);
}

} // namespace

bool InsulateTool_Setup(void* parent) {
    // 1
    CheckSingleTools();
    // The dialog edits these copies, so the tools in use stay unchanged until CheckInsulationTools
    // receives the set.
    MAIN_TOOL_TABLE_STRUCT_EX set[8];
    for (int32_t i = 0; i < 8; ++i) {
        set[i].tool = mtts_insulate_tool[i];
        set[i].enabled = GTS.InsulateEnabled[i] != 0;
    }
    // The dialog can change these two globals directly, so their earlier values are kept for
    // comparison afterwards.
    const double arc = arc_precision_detection.load();
    const bool forced = fCalcForcedInsulation;
    bool result = false;
    // 2
    bool ipdChanged = false;
    if (H().showFormInsulation && H().showFormInsulation(parent, set, &ipdChanged)) {
        // The dialog set the design-rule check and forced insulation: their
        // buttons show them as the buttons' own clicks would.
        ShowDesignRuleSwitches();
        // 3
        bool changed = false;
        CheckInsulationTools(set, &changed);
        // A new arc precision or a change reported through ipdChanged forces a recalculation even
        // when all eight tools stayed the same.
        if (arc_precision_detection.load() != arc || ipdChanged)
            changed = true;
        bool recompute = changed;
        if (!changed) {
            // 4
            recompute = H().anyContentOutdated && H().anyContentOutdated();
            // If nothing is outdated, a switch of forced insulation needs only a redraw.
            if (!recompute && fCalcForcedInsulation != forced)
                Invalidate();
        }
        if (recompute) {
            // 5
            DiameterCommand(H().setToolDiameter, SetToolDiameter,
                            mtts_insulate_tool[0].Diameter * 1000.0, false, false, true);
            ProjectChangedStep();
        }
        // 6
        UpdateRuboutInsulationTools();
        UpdateRuboutToolsInfo();
        UpdateInsulateToolInfo();
        UpdateTextInfo();
        result = true;
    }
    // 7
    CheckSingleTools();
    UpdateToolsATC();
    return result;
}

bool CutTool_Setup(void* parent, int32_t page) {
    // 1
    const bool helperWas = fCutDrillHelperEnabled;
    const double helperDiameter = mtts_cutdrillhelper_tool.Diameter;
    CheckSingleTools();
    bool result = false;
    // 2
    if (H().showSingleTool && H().showSingleTool(parent, &mtts_cut_tool, 8, page)) {
        // 3: a diameter of 0 or less is not applied; the check below puts
        // the current one back.
        const double d = mtts_cut_tool.Diameter;
        // CutToolWidth2 is in mil and the record in inches, hence the division. For a new 0.031
        // inch tool at 1000 DPI, the lines below store 31 mil and 31 px.
        if (d != DIS.CutToolWidth2 / 1000.0 && d > 0) {
            GTS.CutToolMil = d * 1000.0;
            GTS.CutToolPx = d * DIS.DPI;
            DiameterCommand(H().setToolDiameterCut, SetToolDiameterCut, d * 1000.0, false, false,
                            true);
            ProjectChangedStep();
        }
        // 4
        if (fCutDrillHelperEnabled != helperWas ||
            mtts_cutdrillhelper_tool.Diameter != helperDiameter) {
            ProjectChangedStep();
            Invalidate();
        }
        UpdateCutToolInfo();
        UpdateTextInfo();
        result = true;
    }
    // 5
    CheckSingleTools();
    // Runs after a cancel too, once CheckSingleTools has settled the tool.
    SetCurrentToolDiameterCut();
    UpdateToolsATC();
    return result;
}

bool StencilTool_Setup(void* parent) {
    // 1
    CheckSingleTools();
    PeckRouteDepth(4);
    // The dialog writes the offset straight into DIS, so the old value has to be read before it
    // opens.
    const double offset = DIS.StencilOffset;
    bool result = false;
    // 2
    if (H().showStencilTool && H().showStencilTool(parent, &mtts_stencil_tool)) {
        // 3
        const double d = mtts_stencil_tool.Diameter;
        const bool diameterChanged = d != DIS.StencilToolWidth2 / 1000.0 && d > 0;
        // The offset is compared only when the diameter did not change, because either change
        // stores both values and runs the same command.
        const bool offsetChanged = !diameterChanged && DIS.StencilOffset != offset;
        if (diameterChanged || offsetChanged) {
            GTS.StencilToolMil = d * 1000.0;
            GTS.StencilToolPx = d * DIS.DPI;
            GTS.StencilOffsetMil = DIS.StencilOffset;
            // Converts mil to pixels: an offset of 5 mil at 600 DPI gives 3 px.
            GTS.StencilOffsetPx = DIS.StencilOffset * DIS.DPI / 1000.0;
            DiameterCommand(H().setToolDiameterStencil, SetToolDiameterStencil, d * 1000.0, false,
                            true, true);
            ProjectChangedStep();
        }
        // 4
        UpdateStencilToolInfo();
        UpdateTextInfo();
        result = true;
    }
    // 5
    CheckSingleTools();
    UpdateToolsATC();
    return result;
}

bool SpotDrill_Setup(void* parent) {
    return H().showSingleTool && H().showSingleTool(parent, &mtts_spotdrill_tool, 128, 0);
}

bool RuboutToolTable_Setup(void* parent) {
    PeckRouteDepth(3);
    const bool changed = H().showRuboutToolTable && H().showRuboutToolTable(parent);
    // A change discards the computed rubout.
    RuboutToolTableChanged(!changed);
    UpdateToolsATC();
    return changed;
}

void RuboutSettingsCommand(void* parent) {
    PeckRouteDepth(3);
    bool changed = false;
    const bool accepted = H().showFormRubout && H().showFormRubout(parent, &changed);
    // Three outcomes: a cancel without changes only refreshes; an accepted dialog drops the
    // computed rubout; a cancel that still reports a change keeps it but goes on to the
    // recalculation check and the repaint.
    if (!accepted && !changed) {
        RuboutToolTableChanged(true);
    } else {
        RuboutToolTableChanged(!accepted);
        // Recalculates only if the call reports true; the repaint below happens either way.
        if (meridal::NoteRuboutInvalidated()) {
            if (H().doCalculate)
                H().doCalculate(false);
            else
                DoCalculate(false);
        }
        Call(H().repaintAll);
    }
    UpdateToolsATC();
}

bool DrillToolTable_Setup(void* parent) {
    PeckRouteDepth(4);
    const bool accepted = H().showDrillToolTable && H().showDrillToolTable(parent, 0);
    // Unlike the rubout table, a cancel here leaves the caption and hints alone.
    if (accepted)
        DrillToolTableChanged();
    UpdateToolsATC();
    return accepted;
}

void DrillToolTableCommand(void* parent) {
    DrillToolTable_Setup(parent);
}

// Maps a group bit to its setup. Two groups open the cutting tool, on page 0 or page 0x100. The
// rubout and drill groups return false without a dialog while their table does not exist.
bool ToolSetupOfGroup(uint32_t group, void* parent) {
    switch (group) {
    case 0x10000:
        return InsulateTool_Setup(parent);
    case 0x20000:
        return CutTool_Setup(parent, 0);
    case 0x40000:
        return StencilTool_Setup(parent);
    case 0x80000:
        return ArrayRuboutToolTable_Global && RuboutToolTable_Setup(parent);
    case 0x100000:
        return ArrayDrillToolTable && DrillToolTable_Setup(parent);
    case 0x200000:
        return SpotDrill_Setup(parent);
    case 0x400000:
        return CutTool_Setup(parent, 0x100);
    default:
        return false;
    }
}

// Tells the hook whether the chosen tool is at least as wide as the other. With a route width of
// 40 and a cut width of 31, tool 0 gives true and tool 9 false; equal widths give true for both,
// and other numbers give false.
bool SetMechanicalContourTool(int32_t tool) {
    const double route = DIS.ToolWidth;
    const double cut = DIS.CutToolWidth;
    bool inPlace = false;
    if (tool == 0)
        inPlace = route >= cut;
    else if (tool == 9)
        inPlace = cut >= route;
    return H().assignContourTool && H().assignContourTool(tool, inPlace);
}

void BreakOutTabSetupClick(void* parent) {
    if (H().showFormBreakoutTabSetup && H().showFormBreakoutTabSetup(parent))
        Call(H().rebuildTabs);
}

void SetContourCuttingDirection(int32_t mode) {
    // Choosing the current direction again costs no redraw.
    if (ContourDirectionMode == mode)
        return;
    ContourDirectionMode = mode;
    Invalidate();
}

void ToggleManualDepthControl() {
    fDC4080_ManualDepthControlMode = fDC4080_ManualDepthControlMode ? 0 : 1;
}

void FishTail11Click() {
    // The flag must flip before the update, which then runs with the new setting.
    fFishTailFix = !fFishTailFix;
    if (H().insulationAndRuboutUpdate)
        H().insulationAndRuboutUpdate();
    else
        InsulationAndRuboutUpdate();
}

} // namespace meridal

// Opens no dialog unless the hook is set and reports that the main window exists.
bool FormCNC_SpotDrill_Setup(void* parent) {
    const auto& exists = meridal::ToolSetupHooks().mainWindowExists;
    if (!exists || !exists())
        return false;
    return meridal::SpotDrill_Setup(parent);
}
