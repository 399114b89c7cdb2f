/*
 * Turns calls on axes, the trajectory and the outputs into commands for the motion controller and
 * copies the controller's state back into status records. A caller's values go into the one shared
 * record emcmotCommand; Submit or SubmitAxis then adds the command code, stamps the record and
 * runs the handler before returning. The record is not cleared between commands, so a field keeps
 * its last value until another call writes it. Maxima and position limits are also remembered
 * here, because later calls clamp against them or send them again. The status updates read the
 * controller's globals and condense its flag bits into small state numbers.
 */
#include "interpreter/TaskInterface.h"

#include <algorithm>

#include "interpreter/Canon.h"
#include "interpreter/MotionBits.h"

// Upper bound of the clamps in emcTrajSetVelocity. It must not be negative, since std::clamp needs
// its lower bound, here 0, not to exceed the upper one.
double TRAJ_MAX_VELOCITY = traj_max_vel;
double TRAJ_DEFAULT_VELOCITY = traj_vel;

namespace {

// Set when an axis is initialised and cleared when it is halted; the halt functions dump only axes
// marked here.
int32_t axisActive[3] = {0, 0, 0};
uint8_t axisTypes[3] = {0, 0, 0};
double axisUnits[3] = {0.0, 0.0, 0.0};
// Both position limits travel in one command, so each setter needs the last value of the other
// one.
double savedMinLimit[3] = {0.0, 0.0, 0.0};
double savedMaxLimit[3] = {0.0, 0.0, 0.0};
// Ceiling for emcTrajSetAcceleration. It starts at 0, so any acceleration requested before
// emcTrajSetMaxAcceleration is cut to 0.
double trajMaxAcceleration = 0.0;
int32_t trajAxes = 0;
double linearUnits = 1.0;
double angularUnits = 1.0;
// Copied into each line, arc and probe command, so it has to be set before the move it should
// mark.
int32_t motionId = 0;
double spindleSpeed = 0.0;
bool motionInitialised = false;
// Wraps from 255 to 0, so it can only tell a record from its recent predecessors; commandCounter
// is the wide number.
uint8_t commandSerial = 0;
int32_t commandCounter = 0;

// Guards the three-element arrays; functions that index them with a caller's axis check it first.
bool ValidAxis(int axis) {
    return axis >= 0 && axis < 3;
}

// Stamps the record as complete and new, then runs the handler.
void Stamp(emcmot_command_t* c) {
    ++commandSerial;
    // Equal marks at both ends show a completely written record, so they are set once the fields
    // are in place and before the handler reads them.
    c->headMark = c->tailMark = commandSerial;
    c->serialNumber = ++commandCounter;
    emcmotCommandHandler(c);
}

// The result is 0 whatever the handler made of the command; a refusal by the controller does not
// come back this way.
int Submit(int code) {
    emcmotCommand.code = code;
    Stamp(&emcmotCommand);
    return 0;
}

// For an axis outside 0..2 no command runs and the result is still 0. Fields the caller has
// already written stay in the record.
int SubmitAxis(int axis, int code) {
    if (!ValidAxis(axis))
        return 0;
    emcmotCommand.axisIndex = axis;
    return Submit(code);
}

// The record holds an analog output's values as bytes: a value outside
// 0..255, or not a number, is brought into that range, where a plain
// conversion would be undefined.
uint8_t OutputByte(double v) {
    // Written as a negated comparison so that a NaN, for which every comparison is false, also
    // ends up as 0.
    if (!(v > 0.0))
        return 0;
    // The fraction is dropped: 200.7 becomes 200, while 255.0 and above give 255.
    return v < 255.0 ? static_cast<uint8_t>(v) : 255;
}

// Limits the magnitude and keeps the sign: with an axis maximum of 5, a request of -8 becomes -5.
// The caller must have checked the axis, and the maximum must not be negative, which
// emcAxisSetMaxVelocity ensures.
double JogVelocity(int axis, double v) {
    return std::clamp(v, -AXIS_MAX_VELOCITY[axis], AXIS_MAX_VELOCITY[axis]);
}

} // namespace

int32_t meridal::LastCommandNumber() {
    return commandCounter;
}

// ---- I/O side: messages with no receiver ----

int emcIoInit() {
    return iniTool(nullptr) == 0 ? 0 : -1;
}

