#pragma once
// The canonical command record: one machine action of a G-code program in
// machine-independent form. Lengths are inches, feed rates inches per second,
// whatever units the program used. A plain record header: no functions.

#include <cstdint>

struct CMD_MERID_PARAMS_STRUCT {
    double value[7];   // coordinates (inches) or the command's value, per code
    int32_t param;     // tool (108, 109), motion-control mode (123), half-turn flag (103)
    int32_t direction; // arc direction (103): +1 counter-clockwise, -1 clockwise
    int32_t code;      // 100..126
    int32_t reserved;  // never written; always 0
};
static_assert(sizeof(CMD_MERID_PARAMS_STRUCT) == 72);

namespace meridal {
// Command codes of the canonical records.
enum MeridCode : int32_t {
    kCodeStraightTraverse = 100, // value[0..2] end X, Y, Z
    kCodeStraightFeed = 101,     // value[0..2] end X, Y, Z
    kCodeArcFeedLine = 102,      // value[0..1] start, [2..3] end X, Y, [4] end Z
    kCodeArcFeed = 103,          // [0..1] start, [2..3] end, [4..5] centre, [6] end Z
    kCodeDwell = 104,            // value[0] seconds
    kCodeStartSpindleCW = 105,   // value[0] rpm
    kCodeStartSpindleCCW = 106,  // value[0] -rpm
    kCodeStopSpindle = 107,
    kCodeChangeTool = 108, // param tool
    kCodeSelectTool = 109, // param tool
    kCodeFloodOff = 110,
    kCodeFloodOn = 111,
    kCodeUnused112 = 112, // nothing produces it
    kCodeMistOff = 113,
    kCodeMistOn = 114,
    kCodeStop = 115,
    kCodeProgramStop = 116,
    kCodeProgramEnd = 117,
    kCodeSetVelocity = 118,          // value[0] velocity, [1] axis limit (external units/s)
    kCodeSetAcceleration = 119,      // value[0] external units/s^2
    kCodeSetOriginOffsets = 120,     // value[0..2] inches
    kCodeSetTraverseRate = 121,      // value[0] as passed
    kCodeSetFeedRate = 122,          // value[0] inch/s
    kCodeSetMotionControlMode = 123, // param mode, value[0] tolerance as passed
    kCodeSetSpindleSpeed = 124,      // value[0] rpm
    kCodeUnused125 = 125,
    kCodeSetPenetrationDepth = 126, // value[0] inches
};
} // namespace meridal
