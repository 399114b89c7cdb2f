// The main road as a new user walks it, in the real main window offscreen:
// a first start in an empty data folder, the example board imported through
// the import command, calculated and exported by the CNC button through the
// output dialog with the shipped defaults, every program read back through
// Meridal's own interpreter, CNC mode entered, the machine homed and the top
// isolation program run on the simulator to its end, CNC mode left, the
// project saved, closed and reopened, and the programs exported again byte
// for byte the same.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "editing/DeskSelection.h"
#include "editing/PlacementPosition.h"
#include "foundation/ConfigProfiles.h"
#include "foundation/Console.h"
#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "gcodegen/ProgramSet.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/Driver.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MachineJog.h"
#include "machine/MachinePanel.h"
#include "machine/ProgramThread.h"
#include "machine/ToolChange.h"
#include "machine/Simulator.h"
#include "machine/ui/MachineUiState.h"
#include "machine/ui/MachineWindow.h"
#include "mainwindow/entry/window/MachineWindowBindings.h"
#include "machine/ui/PanelNC.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/ProjectMenu.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/CNCViewBindings.h"
#include "mainwindow/entry/ProjectBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "settings/DrillToolTableGlobal.h"
#include "settings/MachineSettings.h"
#include "output/ui/FormOutput.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "project/ImportCommands.h"
#include "project/ProjectFile.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/FirstStartSandbox.h"
#include "tests/mainwindow/MainWindowRoad.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/MainCommands.h"
#include "tooltables/InsulationTools.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ToolTable.h"

namespace {

namespace fs = std::filesystem;
using meridal::test::FilesSandbox;

using meridal::test::Example;
using meridal::test::ReadText;
using meridal::test::ToolChangeLines;

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> Programs(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out[e.path().filename().string()] = ReadText(e.path());
    return out;
}

// The tool of feeds that come before any tool change.
constexpr int kNoToolChange = -1;

// The program with the time of writing of its "( Created hh:mm:ss dd-mm-yy"
// comments blanked, and how many it blanked.
std::pair<std::string, int> WithoutWritingTime(const std::string& text) {
    static const std::regex stamp(
        "\\( Created [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2} from");
    int count = 0;
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), stamp);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it, ++count) {
        out += text.substr(last, it->position() - last) + "( Created <time> from";
        last = it->position() + it->length();
    }
    out += text.substr(last);
    return {out, count};
}

// One tool's stretch of a program as the interpreter read it.
struct Job {
    int tool = 0;
    int feeds = 0;
    double deepest = 1e9; // lowest Z of the feed moves (inches)
};

// The program read through Meridal's interpreter: one job per tool change.
std::vector<Job> InterpretedJobs(const fs::path& file, std::string& error) {
    Tarray* records = nullptr;
    double e[6];
    const bool ok =
        LoadGCode(file.string().c_str(), &records, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
    std::unique_ptr<Tarray> own(records);
    if (!ok)
        error =
            "the interpreter stopped (result " + std::to_string(meridal::LastLoadResult()) + ")";
    std::vector<Job> jobs;
    if (!records)
        return jobs;
    for (int32_t i = 0; i < records->count; ++i) {
        CMD_MERID_PARAMS_STRUCT r{};
        records->GetFromIndex(i, &r);
        double z = 1e9;
        switch (r.code) {
        case meridal::kCodeChangeTool:
            jobs.push_back({r.param, 0, 1e9});
            continue;
        case meridal::kCodeStraightFeed:
            z = r.value[2];
            break;
        case meridal::kCodeArcFeedLine:
            z = r.value[4];
            break;
        case meridal::kCodeArcFeed:
            z = r.value[6];
            break;
        default:
            continue;
        }
        if (jobs.empty())
            jobs.push_back({kNoToolChange, 0, 1e9});
        ++jobs.back().feeds;
        jobs.back().deepest = std::min(jobs.back().deepest, z);
    }
    return jobs;
}

// Presses a key in the modal box the next event round shows.
void PressInNextBox(Qt::Key key) {
    QTimer::singleShot(0, [key] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr) << "a question was expected";
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    });
}

