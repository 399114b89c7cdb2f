#pragma once
// Whether the main window may close: an unsaved project is offered for saving,
// a running machine is stopped first. In CNC mode a close never closes: it
// stops a running program when the user agrees and leaves CNC mode; a later
// close from design mode closes.
//
// Thread safety: main thread only.

#include <cstdint>

extern int32_t Idle_Loop_Counter; // above 0 while a long operation runs

namespace meridal {
// The close query; reads and clears the forced-close flag of the message map.
bool FormCloseQuery();
// How long the close waits for the program thread to end (ms).
inline constexpr uint32_t kProgramThreadJoinMs = 2000;
} // namespace meridal
