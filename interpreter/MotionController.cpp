/*
 * Holds the motion controller's shared records and carries out commands placed in emcmotCommand,
 * one per call. The handler checks that the command is whole and new, turns its axis index into a
 * joint pointer, lets RunCommand act on the code and then closes the records' marks. Some codes
 * act on the joints or the planner at once, while enabling and mode changes only leave requests in
 * emcmotDebug. init_module has to succeed first, because it creates the planner over its segment
 * store and sets the cycle times.
 */
#include "interpreter/MotionController.h"

#include <cmath>

#include "interpreter/Canon.h"
#include "interpreter/MotionBits.h"

emcmot_command_t emcmotCommand{};
emcmot_status_t emcmotStatus{};
emcmot_config_t emcmotConfig{};
emcmot_debug_t emcmotDebug{};
emcmot_joint_t joint_array[3]{};
// Null until init_comm_buffers points it at joint_array.
emcmot_joint_t* joints = nullptr;
int32_t kinType = 0;
int32_t rehomeAll = 0;
int32_t num_axes = 3;

namespace {

// Starting values for the status and the planner. VELOCITY is also the first trajVelocityLimit, so
// it caps teleoperation until code 38 sends another limit.
constexpr double VELOCITY = 1.0;
constexpr double ACCELERATION = 10.0;

using namespace meridal::motionbits;

// Comparing both masked bits with the active bit alone picks joints that are active and not homed:
// 0x0002 matches, 0x0402 does not. Inactive joints do not count, so with no active joint the
// answer is false.
bool AnyActiveUnhomed() {
    for (const emcmot_joint_t& j : joint_array)
        if ((j.flags & (kJointHomed | kJointActive)) == kJointActive)
            return true;
    return false;
}

// Jog commands 25 to 27: refused jogs mark the joint's error.
void Jog(emcmot_joint_t* joint, int code) {
    // Code 25 does not use offsetValue, so only 26 and 27 have it checked. The limit bits are
    // split by direction: with flag 0x0040 set, velocity 2.0 is refused but -2.0 is accepted,
    // which lets a joint be jogged back off its limit.
    const emcmot_command_t& c = emcmotCommand;
    // A velocity or increment that is not a number would carry the joint
    // off to no position at all: refused like a jog against a limit.
    const bool refused = !std::isfinite(c.velocity) ||
                         (code != 25 && !std::isfinite(c.offsetValue)) || Has(kCoordinated) ||
                         !Has(kEnabled) || (c.velocity > 0.0 && (joint->flags & 0x0050)) ||
                         (c.velocity < 0.0 && (joint->flags & 0x00A0));
    if (refused) {
        joint->flags |= kJointError;
        return;
    }
    // Code 26 is relative to the last target, so repeated steps add up: from 3.0, an offset of 0.5
    // at velocity -2.0 gives 2.5. Code 27 takes the offset as the target itself.
    if (code == 26)
        joint->freeTarget += c.velocity > 0.0 ? c.offsetValue : -c.offsetValue;
    else if (code == 27)
        joint->freeTarget = c.offsetValue;
    joint->freeVelocity = std::fabs(c.velocity);
    joint->freeEnabled = 1;
    joint->flags &= static_cast<uint16_t>(~kJointError);
    // Skipped with the kind 1 that kinematicsType reports. For kind 3 a jog costs homing: of every
    // joint once rehomeAll has been raised by a move or a teleoperation velocity, otherwise of the
    // jogged joint alone.
    if (kinType == 3) {
        if (rehomeAll) {
            for (emcmot_joint_t& j : joint_array)
                j.flags &= static_cast<uint16_t>(~kJointHomed);
        } else {
            joint->flags &= static_cast<uint16_t>(~kJointHomed);
        }
    }
    // Drops the cached answer, so the next checkAllHomed looks at the joints again.
    emcmotDebug.allHomed = 0;
}

// Queues a line or an arc. Each refusal leaves its own result (2, 3 or 4) and sets kError; the two
// later ones also abort the planner, while a move sent in the wrong mode leaves it alone.
void Move(int code) {
    const emcmot_command_t& c = emcmotCommand;
    TP_STRUCT* tp = &emcmotDebug.planner;
    if (!(Has(kEnabled) && Has(kCoordinated))) {
        emcmotStatus.result = 2;
        emcmotStatus.motionFlags |= kError;
        return;
    }
    double positions[3];
    kinematicsInverse(&c.target, positions);
    // This looks at limits already tripped, not at where the target lies. A joint with flags
    // 0x0012 (active, one limit bit) refuses the move; 0x0010 on an inactive joint does not.
    for (const emcmot_joint_t& j : joint_array) {
        if ((j.flags & kJointActive) && (j.flags & kJointLimits)) {
            emcmotStatus.result = 3;
            tpAbort(tp);
            emcmotStatus.motionFlags |= kError;
            return;
        }
    }
    // The add calls take no id, so it must be handed over before them.
    tpSetId(tp, c.moveId);
    // Only 29 is an arc; 28 and 32 both queue a line.
    const int added = code == 29 ? tpAddCircle(tp, c.target, c.arcCenter, c.arcNormal, c.extraTurns,
                                               c.moveKind, c.velocity, c.velocityCap,
                                               c.acceleration, emcmotStatus.moveEnables)
                                 : tpAddLine(tp, c.target, c.moveKind, c.velocity, c.velocityCap,
                                             c.acceleration, emcmotStatus.moveEnables);
    if (added != 0) {
        emcmotStatus.result = 4;
        tpAbort(tp);
        emcmotStatus.motionFlags |= kError;
        return;
    }
    // An accepted move clears the error left by an earlier refusal.
    emcmotStatus.motionFlags &= static_cast<uint16_t>(~kError);
    rehomeAll = 1;
}

// The joint may be null, so each case that uses it tests it first and otherwise skips the joint.
// The handler has already set result to 0; only Move and the default case change it, so a refused
// jog shows in the joint's flags and not in result.
void RunCommand(emcmot_joint_t* joint) {
    const emcmot_command_t& c = emcmotCommand;
    TP_STRUCT* tp = &emcmotDebug.planner;
    emcmot_debug_t& d = emcmotDebug;
    switch (c.code) {
    case 1: // abort
        // What is stopped depends on the mode, with teleoperation tested first. In free mode a
        // joint that is homing goes to state 20, and an idle one stays at 0.
        if (Has(kTeleop)) {
            d.teleopVelocity = _EmcPose{0.0, 0.0, 0.0};
        } else if (Has(kCoordinated)) {
            tpAbort(tp);
            emcmotStatus.motionFlags &= static_cast<uint16_t>(~kError);
        } else {
            for (emcmot_joint_t& j : joint_array) {
                j.freeEnabled = 0;
                if (j.homingState != 0)
                    j.homingState = 20;
            }
        }
        for (emcmot_joint_t& j : joint_array)
            j.flags &= static_cast<uint16_t>(~(kJointError | 0x2000));
        break;
    case 2: // joint abort
        // Works in free mode only; in the other two modes the command has no effect.
        if (joint && !Has(kTeleop) && !Has(kCoordinated)) {
            joint->freeEnabled = 0;
            if (joint->homingState != 0)
                joint->homingState = 20;
            joint->flags &= static_cast<uint16_t>(~kJointError);
        }
        break;
    case 3:
    case 4:
        // Only records the request; the enabled bit in motionFlags is not touched here.
        d.enableRequest = c.code == 3 ? 1 : 0;
        if (kinType == 3)
            d.coordRequest = d.teleopRequest = 0;
        break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 31:
        // Accepted without effect, so these codes report 0 rather than the unknown-code result.
        break;
    case 9:
        if (joint)
            joint->flags |= kJointActive;
        break;
    case 10:
        if (joint)
            joint->flags &= static_cast<uint16_t>(~kJointActive);
        break;
    case 11:
        tpPause(tp);
        emcmotStatus.paused = 1;
        break;
    case 12:
        d.stepping = 0;
        tpResume(tp);
        emcmotStatus.paused = 0;
        break;
    case 13:
        // Resumes like code 12, but with stepping raised and the current move's id kept in stepId.
        d.stepId = emcmotStatus.moveId;
        d.stepping = 1;
        tpResume(tp);
        emcmotStatus.paused = 0;
        break;
    case 14:
        d.coordRequest = d.teleopRequest = 0;
        break;
    case 15:
        d.coordRequest = 1;
        d.teleopRequest = 0;
        // Kind 1 may enter coordinated mode unhomed. For other kinds one active unhomed joint
        // withdraws the request, though the teleoperation request has already been cleared by
        // then.
        if (kinType != 1 && !d.allHomed) {
            if (AnyActiveUnhomed())
                d.coordRequest = 0;
            else
                d.allHomed = 1;
        }
        break;
    case 16:
        d.teleopRequest = 1;
        if (kinType != 1 && !d.allHomed) {
            if (AnyActiveUnhomed())
                d.teleopRequest = 0;
            else
                d.allHomed = 1;
        }
        break;
    case 23:
        d.limitOverride = 0;
        for (emcmot_joint_t& j : joint_array)
            j.flags &= static_cast<uint16_t>(~kJointError);
        break;
    case 24:
        // The free move is switched off before homing starts at state 1.
        if (joint && Has(kEnabled) && !Has(kCoordinated)) {
            joint->freeEnabled = 0;
            joint->homingState = 1;
        }
        break;
    case 25:
    case 26:
    case 27:
        if (joint)
            Jog(joint, c.code);
        break;
    case 28:
    case 29:
    case 32:
        Move(c.code);
        break;
    case 30:
        if (Has(kEnabled) && Has(kTeleop) && std::isfinite(c.target.x) &&
            std::isfinite(c.target.y) && std::isfinite(c.target.z)) {
            _EmcPose v = c.target;
            const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // A limit that is not above 0 (the configuration keeps what it
            // is sent) allows no teleoperation speed at all.
            double limit = emcmotConfig.trajVelocityLimit;
            // Written as a negation so that a limit that is not a number also becomes 0; a test
            // for limit <= 0.0 would let it through.
            if (!(limit > 0.0))
                limit = 0.0;
            // Scales all three components by one factor, which keeps the direction: (3, 4, 0) has
            // length 5, so a limit of 1 gives k = 0.2 and (0.6, 0.8, 0). If the squares overflow
            // to infinity, k is 0 and the velocity becomes zero.
            if (length > limit && length > 0.0) {
                const double k = limit / length;
                v = _EmcPose{v.x * k, v.y * k, v.z * k};
            }
            d.teleopVelocity = v;
            rehomeAll = 1;
        }
        break;
    case 33:
    case 35:
    case 36:
        // Only the configuration count moves for these codes; their values are not stored.
        emcmot_config_change();
        break;
    case 34:
        emcmot_config_change();
        if (joint)
            joint->backlashValue = c.backlashValue;
        break;
    case 37:
        emcmotStatus.velocity = c.velocity;
        tpSetVmax(tp, c.velocity, c.velocityCap);
        break;
    case 38:
        emcmot_config_change();
        // This limit is kept for code 30 as well as being passed to the planner.
        emcmotConfig.trajVelocityLimit = c.velocity;
        tpSetVlimit(tp, c.velocity);
        break;
    case 39:
        emcmot_config_change();
        if (joint)
            joint->velocityLimit = c.velocity;
        break;
    case 40:
        emcmot_config_change();
        if (joint)
            joint->accelerationLimit = c.acceleration;
        break;
    case 41:
        emcmotStatus.acceleration = c.acceleration;
        tpSetAmax(tp, c.acceleration);
        break;
    case 42:
        tpSetTermCond(tp, c.termCondition, c.blendTolerance);
        break;
    case 43:
        // Here axisIndex is a count from 1 to 3, not the index 0 to 2 the handler reads it as.
        // Other values are ignored and result stays 0.
        if (c.axisIndex >= 1 && c.axisIndex <= 3)
            num_axes = emcmotConfig.axisCount = c.axisIndex;
        break;
    case 44:
        emcmotStatus.homePose = c.target;
        break;
    case 45:
        emcmot_config_change();
        if (joint) {
            joint->homeOffset = c.offsetValue;
            joint->homePosition = c.homePosition;
            joint->searchVelocity = c.searchVelocity;
            joint->latchVelocity = c.latchVelocity;
            joint->homingFlags = c.homingFlags;
        }
        break;
    case 46:
        emcmotConfig.debugLevel = c.debugLevel;
        emcmot_config_change();
        break;
    case 47:
        // No output table exists in this system: an immediate output does nothing.
        if (!c.outNow)
            tpSetDout(tp, c.outIndex, c.outStart, c.outEnd);
        break;
    case 48:
        if (!c.outNow)
            tpSetAout(tp, c.outIndex, c.outStart, c.outEnd);
        break;
    case 49:
        tpSetSpindleSync(tp, c.unitsPerRev);
        break;
    default: // below 1, 17 to 22, above 49
        emcmotStatus.result = 1;
        break;
    }
}

} // namespace

