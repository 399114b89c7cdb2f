// The machine's small dialogs in the real main window, offscreen, reached
// through the window's own buttons and menu items: Set Z, the zero buttons'
// balloons, the spindle warm-up, the machine-model picker, the temperature
// unit, the tool-changer panel, the driver-installation window and the
// depth-control dialog.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "foundation/Settings.h"
#include "foundation/Utils.h"
#include "machine/AtcFunctions.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MachinePanel.h"
#include "machine/MachineSetup.h"
#include "machine/Simulator.h"
#include "machine/WarmUp.h"
#include "machine/ui/FormControlATC.h"
#include "machine/ui/FormDepthControlDC4080.h"
#include "machine/ui/FormHalvornMachines.h"
#include "machine/ui/FormSetZ.h"
#include "machine/ui/FormWaitForDriverInstallation.h"
#include "machine/ui/FormWarmUp.h"
#include "machine/ui/FormAutoDetect.h"
#include "machine/ui/MachineBalloons.h"
#include "machine/ui/MachineServiceForms.h"
#include "machine/ui/MachineWindow.h"
#include "mainwindow/entry/window/MachineWindowBindings.h"
#include "machine/ui/PanelNC.h"
#include "mainwindow/FormCNC.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "appcore/SetupMachine.h"
#include "appcore/UiStateProvider.h"
#include "appcore/UsbDriverPackage.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/window/MachineDialogBindings.h"
#include "mainwindow/entry/window/SetupBindings.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"
#include "tests/foundation/FilesSandbox.h"