int emcIoUpdate(EMC_IO_STAT* status) {
    if (!status)
        return -1;
    if (status->status_word_1 != 0) // a numbered command is done
        status->status_word_2 = 2;
    status->spindle.speed = spindleSpeed;
    return 0;
}

// Only remembers the speed for the next emcIoUpdate; no motion command is submitted.
int emcSpindleOn(double speed) {
    spindleSpeed = speed;
    return 0;
}

int emcIoHalt() {
    return 0;
}
int emcIoAbort() {
    return 0;
}
int emcIoSetDebug(int) {
    return 0;
}
int emcAuxEstopOn() {
    return 0;
}
int emcAuxEstopOff() {
    return 0;
}
int emcSpindleAbort() {
    return 0;
}
int emcSpindleOff() {
    return 0;
}
int emcSpindleBrakeRelease() {
    return 0;
}
int emcSpindleBrakeEngage() {
    return 0;
}
int emcSpindleIncrease() {
    return 0;
}
int emcSpindleDecrease() {
    return 0;
}
int emcSpindleConstant() {
    return 0;
}
int emcCoolantMistOn() {
    return 0;
}
int emcCoolantMistOff() {
    return 0;
}
int emcCoolantFloodOn() {
    return 0;
}
int emcCoolantFloodOff() {
    return 0;
}
int emcLubeInit() {
    return 0;
}
int emcLubeHalt() {
    return 0;
}
int emcLubeAbort() {
    return 0;
}
int emcLubeOn() {
    return 0;
}
int emcLubeOff() {
    return 0;
}
int emcToolPrepare(int) {
    return 0;
}
int emcToolLoad() {
    return 0;
}
int emcToolUnload() {
    return 0;
}
int emcToolLoadToolTable(const char*) {
    return 0;
}
int emcToolSetOffset(int, double, double) {
    return 0;
}

// ---- fixed configuration ----

int iniAxis(int axis, const char*) {
    if (!ValidAxis(axis))
        return -1;
    // The chain stops at the first setter that fails. The minimum limit is sent before the
    // maximum, so the first of the two commands still carries the maximum saved earlier, 0 on a
    // first run, and the second carries the full pair.
    if (emcAxisSetAxis(axis, axis_type) != 0 || emcAxisSetUnits(axis, axis_units) != 0 ||
        emcAxisSetBacklash(axis, axis_backlash) != 0 ||
        emcAxisSetMinPositionLimit(axis, axis_min_pos_limit) != 0 ||
        emcAxisSetMaxPositionLimit(axis, axis_max_pos_limit) != 0 ||
        emcAxisSetFerror(axis, axis_max_Ferror) != 0 ||
        emcAxisSetMinFerror(axis, axis_min_Ferror) != 0 ||
        emcAxisSetHomingParams(axis, axis_home, axis_offset, axis_search_vel, axis_latch_vel,
                               static_cast<int>(axis_use_index),
                               static_cast<int>(axis_ignore_limits)) != 0 ||
        emcAxisSetMaxVelocity(axis, axis_maxVelocity) != 0 ||
        emcAxisSetMaxAcceleration(axis, axis_maxAcceleration) != 0)
        return -1;
    // Activation comes last, so the controller has received every setting of the axis before it is
    // told to use it.
    return emcAxisActivate(axis) == 0 ? 0 : -1;
}

int iniTraj(const char*) {
    if (emcTrajSetAxes(3) != 0 || emcTrajSetUnits(traj_linearUnits, traj_angularUnits) != 0)
        return -1;
    TRAJ_DEFAULT_VELOCITY = traj_vel;
    // Starts with a requested velocity of 0 and the default velocity as its cap.
    if (emcTrajSetVelocity(0.0, TRAJ_DEFAULT_VELOCITY) != 0)
        return -1;
    TRAJ_MAX_VELOCITY = traj_max_vel;
    // The maximum acceleration has to precede the default one, because emcTrajSetAcceleration
    // clamps to the stored maximum; the other way round a first run would submit 0.
    if (emcTrajSetMaxVelocity(TRAJ_MAX_VELOCITY) != 0 ||
        emcTrajSetMaxAcceleration(traj_max_acc) != 0 ||
        emcTrajSetAcceleration(traj_default_acc) != 0 || emcTrajSetHome(traj_homePose) != 0)
        return -1;
    return 0;
}

// ---- axis operations ----

