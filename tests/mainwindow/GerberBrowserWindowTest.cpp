// "Open Drill/Gerber" through the import browser on the example board: the
// user clicks the files, gives them roles from the "Layer" menu (or applies
// a profile) and presses "Import"; the board lands on the desk.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSplitter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <tuple>

#include "gerber/ExcellonDefaults.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "gerber/VectorInfo.h"
#include "foundation/Files.h"
#include "foundation/Tarray.h"
#include "desk/DrawInfo.h"
#include "geometry/CNCVector.h"
#include "importui/GerberView.h"
#include "foundation/IconCache.h"
#include "importui/GerberBrowser.h"
#include "importui/RegionSelect.h"
#include "importui/ui/ExcellonImportInstall.h"
#include "importui/ui/FormGerberBrowser.h"
#include "importui/ui/FormImportExcellon.h"
#include "importui/ui/FormPaintView.h"
#include "importui/ui/GerberBrowserInstall.h"
#include "mainwindow/FormCNC.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "mainwindow/entry/window/BrowserExportBindings.h"
#include "mainwindow/entry/window/ExportBindings.h"
#include "odb/OdbHooks.h"
#include "output/ExportSettings.h"
#include "project/CNCObj.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation_ui/ModalDriver.h"
#include "tests/mainwindow/FirstStartSandbox.h"
#include "tests/mainwindow/KeysOnAnXServer.h"
#include "tests/odb/OdbTestSupport.h"
#include "toolpaths/JobSystem.h"

namespace gerber_browser_window_test {

namespace fs = std::filesystem;
using meridal::test::Example;
using meridal::test::FilesSandbox;

class GerberBrowserWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::ResetHandOver();
        savedLoader_ = meridal::ObjectLoaderHooks();
        ASSERT_NO_FATAL_FAILURE(meridal::test::MakeInstalledProgram(box));
        board = box.Root() + "/board";
        fs::create_directories(board);
        for (const char* name : {"tiny-top.gtl", "tiny-bottom.gbl", "tiny-outline.gko", "tiny.drl"})
            fs::copy_file(Example(name), board + "/" + name);
        std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", board.c_str());
        meridal::test::InstallEntryToolLoads();
        form = new TFormCNC;
        form->show();
        QCoreApplication::processEvents();
        auto& loader = meridal::ObjectLoaderHooks();
        loader.WaitWorkers = [] { WaitMultiThread(); };
        loader.MessageBox = [](const char* text, const char* caption, uint32_t) {
            ADD_FAILURE() << caption << ": " << text;
            return kIdOk;
        };
        InstallCNCObjs();
        // What the program entry installs.
        meridal::InstallExcellonImportDialog();
        meridal::InstallGerberBrowser();
    }
    void TearDown() override {
        UnInstallCNCObjs();
        delete form;
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::GetProjectCommandHooks() = {};
        meridal::GetImportCommandHooks().browser = nullptr;
        meridal::GetImportCommandHooks().excellonDialog = nullptr;
        meridal::GetBrowserExcellonDialog() = nullptr;
        meridal::GetBrowserLayerHooks() = {};
        meridal::RegionSelectLink() = {};
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
        szGerberBrowserPath[0] = 0;
        // An import takes over the drill file's number format as the next
        // import's default; later tests start from the documented one.
        DrillDefs = ExcellonDefaults{};
    }

    FilesSandbox box;
    std::string board;
    TFormCNC* form = nullptr;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
};

using meridal::test::OnModal;

void ClickFile(TFormGerberBrowser* b, const char* name) {
    const int row = b->Model().Folder().RowOf(name);
    ASSERT_GE(row, 0) << name;
    QTableView* view = b->ListBoxFiles;
    view->scrollTo(view->model()->index(row, 0));
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

void Layer(TFormGerberBrowser* b, const char* action) {
    auto* a = b->MenuLayer->findChild<QAction*>(action);
    if (!a)
        for (QAction* x : b->MenuLayer->actions())
            if (x->objectName() == action)
                a = x;
    ASSERT_NE(a, nullptr) << action;
    a->trigger();
}

size_t PlacementsOf(const std::string& name) {
    size_t n = 0;
    for (int i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] && lpCNCObjs[i]->Content &&
            fs::path(lpCNCObjs[i]->Content->FileName).filename() == name)
            ++n;
    return n;
}

