/*
 * Turns a project tool id into that tool's record. The upper sixteen bits pick the group and the
 * lower sixteen the entry in it, so 0x80002 is entry 2 of the rubout group. Single tools and the
 * insulation slots come from globals, drills from ArrayDrillToolTable, and rubout tools through
 * the hook in RuboutTableHooks: until its owner installs one, rubout ids find nothing.
 */
#include "gcodegen/ProjectTools.h"

#include "foundation/Tarray.h"
#include "mainwindow/settings/DrillToolTableGlobal.h"
#include "project/JobTools.h"

namespace meridal {
RUBOUT_TABLE_HOOKS& RuboutTableHooks() {
    static RUBOUT_TABLE_HOOKS hooks;
    return hooks;
}
} // namespace meridal

int32_t GetToolATC(const MAIN_TOOL_TABLE_STRUCT*) {
    return 0;
}

bool GetToolProperties(uint32_t id, MAIN_TOOL_TABLE_STRUCT* tool, int32_t& slot, int32_t* kind) {
    if (kind)
        *kind = -1;
    const uint32_t group = id & 0xFFFF0000u;
    // The mask keeps index within 0 to 65535, so the cases below need only test the upper bound.
    const int32_t index = static_cast<int32_t>(id & 0xFFFFu);
    MAIN_TOOL_TABLE_STRUCT found{};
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
                // A drill row whose tool has no diameter of its own lends it the row's.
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
    // Only TypeID is written on failure; kind already holds -1 from the top.
    if (k < 0) {
        slot = 0;
        if (tool)
            tool->TypeID = static_cast<int32_t>(id);
        return false;
    }
    found.TypeID = static_cast<int32_t>(id);
    if (tool)
        *tool = found;
    slot = GetToolATC(&found);
    if (kind)
        *kind = k;
    return true;
}
