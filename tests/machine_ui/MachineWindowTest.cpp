// The machine side in the real main window, offscreen: the panels are built
// into the window, the CNC button enters and leaves CNC mode against the
// simulator, and the window's heartbeat runs the installed one.

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "foundation/Utils.h"
#include "foundation/ui/MessagePopups.h"
#include "appcore/Messages.h"
#include "desk/ViewModeLogic.h"
#include "desk/ViewModes.h"
#include "desk/DeskPaint.h"
#include "gcodegen/ProgramSet.h"
#include "interpreter/InterpErrors.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/ProgramThread.h"
#include "machine/Simulator.h"
#include "machine/ui/MachineUiState.h"
#include "machine/ui/MachineWindow.h"
#include "mainwindow/entry/window/MachineWindowBindings.h"
#include "machine/ui/PanelGCode.h"
#include "machine/ui/PanelNC.h"
#include "mainwindow/FormCNC.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/window/EditorBindings.h"
#include "settings/MachineSettings.h"
#include "project/ImportCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/ScreenshotCheck.h"

namespace machine_window_test {

namespace {

QApplication* App() {
    static int argc = 1;
    static char name[] = "machine_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

class MachineWindowTest : public ::testing::Test {
protected:
    MachineWindowTest() {
        App();
        InstallLockCNC();
        Initialize_Lock_Q710();
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::GetMachinePanelHooks() = {};
        meridal::ResetHandOver();
        meridal::GetPrioritySystem().setProcessNice = [](int) { return true; };
        meridal::GetPrioritySystem().setThreadNice = [](int) { return true; };
        meridal::InstallMachineWindow();
        meridal::InstallMachineWindowBindings();
        meridal::GetModuleHooks().installSim = [] { Dodizoduvuvev::InstallSim(); };
        EmStop = false;
        fModeNC = 0;
        // The button states see a board on the desk, so the CNC button is enabled.
        meridal::GetUiStateProvider() = {};
        meridal::GetUiStateProvider().readers.push_back(
            [](meridal::UI_STATE& s, const meridal::UI_QUERY&) { s.PlacementCount = 1; });
    }
    ~MachineWindowTest() override {
        delete form;
        Dodizoduvuvev::UnInstallSim();
        CNCMachineUnInitialize(false);
        meridal::GetMachinePanel().Reset();
        meridal::GetModuleHooks() = {};
        meridal::GetMachinePanelHooks() = {};
        meridal::ProgramSetHooks() = {};
        meridal::GetImportCommandHooks() = {};
        meridal::GetProgramThreadHooks() = {};
        meridal::GetPrioritySystem() = {};
        meridal::GetUiStateProvider() = {};
        meridal::ResetSettingsRows();
        fModeNC = 0;
    }
    meridal::test::FilesSandbox box;
    TFormCNC* form = nullptr;
};

TEST_F(MachineWindowTest, CNCButtonSwitchesTheWindowIntoTheMachineLayoutAndBack) {
    form = new TFormCNC;
    TPanelNC* panel = meridal::GetPanelNC();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), form->PanelNC_L);
    EXPECT_TRUE(form->TntSpeedButtonCNCMachine->isCheckable());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(panel->PanelNC_R->isHidden());
    EXPECT_NE(panel->PanelNC_R->findChild<QComboBox*>("ComboBoxCNCProcess"), nullptr);

    // Both sides shown, the top one over the bottom: the top is the side
    // being worked on in design mode; the machine side has none.
    const int32_t views = GlobalViewMode, order = active_draw_layer_order,
                  drawMode = current_draw_mode;
    struct Restore {
        std::function<void()> f;
        ~Restore() { f(); }
    } restore{[=] {
        GlobalViewMode = views;
        active_draw_layer_order = order;
        current_draw_mode = drawMode;
    }};
    GlobalViewMode = 3;
    active_draw_layer_order = 0;
    current_draw_mode = meridal::ComboBoxView2FindIndex();
    ASSERT_EQ(current_draw_mode, 0);

    meridal::SetSettingInt(nullptr, "EnableModeCNC", 1);
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 1);
    EXPECT_EQ(current_draw_mode, -1);
    EXPECT_TRUE(form->TntSpeedButtonCNCMachine->isChecked());
    EXPECT_FALSE(panel->isHidden());
    EXPECT_FALSE(panel->PanelNC_R->isHidden());
    // The program list sits under its label and says what it is for.
    auto* list = panel->PanelNC_R->findChild<QComboBox*>("ComboBoxCNCProcess");
    auto* label = panel->PanelNC_R->findChild<QLabel*>("TntLabel4");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Program:");
    EXPECT_EQ(label->buddy(), list);
    EXPECT_TRUE(label->isVisibleTo(form));
    EXPECT_LT(label->geometry().top(), list->geometry().top());
    EXPECT_EQ(list->toolTip(), "Program to run");
    EXPECT_EQ(list->maxVisibleItems(), 24);
    EXPECT_TRUE(EmStop);
    EXPECT_TRUE(panel->TntSpeedButtonEmStop->isChecked());
    EXPECT_EQ(panel->EditJogDistance->text(), ".1000");