int emcAxisSetAxis(int axis, uint8_t type) {
    if (ValidAxis(axis))
        axisTypes[axis] = type;
    return 0;
}

// Kept on this side only; emcAxisUpdate reports it, and no command carries it.
int emcAxisSetUnits(int axis, double units) {
    if (ValidAxis(axis))
        axisUnits[axis] = units;
    return 0;
}

int emcAxisSetBacklash(int axis, double backlash) {
    // Written before the axis is checked; with a bad axis the value stays in the record but no
    // command runs.
    emcmotCommand.backlashValue = backlash;
    return SubmitAxis(axis, 34);
}

int emcAxisSetMinPositionLimit(int axis, double limit) {
    if (!ValidAxis(axis))
        return 0;
    // Saved before sending, so that a later change of the maximum sends this minimum along.
    // Setting -10 and then a maximum of 10 on a fresh axis submits the pairs (-10, 0) and (-10,
    // 10).
    savedMinLimit[axis] = limit;
    emcmotCommand.minLimit = limit;
    emcmotCommand.maxLimit = savedMaxLimit[axis];
    return SubmitAxis(axis, 33);
}

int emcAxisSetMaxPositionLimit(int axis, double limit) {
    if (!ValidAxis(axis))
        return 0;
    // Mirror image of the minimum setter: the saved minimum goes out again unchanged beside the
    // new maximum.
    savedMaxLimit[axis] = limit;
    emcmotCommand.maxLimit = limit;
    emcmotCommand.minLimit = savedMinLimit[axis];
    return SubmitAxis(axis, 33);
}

int emcAxisSetMinFerror(int axis, double value) {
    emcmotCommand.minFollowingError = value;
    return SubmitAxis(axis, 35);
}

int emcAxisSetFerror(int axis, double value) {
    emcmotCommand.maxFollowingError = value;
    return SubmitAxis(axis, 36);
}

int emcAxisSetHomingParams(int axis, double home, double offset, double searchVelocity,
                           double latchVelocity, int flagA, int flagB) {
    emcmotCommand.homePosition = home;
    emcmotCommand.offsetValue = offset;
    emcmotCommand.searchVelocity = searchVelocity;
    emcmotCommand.latchVelocity = latchVelocity;
    // Packs both flags into one number: flagA counts 2 and flagB counts 1, so both set give 3. Any
    // nonzero flag counts as set.
    emcmotCommand.homingFlags = (flagA != 0 ? 2 : 0) + (flagB != 0 ? 1 : 0);
    return SubmitAxis(axis, 45);
}

int emcAxisSetMaxVelocity(int axis, double velocity) {
    if (!ValidAxis(axis))
        return 0;
    // A negative velocity becomes 0, which keeps the range in JogVelocity ordered. The stored
    // value limits later jogs, while a jog already submitted is not sent again.
    AXIS_MAX_VELOCITY[axis] = std::max(velocity, 0.0);
    emcmotCommand.velocity = AXIS_MAX_VELOCITY[axis];
    return SubmitAxis(axis, 39);
}

int emcAxisSetMaxAcceleration(int axis, double acceleration) {
    if (!ValidAxis(axis))
        return 0;
    AXIS_MAX_ACCELERATION[axis] = std::max(acceleration, 0.0);
    emcmotCommand.acceleration = AXIS_MAX_ACCELERATION[axis];
    return SubmitAxis(axis, 40);
}

int emcAxisAbort(int axis) {
    return SubmitAxis(axis, 2);
}
int emcAxisActivate(int axis) {
    return SubmitAxis(axis, 9);
}
int emcAxisDeactivate(int axis) {
    return SubmitAxis(axis, 10);
}
int emcAxisEnable(int axis) {
    return SubmitAxis(axis, 5);
}
int emcAxisDisable(int axis) {
    return SubmitAxis(axis, 6);
}
int emcAxisHome(int axis) {
    return SubmitAxis(axis, 24);
}

int emcAxisOverrideLimits(int axis) {
    // Every axis up to 2 is accepted, negative ones too.
    if (axis > 2)
        return 0;
    // Uses Submit directly, because SubmitAxis would drop the negative numbers; the handler
    // receives the number as given.
    emcmotCommand.axisIndex = axis;
    return Submit(23);
}

