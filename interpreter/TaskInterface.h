#pragma once
// The task side of the interpreter stack, as far as the driver starts and
// stops it: the I/O and motion initialisation from the fixed machine
// configuration, switching the trajectory and axes on and off, and copying
// their state into the status record. Nothing here moves a machine.
//
// Threads: the driver's caller only (one interpretation at a time).

#include <cstdint>

#include "interpreter/EmcStatus.h"

extern double TRAJ_MAX_VELOCITY;

// Per-axis maximum velocities back to 1 (start of every initialisation).
void emcInitGlobals();
// The motion controller's buffers; nothing to prepare in this system.
int init_module();

int emcIoInit();
int emcIoUpdate(EMC_IO_STAT* status);
int emcIoHalt();
int emcAuxEstopOn();
int emcAuxEstopOff();

// Fixed configuration of one axis (0..2; -1 for any other, touching nothing)
// and of the trajectory.
int iniAxis(int axis, const char* fileName);
int iniTraj(const char* fileName);

int emcAxisSetMaxVelocity(int axis, double velocity);
int emcAxisSetMaxAcceleration(int axis, double acceleration);
int emcAxisEnable(int axis);
int emcAxisDisable(int axis);
int emcTrajSetMaxVelocity(double velocity);
int emcTrajSetMode(int mode);
int emcTrajEnable();
int emcTrajDisable();

int emcMotionInit();
int emcMotionUpdate(EMC_MOTION_STAT* status);
int emcMotionHalt();
