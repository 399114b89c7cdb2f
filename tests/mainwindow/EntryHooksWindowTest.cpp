// What the program entry's hooks bring to the running window, reached through
// the window's own controls: the object menu on an unselected board, the
// panel's fiducial holes in the drill program, the tool captions after a
// language switch, the output dialog's project tools and project name, a
// board drawn as soon as its calculation ends, an import's calculation that
// keeps the window alive and stops on the progress window's Stop, the
// component filter from the object tree, the undo guard of CNC mode, New
// Project's clean-up and what leaving CNC mode frees.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editing/Cloning.h"
#include "editing/DeskSelection.h"
#include "editing/ObjectCommands.h"
#include "editing/PlacementPosition.h"
#include "editing/SurfaceTrans.h"
#include "editing/ui/FormCloning.h"
#include "editing/ui/ObjectTreeView.h"
#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "foundation/Utils.h"
#include "foundation/ui/FormProcess.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gerber/ExcellonDefaults.h"
#include "geometry/PolyEngine.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/Simulator.h"
#include "machine/ui/MachineWindow.h"
#include "mainwindow/entry/window/MachineWindowBindings.h"
#include "mainwindow/ComputeWindow.h"
#include "mainwindow/FormPaint.h"
#include "mainwindow/ProjectMenu.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/CNCViewBindings.h"
#include "mainwindow/entry/ForcedInsulationBindings.h"
#include "mainwindow/entry/LayerModeBindings.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/PickAndPlaceBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/CoordsWindow.h"
#include "mainwindow/entry/window/ModuleLifeWindow.h"
#include "mainwindow/entry/window/ObjectWindow.h"
#include "mainwindow/entry/window/PanelWindow.h"
#include "mainwindow/entry/window/SetupBindings.h"
#include "mainwindow/entry/window/ToolSetupWindow.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "odb/FormFilterPNP.h"
#include "output/OutputSettings.h"
#include "output/ui/FormOutput.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/ImportCommands.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"
#include "tests/editing_ui/DeskFixture.h"
#include "tests/project/ContentFixture.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "toolpaths/ForcedInsulation.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/LayerModes.h"
#include "toolpaths/MainCommands.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ToolTypes.h"

namespace entry_hooks_window_test {

using namespace meridal;

std::string Example(const char* name) {
    return std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/" + name;
}

// Tools and holes of the hole programs the desk makes now.
std::pair<int, int> DrillProgramToolsAndHoles() {
    GetDrillToolTable();
    EXPECT_TRUE(GenerateGCode());
    int tools = 0, holes = 0;
    for (const DRILL_PROGRAM_STATS& st : LastGenerationStats().holes) {
        tools += st.tools;
        holes += st.holes;
    }
    return {tools, holes};
}

// Holds the calculation of every content but the first one to start, until
// the first is drawn after its calculation ended; records what was seen. The
// job bodies are plain functions, so the state is the file's.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool armed = false;
    const CNCObject* first = nullptr;
    const CNCObject* second = nullptr;
    bool drawnBeforeSecondEnded = false;
    bool released = false;
    bool timedOut = false;
    ContentJobBody bodies[kUsedJobSlots] = {};
};
Gate gate;

template <int N> void GatedBody(CNCObject* content, int argument) {
    {
        std::unique_lock lock(gate.m);
        if (gate.armed && !gate.first)
            gate.first = content;
        if (gate.armed && content != gate.first) {
            gate.second = content;
            // A hang guard only: the first board's drawing ends the wait.
            if (!gate.cv.wait_for(lock, std::chrono::minutes(1), [] { return gate.released; }))
                gate.timedOut = true;
        }
    }
    if (gate.bodies[N])
        gate.bodies[N](content, argument);
}

template <int... N> void GateBodies(std::integer_sequence<int, N...>) {
    auto& jobs = ContentJobHooks();
    ((gate.bodies[N] = jobs.Bodies[N], jobs.Bodies[N] = &GatedBody<N>), ...);
}

// Holds the first-pass job of an armed import until the test opens it or the
// progress window's Stop reaches the job; records which ended the hold, and
// where the loading layer had placed itself when the job started.
struct Hold {
    std::mutex m;
    std::condition_variable cv;
    bool armed = false;
    bool held = false;
    bool open = false;
    bool stopped = false;
    const CNCObject* content = nullptr;
    double x = 0, y = 0; // desk dots
    ContentJobBody body = nullptr;
};
Hold hold;

