// CNC mode and the machine panel's logic against the simulator on the manual
// clock: the CNC button sequence, the heartbeat, jog, home, zero, park, the
// spindle and e-stop controls and the fatal controller errors. The window side
// is a recording view; the machine message box answers through its function.

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "interpreter/CanonRecords.h"
#include "machine/MachinePanel.h"
#include "machine/MachinePanelText.h"
#include "machine/MessageBoxNC.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "desk/DrawInfo.h"
#include "tests/machine/MachineTestUtil.h"

namespace S = Dodizoduvuvev;

namespace meridal::test {
namespace {

// Calls the panel's handlers directly and reads the outcome from the machine globals, from the
// calls this view has stored and from the messages and boxes the fixture collects. Hooks stand in
// for the rest of the program, and a test installs those it needs. Timed behaviour is driven by
// advancing the manual clock and then calling Timer1Timer for one heartbeat. Tests that move the
// machine call Machine() first, while CNCButtonTest installs the simulator and leaves the
// initialisation to the button.
struct RecordingView : MachinePanelView {
    std::map<int, std::string> positions;
    std::string jogText, overrideText, fatalBox, popup, pauseCaption;
    uint32_t jogPressed = 0;
    std::map<int, bool> jogDown;
    int layoutCalls = 0, fatalBoxes = 0, clears = 0, pwmMax = -1;
    bool layoutNC = false, emStopDown = false;
    std::string maxRPM;
    // Runs before ShowFatalErrorBox returns, which lets a test raise a second error while the
    // first box still counts as open.
    std::function<void()> duringFatalBox;
    std::vector<std::pair<double, double>> markers;

    void SetLayoutNC(bool nc, bool) override {
        ++layoutCalls;
        layoutNC = nc;
    }
    void SetPositionLabel(int axis, const std::string& text) override { positions[axis] = text; }
    void SetJogDistanceText(const std::string& text) override { jogText = text; }
    void SetJogDistanceButtonsPressed(uint32_t mask) override { jogPressed = mask; }
    void SetJogButtonDown(int b, bool down) override { jogDown[b] = down; }
    // Emptying the map means no button is drawn pressed. SetJogButtonDown(b, false) keeps an entry
    // instead, so the tests can tell a full release from a single button losing its pressed look.
    void ReleaseJogButtons() override { jogDown.clear(); }
    void SetOverrideText(const std::string& text) override { overrideText = text; }
    void SetPauseButton(bool, const std::string& caption) override { pauseCaption = caption; }
    void SetEmStopButtonDown(bool down) override { emStopDown = down; }
    void SetPWMRange(int maximum, const std::string& text) override {
        pwmMax = maximum;
        maxRPM = text;
    }
    void ClearConsole() override { ++clears; }
    void ShowFatalErrorBox(const std::string& text) override {
        ++fatalBoxes;
        fatalBox = text;
        if (duringFatalBox)
            duringFatalBox();
    }
    void Popup(const std::string& text, int, int) override { popup = text; }
    void DrawSpindleMarker(double px, double py) override { markers.emplace_back(px, py); }
    // Gives the same answer for every button; the tests set it to false to act as a mouse that is
    // already up.
    bool IsJogButtonHeld(int) const override { return held; }
    void ShowProgramError(int code, int line) override { programError = {code, line}; }
    bool held = true;
    // The starting pair differs from the (0, -1) the panel writes when it clears the error, so a
    // clear can be told from no call at all.
    std::pair<int, int> programError{-1, -1};
    // At 100 pixels per inch the 100000-step desk is 1000 pixels high, more than the 300-pixel
    // view, so a marker can lie outside the visible part.
    SpindleViewTransform ViewTransform() const override {
        SpindleViewTransform t;
        t.pixelsPerInch = 100;
        t.deskHeightSteps = 100000;
        t.width = viewWidth;
        t.height = 300;
        return t;
    }
    int viewWidth = 400;
    // Each scroll: the surface pixel made the top-left corner.
    std::vector<std::pair<int, int>> scrolls;
    int ScrollView(int dx, int dy) override {
        scrolls.emplace_back(dx, dy);
        return 1;
    }
};

// A simulator sleep that lets the stepping thread run without moving the
// manual clock: the user-interface side's waits alone move it.
void QuickSimSleep(uint32_t ms) {
    // A simulated millisecond costs 20 real microseconds. The extra 10 keep a zero-length wait a
    // real sleep, so other threads get a turn.
    std::this_thread::sleep_for(std::chrono::microseconds(20 * ms + 10));
}

class MachinePanelTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Settings, hooks and the panel are shared by all tests in the process, so they are put
        // back to a known state before this test adds its own.
        ResetSettingsRows();
        GetModuleHooks() = {};
        GetMachinePanelHooks() = {};
        GetMessageMapState() = {};
        // Replaced so that the tests do not change the priority of the real process or its
        // threads.
        GetPrioritySystem().setProcessNice = [](int) { return true; };
        GetPrioritySystem().setThreadNice = [](int) { return true; };
        panel.Reset();
        panel.SetView(&view);
        iUpdateButtonStatus = 0;
        CNCButtonStatusChanged = 0;
        CNCMachine_StatusChanged = false;
        fMachineHomed = false;
        DIS = DRAW_INFO_STRUCT{};
        // The 1.5 inch added here is what Park takes off again, so the parked Y equals the plain
        // desk height.
        DIS.DeskHeightSteps = InchToSteps(DeskHeight_in + 1.5);
        // Messages are collected and not delivered. A test that wants a message handled calls the
        // handler itself.
        GetMachineHooks().postMessage = [this](uint32_t m, uint64_t w, int64_t l) {
            posted.push_back({m, w, l});
            return true;
        };
        // Records the question and answers at once with boxAnswer, so no test waits for a user.
        SetMessageBoxNCFunction(
            [this](const std::string& text, const std::string& caption, uint32_t type, uint32_t) {
                boxes.push_back({text, caption, type});
                return boxAnswer;
            });
        S::SetSimTimeHooks({&QuickSimSleep, nullptr});
        fModeNC = 0;
    }
    void TearDown() override {
        // The panel and the hooks outlive the fixture and hold pointers into it, such as view and
        // the lambdas that capture this. They are dropped here, before the members are destroyed.
        panel.SetView(nullptr);
        panel.Reset();
        SetMessageBoxNCFunction(nullptr);
        GetMachinePanelHooks() = {};
        GetModuleHooks() = {};
        GetPrioritySystem() = {};
        ResetSettingsRows();
        MachineTest::TearDown();
    }
    // The simulator with its thread, initialised as the CNC button does.
    void Machine() {
        // A failed ASSERT leaves just this helper, not the calling test, so the test's later
        // checks run on and may fail as well.
        ASSERT_TRUE(S::InstallSim());
        // The result 1 stands for a fresh start; a controller that is already initialised gives 2,
        // as the CNC button tests show.
        ASSERT_EQ(CNCMachineInitialize(true), 1);
        // Cleared so that the tests begin with a machine that accepts moves.
        EmStop = false;
    }
    int Posted(uint32_t message) const {
        int n = 0;
        for (const auto& p : posted)
            n += p.message == message;
        return n;
    }
    struct Post {
        uint32_t message;
        uint64_t w;
        int64_t l;
    };
    struct Box {
        std::string text, caption;
        uint32_t type;
    };
    MachinePanel& panel = GetMachinePanel();
    RecordingView view;
    std::vector<Post> posted;
    std::vector<Box> boxes;
    // Differs from 6, the answer for Yes, so a question a test did not expect is not taken as
    // agreement.
    int boxAnswer = 2;
};

