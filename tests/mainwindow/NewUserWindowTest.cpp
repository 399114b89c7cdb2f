// What a new user does in the real main window, offscreen, on the example
// board imported through File > Import: breakout tabs placed on its outline
// with the mouse and Ctrl+T, a rubout region drawn with the mouse over its
// top copper, a 3 x 3 panel made through the panel dialog, the settings
// dialog left with Esc, and the export dialog's tool numbers against the
// files it writes. Each ends where the user looks: the exported programs,
// the painted desk or the dialog's rows.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointF>
#include <QRectF>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editing/Cloning.h"
#include "editing/DeskEditing.h"
#include "editing/DeskSelection.h"
#include "editing/PlacementPosition.h"
#include "editing/ui/FormCloning.h"
#include "foundation/AskBox.h"
#include "foundation/ColorMap.h"
#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/Driver.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "mainwindow/FormSetup.h"
#include "mainwindow/ProjectMenu.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/Simulator.h"
#include "machine/ui/MachineWindow.h"
#include "machine/ui/PanelNC.h"
#include "mainwindow/entry/window/MachineWindowBindings.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "appcore/SetupMachine.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskPaint.h"
#include "desk/DeskMouse.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/CNCViewBindings.h"
#include "mainwindow/entry/DeskBindings.h"
#include "mainwindow/entry/DrillTableBindings.h"
#include "mainwindow/entry/LayerModeBindings.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/ProjectBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/EditorBindings.h"
#include "mainwindow/entry/window/ObjectWindow.h"
#include "mainwindow/entry/window/PanelWindow.h"
#include "mainwindow/entry/window/RuboutWindow.h"
#include "mainwindow/entry/window/SetupBindings.h"
#include "mainwindow/entry/window/ContourWindow.h"
#include "mainwindow/entry/window/TabWindow.h"
#include "mainwindow/entry/window/ToolSetupWindow.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "output/ui/FormOutput.h"
#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/ImportCommands.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/FirstStartSandbox.h"
#include "tests/mainwindow/MainWindowRoad.h"
#include "tests/mainwindow/ScreenshotCheck.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/InfoText.h"
#include "toolpaths/LayerModes.h"
#include "toolpaths/ToolInfo.h"
#include "toolpaths/ToolSetup.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/RuboutToolTable.h"
#include "output/OutputSettings.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutSession.h"
#include "tooltables/JobSwitches.h"

namespace new_user_window_test {

namespace fs = std::filesystem;
using meridal::test::Example;
using meridal::test::ReadText;

// One straight or arc feed of a program as the interpreter read it, inches.
struct Feed {
    double x0, y0, x1, y1, z;
};

// The feeds of a program file in the order they run.
std::vector<Feed> Feeds(const fs::path& file) {
    Tarray* records = nullptr;
    double e[6];
    std::vector<Feed> out;
    if (!LoadGCode(file.string().c_str(), &records, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]))
        ADD_FAILURE() << file << ": the interpreter stopped";
    std::unique_ptr<Tarray> own(records);
    double x = 0, y = 0;
    for (int32_t i = 0; records && i < records->count; ++i) {
        CMD_MERID_PARAMS_STRUCT r{};
        records->GetFromIndex(i, &r);
        switch (r.code) {
        case meridal::kCodeStraightTraverse:
            x = r.value[0];
            y = r.value[1];
            break;
        case meridal::kCodeStraightFeed:
            out.push_back({x, y, r.value[0], r.value[1], r.value[2]});
            x = r.value[0];
            y = r.value[1];
            break;
        case meridal::kCodeArcFeed:
        case meridal::kCodeArcFeedLine:
            out.push_back({x, y, r.value[0], r.value[1],
                           r.code == meridal::kCodeArcFeed ? r.value[6] : r.value[4]});
            x = r.value[0];
            y = r.value[1];
            break;
        default:
            break;
        }
    }
    return out;
}

// The first exported program whose name starts with prefix and is not a
// joined file; an empty path when there is none.
fs::path ProgramNamed(const std::map<std::string, fs::path>& files, const std::string& prefix) {
    for (const auto& [name, path] : files)
        if (name.rfind(prefix, 0) == 0 && name.find("(All)") == std::string::npos)
            return path;
    return {};
}

std::string Names(const std::map<std::string, fs::path>& files) {
    std::string out;
    for (const auto& e : files)
        out += "'" + e.first + "' ";
    return out;
}

// Runs of feeds at depth z (within 0.00005 in) that follow one another
// without a lift: each run's first and last point. Plunges are left out.
std::vector<std::pair<QPointF, QPointF>> RunsAt(const std::vector<Feed>& feeds, double z) {
    std::vector<std::pair<QPointF, QPointF>> runs;
    bool open = false;
    for (const Feed& f : feeds) {
        if (std::fabs(f.z - z) > 0.00005) {
            open = false;
            continue;
        }
        if (std::hypot(f.x1 - f.x0, f.y1 - f.y0) < 1e-6)
            continue;
        if (open &&
            std::hypot(runs.back().second.x() - f.x0, runs.back().second.y() - f.y0) < 1e-4) {
            runs.back().second = QPointF(f.x1, f.y1);
            continue;
        }
        runs.push_back({QPointF(f.x0, f.y0), QPointF(f.x1, f.y1)});
        open = true;
    }
    return runs;
}

class NewUserWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::test::ResetRoadStart();
        ModeUnits = 0;
        savedJobs_ = meridal::ContentJobHooks();
        savedLoader_ = meridal::ObjectLoaderHooks();
        savedEdit_ = meridal::DeskEditHooks();
        savedProject_ = meridal::GetProjectHooks();
        savedMain_ = meridal::MainCommandsHooks();
        savedText_ = meridal::TextInfoHooks();
        savedOutput_ = meridal::OutputDialogHooks();
        savedJobTools_ = meridal::JobToolsHooks();
        // The CNC button starts the controller before it exports, as the
        // program does: the simulator answers in its place.
        InstallLockCNC();
        Initialize_Lock_Q710();
        ASSERT_NO_FATAL_FAILURE(meridal::test::MakeInstalledProgram(box));
        ASSERT_TRUE(CheckForFirstRun());
        // The undo snapshots go to this test's own temporary folder.
        UnInstall_Undo();
        StartWindow();
    }
    void TearDown() override {
        meridal::test::CloseRoadWindow(form);
        UnInstall_Undo();
        meridal::ContentJobHooks() = savedJobs_;
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::DeskEditHooks() = savedEdit_;
        meridal::ToolSetupHooks() = {};
        meridal::ToolInfoHooks() = {};
        meridal::RuboutTableHooks() = {};
        meridal::GetProjectHooks() = savedProject_;
        meridal::MainCommandsHooks() = savedMain_;
        meridal::TextInfoHooks() = savedText_;
        meridal::OutputDialogHooks() = savedOutput_;
        meridal::JobToolsHooks() = savedJobTools_;
        UnInstallArrayRuboutToolTable();
        meridal::DeskPlacementHooks() = {};
        meridal::LayerDrawHooks() = {};
        GetFormSetupHooks() = {};
        meridal::GetMachineChangeHooks() = {};
        meridal::test::ResetRoadEnd();
        meridal::SetFullScreenClientSize(0, 0);
        ModeUnits = 0;
    }

    // The window with what the program entry installs for these commands.
    void StartWindow() {
        meridal::test::InstallRoadModules();
        auto& hooks = meridal::GetModuleHooks();
        hooks.installUndo = [] { Install_Undo(); };
        hooks.uninstallUndo = [] { UnInstall_Undo(); };
        meridal::InstallDeskBindings();
        meridal::InstallCNCViewBindings();
        meridal::InstallProjectToolHooks();
        meridal::InstallProjectRuboutSession();
        meridal::InstallDeskSelectionHooks();
        meridal::InstallDeskEditing();
        meridal::DeskEditHooks().MessageBoxNC = [this](const std::string& text,
                                                       const std::string& caption, uint32_t) {
            // Undo asks before it replaces what is on the desk: yes.
            if (caption == "Meridal -> Undo!") {
                undoQuestions_++;
                return 6;
            }
            ADD_FAILURE() << caption << ": " << text;
            return 6;
        };
        // The CNC button; with the machine side off it only exports.
        meridal::InstallMachineWindow();
        meridal::InstallMachineWindowBindings();
        meridal::InstallEditorBindings();
        meridal::InstallFormOutput();
        meridal::InstallUiStateBindings();
        meridal::InstallMenuCommandBindings();
        meridal::InstallRuboutWindow();
        meridal::InstallObjectWindow();
        meridal::InstallPanelWindow();
        meridal::InstallTabWindow();
        meridal::InstallProjectBindings();
        meridal::InstallSetupBindings();
        // The tool tables and the rubout work list the rubout program is
        // written from.
        meridal::InstallToolSetupWindow();
        GetFormSetupHooks().processorCount = [] { return 4; };
        GetFormSetupHooks().screenSize = [] { return QSize(1920, 1080); };
        meridal::GetModuleHooks().installDrivers = {};

        meridal::test::InstallRoadLoading();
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
        commands.messageBox = [this](const char* text, const char* caption, uint32_t) {
            questions_.push_back(std::string(caption) + "|" + text);
            return meridal::kAnswerNo;
        };
        auto& menu = meridal::GetProjectMenuHooks();
        menu.openProject = [] { TntSpeedButtonOpenProjectClick(); };
        menu.saveAsButton = [] { TntSpeedButtonSaveAsProjectClick(); };

        form = new TFormCNC;
        form->PanelPaint->setFixedSize(900, 700);
        form->resize(1600, 1000);
        form->show();
        form->layout()->activate();
        QCoreApplication::processEvents();
        MaxThreadsMT = 4;
        InstallCNCObjs();
    }

    QAction* Item(const char* name) {
        auto* a = form->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }

    // File > Import Gerber/Drill with the example board's four files, then
    // the view zoomed to the board as the user would to work on it.
    void ImportExample() {
        answers_.push_back({Example("tiny-top.gtl"), Example("tiny-bottom.gbl"),
                            Example("tiny-outline.gko"), Example("tiny.drl")});
        Item("ImportGerberDrillExporer1")->trigger();
        WaitMultiThread();
        ASSERT_EQ(cncObjs_Items, 4);
        form->SetViewDeskPan();
        Flush();
    }
    // Zooms so that the board fills about half the surface's width.
    void ZoomToBoard() {
        QRect board = BoardRect();
        const double fit = 0.5 * form->fmPaint->width() / std::max(1, board.width());
        const int percent = static_cast<int>(std::lround(form->GetZoom_Ex() * fit));
        form->SetZoom(std::clamp(percent, 10, 3200), false);
        Flush();
        board = BoardRect();
        form->ScrollScreen3(board.center().x() - form->fmPaint->width() / 2,
                            board.center().y() - form->fmPaint->height() / 2);
        Flush();
    }
    void Flush() {
        QCoreApplication::processEvents();
        form->fmPaint->Invalidate();
        form->fmPaint->UpdateWindow();
    }
    // Every placement's screen rectangle together.
    QRect BoardRect() {
        QRect board;
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            board |= ScreenRect(lpCNCObjs[i]);
        return board;
    }
    static QRect ScreenRect(CNCObj* o) {
        tagRECT r{};
        o->SetDIS(&DIS);
        if (!o->GetScreenRect_Ex(r, 0, 0, false))
            return {};
        return QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                     QPoint(std::max(r.left, r.right), std::max(r.top, r.bottom)));
    }
    // The screen rectangle of the outline's outermost cut contour, as the
    // layer draws it (the placement is not turned).
    static QRect DrawnOutline(CNCObj* outline) {
        CNCVector* layer = outline && outline->Content ? outline->Content->Vector2 : nullptr;
        if (!layer || !layer->ArrayPolyVectorAll)
            return {};
        POLYLINE_VECTOR_STRUCT c{};
        for (int32_t i = 0; i < layer->ArrayPolyVectorAll->count; ++i) {
            POLYLINE_VECTOR_STRUCT k{};
            layer->ArrayPolyVectorAll->GetFromIndex(i, &k);
            if (i == 0 || k.MaxX - k.MinX > c.MaxX - c.MinX)
                c = k;
        }
        outline->SetDIS(&DIS);
        auto at = [layer](double x, double y) {
            const double sx = x * layer->DIS.ZoomX + layer->ScreenLayerX;
            const double sy = layer->Mirror ? layer->ScreenLayerYUp - y * layer->DIS.ZoomY
                                            : y * layer->DIS.ZoomY + layer->ScreenLayerY;
            return QPoint(static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy)));
        };
        const QPoint a = at(c.MinX, c.MinY), b = at(c.MaxX, c.MaxY);
        return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                     QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    }
    static CNCObj* Placement(int type, int side = -1) {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (lpCNCObjs[i]->ObjectType == type && (side < 0 || lpCNCObjs[i]->Layer == side))
                return lpCNCObjs[i];
        return nullptr;
    }
    void Key(int key, Qt::KeyboardModifiers mods) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(form->fmPaint, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(form->fmPaint, &release);
    }

    // The CNC button with the machine side off: the output dialog's Export
    // writes the programs into folder; their names and paths.
    std::map<std::string, fs::path> Export(const fs::path& folder) {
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
        EXPECT_TRUE(form->TntSpeedButtonCNCMachine->isEnabled()) << "the CNC button";
        form->TntSpeedButtonCNCMachine->click();
        EXPECT_TRUE(dialog);
        std::map<std::string, fs::path> out;
        for (const auto& e : fs::directory_iterator(folder))
            out[e.path().filename().string()] = e.path();
        return out;
    }

    // A rubout region dragged with "Select Rubout region" over the board's
    // drawn outline, corners in percent of its width and height from the
    // top left.
    void DragRubout(int x0, int y0, int x1, int y1) {
        const QRect board = DrawnOutline(Placement(5));
        ASSERT_GT(board.width(), 200);
        const QPoint from(board.left() + board.width() * x0 / 100,
                          board.top() + board.height() * y0 / 100);
        const QPoint to(board.left() + board.width() * x1 / 100,
                        board.top() + board.height() * y1 / 100);
        auto* select = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonRuboutSelect"));
        ASSERT_NE(select, nullptr);
        form->UpdateButtonStatus(true);
        ASSERT_TRUE(select->isEnabled());
        select->click();
        ASSERT_TRUE(form->Mouse.fRuboutSelect);
        form->FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, from.x(), from.y());
        form->FormPaintMouseMove(Qt::NoModifier, (from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
        form->FormPaintMouseMove(Qt::NoModifier, to.x(), to.y());
        form->FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, to.x(), to.y());
    }
    // The box of a program's cutting feeds (below the surface), inches, and
    // their number.
    static QRectF CuttingBox(const std::vector<Feed>& feeds, int& count) {
        QRectF r;
        count = 0;
        for (const Feed& f : feeds)
            if (f.z < 0 && std::hypot(f.x1 - f.x0, f.y1 - f.y0) > 1e-6) {
                r |= QRectF(QPointF(std::min(f.x0, f.x1), std::min(f.y0, f.y1)),
                            QPointF(std::max(f.x0, f.x1), std::max(f.y0, f.y1)));
                ++count;
            }
        return r;
    }
    // What the side's exported rubout program clears; no feeds without one.
    static QRectF Cleared(const std::map<std::string, fs::path>& files, const char* side,
                          int& count) {
        count = 0;
        // A saved project's programs carry its name in front.
        const std::string name = std::string("Rubout (") + side + ").G";
        for (const auto& [file, path] : files)
            if (file.size() >= name.size() &&
                file.compare(file.size() - name.size(), name.size(), name) == 0)
                return CuttingBox(Feeds(path), count);
        return {};
    }
    static std::string Text(const QRectF& r) {
        return std::to_string(r.left()) + ".." + std::to_string(r.right()) + " x " +
               std::to_string(r.top()) + ".." + std::to_string(r.bottom());
    }

    meridal::test::FilesSandbox box;
    TFormCNC* form = nullptr;
    std::vector<std::vector<std::string>> answers_;
    std::vector<std::string> questions_;
    int undoQuestions_ = 0;
    meridal::CONTENT_JOB_HOOKS savedJobs_;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
    meridal::DESK_EDIT_HOOKS savedEdit_;
    meridal::ProjectHooks savedProject_;
    meridal::MAIN_COMMANDS_HOOKS savedMain_;
    meridal::TEXT_INFO_HOOKS savedText_;
    meridal::OUTPUT_DIALOG_HOOKS savedOutput_;
    meridal::JOB_TOOLS_HOOKS savedJobTools_;
};