void HeldFirstPass(CNCObject* content, int argument) {
    {
        std::unique_lock lock(hold.m);
        if (hold.armed) {
            hold.held = true;
            hold.content = content;
            hold.x = content->PosX;
            hold.y = content->PosY;
            hold.cv.wait(lock, [] { return hold.open || fGlobalCancel.load(); });
            hold.stopped = !hold.open;
        }
    }
    if (hold.body)
        hold.body(content, argument);
}

// Paint events that reach the desk's surface.
class PaintCount : public QObject {
public:
    using QObject::QObject;
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        n += e->type() == QEvent::Paint;
        return false;
    }
};

class EntryHooksWindowTest : public ::testing::Test, public test::DeskFixture {
protected:
    EntryHooksWindowTest() {
        savedJobs_ = ContentJobHooks();
        savedLoader_ = ObjectLoaderHooks();
        savedCommands_ = GetProjectCommandHooks();
        savedMenu_ = GetProjectMenuHooks();
        savedImports_ = GetImportCommandHooks();
        savedProject_ = GetProjectHooks();
        savedJobSystem_ = JobSystemHooks();
        savedTools_ = ProjectToolHooks();
        savedModes_ = LayerModeHooks();
        savedUndo_ = GetUndoHooks();
        savedMain_ = MainCommandsHooks();
        savedTree_ = ObjectTreeViewHooks();
        // What other windows' tests left in the loader and the imports goes:
        // these hooks are the ones installed here.
        ObjectLoaderHooks() = {};
        GetImportCommandHooks() = {};
        // The Excellon defaults as at a first start: an earlier import in the
        // process may have taken over another file's number format.
        savedDrillDefs_ = DrillDefs;
        DrillDefs = ExcellonDefaults{};
        ObjectEditHooks() = {};
        GetUiStateProvider() = {};
        InstallUiStateBindings();
        InstallDeskSelectionHooks();
        InstallMenuCommandBindings();
        InstallObjectWindow();
        InstallPanelWindow();
        InstallToolSetupWindow();
        InstallLayerModeBindings();
        InstallPickAndPlaceBindings();
        InstallCNCViewBindings();
        InstallModuleLifeWindow();
        InstallToolPathJobs();
        InstallBoardEditing();
        InstallProjectToolHooks();
        InstallFormOutput();
        InstallSetupBindings();
        // A window test never installs the access rule into the system.
        GetModuleHooks().installDrivers = {};
        ObjectLoaderHooks().WaitWorkers = [] { WaitMultiThread(); };
        GetProjectHooks().waitMultiThread = [] { WaitMultiThread(); };
        DeskEditHooks().MessageBoxNC = [](const std::string&, const std::string&, uint32_t) {
            return 6; // Yes
        };
        auto& commands = GetProjectCommandHooks();
        commands.chooser = [this](const FileChooserRequest&, std::vector<std::string>& out) {
            out = answers;
            return !answers.empty();
        };
        commands.messageBox = [](const char*, const char*, uint32_t) { return 7; }; // No
        auto& menu = GetProjectMenuHooks();
        menu.newProject = [] { NewProject1Click(); };
        menu.saveAsMenu = [] { SaveAsProject1Click(); };
        menu.importGerberDrill = [] { ImportGerberDrillExporer1Click(); };
        test::SetInsulationTools({8});
        GTS.CutToolMil = GTS.CutToolPx = 62.5;
        MaxThreadsMT = 4;
        ModeUnits = 0;
        fModeNC = 0;
        fUndoAsk = 0;
        SetLanguage("EN");
    }
    ~EntryHooksWindowTest() override {
        CloseFormFilterPNP();
        QApplication::processEvents();
        SetLanguage("EN");
        fModeNC = 0;
        Clear_CutDrillHelper();
        ContentJobHooks() = savedJobs_;
        ObjectLoaderHooks() = savedLoader_;
        GetProjectCommandHooks() = savedCommands_;
        GetProjectMenuHooks() = savedMenu_;
        GetImportCommandHooks() = savedImports_;
        GetProjectHooks() = savedProject_;
        JobSystemHooks() = savedJobSystem_;
        ProjectToolHooks() = savedTools_;
        LayerModeHooks() = savedModes_;
        GetUndoHooks() = savedUndo_;
        MainCommandsHooks() = savedMain_;
        ObjectTreeViewHooks() = savedTree_;
        DrillDefs = savedDrillDefs_;
        ObjectEditHooks() = {};
        GetUiStateProvider() = {};
        szCurrentProjectPath[0] = '\0';
    }

