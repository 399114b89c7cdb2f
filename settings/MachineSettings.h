#pragma once
// The machine settings that the G-code side reads: the motion model of the
// controller and the two display switches. Held here, with their defaults,
// until the settings loader of the main window fills them from the settings
// file. Plain values: no Qt, no locking (written at start-up and from the
// settings dialog on the user-interface thread only).

#include <atomic>
#include <cstdint>

extern int32_t CNC_MaxSPS;         // rapid rate, steps per second
extern int32_t CNC_StartVel;       // start velocity, steps per second
extern int32_t CNC_Accel;          // acceleration, steps per second squared
extern int32_t CNC_AScale;         // divisor of CNC_Accel
extern int32_t MachineResolution;  // steps per inch ("MachineResolution[DPI]")
extern bool fShowGCodeRunTimeInfo; // "RunTimeInfo"
extern bool fDepthLimiter;         // "DepthLimiter"

// The machine side: controller outputs, spindle range, checks, jog and homing
// speeds (steps per second unless said). Defaults are the built-in values the
// settings file falls back to.
extern int32_t Port;                  // controller port number ("COM")
extern int32_t ThreadSleepMS;         // ms, dwell steps; waits where nothing can wake them
extern double CNCMachine_min_RPM;     // rpm at the lowest spindle PWM
extern double CNCMachine_max_RPM;     // rpm at the top spindle PWM
extern double CNCMachine_min_PWM;     // PWM byte at the lowest speed
extern double CNCMachine_max_PWM;     // PWM byte at the top speed
extern int32_t Inverted_Step_Pulse;   // step pulse polarity ("InvertStepPulse")
extern bool fCheckLimitHit;           // "CheckLS"
extern bool fCheckSpindleFail;        // "CheckSF"
extern int32_t dwSpindleFailDelayMS;  // ms, "SF[ms]"
extern int32_t Jog_RateSPS;           // "JogRateSPS"
extern int32_t Find_Home_Fast_SpeedSPS;   // homing traverse, not kept in the file
extern int32_t Find_Home_Slow_SpeedSPS;   // "home_xy[sps]"
extern int32_t Find_Home_Slow_SpeedSPS_Z; // "home_z[sps]"
extern int32_t Find_Home_Rapid_SpeedSPS;  // moves to the home offsets and to safe Z
extern double Home_Position_Z_in;     // inches from the Z switch to the Z origin
// Usable desk size in inches as the settings file gives it ("DeskWidth[in]",
// "DeskHeight[in]"); the machine's travel limits follow it.
extern double DeskWidth_in;
extern double DeskHeight_in;
double GetDeskWidth();
double GetDeskHeight();
// Non-zero while the main window shows the machine layout. Written on the
// user-interface thread, read by the simulator thread.
extern std::atomic<int32_t> fModeNC;

// End of a program run and tool change.
extern bool fDoNotResetDC4080;      // "DNRT": no moves at the end of a program
extern bool fGotoParkPositionAtEnd; // "GPPAE": end moves go to the park point
extern double ParkLimitOffset;      // inches, park offset ("ParkOffset[in]", then 0)
extern bool fSlowVacuum;            // "SlowVacuum": vacuum on before the restart dwell
extern bool cnc_SpindleCW;          // "SpindleCW": the spindle turns clockwise (M03)

// Whether the machine has a depth limiter.
bool IsDepthLimiter();