void emcInitGlobals() {
    for (double& v : AXIS_MAX_VELOCITY)
        v = 1.0;
}

// Kind 1 is what lets codes 15 and 16 skip the homing check and keeps jogs from clearing the homed
// bits.
int kinematicsType() {
    return 1;
}

int kinematicsForward(const double* positions, _EmcPose* pose) {
    *pose = _EmcPose{positions[0], positions[1], positions[2]};
    return 0;
}

int kinematicsInverse(const _EmcPose* pose, double* positions) {
    positions[0] = pose->x;
    positions[1] = pose->y;
    positions[2] = pose->z;
    return 0;
}

// A positive answer is cached in allHomed and returned without another look until a jog clears it.
int checkAllHomed() {
    if (emcmotDebug.allHomed)
        return 1;
    if (AnyActiveUnhomed())
        return 0;
    emcmotDebug.allHomed = 1;
    return 1;
}

// Opens the configuration record for change. Once the head is ahead of the tail further calls do
// nothing, so a command counts once: marks 4 and 4 become 5 and 4, and the handler later closes
// them at 5 and 5. Only equality matters, so wrapping past 255 does no harm.
void emcmot_config_change() {
    if (emcmotConfig.headMark == emcmotConfig.tailMark) {
        emcmotConfig.configCount++;
        emcmotStatus.configCount = emcmotConfig.configCount;
        emcmotConfig.headMark++;
    }
}

