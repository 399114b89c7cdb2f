/*
 * Resolves 32-bit tool ids to the tools of a job, and turns tool values into texts. The upper half
 * of an id picks a group and the lower half an index within it; GetToolProperties reads by id,
 * SetToolProperties writes and can spread the depth to like tools, and GetDefToolID derives a
 * number from the position. The tools live in globals, in ArrayDrillToolTable or behind
 * RuboutTableHooks. The texts made from an id look the tool up first and then ask the accessors
 * with a copy. Hooks that are not set answer false, 0 or an empty string.
 */
#include "tooltables/ProjectTools.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Tarray.h"
#include "settings/DrillToolTableGlobal.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "project/JobTools.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/NumberText.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolTypes.h"

bool fAutoSetupPenetrationDepth = true;

namespace meridal {
RUBOUT_TABLE_HOOKS& RuboutTableHooks() {
    // Built on the first call, so code in other files can fill the hooks during its own start-up
    // whatever the order of initialisation.
    static RUBOUT_TABLE_HOOKS hooks;
    return hooks;
}
} // namespace meridal

namespace {

// A hook that is not set counts as a no.
bool Ask(const std::function<bool()>& f) {
    return f && f();
}

int32_t ToolNumberBase() {
    const auto& base = meridal::ProjectToolHooks().toolNumberBase;
    return base ? base() : 0;
}

// The loops over rubout rows have no count and end at the first false, so the hook has to refuse
// an index past its last row.
bool RuboutEntry(int32_t i, MAIN_TOOL_TABLE_STRUCT* tool) {
    const auto& entry = meridal::RuboutTableHooks().entry;
    return i >= 0 && entry && entry(i, tool);
}

bool RuboutStore(int32_t i, const MAIN_TOOL_TABLE_STRUCT& tool) {
    const auto& store = meridal::RuboutTableHooks().store;
    return i >= 0 && store && store(i, tool);
}

int32_t DrillRows() {
    return ArrayDrillToolTable ? ArrayDrillToolTable->count : 0;
}

// Fails for a missing table and for an index outside it, before the table itself is asked.
bool DrillRow(int32_t i, DRILL_TOOL_INFO* row) {
    return ArrayDrillToolTable && i >= 0 && i < ArrayDrillToolTable->count &&
           ArrayDrillToolTable->GetFromIndex(i, row);
}

// Tools that share a depth: same type, operation and own depth, and for a V
// tool the same tip (its depth follows from the tip).
bool LikeTool(const MAIN_TOOL_TABLE_STRUCT& a, const MAIN_TOOL_TABLE_STRUCT& b) {
    if (a.Type != b.Type || a.Operation != b.Operation || a.Z != b.Z)
        return false;
    return !meridal::IsVTool(a.Type) || a.ToolTip == b.ToolTip;
}

void SpreadToRubout(const MAIN_TOOL_TABLE_STRUCT& tool) {
    // Each like row is read whole, gets the new PDZ and is stored back, so its other values stay
    // as they were.
    MAIN_TOOL_TABLE_STRUCT t{};
    for (int32_t i = 0; RuboutEntry(i, &t); ++i) {
        if (LikeTool(t, tool)) {
            t.PDZ = tool.PDZ;
            RuboutStore(i, t);
        }
    }
}

// With all set, each row except the countersinks takes the depth, whatever its tool. Without it,
// only rows with a like tool of exactly the same diameter do, and countersinks are not skipped
// beforehand.
void SpreadToDrillRows(const MAIN_TOOL_TABLE_STRUCT& tool, bool all) {
    for (int32_t i = 0; i < DrillRows(); ++i) {
        DRILL_TOOL_INFO row;
        if (!DrillRow(i, &row))
            break;
        if (all && row.tool.CounterSink != 0)
            continue;
        if (all || (LikeTool(row.tool, tool) && row.tool.Diameter == tool.Diameter)) {
            row.tool.PDZ = tool.PDZ;
            ArrayDrillToolTable->SetFromIndex(i, &row);
        }
    }
}

} // namespace

