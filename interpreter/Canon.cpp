/*
 * Turns canonical machining calls into Merid_ commands and log lines, keeping the modal state in
 * one shared record. Program lengths are converted to millimetres as they arrive, and moves go out
 * in inches. Unit, offset, plane, feed and tool length calls only shape what comes after them, so
 * their order matters. Each move computes its target, sends velocity records measured from the old
 * end position, sends the motion and then stores the new end. Queries answer from the same state
 * or from the machine status record.
 */
#include "interpreter/Canon.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/DebugLog.h"
#include "interpreter/GCodeSink.h"

// Limits for X, Y and Z in the machine's own length units; the rules below divide them by
// ExternalUnits() to get millimetres.
double AXIS_MAX_VELOCITY[3] = {0.0, 0.0, 0.0};
double AXIS_MAX_ACCELERATION[3] = {0.0, 0.0, 0.0};
// While this is off, moves go out without velocity and acceleration records, and moveHasTravel
// keeps its last value.
bool fVelAccMode = true;
USER_DEFINED_FUNCTION_TYPE USER_DEFINED_FUNCTION[100] = {};
std::string _parameter_file_name;

namespace meridal {
namespace {

constexpr double kMmPerInch = 25.4;

// The state before INIT_CANON has run: lengths count as inches here, while INIT_CANON chooses
// inches or millimetres from the machine's units.
CanonState StartState() {
    CanonState s{};
    s.lengthUnitType = CANON_UNITS_INCHES;
    s.planeSelected = CANON_PLANE_XY;
    return s;
}

CanonState state = StartState();
CanonTraceObserver traceObserver;
bool missingStatusLogged = false;
unsigned long callCount = 0;

// ---- trace lines -------------------------------------------------------

struct Arg {
    // The constructors are implicit so that a call can list doubles and ints together, as in
    // {mode, tolerance}; the type of each value decides how it is printed.
    Arg(double v) : isDouble(true), d(v) {}
    Arg(int v) : isDouble(false), i(v) {}
    bool isDouble;
    double d = 0.0;
    int i = 0;
};

// Prints 1.5 as "1.5000" and the integer 3 as "3", with a point whatever the locale. The largest
// double needs 309 digits before the point, so 400 characters are enough; a failed conversion
// would append nothing.
void AppendArg(std::string* line, const Arg& a) {
    char buf[400];
    std::to_chars_result r =
        a.isDouble ? std::to_chars(buf, buf + sizeof buf, a.d, std::chars_format::fixed, 4)
                   : std::to_chars(buf, buf + sizeof buf, a.i);
    line->append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// Counts the call even when nobody listens, but builds the text only for an observer, for example
// "STRAIGHT_FEED(1.0000, 2.0000, 0.0000)".
void Report(const char* name, std::initializer_list<Arg> args = {}) {
    ++callCount;
    if (!traceObserver)
        return;
    std::string line = name;
    line += '(';
    bool first = true;
    for (const Arg& a : args) {
        if (!first)
            line += ", ";
        first = false;
        AppendArg(&line, a);
    }
    line += ')';
    traceObserver(line);
}

void ReportText(const char* name, const char* text) {
    ++callCount;
    if (!traceObserver)
        return;
    traceObserver(std::string(name) + "(" + (text ? text : "") + ")");
}

// ---- units and status --------------------------------------------------

double Factor() {
    // Millimetres per program unit. A type that is neither inches nor centimetres counts as
    // millimetres.
    switch (state.lengthUnitType) {
    case CANON_UNITS_INCHES:
        return 25.4;
    case CANON_UNITS_CM:
        return 10.0;
    default:
        return 1.0;
    }
}

// The status record, or a fresh one while the driver holds none: the queries
// then answer as a new record would, and the missing record is logged once.
const mac_stat& Status() {
    if (emcStatus) {
        // A record that is present arms the message again, so each later loss is logged once more.
        missingStatusLogged = false;
        return *emcStatus;
    }
    if (!missingStatusLogged) {
        missingStatusLogged = true;
        ErrorPrintf("Canon: no machine status record; answering with start values\r\n");
    }
    // Static, because the caller receives a reference that must outlive this call.
    static const mac_stat fresh;
    return fresh;
}

// Machine length units per millimetre: 1 for a metric machine, about 0.03937 for an inch one. Zero
// is read as 1, since callers divide by the result. Dividing a machine length by it gives
// millimetres, multiplying goes back.
double ExternalUnits() {
    const double l = Status().motion.traj.linearUnits;
    return l == 0.0 ? 1.0 : l;
}

// ---- velocity and acceleration rules ------------------------------------

double Difference(double a, double b) {
    // Differences below 1e-10 mm count as none, so that rounding left over from unit conversion
    // does not pass for travel.
    const double d = std::fabs(a - b);
    return d < 1e-10 ? 0.0 : d;
}

// Travel from the current point to (x, y, z) at the axes' limits in table:
// speed or acceleration along the move, limited by the slowest axis.
double StraightLimit(const double table[3], double x, double y, double z, double fallback,
                     bool* hasTravel) {
    // Measures from the stored end position, so it has to run before SetEnd moves that to the new
    // target.
    const double dx = Difference(x, state.endPosition[0]);
    const double dy = Difference(y, state.endPosition[1]);
    const double dz = Difference(z, state.endPosition[2]);
    *hasTravel = dx > 0.0 || dy > 0.0 || dz > 0.0;
    if (!*hasTravel)
        return fallback;
    const double l = ExternalUnits();
    // Each axis gets the time it would need alone at its limit, and the longest time governs the
    // move. With l = 1, 30 mm in X at 100 mm/s takes 0.3 s and 40 mm in Y at 50 mm/s takes 0.8 s;
    // the path of 50 mm over 0.8 s gives 62.5 mm/s.
    const double t = std::max({std::fabs(dx / (table[0] / l)), std::fabs(dy / (table[1] / l)),
                               std::fabs(dz / (table[2] / l))});
    return t > 0.0 ? std::sqrt(dx * dx + dy * dy + dz * dz) / t : fallback;
}

// Also sets state.moveHasTravel, which StraightVelocityRecords reads afterwards. Without travel
// the answer is the programmed feed.
double StraightVelocity(double x, double y, double z) {
    return StraightLimit(AXIS_MAX_VELOCITY, x, y, z, state.linearFeed, &state.moveHasTravel);
}

// Uses a flag of its own, so the travel flag set by StraightVelocity stays untouched.
double StraightAcceleration(double x, double y, double z) {
    bool travel = false;
    const double a = StraightLimit(AXIS_MAX_ACCELERATION, x, y, z, 0.0, &travel);
    return travel ? a : 0.0;
}

// Records 118 and 119 of a straight move to (x, y, z) in internal mm.
void StraightVelocityRecords(bool traverse, double x, double y, double z) {
    if (!fVelAccMode)
        return;
    const double l = ExternalUnits();
    // Must come before the tests of moveHasTravel below, because this call sets it.
    const double v = StraightVelocity(x, y, z);
    if (traverse) {
        // A traverse ignores the programmed feed: both values are the axis limit, turned back into
        // machine units.
        Merid_SET_VELOCITY(v * l, v * l);
    } else {
        // A feed runs at the programmed rate unless the axes are slower. With a feed of 20 and a
        // limit of 62.5 the record carries 20 and 62.5; with a feed of 80 it carries 62.5 twice.
        const double use = state.moveHasTravel && v > state.linearFeed ? state.linearFeed : v;
        Merid_SET_VELOCITY(use * l, v * l);
    }
    // A move without travel gets no acceleration record, and neither does a computed acceleration
    // of zero.
    const double a = StraightAcceleration(x, y, z);
    if (a != 0.0 && state.moveHasTravel)
        Merid_SET_ACCELERATION(a * l);
}

// Converts a program point to absolute millimetres: units first, then the origin offset, which is
// already in millimetres, and for Z the tool length when asked. An X of 2 inches with an offset of
// 10 mm gives 60.8.
void Target(double x, double y, double z, bool withToolOffset, double out[3]) {
    const double f = Factor();
    out[0] = x * f + state.originOffset[0];
    out[1] = y * f + state.originOffset[1];
    out[2] = z * f + state.originOffset[2] + (withToolOffset ? state.toolLengthOffsetMM : 0.0);
}

// The stored point is where the next move starts, so it is written after the records and the
// motion that still need the old one.
void SetEnd(const double p[3]) {
    state.endPosition[0] = p[0];
    state.endPosition[1] = p[1];
    state.endPosition[2] = p[2];
}

// ---- arcs ---------------------------------------------------------------

// Machine axes (0 X, 1 Y, 2 Z) of the plane's first, second and helix axes.
void PlaneAxes(int plane, int* first, int* second, int* helix) {
    // The axes follow in cyclic order, which keeps positive rotation counterclockwise as seen from
    // the positive helix axis. In the XZ plane the first axis is therefore Z and the second X. An
    // unknown plane is treated as XY.
    switch (plane) {
    case CANON_PLANE_YZ:
        *first = 1, *second = 2, *helix = 0;
        break;
    case CANON_PLANE_XZ:
        *first = 2, *second = 0, *helix = 1;
        break;
    default:
        *first = 0, *second = 1, *helix = 2;
        break;
    }
}

// An arc outside the XY plane cannot be a record 103, whose centre and
// direction are XY: it becomes straight feeds along the arc in its own
// plane, the helix axis and the radius interpolated linearly.
void PlaneArcAsFeeds(const double start[3], const double end[3], const double centre[3], int first,
                     int second, int helix, double a1, double sweep, double r1) {
    // The end may lie at a slightly different radius than the start; the loop below blends from
    // one to the other.
    const double r2 = std::hypot(end[first] - centre[first], end[second] - centre[second]);
    const double chord = kPlaneArcChordError * kMmPerInch;
    const double rMax = std::max(r1, r2);
    long long n = 1;
    // An arc no larger than the chord error, or one with a radius or sweep that is not finite,
    // stays a single straight feed to its end.
    if (std::isfinite(rMax) && std::isfinite(sweep) && rMax > chord) {
        // A chord over the angle s leaves the arc by r(1 - cos(s/2)); solved for s, this gives the
        // widest step within the error. With a radius of 10 mm and an error of 0.01 mm the step is
        // about 0.0894 rad, so a half turn takes 36 segments.
        const double step = 2.0 * std::acos(1.0 - chord / rMax);
        const double count = std::ceil(std::fabs(sweep) / step);
        // Compared as a double before the cast, so a huge count cannot overflow the integer. At
        // the cap the segments are longer than the chord error would ask for.
        if (count > kPlaneArcMaxSegments) {
            ErrorPrintf("Canon: arc of radius %f mm cut into %i segments\r\n", rMax,
                        kPlaneArcMaxSegments);
            n = kPlaneArcMaxSegments;
        } else if (count > 1.0) {
            n = static_cast<long long>(count);
        }
    }
    for (long long i = 1; i <= n; ++i) {
        double p[3];
        // The last point is the given end itself, not one recomputed through sine and cosine, so
        // the motion stops exactly where ARC_FEED records the end position.
        if (i == n) {
            std::copy(end, end + 3, p);
        } else {
            const double t = static_cast<double>(i) / static_cast<double>(n);
            const double a = a1 + sweep * t;
            const double r = r1 + (r2 - r1) * t;
            p[first] = centre[first] + r * std::cos(a);
            p[second] = centre[second] + r * std::sin(a);
            p[helix] = start[helix] + (end[helix] - start[helix]) * t;
        }
        // Calls the output directly, so the whole arc stays one ARC_FEED in the trace and in the
        // call count.
        Merid_STRAIGHT_FEED(p[0] / kMmPerInch, p[1] / kMmPerInch, p[2] / kMmPerInch);
    }
}

} // namespace

CanonState& Canon() {
    return state;
}

// Leaves the observer and the call count alone, so a test should compare counts taken before and
// after its calls.
void ResetCanonForTest() {
    state = StartState();
    missingStatusLogged = false;
}

// An empty observer switches the trace off.
void SetCanonTraceObserver(CanonTraceObserver observer) {
    traceObserver = std::move(observer);
}

unsigned long CanonCallCount() {
    return callCount;
}

} // namespace meridal

using meridal::Canon;
using meridal::Report;
using meridal::state;

// ---- moves -----------------------------------------------------------------

void STRAIGHT_TRAVERSE(double x, double y, double z) {
    Report("STRAIGHT_TRAVERSE", {x, y, z});
    double p[3];
    meridal::Target(x, y, z, true, p);
    // Has to stay ahead of SetEnd: the limits depend on the way from the old end position to this
    // target.
    meridal::StraightVelocityRecords(true, p[0], p[1], p[2]);
    Merid_STRAIGHT_TRAVERSE(p[0] / 25.4, p[1] / 25.4, p[2] / 25.4);
    meridal::SetEnd(p);
}

void STRAIGHT_FEED(double x, double y, double z) {
    Report("STRAIGHT_FEED", {x, y, z});
    double p[3];
    meridal::Target(x, y, z, true, p);
    meridal::StraightVelocityRecords(false, p[0], p[1], p[2]);
    Merid_STRAIGHT_FEED(p[0] / 25.4, p[1] / 25.4, p[2] / 25.4);
    meridal::SetEnd(p);
}

// Sends the velocity records but only logs the probing move itself. The tool length is left out of
// the target, and the end position still advances to it.
void STRAIGHT_PROBE(double x, double y, double z) {
    Report("STRAIGHT_PROBE", {x, y, z});
    double p[3];
    meridal::Target(x, y, z, false, p);
    meridal::StraightVelocityRecords(false, p[0], p[1], p[2]);
    ErrorPrintf("STRAIGHT_PROBE(%f, %f, %f)\r\n", p[0] / 25.4, p[1] / 25.4, p[2] / 25.4);
    meridal::SetEnd(p);
}

void ARC_FEED(double firstEnd, double secondEnd, double firstAxis, double secondAxis, int rotation,
              double axisEndPoint) {
    Report("ARC_FEED", {firstEnd, secondEnd, firstAxis, secondAxis, rotation, axisEndPoint});
    int first, second, helix;
    meridal::PlaneAxes(state.planeSelected, &first, &second, &helix);
    const double f = meridal::Factor();
    double end[3], centre[3];
    // End and centre both arrive as absolute program coordinates in the plane's axis order and are
    // stored here under their machine axis.
    end[first] = firstEnd * f + state.originOffset[first];
    end[second] = secondEnd * f + state.originOffset[second];
    end[helix] = axisEndPoint * f + state.originOffset[helix];
    centre[first] = firstAxis * f + state.originOffset[first];
    centre[second] = secondAxis * f + state.originOffset[second];
    centre[helix] = end[helix];
    end[2] += state.toolLengthOffsetMM;
    // When Z lies in the plane, the centre moves with the tool length just as the end does, which
    // keeps the radius. In the XY plane Z is the helix axis, and the centre simply takes the end's
    // Z.
    if (first == 2 || second == 2)
        centre[2] += state.toolLengthOffsetMM;
    else
        centre[2] = end[2];

    const double* p = state.endPosition;
    const double start[3] = {p[0], p[1], p[2]};
    const double a1 = std::atan2(p[second] - centre[second], p[first] - centre[first]);
    double a2 = std::atan2(end[second] - centre[second], end[first] - centre[first]);
    const double r = std::hypot(p[first] - centre[first], p[second] - centre[second]);
    const double h = std::fabs(end[helix] - p[helix]);
    // Brings the end angle to the side the rotation asks for. From 90 to 0 degrees a positive
    // rotation sweeps 270 and a negative one -90. Equal angles become a full turn, which is how a
    // circle ending at its start is cut.
    if (rotation >= 0) {
        if (a1 >= a2)
            a2 += 2.0 * M_PI;
    } else if (a2 >= a1) {
        a2 -= 2.0 * M_PI;
    }
    const double sweep = a2 - a1;

    if (fVelAccMode) {
        const double l = meridal::ExternalUnits();
        // The direction turns along an arc, so either plane axis may have to carry the whole
        // speed; the slower one sets the limit.
        double vmax = std::min(AXIS_MAX_VELOCITY[first], AXIS_MAX_VELOCITY[second]) / l;
        double amax = std::min(AXIS_MAX_ACCELERATION[first], AXIS_MAX_ACCELERATION[second]) / l;
        // The helix axis limits the arc only when it really moves, by more than 0.001 mm.
        if (h > 0.001) {
            vmax = std::min(vmax, AXIS_MAX_VELOCITY[helix] / l);
            amax = std::min(amax, AXIS_MAX_ACCELERATION[helix] / l);
        }
        // Length of the unrolled helix: a radius of 10 mm over a quarter turn gives 15.71 mm, and
        // with 5 mm of helix travel about 16.48 mm.
        const double length = std::hypot(r * sweep, h);
        double velocity, limit;
        // With a real length the limit works out to vmax again; an arc without length would divide
        // zero by zero, so it takes the feed and vmax directly.
        if (std::fabs(length / vmax) > 0.0) {
            limit = length / std::fabs(length / vmax);
            velocity = std::min(state.linearFeed, limit);
        } else {
            velocity = state.linearFeed;
            limit = vmax;
        }
        state.moveHasTravel = true;
        Merid_SET_VELOCITY(velocity * l, limit * l);
        if (amax != 0.0)
            Merid_SET_ACCELERATION(amax * l);
    }

    // No rotation means a straight line from start to end, whatever the plane.
    if (rotation == 0) {
        Merid_ARC_FEED_LINE(start[0] / 25.4, start[1] / 25.4, end[0] / 25.4, end[1] / 25.4,
                            end[2] / 25.4);
    } else if (state.planeSelected == CANON_PLANE_YZ || state.planeSelected == CANON_PLANE_XZ) {
        meridal::PlaneArcAsFeeds(start, end, centre, first, second, helix, a1, sweep, r);
    } else {
        // True from half a turn upwards in either direction: a quarter arc gives false, one of 270
        // degrees true.
        const bool half = rotation > 0 ? sweep >= M_PI : sweep <= -M_PI;
        Merid_ARC_FEED(half, rotation > 0 ? 1 : -1, start[0] / 25.4, start[1] / 25.4,
                       centre[0] / 25.4, centre[1] / 25.4, end[0] / 25.4, end[1] / 25.4,
                       end[2] / 25.4);
    }
    meridal::SetEnd(end);
}

void DWELL(double seconds) {
    Report("DWELL", {seconds});
    Merid_DWELL(seconds);
}

// ---- settings --------------------------------------------------------------

void USE_LENGTH_UNITS(int type) {
    Report("USE_LENGTH_UNITS", {type});
    // Affects only values that arrive later; offsets, feed and tool length are already stored in
    // millimetres.
    state.lengthUnitType = type;
    if (emcStatus)
        emcStatus->task.programUnits = type;
    else
        meridal::Status(); // logs the missing record
}

// Replaces the offsets instead of adding to them, using the units in force now. In inches an X of
// 1 is stored as 25.4 and sent as 1. The end position is absolute and does not change.
void SET_ORIGIN_OFFSETS(double x, double y, double z) {
    Report("SET_ORIGIN_OFFSETS", {x, y, z});
    const double f = meridal::Factor();
    state.originOffset[0] = x * f;
    state.originOffset[1] = y * f;
    state.originOffset[2] = z * f;
    Merid_SET_ORIGIN_OFFSETS(state.originOffset[0] / 25.4, state.originOffset[1] / 25.4,
                             state.originOffset[2] / 25.4);
}

void SET_FEED_RATE(double rate) {
    Report("SET_FEED_RATE", {rate});
    // From units per minute to millimetres per second: 60 inches per minute are stored as 25.4 and
    // sent as 1 inch per second.
    state.linearFeed = rate / 60.0 * meridal::Factor();
    Merid_SET_FEED_RATE(state.linearFeed / 25.4);
}

void SET_TRAVERSE_RATE(double rate) {
    Report("SET_TRAVERSE_RATE", {rate});
    Merid_SET_TRAVERSE_RATE(rate);
}

void SET_MOTION_CONTROL_MODE(int mode, double tolerance) {
    Report("SET_MOTION_CONTROL_MODE", {mode, tolerance});
    state.motionControlMode = mode;
    // Kept in machine units: 0.01 inch on a metric machine becomes 0.254.
    state.motionControlTolerance = tolerance * meridal::Factor() * meridal::ExternalUnits();
    Merid_SET_MOTION_CONTROL_MODE(mode, tolerance);
}

void SELECT_PLANE(int plane) {
    Report("SELECT_PLANE", {plane});
    ErrorPrintf("SELECT_PLANE\r\n");
    // Nothing is sent to the machine; the plane decides how later ARC_FEED calls read their axes.
    state.planeSelected = plane;
}

void USE_TOOL_LENGTH_OFFSET(double length) {
    Report("USE_TOOL_LENGTH_OFFSET", {length});
    // Takes effect with the next move, when the target's Z is computed; no command goes out here.
    state.toolLengthOffsetMM = length * meridal::Factor();
    ErrorPrintf("USE_TOOL_LENGTH_OFFSET(%f)\r\n", length);
}

// Takes millimetres in the frame of endPosition, offsets included: nothing is converted, counted
// or traced.
void canonUpdateEndPoint(double x, double y, double z) {
    state.endPosition[0] = x;
    state.endPosition[1] = y;
    state.endPosition[2] = z;
}

// ---- spindle, coolant, tools, program flow ------------------------------------

void START_SPINDLE_CLOCKWISE() {
    Report("START_SPINDLE_CLOCKWISE");
    // Starts at the speed last set, which is 0 after INIT_CANON, so the speed has to be given
    // first.
    Merid_START_SPINDLE_CW(state.spindleRPM);
    state.spindleTurning = 1;
}

void START_SPINDLE_COUNTERCLOCKWISE() {
    Report("START_SPINDLE_COUNTERCLOCKWISE");
    Merid_START_SPINDLE_CCW(state.spindleRPM);
    state.spindleTurning = -1;
}

void SET_SPINDLE_SPEED(double rpm) {
    Report("SET_SPINDLE_SPEED", {rpm});
    state.spindleRPM = rpm;
    Merid_SET_SPINDLE_SPEED(rpm);
    // A turning spindle is restarted at the new speed in its direction.
    if (state.spindleTurning == -1)
        Merid_START_SPINDLE_CCW(rpm);
    else if (state.spindleTurning == 1)
        Merid_START_SPINDLE_CW(rpm);
}

void STOP_SPINDLE_TURNING() {
    Report("STOP_SPINDLE_TURNING");
    Merid_STOP_SPINDLE();
    // The speed is kept, so a later start without a new speed runs at the old one.
    state.spindleTurning = 0;
}

void CHANGE_TOOL(int slot) {
    Report("CHANGE_TOOL", {slot});
    Merid_CHANGE_TOOL(slot);
}

void SELECT_TOOL(int slot) {
    Report("SELECT_TOOL", {slot});
    Merid_SELECT_TOOL(slot);
}

void FLOOD_OFF() {
    Report("FLOOD_OFF");
    Merid_FLOOD_OFF();
}

void FLOOD_ON() {
    Report("FLOOD_ON");
    Merid_FLOOD_ON();
}

void MIST_OFF() {
    Report("MIST_OFF");
    Merid_MIST_OFF();
}

void MIST_ON() {
    Report("MIST_ON");
    Merid_MIST_ON();
}

void PROGRAM_STOP() {
    Report("PROGRAM_STOP");
    Merid_PROGRAM_STOP();
}

void OPTIONAL_PROGRAM_STOP() {
    Report("OPTIONAL_PROGRAM_STOP");
    // Goes out as the same command as PROGRAM_STOP, so the receiver cannot tell the two apart.
    Merid_PROGRAM_STOP();
}

void PROGRAM_END() {
    Report("PROGRAM_END");
    Merid_PROGRAM_END();
}

void STOP() {
    Report("STOP");
    Merid_STOP();
}

void MESSAGE_MSG(const char* text) {
    meridal::ReportText("MESSAGE_MSG", text);
    // The cast only meets the parameter type. The text may be a literal, so the receiver must not
    // write to it; null is sent as empty text.
    Merid_MESSAGE_MSG(const_cast<char*>(text ? text : ""));
}

// ---- trace-only calls ----------------------------------------------------------

void SET_CUTTER_RADIUS_COMPENSATION(double radius) {
    Report("SET_CUTTER_RADIUS_COMPENSATION", {radius});
    ErrorPrintf("SET_CUTTER_RADIUS_COMPENSATION(%f)\r\n", radius);
}

void START_CUTTER_RADIUS_COMPENSATION(int side) {
    Report("START_CUTTER_RADIUS_COMPENSATION", {side});
    ErrorPrintf("START_CUTTER_RADIUS_COMPENSATION(%i)\r\n", side);
}

void STOP_CUTTER_RADIUS_COMPENSATION() {
    Report("STOP_CUTTER_RADIUS_COMPENSATION");
    ErrorPrintf("STOP_CUTTER_RADIUS_COMPENSATION\r\n");
}

void START_SPEED_FEED_SYNCH(double ratio) {
    Report("START_SPEED_FEED_SYNCH", {ratio});
    ErrorPrintf("START_SPEED_FEED_SYNCH(%f)\r\n", ratio);
}

void STOP_SPEED_FEED_SYNCH() {
    Report("STOP_SPEED_FEED_SYNCH");
    ErrorPrintf("STOP_SPEED_FEED\r\n");
}

void SELECT_MOTION_MODE(int mode) {
    Report("SELECT_MOTION_MODE", {mode});
    ErrorPrintf("SELECT_MOTION_MODE (%i)\r\n", mode);
}

// The output calls build their command record as the machine-control design
// does and drop it: nothing is sent in this system.
void SET_MOTION_OUTPUT_BIT(int index) {
    Report("SET_MOTION_OUTPUT_BIT", {index});
    [[maybe_unused]] RCS_CMD_MSG msg(305, sizeof(RCS_CMD_MSG));
    ErrorPrintf("SET_MOTION_OUTPUT_BIT(%i)\r\n", index);
}

void CLEAR_MOTION_OUTPUT_BIT(int index) {
    Report("CLEAR_MOTION_OUTPUT_BIT", {index});
    [[maybe_unused]] RCS_CMD_MSG msg(305, sizeof(RCS_CMD_MSG));
    ErrorPrintf("CLEAR_MOTION_OUTPUT_BIT(%i)\r\n", index);
}

void SET_AUX_OUTPUT_BIT(int index) {
    Report("SET_AUX_OUTPUT_BIT", {index});
    [[maybe_unused]] RCS_CMD_MSG msg(305, sizeof(RCS_CMD_MSG));
    ErrorPrintf("SET_AUX_OUTPUT_BIT(%i)\r\n", index);
}

void CLEAR_AUX_OUTPUT_BIT(int index) {
    Report("CLEAR_AUX_OUTPUT_BIT", {index});
    [[maybe_unused]] RCS_CMD_MSG msg(305, sizeof(RCS_CMD_MSG));
    ErrorPrintf("CLEAR_AUX_OUTPUT_BIT(%i)\r\n", index);
}

void SET_MOTION_OUTPUT_VALUE(int index, double value) {
    Report("SET_MOTION_OUTPUT_VALUE", {index, value});
    [[maybe_unused]] RCS_CMD_MSG msg(304, sizeof(RCS_CMD_MSG));
    ErrorPrintf("SET_MOTION_OUTPUT_VALUE(%i,%f)\r\n", index, value);
}

void SET_AUX_OUTPUT_VALUE(int index, double value) {
    Report("SET_AUX_OUTPUT_VALUE", {index, value});
    [[maybe_unused]] RCS_CMD_MSG msg(1205, sizeof(RCS_CMD_MSG));
    ErrorPrintf("SET_AUX_OUTPUT_VALUE(%i,%f)\r\n", index, value);
}

void CANON_ERROR(const char* format, ...) {
    char message[256] = {};
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args); // cut at 255
        va_end(args);
    }
    meridal::ReportText("CANON_ERROR", message);
    [[maybe_unused]] RCS_CMD_MSG msg(11, sizeof(RCS_CMD_MSG));
    // The finished message goes in as an argument, so percent signs in it are not read as format
    // codes.
    ErrorPrintf("CERROR: %s\r\n", message);
}

