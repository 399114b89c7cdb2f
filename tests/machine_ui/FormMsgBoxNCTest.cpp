// The machine message box offscreen: buttons, results and keys by type, the
// icon and centred row, the e-stop panel, the input watch, the Emergency
// Stop button, nesting, the main window's timers running while it is open,
// and a fatal error closing it. Boxes are answered by zero-delay timers that
// send keys to the active modal widget.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "foundation/Speech.h"
#include "foundation/Utils.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/MessageBoxNC.h"
#include "machine/MsgBoxNCLogic.h"
#include "machine/Simulator.h"
#include "machine/ui/FormMsgBoxNC.h"
#include "machine/ui/PanelNC.h"
#include "appcore/ModuleHooks.h"
#include "settings/MachineSettings.h"
#include "platform/SpeechEngine.h"
#include "tests/mainwindow/ScreenshotCheck.h"

namespace {

// Qt allows one application object per process, so an existing one is reused. QApplication keeps
// references to argc and argv, which is why these are static and not locals.
QApplication* App() {
    static int argc = 1;
    static char name[] = "machine_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

// Runs f on the open box as soon as the nested loop runs.
void OnBox(std::function<void(TFormMsgBoxNC*)> f, int delayMs = 0) {
    // The timer is set before the box opens and can fire only once an event loop runs, which is
    // the box's own. The callback is copied because this function has returned by then; locals
    // that callers capture by reference stay alive, as the call that shows the box returns only
    // after it closes.
    QTimer::singleShot(delayMs, [f] {
        auto* box = qobject_cast<TFormMsgBoxNC*>(QApplication::activeModalWidget());
        if (!box)
            box = FormMsgBoxNC;
        ASSERT_NE(box, nullptr);
        f(box);
    });
}

// Must be called before the box is shown: showing blocks, so a key queued afterwards would come
// too late.
void Key(Qt::Key key) {
    OnBox([key](TFormMsgBoxNC* box) { QTest::keyClick(box, key); });
}

// The box reads global machine state and hooks, so SetUp puts them into a known state: CNC mode,
// no e-stop, no homing, no inputs and no open box.
class FormMsgBoxNCTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        InstallLockCNC();
        Initialize_Lock_Q710();
        meridal::GetModuleHooks() = {};
        // The hook reads the member when it is called, so a test can set the speed after SetUp. It
        // captures the fixture, so TearDown must clear the hooks before the fixture is destroyed.
        meridal::GetModuleHooks().toolChangeSpindleRPM = [this] { return skipRPM; };
        EmStop = false;
        fModeNC = 1;
        meridal::iMessageBoxNC = 0;
        LastLimitSwitchStatus = 0;
        HomeInProgress = 0;
    }
    void TearDown() override {
        // Done for each test, so a simulator is removed even when a failed assertion ends the test
        // early.
        Dodizoduvuvev::UnInstallSim();
        meridal::GetModuleHooks() = {};
        meridal::GetMachinePanelHooks() = {};
        EmStop = false;
        fModeNC = 0;
    }
    // Blocks in a nested event loop until the box closes, then returns its result. Whatever closes
    // the box has to be queued first or the test hangs.
    int Show(uint32_t type, uint32_t flags = 0) {
        return MessageBoxNC(nullptr, QStringLiteral("A question?"), QStringLiteral("Meridal"), type,
                            flags, nullptr);
    }
    double skipRPM = 0;
};

