/*
 * Keeps the rubout tools in two keyed arrays and a set of eight slots. The table
 * ArrayRuboutToolTable_Global is loaded from its file or from built-in diameters;
 * CreateArrayRuboutToolTable then derives the working list ArrayRuboutToolTable from it, dropping
 * tools narrower than the widest insulation tool and merging in the enabled insulation tools.
 * InstallArrayRuboutToolTable has to run first, since the other functions do little or nothing
 * while the table is null. The slot set carries an enabled flag per tool, has a file of its own
 * and is copied to and from the table. The last functions convert diameters and rubout widths
 * between inches and display text.
 */
#include "tooltables/RuboutToolTable.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "settings/SettingsGlobals.h"
#include "project/JobTools.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/NumberText.h"
#include "tooltables/ToolSlots.h"
#include "tooltables/ToolTable.h"
#include "tooltables/ToolTypes.h"

Tarray* ArrayRuboutToolTable_Global = nullptr;
Tarray* ArrayRuboutToolTable = nullptr;
// Index of the last working-list row that came from an insulation slot, -1 when there is none. It
// is valid only for the list built by the latest CreateArrayRuboutToolTable.
int32_t Last_Rubout_Insulation_Tool_Index = -1;
MAIN_TOOL_TABLE_STRUCT_EX global_rubout_tool_table[8] = {};
// Set once global_rubout_tool_table has been filled by init_global_rubout_tool_table or from its
// file. While it is false, the two functions that save the set fill it from the table first.
bool f_global_rubout_tool_table = false;
double InsulationRuboutWidth = 0;
bool fFirstStartMerid = true;

namespace {

constexpr int32_t kMaxRuboutTools = 8;
bool builtInLoaded = false; // the last load found no tool in the file
// Slightly above 250, so a tool of exactly 0.25 inch passes the limit unchanged.
constexpr double kMaxRuboutToolDiameterMil = 250.000001;
constexpr int32_t kStubEndMill = 0x10000;

// The built-in rubout tools, used when the table file yields no tool.
constexpr double kBuiltInDiameters[kMaxRuboutTools] = {0.010,  0.0156, 0.025,  0.0313,
                                                       0.0394, 0.0625, 0.0787, 0.125};
// The second default set of a first start.
constexpr double kFirstStartDiameters[] = {0.125, 0.0625, 0.03125, 0.01563};

struct WidthRow {
    const char* text;
    double value;
};
// Values are inches. Row 0 has to stay the "Auto" row because InsulationRuboutWidthText takes its
// text by index, and the largest value, 0.15, is also the upper limit in
// ParseInsulationRuboutWidth.
constexpr WidthRow cblt_InsulationRuboutWidth[] = {
    {"Auto", 0},    {"0.150", 0.15}, {"0.125", 0.125}, {"0.100", 0.1},  {"0.090", 0.09},
    {"0.080", 0.08}, {"0.070", 0.07}, {"0.060", 0.06},  {"0.050", 0.05}, {"0.040", 0.04},
    {"0.030", 0.03}, {"0.020", 0.02}, {"0.015", 0.015}, {"0.010", 0.01},
};

Tarray* NewRuboutArray(int32_t growStep) {
    return new (std::nothrow) Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, growStep);
}

// Key 0 means the diameter is unusable, so such a record is refused here and false returned,
// whichever path it came by.
bool InsertRecord(Tarray* table, const RUBOUT_TOOL_TABLE& r) {
    const uint64_t key = meridal::RuboutToolKey(r.diameter);
    return key != 0 && table->Insert(key, &r) != 0;
}

double MinRuboutDiameterInch() {
    const auto& hook = meridal::RuboutMinToolDiameterHook();
    return (hook ? hook() : 1.18) / 1000.0;
}

