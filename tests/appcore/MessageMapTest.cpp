// The message map: system messages, the machine rules, the hand-over and the
// sub-commands of 3355.
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "appcore/HandOver.h"
#include "appcore/MessageMap.h"
#include "tests/foundation/LogCapture.h"
#include "tests/appcore/CoreFixture.h"

using meridal::DispatchMainMessage;
using meridal::test::FilesSandbox;

namespace {

// Connects the message map to hooks and window actions that append to one list, so a test can
// check which actions a message caused and in what order. The members modeNC, busy and emStop are
// read at the time of the call and set the machine's state.
class MessageMapTest : public meridal::test::CoreTest {
protected:
    MessageMapTest() {
        auto& h = meridal::GetModuleHooks();
        h.isModeNC = [this] { return modeNC; };
        h.isMachineBusy = [this] { return busy; };
        h.isEmergencyStop = [this] { return emStop; };
        h.isPaused = [] { return false; };
        h.requestPause = [this] { calls.push_back("pause"); };
        h.specialHome = [this](uint64_t axes) { calls.push_back("home " + std::to_string(axes)); };
        h.surfaceTransformation = [this] { calls.push_back("surface"); };
        auto& a = meridal::GetMainWindowActions();
        a.close = [this] {
            // The "!" marks a close requested while the forced flag was set, which is a close
            // without questions.
            calls.push_back(std::string("close") +
                            (meridal::GetMessageMapState().fDoNotAskToClose ? "!" : ""));
            modeNC = false; // the first close in CNC mode leaves it
        };
        a.restore = [this] { calls.push_back("restore"); };
        a.setZoom = [this](int64_t z) { calls.push_back("zoom " + std::to_string(z)); };
        a.invalidatePaint = [this] { calls.push_back("paint"); };
    }
    // Dispatches on the calling thread, past the message queue, and returns the result, which
    // starts at 0. The optional handled tells whether the map took the message, something a result
    // of 0 cannot show.
    int64_t Send(uint32_t msg, uint64_t w = 0, int64_t l = 0, bool* handled = nullptr) {
        MESSAGE_RECORD m{msg, w, l, 0};
        const bool h = DispatchMainMessage(m);
        if (handled)
            *handled = h;
        return m.result;
    }
    bool modeNC = false, busy = false, emStop = false;
    std::vector<std::string> calls;
};

TEST_F(MessageMapTest, LogoffAndStandbyRules) {
    // A row is the machine state, the two power options and the expected answers. Only a busy
    // machine in CNC mode refuses. EnableSystemRestart lifts the refusal of a logoff alone and
    // EnableSystemSleep that of a standby alone, as the last two rows show.
    struct Case {
        bool nc, busy, restart, sleep;
        int64_t logoff, standby;
    } cases[] = {
        {false, true, false, false, 1, 1},
        {true, false, false, false, 1, 1},
        {true, true, false, false, 0, meridal::kBroadcastQueryDeny},
        {true, true, true, false, 1, meridal::kBroadcastQueryDeny},
        {true, true, false, true, 0, 1},
    };
    for (const Case& c : cases) {
        modeNC = c.nc;
        busy = c.busy;
        meridal::SetSettingInt("PowerOptions", "EnableSystemRestart", c.restart);
        meridal::SetSettingInt("PowerOptions", "EnableSystemSleep", c.sleep);
        // Message 17 asks about a logoff, message 536 with 0 about a standby.
        EXPECT_EQ(Send(17), c.logoff);
        EXPECT_EQ(Send(536, 0), c.standby);
    }
    EXPECT_EQ(Send(536, 7), 1);
    modeNC = true;
    Send(536, 4);
    // The single entry also shows that none of the queries above, nor 536 with 7, paused the
    // program.
    EXPECT_EQ(calls, (std::vector<std::string>{"pause"}));
}

TEST_F(MessageMapTest, EndOfSessionClosesOnceOrTwiceInCNCMode) {
    // With wParam 0 the session is not ending, so nothing may close.
    EXPECT_EQ(Send(22, 0), 0);
    EXPECT_TRUE(calls.empty());
    Send(22, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"close!"}));
    calls.clear();
    modeNC = true;
    Send(22, 1);
    // In CNC mode the first close only leaves the mode, so a second one follows to close the
    // window. Both carry the forced flag, or the end of the session would stop at a question.
    EXPECT_EQ(calls, (std::vector<std::string>{"close!", "close!"}));
}

