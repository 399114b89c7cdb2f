// The main window's items and tool-bar buttons whose commands live in the
// libraries above it, offscreen: every one of them is registered in the
// command table or waits on one list for its command, and the registered ones
// do what their captions say. Captions hold no keys and are never cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QImage>
#include <QComboBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QPlainTextEdit>
#include <QToolButton>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "editing/DeskEditing.h"
#include "editing/DeskSelection.h"
#include "editing/PlacementPosition.h"
#include "foundation/ColorMap.h"
#include "geometry/ElementStream.h"
#include "geometry/LayerDraw.h"
#include "importers/ui/ImportersInstall.h"
#include "mainwindow/entry/window/PrinterBindings.h"
#include "mainwindow/entry/window/ExportBindings.h"
#include "mainwindow/entry/window/TextInsertWindow.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskMouse.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "desk/ViewModes.h"
#include "mainwindow/entry/ForcedInsulationBindings.h"
#include "mainwindow/entry/window/EditorBindings.h"
#include "mainwindow/entry/window/RuboutWindow.h"
#include "mainwindow/entry/window/ContourWindow.h"
#include "mainwindow/entry/window/RegionWindow.h"
#include "mainwindow/entry/window/TabWindow.h"
#include "mainwindow/entry/window/HoleWindow.h"
#include "machine/ui/MdLinkWindow.h"
#include "mainwindow/entry/window/MdLinkWindowBindings.h"
#include "mainwindow/entry/StatusBindings.h"
#include "appcore/StatusInfo.h"
#include "geometry/InsulationSettings.h"
#include "mainwindow/FormLogo.h"
#include "mainwindow/Program.h"
#include "settings/SetupConsole.h"
#include "mainwindow/entry/DeskBindings.h"
#include "mainwindow/entry/LayerModeBindings.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/NoticeBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/SetupBindings.h"
#include "mainwindow/entry/window/MachineDialogBindings.h"
#include "mainwindow/entry/window/ObjectWindow.h"
#include "mainwindow/entry/window/PanelWindow.h"
#include "mainwindow/entry/window/CoordsWindow.h"
#include "mainwindow/entry/window/PrintBindings.h"
#include "output/PrintPages.h"
#include "output/ui/FormPrn.h"
#include "settings/MachineSettings.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "project/Undo.h"
#include "mainwindow/entry/window/ToolSetupWindow.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/project/ContentFixture.h"
#include "tooltables/JobSwitches.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutCommands.h"
#include "tooltables/ProjectTools.h"