// The user points at the drawn outline, top and bottom edge, and presses
// Ctrl+T at each (the pop-up's "Insert" is enabled there first); the cut
// program then lifts over both tabs: its cutting feeds leave two gaps of
// the tab size plus the cutter's width, one on each of those edges.
TEST_F(NewUserWindowTest, TabsPlacedOnTheImportedOutlineAreLeftStandingByTheCut) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ZoomToBoard();
    CNCObj* outline = Placement(5);
    ASSERT_NE(outline, nullptr);
    CNCVector* layer = outline->Content->Vector2;
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->ArrayPolyVectorAll, nullptr) << "the outline's cut contour";
    // The middle of the drawn cut contour's top and bottom edges.
    const QRect drawn = DrawnOutline(outline);
    const std::vector<QPoint> points = {QPoint(drawn.center().x(), drawn.top()),
                                        QPoint(drawn.center().x(), drawn.bottom())};
    ASSERT_GT(drawn.height(), 50) << "the board is zoomed in";

    for (const QPoint& p : points) {
        form->Mouse.popupX = form->PopupMenuX = p.x();
        form->Mouse.popupY = form->PopupMenuY = p.y();
        form->UpdateTntPopupMenuObjects(nullptr);
        EXPECT_TRUE(Item("BreakoutTabInsert1")->isEnabled())
            << "Insert at " << p.x() << "," << p.y();
        form->FormPaintMouseMove(Qt::NoModifier, p.x(), p.y());
        Key(Qt::Key_T, Qt::ControlModifier);
    }
    ASSERT_NE(layer->ArrayTabs, nullptr);
    ASSERT_EQ(layer->ArrayTabs->count, 2);

    // Both were cut into the outline's contour at the edges pointed at: the
    // closed cut is now two open pieces with a gap of the tab size plus the
    // cutter's width at the middle of the top and of the bottom edge.
    int32_t open = 0;
    for (int32_t i = 0; i < layer->ArrayPolyVectorAll->count; ++i) {
        POLYLINE_VECTOR_STRUCT k{};
        layer->ArrayPolyVectorAll->GetFromIndex(i, &k);
        open += k.Closed == 0;
    }
    EXPECT_EQ(open, 2);
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    const double gap = BreakoutTabSize + GTS.CutToolMil / 1000.0; // inches
    std::vector<double> ys;
    for (int32_t i = 0; i < 2; ++i) {
        TAB_INFO_STRUCT t{};
        ASSERT_TRUE(layer->ArrayTabs->GetFromIndex(i, &t));
        EXPECT_NEAR(std::hypot(t.BX - t.AX, t.BY - t.AY), gap, 0.005) << "tab " << i;
        ys.push_back(t.PY * dpi);
    }
    std::sort(ys.begin(), ys.end());
    const QRect drawnNow = DrawnOutline(outline);
    EXPECT_GT(ys[1] - ys[0], 0.9 * drawnNow.height() / std::max(1e-9, layer->DIS.ZoomY))
        << "one tab on each edge";

    // The CNC button and the output dialog's Export: at its full depth the
    // cut program runs the outline in two pieces and lifts over the two
    // gaps between them, each the tab's size plus the cutter's width, one
    // near the top and one near the bottom of the board.
    const auto files = Export(box.Root() + "/programs");
    const fs::path cut = ProgramNamed(files, "Cut");
    ASSERT_FALSE(cut.empty()) << Names(files);
    const std::vector<Feed> feeds = Feeds(cut);
    ASSERT_FALSE(feeds.empty());
    double deepest = 0, low = 1e9, high = -1e9;
    for (const Feed& f : feeds)
        deepest = std::min(deepest, f.z);
    for (const Feed& f : feeds)
        if (std::fabs(f.z - deepest) < 0.00005) {
            low = std::min({low, f.y0, f.y1});
            high = std::max({high, f.y0, f.y1});
        }
    EXPECT_LT(deepest, -0.07) << "through the board";
    const auto runs = RunsAt(feeds, deepest);
    ASSERT_EQ(runs.size(), 2u) << "two pieces between the tabs at full depth";
    std::vector<double> gapYs;
    for (size_t i = 0; i < runs.size(); ++i) {
        const QPointF end = runs[i].second, next = runs[(i + 1) % runs.size()].first;
        EXPECT_NEAR(std::hypot(next.x() - end.x(), next.y() - end.y()), gap, 0.01)
            << "the lift over tab " << i;
        gapYs.push_back((end.y() + next.y()) / 2);
    }
    std::sort(gapYs.begin(), gapYs.end());
    EXPECT_NEAR(gapYs[0], low, 0.01) << "a tab on the bottom edge";
    EXPECT_NEAR(gapYs[1], high, 0.01) << "a tab on the top edge";
}