namespace machine_dialogs_test {

namespace {

// Each test builds a fresh main window over emptied hook tables and then drives a dialog that
// blocks its caller in a nested event loop. The test queues a callback with OnModal, makes the
// call that opens the dialog, and lets the callback read, operate and end it. Results go into
// locals of the test, which are mostly checked after the blocking call has returned. Where time
// matters, a manual clock is moved forward and the dialog's timer slot is called by hand. Much of
// the state is process-wide, such as ControllerFound, ModeUnits and the hooks, so the fixture sets
// it before a test and clears it afterwards.
QApplication* App() {
    // QApplication keeps a reference to argc and the argv pointer for its whole life, so all three
    // are static. The application is never deleted, because later tests reuse it.
    static int argc = 1;
    static char name[] = "machine_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

// Runs f on the modal dialog of type T once the nested loop shows it.
template <typename T> void OnModal(std::function<void(T&)> f, int tries = 100) {
    // Must be queued before the call that opens the dialog, since that call does not return until
    // the dialog ends. The lambda copies f and tries because OnModal has returned long before the
    // timer fires. What f itself captures by reference stays alive, as the test is still inside
    // the blocking call.
    QTimer::singleShot(0, [f, tries] {
        // No modal widget yet and a modal of another type both give null here, and both count as a
        // miss.
        if (auto* d = dynamic_cast<T*>(QApplication::activeModalWidget())) {
            f(*d);
            return;
        }
        // Each miss queues another look with one try fewer, so 100 means up to 101 looks. There is
        // no delay between them, only a return to the event loop.
        if (tries > 0)
            OnModal<T>(f, tries - 1);
        else
            ADD_FAILURE() << "no modal dialog of the expected kind";
    });
}

// The fields stand in the order of the balloon function's arguments, because the recorder fills
// them by position.
struct Balloon {
    int icon, ms;
    std::string text;
};

class MachineDialogsTest : public ::testing::Test {
protected:
    MachineDialogsTest() {
        App();
        InstallLockCNC();
        Initialize_Lock_Q710();
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::GetMachinePanelHooks() = {};
        meridal::GetMachineHooks() = {};
        meridal::ResetHandOver();
        // These report success without changing the priority of the test process.
        meridal::GetPrioritySystem().setProcessNice = [](int) { return true; };
        meridal::GetPrioritySystem().setThreadNice = [](int) { return true; };
        meridal::GetUiStateProvider() = {};
        // The installers run after the tables were emptied above; the other way round, the
        // assignments of {} would wipe out what they had put in.
        meridal::InstallMachineWindow();
        meridal::InstallMachineWindowBindings();
        meridal::InstallMenuCommandBindings();
        meridal::InstallSetupBindings();
        // No driver package is installed from a test.
        meridal::GetModuleHooks().installDrivers = nullptr;
        // Has to follow the clearing of installDrivers: the driver window's test calls that hook
        // and needs it filled again.
        meridal::InstallMachineDialogBindings();
        // The recorder captures this, so the destructor takes it out before the fixture goes.
        meridal::SetMachineBalloonFunction([this](int icon, int ms, const std::string& text) {
            balloons.push_back({icon, ms, text});
        });
        EmStop = false;
        fModeNC = 0;
        ModeUnits = 0;
        form = new TFormCNC;
        // Fetched only after the window exists, which builds the panel. The fixture deletes the
        // form and never the panel itself.
        panel = meridal::GetPanelNC();
    }
    ~MachineDialogsTest() override {
        // The window goes first, while the simulator, the hooks and the settings it may still use
        // are in place.
        delete form;
        Dodizoduvuvev::UnInstallSim();
        fCNCMachineInitialized = false;
        meridal::SetMachineBalloonFunction(nullptr);
        meridal::GetMachinePanel().Reset();
        meridal::GetModuleHooks() = {};
        meridal::GetMachinePanelHooks() = {};
        meridal::GetMachineHooks() = {};
        meridal::GetPrioritySystem() = {};
        meridal::GetUiStateProvider() = {};
        meridal::ResetSettingsRows();
        // Machine() and the driver test switch to the manual clock. Without this a later test
        // would start with a clock that stands still. ResetGetTime follows the switch here as it
        // does there.
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
        ResetGetTime();
        ControllerFound = false;
        fModeNC = 0;
        ModeUnits = 0;
    }
    // The simulator without its thread on a manual clock: commands land in
    // its ring and the spindle requests act at once.
    void Machine() {
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 100000);
        ResetGetTime();
        Dodizoduvuvev::SimInstallOptions o;
        o.withThread = false;
        ASSERT_TRUE(Dodizoduvuvev::InstallSim(o));
        fCNCMachineInitialized = true;
        ControllerFound = true;
        EmStop = false;
        fSpindleOn = false;
        cur_PWM = 0;
    }
    QAction* Item(const char* name) { return form->findChild<QAction*>(name); }

    // As a member it is constructed before the constructor's body runs and destroyed after the
    // destructor's body, so the settings are touched only while the sandbox exists.
    meridal::test::FilesSandbox box;
    TFormCNC* form = nullptr;
    TPanelNC* panel = nullptr;
    std::vector<Balloon> balloons;
};

TEST_F(MachineDialogsTest, SetZFromTheZeroButtonsMenuDeclaresTheTypedZ) {
    Machine();
    // Gives the dialog its starting text "0.0000". Positions are counted in steps of 0.0001, so
    // 12345 reads 1.2345.
    CurZ = 0;
    QAction* item = panel->findChild<QAction*>("SetZposition1");
    ASSERT_NE(item, nullptr);
    std::vector<bool> enabled;
    OnModal<TFormSetZ>([&](TFormSetZ& d) {
        EXPECT_EQ(d.EditZ->text(), "0.0000");
        EXPECT_EQ(d.EditZ->maxLength(), 64);
        // Zero in both signs, a value just above 5, an overflowing number, "nan", plain text and
        // an empty box must all disable OK. The valid text comes last because it is what the click
        // on OK then takes.
        for (const char* text : {"0", "5.00005", "abc", "-0", "1e400", "nan", "", "4.99999"}) {
            d.EditZ->setText(text);
            enabled.push_back(d.TntSpeedButtonOK->isEnabled());
        }
        d.TntSpeedButtonOK->click();
    });
    // Returns only when the dialog has closed, so the callback has filled the vector by the next
    // line.
    item->trigger();
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, false, false, false, true}));
    // 4.99999 is 49999.9 steps and is rounded to 50000; cutting off the fraction would give 49999.
    // The balloon shows the rounded position, not the typed text.
    EXPECT_EQ(CurZ.load(), 50000);
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].text, "  Z = 5.0000  ");
    EXPECT_EQ(balloons[0].icon, 23002);
    EXPECT_EQ(balloons[0].ms, 1300);
}

