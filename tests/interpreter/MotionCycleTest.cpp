// The controller's servo cycle run from the command records as the task side
// would send them, and its error queue.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "interpreter/MotionController.h"
#include "interpreter/Planner.h"

namespace {

constexpr long kServoNs = 1000000; // 1 ms

// Drives the controller by hand: Run hands over a record and emcmotController then advances one
// servo cycle. Mode and enable commands merely leave a request that a later cycle carries out, so
// tests run a cycle before they look at motionState.
class ControllerCycle : public ::testing::Test {
protected:
    void SetUp() override {
        emcInitGlobals();
        ASSERT_EQ(init_module(), 0);
        kinType = 1;
        rehomeAll = 0;
        emcmotDebug.allHomed = 0;
        emcmotDebug.enableRequest = emcmotDebug.coordRequest = emcmotDebug.teleopRequest = 0;
        emcmotDebug.stepping = 0;
        emcmotDebug.teleopVelocity = _EmcPose{0.0, 0.0, 0.0}; // survives initialisation
        for (emcmot_joint_t& j : joint_array)
            j.flags |= 0x0002; // active, as the task side's set-up leaves them
        // Run fills in just the code, marks and number. All other fields carry over from one
        // record to the next, so they must not come in from another test.
        emcmotCommand = emcmot_command_t{};
    }
    void TearDown() override { emcmotDebug.stepping = 0; }
    void Run(int code) {
        emcmotCommand.code = code;
        emcmotCommand.headMark = emcmotCommand.tailMark = static_cast<uint8_t>(++mark_);
        emcmotCommand.serialNumber = 200000 + mark_;
        emcmotCommandHandler(&emcmotCommand);
        // A failed ASSERT in a helper leaves the helper alone; the calling test goes on with the
        // command refused.
        ASSERT_EQ(emcmotStatus.result, 0) << code;
    }
    void Line(_EmcPose target, int id) {
        emcmotCommand.target = target;
        emcmotCommand.velocity = 2.0;
        emcmotCommand.velocityCap = 5.0;
        emcmotCommand.acceleration = 20.0;
        emcmotCommand.moveId = id;
        Run(28);
    }
    // Trajectory set-up as the task side sends it: speed limit and
    // velocities, then enable and coordinated mode.
    void EnableCoordinated(int termCondition) {
        emcmotCommand.velocity = 5.0;
        Run(38);
        // velocity still holds 5.0 from the record before, so code 37 gets both its speed and its
        // cap.
        emcmotCommand.velocityCap = 5.0;
        Run(37);
        emcmotCommand.termCondition = termCondition;
        Run(42);
        Run(3);
        Run(15);
    }
    int mark_ = 0;
};

// A coordinate that is not a number makes the result NaN, and no comparison with NaN holds, so the
// checks on a distance fail instead of passing unnoticed.
double Distance(const _EmcPose& a, const _EmcPose& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

TEST_F(ControllerCycle, CoordinatedLineRunsToItsEnd) {
    EnableCoordinated(2);
    Line({1.0, 0.5, -0.25}, 11);
    const _EmcPose target{1.0, 0.5, -0.25};
    // At 1 ms a cycle this is 1000 s, far longer than a line about 1.15 long takes at speed 2. The
    // checks at the end therefore also cover a long stand after the move.
    constexpr int kCycles = 1000000;
    double previousX = 0.0;
    for (int i = 0; i < kCycles; ++i) {
        emcmotController(kServoNs);
        ASSERT_GE(emcmotStatus.commandedPose.x, previousX - 1e-12) << i; // never runs back
        previousX = emcmotStatus.commandedPose.x;
    }
    EXPECT_EQ(emcmotStatus.motionState, 3);
    EXPECT_LT(Distance(emcmotStatus.commandedPose, target), 1e-9);
    EXPECT_LT(Distance(emcmotStatus.actualPose, target), 1e-9);
    EXPECT_EQ(emcmotStatus.queueDepth, 0);
    EXPECT_EQ(emcmotStatus.motionFlags & 0x02, 0x02); // in position
    EXPECT_EQ(emcmotStatus.motionFlags & 0x05, 0x05); // enabled, coordinated
    // Counts one per call of the controller since initialisation, so no cycle may be run before
    // the loop.
    EXPECT_EQ(emcmotStatus.heartbeat, kCycles);
    EXPECT_EQ(emcmotStatus.tailMark, emcmotStatus.headMark);
    EXPECT_NEAR(joint_array[2].commandedPosition, -0.25, 1e-9);
    EXPECT_NEAR(emcmotStatus.axis[1].commandedPosition, 0.5, 1e-9);
}

TEST_F(ControllerCycle, IncrementalJogInFreeModeMovesByTheIncrement) {
    Run(3);
    Run(14); // free mode
    // The mode changes in the cycle, not in the command, so one cycle has to pass before the jog
    // is sent.
    emcmotController(kServoNs);
    ASSERT_EQ(emcmotStatus.motionState, 1);
    joint_array[0].velocityLimit = 0.4;
    joint_array[0].accelerationLimit = 5.0;
    emcmotCommand.axisIndex = 0;
    emcmotCommand.velocity = 0.7;
    emcmotCommand.offsetValue = 0.3;
    Run(26);
    // The jog asks for 0.7, but the joint's own limit of 0.4 is lower and wins.
    const double limit = 0.4; // min(velocityLimit, freeVelocity)
    double previous = joint_array[0].commandedPosition;
    double fastest = 0.0;
    for (int i = 0; i < 5000; ++i) {
        emcmotController(kServoNs);
        const double speed = (joint_array[0].commandedPosition - previous) / 0.001;
        ASSERT_GE(speed, -1e-12) << i;
        fastest = std::max(fastest, speed);
        previous = joint_array[0].commandedPosition;
    }
    EXPECT_LE(fastest, limit + 1e-9);
    // The lower bound shows that the joint really reached its limit; without it a joint that crept
    // along would pass the check above.
    EXPECT_GT(fastest, 0.9 * limit);
    EXPECT_NEAR(joint_array[0].commandedPosition, 0.3, 1e-9);
    EXPECT_EQ(joint_array[1].commandedPosition, 0.0);
    EXPECT_EQ(joint_array[0].flags & 0x0004, 0x0004); // stands in position
    EXPECT_EQ(emcmotStatus.motionFlags & 0x02, 0x02);
    // Backlash is taken up in the direction the joint last moved.
    EXPECT_EQ(emcmotStatus.axis[0].commandedPosition, joint_array[0].commandedPosition);
}

TEST_F(ControllerCycle, StepPausesWhenTheNextMoveBegins) {
    EnableCoordinated(2);
    Line({0.2, 0.0, 0.0}, 1);
    Line({0.2, 0.2, 0.0}, 2);
    // The pause comes before the first cycle, so both lines wait in the queue and the step starts
    // from the beginning of the first.
    Run(11); // pause before anything moves
    for (int i = 0; i < 100; ++i)
        emcmotController(kServoNs);
    EXPECT_EQ(emcmotStatus.paused, 1);
    Run(13); // step
    EXPECT_EQ(emcmotStatus.paused, 0);
    // The count keeps the test from hanging if the pause does not come; the assertion after the
    // loop tells the two endings apart.
    for (int i = 0; i < 20000 && !emcmotStatus.paused; ++i)
        emcmotController(kServoNs);
    ASSERT_EQ(emcmotStatus.paused, 1);
    EXPECT_EQ(emcmotDebug.stepping, 0);
    EXPECT_EQ(emcmotStatus.moveId, 2);
    // The first move ran to its corner (stepping keeps the next one out of a
    // blend); the second, seen one planner cycle in, slows to a stand.
    for (int i = 0; i < 20000; ++i)
        emcmotController(kServoNs);
    EXPECT_NEAR(emcmotStatus.commandedPose.x, 0.2, 1e-9);
    const double stand = emcmotStatus.commandedPose.y;
    // At acceleration 20, one planner cycle of 10 ms gains at most 0.2 of speed and about 0.002 of
    // way, so 0.005 leaves room for slowing down again.
    EXPECT_LT(stand, 0.005);
    for (int i = 0; i < 1000; ++i)
        emcmotController(kServoNs);
    EXPECT_EQ(emcmotStatus.commandedPose.y, stand);
    // The second line is held and not dropped: the planner still has it, and resuming takes it to
    // its end.
    EXPECT_EQ(tpIsDone(&emcmotDebug.planner), 0);
    Run(12); // resume
    for (int i = 0; i < 20000; ++i)
        emcmotController(kServoNs);
    EXPECT_LT(Distance(emcmotStatus.commandedPose, {0.2, 0.2, 0.0}), 1e-9);
}

TEST_F(ControllerCycle, DisableDrainsTheInterpolatorsAndClearsTheEnable) {
    EnableCoordinated(2);
    Line({1.0, 0.0, 0.0}, 5);
    for (int i = 0; i < 200; ++i)
        emcmotController(kServoNs);
    // After 0.2 s at a speed of at most 2 the line of length 1 cannot be finished, so the disable
    // below meets a joint in motion.
    ASSERT_EQ(cubicFilled(&joint_array[0].interpolator), 1);
    Run(4);
    emcmotController(kServoNs);
    EXPECT_EQ(emcmotStatus.motionState, 0);
    EXPECT_EQ(emcmotStatus.motionFlags & 0x01, 0);
    for (const emcmot_joint_t& j : joint_array) {
        EXPECT_EQ(j.flags & 0x0001, 0);
        EXPECT_EQ(cubicFilled(&j.interpolator), 0);
        EXPECT_EQ(cubicNeedNextPoint(&j.interpolator), 1);
    }
    // Disabling throws away the rest of the line, so enabling again would not carry it on.
    EXPECT_EQ(tpIsDone(&emcmotDebug.planner), 1);
    EXPECT_EQ(emcmotStatus.queueDepth, 0);
    // Disabled, the command follows the joints and stays where it stopped.
    const _EmcPose stop = emcmotStatus.commandedPose;
    // Shows that the joints had left the start; otherwise standing still at 0 would pass the
    // comparison below.
    EXPECT_GT(stop.x, 0.0);
    for (int i = 0; i < 100; ++i)
        emcmotController(kServoNs);
    EXPECT_EQ(Distance(emcmotStatus.commandedPose, stop), 0.0);
}

TEST_F(ControllerCycle, ModeChangesWaitUntilTheMotionStands) {
    EnableCoordinated(2);
    Line({1.0, 0.0, 0.0}, 5);
    for (int i = 0; i < 200; ++i)
        emcmotController(kServoNs);
    // The handler accepts the request with result 0 even now. It is the next cycle that finds the
    // motion running and sets coordRequest back to 1, so the sender cannot tell from the result.
    Run(14); // free mode while moving: withdrawn
    emcmotController(kServoNs);
    EXPECT_EQ(emcmotStatus.motionState, 3);
    EXPECT_EQ(emcmotDebug.coordRequest, 1);
}

TEST_F(ControllerCycle, TeleoperationFollowsTheVectorWithinTheAcceleration) {
    Run(3);
    Run(16);
    emcmotController(kServoNs);
    ASSERT_EQ(emcmotStatus.motionState, 2);
    emcmotConfig.trajVelocityLimit = 1.0;
    // The vector has length 1, just the limit, so it is taken over without scaling and the speed
    // must end at 1.
    emcmotCommand.target = _EmcPose{0.6, 0.8, 0.0};
    Run(30);
    _EmcPose previous = emcmotStatus.commandedPose;
    double previousSpeed = 0.0;
    for (int i = 0; i < 1000; ++i) {
        emcmotController(kServoNs);
        const double speed = Distance(emcmotStatus.commandedPose, previous) / 0.001;
        // Bounds the gain in speed over one cycle of 1 ms; a drop in speed is not limited here.
        ASSERT_LE(speed - previousSpeed, emcmotStatus.acceleration * 0.001 + 1e-9);
        previousSpeed = speed;
        previous = emcmotStatus.commandedPose;
    }
    EXPECT_NEAR(previousSpeed, 1.0, 1e-6);
}

// Jogs and teleoperation vectors that are not numbers, and limits the
// configuration kept although the planner refused them, move nothing.
TEST_F(ControllerCycle, NonNumbersAndRefusedLimitsMoveNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Run(3);
    Run(14);
    emcmotController(kServoNs);
    emcmotCommand.axisIndex = 1;
    struct JogCase {
        const char* name;
        int code;
        double velocity, offset;
    };
    for (const JogCase& c : {JogCase{"continuous, NaN velocity", 25, nan, 0.0},
                             JogCase{"incremental, infinite increment", 26, 1.0, inf},
                             JogCase{"absolute, NaN target", 27, 1.0, nan}}) {
        SCOPED_TRACE(c.name);
        // The error bit is cleared first because an earlier case leaves it set, and a jog that was
        // wrongly accepted would then look refused.
        joint_array[1].flags &= static_cast<uint16_t>(~0x0008);
        emcmotCommand.velocity = c.velocity;
        emcmotCommand.offsetValue = c.offset;
        Run(c.code);
        EXPECT_EQ(joint_array[1].flags & 0x0008, 0x0008); // refused
        EXPECT_EQ(joint_array[1].freeTarget, 0.0);
    }
    // A negative velocity limit holds a jogging joint still.
    joint_array[1].velocityLimit = -3.0;
    emcmotCommand.velocity = 1.0;
    emcmotCommand.offsetValue = 0.5;
    // This jog is accepted, unlike the three above; it is the limit applied in the cycles that
    // keeps the joint at 0.
    Run(26);
    for (int i = 0; i < 100; ++i)
        emcmotController(kServoNs);
    EXPECT_EQ(joint_array[1].commandedPosition, 0.0);

    Run(16);
    emcmotController(kServoNs);
    ASSERT_EQ(emcmotStatus.motionState, 2);
    emcmotCommand.target = _EmcPose{nan, 1.0, 0.0};
    Run(30);
    // One part that is not a number discards the whole vector, including the valid 1.0 for y.
    EXPECT_EQ(Distance(emcmotDebug.teleopVelocity, {0, 0, 0}), 0.0);
    emcmotConfig.trajVelocityLimit = -inf;
    emcmotCommand.target = _EmcPose{1.0, 1.0, 0.0};
    Run(30);
    EXPECT_EQ(Distance(emcmotDebug.teleopVelocity, {0, 0, 0}), 0.0);
    for (int i = 0; i < 100; ++i)
        emcmotController(kServoNs);
    EXPECT_EQ(Distance(emcmotStatus.commandedPose, {0, 0, 0}), 0.0);
}

// ---- error queue ----

TEST(MotionErrors, QueueKeepsOrderAndRefusesWhenFullOrEmpty) {
    emcmot_error_t q{};
    ASSERT_EQ(emcmotErrorInit(&q), 0);
    char out[kErrorSlotSize];
    EXPECT_EQ(emcmotErrorGet(&q, out, sizeof out), -1);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(emcmotErrorPut(&q, ("message " + std::to_string(i)).c_str()), 0);
    // A full queue turns the new message away and does not overwrite the oldest: message 0 is
    // still the first to come out below.
    EXPECT_EQ(emcmotErrorPut(&q, "one too many"), -1);
    EXPECT_EQ(q.count, 32);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(emcmotErrorGet(&q, out, sizeof out), 0);
        EXPECT_EQ(std::string(out), "message " + std::to_string(i));
    }
    EXPECT_EQ(emcmotErrorGet(&q, out, sizeof out), -1);
    EXPECT_EQ(q.headMark, q.tailMark);
    EXPECT_EQ(emcmotErrorPut(nullptr, "x"), -1);
    EXPECT_EQ(emcmotErrorGet(nullptr, out, sizeof out), -1);
    EXPECT_EQ(emcmotErrorInit(nullptr), -1);
}

TEST(MotionErrors, LongMessagesAreCutOnACharacterBoundary) {
    emcmot_error_t q{};
    emcmotErrorInit(&q);
    // 254 ASCII bytes and then a two-byte character: 256 bytes, so the
    // character does not fit the 255 kept and goes whole.
    const std::string text = std::string(254, 'a') + "\xC3\xA9" + "tail";
    ASSERT_EQ(emcmotErrorPut(&q, text.c_str()), 0);
    // Larger than any stored message, so the cut seen here was made when the message was put in,
    // not when it was read.
    char out[300];
    ASSERT_EQ(emcmotErrorGet(&q, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), std::string(254, 'a'));

    // A short buffer gets as much as fits, again on a character boundary.
    emcmotErrorPut(&q, "\xC3\xA9\xC3\xA9");
    // Three bytes and the terminating zero. The second character would need bytes 3 and 4, so just
    // the first, two bytes long, is returned.
    char small[4];
    ASSERT_EQ(emcmotErrorGet(&q, small, sizeof small), 0);
    EXPECT_EQ(std::string(small), "\xC3\xA9");
}

TEST(MotionErrors, InitialisationEmptiesTheControllersQueue) {
    emcmotErrorPut(&emcmotError, "left over");
    ASSERT_EQ(init_module(), 0);
    EXPECT_EQ(emcmotError.count, 0);
}

} // namespace
