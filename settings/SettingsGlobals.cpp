/*
 * Holds the settings values shared across the program, with the numbers they have until something
 * sets them, and names the contour direction.
 */
#include "settings/SettingsGlobals.h"

int32_t ModeUnits = 0;
double abs_max_feed_rate = 240.0;
double abs_max_plunge_rate = 240.0;
double abs_max_speed_rpm = 120000.0;
double Stencil_Tickness = 4.0;
int32_t fDisableResetVtoolPenetrationDepth = 0;
double Desk_Offset_X_Left = 0.0;
double Desk_Offset_X_Right = 0.0;
double Desk_Offset_Y_Top = 0.75;
double Desk_Offset_Y_Bottom = 0.75;
double Home_Position_X_in = 1.035;
double Home_Position_Y_in = 0.1;
int32_t ContourDirectionMode = 0;

const char* GetCuttingDirectionModeNameA() {
    switch (ContourDirectionMode) {
    case 1:
        return "Conventional";
    case 2:
        return "Climb";
    default:
        // Asking for the name can change the setting: 7 is stored back as 0, so later readers see
        // the default too.
        ContourDirectionMode = 0;
        return "Default";
    }
}
