// A first start in an empty data folder: the shipped defaults are copied in,
// the main window starts with them, the example board is imported with its
// roles through the import command, and the export dialog shows the shipped
// depths and writes programs that cut below the surface with real tools and
// that LinuxCNC's rs274 reads without an error.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "editing/PlacementPosition.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "foundation/Tarray.h"
#include "mainwindow/FormCNC.h"
#include "foundation/ConfigProfiles.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "output/ui/FormOutput.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "project/ImportCommands.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/FirstStartSandbox.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/JobTools.h"
#include "tooltables/InsulationTools.h"
#include "tooltables/ToolTable.h"

namespace {

namespace fs = std::filesystem;
using meridal::test::FilesSandbox;

using meridal::test::Example;
using meridal::test::ReadText;

// The numbers after each letter of a line's words, the comment left out.
std::vector<double> Words(const std::string& line, char letter) {
    std::vector<double> out;
    const std::string code = line.substr(0, line.find('('));
    for (size_t k = 0; k < code.size(); ++k)
        if (code[k] == letter)
            out.push_back(std::atof(code.c_str() + k + 1));
    return out;
}

class FirstStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        Idle_Loop_Counter = 0;
        savedJobs_ = meridal::ContentJobHooks();
        savedLoader_ = meridal::ObjectLoaderHooks();
        ASSERT_NO_FATAL_FAILURE(meridal::test::MakeInstalledProgram(box));
    }
    void TearDown() override {
        UnInstallCNCObjs();
        FreeCNCPrograms();
        delete form;
        meridal::ContentJobHooks() = savedJobs_;
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::GetProjectCommandHooks() = {};
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
    }
    // The main window's start with the tool loads the program entry installs.
    void StartWindow() {
        // What the program entry installs before the window is built.
        meridal::test::InstallEntryToolLoads();
        form = new TFormCNC;
        form->show();
        QCoreApplication::processEvents();
        meridal::InstallToolPathJobs();
        meridal::InstallBoardEditing();
        meridal::InstallFormOutput();
        auto& loader = meridal::ObjectLoaderHooks();
        loader.WaitWorkers = [] { WaitMultiThread(); };
        loader.MessageBox = [](const char* text, const char* caption, uint32_t) {
            ADD_FAILURE() << caption << ": " << text;
            return kIdOk;
        };
        MaxThreadsMT = 4;
        InstallCNCObjs();
    }

    FilesSandbox box;
    TFormCNC* form = nullptr;
    meridal::CONTENT_JOB_HOOKS savedJobs_;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
};

