// The HPGL import dialog offscreen: the resolution scales the plot, a plot
// past the desk cannot be imported, rapids can be hidden (and the choice is
// kept), the request follows the first enabled insulation tool, a failed
// conversion keeps what was shown, and the File menu's command reaches the
// dialog and imports what it accepted.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <string>

#include "foundation/ColorMap.h"
#include "appcore/BoardJobParams.h"
#include "importers/ImportSettings.h"
#include "importers/ui/FormImportHPGL.h"
#include "importers/ui/ImportersInstall.h"
#include "appcore/UiStateProvider.h"
#include "desk/Canvas.h"
#include "settings/MachineSettings.h"
#include "project/ImportCommands.h"
#include "project/JobTools.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/tooltables_ui/UiTestApp.h"

namespace {

using meridal::test::FilesSandbox;

// Each test drives a dialog that is built but mostly never shown, feeding it plots written into
// the sandbox. The dialog reads and writes process-wide settings, so SetUp puts them into a known
// state and TearDown puts back the tool data.
class HpglDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::test::UiTestApp();
        SetDefaultColorMap();
        // 1016 plot units to the inch, so the 1016-unit square below measures exactly one inch.
        // This and the next global are not restored afterwards; a test may change them because
        // SetUp assigns them again before each one.
        Import_HPGL_units = 1016;
        fShowHPGLTraversePaths = 1;
        savedGTS_ = GTS;
        std::memcpy(savedTools_, mtts_insulate_tool, sizeof savedTools_);
        // With no insulation tool enabled, a request starts from its fallback values; a test that
        // wants tool data enables its own.
        for (auto& on : GTS.InsulateEnabled)
            on = 0;
    }
    void TearDown() override {
        GTS = savedGTS_;
        std::memcpy(mtts_insulate_tool, savedTools_, sizeof savedTools_);
    }
    // Binary mode keeps the text byte for byte, which the line numbers and byte offsets in the
    // expected error messages depend on. The temporary stream closes at the end of its statement,
    // so the file is complete before the path is returned.
    std::string Plot(const std::string& name, const std::string& text) {
        const std::string path = box_.Root() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string GCode() const { return box_.Root() + "/out.ngc"; }

    // Counts exact colour matches only; a pixel blended with its neighbour does not count.
    static int CountPixels(const QImage& image, uint32_t tcolor) {
        const QRgb want = TColorToQColor(tcolor).rgb();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == want ? 1 : 0;
        return n;
    }
    // A name that color_map lacks gives 0, which cannot be told from an entry whose colour is 0.
    static uint32_t Named(const char* name) {
        for (const auto& e : color_map)
            if (std::string(e.name) == name)
                return e.color;
        return 0;
    }

    FilesSandbox box_;
    GTS_STRUCT savedGTS_{};
    MAIN_TOOL_TABLE_STRUCT savedTools_[8]{};
};

// One inch square cut from the origin, with a rapid into its middle.
const char* kSquare = "IN;PU0,0;PD1016,0,1016,1016,0,1016,0,0;PU508,508;PD600,600;";

