// The controller's servo and trajectory cycle and its error queue. Both run
// on the caller's thread, like the command handler; there is no lock.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "interpreter/MotionBits.h"
#include "interpreter/MotionController.h"

emcmot_error_t emcmotError{};

namespace {

using namespace meridal::motionbits;

constexpr long kTrajectoryPeriodNs = 10000000;

enum class Mode { Free, Teleop, Coordinated };

void Set(uint16_t bits, bool on) {
    if (on)
        emcmotStatus.motionFlags |= bits;
    else
        emcmotStatus.motionFlags &= static_cast<uint16_t>(~bits);
}

void SetJoint(emcmot_joint_t& j, uint16_t bits, bool on) {
    if (on)
        j.flags |= bits;
    else
        j.flags &= static_cast<uint16_t>(~bits);
}

Mode Current() {
    if (Has(kTeleop))
        return Mode::Teleop;
    if (Has(kCoordinated))
        return Mode::Coordinated;
    return Mode::Free;
}

void CommandedPositions(double* positions) {
    for (int i = 0; i < 3; ++i)
        positions[i] = joint_array[i].commandedPosition;
}

// Moves the joint's commanded position to newPosition over dt and keeps the
// velocity it took.
void MoveJoint(emcmot_joint_t& j, double newPosition, double dt) {
    j.commandedVelocity = dt > 0.0 ? (newPosition - j.commandedPosition) / dt : 0.0;
    j.commandedPosition = newPosition;
}

void Feedback() {
    // Nothing measures the joints: the drives are taken to be where they
    // were sent, the backlash correction included, so the position behind
    // the correction is the commanded one.
    for (emcmot_joint_t& j : joint_array)
        j.actualPosition = j.commandedPosition;
    double positions[3];
    for (int i = 0; i < 3; ++i)
        positions[i] = joint_array[i].actualPosition;
    switch (kinType) {
    case 1:
        kinematicsForward(positions, &emcmotStatus.actualPose);
        emcmotStatus.actualPoseValid = checkAllHomed();
        break;
    case 3:
        emcmotStatus.actualPose = emcmotStatus.commandedPose;
        emcmotStatus.actualPoseValid = Has(kCoordinated) || Has(kTeleop) ? 1 : 0;
        break;
    case 4:
        emcmotStatus.actualPoseValid =
            checkAllHomed() && kinematicsForward(positions, &emcmotStatus.actualPose) == 0 ? 1 : 0;
        break;
    default:
        break;
    }
}

void Disable() {
    tpClear(&emcmotDebug.planner);
    for (emcmot_joint_t& j : joint_array) {
        j.freeEnabled = 0;
        j.commandedVelocity = 0.0;
        cubicDrain(&j.interpolator);
        SetJoint(j, kJointEnabled, false);
    }
    Set(kEnabled, false);
}

void Enable() {
    tpSetPos(&emcmotDebug.planner, emcmotStatus.commandedPose);
    for (emcmot_joint_t& j : joint_array) {
        j.freeTarget = j.commandedPosition;
        SetJoint(j, kJointEnabled, true);
    }
    Set(kEnabled, true);
}

void Enter(Mode mode) {
    Set(kCoordinated, mode == Mode::Coordinated);
    Set(kTeleop, mode == Mode::Teleop);
    emcmotDebug.previousVelocity = _EmcPose{0.0, 0.0, 0.0};
    if (mode == Mode::Coordinated) {
        tpSetPos(&emcmotDebug.planner, emcmotStatus.commandedPose);
        for (emcmot_joint_t& j : joint_array)
            cubicDrain(&j.interpolator);
    } else {
        for (emcmot_joint_t& j : joint_array) {
            j.freeTarget = j.commandedPosition;
            j.freeEnabled = 0;
        }
    }
}

// The mode requests of the handler take effect only while the motion stands
// in position; otherwise the request is withdrawn.
void FollowRequests() {
    emcmot_debug_t& d = emcmotDebug;
    if (!d.enableRequest && Has(kEnabled))
        Disable();
    else if (d.enableRequest && !Has(kEnabled))
        Enable();
    if (!Has(kEnabled))
        return;
    const Mode wanted =
        d.teleopRequest ? Mode::Teleop : (d.coordRequest ? Mode::Coordinated : Mode::Free);
    const Mode current = Current();
    if (wanted == current)
        return;
    if (Has(kInPosition)) {
        Enter(wanted);
    } else {
        d.teleopRequest = current == Mode::Teleop ? 1 : 0;
        d.coordRequest = current == Mode::Coordinated ? 1 : 0;
    }
}

// Free mode: each active joint runs to its free target at the velocity from
// which it can still stop there, E = sqrt(w^2 + 2 A |d|) - w with w = A dt.
void RunFree(double dt) {
    bool allInPosition = true;
    for (emcmot_joint_t& j : joint_array) {
        const double a = j.accelerationLimit;
        const double w = a * dt;
        double velocity = 0.0;
        double position = j.commandedPosition;
        if ((j.flags & kJointActive) && j.freeEnabled && a > 0.0 && dt > 0.0) {
            const double d = j.freeTarget - j.commandedPosition;
            const bool arrived = std::fabs(d) < 0.001 * a * dt * dt;
            double e = arrived ? 0.0 : std::sqrt(w * w + 2.0 * a * std::fabs(d)) - w;
            // Limits that are not numbers above 0 hold the joint still.
            double cap = std::min(j.velocityLimit, j.freeVelocity);
            if (!(cap >= 0.0))
                cap = 0.0;
            e = std::min(e, cap);
            if (arrived && std::fabs(j.commandedVelocity) <= w) {
                // Within a rounding of the target and slow enough to stop:
                // stand on it rather than short of it.
                MoveJoint(j, j.freeTarget, dt);
                j.commandedVelocity = 0.0;
                SetJoint(j, kJointInPosition, true);
                continue;
            }
            velocity =
                std::clamp(std::copysign(e, d), j.commandedVelocity - w, j.commandedVelocity + w);
            double step = velocity * dt;
            if ((d >= 0.0 && step > d) || (d <= 0.0 && step < d)) {
                step = d; // the last cycle ends on the target
                velocity = d / dt;
            }
            position += step;
        }
        MoveJoint(j, position, dt);
        const bool still = velocity == 0.0;
        SetJoint(j, kJointInPosition, still);
        allInPosition = allInPosition && still;
    }
    Set(kInPosition, allInPosition);
    double positions[3];
    CommandedPositions(positions);
    kinematicsForward(positions, &emcmotStatus.commandedPose);
}

// Teleoperation: the velocity vector follows the requested one with the
// trajectory acceleration.
void RunTeleop(double dt) {
    _EmcPose& v = emcmotDebug.previousVelocity;
    const _EmcPose& want = emcmotDebug.teleopVelocity;
    double dx = want.x - v.x, dy = want.y - v.y, dz = want.z - v.z;
    const double change = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The status keeps an acceleration the planner refused; one that is not
    // above 0 lets the velocity not change at all.
    double limit = emcmotStatus.acceleration * dt;
    if (!(limit > 0.0))
        limit = 0.0;
    if (change > limit && change > 0.0) {
        const double k = limit / change;
        dx *= k;
        dy *= k;
        dz *= k;
    }
    v = _EmcPose{v.x + dx, v.y + dy, v.z + dz};
    _EmcPose& p = emcmotStatus.commandedPose;
    p = _EmcPose{p.x + v.x * dt, p.y + v.y * dt, p.z + v.z * dt};
    double positions[3];
    kinematicsInverse(&p, positions);
    for (int i = 0; i < 3; ++i)
        MoveJoint(joint_array[i], positions[i], dt);
    Set(kInPosition, v.x == 0.0 && v.y == 0.0 && v.z == 0.0);
}

void RunCoordinated(double dt) {
    TP_STRUCT* tp = &emcmotDebug.planner;
    // One planner point serves one segment time of the interpolators.
    while (cubicNeedNextPoint(&joint_array[0].interpolator)) {
        tpRunCycle(tp, kTrajectoryPeriodNs);
        const _EmcPose pose = tpGetPos(tp);
        double positions[3];
        kinematicsInverse(&pose, positions);
        bool added = true;
        for (int i = 0; i < 3; ++i)
            added = cubicAddPoint(&joint_array[i].interpolator, positions[i]) == 0 && added;
        if (!added)
            break; // an unconfigured interpolator never stops needing a point
    }
    for (emcmot_joint_t& j : joint_array) {
        double position = j.commandedPosition;
        cubicInterpolate(&j.interpolator, &position, nullptr, nullptr, nullptr);
        MoveJoint(j, position, dt);
    }
    double positions[3];
    CommandedPositions(positions);
    kinematicsForward(positions, &emcmotStatus.commandedPose);
    Set(kInPosition, tpIsDone(tp) != 0);
}

void CopyStatus() {
    TP_STRUCT* tp = &emcmotDebug.planner;
    for (int i = 0; i < 3; ++i) {
        emcmot_joint_t& j = joint_array[i];
        if (j.commandedVelocity > 0.0)
            j.backlashCorrection = 0.5 * j.backlashValue;
        else if (j.commandedVelocity < 0.0)
            j.backlashCorrection = -0.5 * j.backlashValue;
        emcmot_axis_status_t& a = emcmotStatus.axis[i];
        a.flags = j.flags;
        a.commandedPosition = j.commandedPosition;
        a.actualPosition = j.actualPosition;
        a.backlash = j.backlashCorrection;
        a.homeOffset = j.homeOffset;
    }
    emcmotStatus.queueDepth = tpQueueDepth(tp);
    emcmotStatus.activeDepth = tpActiveDepth(tp);
    emcmotStatus.moveId = tpGetExecId(tp);
    emcmotStatus.moveKind = tpGetMotionType(tp);
    emcmotStatus.queueFull = tcqFull(&tp->segments);
    if (emcmotDebug.stepping && emcmotStatus.moveId != emcmotDebug.stepId) {
        tpPause(tp);
        emcmotDebug.stepping = 0;
        emcmotStatus.paused = 1;
    }
}

} // namespace

