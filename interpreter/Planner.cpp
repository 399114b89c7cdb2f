/*
 * Plans motion along queued lines and arcs and interpolates joint positions between planner
 * points. Moves wait in a ring buffer laid over storage the caller supplies, and each one starts
 * at the end pose of the move queued before it. tpRunCycle advances the head segment by one
 * period, and during a blend the following segment as well, then writes the result to currentPose
 * and to the shared emcmotStatus. tpCreate and the limit setters have to run before moves can
 * travel. The cubic interpolators share no state with the planner: their caller feeds them one
 * point per segment time, after setting both segment time and rate.
 */
#include "interpreter/Planner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "interpreter/MotionController.h"

namespace {

PmPose ToPmPose(_EmcPose p) {
    // Poses of the planner carry no orientation: the identity rotation.
    return PmPose{PmCartesian{p.x, p.y, p.z}, PmQuaternion{1.0, 0.0, 0.0, 0.0}};
}

// Copies the planner's settings as they stand when the move is queued, so a later tpSetTermCond
// affects only moves added after it. Velocity cap and acceleration keep a margin of 5 percent: an
// acceleration of 100 is planned as 95.
TC_STRUCT NewSegment(const TP_STRUCT* tp, int moveKind, double velocity, double velocityCap,
                     double acceleration, uint8_t enables) {
    TC_STRUCT tc{};
    tc.cycleTime = tp->cycleTime;
    tc.progress = 0.0;
    tc.requestedVelocity = velocity;
    tc.maxAcceleration = acceleration * 0.95;
    tc.feedOverride = tp->velocityScale;
    tc.maxVelocity = velocityCap * 0.95;
    tc.id = tp->nextId;
    tc.active = 0;
    tc.moveKind = moveKind;
    tc.blendWithNext = tp->termCondition == 2 ? 1 : 0;
    tc.blendTolerance = tp->blendTolerance;
    tc.enables = enables;
    return tc;
}

bool Finite(const _EmcPose& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool Finite(const PmCartesian& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A NaN or infinite value would spread through every later position of the
// planner and never end the segment.
bool FiniteMove(const _EmcPose& end, double velocity, double velocityCap, double acceleration) {
    return Finite(end) && std::isfinite(velocity) && std::isfinite(velocityCap) &&
           std::isfinite(acceleration);
}

// The goal pose and the id advance only after the ring has taken the segment. A refused move
// therefore leaves the start of the next one unchanged.
int Queue(TP_STRUCT* tp, const TC_STRUCT& tc, _EmcPose end) {
    if (tcqPut(&tp->segments, tc) != 0)
        return -1;
    tp->goalPose = end;
    tp->done = 0;
    tp->queueDepth = tcqLen(&tp->segments);
    tp->nextId++;
    return 0;
}

} // namespace

// ---- segment queue ----

int tcqCreate(TC_QUEUE_STRUCT* queue, int size, TC_STRUCT* storage) {
    // The storage stays the caller's and must hold size segments. Without storage the fields are
    // still set, but the null items pointer makes put, remove and item refuse.
    if (!queue || size <= 0)
        return -1;
    queue->items = storage;
    queue->size = size;
    queue->length = queue->first = queue->next = queue->full = 0;
    return storage ? 0 : -1;
}

// Empties the ring by resetting its indices; storage and size stay, so it can be filled again at
// once.
int tcqInit(TC_QUEUE_STRUCT* queue) {
    if (!queue)
        return -1;
    queue->length = queue->first = queue->next = queue->full = 0;
    return 0;
}

// Only lets go of the storage, which its owner has to release.
int tcqDelete(TC_QUEUE_STRUCT* queue) {
    if (!queue)
        return -1;
    queue->items = nullptr;
    return 0;
}

// first equals next both in an empty and in a full ring, so the full flag tells them apart. With
// size 4, the fourth put brings next back to 0, where first still is, and sets the flag.
int tcqPut(TC_QUEUE_STRUCT* queue, const TC_STRUCT& segment) {
    if (!queue || !queue->items || queue->full)
        return -1;
    queue->items[queue->next] = segment;
    queue->length++;
    queue->next = (queue->next + 1) % queue->size;
    if (queue->next == queue->first)
        queue->full = 1;
    return 0;
}

// Removing nothing succeeds even on a null queue. Asking for more than the ring holds removes
// nothing and fails.
int tcqRemove(TC_QUEUE_STRUCT* queue, int n) {
    if (n <= 0)
        return 0;
    if (!queue || !queue->items || queue->length == 0 || n > queue->length)
        return -1;
    queue->first = (queue->first + n) % queue->size;
    queue->full = 0;
    queue->length -= n;
    return 0;
}

// Returns a pointer into the ring, counted from the oldest segment, which is good only until its
// slot is reused. Each access also stamps the period on the segment: 10000000 ns becomes 0.01 s,
// replacing the cycle time it was queued with.
TC_STRUCT* tcqItem(TC_QUEUE_STRUCT* queue, int n, long periodNs) {
    if (!queue || !queue->items || n < 0 || n >= queue->length)
        return nullptr;
    TC_STRUCT* item = &queue->items[(queue->first + n) % queue->size];
    item->cycleTime = static_cast<double>(periodNs) * 1e-9;
    return item;
}

int tcqLen(const TC_QUEUE_STRUCT* queue) {
    return queue ? queue->length : -1;
}

// A ring of 32 reports full from 22 segments on, although tcqPut still accepts up to 32. A null
// queue counts as full, so that a caller who asks first adds nothing.
int tcqFull(const TC_QUEUE_STRUCT* queue) {
    if (!queue)
        return 1;
    // Large queues keep ten slots spare for the segments in flight.
    if (queue->size > 10)
        return queue->length >= queue->size - 10 ? 1 : 0;
    return queue->full;
}

// ---- planner ----

int tpCreate(TP_STRUCT* tp, int capacity, TC_STRUCT* storage) {
    if (!tp)
        return -1;
    // The storage must match the corrected capacity: a request of 0 needs room for 32 segments.
    tp->capacity = capacity <= 0 ? 32 : capacity;
    if (tcqCreate(&tp->segments, tp->capacity, storage) != 0)
        return -1;
    return tpInit(tp);
}

int tpInit(TP_STRUCT* tp) {
    if (!tp)
        return -1;
    // All limits start at 0. A segment activated before tpSetVlimit has its maximum velocity cut
    // to 0 and does not move.
    tp->cycleTime = 0.0;
    tp->velocityMax = tp->velocityCap = 0.0;
    tp->accelerationMax = tp->speedLimit = 0.0;
    tp->reserved1 = tp->reserved2 = 0.0;
    tp->velocityScale = 1.0;
    // Must precede tpClear, which copies the current pose into the goal pose.
    tp->currentPose = _EmcPose{0.0, 0.0, 0.0};
    return tpClear(tp);
}

// Drops all segments at once, without a deceleration, and lets the next move start from the
// current pose. Limits and cycle time survive; ids, termination condition and velocity scale
// return to their defaults. It also resets the feed scale in the global status, so that both
// scales agree.
int tpClear(TP_STRUCT* tp) {
    if (!tp)
        return -1;
    tcqInit(&tp->segments);
    tp->goalPose = tp->currentPose;
    tp->nextId = tp->runningId = tp->moveKind = 0;
    tp->termCondition = 2;
    tp->blendTolerance = 0.0;
    tp->done = 1;
    tp->queueDepth = tp->activeDepth = tp->aborting = tp->pausing = tp->spindleSynced = 0;
    tp->unitsPerRev = 0.0;
    tp->velocityScale = 1.0;
    emcmotStatus.feedScale = 1.0;
    return 0;
}

int tpSetCycleTime(TP_STRUCT* tp, double seconds) {
    // The negated comparison also refuses a NaN, which a test for seconds <= 0 would let through.
    // The limit setters below rely on the same form.
    if (!tp || !(seconds > 0.0))
        return -1;
    tp->cycleTime = seconds;
    return 0;
}

int tpSetVmax(TP_STRUCT* tp, double velocity, double cap) {
    if (!tp || !(velocity > 0.0) || !(cap > 0.0))
        return -1;
    tp->velocityMax = velocity;
    tp->velocityCap = cap;
    return 0;
}

// The limit is applied when a segment is activated; one already running keeps the limit it started
// with.
int tpSetVlimit(TP_STRUCT* tp, double limit) {
    if (!tp || !(limit > 0.0))
        return -1;
    tp->speedLimit = limit;
    return 0;
}

int tpSetAmax(TP_STRUCT* tp, double acceleration) {
    if (!tp || !(acceleration > 0.0))
        return -1;
    tp->accelerationMax = acceleration;
    return 0;
}

int tpSetId(TP_STRUCT* tp, int id) {
    if (!tp)
        return -1;
    tp->nextId = id;
    return 0;
}

// Condition 2 lets a segment blend into its successor, 1 makes it run to its end first. A
// tolerance of 0 puts no tolerance limit on the blend velocity.
int tpSetTermCond(TP_STRUCT* tp, int condition, double tolerance) {
    if (!tp || (condition != 1 && condition != 2))
        return -1;
    tp->termCondition = condition;
    tp->blendTolerance = tolerance;
    return 0;
}

// Segments already queued keep their own start and end points, so moving the pose under a filled
// queue would break the chain from one move to the next. The controller calls this when it enables
// motion or enters coordinated mode.
int tpSetPos(TP_STRUCT* tp, _EmcPose pose) {
    if (!tp)
        return -1;
    tp->currentPose = tp->goalPose = pose;
    return 0;
}

int tpAddLine(TP_STRUCT* tp, _EmcPose end, int moveKind, double velocity, double velocityCap,
              double acceleration, uint8_t enables) {
    if (!tp || tp->aborting || !FiniteMove(end, velocity, velocityCap, acceleration))
        return -1;
    TC_STRUCT tc = NewSegment(tp, moveKind, velocity, velocityCap, acceleration, enables);
    // The line starts at the goal pose, not at the current one, because earlier moves may still be
    // waiting or running.
    if (pmLineInit(&tc.line, ToPmPose(tp->goalPose), ToPmPose(end)) != 0)
        return -1;
    tc.target = tc.line.length;
    tc.shape = 1;
    return Queue(tp, tc, end);
}

int tpAddCircle(TP_STRUCT* tp, _EmcPose end, PmCartesian center, PmCartesian normal, int turns,
                int moveKind, double velocity, double velocityCap, double acceleration,
                uint8_t enables) {
    if (!tp || tp->aborting || !FiniteMove(end, velocity, velocityCap, acceleration) ||
        !Finite(center) || !Finite(normal))
        return -1;
    TC_STRUCT tc = NewSegment(tp, moveKind, velocity, velocityCap, acceleration, enables);
    if (pmCircleInit(&tc.circle, ToPmPose(tp->goalPose), ToPmPose(end), center, normal, turns) != 0)
        return -1;
    // The path length of a helix is the hypotenuse of its arc and its rise: an arc of 3 with a
    // rise of 4 gives a target of 5. For a flat arc the rise is 0 and the arc length remains.
    double helix = 0.0;
    pmCartMag(tc.circle.helix, &helix);
    const double arc = tc.circle.angle * tc.circle.radius;
    tc.target = std::sqrt(arc * arc + helix * helix);
    tc.shape = 2;
    return Queue(tp, tc, end);
}

// Only raises a flag; the deceleration happens over the following tpRunCycle calls.
int tpPause(TP_STRUCT* tp) {
    if (!tp)
        return -1;
    tp->pausing = 1;
    return 0;
}

int tpResume(TP_STRUCT* tp) {
    if (!tp)
        return -1;
    tp->pausing = 0;
    return 0;
}

// Starts a controlled stop. New moves are refused until tpRunCycle finds the segments standing and
// empties the queue, which also clears both flags.
int tpAbort(TP_STRUCT* tp) {
    if (!tp)
        return -1;
    if (!tp->aborting) {
        tp->pausing = 1;
        tp->aborting = 1;
    }
    return 0;
}

int tpSetSpindleSync(TP_STRUCT* tp, double unitsPerRev) {
    if (!tp)
        return -1;
    if (unitsPerRev != 0.0) {
        tp->spindleSynced = 1;
        tp->unitsPerRev = unitsPerRev;
    } else {
        tp->spindleSynced = 0;
    }
    return 0;
}

_EmcPose tpGetPos(const TP_STRUCT* tp) {
    return tp ? tp->currentPose : _EmcPose{0.0, 0.0, 0.0};
}

int tpIsDone(const TP_STRUCT* tp) {
    return tp ? tp->done : 0;
}

int tpQueueDepth(const TP_STRUCT* tp) {
    return tp ? tp->queueDepth : 0;
}

int tpActiveDepth(const TP_STRUCT* tp) {
    return tp ? tp->activeDepth : 0;
}

int tpGetExecId(const TP_STRUCT* tp) {
    return tp ? tp->runningId : -1;
}

int tpGetMotionType(const TP_STRUCT* tp) {
    return tp ? tp->moveKind : 0;
}

int tpSetAout(TP_STRUCT*, unsigned char, double, double) {
    return 0;
}

int tpSetDout(TP_STRUCT*, int, unsigned char, unsigned char) {
    return 0;
}

// ---- segments ----

namespace {

_EmcPose ToEmcPose(const PmCartesian& p) {
    return _EmcPose{p.x, p.y, p.z};
}

PmCartesian CirclePoint(const PmCircle& circle, double angle) {
    PmPose point{};
    pmCirclePoint(&circle, angle, &point);
    return point.translation;
}

// Unit vector of normal x (point - centre): the direction of travel on the
// circle at the given angle.
PmCartesian CircleDirection(const PmCircle& circle, double angle) {
    PmCartesian radial{};
    pmCartCartSub(CirclePoint(circle, angle), circle.center, &radial);
    PmCartesian tangent{};
    pmCartCartCross(circle.normal, radial, &tangent);
    PmCartesian unit{};
    pmCartUnit(tangent, &unit);
    return unit;
}

} // namespace

// Progress is a distance along the path. On a circle it is scaled to an angle: with a target of 5
// and an angle of 3, progress 2.5 lies at angle 1.5. A line shorter than 1e-6 stays at its start
// point.
_EmcPose tcGetPos(const TC_STRUCT* tc) {
    if (!tc)
        return _EmcPose{0.0, 0.0, 0.0};
    if (tc->shape == 2)
        return ToEmcPose(CirclePoint(tc->circle, tc->progress * tc->circle.angle / tc->target));
    if (tc->line.length < 1e-6)
        return ToEmcPose(tc->line.start.translation);
    PmPose point{};
    pmLinePoint(&tc->line, tc->progress, &point);
    return ToEmcPose(point.translation);
}

PmCartesian tcGetStartingUnitVector(const TC_STRUCT* tc) {
    if (!tc)
        return PmCartesian{0.0, 0.0, 0.0};
    return tc->shape == 2 ? CircleDirection(tc->circle, 0.0) : tc->line.direction;
}

PmCartesian tcGetEndingUnitVector(const TC_STRUCT* tc) {
    if (!tc)
        return PmCartesian{0.0, 0.0, 0.0};
    return tc->shape == 2 ? CircleDirection(tc->circle, tc->circle.angle) : tc->line.direction;
}

int acute(const TC_STRUCT*, const TC_STRUCT*) {
    return 1;
}

// Advances one segment by one cycle. The velocity limit solves u*u/(2a) + (v+u)*t/2 = rest for u:
// the distance of this cycle plus the stopping distance after it must fit in the rest. With a =
// 100, t = 0.01, v = 0 and a rest of 2, u is about 19.5, but the acceleration allows only 1 in
// this cycle, so progress grows by 0.005.
double tcRunCycle(TC_STRUCT* tc, double* velocity, int* onFinalDecel) {
    if (!tc)
        return 0.0;
    const double t = tc->cycleTime;
    const double a = tc->maxAcceleration;
    const double v = tc->currentVelocity;
    // Recorded anew each cycle until blending is set, which freezes the velocity the segment had
    // just before its blend. tpRunCycle measures from it how much the next segment may take up.
    if (!tc->blending)
        tc->velocityAtBlendStart = v;

    // r > 0: the rest is shorter than half a cycle at this velocity.
    const double r = 0.5 * t * v - (tc->target - tc->progress);
    double newVelocity = 0.0;
    double vmax = 0.0;
    if (r > 0.0) {
        tc->progress = tc->target;
    } else {
        // The largest velocity after this cycle from which the segment can
        // still stop at its target with its acceleration.
        vmax = a * std::sqrt(0.25 * t * t - 2.0 * r / a) - 0.5 * a * t;
        // The negated test also catches a NaN, so that it ends the segment instead of entering its
        // progress.
        if (!(vmax > 0.0)) {
            tc->progress = tc->target;
        } else {
            newVelocity =
                std::min({vmax, tc->requestedVelocity * tc->feedOverride, tc->maxVelocity});
            // Keeps the centripetal acceleration v*v/radius within the limit: with a = 100 and
            // radius 4 the velocity is at most 20.
            if (tc->shape == 2)
                newVelocity = std::min(newVelocity, std::sqrt(a * tc->circle.radius));
            // This clamp has to come last, so that a sudden drop in the requested velocity still
            // becomes a ramp. From 20, with a = 100 and t = 0.01, a request of 0 gives 19.
            newVelocity = std::clamp(newVelocity, v - a * t, v + a * t);
            // The mean of old and new velocity is the exact distance under constant acceleration,
            // and the stopping formula above assumes it.
            tc->progress += (v + newVelocity) * 0.5 * t;
        }
    }
    tc->currentVelocity = newVelocity;
    if (velocity)
        *velocity = newVelocity;
    // When the new velocity is the stopping limit itself, only the approach to the target governs
    // it. A segment that has just reached its target reports this too, since both values are then
    // 0.
    if (onFinalDecel)
        *onFinalDecel = std::fabs(vmax - newVelocity) < 0.001 ? 1 : 0;
    return tc->progress;
}

// ---- planner cycle ----

namespace {

// Unlike tpClear, this keeps the next id, the termination condition and the velocity scale. The
// goal pose must follow the current one, because an abort can stop in the middle of a segment.
void BecomeIdle(TP_STRUCT* tp) {
    tcqInit(&tp->segments);
    tp->goalPose = tp->currentPose;
    tp->done = 1;
    tp->queueDepth = tp->activeDepth = 0;
    tp->aborting = tp->pausing = 0;
    tp->runningId = tp->moveKind = 0;
    tp->spindleSynced = 0;
}

// Must run once per segment, since it resets the velocity and a second call would halve the
// acceleration again. The active flag, tested by the caller, ensures this.
void Activate(TP_STRUCT* tp, TC_STRUCT* tc, bool blends) {
    tc->currentVelocity = 0.0;
    tc->active = 1;
    tc->blending = 0;
    tp->queueDepth = tp->activeDepth = 1;
    tp->moveKind = tc->moveKind;
    tc->maxVelocity = std::min(tc->maxVelocity, tp->speedLimit);
    // Two segments that overlap in a blend share the acceleration.
    if (blends)
        tc->maxAcceleration *= 0.5;
}

// The velocity at which the next segment may take over from the first.
double BlendVelocity(const TC_STRUCT* tc, const TC_STRUCT* next) {
    const double a = tc->maxAcceleration;
    const double aNext = next->maxAcceleration;
    // The peak velocity of a segment that speeds up over its first half and stops over its second.
    // With an acceleration of 100 and a length of 1 it is 10.
    double velocity = aNext * std::sqrt(next->target / aNext);
    velocity = std::min(velocity, next->requestedVelocity * next->feedOverride);
    // Scales the velocity so that both ramps take equally long: with accelerations 50 and 100, 10
    // becomes 5, and losing 5 at 50 takes the same 0.1 s as gaining 10 at 100.
    if (aNext > a)
        velocity *= a / aNext;
    if (tc->blendTolerance != 0.0) {
        double cosTheta = 0.0;
        pmCartCartDot(tcGetEndingUnitVector(tc), tcGetStartingUnitVector(next), &cosTheta);
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN,
        // hence the clamp. Straight on, with a = 100 and a tolerance of 0.01, the limit is 2. Near
        // a full reversal cosHalf approaches 0 and the division is skipped.
        const double cosHalf = std::cos(0.5 * std::acos(std::clamp(cosTheta, -1.0, 1.0)));
        if (cosHalf > 0.001)
            velocity = std::min(velocity, 2.0 * std::sqrt(a * tc->blendTolerance / cosHalf));
    }
    return velocity;
}

void MoveBy(_EmcPose& pose, const _EmcPose& from, const _EmcPose& to) {
    pose.x += to.x - from.x;
    pose.y += to.y - from.y;
    pose.z += to.z - from.z;
}

} // namespace

// Runs one planner period. An empty queue makes the planner idle, so done is set in the cycle
// after the last segment was removed, not in the same one.
int tpRunCycle(TP_STRUCT* tp, long periodNs) {
    if (!tp)
        return -1;
    TC_STRUCT* tc = tcqItem(&tp->segments, 0, periodNs);
    if (!tc) {
        BecomeIdle(tp);
        return 0;
    }
    // The successor becomes the head within the same cycle, so no period is lost. If it took part
    // in a blend it is already active and keeps the velocity it gained.
    if (tc->progress >= tc->target) {
        tcqRemove(&tp->segments, 1);
        tc = tcqItem(&tp->segments, 0, periodNs);
        if (!tc)
            return 0;
    }
    tp->runningId = tc->id;
    // While single stepping no successor is fetched, so each move runs to its end without a blend.
    TC_STRUCT* next = (emcmotDebug.stepping == 0 && tc->blendWithNext)
                          ? tcqItem(&tp->segments, 1, periodNs)
                          : nullptr;
    if (!tc->active)
        Activate(tp, tc, tc->blendWithNext != 0);
    if (next && !next->active)
        Activate(tp, next, true);

    if (tp->aborting) {
        // Tested before the segments advance, so the queue is dropped only when both already
        // stand.
        if (tc->currentVelocity == 0.0 && (!next || next->currentVelocity == 0.0)) {
            BecomeIdle(tp);
            return 0;
        }
        // These zeros are permanent: the value saved and restored further down is already 0,
        // unlike in a pause.
        tc->requestedVelocity = 0.0;
        if (next)
            next->requestedVelocity = 0.0;
    }

    // A paused planner brings both segments to a stand where they are and
    // starts no blend; the requested velocities return with the resume.
    const bool paused = tp->pausing != 0;
    const double requested = tc->requestedVelocity;
    if (paused)
        tc->requestedVelocity = 0.0;

    // The acceleration of the next segment is a divisor in BlendVelocity. The fallback of 0 is not
    // above any velocity of 0 or more, so no blend starts then.
    const double blendVelocity =
        next && next->maxAcceleration != 0.0 ? BlendVelocity(tc, next) : 0.0;
    tc->blendVelocity = blendVelocity;

    // Has to be read before tcRunCycle changes the progress, because a blend adds displacements,
    // not positions.
    const _EmcPose before = tcGetPos(tc);
    double velocity = 0.0;
    int onFinalDecel = 0;
    tcRunCycle(tc, &velocity, &onFinalDecel);
    tc->requestedVelocity = requested;
    const _EmcPose after = tcGetPos(tc);

    // A blend starts once the first segment is braking for its target and has dropped below the
    // blend velocity. With a blend velocity of 5, that is the first braking cycle that ends under
    // 5.
    const bool startBlend = next && !paused && onFinalDecel && blendVelocity > velocity;
    if (!tc->blending && !startBlend) {
        emcmotStatus.distanceToGo = tc->target - tc->progress;
        tp->moveKind = tc->moveKind;
        emcmotStatus.activeEnables = tc->enables;
        // Outside a blend the pose comes straight from the segment, which discards rounding
        // gathered while displacements were summed. There is no jump after a blend, because the
        // next segment starts where the finished one ends.
        tp->currentPose = after;
        return 0;
    }

    // Stays set until the segment leaves the queue, so a blend once begun continues after a pause.
    tc->blending = 1;
    MoveBy(tp->currentPose, before, after);
    const TC_STRUCT* faster = tc;
    if (next) {
        const _EmcPose nextBefore = tcGetPos(next);
        // The next segment takes up the velocity the first one gives away.
        const double nextRequested = next->requestedVelocity;
        // Divided by the override because tcRunCycle multiplies by it again. If the first segment
        // has gone from 10 to 7 and the override is 0.5, the request is 6 and the next segment
        // aims at 3.
        next->requestedVelocity =
            paused ? 0.0 : (tc->velocityAtBlendStart - velocity) / next->feedOverride;
        double nextVelocity = 0.0;
        tcRunCycle(next, &nextVelocity, nullptr);
        next->requestedVelocity = nextRequested;
        MoveBy(tp->currentPose, nextBefore, tcGetPos(next));
        // Status, kind and id follow the segment that dominates the motion; on equal velocities
        // that is already the next one.
        if (nextVelocity >= velocity)
            faster = next;
    }
    tp->moveKind = faster->moveKind;
    emcmotStatus.distanceToGo = faster->target - faster->progress;
    emcmotStatus.activeEnables = faster->enables;
    tp->runningId = faster->id;
    return 0;
}

// ---- cubic interpolator ----

namespace {
constexpr int32_t kSegmentTimeSet = 1;
constexpr int32_t kRateSet = 2;
} // namespace

// Also erases segment time and rate, which then have to be set again; cubicDrain keeps them.
int cubicInit(CUBIC_STRUCT* ci) {
    if (!ci)
        return -1;
    *ci = CUBIC_STRUCT{};
    ci->needNextPoint = 1;
    return 0;
}

// Forgets the points but not the configuration. The next point added then fills all four places,
// so the curve starts at rest there.
int cubicDrain(CUBIC_STRUCT* ci) {
    if (!ci)
        return -1;
    ci->p0 = ci->p1 = ci->p2 = ci->p3 = 0.0;
    ci->w0 = ci->w1 = ci->s0 = ci->s1 = 0.0;
    ci->a = ci->b = ci->c = ci->d = 0.0;
    ci->filled = 0;
    ci->needNextPoint = 1;
    return 0;
}

int cubicSetSegmentTime(CUBIC_STRUCT* ci, double time) {
    if (!ci || !(time > 0.0))
        return -1;
    ci->segmentTime = time;
    ci->configured |= kSegmentTimeSet;
    // Time and rate may be set in either order; whichever comes second computes the increment. A
    // time of 0.01 at rate 10 gives 0.001.
    if (ci->configured & kRateSet)
        ci->increment = ci->segmentTime / ci->interpolationRate;
    return 0;
}

int cubicSetInterpolationRate(CUBIC_STRUCT* ci, int rate) {
    if (!ci || rate <= 0)
        return -1;
    ci->interpolationRate = rate;
    ci->configured |= kRateSet;
    if (ci->configured & kSegmentTimeSet)
        ci->increment = ci->segmentTime / ci->interpolationRate;
    return 0;
}

double cubicGetSegmentTime(const CUBIC_STRUCT* ci) {
    return ci && (ci->configured & kSegmentTimeSet) ? ci->segmentTime : 0.0;
}

int cubicGetInterpolationRate(const CUBIC_STRUCT* ci) {
    return ci && (ci->configured & kRateSet) ? ci->interpolationRate : 0;
}

double cubicGetInterpolationIncrement(const CUBIC_STRUCT* ci) {
    return ci && (ci->configured & (kSegmentTimeSet | kRateSet)) == (kSegmentTimeSet | kRateSet)
               ? ci->increment
               : 0.0;
}

int cubicFilled(const CUBIC_STRUCT* ci) {
    return ci ? ci->filled : 0;
}

int cubicNeedNextPoint(const CUBIC_STRUCT* ci) {
    return ci ? ci->needNextPoint : 0;
}

int cubicGetCubicCoeff(const CUBIC_STRUCT* ci, double* a, double* b, double* c, double* d) {
    if (!ci || !a || !b || !c || !d)
        return -1;
    const bool filled = ci->filled != 0;
    *a = filled ? ci->a : 0.0;
    *b = filled ? ci->b : 0.0;
    *c = filled ? ci->c : 0.0;
    *d = filled ? ci->d : 0.0;
    return 0;
}

// Shifts the whole curve without changing its velocity. Of the coefficients only d moves, since a,
// b and c depend on differences between points.
int cubicOffset(CUBIC_STRUCT* ci, double value) {
    if (!ci || (ci->configured & (kSegmentTimeSet | kRateSet)) != (kSegmentTimeSet | kRateSet))
        return -1;
    ci->p0 += value;
    ci->p1 += value;
    ci->p2 += value;
    ci->p3 += value;
    ci->w0 += value;
    ci->w1 += value;
    ci->d += value;
    return 0;
}

// Refused while the current segment is still being interpolated, so points cannot overrun the
// curve. On refusal nothing changes.
int cubicAddPoint(CUBIC_STRUCT* ci, double point) {
    if (!ci || (ci->configured & (kSegmentTimeSet | kRateSet)) != (kSegmentTimeSet | kRateSet) ||
        !ci->needNextPoint)
        return -1;
    if (ci->filled) {
        ci->p0 = ci->p1;
        ci->p1 = ci->p2;
        ci->p2 = ci->p3;
        ci->p3 = point;
    } else {
        // Four equal points make every coefficient but d zero, so the curve holds still at the
        // first point.
        ci->p0 = ci->p1 = ci->p2 = ci->p3 = point;
        ci->filled = 1;
    }
    // A cubic from way point w0 to w1 over one segment time with the slopes
    // of the neighbouring points, so that position and velocity run on
    // smoothly from one segment into the next.
    const double t = ci->segmentTime;
    // The way points are weighted means, so the curve passes near the given points rather than
    // through them. Points 0, 0, 0, 6 with t = 1 give way points 0 and 1 and slopes 0 and 3, hence
    // b = 0 and a = 1: the curve t*t*t, which ends at 1 with slope 3.
    ci->w0 = (ci->p0 + 4.0 * ci->p1 + ci->p2) / 6.0;
    ci->w1 = (ci->p1 + 4.0 * ci->p2 + ci->p3) / 6.0;
    ci->s0 = (ci->p2 - ci->p0) / (2.0 * t);
    ci->s1 = (ci->p3 - ci->p1) / (2.0 * t);
    ci->d = ci->w0;
    ci->c = ci->s0;
    ci->b = 3.0 * (ci->w1 - ci->w0) / (t * t) - (2.0 * ci->s0 + ci->s1) / t;
    ci->a = (ci->s1 - ci->s0) / (3.0 * t * t) - 2.0 * ci->b / (3.0 * t);
    ci->interpolationTime = 0.0;
    ci->needNextPoint = 0;
    return 0;
}

// Evaluates the curve at the current time and then steps on. Null outputs are skipped, and without
// a configuration the outputs stay untouched, so RunCoordinated then keeps the joint's old
// position.
double cubicInterpolate(CUBIC_STRUCT* ci, double* position, double* velocity, double* acceleration,
                        double* jerk) {
    if (!ci || (ci->configured & (kSegmentTimeSet | kRateSet)) != (kSegmentTimeSet | kRateSet))
        return 0.0;
    // With no new point the last one is repeated, which lets the curve settle on it. After
    // cubicDrain that last point is 0, so a real point has to be added first.
    if (ci->needNextPoint)
        cubicAddPoint(ci, ci->p3);
    const double t = ci->interpolationTime;
    const double x = ((ci->a * t + ci->b) * t + ci->c) * t + ci->d;
    if (position)
        *position = x;
    if (velocity)
        *velocity = (3.0 * ci->a * t + 2.0 * ci->b) * t + ci->c;
    if (acceleration)
        *acceleration = 6.0 * ci->a * t + 2.0 * ci->b;
    if (jerk)
        *jerk = 6.0 * ci->a;
    ci->interpolationTime += ci->increment;
    // Summed increments rarely hit the segment time exactly, so half an increment of slack is
    // allowed. At 0.001 per step in a segment of 0.01, the tenth call asks for a point; the end
    // itself is output as time 0 of the next segment.
    if (std::fabs(ci->interpolationTime - ci->segmentTime) < 0.5 * ci->increment)
        ci->needNextPoint = 1;
    return x;
}