// ---- calls with no effect -----------------------------------------------------------

void SET_FEED_REFERENCE(int reference) {
    Report("SET_FEED_REFERENCE", {reference});
}

void SPINDLE_RETRACT_TRAVERSE() {
    Report("SPINDLE_RETRACT_TRAVERSE");
}

void SPINDLE_RETRACT() {
    Report("SPINDLE_RETRACT");
}

void ORIENT_SPINDLE(double orientation, int direction) {
    Report("ORIENT_SPINDLE", {orientation, direction});
}

void USE_SPINDLE_FORCE() {
    Report("USE_SPINDLE_FORCE");
}

void USE_NO_SPINDLE_FORCE() {
    Report("USE_NO_SPINDLE_FORCE");
}

void LOCK_SPINDLE_Z() {
    Report("LOCK_SPINDLE_Z");
}

void CLAMP_AXIS(int axis) {
    Report("CLAMP_AXIS", {axis});
}

void UNCLAMP_AXIS(int axis) {
    Report("UNCLAMP_AXIS", {axis});
}

void COMMENT(const char* text) {
    meridal::ReportText("COMMENT", text);
}

void DISABLE_FEED_OVERRIDE() {
    Report("DISABLE_FEED_OVERRIDE");
}

void DISABLE_SPEED_OVERRIDE() {
    Report("DISABLE_SPEED_OVERRIDE");
}