// A tab saved with the outline comes back from the project as its point
// only and is cut again into the new contours, but never into a hidden one:
// on an outline the user hid after placing the tab, the cut fails on the
// way back. The layer then keeps its whole contours and the tab's point;
// "Clear all" drops the point and keeps the contours, and once shown again
// the outline is cut all round.
TEST_F(NewUserWindowTest, ClearAllTabsKeepsTheOutlineWhoseSavedTabCouldNotBeCutAgain) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ZoomToBoard();
    CNCObj* outline = Placement(5);
    ASSERT_NE(outline, nullptr);
    const QRect drawn = DrawnOutline(outline);
    const QPoint top(drawn.center().x(), drawn.top());
    const QPoint bottom(drawn.center().x(), drawn.bottom());
    form->FormPaintMouseMove(Qt::NoModifier, top.x(), top.y());
    Key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_NE(outline->Content->Vector2->ArrayTabs, nullptr);
    ASSERT_EQ(outline->Content->Vector2->ArrayTabs->count, 1);

    // "Mechanical" and a click on the cut contour hide it.
    meridal::InstallContourWindow();
    auto* mechanical = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonMechanical"));
    ASSERT_NE(mechanical, nullptr);
    form->UpdateButtonStatus(true);
    mechanical->click();
    ASSERT_TRUE(form->Mouse.mEditMechanicalMode);
    auto clickContour = [&] {
        form->FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, bottom.x(), bottom.y());
        form->FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, bottom.x(), bottom.y());
    };
    clickContour();
    POLYLINE_VECTOR_STRUCT c{};
    ASSERT_TRUE(outline->Content->Vector2->ArrayPolyVectorAll->GetFromIndex(0, &c));
    ASSERT_EQ(c.Mech.Visible, 0) << "the tabbed contour is hidden";

    const std::string project = box.Root() + "/tabbed.MDJ";
    answers_.push_back({project});
    form->TntSpeedButtonSaveAsProject->setEnabled(true);
    form->TntSpeedButtonSaveAsProject->click();
    ASSERT_TRUE(fs::exists(project));
    Item("NewProject1")->trigger();
    ASSERT_EQ(cncObjs_Items, 0);
    answers_.push_back({project});
    form->TntSpeedButtonOpenProject->setEnabled(true);
    form->TntSpeedButtonOpenProject->click();
    WaitMultiThread();
    ASSERT_EQ(cncObjs_Items, 4);
    outline = Placement(5);
    ASSERT_NE(outline, nullptr);
    CNCVector* layer = outline->Content->Vector2;
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->ArrayPolyVectorAll, nullptr);
    ASSERT_NE(layer->ArrayTabs, nullptr) << "the saved tab's point is kept";
    ASSERT_EQ(layer->ArrayTabs->count, 1);
    ASSERT_EQ(layer->ArrayPolyVectorAll_Tabs, nullptr) << "nothing was cut";
    const int32_t contours = layer->ArrayPolyVectorAll->count;
    ASSERT_GT(contours, 0);

    ZoomToBoard();
    form->Mouse.popupX = form->PopupMenuX = 0;
    form->Mouse.popupY = form->PopupMenuY = 0;
    form->UpdateTntPopupMenuObjects(nullptr);
    ASSERT_TRUE(Item("BreakoutTabClearAll1")->isEnabled());
    ProjectChanged = 0;
    Item("BreakoutTabClearAll1")->trigger();
    EXPECT_EQ(layer->ArrayTabs, nullptr);
    ASSERT_NE(layer->ArrayPolyVectorAll, nullptr) << "the outline's contours stay";
    ASSERT_EQ(layer->ArrayPolyVectorAll->count, contours);
    EXPECT_NE(ProjectChanged, 0) << "the tab is gone from what a save writes";
    form->UpdateTntPopupMenuObjects(nullptr);
    EXPECT_FALSE(Item("BreakoutTabClearAll1")->isEnabled());

    // Shown again, the outline is cut all round without a lift.
    form->UpdateButtonStatus(true);
    if (!form->Mouse.mEditMechanicalMode)
        mechanical->click();
    ASSERT_TRUE(form->Mouse.mEditMechanicalMode);
    clickContour();
    ASSERT_TRUE(layer->ArrayPolyVectorAll->GetFromIndex(0, &c));
    ASSERT_EQ(c.Mech.Visible, 1);
    EXPECT_EQ(c.Closed, 1);
    mechanical->click();
    const auto files = Export(box.Root() + "/programs");
    fs::path cut; // a saved project's programs carry its name in front
    for (const auto& [name, path] : files)
        if (name.find("Cut (") != std::string::npos)
            cut = path;
    ASSERT_FALSE(cut.empty()) << Names(files);
    const std::vector<Feed> feeds = Feeds(cut);
    double deepest = 0;
    for (const Feed& f : feeds)
        deepest = std::min(deepest, f.z);
    EXPECT_LT(deepest, -0.07) << "through the board";
    EXPECT_EQ(RunsAt(feeds, deepest).size(), 1u) << "one closed run at full depth";
}

// A region dragged with the rubout tool over the top copper is given to the
// top copper, with the size that was dragged, and cleared where it was drawn.
TEST_F(NewUserWindowTest, RuboutRegionDrawnWithTheMouseLandsOnTheTopCopperWhereDrawn) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ZoomToBoard();
    CNCObj* top = Placement(2, 0);
    CNCObj* bottom = Placement(2, 1);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    ASSERT_NO_FATAL_FAILURE(DragRubout(55, 45, 80, 75));
    EXPECT_EQ(top->GetRuboutItems(), 1) << "the region is the top copper's";
    ASSERT_GE(top->Content->GetRuboutItems(), 1);
    const RUBOUT_RECT region = top->Content->RuboutRect[0];
    const double w = region.x1 - region.x0, h = region.y1 - region.y0; // inches
    EXPECT_NEAR(w, 0.25 * 1.2, 0.06);
    EXPECT_NEAR(h, 0.30 * 0.8, 0.06);

    // Without Ctrl the drag goes to every copper layer under its start: the
    // bottom copper of the same board gets it too.
    EXPECT_EQ(bottom->GetRuboutItems(), 1);

    // Exported, each side's rubout program clears copper in a patch of the
    // region's size, inside the copper that the same side's isolation
    // program runs round (no feed of it on bare board outside the copper).
    const auto files = Export(box.Root() + "/programs");
    for (const char* side : {"Top", "Bottom"}) {
        SCOPED_TRACE(side);
        const fs::path isolation = ProgramNamed(files, std::string("Insulation (") + side + ")");
        ASSERT_FALSE(isolation.empty()) << Names(files);
        int cleared = 0, isolated = 0;
        const QRectF area = Cleared(files, side, cleared);
        const QRectF copper = CuttingBox(Feeds(isolation), isolated);
        ASSERT_GT(cleared, 10) << "the rubout program's passes";
        ASSERT_GT(isolated, 10);
        EXPECT_LE(area.width(), w + 0.02);
        EXPECT_LE(area.height(), h + 0.02);
        EXPECT_GE(area.width(), 0.6 * w) << "copper cleared across the region";
        EXPECT_GE(area.height(), 0.6 * h);
        EXPECT_TRUE(copper.adjusted(-0.01, -0.01, 0.01, 0.01).contains(area))
            << "cleared " << Text(area) << ", copper " << Text(copper);
    }
}