// A loaded tool becomes a table record under the diameter limits: below the
// smallest tool it is dropped, above the largest its record diameter (not
// the tool's) is limited.
void InsertLoaded(const MAIN_TOOL_TABLE_STRUCT& tool) {
    RUBOUT_TOOL_TABLE r{};
    r.tool = tool;
    r.diameter = tool.Diameter != 0 ? tool.Diameter : 0;
    // Written as a negated comparison so that a NaN diameter is dropped too.
    if (!(r.diameter >= MinRuboutDiameterInch()))
        return;
    // A 0.3 inch tool gets the record diameter 0.250000001 and so the key 2500, while
    // tool.Diameter stays 0.3.
    if (r.diameter > kMaxRuboutToolDiameterMil / 1000.0)
        r.diameter = kMaxRuboutToolDiameterMil / 1000.0;
    InsertRecord(ArrayRuboutToolTable_Global, r);
}

// Slot i of the set from table record r: a tool that never got a diameter
// or type takes the record's diameter as a stub end mill.
void CopyTableIntoSet() {
    // Slots beyond the table's last row keep their tool and enabled flag, and rows from the ninth
    // on are not copied.
    Tarray* t = ArrayRuboutToolTable_Global;
    for (int32_t i = 0; t && i < t->count && i < kMaxRuboutTools; ++i) {
        RUBOUT_TOOL_TABLE r;
        if (!t->GetFromIndex(i, &r))
            break;
        if (r.tool.Diameter <= 0 && r.tool.Type == 0) {
            r.tool.Diameter = r.diameter;
            r.tool.Type = kStubEndMill;
        }
        global_rubout_tool_table[i].tool = r.tool;
        global_rubout_tool_table[i].enabled = true;
    }
}

// Slot 0 counts whether or not it is enabled; slots 1 to 7 count only when enabled. The settings
// hold mils, the result is inches.
double WidestInsulationInch() {
    double mil = GTS.InsulateToolMil[0];
    for (int32_t i = 1; i < 8; ++i)
        if (GTS.InsulateEnabled[i] && GTS.InsulateToolMil[i] > mil)
            mil = GTS.InsulateToolMil[i];
    return mil / 1000.0;
}

} // namespace

// Tells how the latest LoadRuboutToolTable ended; later edits to the table do not change the
// answer.
bool meridal::RuboutToolTableIsBuiltIn() {
    return builtInLoaded;
}

// The key is the diameter in ten-thousandths of an inch, rounded half up: 0.0313 and 0.03125 both
// give 313. Diameters below 0.00005 round to 0, the same value that marks a negative, non-finite
// or huge one. The upper bound keeps the product well inside 64 bits.
uint64_t meridal::RuboutToolKey(double diameter) {
    if (!std::isfinite(diameter) || diameter < 0 || diameter > 1.0e12)
        return 0;
    return static_cast<uint64_t>(std::floor(diameter * 10000.0 + 0.5));
}

std::function<double()>& meridal::RuboutMinToolDiameterHook() {
    static std::function<double()> hook;
    return hook;
}

char* GetRuboutToolTableFileName(char* buffer, int32_t size) {
    if (!buffer || size <= 0)
        return buffer;
    buffer[0] = 0;
    MakeFullPathName_Ex(buffer, size, "RuboutToolTable.tbl");
    return buffer;
}

const char* meridal::RuboutToolSetFileName(char* buffer, int32_t size) {
    if (size > 0)
        buffer[0] = 0;
    return MakeFullPathName_Ex(buffer, size, "RuboutToolTable2.tbl");
}

// Returns true even when the array could not be allocated, so callers that depend on the table
// must test the pointer.
bool InstallArrayRuboutToolTable() {
    if (ArrayRuboutToolTable_Global)
        ArrayRuboutToolTable_Global->Clear();
    else
        ArrayRuboutToolTable_Global = NewRuboutArray(20);
    if (!ArrayRuboutToolTable_Global)
        return true;
    LoadRuboutToolTable();
    // LoadRuboutToolTable has already tried the built-in tools, so the table is empty here only if
    // none of those went in either, for example when the hook's smallest diameter is above 125
    // mil.
    if (fFirstStartMerid && ArrayRuboutToolTable_Global->count == 0)
        LoadDefaultRuboutToolTable();
    CreateArrayRuboutToolTable();
    return true;
}