// ---- jog ----------------------------------------------------------------------------

TEST_F(MachinePanelTest, MillimetreStepButtonJogsFourSteps) {
    Machine();
    ModeUnits = 1;
    panel.UpdateJogText();
    panel.JogDistanceButtonClick(1); // "0.010"
    EXPECT_EQ(view.jogText, "0.010");
    EXPECT_NEAR(panel.Jog_Distance, 0.00039370, 5e-9);
    EXPECT_EQ(view.jogPressed, 1u << 1);
    panel.On_WM_JOG_BUTTON_DOWN(2, 0); // X+
    // 0.010 mm divided by 25.4 is 0.0003937 inch, or 3.937 steps, which rounds to 4.
    EXPECT_EQ(CurX, 4);
    EXPECT_TRUE(view.jogDown[2]);
    panel.On_WM_JOG_BUTTON_DOWN(7, 0); // released
    EXPECT_TRUE(view.jogDown.empty());
    ModeUnits = 0;
    // The argument is in steps: 1000 of them are 0.1 inch, the distance of button 3, so bit 3 is
    // set in the mask.
    panel.SetJogDistance(1000, true);
    EXPECT_EQ(view.jogText, ".1000");
    EXPECT_EQ(view.jogPressed, 1u << 3);
    // Typed text is clamped like the written one.
    for (const char* text : {"abc", "-5"}) {
        panel.EditJogDistanceChange(text);
        // Text that is no number and a negative one both end at the lower limit of one step, so
        // the distance never becomes zero here.
        EXPECT_DOUBLE_EQ(panel.Jog_Distance, 1 / kStepsPerInch) << text;
    }
    panel.EditJogDistanceChange("99");
    EXPECT_DOUBLE_EQ(panel.Jog_Distance, 1.0);
    // Unlike typed text, a negative step count is not clamped: the call changes nothing and the
    // distance stays at 1.0.
    panel.SetJogDistance(-5, true); // refused
    EXPECT_DOUBLE_EQ(panel.Jog_Distance, 1.0);
}

TEST_F(MachinePanelTest, HeldJogBecomesContinuousAndTheReleaseEndsIt) {
    Machine();
    fModeNC = 1;
    panel.SetJogDistance(100, false); // 0.01 inch
    // The press makes one jog of the set distance at once. Only a later heartbeat turns a button
    // that is still held into a continuous jog.
    panel.On_WM_JOG_BUTTON_DOWN(2, 0);
    EXPECT_EQ(CurX, 100);
    // Held, but not yet 800 ms after the single jog: nothing more.
    platform::AdvanceManualClock(700);
    panel.Timer1Timer();
    EXPECT_FALSE(panel.fTimerJogMove);
    EXPECT_EQ(CurX, 100);
    // The release arrives through the message loop while the move runs.
    bool released = false;
    // The continuous jog keeps Timer1Timer busy until the move ends, so the release has to come
    // from the idle loop that runs meanwhile. Waiting for sim_X to pass 2000 makes sure the move
    // is under way, and the flag sends the release once.
    GetMachineHooks().idleLoop = [&] {
        if (!released && S::sim_X.load() > 2000) {
            released = true;
            panel.On_WM_JOG_BUTTON_DOWN(7, 0);
        }
        return false;
    };
    CommandLog log;
    log.Attach();
    // Together with the 700 ms above this makes 850 ms since the press, past the 800 ms limit.
    platform::AdvanceManualClock(150);
    panel.Timer1Timer();
    ASSERT_EQ(log.OfType(14).size(), 1u);
    // The target is far beyond what the test allows the machine to reach; the release is what ends
    // the move.
    EXPECT_EQ(log.OfType(14)[0].x, 100 + kContinuousJogSteps);
    EXPECT_TRUE(released);
    EXPECT_FALSE(panel.fTimerJogMove);
    EXPECT_EQ(panel.dwJogButtonDown, 0u);
    // The stepping thread runs on while the stop takes effect, so the final position is checked as
    // a range and not as an exact step.
    EXPECT_GT(CurX, 2000);
    EXPECT_LT(CurX, 50000); // well short of 12,800,000 steps and of the desk's end
    EXPECT_FALSE(Jogging);
}