void ENABLE_FEED_OVERRIDE() {
    Report("ENABLE_FEED_OVERRIDE");
}

void ENABLE_SPEED_OVERRIDE() {
    Report("ENABLE_SPEED_OVERRIDE");
}

void PALLET_SHUTTLE() {
    Report("PALLET_SHUTTLE");
}

void TURN_PROBE_ON() {
    Report("TURN_PROBE_ON");
}

void TURN_PROBE_OFF() {
    Report("TURN_PROBE_OFF");
}

// ---- initialisation -------------------------------------------------------------------

void INIT_CANON() {
    Report("INIT_CANON");
    // The fills also clear the rotary entries 3 to 5, which PositionFrom reads.
    std::fill(std::begin(state.originOffset), std::end(state.originOffset), 0.0);
    std::fill(std::begin(state.endPosition), std::end(state.endPosition), 0.0);
    state.planeSelected = CANON_PLANE_XY;
    state.motionControlMode = 3;
    state.motionControlTolerance = 0.0;
    Merid_SET_MOTION_CONTROL_MODE(3, 0.0);
    state.spindleRPM = 0.0;
    state.moveHasTravel = false;
    state.linearFeed = 0.0;
    state.toolLengthOffsetMM = 0.0;
    // A machine with about 0.03937 units per millimetre starts in inches; others, including one
    // whose record has zero units, start in millimetres.
    state.lengthUnitType = std::fabs(meridal::ExternalUnits() - 1.0 / 25.4) < 0.001
                               ? CANON_UNITS_INCHES
                               : CANON_UNITS_MM;
}

