#pragma once
// The main window's part of the idle loop that brackets long computations:
// whether the window's contents are enabled, and the handling of pending
// events while they are disabled. The computation logic reaches these through
// its hooks (toolpaths/MainCommands.h), installed by the program entry.
//
// Thread safety: main thread only.

// True when the main window exists and its contents take input.
bool IsFormCNCEnabled();
// Handles pending events, user input excluded, until none is left; true when
// any was handled. False at once off the main thread, inside another pump or
// without a drawing surface. An event source that never runs dry (a zero
// timer) ends the pump after a quarter second, so the computation goes on.
bool IdleLoopPending();
