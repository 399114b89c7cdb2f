#pragma once
// Switches and values of the rubout, breakout-tab and cut-drill settings that
// the settings file, their dialogs and the project file share, with their
// initial values.
//
// Thread safety: written on the main thread while no job runs; read anywhere.

#include <cstdint>

extern bool fProcessFullRubout;          // true "Full Rubout", false "Insulation Rubout"
extern bool fUseMechanicalRuboutRegions; // "MRO": limit rubout to the mechanical layer
extern bool fExcludeRuboutRegions;       // "ExRO": regions are cut out instead of kept
extern bool fNormalRuboutRegionPolarity; // "ROPOL": imported regions are positive
extern double RuboutToolOverlap;         // "ROTOL[mil]": 1.0 low, 1.8 medium, 2.6 high
extern int32_t RuboutHatchesDirection;   // "ROHD": 1 X-serpentine, 2 Y-serpentine, 3 conical
extern double BreakoutTabSize;           // inches, the tab width in force (defined with the tab drawing)
extern bool fCutDrillHelperEnabled;      // "CUT"/"DrillEnabled": helper holes are drilled

namespace meridal {
// Hands the project file these values and the tool-table file functions.
// Main thread, at start-up.
void InstallProjectToolHooks();
} // namespace meridal
