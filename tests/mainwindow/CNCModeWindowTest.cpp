// The machine side as a user enters and runs it, in the real main window
// offscreen with the simulator: the CNC button with a machining window over
// half of the example board lists every program of the board and brings the
// window back, and "Scroll In View" keeps the spindle in the visible desk
// while a cut runs, on the top side, on the bottom side and on a panel.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "appcore/Messages.h"
#include "appcore/SettingsRows.h"
#include "desk/DeskMouse.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "desk/ViewState.h"
#include "editing/DeskEditing.h"
#include "editing/DeskSelection.h"
#include "editing/HoleCommands.h"
#include "editing/MachiningWindow.h"
#include "editing/ui/FormCloning.h"
#include "foundation/BusyCursor.h"
#include "foundation/Console.h"
#include "foundation/Settings.h"
#include "foundation/Utils.h"
#include "foundation/ui/TextViewer.h"
#include "gcodegen/GCodeSettings.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramSet.h"
#include "geometry/LayerDraw.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MachinePanel.h"
#include "machine/ProgramThread.h"
#include "machine/Simulator.h"
#include "machine/ToolChange.h"
#include "machine/ui/MachineUiState.h"
#include "machine/ui/MachineWindow.h"
#include "machine/ui/PanelGCode.h"
#include "machine/ui/PanelNC.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "mainwindow/entry/CNCViewBindings.h"
#include "mainwindow/entry/DeskBindings.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/ModuleLifeBindings.h"
#include "mainwindow/entry/ProjectBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/ContourWindow.h"
#include "mainwindow/entry/window/EditorBindings.h"
#include "mainwindow/entry/window/HoleWindow.h"
#include "mainwindow/entry/window/MachineWindowBindings.h"
#include "mainwindow/entry/window/ObjectWindow.h"
#include "mainwindow/entry/window/PanelWindow.h"
#include "mainwindow/entry/window/RegionWindow.h"
#include "mainwindow/entry/window/RuboutWindow.h"
#include "output/ui/FormOutput.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "machine/SpindlePath.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/FirstStartSandbox.h"
#include "tests/mainwindow/MainWindowRoad.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutSession.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ToolDepth.h"

namespace cnc_mode_window_test {

namespace fs = std::filesystem;
using meridal::test::Example;

// The surface pixel the desk shows a machine position (steps) at: the desk
// picture's corner, its margins, then the position at the view's scale.
QPoint DeskPixel(int32_t x, int32_t y) {
    const double s = DIS.DPI * DIS.ZoomX;
    const double px = DIS.ScreenLeft + (Desk_Offset_X_Left + x / 10000.0) * s;
    const double py = DIS.ScreenTop + (DIS.DeskHeight - Desk_Offset_Y_Top - y / 10000.0) * s;
    return QPoint(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)));
}

QRect ScreenRect(CNCObj* o) {
    tagRECT r{};
    o->SetDIS(&DIS);
    if (!o->GetScreenRect_Ex(r, 0, 0, false))
        return {};
    return QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                 QPoint(std::max(r.left, r.right), std::max(r.top, r.bottom)));
}

CNCObj* Placement(int type) {
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i]->ObjectType == type)
            return lpCNCObjs[i];
    return nullptr;
}

// Every placement's screen rectangle together.
QRect BoardRect() {
    QRect board;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        board |= ScreenRect(lpCNCObjs[i]);
    return board;
}

std::vector<std::string> Rows(const QComboBox* combo) {
    std::vector<std::string> rows;
    for (int i = 0; i < combo->count(); ++i)
        rows.push_back(combo->itemText(i).toStdString());
    return rows;
}

class CNCModeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLockCNC();
        Initialize_Lock_Q710();
        // The simulator's clock runs that many times faster than real time.
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Scaled, 100000, ClockScale());
        ResetGetTime();
        meridal::test::ResetRoadStart();
        meridal::GetMachinePanelHooks() = {};
        meridal::GetMachineHooks() = {};
        ResetProgramState();
        EmStop = false;
        savedJobs_ = meridal::ContentJobHooks();
        savedLoader_ = meridal::ObjectLoaderHooks();
        savedEdit_ = meridal::DeskEditHooks();
        savedProject_ = meridal::GetProjectHooks();
        savedMain_ = meridal::MainCommandsHooks();
        savedSettings_ = meridal::GetSettingsHooks();
        savedDesk_ = meridal::DeskHooks();
        savedUndo_ = meridal::GetUndoHooks();
        savedUtils_ = meridal::GetUtilsHooks();
        savedLayerDraw_ = meridal::LayerDrawHooks();
        savedImport_ = meridal::GetImportCommandHooks();
        savedMargins_ = meridal::GetDeskMargins();
        ASSERT_NO_FATAL_FAILURE(meridal::test::MakeInstalledProgram(box));
        ASSERT_TRUE(CheckForFirstRun());
        StartWindow();
        meridal::SetSettingInt(nullptr, "EnableModeCNC", 1);
    }
    void TearDown() override {
        meridal::JoinProgramThread();
        meridal::test::CloseRoadWindow(form);
        meridal::ContentJobHooks() = savedJobs_;
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::DeskEditHooks() = savedEdit_;
        meridal::GetProjectHooks() = savedProject_;
        meridal::MainCommandsHooks() = savedMain_;
        meridal::GetSettingsHooks() = savedSettings_;
        meridal::DeskHooks() = savedDesk_;
        meridal::GetUndoHooks() = savedUndo_;
        meridal::GetUtilsHooks() = savedUtils_;
        meridal::LayerDrawHooks() = savedLayerDraw_;
        meridal::GetImportCommandHooks() = savedImport_;
        meridal::GetDeskMargins() = savedMargins_;
        meridal::MachiningWindowHooks() = {};
        meridal::HoleCommandHooks() = {};
        meridal::GetMachineHooks() = {};
        meridal::test::ResetRoadEnd();
        CRS.Enabled = false;
        fClipWindowPicking = false;
        EmStop = false;
        ResetProgramState();
        szCurrentProjectPath[0] = 0;
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
        ResetGetTime();
    }

    // Fast enough for a cut to end in seconds; the heartbeat's own rule
    // decides when the view follows, whatever the scale.
    virtual double ClockScale() const { return 20.0; }

    static void ResetProgramState() {
        fTerminateApplication = false;
        ClearSkipMode();
        fProgramStop = false;
        fMDICommand = false;
        fManualToolChange = false;
        CNCMachine_ToolChangeInProgress = 0;
        CNCMachine_MessageToolChange = 0;
        UnInstallToolChangeScript();
        meridal::GetProgramThreadHooks() = {};
        meridal::GetToolChangeHooks() = {};
    }

    // The window with what the program entry installs for the desk's
    // margins, the machine side, the desk's mouse and the machining window,
    // holes, rubout and panels.
    void StartWindow() {
        meridal::test::InstallRoadModules();
        meridal::InstallModuleLifeBindings();
        meridal::InstallProjectToolHooks();
        meridal::InstallProjectRuboutSession();
        meridal::InstallDeskBindings();
        meridal::InstallDeskSelectionHooks();
        meridal::InstallDeskEditing();
        meridal::InstallMachineWindow();
        meridal::InstallMachineWindowBindings();
        meridal::InstallEditorBindings();
        meridal::InstallFormOutput();
        meridal::InstallProjectBindings();
        meridal::InstallCNCViewBindings();
        meridal::InstallUiStateBindings();
        meridal::InstallMachineUiState();
        meridal::InstallMenuCommandBindings();
        meridal::InstallRuboutWindow();
        meridal::InstallContourWindow();
        meridal::InstallObjectWindow();
        meridal::InstallPanelWindow();
        meridal::InstallRegionWindow();
        meridal::InstallHoleWindow();
        meridal::test::InstallRoadLoading();
        meridal::GetMachineHooks().postMessage = [](uint32_t msg, uint64_t w, int64_t l) {
            return FormCNC_PostMessage(msg, w, l);
        };
        meridal::HoleCommandHooks().tip = [](const std::string&) {};
        auto& commands = meridal::GetProjectCommandHooks();
        commands.chooser = [this](const meridal::FileChooserRequest& r,
                                  std::vector<std::string>& out) {
            if (answers_.empty()) {
                ADD_FAILURE() << "unexpected file dialog: " << r.title;
                return false;
            }
            out = answers_.front();
            answers_.erase(answers_.begin());
            return true;
        };
        commands.messageBox = [](const char* text, const char* caption, uint32_t) {
            ADD_FAILURE() << caption << ": " << text;
            return kIdOk;
        };
        form = new TFormCNC;
        form->resize(1600, 1000);
        form->show();
        QCoreApplication::processEvents();
        MaxThreadsMT = 4;
        InstallCNCObjs();
    }

    QAction* Item(const char* name) {
        auto* a = form->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    QToolButton* Button(const char* name) {
        auto* b = form->findChild<QToolButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }

    // File > Import Gerber/Drill with the example board, the view zoomed
    // to the board as the user would to work on it.
    void ImportExample() {
        answers_.push_back({Example("tiny-top.gtl"), Example("tiny-bottom.gbl"),
                            Example("tiny-outline.gko"), Example("tiny.drl")});
        QAction* import = Item("ImportGerberDrillExporer1");
        import->setEnabled(true);
        import->trigger();
        ASSERT_EQ(cncObjs_Items, 4);
        ZoomToBoard();
    }
    void SetArrowTool(bool down) {
        QToolButton* arrow = Button("TntSpeedButtonArrow");
        form->UpdateButtonStatus(true);
        if (arrow->isChecked() != down)
            arrow->click();
        ASSERT_EQ(arrow->isChecked(), down);
    }
    // The board about half the surface's width, in the middle of it.
    void ZoomToBoard() {
        Button("TntSpeedButtonPanToFit")->click();
        QCoreApplication::processEvents();
        QRect board = BoardRect();
        const double fit = 0.5 * form->fmPaint->width() / std::max(1, board.width());
        form->SetZoom(std::clamp(std::lround(form->GetZoom_Ex() * fit), 10L, 3200L), false);
        QCoreApplication::processEvents();
        board = BoardRect();
        form->ScrollScreen3(board.center().x() - form->fmPaint->width() / 2,
                            board.center().y() - form->fmPaint->height() / 2);
        QCoreApplication::processEvents();
    }

    // The CNC button, the output dialog answered by its Export button.
    void EnterCNCMode() {
        const fs::path folder = box.Root() + "/programs-" + std::to_string(++exports_);
        fs::create_directories(folder);
        std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", folder.string().c_str());
        bool dialog = false;
        QTimer::singleShot(0, [&dialog] {
            TFormOutput* f = GetFormOutput();
            ASSERT_NE(f, nullptr) << "the output dialog";
            dialog = true;
            f->findChild<QPushButton*>("TntSpeedButtonExport")->click();
        });
        form->UpdateButtonStatus(true);
        ASSERT_TRUE(form->TntSpeedButtonCNCMachine->isEnabled());
        form->TntSpeedButtonCNCMachine->click();
        ASSERT_TRUE(dialog);
        ASSERT_EQ(fModeNC, 1);
    }
    void LeaveCNCMode() {
        form->UpdateButtonStatus(true);
        form->TntSpeedButtonCNCMachine->click();
        ASSERT_EQ(fModeNC, 0);
    }

    // The newly started machine's stop released; "Yes" to homing.
    void ReleaseStopAndHome() {
        TPanelNC* panel = meridal::GetPanelNC();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(EmStop) << "a newly started machine is in emergency stop";
        QTimer::singleShot(0, [] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr) << "the homing question";
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &press);
        });
        panel->TntSpeedButtonEmStop->click();
        ASSERT_FALSE(EmStop);
        ASSERT_TRUE(fMachineHomed);
    }

    // The program list's row of that name chosen as the user does.
    void ChooseProgram(const char* name) {
        QComboBox* combo = meridal::GetPanelNC()->ComboBoxCNCProcess;
        const int row = combo->findText(QString::fromLatin1(name));
        ASSERT_GE(row, 0) << name << " is not listed";
        combo->setCurrentIndex(row);
        ASSERT_EQ(CurrentCNCProcess, ComboBoxCNCProcessIndexes[row]);
    }

    // Where the spindle marker sat after each heartbeat of a run that
    // checked the view (the check is due every 200 to 400 ms of machine
    // time), and where the view was.
    struct Sample {
        int32_t x, y;  // machine position, steps
        QPoint pixel;  // on the surface
        QPoint origin; // the desk picture's corner
    };

    // RUN (G0) with the program shown in the editor, tool changes confirmed,
    // until it ends; the samples while Scroll In View was on.
    std::vector<Sample> RunFollowed() {
        std::vector<Sample> samples;
        auto& hooks = meridal::GetModuleHooks();
        const auto beat = hooks.heartbeat;
        hooks.heartbeat = [&samples, beat] {
            const auto& panel = meridal::GetMachinePanel();
            const uint32_t due = panel.dwScrollSpindleInViewTime;
            beat();
            if (!panel.fScrollSpindleInView || !IsGProgramActive() || !panel.fSpindleShown ||
                panel.dwScrollSpindleInViewTime == due)
                return;
            samples.push_back({panel.Last_SpindlePosX, panel.Last_SpindlePosY,
                               DeskPixel(panel.Last_SpindlePosX, panel.Last_SpindlePosY),
                               QPoint(DIS.ScreenLeft, DIS.ScreenTop)});
        };
        QTimer operatorAtMachine;
        QObject::connect(&operatorAtMachine, &QTimer::timeout, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(box, &press);
            }
        });
        operatorAtMachine.start(50);
        TPanelGCode* editor = GetPanelGCode();
        EXPECT_NE(editor, nullptr);
        if (editor)
            editor->TntSpeedButtonRunG0->click();
        // Until a heartbeat has seen the end, as a user sees it: Scroll In
        // View released.
        const auto& panel = meridal::GetMachinePanel();
        for (int i = 0; i < 24000 && (IsGProgramActive() || panel.fProgramInProgress); ++i) {
            QCoreApplication::processEvents();
            usleep(5000);
        }
        operatorAtMachine.stop();
        EXPECT_FALSE(IsGProgramActive()) << "the program did not end in two minutes";
        EXPECT_FALSE(panel.fScrollSpindleInView) << "the end releases Scroll In View";
        meridal::JoinProgramThread();
        hooks.heartbeat = beat;
        EXPECT_EQ(meridal::LastProgramRunResult().code, 0);
        return samples;
    }

    // Every sample inside the visible surface and the visible part inside
    // the desk picture; the spindle went places and the view followed.
    void ExpectFollowed(const std::vector<Sample>& samples) {
        ASSERT_GE(samples.size(), 5u) << "too few heartbeats while the program ran";
        const QRect view = form->fmPaint->rect();
        std::set<std::pair<int, int>> origins;
        int32_t minX = INT32_MAX, maxX = INT32_MIN;
        for (const Sample& s : samples) {
            EXPECT_TRUE(view.contains(s.pixel))
                << "the spindle at (" << s.x << ", " << s.y << ") steps is drawn at ("
                << s.pixel.x() << ", " << s.pixel.y() << "), outside the " << view.width() << " x "
                << view.height() << " view";
            EXPECT_LE(s.origin.x(), 0);
            EXPECT_LE(s.origin.y(), 0);
            EXPECT_GE(s.origin.x(), std::min(0, view.width() - DIS.DeskWidthScreen));
            EXPECT_GE(s.origin.y(), std::min(0, view.height() - DIS.DeskHeightScreen));
            origins.insert({s.origin.x(), s.origin.y()});
            minX = std::min(minX, s.x);
            maxX = std::max(maxX, s.x);
        }
        EXPECT_GT(origins.size(), 1u) << "the view never scrolled";
        EXPECT_GT(maxX - minX, 5000) << "the spindle hardly moved";
    }

    meridal::test::FilesSandbox box;
    TFormCNC* form = nullptr;
    int exports_ = 0;
    std::vector<std::vector<std::string>> answers_;
    meridal::CONTENT_JOB_HOOKS savedJobs_;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
    meridal::DESK_EDIT_HOOKS savedEdit_;
    meridal::ProjectHooks savedProject_;
    meridal::MAIN_COMMANDS_HOOKS savedMain_;
    meridal::SettingsHooks savedSettings_;
    meridal::DESK_HOOKS savedDesk_;
    meridal::UndoHooks savedUndo_;
    meridal::UtilsHooks savedUtils_;
    LAYER_DRAW_HOOKS savedLayerDraw_;
    meridal::ImportCommandHooks savedImport_;
    meridal::DeskMargins savedMargins_;
};

