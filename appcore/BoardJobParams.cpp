/*
 * Gives the program writers their depths, speeds, feeds and pecking values for a machining mode.
 * Most getters first turn the mode argument into a table index with Mode, and the depth getters
 * then ask IsPeckOn whether the table or the depth of the current pass applies. That pass depth
 * and Current_Gcode_Mode are shared state, so both must be set before a getter that relies on them
 * is called.
 */
#include "appcore/BoardJobParams.h"

#include <algorithm>

#include "appcore/BoardJobSettings.h"
#include "settings/SettingsGlobals.h"

double cnc_Peck_RouteDepth = 0.0;
int32_t Current_Gcode_Mode = -1;

namespace {

// Just under 0.0001, the smallest step ReadJob stores, so a step at that limit still counts as on,
// while the 0 left by ClearPeck counts as off.
constexpr double kPeckStepOn = 0.000099; // inches

// With Current_Gcode_Mode at 2, Mode(-1) gives 2; with it at -1, or for a mode of 7, the result is
// 0. The result is a valid table index.
int Mode(int mode) {
    if (mode < 0)
        mode = Current_Gcode_Mode;
    return (mode >= 0 && mode <= 4) ? mode : 0;
}

// The on/off value and the step of the mode's pecking.
void PeckOf(int mode, int32_t& onOff, double& step) {
    switch (mode) {
    case 1:
        onOff = cnc_PeckDrill;
        step = cnc_PeckDrillStep;
        break;
    case 2:
        onOff = cnc_PeckCut ? 1 : 0;
        step = cnc_PeckCutStep;
        break;
    case 3:
        onOff = cnc_PeckRubout ? 1 : 0;
        step = cnc_PeckRuboutStep;
        break;
    case 4:
        onOff = cnc_PeckStencil;
        step = cnc_PeckStencilStep;
        break;
    default:
        onOff = cnc_PeckRoute;
        step = cnc_PeckRouteStep;
        break;
    }
}

// Drilling takes its speed from the drill table's entry 1, the same place ReadJob fills. Expects
// an index already passed through Mode.
double TableSpeed(int e) { return e == 1 ? cnc_SpindleDrillRPM[1] : cnc_SpindleRPM[e]; }

} // namespace

namespace meridal {

bool IsPeckOn(int mode) {
    int32_t onOff = 0;
    double step = 0;
    PeckOf(Mode(mode), onOff, step);
    return onOff != 0 && step >= kPeckStepOn;
}

} // namespace meridal

double Get_RouteDepth(int mode) {
    const int e = Mode(mode);
    return (e != 1 && meridal::IsPeckOn(e)) ? cnc_Peck_RouteDepth : cnc_RouteDepth[e];
}

// Tests the same condition as Get_RouteDepth, so a depth set here is the one read back while the
// pecking settings stay the same.
void Set_RouteDepth(int mode, double value) {
    const int e = Mode(mode);
    if (e != 1 && meridal::IsPeckOn(e))
        cnc_Peck_RouteDepth = value;
    else
        cnc_RouteDepth[e] = value;
}

double Get_PenetrationDepth(int mode) {
    const int e = Mode(mode);
    return (e != 1 && meridal::IsPeckOn(e)) ? cnc_Peck_RouteDepth : cnc_PenetrationDepth[e];
}

double Get_PenetrationDepth_FullNotPeck(int mode) { return cnc_PenetrationDepth[Mode(mode)]; }

// Loads the full penetration depth as the pass depth. A negative mode is not replaced by the
// current one here: it leaves the value as it was.
void set_cnc_Peck_RouteDepth(int mode) {
    if (mode >= 0 && mode <= 4)
        cnc_Peck_RouteDepth = cnc_PenetrationDepth[mode];
}

// The argument's type picks the overload: 0.0 means no tool speed, while an int 0 means the route
// mode.
double Get_SpindleRPM(double value) {
    if (value > 0)
        return value;
    return std::min(TableSpeed(Mode(-1)), abs_max_speed_rpm);
}

double Get_SpindleRPM(int mode) { return std::min(TableSpeed(Mode(mode)), abs_max_speed_rpm); }

double Get_SpindleRPM_Ex(int mode) { return TableSpeed(Mode(mode)); }

double Get_SpindleDrillRPM(double value) {
    return value > 0 ? value : cnc_SpindleDrillRPM[Mode(-1)];
}

double Get_SpindleDrillRPM(int mode) { return cnc_SpindleDrillRPM[Mode(mode)]; }

double Get_FeedRate(double value, int mode) {
    if (value > 0)
        return value;
    const int e = Mode(mode);
    return cnc_FeedRate[e == 1 ? 2 : e]; // drilling moves at the cut feed
}

double Get_FeedRate(int mode) { return Get_FeedRate(0.0, mode); }

double Get_FeedRate(double value) { return Get_FeedRate(value, -1); }

double Get_PlungeRate(double value) { return value > 0 ? value : cnc_PlungeRate[Mode(-1)]; }

double Get_PlungeRate(int mode) { return cnc_PlungeRate[Mode(mode)]; }

double Get_RapidHeight(int mode) { return cnc_RapidHeight[Mode(mode)]; }

bool Get_PeckRoute() { return meridal::IsPeckOn(0); }
bool Get_PeckCut() { return meridal::IsPeckOn(2); }
bool Get_PeckRubout() { return meridal::IsPeckOn(3); }
int32_t Get_PeckDrill() { return meridal::IsPeckOn(1) ? cnc_PeckDrill : 0; }
int32_t Get_PeckStencil() { return meridal::IsPeckOn(4) ? cnc_PeckStencil : 0; }
double Get_PeckRouteStep() { return cnc_PeckRouteStep; }
double Get_PeckDrillStep() { return cnc_PeckDrillStep; }
double Get_PeckCutStep() { return cnc_PeckCutStep; }
double Get_PeckRuboutStep() { return cnc_PeckRuboutStep; }
double Get_PeckStencilStep() { return cnc_PeckStencilStep; }

double Get_PeckStep(int mode) {
    if (mode < 0)
        mode = Current_Gcode_Mode;
    // Unlike the getters that use Mode, an unusable mode gives 0 here and not the route's step.
    if (mode < 0 || mode > 4)
        return 0;
    int32_t onOff = 0;
    double step = 0;
    PeckOf(mode, onOff, step);
    return onOff != 0 ? step : 0;
}

double Get_PeckStep(double value, int mode) {
    // A value of 0.03 is used as it is, -1 turns pecking off, and 0 falls through to the mode's
    // own step.
    if (value >= 0.0001)
        return value;
    if (value <= -0.00001)
        return 0;
    return Get_PeckStep(mode);
}

double Get_PeckStep(double value) { return Get_PeckStep(value, -1); }

double Get_Drill_DWELL() { return cnc_Drill_DWELL; }

void UpdateDefaultConfigSpindleRPM() {}
