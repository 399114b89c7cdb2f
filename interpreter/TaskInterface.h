#pragma once
// The task side of the interpreter stack: I/O, axis, trajectory and motion
// operations. The I/O operations only stand for their messages; the axis and
// trajectory operations write the motion controller's command record and run
// its handler at once. Nothing here moves a machine.
//
// Axis numbers outside 0..2 are ignored (result 0) unless stated.
// Threads: the driver's caller only (one interpretation at a time).

#include <cstdint>

#include "interpreter/EmcStatus.h"
#include "interpreter/MotionController.h"

extern double TRAJ_MAX_VELOCITY;

// I/O side.
int emcIoInit();
int emcIoUpdate(EMC_IO_STAT* status);
int emcSpindleOn(double speed);
int emcIoHalt();
int emcIoAbort();
int emcIoSetDebug(int level);
int emcAuxEstopOn();
int emcAuxEstopOff();
int emcSpindleAbort();
int emcSpindleOff();
int emcSpindleBrakeRelease();
int emcSpindleBrakeEngage();
int emcSpindleIncrease();
int emcSpindleDecrease();
int emcSpindleConstant();
int emcCoolantMistOn();
int emcCoolantMistOff();
int emcCoolantFloodOn();
int emcCoolantFloodOff();
int emcLubeInit();
int emcLubeHalt();
int emcLubeAbort();
int emcLubeOn();
int emcLubeOff();
int emcToolPrepare(int tool);
int emcToolLoad();
int emcToolUnload();
int emcToolLoadToolTable(const char* file);
int emcToolSetOffset(int tool, double length, double diameter);

// Fixed configuration of one axis (0..2; -1 for any other, touching nothing)
// and of the trajectory; the file name is not read.
int iniAxis(int axis, const char* fileName);
int iniTraj(const char* fileName);

// Axis operations.
int emcAxisSetAxis(int axis, uint8_t type);
int emcAxisSetUnits(int axis, double units);
int emcAxisSetBacklash(int axis, double backlash);
int emcAxisSetMinPositionLimit(int axis, double limit);
int emcAxisSetMaxPositionLimit(int axis, double limit);
int emcAxisSetMinFerror(int axis, double value);
int emcAxisSetFerror(int axis, double value);
int emcAxisSetHomingParams(int axis, double home, double offset, double searchVelocity,
                           double latchVelocity, int flagA, int flagB);
int emcAxisSetMaxVelocity(int axis, double velocity);
int emcAxisSetMaxAcceleration(int axis, double acceleration);
int emcAxisAbort(int axis);
int emcAxisActivate(int axis);
int emcAxisDeactivate(int axis);
int emcAxisEnable(int axis);
int emcAxisDisable(int axis);
int emcAxisOverrideLimits(int axis);
int emcAxisHome(int axis);
int emcAxisJog(int axis, double velocity);
int emcAxisIncrJog(int axis, double increment, double velocity);
int emcAxisAbsJog(int axis, double position, double velocity);
int emcAxisInit(int axis);
int emcAxisHalt(int axis);
int emcAxisLoadComp(int axis, const char* file);
int emcAxisAlter(int axis, double value);

// Trajectory operations.
int emcTrajSetAxes(int axes);
int emcTrajSetUnits(double linear, double angular);
int emcTrajSetMode(int mode);
int emcTrajSetVelocity(double velocity, double maxVelocity);
int emcTrajSetMaxVelocity(double velocity);
int emcTrajSetAcceleration(double acceleration);
int emcTrajSetMaxAcceleration(double acceleration);
int emcTrajSetHome(_EmcPose home);
int emcTrajSetTeleopVector(_EmcPose velocity);
int emcTrajSetTermCond(int condition, double tolerance);
int emcTrajSetSpindleSync(double unitsPerRev);
int emcTrajEnable();
int emcTrajDisable();
int emcTrajAbort();
int emcTrajPause();
int emcTrajResume();
int emcTrajStep();
int emcTrajLinearMove(_EmcPose end, int kind);
int emcTrajCircularMove(_EmcPose end, PmCartesian center, PmCartesian normal, int turn, int kind);
int emcTrajProbe(_EmcPose pose);
int emcTrajClearProbeTrippedFlag();
int emcTrajSetMotionId(int id);
int emcTrajInit();
int emcTrajHalt();
int emcTrajDelay(double seconds);
int emcTrajSetScale(double scale);

// Motion operations.
int emcMotionInit();
int emcMotionHalt();
int emcMotionAbort();
int emcMotionSetDout(uint8_t index, uint8_t start, uint8_t end, uint8_t now);
int emcMotionSetAout(uint8_t index, double start, double end, uint8_t now);
int emcMotionSetDebug(int level);
int usrmotWriteEmcmotCommand(emcmot_command_t* command);

// Status updates.
int emcAxisUpdate(EMC_AXIS_STAT* status, int count);
int emcTrajUpdate(EMC_TRAJ_STAT* status);
int emcMotionUpdate(EMC_MOTION_STAT* status);

namespace meridal {
// The number the last submission gave its command (tests).
int32_t LastCommandNumber();
} // namespace meridal
