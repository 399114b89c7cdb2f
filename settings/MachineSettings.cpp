/*
 * Defines the settings globals with their starting values, plus three getters that read the
 * current value on each call.
 */
#include "settings/MachineSettings.h"

int32_t CNC_MaxSPS = 40000;
int32_t CNC_StartVel = 3000;
int32_t CNC_Accel = 3800000;
// Divides CNC_Accel: 3800000 / 10 gives 380000 steps per second squared.
int32_t CNC_AScale = 10;
int32_t MachineResolution = 10000;
bool fShowGCodeRunTimeInfo = true;
bool fDepthLimiter = false;

int32_t Port = 1;
int32_t ThreadSleepMS = 5;
double CNCMachine_min_RPM = 8000;
double CNCMachine_max_RPM = 60000;
double CNCMachine_min_PWM = 3;
double CNCMachine_max_PWM = 25;
int32_t Inverted_Step_Pulse = 0;
bool fCheckLimitHit = true;
bool fCheckSpindleFail = true;
int32_t dwSpindleFailDelayMS = 1000;
int32_t Jog_RateSPS = 20000;
int32_t Find_Home_Fast_SpeedSPS = 7000;
int32_t Find_Home_Slow_SpeedSPS = 3000;
int32_t Find_Home_Slow_SpeedSPS_Z = 2000;
int32_t Find_Home_Rapid_SpeedSPS = 40000;
double Home_Position_Z_in = 0.042;
// 600 mm by 500 mm in inches: 600 / 25.4 = 23.622 and 500 / 25.4 = 19.685.
double DeskWidth_in = 23.62204724409449;
double DeskHeight_in = 19.68503937007874;
std::atomic<int32_t> fModeNC{0};
bool fDoNotResetDC4080 = false;
bool fGotoParkPositionAtEnd = true;
double ParkLimitOffset = 0;
bool fSlowVacuum = true;
bool cnc_SpindleCW = true;

double GetDeskWidth() {
    return DeskWidth_in;
}

double GetDeskHeight() {
    return DeskHeight_in;
}

bool IsDepthLimiter() {
    return fDepthLimiter;
}
