#pragma once
// The rows of the main tool-table dialog without any widget: which tools of a
// tool file a mode word shows, the rows and the hidden tools a load gives, the
// row that best matches a caller's tool, the sort order of a header column,
// the cell texts, and the rewrite of the file at close.
//
// A mode word of 0 edits the table; any other value picks a tool. Bit
// kToolTableEditInSelect lets the user switch a picker to editing; bit
// kToolTableChangerBit is set by the tool changer's callers and means nothing
// here. What remains is the filter (see ToolTableShows).
//
// Thread safety: main thread (reads the unit setting and the diameter list).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tooltables/ToolRecords.h"

namespace meridal {

inline constexpr int32_t kToolTableEditInSelect = 0x8000000;
inline constexpr int32_t kToolTableChangerBit = 0x4000000;
// Filters with a meaning of their own; any other value is an operation mask.
inline constexpr int32_t kToolTableFilterAll = 0;
inline constexpr int32_t kToolTableFilterVTools = 16;
inline constexpr int32_t kToolTableFilterStencil = 32;
inline constexpr int32_t kToolTableFilterCutRouters = 64;
inline constexpr int32_t kToolTableFilterSmallDrills = 256;

// The sort column and direction the dialog opens with; the settings file
// keeps them ("tooltable_sort_field", "tooltable_sort_descending").
extern int32_t sort_tooltable_field;   // 2 (type)
extern bool sort_tooltable_descending; // false

// The mode word without its two flag bits.
int32_t ToolTableFilter(int32_t mode);
// Whether a tool is shown under the filter; limit (inches) matters only for
// the small-drills filter, which shows drill bits and stub end mills up to
// limit + 0.0001 in.
bool ToolTableShows(int32_t filter, const MAIN_TOOL_TABLE_STRUCT& tool, double limit);

// Why a load stopped at section "Tool<endIndex>".
enum class ToolTableEnd : uint8_t {
    Missing,   // no such section, or no "Operation"
    Operation, // a negative "Operation"
    Disabled,  // "Enabled" 0: a tool, but the table ends before it
};
const char* ToolTableEndName(ToolTableEnd end); // "missing", "operation", "disabled"

// One section the load never reached, kept key by key as the file held it.
using ToolFileSection = std::vector<std::pair<std::string, std::string>>;

struct ToolTableLoad {
    std::vector<MAIN_TOOL_TABLE_STRUCT> shown;  // the rows, in file order
    std::vector<MAIN_TOOL_TABLE_STRUCT> hidden; // tools the filter hides, in file order
    // Sections a rewrite keeps as the file holds them: first the tools
    // refused for a number no tool can hold, then, when the table ended at a
    // disabled tool, the sections from that one up to the first missing or
    // negative "Operation".
    std::vector<ToolFileSection> beyond;
    // Why tools were refused: the line of the key (0 when unknown) and
    // "[Tool1] Diameter '-5' is negative", at most kToolTableRefusalsListed
    // of refusedCount.
    std::vector<std::pair<int32_t, std::string>> refusals;
    int32_t refusedCount = 0;
    int32_t endIndex = 1;
    ToolTableEnd end = ToolTableEnd::Missing;
    // Why a file gave no tool at all, for the user, and the line it is
    // about (0: the whole file); empty when it gave tools, or is blank or
    // ends its table at once.
    std::string problem;
    int32_t problemLine = 0;
};
inline constexpr size_t kToolTableRefusalsListed = 20;
// Reads "Tool1", "Tool2", ... of file until the first section that is no
// enabled tool. An unreadable file, or one that is no tool table, gives no
// rows and says why in problem. A tool with a number no tool can hold (not
// finite, a negative size or rate, a size or depth beyond 10 in) gives no
// row: it is refused, and kept for the rewrite.
ToolTableLoad LoadToolTableRows(const char* file, int32_t filter, double limit);
// The refusals of a load for the user, one per line, with what happens to
// them; empty when no tool was refused.
std::string ToolTableRefusalText(const ToolTableLoad& load);

// The row (0-based) of tools that best matches tool: diameter within
// 0.00005 in with the same type, operation and comment; else within 0.0002
// in with the same type, operation and comment; else within 0.0002 in with
// the same type and operation; else within 0.0002 in with the same type;
// else the nearest diameter of the same type. -1 when none has its type.
int32_t BestMatchingToolRow(const std::vector<MAIN_TOOL_TABLE_STRUCT>& tools,
                            const MAIN_TOOL_TABLE_STRUCT& tool);

// Sorts the rows by a header column (1 diameter, 2 type, 3 operation, 4
// speed, 5 plunge rate, 6 feed rate), comparing the column's value rounded
// as the grid shows it, then the diameter and the type or operation. Rows
// of equal keys keep their order in either direction. Returns the number of
// rows that moved; a column outside 1..6 sorts nothing.
int32_t SortToolRows(std::vector<MAIN_TOOL_TABLE_STRUCT>& tools, int32_t column, bool descending);
inline bool IsSortableToolColumn(int32_t column) {
    return column >= 1 && column <= 6;
}

// The grid's text of a cell: column 0 " #<rowNumber>", 1 diameter, 2 type,
// 3 operation, 4 speed, 5 plunge rate, 6 feed rate, 7 tool tip, 8 nothing,
// 9 comment.
std::string ToolTableCellText(const MAIN_TOOL_TABLE_STRUCT& tool, int32_t column,
                              int32_t rowNumber);
// The grid header of a column: name, and the unit line (empty when none).
std::pair<std::string, std::string> ToolTableHeader(int32_t column);

// The typed comment as the record keeps it: at most 255 bytes, parentheses
// and control bytes blanked (it ends up in G-code comments).
void SetToolComment(MAIN_TOOL_TABLE_STRUCT& tool, const std::string& text);

// Writes the table back: the rows as "Tool1", "Tool2", ..., then the hidden
// tools, then the sections the load never reached, unchanged but renumbered.
// The new file replaces the old in one step; false (the old file kept) when
// it could not be written.
bool SaveToolTableRows(const char* file, const std::vector<MAIN_TOOL_TABLE_STRUCT>& shown,
                       const std::vector<MAIN_TOOL_TABLE_STRUCT>& hidden,
                       const std::vector<ToolFileSection>& beyond);

// The path of the main tool table, "ToolTable.tbl" in the data folder.
std::string MainToolTablePath();

} // namespace meridal