// Chooses the profile "Default" and applies it: every file of the example
// board gets its role.
void ApplyDefaultProfile(TFormGerberBrowser* b) {
    const int index = b->ComboBoxGerberImportProfiles->findText("Default");
    ASSERT_GE(index, 0);
    b->ComboBoxGerberImportProfiles->setCurrentIndex(index);
    b->TntSpeedButtonApplyProfile->click();
    const auto& r = b->Model().Roles();
    EXPECT_GE(r.top, 0);
    EXPECT_GE(r.bottom, 0);
    EXPECT_EQ(r.mechCount, 1);
    EXPECT_EQ(r.drillCount, 1);
}

TEST_F(GerberBrowserWindowTest, RolesByHandImportTheBoard) {
    bool seen = false;
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        seen = true;
        EXPECT_EQ(b->windowTitle(), "Gerber & Drill Import");
        EXPECT_EQ(b->Model().Folder().Folder(), board);
        EXPECT_FALSE(b->TntSpeedButtonExport->isEnabled());
        ClickFile(b, "tiny-top.gtl");
        Layer(b, "Top1");
        ClickFile(b, "tiny-bottom.gbl");
        Layer(b, "Bottom1");
        ClickFile(b, "tiny-outline.gko");
        Layer(b, "Mechanical1");
        ASSERT_EQ(b->ListBoxLayers->count(), 3);
        EXPECT_TRUE(b->ListBoxLayers->item(0)->text().contains("Top"));
        EXPECT_EQ(b->FormPaintView->Count(), 3) << "the role files overlaid";
        // The drill's "Top" runs the Excellon dialog; the user accepts it.
        OnModal<TFormImportExcellon>([](TFormImportExcellon* e) { e->TntButtonOK->click(); });
        ClickFile(b, "tiny.drl");
        Layer(b, "Top1");
        EXPECT_EQ(b->Model().Roles().drillCount, 1);
        ASSERT_TRUE(b->TntSpeedButtonExport->isEnabled());
        b->TntSpeedButtonExport->click();
    });
    ASSERT_TRUE(ImportDrillGerber_New2());
    EXPECT_TRUE(seen);
    EXPECT_EQ(cncObjs_Items, 4);
    for (const char* name : {"tiny-top.gtl", "tiny-bottom.gbl", "tiny-outline.gko", "tiny.drl"})
        EXPECT_EQ(PlacementsOf(name), 1u) << name;
    EXPECT_EQ(std::string(szGerberBrowserPath), board) << "the folder is remembered";
}

TEST_F(GerberBrowserWindowTest, ProfileAssignsTheRolesAndTheDrillDialogRunsByItself) {
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        ApplyDefaultProfile(b);
        b->TntSpeedButtonExport->click();
    });
    ASSERT_TRUE(ImportDrillGerber_New2());
    EXPECT_EQ(cncObjs_Items, 4);
    EXPECT_STREQ(szLastGerberImportProfile, "Default");
}

// The machining profile is typed or chosen; a name ended with Enter is what
// the import loads, not a new entry of the list.
TEST_F(GerberBrowserWindowTest, AProfileNameTypedWithEnterAddsNoEntry) {
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        QComboBox* box = b->ComboBoxConfigProfiles;
        const int listed = box->count();
        box->setEditText("Typed Name");
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(box->currentText(), "Typed Name");
        EXPECT_EQ(box->count(), listed);
        EXPECT_EQ(box->findText("Typed Name"), -1);
        b->reject();
    });
    EXPECT_FALSE(ImportDrillGerber_New2());
}

