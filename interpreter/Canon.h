#pragma once
// The canonical machining layer: the interpreter's machine actions and its
// questions about the machine. It keeps a small machine model in internal
// millimetres, converts program units, works out a velocity and acceleration
// for every move and hands the actions to the G-code sink in inches.
//
// Threads: one process-wide instance without a lock; one interpreting thread
// at a time (the program thread while a program runs, the user-interface
// thread while a program object loads a file).

#include <cstdint>
#include <functional>
#include <string>

#include "interpreter/EmcStatus.h"

// Plane selectors and length unit types as the interpreter passes them.
inline constexpr int32_t CANON_PLANE_XY = 1;
inline constexpr int32_t CANON_PLANE_YZ = 2;
inline constexpr int32_t CANON_PLANE_XZ = 3;
inline constexpr int32_t CANON_UNITS_INCHES = 1;
inline constexpr int32_t CANON_UNITS_MM = 2;
inline constexpr int32_t CANON_UNITS_CM = 3;

// A position of six axes: X, Y, Z in program units, A, B, C.
struct CANON_POSITION {
    double x, y, z, a, b, c;
};

// Per-axis maxima X, Y, Z in external units per second and per second
// squared, written by the axis setters from the fixed configuration.
extern double AXIS_MAX_VELOCITY[3];
extern double AXIS_MAX_ACCELERATION[3];

// Whether every move is preceded by velocity and acceleration records; always.
extern bool fVelAccMode;

using USER_DEFINED_FUNCTION_TYPE = void (*)(int number, double p, double q);
extern USER_DEFINED_FUNCTION_TYPE USER_DEFINED_FUNCTION[100];

// The parameter file name; empty unless the interpreter's settings load sets it.
extern std::string _parameter_file_name;

// Moves, in program units.
void STRAIGHT_TRAVERSE(double x, double y, double z);
void STRAIGHT_FEED(double x, double y, double z);
void STRAIGHT_PROBE(double x, double y, double z);
void ARC_FEED(double firstEnd, double secondEnd, double firstAxis, double secondAxis, int rotation,
              double axisEndPoint);
void DWELL(double seconds);

// Settings.
void USE_LENGTH_UNITS(int type);
void SET_ORIGIN_OFFSETS(double x, double y, double z);
void SET_FEED_RATE(double rate); // program units per minute
void SET_TRAVERSE_RATE(double rate);
void SET_MOTION_CONTROL_MODE(int mode, double tolerance);
void SELECT_PLANE(int plane);
void USE_TOOL_LENGTH_OFFSET(double length); // program units
// Internal millimetres.
void canonUpdateEndPoint(double x, double y, double z);

// Spindle, coolant, tools, program flow.
void START_SPINDLE_CLOCKWISE();
void START_SPINDLE_COUNTERCLOCKWISE();
void SET_SPINDLE_SPEED(double rpm);
void STOP_SPINDLE_TURNING();
void CHANGE_TOOL(int slot);
void SELECT_TOOL(int slot);
void FLOOD_OFF();
void FLOOD_ON();
void MIST_OFF();
void MIST_ON();
void PROGRAM_STOP();
void OPTIONAL_PROGRAM_STOP();
void PROGRAM_END();
void STOP();
void MESSAGE_MSG(const char* text);

