// Jog, slow moves and homing against the running simulator thread on the
// scaled clock.

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "tests/machine/MachineTestUtil.h"

namespace S = Dodizoduvuvev;

namespace meridal::test {
namespace {

class JogHomeTest : public MachineThreadTest {
protected:
    void SetUp() override {
        MachineThreadTest::SetUp();
        Initialise();
        GetMachineHooks().machineConsole = [this](const char* t) { console += t; };
    }
    void MoveTo(int x, int y, int z) { ASSERT_TRUE(SetPositionXYZ(x, y, z)); }
    // Lowest X and Z the simulator stepped to.
    void WatchLowest() {
        S::SetSimStepObserver([this](int32_t x, int32_t, int32_t z) {
            lowestX = std::min(lowestX.load(), x);
            lowestZ = std::min(lowestZ.load(), z);
        });
    }
    std::string console;
    std::atomic<int32_t> lowestX{0}, lowestZ{0};
};

TEST_F(JogHomeTest, JogRefusesWhileBusy) {
    CommandLog log;
    log.Attach();
    fUseThread = true;
    EXPECT_EQ(JogMove(100, 0, 0, 0), -1);
    fUseThread = false;
    Jogging = true;
    EXPECT_EQ(JogMove(100, 0, 0, 0), -1);
    EXPECT_EQ(CNCMachineSlowMove(100, 0, 0, 3000, 0, false), -1);
    Jogging = false;
    EXPECT_TRUE(log.commands.empty());
}

TEST_F(JogHomeTest, JogRates) {
    struct {
        int dx, dy, dz, rate, sent;
    } const rows[] = {
        {500, 0, 0, 0, 20000},    // XY jog at Jog_RateSPS
        {0, 0, 300, 0, 3000},     // pure Z jog at the slow homing rate
        {0, -400, 0, 5000, 5000}, // a given rate wins
        {0, 0, -300, 2500, 2500},
        {1000, 1000, 0, 0, 14142}, // the path rate becomes the major axis rate
    };
    for (const auto& r : rows) {
        CommandLog log;
        log.Attach();
        const int x0 = CurX, y0 = CurY, z0 = CurZ;
        EXPECT_EQ(JogMove(r.dx, r.dy, r.dz, r.rate), 1);
        const auto moves = log.OfType(14);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].rate, r.sent);
        EXPECT_EQ((std::array{CurX.load(), CurY.load(), CurZ.load()}),
                  (std::array{x0 + r.dx, y0 + r.dy, z0 + r.dz}));
        EXPECT_FALSE(Jogging);
    }
}

TEST_F(JogHomeTest, SlowMovesRelativeAndAbsolute) {
    MoveTo(1000, 0, 0);
    EXPECT_EQ(CNCMachineSlowMove(100, 0, 0, 3000, 0, false), 1);
    EXPECT_EQ(CurX, 1100);
    EXPECT_EQ(CNCMachineSlowMove(100, 0, 0, 3000, 0, true), 1);
    EXPECT_EQ(CurX, 100);
    EXPECT_EQ(CNCMachineSlowMoveXY(200, 300, 50, 3000, 0), 1);
    EXPECT_EQ((std::array{CurX.load(), CurY.load(), CurZ.load()}), (std::array{200, 300, 50}));
}

TEST_F(JogHomeTest, SafeZMovesOnlyUpUnlessForced) {
    MoveTo(0, 0, 4000);
    CommandLog log;
    log.Attach();
    EXPECT_FALSE(MoveToHomePos_Z(false));
    EXPECT_TRUE(log.OfType(13).empty());
    EXPECT_TRUE(MoveToHomePos_Z(true));
    EXPECT_EQ(CurZ, 1500);
}

TEST_F(JogHomeTest, HomeXFindsTheSwitchAndSetsTheOrigin) {
    MoveTo(20000, 5000, 0);
    CommandLog log;
    log.Attach();
    WatchLowest();
    EXPECT_TRUE(HomeX());
    EXPECT_EQ(lowestX, -10351) << "the switch: one step beyond the home offset";
    // The line gives the position after backing off the switch: the first step
    // inside the limit.
    EXPECT_NE(console.find("LS X: -1.0350\"  \r\n"), std::string::npos) << console;
    // Back-off: single steps toward +X, at most 76 of them.
    int backOff = 0;
    for (const auto& c : log.OfType(13))
        if (c.rate == Find_Home_Slow_SpeedSPS && c.z == 1500 && c.y == 5000 && c.x > -10352 &&
            c.x < -10270)
            ++backOff;
    EXPECT_GE(backOff, 1);
    EXPECT_LE(backOff, 76);
    // 1.035 inch back from the switch side, then X declared 0.
    bool homeMove = false;
    for (const auto& c : log.OfType(13))
        homeMove |= (c.x == 0 || c.x == 1) && c.rate == 40000;
    EXPECT_TRUE(homeMove);
    const auto set = log.OfType(10);
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(set.back().mask, 1);
    EXPECT_EQ(set.back().x, 0);
    EXPECT_EQ(log.OfType(17).size(), 1u);
    EXPECT_EQ((std::array{CurX.load(), CurY.load(), CurZ.load()}), (std::array{0, 5000, 1500}));
    EXPECT_EQ(HomeInProgress, 0);
}