class MainRoadTest : public ::testing::Test {
protected:
    static constexpr double kClockScale = 100.0;

    void SetUp() override {
        InstallLockCNC();
        Initialize_Lock_Q710();
        // The simulator runs on a clock 100 times faster than real time.
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Scaled, 100000, kClockScale);
        ResetGetTime();
        meridal::test::ResetRoadStart();
        meridal::GetMachinePanelHooks() = {};
        meridal::GetMachineHooks() = {};
        ResetProgramState();
        EmStop = false;
        savedJobs_ = meridal::ContentJobHooks();
        savedLoader_ = meridal::ObjectLoaderHooks();
        ASSERT_NO_FATAL_FAILURE(meridal::test::MakeInstalledProgram(box));
    }
    void TearDown() override {
        meridal::JoinProgramThread();
        Dodizoduvuvev::SetSimStepObserver(nullptr);
        meridal::test::CloseRoadWindow(form);
        meridal::ContentJobHooks() = savedJobs_;
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::GetMachineHooks() = {};
        meridal::test::ResetRoadEnd();
        EmStop = false;
        ResetProgramState();
        // The programs are named after the project last opened or saved.
        szCurrentProjectPath[0] = 0;
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
        ResetGetTime();
    }

    // The program side as a fresh start has it, whatever ran before.
    static void ResetProgramState() {
        fTerminateApplication = false; // a closed window ends every program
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

    // The window's start with what the program entry installs for this road.
    void StartWindow() {
        meridal::test::InstallRoadModules();
        meridal::InstallProjectToolHooks();
        meridal::InstallMachineWindow();
        meridal::InstallMachineWindowBindings();
        meridal::InstallFormOutput();
        meridal::InstallProjectBindings();
        // What a new or opened project leaves of the last one's programs.
        meridal::InstallCNCViewBindings();
        // Button and menu states from the project and the machine.
        meridal::InstallUiStateBindings();
        meridal::InstallMachineUiState();

        meridal::test::InstallRoadLoading();
        // The machine side reaches the window through its message queue.
        meridal::GetMachineHooks().postMessage = [](uint32_t msg, uint64_t w, int64_t l) {
            return FormCNC_PostMessage(msg, w, l);
        };

        // The project commands: the chooser answers as the user would, every
        // other box is unexpected on this road.
        auto& commands = meridal::GetProjectCommandHooks();
        commands.chooser = [this](const meridal::FileChooserRequest& r,
                                  std::vector<std::string>& out) {
            chosen_.push_back(r.kind);
            if (answers_.empty()) {
                ADD_FAILURE() << "unexpected file dialog: " << r.title;
                return false;
            }
            out = answers_.front();
            answers_.erase(answers_.begin());
            return true;
        };
        commands.messageBox = [this](const char* text, const char* caption, uint32_t) {
            questions_.push_back(text);
            if (std::string(text).find("was changed") != std::string::npos)
                return kAnswerNo;
            ADD_FAILURE() << caption << ": " << text;
            return kIdOk;
        };
        auto& menu = meridal::GetProjectMenuHooks();
        menu.openProject = [] { TntSpeedButtonOpenProjectClick(); };
        menu.saveAsButton = [] { TntSpeedButtonSaveAsProjectClick(); };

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
        if (a)
            a->setEnabled(true); // the wiring is under test here, not the states
        return a;
    }

    // The CNC button with the output dialog answered by its Export button
    // into folder; the programs it wrote.
    std::map<std::string, std::string> ExportWithCNCButton(const fs::path& folder) {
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
        return Programs(folder);
    }

    FilesSandbox box;
    TFormCNC* form = nullptr;
    static constexpr int kAnswerNo = 7;
    std::vector<std::vector<std::string>> answers_;
    std::vector<std::string> questions_;
    std::atomic<int32_t> lowestZ{INT32_MAX};
    std::vector<meridal::FileChooserRequest::Kind> chosen_;
    meridal::CONTENT_JOB_HOOKS savedJobs_;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
};