TEST_F(FormMsgBoxNCTest, ResultsOfKeysByType) {
    struct Row {
        uint32_t type;
        Qt::Key key;
        int result;
    };
    // Results follow the usual message box numbers: 1 OK, 2 Cancel, 6 Yes, 7 No. Escape picks the
    // mildest answer the type offers: 1 for a lone OK, 2 where there is a Cancel, and 7 for
    // Yes/No, which has none.
    const Row rows[] = {
        {0, Qt::Key_Escape, 1},  {0, Qt::Key_Return, 1}, {0, Qt::Key_O, 1},
        {1, Qt::Key_Escape, 2},  {1, Qt::Key_Space, 1},  {1, Qt::Key_C, 2},
        {2, Qt::Key_Escape, 2},  {3, Qt::Key_Y, 6},      {3, Qt::Key_N, 7},
        {3, Qt::Key_C, 2},       {3, Qt::Key_Escape, 2}, {3, Qt::Key_Enter, 6},
        {4, Qt::Key_Escape, 7},  {4, Qt::Key_Y, 6},      {4, Qt::Key_N, 7},
        {15, Qt::Key_Escape, 7}, {15, Qt::Key_O, 1},     {4096, Qt::Key_Escape, 1},
    };
    for (const Row& r : rows) {
        Key(r.key);
        EXPECT_EQ(Show(r.type), r.result) << r.type << " key " << r.key;
        // Checked after each row, because a count or pointer left over from one box would affect
        // the next.
        EXPECT_EQ(meridal::iMessageBoxNC, 0);
        EXPECT_EQ(FormMsgBoxNC, nullptr);
    }
}

TEST_F(FormMsgBoxNCTest, QuestionBoxCentresYesAndNo) {
    OnBox([](TFormMsgBoxNC* box) {
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(box->TntSpeedButton1->text(), "Yes");
        EXPECT_EQ(box->TntSpeedButton2->text(), "No");
        EXPECT_FALSE(box->TntSpeedButton3->isVisible());
        EXPECT_FALSE(box->TntSpeedButton4->isVisible());
        EXPECT_FALSE(box->ImageIcon->pixmap().isNull());
        // The free space left and right of the button pair must match. One pixel of difference is
        // allowed because an odd remainder can't be halved.
        const int left = box->TntSpeedButton1->x();
        const int right =
            box->TntPanelB->width() - (box->TntSpeedButton2->x() + box->TntSpeedButton2->width());
        EXPECT_LE(std::abs(left - right), 1);
        EXPECT_EQ(box->TntSpeedButton2->x() - (left + box->TntSpeedButton1->width()), 8);
        QTest::keyClick(box, Qt::Key_Y);
    });
    // 4 asks for Yes and No, and 32 adds the question icon that the callback looks for.
    EXPECT_EQ(Show(4 + 32), 6);
}