TEST_F(FirstStartTest, ExampleBoardExportsWithTheShippedToolsAndDepths) {
    ASSERT_TRUE(CheckForFirstRun());
    const std::string data = box.DataFolder();
    for (const char* name :
         {"Meridal.INI", "InsulationToolTable2.tbl", "ToolTable.tbl", "Default.mpf"})
        EXPECT_TRUE(FilesSandbox::Exists(data + "/" + name)) << name;
    StartWindow();
    EXPECT_TRUE(FilesSandbox::Exists(data + "/Default.CGIC")) << "import profiles at start";
    EXPECT_STREQ(szCurrentConfigProfile, "Default.mpf");

    // The shipped isolation tools: a 0.2 mm end mill and a wider V bit, both on.
    EXPECT_NEAR(mtts_insulate_tool[0].Diameter * 25.4, 0.2, 0.001);
    EXPECT_EQ(GTS.InsulateEnabled[0], 1);
    EXPECT_EQ(GTS.InsulateEnabled[1], 1);
    EXPECT_EQ(mtts_insulate_tool[1].Type, 0x8005A);
    EXPECT_NEAR(mtts_cut_tool.Diameter, 0.0625, 1e-9);
    // The main tool table offers the drills 0.6 to 1.2 mm and the 1/16 inch router.
    ASSERT_TRUE(InstallArrayMainToolTable());
    std::vector<double> drills;
    bool router = false;
    for (int32_t i = 0; i < ArrayMainToolTable->count; ++i) {
        const auto* t =
            static_cast<const MAIN_TOOL_TABLE_STRUCT*>(ArrayMainToolTable->GetDataPtr(i));
        if (t->Type == 0x20000)
            drills.push_back(std::round(t->Diameter * 254) / 10);
        router = router || (t->Type == 0x100000 && std::fabs(t->Diameter - 0.0625) < 1e-6);
        EXPECT_LE(t->PlungeRate, t->FeedRate) << "tool " << i + 1;
    }
    UnInstallArrayMainToolTable();
    EXPECT_EQ(drills, (std::vector<double>{0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2}));
    EXPECT_TRUE(router);

    // The import command with the files in an order that says nothing.
    meridal::GetProjectCommandHooks().chooser = [](const meridal::FileChooserRequest&,
                                                   std::vector<std::string>& out) {
        out = {Example("tiny-bottom.gbl"), Example("tiny.drl"), Example("tiny-outline.gko"),
               Example("tiny-top.gtl")};
        return true;
    };
    ASSERT_TRUE(ImportDrillGerber_New2());
    ASSERT_EQ(cncObjs_Items, 4);
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->Calculate();
    WaitMultiThread();
    meridal::CollectDrillPlacements();
    GetDrillToolTable();

    const std::string out = box.Root() + "/programs";
    fs::create_directories(out);
    std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", out.c_str());
    std::vector<std::string> depths;
    QTimer::singleShot(0, [&depths] {
        TFormOutput* f = GetFormOutput();
        ASSERT_NE(f, nullptr);
        auto* list = f->findChild<QListWidget*>("ListBoxProjectTools");
        auto* depth = f->findChild<QComboBox*>("ComboBoxPenetrationDepth");
        for (int row = 0; row < list->count(); ++row) {
            list->setCurrentRow(row);
            depths.push_back(depth->currentText().toStdString());
        }
        f->findChild<QPushButton*>("TntSpeedButtonExport")->click();
    });
    ASSERT_TRUE(ShowFormOutput(form));
    ASSERT_GE(depths.size(), 4u) << "two isolation tools, the cut tool and drill rows";
    // The isolation rows show 0.05 mm (2.0 mil, in brackets where the job's
    // rule gives it), never "(0.0)mil".
    auto bare = [](std::string t) {
        std::erase(t, '(');
        std::erase(t, ')');
        return t;
    };
    EXPECT_EQ(bare(depths[0]), "2.0mil");
    EXPECT_EQ(bare(depths[1]), "2.0mil");
    EXPECT_EQ(bare(depths[2]), "75.0mil") << "the cut tool through the board";
    for (const std::string& d : depths)
        EXPECT_EQ(d.find("(0.0)"), std::string::npos) << d;

    ASSERT_TRUE(GenerateGCode());
    ASSERT_TRUE(LiteOutputGCode());
    int programs = 0;
    const std::regex toolDiameter("\\( ([0-9.]+)\"/");
    for (const auto& e : fs::directory_iterator(out)) {
        SCOPED_TRACE(e.path().filename().string());
        ++programs;
        std::istringstream in(ReadText(e.path()));
        double deepest = 0;
        int toolChanges = 0;
        std::set<double> levels; // depths below the surface, inches
        for (std::string line; std::getline(in, line);) {
            for (double z : Words(line, 'Z')) {
                deepest = std::min(deepest, z);
                if (z < 0)
                    levels.insert(-z);
            }
            if (line.find("M06") == std::string::npos)
                continue;
            ++toolChanges;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(line, m, toolDiameter)) << line;
            EXPECT_GT(std::atof(m[1].str().c_str()), 0.0) << line;
            for (double s : Words(line, 'S'))
                EXPECT_LE(s, 10000.0) << "a small spindle's speed: " << line;
        }
        EXPECT_GT(toolChanges, 0);
        EXPECT_LT(deepest, -0.0015) << "the program cuts below the surface";
        // Isolation 0.05 mm deep; drilling and the outline through the board
        // by the shipped profile.
        const std::string name = e.path().filename().string();
        if (name.rfind("Insulation", 0) == 0) {
            EXPECT_NEAR(deepest, -0.00197, 0.00001);
        } else if (name.rfind("Drill", 0) == 0 || name.rfind("Cut", 0) == 0) {
            EXPECT_NEAR(deepest, -0.075, 0.00001);
        }
        // The outline is cut in passes of at most 0.5 mm down to the full
        // depth, never in one plunge through the board.
        if (name.rfind("Cut", 0) == 0) {
            ASSERT_GE(levels.size(), 4u) << "passes of the cut";
            double above = 0;
            for (double level : levels) {
                EXPECT_LE(level - above, 0.0201) << "a pass deeper than 0.5 mm at " << level;
                above = level;
            }
            EXPECT_NEAR(above, 0.075, 0.00001);
        }
        // LinuxCNC's interpreter reads the whole program without an error;
        // its built-in tool table knows too few tools, so it gets one with 32.
        const std::string log = box.Root() + "/rs274.log";
        const std::string cmd = "rs274 -t '" + std::string(TEST_DATA_ROOT) +
                                "/gcodegen/rs274.tbl' -g '" + e.path().string() + "' > '" + log +
                                "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadText(log);
    }
    EXPECT_GE(programs, 4) << "isolation top and bottom, drill, cut and the joined files";
}

// Export refuses a cutting job whose tool is 0 wide, naming the job, and
// writes nothing.
TEST_F(FirstStartTest, ZeroToolIsRefusedAtExportWithOneMessageNamingTheJob) {
    ASSERT_TRUE(CheckForFirstRun());
    StartWindow();
    meridal::GetProjectCommandHooks().chooser = [](const meridal::FileChooserRequest&,
                                                   std::vector<std::string>& out) {
        out = {Example("tiny-top.gtl")};
        return true;
    };
    ASSERT_TRUE(ImportDrillGerber_New2());
    mtts_insulate_tool[1].Diameter = 0; // a V bit of width 0 would cut at Z 0
    GTS.InsulateEnabled[1] = 1;
    QString text;
    bool openAfter = false;
    QTimer::singleShot(0, [&] {
        TFormOutput* f = GetFormOutput();
        ASSERT_NE(f, nullptr);
        QTimer::singleShot(0, [&text] {
            auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(b, nullptr);
            text = b->text();
            b->accept();
        });
        f->findChild<QPushButton*>("TntSpeedButtonExport")->click();
        openAfter = f->isVisible();
        f->reject();
    });
    EXPECT_FALSE(ShowFormOutput(form));
    EXPECT_TRUE(openAfter);
    EXPECT_NE(text.indexOf("T1: a tool of 0 inches cannot cut"), -1) << text.toStdString();
    EXPECT_EQ(text.count("cannot cut"), 1) << text.toStdString();
}

} // namespace