TEST_F(HpglDialogTest, ResolutionScalesThePlotAndAPlotPastTheDeskCannotBeImported) {
    TFormImportHPGL form(nullptr);
    ASSERT_TRUE(form.Process(Plot("square.plt", kSquare), GCode()));
    // Sizes are in thousandths of an inch: 1016 units / 1016 per inch = 1 inch = 1000.
    EXPECT_NEAR(form.SizeX(), 1000.0, 1e-3);
    EXPECT_TRUE(form.TntSpeedButtonExport->isEnabled());
    EXPECT_EQ(form.TntLabelSize->text(), "1.000 x 1.000");

    const int mil = form.TntComboBoxUnitsHPGL->findText("1.0 mil");
    ASSERT_GE(mil, 0);
    form.TntComboBoxUnitsHPGL->setCurrentIndex(mil);
    // The plot is rescaled by the combo box alone, without another Process: 1016 units at 1000 to
    // the inch are 1.016 inches, so 1016 mils.
    EXPECT_NEAR(form.SizeX(), 1016.0, 1e-3);
    EXPECT_NEAR(form.SizeY(), 1016.0, 1e-3);
    EXPECT_EQ(Import_HPGL_units, 1000.0);

    // One inch more than the desk, counted at 1016 units to the inch. The resolution is 1000 by
    // now, which makes the plot 1.6% wider still, so it is past the desk at either setting.
    const int wide = static_cast<int>((GetDeskWidth() + 1) * 1016);
    ASSERT_TRUE(form.Process(Plot("wide.plt", "IN;PU0,0;PD" + std::to_string(wide) + ",1016;"),
                             GCode()));
    // Being too large is not a failed conversion: the program exists, and only its import is
    // barred.
    EXPECT_TRUE(form.Converted());
    EXPECT_FALSE(form.TntSpeedButtonExport->isEnabled());
    EXPECT_EQ(form.TntLabelSize->palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
}

TEST_F(HpglDialogTest, HiddenTraversePathsLeaveOnlyTheCutsAndTheChoiceIsKept) {
    {
        TFormImportHPGL form(nullptr);
        ASSERT_TRUE(form.Process(Plot("square.plt", kSquare), GCode()));
        QImage image(400, 400, QImage::Format_RGB32);
        form.PaintGCode(image);
        // The rapid from the origin to (508,508) covers half the diagonal, some 200 pixels if the
        // square fills the image, so 50 leaves ample margin.
        EXPECT_GT(CountPixels(image, Named("Traverse")), 50);
        const int feed = CountPixels(image, Named("Feed"));
        // Four sides of at least 390 pixels each means the square nearly fills the 400-pixel
        // image.
        EXPECT_GT(feed, 4 * 390);
        // The square stands upright: its lower edge is drawn near the bottom.
        EXPECT_EQ(image.pixel(200, 398), TColorToQColor(Named("Feed")).rgb());

        form.TntCheckBoxShowTraverse->setChecked(false);
        form.PaintGCode(image);
        EXPECT_EQ(CountPixels(image, Named("Traverse")), 0);
        // Hiding the rapids may cost at most 8 feed pixels, so the cuts must stay drawn at the
        // same scale and place.
        EXPECT_GE(CountPixels(image, Named("Feed")), feed - 8);
        form.reject();
    }
    EXPECT_EQ(fShowHPGLTraversePaths, 0);
    // A second dialog must take its check box from the stored global, not from a default.
    TFormImportHPGL next(nullptr);
    EXPECT_FALSE(next.TntCheckBoxShowTraverse->isChecked());
}

TEST_F(HpglDialogTest, RequestTakesTheFirstEnabledInsulationToolAndItsFallbacks) {
    {
        // No tool is enabled here, so the values expected below are the fixed fallbacks. ScaleX is
        // inches per plot unit, the inverse of the resolution.
        TFormImportHPGL form(nullptr);
        form.Process(Plot("square.plt", kSquare), GCode());
        const HPGL_2_GCODE_PARAMS_STRUCT& r = form.Request();
        EXPECT_EQ(r.SafeHeight, 0.15);
        EXPECT_EQ(r.Depth, -0.3);
        EXPECT_EQ(r.PlungeRate, 40.0);
        EXPECT_EQ(r.FeedRate, 15.0);
        EXPECT_EQ(r.SpindleSpeed, 60000.0);
        EXPECT_DOUBLE_EQ(r.ScaleX, 1.0 / 1016);
    }
    mtts_insulate_tool[2] = MAIN_TOOL_TABLE_STRUCT{};
    mtts_insulate_tool[2].Z = 0.004;
    mtts_insulate_tool[2].FeedRate = 22;
    // Tools 2 and 3 differ only in feed rate, so a feed of 22 rather than 33 proves that the lower
    // index wins.
    mtts_insulate_tool[3] = mtts_insulate_tool[2];
    mtts_insulate_tool[3].FeedRate = 33;
    GTS.InsulateEnabled[2] = GTS.InsulateEnabled[3] = 1;
    TFormImportHPGL form(nullptr);
    form.Process(Plot("square.plt", kSquare), GCode());
    const HPGL_2_GCODE_PARAMS_STRUCT& r = form.Request();
    EXPECT_EQ(r.SafeHeight, 0.15);
    // The tool's Z is a positive depth, while the request's Depth is negative below the surface:
    // 0.004 becomes -0.004.
    EXPECT_EQ(r.Depth, -0.004);
    EXPECT_EQ(r.FeedRate, 22.0);
    // The tool was value-initialised and given only Z and FeedRate, so plunge rate and spindle
    // speed come from the general getters instead.
    EXPECT_EQ(r.PlungeRate, Get_PlungeRate(0));
    EXPECT_EQ(r.SpindleSpeed, Get_SpindleRPM(0));
    mtts_insulate_tool[2].Z = 0;
    // A zero Z counts as not set, even for an enabled tool. The request is built afresh here
    // because r still holds what Process made from the earlier Z.
    EXPECT_EQ(meridal::HpglImportRequest(1016).Depth, -Get_PenetrationDepth(0));
}

TEST_F(HpglDialogTest, FailedConversionKeepsTheProgramShownAndSaysWhy) {
    TFormImportHPGL form(nullptr);
    ASSERT_TRUE(form.Process(Plot("square.plt", kSquare), GCode()));
    const QString memo = form.MemoG->toPlainText();
    ASSERT_FALSE(memo.isEmpty());
    // AA stands on the third line and has one parameter where an arc needs a centre and an angle.
    EXPECT_FALSE(form.Process(Plot("bad.plt", "IN;\nPU0,0;\nAA5;\n"), GCode()));
    EXPECT_EQ(form.MemoG->toPlainText(), memo);
    EXPECT_NE(form.Program(), nullptr);
    // The old program stays on view but must not be importable, since it does not belong to the
    // file just chosen.
    EXPECT_FALSE(form.TntSpeedButtonExport->isEnabled());
    EXPECT_TRUE(form.TntLabelError->text().contains("bad.plt line 3: AA"))
        << form.TntLabelError->text().toStdString();
    // A plot that runs off the table is refused at its own statement, not at
    // a line of the program made from it.
    EXPECT_FALSE(form.Process(Plot("far.plt", "IN;SP1;PU0,0;CI99999999;PU;"), GCode()));
    EXPECT_EQ(form.MemoG->toPlainText(), memo);
    // IN, SP1 and PU0,0 come first, taking 3 + 4 + 6 = 13 bytes with their semicolons, hence
    // statement 4 at offset 13. At 1016 units to the inch the radius is about 2500 m.
    EXPECT_TRUE(form.TntLabelError->text().contains(
        "far.plt line 1: statement 4 'CI99999999' at byte offset 13: the circle runs more than "
        "2 m from the origin"))
        << form.TntLabelError->text().toStdString();
}

// A drill file chosen by mistake holds "IN" (of INCH) but moves no pen: the
// dialog names it and says why, and nothing is imported.
TEST_F(HpglDialogTest, FileThatIsNoPlotIsRefusedByName) {
    meridal::InstallImporters();
    auto& project = meridal::GetProjectCommandHooks();
    auto& import = meridal::GetImportCommandHooks();
    const auto savedChooser = project.chooser;
    const auto savedImport = import.importGCodeFile;
    const std::string drill =
        Plot("board.drl", "M48\nINCH,LZ\nT1C0.8\n%\nT1\nX1000Y2000\nX1500Y2000\nM30\n");
    project.chooser = [&](const meridal::FileChooserRequest&, std::vector<std::string>& out) {
        out = {drill};
        return true;
    };
    bool imported = false;
    import.importGCodeFile = [&](const std::string&) {
        imported = true;
        return true;
    };
    QString shown;
    // Starts as true, and shown as empty, so the test fails if the timer never finds the dialog.
    bool importEnabled = true;
    // Queued before the command is called, because the command does not return until the dialog
    // closes; the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        if (TFormImportHPGL* f = GetFormImportHPGL()) {
            shown = f->TntLabelError->text();
            importEnabled = f->TntSpeedButtonExport->isEnabled();
            // Clicking a disabled button does nothing, so the dialog should still be open and has
            // to be rejected to end its loop. The pointer is asked for again in case the click did
            // close it.
            f->TntSpeedButtonExport->click();
            if (GetFormImportHPGL())
                f->reject();
        }
    });
    ImportHPGL1Click();
    // The hooks hold lambdas that refer to this test's locals, so they are put back before any
    // check can end the test.
    project.chooser = savedChooser;
    import.importGCodeFile = savedImport;
    EXPECT_FALSE(imported);
    EXPECT_FALSE(importEnabled);
    EXPECT_TRUE(shown.contains("board.drl: not an HPGL plot")) << shown.toStdString();
}

