/*
 * Loads the main tool table into rows, matches and sorts them, gives their cell and header texts,
 * and writes the table back. LoadToolTableRows splits the file into shown tools, tools hidden by
 * the filter, and raw sections that give no row; SaveToolTableRows takes those three lists and
 * numbers them afresh from Tool1. A caller has to pass all three back, since the save builds a
 * whole new file and whatever is left out is lost. Sorting changes only the vector it is given, so
 * its order reaches the file through the next save.
 */
#include "tooltables/MainToolTableRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "foundation/TextFields.h"
#include "foundation/Translate.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/ToolTable.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ValueLists.h"

int32_t meridal::sort_tooltable_field = 2;
bool meridal::sort_tooltable_descending = false;

namespace meridal {
namespace {

std::string SectionName(int32_t index) {
    return "Tool" + std::to_string(index);
}

const char* CodeText(const COMBOBOX_LOOKUP_RECORD* table, int32_t code) {
    // The table ends at the entry whose text is null. A code the table does not list gives an
    // empty cell.
    for (const auto* r = table; r->text; ++r)
        if (r->code == code)
            return r->text;
    return "";
}

// The rounded quantities the grid shows; a damaged file's huge or negative
// value must not make the conversion undefined.
int64_t Rounded(double v, double scale) {
    // Rounds halves up: 0.03125 in at scale 10000 is 312.5 and becomes 313.
    const double r = std::floor(v * scale + 0.5);
    // The negated test also catches NaN, which fails both comparisons and ends as INT64_MIN. The
    // bound of 9.0e18 lies just inside the int64_t range, so the cast below is defined.
    if (!(r > -9.0e18 && r < 9.0e18))
        return r > 0 ? INT64_MAX : INT64_MIN;
    return static_cast<int64_t>(r);
}

// The column's value, then the diameter, then the type or operation, each
// compared in full. Packed into one number by adding shifted parts, a type's
// high bits (a router, a V tool) would spill into the diameter part and sort
// such a tool as if it were wider (up to 0.0002 in under the diameter header,
// 0.0064 in under the others); compared part by part the order is the one the
// header names. Equal keys keep their row order when
// sorting down as well as up.
struct SortKey {
    int64_t a, b, c;
};

// Builds the key with the header's own column in a. Diameters count in steps of 0.0001 in, speeds
// in whole units and both rates in tenths, so values that differ by less than the rounding tie and
// the next part decides.
SortKey KeyOf(const MAIN_TOOL_TABLE_STRUCT& t, int32_t column) {
    const int64_t d = Rounded(t.Diameter, 10000.0);
    switch (column) {
    case 1:
        return {d, t.Type, t.Operation};
    case 2:
        return {t.Type, d, t.Operation};
    case 3:
        return {t.Operation, d, t.Type};
    case 4:
        return {Rounded(t.speed, 1.0), d, t.Type};
    case 5:
        return {Rounded(t.PlungeRate, 10.0), d, t.Type};
    // Column 6 lands here; SortToolRows has already turned away what lies outside 1 to 6.
    default:
        return {Rounded(t.FeedRate, 10.0), d, t.Type};
    }
}

// A strict order: equal keys give false both ways round, which std::stable_sort requires.
bool Less(const SortKey& x, const SortKey& y) {
    if (x.a != y.a)
        return x.a < y.a;
    if (x.b != y.b)
        return x.b < y.b;
    return x.c < y.c;
}

bool SameComment(const MAIN_TOOL_TABLE_STRUCT& x, const MAIN_TOOL_TABLE_STRUCT& y) {
    // The bound keeps the comparison inside the array even when a comment fills it without a
    // terminator.
    return strncmp(x.Comment, y.Comment, sizeof x.Comment) == 0;
}

} // namespace

int32_t ToolTableFilter(int32_t mode) {
    // For example 0x8000008 leaves 8, and 0x8000000 alone leaves 0, the filter that shows all
    // tools.
    return mode & ~(kToolTableEditInSelect | kToolTableChangerBit);
}

bool ToolTableShows(int32_t filter, const MAIN_TOOL_TABLE_STRUCT& t, double limit) {
    // The special filters are compared as whole values, not as bits: 16 asks for V tools, while 18
    // falls through to the default and is taken as a mask of operations.
    switch (filter) {
    case kToolTableFilterAll:
        return true;
    case kToolTableFilterVTools:
        return (t.Type & kToolTypeVBit) != 0;
    case kToolTableFilterStencil:
        return (t.Operation & 0x2B) != 0;
    case kToolTableFilterCutRouters:
        // The type has to equal the plain router bit here, so a type that carries further bits is
        // not shown; the V filter above tests a single bit instead.
        return t.Type == kToolTypeRouterBit && (t.Operation & 0x8) != 0;
    case kToolTableFilterSmallDrills:
        return (t.Type == kToolTypeDrillBit || t.Type == kToolTypeStubEndMill) &&
               t.Diameter <= limit + 0.0001;
    default:
        return (t.Operation & filter) != 0;
    }
}

const char* ToolTableEndName(ToolTableEnd end) {
    switch (end) {
    case ToolTableEnd::Operation:
        return "operation";
    case ToolTableEnd::Disabled:
        return "disabled";
    default:
        return "missing";
    }
}

namespace {

// Why a file that gave no tool is no tool table, empty when it may be one
// (blank, or holding tool sections that end the table at once).
std::string NoToolTableReason(const IniDocument& doc, int32_t* at) {
    const std::string& bytes = doc.Bytes();
    // This test comes first, because such bytes could still happen to parse as sections. It is
    // also the only one that is given at, so the other reasons leave the caller's line at 0.
    if (IniNonTextByte(bytes, at, nullptr))
        return "not a tool table: it holds bytes that are not text";
    if (bytes.find_first_not_of(" \t\r\n\f") == std::string::npos)
        return {};
    bool toolSection = false;
    doc.ForEachKey([&toolSection](std::string_view section, std::string_view, std::string_view) {
        // One section name that starts with "Tool" in any letter case and goes on after it is
        // enough, such as "tool7". The name need not be Tool1, although the message below names
        // that one.
        if (section.size() > 4 && AsciiCaseEqual{}(section.substr(0, 4), "Tool"))
            toolSection = true;
    });
    if (toolSection)
        return {};
    return "not a tool table: it has no [Tool1] section";
}

} // namespace

// Works in two passes. The first reads sections in order until one gives no enabled tool, sorting
// each into shown, hidden or refused; the second runs only if a disabled tool ended the first, and
// collects the raw sections from there on. Both look sections up by number, so the first gap in
// the numbering ends them.
ToolTableLoad LoadToolTableRows(const char* file, int32_t filter, double limit) {
    ToolTableLoad load;
    IniDocument doc;
    std::string why;
    // Without a file name the result is the default one: no rows, no problem text, and an end of
    // Missing at section 1.
    if (!file)
        return load;
    if (!IniLoadDocument(file, &doc, &why)) {
        load.problem = "the tool table cannot be read: " + why;
        return load;
    }
    const auto operationOf = [&doc](int32_t index) {
        return doc.Find(SectionName(index), "Operation");
    };
    // A section kept key by key as the file holds it (the first key of a
    // name, as the reader takes it).
    const auto rawSection = [&doc](int32_t index) {
        ToolFileSection s;
        doc.ForEachKeyIn(SectionName(index), [&s](std::string_view key, std::string_view value) {
            s.emplace_back(std::string(key), std::string(value));
        });
        return s;
    };
    std::vector<ToolFileSection> refused;
    load.shown.reserve(static_cast<size_t>(doc.SectionCount()));
    int32_t index = 1;
    // The index counts sections, not rows. If Tool2 is refused, Tool3 becomes the second row while
    // the index stands at 3.
    for (;; ++index) {
        MAIN_TOOL_TABLE_STRUCT record{};
        bool enabled = false;
        std::string problem;
        if (!GetRecordToolTable(doc, index, &record, nullptr, nullptr, &enabled, &problem)) {
            // The reader only says that there is no tool, so the reason is worked out from
            // Operation: zero or more means the tool was there but disabled, a negative value ends
            // the table, and no key at all leaves the initial Missing.
            const auto operation = operationOf(index);
            if (operation && IniTextInt(std::string(*operation).c_str()) >= 0)
                load.end = ToolTableEnd::Disabled;
            else if (operation)
                load.end = ToolTableEnd::Operation;
            break;
        }
        // Here the section was read as a tool but one of its numbers was refused, so the loop goes
        // on instead of ending the table.
        if (!problem.empty()) {
            // No row for a number no tool can hold; the section itself stays
            // in the file whatever the user does with the others.
            if (load.refusals.size() < kToolTableRefusalsListed) {
                const std::string section = SectionName(index);
                // The problem text starts with the name of the key, so "Diameter '-5' is negative"
                // looks up the line of Diameter.
                const int32_t line = doc.LineOf(section, problem.substr(0, problem.find(' ')));
                load.refusals.emplace_back(line, "[" + section + "] " + problem);
            }
            // Counts on after the list of reasons is full, so that ToolTableRefusalText can tell
            // how many are not listed.
            ++load.refusedCount;
            refused.push_back(rawSection(index));
            continue;
        }
        (ToolTableShows(filter, record, limit) ? load.shown : load.hidden).push_back(record);
    }
    load.endIndex = index;
    // Asked only when nothing came out of the file. A table whose first tool is disabled also gets
    // here, but its Tool section keeps the problem text empty.
    if (load.shown.empty() && load.hidden.empty() && refused.empty())
        load.problem = NoToolTableReason(doc, &load.problemLine);
    // Refused sections go ahead of the disabled one. A load steps over a refused section but stops
    // at a disabled one, so in the other order the next load would no longer reach and report
    // them.
    load.beyond = std::move(refused);
    if (load.end != ToolTableEnd::Disabled)
        return load;

    // The load stops at a disabled tool, but the sections after it are the
    // user's tools too: keep them as the file holds them.
    for (int32_t i = index;; ++i) {
        const auto operation = operationOf(i);
        if (!operation || IniTextInt(std::string(*operation).c_str()) < 0)
            break;
        load.beyond.push_back(rawSection(i));
    }
    return load;
}

// With 23 refusals this gives 20 reasons, a line for the 3 more, and the closing sentence in the
// plural. With none, each step is skipped and the text stays empty.
std::string ToolTableRefusalText(const ToolTableLoad& load) {
    std::string text;
    for (const auto& [line, why] : load.refusals)
        text += (line > 0 ? GetTranslateText("[S652]", "line") + " " + std::to_string(line) + ": "
                          : std::string()) +
                why + "\n";
    if (load.refusedCount > static_cast<int32_t>(load.refusals.size()))
        text += GetTranslateText("[S757]", "... %s more",
                                 {std::to_string(load.refusedCount - load.refusals.size())}) +
                "\n";
    if (load.refusedCount > 0)
        text +=
            load.refusedCount == 1
                ? GetTranslateText(
                      "[S755]", "This tool is left out of the table; the file keeps it as it is.")
                : GetTranslateText(
                      "[S756]",
                      "These tools are left out of the table; the file keeps them as they are.");
    return text;
}

int32_t BestMatchingToolRow(const std::vector<MAIN_TOOL_TABLE_STRUCT>& tools,
                            const MAIN_TOOL_TABLE_STRUCT& tool) {
    // Returns the first row within the tolerance, not the nearest one, so the order of the rows
    // decides between several candidates.
    const auto find = [&](double within, bool operation, bool comment) -> int32_t {
        for (size_t i = 0; i < tools.size(); ++i) {
            const MAIN_TOOL_TABLE_STRUCT& t = tools[i];
            if (std::fabs(t.Diameter - tool.Diameter) <= within && t.Type == tool.Type &&
                (!operation || t.Operation == tool.Operation) && (!comment || SameComment(t, tool)))
                return static_cast<int32_t>(i);
        }
        return -1;
    };
    // Each pass runs over all rows before a looser one is tried. A row 0.00015 in off with the
    // same comment therefore wins over an exact diameter with another comment, which only the
    // third pass accepts.
    for (auto [within, operation, comment] :
         {std::tuple{0.00005, true, true}, std::tuple{0.0002, true, true},
          std::tuple{0.0002, true, false}, std::tuple{0.0002, false, false}}) {
        const int32_t row = find(within, operation, comment);
        if (row >= 0)
            return row;
    }
    // No row is close enough, so the nearest diameter of the same type is taken. The strict
    // comparison keeps the earlier row when two are equally far away.
    int32_t best = -1;
    double bestDifference = 0;
    for (size_t i = 0; i < tools.size(); ++i) {
        if (tools[i].Type != tool.Type)
            continue;
        const double difference = std::fabs(tools[i].Diameter - tool.Diameter);
        if (best < 0 || difference < bestDifference) {
            best = static_cast<int32_t>(i);
            bestDifference = difference;
        }
    }
    return best;
}

int32_t SortToolRows(std::vector<MAIN_TOOL_TABLE_STRUCT>& tools, int32_t column, bool descending) {
    if (!IsSortableToolColumn(column))
        return 0;
    // Position i of order names the row that belongs at i. Only these indices are sorted; the keys
    // are built once beforehand and stay valid because no row moves until the sort is done.
    std::vector<size_t> order(tools.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::vector<SortKey> keys;
    keys.reserve(tools.size());
    for (const auto& t : tools)
        keys.push_back(KeyOf(t, column));
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        // Descending swaps the two arguments instead of negating the result. Negation would make
        // equal keys count as less than each other, which breaks the sort's contract.
        return descending ? Less(keys[y], keys[x]) : Less(keys[x], keys[y]);
    });
    // The rows move along the cycles of the order, in place: a sorted copy
    // of a long table would be as large again.
    int32_t moved = 0;
    std::vector<bool> placed(order.size(), false);
    for (size_t i = 0; i < order.size(); ++i) {
        // Counted before the skip below, since a row already placed by an earlier cycle has moved
        // as well.
        moved += order[i] != i ? 1 : 0;
        if (placed[i] || order[i] == i)
            continue;
        // The first row of a cycle is saved because the next step overwrites it. With an order of
        // 2, 0, 1, row 2 goes to place 0, row 1 to place 2, and the saved row 0 to place 1, which
        // closes the cycle and counts three moves.
        const MAIN_TOOL_TABLE_STRUCT first = tools[i];
        for (size_t j = i;;) {
            placed[j] = true;
            const size_t from = order[j];
            if (from == i) {
                tools[j] = first;
                break;
            }
            tools[j] = tools[from];
            j = from;
        }
    }
    return moved;
}

