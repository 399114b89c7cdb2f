#pragma once
// The hole writers of the drilling, countersink, marking-drill and
// cut-drill-helper programs: one hole, slot or milled hole per call, with the
// tool block (tool change, speed, dwell, tool comment, spindle start) that
// opens each tool's holes.
//
// Holes are DRILL_INFO records in machine inches (see DrillData.h); rows are
// DRILL_TOOL_INFO records whose number is the T word less tool_id_zero. The
// writers read and update the writer's modal memory (GCodeSettings.h), which
// here holds machine inches, and append whole lines to the output buffer.
//
// Thread safety: the thread that writes programs, one program at a time.

#include <cstdint>

#include "gerber/Drill.h"
#include "tooltables/ToolRecords.h"

// Router holes enter a little off the circle and mill back to it.
extern bool fNewRouterHoleCutMode;
// A slot on a drill-bit row becomes a row of holes this many slot widths
// apart; shorter slots are one hole unless longer than the minimum distance.
extern double drill_slot_overlapping_coef;         // 0.7
extern double drill_slot_overlapping_min_distance; // inches, 0.04

namespace meridal {
// The area test of the hole writers: the region for the start point (and the
// end point of a slot when slotEnd), the clip window CRS for the start point
// and, when clipEnd, the end point.
bool DrillHoleInArea(const DRILL_INFO& hole, bool regionEnd, bool clipEnd);
} // namespace meridal

// Drilling. Each returns false, writing nothing, for a hole outside the area
// to be machined. comment: the text of the tool comment, filtered in place;
// null takes the row tool's Comment (filtered in a copy).
bool GCode_Drill_Ex(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment);
bool GCode_Drill_Peck_Ex(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment);
// Tool block and one hole at (x, y), machine inches; dwell in seconds.
void GCode_Drill_Ex2(DRILL_INFO* hole, double x, double y, DRILL_TOOL_INFO* row, char* comment,
                     double dwell);
// The same with the canned cycle in its pecking form (G83 with Q).
void GCode_Drill_Peck_Ex2(DRILL_INFO* hole, double x, double y, DRILL_TOOL_INFO* row,
                          char* comment);
bool is_safe_to_drill_slot(DRILL_INFO* hole, DRILL_TOOL_INFO* row);
// One G81 block of explicit values (inches, inch/min) after the area test.
bool GCode_Drill_Canon(double x, double y, double z, double r, double f);

// Slots on router rows; false, writing nothing, for a record that is not a
// slot or a row whose tool is not a router bit.
bool GCode_Drill_Slot(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment);
bool GCode_Drill_Slot_Peck(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment);

// Countersink, marking drill and cut-drill helper.
bool GCode_Drill_Ex_Frezenk(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment);
bool GCode_SpotDrill_Ex(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment);
void GCode_SpotDrill_Ex2(DRILL_INFO* hole, double x, double y, DRILL_TOOL_INFO* row, char* comment,
                         double unused);
bool GCode_CutDrillHelper_Ex(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment);
void GCode_CutDrillHelper_Ex2(DRILL_INFO* hole, double x, double y, DRILL_TOOL_INFO* row,
                              char* comment, double unused);
