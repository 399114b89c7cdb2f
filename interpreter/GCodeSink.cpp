/*
 * Collects canonical calls as records. Each call fills the shared record cpps and appends it to
 * ArrayGCodes; without a current array nothing is recorded and the extents stay as they were. cpps
 * is not cleared between calls, so fields a call does not set keep older values, and a reader may
 * use only those that belong to the record's code. Merid_GCode_Install or SetArrayGCodes starts an
 * array, and GetArrayGCodes hands it over.
 */
#include "interpreter/GCodeSink.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <new>

Tarray* ArrayGCodes = nullptr;
CMD_MERID_PARAMS_STRUCT cpps{};
double Merid_GCode_min_x = 0.0;
double Merid_GCode_max_x = 0.0;
double Merid_GCode_min_y = 0.0;
double Merid_GCode_max_y = 0.0;
double Merid_GCode_min_cx = 0.0;
double Merid_GCode_min_cy = 0.0;
// While true, the next point replaces the extents instead of growing them. Starting a new array
// does not touch these flags, so a fresh box needs both set to true again.
bool Merid_GCode_fFirstCoor = true;
bool Merid_GCode_fFirstCoorMin = true;

namespace {

using namespace meridal;

// Keys are count + 1, so every insert lands at the end: append directly.
void AppendTo(Tarray* array, int32_t code) {
    cpps.code = code;
    array->InsertAppend(static_cast<uint64_t>(array->count) + 1, &cpps);
}

bool Append(int32_t code) {
    if (!ArrayGCodes)
        return false;
    AppendTo(ArrayGCodes, code);
    return true;
}

// The else is enough because lo never exceeds hi: PutBox first sets both to one point, so no value
// lies beyond both.
void Extend(double v, double* lo, double* hi) {
    if (v >= *hi)
        *hi = v;
    else if (v <= *lo)
        *lo = v;
}

void PutBox(double x, double y) {
    if (Merid_GCode_fFirstCoor) {
        Merid_GCode_min_x = Merid_GCode_max_x = x;
        Merid_GCode_min_y = Merid_GCode_max_y = y;
        Merid_GCode_fFirstCoor = false;
        return;
    }
    Extend(x, &Merid_GCode_min_x, &Merid_GCode_max_x);
    Extend(y, &Merid_GCode_min_y, &Merid_GCode_max_y);
}

// x and y are tracked apart, so the result need not be a point of the path: (1, 5) and (4, 2) give
// (1, 2).
void PutSmallest(double x, double y) {
    if (Merid_GCode_fFirstCoorMin) {
        Merid_GCode_min_cx = x;
        Merid_GCode_min_cy = y;
        Merid_GCode_fFirstCoorMin = false;
        return;
    }
    if (x <= Merid_GCode_min_cx)
        Merid_GCode_min_cx = x;
    if (y <= Merid_GCode_min_cy)
        Merid_GCode_min_cy = y;
}

// The last value of each rate record of the array being filled, while a
// whole program loads (DropRepeatedRateRecords).
struct LastRate {
    bool held = false;
    uint64_t bits[2] = {};
};
bool dropRepeatedRates = false;
LastRate lastVelocity;
LastRate lastAcceleration;
LastRate lastFeedRate;

// Remembered rates describe one array only: carried over to the next, they could suppress a record
// that it needs.
void ForgetRates() {
    dropRepeatedRates = false;
    lastVelocity = LastRate{};
    lastAcceleration = LastRate{};
    lastFeedRate = LastRate{};
}

// True when the rate repeats, bit for bit, the last one of its code put into
// the array being loaded: the record would change nothing for any reader.
bool RepeatsLastRate(LastRate* last, double a, double b) {
    if (!dropRepeatedRates || !ArrayGCodes)
        return false;
    // Bits are compared, not values: 0.0 and -0.0 count as different, and a NaN matches the same
    // NaN.
    const uint64_t ab = std::bit_cast<uint64_t>(a);
    const uint64_t bb = std::bit_cast<uint64_t>(b);
    const bool same = last->held && last->bits[0] == ab && last->bits[1] == bb;
    last->held = true;
    last->bits[0] = ab;
    last->bits[1] = bb;
    return same;
}

void FreeCurrent() {
    delete ArrayGCodes;
    ArrayGCodes = nullptr;
}

} // namespace

