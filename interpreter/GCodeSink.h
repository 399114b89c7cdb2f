#pragma once
// The G-code sink: one callback per canonical action, each appending one
// canonical record to the current record array under the key count + 1, and
// the X/Y extents of the program's cutting moves.
//
// Ownership: the sink owns the current array until GetArrayGCodes hands it
// out; the taker deletes it.
//
// Threads: one process-wide instance without a lock; one interpreting thread
// at a time.

#include <cstdint>

#include "foundation/Tarray.h"
#include "interpreter/CanonRecords.h"

// The current record array (items CMD_MERID_PARAMS_STRUCT); null when none.
extern Tarray* ArrayGCodes;
// The staging record; fields a code does not use keep earlier values.
extern CMD_MERID_PARAMS_STRUCT cpps;
// Extents in inches: box of feed moves and arc circles, and the smallest X/Y
// of the feed points. The driver resets them and sets both flags.
extern double Merid_GCode_min_x;
extern double Merid_GCode_max_x;
extern double Merid_GCode_min_y;
extern double Merid_GCode_max_y;
extern double Merid_GCode_min_cx;
extern double Merid_GCode_min_cy;
extern bool Merid_GCode_fFirstCoor;
extern bool Merid_GCode_fFirstCoorMin;

// Array management (driver side).
bool Merid_GCode_Install(int growStep);
bool Merid_GCode_UnInstall();
Tarray* GetArrayGCodes();
void SetArrayGCodes(Tarray* array);

// Callbacks (canonical layer side); all lengths inches.
void Merid_STRAIGHT_TRAVERSE(double x, double y, double z);
void Merid_STRAIGHT_FEED(double x, double y, double z);
void Merid_ARC_FEED_LINE(double x1, double y1, double x2, double y2, double z);
void Merid_ARC_FEED(bool halfTurn, int direction, double x1, double y1, double cx, double cy,
                    double x2, double y2, double z);
void Merid_DWELL(double seconds);
void Merid_START_SPINDLE_CW(double speed);  // rpm
void Merid_START_SPINDLE_CCW(double speed); // rpm, stored negated
void Merid_STOP_SPINDLE();
void Merid_CHANGE_TOOL(int tool);
void Merid_SELECT_TOOL(int tool);
void Merid_FLOOD_OFF();
void Merid_FLOOD_ON();
void Merid_MIST_OFF();
void Merid_MIST_ON();
void Merid_STOP();
void Merid_PROGRAM_STOP();
void Merid_PROGRAM_END();
void Merid_SET_VELOCITY(double velocity, double limit); // external units/s
void Merid_SET_ACCELERATION(double acceleration);       // external units/s^2
void Merid_SET_ORIGIN_OFFSETS(double x, double y, double z);
void Merid_SET_TRAVERSE_RATE(double rate);
void Merid_SET_FEED_RATE(double rate); // inch/s
void Merid_SET_MOTION_CONTROL_MODE(int mode, double tolerance);
void Merid_SET_SPINDLE_SPEED(double speed); // rpm
// Appends to the given array (not the current one); nothing for null.
void Merid_SET_PENETRATION_DEPTH(Tarray* array, double depth);
// Operator messages and the E and U words leave no record.
void Merid_MESSAGE_MSG(char* text);
void Merid_SET_DEPTH_E(double value);
void Merid_SET_DISPENSER_U(double value);

namespace meridal {
inline constexpr int32_t kGCodeArrayGrowStep = 20000;
// From now until the current array is handed out or replaced, a velocity,
// acceleration or feed-rate record (118, 119, 122) whose values repeat those
// of the last record of its code in the array is left out: every reader takes
// these as settings in force, so a repeat changes nothing but the array's
// size, and a program sets its feed rate on nearly every line. The staging
// record is still written, so every record kept is the one it would have been.
// The whole-program load uses this; line-by-line interpretation does not, as
// its caller keeps the array between lines.
void DropRepeatedRateRecords();
// A new empty record array with the given growth step (at least 20,000),
// keeping no records while its keys stay 1, 2, 3 ... (Tarray::SequentialKeys).
Tarray* NewGCodeArray(int growStep);
} // namespace meridal