    QAction* Item(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }
    template <typename T> T* Named(const char* name) {
        return form->findChild<T*>(QLatin1String(name));
    }
    // Prepares the menus as their opening does, then runs the item.
    void Trigger(const char* name) {
        QAction* a = Item(name);
        ASSERT_NE(a, nullptr) << name;
        form->UpdateButtonStatus(true);
        form->UpdateTntPopupMenuObjects(nullptr);
        EXPECT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    void SelectTool() {
        auto* arrow = Named<QToolButton>("TntSpeedButtonArrow");
        ASSERT_NE(arrow, nullptr);
        form->UpdateButtonStatus(true);
        if (!arrow->isChecked())
            arrow->click();
        ASSERT_TRUE(form->Mouse.fSelectObjects);
    }
    // Runs the modal dialog that the step opens, driving it once it is up.
    // Any other box that comes up meanwhile (a refusal, an error) would wait
    // for an answer for ever: it is closed and fails the test with its text.
    template <typename Dialog>
    bool WithModal(const std::function<void()>& step, const std::function<void(Dialog&)>& drive) {
        bool seen = false;
        int tries = 0;
        QStringList stray;
        QTimer poll;
        QTimer watch; // runs while the driving waits in the dialog's own loop
        poll.setInterval(5);
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || dynamic_cast<Dialog*>(w))
                return;
            auto* box = qobject_cast<QMessageBox*>(w);
            stray << (box ? box->text() : w->windowTitle());
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
        });
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (!d) {
                if (++tries > 12000) // a minute: a hang guard
                    poll.stop();
                return;
            }
            poll.stop();
            seen = true;
            drive(*d);
            if (d->isVisible())
                d->reject();
        });
        watch.start();
        poll.start();
        step();
        poll.stop();
        watch.stop();
        for (const QString& text : stray)
            ADD_FAILURE() << "an unexpected box: " << text.toStdString();
        return seen;
    }
    // A placement list of two parts, as a list import leaves it.
    CNCObj* PlaceList() {
        const std::string path = box.Root() + "/parts.csv";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fputs("Designator,X,Y,Layer,Rotation\nR1,100,200,T,0\nR2,300,200,T,0\n", f);
            std::fclose(f);
        }
        TPickAndPlaceClass* list = ReadPickAndPlace(path.c_str(), 0, nullptr);
        EXPECT_NE(list, nullptr);
        auto* obj = new CNCObj();
        obj->SetDIS(&::DIS);
        EXPECT_TRUE(obj->AddPNPObject(0, 0, list, false));
        EXPECT_TRUE(AddCNCObj(obj));
        obj->SetPos(500, 500, false);
        return obj;
    }

    std::vector<std::string> answers;
    CONTENT_JOB_HOOKS savedJobs_;
    OBJECT_LOADER_HOOKS savedLoader_;
    ProjectCommandHooks savedCommands_;
    ProjectMenuHooks savedMenu_;
    ImportCommandHooks savedImports_;
    ProjectHooks savedProject_;
    JOB_SYSTEM_HOOKS savedJobSystem_;
    PROJECT_TOOL_HOOKS savedTools_;
    LAYER_MODE_HOOKS savedModes_;
    UndoHooks savedUndo_;
    MAIN_COMMANDS_HOOKS savedMain_;
    OBJECT_TREE_VIEW_HOOKS savedTree_;
    ExcellonDefaults savedDrillDefs_;
};