int32_t GetToolATC(const MAIN_TOOL_TABLE_STRUCT* tool) {
    // Without the hook the answer is 0, which EnumProjectToolsATC counts as a tool without a slot.
    const auto& h = meridal::ProjectToolHooks().toolATC;
    return h ? h(tool) : 0;
}

std::string meridal::ToolDescription(const MAIN_TOOL_TABLE_STRUCT* tool, int kind) {
    const auto& h = meridal::ProjectToolHooks().toolDescription;
    return h ? h(tool, kind) : std::string();
}

std::string meridal::ToolDescription2(const MAIN_TOOL_TABLE_STRUCT* tool, int kind) {
    const auto& h = meridal::ProjectToolHooks().toolDescription2;
    return h ? h(tool, kind) : std::string();
}

std::string meridal::ProjectToolsComment() {
    const auto& h = meridal::ProjectToolHooks().projectToolsComment;
    return h ? h() : std::string();
}

// Copies the tool an id names, with the slot the changer hook gives for it. Kinds are 0
// insulation, 1 drilling (drill rows, spot drill and helper), 2 cut, 3 rubout and 4 stencil. For
// example 0x100002 is index 2 in the drill rows and gives kind 1.
bool GetToolProperties(uint32_t id, MAIN_TOOL_TABLE_STRUCT* tool, int32_t& slot, int32_t* kind) {
    if (kind)
        *kind = -1;
    const uint32_t group = id & 0xFFFF0000u;
    const int32_t index = static_cast<int32_t>(id & 0xFFFFu);
    MAIN_TOOL_TABLE_STRUCT found{};
    // Stays negative until a case has really found its tool, and so decides between failure and
    // success below.
    int32_t k = -1;
    switch (group) {
    case 0x10000:
        if (index < 8) {
            found = mtts_insulate_tool[index];
            k = 0;
        }
        break;
    case 0x20000:
        if (index == 0) {
            found = mtts_cut_tool;
            k = 2;
        }
        break;
    case 0x40000:
        if (index == 0) {
            found = mtts_stencil_tool;
            k = 4;
        }
        break;
    case 0x80000:
        if (auto& entry = meridal::RuboutTableHooks().entry; entry && entry(index, &found))
            k = 3;
        break;
    case 0x100000:
        if (ArrayDrillToolTable) {
            DRILL_TOOL_INFO row;
            if (index < ArrayDrillToolTable->count &&
                ArrayDrillToolTable->GetFromIndex(index, &row)) {
                found = row.tool;
                // A drill row whose tool has no diameter of its own answers with the diameter of
                // the row. Only the returned copy changes, not the table.
                if (found.Diameter == 0)
                    found.Diameter = row.diameter;
                k = 1;
            }
        }
        break;
    case 0x200000:
        if (index == 0) {
            found = mtts_spotdrill_tool;
            k = 1;
        }
        break;
    case 0x400000:
        if (index == 0) {
            found = mtts_cutdrillhelper_tool;
            k = 1;
        }
        break;
    default:
        break;
    }
    // On failure slot is 0, kind stays -1, and the caller's tool keeps all its values except
    // TypeID, which takes the id asked for.
    if (k < 0) {
        slot = 0;
        if (tool)
            tool->TypeID = static_cast<int32_t>(id);
        return false;
    }
    // Set before the copy and before GetToolATC, so both the caller and the changer hook see the
    // id in the record.
    found.TypeID = static_cast<int32_t>(id);
    if (tool)
        *tool = found;
    slot = GetToolATC(&found);
    if (kind)
        *kind = k;
    return true;
}