// Numbers run from 0 to 99; others return -1 and leave the table as it was. Adding under a used
// number replaces the earlier function.
int USER_DEFINED_FUNCTION_ADD(USER_DEFINED_FUNCTION_TYPE function, int number) {
    if (number < 0 || number >= 100)
        return -1;
    USER_DEFINED_FUNCTION[number] = function;
    return 0;
}

// ---- queries ------------------------------------------------------------------------------

double GET_EXTERNAL_LENGTH_UNITS() {
    return meridal::ExternalUnits();
}

double GET_EXTERNAL_ANGLE_UNITS() {
    const double a = meridal::Status().motion.traj.angularUnits;
    return a == 0.0 ? 1.0 : a;
}

int GET_EXTERNAL_LENGTH_UNIT_TYPE() {
    return state.lengthUnitType;
}

int GET_LENGTH_UNITS() {
    return state.lengthUnitType;
}

int GET_EXTERNAL_PLANE() {
    return state.planeSelected;
}

int GET_PLANE() {
    return state.planeSelected;
}

int GET_EXTERNAL_MOTION_CONTROL_MODE() {
    return state.motionControlMode;
}

int GET_MOTION_CONTROL_MODE() {
    return state.motionControlMode;
}

double GET_EXTERNAL_MOTION_CONTROL_TOLERANCE() {
    return state.motionControlTolerance;
}

