/*
 * Builds the body of a drilling, countersink or marking program from the visible drill placements.
 * The three generators share one path: CollectHoles gathers the holes, BuildRows makes a tool row
 * per diameter in ArrayTools, NumberTools gives out T numbers, a comment block lists the tools,
 * and MachiningOrder decides the sequence in which rows reach the hole writers. That order of
 * calls matters, because the numbers depend on the final tool diameters and the comment block
 * prints the numbers. Besides ArrayTools, the steps share stats, the cnc_ modal memory and the
 * drill depth in cnc_RouteDepth[1].
 */
#include "gcodegen/DrillPrograms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/MachiningCalc.h"
#include "foundation/Strings.h"
#include "foundation/Tarray.h"
#include "foundation/TextBuffer.h"
#include "foundation/TextFields.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/DrillOrder.h"
#include "gcodegen/DrillWriter.h"
#include "gcodegen/GCodeFrame.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "gcodegen/ProgramGeneration.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "appcore/BoardJobSettings.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "project/CNCObj.h"
#include "project/JobTools.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolTypes.h"

Tarray* ArrayTools = nullptr;
bool fDrill_Tools_Order_Descending = false;
int32_t DrillLayer = 0;

namespace {

// Counts and warnings of the latest run. A generator clears it before CollectHoles, which appends
// warnings to it, and NumberTools and the end of the generator fill in the counts.
meridal::DRILL_PROGRAM_STATS stats;

constexpr int32_t kToolsGrowStep = 20;
constexpr int32_t kHolesGrowStep = 1000;
constexpr const char* kDegree = "\xC2\xB0";
// Limits of a row's hole description.
constexpr size_t kListLimit = 507;
// Checked before a row comment is appended, so the collected comments may end up longer than this
// by one comment.
constexpr size_t kCommentLimit = 251;
// From this length on, the hole list is rebuilt in a single unit; if it is still longer than this,
// its middle is cut out.
constexpr size_t kShortLimit = 128;
// If the description and the row comments together exceed this, the row comments are dropped as a
// whole and not cut.
constexpr size_t kTotalLimit = 771;

std::string Num(double v, int precision) {
    return meridal::FixedGCodeText(v, precision);
}

// strnlen stops at the field size, so a text that fills its field without a terminating zero is
// still read within bounds.
std::string Filtered(const char* text, size_t size) {
    std::string s(text, strnlen(text, size));
    FilterGcodeComment(s.data());
    return s;
}

std::string ToolComment(const MAIN_TOOL_TABLE_STRUCT& tool) {
    return Filtered(tool.Comment, sizeof tool.Comment);
}

// Get_ToolATC_Info_Gcode takes a pointer to a writable tool, so it is given a copy and the row
// stays as it was. The zeroed buffer yields an empty text if nothing is written to it.
std::string DepthComment(const MAIN_TOOL_TABLE_STRUCT& tool, int32_t mode) {
    MAIN_TOOL_TABLE_STRUCT copy = tool;
    char buf[128] = {};
    Get_ToolATC_Info_Gcode(&copy, mode, buf);
    return buf;
}

// Rows count their tools from 0 and tool_id_zero shifts that to the printed number: row number 2
// with tool_id_zero 1 gives T3.
std::string T(int32_t number) {
    return std::to_string(number + tool_id_zero);
}

bool IsRouter(const DRILL_TOOL_INFO& row) {
    return row.tool.Type == kToolTypeRouterBit;
}

// The result of DrillToolKey is not looked at here. Hole diameters have already passed the same
// test in CollectHoles, which leaves out the ones that have no key.
uint64_t KeyOf(double diameter) {
    uint64_t key = 0;
    meridal::DrillToolKey(diameter, &key);
    return key;
}

// The holes of the visible drill placements that pass the filter, in machine
// inches, keys 1..n in collection order. Holes whose diameter can be no key
// are left out, logged and named in warnings (when given) with their layer's
// file. Null when none is left.
Tarray* CollectHoles(bool countersink, bool anySide, int side, bool bottom,
                     std::vector<std::string>* warnings) {
    auto* holes = new Tarray(sizeof(DRILL_INFO), 1, kHolesGrowStep);
    for (const meridal::DRILL_PLACEMENT& p : meridal::DrillPlacements()) {
        CNCVector* layer = p.layer;
        // Countersink is compared as a yes/no value, so a list holds either countersink layers or
        // plain ones, not both. With anySide set, the side argument plays no part.
        if (!p.visible || !layer || !layer->Drill || (!anySide && p.side != side) ||
            (layer->Drill->Countersink != 0) != countersink)
            continue;
        if (p.placement) {
            // A setDIS hook, when installed, takes the place of the placement's own SetDIS. Either
            // way DIS is filled before MixDrillData is called for this layer.
            if (const auto& setDIS = meridal::ProgramPlacementHooks().setDIS)
                setDIS(p.placement, &DIS);
            else
                p.placement->SetDIS(&DIS);
        }
        Tarray mixed(sizeof(DRILL_INFO), 1, kHolesGrowStep);
        layer->MixDrillData(bottom, &mixed, false);
        for (int32_t i = 0; i < mixed.count; ++i) {
            DRILL_INFO hole;
            if (!mixed.GetFromIndex(i, &hole))
                continue;
            uint64_t key = 0;
            if (!meridal::DrillToolKey(hole.Diameter, &key)) {
                ErrorPrintf("%s: hole %d has an invalid diameter and is not drilled\n",
                            layer->Drill->FileName, i + 1);
                // The number in the warning is the 1-based position in this layer's mixed list,
                // not a key of the result, and Y is printed with its sign turned.
                if (warnings)
                    warnings->push_back(std::string(layer->Drill->FileName) + ": hole " +
                                        std::to_string(i + 1) + " at X" + Num(hole.EndX, 4) + " Y" +
                                        Num(-hole.EndY, 4) +
                                        " is left out: its diameter is no drill size");
                continue;
            }
            // The key counts accepted holes, so a hole left out makes no gap: if the second of
            // three is rejected, the other two get keys 1 and 2.
            holes->Insert(static_cast<uint64_t>(holes->count) + 1, &hole);
        }
    }
    if (holes->count == 0) {
        delete holes;
        return nullptr;
    }
    return holes;
}

// An existing list is emptied and reused, so rows of the previous program are gone from here on,
// and row pointers taken from it earlier must not be kept.
bool PrepareTools() {
    if (ArrayTools)
        ArrayTools->Clear();
    else
        ArrayTools = new Tarray(sizeof(DRILL_TOOL_INFO), 1, kToolsGrowStep);
    return IsValidArray(ArrayTools) != 0;
}

// One row per hole diameter, taken from the drill tool table when it has
// the diameter; each hole gets its row's number and reserved field.
void BuildRows(Tarray* holes, const char* textPrefix) {
    // A row is looked for in ArrayTools first, then in the drill tool table, and is made up only
    // if both lack the key. GetFromKey2 fills row in the first two cases, so the lines after the
    // branch can use it whichever way it was found.
    for (int32_t i = holes->count - 1; i >= 0; --i) {
        auto* hole = static_cast<DRILL_INFO*>(holes->GetDataPtr(i));
        if (!hole)
            continue;
        const uint64_t key = KeyOf(hole->Diameter);
        DRILL_TOOL_INFO row;
        if (!ArrayTools->GetFromKey2(key, &row)) {
            if (!ArrayDrillToolTable || !ArrayDrillToolTable->GetFromKey2(key, &row)) {
                row = DRILL_TOOL_INFO{};
                row.diameter = hole->Diameter;
                const std::string text = textPrefix + Num(hole->Diameter, 3);
                std::snprintf(row.text, sizeof row.text, "%s", text.c_str());
                // A made-up row carries no tool yet: Type and Diameter stay at their defaults
                // until DefaultTools or the countersink generator fills them in.
                row.tool.ToolID = -1;
                row.tool.TypeID = -1;
            }
            row.number = ArrayTools->count;
            ArrayTools->Insert(key, &row);
        }
        hole->Tool = row.number;
        hole->State = row.reserved;
    }
}

// isfinite is needed besides the comparison because an infinite diameter is greater than zero too.
bool HasUsableTool(const MAIN_TOOL_TABLE_STRUCT& tool) {
    return tool.Type != 0 && std::isfinite(tool.Diameter) && tool.Diameter > 0.0;
}

// Rows without a tool are drilled with a drill bit of the hole's size.
void DefaultTools() {
    // Must run before NumberTools, which groups rows by tool diameter and type; rows still without
    // a tool would otherwise fall together under one T number. A 0.031 hole row with Type 0
    // becomes a drill bit of 0.031. The number set here is provisional and NumberTools replaces
    // it.
    for (int32_t i = 0; i < ArrayTools->count; ++i) {
        auto* row = static_cast<DRILL_TOOL_INFO*>(ArrayTools->GetDataPtr(i));
        if (!HasUsableTool(row->tool)) {
            row->tool.Type = kToolTypeDrillBit;
            row->tool.Diameter = row->diameter;
        }
        row->number = i;
    }
}

// Rows sharing one tool (diameter and type) share its number; numbers rise
// with the tool diameter.
void NumberTools() {
    // The warnings were collected before this point, so they are carried across the reset of the
    // counters.
    std::vector<std::string> warnings = std::move(stats.warnings);
    stats = {};
    stats.warnings = std::move(warnings);
    stats.rows = ArrayTools->count;
    std::vector<std::pair<uint64_t, int32_t>> tools;
    for (int32_t i = 0; i < ArrayTools->count; ++i) {
        const auto* row = static_cast<const DRILL_TOOL_INFO*>(ArrayTools->GetDataPtr(i));
        tools.emplace_back(KeyOf(row->tool.Diameter), row->tool.Type);
    }
    // Sorting and removing duplicates leaves one entry per tool, and a row's number is the
    // position of its tool in that list. Rows with drill bits 0.8, 1.0 and 0.8 give two entries
    // and the numbers 0, 1 and 0. Two tools of equal diameter but different type stay separate and
    // are ordered by type.
    std::vector<std::pair<uint64_t, int32_t>> distinct = tools;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    stats.tools = static_cast<int32_t>(distinct.size());
    for (int32_t i = 0; i < ArrayTools->count; ++i) {
        auto* row = static_cast<DRILL_TOOL_INFO*>(ArrayTools->GetDataPtr(i));
        row->number = static_cast<int32_t>(
            std::lower_bound(distinct.begin(), distinct.end(), tools[static_cast<size_t>(i)]) -
            distinct.begin());
    }
}

// A row of the machining order: smallest tool first, then smallest hole.
struct Ordered {
    uint64_t toolKey;
    uint64_t holeKey;
    int32_t index;
    DRILL_TOOL_INFO row;
};

// With resolve set, speed and rates in the copies are passed through the Get_ functions; without
// it they keep the values of the tool list and the callers convert them when printing.
std::vector<Ordered> MachiningOrder(bool resolve) {
    std::vector<Ordered> order;
    for (int32_t i = ArrayTools->count - 1; i >= 0; --i) {
        DRILL_TOOL_INFO row;
        if (!ArrayTools->GetFromIndex(i, &row))
            continue;
        if (resolve) {
            // The mode is switched before the three rates are fetched, so that a router row is
            // resolved in mode 2 and any other row in mode 1.
            Current_Gcode_Mode = IsRouter(row) ? 2 : 1;
            row.tool.speed = Get_SpindleRPM(row.tool.speed);
            row.tool.FeedRate = Get_FeedRate(row.tool.FeedRate);
            row.tool.PlungeRate = Get_PlungeRate(row.tool.PlungeRate);
        }
        order.push_back({KeyOf(row.tool.Diameter), KeyOf(row.diameter), i, row});
    }
    // The loop may have ended on a router row, while the generators expect to go on in drilling
    // mode.
    if (resolve)
        Current_Gcode_Mode = 1;
    std::sort(order.begin(), order.end(), [](const Ordered& a, const Ordered& b) {
        if (a.toolKey != b.toolKey)
            return a.toolKey < b.toolKey;
        if (a.holeKey != b.holeKey)
            return a.holeKey < b.holeKey;
        return a.index < b.index;
    });
    // Reversing the sorted list turns round the order of holes within a tool as well, not just the
    // order of tools.
    if (fDrill_Tools_Order_Descending)
        std::reverse(order.begin(), order.end());
    return order;
}

// The text the drilling writer puts into a tool's comment: the hole sizes
// that share the tool, its depth and the comments of its rows.
std::string HoleDescription(const std::vector<Ordered>& order, const DRILL_TOOL_INFO& current) {
    // The list is visited from its largest key down, whatever the drilling order.
    std::vector<const Ordered*> rows;
    for (const Ordered& o : order)
        rows.push_back(&o);
    std::sort(rows.begin(), rows.end(), [](const Ordered* a, const Ordered* b) {
        if (a->toolKey != b->toolKey)
            return a->toolKey > b->toolKey;
        if (a->holeKey != b->holeKey)
            return a->holeKey > b->holeKey;
        return a->index > b->index;
    });
    std::string text = " Holes: ";
    std::string comments;
    int users = 0;
    std::vector<double> sizes;
    for (const Ordered* o : rows) {
        if (o->row.tool.Diameter != current.tool.Diameter || o->row.tool.Type != current.tool.Type)
            continue;
        ++users;
        sizes.push_back(o->row.diameter);
        // The length is tested before the entry is added, so the text can pass the limit by one
        // entry. Sizes beyond it are still collected for the short form below.
        if (text.size() <= kListLimit)
            text += Num(o->row.diameter, 3) + "\"/" + Num(o->row.diameter * 25.4, 3) + "mm, ";
        const std::string c = ToolComment(o->row.tool);
        // A comment already contained in the collected text is not added again, which also drops
        // one that is merely a part of an earlier comment.
        if (!c.empty() && comments.size() <= kCommentLimit &&
            TextSearch(comments.c_str(), c.c_str(), false) == 0xFFFFFFFFu)
            comments += c + " ";
    }
    // The short form names sizes in the program's unit alone and gives up the row comments to save
    // room.
    if (text.size() >= kShortLimit) {
        text = " Holes: ";
        comments.clear();
        for (double d : sizes)
            text += ModeUnits == 1 ? Num(d * 25.4, 3) + "mm," : Num(d, 3) + "\",";
    }
    if (text.size() > kShortLimit) {
        // Keep the head up to a comma and the tail after one, 32 characters in.
        const size_t n = text.size();
        // With entries of 7 characters, 20 sizes make 148 characters: head is the comma at 35 and
        // tail the first comma from 116 on, at 119. The first four and last four sizes remain, 69
        // characters with the dots. Starting n - 32 cannot underflow, as n is above 128 here.
        const size_t head = text.find(',', 32);
        const size_t tail = text.find(',', n - 32);
        if (head != std::string::npos && head <= n - 32 && tail != std::string::npos)
            text = text.substr(0, head + 1) + " ... " + text.substr(tail + 1);
    }
    text += DepthComment(current.tool, 1);
    if (text.size() + comments.size() <= kTotalLimit)
        text += comments;
    // Index 5 is the plural s of " Holes: "; a tool with a single row gets a blank there instead.
    if (users == 1)
        text[5] = ' ';
    // Takes off the trailing comma and blank that remain when neither a depth text nor a comment
    // followed the list.
    if (text.size() >= 2 && text[text.size() - 2] == ',')
        text.resize(text.size() - 2);
    FilterComment(text.data());
    return text;
}

void Emit(const std::string& s) {
    OutputString(s.data(), static_cast<int32_t>(s.size()));
}

std::string CreatedLine(const char* from) {
    char time[16];
    char date[16];
    return std::string("( Created ") + ___strtime(time) + " " + ___strdate(date) + " from " + from +
           " )\r\n";
}

// Sets the modal memory to values that match no real word, so the next block writes its words in
// full. Tool numbers start at 0, so -1 in cnc_T makes the first ToolBlock write a tool change.
void ResetModalAfterBlock() {
    cnc_X = cnc_Y = cnc_Z = cnc_F = cnc_R = kGCodeNoValue;
    cnc_G = -1;
    cnc_T = -1;
    cnc_S = -1.0;
}

// The holes of a row (same key), as indices into the hole list.
std::vector<int32_t> RowHoles(Tarray* holes, const DRILL_TOOL_INFO& row, bool withSlots) {
    std::vector<int32_t> found;
    const uint64_t key = KeyOf(row.diameter);
    for (int32_t i = 0; i < holes->count; ++i) {
        const auto* h = static_cast<const DRILL_INFO*>(holes->GetDataPtr(i));
        if (!h || (!withSlots && h->Slot))
            continue;
        // Diameters that differ slightly but give the same key belong to one row, just as
        // BuildRows grouped them; the plain comparison saves computing the key in the common case.
        if (h->Diameter == row.diameter || KeyOf(h->Diameter) == key)
            found.push_back(i);
    }
    return found;
}

// Point k belongs to which[k], and the callers rely on this to turn a walk position back into a
// hole. A slot is represented by its start point alone.
std::vector<meridal::WALK_POINT> PointsOf(Tarray* holes, const std::vector<int32_t>& which) {
    std::vector<meridal::WALK_POINT> points;
    points.reserve(which.size());
    for (int32_t i : which) {
        const auto* h = static_cast<const DRILL_INFO*>(holes->GetDataPtr(i));
        points.push_back({h->StartX, h->StartY});
    }
    return points;
}

// The drill depth of a row: the tool's unless the machine limits the depth.
struct DrillDepth {
    // Saved by the member initializer, before the constructor body can replace the depth. The
    // destructor puts it back, so the object has to live as long as the holes of its row are being
    // written; a copy would restore a second time, hence no copying.
    double saved = cnc_RouteDepth[1];
    explicit DrillDepth(const MAIN_TOOL_TABLE_STRUCT& tool) {
        if (!IsDepthLimiter()) {
            MAIN_TOOL_TABLE_STRUCT copy = tool;
            cnc_RouteDepth[1] = Get_ToolATC_PenetrationDepth(&copy, 1, nullptr);
        }
    }
    ~DrillDepth() { cnc_RouteDepth[1] = saved; }
    DrillDepth(const DrillDepth&) = delete;
    DrillDepth& operator=(const DrillDepth&) = delete;
};

// Deletes the hole list on every way out of a generator, early returns included. A null list is
// fine, since delete accepts it.
struct HolesOwner {
    Tarray* holes;
    ~HolesOwner() { delete holes; }
};

} // namespace