// Replaces the whole tool an id names and, with spread, passes its PDZ on to others. An insulation
// tool spreads to the rubout rows, a rubout tool to the rubout rows and the insulation slots, the
// cut tool to matching drill rows, and a drill row to the other drill rows. The remaining groups
// ignore spread. False means that the id named no tool or the store failed.
bool SetToolProperties(uint32_t id, const MAIN_TOOL_TABLE_STRUCT* tool, bool spread) {
    if (!tool)
        return false;
    const uint32_t group = id & 0xFFFF0000u;
    const int32_t index = static_cast<int32_t>(id & 0xFFFFu);
    // Works on a copy, so the value stays the same even if the pointer leads into one of the
    // globals written below.
    MAIN_TOOL_TABLE_STRUCT t = *tool;
    // A single tool has index 0 only; any other index names no tool.
    const bool single =
        group == 0x20000 || group == 0x40000 || group == 0x200000 || group == 0x400000;
    if (single && index != 0)
        return false;
    switch (group) {
    case 0x10000:
        if (index >= 8)
            return false;
        mtts_insulate_tool[index] = t;
        if (spread)
            SpreadToRubout(t);
        return true;
    case 0x20000:
        mtts_cut_tool = t;
        if (spread)
            SpreadToDrillRows(t, false);
        return true;
    case 0x40000:
        mtts_stencil_tool = t;
        return true;
    case 0x200000:
        mtts_spotdrill_tool = t;
        return true;
    case 0x400000:
        mtts_cutdrillhelper_tool = t;
        return true;
    case 0x80000: {
        MAIN_TOOL_TABLE_STRUCT old{};
        // The read only proves that the row exists; its content is not used. Nothing is spread
        // unless the store succeeded.
        if (!RuboutEntry(index, &old) || !RuboutStore(index, t))
            return false;
        if (spread) {
            SpreadToRubout(t);
            for (MAIN_TOOL_TABLE_STRUCT& slot : mtts_insulate_tool)
                if (LikeTool(slot, t))
                    slot.PDZ = t.PDZ;
        }
        return true;
    }
    case 0x100000: {
        DRILL_TOOL_INFO row;
        if (!DrillRow(index, &row))
            return false;
        // Taken from the old row before the next line replaces it, because the new tool may carry
        // another CounterSink.
        const bool countersink = row.tool.CounterSink != 0;
        row.tool = t;
        if (!ArrayDrillToolTable->SetFromIndex(index, &row))
            return false;
        // A countersink row's depth is the depth of its cone: it neither
        // gives its depth to the drill rows nor takes theirs.
        if (spread && !countersink)
            SpreadToDrillRows(t, true);
        return true;
    }
    default:
        return false;
    }
}

// Derives a number from the position alone, without looking at the tool's own ToolID. With a base
// of 0, insulation index 2 gives 2, rubout or drill index 2 gives 3, and a single tool gives 0.
// For a rubout or drill row that does not exist, kind is still set but number is left untouched.
bool GetDefToolID(uint32_t id, int32_t* kind, int32_t* number) {
    const uint32_t group = id & 0xFFFF0000u;
    const int32_t index = static_cast<int32_t>(id & 0xFFFFu);
    const int32_t base = ToolNumberBase();
    int32_t k = -1;
    int32_t n = 0;
    MAIN_TOOL_TABLE_STRUCT scratch{};
    DRILL_TOOL_INFO row;
    switch (group) {
    case 0x10000:
        k = 0;
        n = base + index;
        break;
    case 0x20000:
        k = 2;
        n = base;
        break;
    case 0x40000:
        k = 4;
        n = base;
        break;
    case 0x80000:
        k = 3;
        if (!RuboutEntry(index, &scratch)) {
            if (kind)
                *kind = k;
            return false;
        }
        n = base + index + 1;
        break;
    case 0x100000:
        k = 1;
        if (!DrillRow(index, &row)) {
            if (kind)
                *kind = k;
            return false;
        }
        n = base + index + 1;
        break;
    case 0x200000:
    case 0x400000:
        k = 1;
        n = base;
        break;
    default:
        if (kind)
            *kind = -1;
        return false;
    }
    if (kind)
        *kind = k;
    if (number)
        *number = n;
    return true;
}

// Tries three sources in turn: the number the hook gives for the id, the tool's own ToolID, and,
// if that is negative, the number from its position. An id that names no tool gives 0.
int32_t meridal::ShownToolNumber(uint32_t id) {
    int32_t number = 0;
    if (const auto& programs = ProjectToolHooks().programToolNumber;
        programs && programs(id, &number))
        return number;
    MAIN_TOOL_TABLE_STRUCT tool{};
    int32_t slot = 0;
    if (!GetToolProperties(id, &tool, slot, nullptr))
        return 0;
    number = tool.ToolID;
    if (number < 0 && !GetDefToolID(id, nullptr, &number))
        number = 0;
    return number;
}

