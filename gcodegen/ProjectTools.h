#pragma once
// The read side of the project tools: the tool behind a project tool id (see
// gcodegen/ToolIdRecord.h for the ids). The program files read the ToolIDs
// that the user gave the project's tools through it.
//
// Thread safety: main thread only.

#include <cstdint>
#include <functional>

#include "tooltables/ToolRecords.h"

namespace meridal {
// The rubout tool table, installed by its owner; empty: there is none.
// Entry copies the tool part of entry i; false beyond the table's end.
struct RUBOUT_TABLE_HOOKS {
    std::function<bool(int32_t i, MAIN_TOOL_TABLE_STRUCT* tool)> entry;
};
RUBOUT_TABLE_HOOKS& RuboutTableHooks();
} // namespace meridal

// The changer slot of a tool; this system drives no tool changer: 0.
int32_t GetToolATC(const MAIN_TOOL_TABLE_STRUCT* tool);

// Copies the tool behind id into tool, its changer slot into slot and its
// kind (0 insulation, 1 drill, 2 cut, 3 rubout, 4 stencil; -1 none) into
// kind (may be null). The copy's TypeID is id in every case. False when id
// names no tool (nothing copied then).
bool GetToolProperties(uint32_t id, MAIN_TOOL_TABLE_STRUCT* tool, int32_t& slot, int32_t* kind);