namespace menu_commands_test {

namespace {

using namespace meridal;

// The items whose command does nothing in this program, with the reason:
// the window never lets them be chosen.
const std::map<std::string, std::string>& DoNothingItems() {
    static const std::map<std::string, std::string> items = {
        {"MaterialArea1", "always hidden"},
        {"CutoutsHistorySetup1", "its menu is always hidden: no history of cut-outs is kept"},
        {"ClearHistoryofCutouts1", "its menu is always hidden: no history of cut-outs is kept"},
        {"MenuItemVideoMode", "always disabled: no camera"},
        {"ToolTestAtCameraPosition1", "always disabled: no camera, no tool test program"},
    };
    return items;
}

std::string ExampleFile(const char* name) {
    return std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/" + name;
}

// Every action of a menu and its submenus.
void CollectActions(QMenu* menu, std::vector<QAction*>& out) {
    for (QAction* a : menu->actions()) {
        out.push_back(a);
        if (a->menu())
            CollectActions(a->menu(), out);
    }
}

class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettingsRows();
        GetModuleHooks() = {};
        GetUiStateProvider() = {};
        ResetHandOver();
        Idle_Loop_Counter = 0;
        fModeNC = 0;
        savedJobs_ = ContentJobHooks();
        savedLoader_ = ObjectLoaderHooks();
        savedCommands_ = GetProjectCommandHooks();
        savedImports_ = GetImportCommandHooks();
        savedEdit_ = DeskEditHooks();
        InstallUiStateBindings();
        // As the program entry reads the job switches.
        GetUiStateProvider().readers.push_back(
            [](UI_STATE& s, const UI_QUERY&) { s.ProcessFullRubout = fProcessFullRubout; });
        InstallMenuCommandBindings();
        InstallToolSetupWindow();
        InstallLayerModeBindings();
        InstallNoticeBindings();
        InstallSetupBindings();
        InstallImporters();
        // The access rule is tested with its folders injected; a window test
        // never installs it into the real system.
        GetModuleHooks().installDrivers = {};
        InstallMachineDialogBindings();
        InstallObjectWindow();
        InstallPanelWindow();
        InstallCoordsWindow();
        form = new TFormCNC;
        // After the window is built, so that no spool watcher starts here
        // and no controller link is opened.
        InstallPrinterBindings();
        savedIdentity_ = GetIdentityWindowHooks();
        savedSysInfo_ = GetSysInfoHooks();
        savedProgram_ = GetProgramHooks();
        InstallMdLinkWindow();
        InstallMdLinkWindowBindings();
        InstallEditorBindings();
        InstallForcedInsulationBindings();
        InstallRuboutWindow();
        InstallContourWindow();
        InstallRegionWindow();
        InstallTabWindow();
        InstallHoleWindow();
        InstallExportBindings();
        InstallPrintBindings();
        InstallTextInsertWindow();
        form->PanelPaint->setFixedSize(800, 600);
        form->resize(1600, 1000);
        form->show();
        form->layout()->activate();
        QCoreApplication::processEvents();
        InstallToolPathJobs();
        InstallBoardEditing();
        InstallDeskSelectionHooks();
        InstallDeskEditing();
        ObjectLoaderHooks().WaitWorkers = [] { WaitMultiThread(); };
        DeskEditHooks().MessageBoxNC = [this](const std::string& text, const std::string& caption,
                                              uint32_t) {
            questions.push_back(caption + "|" + text);
            return answer;
        };
        test::SetInsulationTools({8, 16});
        GTS.CutToolMil = GTS.CutToolPx = 62.5;
        MaxThreadsMT = 4;
        InstallCNCObjs();
        Install_Undo();
        InstallDeskBindings();
        fUndoAsk = true;
        fShowOrigin = 0;
    }
    void TearDown() override {
        UnInstall_Undo();
        UnInstallCNCObjs();
        DeskPlacementHooks() = {};
        LayerDrawHooks() = {};
        delete form;
        fShowOrigin = 0;
        fModeNC = 0;
        ContentJobHooks() = savedJobs_;
        ObjectLoaderHooks() = savedLoader_;
        GetProjectCommandHooks() = savedCommands_;
        GetImportCommandHooks() = savedImports_;
        DeskEditHooks() = savedEdit_;
        GetIdentityWindowHooks() = savedIdentity_;
        GetSysInfoHooks() = savedSysInfo_;
        GetProgramHooks() = savedProgram_;
        GetUiStateProvider() = {};
        GetModuleHooks() = {};
        // The production installers above filled these tables too; tests of
        // other suites in this process start from empty ones.
        MainCommandsHooks() = {};
        RuboutCommandHooks() = {};
        ProjectToolHooks() = {};
        ResetSettingsRows();
    }

