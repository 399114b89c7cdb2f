#pragma once
// The ordering rule of an eight-slot tool set (insulation tools, the rubout
// set): enabled slots first, each group by ascending diameter, and a tool
// less than 1 mil wider than its enabled neighbour switched off.
//
// Thread safety: pure on the given set.

#include "tooltables/ToolRecords.h"

namespace meridal {
// Orders the eight slots in place by the key (enabled 0, else 1e9) +
// floor(diameter x 100000 + 0.5) + former slot, equal keys in slot order,
// every slot kept; then switches off the second slot of the first enabled
// pair less than 0.000999999999 inch apart and orders again, until no such
// pair is left. Broken diameters (NaN, negative, huge) sort as 0.
void SortToolSlots(MAIN_TOOL_TABLE_STRUCT_EX* set);
} // namespace meridal