// A drawn region that comes back by another road than the drag (the project
// saved and opened again, a deleted layer brought back by Undo, a new
// project undone) is worked as the drag's was: the export writes each
// side's rubout program and it clears the same area as before.
TEST_F(NewUserWindowTest, RuboutRegionThatComesBackClearsWhatItClearedBefore) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ZoomToBoard();
    ASSERT_NO_FATAL_FAILURE(DragRubout(55, 45, 80, 75));
    const auto drawn = Export(box.Root() + "/drawn");
    std::map<std::string, QRectF> before;
    for (const char* side : {"Top", "Bottom"}) {
        int cleared = 0;
        before[side] = Cleared(drawn, side, cleared);
        ASSERT_GT(cleared, 10) << side;
    }
    auto same = [&](const char* road, const fs::path& folder) {
        SCOPED_TRACE(road);
        const auto files = Export(folder);
        for (const char* side : {"Top", "Bottom"}) {
            SCOPED_TRACE(side);
            int cleared = 0;
            const QRectF area = Cleared(files, side, cleared);
            ASSERT_GT(cleared, 10) << "no rubout program: " << Names(files);
            const QRectF& was = before[side];
            EXPECT_NEAR(area.left(), was.left(), 0.001) << Text(area) << " / " << Text(was);
            EXPECT_NEAR(area.right(), was.right(), 0.001) << Text(area) << " / " << Text(was);
            EXPECT_NEAR(area.top(), was.top(), 0.001) << Text(area) << " / " << Text(was);
            EXPECT_NEAR(area.bottom(), was.bottom(), 0.001) << Text(area) << " / " << Text(was);
        }
    };

    // Saved, a new project, the saved one opened again.
    const std::string project = box.Root() + "/tiny.MDJ";
    answers_.push_back({project});
    form->TntSpeedButtonSaveAsProject->setEnabled(true);
    form->TntSpeedButtonSaveAsProject->click();
    ASSERT_TRUE(fs::exists(project));
    Item("NewProject1")->trigger();
    ASSERT_EQ(cncObjs_Items, 0);
    answers_.push_back({project});
    form->TntSpeedButtonOpenProject->setEnabled(true);
    form->TntSpeedButtonOpenProject->click();
    WaitMultiThread();
    ASSERT_EQ(cncObjs_Items, 4);
    ASSERT_EQ(Placement(2, 0)->GetRuboutItems(), 1);
    ASSERT_NO_FATAL_FAILURE(same("opened", box.Root() + "/opened"));

    // The board selected, deleted and brought back by Undo.
    Item("SelectAll3")->trigger();
    form->UpdateButtonStatus(true);
    Item("DeleteSelectedObjects1")->trigger();
    ASSERT_EQ(cncObjs_Items, 0) << "the board is deleted";
    form->UpdateButtonStatus(true);
    ASSERT_TRUE(Item("Undo1")->isEnabled());
    Item("Undo1")->trigger();
    WaitMultiThread();
    ASSERT_EQ(cncObjs_Items, 4) << "Undo brings it back";
    EXPECT_EQ(undoQuestions_, 1) << "Undo of a deletion asks first";
    // "Process Rubout" knows the rubout is pending and computes it.
    form->UpdateButtonStatus(true);
    auto* process = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonProcessRubout"));
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(process->isEnabled());
    EXPECT_FALSE(process->isChecked()) << "a pending rubout is not shown as current";
    process->click();
    WaitMultiThread();
    int contours = 0;
    for (int t = 0; t < 17; ++t)
        contours += Placement(2, 0)->Content->GetToolPathContours_Rubout(t);
    EXPECT_GT(contours, 0) << "Process Rubout computed the region";
    ASSERT_NO_FATAL_FAILURE(same("deleted and undone", box.Root() + "/undone"));

    // A second region, then a new project and Undo: the project comes back
    // as it was before the new project, both regions with it.
    ASSERT_NO_FATAL_FAILURE(DragRubout(10, 45, 30, 75));
    ASSERT_EQ(Placement(2, 0)->GetRuboutItems(), 2);
    Item("NewProject1")->trigger();
    ASSERT_EQ(cncObjs_Items, 0);
    form->UpdateButtonStatus(true);
    ASSERT_TRUE(Item("Undo1")->isEnabled());
    Item("Undo1")->trigger();
    WaitMultiThread();
    ASSERT_EQ(cncObjs_Items, 4);
    ASSERT_EQ(Placement(2, 0)->GetRuboutItems(), 2);
    const auto both = Export(box.Root() + "/both");
    int cleared = 0;
    const QRectF area = Cleared(both, "Top", cleared);
    ASSERT_GT(cleared, 10) << Names(both);
    EXPECT_LT(area.left(), before["Top"].left() - 0.1) << "the second region is cleared too";
    EXPECT_NEAR(area.right(), before["Top"].right(), 0.001);
}

// A region drawn on a board that is then made into a panel of two: the
// export clears it on both copies, each where it lies on its copy.
TEST_F(NewUserWindowTest, RuboutRegionOfABoardIsClearedOnEveryCopyOfItsPanel) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ZoomToBoard();
    ASSERT_NO_FATAL_FAILURE(DragRubout(55, 45, 80, 75));
    int cleared = 0;
    const QRectF one = Cleared(Export(box.Root() + "/one"), "Top", cleared);
    ASSERT_GT(cleared, 10);

    Item("SelectAll3")->trigger();
    ASSERT_NO_FATAL_FAILURE(meridal::test::Panelize(form, 2, 1));
    std::vector<double> xs; // inches
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i]->ObjectType == 5)
            xs.push_back(lpCNCObjs[i]->PosX / (DIS.DPI > 0 ? DIS.DPI : 1000.0));
    ASSERT_EQ(xs.size(), 2u);
    const double step = std::fabs(xs[1] - xs[0]);
    ASSERT_GT(step, 0.5);

    const auto files = Export(box.Root() + "/panel");
    int panelCleared = 0;
    const QRectF both = Cleared(files, "Top", panelCleared);
    ASSERT_GT(panelCleared, 2 * cleared - 4) << Names(files);
    EXPECT_NEAR(both.width(), step + one.width(), 0.002) << Text(both) << " / " << Text(one);
    EXPECT_NEAR(both.height(), one.height(), 0.002) << Text(both) << " / " << Text(one);
}

// A board whose outline file draws nothing (its CAD tool wrote only the
// format and units): File > Import Gerber/Drill places the other layers,
// says the outline is skipped, and the export writes their programs.
TEST_F(NewUserWindowTest, BoardWithAnEmptyOutlineImportsAndExportsItsOtherLayers) {
    const std::string outline = box.Root() + "/empty-outline.gko";
    {
        std::ofstream f(outline);
        f << "%FSLAX46Y46*%\n%MOMM*%\nG01*\nM02*\n";
    }
    static std::vector<std::string> boxes;
    boxes.clear();
    meridal::ObjectLoaderHooks().MessageBox = [](const char* text, const char* caption, uint32_t) {
        boxes.push_back(std::string(caption) + "|" + text);
        return 1;
    };
    answers_.push_back(
        {Example("tiny-top.gtl"), Example("tiny-bottom.gbl"), outline, Example("tiny.drl")});
    Item("ImportGerberDrillExporer1")->trigger();
    WaitMultiThread();
    EXPECT_EQ(cncObjs_Items, 3) << "the copper and the holes";
    EXPECT_EQ(Placement(5), nullptr) << "no outline";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("empty-outline.gko"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("the file draws nothing: the layer is skipped"), std::string::npos)
        << boxes[0];
    const auto files = Export(box.Root() + "/programs");
    for (const char* name : {"Insulation (Top)", "Insulation (Bottom)", "Drill"})
        EXPECT_FALSE(ProgramNamed(files, name).empty()) << name << ": " << Names(files);
}

