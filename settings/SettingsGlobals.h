#pragma once
// Settings values of the main window that the tool tables and tool-path jobs
// read. The settings reader sets them at start-up and the settings dialog
// changes them; until then they hold their initial values.
//
// Thread safety: written on the main thread while no job runs; read anywhere.

#include <cstdint>

extern int32_t ModeUnits;          // 1 millimetres (and mm/s), else inches, mil and in/min
extern double abs_max_feed_rate;   // inch/min, 240 until the machine settings set it
extern double abs_max_plunge_rate; // inch/min, 240
extern double abs_max_speed_rpm;   // rpm, 120000
extern double Stencil_Tickness;    // stencil foil thickness, mil, 4.0
extern int32_t fDisableResetVtoolPenetrationDepth; // > 0 around loads and imports
extern double Desk_Offset_X_Left;                  // desk margins, inches
extern double Desk_Offset_X_Right;
extern double Desk_Offset_Y_Top;    // inches, 0.75
extern double Desk_Offset_Y_Bottom; // inches, 0.75
extern double Home_Position_X_in;   // machine home position, inches
extern double Home_Position_Y_in;
// Contour cutting direction ("CDM"): 0 default, 1 conventional, 2 climb.
extern int32_t ContourDirectionMode;
// "Default", "Conventional" or "Climb"; any other value is reset to 0 first.
const char* GetCuttingDirectionModeNameA();
