// Session and power events of the desktop as messages, and the inhibitors
// that follow the machine state. No bus: a fake port records what would be
// taken and released.
#include <cstdlib>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "appcore/Messages.h"
#include "appcore/SystemBus.h"
#include "appcore/SystemEvents.h"
#include "tests/foundation/LogCapture.h"
#include "tests/appcore/CoreFixture.h"

using meridal::Inhibitor;
using meridal::SystemEvents;

namespace {

// Gives the short names used in the recorded log. The switch has no default label, so compilers
// can warn when an enumerator is added without a name.
const char* Name(Inhibitor w) {
    switch (w) {
    case Inhibitor::BlockShutdown:
        return "shutdown";
    case Inhibitor::BlockSleep:
        return "sleep";
    case Inhibitor::DelaySleep:
        return "delay";
    }
    return "?";
}

// Connects the machine state, the window's close action and the inhibitor port to one shared log,
// which makes the order between a pause, a close and a release visible. The hooks read the flags
// at call time, so a test changes the state just by assigning them.
class SystemEventsTest : public meridal::test::CoreTest {
protected:
    SystemEventsTest() {
        auto& h = meridal::GetModuleHooks();
        h.isModeNC = [this] { return modeNC; };
        h.isMachineBusy = [this] { return busy; };
        h.isPaused = [] { return false; };
        h.requestPause = [this] { log.push_back("pause"); };
        // The exclamation mark records that fDoNotAskToClose was set during the call, which means
        // closing without a question. Clearing modeNC imitates a first close that only leaves CNC
        // mode.
        meridal::GetMainWindowActions().close = [this] {
            log.push_back(std::string("close") +
                          (meridal::GetMessageMapState().fDoNotAskToClose ? "!" : ""));
            modeNC = false;
        };
        meridal::AttachMessageHandler([](MESSAGE_RECORD& m) { meridal::DispatchMainMessage(m); });
    }
    ~SystemEventsTest() override { meridal::DetachMessageHandler(); }

    // The first function takes an inhibitor and reports success, the second releases one. An
    // attempt is logged even when it is refused, so attempts can be counted. Both use the fixture,
    // which must outlive the SystemEvents object.
    SystemEvents::Port Port() {
        return {[this](Inhibitor w) {
                    log.push_back(std::string("take ") + Name(w));
                    return !refuse;
                },
                [this](Inhibitor w) { log.push_back(std::string("release ") + Name(w)); }};
    }
    // Several rounds, since an event handled in one round may post another.
    static void Pump() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void Power(bool restart, bool sleep) {
        meridal::SetSettingInt("PowerOptions", "EnableSystemRestart", restart);
        meridal::SetSettingInt("PowerOptions", "EnableSystemSleep", sleep);
    }

