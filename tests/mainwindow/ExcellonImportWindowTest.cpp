// The main window's import command on the example board whose drill file
// has lost its header: the Excellon import dialog opens for the drill file,
// "Auto detect" finds inch coordinates against the board's Gerber layers,
// and OK places the drill layer with every hole where the header put it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "gerber/Drill.h"
#include "gerber/ExcellonDefaults.h"
#include "importui/ui/ExcellonImportInstall.h"
#include "importui/ui/FormImportExcellon.h"
#include "mainwindow/FormCNC.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "project/CNCObj.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/FirstStartSandbox.h"
#include "toolpaths/JobSystem.h"

namespace {

using meridal::test::Example;
using meridal::test::FilesSandbox;

// Drives the real import command through its modal Excellon dialog. Each test builds the main
// window, installs the loader hooks and the dialog, and replaces the file chooser with a fixed
// list. Because the import blocks while the dialog is open, a timer armed beforehand presses the
// buttons from inside the dialog's event loop, and the checks follow once the import returns.
// Hooks, settings and drill defaults are process-wide, so the fixture saves or resets them around
// every test.
class ExcellonImportWindowTest : public ::testing::Test {
protected:
    // The saves come before the assertion because gtest runs TearDown even when SetUp fails, and
    // TearDown writes both saved copies back.
    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        savedLoader_ = meridal::ObjectLoaderHooks();
        savedDefs_ = DrillDefs;
        ASSERT_NO_FATAL_FAILURE(meridal::test::MakeInstalledProgram(box));
    }
    // Clearing the project hooks also drops the chooser and message lambdas, which hold references
    // to locals of a test body that has already ended. form may still be null here, which delete
    // accepts.
    void TearDown() override {
        UnInstallCNCObjs();
        delete form;
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::GetProjectCommandHooks() = {};
        meridal::GetImportCommandHooks().excellonDialog = nullptr;
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
        DrillDefs = savedDefs_;
    }
    FilesSandbox box;
    TFormCNC* form = nullptr;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
    ExcellonDefaults savedDefs_;
};

// Runs act on the Excellon import dialog once it is the modal window; the
// poll ends after a minute so that a dialog that never opens fails the
// test instead of hanging it.
void OnExcellonDialog(std::function<void(TFormImportExcellon*)> act) {
    // The timer is on the heap because it must outlive this call: it first fires once the caller's
    // import enters an event loop.
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        // The cast gives null both when no modal window is open and when it is some other dialog,
        // so polling goes on in either case. 3000 tries at 20 ms make the 60 seconds.
        auto* f = dynamic_cast<TFormImportExcellon*>(QApplication::activeModalWidget());
        if (!f && ++*tries < 3000)
            return;
        // Stopped before act runs, since act may process events and a further tick would call it
        // again. deleteLater is needed because the timer is still emitting its own signal.
        timer->stop();
        timer->deleteLater();
        if (f)
            act(f);
    });
    timer->start(20);
}

} // namespace