TEST_F(MainRoadTest, FirstStartImportExportRunSaveAndReopenGiveTheSamePrograms) {
    ASSERT_TRUE(CheckForFirstRun());
    StartWindow();
    meridal::SetSettingInt(nullptr, "EnableModeCNC", 1);

    // Import: the four files in an order that says nothing about their roles.
    answers_.push_back({Example("tiny-bottom.gbl"), Example("tiny.drl"),
                        Example("tiny-outline.gko"), Example("tiny-top.gtl")});
    Item("ImportGerberDrillExporer1")->trigger();
    ASSERT_EQ(cncObjs_Items, 4);
    ASSERT_EQ(chosen_.size(), 1u);
    EXPECT_EQ(chosen_[0], meridal::FileChooserRequest::OpenMany);

    // The CNC button: calculate, the output dialog's Export with the shipped
    // defaults, then CNC mode on the simulator.
    const fs::path first = box.Root() + "/programs-first";
    // Calculating, exporting, running and leaving CNC mode change nothing the
    // user would be asked to save.
    const int32_t changedBefore = ProjectChanged;
    const auto programs = ExportWithCNCButton(first);
    EXPECT_EQ(ProjectChanged, changedBefore) << "entering CNC mode";
    ASSERT_EQ(fModeNC, 1) << "CNC mode after the export";
    EXPECT_TRUE(form->TntSpeedButtonCNCMachine->isChecked());
    ASSERT_GE(programs.size(), 4u) << "isolation top and bottom, drill, cut and the joined files";
    bool joinedTop = false;
    std::string topIsolation;
    for (const auto& [name, text] : programs) {
        SCOPED_TRACE(name);
        joinedTop = joinedTop || name.find("Top (All)") != std::string::npos;
        // Meridal's own interpreter reads the program to its end; each tool's
        // job cuts below the surface with a real tool.
        std::string error;
        const std::vector<Job> jobs = InterpretedJobs(first / name, error);
        EXPECT_TRUE(error.empty()) << error;
        int cutting = 0;
        for (const Job& j : jobs) {
            if (j.feeds == 0)
                continue;
            ++cutting;
            EXPECT_GT(j.tool, 0) << "a cutting job with T0 or before any tool change";
            EXPECT_LT(j.deepest, 0.0) << "T" << j.tool << " never goes below Z 0";
        }
        EXPECT_GT(cutting, 0);
        // No T number names two different tools, and the interpreter saw the
        // same tool changes the text writes.
        const auto changes = ToolChangeLines(text);
        std::map<int, std::string> named;
        for (const auto& [t, comment] : changes) {
            EXPECT_NE(t, 0) << comment;
            auto [it, added] = named.emplace(t, comment);
            EXPECT_EQ(it->second, comment) << "T" << t << " names two tools";
        }
        std::vector<int> interpreted;
        for (const Job& j : jobs)
            if (j.tool != kNoToolChange)
                interpreted.push_back(j.tool);
        std::vector<int> written;
        for (const auto& c : changes)
            written.push_back(c.first);
        EXPECT_EQ(interpreted, written);
        if (name.rfind("Insulation", 0) == 0 && name.find("Top") != std::string::npos &&
            name.find("(All)") == std::string::npos)
            topIsolation = name;
    }
    EXPECT_TRUE(joinedTop) << "the joined top file";
    ASSERT_FALSE(topIsolation.empty()) << "the top isolation program";

    // Home: releasing the stop of the unhomed machine offers homing; "Yes".
    TPanelNC* panel = meridal::GetPanelNC();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(EmStop) << "a newly started machine is in emergency stop";
    PressInNextBox(Qt::Key_Y);
    panel->TntSpeedButtonEmStop->click();
    ASSERT_FALSE(EmStop);
    ASSERT_TRUE(fMachineHomed) << "homed through the question";

    // The top isolation program on the program thread to its end.
    // The operator answers each box the run shows (the tool changes) with Enter.
    const std::string text = programs.at(topIsolation);
    std::vector<std::string> boxes;
    QTimer operatorAtMachine;
    QObject::connect(&operatorAtMachine, &QTimer::timeout, [&boxes] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        boxes.push_back(box->windowTitle().toStdString());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    });
    operatorAtMachine.start(50);
    const int32_t startZ = Dodizoduvuvev::sim_Z.load();
    Dodizoduvuvev::SetSimStepObserver(
        [this](int32_t, int32_t, int32_t z) { lowestZ = std::min(lowestZ.load(), z); });
    ASSERT_TRUE(meridal::RunG_Ex(text.c_str()));
    for (int i = 0; i < 6000 && IsGProgramActive(); ++i) {
        QCoreApplication::processEvents();
        usleep(10000);
    }
    operatorAtMachine.stop();
    ASSERT_FALSE(IsGProgramActive()) << "the program did not end in a minute";
    meridal::JoinProgramThread();
    const meridal::ProgramRunResult run = meridal::LastProgramRunResult();
    EXPECT_EQ(run.code, 0) << "line " << run.line;
    // It ended on its last line (the program end), and the simulator went
    // below the surface on the way.
    const auto lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_GE(run.line, lines - 3) << "of " << lines << " lines";
    EXPECT_LT(lowestZ.load(), startZ - 100) << "the tool never went down";
    EXPECT_FALSE(EmStop);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes,
              std::vector<std::string>(ToolChangeLines(text).size(), "Meridal -> Change Tool!"))
        << "one tool-change box for each tool of the program";

    // Leave CNC mode.
    EXPECT_EQ(ProjectChanged, changedBefore) << "running the program";
    form->UpdateButtonStatus(true);
    ASSERT_TRUE(form->TntSpeedButtonCNCMachine->isEnabled()) << "the CNC button after the run";
    ASSERT_TRUE(form->TntSpeedButtonCNCMachine->isChecked());
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 0);
    EXPECT_FALSE(form->TntSpeedButtonCNCMachine->isChecked());
    EXPECT_EQ(ProjectChanged, changedBefore) << "leaving CNC mode";

    // Save As, and what that saved project exports.
    meridal::SetSettingInt(nullptr, "EnableModeCNC", 0);
    const std::string project = box.Root() + "/tiny.MDJ";
    answers_.push_back({project});
    form->TntSpeedButtonSaveAsProject->setEnabled(true);
    form->TntSpeedButtonSaveAsProject->click();
    ASSERT_TRUE(FilesSandbox::Exists(project));
    EXPECT_EQ(ProjectChanged, 0);
    const auto saved = ExportWithCNCButton(box.Root() + "/programs-saved");
    EXPECT_EQ(fModeNC, 0);
    EXPECT_EQ(saved.size(), programs.size());

    // Close (a new project, its changes not saved), reopen, export again:
    // the same bytes.
    Item("NewProject1")->trigger();
    ASSERT_EQ(cncObjs_Items, 0);
    answers_.push_back({project});
    form->TntSpeedButtonOpenProject->setEnabled(true);
    form->TntSpeedButtonOpenProject->click();
    ASSERT_EQ(cncObjs_Items, 4);
    EXPECT_EQ(ProjectChanged, 0);
    const auto reopened = ExportWithCNCButton(box.Root() + "/programs-reopened");
    EXPECT_EQ(ProjectChanged, 0) << "the export of an opened project";
    // Byte for byte, but for the time of writing in the "Created" comments:
    // the same as the saved project's and as the first export's. The files
    // of the saved project are named after it; the first export had none.
    for (const auto* before : {&saved, &programs}) {
        auto names = [](const std::map<std::string, std::string>& m) {
            std::string n;
            for (const auto& e : m)
                n += "'" + e.first + "' ";
            return n;
        };
        ASSERT_EQ(reopened.size(), before->size()) << names(reopened) << "/ " << names(*before);
        for (const auto& [first, bytes] : *before) {
            const std::string name = before == &programs ? "tiny - " + first : first;
            SCOPED_TRACE(name);
            ASSERT_EQ(reopened.count(name), 1u) << names(reopened) << "/ " << names(*before);
            EXPECT_GT(WithoutWritingTime(bytes).second, 0) << "no \"Created\" comment";
            EXPECT_TRUE(WithoutWritingTime(reopened.at(name)).first ==
                        WithoutWritingTime(bytes).first)
                << "the reopened project's program differs";
        }
    }
    EXPECT_TRUE(answers_.empty());
}