// A machining window over the board's top right corner, where it has no
// hole, picked from the machine view's menu; CNC mode left, holes selected
// and the rubout tool pressed on the desk; CNC mode entered again: the list
// offers every program of the board as without the window, the first is
// selected and shows its program within the window, the window is back, and
// no hole is selected.
TEST_F(CNCModeWindowTest, EnteringWithAMachiningWindowListsEveryProgram) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ASSERT_NO_FATAL_FAILURE(EnterCNCMode());
    TPanelNC* panel = meridal::GetPanelNC();
    ASSERT_NE(panel, nullptr);
    const std::vector<std::string> all = Rows(panel->ComboBoxCNCProcess);
    ASSERT_GE(all.size(), 4u) << "isolation and drill on top, isolation and cut below";
    ASSERT_EQ(CurrentCNCProcess, ComboBoxCNCProcessIndexes[0]);
    const std::string whole = *meridal::ProgramStoreEntry(CurrentCNCProcess);

    // Right press beyond the board's top right corner, "Select machining
    // window", a left press over the board at (0.7 in, 0.45 in) of its
    // 1.2 x 0.8 in: the holes are all below or left of it.
    const QRect board = ScreenRect(Placement(5));
    ASSERT_GT(board.width(), 40);
    const QPoint corner = board.topRight() + QPoint(10, -10);
    const QPoint other(board.left() + board.width() * 7 / 12,
                       board.bottom() - board.height() * 45 / 80);
    form->FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, corner.x(), corner.y());
    form->FormPaintMouseUp(Qt::RightButton, Qt::NoModifier, corner.x(), corner.y());
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->TntPopupMenuCNC2->isVisible()) << "the machine view's menu";
    QAction* select = Item("SelectMachiningWindowCNC");
    ASSERT_TRUE(select->isEnabled());
    form->TntPopupMenuCNC2->hide();
    select->trigger();
    form->FormPaintMouseMove(Qt::NoModifier, other.x(), other.y());
    form->FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, other.x(), other.y());
    form->FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, other.x(), other.y());
    ASSERT_TRUE(CRS.Enabled) << "the machining window";
    const RECT_DOUBLE window = CRS.Rect;
    // The programs now made for the window alone: no drilling inside it.
    const std::vector<std::string> within = [] {
        FillComboBoxCNCProcess(0);
        return meridal::ProgramListRows();
    }();
    ASSERT_EQ(std::count(within.begin(), within.end(), "Drill (Top)"), 0);
    ASSERT_LT(within.size(), all.size());
    ASSERT_NO_FATAL_FAILURE(LeaveCNCMode());
    ASSERT_TRUE(CRS.Enabled) << "the window outlives the machine view";

    // Holes selected with R and a drag over the drill placement; the rubout
    // tool pressed.
    const QRect drill = ScreenRect(Placement(3));
    ASSERT_GT(drill.width(), 20);
    QKeyEvent r(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier);
    QApplication::sendEvent(form->fmPaint, &r);
    QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier,
                      drill.topLeft() - QPoint(5, 5));
    form->FormPaintMouseMove(Qt::NoModifier, drill.right() + 5, drill.bottom() + 5);
    QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier,
                        drill.bottomRight() + QPoint(5, 5));
    QKeyEvent rUp(QEvent::KeyRelease, Qt::Key_R, Qt::NoModifier);
    QApplication::sendEvent(form->fmPaint, &rUp);
    ASSERT_GT(CollectSelectedHoles(nullptr), 0) << "holes selected";
    form->UpdateButtonStatus(true);
    QToolButton* rubout = Button("TntSpeedButtonRuboutSelect");
    ASSERT_TRUE(rubout->isEnabled());
    rubout->click();
    ASSERT_TRUE(rubout->isChecked());

    ASSERT_NO_FATAL_FAILURE(EnterCNCMode());
    EXPECT_EQ(Rows(panel->ComboBoxCNCProcess), all) << "every program of the board";
    EXPECT_EQ(panel->ComboBoxCNCProcess->currentIndex(), 0);
    EXPECT_EQ(CurrentCNCProcess, ComboBoxCNCProcessIndexes[0]);
    ASSERT_NE(meridal::ProgramStoreEntry(CurrentCNCProcess), nullptr);
    ASSERT_NE(*meridal::ProgramStoreEntry(CurrentCNCProcess), nullptr);
    const std::string shown = *meridal::ProgramStoreEntry(CurrentCNCProcess);
    EXPECT_NE(shown, whole) << "the program is limited to the window again";
    std::string lines = shown; // the editor keeps lines, not their ends
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    while (!lines.empty() && lines.back() == '\n')
        lines.pop_back();
    std::string editor = GetPanelGCode()->MemoG->toPlainText().toStdString();
    while (!editor.empty() && editor.back() == '\n')
        editor.pop_back();
    EXPECT_EQ(editor, lines) << "the editor shows the selected program";
    EXPECT_TRUE(CRS.Enabled) << "the machining window is back";
    EXPECT_EQ(CRS.Rect.x1, window.x1);
    EXPECT_EQ(CRS.Rect.x2, window.x2);
    EXPECT_EQ(CRS.Rect.y1, window.y1);
    EXPECT_EQ(CRS.Rect.y2, window.y2);
    EXPECT_EQ(CollectSelectedHoles(nullptr), 0) << "no hole stays selected";
    EXPECT_FALSE(rubout->isChecked());
    EXPECT_FALSE(form->Mouse.fRuboutSelect);
    ASSERT_NO_FATAL_FAILURE(LeaveCNCMode());
}

