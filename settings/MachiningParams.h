#pragma once
// The per-mode machining defaults and the getters that the tool tables read.
//
// The current per-mode tables, the peck settings and Current_Gcode_Mode live
// in appcore/ (BoardJobSettings.h, BoardJobParams.h), which links this
// library; the libraries that see only the settings reach them through one
// hook table that the G-code writer installs. Until it does, every getter
// answers from the def_ tables here (pecking off, mode -1).
//
// Modes: 0 route (insulation), 1 drill, 2 cut, 3 rubout, 4 stencil; a
// negative mode means the current mode; any other value reads entry 0.
//
// Thread safety: the hook table is set on the main thread at start-up; the
// getters may be called from any thread afterwards.

#include <cstdint>

extern const double def_RouteDepth[5];       // inches
extern const double def_PenetrationDepth[5]; // inches
extern const double def_RapidHeight[5];      // inches
extern const double def_SpindleRPM[5];       // rpm
extern const double def_SpindleDrillRPM[5];  // rpm
extern const double def_FeedRate[5];         // inch/min
extern const double def_PlungeRate[5];       // inch/min

// The writer's getters. An empty entry answers from the def_ tables.
struct GCODE_PARAMS_HOOKS {
    int32_t (*GetCurrentMode)() = nullptr;
    void (*SetCurrentMode)(int32_t mode) = nullptr;
    double (*FeedRate)(int32_t mode) = nullptr;             // inch/min
    double (*PlungeRate)(int32_t mode) = nullptr;           // inch/min
    double (*SpindleRPM)(int32_t mode) = nullptr;           // rpm, limited to the machine's maximum
    double (*PeckStep)(int32_t mode) = nullptr;             // inches; 0 with pecking off
    double (*PenetrationDepth)(int32_t mode) = nullptr;     // inches; the pass depth while pecking
    double (*PenetrationDepthFull)(int32_t mode) = nullptr; // inches; ignoring pecking
    // The configured depth of job kind 0..5 (5 "other"), inches.
    double (*PenetrationDepthEntry)(int32_t kind) = nullptr;
};

namespace meridal {

GCODE_PARAMS_HOOKS& GcodeParamsHooks();

// Current_Gcode_Mode as the writer keeps it (-1 before the first program).
int32_t GetCurrentGcodeMode();
void SetCurrentGcodeMode(int32_t mode);

double GcodeFeedRate(int32_t mode);
double GcodePlungeRate(int32_t mode);
double GcodeSpindleRPM(int32_t mode);
double GcodePeckStep(int32_t mode);
double GcodePenetrationDepth(int32_t mode);
double GcodePenetrationDepthFull(int32_t mode);
double GcodePenetrationDepthEntry(int32_t kind);

} // namespace meridal
