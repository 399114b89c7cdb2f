#pragma once
// The main window's tool setup commands: each opens a tool dialog on the
// current job tools (or a tool table) and decides from what changed whether
// tool paths are recomputed, computed rubout is dropped, and which texts are
// refreshed. The tool buttons, the Setup menu, the output and project-tools
// dialogs and the drill table dialog's spot-drill button share them. Also the
// small tool options: the tool of mechanical contours, the breakout tab
// setup, the contour cutting direction, manual depth control and fish-tail.
//
// The main window's members of these names forward here. The dialogs are
// reached through ToolSetupHooks(): each Show hook returns whether the user
// accepted (an empty hook answers "not accepted", so a command whose dialog
// is not installed only re-checks the tools). Dialogs edit copies; the
// command installs the result.
//
// Thread safety: main thread only; the commands run modally and wait for the
// recomputations they start.

#include <cstdint>
#include <functional>

#include "toolpaths/MainCommands.h"
#include "tooltables/ToolRecords.h"

// Manual depth control of the machine side, also switched by the tool-changer
// panel.
extern uint8_t fDC4080_ManualDepthControlMode;

namespace meridal {

struct TOOL_SETUP_HOOKS {
    // --- dialogs; parent is the dialog's owner (may be null). True: accepted.
    // The insulation tools (mode 1) on a copy of the eight slots;
    // ipdChanged: the problem-detection settings changed.
    std::function<bool(void* parent, MAIN_TOOL_TABLE_STRUCT_EX* set, bool* ipdChanged)>
        showFormInsulation;
    // The single-tool dialog on tool for an operation (8 cut, 128 marking
    // drill) opened on a page (0, 0x100 the cut-drill helper).
    std::function<bool(void* parent, MAIN_TOOL_TABLE_STRUCT* tool, int32_t operation,
                       int32_t page)>
        showSingleTool;
    std::function<bool(void* parent, MAIN_TOOL_TABLE_STRUCT* tool)> showStencilTool;
    // The rubout tool table editor: true when the user changed anything.
    std::function<bool(void* parent)> showRuboutToolTable;
    // The rubout settings dialog: accepted, and whether it changed settings.
    std::function<bool(void* parent, bool* changed)> showFormRubout;
    std::function<bool(void* parent, int32_t mode)> showDrillToolTable;
    // The main tool table in edit mode (0), no selection result.
    std::function<bool(void* parent, int32_t mode)> showToolTable;
    std::function<bool(void* parent)> showFormBreakoutTabSetup;

    // --- computation: the real commands of MainCommands.h (tests replace
    // them; an emptied entry falls back to the same command)
    std::function<bool(double mil, bool, bool, bool)> setToolDiameter = ::SetToolDiameter;
    std::function<bool(double mil, bool, bool, bool)> setToolDiameterCut = ::SetToolDiameterCut;
    std::function<bool(double mil, bool, bool, bool)> setToolDiameterStencil =
        ::SetToolDiameterStencil;
    std::function<bool(bool keepRubout)> doCalculate = ::DoCalculate;
    // Whether any shared content's results are outdated (CNCObject::Calculate
    // in check-only mode, each shared content asked once); empty: none.
    std::function<bool()> anyContentOutdated;
    // Peck route depth from the job's penetration depth (set_cnc_Peck_RouteDepth).
    std::function<void(int32_t job)> setPeckRouteDepth;

    // --- the work area; empty: nothing (false)
    // The project-changed step: change counter, fiducial holes, the
    // pick-and-place filter, button states.
    std::function<void()> projectChanged;
    std::function<void()> invalidateSurface; // fmPaint
    std::function<void()> repaintAll;        // the drawing surface, at once
    std::function<bool()> mainWindowExists;
    // Assigns tool (0 insulation, 9 cut) to the selected contours of every
    // mechanical-bitmap placement; inPlace: the changed contours are drawn
    // already. True when any contour changed.
    std::function<bool(int32_t tool, bool inPlace)> assignContourTool;
    // Rebuilds the breakout tabs of every placement (last to first).
    std::function<void()> rebuildTabs;
    // The rubout settings' hatch pass after an insulation change.
    std::function<void()> insulationAndRuboutUpdate = ::InsulationAndRuboutUpdate;
};
TOOL_SETUP_HOOKS& ToolSetupHooks();

bool InsulateTool_Setup(void* parent);
// page: 0 the cut tool, 0x100 the cut-drill helper.
bool CutTool_Setup(void* parent, int32_t page);
bool StencilTool_Setup(void* parent);
bool SpotDrill_Setup(void* parent);
bool RuboutToolTable_Setup(void* parent);
bool DrillToolTable_Setup(void* parent);
// The rubout settings command of the "Rubout tool table" button.
void RuboutSettingsCommand(void* parent);
// The drill tool table button's command.
void DrillToolTableCommand(void* parent);
// The setup command of a project-tool group (0x10000 insulation ... 0x400000
// the cut-drill helper); false for any other group.
bool ToolSetupOfGroup(uint32_t group, void* parent);

// tool 0: the insulation tool, 9: the cut tool. True when a contour changed.
bool SetMechanicalContourTool(int32_t tool);
void BreakOutTabSetupClick(void* parent);
// 1 conventional, 2 climb; the surface is redrawn only on a change. The
// mode's name is GetCuttingDirectionModeNameA (settings/
// SettingsGlobals.h).
void SetContourCuttingDirection(int32_t mode);
void ToggleManualDepthControl();
void FishTail11Click();

} // namespace meridal

// The drill table dialog's spot-drill button: the marking-drill dialog with
// this parent while the main window exists.
bool FormCNC_SpotDrill_Setup(void* parent);
