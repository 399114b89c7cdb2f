/*
 * Gives the shared tool records and job settings their storage; all start zeroed or false, so
 * corner precision starts at 0, high.
 */
#include "project/JobTools.h"

MAIN_TOOL_TABLE_STRUCT mtts_insulate_tool[8] = {};
MAIN_TOOL_TABLE_STRUCT mtts_cut_tool = {};
MAIN_TOOL_TABLE_STRUCT mtts_stencil_tool = {};
MAIN_TOOL_TABLE_STRUCT default_drill_router_mtt = {};
MAIN_TOOL_TABLE_STRUCT mtts_spotdrill_tool = {};
MAIN_TOOL_TABLE_STRUCT mtts_cutdrillhelper_tool = {};

GTS_STRUCT GTS = {};
double corner_precision_coef = 0.0;
bool fCalcForcedInsulation = false;
bool InsulationToolsOrderAscending = false;