// ---------------------------------------------------------------- comment blocks

bool GCode_Start_Layer_Drill() {
    if (!ArrayTools)
        return false;
    std::string block = CreatedLine("drill files");
    for (int32_t i = 0; i < ArrayTools->count; ++i) {
        const auto* row = static_cast<const DRILL_TOOL_INFO*>(ArrayTools->GetDataPtr(i));
        const bool router = IsRouter(*row);
        // Drill bits and routers show their own size, which can differ from the hole; for other
        // tool types the hole's diameter is shown.
        const double shown =
            router || row->tool.Type == kToolTypeDrillBit ? row->tool.Diameter : row->diameter;
        block += "( Hole " + std::to_string(i + 1) + " " + Num(row->diameter, 4) + "\", Tool " +
                 T(row->number) + ": " + Num(shown, 4) + (router ? " ROUTER " : " DRILL ") +
                 DepthComment(row->tool, router ? 2 : 1) + ToolComment(row->tool) + " )\r\n";
    }
    Emit(block);
    ResetModalAfterBlock();
    return true;
}

bool GCode_Start_Layer_Drill_Frezenk() {
    if (!ArrayTools)
        return false;
    std::string block = CreatedLine("drill/countersink files");
    for (int32_t i = 0; i < ArrayTools->count; ++i) {
        const auto* row = static_cast<const DRILL_TOOL_INFO*>(ArrayTools->GetDataPtr(i));
        if (!row->tool.CounterSink)
            continue;
        // The low byte of the tool type is printed as the V angle in degrees.
        block += "( Tool " + T(row->number) + " " + Num(row->diameter, 4) + "\"/" +
                 Num(row->diameter * 25.4, 3) + "mm V" + std::to_string(row->tool.Type & 0xFF) +
                 kDegree + " " + DepthComment(row->tool, 1) + ToolComment(row->tool) + " )\r\n";
    }
    Emit(block);
    ResetModalAfterBlock();
    return true;
}