// The board selected with the select tool, Edit > Panelization..., the
// number page with 3 x 3 and Apply: the painted desk shows nine boards, each
// copy's copper drawn inside its own rectangle.
TEST_F(NewUserWindowTest, PanelOfThreeByThreeShowsNineBoards) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    auto* arrow = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonArrow"));
    ASSERT_NE(arrow, nullptr);
    form->UpdateButtonStatus(true);
    if (!arrow->isChecked())
        arrow->click();
    const QPoint middle = DrawnOutline(Placement(5)).center();
    form->FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, middle.x(), middle.y());
    form->FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, middle.x(), middle.y());
    ASSERT_GT(CountSelectedObjects(), 0) << "the board is selected";
    ASSERT_NO_FATAL_FAILURE(meridal::test::Panelize(form, 3, 3));
    // Four layers a board; the panel's fiducial targets and holes come on top.
    ASSERT_GE(cncObjs_Items, 4 * 9);

    form->SetViewDeskPan();
    Flush();
    const QImage& img = form->fmPaint->Image;
    const QRgb copper = TColorToQColor(clLayer_Flash[0]).rgb();
    const QRgb hole = TColorToQColor(meridal::ColorByKey("Drill")).rgb();
    std::vector<QRect> boards;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i]->ObjectType == 5)
            boards.push_back(ScreenRect(lpCNCObjs[i]));
    ASSERT_EQ(boards.size(), 9u);
    int shown = 0;
    for (const QRect& r : boards) {
        ASSERT_TRUE(img.rect().contains(r)) << "the whole panel is in view";
        int copperPixels = 0, holePixels = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                copperPixels += img.pixel(x, y) == copper;
                holePixels += img.pixel(x, y) == hole;
            }
        shown += copperPixels > 0 && holePixels > 0;
    }
    EXPECT_EQ(shown, 9) << "every board of the panel is drawn";
}

// The holes a drill program drills, inches: where it plunges below the
// surface, each point once.
std::vector<QPointF> DrilledHoles(const fs::path& program) {
    std::vector<QPointF> holes;
    for (const Feed& f : Feeds(program)) {
        if (f.z >= 0 || std::hypot(f.x1 - f.x0, f.y1 - f.y0) > 1e-6)
            continue;
        const QPointF p(f.x1, f.y1);
        if (std::none_of(holes.begin(), holes.end(), [&](const QPointF& h) {
                return std::hypot(h.x() - p.x(), h.y() - p.y()) < 1e-4;
            }))
            holes.push_back(p);
    }
    return holes;
}

// How far the example board's outline lies beyond its outer holes on every
// side: it drills from (0.2, 0.2) to (1.0, 0.6) in a 1.2 x 0.8 in outline.
constexpr double kOutlineBeyondHoles = 0.2;

// The board's programs written once, then the board selected, Panelization
// with the dialog's defaults (marks and holes, distance 0.15, offsets 0.1),
// "Number of copies" or "PCB Panel", "Center panel" on and off, Apply: in
// the written drill program every fiducial hole lies outside the panel, on
// all four sides, by its offset (in a panel of a given size by at least
// that, the panel centred on the copies).
TEST_F(NewUserWindowTest, PanelFiducialHolesFrameTheCopiesInTheDrillProgram) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    // The board's own holes, as a pattern to find in every copy.
    std::vector<QPointF> pattern =
        DrilledHoles(ProgramNamed(Export(box.Root() + "/board"), "Drill"));
    ASSERT_EQ(pattern.size(), 6u);
    auto lowest = [](const std::vector<QPointF>& v) {
        return *std::min_element(v.begin(), v.end(), [](const QPointF& a, const QPointF& b) {
            return std::make_pair(a.x(), a.y()) < std::make_pair(b.x(), b.y());
        });
    };
    const QPointF origin = lowest(pattern);
    QRectF span;
    for (QPointF& p : pattern) {
        p -= origin;
        span |= QRectF(p, QSizeF(1e-9, 1e-9));
    }

    struct Case {
        const char* what;
        int nx, ny;
        bool panel, centre;
    } cases[] = {
        {"copies 2 x 2", 2, 2, false, true}, {"copies 2 x 2, not centred", 2, 2, false, false},
        {"copies 3 x 1", 3, 1, false, false}, {"copies 1 x 3", 1, 3, false, true},
        {"panel 2 x 2", 2, 2, true, true},    {"panel 1 x 3, not centred", 1, 3, true, false},
    };
    const double offset = 0.1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The select tool, then the board: the whole of it.
        auto* arrow = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonArrow"));
        ASSERT_NE(arrow, nullptr);
        form->UpdateButtonStatus(true);
        if (!arrow->isChecked())
            arrow->click();
        form->UpdateButtonStatus(true);
        Item("SelectAll3")->trigger();
        ASSERT_EQ(CountSelectedObjects(), 4);
        ASSERT_NO_FATAL_FAILURE(meridal::test::PanelizeWith(form, [&](TFormCloning* d) {
            EXPECT_TRUE(d->CheckBoxFiducialMarks->isChecked());
            EXPECT_TRUE(d->CheckBoxFiducialHoles->isChecked());
            EXPECT_EQ(d->EditDistanceX->text(), "0.1500");
            EXPECT_EQ(d->EditFiducialHoleOffsetX->text(), "0.1000");
            EXPECT_EQ(d->EditFiducialHoleOffsetY->text(), "0.1000");
            d->CheckBoxCenterPanel->setChecked(c.centre);
            d->CheckBoxCreateGroup->setChecked(false);
            if (c.panel) {
                // A panel just large enough for the grid and its border.
                d->PageControl->setCurrentWidget(d->TabSheetPanelMode);
                const double stepX = d->EditOffsetX->text().toDouble();
                const double stepY = d->EditOffsetY->text().toDouble();
                d->EditPanelSizeX->setText(QString::number(c.nx * stepX + 0.5 - 0.15 + 0.3));
                d->EditPanelSizeY->setText(QString::number(c.ny * stepY + 0.5 - 0.15 + 0.3));
            } else {
                d->PageControl->setCurrentWidget(d->TabSheetNumberMode);
                d->EditNx->setText(QString::number(c.nx));
                d->EditNy->setText(QString::number(c.ny));
            }
            // The board as the desk shows it, its bottom side too, however
            // the programs written before left that side.
            EXPECT_EQ(d->TntLabelInfoObjects->text().toStdString(),
                      "Selected object(s): 1.203 in x 0.803 in");
            const int n = c.nx * c.ny;
            EXPECT_EQ(d->TntLabelInfo1->text(),
                      QString::asprintf("%i x %i = %i (%i)", c.nx, c.ny, n, 4 * n));
        }));
        const auto files = Export(box.Root() + "/" + std::to_string(&c - cases));
        std::vector<QPointF> holes = DrilledHoles(ProgramNamed(files, "Drill"));
        // Each copy's holes where the pattern lies; what is left are the
        // fiducial holes.
        std::vector<bool> board(holes.size(), false);
        QRectF outline;
        int copies = 0;
        for (const QPointF& anchor : holes) {
            std::vector<size_t> found;
            for (const QPointF& p : pattern)
                for (size_t k = 0; k < holes.size(); ++k)
                    if (std::hypot(holes[k].x() - anchor.x() - p.x(),
                                   holes[k].y() - anchor.y() - p.y()) < 1e-3)
                        found.push_back(k);
            if (found.size() != pattern.size())
                continue;
            ++copies;
            for (size_t k : found)
                board[k] = true;
            outline |= span.translated(anchor).adjusted(-kOutlineBeyondHoles, -kOutlineBeyondHoles,
                                         kOutlineBeyondHoles, kOutlineBeyondHoles);
        }
        ASSERT_EQ(copies, c.nx * c.ny);
        std::vector<QPointF> fiducials;
        for (size_t k = 0; k < holes.size(); ++k)
            if (!board[k])
                fiducials.push_back(holes[k]);
        ASSERT_EQ(fiducials.size(), 6u);
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
        for (const QPointF& f : fiducials) {
            // Each lies beside the panel or at one of its corners, never over it.
            EXPECT_TRUE(f.x() < outline.left() - offset + 0.005 ||
                        f.x() > outline.right() + offset - 0.005)
                << f.x() << ", " << f.y() << " in " << Text(outline);
            minX = std::min(minX, f.x());
            maxX = std::max(maxX, f.x());
            minY = std::min(minY, f.y());
            maxY = std::max(maxY, f.y());
        }
        const std::string where = "fiducials " + std::to_string(minX) + ".." +
                                  std::to_string(maxX) + " x " + std::to_string(minY) + ".." +
                                  std::to_string(maxY) + ", panel " + Text(outline);
        if (!c.panel) {
            EXPECT_NEAR(minX, outline.left() - offset, 0.005) << where;
            EXPECT_NEAR(maxX, outline.right() + offset, 0.005) << where;
            EXPECT_NEAR(minY, outline.top() - offset, 0.005) << where;
            EXPECT_NEAR(maxY, outline.bottom() + offset, 0.005) << where;
        } else {
            EXPECT_LT(minX, outline.left() - offset + 0.005) << where;
            EXPECT_GT(maxX, outline.right() + offset - 0.005) << where;
            EXPECT_LT(minY, outline.top() - offset + 0.005) << where;
            EXPECT_GT(maxY, outline.bottom() + offset - 0.005) << where;
            EXPECT_NEAR(minX + maxX, outline.left() + outline.right(), 0.005) << where;
            EXPECT_NEAR(minY + maxY, outline.top() + outline.bottom(), 0.005) << where;
        }
        form->UpdateButtonStatus(true);
        Item("Undo1")->trigger();
        WaitMultiThread();
        ASSERT_EQ(cncObjs_Items, 4);
    }
}