double GET_MOTION_CONTROL_TOLERANCE() {
    return state.motionControlTolerance;
}

double GET_EXTERNAL_FEED_RATE() {
    // Reverses SET_FEED_RATE with the units in force now: a stored 25.4 reads as 60 in inches and
    // as 1524 in millimetres.
    return state.linearFeed / meridal::Factor() * 60.0;
}

double GET_EXTERNAL_TRAVERSE_RATE() {
    return meridal::Status().motion.traj.maxVelocity / meridal::ExternalUnits() /
           meridal::Factor() * 60.0;
}

namespace {

// Does more than read: it also moves the stored end position to pose, so the next move is measured
// from there.
CANON_POSITION PositionFrom(const _EmcPose& pose, bool withAbc) {
    const double l = meridal::ExternalUnits();
    const double f = meridal::Factor();
    state.endPosition[0] = pose.x / l;
    state.endPosition[1] = pose.y / l;
    state.endPosition[2] = pose.z / l;
    CANON_POSITION p;
    // Reverses Target: offset and tool length come off in millimetres before the unit conversion,
    // so 60.8 mm with an offset of 10 mm reads as 2 inches.
    p.x = (state.endPosition[0] - state.originOffset[0]) / f;
    p.y = (state.endPosition[1] - state.originOffset[1]) / f;
    p.z = (state.endPosition[2] - state.originOffset[2] - state.toolLengthOffsetMM) / f;
    p.a = withAbc ? state.endPosition[3] - state.originOffset[3] : 0.0;
    p.b = withAbc ? state.endPosition[4] - state.originOffset[4] : 0.0;
    p.c = withAbc ? state.endPosition[5] - state.originOffset[5] : 0.0;
    return p;
}

} // namespace

