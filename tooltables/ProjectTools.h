#pragma once
// The project tools: every tool the current project needs, named by a packed
// project tool id (high 16 bits the group, low 16 bits the index):
//   insulation 0x10000 + slot (0..7)   kind 0   mtts_insulate_tool[slot]
//   cut        0x20000                 kind 2   mtts_cut_tool
//   stencil    0x40000                 kind 4   mtts_stencil_tool
//   rubout     0x80000 + entry         kind 3   the rubout tool table
//   drill      0x100000 + row          kind 1   the drill tool table
//   spot drill 0x200000                kind 1   mtts_spotdrill_tool
//   helper     0x400000                kind 1   mtts_cutdrillhelper_tool
// The kind is the job whose defaults apply (the mode of Get_ToolATC_*). The
// single groups accept only index 0.
//
// Reading and writing the tool behind an id, the list of ids of the current
// project, the default tool number of an id and the display texts of a tool's
// effective values. The list box and its row drawing are in
// tooltables/ui/ProjectToolsList.h.
//
// Thread safety: main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tooltables/ToolRecords.h"

namespace meridal {
// The rubout tool table, installed by its owner; empty: there is none.
// entry copies the tool part of entry i (false beyond the table's end);
// store replaces the tool part of entry i, the entry's diameter and key kept
// (false beyond the end).
struct RUBOUT_TABLE_HOOKS {
    std::function<bool(int32_t i, MAIN_TOOL_TABLE_STRUCT* tool)> entry;
    std::function<bool(int32_t i, const MAIN_TOOL_TABLE_STRUCT& tool)> store;
};
RUBOUT_TABLE_HOOKS& RuboutTableHooks();

// What the list of project tools asks of the higher libraries; an empty
// entry answers false (or 0 for the tool-number base).
struct PROJECT_TOOL_HOOKS {
    std::function<bool()> isRuboutObjects;   // some placement holds rubout regions
    std::function<bool()> stencilsCut;       // a stencil mode is in use on some side
    std::function<bool()> spotDrillProgram;  // a marking-drill program exists (either side)
    std::function<bool()> helperProgram;     // a cut-drill helper program exists (either side)
    std::function<int32_t()> toolNumberBase; // tool_id_zero, the "T0" setting
    // The T number the stored programs write for the tool; false when none
    // uses it.
    std::function<bool(uint32_t id, int32_t* number)> programToolNumber;
    // The machine side's one-line tool texts (kind 0 whole, 1 type and size,
    // 2 speeds): with operation and comment, and with effective speeds only;
    // empty: "".
    std::function<std::string(const MAIN_TOOL_TABLE_STRUCT*, int kind)> toolDescription;
    std::function<std::string(const MAIN_TOOL_TABLE_STRUCT*, int kind)> toolDescription2;
    std::function<std::string()> projectToolsComment; // "Project tools: %i"; empty: ""
    std::function<int32_t(const MAIN_TOOL_TABLE_STRUCT*)> toolATC; // changer slot; empty: 0
};
PROJECT_TOOL_HOOKS& ProjectToolHooks();

// The ids of the current project's tools, in list order: the enabled
// insulation slots, the cut tool, the stencil tool when stencils are cut, the
// rubout entries when placements hold rubout regions, the drill-table rows,
// the spot drill and the helper when in use.
std::vector<uint32_t> ProjectToolIds();

// "%s T%i" with the group's operation name: the slot for insulation tools,
// index + 1 for rubout, drill, spot drill and helper, 0 for cut and stencil.
// Empty for an id that names no group.
std::string ProjectToolName(uint32_t id);
} // namespace meridal

// A depth set for one project tool spreads to like tools; shared by the
// output dialog, the project tools dialog and the tool-changer panel.
// Initially on, not stored.
extern bool fAutoSetupPenetrationDepth;

// The changer slot of a tool (the machine side answers; this system drives
// no tool changer, so 0).
int32_t GetToolATC(const MAIN_TOOL_TABLE_STRUCT* tool);
namespace meridal {
// The machine side's texts through the hooks above; "" without them.
std::string ToolDescription(const MAIN_TOOL_TABLE_STRUCT* tool, int kind);
std::string ToolDescription2(const MAIN_TOOL_TABLE_STRUCT* tool, int kind);
std::string ProjectToolsComment();
} // namespace meridal