// Setup left with Esc, in millimetres, leaves the imported, unsaved board on
// the desk and asks nothing.
TEST_F(NewUserWindowTest, SetupLeftWithEscapeKeepsTheUnsavedBoard) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ModeUnits = 1;
    const int32_t placements = cncObjs_Items;
    ASSERT_NE(ProjectChanged, 0) << "the import is unsaved work";
    QToolButton* setup = form->findChild<QToolButton*>("TntSpeedButtonSetup");
    ASSERT_NE(setup, nullptr);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(FormSetup, nullptr);
        seen = true;
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(FormSetup, &esc);
    });
    setup->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(cncObjs_Items, placements);
    EXPECT_NE(ProjectChanged, 0);
    EXPECT_TRUE(questions_.empty()) << questions_.front();
}

// What a side of the window shows on a small screen: each visible button's
// caption and size, and the left column's width.
struct SideShown {
    std::map<std::string, std::pair<std::string, QSize>> buttons;
    int column = 0;
};

SideShown Shown(TFormCNC* form) {
    SideShown side;
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(form) && !b->objectName().isEmpty())
            side.buttons[b->objectName().toStdString()] = {b->text().toStdString(), b->size()};
    if (auto* column = form->findChild<QWidget*>(QStringLiteral("ScrollBoxNC_L")))
        side.column = column->width();
    return side;
}

// Every button of the window stands inside it with a legible, whole caption;
// the two tool tables' summaries grow with their tables, so their buttons
// show what fits and their hints list every tool.
void CheckEveryCaptionWhole(TFormCNC* form, const char* side) {
    SCOPED_TRACE(side);
    EXPECT_EQ(meridal::test::ControlsOutside(form, form->rect()), std::vector<std::string>{});
    EXPECT_EQ(meridal::test::FieldsCuttingTheirText(form), std::vector<std::string>{});
    for (const std::string& b :
         meridal::test::ButtonsWithoutCaptionPixels(form, form->grab().toImage()))
        ADD_FAILURE() << "caption without text pixels: " << b;
    for (const std::string& b : meridal::test::CutCaptions(form)) {
        const bool table = b.rfind("TntSpeedButtonRuboutToolTable ", 0) == 0 ||
                           b.rfind("TntSpeedButtonDrillToolTable ", 0) == 0;
        if (!table)
            ADD_FAILURE() << "cut caption: " << b;
    }
    for (const char* table : {"TntSpeedButtonRuboutToolTable", "TntSpeedButtonDrillToolTable"}) {
        auto* b = form->findChild<QToolButton*>(QLatin1String(table));
        ASSERT_NE(b, nullptr) << table;
        EXPECT_TRUE(!b->isVisible() || !b->toolTip().isEmpty()) << table;
    }
}

// A new user's laptop: from the design side to the CNC side and back at
// 1366 x 768. The machine panel stands whole without scrolling, and the
// return gives back the design side as it was, every caption whole.
TEST_F(NewUserWindowTest, SmallScreenDesignSideCNCSideAndBackShowEveryCaptionWhole) {
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    meridal::SetFullScreenClientSize(meridal::test::kSmallScreen.width(),
                                     meridal::test::kSmallScreen.height() - 40);
    form->PanelPaint->setMinimumSize(0, 0);
    form->PanelPaint->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The window's least size follows the freed panel before it is resized.
    form->layout()->invalidate();
    QCoreApplication::processEvents();
    form->resize(meridal::test::kSmallScreenWindow);
    Flush();
    ASSERT_EQ(form->size(), meridal::test::kSmallScreenWindow);
    CheckEveryCaptionWhole(form, "design side");
    EXPECT_TRUE(meridal::test::SaveScreenshot(form, "design-side-1366x768"));
    const SideShown before = Shown(form);
    ASSERT_GT(before.column, 0);
    ASSERT_TRUE(before.buttons.count("TntSpeedButtonToolsATC"));

    // The CNC side, after the output dialog's Export.
    meridal::SetSettingInt(nullptr, "EnableModeCNC", 1);
    Export(box.Root() + "/programs");
    ASSERT_EQ(fModeNC, 1);
    Flush();
    ASSERT_EQ(form->size(), meridal::test::kSmallScreenWindow);
    CheckEveryCaptionWhole(form, "CNC side");
    TPanelNC* panel = meridal::GetPanelNC();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(meridal::test::ControlsScrolledAway(panel), std::vector<std::string>{})
        << "the machine panel, the spindle group among it, needs no scrolling";
    EXPECT_TRUE(form->PanelTools_L->isHidden()) << "the design side's tools make room";
    EXPECT_TRUE(meridal::test::SaveScreenshot(form, "cnc-side-1366x768"));

    // And back.
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 0);
    Flush();
    ASSERT_EQ(form->size(), meridal::test::kSmallScreenWindow);
    CheckEveryCaptionWhole(form, "design side again");
    EXPECT_TRUE(meridal::test::SaveScreenshot(form, "design-side-again-1366x768"));
    const SideShown after = Shown(form);
    EXPECT_EQ(after.column, before.column) << "the left column's width";
    for (const auto& [name, shown] : before.buttons) {
        auto it = after.buttons.find(name);
        if (it == after.buttons.end()) {
            ADD_FAILURE() << name << " is gone";
            continue;
        }
        EXPECT_EQ(it->second.first, shown.first) << name;
        EXPECT_EQ(it->second.second, shown.second) << name;
    }
}