namespace meridal {

// Lists ids in a fixed order: insulation, cut, stencil, rubout, drill rows, spot drill, helper.
// The cut tool is listed without a condition, the others only when they are enabled or present.
std::vector<uint32_t> ProjectToolIds() {
    const auto& h = ProjectToolHooks();
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 8; ++i)
        if (GTS.InsulateEnabled[i])
            ids.push_back(0x10000 + i);
    ids.push_back(0x20000);
    if (Ask(h.stencilsCut))
        ids.push_back(0x40000);
    if (Ask(h.isRuboutObjects)) {
        MAIN_TOOL_TABLE_STRUCT t{};
        // An index has only the lower 16 bits of the id, so the lists stop at 0x10000 entries; one
        // more would spill into the group.
        for (int32_t j = 0; j < 0x10000 && RuboutEntry(j, &t); ++j)
            ids.push_back(0x80000 + static_cast<uint32_t>(j));
    }
    bool drillBit = false;
    for (int32_t j = 0; j < DrillRows() && j < 0x10000; ++j) {
        DRILL_TOOL_INFO row;
        if (!DrillRow(j, &row))
            break;
        drillBit |= row.tool.Type == kToolTypeDrillBit;
        ids.push_back(0x100000 + static_cast<uint32_t>(j));
    }
    // Read once, so the spot drill and the helper are judged by the same mode even if it changes
    // meanwhile.
    const bool nc = fModeNC.load() != 0;
    // In NC mode the hook decides on the spot drill; otherwise at least one listed row has to hold
    // a drill bit. The helper below needs its hook's consent in NC mode only.
    if (fSpotDrillEnabled && (nc ? Ask(h.spotDrillProgram) : drillBit))
        ids.push_back(0x200000);
    if (fCutDrillHelperEnabled && (!nc || Ask(h.helperProgram)))
        ids.push_back(0x400000);
    return ids;
}

// Joins the operation's name and a number. Insulation counts from 0, so 0x10002 ends in T2, while
// rubout and drill rows count from 1, so 0x100002 ends in T3. The number comes from the id alone
// and can differ from ShownToolNumber.
std::string ProjectToolName(uint32_t id) {
    const int32_t index = static_cast<int32_t>(id & 0xFFFFu);
    int32_t operation = 0;
    int32_t number = 0;
    switch (id & 0xFFFF0000u) {
    case 0x10000:
        operation = 1;
        number = index;
        break;
    case 0x20000:
        operation = 8;
        break;
    case 0x40000:
        operation = 0x2B;
        break;
    case 0x80000:
        operation = 2;
        number = index + 1;
        break;
    case 0x100000:
        operation = 4;
        number = index + 1;
        break;
    case 0x200000:
        operation = 0x80;
        number = index + 1;
        break;
    case 0x400000:
        operation = 0x100;
        number = index + 1;
        break;
    default:
        return {};
    }
    const char* name = GetToolOperationName(operation);
    return std::string(name ? name : "") + " T" + std::to_string(number);
}

} // namespace meridal