// Applying a profile lets events through between files, to see Escape. The
// window's close button pressed meanwhile does not close the browser under
// the assignment, which ends with every role given and the dialog open.
TEST_F(GerberBrowserWindowTest, TheCloseButtonWaitsForAnAppliedProfile) {
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        QCoreApplication::postEvent(b, new QCloseEvent);
        ApplyDefaultProfile(b);
        ASSERT_TRUE(b->isVisible());
        b->TntSpeedButtonExport->click();
    });
    ASSERT_TRUE(ImportDrillGerber_New2());
    EXPECT_EQ(cncObjs_Items, 4);
}

// The board's outline was written with only its format, units and M02. The
// browser offers no file that draws nothing, so the profile gives it no
// role; the copper and the drill file import without a word.
TEST_F(GerberBrowserWindowTest, ABoardWithAnEmptyOutlineImportsItsOtherLayers) {
    fs::copy_file(std::string(TEST_DATA_ROOT) +
                      "/project/reader-cases/gerber-outline-no-apertures.gbr",
                  board + "/tiny-outline.gko", fs::copy_options::overwrite_existing);
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        b->ComboBoxGerberImportProfiles->setCurrentIndex(
            b->ComboBoxGerberImportProfiles->findText("Default"));
        b->TntSpeedButtonApplyProfile->click();
        EXPECT_EQ(b->Model().Roles().mechCount, 0);
        EXPECT_EQ(b->Model().Roles().drillCount, 1);
        b->TntSpeedButtonExport->click();
    });
    ASSERT_TRUE(ImportDrillGerber_New2());
    EXPECT_EQ(cncObjs_Items, 3);
    EXPECT_EQ(PlacementsOf("tiny-outline.gko"), 0u);
}

TEST_F(GerberBrowserWindowTest, AConvertedFolderIsOfferedOnce) {
    const std::string converted = box.Root() + "/converted";
    fs::create_directories(converted);
    fs::copy_file(Example("tiny-top.gtl"), converted + "/tiny-top.gtl");
    fGerberBrowserPreset = true;
    const std::string kept = szGerberBrowserPath;
    std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", converted.c_str());
    std::string shown;
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        shown = b->Model().Folder().Folder();
        b->reject();
    });
    EXPECT_FALSE(ImportDrillGerber_New2());
    EXPECT_EQ(shown, converted);
    EXPECT_FALSE(fGerberBrowserPreset);
    EXPECT_EQ(cncObjs_Items, 0);
}

// The copper our reader makes of a Gerber file: each record's kind, ends
// and aperture size, to a tenth of a mil. A draw that does not move paints
// what a flash of its aperture paints, and counts as one.
using RecordKey = std::tuple<int, long, long, long, long, long>;
std::set<RecordKey> RecordsOf(const std::string& path) {
    std::set<RecordKey> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    Gerber g(f, 10000.0, 0, false, false, false, 0, false);
    std::fclose(f);
    for (int32_t i = 0; i < g.RecordCount(); ++i) {
        const VECTOR_INFO* v = g.Record(i);
        const bool still = v->X1 == v->X2 && v->Y1 == v->Y2;
        out.insert({still ? 2 : v->PlotMode, std::lround(v->X1), std::lround(v->Y1),
                    std::lround(v->X2), std::lround(v->Y2), std::lround(v->SizeX)});
    }
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const CNCObj* PlacementOf(const std::string& name) {
    for (int i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] && lpCNCObjs[i]->Content &&
            fs::path(lpCNCObjs[i]->Content->FileName).filename() == name)
            return lpCNCObjs[i];
    return nullptr;
}