// The machine side's program list after File > Open: it names the opened
// project's programs, never those of the project open before.
TEST_F(MainRoadTest, ProgramListAfterOpenNamesTheOpenedProjectsPrograms) {
    ASSERT_TRUE(CheckForFirstRun());
    StartWindow();
    auto saveAs = [this](const std::string& path) {
        answers_.push_back({path});
        form->TntSpeedButtonSaveAsProject->setEnabled(true);
        form->TntSpeedButtonSaveAsProject->click();
        ASSERT_TRUE(FilesSandbox::Exists(path));
    };
    auto open = [this](const std::string& path) {
        answers_.push_back({path});
        form->TntSpeedButtonOpenProject->setEnabled(true);
        form->TntSpeedButtonOpenProject->click();
    };
    // Two projects: the board's outline alone, and the whole board.
    answers_.push_back({Example("tiny-outline.gko")});
    Item("ImportGerberDrillExporer1")->trigger();
    ASSERT_EQ(cncObjs_Items, 1);
    const std::string outline = box.Root() + "/outline.MDJ";
    ASSERT_NO_FATAL_FAILURE(saveAs(outline));
    Item("NewProject1")->trigger();
    answers_.push_back({Example("tiny-top.gtl"), Example("tiny-bottom.gbl"),
                        Example("tiny-outline.gko"), Example("tiny.drl")});
    Item("ImportGerberDrillExporer1")->trigger();
    ASSERT_EQ(cncObjs_Items, 4);
    const std::string board = box.Root() + "/board.MDJ";
    ASSERT_NO_FATAL_FAILURE(saveAs(board));
    Item("NewProject1")->trigger();

    meridal::SetSettingInt(nullptr, "EnableModeCNC", 1);
    TPanelNC* panel = meridal::GetPanelNC();
    ASSERT_NE(panel, nullptr);
    QComboBox* combo = panel->ComboBoxCNCProcess;
    auto rows = [combo] {
        std::vector<std::string> r;
        for (int i = 0; i < combo->count(); ++i)
            r.push_back(combo->itemText(i).toStdString());
        return r;
    };
    auto namesIsolation = [](const std::vector<std::string>& list) {
        return std::any_of(list.begin(), list.end(), [](const std::string& r) {
            return r.find("Insulation") != std::string::npos;
        });
    };

    // The board, in CNC mode: its programs are listed.
    open(board);
    ASSERT_EQ(cncObjs_Items, 4);
    ExportWithCNCButton(box.Root() + "/programs-board");
    ASSERT_EQ(fModeNC, 1);
    ASSERT_TRUE(namesIsolation(rows()));
    EXPECT_EQ(combo->currentIndex(), 0);
    form->TntSpeedButtonCNCMachine->click();
    ASSERT_EQ(fModeNC, 0);

    // File > Open the outline: nothing of the board's programs is left in
    // the list or its shown row.
    open(outline);
    ASSERT_EQ(cncObjs_Items, 1);
    EXPECT_FALSE(namesIsolation(rows())) << combo->currentText().toStdString();
    char name[64] = "";
    EXPECT_FALSE(GetGProgramName(1, name, sizeof name)) << name;

    // Its own programs once CNC mode starts again.
    ExportWithCNCButton(box.Root() + "/programs-outline");
    ASSERT_EQ(fModeNC, 1);
    const std::vector<std::string> listed = rows();
    ASSERT_FALSE(listed.empty());
    EXPECT_FALSE(namesIsolation(listed));
    EXPECT_EQ(combo->currentText().toStdString(), listed.front());
    EXPECT_NE(CurrentCNCProcess, 0u);
    EXPECT_EQ(CurrentCNCProcess, ComboBoxCNCProcessIndexes[0]);
    form->TntSpeedButtonCNCMachine->click();
    EXPECT_EQ(fModeNC, 0);
    EXPECT_TRUE(answers_.empty());
}