    QAction* Item(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    QMenu* Menu(const char* name) { return form->findChild<QMenu*>(QString::fromLatin1(name)); }
    // Opens the menu as the user would: its items are prepared first.
    void Open(const char* menu) {
        QMenu* m = Menu(menu);
        ASSERT_NE(m, nullptr) << menu;
        emit m->aboutToShow();
    }

    // The file chooser answers with these files and records what it was asked.
    void ChooserAnswers(std::vector<std::string> files) {
        GetProjectCommandHooks().chooser = [this, files](const FileChooserRequest& r,
                                                         std::vector<std::string>& out) {
            asked.push_back(r.title);
            out = files;
            return !files.empty();
        };
    }
    // The example board's top copper and drill file through File > Import Gerber/Drill.
    void ImportExampleThroughTheMenu() {
        ChooserAnswers({ExampleFile("tiny-top.gtl"), ExampleFile("tiny.drl")});
        Item("ImportGerberDrill1")->trigger();
        WaitMultiThread();
    }
    std::vector<std::pair<double, double>> Positions() const {
        std::vector<std::pair<double, double>> p;
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            p.emplace_back(lpCNCObjs[i]->PosX, lpCNCObjs[i]->PosY);
        return p;
    }
    // Pixels of the surface in the origin mark's colour.
    int OriginPixels() {
        TFormPaint* s = form->fmPaint;
        s->Invalidate();
        s->UpdateWindow();
        const QRgb gold = TColorToQColor(0x00D7FF).rgb();
        int n = 0;
        for (int y = 0; y < s->Image.height(); ++y)
            for (int x = 0; x < s->Image.width(); ++x)
                n += s->Image.pixel(x, y) == gold;
        return n;
    }

    test::FilesSandbox box;
    TFormCNC* form = nullptr;
    std::vector<std::string> asked;
    std::vector<std::string> questions;
    int answer = 7; // No
    CONTENT_JOB_HOOKS savedJobs_;
    OBJECT_LOADER_HOOKS savedLoader_;
    ProjectCommandHooks savedCommands_;
    ImportCommandHooks savedImports_;
    DESK_EDIT_HOOKS savedEdit_;
    IDENTITY_WINDOW_HOOKS savedIdentity_;
    SysInfoHooks savedSysInfo_;
    ProgramHooks savedProgram_;
};

TEST_F(MenuCommandsTest, EveryItemAndButtonIsRegisteredOrDoesNothing) {
    const QStringList& routed = form->MenuCommandNames;
    ASSERT_GT(routed.size(), 100);
    std::set<std::string> seen;
    for (const QString& q : routed) {
        const std::string name = q.toStdString();
        EXPECT_TRUE(seen.insert(name).second) << name << " is routed twice";
        const bool registered = IsMenuCommandRegistered(name);
        const bool nothing = DoNothingItems().count(name) != 0;
        EXPECT_TRUE(registered || nothing) << name << ": no command";
        EXPECT_FALSE(registered && nothing) << name << " does something now: take it off the list";
        // Each is a real item or button of the window.
        const bool exists = form->findChild<QAction*>(q) || form->findChild<QToolButton*>(q);
        EXPECT_TRUE(exists) << name;
    }
    for (const auto& [name, reason] : DoNothingItems())
        EXPECT_TRUE(seen.count(name)) << name << " (" << reason << ") is no item of the window";

    // What this build registers, each reached by an item or button.
    for (const char* name :
         {"Undo1", "Undo2", "Undo3", "Redo1", "Redo2", "Redo3", "ImportGerberDrill1", "ShowOrigin1",
          "MouseMeasure1", "MouseInfoMode1", "EmStop1", "ToolChange1", "ChasemouseSpindlemode1",
          "ScrollinView1", "TntSpeedButtonFullRubout", "TntSpeedButtonImportDXF",
          "TntSpeedButtonImportCAM350", "ImportOBD1", "TntSpeedButtonDrawRawGerberView"}) {
        EXPECT_TRUE(IsMenuCommandRegistered(name)) << name;
        EXPECT_TRUE(routed.contains(QString::fromLatin1(name))) << name;
    }
    // The options item runs its button, which runs the command.
    EXPECT_TRUE(IsMenuCommandRegistered("FullRubout1"));

    // The window keeps them out of reach; chosen all the same, they do
    // nothing, however often.
    const int32_t before = cncObjs_Items;
    form->UpdateButtonStatus(true);
    form->On_WM_INITMENU(); // the main menu opens
    form->TntPopupMenuCNC2Popup();
    for (const auto& [name, reason] : DoNothingItems()) {
        const QString q = QString::fromStdString(name);
        QAction* a = form->findChild<QAction*>(q);
        ASSERT_NE(a, nullptr) << name;
        // Out of reach: the item itself, or the submenu holding it.
        bool reachable = a->isEnabled() && a->isVisible();
        for (QObject* o : a->associatedObjects())
            if (auto* m = qobject_cast<QMenu*>(o); m && !m->menuAction()->isVisible())
                reachable = false;
        EXPECT_FALSE(reachable) << name << ": " << reason;
        a->setEnabled(true);
        a->trigger();
        a->trigger();
    }
    EXPECT_EQ(cncObjs_Items, before);
    EXPECT_FALSE(RunMenuCommand("NoSuchItem1"));
}

TEST_F(MenuCommandsTest, ImportGerberDrillOpensTheImport) {
    // Cancelled: asked once, nothing changes.
    ChooserAnswers({});
    Item("ImportGerberDrill1")->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Import Gerber & Drill");
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(dwUndoCount, 0);

    asked.clear();
    ImportExampleThroughTheMenu();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_GE(cncObjs_Items, 2) << "the copper and the drill file";
    ASSERT_EQ(dwUndoCount, 1);
    EXPECT_EQ(lpUndoRecords[0]->Type, 2);
    form->UpdateButtonStatus(true);
    Open("Edit1");
    EXPECT_EQ(Item("Undo1")->text(), "Undo [1] -> Import");

    // The DXF and CAM350 dialogs have window tests of their own; left out,
    // the buttons still choose a file and reject it.
    GetImportCommandHooks().dxfDialog = nullptr;
    GetImportCommandHooks().cam350Dialog = nullptr;
    for (const char* button : {"TntSpeedButtonImportDXF", "TntSpeedButtonImportCAM350"}) {
        asked.clear();
        ChooserAnswers({ExampleFile("tiny-top.gtl")});
        auto* b = form->findChild<QToolButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isEnabled()) << button;
        const int32_t placements = cncObjs_Items;
        b->click();
        EXPECT_EQ(asked.size(), 1u) << button;
        EXPECT_EQ(cncObjs_Items, placements) << button;
        EXPECT_EQ(dwUndoCount, 1) << button;
    }
    EXPECT_EQ(asked.back(), "Open CAM350 file");
}