// The machine side built into the window against the simulator, so that the
// CNC button runs its whole sequence: the output dialog, the export, CNC mode.
class CNCButtonWindowTest : public EntryHooksWindowTest {
protected:
    CNCButtonWindowTest() {
        InstallLockCNC();
        Initialize_Lock_Q710();
        savedPanel_ = GetMachinePanelHooks();
        savedPriority_ = GetPrioritySystem();
        GetPrioritySystem().setProcessNice = [](int) { return true; };
        GetPrioritySystem().setThreadNice = [](int) { return true; };
        InstallMachineWindow();
        InstallMachineWindowBindings();
        // The window was built before the machine side was installed: its
        // panels go in now, as the window's construction puts them.
        CallHook(GetModuleHooks().switchNCToCAM);
        GetModuleHooks().placementCount = [] { return cncObjs_Items; };
        EmStop = false;
        Dodizoduvuvev::InstallSim();
        SetSettingInt(nullptr, "EnableModeCNC", 1);
        SetSettingInt("GCodeExport", "Simulator", 1);
        // Tools that can cut, as the shipped tables give them: the export
        // refuses a job whose tool is 0 wide, and the tools must not be
        // whatever an earlier test of the process left.
        savedInsulate_ = mtts_insulate_tool[0];
        savedCut_ = mtts_cut_tool;
        mtts_insulate_tool[0] = MAIN_TOOL_TABLE_STRUCT{};
        mtts_insulate_tool[0].Diameter = 0.007874; // a 0.2 mm end mill
        mtts_insulate_tool[0].Type = kToolTypeStubEndMill;
        mtts_insulate_tool[0].Z = 0.002;
        mtts_cut_tool = MAIN_TOOL_TABLE_STRUCT{};
        mtts_cut_tool.Diameter = 0.0625;
        mtts_cut_tool.Type = kToolTypeRouterBit;
        mtts_cut_tool.Z = 0.07;
        const std::string out = box.Root() + "/programs";
        std::filesystem::create_directories(out);
        std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", out.c_str());
    }
    ~CNCButtonWindowTest() override {
        Dodizoduvuvev::UnInstallSim();
        CNCMachineUnInitialize(false);
        GetMachinePanel().Reset();
        GetMachinePanelHooks() = savedPanel_;
        GetPrioritySystem() = savedPriority_;
        EmStop = false;
        szLiteOutputPath[0] = '\0';
        mtts_insulate_tool[0] = savedInsulate_;
        mtts_cut_tool = savedCut_;
    }
    QToolButton* CNCButton() {
        form->UpdateButtonStatus(true);
        EXPECT_TRUE(form->TntSpeedButtonCNCMachine->isEnabled()) << "the CNC button";
        return form->TntSpeedButtonCNCMachine;
    }

    MachinePanelHooks savedPanel_;
    PrioritySystem savedPriority_;
    MAIN_TOOL_TABLE_STRUCT savedInsulate_{};
    MAIN_TOOL_TABLE_STRUCT savedCut_{};
};

TEST_F(EntryHooksWindowTest, RightClickOnAnUnselectedBoardThenDeleteDeletesThatBoard) {
    form->SetZoom(25, false);
    form->ScrollScreen3(-100000, -100000);
    CNCObj* kept = Add(200, 200);
    CNCObj* board = Add(200, 1000);
    Flush();
    const QRect r = test::PlacementScreenRect(board);
    ASSERT_TRUE(form->fmPaint->rect().contains(r.center()));
    ASSERT_FALSE(test::PlacementScreenRect(kept).contains(r.center()));
    ASSERT_EQ(CountSelectedObjects(), 0);

    QTest::mousePress(form->fmPaint, Qt::RightButton, Qt::NoModifier, r.center());
    QMenu* menu = form->TntPopupMenuObjects;
    ASSERT_TRUE(menu->isVisible()) << "the object menu opens at the press";
    EXPECT_EQ(board->Selected, 1) << "the board under the press is selected";
    EXPECT_EQ(kept->Selected, 0);
    QAction* del = Item("DeleteSelectedObjects1");
    ASSERT_TRUE(del->isEnabled());
    del->trigger();
    menu->close();
    ASSERT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(lpCNCObjs[0], kept);
}

TEST_F(EntryHooksWindowTest, APanelWithFiducialHolesHasTheHolesInItsDrillProgram) {
    CNCObj* board = Add(1000, 1000);
    SelectTool();
    SelectObjectOrGroup(board);
    cloning_create_group = 0;
    ASSERT_EQ(DrillProgramToolsAndHoles().second, 0) << "the pads have no holes";
    const bool seen =
        WithModal<TFormCloning>([this] { Trigger("Panelization1"); },
                                [](TFormCloning& d) {
                                    d.PageControl->setCurrentWidget(d.TabSheetNumberMode);
                                    d.EditNx->setText("2");
                                    d.EditNy->setText("2");
                                    d.CheckBoxFiducialMarks->setChecked(false);
                                    d.CheckBoxFiducialHoles->setChecked(true);
                                    d.EditHoleDiameter->setText("0.0400");
                                    ASSERT_TRUE(d.TntSpeedButtonApply->isEnabled());
                                    d.TntSpeedButtonApply->click();
                                });
    ASSERT_TRUE(seen);
    // Four boards and the six holes of the frame.
    EXPECT_EQ(cncObjs_Items, 10);
    const auto [tools, holes] = DrillProgramToolsAndHoles();
    EXPECT_EQ(tools, 1);
    EXPECT_EQ(holes, 6);
}

