#pragma once
// Machine commands that a remote controller of the machine once ran on a
// thread of their own (go to a point, find a hole, autofocus). That remote
// interface does not exist here: the commands start nothing and report
// failure, so a caller falls back to its own way. Only the activity test and
// the position wait do real work.
//
// Thread safety: any thread.

#include <atomic>
#include <cstdint>

// Set while a threaded command runs; nothing sets it in this system.
extern std::atomic<bool> fThreadedCommandActive;

// Start nothing; false.
bool ThreadedGotoXYZ(int32_t x, int32_t y, int32_t z);
bool ThreadedFINDHOLE();
bool ExecuteThreadedCommand(int32_t command);
// The thread procedure of the commands above: empty.
void ExecuteThreadedCommandProc();
// A threaded command or a program runs.
bool IsThreadedCommandActive();
// Asks the main window for command 13 of message 3355; true.
bool ThreadedAUTOFOCUS();
// Waits until the machine reports position x, y (steps), 7,500 ticks of the
// 2 ms clock (15 s) pass, or a stop or emergency stop comes; true only when
// the position was reached.
bool WaitUntilPositionXY(int32_t x, int32_t y);
// Holes found by the camera for fiducial registration: none here.
int32_t GetNumberFiducialHoles();
