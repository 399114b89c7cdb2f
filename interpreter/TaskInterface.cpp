#include "interpreter/TaskInterface.h"

#include <algorithm>

#include "interpreter/Canon.h"

double TRAJ_MAX_VELOCITY = traj_max_vel;

namespace {

int axisActive[3] = {0, 0, 0};
int trajAxes = 0;
int trajMode = 1;
bool trajEnabled = false;
bool axisEnabled[3] = {false, false, false};
bool motionInitialised = false;
double trajMaxAcceleration = 0.0;

bool ValidAxis(int axis) {
    return axis >= 0 && axis < 3;
}

} // namespace

void emcInitGlobals() {
    for (double& v : AXIS_MAX_VELOCITY)
        v = 1.0;
}

int init_module() {
    return 0;
}

int emcIoInit() {
    return iniTool(nullptr);
}

int emcIoUpdate(EMC_IO_STAT* status) {
    if (status && status->status_word_1 != 0) // a command was numbered: done
        status->status_word_2 = 2;
    return 0;
}

int emcIoHalt() {
    return 0;
}

int emcAuxEstopOn() {
    return 0;
}

int emcAuxEstopOff() {
    return 0;
}

int iniAxis(int axis, const char*) {
    if (!ValidAxis(axis))
        return -1;
    emcAxisSetMaxVelocity(axis, axis_maxVelocity);
    emcAxisSetMaxAcceleration(axis, axis_maxAcceleration);
    return 0;
}

int iniTraj(const char*) {
    trajAxes = 3;
    emcTrajSetMaxVelocity(traj_max_vel);
    trajMaxAcceleration = traj_max_acc;
    return 0;
}

int emcAxisSetMaxVelocity(int axis, double velocity) {
    if (ValidAxis(axis))
        AXIS_MAX_VELOCITY[axis] = std::max(velocity, 0.0);
    return 0;
}

int emcAxisSetMaxAcceleration(int axis, double acceleration) {
    if (ValidAxis(axis))
        AXIS_MAX_ACCELERATION[axis] = std::max(acceleration, 0.0);
    return 0;
}

int emcAxisEnable(int axis) {
    if (ValidAxis(axis))
        axisEnabled[axis] = true;
    return 0;
}

int emcAxisDisable(int axis) {
    if (ValidAxis(axis))
        axisEnabled[axis] = false;
    return 0;
}

int emcTrajSetMaxVelocity(double velocity) {
    TRAJ_MAX_VELOCITY = std::max(velocity, 0.0);
    return 0;
}

int emcTrajSetMode(int mode) {
    if (mode < 1 || mode > 3)
        return -1;
    trajMode = mode;
    return 0;
}

int emcTrajEnable() {
    trajEnabled = true;
    return 0;
}

int emcTrajDisable() {
    trajEnabled = false;
    return 0;
}

int emcMotionInit() {
    int axes = 0;
    for (int axis = 0; axis < 3; ++axis) {
        axisActive[axis] = 1;
        if (iniAxis(axis, nullptr) == 0)
            ++axes;
    }
    if (axes == 0 || iniTraj(nullptr) != 0)
        return -1;
    motionInitialised = true;
    return 0;
}

int emcMotionUpdate(EMC_MOTION_STAT* status) {
    if (!status)
        return -1;
    EMC_TRAJ_STAT& traj = status->traj;
    traj.axes = trajAxes;
    traj.maxAcceleration = trajMaxAcceleration;
    traj.maxVelocity = TRAJ_MAX_VELOCITY;
    traj.mode = trajMode;
    traj.enabled = trajEnabled ? 1 : 0;
    traj.inpos = trajAxes > 0 ? 1 : 0;
    traj.status_word_2 = trajEnabled ? 1 : 2;
    status->status_word_2 = traj.status_word_2;
    return 0;
}

int emcMotionHalt() {
    for (int& active : axisActive)
        active = 0;
    trajEnabled = false;
    motionInitialised = false;
    return 0;
}