TEST_F(HpglDialogTest, FileMenuImportsTheAcceptedProgram) {
    meridal::InstallImporters();
    EXPECT_TRUE(meridal::IsMenuCommandRegistered("ImportBitmap1"));
    auto& project = meridal::GetProjectCommandHooks();
    auto& import = meridal::GetImportCommandHooks();
    const auto savedChooser = project.chooser;
    const auto savedImport = import.importGCodeFile;
    const std::string plot = Plot("menu.plt", kSquare);
    project.chooser = [&](const meridal::FileChooserRequest&, std::vector<std::string>& out) {
        out = {plot};
        return true;
    };
    std::string imported;
    import.importGCodeFile = [&](const std::string& path) {
        imported = path;
        return true;
    };
    QTimer::singleShot(0, [] {
        if (TFormImportHPGL* f = GetFormImportHPGL())
            f->TntSpeedButtonExport->click();
    });
    ImportHPGL1Click();
    project.chooser = savedChooser;
    import.importGCodeFile = savedImport;
    ASSERT_FALSE(imported.empty());
    std::ifstream in(imported, std::ios::binary);
    std::string first;
    std::getline(in, first);
    // getline drops the line feed and binary mode keeps the carriage return, so this also checks
    // that the program's lines end in CR LF.
    EXPECT_EQ(first, "N1 G90\r");
    // Once the command has returned, no dialog may remain registered as the open one.
    EXPECT_EQ(GetFormImportHPGL(), nullptr);
}

} // namespace
