#pragma once
// The drill tool table: one DRILL_TOOL_INFO row per hole diameter, keyed by
// the diameter in tenths of a mil, each row carrying the tool that machines
// holes of that size (a drill bit, a router that mills the hole as a circle,
// or a V tool for the holes of a countersink layer).
//
// The table is rebuilt from the drill layers of the work area (the program
// writers run the rebuild, since they know the placements); the row
// operations here do the work on any table, so the tool-table dialog, the
// project loader and the tests share them.
//
// Thread safety: main thread only, like every tool table.

#include <cstdint>

#include "settings/DrillToolTableGlobal.h"
#include "tooltables/ToolRecords.h"

// ArrayDrillToolTable (settings/DrillToolTableGlobal.h) is the
// drill tool table of the running system; ResetDrillToolTable creates it
// when missing, FreeDrillToolTable frees it.

// The marking (spot) drill program is generated ("SDE", also in projects).
extern uint8_t fSpotDrillEnabled;

namespace meridal {

inline constexpr int32_t kDrillToolTableGrowStep = 1000;

// The row key of a hole diameter (inches): floor(d x 10000 + 0.5). False, and
// no key, for a diameter that is negative, not finite or too large for the
// key: such a value can only come from a damaged record, and converting it to
// an unsigned number would be undefined.
bool DrillToolKey(double diameter, uint64_t* key);

// A new empty table laid out as ArrayDrillToolTable; the caller deletes it.
Tarray* NewDrillToolTable(int32_t growStep);

// Empties the table, creating ArrayDrillToolTable when it does not exist;
// false only when it could not be created.
bool ResetDrillToolTable();
void FreeDrillToolTable();

// First step of a rebuild: every row's count back to 0; tools are kept.
void ClearDrillToolCounts(Tarray* table);

// Merges the tool list of one drill layer (DRILL_TOOL_INFO items) into the
// table, in list order, stopping at the first row that cannot be read. A
// diameter already in the table raises that row's count and keeps its tool;
// a new one is inserted with count 1, CounterSink = the layer's countersink
// flag, and on a countersink layer a 90-degree V tool of the hole's size with
// its countersink depth. A row whose diameter cannot be a key is skipped and
// logged with fileName. Returns the number of layer rows visited.
int32_t MergeDrillLayerTools(Tarray* table, Tarray* layerTools, bool countersink,
                             const char* fileName);

// Last steps of a rebuild: rows whose count stayed 0 are dropped with their
// tools, the rest renumbered 1..n. Returns the row count.
int32_t DropUnusedDrillTools(Tarray* table);

// Sets number = index + 1 for every row up to the first that cannot be read;
// returns that count (0 for null).
int32_t NumberDrillToolRows(Tarray* table);

// A row loaded without a tool (Diameter <= 0 and Type 0) gets a drill bit of
// the hole's own size; true when the row was changed.
bool GiveDrillRowDefaultTool(DRILL_TOOL_INFO* row);

// Gives a countersink row a V tool of the given type and sets its depth for
// that angle: Z = CalcFrezenkDepthZ(hole diameter, angle) when the angle is
// not 0.
void SetCountersinkTool(DRILL_TOOL_INFO* row, int32_t type);

// Copies the default router into every row that is not a countersink row and
// whose hole is at least as wide as the router; nothing while the router is
// not valid (Type router bit and Diameter > 0). Returns the rows changed.
int32_t ApplyDefaultDrillRouter(Tarray* table, const MAIN_TOOL_TABLE_STRUCT& router);

// Every row: tool Diameter = hole diameter, feed, plunge and speed default;
// rows that are not countersink rows become drill bits with an empty Comment,
// countersink rows keep their V tool, Comment and Z.
void ResetDrillToolRows(Tarray* table);

// Whether the row's tool is empty: nothing chosen (Type 0 and Diameter 0).
bool IsEmptyDrillTool(const MAIN_TOOL_TABLE_STRUCT& tool);

} // namespace meridal
