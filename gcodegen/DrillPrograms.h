#pragma once
// The drilling, countersink and marking-drill programs: the holes of the
// drill placements become a tool list (one row per hole diameter, its tool
// from the drill tool table), tools get their T numbers, tools and holes are
// ordered, and each tool's holes are written by the hole writers.
//
// The generators write the body of a program; the caller brackets them with
// GCode_Start_Program / GCode_End_Program and sets Current_Gcode_Mode to 1.
// The main window's commands of the same names reach them through its
// module hooks.
//
// Thread safety: the thread that writes programs (main thread).

#include <cstdint>
#include <string>
#include <vector>

class Tarray;

// The tool list of the last generated program: DRILL_TOOL_INFO rows keyed by
// the hole diameter key, growth step 20. Created on first use, owned here;
// it stays after generation (the fiducial hole list reads it).
extern Tarray* ArrayTools;
// Tools from the largest down ("drill_tools_order_descending").
extern bool fDrill_Tools_Order_Descending;
// The drilling side: 0 top, 1 bottom ("DefDrillLayer").
extern int32_t DrillLayer;

// Program bodies; true when at least one hole was written.
bool GCode_Generate_Drill(int side);
bool GCode_Generate_Drill_Frezenk(int side);
// Holes of both sides; the side argument is not used.
bool GCode_Generate_SpotDrill(int side);

// The comment blocks of the tool lists; false when ArrayTools does not exist.
bool GCode_Start_Layer_Drill();
bool GCode_Start_Layer_Drill_Frezenk();
bool GCode_Start_Layer_SpotDrill();

// The drilled holes of every visible drill layer (DRILL_INFO, slots left
// out, drill-bit rows giving their tool's diameter) for the fiducial search;
// the caller deletes it; null when there is no hole.
Tarray* Get_Drill_Holes(int side);

// Frees ArrayTools (shutdown and tests).
void FreeDrillProgramTools();

namespace meridal {
// What the last generator made: tool rows, distinct tool numbers, holes
// written (a slot drilled as a row of holes counts once).
struct DRILL_PROGRAM_STATS {
    int32_t rows = 0;
    int32_t tools = 0;
    int32_t holes = 0;
    // One line for every hole left out of the program, naming its file.
    std::vector<std::string> warnings;
};
const DRILL_PROGRAM_STATS& LastDrillProgramStats();
} // namespace meridal