// Saving has to come before the delete, and it happens only when the table is marked modified. The
// file is left alone otherwise.
bool UnInstallArrayRuboutToolTable() {
    if (ArrayRuboutToolTable_Global && ArrayRuboutToolTable_Global->modified)
        SaveRuboutToolTable();
    delete ArrayRuboutToolTable_Global;
    ArrayRuboutToolTable_Global = nullptr;
    delete ArrayRuboutToolTable;
    ArrayRuboutToolTable = nullptr;
    Last_Rubout_Insulation_Tool_Index = -1;
    return true;
}

// Adds to whatever the table holds, so a reload must clear it first, as
// InstallArrayRuboutToolTable does. Returns true when the table ends up with at least one row.
bool LoadRuboutToolTable() {
    Tarray* t = ArrayRuboutToolTable_Global;
    if (!t)
        return false;
    char path[1024];
    GetRuboutToolTableFileName(path, sizeof path);
    // One parse for the whole table: a file written moments ago is too new
    // for the settings cache, and reading it key by key parses it per key.
    meridal::IniDocument doc;
    std::string why;
    if (!meridal::IniLoadDocument(path, &doc, &why)) {
        // A missing file is a normal case and goes unreported; only a file that exists but cannot
        // be read is logged. Both lead to the built-in tools.
        if (IsFileNameExist(path) == 1)
            ErrorPrintf("LoadRuboutToolTable: '%s' not read: %s\n", path, why.c_str());
    } else {
        for (int32_t i = 1; i <= kMaxRuboutTools; ++i) {
            MAIN_TOOL_TABLE_STRUCT tool{};
            bool refused = false;
            if (!meridal::ReadToolSetTool(doc, path, i, &tool, nullptr, &refused)) {
                if (refused)
                    continue; // left out; the file keeps it
                // The first number without a tool ends the table, so tools behind a gap in the
                // numbering are not read.
                break;
            }
            InsertLoaded(tool);
        }
    }
    // Taken before the built-in tools go in, because the count no longer tells afterwards. It is
    // also true when the file had tools but the diameter limits dropped them all.
    builtInLoaded = t->count == 0;
    if (t->count == 0) {
        for (double d : kBuiltInDiameters) {
            MAIN_TOOL_TABLE_STRUCT tool{};
            tool.Diameter = d;
            tool.Type = kStubEndMill;
            tool.Operation = 2;
            tool.PDZ = 0.003;
            InsertLoaded(tool);
        }
    }
    // Loading is no edit: a flag left set here would make UnInstallArrayRuboutToolTable write the
    // file.
    t->modified = 0;
    return t->count > 0;
}

// These records carry a diameter but an otherwise zero tool. SaveRuboutToolTable and
// CopyTableIntoSet fill in the tool's diameter from the record. InsertRecord is called directly,
// so the limits of InsertLoaded do not apply.
bool LoadDefaultRuboutToolTable() {
    Tarray* t = ArrayRuboutToolTable_Global;
    if (!t)
        return false;
    for (double d : kFirstStartDiameters) {
        RUBOUT_TOOL_TABLE r{};
        r.diameter = d;
        InsertRecord(t, r);
    }
    SaveRuboutToolTable();
    CreateArrayRuboutToolTable();
    return t->count > 0;
}

bool SaveRuboutToolTable() {
    Tarray* t = ArrayRuboutToolTable_Global;
    if (!t)
        return false;
    char path[1024];
    GetRuboutToolTableFileName(path, sizeof path);
    std::vector<meridal::ToolTableEntry> entries;
    for (int32_t i = 0; i < t->count; ++i) {
        RUBOUT_TOOL_TABLE r;
        if (!t->GetFromIndex(i, &r))
            break;
        if (r.tool.Diameter == 0 && r.diameter > 0)
            r.tool.Diameter = r.diameter;
        entries.push_back({i + 1, r.tool, -1.0, nullptr, true});
    }
    if (!meridal::SaveToolTableFile(path, entries)) {
        ErrorPrintf("SaveRuboutToolTable: %s not written\n", path);
        return false;
    }
    // Cleared only after a successful write, so that after a failure UnInstallArrayRuboutToolTable
    // tries again.
    t->modified = 0;
    return true;
}