int init_comm_buffers() {
    kinType = kinematicsType();
    emcmotErrorInit(&emcmotError);
    emcmotCommand.headMark = 0;
    emcmotCommand.code = 0;
    emcmotCommand.serialNumber = 0;
    emcmotCommand.tailMark = 0;
    emcmotCommand.unitsPerRev = 0.0;
    emcmotStatus.headMark = 0;
    // Because echoSerial starts at 0, the first command needs a serial number other than 0 or the
    // handler takes it for one already done.
    emcmotStatus.echoCode = emcmotStatus.echoSerial = emcmotStatus.result = 0;
    emcmotStatus.heartbeat = 0;
    emcmotDebug.headMark = 0;
    emcmotDebug.tornCount = 0;
    emcmotConfig.headMark = 0;

    emcmotConfig.axisCount = 3;
    emcmotStatus.commandedPose = emcmotStatus.actualPose = _EmcPose{0.0, 0.0, 0.0};
    emcmotStatus.velocity = VELOCITY;
    emcmotConfig.trajVelocityLimit = VELOCITY;
    emcmotStatus.acceleration = ACCELERATION;
    emcmotStatus.moveId = emcmotStatus.queueDepth = emcmotStatus.activeDepth = 0;
    emcmotStatus.paused = 0;
    // 7 is enabled, in position and coordinated, so Move's mode test passes right after
    // initialisation.
    emcmotStatus.motionFlags = 7;
    emcmotConfig.kinematicsKind = kinType;
    emcmotDebug.previousPose = emcmotStatus.commandedPose;
    emcmotDebug.previousVelocity = _EmcPose{0.0, 0.0, 0.0};
    emcmot_config_change();

    joints = joint_array;
    for (emcmot_joint_t& j : joint_array) {
        j.kind = 0;
        j.velocityLimit = j.accelerationLimit = 1.0;
        j.backlashValue = 0.0;
        j.homingFlags = 0;
        j.homePosition = j.homeOffset = j.latchVelocity = j.searchVelocity = 0.0;
        j.commandedPosition = j.actualPosition = j.commandedVelocity = 0.0;
        j.backlashCorrection = 0.0;
        j.freeTarget = j.freeVelocity = 0.0;
        j.freeEnabled = 0;
        cubicInit(&j.interpolator);
        j.homingState = 0;
        // Joints start in position but neither active nor homed; until code 9 activates one,
        // Move's limit check passes over it.
        j.flags = 0x0004;
    }

    TP_STRUCT* tp = &emcmotDebug.planner;
    // The setters below work on the planner created here, so a failure returns before any of them
    // runs.
    if (tpCreate(tp, kSegmentStoreSize, emcmotDebug.segmentStore) != 0)
        return -1;
    // Passes on whatever trajectoryPeriod holds, 0 on a first start; init_module then sets 0.01.
    tpSetCycleTime(tp, emcmotConfig.trajectoryPeriod);
    tpSetPos(tp, emcmotStatus.commandedPose);
    tpSetVmax(tp, emcmotStatus.velocity, emcmotStatus.velocity);
    tpSetAmax(tp, emcmotStatus.acceleration);
    emcmotStatus.tailMark = 0;
    return 0;
}