// The user deletes part of the top copper with the preview's region tool;
// "Import" writes the edited layer to a fresh file and places that, in the
// file's own frame even with a mirror on and the user's export scale and
// origin set, and leaves the user's file as it was. With leaveTool the user
// turns "All layers" on and off and leaves the region tool before "Import":
// that drops the undo levels, never the edit.
void EditAndImportTheTopLayer(const std::string& board, bool leaveTool) {
    meridal::InstallExportBindings();
    meridal::InstallBrowserExportBindings();
    const std::string top = board + "/tiny-top.gtl";
    const std::string before = ReadAll(top);
    GerberExport_ScaleX = 1.5;
    GerberExport_ScaleY = 0.5;
    GerberExport_OriginX = 0.3;
    GerberExport_OriginY = -0.2;
    int edits = 0;
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        // The browser's own files are written unscaled, where they are.
        EXPECT_EQ(GerberExport_ScaleX, 1.0);
        EXPECT_EQ(GerberExport_ScaleY, 1.0);
        EXPECT_EQ(GerberExport_OriginX, 0.0);
        EXPECT_EQ(GerberExport_OriginY, 0.0);
        b->CheckBoxMirrorY->setChecked(true);
        ClickFile(b, "tiny-top.gtl");
        Layer(b, "Top1");
        TFormPaintView* view = b->FormPaintView;
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->Count(), 1);
        QCoreApplication::processEvents();
        EXPECT_GT(view->PaintBoxView->height(), 100) << "the preview fills its panel";
        view->resize(600, 400);
        QCoreApplication::processEvents();
        EXPECT_EQ(view->selectedIndex, 0) << "the preview follows the layer list";
        view->PanToFit();
        view->TntSpeedButtonSelectGerber->click();
        // A frame over the left half of the preview.
        const int w = view->PaintBoxView->width(), h = view->PaintBoxView->height();
        view->PaintBoxMouseDown(Qt::LeftButton, QPoint(1, 1));
        view->PaintBoxMouseMove(QPoint(w / 2, h - 2));
        view->PaintBoxMouseUp(QPoint(w / 2, h - 2));
        if (leaveTool) {
            EXPECT_TRUE(view->TntSpeedButtonUndo->isEnabled());
            view->TntSpeedButtonAllLayers->click();
            view->TntSpeedButtonAllLayers->click();
            view->TntSpeedButtonSelectGerber->click();
            EXPECT_FALSE(view->TntSpeedButtonSelectGerber->isChecked());
            EXPECT_FALSE(view->TntSpeedButtonUndo->isEnabled()) << "the undo levels are gone";
        }
        TGerberView* v = b->Model().View(b->Model().Roles().top);
        ASSERT_NE(v, nullptr);
        edits = meridal::GetBrowserLayerHooks().editCount(*v);
        b->TntSpeedButtonExport->click();
    });
    ASSERT_TRUE(ImportDrillGerber_New2());
    ASSERT_GT(edits, 0) << "the frame deleted nothing";
    EXPECT_EQ(ReadAll(top), before) << "the user's file is untouched";
    const CNCObj* placed = PlacementOf("tiny-top.gtl");
    ASSERT_NE(placed, nullptr);
    const std::string imported = placed->Content->FileName;
    EXPECT_NE(fs::path(imported).parent_path(), fs::path(board));
    const auto original = RecordsOf(top), edited = RecordsOf(imported);
    EXPECT_LT(edited.size(), original.size());
    EXPECT_FALSE(edited.empty());
    for (const RecordKey& k : edited)
        EXPECT_EQ(original.count(k), 1u) << "a record that moved or changed size";
    EXPECT_EQ(GerberExport_ScaleX, 1.5) << "the user's export settings come back";
    EXPECT_EQ(GerberExport_ScaleY, 0.5);
    EXPECT_EQ(GerberExport_OriginX, 0.3);
    EXPECT_EQ(GerberExport_OriginY, -0.2);
    GerberExport_ScaleX = GerberExport_ScaleY = 1.0;
    GerberExport_OriginX = GerberExport_OriginY = 0.0;
}

TEST_F(GerberBrowserWindowTest, AnEditedLayerIsWrittenAndImportedInItsPlace) {
    EditAndImportTheTopLayer(board, false);
}

TEST_F(GerberBrowserWindowTest, AnEditIsImportedAfterTheRegionToolIsLeft) {
    EditAndImportTheTopLayer(board, true);
}