    // The window's heartbeat runs the machine's: the position labels follow.
    ASSERT_TRUE(SetPositionXYZ(12345, 0, 0));
    form->Timer1Timer();
    EXPECT_EQ(panel->LabelX->text(), "1.2345 ");

    // The feed-rate override slider shows its text.
    panel->TrackBarFeedRateOverride->setValue(-6);
    EXPECT_EQ(panel->LabelFeedRateOveride->text(), "+15.0%");

    // Releasing the stop of the unhomed machine offers homing: "No".
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_N);
    });
    panel->TntSpeedButtonEmStop->click();
    EXPECT_FALSE(EmStop);
    EXPECT_FALSE(panel->TntSpeedButtonEmStop->isChecked());

    // A click on X+: the posted press arrives after the release, so one jog
    // by the distance and nothing held.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const int x0 = CurX;
    QTest::mouseClick(panel->JogButtons[1], Qt::LeftButton);
    for (int i = 0; i < 3000 && CurX == x0; ++i) // a minute at most
        QTest::qWait(20);
    EXPECT_EQ(CurX, x0 + 1000);
    EXPECT_EQ(meridal::GetMachinePanel().dwJogButtonDown, 0u);
    EXPECT_FALSE(panel->JogButtons[1]->isChecked());

    panel->ShowProgramError(12, 4);
    EXPECT_EQ(panel->LabelProgramError->text(),
              "Error G444, line 5: " + meridal::InterpErrorCause(12));
    EXPECT_GT(meridal::InterpErrorCause(12).size(), 5);
    panel->ShowProgramError(0, -1);
    EXPECT_TRUE(panel->LabelProgramError->text().isEmpty());

    form->TntSpeedButtonCNCMachine->click();
    EXPECT_EQ(fModeNC, 0);
    EXPECT_FALSE(form->TntSpeedButtonCNCMachine->isChecked());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(current_draw_mode, 0);
}

TEST_F(MachineWindowTest, WithoutTheMachineRunTheButtonOnlyExportsAndStaysUp) {
    form = new TFormCNC;
    form->TntSpeedButtonCNCMachine->click();
    EXPECT_EQ(fModeNC, 0);
    EXPECT_FALSE(form->TntSpeedButtonCNCMachine->isChecked());
    EXPECT_TRUE(meridal::GetPanelNC()->isHidden());
}

// The USB link lost the controller (message 3131 with 0x80001): a balloon
// says so over the window, no error box waits for an answer, and the window
// leaves CNC mode with the controller forgotten.
TEST_F(MachineWindowTest, ALostControllerShowsItsBalloonAndLeavesCNCMode) {
    form = new TFormCNC;
    meridal::SetSettingInt(nullptr, "EnableModeCNC", 1);
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 1);
    std::vector<meridal::INFO_TIP_REQUEST> shown;
    meridal::SetInfoTipFactory(
        [&shown](const meridal::INFO_TIP_REQUEST& r) { shown.push_back(r); });
    ASSERT_TRUE(FormCNC_PostMessage(3131, 0x80001, 0));
    for (int i = 0; i < 500 && fModeNC == 1; ++i)
        QTest::qWait(10);
    meridal::SetInfoTipFactory(nullptr);
    EXPECT_EQ(fModeNC, 0);
    EXPECT_FALSE(form->TntSpeedButtonCNCMachine->isChecked());
    EXPECT_FALSE(ControllerFound);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, " Meridal Disconnected! ");
    EXPECT_EQ(shown[0].icon, 23002);
    EXPECT_EQ(shown[0].ms, 1000);
}

// Answers "No" to the homing question that releasing the stop of an unhomed
// machine asks.
void AnswerNoToTheNextBox() {
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_N);
    });
}