// The box of each tool-path contour of a pass, layer pixels.
struct ContourBox {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    double Width() const { return x1 - x0; }
    bool Holds(const ContourBox& o) const {
        return x0 < o.x0 && y0 < o.y0 && x1 > o.x1 && y1 > o.y1;
    }
};
std::vector<ContourBox> ContourBoxes(CNCVector* v) {
    std::vector<ContourBox> out;
    for (const auto& points : test::ContourPointsEach(v)) {
        ContourBox b;
        for (const test::ElementPoint& p : points) {
            b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y);
            b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
        }
        if (b.x0 <= b.x1)
            out.push_back(b);
    }
    return out;
}

// A clear region after two dark regions, imported through File > Import
// Gerber/Drill and isolated: the isolation runs round the outside of the
// one-inch square, whose copper holds the clear square as a hole, and not
// round the clear square alone.
TEST_F(MenuCommandsTest, ImportedClearRegionIsIsolatedRoundTheWholeSquare) {
    // Named as a top copper layer, which the import takes by its name.
    const std::string top = box.Root() + "/clear-region.gtl";
    std::filesystem::copy_file(std::string(TEST_DATA_ROOT) +
                                   "/gerber/reader-cases/clear-region-after-two-dark-regions.gbr",
                               top);
    ChooserAnswers({top});
    Item("ImportGerberDrill1")->trigger();
    WaitMultiThread();
    ASSERT_EQ(cncObjs_Items, 1);
    CNCObject* c = lpCNCObjs[0]->Obj;
    ASSERT_NE(c, nullptr);
    std::vector<ContourBox> boxes;
    for (CNCVector* v : {c->Vector2, c->Vector3[0]})
        for (const ContourBox& b : ContourBoxes(v))
            boxes.push_back(b);
    ASSERT_FALSE(boxes.empty()) << "the import isolates the layer";
    std::sort(boxes.begin(), boxes.end(),
              [](const ContourBox& a, const ContourBox& b) { return a.Width() > b.Width(); });
    // Widest: round the 1.0 in square; then round the 0.5 in square; one
    // runs inside the 0.2 in clear square (less the tool), within the widest.
    ASSERT_GE(boxes.size(), 3u);
    const ContourBox& outer = boxes.front();
    EXPECT_NEAR(outer.Width() / boxes[1].Width(), 2.0, 0.1);
    const auto hole = std::find_if(boxes.begin() + 2, boxes.end(), [&outer](const ContourBox& b) {
        const double share = b.Width() / outer.Width();
        return share > 0.14 && share < 0.22;
    });
    ASSERT_NE(hole, boxes.end()) << "a contour round the clear square";
    EXPECT_TRUE(outer.Holds(*hole)) << "the clear square lies inside the isolated copper";
}