int init_module() {
    if (init_comm_buffers() != 0)
        return -1;
    emcmot_config_change();
    // Keeps the division below from dividing by 0 on a first start. The rate is then 0.01 / 1.0 +
    // 0.5, cut to 0, and is only provisional: 10 replaces it further down.
    if (emcmotConfig.servoPeriod == 0.0)
        emcmotConfig.servoPeriod = 1.0;
    emcmotConfig.interpolationRate = static_cast<int32_t>(0.01 / emcmotConfig.servoPeriod + 0.5);
    tpSetCycleTime(&emcmotDebug.planner, 0.01);
    for (emcmot_joint_t& j : joint_array)
        cubicSetInterpolationRate(&j.interpolator, emcmotConfig.interpolationRate);
    emcmotConfig.trajectoryPeriod = 0.01;
    emcmot_config_change();
    // The final values belong together: 10 servo cycles of 0.001 make one trajectory period of
    // 0.01. Changing one means changing the others.
    emcmotConfig.interpolationRate = 10;
    for (emcmot_joint_t& j : joint_array) {
        cubicSetInterpolationRate(&j.interpolator, 10);
        cubicSetSegmentTime(&j.interpolator, 0.001);
    }
    emcmotConfig.servoPeriod = 0.001;
    return 0;
}