TEST_F(EntryHooksWindowTest, ALanguageSwitchRebuildsTheToolCaptions) {
    auto* cut = Named<QToolButton>("TntSpeedButtonCutTool");
    auto* insulate = Named<QToolButton>("TntSpeedButtonInsulateTool");
    ASSERT_TRUE(cut && insulate);
    Item("Japanese1")->trigger();
    ASSERT_TRUE(IsLanguage("JP"));
    EXPECT_TRUE(cut->text().startsWith(QString::fromUtf8("切断:"))) << cut->text().toStdString();
    EXPECT_TRUE(insulate->text().startsWith(QString::fromUtf8("絶縁:")))
        << insulate->text().toStdString();
    Item("English1")->trigger();
    EXPECT_TRUE(cut->text().startsWith("Cut:")) << cut->text().toStdString();
    EXPECT_TRUE(insulate->text().startsWith("Insulate:")) << insulate->text().toStdString();
}

TEST_F(CNCButtonWindowTest, TheOutputDialogListsRuboutToolsAndTakesTheSavedProjectName) {
    // A rubout tool, and a board with a rubout region.
    ArrayRuboutToolTable_Global = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 20);
    std::vector<RUBOUT_TOOL_TABLE> rows(1);
    rows[0].diameter = 0.04;
    rows[0].tool = test::Tool(0.04, 0x10000, 2);
    RebuildRuboutToolTable(rows);
    CNCObj* board = Add(1000, 1000);
    RUBOUT_RECT region{0, 0, 0.2, 0.2};
    ASSERT_TRUE(board->AddRubout(&region));

    // File > Save As names the project.
    answers = {box.Root() + "/My Panel.MDJ"};
    Trigger("SaveAsProject1");
    ASSERT_STREQ(szCurrentProjectPath, answers[0].c_str());

    // The CNC button opens the output dialog; cancelling it leaves the
    // window out of CNC mode.
    fUseProjectName = false;
    bool rubout = false;
    QString name;
    const bool seen = WithModal<TFormOutput>(
        [this] { CNCButton()->click(); },
        [&](TFormOutput& d) {
            auto* list = d.findChild<QListWidget*>("ListBoxProjectTools");
            ASSERT_NE(list, nullptr);
            for (int i = 0; i < list->count(); ++i)
                rubout |= (list->item(i)->text().toUInt() & 0xFFFF0000u) == 0x80000u;
            d.findChild<QCheckBox*>("CheckBoxUseCurrentProjectName")->click();
            name = d.findChild<QLineEdit*>("EditName")->text();
        });
    ASSERT_TRUE(seen);
    EXPECT_TRUE(rubout) << "the rubout tool is a project tool";
    EXPECT_EQ(name, "My Panel");
    EXPECT_EQ(fModeNC, 0);
    EXPECT_FALSE(form->TntSpeedButtonCNCMachine->isChecked());
    UnInstallArrayRuboutToolTable();
}