Tarray* meridal::NewGCodeArray(int growStep) {
    const int step = growStep > kGCodeArrayGrowStep ? growStep : kGCodeArrayGrowStep;
    auto* array =
        new (std::nothrow) Tarray(static_cast<uint32_t>(sizeof(CMD_MERID_PARAMS_STRUCT)), 1, step);
    if (array && !array->records) {
        delete array;
        return nullptr;
    }
    // Every record is appended under the key count + 1: the keys follow from
    // the indexes and need not be stored.
    if (array)
        array->SequentialKeys();
    return array;
}

// Call this after Merid_GCode_Install or SetArrayGCodes, since both turn dropping off again. Feed
// rates 2, 2, 3, 2 then leave the records 2, 3, 2.
void meridal::DropRepeatedRateRecords() {
    ForgetRates();
    dropRepeatedRates = true;
}

bool Merid_GCode_Install(int growStep) {
    ForgetRates();
    FreeCurrent();
    ArrayGCodes = NewGCodeArray(growStep);
    return ArrayGCodes != nullptr;
}

// The remembered rates may stay: without an array they are not consulted, and both ways to a new
// one clear them.
bool Merid_GCode_UnInstall() {
    FreeCurrent();
    return true;
}

// Ownership passes to the caller; later calls record nothing until another array becomes current.
Tarray* GetArrayGCodes() {
    ForgetRates();
    Tarray* array = ArrayGCodes;
    ArrayGCodes = nullptr;
    return array;
}

// Takes over the array it is given; null instead frees the current one and starts an empty one.
void SetArrayGCodes(Tarray* array) {
    ForgetRates();
    if (array) {
        // Callers hand one in only when none is current.
        ArrayGCodes = array;
        return;
    }
    FreeCurrent();
    ArrayGCodes = NewGCodeArray(kGCodeArrayGrowStep);
}

// Traverses do not cut, so they leave the extents alone.
void Merid_STRAIGHT_TRAVERSE(double x, double y, double z) {
    cpps.value[0] = x, cpps.value[1] = y, cpps.value[2] = z;
    Append(kCodeStraightTraverse);
}

void Merid_STRAIGHT_FEED(double x, double y, double z) {
    cpps.value[0] = x, cpps.value[1] = y, cpps.value[2] = z;
    if (!Append(kCodeStraightFeed))
        return;
    PutBox(x, y);
    PutSmallest(x, y);
}

void Merid_ARC_FEED_LINE(double x1, double y1, double x2, double y2, double z) {
    cpps.value[0] = x1, cpps.value[1] = y1, cpps.value[2] = x2, cpps.value[3] = y2;
    cpps.value[4] = z;
    if (!Append(kCodeArcFeedLine))
        return;
    PutBox(x1, y1);
    PutBox(x2, y2);
    PutSmallest(x1, y1);
    PutSmallest(x2, y2);
}

// The arguments give the centre before the end point, but the record holds the end in value[2] and
// value[3] and the centre in value[4] and value[5], the order TGCode reads.
void Merid_ARC_FEED(bool halfTurn, int direction, double x1, double y1, double cx, double cy,
                    double x2, double y2, double z) {
    cpps.value[0] = x1, cpps.value[1] = y1, cpps.value[2] = x2, cpps.value[3] = y2;
    cpps.value[4] = cx, cpps.value[5] = cy, cpps.value[6] = z;
    cpps.param = halfTurn ? 1 : 0;
    cpps.direction = direction;
    if (!Append(kCodeArcFeed))
        return;
    // The box holds the arc's whole circle, whatever its span.
    const double dx = x1 - cx, dy = y1 - cy;
    // From (1, 0) about (0, 0) the radius is 1 and the box takes in -1 to 1 on both axes, even for
    // a quarter turn. The smallest coordinates use just the arc's two end points.
    const double r = std::sqrt(dx * dx + dy * dy);
    PutBox(cx - r, cy - r);
    PutBox(cx + r, cy + r);
    PutSmallest(x1, y1);
    PutSmallest(x2, y2);
}