CANON_POSITION GET_EXTERNAL_POSITION() {
    return PositionFrom(meridal::Status().motion.traj.position, true);
}

// Like the other single-coordinate queries, runs the full position query and so resets the end
// position too.
double GET_EXTERNAL_POSITION_X() {
    return GET_EXTERNAL_POSITION().x;
}

double GET_EXTERNAL_POSITION_Y() {
    return GET_EXTERNAL_POSITION().y;
}

double GET_EXTERNAL_POSITION_Z() {
    return GET_EXTERNAL_POSITION().z;
}

double GET_EXTERNAL_POSITION_A() {
    return GET_EXTERNAL_POSITION().a;
}

double GET_EXTERNAL_POSITION_B() {
    return GET_EXTERNAL_POSITION().b;
}

double GET_EXTERNAL_POSITION_C() {
    return GET_EXTERNAL_POSITION().c;
}

// Here the stored end position becomes the probed point, not the current machine position.
CANON_POSITION GET_EXTERNAL_PROBE_POSITION() {
    return PositionFrom(meridal::Status().motion.traj.probedPosition, false);
}

double GET_EXTERNAL_PROBE_POSITION_X() {
    return GET_EXTERNAL_PROBE_POSITION().x;
}

double GET_EXTERNAL_PROBE_POSITION_Y() {
    return GET_EXTERNAL_PROBE_POSITION().y;
}