TEST_F(FormMsgBoxNCTest, TheBoxFitsItsTextAndItsButtons) {
    // Long enough to wrap and with several line breaks, so the box has to grow beyond a short
    // message.
    const QString text = QStringLiteral(
        "Manual tool change: put the 0.8 mm drill into the spindle, tighten the collet and "
        "press OK to measure its length.\nThe spindle stays off until then.\n"
        "Line three of the message.\nLine four of the message.\nLine five of the message.\n"
        "Line six of the message.\nLine seven of the message.");
    OnBox([&](TFormMsgBoxNC* box) {
        // Lets pending layout and resize events finish, so that the geometry read below is final.
        QApplication::processEvents();
        const QRect label = box->TextMsg->geometry();
        // Compares the label with the height its wrapped text needs at the actual width; a smaller
        // label would cut off the last lines.
        EXPECT_GE(label.height(), box->TextMsg->heightForWidth(label.width()));
        EXPECT_TRUE(box->rect().contains(label));
        for (QPushButton* b : {box->TntSpeedButton1, box->TntSpeedButton2, box->TntSpeedButton3})
            EXPECT_TRUE(box->TntPanelB->rect().contains(b->geometry())) << b->text().toStdString();
        const QImage picture = box->grab().toImage();
        EXPECT_TRUE(meridal::test::SaveScreenshot(box, "machine-message-box"));
        const QColor ink = box->TextMsg->palette().color(QPalette::WindowText);
        // Correct geometry doesn't prove that text was painted, so pixels in the text colour are
        // counted in the grabbed picture.
        EXPECT_GT(meridal::test::CountColourPixels(picture, label, ink), 100);
        for (const std::string& b : meridal::test::ButtonsWithoutCaptionPixels(box, picture))
            ADD_FAILURE() << "caption without text pixels: " << b;
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(MessageBoxNC(nullptr, text, QStringLiteral("Meridal"), 3, 0, nullptr), 2);
}

TEST_F(FormMsgBoxNCTest, SpindleSkipButton) {
    skipRPM = 12000;
    OnBox([](TFormMsgBoxNC* box) {
        EXPECT_EQ(box->TntSpeedButton1->text(), "OK");
        EXPECT_EQ(box->TntSpeedButton4->text(), "Skip (12000RPM)");
        box->TntSpeedButton4->click();
    });
    // The skip button returns 4096, a value apart from the OK, Cancel, Yes and No results, so the
    // caller can tell skipping from confirming.
    EXPECT_EQ(Show(4096 + 48), 4096);
    Key(Qt::Key_Escape);
    // With the skip button on show, Escape still means OK and not skip.
    EXPECT_EQ(Show(4096 + 48), 1);
}

TEST_F(FormMsgBoxNCTest, TypeTwoClosesOnlyByEscapeOrTheEmergencyStop) {
    // The second box presses Emergency Stop, so the simulator takes the controller's place.
    ASSERT_TRUE(Dodizoduvuvev::InstallSim());
    OnBox([](TFormMsgBoxNC* box) {
        for (Qt::Key k :
             {Qt::Key_Return, Qt::Key_Space, Qt::Key_Y, Qt::Key_N, Qt::Key_C, Qt::Key_O}) {
            // None of these keys may close the box. Visibility is checked after each one, so a
            // failure names the key.
            QTest::keyClick(box, k);
            EXPECT_TRUE(box->isVisible()) << k;
        }
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(Show(2), 2);
    OnBox([](TFormMsgBoxNC* box) {
        ASSERT_TRUE(box->TntPanelR->isVisible());
        box->TntSpeedButtonEmStop->click();
    });
    // The Emergency Stop button has its own result, 2 to the power of 30, which can't be mistaken
    // for one of the ordinary buttons.
    EXPECT_EQ(Show(2), 1073741824);
    EXPECT_TRUE(EmStop); // already stopped when the box returns
}

TEST_F(FormMsgBoxNCTest, EmergencyStopPanelOnlyInCNCModeOutOfEStop) {
    // The widths are measured inside the open boxes and compared at the end, when the box objects
    // no longer exist.
    int withPanel = 0, inEStop = 0, design = 0, panelWidth = 0;
    OnBox([&](TFormMsgBoxNC* box) {
        withPanel = box->width();
        panelWidth = box->TntPanelR->width();
        EXPECT_TRUE(box->TntPanelR->isVisible());
        box->close();
    });
    Show(0);
    EmStop = true;
    OnBox([&](TFormMsgBoxNC* box) {
        inEStop = box->width();
        EXPECT_FALSE(box->TntPanelR->isVisible());
        box->close();
    });
    // Closing the window is not the same as Escape: for this type Escape gives 1, the window's
    // close gives 2.
    EXPECT_EQ(Show(0), 2); // closed by its window: 2
    EmStop = false;
    fModeNC = 0;
    OnBox([&](TFormMsgBoxNC* box) {
        design = box->width();
        EXPECT_FALSE(box->TntPanelR->isVisible());
        box->close();
    });
    Show(0);
    // Hiding the panel must narrow the box by exactly the panel's width, leaving no empty strip.
    // Both reasons for hiding it give the same box.
    EXPECT_EQ(withPanel - inEStop, panelWidth);
    EXPECT_EQ(design, inEStop);
}

TEST_F(FormMsgBoxNCTest, InputWatchEnablesOkAfterTheInputChangedBackToZero) {
    std::vector<bool> seen;
    OnBox([&](TFormMsgBoxNC* box) {
        // Calls the timer handler by hand, twice per input state, so the result doesn't depend on
        // when the real timer fires.
        auto step = [&](int inputs) {
            LastLimitSwitchStatus = inputs;
            box->Timer1Timer();
            box->Timer1Timer();
            seen.push_back(box->TntSpeedButton1->isEnabled());
        };
        // OK needs the whole sequence: inputs at 0 from the start are not enough, 16 alone is not
        // enough, and only the return to 0 enables the button.
        step(0);
        step(16);
        step(0);
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(Show(0, 1 | 256), 1);
    // Homing or an e-stop keeps it disabled.
    OnBox([&](TFormMsgBoxNC* box) {
        LastLimitSwitchStatus = 16;
        box->Timer1Timer();
        LastLimitSwitchStatus = 0;
        HomeInProgress = 1;
        box->Timer1Timer();
        EXPECT_FALSE(box->TntSpeedButton1->isEnabled());
        QTest::keyClick(box, Qt::Key_Return); // OK is disabled: nothing
        EXPECT_TRUE(box->isVisible());
        // The input change seen earlier is remembered: once homing ends, the next tick enables OK
        // without the input having to change again.
        HomeInProgress = 0;
        box->Timer1Timer();
        EXPECT_TRUE(box->TntSpeedButton1->isEnabled());
        box->TntSpeedButton1->click();
    });
    EXPECT_EQ(Show(0, 1 | 256), 1);
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true}));
}

// A box with the speak flag reads its message on a fake voice while "TTS" is
// on; the voice button stops it, and its state is kept for the next box.
TEST_F(FormMsgBoxNCTest, ToolChangeBoxesReadTheirMessageAloud) {
    std::vector<std::u16string> spoken;
    std::atomic<bool> speaking{false};
    // The engine is shared by the whole process, and the functions set here capture locals of this
    // test by reference, so it has to be reset before the test ends.
    auto& engine = meridal::platform::GetSpeechEngine();
    engine.start = [] { return true; };
    engine.speak = [&](const std::u16string& text) {
        spoken.push_back(text);
        speaking = true;
        return true;
    };
    engine.isSpeaking = [&] { return speaking.load(); };
    // Speech on this fake voice never ends by itself; only a cancel clears the flag. That makes
    // the silence checked after the box closes proof that reading was stopped.
    engine.cancel = [&] { speaking = false; };
    engine.finish = [] {};
    ASSERT_TRUE(InitSpeech());
    meridal::fSpeakToolChangeMessageBoxes = true;
    bool visible = false, pressed = false, speakingInBox = false;
    OnBox([&](TFormMsgBoxNC* box) {
        visible = box->TntSpeedButtonVoice->isVisible();
        pressed = box->TntSpeedButtonVoice->isChecked();
        speakingInBox = IsSpeaking();
        // The button opens pressed because the setting is on, so one click releases it, which also
        // turns the setting off for later boxes.
        box->TntSpeedButtonVoice->click(); // released: stops reading
        QTest::keyClick(box, Qt::Key_Return);
    });
    Show(0, meridal::kMsgBoxFlagSpeak);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(speakingInBox);
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0], u"A question?");
    EXPECT_FALSE(IsSpeaking());
    EXPECT_FALSE(meridal::fSpeakToolChangeMessageBoxes) << "the released button is kept";
    // Off: the next box stays silent and shows the button released.
    OnBox([&](TFormMsgBoxNC* box) {
        pressed = box->TntSpeedButtonVoice->isChecked();
        QTest::keyClick(box, Qt::Key_Return);
    });
    Show(0, meridal::kMsgBoxFlagSpeak);
    EXPECT_FALSE(pressed);
    // Still the one message from the first box: the speak flag alone doesn't read aloud while the
    // setting is off.
    EXPECT_EQ(spoken.size(), 1u);
    // Without the flag the button is hidden.
    OnBox([&](TFormMsgBoxNC* box) {
        visible = box->TntSpeedButtonVoice->isVisible();
        QTest::keyClick(box, Qt::Key_Return);
    });
    Show(0);
    EXPECT_FALSE(visible);
    // Speech is shut down while the fake engine is still in place, and only then is the engine
    // reset.
    UnInitSpeech();
    meridal::platform::ResetSpeechEngine();
}

TEST_F(FormMsgBoxNCTest, NestedBoxesCountBackToZero) {
    int inner = -1, depth = 0;
    OnBox([&](TFormMsgBoxNC*) {
        depth = meridal::iMessageBoxNC;
        // Queued for the inner box, whose loop starts on the next line. Escape gives 2 there
        // because type 1 has a Cancel button.
        Key(Qt::Key_Escape);
        inner = Show(1);
        // The inner box has closed, so the active modal widget is the outer one again, and Return
        // answers it with OK.
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(Show(0), 1);
    EXPECT_EQ(inner, 2);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(meridal::iMessageBoxNC, 0);
    EXPECT_EQ(FormMsgBoxNC, nullptr);
}

TEST_F(FormMsgBoxNCTest, HeartbeatRunsWhileABoxIsOpenAndAFatalErrorClosesIt) {
    auto& panel = meridal::GetMachinePanel();
    panel.Reset();
    int ticks = 0;
    // Counts heartbeats through the hook that the panel's timer calls; returning false reports no
    // new path.
    meridal::GetMachinePanelHooks().processSpindlePath = [&] {
        ++ticks;
        return false;
    };
    // The panel closes the box only through this hook, so the fatal error below depends on it
    // being set.
    meridal::GetMachinePanelHooks().closeMessageBoxNC = [] { CloseFormMsgBoxNC(nullptr); };
    QTimer heartbeat;
    heartbeat.setInterval(50);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { panel.Timer1Timer(); });
    heartbeat.start();
    fModeNC = 1;
    OnBox([&](TFormMsgBoxNC*) {
        // The main window's timer goes on ticking in the box's loop.
        for (int i = 0; i < 3000 && ticks < 3; ++i) // a minute at most
            QTest::qWait(20);
        EXPECT_GE(ticks, 3);
        panel.On_WM_CNC_MACHINE_FATAL_ERROR(1001, 0); // no box of its own
    });
    // Closed from outside, the Yes/No box returns 2, which is neither Yes nor the 7 that Escape
    // would give.
    EXPECT_EQ(Show(4 + 32), 2);
    // The heartbeat is stopped before the reset so that no tick can reach the panel afterwards.
    heartbeat.stop();
    panel.Reset();
}

TEST_F(FormMsgBoxNCTest, LogicCallsReachTheBoxOnceInstalled) {
    // Without an installed function the text version opens nothing and returns at once with 2, as
    // if the box had been closed.
    EXPECT_EQ(MessageBoxNC("text", "caption", 4), 2); // none installed: closed
    meridal::InstallMessageBoxNC(nullptr);
    OnBox([](TFormMsgBoxNC* box) {
        EXPECT_EQ(box->windowTitle(), "Meridal -> Home Z");
        EXPECT_EQ(box->TextMsg->text(), "Ready?");
        QTest::keyClick(box, Qt::Key_N);
    });
    EXPECT_EQ(MessageBoxNC("Ready?", "Meridal -> Home Z", 4), 7);
    // The installed function is global; taking it out again keeps later tests from opening real
    // boxes.
    meridal::SetMessageBoxNCFunction(nullptr);
}

TEST(SpindleMarker, DrawnTwiceLeavesTheSurfaceUnchanged) {
    App();
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    // Dots along the marker's centre row make the background uneven, so a marker that erased
    // itself with a plain fill colour would be caught.
    for (int x = 0; x < 200; x += 7)
        image.setPixelColor(x, 75, Qt::yellow);
    const QImage before = image.copy();
    DrawSpindleMarkerOn(image, 100, 75);
    // The first draw must change the picture, or the comparison after the second would pass with a
    // marker that draws nothing.
    EXPECT_NE(image, before);
    DrawSpindleMarkerOn(image, 100, 75);
    EXPECT_EQ(image, before);
    // Near the corner both draws have to be clipped alike, or some pixels would be changed once
    // and stay changed.
    DrawSpindleMarkerOn(image, 3, 2); // partly outside
    DrawSpindleMarkerOn(image, 3, 2);
    EXPECT_EQ(image, before);
}

} // namespace