// A preview layer that goes away takes its region selection with it: a
// layer made later at the same address starts with no edit and no undo.
TEST_F(GerberBrowserWindowTest, ALayerMadeWhereAnEditedOneWasStartsClean) {
    meridal::InstallExportBindings();
    meridal::InstallBrowserExportBindings();
    VECTOR_INFO pad{};
    pad.PlotMode = 2;
    pad.SizeX = pad.SizeY = 100;
    pad.ApertureType = GERBER_AP_CIRCLE;
    pad.Dark = 1;
    Tarray records(sizeof(VECTOR_INFO), 1, 16);
    records.Insert(1, &pad);
    DRAW_INFO_STRUCT at1000;
    at1000.DPI = 1000;
    alignas(CNCVector) static unsigned char storage[sizeof(CNCVector)];
    auto make = [&] {
        auto* l = new (storage) CNCVector(0, 0, 0, nullptr, 0, 0, &records, "layer.gbr", nullptr,
                                          nullptr);
        l->SetDIS(&at1000, 0);
        return l;
    };
    CNCVector* first = make();
    meridal::GerberSelect(first, {-1, -1, 1, 1}, false);
    ASSERT_TRUE(meridal::SelectGerber_SetUndo(first));
    ASSERT_EQ(first->ArrayVectorInfo->count, 0) << "the pad was deleted";
    ASSERT_EQ(meridal::SelectGerber_UndoLevels(first), 1);
    first->~CNCVector();
    CNCVector* second = make();
    EXPECT_EQ(meridal::SelectGerber_UndoLevels(second), 0);
    EXPECT_FALSE(meridal::SelectGerber_Undo(second));
    EXPECT_EQ(second->ArrayVectorInfo->count, 1);
    TGerberView view;
    view.vector = second;
    EXPECT_EQ(meridal::GetBrowserLayerHooks().editCount(view), 0) << "the import would write it";
    view.vector = nullptr;
    second->~CNCVector();
}