// Zoomed in on the board, the CNC button: the machine side opens on the
// whole desk, as the Fit button shows it.
TEST_F(CNCModeWindowTest, EnteringShowsTheWholeDesk) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    const double zoomed = form->GetZoom_Ex();
    ASSERT_NO_FATAL_FAILURE(EnterCNCMode());
    QCoreApplication::processEvents();
    const double entered = form->GetZoom_Ex();
    EXPECT_NE(entered, zoomed);
    Button("TntSpeedButtonPanToFit")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->GetZoom_Ex(), entered);
    ASSERT_NO_FATAL_FAILURE(LeaveCNCMode());
}

// The board picked with the arrow tool and the spindle path shown on the
// design side, then the CNC button: the machine side drops the selection and
// holds "Spindle path" pressed and out of reach; leaving it gives the arrow
// tool and the button back, released.
TEST_F(CNCModeWindowTest, TheMachineSideDropsTheSelectionAndHoldsTheSpindlePath) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ASSERT_NO_FATAL_FAILURE(SetArrowTool(true));
    const QPoint middle = ScreenRect(Placement(5)).center();
    form->FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, middle.x(), middle.y());
    form->FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, middle.x(), middle.y());
    ASSERT_GT(CountSelectedObjects(), 0) << "the board";
    QToolButton* path = Button("TntSpeedButtonDrawRawGerberView");
    QToolButton* arrow = Button("TntSpeedButtonArrow");
    ASSERT_TRUE(path->isEnabled());
    path->click();
    ASSERT_TRUE(path->isChecked());

    ASSERT_NO_FATAL_FAILURE(EnterCNCMode());
    EXPECT_EQ(CountSelectedObjects(), 0) << "no placement stays selected";
    EXPECT_TRUE(path->isChecked());
    EXPECT_FALSE(path->isEnabled());
    EXPECT_FALSE(arrow->isEnabled());
    EXPECT_TRUE(meridal::DeskPaintState().DrawRawGerberDown);
    // The options menu as it opens offers it neither, and its item leaves it.
    form->TntPopupMenuOptionsPopup();
    EXPECT_FALSE(Item("ShowSpindlePath1")->isEnabled());
    form->ShowSpindlePath1Click();
    EXPECT_TRUE(path->isChecked());
    form->UpdateButtonStatus(true);
    EXPECT_FALSE(path->isEnabled()) << "the button states keep it";

    ASSERT_NO_FATAL_FAILURE(LeaveCNCMode());
    EXPECT_FALSE(path->isChecked());
    EXPECT_TRUE(path->isEnabled());
    EXPECT_TRUE(arrow->isEnabled());
    EXPECT_FALSE(meridal::DeskPaintState().DrawRawGerberDown);
    EXPECT_EQ(CountSelectedObjects(), 0);
}