TEST_F(EntryHooksWindowTest, TheFirstBoardIsDrawnBeforeTheSecondBoardsCalculationEnds) {
    // The import's calculation round runs with the second board held until
    // the first is drawn; the first board's drawing after its calculation
    // releases it.
    {
        std::lock_guard lock(gate.m);
        gate.armed = gate.drawnBeforeSecondEnded = gate.released = gate.timedOut = false;
        gate.first = gate.second = nullptr;
    }
    GateBodies(std::make_integer_sequence<int, kUsedJobSlots>{});
    // The import computes the insulation again with the first insulation
    // tool, wider than the one the files were loaded with.
    const MAIN_TOOL_TABLE_STRUCT tool = mtts_insulate_tool[0];
    mtts_insulate_tool[0].Diameter = 0.010;
    auto compute = [](bool keep) {
        {
            std::lock_guard lock(gate.m);
            gate.armed = true;
        }
        ProcessAllGerberOperations(keep);
        std::lock_guard lock(gate.m);
        gate.armed = false;
        gate.released = true;
        gate.cv.notify_all();
    };
    ObjectLoaderHooks().ProcessAllGerberOperations = compute;
    GetProjectHooks().processAllGerberOperations = compute;
    auto draw = DeskPlacementHooks().Draw;
    DeskPlacementHooks().Draw = [draw](int32_t i, const QRect* clip) {
        if (i >= 0 && i < cncObjs_Items && lpCNCObjs[i]) {
            std::lock_guard lock(gate.m);
            const CNCObject* c = lpCNCObjs[i]->Content;
            if (gate.armed && c && c == gate.first && !c->CalcRunning.load() && !gate.released &&
                !gate.timedOut) {
                gate.drawnBeforeSecondEnded = true;
                gate.released = true;
                gate.cv.notify_all();
            }
        }
        if (draw)
            draw(i, clip);
    };
    form->SetViewDeskPan();
    answers = {Example("tiny-top.gtl"), Example("tiny-bottom.gbl")};
    Trigger("ImportGerberDrill1");
    WaitMultiThread();
    mtts_insulate_tool[0] = tool;
    ASSERT_GE(cncObjs_Items, 2);
    // The second board was held, so its calculation could not end before
    // the first board's drawing let it go.
    EXPECT_NE(gate.first, nullptr);
    EXPECT_NE(gate.second, nullptr);
    EXPECT_FALSE(gate.timedOut);
    EXPECT_TRUE(gate.drawnBeforeSecondEnded);
}

// An import calculates its layer on the window's thread. While it waits for
// the layer's workers, the window stays alive: events run, the desk repaints,
// the progress window's bar and animation move and its Stop is heard. Without
// a Stop the layer comes in calculated; a Stop ends the import with the desk
// as it was, the window taking input again.
TEST_F(EntryHooksWindowTest, AnImportsCalculationKeepsTheWindowAliveAndStopsOnStop) {
    // The progress window and the waits as the program entry installs them.
    JobSystemHooks().ProcessEvents = [] { IdleLoopPending(); };
    JobSystemHooks().UpdateFormProcess = [](int percent) { UpdateFormProcess(percent); };
    ContentJobHooks().WindowWaitAllowed = [] { return CalculationWindowWaitAllowed(); };
    ObjectLoaderHooks().ShowFormProcess = [] { ShowFormProcess(GetFormCNC()); };
    ObjectLoaderHooks().HideFormProcess = [] { HideFormProcess(); };
    hold.body = ContentJobHooks().Bodies[1];
    ContentJobHooks().Bodies[1] = &HeldFirstPass;
    auto* paints = new PaintCount(form);
    form->fmPaint->installEventFilter(paints);
    form->SetViewDeskPan();

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "Stop pressed" : "no Stop");
        CNCObj* user = Add(1000, 1000); // the user's own board, calculated
        const int32_t before = cncObjs_Items;
        EXPECT_FALSE(CalculationWindowWaitAllowed()) << "the window takes input";
        {
            std::lock_guard lock(hold.m);
            hold.armed = true;
            hold.held = hold.open = hold.stopped = false;
        }
        // Runs only when the window's events do; once the job is held it
        // notes the window's state, asks for a repaint, and waits (on
        // events) for the repaint and the progress window's next frame.
        bool allowedNested = true, allowedElsewhere = true;
        int paintsHeld = -1, frameHeld = 0, bar = -1;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            {
                std::lock_guard lock(hold.m);
                if (!hold.held)
                    return;
            }
            if (!FormProcess)
                return;
            if (paintsHeld < 0) {
                allowedNested = CalculationWindowWaitAllowed();
                std::thread([&allowedElsewhere] {
                    allowedElsewhere = CalculationWindowWaitAllowed();
                }).join();
                paintsHeld = paints->n;
                frameHeld = FormProcess->frameCounter;
                form->fmPaint->update();
                return;
            }
            if (paints->n == paintsHeld || FormProcess->frameCounter == frameHeld)
                return;
            watch.stop();
            bar = FormProcess->ProgressBarGlobal->value();
            EXPECT_TRUE(FormProcess->isVisible());
            {
                std::lock_guard lock(hold.m);
                EXPECT_EQ(hold.content->PosX, hold.x) << "the repaint left the loading layer";
                EXPECT_EQ(hold.content->PosY, hold.y);
            }
            if (stop) {
                FormProcess->TntSpeedButtonCancel->click();
            } else {
                std::lock_guard lock(hold.m);
                hold.open = true;
            }
            hold.cv.notify_all();
        });
        if (FormProcess)
            FormProcess->ProgressBarGlobal->reset(); // what the first case left
        watch.start();
        answers = {Example("tiny-top.gtl")};
        Trigger("ImportGerberDrill1");
        watch.stop();
        {
            std::lock_guard lock(hold.m);
            hold.armed = false;
            EXPECT_TRUE(hold.held);
            EXPECT_EQ(hold.stopped, stop) << "the job ended on the Stop";
        }
        EXPECT_FALSE(allowedNested) << "a wait inside the window's events pumps no more";
        EXPECT_FALSE(allowedElsewhere) << "nor one off the window's thread";
        EXPECT_GT(paintsHeld, -1) << "the window's events ran during the wait";
        EXPECT_GT(bar, 0) << "the bar shows the layer's progress";
        EXPECT_FALSE(IsFormProcessVisible());
        EXPECT_TRUE(IsFormCNCEnabled());
        if (stop) {
            EXPECT_EQ(cncObjs_Items, before) << "nothing of the import is left";
            EXPECT_EQ(lpCNCObjs[before - 1], user);
        } else {
            ASSERT_EQ(cncObjs_Items, before + 1);
            const CNCObject* layer = lpCNCObjs[before]->Content;
            ASSERT_NE(layer, nullptr);
            EXPECT_EQ(static_cast<int>(layer->Vector2Ready), 1) << "its first pass was made";
            EXPECT_EQ(static_cast<int>(layer->CalcRunning.load()), 0);
        }
    }
    form->fmPaint->removeEventFilter(paints);
    CloseFormProcess();
    fGlobalCancel = false;
}