int emcAxisJog(int axis, double velocity) {
    if (!ValidAxis(axis))
        return 0;
    // JogVelocity indexes the axis maxima, so the axis check above has to come first.
    emcmotCommand.velocity = JogVelocity(axis, velocity);
    return SubmitAxis(axis, 25);
}

int emcAxisIncrJog(int axis, double increment, double velocity) {
    if (!ValidAxis(axis))
        return 0;
    emcmotCommand.velocity = JogVelocity(axis, velocity);
    // The distance travels in offsetValue, the field that also carries the home offset and the
    // target of an absolute jog; the command code tells the handler which one it is.
    emcmotCommand.offsetValue = increment;
    return SubmitAxis(axis, 26);
}

int emcAxisAbsJog(int axis, double position, double velocity) {
    if (!ValidAxis(axis))
        return 0;
    emcmotCommand.velocity = JogVelocity(axis, velocity);
    emcmotCommand.offsetValue = position;
    return SubmitAxis(axis, 27);
}

int emcAxisInit(int axis) {
    // The axis is marked before it is configured and stays marked if iniAxis fails. An axis
    // outside 0..2 marks nothing and gets -1 from iniAxis.
    if (ValidAxis(axis))
        axisActive[axis] = 1;
    return iniAxis(axis, nullptr) == 0 ? 0 : -1;
}

int emcAxisHalt(int axis) {
    if (!ValidAxis(axis))
        return 0;
    // A dump needs a status record, a successful emcMotionInit and an active axis. Clearing the
    // mark afterwards keeps a second halt from dumping the axis again.
    if (emcStatus && motionInitialised && axisActive[axis])
        dumpAxis(axis, nullptr, &emcStatus->motion.axis[axis]);
    axisActive[axis] = 0;
    return 0;
}

int emcAxisLoadComp(int, const char*) {
    return 0;
}
int emcAxisAlter(int, double) {
    return 0;
}

// ---- trajectory operations ----

int emcTrajSetAxes(int axes) {
    if (axes < 1 || axes > 3)
        return -1;
    trajAxes = axes;
    // The count of axes borrows the axisIndex field. It has to go through Submit, since SubmitAxis
    // would take a count of 3 for a bad axis and send nothing.
    emcmotCommand.axisIndex = axes;
    return Submit(43);
}

int emcTrajSetUnits(double linear, double angular) {
    // The negated comparisons refuse NaN as well as zero and negative values, and neither unit
    // changes unless both are accepted.
    if (!(linear > 0.0) || !(angular > 0.0))
        return -1;
    linearUnits = linear;
    angularUnits = angular;
    return 0;
}

// An unknown mode submits nothing and gives -1, unlike a bad axis number, which gives 0.
int emcTrajSetMode(int mode) {
    switch (mode) {
    case 1:
        return Submit(14);
    case 2:
        return Submit(15);
    case 3:
        return Submit(16);
    default:
        return -1;
    }
}

// Both values are clamped separately to 0..TRAJ_MAX_VELOCITY and not against each other: with a
// maximum of 100, a velocity of 150 and a cap of 80 are submitted as 100 and 80.
int emcTrajSetVelocity(double velocity, double maxVelocity) {
    emcmotCommand.velocity = std::clamp(velocity, 0.0, TRAJ_MAX_VELOCITY);
    emcmotCommand.velocityCap = std::clamp(maxVelocity, 0.0, TRAJ_MAX_VELOCITY);
    return Submit(37);
}

int emcTrajSetMaxVelocity(double velocity) {
    TRAJ_MAX_VELOCITY = std::max(velocity, 0.0);
    emcmotCommand.velocity = TRAJ_MAX_VELOCITY;
    return Submit(38);
}

// With a stored maximum of 20, a request of 50 is submitted as 20 and one of -5 as 0.
int emcTrajSetAcceleration(double acceleration) {
    emcmotCommand.acceleration = std::clamp(acceleration, 0.0, std::max(trajMaxAcceleration, 0.0));
    return Submit(41);
}

// Submits nothing. The new ceiling works from the next emcTrajSetAcceleration on and shows in
// emcTrajUpdate.
int emcTrajSetMaxAcceleration(double acceleration) {
    trajMaxAcceleration = std::max(acceleration, 0.0);
    return 0;
}

int emcTrajSetHome(_EmcPose home) {
    emcmotCommand.target = home;
    return Submit(44);
}