void Merid_DWELL(double seconds) {
    cpps.value[0] = seconds;
    Append(kCodeDwell);
}

void Merid_START_SPINDLE_CW(double speed) {
    cpps.value[0] = speed;
    Append(kCodeStartSpindleCW);
}

void Merid_START_SPINDLE_CCW(double speed) {
    // The sign carries the direction: 1200 is stored as -1200.
    cpps.value[0] = -speed;
    Append(kCodeStartSpindleCCW);
}

void Merid_STOP_SPINDLE() {
    Append(kCodeStopSpindle);
}

void Merid_CHANGE_TOOL(int tool) {
    cpps.param = tool;
    Append(kCodeChangeTool);
}

void Merid_SELECT_TOOL(int tool) {
    cpps.param = tool;
    Append(kCodeSelectTool);
}

void Merid_FLOOD_OFF() {
    Append(kCodeFloodOff);
}

void Merid_FLOOD_ON() {
    Append(kCodeFloodOn);
}

void Merid_MIST_OFF() {
    Append(kCodeMistOff);
}

void Merid_MIST_ON() {
    Append(kCodeMistOn);
}

void Merid_STOP() {
    Append(kCodeStop);
}

void Merid_PROGRAM_STOP() {
    Append(kCodeProgramStop);
}

void Merid_PROGRAM_END() {
    Append(kCodeProgramEnd);
}

void Merid_SET_VELOCITY(double velocity, double limit) {
    cpps.value[0] = velocity, cpps.value[1] = limit;
    if (!RepeatsLastRate(&lastVelocity, velocity, limit))
        Append(kCodeSetVelocity);
}

void Merid_SET_ACCELERATION(double acceleration) {
    cpps.value[0] = acceleration;
    if (!RepeatsLastRate(&lastAcceleration, acceleration, 0.0))
        Append(kCodeSetAcceleration);
}

void Merid_SET_ORIGIN_OFFSETS(double x, double y, double z) {
    cpps.value[0] = x, cpps.value[1] = y, cpps.value[2] = z;
    Append(kCodeSetOriginOffsets);
}

void Merid_SET_TRAVERSE_RATE(double rate) {
    cpps.value[0] = rate;
    Append(kCodeSetTraverseRate);
}

void Merid_SET_FEED_RATE(double rate) {
    cpps.value[0] = rate;
    if (!RepeatsLastRate(&lastFeedRate, rate, 0.0))
        Append(kCodeSetFeedRate);
}

void Merid_SET_MOTION_CONTROL_MODE(int mode, double tolerance) {
    cpps.param = mode;
    cpps.value[0] = tolerance;
    Append(kCodeSetMotionControlMode);
}

void Merid_SET_SPINDLE_SPEED(double speed) {
    cpps.value[0] = speed;
    Append(kCodeSetSpindleSpeed);
}

// Writes to the array passed in, not to ArrayGCodes, because TGCode::Process adds depths to its
// own Records.
void Merid_SET_PENETRATION_DEPTH(Tarray* array, double depth) {
    if (!array)
        return;
    cpps.value[0] = depth;
    AppendTo(array, kCodeSetPenetrationDepth);
}

// This call and the two below leave no record.
void Merid_MESSAGE_MSG(char*) {}

void Merid_SET_DEPTH_E(double) {}

void Merid_SET_DISPENSER_U(double) {}
