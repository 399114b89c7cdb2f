#pragma once
// The board job settings: machining parameters of the five board jobs (0
// route, 1 drill, 2 cut, 3 rubout, 4 stencil) and the global rapid height. The
// block lives in the settings file and in configuration profiles (".mpf"); the
// colour map can be kept in colour profiles (".cpf"). Lengths are inches,
// rates inches per minute, speeds rpm.
//
// Thread safety: main thread only; the generators read the arrays while no
// dialog changes them.

#include "settings/SettingsGlobals.h"
#include <cstdint>

inline constexpr int kBoardJobs = 5;
extern const char* szPCBCNCSection[kBoardJobs + 1]; // "PCBRoute" .. "PCBStencil", null

extern double cnc_RouteDepth[8];       // inches
extern double cnc_RapidHeight[8];      // inches
extern double cnc_PenetrationDepth[8]; // inches
extern double cnc_SpindleRPM[8];       // rpm
extern double cnc_SpindleDrillRPM[8];  // rpm, entry 1 used
extern double cnc_FeedRate[8];         // inch/min
extern double cnc_PlungeRate[8];       // inch/min
extern const double def_cnc_RouteDepth[8];
extern const double def_cnc_RapidHeight[8];
extern const double def_cnc_PenetrationDepth[8];
extern const double def_cnc_SpindleRPM[8];
extern const double def_cnc_SpindleDrillRPM[8];
extern const double def_cnc_FeedRate[8];
extern const double def_cnc_PlungeRate[8];

extern int32_t cnc_PeckRoute, cnc_PeckDrill, cnc_PeckStencil;
extern bool cnc_PeckCut, cnc_PeckRubout;
extern double cnc_PeckRouteStep, cnc_PeckDrillStep, cnc_PeckCutStep, cnc_PeckRuboutStep,
    cnc_PeckStencilStep;           // inches
extern double cnc_Drill_DWELL;     // seconds, 0..5
extern int32_t HomeZ_position;     // machine steps; the global rapid height
// Stencil_Tickness and the abs_max_* rates live with the other settings values.

extern char szCurrentColorProfile[64]; // "Default.cpf"

// The block from the settings file, from a profile file, or one job of it.
void ReadPCBCNCSettings();
void ReadPCBCNCSettings(const char* file);
void ReadPCBCNCSettings(const char* file, int job);
// The block into the settings file, into a profile file, or one job of it.
void SavePCBCNCSettings();
void SavePCBCNCSettings(const char* file);
void SavePCBCNCSettings(const char* file, int job);

// The built-in job settings (the global rapid height kept); the profile name
// back to "Default.mpf".
void SetDefaultConfig();

// The settings dialog's saves, without the dialog: the block into the profile
// named by the combo text (".mpf" put on, made a valid file name; true when the
// file exists afterwards, and it becomes the current profile); the colour map
// into the colour profile named by the text (true when written).
bool SaveCurrentConfigProfile(const char* comboText);
bool SaveColorMapProfile(const char* comboText);

namespace meridal {
// The machine's steps per inch for the rapid height ("MachineResolution[DPI]").
double MachineResolution();
} // namespace meridal