TEST_F(MachineDialogsTest, ZeroButtonsAndTemporaryZShowTheirBalloons) {
    Machine();
    panel->TntSpeedButtonSetX0->click();
    PopupMsgSetPos("X", 12345);
    meridal::GetMachineHooks().popupZPlusPosition(-2500);
    ASSERT_EQ(balloons.size(), 3u);
    EXPECT_EQ(balloons[0].text, "  X = 0.0000  ");
    EXPECT_EQ(balloons[1].text, "  X = 1.2345  ");
    EXPECT_EQ(balloons[1].ms, 1300);
    // rfind with position 0 can match only at the start, so this checks the beginning of the text
    // and leaves the rest of the warning open.
    EXPECT_EQ(balloons[2].text.rfind("  Z = -0.2500  \n\nWarning", 0), 0u);
    EXPECT_EQ(balloons[2].ms, 3000);
}

TEST_F(MachineDialogsTest, WarmUpRunsTheSpindleForItsTimeAndSwitchesItOff) {
    Machine();
    CNCMachine_min_RPM = 8000;
    CNCMachine_max_RPM = 60000;
    Spindle_WarmUp_sec = 120;
    Spindle_WarmUp_rpm = 40000;
    // Zero stands for a spindle that has not stopped yet, which the dialog words as "never
    // started".
    dwSpindleTime_OFF = 0;
    dwSpindleNeedWarmUp = 0;
    panel->TntSpeedButtonWarmUp->setEnabled(true);

    // No callback is queued for these two calls. A dialog that opened here would have nobody to
    // close it and would hold up the test.
    ControllerFound = false;
    panel->TntSpeedButtonWarmUp->click(); // no dialog without a controller
    EXPECT_FALSE(StartSpindleWarmUp(form, false));
    ControllerFound = true;

    std::vector<QString> rpms;
    QString offTime, spindleTime, before, last;
    bool spindleOn = false;
    uint8_t pwm = 0;
    uint64_t closedAt = 0, startedAt = 0;
    OnModal<TFormWarmUp>([&](TFormWarmUp& d) {
        EXPECT_EQ(FormWarmUp, &d);
        for (int i = 0; i < d.ComboBoxRPM->count(); ++i)
            rpms.push_back(d.ComboBoxRPM->itemText(i));
        EXPECT_EQ(d.ComboBoxRPM->currentText(), "30000") << "40000 is beyond the list";
        offTime = d.ComboBoxOffTime->currentText();
        spindleTime = d.LabelSpindleOnTime->text();
        d.ComboBoxSEC->setEditText("30");
        d.ComboBoxOffTime->setEditText("10 min");
        startedAt = meridal::platform::NowMs();
        d.TntSpeedButtonStart->click();
        // Stopped after the click on Start, so that no real tick comes between the manual ones.
        d.Timer1->stop(); // the test is the clock
        spindleOn = fSpindleOn.load();
        pwm = cur_PWM.load();
        // 29 of the 30 seconds are over, so one is left. The next step brings the total to 30.1 s,
        // and that tick must show "0 s" and end the dialog by itself, as the callback never closes
        // it.
        meridal::platform::AdvanceManualClock(29000);
        d.Timer1Timer();
        before = d.LabelTimeLeft->text();
        meridal::platform::AdvanceManualClock(1100);
        d.Timer1Timer();
        last = d.LabelTimeLeft->text();
        closedAt = meridal::platform::NowMs();
    });
    panel->TntSpeedButtonWarmUp->click();
    // The list starts at the machine's minimum and rises by 5000. After 28000 the next step would
    // be 33000, so 30000 closes the list although the machine's maximum is 60000.
    EXPECT_EQ(rpms, (std::vector<QString>{"8000", "13000", "18000", "23000", "28000", "30000"}));
    EXPECT_EQ(offTime, "none");
    EXPECT_EQ(spindleTime, "never started");
    EXPECT_TRUE(spindleOn);
    EXPECT_EQ(pwm, Calc_PWM(30000));
    EXPECT_NEAR(cur_SpindleSpeedHz, 30000 / 60.0, 1e-9);
    EXPECT_EQ(before, "1 s");
    EXPECT_EQ(last, "0 s");
    // The test moved the clock by 29000 + 1100 = 30100 ms. The missing 100 ms or more must pass
    // inside the last tick, while "0 s" is still shown.
    EXPECT_GE(closedAt - startedAt, 30000u + 200u) << "\"0 s\" stays 200 ms";
    EXPECT_FALSE(fSpindleOn.load()) << "the end switches the spindle off";
    EXPECT_EQ(FormWarmUp, nullptr);
    EXPECT_EQ(Spindle_WarmUp_rpm, 30000);
    // "10 min" is kept in milliseconds: 10 * 60 * 1000.
    EXPECT_EQ(dwSpindleNeedWarmUp, 600000);
    EXPECT_EQ(Spindle_WarmUp_sec, 120) << "the duration is not kept";
}