// What the screen shows of a child of the browser (its backing store), not a
// fresh rendering.
QImage OnScreen(TFormGerberBrowser* b, QWidget* child) {
    const QPoint at = child->mapTo(b, QPoint(0, 0));
    return b->screen()
        ->grabWindow(b->winId(), at.x(), at.y(), child->width(), child->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage Rendered(QWidget* child) {
    return child->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Lets the browser's timer fire n times.
void Ticks(TFormGerberBrowser* b, int n) {
    int fired = 0;
    const QMetaObject::Connection c =
        QObject::connect(b->Timer1, &QTimer::timeout, [&fired] { ++fired; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired >= n; }, 60000));
    QObject::disconnect(c);
}

// A region deleted in the preview window, and its undo, show in the small
// preview of the selected file by the second tick of the browser's timer.
TEST_F(GerberBrowserWindowTest, TheSmallPreviewFollowsARegionDeletedInThePreview) {
    meridal::InstallExportBindings();
    meridal::InstallBrowserExportBindings();
    auto browser = std::make_unique<TFormGerberBrowser>(nullptr, 0);
    TFormGerberBrowser* b = browser.get();
    b->resize(1200, 760);
    b->show();
    QCoreApplication::processEvents();
    ClickFile(b, "tiny-top.gtl");
    Layer(b, "Top1");
    Ticks(b, 2);
    QWidget* small = b->PaintBoxGerberViewSmall;
    const QImage whole = OnScreen(b, small);
    ASSERT_TRUE(whole == Rendered(small));

    TFormPaintView* view = b->FormPaintView;
    ASSERT_EQ(view->selectedIndex, 0);
    view->TntSpeedButtonPanToFit->click();
    view->TntSpeedButtonSelectGerber->click();
    QWidget* box = view->PaintBoxView;
    const QPoint from(1, 1), to(box->width() / 2, box->height() - 2);
    QTest::mousePress(box, Qt::LeftButton, {}, from);
    QTest::mouseMove(box, to);
    QTest::mouseRelease(box, Qt::LeftButton, {}, to);
    TGerberView* top = b->Model().View(b->Model().Roles().top);
    ASSERT_NE(top, nullptr);
    ASSERT_GT(meridal::GetBrowserLayerHooks().editCount(*top), 0) << "the frame deleted nothing";
    ASSERT_TRUE(view->NeedRedraw());

    Ticks(b, 2);
    const QImage cut = OnScreen(b, small);
    EXPECT_TRUE(cut != whole) << "the small preview still shows the deleted region";
    EXPECT_TRUE(cut == Rendered(small));
    EXPECT_FALSE(view->NeedRedraw()) << "the request was taken";

    ASSERT_TRUE(view->TntSpeedButtonUndo->isEnabled());
    view->TntSpeedButtonUndo->click();
    Ticks(b, 2);
    EXPECT_TRUE(OnScreen(b, small) == whole) << "the undone region is shown again";
    b->reject();
}

// Three mechanical files, each with its own D10: the import places one file
// that holds every file's shapes at their own sizes.
TEST_F(GerberBrowserWindowTest, MechanicalFilesAreMergedIntoOnePlacement) {
    meridal::InstallExportBindings();
    meridal::InstallBrowserExportBindings();
    const std::string marks = board + "/tiny-marks.gm1", fab = board + "/tiny-fab.gm2";
    std::ofstream(marks) << "G04 Mounting marks.*\n%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0500*%\n"
                            "G01*\nD10*\nX1000Y1000D03*\nX11000Y1000D03*\nX11000Y7000D03*\n"
                            "X3000Y4000D02*\nX9000Y4000D01*\nM02*\n";
    std::ofstream(fab) << "G04 Fabrication note.*\n%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0300*%\n"
                          "G01*\nD10*\nX1000Y9000D02*\nX5000Y9000D01*\nM02*\n";
    std::string merged;
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        for (const char* name : {"tiny-outline.gko", "tiny-marks.gm1", "tiny-fab.gm2"}) {
            ClickFile(b, name);
            Layer(b, "Mechanical1");
        }
        ClickFile(b, "tiny-top.gtl");
        Layer(b, "Top1");
        EXPECT_EQ(b->Model().Roles().mechCount, 3);
        b->TntSpeedButtonExport->click();
        merged = b->Model().Result().mechanical;
    });
    ASSERT_TRUE(ImportDrillGerber_New2());
    ASSERT_FALSE(merged.empty());
    EXPECT_EQ(fs::path(merged).filename(), "Mechanical.GM");
    EXPECT_EQ(cncObjs_Items, 2);
    EXPECT_NE(PlacementOf("Mechanical.GM"), nullptr);
    std::set<RecordKey> sources;
    for (const std::string& f : {board + "/tiny-outline.gko", marks, fab})
        for (const RecordKey& k : RecordsOf(f))
            sources.insert(k);
    const std::string text = ReadAll(merged);
    EXPECT_EQ(RecordsOf(merged), sources) << text;
    EXPECT_EQ(text.find("%FS"), text.rfind("%FS")) << "one format statement";
    EXPECT_EQ(text.find("M02*"), text.size() - 6) << "one end, at the end";

    // gerbv draws the merged file as it draws the three files overlaid.
    const QString gerbv = QStandardPaths::findExecutable("gerbv");
    if (gerbv.isEmpty())
        GTEST_SKIP() << "gerbv is not installed";
    auto render = [&](const QStringList& files, const std::string& png) {
        QStringList args{"-x", "png", "-D",      "1000", "-B",
                         "0",  "-b",  "#000000", "-o",   QString::fromStdString(png)};
        for (int i = 0; i < files.size(); ++i)
            args << "-f"
                 << "#ffffffff";
        QProcess p;
        p.start(gerbv, args + files);
        EXPECT_TRUE(p.waitForFinished(60000));
        QImage image(QString::fromStdString(png));
        return image.convertToFormat(QImage::Format_Grayscale8);
    };
    const QImage three = render({QString::fromStdString(board + "/tiny-outline.gko"),
                                 QString::fromStdString(marks), QString::fromStdString(fab)},
                                box.Root() + "/three.png");
    const QImage one = render({QString::fromStdString(merged)}, box.Root() + "/one.png");
    ASSERT_FALSE(three.isNull());
    ASSERT_EQ(three.size(), one.size());
    int64_t copper = 0, differ = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const bool a = three.pixel(x, y) != 0xff000000u, c = one.pixel(x, y) != 0xff000000u;
            copper += a;
            differ += a != c;
        }
    EXPECT_GT(copper, 0);
    EXPECT_LT(differ, copper / 200) << differ << " of " << copper << " copper pixels differ";
}