namespace {

enum class Quantity { Depth, Speed, Feed, Plunge };

bool Metric() {
    return ModeUnits == 1;
}

// floor(v x scale + 0.5) / scale, the rounding of the shown values.
double Rounded(double v, double scale) {
    return std::floor(v * scale + 0.5) / scale;
}

char* Put(char* buffer, const std::string& text) {
    // Copies the terminating zero too. No size is passed along, so the caller's buffer has to hold
    // the whole text, with brackets and unit.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

std::string Bracket(const std::string& number, bool bracketed) {
    return bracketed ? "(" + number + ")" : number;
}

char* RateText(char* buffer, double inchPerMin, bool bracketed) {
    // Rates are kept in inches per minute. A rate of 10 shows as 10.0, or in metric as 10 x 25.4 /
    // 60 = 4.233 mm/s.
    const std::string n = Metric() ? meridal::FixedText(Rounded(inchPerMin * 25.4 / 60, 1000), 3)
                                   : meridal::FixedText(Rounded(inchPerMin, 10), 1);
    return Put(buffer, Bracket(n, bracketed));
}

char* SpeedText(char* buffer, double rpm, bool bracketed) {
    return Put(buffer, Bracket(meridal::FixedText(rpm, 0), bracketed));
}

char* Text(Quantity q, char* buffer, double value, bool bracketed) {
    switch (q) {
    case Quantity::Depth:
        return SetComboBoxPenetrationDepth_Str(buffer, value, bracketed);
    case Quantity::Speed:
        return SpeedText(buffer, value, bracketed);
    case Quantity::Feed:
        return SetComboBoxFeedRate_Str(buffer, value, bracketed);
    case Quantity::Plunge:
        return SetComboBoxPlungeRate_Str(buffer, value, bracketed);
    }
    return buffer;
}

bool Valid(Quantity q, double v) {
    switch (q) {
    case Quantity::Depth:
        return IsValidPenetrationDepth(v);
    case Quantity::Speed:
        return IsValidSpeedRPM(v);
    case Quantity::Feed:
        return IsValidFeedRate(v);
    case Quantity::Plunge:
        return IsValidPlungeRate(v);
    }
    return false;
}

// Gives a reference into the record passed in, so it serves both for testing the tool's own value
// and for clearing it in DefaultText.
double& Own(Quantity q, MAIN_TOOL_TABLE_STRUCT& t) {
    switch (q) {
    case Quantity::Depth:
        return t.PDZ;
    case Quantity::Speed:
        return t.speed;
    case Quantity::Feed:
        return t.FeedRate;
    case Quantity::Plunge:
        // Leaves the switch for the return at the end, so that each path of the function returns a
        // reference.
        break;
    }
    return t.PlungeRate;
}

// The accessors may normalise the record (the depth copies Z into PDZ), so
// they always get a copy. The depth shown is the one the job cuts to: with
// pecking on, the other accessor answers the depth of the pass being
// written, which outside a program's writing is whatever the last pass left.
double Effective(Quantity q, MAIN_TOOL_TABLE_STRUCT t, int32_t kind) {
    switch (q) {
    case Quantity::Depth:
        return Get_ToolATC_PenetrationDepth_FullNotPeck(&t, kind, nullptr);
    case Quantity::Speed:
        return Get_ToolATC_SpeedRPM(&t, kind, nullptr);
    case Quantity::Feed:
        return Get_ToolATC_FeedRate(&t, kind, nullptr);
    case Quantity::Plunge:
        return Get_ToolATC_PlungeRate(&t, kind, nullptr);
    }
    return 0;
}

// Shows the value in effect for the tool, in brackets when the tool's own value is not valid and
// the one shown therefore does not come from it. The value passed in matters only when the id
// names no tool.
char* EffectiveText(Quantity q, char* buffer, double value, uint32_t id) {
    MAIN_TOOL_TABLE_STRUCT t{};
    int32_t slot = 0, kind = -1;
    if (GetToolProperties(id, &t, slot, &kind) && kind >= 0)
        return Text(q, buffer, Effective(q, t, kind), !Valid(q, Own(q, t)));
    return Text(q, buffer, value, !Valid(q, value));
}

char* DefaultText(Quantity q, char* buffer, uint32_t id) {
    MAIN_TOOL_TABLE_STRUCT t{};
    int32_t slot = 0, kind = -1;
    double v = 0;
    if (GetToolProperties(id, &t, slot, &kind) && kind >= 0) {
        // Clears the tool's own value in the local copy, so the accessor has to answer without it.
        // The stored tool does not change.
        Own(q, t) = 0;
        v = Effective(q, t, kind);
    }
    // The brackets are always set here, as the text never stands for the tool's own value. An id
    // without a tool shows 0.
    return Text(q, buffer, v, true);
}

} // namespace

// The brackets enclose the number only and the unit follows them. A depth of 0.002 in gives
// "2.0mil", or "(2.0)mil" in brackets; in metric it is 0.0508 mm, rounded to "0.051mm".
char* SetComboBoxPenetrationDepth_Str(char* buffer, double inches, bool bracketed) {
    if (Metric())
        return Put(buffer,
                   Bracket(meridal::FixedText(Rounded(inches * 25.4, 1000), 3), bracketed) + "mm");
    return Put(buffer,
               Bracket(meridal::FixedText(Rounded(inches * 1000, 10), 1), bracketed) + "mil");
}
char* SetComboBoxFeedRate_Str(char* buffer, double inchPerMin, bool bracketed) {
    return RateText(buffer, inchPerMin, bracketed);
}
char* SetComboBoxPlungeRate_Str(char* buffer, double inchPerMin, bool bracketed) {
    return RateText(buffer, inchPerMin, bracketed);
}

char* SetComboBoxPenetrationDepth_Str_Ex(char* buffer, double inches, uint32_t id) {
    return EffectiveText(Quantity::Depth, buffer, inches, id);
}
char* SetComboBoxSpeedRPM_Str_Ex(char* buffer, double rpm, uint32_t id) {
    return EffectiveText(Quantity::Speed, buffer, rpm, id);
}
char* SetComboBoxFeedRate_Str_Ex(char* buffer, double inchPerMin, uint32_t id) {
    return EffectiveText(Quantity::Feed, buffer, inchPerMin, id);
}
char* SetComboBoxPlungeRate_Str_Ex(char* buffer, double inchPerMin, uint32_t id) {
    return EffectiveText(Quantity::Plunge, buffer, inchPerMin, id);
}
char* SetComboBoxPenetrationDepth_Str_Ex_Default(char* buffer, uint32_t id) {
    return DefaultText(Quantity::Depth, buffer, id);
}
char* SetComboBoxSpeedRPM_Str_Ex_Default(char* buffer, uint32_t id) {
    return DefaultText(Quantity::Speed, buffer, id);
}
char* SetComboBoxFeedRate_Str_Ex_Default(char* buffer, uint32_t id) {
    return DefaultText(Quantity::Feed, buffer, id);
}
char* SetComboBoxPlungeRate_Str_Ex_Default(char* buffer, uint32_t id) {
    return DefaultText(Quantity::Plunge, buffer, id);
}
char* SetComboBoxPeckStep_Str_Ex(char* buffer, double, uint32_t) {
    buffer[0] = 0;
    return buffer;
}
char* SetComboBoxPeckStep_Str_Ex_Default(char* buffer, uint32_t) {
    buffer[0] = 0;
    return buffer;
}

// Sorts the tools of the job into those with a changer slot and those without, and returns true
// when none lacks one. Both counters start again from 0 on each call.
bool EnumProjectToolsATC(int32_t& withSlot, int32_t& withoutSlot) {
    withSlot = 0;
    withoutSlot = 0;
    const auto count = [&](const MAIN_TOOL_TABLE_STRUCT& tool) {
        // Slots count from 1. If the changer hook is not set, each tool gets 0 and the result is
        // false.
        if (GetToolATC(&tool) >= 1)
            ++withSlot;
        else
            ++withoutSlot;
    };
    const auto& hooks = meridal::ProjectToolHooks();
    count(mtts_insulate_tool[0]);
    if (GTS.InsulateEnabled[1])
        count(mtts_insulate_tool[1]);
    count(mtts_cut_tool);
    if (Ask(hooks.stencilsCut))
        count(mtts_stencil_tool);
    if (Ask(hooks.isRuboutObjects)) {
        MAIN_TOOL_TABLE_STRUCT t{};
        for (int32_t i = 0; RuboutEntry(i, &t); ++i)
            count(t);
    }
    // Gathered while the rows are counted, because the spot drill is counted only when one of them
    // holds a drill bit.
    bool drillBit = false;
    for (int32_t i = 0; i < DrillRows(); ++i) {
        DRILL_TOOL_INFO row;
        if (!DrillRow(i, &row))
            break;
        count(row.tool);
        drillBit = drillBit || row.tool.Type == 0x20000;
    }
    if (fSpotDrillEnabled && drillBit)
        count(mtts_spotdrill_tool);
    if (fCutDrillHelperEnabled)
        count(mtts_cutdrillhelper_tool);
    return withoutSlot == 0;
}