TEST_F(MachinePanelTest, NoContinuousJogAfterAQuickReleaseOrAnEmergencyStop) {
    Machine();
    fModeNC = 1;
    panel.SetJogDistance(50, false);
    CommandLog log;
    log.Attach();
    panel.On_WM_JOG_BUTTON_DOWN(4, 0); // Y+
    panel.On_WM_JOG_BUTTON_DOWN(7, 0); // released within 800 ms
    platform::AdvanceManualClock(2000);
    panel.Timer1Timer();
    // The one command is the single jog of 50 steps. The release cleared the press, so the 2000 ms
    // that follow find nothing to continue.
    EXPECT_EQ(log.OfType(14).size(), 1u);
    EXPECT_EQ(CurY, 50);

    panel.On_WM_JOG_BUTTON_DOWN(1, 0); // X- held
    EmStop = true;
    // A heartbeat during the stop forgets the press. Without that, clearing EmStop would let the
    // machine start moving again under a button pressed before the stop.
    panel.Timer1Timer();
    EXPECT_EQ(panel.dwJogButtonDown, 0u);
    EmStop = false;
    platform::AdvanceManualClock(2000);
    panel.Timer1Timer();
    // One single jog from each of the two presses, and no continuous move.
    EXPECT_EQ(log.OfType(14).size(), 2u);
}

TEST_F(MachinePanelTest, LeavingTheButtonOnlyUnpressesItsLookButLosingTheWindowStops) {
    Machine();
    panel.On_WM_JOG_BUTTON_DOWN(6, 0);
    // The pointer leaving changes the look alone. The press and its direction stay, so the jog can
    // still become continuous until a release or a loss of focus clears both.
    panel.JogButtonLeave(6);
    EXPECT_FALSE(view.jogDown[6]);
    EXPECT_NE(panel.dwJogButtonDown, 0u);
    EXPECT_NE(panel.LastJogMove_dZ, 0);
    panel.JogStopOnFocusLoss();
    EXPECT_EQ(panel.dwJogButtonDown, 0u);
    EXPECT_EQ(panel.LastJogMove_dZ, 0);
    // Leaving CNC mode ends it too.
    fModeNC = 1;
    // StopCNCMachine(false) has to clear the press as well; otherwise it would still be pending
    // when CNC mode is entered again.
    panel.On_WM_JOG_BUTTON_DOWN(6, 0);
    panel.StopCNCMachine(false);
    EXPECT_EQ(panel.dwJogButtonDown, 0u);
    EXPECT_EQ(panel.LastJogMove_dZ, 0);
}

TEST_F(MachinePanelTest, AReleaseHandledBeforeThePostedPressLeavesOnlyTheSingleJog) {
    Machine();
    fModeNC = 1;
    view.held = false; // the mouse was already up when message 3353 arrived
    panel.On_WM_JOG_BUTTON_DOWN(2, 0);
    // No distance was set, so the jog uses the 1000 steps the panel has after Reset. The press is
    // still honoured with its single jog even though the mouse is up.
    EXPECT_EQ(CurX, 1000);
    EXPECT_EQ(panel.dwJogButtonDown, 0u);
    EXPECT_EQ(panel.LastJogMove_dX, 0);
    EXPECT_TRUE(view.jogDown.empty());
    // Attached after the single jog, so any type 14 command in this log would be a continuous one.
    CommandLog log;
    log.Attach();
    platform::AdvanceManualClock(2000);
    panel.Timer1Timer();
    EXPECT_TRUE(log.OfType(14).empty());
}

// ---- position, home, zero, park ----------------------------------------------------

