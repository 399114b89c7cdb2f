#pragma once
// The counted busy cursor and the small message pumps of long operations on
// the main thread. Nested operations each say busy and done; only the last
// done shows the arrow again. A pump never runs inside another pump.
//
// Thread safety: main thread only; the level and the re-entry flag are not
// locked.

#include <cstdint>

extern int32_t iCursorWAIT;  // busy level, 0 when idle
extern uint8_t fIdleLoop_Ex; // set while a pump handles messages

// Raises the level and shows the busy cursor; the new level.
int32_t CursorWAIT();
// Lowers the level (never below 0); at 0 the arrow again. The new level.
int32_t CursorARROW();
// Shows the cursor of the current level again; the level.
int32_t CursorUpdate();
// True while the busy cursor is shown.
bool IsCursorWAITShown();

namespace meridal {
// What puts the busy cursor on the screen and takes it off: installed with
// the desktop's services (InstallDesktopServices, in the foundation's GUI
// library), so that the window-free libraries count busy levels without Qt
// GUI. Null (the default): the level is kept and nothing is drawn.
void SetWaitCursorDisplay(void (*display)(bool wait));
} // namespace meridal

// Handles the pending messages once; false at once inside another pump or
// when nothing was pending. The filter is not used (all windows of the thread).
bool IdleLoop_Ex(void* filter);
// Pumps until nothing is pending (false) or the time has run out after a
// handled message (true); false at once inside another pump.
bool IdleLoop_Ex3(void* filter, uint32_t ms);
// Lets the application handle everything pending; false.
bool IdleLoop_Ex2();