TEST_F(MenuCommandsTest, EditUndoUndoesAMoveAndRedoMovesAgain) {
    ImportExampleThroughTheMenu();
    ASSERT_GT(cncObjs_Items, 0);
    const auto placed = Positions();
    // A drag stores its record, then moves.
    SelectAllObjects(false);
    ASSERT_TRUE(Undo_Store(1, false));
    ASSERT_TRUE(MoveSelectedObjects(0.5, 0.25));
    const auto moved = Positions();
    ASSERT_NE(moved, placed);

    form->UpdateButtonStatus(true);
    Open("Edit1");
    QAction* undo = Item("Undo1");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), "Undo [2] -> Move");
    undo->trigger();
    EXPECT_EQ(Positions(), placed);
    EXPECT_TRUE(questions.empty()) << "a move is undone without asking";

    form->UpdateButtonStatus(true);
    Open("Edit1");
    QAction* redo = Item("Redo1");
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), "Redo [1] -> Undo Move");
    redo->trigger();
    EXPECT_EQ(Positions(), moved);
    // The object menu's twin undoes as well.
    Item("Undo2")->trigger();
    EXPECT_EQ(Positions(), placed);

    // The import is a special undo: asked first, as from the keys; No keeps it.
    const int32_t placements = cncObjs_Items;
    Item("Undo1")->trigger();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].substr(0, questions[0].find('|')), "Meridal -> Undo!");
    EXPECT_NE(questions[0].find("Import"), std::string::npos) << questions[0];
    EXPECT_EQ(cncObjs_Items, placements);
    answer = 6; // Yes
    Item("Undo1")->trigger();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(cncObjs_Items, 0) << "the imported placements are gone";
}

TEST_F(MenuCommandsTest, ShowOriginDrawsTheOriginMark) {
    ImportExampleThroughTheMenu();
    ASSERT_GT(cncObjs_Items, 0);
    form->SetViewDeskPan();
    EXPECT_EQ(OriginPixels(), 0);
    Item("ShowOrigin1")->trigger();
    EXPECT_EQ(fShowOrigin, 1);
    EXPECT_GT(OriginPixels(), 0);
    Open("View1");
    EXPECT_TRUE(Item("ShowOrigin1")->isChecked());
    Item("ShowOrigin1")->trigger();
    EXPECT_EQ(OriginPixels(), 0);
    Open("View1");
    EXPECT_FALSE(Item("ShowOrigin1")->isChecked());
}