// The machine takes over the mouse: the CNC button ends the measuring mode
// and the region picking, and a home button ends a picking started in CNC
// mode and drops the regions' undo records, before it asks anything;
// leaving CNC mode ends the picking of a machining-window corner, and
// entering it again closes the editor's search window.
TEST_F(CNCModeWindowTest, MachineCommandsEndTheDesksMouseModes) {
    // The program's start installs the undo store; this window's modules do not.
    Install_Undo();
    struct Uninstall {
        ~Uninstall() { UnInstall_Undo(); }
    } uninstall;
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    QAction* regions = Item("ContoursandHolesSelection1");
    QAction* measure = Item("MouseMeasure1");
    regions->setEnabled(true);
    regions->trigger();
    measure->setEnabled(true);
    measure->trigger();
    ASSERT_TRUE(form->Mouse.fSelectContoursAndHoles);
    ASSERT_NE(form->Mouse.fMouseMeasurementMode, 0);
    ASSERT_NO_FATAL_FAILURE(EnterCNCMode());
    EXPECT_FALSE(form->Mouse.fSelectContoursAndHoles);
    EXPECT_EQ(form->Mouse.fMouseMeasurementMode, 0);

    regions->setEnabled(true);
    regions->trigger();
    ASSERT_TRUE(form->Mouse.fSelectContoursAndHoles);
    ASSERT_TRUE(Undo_Store(20, false));
    ASSERT_TRUE(IsPossibleUndo());
    bool asked = false;
    QTimer::singleShot(0, [&asked] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr) << "the Home Z question";
        asked = true;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    });
    meridal::GetPanelNC()->TntSpeedButtonHomeZ->click();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(form->Mouse.fSelectContoursAndHoles);
    EXPECT_FALSE(IsPossibleUndo());

    // A machining-window corner still to be picked is not picked on the
    // design desk after the machine side closed.
    QAction* window = Item("SelectMachiningWindowCNC");
    window->setEnabled(true);
    window->trigger();
    ASSERT_TRUE(form->Mouse.mClipRectSelect);
    // The editor's search window outlives the CNC session it was opened in
    // until the next one starts.
    QAction* search = form->findChild<QAction*>(QStringLiteral("Search1"));
    ASSERT_NE(search, nullptr);
    search->trigger();
    ASSERT_TRUE(FormTextSearch && FormTextSearch->isVisible());
    ASSERT_NO_FATAL_FAILURE(LeaveCNCMode());
    EXPECT_FALSE(form->Mouse.mClipRectSelect);
    EXPECT_FALSE(fClipWindowPicking);
    ASSERT_TRUE(FormTextSearch && FormTextSearch->isVisible());
    ASSERT_NO_FATAL_FAILURE(EnterCNCMode());
    EXPECT_FALSE(FormTextSearch && FormTextSearch->isVisible());
    ASSERT_NO_FATAL_FAILURE(LeaveCNCMode());
}