TEST_F(MachinePanelTest, PositionLabelsAndSpindleMarker) {
    CurX = 12345;
    CurY = -5;
    CurZ = 0;
    panel.SetCurrentCoords(false);
    EXPECT_EQ(view.positions[0], "1.2345 ");
    EXPECT_EQ(view.positions[1], "-0.0005 ");
    EXPECT_EQ(view.positions[2], "0.0000 ");
    view.positions.clear();
    // The panel remembers what it last showed and writes a label when the value changes.
    panel.SetCurrentCoords(false); // unchanged: no label written
    EXPECT_TRUE(view.positions.empty());
    ModeUnits = 1;
    // Passing true writes the labels although the position is the same, as a change of units
    // needs: 1.2345 inch times 25.4 is 31.356 mm.
    panel.SetCurrentCoords(true);
    EXPECT_EQ(view.positions[0], "31.356");

    // 100 pixels per inch: (1 in, 2 in) on a 10-inch desk.
    panel.DrawSpindle(10000, 20000, false);
    // Screen Y runs downwards, so the marker's row is counted from the desk's top: 100000 less
    // 20000 steps is 8 inches, or 800 pixels.
    ASSERT_EQ(view.markers.size(), 1u);
    EXPECT_NEAR(view.markers[0].first, 100, 1e-4); // the scale is a float
    EXPECT_NEAR(view.markers[0].second, 800, 1e-4);
    // With the last argument true the position is remembered but no marker is drawn.
    panel.DrawSpindle(0, 0, true);
    EXPECT_EQ(view.markers.size(), 1u);
    EXPECT_EQ(panel.Last_SpindlePosX, 0);
    int dx = 0, dy = 0;
    SpindleScrollDelta(100, 800, 400, 300, &dx, &dy);
    EXPECT_EQ(dx, 0);
    // The 10 is subtracted from the view's size on both axes. Here it gives 290 - 800 - 145 =
    // -655, which moves the marker from 800 to 145, the middle of the 290 pixels left. X at 100 is
    // already in view and stays.
    EXPECT_EQ(dy, (300 - 10) - 800 + (10 - 300) / 2);
    SpindleScrollDelta(5, 150, 400, 300, &dx, &dy);
    // At 5 the marker is too near the left edge: 195 - 5 + 10 gives 200. Y at 150 is well inside,
    // so it does not move.
    EXPECT_EQ(dx, (400 - 10) / 2 - 5 + 10);
    EXPECT_EQ(dy, 0);

    // Scroll In View: the marker below the view comes to its middle; a view
    // without a size (none yet) is not scrolled.
    panel.DrawSpindle(10000, 20000, false);
    EXPECT_EQ(panel.ScrollSpindleInView(false), 1);
    ASSERT_EQ(view.scrolls.size(), 1u);
    EXPECT_EQ(view.scrolls[0].first, 0);
    // The view takes the top-left corner to show, not a shift, so the marker's place is its pixel
    // less the scroll: 800 - 655 = 145.
    EXPECT_EQ(800 - view.scrolls[0].second, 145);
    view.viewWidth = 0;
    EXPECT_EQ(panel.ScrollSpindleInView(false), 0);
    EXPECT_EQ(view.scrolls.size(), 1u);
}

TEST_F(MachinePanelTest, HomeZeroAndParkOnTheSimulator) {
    Machine();
    ASSERT_TRUE(SetPositionXYZ(5000, 5000, 0));
    EXPECT_TRUE(panel.Home_XYZ());
    EXPECT_TRUE(fMachineHomed);
    EXPECT_EQ(CurX, 0);
    EXPECT_EQ(CurY, 0);

    ASSERT_TRUE(SetPositionXYZ(1234, 2345, 345));
    // Refused while jogging or homing, without a message.
    Jogging = true;
    // One refusal per cause is enough for each handler used here; the unchanged CurX and CurY
    // below show that neither zeroing, homing nor parking ran.
    panel.TntSpeedButtonSetX0Click();
    EXPECT_FALSE(panel.Home_XYZ());
    Jogging = false;
    HomeInProgress = 1;
    panel.TntSpeedButtonSetY0Click();
    panel.TntSpeedButtonParkClick();
    HomeInProgress = 0;
    EXPECT_EQ(CurX, 1234);
    EXPECT_EQ(CurY, 2345);
    std::string axes;
    // The hook receives the axis letter after each button, so the string also proves that the
    // refused clicks above announced nothing.
    GetMachinePanelHooks().popupMsgSetPos = [&](char a) { axes += a; };
    panel.TntSpeedButtonSetX0Click();
    panel.TntSpeedButtonSetY0Click();
    panel.TntSpeedButtonSetZ0Click();
    EXPECT_EQ(axes, "XYZ");
    EXPECT_EQ(CurX, 0);
    EXPECT_EQ(CurY, 0);
    EXPECT_EQ(CurZ, 0);
    EXPECT_TRUE(boxes.empty());

    // Park with the default margins: X at the desk width, Y at the desk
    // height less 1.5 inch.
    panel.TntSpeedButtonParkClick();
    EXPECT_EQ(CurX, InchToSteps(DeskWidth_in));
    EXPECT_EQ(CurY, DIS.DeskHeightSteps - 15000);
}

