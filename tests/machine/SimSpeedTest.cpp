// The speed of a simulated run changes only how fast it runs in real time:
// the machine time a run reports and where the machine ends are the same at
// every speed.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/machine/ProgramRunUtil.h"

namespace meridal::test {
namespace sim_speed_test {

// A short job with every kind of motion: rapids, a ramped feed, slow feeds
// at constant speed, many feeds shorter than a pause between records, quadrant
// arcs both ways, and the end moves.
std::string ShortJob() {
    std::string text = "G20 G90\r\nG0 Z0.1\r\nM3 S10000\r\nG0 X0.3 Y0.2\r\nG1 Z-0.01 F30\r\n"
                       "G1 X0.6 F40\r\nG1 Y0.35 F10\r\n";
    char line[64];
    for (int i = 0; i < 60; ++i) {
        std::snprintf(line, sizeof line, "G1 X%.4f Y%.4f F20\r\n", 0.6 - 0.001 * (i + 1),
                      0.35 + ((i % 2) ? 0.0 : 0.0005));
        text += line;
    }
    text += "G2 X0.44 Y0.45 I-0.1 J0 F15\r\nG3 X0.54 Y0.55 I0.1 J0\r\nG0 Z0.1\r\nM5\r\nM2\r\n";
    return text;
}

class SimSpeedTest : public ProgramRunTest {
protected:
    struct Outcome {
        uint64_t machineMs = 0;
        std::array<int32_t, 3> end{};
        int code = -1;
    };

    Outcome RunAt(double speed, uint64_t stopAfterMs = 0) {
        platform::SetClockMode(platform::ClockMode::Paced, 100000, speed);
        ResetGetTime();
        Dodizoduvuvev::Sim_SetPosition(0, 0, 0, 0, 7);
        UpdatePositionFromController();
        if (stopAfterMs == 0) {
            Run(ShortJob());
        } else {
            // The stop button, pressed at a machine time: the test thread
            // drives the clock, so it presses it at that time exactly.
            DrivingTestThread driver;
            const uint64_t start = platform::NowMs();
            const std::string text = ShortJob();
            EXPECT_TRUE(RunG_Ex(text.c_str()));
            while (platform::NowMs() < start + stopAfterMs)
                platform::SleepMs(1);
            StopButtonClick();
            driver.Release();
            JoinProgramThread();
        }
        const ProgramRunResult r = LastProgramRunResult();
        return {r.machineMs, SimPosition(), r.code};
    }
};

TEST_F(SimSpeedTest, MachineTimeAndEndAreTheSameAtEverySpeed) {
    const Outcome base = RunAt(100);
    ASSERT_EQ(base.code, 0);
    // The job's feeds alone take more than two seconds of machine time.
    ASSERT_GT(base.machineMs, 2000u);
    for (double speed : {1.0, 10.0, 1000.0, 10000.0}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        const Outcome o = RunAt(speed);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.end, base.end);
        EXPECT_NEAR(static_cast<double>(o.machineMs), static_cast<double>(base.machineMs),
                    0.005 * static_cast<double>(base.machineMs));
    }
}

// Stopped in the middle of its feeds: the move under way ends where the
// simulator carries the stop out, and the run reports the time it did.
TEST_F(SimSpeedTest, AStoppedRunEndsAtTheSameTimeAndPlaceAtEverySpeed) {
    constexpr uint64_t kStopAfterMs = 1500;
    const Outcome whole = RunAt(100);
    const Outcome base = RunAt(100, kStopAfterMs);
    EXPECT_TRUE(fProgramStop) << "the run was stopped, not ended";
    ASSERT_LT(base.machineMs, whole.machineMs) << "the stop cut the run short";
    ASSERT_NE(base.end, whole.end);
    for (double speed : {10.0, 10000.0}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        const Outcome o = RunAt(speed, kStopAfterMs);
        EXPECT_EQ(o.code, base.code);
        EXPECT_EQ(o.end, base.end);
        EXPECT_NEAR(static_cast<double>(o.machineMs), static_cast<double>(base.machineMs),
                    0.005 * static_cast<double>(base.machineMs));
    }
}

} // namespace sim_speed_test
} // namespace meridal::test