// Afterwards the insulation tools stand at the front, because the table rows that remain are at
// least as wide as the widest one. With table tools 0.010, 0.0313 and 0.0625 and enabled
// insulation tools 0.008 and 0.020, the 0.010 row goes, the list becomes 0.008, 0.020, 0.0313,
// 0.0625 and the last insulation index is 1. Any change to the table or the insulation slots calls
// for a new build.
bool CreateArrayRuboutToolTable() {
    Last_Rubout_Insulation_Tool_Index = -1;
    delete ArrayRuboutToolTable;
    ArrayRuboutToolTable = nullptr;
    if (!ArrayRuboutToolTable_Global)
        return false;
    ArrayRuboutToolTable = CopyArray(ArrayRuboutToolTable_Global);
    if (!ArrayRuboutToolTable)
        return false;
    Tarray* list = ArrayRuboutToolTable;
    const double widest = WidestInsulationInch();
    // Runs backwards so that a deletion does not shift rows still to be visited.
    for (int32_t i = list->count - 1; i >= 0; --i) {
        RUBOUT_TOOL_TABLE r;
        if (list->GetFromIndex(i, &r) && r.diameter < widest)
            list->Delete(i);
    }
    uint64_t merged[8];
    int32_t nMerged = 0;
    for (int32_t slot = 0; slot < 8; ++slot) {
        if (!GTS.InsulateEnabled[slot])
            continue;
        const MAIN_TOOL_TABLE_STRUCT& tool = mtts_insulate_tool[slot];
        // The tolerance admits a slot whose diameter differs from the settings value by rounding
        // alone.
        if (!(widest >= tool.Diameter || std::fabs(widest - tool.Diameter) < 0.00001))
            continue;
        RUBOUT_TOOL_TABLE r{};
        r.diameter = tool.Diameter;
        r.tool = tool;
        const uint64_t key = meridal::RuboutToolKey(r.diameter);
        if (key != 0 && list->Insert(key, &r))
            merged[nMerged++] = key;
    }
    // The index is taken once every tool is in: a later, narrower insulation
    // tool would otherwise move an index already counted.
    for (int32_t i = 0; i < nMerged; ++i) {
        const int32_t at = list->Find2(merged[i]);
        if (at > Last_Rubout_Insulation_Tool_Index)
            Last_Rubout_Insulation_Tool_Index = at;
    }
    return list->count > 0;
}

// Expects a row index of the working list; while the last index is -1, no row from 0 up qualifies.
bool IsRuboutInsulationTool(int32_t index) {
    return index <= Last_Rubout_Insulation_Tool_Index;
}

bool UpdateRuboutInsulationTools() {
    Tarray* list = ArrayRuboutToolTable;
    if (!list || list->count == 0)
        return false;
    int32_t refreshed = 0;
    for (int32_t i = 0; i <= Last_Rubout_Insulation_Tool_Index && i < list->count; ++i) {
        RUBOUT_TOOL_TABLE r;
        if (!list->GetFromIndex(i, &r))
            break;
        for (const MAIN_TOOL_TABLE_STRUCT& slot : mtts_insulate_tool) {
            if (slot.Type != r.tool.Type || !(std::fabs(slot.Diameter - r.tool.Diameter) < 0.000021))
                continue;
            if (meridal::IsVTool(slot.Type) && !(std::fabs(slot.ToolTip - r.tool.ToolTip) < 0.000021))
                continue;
            // Bounded by the field size, so a comment that fills the field without a terminator is
            // not read past its end.
            if (std::strncmp(slot.Comment, r.tool.Comment, sizeof slot.Comment) != 0)
                continue;
            r.tool = slot;
            list->SetFromIndex(i, &r);
            ++refreshed;
            break;
        }
    }
    return refreshed > 0;
}