TEST_F(MachineWindowTest, MachineMenuItemsDoWhatTheirButtonsDo) {
    meridal::InstallMenuCommandBindings();
    meridal::InstallMachineUiState();
    int toolChanges = 0;
    meridal::GetMachinePanelHooks().toolChangeButtonClick = [&toolChanges] { ++toolChanges; };
    form = new TFormCNC;
    form->resize(1600, 1000);
    TPanelNC* panel = meridal::GetPanelNC();
    ASSERT_NE(panel, nullptr);
    meridal::MachinePanel& logic = meridal::GetMachinePanel();
    auto item = [this](const char* name) {
        QAction* a = form->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    };

    // Outside CNC mode they do nothing.
    for (const char* name : {"EmStop1", "ToolChange1", "ChasemouseSpindlemode1", "ScrollinView1"})
        item(name)->trigger();
    EXPECT_FALSE(EmStop);
    EXPECT_EQ(toolChanges, 0);
    EXPECT_FALSE(logic.fChaseMouseMode);
    EXPECT_FALSE(logic.fScrollSpindleInView);

    meridal::SetSettingInt(nullptr, "EnableModeCNC", 1);
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 1);
    ASSERT_TRUE(EmStop);
    form->UpdateCNCButtonStatus();
    // Under the stop the tool change and the chase mode cannot be pressed.
    item("ToolChange1")->trigger();
    item("ChasemouseSpindlemode1")->trigger();
    EXPECT_EQ(toolChanges, 0);
    EXPECT_FALSE(logic.fChaseMouseMode);

    // Emergency Stop releases the stop as its button does, and sets it again.
    AnswerNoToTheNextBox();
    item("EmStop1")->trigger();
    EXPECT_FALSE(EmStop);
    EXPECT_FALSE(panel->TntSpeedButtonEmStop->isChecked());
    form->UpdateCNCButtonStatus();
    ASSERT_TRUE(panel->TntSpeedButtonToolChange->isEnabled());
    item("ToolChange1")->trigger();
    EXPECT_EQ(toolChanges, 1);

    // The latching buttons follow their items both ways.
    item("ChasemouseSpindlemode1")->trigger();
    EXPECT_TRUE(logic.fChaseMouseMode);
    EXPECT_TRUE(panel->TntSpeedButtonChaseMouse->isChecked());
    item("ScrollinView1")->trigger();
    EXPECT_TRUE(logic.fScrollSpindleInView);
    EXPECT_TRUE(panel->TntSpeedButtonScrollInView->isChecked());
    QMenu* cnc = form->findChild<QMenu*>(QStringLiteral("CNC2"));
    ASSERT_NE(cnc, nullptr);
    emit cnc->aboutToShow();
    EXPECT_TRUE(item("ChasemouseSpindlemode1")->isChecked());
    EXPECT_TRUE(item("ScrollinView1")->isChecked());
    item("ChasemouseSpindlemode1")->trigger();
    item("ScrollinView1")->trigger();
    EXPECT_FALSE(logic.fChaseMouseMode);
    EXPECT_FALSE(panel->TntSpeedButtonChaseMouse->isChecked());
    EXPECT_FALSE(logic.fScrollSpindleInView);
    EXPECT_FALSE(panel->TntSpeedButtonScrollInView->isChecked());

    item("EmStop1")->trigger();
    EXPECT_TRUE(EmStop);
    EXPECT_TRUE(panel->TntSpeedButtonEmStop->isChecked());
    emit cnc->aboutToShow();
    EXPECT_TRUE(item("EmStop1")->isChecked());

    // The machine side's captions fit their buttons.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    int checked = 0;
    for (QToolButton* b : panel->findChildren<QToolButton*>()) {
        if (!b->isVisible() || b->text().isEmpty())
            continue;
        if (!b->icon().isNull() && b->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        EXPECT_LT(b->fontMetrics().horizontalAdvance(b->text()), b->width())
            << b->objectName().toStdString();
        EXPECT_LE(b->sizeHint().width(), b->width())
            << b->objectName().toStdString() << " \"" << b->text().toStdString() << "\"";
        ++checked;
    }
    EXPECT_GT(checked, 10);

    AnswerNoToTheNextBox();
    item("EmStop1")->trigger();
    form->TntSpeedButtonCNCMachine->click();
    EXPECT_EQ(fModeNC, 0);
}

} // namespace

