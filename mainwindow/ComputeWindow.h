#pragma once
// The main window's part of the idle loop that brackets long computations:
// whether the window's contents are enabled, and the handling of pending
// events while they are disabled. The computation logic reaches these through
// its hooks (toolpaths/MainCommands.h), installed by the program entry.
//
// Thread safety: main thread only, except where noted.

// True when the main window exists and its contents take input.
bool IsFormCNCEnabled();
// Handles pending events, user input excluded, until none is left; true when
// any was handled. False at once off the main thread, inside another pump or
// without a drawing surface. An event source that never runs dry (a zero
// timer) ends the pump after a quarter second, so the computation goes on.
bool IdleLoopPending();
// True on the main thread, outside another pump, while the main window is up
// and its contents are closed to input for a computation: a calculation that
// waits there for its workers may let the window's events run, since the user
// can start no other command meanwhile; the progress window's Stop button is
// the one control that still takes input. Any thread: elsewhere it only
// compares threads.
bool CalculationWindowWaitAllowed();