// The target field holds velocities here, whereas for moves, probes and the home command it holds
// a position.
int emcTrajSetTeleopVector(_EmcPose velocity) {
    emcmotCommand.target = velocity;
    return Submit(30);
}

int emcTrajSetTermCond(int condition, double tolerance) {
    // Only 1 is passed on as it is; every other value, 0 included, becomes 2.
    emcmotCommand.termCondition = condition == 1 ? 1 : 2;
    emcmotCommand.blendTolerance = tolerance;
    return Submit(42);
}

int emcTrajSetSpindleSync(double unitsPerRev) {
    emcmotCommand.unitsPerRev = unitsPerRev;
    return Submit(49);
}

int emcTrajEnable() {
    return Submit(3);
}
int emcTrajDisable() {
    return Submit(4);
}
int emcTrajAbort() {
    return Submit(1);
}
int emcTrajPause() {
    return Submit(11);
}
int emcTrajResume() {
    return Submit(12);
}
int emcTrajStep() {
    return Submit(13);
}

int emcTrajLinearMove(_EmcPose end, int kind) {
    emcmotCommand.target = end;
    // The id is taken at submission, so a later emcTrajSetMotionId does not touch moves already
    // sent.
    emcmotCommand.moveId = motionId;
    emcmotCommand.moveKind = kind;
    return Submit(28);
}

int emcTrajCircularMove(_EmcPose end, PmCartesian center, PmCartesian normal, int turn, int kind) {
    emcmotCommand.target = end;
    emcmotCommand.arcCenter = center;
    emcmotCommand.arcNormal = normal;
    emcmotCommand.extraTurns = turn;
    emcmotCommand.moveId = motionId;
    emcmotCommand.moveKind = kind;
    return Submit(29);
}

int emcTrajProbe(_EmcPose pose) {
    emcmotCommand.target = pose;
    // A probe sets no moveKind; the record still holds the one of the last line or arc.
    emcmotCommand.moveId = motionId;
    return Submit(32);
}

int emcTrajClearProbeTrippedFlag() {
    return Submit(31);
}

int emcTrajSetMotionId(int id) {
    motionId = id;
    return 0;
}

int emcTrajInit() {
    return iniTraj(nullptr) == 0 ? 0 : -1;
}

int emcTrajHalt() {
    return 0;
}
int emcTrajDelay(double) {
    return 0;
}

int emcTrajSetScale(double scale) {
    // No command type is set: the previous command runs again under a new
    // number. No command reads the scale.
    emcmotCommand.scaleFactor = std::max(scale, 0.0);
    Stamp(&emcmotCommand);
    return 0;
}

// ---- motion operations ----

int emcMotionInit() {
    // Tries all three axes even when one fails. One configured axis is enough for success, but the
    // trajectory must be configured too; otherwise motionInitialised is left as it was.
    int axes = 0;
    for (int axis = 0; axis < 3; ++axis) {
        axisActive[axis] = 1;
        if (iniAxis(axis, nullptr) == 0)
            ++axes;
    }
    const bool traj = iniTraj(nullptr) == 0;
    if (axes == 0 || !traj)
        return -1;
    motionInitialised = true;
    return 0;
}

int emcMotionHalt() {
    for (int axis = 0; axis < 3; ++axis) {
        if (emcStatus && motionInitialised && axisActive[axis])
            dumpAxis(axis, nullptr, &emcStatus->motion.axis[axis]);
        axisActive[axis] = 0;
    }
    // Disables motion after the dumps. motionInitialised is cleared only after the loop, because
    // the dump condition reads it.
    Submit(4);
    motionInitialised = false;
    return 0;
}

int emcMotionAbort() {
    // Aborts the axes one by one and then the trajectory, with the codes of emcAxisAbort and
    // emcTrajAbort.
    for (int axis = 0; axis < 3; ++axis)
        SubmitAxis(axis, 2);
    return Submit(1);
}

int emcMotionSetDout(uint8_t index, uint8_t start, uint8_t end, uint8_t now) {
    emcmotCommand.outIndex = index;
    emcmotCommand.outStart = start;
    emcmotCommand.outEnd = end;
    emcmotCommand.outNow = now;
    return Submit(47);
}

int emcMotionSetAout(uint8_t index, double start, double end, uint8_t now) {
    emcmotCommand.outIndex = index;
    // The outputs' shared byte fields force the conversion: a start of -3 is sent as 0 and an end
    // of 300 as 255.
    emcmotCommand.outStart = OutputByte(start);
    emcmotCommand.outEnd = OutputByte(end);
    emcmotCommand.outNow = now;
    return Submit(48);
}