namespace {

TEST_F(MachineWindowTest, MachineSideFitsASmallScreenAndLeavingRestoresTheWindow) {
    // The machine side as the program builds it: the G-code editor joins the
    // program list.
    meridal::InstallEditorBindings();
    form = new TFormCNC;
    form->setGeometry(100, 80, 1200, 760);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const QRect before = form->geometry();
    meridal::SetSettingInt(nullptr, "EnableModeCNC", 1);
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 1);
    QApplication::processEvents();
    // Whatever the panels ask for, the window can be made to fit a
    // 1600 x 1000 screen with room for a title bar and a task bar.
    const QSize least = form->minimumSizeHint().expandedTo(form->minimumSize());
    EXPECT_LE(least.width(), 1600);
    EXPECT_LE(least.height(), 1000 - 80);
    form->resize(1600, 1000 - 80);
    QApplication::processEvents();
    EXPECT_LE(form->height(), 1000 - 80);
    EXPECT_LE(form->width(), 1600);
    TPanelNC* panel = meridal::GetPanelNC();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(meridal::test::SaveScreenshot(form, "machine-side"));
    const QImage picture = form->grab().toImage();
    for (const std::string& b : meridal::test::ButtonsWithoutCaptionPixels(form, picture))
        ADD_FAILURE() << "caption without text pixels: " << b;
    // A 1366 x 768 laptop: every control of the machine side is on the
    // window (or in a scroll area that is).
    const QSize small = meridal::test::kSmallScreenWindow;
    EXPECT_LE(least.width(), small.width());
    EXPECT_LE(least.height(), small.height());
    form->resize(small);
    QApplication::processEvents();
    EXPECT_EQ(form->size(), small);
    EXPECT_EQ(meridal::test::ControlsOutside(form, form->rect()), std::vector<std::string>{});
    ASSERT_NE(GetPanelGCode(), nullptr) << "the G-code editor";
    EXPECT_TRUE(GetPanelGCode()->isVisibleTo(form));
    for (const std::string& b :
         meridal::test::ButtonsWithoutCaptionPixels(form, form->grab().toImage()))
        ADD_FAILURE() << "caption without text pixels at 1366 x 768: " << b;
    EXPECT_TRUE(meridal::test::SaveScreenshot(form, "machine-side-1366x768"));

    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 0);
    QApplication::processEvents();
    EXPECT_EQ(form->geometry(), before);
}

// The old layout keeps the right tool panel; on the machine side it shows
// exactly while the editor's "Show CAM data" button is down, and entering
// CNC mode again finds the button as it was left.
TEST_F(MachineWindowTest, OldLayoutRightToolPanelFollowsShowCAMDataOnEntering) {
    meridal::InstallEditorBindings();
    form = new TFormCNC;
    meridal::SetSettingInt("GUI", "OldStyle", 1);
    meridal::SetSettingInt(nullptr, "EnableModeCNC", 1);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 1);
    TPanelGCode* editor = GetPanelGCode();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->TntSpeedButtonShowGerberData->isChecked());
    EXPECT_TRUE(form->PanelTools_R->isHidden());
    editor->TntSpeedButtonShowGerberData->click();
    EXPECT_FALSE(form->PanelTools_R->isHidden());
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 0);
    EXPECT_FALSE(form->PanelTools_R->isHidden());
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 1);
    EXPECT_FALSE(form->PanelTools_R->isHidden());
    editor->TntSpeedButtonShowGerberData->click();
    EXPECT_TRUE(form->PanelTools_R->isHidden());
    form->TntSpeedButtonCNCMachine->click();
    EXPECT_EQ(fModeNC, 0);
}

// Entering CNC mode starts the editor's caret memory at the top, also when
// the editor keeps a program of its own (a modified text survives an empty
// program list); the caret tracking picks up the caret's line at its next move.
TEST_F(MachineWindowTest, EnteringCNCModeStartsTheEditorCaretMemoryAtTheTop) {
    meridal::InstallEditorBindings();
    form = new TFormCNC;
    meridal::SetSettingInt(nullptr, "EnableModeCNC", 1);
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 1);
    TPanelGCode* editor = GetPanelGCode();
    ASSERT_NE(editor, nullptr);
    editor->SetMemoG_Ex("G0 X0\r\nG0 X1\r\nG0 X2\r\nG0 X3\r\n");
    ASSERT_GT(meridal::DeskCNCViews().MemoG_EndLine, 2);
    ASSERT_GT(editor->MemoG_SelStart, 0);
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 0);
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 1);
    EXPECT_EQ(meridal::DeskCNCViews().MemoG_EndLine, 0);
    EXPECT_EQ(editor->MemoG_SelStart, 0);
    QTextCursor c(editor->MemoG->document());
    c.setPosition(editor->MemoG->document()->findBlockByNumber(2).position());
    editor->MemoG->setTextCursor(c);
    EXPECT_EQ(meridal::DeskCNCViews().MemoG_EndLine, 2);
    form->TntSpeedButtonCNCMachine->click();
    EXPECT_EQ(fModeNC, 0);
}

} // namespace

} // namespace machine_window_test
