/*
 * Checks the path of a command from the task side through the controller to the planner, and the
 * planner's parts by themselves. Task calls limit their arguments, fill the global emcmotCommand
 * and have it handled before they return; the outcome is then read from emcmotStatus,
 * emcmotConfig, joint_array and emcmotDebug. Tests of the handler skip the task side and write the
 * record themselves. Because this state is global, the fixture initialises it before each test,
 * and blocks within one test see what earlier blocks left behind. The Planner tests work on local
 * queues, planners and interpolators instead.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter/Canon.h"
#include "interpreter/MotionController.h"
#include "interpreter/Planner.h"
#include "interpreter/TaskInterface.h"

namespace {

// Puts the globals into a known state and sends hand-made records. Fields of emcmotCommand that a
// test does not set keep their value from the record before, so a second Run can rely on the
// target or velocity of the first.
class MotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        emcInitGlobals();
        ASSERT_EQ(init_module(), 0);
        kinType = 1;
        rehomeAll = 0;
        emcmotDebug.allHomed = 0;
        emcmotDebug.coordRequest = emcmotDebug.teleopRequest = 0;
    }
    // A complete command record with a new number, run through the handler.
    void Run(int code) {
        emcmotCommand.code = code;
        // Equal marks tell the handler that the record is whole. The byte wraps after 255, which
        // does no harm because head and tail get the same value.
        emcmotCommand.headMark = emcmotCommand.tailMark = static_cast<uint8_t>(++mark_);
        // The handler skips a number it has just echoed, so the number has to change with each
        // Run. It is built from the full mark_, not from the byte, and does not wrap with it.
        emcmotCommand.serialNumber = 100000 + mark_;
        emcmotCommandHandler(&emcmotCommand);
    }
    int mark_ = 0;
};

// ---- task side ----

TEST_F(MotionTest, TaskSideCases) {
    // An unknown axis touches nothing and sends nothing.
    {
        AXIS_MAX_VELOCITY[0] = 7.0;
        const int32_t before = meridal::LastCommandNumber();
        EXPECT_EQ(iniAxis(3, nullptr), -1);
        EXPECT_EQ(meridal::LastCommandNumber(), before);
        EXPECT_EQ(AXIS_MAX_VELOCITY[0], 7.0);
        // Axis 5 is answered with 0, not -1, so the unchanged command number is what shows that
        // nothing was sent.
        EXPECT_EQ(emcAxisSetMaxVelocity(5, 3.0), 0);
        EXPECT_EQ(meridal::LastCommandNumber(), before);
    }
    // Negative maxima are stored and sent as 0.
    {
        EXPECT_EQ(emcAxisSetMaxVelocity(1, -5), 0);
        EXPECT_EQ(AXIS_MAX_VELOCITY[1], 0.0);
        EXPECT_EQ(emcmotCommand.velocity, 0.0);
        // The joint already has the limit when the call returns, so the handler ran inside it; no
        // controller cycle is needed in between.
        EXPECT_EQ(joint_array[1].velocityLimit, 0.0);
    }
    // Jogs are limited to the axis maximum.
    {
        AXIS_MAX_VELOCITY[0] = 1.2;
        emcAxisJog(0, 100);
        EXPECT_EQ(emcmotCommand.code, 25);
        EXPECT_EQ(emcmotCommand.velocity, 1.2);
        // The limit applies to the size of the velocity and keeps its sign: -100 becomes -1.2, not
        // 0 as a negative maximum would.
        emcAxisJog(0, -100);
        EXPECT_EQ(emcmotCommand.velocity, -1.2);
    }
    // Trajectory velocities are limited to 0 .. TRAJ_MAX_VELOCITY.
    {
        TRAJ_MAX_VELOCITY = 6.0;
        // Speed and cap are limited separately, each to the same range: 20 becomes 6 and -1
        // becomes 0.
        emcTrajSetVelocity(20, 20);
        EXPECT_EQ(emcmotCommand.code, 37);
        EXPECT_EQ(emcmotCommand.velocity, 6.0);
        EXPECT_EQ(emcmotCommand.velocityCap, 6.0);
        emcTrajSetVelocity(-1, -1);
        EXPECT_EQ(emcmotCommand.velocity, 0.0);
        EXPECT_EQ(emcmotCommand.velocityCap, 0.0);
    }
    // An analog output's values go into bytes: out of range or not a number
    // they are brought into 0..255.
    {
        const struct {
            double value;
            uint8_t byte;
        } cases[] = {{12.7, 12},
                     {-3.0, 0},
                     {300.0, 255},
                     {std::numeric_limits<double>::quiet_NaN(), 0},
                     {std::numeric_limits<double>::infinity(), 255}};
        for (const auto& c : cases) {
            EXPECT_EQ(emcMotionSetAout(2, c.value, c.value, 0), 0);
            EXPECT_EQ(emcmotCommand.code, 48);
            EXPECT_EQ(emcmotCommand.outStart, c.byte) << c.value;
            EXPECT_EQ(emcmotCommand.outEnd, c.byte) << c.value;
        }
    }
    // Axis counts outside 1..3 are refused without a command.
    {
        const int32_t before = meridal::LastCommandNumber();
        EXPECT_EQ(emcTrajSetAxes(4), -1);
        EXPECT_EQ(meridal::LastCommandNumber(), before);
        EXPECT_EQ(emcTrajSetUnits(0, 1), -1);
        EXPECT_EQ(emcTrajSetMode(4), -1);
    }
    // Two submissions in a row.
    {
        emcAxisEnable(0);
        const int32_t first = meridal::LastCommandNumber();
        const uint8_t firstMark = emcmotCommand.headMark;
        emcAxisEnable(1);
        EXPECT_EQ(meridal::LastCommandNumber(), first + 1);
        EXPECT_EQ(emcmotCommand.headMark, emcmotCommand.tailMark);
        // The sum is an int and must be cut back to a byte before the comparison: after mark 255
        // it would be 256, while the next mark is 0.
        EXPECT_EQ(static_cast<uint8_t>(firstMark + 1), emcmotCommand.headMark);
        // The echo has caught up with the number just sent, which is how a sender knows that its
        // record was taken.
        EXPECT_EQ(emcmotStatus.echoSerial, meridal::LastCommandNumber());
    }
}

TEST_F(MotionTest, MotionInitConfiguresFromTheFixedValues) {
    ASSERT_EQ(emcMotionInit(), 0);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(AXIS_MAX_VELOCITY[axis], axis_maxVelocity);
        EXPECT_EQ(AXIS_MAX_ACCELERATION[axis], axis_maxAcceleration);
        EXPECT_EQ(joint_array[axis].flags & 0x0002, 0x0002);
    }
    EXPECT_EQ(TRAJ_MAX_VELOCITY, traj_max_vel);
    EXPECT_EQ(emcmotConfig.axisCount, 3);
    EMC_MOTION_STAT status;
    EXPECT_EQ(emcMotionUpdate(&status), 0);
    EXPECT_EQ(status.traj.axes, 3);
    EXPECT_EQ(status.traj.maxAcceleration, traj_max_acc);
    // The update does not copy the maximum velocity: it keeps its start value.
    EXPECT_EQ(status.traj.maxVelocity, 1.0);
    EXPECT_EQ(status.traj.mode, 2); // coordinated after initialisation
    EXPECT_EQ(emcMotionHalt(), 0);
    // Halting ends with code 4, the disable command, as the last one the controller echoes.
    EXPECT_EQ(emcmotStatus.echoCode, 4);
}

// The trajectory status tells enable and in-position as the controller sets
// its bits (0x01 enabled, 0x02 in position, 0x08 error).
TEST_F(MotionTest, TrajectoryStatusReadsTheControllersBits) {
    ASSERT_EQ(emcMotionInit(), 0);
    const struct {
        uint16_t flags;
        int enabled, inpos, status;
    } cases[] = {
        {0x01, 1, 0, 1}, // enabled, still moving: not in position
        {0x02, 0, 1, 2}, // disabled, standing: not enabled, so busy
        {0x03, 1, 1, 1},
        {0x0B, 1, 1, 3},
    };
    for (const auto& c : cases) {
        // The flags are written straight into the status and no cycle runs before the update, so
        // the controller cannot replace them with its own.
        emcmotStatus.motionFlags = c.flags;
        EMC_TRAJ_STAT status;
        ASSERT_EQ(emcTrajUpdate(&status), 0);
        EXPECT_EQ(status.enabled, c.enabled) << c.flags;
        EXPECT_EQ(status.inpos, c.inpos) << c.flags;
        // The error bit outranks enable: 0x0B has both and gives 3, while 0x03 without the error
        // gives 1.
        EXPECT_EQ(status.status_word_2, c.status) << c.flags;
    }
    emcMotionHalt();
}

// ---- motion controller ----

TEST_F(MotionTest, CommandHandlerCases) {
    // The same number twice runs once.
    {
        emcmotCommand.velocity = 2.5;
        Run(37);
        const int32_t serial = emcmotStatus.echoSerial;
        emcmotCommand.velocity = 3.5;
        // The marks are new and match, so the record is whole; it is skipped for its number alone,
        // and the velocity stays at 2.5 instead of 3.5.
        emcmotCommand.headMark = emcmotCommand.tailMark = static_cast<uint8_t>(++mark_);
        emcmotCommandHandler(&emcmotCommand);
        EXPECT_EQ(emcmotStatus.velocity, 2.5);
        EXPECT_EQ(emcmotStatus.echoSerial, serial);
    }
    // A torn record is only counted.
    {
        const int32_t torn = emcmotDebug.tornCount;
        const emcmot_status_t before = emcmotStatus;
        const uint8_t configTail = emcmotConfig.tailMark;
        // Had this record been run, code 0 would have given result 1 and 999999 would have been
        // echoed, so the unchanged status shows that it was dropped before any of that.
        emcmotCommand.code = 0;
        emcmotCommand.serialNumber = 999999;
        emcmotCommand.headMark = 5;
        emcmotCommand.tailMark = 4;
        emcmotCommandHandler(&emcmotCommand);
        EXPECT_EQ(emcmotDebug.tornCount, torn + 1);
        EXPECT_EQ(emcmotStatus.echoCode, before.echoCode);
        EXPECT_EQ(emcmotStatus.echoSerial, before.echoSerial);
        EXPECT_EQ(emcmotStatus.result, before.result);
        EXPECT_EQ(emcmotStatus.tailMark, before.tailMark);
        EXPECT_EQ(emcmotConfig.tailMark, configTail);
    }
    // Unknown codes.
    for (int code : {0, 17, 50}) {
        SCOPED_TRACE(code);
        Run(code);
        EXPECT_EQ(emcmotStatus.result, 1);
        // An unknown code is still echoed with its number, so the sender can tell a refused
        // command from one that was not taken.
        EXPECT_EQ(emcmotStatus.echoCode, code);
        EXPECT_EQ(emcmotStatus.echoSerial, emcmotCommand.serialNumber);
    }
    // Number of axes.
    for (int index : {0, 4}) {
        emcmotCommand.axisIndex = index;
        Run(43);
        // A count outside 1..3 is dropped without an error: the result stays 0 and only the
        // unchanged counts tell.
        EXPECT_EQ(emcmotStatus.result, 0);
        EXPECT_EQ(emcmotConfig.axisCount, 3);
        EXPECT_EQ(num_axes, 3);
    }
    emcmotCommand.axisIndex = 2;
    Run(43);
    EXPECT_EQ(emcmotConfig.axisCount, 2);
    EXPECT_EQ(num_axes, 2);
    // num_axes is a global of its own beside emcmotConfig.axisCount and is put back by hand after
    // the count of 2.
    num_axes = 3;
    // Velocity 0 is stored in the status but refused by the planner.
    {
        const double before = emcmotDebug.planner.velocityMax;
        emcmotCommand.velocity = 0.0;
        emcmotCommand.velocityCap = 0.0;
        Run(37);
        EXPECT_EQ(emcmotStatus.velocity, 0.0);
        EXPECT_EQ(emcmotDebug.planner.velocityMax, before);
    }
}

TEST_F(MotionTest, CoordinatedModeAndHoming) {
    Run(15);
    EXPECT_EQ(emcmotDebug.coordRequest, 1); // identity kinematics need no homing
    // With this kinematics type, coordinated mode is granted only when the active joints are
    // homed.
    kinType = 4;
    emcmotDebug.coordRequest = 0;
    joint_array[1].flags = 0x0002; // active, not homed
    Run(15);
    EXPECT_EQ(emcmotDebug.coordRequest, 0);
    // Homing joint 1 is enough. Joint 0, for one, has just 0x0004 after the set-up, so it is
    // neither active nor homed and does not hold the request back.
    joint_array[1].flags |= 0x0400;
    Run(15);
    EXPECT_EQ(emcmotDebug.coordRequest, 1);
    EXPECT_EQ(emcmotDebug.allHomed, 1);
}

TEST_F(MotionTest, MovesAfterInitialisation) {
    emcmotCommand.axisIndex = 0;
    emcmotCommand.target = _EmcPose{1.0, 2.0, 0.0};
    emcmotCommand.velocity = 1.0;
    emcmotCommand.velocityCap = 2.0;
    emcmotCommand.acceleration = 10.0;
    emcmotCommand.moveId = 7;
    // Accepted without an enable command because initialisation leaves the motion flags at 7:
    // enabled, in position and coordinated.
    Run(28);
    EXPECT_EQ(emcmotStatus.result, 0);
    EXPECT_EQ(emcmotDebug.planner.done, 0);
    EXPECT_EQ(emcmotDebug.planner.queueDepth, 1);
    EXPECT_EQ(tcqLen(&emcmotDebug.planner.segments), 1);
    EXPECT_EQ(rehomeAll, 1);
    // A circle about a zero normal is refused by the planner.
    emcmotCommand.arcCenter = PmCartesian{0.0, 0.0, 0.0};
    emcmotCommand.arcNormal = PmCartesian{0.0, 0.0, 0.0};
    Run(29);
    // A refusal by the planner has its own result, 4, and also aborts the motion already queued,
    // so the line above does not simply run on.
    EXPECT_EQ(emcmotStatus.result, 4);
    EXPECT_EQ(emcmotDebug.planner.aborting, 1);
    // Not enabled and coordinated: refused with the error bit.
    ASSERT_EQ(init_module(), 0);
    // 3 is enabled and in position without the coordinated bit 0x04. The refusal adds the error
    // bit 0x08, which makes 11.
    emcmotStatus.motionFlags = 3;
    Run(28);
    EXPECT_EQ(emcmotStatus.result, 2);
    EXPECT_EQ(emcmotStatus.motionFlags, 11);
    // A joint on a limit.
    ASSERT_EQ(init_module(), 0);
    // The fresh initialisation brings the flags back to 7, so the move passes the mode check and
    // fails on joint 2's limit bit 0x0010 instead.
    joint_array[2].flags = 0x0002 | 0x0010;
    Run(28);
    EXPECT_EQ(emcmotStatus.result, 3);
}

TEST_F(MotionTest, TeleoperationVectorIsScaledToTheLimit) {
    emcmotStatus.motionFlags = 0x11;
    emcmotConfig.trajVelocityLimit = 1.0;
    emcmotCommand.target = _EmcPose{3.0, 4.0, 0.0};
    Run(30);
    // The vector (3, 4, 0) is 5 long and the limit is 1, so each part is divided by 5 and the
    // direction is kept: 3 / 5 = 0.6 and 4 / 5 = 0.8.
    EXPECT_NEAR(emcmotDebug.teleopVelocity.x, 0.6, 1e-12);
    EXPECT_NEAR(emcmotDebug.teleopVelocity.y, 0.8, 1e-12);
    EXPECT_EQ(emcmotDebug.teleopVelocity.z, 0.0);
    EXPECT_EQ(rehomeAll, 1);
}

TEST_F(MotionTest, JogRefusedOnALimitMarksTheJoint) {
    emcmotStatus.motionFlags = 0x01; // enabled, free mode
    joint_array[0].flags = 0x0010;
    emcmotCommand.axisIndex = 0;
    emcmotCommand.velocity = 1.0;
    Run(25);
    EXPECT_EQ(joint_array[0].flags & 0x0008, 0x0008);
    // The limit bit blocks just the positive direction. Jogging away from it is accepted and also
    // clears the error bit that the refused jog set.
    emcmotCommand.velocity = -1.0;
    emcmotCommand.offsetValue = 0.5;
    Run(26);
    EXPECT_EQ(joint_array[0].flags & 0x0008, 0);
    // The sign of the velocity gives the direction and offsetValue the distance: from 0 the target
    // is 0 - 0.5. The joint then keeps the speed without its sign.
    EXPECT_EQ(joint_array[0].freeTarget, -0.5);
    EXPECT_EQ(joint_array[0].freeVelocity, 1.0);
}

TEST_F(MotionTest, InitialisationSetsCycleTimes) {
    EXPECT_EQ(emcmotConfig.interpolationRate, 10);
    EXPECT_EQ(emcmotConfig.trajectoryPeriod, 0.01);
    EXPECT_EQ(emcmotConfig.servoPeriod, 0.001);
    EXPECT_EQ(emcmotStatus.motionFlags, 7);
    EXPECT_EQ(emcmotDebug.planner.cycleTime, 0.01);
    // The interpolator's increment is its segment time over the rate: 0.001 / 10 = 0.0001.
    EXPECT_NEAR(cubicGetInterpolationIncrement(&joint_array[0].interpolator), 0.0001, 1e-15);
    EXPECT_EQ(joint_array[0].flags, 0x0004);
}

// ---- planner ----

TEST(Planner, QueueFullness) {
    std::vector<TC_STRUCT> store(2000);
    TC_QUEUE_STRUCT q{};
    ASSERT_EQ(tcqCreate(&q, 2000, store.data()), 0);
    const TC_STRUCT tc{};
    // A large queue reports full before its store is used up: of 2000 places, 1989 taken is not
    // yet full and 1990 is, which leaves ten spare.
    for (int i = 0; i < 1989; ++i)
        ASSERT_EQ(tcqPut(&q, tc), 0);
    EXPECT_EQ(tcqFull(&q), 0);
    tcqPut(&q, tc);
    EXPECT_EQ(tcqFull(&q), 1);

    std::vector<TC_STRUCT> small(10);
    TC_QUEUE_STRUCT s{};
    ASSERT_EQ(tcqCreate(&s, 10, small.data()), 0);
    // With ten places there is no such margin: full is reported at the tenth entry, and the put
    // after that is refused.
    for (int i = 0; i < 9; ++i)
        tcqPut(&s, tc);
    EXPECT_EQ(tcqFull(&s), 0);
    EXPECT_EQ(tcqPut(&s, tc), 0);
    EXPECT_EQ(tcqFull(&s), 1);
    EXPECT_EQ(tcqPut(&s, tc), -1);
    // Asking for more entries than the queue holds removes none. Taking 3 of the 10 then leaves 7,
    // at indexes 0 to 6.
    EXPECT_EQ(tcqRemove(&s, 11), -1);
    EXPECT_EQ(tcqRemove(&s, 3), 0);
    EXPECT_EQ(tcqLen(&s), 7);
    EXPECT_EQ(tcqItem(&s, 7, 1000000), nullptr);
    ASSERT_NE(tcqItem(&s, 6, 1000000), nullptr);
    // The last argument is the period in nanoseconds; the item comes back with it in seconds,
    // 1000000 / 1e9 = 0.001, although it was stored with 0.
    EXPECT_EQ(tcqItem(&s, 6, 1000000)->cycleTime, 0.001);
    EXPECT_EQ(tcqFull(nullptr), 1);
    EXPECT_EQ(tcqCreate(&s, 0, small.data()), -1);
}

TEST(Planner, CreateSettersAndSegments) {
    std::vector<TC_STRUCT> store(32);
    TP_STRUCT tp{};
    // A capacity of 0 selects the default of 32, so the store handed in must have room for at
    // least that many segments.
    ASSERT_EQ(tpCreate(&tp, 0, store.data()), 0);
    EXPECT_EQ(tp.capacity, 32);
    EXPECT_EQ(tp.segments.size, 32);
    EXPECT_EQ(tp.done, 1);
    EXPECT_EQ(tp.termCondition, 2);
    EXPECT_EQ(tp.velocityScale, 1.0);

    ASSERT_EQ(tpSetTermCond(&tp, 1, 0.25), 0);
    // A refused condition changes neither value: the tolerance stays 0.25 although 0.5 came with
    // the call.
    EXPECT_EQ(tpSetTermCond(&tp, 3, 0.5), -1);
    EXPECT_EQ(tp.termCondition, 1);
    EXPECT_EQ(tp.blendTolerance, 0.25);
    EXPECT_EQ(tpSetVmax(&tp, 0.0, 1.0), -1);
    EXPECT_EQ(tpSetAmax(&tp, -1.0), -1);
    EXPECT_EQ(tpSetCycleTime(&tp, 0.0), -1);

    tpSetId(&tp, 5);
    ASSERT_EQ(tpAddLine(&tp, _EmcPose{3.0, 4.0, 0.0}, 1, 2.0, 10.0, 20.0, 0), 0);
    const TC_STRUCT* tc = tcqItem(&tp.segments, 0, 10000000);
    ASSERT_NE(tc, nullptr);
    // A segment gets 95 % of the limits passed in, 0.95 * 20 = 19 and 0.95 * 10 = 9.5, while the
    // requested velocity of 2 is stored as it is.
    EXPECT_DOUBLE_EQ(tc->maxAcceleration, 19.0);
    EXPECT_DOUBLE_EQ(tc->maxVelocity, 9.5);
    EXPECT_EQ(tc->requestedVelocity, 2.0);
    EXPECT_DOUBLE_EQ(tc->target, 5.0);
    EXPECT_EQ(tc->id, 5);
    EXPECT_EQ(tc->blendWithNext, 0);
    EXPECT_EQ(tp.nextId, 6);
    EXPECT_EQ(tp.goalPose.x, 3.0);

    // A half circle of radius 1 about (3, 5) to (3, 6)... from (3, 4) to (3, 6).
    ASSERT_EQ(tpAddCircle(&tp, _EmcPose{3.0, 6.0, 0.0}, PmCartesian{3.0, 5.0, 0.0},
                          PmCartesian{0.0, 0.0, 1.0}, 0, 2, 1.0, 1.0, 1.0, 0),
              0);
    // The circle starts where the line before it ended, at the planner's goal (3, 4). Its target
    // is a length along the arc: half a turn at radius 1 is pi.
    EXPECT_NEAR(tcqItem(&tp.segments, 1, 10000000)->target, std::acos(-1.0), 1e-9);
    EXPECT_EQ(tpAddCircle(&tp, _EmcPose{0.0, 0.0, 0.0}, PmCartesian{1.0, 1.0, 0.0},
                          PmCartesian{0.0, 0.0, 0.0}, 0, 2, 1.0, 1.0, 1.0, 0),
              -1);
    EXPECT_EQ(tp.queueDepth, 2);

    tpAbort(&tp);
    EXPECT_EQ(tp.aborting, 1);
    EXPECT_EQ(tpAddLine(&tp, _EmcPose{9.0, 9.0, 9.0}, 1, 1.0, 1.0, 1.0, 0), -1);
    // Numbers are used up by accepted segments alone: the line took 5 and the circle 6, while the
    // refused circle and the line after the abort took none.
    EXPECT_EQ(tp.nextId, 7);
    ASSERT_EQ(tpClear(&tp), 0);
    EXPECT_EQ(tp.done, 1);
    EXPECT_EQ(tcqLen(&tp.segments), 0);
    EXPECT_EQ(tp.termCondition, 2);
    EXPECT_EQ(tpGetExecId(nullptr), -1);
    EXPECT_EQ(tpAddLine(nullptr, _EmcPose{}, 1, 1, 1, 1, 0), -1);
}

TEST(Planner, CubicConfiguration) {
    CUBIC_STRUCT ci;
    ASSERT_EQ(cubicInit(&ci), 0);
    EXPECT_EQ(cubicNeedNextPoint(&ci), 1);
    // The increment stays 0 until both the rate and the segment time are set, in whichever order
    // they come; after the rate alone it is still 0 below.
    EXPECT_EQ(cubicGetInterpolationIncrement(&ci), 0.0);
    EXPECT_EQ(cubicSetInterpolationRate(&ci, 0), -1);
    ASSERT_EQ(cubicSetInterpolationRate(&ci, 10), 0);
    EXPECT_EQ(cubicGetInterpolationIncrement(&ci), 0.0);
    ASSERT_EQ(cubicSetSegmentTime(&ci, 0.001), 0);
    EXPECT_NEAR(cubicGetInterpolationIncrement(&ci), 0.0001, 1e-15);
    EXPECT_EQ(cubicGetInterpolationRate(&ci), 10);
    EXPECT_EQ(cubicGetSegmentTime(&ci), 0.001);
    // Fields are set by hand to stand for an interpolator in use, so that draining has something
    // to clear.
    ci.filled = 1;
    ci.p2 = 4.0;
    ASSERT_EQ(cubicDrain(&ci), 0);
    EXPECT_EQ(cubicFilled(&ci), 0);
    EXPECT_EQ(ci.p2, 0.0);
    EXPECT_EQ(cubicGetInterpolationRate(&ci), 10); // configuration kept
    ci.d = 2.0;
    // The outputs start at 1 so that the 0 can be seen to be written. ci.d is 2 here, but an
    // interpolator that is not filled reports zeros and still returns 0.
    double a = 1, b = 1, c = 1, d = 1;
    ASSERT_EQ(cubicGetCubicCoeff(&ci, &a, &b, &c, &d), 0);
    EXPECT_EQ(d, 0.0); // not filled
    // The offset shifts the stored points and the constant term together, 0 to 0.5 and 2 to 2.5,
    // so that points and curve stay in step. It works without being filled but is refused below
    // for an interpolator that has no configuration.
    ASSERT_EQ(cubicOffset(&ci, 0.5), 0);
    EXPECT_EQ(ci.p0, 0.5);
    EXPECT_EQ(ci.d, 2.5);
    CUBIC_STRUCT bare;
    cubicInit(&bare);
    EXPECT_EQ(cubicOffset(&bare, 1.0), -1);
}

} // namespace