void emcmotCommandHandler(emcmot_command_t*) {
    emcmot_command_t& c = emcmotCommand;
    check_stuff("before command_handler()");
    // Returns before the echo is written, so the same command can still be taken by a later call
    // once its marks agree.
    if (c.headMark != c.tailMark) {
        emcmotDebug.tornCount++;
        return;
    }
    // Tests for a different serial number, not a higher one.
    if (c.serialNumber == emcmotStatus.echoSerial)
        return; // taken already
    {
        // The head marks move before any change and the tail marks follow after it, so a reader
        // that finds them unequal knows the record is half written.
        emcmotStatus.headMark++;
        emcmotDebug.headMark++;
        emcmotStatus.echoCode = c.code;
        emcmotStatus.echoSerial = c.serialNumber;
        emcmotStatus.result = 0;
        emcmot_joint_t* joint =
            (c.axisIndex >= 0 && c.axisIndex <= 2) ? &joint_array[c.axisIndex] : nullptr;
        RunCommand(joint);
    }
    emcmotStatus.tailMark = emcmotStatus.headMark;
    // Changes nothing unless emcmot_config_change moved the head.
    emcmotConfig.tailMark = emcmotConfig.headMark;
    emcmotDebug.tailMark = emcmotDebug.headMark;
    check_stuff("after command_handler()");
}

int kinematicsHome(_EmcPose* world, const double* positions, uint32_t* fflags, uint32_t* iflags) {
    *fflags = 0;
    *iflags = 0;
    return kinematicsForward(positions, world);
}

void cleanup_module() {}

void check_stuff(const char*) {}

void print_pose(const _EmcPose*) {}

// The outputs would be written through the table of output pointers, which
// nothing in this system creates: with no table there is nothing to write.
void emcmotDioWrite(int, char) {}

void emcmotAioWrite(int, double) {}

// Starts free motion without touching freeTarget, so the target has to be set separately. The sign
// of velocity is dropped, and a null joint is ignored.
void home_start_move(emcmot_joint_t* joint, double velocity) {
    if (!joint)
        return;
    joint->freeVelocity = std::fabs(velocity);
    joint->freeEnabled = 1;
}