TEST_F(MenuCommandsTest, MeasureAndMouseInfoStartAndEndTheirModes) {
    Item("MouseMeasure1")->trigger();
    EXPECT_EQ(form->Mouse.fMouseMeasurementMode, 2);
    Open("View1");
    EXPECT_TRUE(Item("MouseMeasure1")->isChecked());
    EXPECT_FALSE(Item("MouseInfoMode1")->isChecked());
    Item("MouseInfoMode1")->trigger();
    EXPECT_EQ(form->Mouse.fMouseMeasurementMode, 3);
    Open("View1");
    EXPECT_FALSE(Item("MouseMeasure1")->isChecked());
    EXPECT_TRUE(Item("MouseInfoMode1")->isChecked());
    Item("MouseInfoMode1")->trigger();
    EXPECT_EQ(form->Mouse.fMouseMeasurementMode, 0);
    Item("MouseMeasure1")->trigger();
    Item("MouseMeasure1")->trigger();
    EXPECT_EQ(form->Mouse.fMouseMeasurementMode, 0);
}

TEST_F(MenuCommandsTest, FullRuboutButtonAndOptionsItemSwitchIt) {
    const bool was = fProcessFullRubout;
    auto* button = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonFullRubout"));
    ASSERT_NE(button, nullptr);
    form->UpdateButtonStatus(true);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(fProcessFullRubout, !was);
    EXPECT_EQ(button->isChecked(), !was);
    Item("FullRubout1")->trigger();
    EXPECT_EQ(fProcessFullRubout, was);
    EXPECT_EQ(button->isChecked(), was);
    // In CNC mode the switch stays.
    fModeNC = 1;
    RunMenuCommand("FullRubout1");
    EXPECT_EQ(fProcessFullRubout, was);
    fModeNC = 0;
}