TEST_F(MachineDialogsTest, WarmUpEndsWithTheSpindleOffHoweverItCloses) {
    Machine();
    const std::vector<std::function<void(TFormWarmUp&)>> ends = {
        [](TFormWarmUp& d) { d.TntSpeedButton1->click(); }, // Cancel
        [](TFormWarmUp& d) { d.close(); },                  // close box
        [](TFormWarmUp&) {                                  // fatal controller error
            meridal::GetMachinePanel().On_WM_CNC_MACHINE_FATAL_ERROR(1001, 0);
        },
    };
    for (size_t i = 0; i < ends.size(); ++i) {
        // Every pass starts with a controller and a cleared error flag, so one way of ending
        // cannot influence the next.
        ControllerFound = true;
        meridal::GetMachinePanel().fOn_WM_CNC_MACHINE_FATAL_ERROR = false;
        bool on = false;
        OnModal<TFormWarmUp>([&, i](TFormWarmUp& d) {
            // Both texts are out of range on purpose. The off time ends at 86400000 ms, which is
            // 24 hours, and "nan" ends as 8000 rpm.
            d.ComboBoxOffTime->setEditText("2000");
            d.ComboBoxRPM->setEditText("nan");
            d.TntSpeedButtonStart->click();
            d.Timer1->stop();
            on = fSpindleOn.load();
            ends[i](d);
        });
        EXPECT_TRUE(StartSpindleWarmUp(form, false));
        EXPECT_TRUE(on) << i;
        EXPECT_FALSE(fSpindleOn.load()) << i;
        EXPECT_EQ(dwSpindleNeedWarmUp, 86400000) << i;
        EXPECT_EQ(Spindle_WarmUp_rpm, 8000) << "bad text is clamped, case " << i;
    }
    // The time since the spindle stopped.
    dwSpindleTime_OFF = __GetTime();
    // 3725 s are 1 h, 2 min and 5 s, shown as "1h02:05" with the minutes and seconds padded to two
    // digits.
    meridal::platform::AdvanceManualClock(3725 * 1000);
    QString shown;
    OnModal<TFormWarmUp>([&](TFormWarmUp& d) {
        shown = d.LabelSpindleOnTime->text();
        d.close();
    });
    StartSpindleWarmUp(form, false);
    EXPECT_EQ(shown, "1h02:05");
}

