#pragma once
// The machine status record of the interpreter stack and its parts, the fixed
// machine configuration that stands in for a configuration file, and the
// run-time services that are empty in this system.
//
// Every record is built on the status header, whose constructor first clears
// the record's whole storage: so the records carry no default member
// initialisers, and every field their constructors do not set reads 0.
//
// Threads: one interpreting thread at a time; emcStatus belongs to the driver
// that creates it.

#include <cstdint>
#include <string>

#include "motionlib/PoseMath.h"
#include "motionlib/Records.h"
#include "motionlib/Timing.h"

// One tool-table entry: lengths in external units.
struct CANON_TOOL_TABLE {
    int32_t id;
    double length;
    double diameter;
};

class EMC_TASK_STAT : public mac_stat_log {
public:
    EMC_TASK_STAT();

    int32_t heartbeat;
    int32_t mode;        // 1, 2 after an update
    int32_t state;       // 1, 4 after an update
    int32_t execState;   // 2, not used
    int32_t interpState; // 1, 2 once a program is opened
    int32_t motionLine;  // id of the move in progress
    int32_t currentLine; // not used
    int32_t readLine;    // not used
    char file[255];      // program file of the interpreter
    char command[255];   // not used
    double origin[6];    // not used
    int32_t activeGCodes[12];
    int32_t activeMCodes[7];
    double activeSettings[3];
    int32_t programUnits;       // set by the canonical layer
    int32_t interpreterErrcode; // last interpreter error above 3
};

class EMC_TRAJ_STAT : public mac_stat_log {
public:
    EMC_TRAJ_STAT();

    double linearUnits;  // external units per millimetre
    double angularUnits; // external units per degree
    double cycleTime;
    int32_t axes;
    int32_t mode;
    int32_t enabled;
    int32_t inpos; // 1: the motion is in position
    int32_t queue; // queued moves
    int32_t activeQueue;
    int32_t queueFull;
    int32_t id; // move in progress
    int32_t paused;
    _EmcPose position; // external units
    double positionSpare;
    _EmcPose actualPosition;
    double actualSpare;
    double velocity;
    double acceleration;
    double maxVelocity; // external units per second
    double maxAcceleration;
    _EmcPose probedPosition;
    int32_t probe_index;
    int32_t probe_polarity;
    int32_t probe_tripped;
    int32_t probing;
    int32_t probeval;
};

class EMC_AXIS_STAT : public mac_stat_log {
public:
    EMC_AXIS_STAT();

    int32_t axisValue;
    uint8_t axisType; // 1 linear
    double units;
    double config[25]; // configuration values, refreshed by the axis update
    uint8_t polarity[6];
    double status[4];
    uint8_t inpos;
    uint8_t homing;
    uint8_t homed;
    int32_t statusFlags;
    uint8_t statusByte;
    double statusValue;
};

class EMC_MOTION_STAT : public mac_stat_log {
public:
    EMC_MOTION_STAT();

    int32_t heartbeat; // refreshed by the motion update
    EMC_TRAJ_STAT traj;
    EMC_AXIS_STAT axis[3];
    int32_t debug; // refreshed by the motion update
};

class EMC_TOOL_STAT : public mac_stat_log {
public:
    EMC_TOOL_STAT();
    EMC_TOOL_STAT& operator=(const EMC_TOOL_STAT& other) = default;

    int32_t toolPrepped; // tool prepared by the last select
    int32_t toolInSpindle;
    CANON_TOOL_TABLE toolTable[129];
};

class EMC_SPINDLE_STAT : public mac_stat_log {
public:
    EMC_SPINDLE_STAT();

    double speed; // rpm, positive clockwise, negative counter-clockwise
    int32_t direction;
    int32_t brake; // 1
    int32_t increasing;
    int32_t enabled;
};

class EMC_COOLANT_STAT : public mac_stat_log {
public:
    EMC_COOLANT_STAT();

    int32_t mist;
    int32_t flood;
};

class EMC_AUX_STAT : public mac_stat_log {
public:
    EMC_AUX_STAT();
    EMC_AUX_STAT& operator=(const EMC_AUX_STAT& other) = default;

    int32_t estop; // 1
    uint8_t dout[8];
    double aout[32];
    double ain[32];
};

class EMC_LUBE_STAT : public mac_stat_log {
public:
    EMC_LUBE_STAT();

    int32_t on;
    int32_t level; // 1
};

class EMC_IO_STAT : public mac_stat_log {
public:
    EMC_IO_STAT();

    int32_t cycleTime;
    EMC_TOOL_STAT tool;
    EMC_SPINDLE_STAT spindle;
    EMC_COOLANT_STAT coolant;
    EMC_AUX_STAT aux;
    EMC_LUBE_STAT lube;
};

class mac_stat : public mac_stat_log {
public:
    mac_stat();

    EMC_TASK_STAT task;
    EMC_MOTION_STAT motion;
    EMC_IO_STAT io;
    int32_t debug; // copied from EMC_DEBUG
};

// The status record of the G-code stack; null until the driver creates it.
extern mac_stat* emcStatus;

// Fixed machine configuration: constants in place of a configuration file.
inline constexpr uint8_t axis_type = 1;
inline constexpr double axis_units = 1.0;
inline constexpr double axis_min_pos_limit = -1.0;
inline constexpr double axis_max_pos_limit = 1.0;
inline constexpr double axis_max_Ferror = 1.0;
inline constexpr double axis_min_Ferror = 1.0;
inline constexpr double axis_maxVelocity = 1.2;       // external units/s
inline constexpr double axis_maxAcceleration = 120.0; // external units/s^2
inline constexpr double axis_backlash = 0.0;
inline constexpr double axis_home = 0.0;
inline constexpr double axis_offset = 0.0;
inline constexpr double axis_search_vel = 0.0;
inline constexpr double axis_latch_vel = 0.0;
inline constexpr double axis_use_index = 0.0;
inline constexpr double axis_ignore_limits = 0.0;
inline constexpr _EmcPose traj_homePose{0.0, 0.0, 0.0};
inline constexpr double traj_linearUnits = 1.0;
inline constexpr double traj_angularUnits = 1.0;
inline constexpr double traj_vel = 1.0;
inline constexpr double traj_max_vel = 6.0;
inline constexpr double traj_max_acc = 120.0;
inline constexpr double traj_default_acc = 1.0;

// Tool-table file name; copies are cut to fit.
extern char TOOL_TABLE_FILE[256];

int iniTool(const char* fileName);
int dumpAxis(int axis, const char* fileName, EMC_AXIS_STAT* status);
int emcToolSetToolTableFile(const char* fileName);
// Digits after the first decimal point of a number text, at least 3.
int iniGetFloatPrec(const char* text);
// "name = %.Nf\n" and "name = %.Nf %.Nf\n" with N from iniGetFloatPrec.
std::string iniFormatFloat(const char* name, const char* number);
std::string iniFormatFloat2(const char* name, const char* number);
void rtapi_print(const char* format, ...);
void rtapi_print_msg(int level, const char* format, ...);