TEST_F(JogHomeTest, HomeXWithCtrlOnlyReports) {
    MoveTo(20000, 5000, 0);
    GetMachineHooks().limitSwitchCheckOnly = [] { return true; };
    CommandLog log;
    log.Attach();
    EXPECT_TRUE(HomeX());
    EXPECT_NE(console.find("LS X: -1.0350\" *\r\n"), std::string::npos) << console;
    EXPECT_TRUE(log.OfType(10).empty()) << "the origin stays";
    EXPECT_TRUE(log.OfType(17).empty());
}

TEST_F(JogHomeTest, HomeZFindsItsSwitchAndGoesToSafeHeight) {
    MoveTo(1000, 1000, 0);
    WatchLowest();
    EXPECT_TRUE(HomeZ(false));
    EXPECT_EQ(lowestZ, -100001);
    // The switch releases one step above where it closed.
    EXPECT_NE(console.find("LS Z: -10.0000\"  \r\n"), std::string::npos) << console;
    EXPECT_TRUE(fHomeZ_Coord);
    EXPECT_EQ(CurZ, 1500);
    EXPECT_FALSE(fLimitSwitchDisabled);
}

// The back-off must read the switch only after its step has been taken; a busy
// machine delays the simulator thread, which once made the search stop a step
// late now and then.
TEST_F(JogHomeTest, HomeZStopsOnTheExactStepUnderLoad) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    const unsigned n = std::max(2u, std::thread::hardware_concurrency() / 2);
    for (unsigned i = 0; i < n; ++i)
        load.emplace_back([&stop] {
            volatile uint64_t spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    int exact = 0;
    std::string last;
    for (int run = 0; run < 100; ++run) {
        console.clear();
        MoveTo(1000, 1000, -99000); // a short approach keeps the runs quick
        ASSERT_TRUE(HomeZ(false)) << "run " << run;
        if (console.find("LS Z: -10.0000\"  \r\n") != std::string::npos)
            ++exact;
        else
            last = console;
    }
    stop = true;
    for (auto& t : load)
        t.join();
    EXPECT_EQ(exact, 100) << last;
}

TEST_F(JogHomeTest, ReleaseStartsDiagonallyOnATinyDesk) {
    DeskWidth_in = DeskHeight_in = 0.4;
    S::Sim_InitLimits();
    MoveTo(5000, 5000, 0);
    ASSERT_EQ(S::Sim_ReadInputs(), 15);
    CommandLog log;
    log.Attach();
    CNCMachineReleaseLimitSwitch();
    const auto moves = log.OfType(13);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].x, 4800);
    EXPECT_EQ(moves[0].y, 4800);
    EXPECT_FALSE(fLimitSwitchDisabled);
}

TEST_F(JogHomeTest, FixZPlusDeclaresTwiceTheMarginAboveSafeHeight) {
    MoveTo(0, 0, 1000);
    CommandLog log;
    log.Attach();
    EXPECT_TRUE(FixZPlusPosition());
    EXPECT_EQ(CurZ, 2550);
    const auto set = log.OfType(10);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].mask, 4);
    EXPECT_NE(console.find("Fixed Z+: 0.2550 !"), std::string::npos);
    MoveTo(0, 0, 2100);
    EXPECT_FALSE(FixZPlusPosition()) << "already 525 steps above safe height";
}

TEST_F(JogHomeTest, EmergencyStopEndsASearch) {
    MoveTo(20000, 5000, 1500);
    Find_Home_Fast_SpeedSPS = 1000; // a search long enough for the other thread
    platform::Thread stopper;
    ASSERT_TRUE(stopper.Start(
        [] {
            while (S::sim_X > 15000)
                platform::SleepMs(5);
            EmStop_Request(true);
        },
        128000));
    EXPECT_FALSE(HomeX());
    stopper.Join();
    EXPECT_TRUE(EmStop);
    EXPECT_GT(CurX, -10351);
    Find_Home_Fast_SpeedSPS = 7000;
}

} // namespace
} // namespace meridal::test
