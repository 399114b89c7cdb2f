#pragma once
// The current job tools: start-up load from and shutdown save to the settings
// file, the normalisation against the main window's current diameters, the
// ordering and thinning of the insulation tools, and the captions of the
// three tool buttons. The records themselves are in project/JobTools.h.
//
// The main window's members of the same names forward here. Its constructor
// calls, in this order: LoadInsulationToolTable_Global (tooltables/
// InsulationTools.h), LoadSingleTools, CheckSingleTools, CheckInsulationTools
// (null set), then the three captions. Its close calls SaveSingleTools after
// the settings are written, then SaveInsulationToolTable_Global.
//
// Thread safety: main thread only; jobs read the records and GTS while they
// run, and nothing here runs then.

#include <cstdint>
#include <string>

#include "tooltables/ToolRecords.h"

// Reads the current tools from the settings file's sections 1 (T0, always
// enabled), 101..107 (T1..T7), 8 (cut), 32 (stencil), 4 (default drill
// router) and 128 (spot drill), then normalises them.
void LoadSingleTools();
// Writes them in the order 1, 101..107, 8, 32, 128, 4; false (logged) when
// the settings file could not be written.
bool SaveSingleTools();
// Keeps the cut and stencil tools on the main window's current diameters and
// every tool typed; true when a record changed.
bool CheckSingleTools();
// Sorts the eight slots (enabled first, by diameter), disables a tool less
// than 1 mil wider than its enabled neighbour and, for the current tools,
// stores the result. set: eight slots, or null for the current tools.
// Returns the number of enabled tools.
int32_t CheckInsulationTools(MAIN_TOOL_TABLE_STRUCT_EX* set, bool* changed);
// The configured depth of a job kind (0 insulation, 1 drill, 2 cut, 3 rubout,
// 4 stencil, 5 other; others read 0), inches.
double GetDefaultEndMillCuttingDepth(int32_t kind);
// The end mill's default cutting depth in mil ("EndMillDepth[mil]"), kept
// beside the configured depths that GetDefaultEndMillCuttingDepth answers.
extern double DefaultEndMillCuttingDepth;

// Captions of the insulation, cut and stencil tool buttons (UTF-8).
std::string GetInsulateToolCaption();
std::string GetCutToolCaption();
std::string GetStencilToolCaption();

namespace meridal {
// Refreshes of the main window after the start-up load; an empty entry is
// skipped.
struct JOB_TOOLS_HOOKS {
    void (*UpdateToolHints)() =
        nullptr; // hints of the rubout, drill, insulate, stencil and cut buttons
    void (*UpdateToolsATC)() = nullptr; // the project-tools button
};
JOB_TOOLS_HOOKS& JobToolsHooks();
} // namespace meridal