TEST_F(MessageMapTest, ApplicationMessages) {
    EXPECT_EQ(Send(3233), 1);
    Send(3344, 4);
    Send(3344, 2);
    // Homing is dropped during an emergency stop: the list below has no "home 1".
    emStop = true;
    Send(3344, 1);
    emStop = false;
    // The list below holds one surface entry for these two messages, so 3342 acts on one of them
    // only.
    Send(3342, 885402, 0);
    Send(3342, 885402, 885402);
    // The zoom is limited to 1..20000: 1000000 arrives as 20000 and -5 as 1.
    Send(3355, 4, 1000000);
    Send(3355, 4, -5);
    Send(3355, 3);
    bool handled = false;
    EXPECT_EQ(Send(3357, 0, 0, &handled), 0);
    EXPECT_TRUE(handled) << "swallowed";
    Send(9999, 0, 0, &handled);
    EXPECT_FALSE(handled) << "goes to the inherited handling";
    // Not every system message is taken; this one is left to the inherited handling like the
    // unknown 9999.
    Send(537, 0x8000, 0, &handled);
    EXPECT_FALSE(handled);
    // Every homing value outside an emergency stop reaches the handler, which
    // shows the busy cursor even for values it does not home by.
    EXPECT_EQ(calls, (std::vector<std::string>{"restore", "home 4", "home 2", "surface", "zoom 20000",
                                               "zoom 1", "paint"}));
}

TEST_F(MessageMapTest, ToolCalibrationPopupShowsTheSpindle) {
    std::vector<std::string> popups;
    meridal::GetMainWindowActions().popup = [&](const std::string& t, int, int, int) {
        popups.push_back(t);
    };
    // Just below 5000 the spindle counts as standing: the popup shows 0.0 and the vacuum off. The
    // second speed, 20000.04, is rounded to one decimal and shown with the vacuum on.
    double rpm = 4999.999;
    // Captured by reference, so the change of rpm between the two messages is seen.
    meridal::GetModuleHooks().toolChangeSpindleRPM = [&] { return rpm; };
    Send(3355, 5);
    rpm = 20000.04;
    Send(3355, 5);
    EXPECT_EQ(popups, (std::vector<std::string>{
                          "Tool callibration: SKIPPED\nSpeed: 0.0 RPM\nVacuum: OFF",
                          "Tool callibration: SKIPPED\nSpeed: 20000.0 RPM\nVacuum: ON"}));
}

TEST_F(MessageMapTest, StatusLightAndEndOfProgram) {
    int lights = 0;
    meridal::GetMainWindowActions().repaintServiceLights = [&] { ++lights; };
    Send(3354, 1);
    Send(3354, 1);
    Send(3354, 2);
    // Three messages but two repaints: repeating status 1 changes nothing and is not drawn again.
    EXPECT_EQ(lights, 2);
    Send(3244);
    Send(3244);
    // Each 3244 adds one to the end-of-program count; 3347 sets it back to zero.
    EXPECT_EQ(meridal::GetMessageMapState().dwEndOfProgEvent, 2u);
    Send(3347);
    EXPECT_EQ(meridal::GetMessageMapState().dwEndOfProgEvent, 0u);
}

// Adds the sender's side of a hand-over: a file whose name is made from a number and whose bytes
// hold the project path. Message 3234 then carries that number in lParam.
class HandOverTest : public MessageMapTest {
protected:
    std::string HandOver(uint32_t t, const std::string& bytes) {
        const std::string f = meridal::HandOverFileName(t);
        FilesSandbox::Write(f, bytes);
        return f;
    }
};

TEST_F(HandOverTest, AnExistingFileIsRememberedAndOpenedOnce) {
    const std::string project = box.Root() + "/board.MDJ";
    FilesSandbox::Write(project, "x");
    // The path must end in a zero byte; without it the file is ignored.
    const std::string f = HandOver(0xAB12, project + std::string(1, '\0'));
    std::vector<std::string> opened;
    meridal::GetModuleHooks().openProject = [&](const std::string& p) { opened.push_back(p); };
    // Posts fail while no handler is attached, so an idle one stands in for the window.
    meridal::AttachMessageHandler([](MESSAGE_RECORD&) {});
    Send(3234, 0, 0xAB12);
    EXPECT_TRUE(fAutoOpenProject);
    EXPECT_EQ(std::string(szAutoOpenProject), project);
    // The message only remembers the path; this call opens the project and uses up the request, so
    // the second call finds nothing to do.
    EXPECT_TRUE(meridal::ProcessAutoOpenProject());
    EXPECT_FALSE(meridal::ProcessAutoOpenProject());
    EXPECT_EQ(opened, (std::vector<std::string>{project}));
    EXPECT_EQ(IsFileNameExist(f.c_str()), 0) << "deleted once used";
    // The base fixture does not detach handlers.
    meridal::DetachMessageHandler();
}

