// The "Gerber Export" dialog driven offscreen, and the example board written
// as an export set through it and as HPGL plots through the output step,
// then read back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/GCodeProgram.h"
#include "desk/DrawInfo.h"
#include "settings/SettingsGlobals.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/HpglExport.h"
#include "output/OutputSettings.h"
#include "output/ui/FormGerberExport.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "geometry/CNCVector.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "toolpaths/JobSystem.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ToolTypes.h"

namespace form_gerber_export_test {
namespace {

namespace fs = std::filesystem;
using namespace meridal;

// Hands out the one QApplication a process may hold: an instance another test has made is adopted,
// otherwise one is created on the first call. argc, name and argv are static because QApplication
// keeps using them for as long as it lives.
QApplication* App() {
    static int argc = 1;
    static char name[] = "output_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

// ShowFormGerberExport creates the dialog itself, so the tests have no pointer to it and search
// the top-level widgets instead. Hidden forms are passed over, which makes a null result mean that
// the dialog has closed.
TFormGerberExport* Open() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<TFormGerberExport*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

// Finds a widget of the open dialog by object name and type, null when the dialog is closed or has
// no such child. Most callers use the result without a check, so the names here must stay equal to
// the object names in the form.
template <typename T> T* Child(const char* name) {
    TFormGerberExport* f = Open();
    return f ? f->findChild<T*>(name) : nullptr;
}

// Runs f on the open dialog once its modal loop runs; what f leaves open is
// closed as by the title bar.
bool RunDialog(const std::function<void()>& f) {
    // The zero timer must be queued before the call below, which blocks in the modal loop; the
    // loop then fires it with the dialog on screen.
    QTimer::singleShot(0, [f] {
        // A failed ASSERT leaves only this lambda, not the test that called RunDialog.
        ASSERT_NE(Open(), nullptr);
        f();
        // Without this the modal loop would not end after steps that leave the dialog open. When
        // an export has closed it, Open() gives null and the accepted result stands.
        if (Open())
            Open()->reject();
    });
    return ShowFormGerberExport(nullptr);
}

// The dialog reads and writes process-wide globals, so the fixture sets each one a test depends on
// before the test and puts the shared ones back afterwards. Files go into the sandbox folder.
class FormGerberExportTest : public test::GCodeTest {
protected:
    void SetUp() override {
        GCodeTest::SetUp();
        App();
        // 0 is inches: an origin typed as 1.0 is stored as 1.0. With 1 the same field is in
        // millimetres.
        ModeUnits = 0;
        ActiveUAC = 0;
        GerberExport_ScaleX = GerberExport_ScaleY = 1;
        GerberExport_OriginX = GerberExport_OriginY = 0;
        std::snprintf(szGerberExportProjectName, sizeof szGerberExportProjectName, "Output");
        out = box.Root() + "/set";
        // The folder has to exist, because Export is disabled for a missing one.
        mkdir(out.c_str(), 0755);
        std::snprintf(szGerberExportPath, sizeof szGerberExportPath, "%s", out.c_str());
        OutputDialogHooks() = {};
        // A project path left by an earlier test would give its file name to the name field.
        szCurrentProjectPath[0] = '\0';
        opened.clear();
        // Records the folder instead of opening it on the desktop. An empty string afterwards
        // means that the opener was not called.
        ExportFolderOpener() = [this](const std::string& f) { opened = f; };
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskWidth = 20;
        ::DIS.DeskHeight = 16;
        ::DIS.DeskWidthPx = 20000;
        ::DIS.DeskHeightPx = 16000;
        ::DIS.ToolWidth = ::DIS.ToolWidth2 = 8;
        ::DIS.CutToolWidth = ::DIS.CutToolWidth2 = 62.5;
    }
    void TearDown() override {
        // Deleting from the end shifts no other entry, and the loop ends when the count reaches
        // zero.
        while (cncObjs_Items > 0)
            DelCNCObj(cncObjs_Items - 1, false);
        UnInstallCNCObjs();
        FreeCNCPrograms();
        DrillPlacements().clear();
        ContentJobHooks() = savedJobs;
        ObjectLoaderHooks() = savedLoader;
        OutputDialogHooks() = {};
        szCurrentProjectPath[0] = '\0';
        GerberExport_ScaleX = GerberExport_ScaleY = 1;
        GerberExport_OriginX = GerberExport_OriginY = 0;
        szLiteOutputPath[0] = 0;
        fHPGL_Export = false;
        GCodeTest::TearDown();
    }
    // Loads the board's two copper sides, outline and drill file with one insulation tool and the
    // cut tool, then calculates the objects. The optional path fills the second drill slot; the
    // default leaves it an empty string. A failed ASSERT returns from this helper only, so a
    // caller that depends on the board checks the object count.
    void LoadTinyBoard(const std::string& secondDrill = {}) {
        // Both hook sets are kept before the installs below change them, so that TearDown can
        // write them back.
        savedJobs = ContentJobHooks();
        savedLoader = ObjectLoaderHooks();
        GTS = {};
        // The width in mils equals the width in pixels because DPI is 1000: 8 mil are 8 pixels,
        // and the same tool is 0.008 inch in the tool table below.
        GTS.InsulateToolMil[0] = GTS.InsulateToolPx[0] = 8;
        GTS.InsulateEnabled[0] = 1;
        GTS.CutToolMil = GTS.CutToolPx = 62.5;
        fGlobalCancel = false;
        InstallToolPathJobs();
        auto& h = ObjectLoaderHooks();
        // A message box from the loader would wait for a user in an offscreen run. Here its text
        // becomes a test failure and the answer is OK.
        h.MessageBox = [](const char* text, const char* caption, uint32_t) {
            ADD_FAILURE() << caption << ": " << text;
            return kIdOk;
        };
        // The drill layer is fixed at 0, and the setter below ignores what the loader wants to
        // store.
        h.GetDrillLayer = [] { return 0; };
        h.SetDrillLayer = [](int) {};
        h.WaitWorkers = [] { WaitMultiThread(); };
        UpdateMaxThreadsMT();
        InstallCNCObjs();
        mtts_insulate_tool[0].Diameter = 0.008;
        mtts_insulate_tool[0].Type = kToolTypeStubEndMill;
        mtts_cut_tool.Diameter = 0.0625;
        mtts_cut_tool.Type = kToolTypeRouterBit;
        const std::string dir = std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/";
        const std::string top = dir + "tiny-top.gtl", bottom = dir + "tiny-bottom.gbl",
                          outline = dir + "tiny-outline.gko";
        // Zeroed rows make the unused slots empty strings. snprintf cuts a path longer than a row
        // and still terminates it.
        char drills[kImportDrillFiles][kImportPathSize] = {};
        std::snprintf(drills[0], kImportPathSize, "%s", (dir + "tiny.drl").c_str());
        std::snprintf(drills[1], kImportPathSize, "%s", secondDrill.c_str());
        const char* info[kImportInfoLayers] = {};
        SPECIAL_OBJECT_OFFSET_STRUCT position;
        ASSERT_TRUE(ImportGerberCAM350(true, false, top.c_str(), bottom.c_str(), outline.c_str(),
                                       nullptr, drills, nullptr, nullptr, nullptr, 0, &position, 0,
                                       info, nullptr));
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            lpCNCObjs[i]->Calculate();
        // The calculation can run on worker threads, so the wait has to come before the drill
        // placements are collected from the objects.
        WaitMultiThread();
        CollectDrillPlacements();
    }
    test::FilesSandbox box;
    std::string out, opened;
    // These two hold the hooks found by LoadTinyBoard until TearDown restores them.
    CONTENT_JOB_HOOKS savedJobs;
    OBJECT_LOADER_HOOKS savedLoader;
};

// Scale is stored as a factor and shown in percent, the origin is stored in inches and shown in
// the current units, and the name is the project file's name without folder and extension.
TEST_F(FormGerberExportTest, OpeningShowsTheStoredValuesWithinTheirLimits) {
    GerberExport_ScaleX = 20; // 2000 %: out of range, shown as 100 %
    // Metric display: the stored 1 inch below appears as 25.4000.
    ModeUnits = 1;
    GerberExport_OriginX = 1;
    std::snprintf(szCurrentProjectPath, sizeof szCurrentProjectPath, "/p/My Board.MDJ");
    RunDialog([] {
        EXPECT_EQ(Child<QComboBox>("ComboBoxXscale")->currentText(), "100.0000");
        EXPECT_EQ(Child<QComboBox>("ComboBoxOriginX")->currentText(), "25.4000");
        EXPECT_EQ(Child<QComboBox>("ComboBoxName")->currentText(), "My Board");
    });
    // The fallback reaches the global although the dialog was closed without an export: opening
    // alone corrects the stored value.
    EXPECT_EQ(GerberExport_ScaleX, 1);
}

TEST_F(FormGerberExportTest, InvalidEntriesDisableExport) {
    // The folder's mode allows writing; what makes it unusable is a directory occupying the name
    // of the probe file.
    const std::string ro = box.Root() + "/ro";
    mkdir(ro.c_str(), 0755);
    mkdir((ro + "/testtest.WRTST").c_str(), 0755); // the write probe fails, even for root
    struct Case {
        const char* box;
        const char* text;
    };
    // The names would lead out of the chosen folder or into a subfolder, 5 percent and abc are not
    // accepted as scales, and 100.01 inches is past the origin's limit.
    const Case cases[] = {
        {"ComboBoxName", "../x"}, {"ComboBoxName", ".."},    {"ComboBoxName", "a/b"},
        {"ComboBoxXscale", "5"},  {"ComboBoxYscale", "abc"}, {"ComboBoxOriginX", "100.01"},
    };
    RunDialog([&] {
        auto* exportButton = Child<QPushButton>("TntSpeedButtonExport");
        ASSERT_TRUE(exportButton->isEnabled());
        // Each bad text is put in alone and then taken back. The button must recover in between,
        // or a later case could pass on the strength of an earlier one.
        for (const Case& c : cases) {
            auto* b = Child<QComboBox>(c.box);
            const QString before = b->currentText();
            b->setEditText(c.text);
            EXPECT_FALSE(exportButton->isEnabled()) << c.box << " " << c.text;
            b->setEditText(before);
            EXPECT_TRUE(exportButton->isEnabled());
        }
        // The folder cases come last because the path is not restored after them.
        Child<QLineEdit>("EditPath")->setText(QString::fromStdString(ro));
        EXPECT_FALSE(exportButton->isEnabled()) << "a read-only folder";
        Child<QLineEdit>("EditPath")->setText(QString::fromStdString(box.Root() + "/missing"));
        EXPECT_FALSE(exportButton->isEnabled()) << "a missing folder";
    });
}

TEST_F(FormGerberExportTest, EmptyDeskBeepsAndStaysOpen) {
    // Sets up the object list with nothing in it, so the export finds no layer to write.
    InstallCNCObjs();
    bool result = true;
    result = RunDialog([] {
        Child<QPushButton>("TntSpeedButtonExport")->click();
        EXPECT_NE(Open(), nullptr) << "nothing was written: the dialog stays";
    });
    // The click did not close the dialog, so RunDialog rejected it, and that gives false.
    EXPECT_FALSE(result);
    EXPECT_TRUE(opened.empty());
}

// Holes of a drill file as whole ten-thousandths, file axes.
std::vector<std::pair<long, long>> Holes(const std::string& file) {
    std::vector<std::pair<long, long>> h;
    TDrill d(file.c_str(), 0);
    // An unreadable file gives an empty list, the same as a file without holes. A comparison of
    // two lists therefore needs a check that they are not empty.
    if (!d.AutoProcess() || !d.Holes)
        return h;
    for (int32_t i = 0; i < d.Holes->count; ++i) {
        DRILL_INFO x{};
        d.Holes->GetFromIndex(i, &x);
        // Whole numbers compare and sort exactly: 0.2 inch becomes 2000. Y is negated because
        // TDrill holds it with the opposite sign to the file.
        h.emplace_back(std::lround(x.StartX * 10000), std::lround(-x.StartY * 10000));
    }
    // Sorting by X, then Y, removes the order in which a file lists its tools and holes, so two
    // files can be compared index by index.
    std::sort(h.begin(), h.end());
    return h;
}

TEST_F(FormGerberExportTest, TheBoardIsWrittenThroughTheDialogAndReadsBack) {
    LoadTinyBoard();
    ASSERT_GT(cncObjs_Items, 0);
    const std::string set = box.Root() + "/board";
    // Created before the path is typed, because the dialog disables Export for a missing folder.
    mkdir(set.c_str(), 0755);
    // True shows that the export itself closed the dialog; one left open is rejected by RunDialog
    // and gives false.
    ASSERT_TRUE(RunDialog([&] {
        Child<QLineEdit>("EditPath")->setText(QString::fromStdString(set));
        Child<QComboBox>("ComboBoxName")->setEditText("tiny");
        Child<QComboBox>("ComboBoxOriginX")->setEditText("1.0");
        Child<QPushButton>("TntSpeedButtonExport")->click();
    }));
    // After a successful export the typed folder, name and origin are in the globals, and the
    // opener has received the folder of the set.
    EXPECT_EQ(opened, set);
    EXPECT_EQ(std::string(szGerberExportPath), set);
    EXPECT_EQ(std::string(szGerberExportProjectName), "tiny");
    EXPECT_DOUBLE_EQ(GerberExport_OriginX, 1.0);
    // Copper of both sides, the outline on its side, the drill file with its
    // drawing; kinds the board does not carry have no file.
    for (const char* f : {"tiny.GTL", "tiny.GBL", "tiny.DRL", "tiny.GM9"})
        EXPECT_TRUE(fs::exists(set + "/" + f)) << f;
    for (const char* f : {"tiny.GTP", "tiny.GBP", "tiny.GTO", "tiny.INFO1"})
        EXPECT_FALSE(fs::exists(set + "/" + f)) << f;
    // A file can exist and still be empty, so each layer must also parse and yield at least one
    // record.
    for (const char* f : {"tiny.GTL", "tiny.GBL", "tiny.GM9"}) {
        CNCGerber g((set + "/" + f).c_str(), false, false);
        ASSERT_TRUE(g.ParseGerber(1000, 0, false, false, 0)) << f;
        EXPECT_GT(g.gerber->Records->count, 0) << f;
    }
    // The drill file holds the board's holes, shifted by the origin.
    const std::string src = std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/tiny.drl";
    const auto written = Holes(set + "/tiny.DRL"), source = Holes(src);
    ASSERT_EQ(written.size(), source.size());
    // Two unreadable drill files would both give zero holes and pass the size check above.
    ASSERT_FALSE(written.empty());
    // Desk coordinates: the same pattern, moved as a whole.
    const long dx = written[0].first - source[0].first, dy = written[0].second - source[0].second;
    // A common shift does not change the sorted order, so equal indexes name the same hole and the
    // first pair supplies the shift for the rest. The tolerance of 1 is 0.0001 inch, for rounding.
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_NEAR(written[i].first - source[i].first, dx, 1);
        EXPECT_NEAR(written[i].second - source[i].second, dy, 1);
    }
}

// A countersink layer (the extra drill files of a drawing import) holds the
// holes that a countersink widens, not holes to drill: the drill file of the
// set has the drill layer's holes alone, and a board whose only holes are
// countersinks gets no drill file.
TEST_F(FormGerberExportTest, CountersinksStayOutOfTheDrillFile) {
    const std::string sink = box.Root() + "/sink.drl";
    {
        // The inner block closes the stream, so the text is on disk before the import reads it.
        std::ofstream f(sink, std::ios::binary);
        // One 0.125 inch tool with two holes, at (0.2, 0.2) and (0.6, 0.6). Its size is not among
        // the board's own drills, which makes it easy to find in the output.
        f << "M48\nINCH,LZ\nT1C0.12500\n%\nT1\nX0.2000Y0.2000\nX0.6000Y0.6000\nM30\n";
    }
    LoadTinyBoard(sink);
    int sinks = 0;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObject* c = lpCNCObjs[i]->Content;
        // A content may carry its layer in Vector1 or in Vector2, so the second is tried when the
        // first is null.
        CNCVector* l = c ? (c->Vector1 ? c->Vector1 : c->Vector2) : nullptr;
        if (l && l->Drill && fs::path(l->Drill->FileName).filename() == "sink.drl") {
            // The import gets the file as an ordinary second drill file; setting this flag is what
            // turns the layer into a countersink layer for the export.
            l->Drill->Countersink = 1;
            ++sinks;
        }
    }
    // With no layer marked, the checks below would test ordinary drill holes.
    ASSERT_EQ(sinks, 1);
    const std::string src = std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/tiny.drl";
    const std::string set = box.Root() + "/board";
    mkdir(set.c_str(), 0755);
    auto exportSet = [&] {
        return RunDialog([&] {
            Child<QLineEdit>("EditPath")->setText(QString::fromStdString(set));
            Child<QComboBox>("ComboBoxName")->setEditText("tiny");
            Child<QPushButton>("TntSpeedButtonExport")->click();
        });
    };
    ASSERT_TRUE(exportSet());
    // The two countersink holes would make the written file longer than the source by two.
    EXPECT_EQ(Holes(set + "/tiny.DRL").size(), Holes(src).size());
    std::ifstream drl(set + "/tiny.DRL", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(drl)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("C0.12500"), std::string::npos) << "the countersink's tool:\n" << text;
    // Without the drill layer only the countersinks are left: no drill file.
    for (int32_t i = cncObjs_Items - 1; i >= 0; --i) {
        // The walk runs from the end so that a deletion does not move an entry still to be
        // visited.
        CNCObject* c = lpCNCObjs[i]->Content;
        CNCVector* l = c ? (c->Vector1 ? c->Vector1 : c->Vector2) : nullptr;
        if (l && l->Drill && !l->Drill->Countersink)
            DelCNCObj(i, false);
    }
    // The first export's files must go, or their presence would hide that the second export writes
    // neither the drill file nor its drawing.
    fs::remove(set + "/tiny.DRL");
    fs::remove(set + "/tiny.GM9");
    ASSERT_TRUE(exportSet()) << "the copper is still written";
    EXPECT_FALSE(fs::exists(set + "/tiny.DRL"));
    EXPECT_FALSE(fs::exists(set + "/tiny.GM9"));
}

// The pen-down length of an HPGL plot (PA, AA and CI only), plotter units.
double PenDownLength(const std::string& text) {
    // The plotter's state is replayed: a position that starts at 0,0 and a pen that starts up.
    double x = 0, y = 0, length = 0;
    bool down = false;
    std::istringstream in(text);
    std::string cmd;
    while (std::getline(in, cmd, ';')) {
        // Line breaks follow the semicolons and would stand at the front of the next command,
        // where the comparisons below expect its letters.
        while (!cmd.empty() && (cmd[0] == '\r' || cmd[0] == '\n'))
            cmd.erase(0, 1);
        if (cmd == "PD")
            down = true;
        else if (cmd == "PU")
            down = false;
        else if (cmd.rfind("PA", 0) == 0 && cmd.size() > 2) {
            // The position moves with either pen state, but length counts only with the pen down:
            // PU;PA100,0;PD;PA100,50; adds 50.
            double nx = 0, ny = 0;
            std::sscanf(cmd.c_str() + 2, "%lf,%lf", &nx, &ny);
            if (down)
                length += std::hypot(nx - x, ny - y);
            x = nx, y = ny;
        } else if (cmd.rfind("AA", 0) == 0) {
            // The arc runs from the current position about an absolute centre by a signed angle in
            // degrees. Radius 100 and sweep -90 add 100 * 90 * pi / 180, about 157.1.
            double cx = 0, cy = 0, sweep = 0;
            std::sscanf(cmd.c_str() + 2, "%lf,%lf,%lf", &cx, &cy, &sweep);
            const double r = std::hypot(x - cx, y - cy);
            length += r * std::fabs(sweep) * M_PI / 180;
            // AA does not name its end point, so the start angle is turned by the sweep. Without
            // this the next move would be measured from the arc's start.
            const double a = std::atan2(y - cy, x - cx) + sweep * M_PI / 180;
            x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        } else if (cmd.rfind("CI", 0) == 0) {
            // A full circle about the current position, which stays where it is.
            double r = 0;
            std::sscanf(cmd.c_str() + 2, "%lf", &r);
            length += 2 * M_PI * r;
        }
    }
    return length;
}

// The XY length of a program's feeds and arcs on the plotter's grid of u
// units per inch, in units.
double FeedLength(const char* text, double u) {
    TGCode g("");
    g.Process(text);
    double x = 0, y = 0, length = 0;
    // A text without records gives length 0, which the calling test refuses before it compares.
    for (int32_t i = 0; g.Records && i < g.Records->count; ++i) {
        CMD_MERID_PARAMS_STRUCT r{};
        g.Records->GetFromIndex(i, &r);
        // The plot holds whole units, so the program is put on the same grid before measuring:
        // 0.12344 inch at 10000 units gives 1234. Measured unrounded, the many short moves would
        // add up to a different length.
        for (double& v : r.value)
            v = std::floor(v * u + 0.5);
        if (r.code == kCodeStraightTraverse) {
            x = r.value[0], y = r.value[1];
        } else if (r.code == kCodeStraightFeed) {
            // A feed that keeps X and Y, such as a plunge, adds nothing.
            length += std::hypot(r.value[0] - x, r.value[1] - y);
            x = r.value[0], y = r.value[1];
        } else if (r.code == kCodeArcFeedLine) {
            // This record carries both ends of its line, so the length does not depend on the
            // tracked position.
            length += std::hypot(r.value[2] - r.value[0], r.value[3] - r.value[1]);
            x = r.value[2], y = r.value[3];
        } else if (r.code == kCodeArcFeed) {
            const double cx = r.value[4], cy = r.value[5];
            // Ends and centre are rounded separately, which can leave the two radii slightly
            // unequal; their mean is used.
            const double rad = (std::hypot(r.value[0] - cx, r.value[1] - cy) +
                                std::hypot(r.value[2] - cx, r.value[3] - cy)) /
                               2;
            double a0 = std::atan2(r.value[1] - cy, r.value[0] - cx);
            double a1 = std::atan2(r.value[3] - cy, r.value[2] - cx);
            double sweep = r.direction > 0 ? a1 - a0 : a0 - a1;
            // Angles from atan2 jump at 180 degrees. Counterclockwise from 170 to -170 gives -340,
            // and one added turn makes it 20. Equal start and end angles become a full circle.
            while (sweep <= 1e-12)
                sweep += 2 * M_PI;
            length += rad * sweep;
            x = r.value[2], y = r.value[3];
        }
    }
    return length;
}

// Generates the board's programs, writes them as plots, and compares the length drawn in the top
// insulation plot with the length fed in the program it came from.
TEST_F(FormGerberExportTest, HpglModePlotsTheBoardsProgramsAtTheirLength) {
    LoadTinyBoard();
    InstallHpglOutput();
    const std::string folder = box.Root() + "/hpgl";
    mkdir(folder.c_str(), 0755);
    std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", folder.c_str());
    // With an empty name the files have no prefix, as the names checked below expect.
    szLiteOutputName[0] = 0;
    fHPGL_Export = true;
    // The "0.1 mil" row: on the coarse 0.025 mm grid the arcs of a few units'
    // radius this board's paths are full of move their sweeps by more than
    // the tolerance.
    HPGL_units = 10000;
    // Cleared so that a count above zero belongs to this run.
    HPGL_Export_Files = 0;
    ASSERT_TRUE(GenerateGCode());
    ASSERT_TRUE(LiteOutputGCode());
    EXPECT_GT(HPGL_Export_Files, 0);
    const PROGRAM_CODE_INFO* ins = FindProgramCode(1);
    // text points to a pointer, so both levels are checked before FeedLength reads the string.
    ASSERT_TRUE(ins && ins->text && *ins->text);
    std::ifstream f(folder + "/Insulation (Top).PLT", std::ios::binary);
    ASSERT_TRUE(f.good());
    std::stringstream s;
    s << f.rdbuf();
    const std::string plot = s.str();
    EXPECT_EQ(plot.rfind("IN;\r\n", 0), 0u);
    EXPECT_NE(plot.find("SP;\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder + "/Insulation (Top) - Readme.TXT"));
    EXPECT_TRUE(fs::exists(folder + "/Drill (Top).NCD"));
    // The program is measured in the plot's own units, so the lengths compare directly. The
    // tolerance is a thousandth: 100 units in 100000.
    const double want = FeedLength(*ins->text, HPGL_units);
    ASSERT_GT(want, 0);
    EXPECT_NEAR(PenDownLength(plot), want, 0.001 * want);
}

} // namespace
} // namespace form_gerber_export_test
