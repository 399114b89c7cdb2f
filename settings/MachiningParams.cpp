/*
 * Answers the per-mode machining values, such as rates, depths and spindle speed, from one hook
 * table held for the whole program. Each getter tests just its own hook, so a partly filled table
 * mixes hook answers with the defaults here. A hook gets the mode as the caller passed it; on the
 * default path Entry first turns it into an index from 0 to 4.
 */
#include "settings/MachiningParams.h"

#include <algorithm>

#include "settings/SettingsGlobals.h"

const double def_RouteDepth[5] = {0.1, 0.1, 0.1, 0.1, 0.1};
const double def_PenetrationDepth[5] = {0.003, 0.08, 0.08, 0.003, 0.01};
const double def_RapidHeight[5] = {0.15, 0.15, 0.15, 0.15, 0.15};
const double def_SpindleRPM[5] = {60000, 60000, 60000, 60000, 30000};
const double def_SpindleDrillRPM[5] = {60000, 60000, 60000, 60000, 60000};
const double def_FeedRate[5] = {15, 15, 7.5, 15, 7.5};
const double def_PlungeRate[5] = {40, 40, 20, 40, 20};

namespace {

int32_t standInMode = -1;

// A negative mode is looked up once and then checked again, because the current mode may itself be
// -1. Entry(-1) before any mode is set therefore gives 0, and so does Entry(7).
int32_t Entry(int32_t mode) {
    if (mode < 0)
        mode = meridal::GetCurrentGcodeMode();
    return (mode >= 0 && mode <= 4) ? mode : 0;
}

} // namespace

namespace meridal {

GCODE_PARAMS_HOOKS& GcodeParamsHooks() {
    static GCODE_PARAMS_HOOKS hooks;
    return hooks;
}

int32_t GetCurrentGcodeMode() {
    const auto& h = GcodeParamsHooks();
    return h.GetCurrentMode ? h.GetCurrentMode() : standInMode;
}

void SetCurrentGcodeMode(int32_t mode) {
    // The two mode hooks are tested separately, so install them as a pair. With just one of them,
    // a mode set here would not be the one read back.
    const auto& h = GcodeParamsHooks();
    if (h.SetCurrentMode)
        h.SetCurrentMode(mode);
    else
        standInMode = mode;
}

double GcodeFeedRate(int32_t mode) {
    const auto& h = GcodeParamsHooks();
    if (h.FeedRate)
        return h.FeedRate(mode);
    const int32_t e = Entry(mode);
    return def_FeedRate[e == 1 ? 2 : e]; // drilling feeds at the cut rate
}

double GcodePlungeRate(int32_t mode) {
    const auto& h = GcodeParamsHooks();
    return h.PlungeRate ? h.PlungeRate(mode) : def_PlungeRate[Entry(mode)];
}

double GcodeSpindleRPM(int32_t mode) {
    const auto& h = GcodeParamsHooks();
    if (h.SpindleRPM)
        return h.SpindleRPM(mode);
    // The limit applies on this path alone: 60000 with a maximum of 24000 gives 24000, while a
    // hook's answer is returned as it comes.
    const int32_t e = Entry(mode);
    const double rpm = e == 1 ? def_SpindleDrillRPM[1] : def_SpindleRPM[e];
    return std::min(rpm, abs_max_speed_rpm);
}

double GcodePeckStep(int32_t mode) {
    const auto& h = GcodeParamsHooks();
    return h.PeckStep ? h.PeckStep(mode) : 0.0;
}

double GcodePenetrationDepth(int32_t mode) {
    const auto& h = GcodeParamsHooks();
    return h.PenetrationDepth ? h.PenetrationDepth(mode) : def_PenetrationDepth[Entry(mode)];
}

double GcodePenetrationDepthFull(int32_t mode) {
    const auto& h = GcodeParamsHooks();
    return h.PenetrationDepthFull ? h.PenetrationDepthFull(mode)
                                  : def_PenetrationDepth[Entry(mode)];
}

double GcodePenetrationDepthEntry(int32_t kind) {
    const auto& h = GcodeParamsHooks();
    if (h.PenetrationDepthEntry)
        return h.PenetrationDepthEntry(kind);
    // The "other" kind has no default of its own; it reads as insulation.
    return (kind >= 0 && kind <= 4) ? def_PenetrationDepth[kind] : def_PenetrationDepth[0];
}

} // namespace meridal