struct LoaderMessage {
    std::string caption, text;
};
std::vector<LoaderMessage> g_said;

// An ODB++ job opened as a folder and as an archive: the browser opens on
// the converted layers. The top layer holds an octagon of 17 inches, wider
// than any tool, which the reader refuses: the user who gives it a role sees
// why in the browser (the layer takes none, nothing can be imported), in
// words that name no folder the job was unpacked or converted in.
TEST_F(GerberBrowserWindowTest, AnOdbJobsLayerTheReaderRefusesSaysWhyInTheBrowser) {
    meridal::InstallOdbHooks();
    const fs::path job = fs::path(TEST_DATA_ROOT) / "odb" / "oversized-pad-job";
    std::vector<odbtest::TarEntry> entries;
    for (const auto& e : fs::recursive_directory_iterator(job))
        if (e.is_regular_file())
            entries.push_back({"oversized-pad-job/" + e.path().lexically_relative(job).string(),
                               odbtest::ReadText(e.path())});
    const std::string archive = box.Root() + "/oversized-pad-job.tar";
    odbtest::WriteText(archive, odbtest::Tar(entries));
    char temp[512] = {};
    ASSERT_TRUE(__GetTempPath_Ex(temp, sizeof temp, nullptr));
    meridal::ObjectLoaderHooks().MessageBox = [](const char* text, const char* caption, uint32_t) {
        g_said.push_back({caption, text});
        return kIdOk;
    };
    const struct {
        std::string chosen;
        void (*click)();
    } cases[] = {{job.string(), ImportODBFolder1Click}, {archive, ImportODBCompressed1Click}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        UnInstallCNCObjs();
        InstallCNCObjs();
        g_said.clear();
        meridal::GetProjectCommandHooks().chooser = [&](const meridal::FileChooserRequest&,
                                                        std::vector<std::string>& out) {
            out = {c.chosen};
            return true;
        };
        std::string converted, refusal;
        bool exportable = true;
        OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
            converted = b->Model().Folder().Folder();
            ClickFile(b, "top_layer.GTL");
            Layer(b, "Top1");
            exportable = b->TntSpeedButtonExport->isEnabled();
            refusal = b->Model().SmallPreviewRefusal();
            b->reject();
        });
        c.click();
        EXPECT_FALSE(exportable) << "a layer the reader refuses takes no role";
        EXPECT_EQ(refusal, "line 15: aperture D11 of macro 'OCTAGOND11' (line 14): aperture size "
                           "is larger than any tool (10 in)");
        EXPECT_EQ(cncObjs_Items, 0);
        EXPECT_TRUE(g_said.empty());
        ASSERT_FALSE(converted.empty());
        for (const std::string& folder : {converted, std::string(temp)})
            EXPECT_EQ(refusal.find(folder), std::string::npos) << folder;
    }
    meridal::GetImportCommandHooks().odbConvert = nullptr;
    meridal::GetImportCommandHooks().odbUnpack = nullptr;
}

