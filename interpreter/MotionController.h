#pragma once
// The three-axis motion controller of the interpreter stack: its command,
// status, configuration and work records, the joints, identity kinematics,
// initialisation and the command handler. It never moves a machine and no
// machining reads its positions; the task side configures it, enables it and
// reads its status. Its servo and trajectory cycle, emcmotController, and the
// error queue are complete but have no caller in the program.
//
// Threads: the caller's (the one interpreting thread); no lock. The head and
// tail marks only detect a record read while half written.

#include <cstddef>
#include <cstdint>

#include "interpreter/Planner.h"
#include "motionlib/PoseMath.h"

struct emcmot_command_t {
    uint8_t headMark;
    int32_t code;
    int32_t serialNumber;
    double maxLimit, minLimit;
    _EmcPose target;
    PmCartesian arcCenter, arcNormal;
    int32_t extraTurns;
    double velocity;
    double velocityCap;
    int32_t moveKind;
    double unitsPerRev;
    double acceleration;
    double backlashValue;
    int32_t moveId;
    int32_t termCondition;
    double blendTolerance;
    int32_t axisIndex;
    double scaleFactor;
    double offsetValue;
    double homePosition, searchVelocity, latchVelocity;
    int32_t homingFlags;
    double minFollowingError, maxFollowingError;
    int32_t debugLevel;
    uint8_t outNow, outIndex, outStart, outEnd;
    uint8_t tailMark;
};

struct emcmot_axis_status_t {
    uint16_t flags;
    double commandedPosition;
    double actualPosition;
    double backlash;
    double homeOffset;
};

struct emcmot_status_t {
    uint8_t headMark;
    int32_t echoCode, echoSerial;
    int32_t
        result; // 0 done, 1 unknown code, 2 not allowed now, 3 joint on a limit, 4 planner refused
    uint8_t moveEnables;
    double feedScale;
    uint8_t activeEnables;
    int32_t motionState;
    uint16_t motionFlags; // 0x01 enabled, 0x02 in position, 0x04 coordinated, 0x08 error, 0x10
                          // teleoperation
    _EmcPose commandedPose;
    int32_t commandedPoseValid;
    _EmcPose actualPose;
    int32_t actualPoseValid;
    _EmcPose homePose;
    emcmot_axis_status_t axis[3];
    int32_t heartbeat;
    int32_t configCount;
    int32_t moveId;
    int32_t queueDepth, activeDepth;
    int32_t queueFull;
    int32_t paused;
    double velocity;
    double acceleration;
    int32_t moveKind;
    double distanceToGo;
    uint8_t tailMark;
};

struct emcmot_config_t {
    uint8_t headMark;
    int32_t configCount;
    int32_t axisCount;
    double trajectoryPeriod;
    double servoPeriod;
    int32_t interpolationRate;
    double trajVelocityLimit;
    int32_t kinematicsKind;
    int32_t debugLevel;
    uint8_t tailMark;
};

inline constexpr int kSegmentStoreSize = 2000;

struct emcmot_debug_t {
    uint8_t headMark;
    _EmcPose teleopVelocity;
    int32_t tornCount;
    uint8_t allHomed;
    TP_STRUCT planner;
    TC_STRUCT segmentStore[kSegmentStoreSize];
    _EmcPose previousPose;
    _EmcPose previousVelocity;
    int32_t enableRequest, coordRequest, teleopRequest, limitOverride, stepping;
    int32_t stepId;
    uint8_t tailMark;
};

struct emcmot_joint_t {
    int32_t kind;
    double velocityLimit, accelerationLimit;
    double searchVelocity, latchVelocity, homeOffset, homePosition;
    int32_t homingFlags;
    double backlashValue;
    uint16_t flags; // 0x0001 enabled, 0x0002 active, 0x0004 in position, 0x0008 error,
                    // 0x00F0 limits, 0x0400 homed
    double commandedPosition;
    double actualPosition;
    double commandedVelocity;  // of the last cycle, units/s
    double backlashCorrection; // plus or minus half backlashValue
    double freeTarget;
    double freeVelocity;
    int32_t freeEnabled;
    CUBIC_STRUCT interpolator;
    int32_t homingState; // 0 idle, 1 start, 20 abort
};

inline constexpr int kErrorSlots = 32;
inline constexpr int kErrorSlotSize = 256;

struct emcmot_error_t {
    uint8_t headMark;
    char messages[kErrorSlots][kErrorSlotSize];
    int32_t first, next, count;
    uint8_t tailMark;
};

extern emcmot_command_t emcmotCommand;
extern emcmot_status_t emcmotStatus;
extern emcmot_config_t emcmotConfig;
extern emcmot_debug_t emcmotDebug;
extern emcmot_joint_t joint_array[3];
extern emcmot_joint_t* joints;
extern emcmot_error_t emcmotError;
extern int32_t kinType;
extern int32_t rehomeAll;
extern int32_t num_axes;

void emcInitGlobals();
int init_module();
int init_comm_buffers();
// Takes emcmotCommand when it is complete and new, and carries it out.
void emcmotCommandHandler(emcmot_command_t* unused);
void emcmot_config_change();

int kinematicsType();
int kinematicsForward(const double* joints, _EmcPose* pose);
int kinematicsInverse(const _EmcPose* pose, double* joints);
int checkAllHomed();
int kinematicsHome(_EmcPose* world, const double* positions, uint32_t* fflags, uint32_t* iflags);

// One servo cycle of periodNs nanoseconds, with a planner cycle of 10 ms
// whenever the joints' interpolators need their next point: follows the
// enable and mode requests, moves the joints (free, teleoperation or
// coordinated), and copies the joints and the planner into the status.
void emcmotController(long periodNs);

// The error queue: 32 messages of at most 255 bytes; a longer one is cut on
// a UTF-8 character boundary. Put: -1 when full; Get copies the oldest into
// out (size bytes, terminated, cut on a character boundary too): -1 when
// empty. -1 for a null queue.
int emcmotErrorInit(emcmot_error_t* queue);
int emcmotErrorPut(emcmot_error_t* queue, const char* text);
int emcmotErrorGet(emcmot_error_t* queue, char* out, size_t size);

// Offered with no caller in this system.
void cleanup_module();
void check_stuff(const char* where);
void print_pose(const _EmcPose* pose);
// No output table exists here: digital outputs 0..3 do nothing.
void emcmotDioWrite(int index, char value);
void emcmotAioWrite(int index, double value);
void home_start_move(emcmot_joint_t* joint, double velocity);