TEST_F(MenuCommandsTest, CaptionsHoldNoKeysAndButtonCaptionsFit) {
    // Undo records give the undo items their longest captions.
    ImportExampleThroughTheMenu();
    SelectAllObjects(false);
    Undo_Store(1, false);
    MoveSelectedObjects(0.1, 0);
    Item("Undo1")->trigger();
    form->UpdateButtonStatus(true);
    std::vector<QAction*> actions;
    for (QAction* top : form->menuBar()->actions())
        if (top->menu()) {
            emit top->menu()->aboutToShow();
            CollectActions(top->menu(), actions);
        }
    for (QMenu* popup :
         {form->TntPopupMenuObjects, form->TntPopupMenuCNC2, form->TntPopupMenuOptions}) {
        emit popup->aboutToShow();
        CollectActions(popup, actions);
    }
    ASSERT_GT(actions.size(), 150u);
    const QRegularExpression keys(QStringLiteral("(Ctrl|Shift|Alt)\\s*\\+|\\t|\\(F\\d+\\)"),
                                  QRegularExpression::CaseInsensitiveOption);
    for (const QAction* a : actions)
        EXPECT_FALSE(keys.match(a->text()).hasMatch())
            << a->objectName().toStdString() << ": " << a->text().toStdString();
    // The keys are the items' own, shown by the menus.
    EXPECT_EQ(Item("Undo1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(Item("Redo1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    EXPECT_EQ(Item("Undo2")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(Item("MouseInfoMode1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F1")));
    EXPECT_EQ(Item("MouseMeasure1")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F2")));
    EXPECT_TRUE(Item("Redo1")->text().startsWith("Redo [1] -> Undo Move"));

    // Every caption shown on a tool button fits inside it.
    form->layout()->activate();
    QCoreApplication::processEvents();
    int checked = 0;
    for (QToolButton* b : form->findChildren<QToolButton*>()) {
        if (!b->isVisible() || b->text().isEmpty())
            continue;
        if (!b->icon().isNull() && b->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue; // the caption is its tool tip
        if (b->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            continue; // a job tool's: it paints what fits of its caption
        const int text = b->fontMetrics().horizontalAdvance(b->text());
        EXPECT_LT(text, b->width()) << b->objectName().toStdString();
        EXPECT_LE(b->sizeHint().width(), b->width())
            << b->objectName().toStdString() << " \"" << b->text().toStdString() << "\"";
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

// Two 10 mil traces 6 mil apart, closer than the 8 mil insulation tool can
// pass: the design-rule button computes the check, and the window counts
// the gap in the memo and in the status bar; switched off, no count.
TEST_F(MenuCommandsTest, TheDesignRuleButtonCountsAGapNarrowerThanTheTool) {
    InstallStatusBindings();
    const bool savedProblems = fCalcProblems;
    fCalcProblems = false;
    const std::string traces = box.Root() + "/close.gtl";
    test::FilesSandbox::Write(traces, "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\n"
                                      "X10000Y10000D02*\nX12000Y10000D01*\n"
                                      "X10000Y10160D02*\nX12000Y10160D01*\nM02*\n");
    ChooserAnswers({traces});
    Item("ImportGerberDrill1")->trigger();
    WaitMultiThread();
    ASSERT_EQ(cncObjs_Items, 1);

    auto* drc = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonProblemDetector"));
    ASSERT_NE(drc, nullptr);
    EXPECT_EQ(drc->toolTip(),
              QStringLiteral("Enable/Disable  Automatic detection of Design Rules Violation "));
    auto* forced = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonForcedInsulation"));
    ASSERT_NE(forced, nullptr);
    EXPECT_EQ(forced->toolTip(), QStringLiteral("Enable/Disable Forced Insulation"));
    drc->setEnabled(true);
    drc->click();
    WaitMultiThread();
    EXPECT_TRUE(fCalcProblems);
    EXPECT_TRUE(drc->isChecked());
    EXPECT_EQ(ContourWarnings().NumberConflictContours, 1);
    const QString memo = form->MemoInfo->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("warnings: 1"))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("total warnings: 1"))) << memo.toStdString();

    drc->click();
    EXPECT_FALSE(fCalcProblems);
    EXPECT_EQ(ContourWarnings().NumberConflictContours, -1); // "no info"
    EXPECT_FALSE(form->MemoInfo->toPlainText().contains(QStringLiteral("warnings")));
    fCalcProblems = savedProblems;
}

} // namespace

} // namespace menu_commands_test

namespace menu_commands_test {
namespace {

using namespace meridal;

// One PDF printer writing into the sandbox.
class PdfPrinter final : public PrinterProvider {
public:
    explicit PdfPrinter(std::string path) : path_(std::move(path)) {}
    std::vector<std::unique_ptr<PrintDevice>> Printers(int32_t& def) override {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(QString::fromStdString(path_));
        p->setPageSize(QPageSize(QPageSize::Letter));
        std::vector<std::unique_ptr<PrintDevice>> out;
        out.push_back(std::make_unique<QPrinterDevice>(std::move(p), "PDF"));
        def = 0;
        return out;
    }

private:
    std::string path_;
};

TEST_F(MenuCommandsTest, FilePrintPreviewsAndPrintsTheBoardAtScale) {
    ImportExampleThroughTheMenu();
    ASSERT_GE(cncObjs_Items, 1);
    const std::string pdf = box.Root() + "/board.pdf";
    SetPrinterProvider(std::make_unique<PdfPrinter>(pdf));
    ResetPrintPages();
    PrintScaleX = PrintScaleY = 100;
    std::vector<std::string> tabs;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        TFormPrn* preview = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<TFormPrn*>(w); f && f->isVisible())
                preview = f;
        ASSERT_NE(preview, nullptr);
        for (int i = 0; i < preview->TntTabControlPages->count(); ++i)
            tabs.push_back(preview->TntTabControlPages->tabText(i).toStdString());
        preview->TntSpeedButtonPrintAll->click();
        if (preview->isVisible())
            preview->reject();
    });
    timer.start(0);
    Open("File1");
    QAction* print = Item("Print1");
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->isEnabled());
    print->trigger();
    EXPECT_EQ(tabs, std::vector<std::string>{"Page 1 - Top Layer"});
    // The pages live only while the preview is open.
    for (const PRINT_PAGE_STRUCT& p : GerberPrintPages)
        EXPECT_FALSE(p.metafile);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // The middle 1,000 x 1,000 pixels of the Letter page at 600 dpi: the
    // board's copper spans 0.875 x 0.565 in (pads and the rectangle included).
    const std::string stem = box.Root() + "/page";
    const std::string cmd =
        "pdftoppm -r 600 -x 2050 -y 2800 -W 1000 -H 1000 -gray -png '" + pdf + "' '" + stem + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    QImage page(QString::fromStdString(stem + "-1.png"));
    ASSERT_FALSE(page.isNull());
    int x0 = page.width(), y0 = page.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    EXPECT_NEAR(x1 - x0 + 1, 0.875 * 600, 2);
    EXPECT_NEAR(y1 - y0 + 1, 0.565 * 600, 2);
    EXPECT_FALSE(std::filesystem::exists(stem + "-2.png"));
    SetPrinterProvider(nullptr);
    ResetPrintPages();
}

