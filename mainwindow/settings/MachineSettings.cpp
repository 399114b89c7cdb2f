/*
 * Defines the machine settings with their start-up values and the depth limiter query.
 */
#include "mainwindow/settings/MachineSettings.h"

int32_t CNC_MaxSPS = 40000;
int32_t CNC_StartVel = 3000;
int32_t CNC_Accel = 3800000;
int32_t CNC_AScale = 10;
int32_t MachineResolution = 10000;
bool fShowGCodeRunTimeInfo = true;
bool fDepthLimiter = false;

bool IsDepthLimiter() {
    return fDepthLimiter;
}