// Copies the tool behind id into tool, its changer slot into slot and its
// kind (0 insulation, 1 drill, 2 cut, 3 rubout, 4 stencil; -1 none) into
// kind (may be null). The copy's TypeID is id in every case. False when id
// names no tool (nothing copied then).
bool GetToolProperties(uint32_t id, MAIN_TOOL_TABLE_STRUCT* tool, int32_t& slot, int32_t* kind);

// Counts the project's tools by whether they have a changer slot: insulation
// T0 (always) and T1 when enabled, the cut tool, the stencil tool when
// stencils are cut, the rubout entries when placements hold rubout regions,
// every drill row, the spot drill when enabled and a row uses a drill bit,
// the cut-drill helper when enabled. Not the rows of ProjectToolIds: callers
// use the counts only. True when no tool lacks a slot.
bool EnumProjectToolsATC(int32_t& withSlot, int32_t& withoutSlot);

// Stores tool under id. With spread, like tools take its penetration depth
// (PDZ): insulation -> matching rubout entries; cut -> matching drill rows;
// rubout -> matching rubout entries and insulation slots; drill -> every
// drill row that is not a countersink row (a countersink row spreads to
// none). Matching: same Type, Operation and Z (and ToolTip for V tools; the
// cut also compares Diameter). False when id names no tool (nothing
// stored then).
bool SetToolProperties(uint32_t id, const MAIN_TOOL_TABLE_STRUCT* tool, bool spread);

// The default tool number of a project tool, B = the tool-number base:
// insulation i -> kind 0, B + i; cut -> 2, B; stencil -> 4, B; rubout i ->
// 3, B + i + 1 when the rubout table holds entry i; drill i -> 1, B + i + 1
// when the drill table holds row i; spot drill and helper -> 1, B. Any other
// group: kind -1, false, number untouched. kind and number may be null.
bool GetDefToolID(uint32_t id, int32_t* kind, int32_t* number);

namespace meridal {
// The tool number a project tool's row shows: the number the programs write
// for it when they use it, else its ToolID, else (negative) its default
// number; 0 when id names no tool.
int32_t ShownToolNumber(uint32_t id);
} // namespace meridal

// Display texts in the unit mode ModeUnits (1 millimetres, else inches).
// Each writes into buffer (at least 32 bytes) and returns it.
// Depth in inches: "%.3fmm" / "%.1fmil"; bracketed "(%.3f)mm" / "(%.1f)mil".
char* SetComboBoxPenetrationDepth_Str(char* buffer, double inches, bool bracketed);
// Rates in inch/min: mm/s "%.3f" or in/min "%.1f"; bracketed "(...)".
char* SetComboBoxFeedRate_Str(char* buffer, double inchPerMin, bool bracketed);
char* SetComboBoxPlungeRate_Str(char* buffer, double inchPerMin, bool bracketed);
// The value given, bracketed unless valid; when id names a tool, the tool's
// effective value in its kind instead, bracketed unless the tool's own value
// is valid (the job default then applies).
char* SetComboBoxPenetrationDepth_Str_Ex(char* buffer, double inches, uint32_t id);
char* SetComboBoxSpeedRPM_Str_Ex(char* buffer, double rpm, uint32_t id);
char* SetComboBoxFeedRate_Str_Ex(char* buffer, double inchPerMin, uint32_t id);
char* SetComboBoxPlungeRate_Str_Ex(char* buffer, double inchPerMin, uint32_t id);
// The job default of the tool (its own value taken as 0), always bracketed;
// 0 when id names no tool.
char* SetComboBoxPenetrationDepth_Str_Ex_Default(char* buffer, uint32_t id);
char* SetComboBoxSpeedRPM_Str_Ex_Default(char* buffer, uint32_t id);
char* SetComboBoxFeedRate_Str_Ex_Default(char* buffer, uint32_t id);
char* SetComboBoxPlungeRate_Str_Ex_Default(char* buffer, uint32_t id);
// Peck steps are not shown per tool: the empty text.
char* SetComboBoxPeckStep_Str_Ex(char* buffer, double inches, uint32_t id);
char* SetComboBoxPeckStep_Str_Ex_Default(char* buffer, uint32_t id);
