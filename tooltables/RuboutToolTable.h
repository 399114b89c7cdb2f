#pragma once
// The rubout tools: the user's rubout tool table, the working rubout list
// that the rubout computation and its G-code use, and the eight-slot rubout
// set of the rubout settings dialog, with their files in the data folder:
//   "RuboutToolTable.tbl"   the table, "Tool1".. in table order, at most 8
//   "RuboutToolTable2.tbl"  the set, "Tool1".."Tool8" with enabled flags
// Records (RUBOUT_TOOL_TABLE) are keyed by floor(diameter x 10000 + 0.5),
// the diameter in tenths of a mil; a key of 0 is never stored and a second
// record of the same key replaces the first.
//
// The working list is the table without the tools narrower than the widest
// insulation tool, plus the enabled insulation tools, which sort to its front
// (entries 0 .. Last_Rubout_Insulation_Tool_Index).
//
// Thread safety: main thread only. Rubout jobs read the working list while
// they run; it is rebuilt only from dialogs and commands that cannot run then.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tooltables/ToolRecords.h"

class Tarray;

extern Tarray* ArrayRuboutToolTable_Global; // the user's table; null before install
extern Tarray* ArrayRuboutToolTable;        // the working list; null when none
extern int32_t Last_Rubout_Insulation_Tool_Index; // -1: no insulation tool merged
extern MAIN_TOOL_TABLE_STRUCT_EX global_rubout_tool_table[8];
extern bool f_global_rubout_tool_table; // the set was filled (file or table)
// The band around the isolation paths that an insulation-only rubout clears,
// inches; 0 Auto, at most 0.15 ("InsRubout[in]").
extern double InsulationRuboutWidth;
// The first start of the program ("FirstStart"): an empty table gets the
// second default set.
extern bool fFirstStartMerid;

// Creates (or empties) the table, loads it, gives a first start the second
// default set when still empty, and builds the working list. True.
bool InstallArrayRuboutToolTable();
// Saves the table when modified, then frees it and the working list. True.
bool UnInstallArrayRuboutToolTable();
// Loads "RuboutToolTable.tbl" ("Tool1".."Tool8", up to the first unreadable
// or disabled section); no tool read gives the eight built-in tools, each
// with a depth override of 0.003 inch. True when the table holds a tool.
bool LoadRuboutToolTable();
// Four tools of 0.125, 0.0625, 0.03125, 0.01563 inch (tool parts zero),
// saved, and the working list rebuilt. True when the table holds a tool.
bool LoadDefaultRuboutToolTable();
// Writes the table as a whole new "RuboutToolTable.tbl" that replaces the old
// one in one step. False (logged, the old file untouched) when it could not
// be written; the modified flag is cleared only on success.
bool SaveRuboutToolTable();
// The full path of "RuboutToolTable.tbl" in buffer (cut to size).
char* GetRuboutToolTableFileName(char* buffer, int32_t size = 231);
// Rebuilds the working list from the table and the enabled insulation tools;
// true when it holds a tool.
bool CreateArrayRuboutToolTable();
// Whether entry index of the working list is a merged insulation tool.
bool IsRuboutInsulationTool(int32_t index);
// Refreshes the merged insulation tools of the working list from the
// insulation slots of the same type, size and comment; true when any was.
bool UpdateRuboutInsulationTools();
// Copies the table into the eight-slot set (false when there is no table).
bool LoadRuboutToolTable_New();
// Rebuilds the table from the enabled slots of the set (filled from the table
// first when it never was) and then the working list.
void SaveRuboutToolTable_New();
// Reads "RuboutToolTable2.tbl" into the set when it exists. True.
bool LoadRuboutToolTable_Global();
// Writes the set as a whole new "RuboutToolTable2.tbl"; false (logged, the
// old file untouched) when it could not be written.
bool SaveRuboutToolTable_Global();
// Orders and thins an eight-slot set in place (the insulation tools' rule).
void SortRuboutToolTable(MAIN_TOOL_TABLE_STRUCT_EX* set);
// Fills the set from the table and marks it filled.
void init_global_rubout_tool_table();

namespace meridal {

// The record key of a rubout diameter (inches); 0 for a diameter below
// 0.00005 inch or one that is not a usable number.
uint64_t RuboutToolKey(double diameter);

// Whether the last LoadRuboutToolTable fell back to the built-in tools.
bool RuboutToolTableIsBuiltIn();

// Full path of "RuboutToolTable2.tbl" in the data folder.
const char* RuboutToolSetFileName(char* buffer, int32_t size);

// Rebuilds the table from rows (record diameter = tool diameter, key-0 rows
// dropped), marks it modified and rebuilds the working list. The rubout tool
// editor's close.
void RebuildRuboutToolTable(const std::vector<RUBOUT_TOOL_TABLE>& rows);
// The table's records in order (empty without a table).
std::vector<RUBOUT_TOOL_TABLE> RuboutToolTableRows();
// The working list's records in order.
std::vector<RUBOUT_TOOL_TABLE> RuboutWorkingList();

// Entry i of the table: its tool (true), or false beyond its end. Store
// replaces entry i's tool, its diameter and key kept. The project tools reach
// the table through these.
bool RuboutTableEntry(int32_t i, MAIN_TOOL_TABLE_STRUCT* tool);
bool RuboutTableStore(int32_t i, const MAIN_TOOL_TABLE_STRUCT& tool);

// The smallest tool diameter in mil ("MTDI[mil]"); empty: 1.18.
std::function<double()>& RuboutMinToolDiameterHook();

// The rubout tool editor's diameter cell: the list entry whose value is the
// diameter exactly, else "%.3f mm (%.1f)" (mm and mil) or "%.4f" inches.
std::string RuboutDiameterText(double inches);
// A typed or picked diameter: a list entry's value; else the number (text
// that is not one reads 0), divided by 25.4 in millimetres, negative raised
// to 0, and 3.0 or more taken as mil.
double RuboutDiameterRead(const std::string& text);

// The insulation rubout width entry of both rubout dialogs.
// The list's texts: "Auto", then the widths in inches ("%.4f") or mm
// ("%.4fmm").
std::vector<std::string> InsulationRuboutWidthItems(bool metric);
// What the entry shows for a width: "Auto" (row 0) at 0.001 or less, else the
// width in the list's format.
std::string InsulationRuboutWidthText(double inches, bool metric);
// A typed or chosen text back in inches: text that is not a number reads 0,
// millimetres are divided by 25.4, 0.001 or less becomes 0, above 0.15 0.15.
double ParseInsulationRuboutWidth(const std::string& text, bool metric);

} // namespace meridal