void emcmotController(long periodNs) {
    const double dt = static_cast<double>(periodNs) * 1e-9;
    emcmotStatus.headMark++;
    Feedback();
    FollowRequests();
    if (!Has(kEnabled)) {
        emcmotStatus.motionState = 0;
        // Disabled: the commanded values follow the actual ones.
        for (emcmot_joint_t& j : joint_array) {
            j.commandedPosition = j.actualPosition;
            j.commandedVelocity = 0.0;
            j.freeTarget = j.actualPosition;
        }
        emcmotStatus.commandedPose = emcmotStatus.actualPose;
        Set(kInPosition, true);
    } else {
        switch (Current()) {
        case Mode::Teleop:
            emcmotStatus.motionState = 2;
            RunTeleop(dt);
            break;
        case Mode::Coordinated:
            emcmotStatus.motionState = 3;
            RunCoordinated(dt);
            break;
        case Mode::Free:
            emcmotStatus.motionState = 1;
            RunFree(dt);
            break;
        }
    }
    emcmotStatus.commandedPoseValid = 1;
    CopyStatus();
    emcmotStatus.heartbeat++;
    emcmotStatus.tailMark = emcmotStatus.headMark;
}

// ---- error queue ----

namespace {

// The length of at most max bytes of text that does not end inside a UTF-8
// character.
size_t CutOnCharacter(const char* text, size_t max) {
    size_t n = std::strlen(text);
    if (n <= max)
        return n;
    n = max;
    // Step back over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace

int emcmotErrorInit(emcmot_error_t* queue) {
    if (!queue)
        return -1;
    queue->headMark = queue->tailMark = 0;
    queue->first = queue->next = queue->count = 0;
    return 0;
}

int emcmotErrorPut(emcmot_error_t* queue, const char* text) {
    if (!queue || queue->count >= kErrorSlots)
        return -1;
    queue->headMark++;
    const char* t = text ? text : "";
    const size_t n = CutOnCharacter(t, kErrorSlotSize - 1);
    std::memcpy(queue->messages[queue->next], t, n);
    queue->messages[queue->next][n] = 0;
    queue->next = (queue->next + 1) % kErrorSlots;
    queue->count++;
    queue->tailMark = queue->headMark;
    return 0;
}

int emcmotErrorGet(emcmot_error_t* queue, char* out, size_t size) {
    if (!queue || queue->count <= 0)
        return -1;
    queue->headMark++;
    if (out && size > 0) {
        const char* t = queue->messages[queue->first];
        const size_t n = CutOnCharacter(t, size - 1);
        std::memcpy(out, t, n);
        out[n] = 0;
    }
    queue->first = (queue->first + 1) % kErrorSlots;
    queue->count--;
    queue->tailMark = queue->headMark;
    return 0;
}