std::string ToolTableCellText(const MAIN_TOOL_TABLE_STRUCT& t, int32_t column, int32_t rowNumber) {
    switch (column) {
    case 0:
        return " #" + std::to_string(rowNumber);
    case 1:
        return DiameterText(t.Diameter);
    case 2:
        return CodeText(cblt_Type, t.Type);
    case 3:
        return CodeText(cblt_Operation, t.Operation);
    case 4:
        return SpeedRPMCellText(-1, t.speed);
    case 5:
        return PlungeRateCellText(-1, t.PlungeRate);
    case 6:
        return FeedRateCellText(t.Type, -1, t.FeedRate);
    case 7:
        return ToolTipCellText(t.Type, t.ToolTip);
    case 9:
        // The length is bounded by the array, so a comment without a terminator is not read past
        // its end.
        return std::string(t.Comment, strnlen(t.Comment, sizeof t.Comment));
    default:
        return {};
    }
}

std::pair<std::string, std::string> ToolTableHeader(int32_t column) {
    // The unit is read at each call, so header texts fetched before a change of units have to be
    // fetched again.
    const bool mm = ModeUnits == 1;
    const auto tr = [](const char* id, const char* english) {
        return GetTranslateString(id, english).toStdString();
    };
    switch (column) {
    case 1:
        return {tr("[S215]", "Diameter"), mm ? tr("[S216]", "[mm]") : tr("[S217]", "[in]")};
    case 2:
        return {tr("[S222]", "Type"), {}};
    case 3:
        return {tr("[S221]", "Operation"), {}};
    case 4:
        return {tr("[S223]", "Speed"), tr("[S224]", "[rpm]")};
    case 5:
        return {tr("[S225]", "Plunge rate"), mm ? tr("[S226]", "[mm/s]") : tr("[S227]", "[in/m]")};
    case 6:
        return {tr("[S228]", "Feed rate"), mm ? tr("[S226]", "[mm/s]") : tr("[S227]", "[in/m]")};
    case 7:
        return {tr("[S229]", "Tool Tip"), mm ? tr("[S216]", "[mm]") : tr("[S218]", "[mil]")};
    case 9:
        return {tr("[S231]", "Comment"), {}};
    default:
        return {};
    }
}