// The example board's top drilling and bottom cut with Scroll In View,
// zoomed in so that the desk does not fit: the spindle stays in the visible
// desk.
TEST_F(CNCModeWindowTest, ScrollInViewKeepsTheSpindleInViewOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ASSERT_NO_FATAL_FAILURE(EnterCNCMode());
    ASSERT_NO_FATAL_FAILURE(ReleaseStopAndHome());
    for (const char* program : {"Drill (Top)", "Cut (Bottom)"}) {
        SCOPED_TRACE(program);
        ASSERT_NO_FATAL_FAILURE(ChooseProgram(program));
        form->SetZoom(800, false);
        QCoreApplication::processEvents();
        ASSERT_LT(form->fmPaint->width(), DIS.DeskWidthScreen / 4) << "the desk does not fit";
        ExpectFollowed(RunFollowed());
    }
}

// With Scroll In View on, the view follows the spindle: a press on the desk
// or an arrow key is the user taking the view back, which releases the
// button (else the next heartbeat scrolls the view away again).
TEST_F(CNCModeWindowTest, APressOrAnArrowKeyOnTheDeskReleasesScrollInView) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ASSERT_NO_FATAL_FAILURE(EnterCNCMode());
    form->SetZoom(800, false);
    QCoreApplication::processEvents();
    TPanelNC* panel = meridal::GetPanelNC();
    ASSERT_NE(panel, nullptr);
    QToolButton* scroll = panel->TntSpeedButtonScrollInView;
    const auto& machine = meridal::GetMachinePanel();
    const QPoint middle = form->fmPaint->rect().center();
    const std::vector<std::pair<const char*, std::function<void()>>> takes = {
        {"left press",
         [&] {
             QTest::mousePress(form->fmPaint, Qt::LeftButton, Qt::NoModifier, middle);
             QTest::mouseRelease(form->fmPaint, Qt::LeftButton, Qt::NoModifier, middle);
         }},
        {"arrow key", [&] { QTest::keyClick(form->fmPaint, Qt::Key_Left); }},
        {"arrow key down", [&] { QTest::keyClick(form->fmPaint, Qt::Key_Down); }},
    };
    for (const auto& [name, take] : takes) {
        SCOPED_TRACE(name);
        scroll->click();
        ASSERT_TRUE(machine.fScrollSpindleInView);
        ASSERT_TRUE(scroll->isChecked());
        take();
        QCoreApplication::processEvents();
        EXPECT_FALSE(machine.fScrollSpindleInView);
        EXPECT_FALSE(scroll->isChecked());
    }
    ASSERT_NO_FATAL_FAILURE(LeaveCNCMode());
}