double GET_EXTERNAL_PROBE_POSITION_Z() {
    return GET_EXTERNAL_PROBE_POSITION().z;
}

double GET_EXTERNAL_PROBE_POSITION_A() {
    return GET_EXTERNAL_PROBE_POSITION().a;
}

double GET_EXTERNAL_PROBE_POSITION_B() {
    return GET_EXTERNAL_PROBE_POSITION().b;
}

double GET_EXTERNAL_PROBE_POSITION_C() {
    return GET_EXTERNAL_PROBE_POSITION().c;
}

double GET_EXTERNAL_PROBE_VALUE() {
    return 0.0;
}

int GET_EXTERNAL_QUEUE_EMPTY() {
    return meridal::Status().motion.traj.queue == 0 ? 1 : 0;
}

int IS_EXTERNAL_QUEUE_EMPTY() {
    return GET_EXTERNAL_QUEUE_EMPTY();
}

int GET_EXTERNAL_TOOL() {
    return meridal::Status().io.tool.toolInSpindle;
}

int GET_EXTERNAL_TOOL_SLOT() {
    return GET_EXTERNAL_TOOL();
}

int GET_EXTERNAL_POCKET() {
    return meridal::Status().io.tool.toolPrepped;
}

int GET_EXTERNAL_SELECTED_TOOL_SLOT() {
    return GET_EXTERNAL_POCKET();
}

