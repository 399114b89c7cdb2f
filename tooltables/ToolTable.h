#pragma once
// Tool-table files and the main tool table.
//
// A tool-table file is an INI file; tool n is the section "Tool<n>" with the
// keys of MAIN_TOOL_TABLE_STRUCT plus "Enabled", and optionally "Hole" and
// "TH.State". The main tool table is "ToolTable.tbl" in the data folder,
// kept in memory as ArrayMainToolTable (keys 1, 2, ... = file positions).
//
// Thread safety: the record reader and writer may be called from any thread
// (the INI layer locks); the main table is installed, loaded and freed on the
// main thread.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tooltables/ToolRecords.h"

class Tarray;

// The main tool table in memory; null until installed. Owned by this module.
extern Tarray* ArrayMainToolTable;

// Reads section "Tool<index>" of file into record. False, with the record,
// hole and holder untouched and *enabled false, when the section has no
// "Operation" or a negative one (the end of a table); otherwise returns the
// "Enabled" flag (a missing key counts as enabled). Hole, holder and enabled
// may be null. Comments come back with control characters blanked; numbers
// that are not finite, and negative diameters, read as 0.
bool GetRecordToolTable(const char* file, int32_t index, MAIN_TOOL_TABLE_STRUCT* record,
                        double* hole = nullptr, ATC_TOOLHOLDER_INFO_STRUCT* holder = nullptr,
                        bool* enabled = nullptr);

// Writes record as section "Tool<index>" of file; "Hole" only when hole is 0
// or more, "TH.State" only with a holder. Other keys of the section stay.
// False (logged) when the file could not be written; each key is replaced in
// one step, so the file on disk is always whole.
bool SetRecordToolTable(const char* file, int32_t index, const MAIN_TOOL_TABLE_STRUCT* record,
                        double hole, const ATC_TOOLHOLDER_INFO_STRUCT* holder, bool enabled);

// Creates the in-memory main table if needed and loads it; false when it
// cannot be created or holds no tool.
bool InstallArrayMainToolTable();
// Reloads the main table from "ToolTable.tbl"; true when a tool was loaded.
bool LoadArrayMainToolTable();
// Frees the main table. Returns true.
bool UnInstallArrayMainToolTable();

namespace meridal {
class IniDocument;

// GetRecordToolTable on a file already parsed: a long table is read in one
// pass even while its file is too new for the settings cache to keep it.
// problem (may be null) receives the first key whose number no tool can hold
// with the reason ("Diameter '-5' is negative"), empty when there is none;
// the record then holds that value as 0, as the other readers take it.
bool GetRecordToolTable(const IniDocument& doc, int32_t index, MAIN_TOOL_TABLE_STRUCT* record,
                        double* hole = nullptr, ATC_TOOLHOLDER_INFO_STRUCT* holder = nullptr,
                        bool* enabled = nullptr, std::string* problem = nullptr);

// The keys of one section in the order a fresh file holds them, with their
// texts: doubles with six decimals, integers in decimal.
std::vector<std::pair<std::string, std::string>>
ToolRecordKeys(const MAIN_TOOL_TABLE_STRUCT* record, double hole,
               const ATC_TOOLHOLDER_INFO_STRUCT* holder, bool enabled);

// One section of a tool file written whole.
struct ToolTableEntry {
    int32_t index; // section "Tool<index>"
    MAIN_TOOL_TABLE_STRUCT record;
    double hole;                              // written when 0 or more
    const ATC_TOOLHOLDER_INFO_STRUCT* holder; // may be null
    bool enabled;
};
// Writes a new tool file holding exactly these sections: the bytes go to a
// new file in the same folder that replaces the old one in one step. False
// (logged) on failure, with the old file left as it was. A section that
// ReadToolSetTool refused from this file is written back as the file held
// it: in its place while the entry there is still what the refusal left,
// behind the last entry otherwise.
bool SaveToolTableFile(const char* path, const std::vector<ToolTableEntry>& entries);

// A tool of a tool set's file (insulation and rubout tools, the job tools of
// the settings file) whose number no tool can hold, as the main tool table
// refuses it: its line and reason, and the section as the file holds it.
struct ToolFileRefusal {
    std::string file;
    int32_t index = 0; // section "Tool<index>"
    int32_t line = 0;
    std::string why; // "[Tool1] Diameter 'nan' is not a number"
    std::vector<std::pair<std::string, std::string>> section;
    MAIN_TOOL_TABLE_STRUCT left{}; // the record as the refusal left it
};
// GetRecordToolTable for a tool set: a tool holding a number no tool can
// hold is refused (the record stays as it was, *enabled becomes false, the
// refusal is kept for ToolFileRefusalNotice and for the next save of the
// file) and the result is false. Otherwise as GetRecordToolTable. refused
// (may be null) tells a refusal from the end of a table.
bool ReadToolSetTool(const IniDocument& doc, const char* file, int32_t index,
                     MAIN_TOOL_TABLE_STRUCT* record, bool* enabled, bool* refused = nullptr);
// The refusals of file still kept (those of a file read again are replaced).
std::vector<ToolFileRefusal> ToolFileRefusals(const char* file);
// Whether the tool of file's section index was refused and the record is
// still what the refusal left (a writer then leaves the section as it is).
bool ToolSectionKeptAsRefused(const char* file, int32_t index, const MAIN_TOOL_TABLE_STRUCT& record);
// The refusals not yet told, as one text naming each file, line and reason;
// empty when there are none. Each refusal is told once.
std::string TakeToolFileRefusalNotice();

// Sets the utilities layer's start-up and shutdown hooks to the main table's
// install and uninstall. Call once before InstallMerid_Utils.
void InstallToolTablesHooks();
} // namespace meridal