TEST_F(ExcellonImportWindowTest, ImportCommandDetectsTheDrillFormatAgainstTheBoard) {
    meridal::test::InstallEntryToolLoads();
    form = new TFormCNC;
    form->show();
    QCoreApplication::processEvents();
    auto& loader = meridal::ObjectLoaderHooks();
    loader.WaitWorkers = [] { WaitMultiThread(); };
    // An unexpected loader message fails the test and is answered at once, so no box waits for a
    // click.
    loader.MessageBox = [](const char* text, const char* caption, uint32_t) {
        ADD_FAILURE() << caption << ": " << text;
        return kIdOk;
    };
    InstallCNCObjs();
    // What the program entry installs.
    meridal::InstallExcellonImportDialog();

    // The reference holes come from the intact file, read before the metric default is set below.
    TDrill original(Example("tiny.drl").c_str(), 0);
    ASSERT_TRUE(original.AutoProcess());
    // The drill file without its units and tool sizes, read with metric
    // defaults: as read, every hole would be 25.4 times too close.
    const std::string drill = box.Root() + "/tiny-noheader.drl";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // import reads it. Holes are compared by index later, so these six must keep the order of
    // tiny.drl.
    std::ofstream(drill) << "M48\n%\nT1\nX0.2000Y0.2000\nX0.2000Y0.4000\nX0.2000Y0.6000\n"
                            "X0.6000Y0.2000\nX0.6000Y0.6000\nT2\nX1.0000Y0.4000\nM30\n";
    DrillDefs.DrillDef_IsInches = 0;
    meridal::GetProjectCommandHooks().chooser = [&](const meridal::FileChooserRequest&,
                                                    std::vector<std::string>& out) {
        out = {drill, Example("tiny-outline.gko"), Example("tiny-top.gtl"),
               Example("tiny-bottom.gbl")};
        return true;
    };

    bool seen = false;
    std::vector<std::pair<double, double>> holes;
    OnExcellonDialog([&](TFormImportExcellon* excellon) {
        seen = true;
        // Metric must be selected first; otherwise the inch check after the click would not prove
        // that detection changed anything.
        EXPECT_TRUE(excellon->TntRadioButtonUnitsMetric->isChecked());
        ASSERT_TRUE(excellon->TntButtonAutoDetect->isEnabled());
        excellon->TntButtonAutoDetect->click();
        EXPECT_TRUE(excellon->TntRadioButtonUnitsInch->isChecked());
        excellon->TntButtonOK->click();
        EXPECT_TRUE(excellon->Accepted());
        const TDrill* d = excellon->Drill();
        ASSERT_NE(d, nullptr);
        // Coordinates are copied out here, so the later comparison does not depend on the dialog
        // still existing.
        for (int i = 0; i < d->Holes->count; ++i) {
            DRILL_INFO h;
            d->Holes->GetFromIndex(i, &h);
            holes.emplace_back(h.StartX, h.StartY);
        }
    });
    ASSERT_TRUE(ImportDrillGerber_New2());
    EXPECT_TRUE(seen);
    // One drill layer plus three Gerber layers.
    EXPECT_EQ(cncObjs_Items, 4);
    ASSERT_EQ(holes.size(), static_cast<size_t>(original.Holes->count));
    for (size_t i = 0; i < holes.size(); ++i) {
        DRILL_INFO h;
        original.Holes->GetFromIndex(static_cast<int>(i), &h);
        // The tolerance is far below a unit mix-up: 0.2 taken as millimetres would be 0.2 / 25.4 =
        // 0.0079 inch.
        EXPECT_NEAR(holes[i].first, h.StartX, 0.0001);
        EXPECT_NEAR(holes[i].second, h.StartY, 0.0001);
    }
}

// Rejecting the dialog drops only the drill file: the import still succeeds with the remaining
// layer and reports the file left out.
TEST_F(ExcellonImportWindowTest, ClosingTheDialogLeavesTheDrillFileOut) {
    meridal::test::InstallEntryToolLoads();
    form = new TFormCNC;
    form->show();
    QCoreApplication::processEvents();
    auto& loader = meridal::ObjectLoaderHooks();
    loader.WaitWorkers = [] { WaitMultiThread(); };
    InstallCNCObjs();
    meridal::InstallExcellonImportDialog();
    std::string told;
    // Keeps the text of the latest message only, and returns 1 as the answer so that nothing waits
    // for a user.
    meridal::GetProjectCommandHooks().messageBox = [&](const char* text, const char*, uint32_t) {
        told = text;
        return 1;
    };
    meridal::GetProjectCommandHooks().chooser = [&](const meridal::FileChooserRequest&,
                                                    std::vector<std::string>& out) {
        out = {Example("tiny.drl"), Example("tiny-top.gtl")};
        return true;
    };
    OnExcellonDialog([](TFormImportExcellon* excellon) { excellon->reject(); });
    EXPECT_TRUE(ImportDrillGerber_New2());
    // Only tiny-top.gtl became an object.
    EXPECT_EQ(cncObjs_Items, 1);
    EXPECT_NE(told.find("tiny.drl: not accepted in the Excellon import dialog"), std::string::npos)
        << told;
}
