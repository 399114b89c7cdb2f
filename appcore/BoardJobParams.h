#pragma once
// The getters of the per-mode machining tables (cnc_* in
// appcore/BoardJobSettings.h) that every writer uses. They read nothing but
// those tables, the settings values and Current_Gcode_Mode, so they sit beside
// the tables where the tool dialogs reach them as well as the writers.
//
// A mode argument that is negative means Current_Gcode_Mode; a mode outside
// 0..4 reads entry 0 (route). A value argument greater than 0 (a tool's own
// feed or speed) beats the table. Pecking is on for a mode when its on/off
// value is not 0 and its step is at least 0.000099 inches.
//
// Thread safety: the tables are written on the main thread while no program
// is written; the getters may be called from the writer and the program
// thread.

#include <cstdint>

extern double cnc_Peck_RouteDepth; // inches: depth of the pass being written
// Set by the job commands around each program and layer.
extern int32_t Current_Gcode_Mode; // 0 route, 1 drill, 2 cut, 3 rubout, 4 stencil; -1 none

double Get_RouteDepth(int mode);                  // inches
void Set_RouteDepth(int mode, double value);      // inches
double Get_PenetrationDepth(int mode);            // inches
double Get_PenetrationDepth_FullNotPeck(int mode); // inches
void set_cnc_Peck_RouteDepth(int mode);
double Get_SpindleRPM(double value);              // rpm
double Get_SpindleRPM(int mode);                  // rpm, limited to abs_max_speed_rpm
double Get_SpindleRPM_Ex(int mode);               // rpm, not limited
double Get_SpindleDrillRPM(double value);         // rpm
double Get_SpindleDrillRPM(int mode);             // rpm
double Get_FeedRate(double value, int mode);      // inch/min
double Get_FeedRate(int mode);                    // inch/min
double Get_FeedRate(double value);                // inch/min
double Get_PlungeRate(double value);              // inch/min
double Get_PlungeRate(int mode);                  // inch/min
double Get_RapidHeight(int mode);                 // inches
bool Get_PeckRoute();
bool Get_PeckCut();
bool Get_PeckRubout();
int32_t Get_PeckDrill();
int32_t Get_PeckStencil();
double Get_PeckRouteStep();
double Get_PeckDrillStep();
double Get_PeckCutStep();
double Get_PeckRuboutStep();
double Get_PeckStencilStep();
double Get_PeckStep(int mode);                    // inches; 0 with the mode's switch off
double Get_PeckStep(double value);                // inches
double Get_PeckStep(double value, int mode);      // inches
double Get_Drill_DWELL();                         // seconds
void UpdateDefaultConfigSpindleRPM();

namespace meridal {
// True when pecking is on for the mode (drill included).
bool IsPeckOn(int mode);
} // namespace meridal
