#pragma once
// The trajectory planner's queue of straight and circular segments, its
// cycle, which turns the queue into one position per trajectory period within
// the velocity and acceleration limits (blending one segment into the next),
// and the cubic interpolator of each joint, which turns those positions into
// positions at the servo period. Only the controller cycle runs the two
// cycles; the machine itself moves through the canonical records.
//
// Lengths are in the caller's units (the motion side's external units),
// velocities in units per second, accelerations in units per second squared,
// times in seconds unless a name says nanoseconds.
//
// Every operation returns 0 for success and -1 for a null record or a
// refused value (setters refuse values not above 0).
//
// Threads: the caller's; no lock.

#include <cstdint>

#include "motionlib/PoseMath.h"

struct TC_STRUCT {
    double cycleTime;
    double progress;
    double target; // length along the path
    double requestedVelocity;
    double maxAcceleration;
    double feedOverride;
    double maxVelocity;
    double currentVelocity;
    int32_t id;
    PmLine line;     // shape 1
    PmCircle circle; // shape 2
    uint8_t shape;
    uint8_t active;
    int32_t moveKind;
    int32_t blendWithNext;
    int32_t blending;
    double blendVelocity;
    double blendTolerance;
    double velocityAtBlendStart;
    uint8_t enables;
};

struct TC_QUEUE_STRUCT {
    TC_STRUCT* items; // not owned
    int32_t size;
    int32_t length;
    int32_t first;
    int32_t next;
    int32_t full;
};

struct TP_STRUCT {
    TC_QUEUE_STRUCT segments;
    int32_t capacity;
    double cycleTime;
    double velocityMax;
    double velocityCap;
    double velocityScale;
    double accelerationMax;
    double speedLimit;
    double reserved1;
    double reserved2;
    int32_t nextId;
    int32_t runningId;
    int32_t termCondition;
    _EmcPose currentPose;
    _EmcPose goalPose;
    int32_t done;
    int32_t queueDepth;
    int32_t activeDepth;
    int32_t aborting;
    int32_t pausing;
    int32_t moveKind;
    double blendTolerance;
    int32_t spindleSynced;
    double unitsPerRev;
};

struct CUBIC_STRUCT {
    int32_t configured; // bit 1 segment time set, bit 2 rate set
    double segmentTime;
    int32_t interpolationRate;
    double interpolationTime;
    double increment;
    double p0, p1, p2, p3;
    double w0, w1;
    double s0, s1;
    int32_t filled;
    int32_t needNextPoint;
    double a, b, c, d;
};

int tcqCreate(TC_QUEUE_STRUCT* queue, int size, TC_STRUCT* storage);
int tcqInit(TC_QUEUE_STRUCT* queue);
int tcqDelete(TC_QUEUE_STRUCT* queue);
int tcqPut(TC_QUEUE_STRUCT* queue, const TC_STRUCT& segment);
int tcqRemove(TC_QUEUE_STRUCT* queue, int n);
TC_STRUCT* tcqItem(TC_QUEUE_STRUCT* queue, int n, long periodNs);
int tcqLen(const TC_QUEUE_STRUCT* queue);
int tcqFull(const TC_QUEUE_STRUCT* queue);

int tpCreate(TP_STRUCT* tp, int capacity, TC_STRUCT* storage);
int tpInit(TP_STRUCT* tp);
int tpClear(TP_STRUCT* tp);
int tpSetCycleTime(TP_STRUCT* tp, double seconds);
int tpSetVmax(TP_STRUCT* tp, double velocity, double cap);
int tpSetVlimit(TP_STRUCT* tp, double limit);
int tpSetAmax(TP_STRUCT* tp, double acceleration);
int tpSetId(TP_STRUCT* tp, int id);
int tpSetTermCond(TP_STRUCT* tp, int condition, double tolerance);
int tpSetPos(TP_STRUCT* tp, _EmcPose pose);
// Both refuse a non-finite end point, centre, normal, velocity, cap or
// acceleration, as they refuse any move while an abort runs.
int tpAddLine(TP_STRUCT* tp, _EmcPose end, int moveKind, double velocity, double velocityCap,
              double acceleration, uint8_t enables);
