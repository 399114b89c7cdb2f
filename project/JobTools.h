#pragma once
// The current tool of every job of the work area and their cached sizes.
// Projects and parameter imports replace them; the tool tables and tool-path
// jobs read and normalise them.
//
// Thread safety: written on the main thread while no job runs; jobs read them.

#include "tooltables/ToolRecords.h"

extern MAIN_TOOL_TABLE_STRUCT mtts_insulate_tool[8];    // insulation tools T0..T7
extern MAIN_TOOL_TABLE_STRUCT mtts_cut_tool;            // contour cutting
extern MAIN_TOOL_TABLE_STRUCT mtts_stencil_tool;        // stencil cutting
extern MAIN_TOOL_TABLE_STRUCT default_drill_router_mtt; // router for holes wider than a drill
extern MAIN_TOOL_TABLE_STRUCT mtts_spotdrill_tool;      // spot (marking) drill
extern MAIN_TOOL_TABLE_STRUCT mtts_cutdrillhelper_tool; // cut-drill helper

extern GTS_STRUCT GTS;                     // cached sizes of the tools above
extern double corner_precision_coef;       // 0 high, 0.35 medium, 0.7 low
extern bool fCalcForcedInsulation;         // stored with the project; initially off
extern bool InsulationToolsOrderAscending; // "ITO"; also stored with the project