TEST_F(EntryHooksWindowTest, ADoubleClickOnAPlacementListOpensItsFilterAndAnEditClosesIt) {
    CNCObj* list = PlaceList();
    Add(2000, 500);
    CallHook(GetModuleHooks().buildTreeViewObjects);
    QTreeWidget* tree = form->TreeViewObjects;
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* node = nullptr;
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
        for (int c = 0; c < tree->topLevelItem(r)->childCount(); ++c)
            if (TreeItemPlacement(tree->topLevelItem(r)->child(c)) == list)
                node = tree->topLevelItem(r)->child(c);
    ASSERT_NE(node, nullptr);
    ASSERT_FALSE(IsFormFilterPNP());
    const QRect at = tree->visualItemRect(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    ASSERT_TRUE(IsFormFilterPNP()) << "the component filter is open";

    // Back in the main window, a second double click brings the open filter
    // back with the keyboard: the first Esc closes it.
    form->activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), form);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    QApplication::processEvents();
    ASSERT_TRUE(IsFormFilterPNP());
    QWidget* keyboard = QApplication::focusWidget();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->window(), FormFilterPNP);
    QTest::keyClick(keyboard, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(IsFormFilterPNP()) << "closed by the first Esc";
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    ASSERT_TRUE(IsFormFilterPNP());

    // Grouping changes the objects: the filter closes first.
    SelectTool();
    Trigger("SelectAll2");
    Trigger("Groupselectedobjects1");
    QApplication::processEvents();
    EXPECT_FALSE(IsFormFilterPNP());
}

TEST_F(EntryHooksWindowTest, CNCModeRefusesToUndoAProjectReload) {
    Add(1000, 1000);
    const std::string reload = box.Root() + "/reload.MDJ";
    if (FILE* f = std::fopen(reload.c_str(), "wb"))
        std::fclose(f);
    lpUndoAdoptFile = reload.c_str();
    ASSERT_TRUE(Undo_Store(19, false));
    auto undoEnabled = [this] {
        form->UpdateButtonStatus(true);
        emit Named<QMenu>("Edit1")->aboutToShow();
        return Item("Undo1")->isEnabled();
    };
    EXPECT_TRUE(undoEnabled());
    fModeNC = 1;
    EXPECT_FALSE(undoEnabled()) << "the reload is not undone under the machine's programs";
    ASSERT_TRUE(Undo_Store(1, false));
    EXPECT_TRUE(undoEnabled()) << "a move is";
    fModeNC = 0;
}