TEST_F(MachineDialogsTest, PickerFromTheMenuSizesTheDeskOnlyForANewModel) {
    meridal::SetSettingInt(nullptr, "DBMS", 0);
    meridal::SetSettingText(nullptr, "MachineModel", "");
    QAction* item = Item("SelectMachineModel1");
    ASSERT_NE(item, nullptr);
    int preselected = -1;
    OnModal<TFormHalvornMachines>([&](TFormHalvornMachines& d) {
        preselected = d.TntListBox1->currentRow();
        EXPECT_EQ(d.TntListBox1->count(), 9);
        // Rows count from 0, so row 7 is "Tarvek 8". An empty stored model had preselected row 0.
        d.TntListBox1->setCurrentRow(7);
        d.TntSpeedButtonOK->click();
    });
    item->trigger();
    EXPECT_EQ(preselected, 0);
    EXPECT_EQ(meridal::SettingText(nullptr, "MachineModel"), "Tarvek 8");
    // The model's size is in millimetres and the settings hold inches: 600 / 25.4 is about 23.622.
    EXPECT_NEAR(meridal::SettingReal(nullptr, "DeskWidth[in]"), 600 / 25.4, 1e-6);
    EXPECT_NEAR(meridal::SettingReal(nullptr, "DeskHeight[in]"), 500 / 25.4, 1e-6);
    EXPECT_NEAR(meridal::SettingReal(nullptr, "DeskZ[in]"), 38 / 25.4, 1e-6);

    // The stored model again, by the close box: nothing changes. (Reading
    // the settings back after the change brought the prompt switch back.)
    meridal::SetSettingInt(nullptr, "DBMS", 0);
    // A marker that fits no model: sizing the desk again for "Tarvek 8" would overwrite it with
    // 23.622.
    meridal::SetSettingReal(nullptr, "DeskWidth[in]", 7.0);
    OnModal<TFormHalvornMachines>([&](TFormHalvornMachines& d) {
        preselected = d.TntListBox1->currentRow();
        d.close();
    });
    EXPECT_FALSE(meridal::SelectMachineModel());
    EXPECT_EQ(preselected, 7);
    EXPECT_EQ(meridal::SettingReal(nullptr, "DeskWidth[in]"), 7.0);

    // Another row and the close box: taken like "OK".
    meridal::SetSettingInt(nullptr, "DBMS", 0);
    OnModal<TFormHalvornMachines>([&](TFormHalvornMachines& d) {
        d.TntListBox1->setCurrentRow(1);
        d.close();
    });
    EXPECT_TRUE(meridal::SelectMachineModel());
    EXPECT_EQ(meridal::SettingText(nullptr, "MachineModel"), "Tarvek 2");
    EXPECT_STREQ(szHalvornMachineModel, "Tarvek 2");

    // An unknown stored model preselects the first row.
    meridal::SetSettingInt(nullptr, "DBMS", 0);
    meridal::SetSettingText(nullptr, "MachineModel", "Other 5");
    OnModal<TFormHalvornMachines>([&](TFormHalvornMachines& d) {
        preselected = d.TntListBox1->currentRow();
        d.close();
    });
    // Closing without touching the list still counts as a change, because the preselected first
    // row differs from the stored "Other 5".
    EXPECT_TRUE(meridal::SelectMachineModel());
    EXPECT_EQ(preselected, 0);
}