int emcMotionSetDebug(int) {
    return 0;
}

int usrmotWriteEmcmotCommand(emcmot_command_t* command) {
    if (!command)
        return -1;
    // The whole record is replaced, including fields that later setters leave alone. The caller's
    // own marks and serial number are overwritten in the copy, and its code and axis are passed on
    // unchecked.
    emcmotCommand = *command;
    Stamp(&emcmotCommand);
    return 0;
}

// ---- status updates ----

int emcAxisUpdate(EMC_AXIS_STAT* status, int count) {
    // The caller must provide at least count records; a count outside 1..3 is refused because
    // joint_array is read for three axes at most.
    if (!status || count < 1 || count > 3)
        return -1;
    for (int axis = 0; axis < count; ++axis) {
        EMC_AXIS_STAT& s = status[axis];
        const emcmot_joint_t& j = joint_array[axis];
        s.axisType = axisTypes[axis];
        s.units = axisUnits[axis];
        s.config[0] = j.velocityLimit;
        s.config[1] = j.accelerationLimit;
        s.config[2] = j.backlashValue;
        s.config[3] = j.homeOffset;
        s.config[4] = j.homePosition;
        s.statusFlags = j.flags;
        s.inpos = (j.flags & 0x0004) ? 1 : 0;
        s.homing = j.homingState != 0 ? 1 : 0;
        s.homed = (j.flags & 0x0400) ? 1 : 0;
        // An axis reports only 3, when this bit is set, or 1; the middle state 2 comes from the
        // trajectory alone.
        s.status_word_2 = (j.flags & 0x0008) ? 3 : 1;
    }
    return 0;
}

int emcTrajUpdate(EMC_TRAJ_STAT* status) {
    if (!status)
        return -1;
    const emcmot_status_t& m = emcmotStatus;
    status->axes = trajAxes;
    status->linearUnits = linearUnits;
    status->angularUnits = angularUnits;
    status->maxAcceleration = trajMaxAcceleration;
    status->queue = m.queueDepth;
    status->activeQueue = m.activeDepth;
    status->queueFull = m.queueFull;
    status->id = m.moveId;
    status->paused = m.paused;
    status->position = m.commandedPose;
    status->actualPosition = m.actualPose;
    status->velocity = m.velocity;
    status->acceleration = m.acceleration;
    using namespace meridal::motionbits;
    // Teleop is tested first, so it wins when both bits are set; with neither bit the mode is 1.
    status->mode = (m.motionFlags & kTeleop) ? 3 : (m.motionFlags & kCoordinated) ? 2 : 1;
    // The bits as the controller sets them: 0x01 is its enable, 0x02 its
    // in-position. Read the other way round, a disabled motion standing in
    // position would be reported enabled, and one enabled while moving
    // disabled.
    status->inpos = ((m.motionFlags & kInPosition) && trajAxes > 0) ? 1 : 0;
    status->enabled = (m.motionFlags & kEnabled) ? 1 : 0;
    // Relies on enabled and queue as written above, so it has to stay below them. The error bit
    // outranks everything. Without it, an enabled trajectory with 4 queued segments gives 2 and
    // one with an empty queue gives 1.
    if (m.motionFlags & kError)
        status->status_word_2 = 3;
    else if (!status->enabled || status->queue != 0)
        status->status_word_2 = 2;
    else
        status->status_word_2 = 1;
    return 0;
}

int emcMotionUpdate(EMC_MOTION_STAT* status) {
    if (!status)
        return -1;
    status->heartbeat = emcmotStatus.heartbeat;
    status->debug = emcmotConfig.debugLevel;
    const int axes = emcAxisUpdate(status->axis, 3);
    emcTrajUpdate(&status->traj);
    // Both updates must have run by now, since their state numbers are combined here. The highest
    // one wins: a trajectory at 2 with all axes at 1 gives 2, and a single axis at 3 gives 3.
    int worst = status->traj.status_word_2;
    for (const EMC_AXIS_STAT& a : status->axis)
        worst = std::max(worst, a.status_word_2);
    status->status_word_2 = worst >= 3 ? 3 : worst == 2 ? 2 : 1;
    return axes == 0 ? 0 : -1;
}