bool GCode_Start_Layer_SpotDrill() {
    if (!ArrayTools)
        return false;
    std::string block = CreatedLine("drill files MARKING DRILL");
    for (int32_t i = 0; i < ArrayTools->count; ++i) {
        const auto* row = static_cast<const DRILL_TOOL_INFO*>(ArrayTools->GetDataPtr(i));
        // Routed holes get no mark, so their rows are left out here just as
        // GCode_Generate_SpotDrill skips them, while the hole numbers keep counting across the
        // gap.
        if (IsRouter(*row))
            continue;
        const double shown =
            row->tool.Type == kToolTypeDrillBit ? row->tool.Diameter : row->diameter;
        block += "( Hole " + std::to_string(i + 1) + " " + Num(row->diameter, 4) + "\", Tool " +
                 T(row->number) + ": " + Num(shown, 4) + " DRILL " + DepthComment(row->tool, 1) +
                 ToolComment(row->tool) + " )\r\n";
    }
    Emit(block);
    ResetModalAfterBlock();
    return true;
}

// ---------------------------------------------------------------- programs

const meridal::DRILL_PROGRAM_STATS& meridal::LastDrillProgramStats() {
    return stats;
}

// The side selects the placements, while DrillLayer decides whether MixDrillData is asked for the
// bottom view. The result is false if no hole was written, although the tool list may have been
// output by then.
bool GCode_Generate_Drill(int side) {
    stats = {};
    HolesOwner owner{CollectHoles(false, false, side, DrillLayer == 1, &stats.warnings)};
    Tarray* holes = owner.holes;
    // An early return keeps the collected warnings in stats, so a program whose holes were all
    // left out can still tell why.
    if (!holes || !PrepareTools())
        return false;
    BuildRows(holes, "drill d=");
    DefaultTools();
    NumberTools();
    GCode_Start_Layer_Drill();
    const std::vector<Ordered> order = MachiningOrder(true);
    const bool peck = Get_PeckDrill() != 0;
    int written = 0;
    for (const Ordered& o : order) {
        DRILL_TOOL_INFO row = o.row;
        // Two rows can share a T number, and then no tool change between them clears the memory.
        // Forgetting X and Y makes the first hole after the header state its full position.
        cnc_X = cnc_Y = kGCodeNoValue;
        DrillDepth depth(row.tool);
        std::string description = HoleDescription(order, row);
        const bool router = IsRouter(row);
        std::string header = "( *** Hole " + Num(row.diameter, 4) + "\" T" + T(row.number) + " " +
                             Num(row.tool.Diameter, 4) + "\"/" + Num(row.tool.Diameter * 25.4, 3) +
                             (router ? "mm ROUTER S" : "mm DRILL S") +
                             Num(Get_SpindleDrillRPM(row.tool.speed), 0) + " PR" +
                             Num(Get_PlungeRate(row.tool.PlungeRate), 1);
        if (router)
            header += " FR" + Num(Get_FeedRate(row.tool.FeedRate), 1);
        Emit(header + " *** )\r\n");
        const std::vector<int32_t> mine = RowHoles(holes, row, true);
        // The walk returns positions in mine, and mine holds positions in the hole list, hence the
        // two lookups.
        for (int32_t k :
             meridal::NearestFirstWalk(PointsOf(holes, mine), meridal::WalkPrecision::Single)) {
            auto* hole = static_cast<DRILL_INFO*>(holes->GetDataPtr(mine[static_cast<size_t>(k)]));
            const bool ok = peck ? GCode_Drill_Peck_Ex(hole, &row, description.data())
                                 : GCode_Drill_Ex(hole, &row, description.data());
            written += ok ? 1 : 0;
        }
    }
    stats.holes = written;
    return written > 0;
}