// The export dialog's tool numbers against the program files of a board with
// insulation, drills, a cut and a rubout region on both copper sides; the
// user gives the cut tool T9. Every tool change that any file makes shows in
// a row with the number the file writes, a tool keeps one number in the top
// and the bottom files, and each row's tool is what the files name by its
// number.
TEST_F(NewUserWindowTest, ExportDialogShowsEveryToolNumberTheFilesWrite) {
    // What the drill table's and the layer modes' bindings change, put back
    // however the test ends.
    struct Restore {
        meridal::ModuleHooks module = meridal::GetModuleHooks();
        meridal::ProjectHooks project = meridal::GetProjectHooks();
        meridal::TOOL_INFO_HOOKS toolInfo = meridal::ToolInfoHooks();
        meridal::PROJECT_TOOL_HOOKS tools = meridal::ProjectToolHooks();
        meridal::LAYER_MODE_HOOKS modes = meridal::LayerModeHooks();
        ~Restore() {
            meridal::GetModuleHooks() = module;
            meridal::GetProjectHooks() = project;
            meridal::ToolInfoHooks() = toolInfo;
            meridal::ProjectToolHooks() = tools;
            meridal::LayerModeHooks() = modes;
        }
    } restore;
    // The drill rows follow the desk, and the rubout tools are project tools
    // while a placement holds a rubout region, as the program's start wires
    // them.
    meridal::InstallDrillTableBindings();
    meridal::InstallLayerModeBindings();
    ASSERT_NO_FATAL_FAILURE(ImportExample());
    ZoomToBoard();
    ASSERT_NO_FATAL_FAILURE(DragRubout(55, 45, 80, 75));
    ASSERT_EQ(Placement(2, 0)->GetRuboutItems(), 1);
    ASSERT_EQ(Placement(2, 1)->GetRuboutItems(), 1);

    // The number each row shows, the row selected in the list as the user
    // does, with its tool.
    struct Shown {
        uint32_t id;
        int number;
        MAIN_TOOL_TABLE_STRUCT tool;
    };
    std::vector<Shown> shown;
    const fs::path folder = box.Root() + "/programs";
    fs::create_directories(folder);
    std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", folder.string().c_str());
    QTimer::singleShot(0, [&shown] {
        TFormOutput* f = GetFormOutput();
        ASSERT_NE(f, nullptr) << "the output dialog";
        auto* list = f->findChild<QListWidget*>("ListBoxProjectTools");
        auto* number = f->findChild<QComboBox*>("ComboBoxToolID");
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().toUInt() == 0x20000) {
                list->setCurrentRow(row);
                QCoreApplication::processEvents();
                number->setCurrentIndex(9);
            }
        for (int row = 0; row < list->count(); ++row) {
            list->setCurrentRow(row);
            QCoreApplication::processEvents();
            const uint32_t id = list->item(row)->text().toUInt();
            MAIN_TOOL_TABLE_STRUCT tool{};
            int32_t slot = 0;
            ASSERT_TRUE(GetToolProperties(id, &tool, slot, nullptr));
            const QString text = number->currentText();
            ASSERT_TRUE(text.startsWith('T')) << text.toStdString();
            shown.push_back({id, text.mid(1).toInt(), tool});
        }
        f->findChild<QPushButton*>("TntSpeedButtonExport")->click();
    });
    form->UpdateButtonStatus(true);
    form->TntSpeedButtonCNCMachine->click();
    std::map<std::string, std::string> programs;
    for (const auto& e : fs::directory_iterator(folder))
        programs[e.path().filename().string()] = ReadText(e.path());
    int rubouts = 0, drills = 0;
    std::map<int, const Shown*> rowOf; // number -> the row showing it
    for (const Shown& s : shown) {
        rubouts += (s.id & 0xFFFF0000u) == 0x80000;
        drills += (s.id & 0xFFFF0000u) == 0x100000;
        if (s.id == 0x20000) {
            EXPECT_EQ(s.number, 9) << "the number the user gave the cut";
        }
        EXPECT_TRUE(rowOf.emplace(s.number, &s).second) << "T" << s.number << " shows on two rows";
    }
    ASSERT_GT(rubouts, 0) << "the rubout tools are project tools";
    ASSERT_EQ(drills, 2) << "the board's two hole sizes";

    // Every tool change of every file, the joined ones too: a row shows its
    // number, and that row's tool is the tool the line names (its diameter
    // opens the line's comment).
    std::map<const Shown*, std::set<std::string>> sidesOf;
    int lines = 0;
    for (const auto& [name, text] : programs)
        for (const auto& [t, comment] : meridal::test::ToolChangeLines(text)) {
            SCOPED_TRACE(name + ": T" + std::to_string(t) + " " + comment);
            ++lines;
            const auto row = rowOf.find(t);
            ASSERT_NE(row, rowOf.end()) << "no row shows the number";
            const size_t digits = comment.find_first_of("0123456789");
            ASSERT_NE(digits, std::string::npos) << "the line names no tool";
            const double diameter = std::atof(comment.c_str() + digits); // inches
            EXPECT_NEAR(diameter, row->second->tool.Diameter, 0.0006)
                << "the row T" << t << " is another tool";
            sidesOf[row->second].insert(name.find("Bottom") != std::string::npos ? "Bottom"
                                                                                 : "Top");
        }
    EXPECT_GT(lines, 10);
    // Every row's tool is in the files, except a rubout tool narrower than an
    // insulation tool (the wider insulation tool clears its part). The
    // insulation and rubout tools, the insulation tools merged into the
    // rubout tools among them, are in the top and the bottom files under one
    // number.
    double widest = 0; // inches
    for (const Shown& s : shown)
        if ((s.id & 0xFFFF0000u) == 0x10000)
            widest = std::max(widest, s.tool.Diameter);
    for (const Shown& s : shown) {
        const uint32_t group = s.id & 0xFFFF0000u;
        if (sidesOf[&s].empty()) {
            EXPECT_TRUE(group == 0x80000 && s.tool.Diameter < widest)
                << "no file uses T" << s.number;
        } else if (group == 0x10000 || group == 0x80000) {
            EXPECT_EQ(sidesOf[&s].size(), 2u) << "T" << s.number << " is on one side only";
        }
    }
}

} // namespace new_user_window_test