// A circle pmCircleInit refuses (zero normal and the like) is refused too.
int tpAddCircle(TP_STRUCT* tp, _EmcPose end, PmCartesian center, PmCartesian normal, int turns,
                int moveKind, double velocity, double velocityCap, double acceleration,
                uint8_t enables);
int tpPause(TP_STRUCT* tp);
int tpResume(TP_STRUCT* tp);
int tpAbort(TP_STRUCT* tp);
int tpSetSpindleSync(TP_STRUCT* tp, double unitsPerRev);
_EmcPose tpGetPos(const TP_STRUCT* tp);
int tpIsDone(const TP_STRUCT* tp);
int tpQueueDepth(const TP_STRUCT* tp);
int tpActiveDepth(const TP_STRUCT* tp);
int tpGetExecId(const TP_STRUCT* tp);
int tpGetMotionType(const TP_STRUCT* tp);
int tpSetAout(TP_STRUCT* tp, unsigned char index, double start, double end);
int tpSetDout(TP_STRUCT* tp, int index, unsigned char start, unsigned char end);

// One planner cycle of periodNs nanoseconds: advances the first queued
// segment, and the next one while blending into it, and moves currentPose
// with them; an empty queue makes the planner idle. Writes the controller
// status's distanceToGo and activeEnables and reads the controller's stepping
// flag. While paused (tpPause, and while an abort runs) the segments slow down
// to a stand within their acceleration and keep their place; tpResume lets
// them go on. An abort ends in an idle planner with an empty queue, its
// goalPose where the motion stopped.
int tpRunCycle(TP_STRUCT* tp, long periodNs);

// Segments. The point at the segment's progress (a zero pose for null); the
// unit direction at its start and at its end (a zero vector for null).
_EmcPose tcGetPos(const TC_STRUCT* tc);
PmCartesian tcGetStartingUnitVector(const TC_STRUCT* tc);
PmCartesian tcGetEndingUnitVector(const TC_STRUCT* tc);
// Whether two segments meet at an acute angle; every pair counts as one.
int acute(const TC_STRUCT* first, const TC_STRUCT* second);
// One cycle of the segment alone: the largest velocity that can still stop
// at its target, within the requested velocity, maxVelocity and, for a
// circle, the centripetal limit, changed by at most maxAcceleration x
// cycleTime. Gives the new velocity and whether the segment is on its final
// deceleration (each output may be null); returns the new progress (0 for a
// null segment).
double tcRunCycle(TC_STRUCT* tc, double* velocity, int* onFinalDecel);

int cubicInit(CUBIC_STRUCT* ci);
int cubicDrain(CUBIC_STRUCT* ci);
int cubicSetSegmentTime(CUBIC_STRUCT* ci, double time);
int cubicSetInterpolationRate(CUBIC_STRUCT* ci, int rate);
double cubicGetSegmentTime(const CUBIC_STRUCT* ci);
int cubicGetInterpolationRate(const CUBIC_STRUCT* ci);
double cubicGetInterpolationIncrement(const CUBIC_STRUCT* ci);
// a, b, c, d of the cubic; zeros unless filled.
int cubicGetCubicCoeff(const CUBIC_STRUCT* ci, double* a, double* b, double* c, double* d);
// Moves the points, way points and d by value; -1 unless fully configured.
int cubicOffset(CUBIC_STRUCT* ci, double value);
int cubicFilled(const CUBIC_STRUCT* ci);
// Adds the next position of the interpolator's input (one per segment time);
// the first fills all four points. -1 unless fully configured and a point is
// needed.
int cubicAddPoint(CUBIC_STRUCT* ci, double point);
// The position at the next interpolation step, with its velocity,
// acceleration and jerk (each output may be null). When no new point was
// added in time, the last point is repeated, so the output comes to rest
// there. 0 with the outputs untouched unless fully configured.
double cubicInterpolate(CUBIC_STRUCT* ci, double* position, double* velocity, double* acceleration,
                        double* jerk);
int cubicNeedNextPoint(const CUBIC_STRUCT* ci);