bool GCode_Generate_Drill_Frezenk(int side) {
    stats = {};
    HolesOwner owner{CollectHoles(true, false, side, side == 1, &stats.warnings)};
    Tarray* holes = owner.holes;
    if (!holes || !PrepareTools())
        return false;
    BuildRows(holes, "countersink d=");
    for (int32_t i = 0; i < ArrayTools->count; ++i) {
        auto* row = static_cast<DRILL_TOOL_INFO*>(ArrayTools->GetDataPtr(i));
        // The tool takes the hole's diameter before NumberTools runs, so countersinks of different
        // size get different T numbers even when they would use the same bit.
        row->tool.Diameter = row->diameter;
        // A row with neither type nor depth becomes a 90 degree V bit whose depth is worked out
        // from the hole's diameter. A row that has one of the two is left as it is.
        if (row->tool.Type == 0 && row->tool.Z == 0.0) {
            row->tool.Type = kToolTypeV90;
            row->tool.Z = CalcFrezenkDepthZ(row->diameter, 90.0);
        }
        row->number = i;
    }
    NumberTools();
    GCode_Start_Layer_Drill_Frezenk();
    const std::vector<Ordered> order = MachiningOrder(false);
    int written = 0;
    for (const Ordered& o : order) {
        DRILL_TOOL_INFO row = o.row;
        DrillDepth depth(row.tool);
        Emit("( *** Countersing " + Num(row.diameter, 3) + " T" + T(row.number) + " " +
             Num(row.tool.Diameter, 4) + "\"/" + Num(row.tool.Diameter * 25.4, 3) + "mm V" +
             std::to_string(row.tool.Type & 0xFF) + kDegree + " S" +
             Num(Get_SpindleDrillRPM(row.tool.speed), 0) + " PR" +
             Num(Get_PlungeRate(row.tool.PlungeRate), 1) + DepthComment(row.tool, 1) + "*** )\r\n");
        const std::vector<int32_t> mine = RowHoles(holes, row, true);
        for (int32_t k : meridal::NearestFirstWalkExhaustive(
                 PointsOf(holes, mine), meridal::WalkPrecision::Double, false)) {
            auto* hole = static_cast<DRILL_INFO*>(holes->GetDataPtr(mine[static_cast<size_t>(k)]));
            // An empty text, unlike a null pointer, keeps CommentText from falling back to the
            // tool's own comment.
            char none[1] = {0};
            written += GCode_Drill_Ex_Frezenk(hole, &row, none) ? 1 : 0;
        }
    }
    stats.holes = written;
    return written > 0;
}