int GET_EXTERNAL_TOOL_MAX() {
    return 128;
}

CANON_TOOL_TABLE GET_EXTERNAL_TOOL_TABLE(int pocket) {
    if (pocket < 0 || pocket > 127)
        return {0, 0.0, 0.0};
    // A copy, so the scaling below leaves the status record unchanged.
    CANON_TOOL_TABLE t = meridal::Status().io.tool.toolTable[pocket];
    // Converts table lengths from machine to program units: on a metric machine with a program in
    // inches, 50.8 becomes 2.
    const double k = meridal::ExternalUnits() * meridal::Factor();
    t.length /= k;
    t.diameter /= k;
    return t;
}

double GET_EXTERNAL_SPEED() {
    return meridal::Status().io.spindle.speed;
}

int GET_EXTERNAL_SPINDLE() {
    const double speed = GET_EXTERNAL_SPEED();
    // Answers 1 for a standing spindle, 2 for positive and 3 for negative speed.
    if (speed == 0.0)
        return 1;
    return speed > 0.0 ? 2 : 3;
}

int GET_EXTERNAL_MIST() {
    return meridal::Status().io.coolant.mist;
}

int GET_EXTERNAL_FLOOD() {
    return meridal::Status().io.coolant.flood;
}

void GET_EXTERNAL_PARAMETER_FILE_NAME(char* buffer, int size) {
    // Nothing fits in no room at all, not even the empty text.
    if (!buffer || size <= 0)
        return;
    // The name must fit together with its terminating zero, so 8 characters need a size of 9. A
    // longer name yields empty text, not a cut path.
    if (_parameter_file_name.size() < static_cast<size_t>(size))
        std::memcpy(buffer, _parameter_file_name.c_str(), _parameter_file_name.size() + 1);
    else
        buffer[0] = 0;
}

CANON_POSITION GET_PROGRAM_ORIGIN() {
    const double f = meridal::Factor();
    return {state.originOffset[0] / f,
            state.originOffset[1] / f,
            state.originOffset[2] / f,
            0.0,
            0.0,
            0.0};
}

double GET_TOOL_LENGTH_OFFSET() {
    // Answers in machine units, while USE_TOOL_LENGTH_OFFSET takes program units.
    return state.toolLengthOffsetMM * meridal::ExternalUnits();
}