// The set-up bindings installed after the machine dialogs' leave the picker
// theirs: the menu item still brings it up.
TEST_F(MachineDialogsTest, PickerComesUpWhicheverBindingIsInstalledLast) {
    // The fixture installs the set-up bindings before the dialogs'; this second call reverses the
    // order.
    meridal::InstallSetupBindings();
    meridal::GetModuleHooks().installDrivers = nullptr;
    meridal::SetSettingInt(nullptr, "DBMS", 0);
    bool shown = false;
    OnModal<TFormHalvornMachines>([&](TFormHalvornMachines& d) {
        shown = true;
        d.TntSpeedButtonOK->click();
    });
    QAction* item = Item("SelectMachineModel1");
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(MachineDialogsTest, TemperatureItemsSetTheUnitAndEmptyPanelSeven) {
    ASSERT_NE(Item("FahrenheitF1"), nullptr);
    // An old reading is put in first, so that the empty panel afterwards can only come from the
    // menu item.
    form->StatusPanels[7]->setText("21 C");
    Item("FahrenheitF1")->trigger();
    EXPECT_EQ(TemperatureSystem, 'F');
    EXPECT_TRUE(form->StatusPanels[7]->text().isEmpty());
    form->StatusPanels[7]->setText("70 F");
    Item("CelsiusC1")->trigger();
    EXPECT_EQ(TemperatureSystem, 'C');
    EXPECT_TRUE(form->StatusPanels[7]->text().isEmpty());
}

TEST_F(MachineDialogsTest, ChangerPanelFromItsButton) {
    ModeUnits = 1;
    // Above the upper limit of 0.8. The dialog must open with the limited value, and the limited
    // value must be what is stored after closing.
    SetDouble_INI("ATC Control Panel", "Split", 0.95);
    fOptimizeATC = false;
    bool combosOnRow = false;
    QString depthLabel, feedLabel;
    double split = 0;
    OnModal<TFormControlATC>([&](TFormControlATC& d) {
        // The rows and combo boxes need a finished layout before their rectangles can be compared.
        d.show();
        QApplication::processEvents();
        depthLabel = d.TntLabelPenetrationDepth->text();
        feedLabel = d.TntLabelFeedRate->text();
        split = d.SplitRatio();
        EXPECT_GT(d.ListBoxProjectTools->count(), 0);
        const QRect row = d.ListBoxProjectTools->visualItemRect(d.ListBoxProjectTools->currentItem());
        combosOnRow = true;
        // Larger than any real position, so the first combo box passes. The boxes are listed from
        // right to left, and each must lie strictly left of the one before.
        int lastLeft = 1 << 30;
        for (QComboBox* c : {d.ComboBoxPenetrationDepth, d.ComboBoxPeckStep, d.ComboBoxPlungeRate,
                             d.ComboBoxFeedRate, d.ComboBoxSpeedRPM}) {
            combosOnRow = combosOnRow && c->isVisible() &&
                          c->geometry().center().y() >= row.top() &&
                          c->geometry().center().y() <= row.bottom() && c->x() < lastLeft;
            lastLeft = c->x();
        }
        d.TntCheckBoxOptimizeATC->setChecked(true);
        d.TntSpeedButtonClose->click();
    });
    form->TntSpeedButtonControlATC->click();
    EXPECT_EQ(depthLabel, "Depth [mm]:");
    EXPECT_EQ(feedLabel, "Feed rate [mm/s]:");
    EXPECT_EQ(split, 0.8);
    EXPECT_TRUE(combosOnRow);
    EXPECT_TRUE(fOptimizeATC);
    EXPECT_EQ(meridal::SettingInt(nullptr, "OptimizeATC"), 1);
    EXPECT_EQ(GetDouble_INI("ATC Control Panel", "Split", 0), 0.8);
    EXPECT_EQ(meridal::ClampAtcSplit(0.1), 0.2);
    // Comparisons with NaN are false, so limits alone would let it through; it gets the middle
    // value 0.5 instead.
    EXPECT_EQ(meridal::ClampAtcSplit(std::nan("")), 0.5);
}

TEST_F(MachineDialogsTest, DriverWindowWaitsForTheInstallation) {
    EXPECT_TRUE(ShowFormWaitForDriverInstallation()) << "nothing running: at once";
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 100000);
    ResetGetTime();
    // The count of running installations is written under the lock, here and again in the
    // callback.
    LockMT();
    meridal::ActiveDriverInstalls = 1;
    UnLockMT();
    QString elapsed;
    bool second = true, stillOpen = false;
    int frame = -1;
    OnModal<TFormWaitForDriverInstallation>([&](TFormWaitForDriverInstallation& d) {
        d.Timer1->stop();
        meridal::platform::AdvanceManualClock(1000);
        d.Timer1Timer();
        elapsed = d.LabelTime->text();
        frame = d.AnimationFrame();
        // Called while the first window is still open: it must return false at once and not start
        // another nested loop.
        second = ShowFormWaitForDriverInstallation();
        LockMT();
        meridal::ActiveDriverInstalls = 0;
        UnLockMT();
        d.Timer1Timer(); // the last second starts
        // The window stays for one more second after the count has dropped to 0. At 998 ms it is
        // still open, and the 2 ms that follow complete the second and close it.
        meridal::platform::AdvanceManualClock(998);
        d.Timer1Timer();
        stillOpen = d.isVisible();
        meridal::platform::AdvanceManualClock(2);
        d.Timer1Timer();
    });
    // As start-up step 20 calls it.
    meridal::GetModuleHooks().installDrivers();
    EXPECT_EQ(elapsed, "1.0 s");
    EXPECT_EQ(frame, 1);
    EXPECT_FALSE(second) << "a second window is refused";
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(IsFormWaitForDriverInstallation());
}