void SetToolComment(MAIN_TOOL_TABLE_STRUCT& tool, const std::string& text) {
    // Clearing the whole array removes the tail of a longer old comment, and copying at most one
    // byte less than its size leaves a terminating zero. The filter runs last, on the bytes
    // actually kept.
    std::memset(tool.Comment, 0, sizeof tool.Comment);
    std::memcpy(tool.Comment, text.data(), std::min(text.size(), sizeof tool.Comment - 1));
    FilterComment(tool.Comment);
}

// Builds the whole file in memory and replaces the old one in a single call, so a failure is known
// before the function returns. Three empty lists write an empty file, which a later load takes as
// blank and not as a problem.
bool SaveToolTableRows(const char* file, const std::vector<MAIN_TOOL_TABLE_STRUCT>& shown,
                       const std::vector<MAIN_TOOL_TABLE_STRUCT>& hidden,
                       const std::vector<ToolFileSection>& beyond) {
    if (!file || !*file)
        return false;
    // The text is put together here rather than key by key through an
    // IniDocument, which parses the whole file again after every key.
    std::string bytes;
    bytes.reserve((shown.size() + hidden.size() + beyond.size()) * 256);
    int32_t index = 0;
    const auto section = [&bytes, &index] {
        bytes += '[';
        // The number runs on across all three lists. With two shown, one hidden and one raw
        // section, the raw one becomes Tool4 whatever it was called before.
        bytes += SectionName(++index);
        bytes += "]\r\n";
    };
    const auto key = [&bytes](const std::string& name, const std::string& value) {
        bytes += name;
        bytes += '=';
        // The value is cut at its first line break, as the rest would otherwise be read back as a
        // line of its own. Without a break the whole value is added.
        bytes.append(value, 0, value.find_first_of("\r\n"));
        bytes += "\r\n";
    };
    // Hidden tools follow all the shown ones, so saving under a filter keeps them but moves them
    // behind the rows.
    for (const auto* list : {&shown, &hidden}) {
        for (const auto& t : *list) {
            section();
            for (const auto& [name, value] : ToolRecordKeys(&t, -1.0, nullptr, true))
                key(name, value);
        }
    }
    for (const auto& s : beyond) {
        section();
        for (const auto& [name, value] : s)
            key(name, value);
    }
    if (!SaveBytesAtomically(file, bytes.data(), bytes.size())) {
        ErrorPrintf("Tool table '%s' not written\r\n", file);
        return false;
    }
    return true;
}

std::string MainToolTablePath() {
    char path[1024] = {};
    MakeFullPathName_Ex(path, sizeof path, "ToolTable.tbl");
    return path;
}

} // namespace meridal
