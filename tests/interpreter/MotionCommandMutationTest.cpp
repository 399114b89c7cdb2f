// Seeded command records with any code, fields that are not numbers and torn
// marks, each followed by controller cycles: every answer is one of the
// handler's results and the motion never leaves the numbers.

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "interpreter/MotionController.h"
#include "interpreter/Planner.h"

namespace {

bool Finite(const _EmcPose& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

TEST(MotionCommandMutation, AnyRecordGivesADefinedAnswer) {
    // The fixed seed makes the run repeat, so the i printed on a failure leads back to the same
    // record. Adding, dropping or reordering a draw below changes the records that follow it.
    std::mt19937 rng(1215);
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               0.0,
                               -1.0,
                               1e6};
    const auto value = [&]() -> double {
        if (rng() % 4 == 0)
            return specials[rng() % 6];
        return std::uniform_real_distribution<double>(-5.0, 5.0)(rng);
    };
    emcInitGlobals();
    ASSERT_EQ(init_module(), 0);
    for (emcmot_joint_t& j : joint_array)
        j.flags |= 0x0002;
    int serial = 0;
    for (int i = 0; i < 10000; ++i) {
        if (i % 1000 == 0) {
            ASSERT_EQ(init_module(), 0);
        }
        emcmot_command_t& c = emcmotCommand;
        // Codes run from -5 to 54, so negative numbers are drawn along with codes the handler
        // knows.
        c.code = static_cast<int32_t>(rng() % 60) - 5;
        // About one record in eight repeats the last number, which the handler must treat as
        // already done.
        c.serialNumber = rng() % 8 == 0 ? serial : ++serial;
        c.target = {value(), value(), value()};
        c.arcCenter = {value(), value(), value()};
        c.arcNormal = {value(), value(), value()};
        c.extraTurns = static_cast<int32_t>(rng() % 5) - 2;
        c.velocity = value();
        c.velocityCap = value();
        c.acceleration = value();
        c.offsetValue = value();
        c.backlashValue = value();
        c.blendTolerance = value();
        c.termCondition = static_cast<int32_t>(rng() % 4);
        // Runs from -1 to 4 and so falls off both ends of the three axes 0..2.
        c.axisIndex = static_cast<int32_t>(rng() % 6) - 1;
        c.unitsPerRev = value();
        c.outNow = static_cast<uint8_t>(rng() % 2);
        c.outIndex = static_cast<uint8_t>(rng() % 8);
        c.headMark = static_cast<uint8_t>(rng());
        // One tail mark in five is drawn by itself and can still equal the head by chance. That is
        // why torn compares the two marks instead of remembering the draw.
        c.tailMark = rng() % 5 == 0 ? static_cast<uint8_t>(rng()) : c.headMark;
        const bool torn = c.headMark != c.tailMark;
        const int32_t echoBefore = emcmotStatus.echoSerial;
        emcmotCommandHandler(&emcmotCommand);
        if (torn) {
            ASSERT_EQ(emcmotStatus.echoSerial, echoBefore);
        }
        // Also checked after a torn or repeated record, where the result of an earlier command
        // still stands.
        ASSERT_GE(emcmotStatus.result, 0);
        ASSERT_LE(emcmotStatus.result, 4);
        for (int k = 0; k < 3; ++k)
            emcmotController(1000000);
        ASSERT_TRUE(Finite(tpGetPos(&emcmotDebug.planner))) << i;
        ASSERT_TRUE(Finite(emcmotStatus.commandedPose)) << i;
        for (const emcmot_joint_t& j : joint_array)
            ASSERT_TRUE(std::isfinite(j.commandedPosition)) << i;
    }
    // The controller's state is global and outlives this test, so it is initialised again after
    // the last odd record.
    ASSERT_EQ(init_module(), 0);
}

} // namespace