bool LoadRuboutToolTable_New() {
    if (!ArrayRuboutToolTable_Global)
        return false;
    CopyTableIntoSet();
    return true;
}

void init_global_rubout_tool_table() {
    CopyTableIntoSet();
    f_global_rubout_tool_table = true;
}

void SaveRuboutToolTable_New() {
    Tarray* t = ArrayRuboutToolTable_Global;
    if (!t)
        return;
    // Must precede the Clear below, since it fills the set from the table.
    if (!f_global_rubout_tool_table)
        init_global_rubout_tool_table();
    t->Clear();
    for (const MAIN_TOOL_TABLE_STRUCT_EX& slot : global_rubout_tool_table) {
        if (!slot.enabled)
            continue;
        RUBOUT_TOOL_TABLE r{};
        r.diameter = slot.tool.Diameter;
        r.tool = slot.tool;
        InsertRecord(t, r);
    }
    // Nothing is written to disk here; the flag makes UnInstallArrayRuboutToolTable save the
    // table.
    t->modified = 1;
    CreateArrayRuboutToolTable();
}

// Returns true in every case. Without a readable file the set and its flag stay as they were.
bool LoadRuboutToolTable_Global() {
    char path[1024];
    meridal::RuboutToolSetFileName(path, sizeof path);
    if (!*path || IsFileNameExist(path) != 1)
        return true;
    meridal::IniDocument doc;
    std::string why;
    if (!meridal::IniLoadDocument(path, &doc, &why)) {
        ErrorPrintf("LoadRuboutToolTable_Global: '%s' not read: %s\n", path, why.c_str());
        return true;
    }
    for (int32_t i = 0; i < 8; ++i) {
        // A refused tool keeps the slot's tool, disabled; the file keeps it.
        bool enabled = false;
        meridal::ReadToolSetTool(doc, path, i + 1, &global_rubout_tool_table[i].tool, &enabled);
        global_rubout_tool_table[i].enabled = enabled;
    }
    f_global_rubout_tool_table = true;
    return true;
}

bool SaveRuboutToolTable_Global() {
    if (!f_global_rubout_tool_table)
        init_global_rubout_tool_table();
    char path[1024];
    meridal::RuboutToolSetFileName(path, sizeof path);
    std::vector<meridal::ToolTableEntry> entries;
    // Disabled slots are written as well, each with its flag, whereas SaveRuboutToolTable_New
    // leaves them out of the table.
    for (int32_t i = 0; i < 8; ++i)
        entries.push_back({i + 1, global_rubout_tool_table[i].tool, -1.0, nullptr,
                           global_rubout_tool_table[i].enabled});
    if (!meridal::SaveToolTableFile(path, entries)) {
        ErrorPrintf("SaveRuboutToolTable_Global: %s not written\n", path);
        return false;
    }
    return true;
}

void SortRuboutToolTable(MAIN_TOOL_TABLE_STRUCT_EX* set) {
    meridal::SortToolSlots(set);
}