TEST_F(MachinePanelTest, RunHomeZLooksForTheFirstPositionedRecord) {
    std::vector<CMD_MERID_PARAMS_STRUCT> records;
    // Values fill the record from index 0; the rest stay zero from the initialisation.
    auto add = [&](int code, std::initializer_list<double> v) {
        CMD_MERID_PARAMS_STRUCT r{};
        r.code = code;
        int i = 0;
        for (double d : v)
            r.value[i++] = d;
        records.push_back(r);
    };
    auto& h = GetMachinePanelHooks();
    // Starts at 7 so that the 0 expected below must have been written by the call, even when it
    // returns false.
    int result = 7;
    EXPECT_FALSE(panel.RunHomeZ(result)); // no program
    EXPECT_EQ(result, 0);
    // The walk stops as soon as the callback returns true, which is how the search ends at its
    // first match.
    h.forEachProgramRecord = [&](const std::function<bool(const CMD_MERID_PARAMS_STRUCT&)>& f) {
        for (const auto& r : records)
            if (f(r))
                break;
        return true;
    };
    // Has nonzero values in its first three places but is passed over, so the record's code counts
    // and not just its numbers.
    add(118, {1, 1, 1});
    add(100, {0, 1.5, 0.1});
    add(101, {2.0, 0, 0});
    add(103, {0, 0, 1, 1, 0.5, 0.5, 0});
    EXPECT_FALSE(panel.RunHomeZ(result)); // X or Y is 0 throughout
    // The first two values are 0, yet the record is accepted: for code 102 the position is taken
    // from the third and fourth values, 0.25 and 0.5.
    add(102, {0, 0, 0.25, 0.5, -0.1});
    CNCMachine_StatusChanged = false;
    EXPECT_TRUE(panel.RunHomeZ(result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(CNCMachine_StatusChanged);
    Jogging = true;
    EXPECT_FALSE(panel.RunHomeZ(result));
    Jogging = false;

    CMD_MERID_PARAMS_STRUCT arc{};
    arc.code = 103;
    arc.value[0] = 0.12345;
    arc.value[1] = 0.5;
    int32_t x = 0, y = 0, z = 99;
    EXPECT_TRUE(GetFirstGcodeXYZ_Line(&arc, &x, &y, &z));
    // 0.12345 inch is 1234.5 steps, rounded up to 1235.
    EXPECT_EQ(x, 1235);
    EXPECT_EQ(y, 5000);
    EXPECT_EQ(z, 99); // an arc leaves Z alone
    // The transform works in inches before the conversion to steps, so a record at (0, 0) comes
    // out at 1 and 2 inches, 10000 and 20000 steps.
    h.fiducialTransform = [](double* px, double* py) {
        *px += 1;
        *py += 2;
    };
    CMD_MERID_PARAMS_STRUCT line{};
    line.code = 101;
    EXPECT_TRUE(GetFirstGcodeXYZ_Line(&line, &x, &y, &z));
    EXPECT_EQ(x, 10000);
    EXPECT_EQ(y, 20000);
    line.code = 104;
    EXPECT_FALSE(GetFirstGcodeXYZ_Line(&line, &x, &y, &z));
}

// ---- spindle, override, e-stop --------------------------------------------------------

TEST_F(MachinePanelTest, OverrideAndSpindleControls) {
    Machine();
    panel.UpdateMotorSpeedRange();
    EXPECT_EQ(view.pwmMax, 26);
    EXPECT_EQ(view.maxRPM, "60000 rpm");
    // The slider runs against the percentage, 2.5 percent per position: -6 gives +15.0% and 10
    // gives -25.0%. OverRide keeps the slider's sign, 40 units per position, so -6 is stored as
    // -240.
    const std::pair<int, const char*> rows[] = {{-6, "+15.0%"}, {0, " 0.0%"}, {10, " -25.0%"}};
    for (const auto& [position, text] : rows) {
        panel.TrackBarFeedRateOverrideChange(position);
        EXPECT_EQ(view.overrideText, text);
        EXPECT_EQ(OverRide, position * 40);
    }
    panel.TntSpeedButtonSpindleONClick();
    EXPECT_TRUE(fSpindleOn);
    panel.TrackBarPWMChange(25);
    EXPECT_EQ(cur_PWM, 25);
    panel.TntSpeedButtonMistONClick();
    EXPECT_TRUE(fMistOn);
    EXPECT_TRUE(panel.fManualVacuumControl_VacuumON);
    // The vacuum stays on however long the machine idles.
    fModeNC = 1;
    // Fifty heartbeats one minute apart make 50 minutes of idling.
    for (int i = 0; i < 50; ++i) {
        platform::AdvanceManualClock(60000);
        panel.Timer1Timer();
    }
    EXPECT_TRUE(fMistOn);
    panel.TntSpeedButtonPauseClick();
    EXPECT_TRUE(Paused);
    EXPECT_EQ(view.pauseCaption, "Continue");
    panel.TntSpeedButtonPauseClick();
    EXPECT_FALSE(Paused);
    EXPECT_EQ(view.pauseCaption, "Pause");
    // Pause, then the emergency stop: the pause is over, and so is its
    // "Continue"; releasing the stop leaves the machine running on.
    panel.TntSpeedButtonPauseClick();
    ASSERT_EQ(view.pauseCaption, "Continue");
    panel.TntSpeedButtonEmStopClick();
    ASSERT_TRUE(EmStop);
    EXPECT_EQ(view.pauseCaption, "Pause");
    EXPECT_FALSE(panel.PauseDown);
    // Set so that releasing the stop does not bring up the question about homing, which is tested
    // on its own below.
    fMachineHomed = true;
    panel.TntSpeedButtonEmStopClick();
    EXPECT_FALSE(EmStop);
    EXPECT_FALSE(Paused);
    EXPECT_EQ(view.pauseCaption, "Pause");
}

TEST_F(MachinePanelTest, ReleasingTheStopOfAnUnhomedMachineOffersHomingOnce) {
    Machine();
    // Stops the machine without the button, so the click that follows acts as a release.
    DoEmStop(true);
    ASSERT_TRUE(EmStop);
    boxAnswer = 6; // Yes: home
    panel.TntSpeedButtonEmStopClick();
    EXPECT_FALSE(EmStop);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Meridal not Homed!\r\n\r\nWould you like to home the machine?");
    EXPECT_EQ(boxes[0].caption, "Meridal -> Warning!");
    // 4 asks for Yes and No buttons, 64 for the information icon, as in the Windows message box
    // flags.
    EXPECT_EQ(boxes[0].type, 4u + 64u);
    // The Yes answer ran the real homing on the simulator, and that sets the flag.
    EXPECT_TRUE(fMachineHomed);
    // Stopping again and releasing a homed machine asks nothing... but an
    // emergency stop forgets the homing, as the controller does.
    panel.TntSpeedButtonEmStopClick();
    EXPECT_TRUE(EmStop);
    EXPECT_TRUE(view.emStopDown);
    // Set by hand after the stop has cleared it, to reach the branch that releases without asking.
    fMachineHomed = true;
    panel.TntSpeedButtonEmStopClick();
    EXPECT_FALSE(EmStop);
    EXPECT_EQ(boxes.size(), 1u);
    // ReleaseEmStopMode (command 9 of message 3355).
    DoEmStop(true);
    EXPECT_TRUE(panel.ReleaseEmStopMode());
    EXPECT_FALSE(EmStop);
    // Both counters are requests for a refresh that the next heartbeats pick up.
    EXPECT_GT(iUpdateButtonStatus, 0);
    EXPECT_GT(CNCButtonStatusChanged, 0);
}

TEST_F(MachinePanelTest, RequestsWhileUninitialisedAreIgnored) {
    // No controller: nothing is sent, nothing is shown, nothing hangs.
    CommandLog log;
    log.Attach();
    panel.TntSpeedButtonSpindleONClick();
    panel.TntSpeedButtonMistONClick();
    panel.TrackBarPWMChange(10);
    panel.TrackBarFeedRateOverrideChange(4);
    panel.TntSpeedButtonPauseClick();
    EXPECT_TRUE(log.commands.empty());
    EXPECT_FALSE(fSpindleOn);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(view.fatalBoxes, 0);
}

// ---- fatal errors -------------------------------------------------------------------

TEST_F(MachinePanelTest, FatalErrorsShowTheirTextAndEndCNCMode) {
    struct {
        uint64_t code;
        // Used by the version error, where it supplies the version in the text: its low byte 0x84
        // is the final 132. The other rows pass 0.
        int64_t detail;
        const char* text;
    } const rows[] = {{241, 0, "Error #5000: Uknown error"},
                      {246, 0, "Error #5001: Command and syntax error"},
                      {0x80002, 0x1F84,
                       "Error #1002: Invalid Meridal firmware version!\nCurrent version is "
                       "1.3.7.132 (expected 1.1.3.132)!"},
                      {0x90000, 0, "Error #5000: Uknown error"}};
    for (const auto& r : rows) {
        view.fatalBox.clear();
        panel.On_WM_CNC_MACHINE_FATAL_ERROR(r.code, r.detail);
        EXPECT_EQ(view.fatalBox, r.text) << r.code;
    }
    // The count is taken after the table so that the two codes below can be shown to add no box.
    // Code 0x80001 reports through the popup instead and clears ControllerFound.
    const int shown = view.fatalBoxes;
    panel.On_WM_CNC_MACHINE_FATAL_ERROR(1001, 0); // no box for 1001
    panel.On_WM_CNC_MACHINE_FATAL_ERROR(0x80001, 0);
    EXPECT_EQ(view.fatalBoxes, shown);
    EXPECT_EQ(view.popup, " Meridal Disconnected! ");
    EXPECT_FALSE(ControllerFound);
}

TEST_F(MachinePanelTest, FatalErrorInCNCModeLeavesItOnceAndClosesTheBox) {
    Machine();
    SetSettingInt(nullptr, "EnableModeCNC", 1);
    // The panel reads the button's state to decide between entering and leaving, so it has to be
    // down before the switch.
    view.SetCNCButtonDown(true);
    panel.SwitchCNCMachineMode();
    ASSERT_EQ(fModeNC, 1);
    MistON(true);
    int closed = 0;
    GetMachinePanelHooks().closeMessageBoxNC = [&] { ++closed; };
    // A second error while the first one's box is open is ignored.
    view.duringFatalBox = [&] { panel.On_WM_CNC_MACHINE_FATAL_ERROR(248, 0); };
    panel.On_WM_CNC_MACHINE_FATAL_ERROR(238, 0);
    EXPECT_EQ(view.fatalBoxes, 1);
    EXPECT_EQ(view.fatalBox, "Error #5005: Command timeout");
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(fModeNC, 0);
    EXPECT_FALSE(view.layoutNC);
    EXPECT_FALSE(view.IsCNCButtonDown());
    EXPECT_FALSE(fCNCMachineInitialized);
    EXPECT_TRUE(EmStop);
    // Later errors are shown again.
    view.duringFatalBox = nullptr;
    // The guard against a second box ends with the first one, so an error raised afterwards is
    // reported even though CNC mode is already off.
    panel.On_WM_CNC_MACHINE_FATAL_ERROR(249, 0);
    EXPECT_EQ(view.fatalBoxes, 2);
}

// ---- the CNC button ---------------------------------------------------------------

class CNCButtonTest : public MachinePanelTest {
protected:
    void SetUp() override {
        MachinePanelTest::SetUp();
        auto& h = GetMachinePanelHooks();
        // The number of placed objects decides whether the export runs: with 0 the dialog is
        // skipped.
        h.placementCount = [this] { return objects; };
        h.showFormOutput = [this] {
            ++dialogs;
            return confirm;
        };
        h.generateGCode = [this] { ++generated; };
        h.liteOutputGCode = [this] {
            ++written;
            return true;
        };
        h.freeCNCPrograms = [this] { ++freed; };
        // Installed but not initialised, since the tests check the initialisation done by the
        // button.
        ASSERT_TRUE(S::InstallSim());
    }
    void Press() {
        // A real toggle button has changed its state by the time the click arrives, so the view is
        // set first. Calling the handler alone would repeat the previous direction.
        view.SetCNCButtonDown(true);
        panel.TntSpeedButtonCNCMachineClick();
    }
    void Release() {
        view.SetCNCButtonDown(false);
        panel.TntSpeedButtonCNCMachineClick();
    }
    int objects = 0, dialogs = 0, generated = 0, written = 0, freed = 0;
    bool confirm = true;
};

TEST_F(CNCButtonTest, MachineRunOffOnlyExports) {
    objects = 3;
    // EnableModeCNC is not set in this test, so the press writes the program, comes up again and
    // leaves the machine alone.
    Press();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(written, 1);
    EXPECT_GE(generated, 1);
    EXPECT_FALSE(view.IsCNCButtonDown());
    EXPECT_EQ(fModeNC, 0);
    EXPECT_FALSE(panel.fMachineInitializeMode);
    EXPECT_FALSE(panel.ReinitializeMachineItemVisible());
}

TEST_F(CNCButtonTest, EmptyDeskEntersCNCModeInEmergencyStopAndLeavesAgain) {
    SetSettingInt(nullptr, "EnableModeCNC", 1);
    Press();
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(fModeNC, 1);
    EXPECT_TRUE(view.layoutNC);
    EXPECT_TRUE(view.IsCNCButtonDown());
    EXPECT_TRUE(EmStop);
    EXPECT_TRUE(view.emStopDown);
    EXPECT_FALSE(fMachineHomed);
    EXPECT_EQ(view.clears, 1);
    EXPECT_EQ(view.pwmMax, 26);
    Release();
    EXPECT_EQ(fModeNC, 0);
    EXPECT_FALSE(view.layoutNC);
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(panel.fMachineInitializeMode);
    panel.On_WM_CNC_MACHINE_FATAL_ERROR(246, 0);
    // Shows that nothing left over from entering and leaving the mode keeps later errors from
    // their box.
    EXPECT_EQ(view.fatalBoxes, 1);
}

// Leaving CNC mode by the button keeps the controller initialised, so the
// next entry is not a fresh start: no second emergency stop, the console is
// not cleared again. Only a fatal error (StopCNCMachine(true)) closes it.
TEST_F(CNCButtonTest, LeavingByTheButtonKeepsTheControllerForTheNextEntry) {
    SetSettingInt(nullptr, "EnableModeCNC", 1);
    Press();
    ASSERT_EQ(fModeNC, 1);
    EXPECT_EQ(panel.LastInitResult, 1);
    EmStop = false; // the user released the stop
    Release();
    EXPECT_EQ(fModeNC, 0);
    EXPECT_TRUE(fCNCMachineInitialized);
    Press();
    EXPECT_EQ(fModeNC, 1);
    // The value 2 tells that the controller was found initialised. That is why the released stop
    // stays released and the console keeps its text.
    EXPECT_EQ(panel.LastInitResult, 2);
    EXPECT_FALSE(EmStop);
    EXPECT_EQ(view.clears, 1);
    panel.StopCNCMachine(true);
    EXPECT_EQ(fModeNC, 0);
    EXPECT_FALSE(fCNCMachineInitialized);
}

TEST_F(CNCButtonTest, CancelledExportOrCalculationRunsNothing) {
    SetSettingInt(nullptr, "EnableModeCNC", 1);
    objects = 1;
    confirm = false;
    Press();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(fModeNC, 0);
    EXPECT_FALSE(view.IsCNCButtonDown());
    EXPECT_FALSE(panel.fMachineInitializeMode);
    panel.On_WM_CNC_MACHINE_FATAL_ERROR(246, 0);
    EXPECT_EQ(view.fatalBoxes, 1);

    // The calculation runs before the dialog, so a failure there ends the press with the dialog
    // count unchanged.
    GetMachinePanelHooks().doCalculate = [](bool) { return false; };
    Press();
    EXPECT_EQ(dialogs, 1); // not reached
    EXPECT_FALSE(view.IsCNCButtonDown());
}

// The list is made from the programs of the whole desk; only a machining
// window or regions that were set aside make the programs a second time,
// for them, and select the shown program again. A cancelled export leaves
// the desk's modes and selections alone.
TEST_F(CNCButtonTest, ProgramsAreListedForTheWholeDeskThenFollowTheWindow) {
    std::vector<std::string> calls;
    bool limited = false;
    auto& h = GetMachinePanelHooks();
    // Builds a hook that appends its name to one shared list, so the order across different hooks
    // can be compared as a whole.
    auto log = [&calls](const char* name) { return [&calls, name] { calls.push_back(name); }; };
    h.releaseRuboutSelect = log("rubout");
    h.leaveEditModes = log("modes");
    // The return value tells the panel whether a window or set-aside regions are limiting the
    // output, and so whether the programs must be made again after the pop.
    h.pushCNCSelectAndMachiningWindow = [&] {
        calls.push_back("push");
        return limited;
    };
    h.popCNCSelectAndMachiningWindow = log("pop");
    h.generateGCode = log("generate");
    h.fillComboBoxCNCProcess = [&calls](int row) {
        calls.push_back("fill " + std::to_string(row));
    };
    h.freeOutputBuffer = log("free");
    h.comboBoxCNCProcessChange = log("select");
    h.holesDeSelect = log("holes");
    h.liteOutputGCode = [&calls] {
        calls.push_back("write");
        return true;
    };
    objects = 2;
    const std::vector<std::string> whole = {"rubout", "modes", "push", "generate", "fill 0",
                                            "free",   "pop",   "free", "holes",    "write"};
    Press();
    EXPECT_EQ(calls, whole);

    calls.clear();
    limited = true;
    Press();
    // Differs from the whole-desk order in one place: after "pop" come "generate" and "select",
    // before the buffer is freed. The pop has to be first, or the second run would not see the
    // restored window.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"rubout", "modes", "push", "generate", "fill 0", "free",
                                        "pop", "generate", "select", "free", "holes", "write"}));

    calls.clear();
    confirm = false;
    Press();
    // The dialog comes before the first of these hooks, so cancelling it leaves nothing to undo.
    EXPECT_TRUE(calls.empty());
}