    bool modeNC = false, busy = false, refuse = false;
    std::vector<std::string> log;
};

TEST_F(SystemEventsTest, EndOfSessionQueryFollowsTheLogoffRule) {
    // Start is not called in this test, so no inhibitor entry can get into the log that is
    // expected to stay empty.
    SystemEvents ev(Port());
    EXPECT_TRUE(ev.QueryEndSession());
    modeNC = busy = true;
    EXPECT_FALSE(ev.QueryEndSession()) << "a running machine refuses";
    // Allowing the restart lets the session end even though the machine is still running.
    Power(true, false);
    EXPECT_TRUE(ev.QueryEndSession());
    // The permission is taken back first, so that only the missing message handler can explain the
    // next positive answer.
    Power(false, false);
    meridal::DetachMessageHandler();
    EXPECT_TRUE(ev.QueryEndSession()) << "no window, nothing to protect";
    EXPECT_TRUE(log.empty()) << "the query itself asks and closes nothing";
}

TEST_F(SystemEventsTest, EndCancelAndShutdownClose) {
    SystemEvents ev(Port());
    ev.EndSession(false);
    ev.PrepareForShutdown(false);
    Pump();
    EXPECT_TRUE(log.empty()) << "a cancelled end changes nothing";

    modeNC = true;
    // Checked without Pump: both closes have happened by the time EndSession returns. The first
    // clears modeNC, which is why the shutdown below needs only one.
    ev.EndSession(true);
    EXPECT_EQ(log, (std::vector<std::string>{"close!", "close!"})) << "CNC mode closes twice";

    log.clear();
    ev.PrepareForShutdown(true);
    Pump();
    EXPECT_EQ(log, (std::vector<std::string>{"close!"}));
}

TEST_F(SystemEventsTest, StandbyPausesTheMachineBeforeTheDelayIsReleased) {
    {
        SystemEvents ev(Port());
        ev.Start();
        EXPECT_TRUE(ev.Held(Inhibitor::DelaySleep));
        modeNC = true;
        // In CNC mode the pause is requested before the delay is given up; the other way round the
        // computer could fall asleep with the machine still moving.
        ev.PrepareForSleep(true);
        EXPECT_FALSE(ev.Held(Inhibitor::DelaySleep));
        ev.PrepareForSleep(false);
        EXPECT_TRUE(ev.Held(Inhibitor::DelaySleep));
        modeNC = false;
        // This already gives up the delay, so the destructor at the end of the block adds no
        // second release to the log.
        ev.PrepareForSleep(true); // outside CNC mode: no pause
    }
    EXPECT_EQ(log, (std::vector<std::string>{"take delay", "pause", "release delay", "take delay",
                                             "release delay"}));
}

TEST_F(SystemEventsTest, BlockInhibitorsFollowTheMachineStateAndTheSettings) {
    // A block needs CNC mode and a busy machine together; the restart setting then lifts the
    // shutdown block and the sleep setting the sleep block. The rows run on one object, so each
    // result also depends on what the row before left held.
    struct Case {
        bool nc, busy, restart, sleep;
        bool blockShutdown, blockSleep;
    } cases[] = {
        {false, false, false, false, false, false}, {true, false, false, false, false, false},
        {false, true, false, false, false, false},  {true, true, false, false, true, true},
        {true, true, true, false, false, true},     {true, true, false, true, true, false},
        {true, true, true, true, false, false},     {false, false, false, false, false, false},
    };
    SystemEvents ev(Port());
    for (const Case& c : cases) {
        modeNC = c.nc;
        busy = c.busy;
        Power(c.restart, c.sleep);
        ev.Update();
        EXPECT_EQ(ev.Held(Inhibitor::BlockShutdown), c.blockShutdown)
            << c.nc << c.busy << c.restart << c.sleep;
        EXPECT_EQ(ev.Held(Inhibitor::BlockSleep), c.blockSleep)
            << c.nc << c.busy << c.restart << c.sleep;
    }
    // Each change took or released once; steady states called nothing.
    EXPECT_EQ(log,
              (std::vector<std::string>{"take shutdown", "take sleep", "release shutdown",
                                        "take shutdown", "release sleep", "release shutdown"}));
}

TEST_F(SystemEventsTest, ARefusedInhibitorIsTriedAgainOnlyAfterTheStateChanged) {
    meridal::test::LogCapture capture;
    SystemEvents ev(Port());
    refuse = true;
    Power(true, false); // only the standby is held back
    modeNC = busy = true;
    for (int i = 0; i < 3; ++i)
        ev.Update();
    // Three updates in the same state make one attempt, so a refusing service is not asked again
    // on each update.
    EXPECT_EQ(log, (std::vector<std::string>{"take sleep"}));
    EXPECT_NE(capture.Text().find("Inhibitor (sleep block) not taken"), std::string::npos);
    busy = false;
    // The idle state has to be seen by an update of its own; setting busy to false and back
    // between two updates would look like no change.
    ev.Update();
    busy = true;
    refuse = false;
    ev.Update();
    EXPECT_TRUE(ev.Held(Inhibitor::BlockSleep));
    EXPECT_EQ(log, (std::vector<std::string>{"take sleep", "take sleep"}));
}

TEST_F(SystemEventsTest, TheWindowsDestructionReleasesEverythingHeld) {
    {
        SystemEvents ev(Port());
        modeNC = busy = true;
        // Start alone takes the block inhibitors as well as the delay when the machine is already
        // running, since Update is not called here.
        ev.Start();
        // Drops the entries for taking them, so that the log holds only what the destructor does.
        log.clear();
    }
    EXPECT_EQ(log,
              (std::vector<std::string>{"release shutdown", "release sleep", "release delay"}));
}

TEST(SystemBus, MissingBusesAreLoggedOnceAndTheProgramRunsOn) {
    meridal::test::EnsureApp();
    meridal::test::LogCapture capture;
    // Both addresses name sockets that do not exist, so connecting fails whether or not the test
    // computer has real buses.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/meridal-system-bus", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/meridal-session-bus", 1);
    // The second round fails in the same way but must not repeat the messages, which the counts of
    // 1 below confirm.
    for (int i = 0; i < 2; ++i) {
        meridal::InstallSystemBus();
        meridal::UnInstallSystemBus();
    }
    const std::string all = capture.Text();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("No system bus"), 1u) << all;
    EXPECT_EQ(count("No session bus"), 1u) << all;
}

} // namespace
