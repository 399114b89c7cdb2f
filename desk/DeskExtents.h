#pragma once
// The desk's extents: the margins the desk picture keeps around the usable
// area of the machine table, and the usable width, height and Z travel that
// placement, centring, import and the simulator ask for.
//
// Thread safety: main thread only.

// Extensions and margins, inches.
extern double Desk_Extra_Width;   // "ExtendedDesk[in]", 0..50
extern double Desk_Extra_Height2; // "ExtendedDeskY[in]", 0..20
extern double Desk_Extra_Height;  // "ExtendedDeskHeight[in]", extra bottom margin
// The margins Desk_Offset_X_Left (Desk_Extra_Width + 1.5), Desk_Offset_X_Right
// (Desk_Extra_Width + 0.5), Desk_Offset_Y_Top (0.75, or 1.95 with the
// tool-changer layout) and Desk_Offset_Y_Bottom (Desk_Extra_Height + 0.75)
// are settings values (settings/SettingsGlobals.h).
#include "settings/SettingsGlobals.h"
// The tool-changer desk layout; nothing in this build switches it on.
extern bool fATCDeskLayout;

// Reads the three extension keys from the default section of the settings
// file (current values as defaults) and recomputes the margins.
void Read_Desk_Offset();
// Top margin by the desk layout; true when the tool-changer layout is on.
bool Update_Desk_Offset_Y_Top();
double Get_ATC_Offset_Y();         // inches
double Get_Center_Line_Offset_Y(); // inches
// Z travel, inches. The usable width and height are GetDeskWidth and
// GetDeskHeight of settings/MachineSettings.h.
double GetDeskZ();

namespace meridal {
// Copies these values into the desk margins record.
void InstallDeskExtentHooks();
} // namespace meridal