TEST_F(CNCButtonTest, RefusedInitialisationShowsAnErrorAndLaterErrorsAreShown) {
    SetSettingInt(nullptr, "EnableModeCNC", 1);
    S::UnInstallSim(); // no controller answers
    Press();
    ASSERT_EQ(boxes.size(), 1u);
    // The mask keeps the icon bits of the box type; 16 is the error icon of the Windows flags.
    EXPECT_EQ(boxes[0].type & 0xF0, 16u);
    EXPECT_FALSE(view.IsCNCButtonDown());
    EXPECT_EQ(fModeNC, 0);
    EXPECT_FALSE(panel.fMachineInitializeMode);
    FormCNC_PostMessage(3131, 246, 0); // no window: only the handler is tested
    panel.On_WM_CNC_MACHINE_FATAL_ERROR(246, 0);
    EXPECT_EQ(view.fatalBoxes, 1);
}

// ---- heartbeat --------------------------------------------------------------------

TEST_F(MachinePanelTest, HeartbeatPostsToolChangeAndEndOfProgramOnce) {
    fModeNC = 1;
    auto& h = GetMachinePanelHooks();
    bool toolChange = false, postedFlag = false, running = true;
    h.toolChangePending = [&] { return toolChange; };
    h.toolChangeMessagePosted = [&] { return postedFlag; };
    // The panel checks the posted flag before sending and sets it through this hook, which holds
    // five heartbeats with a pending tool change to one message.
    h.markToolChangeMessagePosted = [&] { postedFlag = true; };
    int progress = 42;
    h.isProgramRunning = [&] { return running; };
    h.programProgress = [&] { return progress; };
    panel.Timer1Timer();
    EXPECT_EQ(Posted(3031), 0);
    toolChange = true;
    for (int i = 0; i < 5; ++i)
        panel.Timer1Timer();
    EXPECT_EQ(Posted(3031), 1);
    EXPECT_EQ(panel.ProgressBarPosition, 42);
    // The end event (the message map's counter, message 3244) while the
    // program still runs waits for its end.
    GetMessageMapState().dwEndOfProgEvent = 1;
    panel.Timer1Timer();
    // The event is kept, not dropped, while the program runs; the message goes out on the first
    // heartbeat after it has ended.
    EXPECT_EQ(Posted(3347), 0);
    // The run's last value comes in after it ended: the bar shows it whole.
    running = false;
    progress = 100;
    for (int i = 0; i < 5; ++i)
        panel.Timer1Timer();
    EXPECT_EQ(Posted(3347), 1);
    EXPECT_EQ(panel.ProgressBarPosition, 100);
    // Clearing the counter when the message is posted is what stops the remaining four heartbeats
    // from posting it again.
    EXPECT_EQ(GetMessageMapState().dwEndOfProgEvent, 0u);
}