TEST_F(GerberBrowserWindowTest, FileIconsByExtensionAndTheSplitterRule) {
    ClearIconArray();
    auto browser = std::make_unique<TFormGerberBrowser>(nullptr, 0);
    TFormGerberBrowser* b = browser.get();
    b->resize(1200, 700);
    b->show();
    QCoreApplication::processEvents();
    QAbstractItemModel* rows = b->ListBoxFiles->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
        const std::string name = rows->index(row, 0).data().toString().toStdString();
        const QIcon icon = rows->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
        EXPECT_FALSE(icon.isNull()) << name;
        if (name == "..")
            continue;
        const std::string ext = fs::path(name).extension().string();
        EXPECT_EQ(icon.cacheKey(), GetIconArray(ext.c_str(), 0).cacheKey()) << name;
    }

    auto* splitter = b->findChild<QSplitter*>("Splitter1");
    ASSERT_NE(splitter, nullptr);
    splitter->setSizes({400, 800});
    QCoreApplication::processEvents();
    const int start = splitter->sizes().front();
    QSplitterHandle* handle = splitter->handle(1);
    auto drag = [&](int dx) {
        const QPoint c = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, c);
        QTest::mouseMove(handle, c + QPoint(dx, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, c + QPoint(dx, 0));
        QCoreApplication::processEvents();
        return splitter->sizes().front();
    };
    const int narrower = drag(-100);
    EXPECT_LT(narrower, start) << "a narrower file panel is taken";
    EXPECT_EQ(drag(b->width() / 2), narrower) << "half the window or more is refused";
    const int wider = drag(50);
    EXPECT_GT(wider, narrower);
    EXPECT_LT(wider, b->width() / 2);
    b->reject();
    EXPECT_TRUE(GetIconArray(".gtl", 0).isNull()) << "the icons are freed at close";
    browser.reset();

    // Closing keeps the file panel's width; the next opening gives it back
    // as it was, however often the browser opens.
    for (int round = 0; round < 3; ++round) {
        auto again = std::make_unique<TFormGerberBrowser>(nullptr, 0);
        again->show();
        QCoreApplication::processEvents();
        auto* s = again->findChild<QSplitter*>("Splitter1");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->sizes().front(), wider) << "opening " << round;
        again->reject();
    }
}

// Typed into the path box as the user types, on a real window system: the
// keys go where the window system sends them (the focused control), Enter
// takes the text. Offscreen this skips itself; the test command runs it on
// an X server.
class OnAnXServerImportBrowser : public GerberBrowserWindowTest {
protected:
    void SetUp() override {
        if (!meridal::test::RealXServer())
            GTEST_SKIP() << "needs a real X server (the test command runs it on Xvfb)";
        GerberBrowserWindowTest::SetUp();
    }
};

TEST_F(OnAnXServerImportBrowser, AFolderTypedIntoThePathBoxIsListedAndRefreshKeepsIt) {
    const std::string other = box.Root() + "/other";
    fs::create_directories(other + "/inner");
    fs::copy_file(Example("tiny-top.gtl"), other + "/only-here.gtl");
    struct Case {
        const char* what;
        std::string typed;
        std::string listed; // the folder listed afterwards
    } cases[] = {
        {"a folder", other, other},
        {"a folder with a trailing slash", other + "/", other},
        {"a file in it", other + "/only-here.gtl", other},
        {"a name that does not exist in it", other + "/no-such-file.gbr", other},
        {"a folder below it", other + "/inner", other + "/inner"},
        {"nothing usable: stays", box.Root() + "/no-such-folder/no-such-file", board},
    };
    bool seen = false;
    OnModal<TFormGerberBrowser>([&](TFormGerberBrowser* b) {
        seen = true;
        b->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(b));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Each case starts from the board's folder, reached the same way.
            ASSERT_NO_FATAL_FAILURE(meridal::test::TypeIntoPathBox(b->ComboBoxPath, board));
            ASSERT_EQ(b->Model().Folder().Folder(), board);
            ASSERT_NO_FATAL_FAILURE(meridal::test::TypeIntoPathBox(b->ComboBoxPath, c.typed));
            EXPECT_EQ(b->Model().Folder().Folder(), c.listed);
            // A path that leads nowhere is left in the box as typed.
            EXPECT_EQ(b->ComboBoxPath->currentText().toStdString(),
                      c.listed == board ? c.typed : c.listed);
            if (c.listed == other) {
                EXPECT_GE(b->Model().Folder().RowOf("only-here.gtl"), 0) << "the folder's files";
            }
            // Refresh lists the folder shown, not the one before it.
            b->TntSpeedButtonRefresh->click();
            QCoreApplication::processEvents();
            EXPECT_EQ(b->Model().Folder().Folder(), c.listed) << "after Refresh";
            EXPECT_EQ(b->ComboBoxPath->currentText().toStdString(), c.listed) << "after Refresh";
        }
        b->reject();
    });
    EXPECT_FALSE(ImportDrillGerber_New2());
    EXPECT_TRUE(seen);
}

} // namespace gerber_browser_window_test