// All rows are marked with one tool, so the rows serve to group the holes and print their sizes,
// while depth, speed and T number in the written blocks come from marking.
bool GCode_Generate_SpotDrill(int) {
    stats = {};
    HolesOwner owner{CollectHoles(false, true, 0, DrillLayer == 1, &stats.warnings)};
    Tarray* holes = owner.holes;
    if (!holes || !PrepareTools())
        return false;
    BuildRows(holes, "drill d=");
    DefaultTools();
    NumberTools();
    GCode_Start_Layer_SpotDrill();
    const std::vector<Ordered> order = MachiningOrder(false);
    // The one marking tool; its number is the first T number, as the tool
    // list of the program names it.
    DRILL_TOOL_INFO marking{};
    marking.diameter = mtts_spotdrill_tool.Diameter;
    marking.number = 0;
    marking.reserved = mtts_spotdrill_tool.Type;
    marking.tool = mtts_spotdrill_tool;
    marking.tool.ToolID = -1;
    marking.tool.TypeID = -1;
    std::string description = DepthComment(marking.tool, 0);
    // Removes a comma that stands before the last character, so a text ending in ", " ends in a
    // blank alone.
    if (description.size() >= 2 && description[description.size() - 2] == ',')
        description.erase(description.size() - 2, 1);
    FilterComment(description.data());
    int written = 0;
    for (const Ordered& o : order) {
        const DRILL_TOOL_INFO& row = o.row;
        if (IsRouter(row))
            continue;
        cnc_X = cnc_Y = kGCodeNoValue;
        DrillDepth depth(marking.tool);
        Emit("( *** Hole " + Num(row.diameter, 4) + "\" T" + T(row.number) + " " +
             Num(row.tool.Diameter, 4) + "\"/" + Num(row.tool.Diameter * 25.4, 3) +
             "mm MARKING DRILL S" + Num(Get_SpindleDrillRPM(row.tool.speed), 0) + " PR" +
             Num(Get_PlungeRate(row.tool.PlungeRate), 1) + " *** )\r\n");
        // Slots are left out of the walk, and GCode_SpotDrill_Ex would refuse them as well.
        const std::vector<int32_t> mine = RowHoles(holes, row, false);
        for (int32_t k :
             meridal::NearestFirstWalk(PointsOf(holes, mine), meridal::WalkPrecision::Double)) {
            auto* hole = static_cast<DRILL_INFO*>(holes->GetDataPtr(mine[static_cast<size_t>(k)]));
            // The writer filters the text in place, so each hole gets a fresh copy.
            std::string text = description;
            written += GCode_SpotDrill_Ex(hole, &marking, text.data()) ? 1 : 0;
        }
    }
    stats.holes = written;
    return written > 0;
}

Tarray* Get_Drill_Holes(int side) {
    Tarray* holes = CollectHoles(false, true, 0, side == 1, nullptr);
    if (!holes)
        return nullptr;
    // Runs backwards so that deleting a slot does not shift the entries still to be visited.
    for (int32_t i = holes->count - 1; i >= 0; --i) {
        auto* hole = static_cast<DRILL_INFO*>(holes->GetDataPtr(i));
        if (hole->Slot) {
            holes->Delete(i);
            continue;
        }
        DRILL_TOOL_INFO row;
        // The tool list of the last program supplies the real bit size: a 0.031 hole drilled with
        // a 0.032 bit is reported as 0.032. Without a list, or with another tool type, the hole's
        // own diameter stays.
        if (ArrayTools && ArrayTools->GetFromKey2(KeyOf(hole->Diameter), &row) &&
            row.tool.Type == kToolTypeDrillBit)
            hole->Diameter = row.tool.Diameter;
    }
    return holes;
}

void FreeDrillProgramTools() {
    delete ArrayTools;
    // Cleared so that PrepareTools makes a new list and the comment block functions return false
    // until then.
    ArrayTools = nullptr;
}