TEST_F(MachinePanelTest, HeartbeatShowsTheErrorAStoppedRunKeeps) {
    fModeNC = 1;
    auto& h = GetMachinePanelHooks();
    bool running = true;
    h.isProgramRunning = [&] { return running; };
    // A pair of error code and line, which the view receives unchanged once the run has stopped.
    h.lastProgramRunResult = [] { return std::pair{12, 4}; };
    panel.Timer1Timer();
    EXPECT_EQ(view.programError, (std::pair{0, -1})); // cleared while it runs
    running = false;
    panel.Timer1Timer();
    EXPECT_EQ(view.programError, (std::pair{12, 4}));
}

TEST_F(MachinePanelTest, HeartbeatHidesTheSplashAtItsTime) {
    auto& h = GetMachinePanelHooks();
    bool shown = true;
    int models = 0, refreshes = 0;
    const uint32_t start = __GetTime();
    h.isSplashShown = [&] { return shown; };
    h.splashStartTime = [&] { return start; };
    h.hideSplash = [&] { shown = false; };
    h.selectMachineModel = [&] { ++models; };
    h.updateButtonStatus = [&](bool) { ++refreshes; };
    // The splash is still up 5400 ms after its start and gone at 5600 ms, so its limit lies
    // between the two.
    platform::AdvanceManualClock(5400);
    panel.Timer1Timer();
    EXPECT_TRUE(shown);
    platform::AdvanceManualClock(200);
    panel.Timer1Timer();
    EXPECT_FALSE(shown);
    EXPECT_EQ(models, 1); // no machine model chosen yet
    EXPECT_GE(refreshes, 1);
    panel.Timer1Timer();
    // With the splash hidden, the later heartbeat skips the whole step and does not ask for a
    // model twice.
    EXPECT_EQ(models, 1);
}

TEST_F(MachinePanelTest, HeartbeatRefreshesStatusAndClearsAStoppedToolChange) {
    fModeNC = 1;
    auto& h = GetMachinePanelHooks();
    bool inProgress = true;
    int cncRefresh = 0;
    h.toolChangeInProgress = [&] { return inProgress; };
    h.clearToolChangeInProgress = [&] { inProgress = false; };
    h.updateCNCButtonStatus = [&] { ++cncRefresh; };
    EmStop = true;
    panel.Timer1Timer();
    // An emergency stop during a tool change abandons it; the heartbeat clears the state so that
    // it does not stay in progress.
    EXPECT_FALSE(inProgress);
    EXPECT_FALSE(CNCMachine_StatusChanged);
    EXPECT_GE(cncRefresh, 1);
    const int before = cncRefresh;
    // A pending count of 1 brings one more refresh of the buttons and is back at 0 after a single
    // heartbeat.
    CNCButtonStatusChanged = 1;
    panel.Timer1Timer();
    EXPECT_GT(cncRefresh, before);
    EXPECT_EQ(CNCButtonStatusChanged, 0);
}

} // namespace
} // namespace meridal::test