// Without any printer of the system, File > Print... still opens the preview
// with the PDF file as its printer, and "Print all pages" writes the file the
// user names; a cancelled file question writes nothing.
TEST_F(MenuCommandsTest, FilePrintWritesAPdfFileWithoutASystemPrinter) {
    ImportExampleThroughTheMenu();
    ASSERT_GE(cncObjs_Items, 1);
    SetPrinterProvider(nullptr); // the system's printers
    ResetPrintPages();
    PrintScaleX = PrintScaleY = 100;
    const std::string pdf = box.Root() + "/printed.pdf";
    const bool systemPrinters = !QPrinterInfo::availablePrinters().isEmpty();
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "file question cancelled" : "file named");
        ChooserAnswers(cancel ? std::vector<std::string>{} : std::vector<std::string>{pdf});
        asked.clear();
        std::vector<std::string> printers;
        std::string selected;
        bool printEnabled = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            TFormPrn* preview = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = dynamic_cast<TFormPrn*>(w); f && f->isVisible())
                    preview = f;
            ASSERT_NE(preview, nullptr) << "the preview opens";
            for (int i = 0; i < preview->ComboBoxPrinter->count(); ++i)
                printers.push_back(preview->ComboBoxPrinter->itemText(i).toStdString());
            // As the user picks it (it is the only choice without a printer).
            preview->ComboBoxPrinter->setCurrentText(PdfFilePrintDevice::kName);
            selected = preview->ComboBoxPrinter->currentText().toStdString();
            printEnabled = preview->TntSpeedButtonPrintAll->isEnabled();
            preview->TntSpeedButtonPrintAll->click();
            if (preview->isVisible())
                preview->reject();
        });
        timer.start(0);
        Open("File1");
        QAction* print = Item("Print1");
        ASSERT_NE(print, nullptr);
        ASSERT_TRUE(print->isEnabled());
        print->trigger();
        ASSERT_FALSE(printers.empty());
        EXPECT_EQ(printers.back(), PdfFilePrintDevice::kName);
        if (!systemPrinters) {
            EXPECT_EQ(printers.size(), 1u);
        }
        EXPECT_EQ(selected, PdfFilePrintDevice::kName);
        EXPECT_TRUE(printEnabled);
        ASSERT_EQ(asked.size(), 1u) << "the file is asked for once";
        EXPECT_EQ(std::filesystem::exists(pdf), !cancel);
    }
    std::ifstream in(pdf, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
    SetPrinterProvider(nullptr);
    ResetPrintPages();
}

} // namespace
} // namespace menu_commands_test