// Calls that only write a trace line to the debug log.
void SET_CUTTER_RADIUS_COMPENSATION(double radius);
void START_CUTTER_RADIUS_COMPENSATION(int side);
void STOP_CUTTER_RADIUS_COMPENSATION();
void START_SPEED_FEED_SYNCH(double ratio);
void STOP_SPEED_FEED_SYNCH();
void SELECT_MOTION_MODE(int mode);
void SET_MOTION_OUTPUT_BIT(int index);
void CLEAR_MOTION_OUTPUT_BIT(int index);
void SET_AUX_OUTPUT_BIT(int index);
void CLEAR_AUX_OUTPUT_BIT(int index);
void SET_MOTION_OUTPUT_VALUE(int index, double value);
void SET_AUX_OUTPUT_VALUE(int index, double value);
void CANON_ERROR(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Calls with no effect.
void SET_FEED_REFERENCE(int reference);
void SPINDLE_RETRACT_TRAVERSE();
void SPINDLE_RETRACT();
void ORIENT_SPINDLE(double orientation, int direction);
void USE_SPINDLE_FORCE();
void USE_NO_SPINDLE_FORCE();
void LOCK_SPINDLE_Z();
void CLAMP_AXIS(int axis);
void UNCLAMP_AXIS(int axis);
void COMMENT(const char* text);
void DISABLE_FEED_OVERRIDE();
void DISABLE_SPEED_OVERRIDE();
void ENABLE_FEED_OVERRIDE();
void ENABLE_SPEED_OVERRIDE();
void PALLET_SHUTTLE();
void TURN_PROBE_ON();
void TURN_PROBE_OFF();

void INIT_CANON();
// -1 for a number outside 0..99, else 0.
int USER_DEFINED_FUNCTION_ADD(USER_DEFINED_FUNCTION_TYPE function, int number);

// Queries. Without a status record they answer as a fresh one would.
double GET_EXTERNAL_LENGTH_UNITS();
double GET_EXTERNAL_ANGLE_UNITS();
int GET_EXTERNAL_LENGTH_UNIT_TYPE();
int GET_LENGTH_UNITS();
int GET_EXTERNAL_PLANE();
int GET_PLANE();
int GET_EXTERNAL_MOTION_CONTROL_MODE();
int GET_MOTION_CONTROL_MODE();
double GET_EXTERNAL_MOTION_CONTROL_TOLERANCE();
double GET_MOTION_CONTROL_TOLERANCE();
double GET_EXTERNAL_FEED_RATE();     // program units per minute
double GET_EXTERNAL_TRAVERSE_RATE(); // program units per minute
CANON_POSITION GET_EXTERNAL_POSITION();
double GET_EXTERNAL_POSITION_X();
double GET_EXTERNAL_POSITION_Y();
double GET_EXTERNAL_POSITION_Z();
double GET_EXTERNAL_POSITION_A();
double GET_EXTERNAL_POSITION_B();
double GET_EXTERNAL_POSITION_C();
CANON_POSITION GET_EXTERNAL_PROBE_POSITION();
double GET_EXTERNAL_PROBE_POSITION_X();
double GET_EXTERNAL_PROBE_POSITION_Y();
double GET_EXTERNAL_PROBE_POSITION_Z();
double GET_EXTERNAL_PROBE_POSITION_A();
double GET_EXTERNAL_PROBE_POSITION_B();
double GET_EXTERNAL_PROBE_POSITION_C();
double GET_EXTERNAL_PROBE_VALUE();
int GET_EXTERNAL_QUEUE_EMPTY();
int IS_EXTERNAL_QUEUE_EMPTY();
int GET_EXTERNAL_TOOL();
int GET_EXTERNAL_TOOL_SLOT();
int GET_EXTERNAL_POCKET();
int GET_EXTERNAL_SELECTED_TOOL_SLOT();
int GET_EXTERNAL_TOOL_MAX();
CANON_TOOL_TABLE GET_EXTERNAL_TOOL_TABLE(int pocket);
double GET_EXTERNAL_SPEED();
int GET_EXTERNAL_SPINDLE(); // 1 stopped, 2 clockwise, 3 counter-clockwise
int GET_EXTERNAL_MIST();
int GET_EXTERNAL_FLOOD();
// Copies the name when it fits (length < size), else an empty text; nothing
// for a null buffer or a size below 1.
void GET_EXTERNAL_PARAMETER_FILE_NAME(char* buffer, int size);
CANON_POSITION GET_PROGRAM_ORIGIN();
double GET_TOOL_LENGTH_OFFSET();

namespace meridal {

// A test and probe hook: every canonical call reports itself, before it acts,
// as one line "NAME(arg, ...)" with its arguments as the interpreter passed
// them (doubles with 4 decimals). The program never installs one.
using CanonTraceObserver = std::function<void(const std::string& line)>;
void SetCanonTraceObserver(CanonTraceObserver observer);

// Canonical calls made since the process started: every output of the
// interpreter is one, so equal counts mean nothing came out in between.
unsigned long CanonCallCount();

// The layer's model, for the driver and for tests.
struct CanonState {
    int32_t lengthUnitType;
    int32_t planeSelected;
    double originOffset[6]; // mm for X, Y, Z
    double endPosition[6];  // mm for X, Y, Z
    double linearFeed;      // mm/s
    bool moveHasTravel;
    double toolLengthOffsetMM;
    int32_t motionControlMode;
    double motionControlTolerance;
    double spindleRPM;
    int32_t spindleTurning; // 1 clockwise, -1 counter-clockwise, 0 stopped
};
CanonState& Canon();
// Back to the start values of the process (tests only).
void ResetCanonForTest();

// The largest chord error of the straight feeds that stand in for an arc in
// the YZ or XZ plane, in inches, and the most segments one arc may become.
inline constexpr double kPlaneArcChordError = 0.0001;
inline constexpr int kPlaneArcMaxSegments = 100000;

} // namespace meridal
