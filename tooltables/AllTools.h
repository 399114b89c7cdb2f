#pragma once
// A save and restore of every tool setting around an operation that changes
// them for a while (the board's surface transformation): the job tools, the
// rubout tool table (up to 8 entries) and the drill tool table (every row;
// the save area grows with the table).
//
// Thread safety: main thread only, like every tool table.

#include <cstdint>
#include <vector>

#include "tooltables/ToolRecords.h"

inline constexpr int32_t kSavedMainTools = 13;
inline constexpr int32_t kSavedRuboutTools = 8;

extern MAIN_TOOL_TABLE_STRUCT mtts_global[kSavedMainTools];
extern int32_t n_mtts_global;
extern int32_t n_rtt_global;
extern int32_t n_dti_global;

// Copies every tool setting into the save area; false (the result carries no
// meaning).
bool PushAllTools();
// Restores them and empties the save area; false when nothing was saved.
bool PopAllTools();