TEST_F(EntryHooksWindowTest, NewProjectForgetsTheLastProgramsHelperHoles) {
    Add(1000, 1000);
    for (Tarray*& list : ArrayCutDrillHelper)
        list = new Tarray(8, 1, 100);
    Trigger("NewProject1");
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(ArrayCutDrillHelper[0], nullptr);
    EXPECT_EQ(ArrayCutDrillHelper[1], nullptr);
}

TEST_F(CNCButtonWindowTest, LeavingCNCModeFreesTheHelperHoles) {
    Add(1000, 1000);
    const bool exported = WithModal<TFormOutput>(
        [this] { CNCButton()->click(); },
        [](TFormOutput& d) { d.findChild<QPushButton*>("TntSpeedButtonExport")->click(); });
    ASSERT_TRUE(exported);
    ASSERT_EQ(fModeNC, 1) << "CNC mode after the export";
    // The helper holes a cut program with drill entry points leaves for the
    // desk to show while the machine runs.
    for (Tarray*& list : ArrayCutDrillHelper) {
        ASSERT_EQ(list, nullptr) << "the pads have no cut contour";
        list = new Tarray(8, 1, 100);
    }
    CNCButton()->click();
    ASSERT_EQ(fModeNC, 0);
    EXPECT_FALSE(form->TntSpeedButtonCNCMachine->isChecked());
    EXPECT_EQ(ArrayCutDrillHelper[0], nullptr);
    EXPECT_EQ(ArrayCutDrillHelper[1], nullptr);
}

TEST_F(EntryHooksWindowTest, AProjectOpenedOnAnEmptyDeskTakesItsOwnForcedInsulationSwitch) {
    InstallForcedInsulationBindings();
    Add(1000, 1000);
    const std::string path = box.Root() + "/plain.MDJ";
    fCalcForcedInsulation = false;
    ASSERT_TRUE(SaveProject_Ex2(path.c_str(), false));
    EmptyProjectDesk();
    // Switched on over the empty desk: the open has no desk to clear first.
    ASSERT_TRUE(RunMenuCommand("ForcedInsulation1"));
    ASSERT_TRUE(fCalcForcedInsulation);
    GetProjectMenuHooks().openProject = [] { TntSpeedButtonOpenProjectClick(); };
    answers = {path};
    form->UpdateButtonStatus(true);
    ASSERT_TRUE(form->TntSpeedButtonOpenProject->isEnabled());
    form->TntSpeedButtonOpenProject->click();
    EXPECT_EQ(cncObjs_Items, 1);
    EXPECT_FALSE(fCalcForcedInsulation) << "the project was saved without forced insulation";
    auto* button = Named<QToolButton>("TntSpeedButtonForcedInsulation");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isChecked());
    ForcedInsulationHooks() = {};
    fCalcForcedInsulation = false;
}

TEST_F(EntryHooksWindowTest, UndoingASurfaceTransformationRestoresTheDeskAndDropsItsFiducials) {
    InstallCoordsWindow();
    CNCObj* board = Add(1000, 1000);
    ASSERT_NE(board, nullptr);
    // The desk before the transformation, as its history copy keeps it.
    const std::string before = box.Root() + "/before.MDJ";
    ASSERT_TRUE(SaveProject_Ex2(before.c_str(), false));
    ASSERT_TRUE(InstallSurfaceTrans());
    ASSERT_TRUE(SurfaceTrans->AddFiducial(1.0, 1.0, 1.2, 1.1));
    lpUndoAdoptFile = before.c_str();
    ASSERT_TRUE(Undo_Store(19, false));
    // What the transformation left: the board moved and a second layer.
    board->SetPos(3000, 2000, false);
    Add(4000, 4000);
    ASSERT_EQ(cncObjs_Items, 2);
    Trigger("Undo1");
    ASSERT_EQ(cncObjs_Items, 1);
    EXPECT_DOUBLE_EQ(lpCNCObjs[0]->PosX, 1000);
    EXPECT_DOUBLE_EQ(lpCNCObjs[0]->PosY, 1000);
    EXPECT_EQ(SurfaceTrans, nullptr) << "its pairs no longer match the restored layers";
    EXPECT_EQ(dwRedoCount, 1);
    UnInstallSurfaceTrans();
}

} // namespace entry_hooks_window_test
