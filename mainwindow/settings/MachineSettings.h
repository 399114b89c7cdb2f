#pragma once
// The machine settings that the G-code side reads: the motion model of the
// controller and the two display switches. Held here, with their defaults,
// until the settings loader of the main window fills them from the settings
// file. Plain values: no Qt, no locking (written at start-up and from the
// settings dialog on the user-interface thread only).

#include <cstdint>

extern int32_t CNC_MaxSPS;         // rapid rate, steps per second
extern int32_t CNC_StartVel;       // start velocity, steps per second
extern int32_t CNC_Accel;          // acceleration, steps per second squared
extern int32_t CNC_AScale;         // divisor of CNC_Accel
extern int32_t MachineResolution;  // steps per inch ("MachineResolution[DPI]")
extern bool fShowGCodeRunTimeInfo; // "RunTimeInfo"
extern bool fDepthLimiter;         // "DepthLimiter"

// Whether the machine has a depth limiter.
bool IsDepthLimiter();