TEST_F(MachineDialogsTest, DepthDialogAcceptsNoDepthAndKeepsTheCallersValues) {
    for (const bool mm : {false, true}) {
        ModeUnits = mm ? 1 : 0;
        // The depth is negative below the surface and shown without its sign: -80 mil appears as
        // "80.0 mil" or, times 0.0254, as "2.032 mm".
        double depth = -80, maxError = 0.04, slowDown = 10;
        QString shown, label, error, comment;
        // The flags start with the opposite of what is expected, so a callback that never ran
        // cannot pass for a success.
        bool okEnabled = true, okAfterEdit = true, tick1 = true, tick2 = false;
        double typed = 0;
        OnModal<TFormDepthControlDC4080>([&](TFormDepthControlDC4080& d) {
            shown = d.ComboBoxDepth->currentText();
            label = d.TntLabelPenetrationDepth->text();
            error = d.ComboBoxNoChange->currentText();
            comment = d.TntLabelComment->text();
            okEnabled = d.TntSpeedButtonOK->isEnabled();
            d.ComboBoxDepth->setEditText(mm ? "2.032" : "80");
            okAfterEdit = d.TntSpeedButtonOK->isEnabled();
            typed = d.depth;
            // With the timer stopped the two ticks are exact: the warning is hidden after the
            // first and visible after the second.
            d.Timer1->stop();
            d.Timer1Timer();
            tick1 = d.TntLabelWrongSettings->isVisibleTo(&d);
            d.Timer1Timer();
            tick2 = d.TntLabelWrongSettings->isVisibleTo(&d) && d.ImageWarning->isVisibleTo(&d);
            // A changed depth before the emergency stop shows that the edit stays in the dialog:
            // the caller's depth is still -80 afterwards. The stop and the close box both return
            // 2.
            d.ComboBoxDepth->setEditText("-12");
            d.TntSpeedButtonEmStop->click();
        });
        EXPECT_EQ(ShowFormDepthControlDC4080(form, depth, maxError, slowDown, 5, ""), 2);
        EXPECT_EQ(shown, mm ? "2.032 mm" : "80.0 mil");
        EXPECT_EQ(label, mm ? "Tool Penetration Depth [mm]:" : "Tool Penetration Depth [mil]:");
        EXPECT_EQ(error, "0.04 (1 um)");
        EXPECT_EQ(comment, "Please, set the tool penetration depth !");
        EXPECT_FALSE(okEnabled);
        EXPECT_FALSE(okAfterEdit);
        EXPECT_NEAR(typed, -80, 1e-9);
        EXPECT_FALSE(tick1);
        EXPECT_TRUE(tick2);
        EXPECT_EQ(depth, -80);
        EXPECT_EQ(maxError, 0.04);
        EXPECT_EQ(slowDown, 10);
        EXPECT_EQ(FormDepthControlDC4080, nullptr);
    }
    // A long comment is cut; the close box ends the dialog too.
    double depth = -5, maxError = 0, slowDown = 1;
    QString comment;
    OnModal<TFormDepthControlDC4080>([&](TFormDepthControlDC4080& d) {
        comment = d.TntLabelComment->text();
        d.close();
    });
    EXPECT_EQ(ShowFormDepthControlDC4080(form, depth, maxError, slowDown, 0,
                                         std::string(10000, 'c')),
              2);
    // Of the 10000 characters 256 are kept, set off from the fixed sentence by an empty line.
    EXPECT_EQ(comment, "Please, set the tool penetration depth !\n\n" + QString(256, 'c'));
}

TEST_F(MachineDialogsTest, UnreachableWindowsKeepTheirLittleBehaviour) {
    QString text;
    OnModal<TFormAutoDetect>([&](TFormAutoDetect& d) {
        d.Timer1->stop();
        // Three ticks take the two ports to the end of the search, including the closing verdict.
        for (int i = 0; i < 3; ++i)
            d.Timer1Timer();
        EXPECT_TRUE(d.Finished());
        text = d.Memo1->toPlainText();
        d.close();
    });
    // Port 1 opens but no machine answers, which is reported as FAIL. Port 2 cannot be opened and
    // gives error 32, which is reported as IN USE. The result 0 means that no port was found.
    const int32_t found = DetectComPort(form, {1, 2}, [](int32_t port, uint32_t* e, uint32_t) {
        *e = port == 2 ? 32 : 0;
        return port != 2;
    });
    EXPECT_EQ(found, 0);
    EXPECT_EQ(text, "COM1 ... FAIL\nCOM2 ... IN USE\n\nMachine not found!\n\n");

    EXPECT_EQ(MachineNotFoundText("Tarvek 3", 4), "Tarvek 3 not found on COM4!");
    // Hides the fixture's sandbox of the same name for the rest of this test.
    QComboBox box;
    FillComboBoxMicroSteps(&box);
    EXPECT_EQ(box.count(), 11);
    SetComboBoxMicroSteps(&box, 125);
    EXPECT_EQ(GetComboBoxMicroSteps(&box), 125);
    // The main window's drive lines: X, Y and Z bound, A only with four drives.
    ASSERT_NE(GetDriveFrame(0), nullptr);
    EXPECT_EQ(GetDriveFrame(2)->axis, 'Z');
    EXPECT_EQ(GetDriveFrame(3), nullptr);
    EXPECT_EQ(GetSpindlePower(), 0.0);
}

} // namespace

} // namespace machine_dialogs_test
