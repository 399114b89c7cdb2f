#pragma once
// The main window's computation commands: one per job family (insulation,
// mechanical contours, stencil) that sets the job's current diameter and
// recomputes every placement of its kinds on the calculation threads; the
// whole chain after an import or a project load; the check-and-recompute
// before the machine starts; the ordering of the placement table; and the
// small option commands (fish-tail filter, corner precision, full rubout).
// While a command runs the main window is disabled and pending window events
// keep flowing (the idle loop).
//
// The main window's members of these names forward here. Everything the
// commands need of the window goes through MainCommandsHooks(); an empty
// entry gives the neutral value noted, so the commands run without a window.
//
// Threads: main thread only. The placement threads started here run the
// contents' calculations; the commands wait for them before they return.

#include <cstdint>
#include <functional>

// Lower limits of the job diameters, mil: the settings "MTDI[mil]",
// "MTDC[mil]" and "MTDS[mil]" less 0.0001 (the settings reader limits them).
// Before the settings are read they hold 1.18, 2.999 and 2.999.
extern double MinToolDiameter;
extern double MinToolDiameterCut;
extern double MinToolDiameterStencil;
// The largest insulation and cut diameter, mil; no setting changes it.
extern const double MaxToolDiameterMIL; // 250.000001
// The largest stencil diameter, mil.
inline constexpr double kMaxToolDiameterStencilMil = 62.5;

// Changes that made the computed rubout outdated; 0: the shown rubout is
// current. The rubout commands and settings raise it.
extern int32_t NeedRuboutReCalc;
// Some placement carries pick-and-place data (refreshed by every command).
extern bool fObjectsPNP;

// The three diameter commands, diameters in mil. The two unnamed flags are
// not used. show: the progress window is shown during the command. False
// only for a diameter out of range (NaN included); nothing changes then.
// SetToolDiameterCut with force false and the current cut diameter returns
// true without computing. keepDepth: the stencil tool's V-bit depth is not
// reset.
bool SetToolDiameter(double mil, bool, bool, bool show);
bool SetToolDiameterCut(double mil, bool force, bool, bool show);
bool SetToolDiameterStencil(double mil, bool, bool keepDepth, bool show);

// The three commands with the current tools, after an import or a project
// load. keepStencilDepth goes to the stencil command. True.
bool ProcessAllGerberOperations(bool keepStencilDepth);
// Before the machine starts: recomputes when any content is outdated or a
// rubout recalculation is pending (keepRubout: the rubout itself is not
// redone). False when the computation was cancelled.
bool DoCalculate(bool keepRubout);
// Orders the placement table by rows (centre Y), then columns (centre X),
// then table order, from each placement's desk rectangle; placements without
// a rectangle come first in table order. False (table unchanged) when a slot
// of the table is empty.
bool SortObjects();

// After the fish-tail option was toggled: recomputes the insulation of the
// copper contents that it makes outdated.
void InsulationAndRuboutUpdate();
// After the corner precision changed: every content re-applies it. False
// when none changed; otherwise, with post, the repaint message goes to the
// main window.
bool ChangeCornerPrecision(bool post);

// The options-menu item "Full rubout": nothing in CNC mode; otherwise it
// toggles the full rubout, sets its tool button and recomputes the rubout.
void FullRubout1Click();
// How the options menu draws and sizes the item.
struct OPTIONS_MENU_ITEM_LOOK {
    int32_t StateImage;  // picture of the state column
    int32_t OptionImage; // picture of the option column
    const char* TextId;  // language text id
    const char* Text;    // its English text
    bool Enabled;
};
OPTIONS_MENU_ITEM_LOOK FullRubout1AdvancedDrawItem(bool buttonDown, bool itemEnabled);
void FullRubout1MeasureItem(int32_t& width, int32_t& height); // 260 x 32

// Brackets of every long computation: the main window is disabled while the
// depth is above 0 and pending events are handled on entry and exit. The
// enabled state found on the first entry comes back on the last exit.
void BeginIdleLoop();
void EndIdleLoop();
// One step of a long computation between its pieces: while the idle loop
// holds the main window disabled, the cursor is re-applied and pending
// events run; otherwise nothing happens.
void IdleLoopStep();

namespace meridal {

// What the commands need of the main window and of later subsystems.
struct MAIN_COMMANDS_HOOKS {
    // The progress window. Empty show: only the stop request is cleared (as
    // the window's show does); empty hide: nothing.
    std::function<void()> ShowFormProcess;
    std::function<void()> HideFormProcess;
    // The idle loop's depth counter (the window reads it too); empty: a
    // counter of this module.
    int32_t* IdleLoopCounter = nullptr;
    // The main window's enabled state; empty: enabled, and setting it does
    // nothing.
    std::function<bool()> IsFormEnabled;
    std::function<void(bool)> EnableForm;
    // Handles pending window events until none is left; true when any was
    // handled. Empty (or no drawing surface): false.
    std::function<bool()> IdleLoop_Ex;
    // The drawing surface: paint what is pending now; repaint all later;
    // take the keyboard focus.
    std::function<void()> PaintPending;
    std::function<void()> InvalidateSurface;
    std::function<void()> FocusSurface;
    // The surface's progress hooks (index, total, text); they do nothing.
    std::function<void(int, int, const char*)> InitProgressMT;
    std::function<void()> HideProgress;
    // Refreshes of the main window.
    std::function<void(bool all)> UpdateButtonStatus;
    std::function<void()> UpdateTextInfo;
    std::function<void()> UpdateInsulateToolInfo;
    std::function<void()> UpdateCutToolInfo;
    std::function<void()> UpdateStencilToolInfo;
    std::function<void()> SetCurrentToolDiameter;
    std::function<void()> SetCurrentToolDiameterCut;
    std::function<void()> SetCurrentToolDiameterStencil;
    std::function<void()> UpdateToolsATC;
    std::function<void(bool down)> SetFullRuboutButton;
    // Rubout: the rubout summary (keep: computed rubout stays), dropping
    // the shown rubout, recomputing the rubout of all placements.
    std::function<void(bool keep)> RuboutToolTableChanged;
    std::function<void()> ResetRubout;
    std::function<void(bool keep)> RuboutAll;
    // Objects-changed step: fiducial holes count, the pick-and-place filter
    // window and whether any placement carries pick-and-place data (empty:
    // false).
    std::function<void()> ResetFiducialHoles;
    std::function<void()> CloseFormFilterPNP;
    std::function<bool()> IsObjectsPNP;
    // Posts the repaint message to the main window; false without one.
    std::function<bool()> PostRepaint;
};
MAIN_COMMANDS_HOOKS& MainCommandsHooks();

} // namespace meridal