// An emergency stop in the middle of a cut stops the spindle with the cutter
// in the board. The panel's Tool Change then lifts it and, the spindle
// standing, brings it back no lower than the safe height: a standing cutter
// fed back into its cut would break.
TEST_F(MainRoadTest, ToolChangeAfterAnEmergencyStopMidCutStaysAtTheSafeHeight) {
    ASSERT_TRUE(CheckForFirstRun());
    StartWindow();
    meridal::SetSettingInt(nullptr, "EnableModeCNC", 1);
    answers_.push_back({Example("tiny-top.gtl"), Example("tiny-bottom.gbl"),
                        Example("tiny-outline.gko"), Example("tiny.drl")});
    Item("ImportGerberDrillExporer1")->trigger();
    ASSERT_EQ(cncObjs_Items, 4);
    const auto programs = ExportWithCNCButton(box.Root() + "/programs");
    ASSERT_EQ(fModeNC, 1) << "CNC mode after the export";
    std::string text;
    for (const auto& [name, bytes] : programs)
        if (name.rfind("Insulation", 0) == 0 && name.find("Top") != std::string::npos &&
            name.find("(All)") == std::string::npos)
            text = bytes;
    ASSERT_FALSE(text.empty()) << "the top isolation program";

    TPanelNC* panel = meridal::GetPanelNC();
    ASSERT_NE(panel, nullptr);
    PressInNextBox(Qt::Key_Y);
    panel->TntSpeedButtonEmStop->click();
    ASSERT_FALSE(EmStop);
    ASSERT_TRUE(fMachineHomed);

    // The operator confirms each tool-change box and declines anything else
    // (homing again would move the machine away from the cut).
    QTimer operatorAtMachine;
    QObject::connect(&operatorAtMachine, &QTimer::timeout, [] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        const bool change = box->windowTitle().contains("Change Tool");
        QKeyEvent press(QEvent::KeyPress, change ? Qt::Key_Return : Qt::Key_N, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    });
    operatorAtMachine.start(50);
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i) {
            QCoreApplication::processEvents();
            usleep(10000);
        }
        return done();
    };

    // Run until the turning cutter is in the copper, then the stop.
    ASSERT_TRUE(meridal::RunG_Ex(text.c_str()));
    ASSERT_TRUE(waitFor([] { return Dodizoduvuvev::sim_Z.load() < -5 && fSpindleOn.load(); }))
        << "the cutter never went into the board";
    panel->TntSpeedButtonEmStop->click();
    ASSERT_TRUE(EmStop);
    ASSERT_TRUE(waitFor([] { return !IsGProgramActive(); }));
    meridal::JoinProgramThread();
    const int32_t stoppedZ = Dodizoduvuvev::sim_Z.load();
    ASSERT_LT(stoppedZ, 0) << "stopped with the cutter in the board";
    EXPECT_FALSE(fSpindleOn.load()) << "the stop turns the spindle off";

    // Release the stop, then the panel's Tool Change.
    panel->TntSpeedButtonEmStop->click();
    ASSERT_TRUE(waitFor([] { return !EmStop.load(); }));
    ASSERT_EQ(Dodizoduvuvev::sim_Z.load(), stoppedZ) << "releasing the stop moved the machine";
    form->UpdateCNCButtonStatus();
    ASSERT_TRUE(panel->TntSpeedButtonToolChange->isEnabled());
    struct Step {
        int32_t z;
        bool spindle;
    };
    std::mutex lock;
    std::vector<Step> steps;
    Dodizoduvuvev::SetSimStepObserver([&](int32_t, int32_t, int32_t z) {
        std::lock_guard<std::mutex> g(lock);
        steps.push_back({z, fSpindleOn.load()});
    });
    panel->TntSpeedButtonToolChange->click();
    ASSERT_TRUE(waitFor([] {
        return CNCMachine_ToolChangeInProgress.load() == 0 && !IsGProgramActive() &&
               !fProcess_ToolChange_Program.load();
    })) << "the change did not end in a minute";
    meridal::JoinProgramThread();
    operatorAtMachine.stop();
    Dodizoduvuvev::SetSimStepObserver(nullptr);

    // Never deeper than where it stopped; once lifted to the rapid height of
    // the shipped profile (0.1 in), never below it again, turning or not.
    constexpr int32_t kSafe = 1000; // steps of 0.0001 in
    std::lock_guard<std::mutex> g(lock);
    ASSERT_FALSE(steps.empty()) << "the change moved nothing";
    bool lifted = false;
    for (const Step& s : steps) {
        EXPECT_GE(s.z, stoppedZ) << "deeper than the stop";
        if (s.z >= kSafe)
            lifted = true;
        else if (lifted)
            ADD_FAILURE() << "back down to Z " << s.z << " steps, spindle "
                          << (s.spindle ? "on" : "off");
    }
    EXPECT_TRUE(lifted);
    EXPECT_GE(Dodizoduvuvev::sim_Z.load(), kSafe) << "it waits at the safe height";
    EXPECT_EQ(CNCMachine_ToolChangeInProgress.load(), 0);
}