TEST_F(HandOverTest, BadHandOversAreIgnored) {
    meridal::test::LogCapture log;
    const std::string project = box.Root() + "/board.MDJ";
    FilesSandbox::Write(project, "x");
    // Each of these files exists but must not lead to a project: the target is missing or is a
    // folder, the end mark is absent, or the bytes are no usable path.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"missing target", box.Root() + "/nothing.MDJ" + std::string(1, '\0')},
        {"a folder", box.Root() + std::string(1, '\0')},
        {"no zero byte", project},
        {"empty", ""},
        {"garbled", std::string("\xff\xfe\x01\x02", 4)},
        {"too long", std::string(300, 'a') + std::string(1, '\0')},
    };
    // Incremented before use, so the six files get the numbers 101 to 106.
    uint32_t t = 100;
    for (const Case& c : cases) {
        HandOver(++t, c.bytes);
        Send(3234, 0, t);
        EXPECT_FALSE(fAutoOpenProject) << c.name;
    }
    Send(3234, 0, 99999); // no file at all
    EXPECT_FALSE(fAutoOpenProject);
    // Six cases plus number 99999: a hand-over is listed as received even when its file does not
    // exist.
    EXPECT_EQ(meridal::ReceivedHandOverFiles().size(), 7u);
    meridal::DeleteReceivedHandOverFiles();
    EXPECT_EQ(IsFileNameExist(meridal::HandOverFileName(101).c_str()), 0);
}

TEST_F(HandOverTest, InCNCModeOnlyBeeps) {
    meridal::test::LogCapture log;
    const std::string project = box.Root() + "/board.MDJ";
    FilesSandbox::Write(project, "x");
    // A valid hand-over, so that only CNC mode can be the reason for ignoring it.
    HandOver(7, project + std::string(1, '\0'));
    modeNC = true;
    Send(3234, 0, 7);
    EXPECT_FALSE(fAutoOpenProject);
    EXPECT_NE(log.Text().find("!!!BEEP 0 !!!"), std::string::npos);
}

TEST_F(HandOverTest, CommandLineFieldIsRememberedAndCut) {
    const std::string project = box.Root() + "/board.MDJ";
    FilesSandbox::Write(project, "x");
    // The return value is false although the project was accepted; the result shows in the two
    // globals.
    EXPECT_FALSE(CheckOpenMDJ(("meridal open=\"" + project + "\"").c_str(), false));
    EXPECT_TRUE(fAutoOpenProject);
    EXPECT_EQ(std::string(szAutoOpenProject), project);
    meridal::ResetHandOver();
    CheckOpenMDJ("meridal open=\"/no/such/file.MDJ\"", false);
    EXPECT_STREQ(szAutoOpenProject, "/no/such/file.MDJ");
    // The path of a missing file is still stored, but the flag stays off, so it will not be
    // opened.
    EXPECT_FALSE(fAutoOpenProject);
    meridal::ResetHandOver();
    // Only the first 291 characters count: a field behind them is not seen.
    CheckOpenMDJ((std::string(291, ' ') + "open=\"" + project + "\"").c_str(), false);
    EXPECT_STREQ(szAutoOpenProject, "");
    CheckOpenMDJ((std::string(280, ' ') + "open=\"" + project + "\"").c_str(), false);
    // The field starts at 280 and its six characters open=" end at 286, so 291 - 286 = 5
    // characters of the path remain inside the limit.
    EXPECT_EQ(std::string(szAutoOpenProject), project.substr(0, 291 - 286));
}

} // namespace

TEST_F(MessageMapTest, WarmUpMessageReachesItsHandler) {
    int warmUp = 0;
    meridal::GetModuleHooks().onWarmUpSpindle = [&] { ++warmUp; };
    bool handled = false;
    Send(3329, 0, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(warmUp, 1);
    // An empty hook must not be called, and the message must not fall through to the inherited
    // handling either.
    meridal::GetModuleHooks().onWarmUpSpindle = nullptr;
    Send(3329, 0, 0, &handled);
    EXPECT_TRUE(handled) << "without a handler it is still taken";
}