namespace meridal {

// Replaces the whole table. Each row's record diameter is taken anew from its tool, and rows whose
// diameter gives key 0 are left out.
void RebuildRuboutToolTable(const std::vector<RUBOUT_TOOL_TABLE>& rows) {
    Tarray* t = ArrayRuboutToolTable_Global;
    if (!t)
        return;
    t->Clear();
    for (RUBOUT_TOOL_TABLE r : rows) {
        r.diameter = r.tool.Diameter;
        InsertRecord(t, r);
    }
    t->modified = 1;
    CreateArrayRuboutToolTable();
}

namespace {
std::vector<RUBOUT_TOOL_TABLE> Rows(Tarray* t) {
    std::vector<RUBOUT_TOOL_TABLE> rows;
    for (int32_t i = 0; t && i < t->count; ++i) {
        RUBOUT_TOOL_TABLE r;
        if (!t->GetFromIndex(i, &r))
            break;
        rows.push_back(r);
    }
    return rows;
}
} // namespace

std::vector<RUBOUT_TOOL_TABLE> RuboutToolTableRows() {
    return Rows(ArrayRuboutToolTable_Global);
}

std::vector<RUBOUT_TOOL_TABLE> RuboutWorkingList() {
    return Rows(ArrayRuboutToolTable);
}

// tool may be null, which makes this a plain test of whether row i exists.
bool RuboutTableEntry(int32_t i, MAIN_TOOL_TABLE_STRUCT* tool) {
    Tarray* t = ArrayRuboutToolTable_Global;
    RUBOUT_TOOL_TABLE r;
    if (!t || i < 0 || i >= t->count || !t->GetFromIndex(i, &r))
        return false;
    if (tool)
        *tool = r.tool;
    return true;
}

// The row is overwritten in place under its old key, so i names the same row even if the tool's
// diameter differs.
bool RuboutTableStore(int32_t i, const MAIN_TOOL_TABLE_STRUCT& tool) {
    Tarray* t = ArrayRuboutToolTable_Global;
    RUBOUT_TOOL_TABLE r;
    if (!t || i < 0 || i >= t->count || !t->GetFromIndex(i, &r))
        return false;
    r.tool = tool;
    return t->SetFromIndex(i, &r) != 0;
}

// A diameter exactly equal to a listed value shows that row's text. Otherwise, in millimetre mode,
// 0.0394 inch becomes 1.001 mm with 39.4 mil in brackets.
std::string RuboutDiameterText(double d) {
    for (const COMBOBOX_LOOKUP_RECORD_DOUBLE* r = cblt_Diameter; r && r->text; ++r)
        if (r->value == d)
            return r->text;
    if (!std::isfinite(d))
        d = 0;
    if (ModeUnits == 1)
        return FixedText(std::floor(d * 25.4 * 1000 + 0.5) / 1000, 3) + " mm (" +
               FixedText(std::floor(d * 1000 * 10 + 0.5) / 10, 1) + ")";
    return FixedText(std::floor(d * 10000 + 0.5) / 10000, 4);
}

double RuboutDiameterRead(const std::string& text) {
    for (const COMBOBOX_LOOKUP_RECORD_DOUBLE* r = cblt_Diameter; r && r->text; ++r)
        if (text == r->text)
            return r->value;
    double v = LeadingNumber(text.c_str());
    if (!std::isfinite(v))
        v = 0;
    if (ModeUnits == 1)
        v /= 25.4;
    if (v < 0)
        v = 0;
    // Numbers from 3 up are taken as mils: in inch mode 31.3 gives 0.0313 inch, while 2.5 stays
    // 2.5 inches. The test follows the millimetre conversion, so it compares inches in both modes.
    if (v >= 3.0)
        v /= 1000.0;
    return v;
}

std::vector<std::string> InsulationRuboutWidthItems(bool metric) {
    std::vector<std::string> items;
    for (const WidthRow& row : cblt_InsulationRuboutWidth) {
        if (row.value <= 0.001)
            items.emplace_back(row.text);
        else
            items.push_back(metric ? FixedText(row.value * 25.4, 4) + "mm"
                                   : FixedText(row.value, 4));
    }
    return items;
}

std::string InsulationRuboutWidthText(double inches, bool metric) {
    if (!(inches > 0.001))
        return cblt_InsulationRuboutWidth[0].text;
    return metric ? FixedText(inches * 25.4, 4) + "mm" : FixedText(inches, 4);
}

// Returns inches, with 0 standing for Auto. In metric mode 5 becomes 0.19685 and is limited to
// 0.15, while 0.02 becomes about 0.0008 and so gives 0.
double ParseInsulationRuboutWidth(const std::string& text, bool metric) {
    double v = LeadingNumber(text.c_str());
    if (!std::isfinite(v))
        v = 0;
    if (metric)
        v /= 25.4;
    if (v <= 0.001)
        return 0;
    return v > 0.15 ? 0.15 : v;
}

} // namespace meridal