// File > Open of a project whose group section lies about its member count:
// the window says which section, which byte and why, and the board on the
// desk stays as it was, unsaved changes, project name and all.
TEST_F(MainRoadTest, OpenOfAProjectWithALyingGroupLeavesTheDeskAsItWas) {
    ASSERT_TRUE(CheckForFirstRun());
    StartWindow();
    answers_.push_back({Example("tiny-top.gtl"), Example("tiny-bottom.gbl"),
                        Example("tiny-outline.gko"), Example("tiny.drl")});
    Item("ImportGerberDrillExporer1")->trigger();
    ASSERT_EQ(cncObjs_Items, 4);
    const std::string board = box.Root() + "/board.MDJ";
    answers_.push_back({board});
    form->TntSpeedButtonSaveAsProject->setEnabled(true);
    form->TntSpeedButtonSaveAsProject->click();
    ASSERT_TRUE(FilesSandbox::Exists(board));

    // The saved board with its group's member count set to -1.
    std::string bytes = ReadText(board);
    size_t at = 0, countAt = 0;
    while (at + 8 <= bytes.size()) {
        uint32_t tag = 0, len = 0;
        std::memcpy(&tag, bytes.data() + at, 4);
        std::memcpy(&len, bytes.data() + at + 4, 4);
        if (tag == 0x40000002) {
            countAt = at + 8 + 12; // behind the record kind
            break;
        }
        at += len;
    }
    ASSERT_GT(countAt, 0u);
    uint32_t countTag = 0;
    std::memcpy(&countTag, bytes.data() + countAt, 4);
    ASSERT_EQ(countTag, 0x10000002u);
    const int32_t minusOne = -1;
    std::memcpy(bytes.data() + countAt + 8, &minusOne, 4);
    const std::string lying = box.Root() + "/lying.MDJ";
    FilesSandbox::Write(lying, bytes);

    // An edit that is not saved, then File > Open the lying file.
    CNCObj* first = lpCNCObjs[0];
    first->SetPos(first->PosX + 100, first->PosY, false);
    ++ProjectChanged;
    const int32_t changed = ProjectChanged;
    const double x = first->PosX;
    std::vector<std::string> told;
    meridal::GetProjectCommandHooks().messageBox = [&told](const char* text, const char*,
                                                           uint32_t) {
        told.push_back(text);
        return kIdOk;
    };
    answers_.push_back({lying});
    form->TntSpeedButtonOpenProject->setEnabled(true);
    form->TntSpeedButtonOpenProject->click();
    ASSERT_EQ(told.size(), 1u) << "one message, and no question about the unsaved changes";
    EXPECT_EQ(told[0].rfind("Group record rejected (#0004), section ", 0), 0u) << told[0];
    EXPECT_NE(told[0].find("the member count -1 is no count (byte " + std::to_string(countAt) +
                           ")"),
              std::string::npos)
        << told[0];
    EXPECT_NE(told[0].find(lying), std::string::npos) << told[0];
    ASSERT_EQ(cncObjs_Items, 4);
    EXPECT_EQ(lpCNCObjs[0], first);
    EXPECT_EQ(first->PosX, x);
    EXPECT_EQ(ProjectChanged, changed);
    EXPECT_EQ(std::string(szCurrentProjectPath), board);
    EXPECT_TRUE(answers_.empty());
}

} // namespace