// The spindle path a CNC session drew goes with the window's close: the
// memory report of a clean close shows nothing of it.
TEST_F(CNCModeWindowTest, TheCloseFreesTheSpindlePath) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ASSERT_NO_FATAL_FAILURE(EnterCNCMode());
    ASSERT_TRUE(StorePixel3D(PIXEL_3D{0, 0, 0}));
    ASSERT_TRUE(StorePixel3D(PIXEL_3D{100, 200, 0}));
    ASSERT_NO_FATAL_FAILURE(LeaveCNCMode());
    ASSERT_TRUE(StorePixel3D(PIXEL_3D{300, 200, 0}));
    ASSERT_NE(ptPixel3D, nullptr);
    ProjectChanged = 0;
    EXPECT_TRUE(form->close());
    EXPECT_EQ(ptPixel3D, nullptr);
    EXPECT_EQ(Pixel3DItems, 0);
    EXPECT_FALSE(fInitPixel3D);
}

// A jog button held past the delay: the heartbeat starts the continuous move
// and waits in it until the release. The heartbeat must go on meanwhile, or
// the position display stands still for as long as the button is held.
TEST_F(CNCModeWindowTest, HoldingAJogButtonShowsThePositionWhileTheMachineMoves) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ASSERT_NO_FATAL_FAILURE(EnterCNCMode());
    ASSERT_NO_FATAL_FAILURE(ReleaseStopAndHome());
    TPanelNC* panel = meridal::GetPanelNC();
    auto* jogXPlus = panel->findChild<QToolButton*>("TntSpeedButtonJogX_Plus");
    ASSERT_NE(jogXPlus, nullptr);
    // Waits on the window's thread pump its messages, as the program entry
    // sets them up.
    meridal::GetMachineHooks().idleLoop = [] { return IdleLoop_Ex(nullptr); };
    const auto& machine = meridal::GetMachinePanel();
    std::set<QString> shown;    // the X position as the label showed it
    int32_t firstX = 0, lastX = 0; // where the machine was meanwhile
    int samples = 0;
    bool released = false;
    QTimer operatorWatches;
    QObject::connect(&operatorWatches, &QTimer::timeout, [&] {
        if (released || !machine.fTimerJogMove)
            return;
        if (samples++ == 0)
            firstX = CurX.load();
        lastX = CurX.load();
        shown.insert(panel->LabelX->text());
        if (samples == 40) {
            released = true;
            QTest::mouseRelease(jogXPlus, Qt::LeftButton);
        }
    });
    operatorWatches.start(20);
    QTest::mousePress(jogXPlus, Qt::LeftButton);
    for (int i = 0; i < 24000 && !(released && !Jogging.load()); ++i) {
        QCoreApplication::processEvents();
        usleep(5000);
    }
    operatorWatches.stop();
    ASSERT_TRUE(released) << "the continuous jog never started";
    EXPECT_FALSE(Jogging.load()) << "the release did not end the move";
    EXPECT_GT(lastX - firstX, 100) << "the machine hardly moved while the button was held";
    EXPECT_GT(shown.size(), 2u) << "the X position stood at " << panel->LabelX->text().toStdString()
                                << " while the machine moved";
    ASSERT_NO_FATAL_FAILURE(LeaveCNCMode());
}

// The panel's cut is four times as long: a faster clock.
class CNCModePanelTest : public CNCModeWindowTest {
protected:
    double ClockScale() const override { return 60.0; }
};

// A 2 x 2 panel of the board: its cut crosses the copies, the view goes with
// it.
TEST_F(CNCModePanelTest, ScrollInViewFollowsTheCutOfAPanel) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ASSERT_NO_FATAL_FAILURE(SetArrowTool(true));
    const QPoint middle = ScreenRect(Placement(5)).center();
    form->FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, middle.x(), middle.y());
    form->FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, middle.x(), middle.y());
    ASSERT_NO_FATAL_FAILURE(meridal::test::Panelize(form, 2, 2));
    ASSERT_GE(cncObjs_Items, 4 * 4);

    ASSERT_NO_FATAL_FAILURE(EnterCNCMode());
    ASSERT_NO_FATAL_FAILURE(ReleaseStopAndHome());
    ASSERT_NO_FATAL_FAILURE(ChooseProgram("Cut (Bottom)"));
    form->SetZoom(800, false);
    QCoreApplication::processEvents();
    ExpectFollowed(RunFollowed());
}

} // namespace cnc_mode_window_test
