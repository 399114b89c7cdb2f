// The import browser's layer rows, popup, size label, information labels,
// small preview and overlay, driven through the dialog's own controls.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "importui/Gerber2Drill.h"
#include "importui/GerberBrowser.h"
#include "importui/PickAndPlaceLink.h"
#include "importui/ui/FormGerberBrowser.h"
#include "importui/ui/FormPaintView.h"
#include "desk/DeskExtents.h"
#include "desk/ViewModes.h"
#include "settings/MachineSettings.h"
#include "foundation/ColorMap.h"
#include "foundation/Settings.h"
#include "settings/SettingsGlobals.h"
#include "odb/PickAndPlace.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/importui/ImportUiTestUtil.h"
#include "tests/importui_ui/UiTestApp.h"
#include "tooltables/ToolDepth.h"

namespace browser_rows_test {

namespace fs = std::filesystem;

// Two 0.2 inch holes at (0, 0) and (1, 0.5): 1 x 0.5 inch after the 0.1 inch
// border.
const char* kHoles = "M48\nINCH,TZ\nT1C0.200\n%\nG90\nG05\nT1\nX0.0Y0.0\nX1.0Y0.5\nM30\n";

// Each test gets its own board folder, filled from the test data plus a written drill file, and a
// shown browser that has opened in that folder. The helpers act through real mouse events, so a
// test passes only if the dialog's own handlers do the work, and M() lets it compare the widgets
// with the model.
class BrowserRows : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before the first widget, and the form below is one.
        meridal::test::PreviewTestApp();
        folder = box.Root() + "/board";
        fs::create_directories(folder);
        for (const auto& e : fs::directory_iterator(std::string(TEST_DATA_ROOT) + "/importui/board"))
            if (e.path().filename().string().find("Cu") != std::string::npos ||
                e.path().filename() == "board-Edge_Cuts.gbr")
                fs::copy_file(e.path(), folder + "/" + e.path().filename().string());
        std::ofstream(folder + "/holes.drl") << kHoles;
        // The browser takes its starting folder from this global, so it is written before the form
        // is constructed.
        std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", folder.c_str());
        desk = std::make_unique<meridal::test::BrowserDeskGuard>();
        form = std::make_unique<TFormGerberBrowser>(nullptr, 0);
        form->resize(1200, 760);
        form->show();
        // Delivers the pending show and resize events, so that rows have their final rectangles
        // before a test measures or clicks them.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The form goes first and the desk guard second, the reverse of SetUp, so the form never
        // outlives the guard it was created under.
        form.reset();
        desk.reset();
        // The path is a global and outlives the fixture; emptied, it no longer names this test's
        // folder.
        szGerberBrowserPath[0] = 0;
    }
    meridal::GerberBrowserModel& M() { return form->Model(); }
    // Selects a file the way a user does. A failed ASSERT leaves only this helper, not the calling
    // test, so the test's next checks still run after an unknown name.
    void ClickFile(const char* name) {
        const int row = M().Folder().RowOf(name);
        ASSERT_GE(row, 0) << name;
        QTableView* view = form->ListBoxFiles;
        // A row scrolled out of view has its rectangle outside the viewport, where a click would
        // miss it.
        view->scrollTo(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        QCoreApplication::processEvents();
    }
    // The layer row as drawn, so that its hot spots are known.
    std::vector<int> Spots(int row) {
        // repaint() draws at once, where update() would only queue the drawing. The spots are
        // recorded while the row is drawn, so they must be read after this.
        form->ListBoxLayers->viewport()->repaint();
        return form->HotSpots(row);
    }
    // A left press on layer row `row` at x.
    void PressRow(int row, int x) {
        // x is in viewport coordinates, the same ones HotSpots() reports, so a spot can be passed
        // in unchanged. The height is the middle of the row.
        QListWidget* list = form->ListBoxLayers;
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, r.center().y()));
        QCoreApplication::processEvents();
    }
    // The model knows its files by full path, so the bare name is joined to the test's folder
    // first.
    int Slot(const char* name) { return M().SlotOf(folder + "/" + name); }
    // Looks the entry up by object name rather than by its text, and gives nullptr when the
    // "Layer" menu has no such entry.
    QAction* LayerItem(const char* name) {
        for (QAction* a : form->MenuLayer->actions())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }

    meridal::test::FilesSandbox box;
    std::string folder;
    std::unique_ptr<meridal::test::BrowserDeskGuard> desk;
    std::unique_ptr<TFormGerberBrowser> form;
};

// Six edges bound five boxes: box i runs from spots[i] to spots[i + 1]. The test presses each box
// of a selected row, then the area behind them, and last a row that is not selected.
TEST_F(BrowserRows, HotSpotsOfTheSelectedRowSetRoles) {
    ClickFile("board-F_Cu.gbr");
    ASSERT_EQ(form->ListBoxLayers->count(), 1);
    ASSERT_EQ(M().SelectedLayer(), 0);
    const std::vector<int> spots = Spots(0);
    ASSERT_EQ(spots.size(), 6u) << "Top, Bottom, Mechanical, Stencil Top, Stencil Bottom, end";
    // Strictly rising edges mean that each box has a width and none overlaps the next.
    for (size_t i = 1; i < spots.size(); ++i)
        EXPECT_LT(spots[i - 1], spots[i]);
    const QRect rowRect = form->ListBoxLayers->visualItemRect(form->ListBoxLayers->item(0));
    EXPECT_EQ(spots[0], rowRect.left() + 2) << "the first box is 2 pixels inside the row";
    // The file is listed but has no role yet, so there is nothing to import.
    EXPECT_FALSE(form->TntSpeedButtonExport->isEnabled());

    // Each spot of a Gerber row sets its role; the end edge and the name do
    // nothing.
    struct Case {
        // Index of the box's left edge in the hot spots; index + 1 is its right edge.
        int spot;
        // All role codes the file must hold after the press, so a role left over from an earlier
        // case would fail the comparison.
        std::vector<int> codes;
    };
    const Case cases[] = {{0, {meridal::kRoleTop}},
                          {1, {meridal::kRoleBottom}},
                          {2, {meridal::kRoleMechanical}},
                          {3, {meridal::kRoleStencilTop}},
                          {4, {meridal::kRoleStencilBottom}}};
    for (const Case& c : cases) {
        // Clearing the status first makes the codes found below the result of this one press.
        M().SetStatus(0, meridal::kCodeRemove);
        // A press acts only on the selected row, so row 0 is made current in the list and in the
        // model.
        form->ListBoxLayers->setCurrentRow(0);
        M().SelectLayer(0);
        const std::vector<int> s = Spots(0);
        // Aims at the middle of the box: for spot 2 that is halfway between s[2] and s[3].
        PressRow(0, (s[size_t(c.spot)] + s[size_t(c.spot) + 1]) / 2);
        EXPECT_EQ(M().RoleCodesOf(Slot("board-F_Cu.gbr")), c.codes) << "spot " << c.spot;
    }
    M().SetStatus(0, meridal::kCodeRemove);
    M().SelectLayer(0);
    const std::vector<int> s = Spots(0);
    // 30 pixels past the last edge is in the file name, which belongs to no box.
    PressRow(0, s.back() + 30);
    EXPECT_TRUE(M().RoleCodesOf(Slot("board-F_Cu.gbr")).empty()) << "outside every spot";

    // Top on the selected row: the overlay, the size label and "Import".
    PressRow(0, s[0] + 3);
    // Roles() holds the slot of the file, not its row, so it is compared with Slot().
    ASSERT_EQ(M().Roles().top, Slot("board-F_Cu.gbr"));
    EXPECT_TRUE(form->TntSpeedButtonExport->isEnabled());
    EXPECT_EQ(form->LabelSize->text(), QString::fromStdString(M().BoardSize().label));
    EXPECT_FALSE(form->LabelSize->text().isEmpty());
    EXPECT_EQ(form->FormPaintView->Count(), 1);

    // A press on a row that is not selected only selects it.
    ClickFile("board-B_Cu.gbr");
    ASSERT_EQ(form->ListBoxLayers->count(), 2);
    // Clicking the second file selected its new row. Going back to row 0 makes row 1 an unselected
    // row for the press below.
    form->ListBoxLayers->setCurrentRow(0);
    QCoreApplication::processEvents();
    const std::vector<int> b = Spots(1);
    ASSERT_EQ(b.size(), 6u);
    PressRow(1, b[1] + 3);
    EXPECT_EQ(M().Roles().bottom, -1);
    EXPECT_EQ(M().SelectedLayer(), 1);
    // The same press at the same place now finds the row selected, so this time it reaches the
    // Bottom box.
    PressRow(1, b[1] + 3);
    EXPECT_EQ(M().Roles().bottom, Slot("board-B_Cu.gbr"));
    EXPECT_EQ(form->FormPaintView->Count(), 2);
    EXPECT_EQ(form->FormPaintView->View(0), M().View(M().Roles().bottom)) << "Bottom drawn first";
}

// A drill row has the same six edges as a Gerber row, so an index means the same place in both,
// but its stencil places take no role.
TEST_F(BrowserRows, DrillRowBoxesAndItsStencilPlace) {
    ClickFile("holes.drl");
    ASSERT_EQ(M().SelectedLayer(), 0);
    const std::vector<int> s = Spots(0);
    ASSERT_EQ(s.size(), 6u) << "a drill records the empty places too";
    PressRow(0, (s[3] + s[4]) / 2); // Stencil Top
    // The press on the stencil place must change nothing: neither a drill nor a stencil is
    // counted.
    EXPECT_EQ(M().Roles().drillCount, 0);
    EXPECT_EQ(M().Roles().stencilTop, -1);
    PressRow(0, (s[1] + s[2]) / 2); // Bottom
    EXPECT_EQ(M().Roles().drillCount, 1);
    // The side is kept as a number, and a press on the Bottom box gives 1.
    EXPECT_EQ(M().Roles().drillSide, 1);
    EXPECT_TRUE(form->TntSpeedButtonExport->isEnabled());
    // The hole centres lie 1.0 by 0.5 apart, while the outer edges of the 0.2 inch holes span 1.2
    // by 0.7. The label shows the smaller pair.
    EXPECT_EQ(form->LabelSize->text(), "1.000\" x 0.500\"");
    EXPECT_EQ(form->LabelGerberSize->text(), "1.000\" x 0.500\"");
    EXPECT_EQ(form->LabelInfo->text(), "tools: 1, holes: 2");
}

// Takes one board of 1.0 x 0.5 inch through a desk it fits only when turned, one it does not fit
// at all, and a large one in millimetres.
TEST_F(BrowserRows, SizeLabelTurnsRedWithATrailingBlankAndFollowsTheUnits) {
    ClickFile("holes.drl");
    M().SetLayer(meridal::kRoleTop);
    // The desk size, the units and the role are changed behind the form's back here, so each
    // change is followed by a call that brings the button and label up to date.
    form->UpdateButtonStatus();
    EXPECT_TRUE(form->TntSpeedButtonExport->isEnabled());
    // 0.2 inch too wide for the desk, but it fits turned.
    DeskWidth_in = 0.8;
    // The soft limit is added so that it cancels out and 1.2 inch of height stays usable. Turned,
    // the board needs 0.5 of the 0.8 width and 1.0 of the 1.2 height.
    DeskHeight_in = 1.2 + Get_SoftLimit_Y();
    form->UpdateButtonStatus();
    EXPECT_TRUE(form->TntSpeedButtonExport->isEnabled());
    EXPECT_TRUE(form->LabelSize->styleSheet().contains("navy"));
    // Now 1.0 is more than the 0.8 width one way and more than the 0.9 height the other way, so
    // neither position fits.
    DeskHeight_in = 0.9 + Get_SoftLimit_Y();
    form->UpdateButtonStatus();
    EXPECT_FALSE(form->TntSpeedButtonExport->isEnabled());
    EXPECT_EQ(form->LabelSize->text(), "1.000\" x 0.500\" ");
    EXPECT_TRUE(form->LabelSize->styleSheet().contains("red"));
    // With 20 inches each way the board fits again, and the text expected below has no trailing
    // blank.
    DeskWidth_in = DeskHeight_in = 20;
    ModeUnits = 1;
    form->UpdateButtonStatus();
    // The two labels differ in precision: in millimetres the board size keeps three decimals and
    // the selected file's size two.
    form->UpdateGerberInfo();
    EXPECT_EQ(form->LabelSize->text(), "25.400 x 12.700 mm");
    EXPECT_EQ(form->LabelGerberSize->text(), "25.40 x 12.70 mm");

    // Only an info layer left: disabled, and the label empty.
    M().SetLayer(meridal::kCodeRemove);
    ClickFile("board-F_Cu.gbr");
    M().SetLayer(meridal::kCodeInfoFirst + 5);
    form->UpdateButtonStatus();
    EXPECT_FALSE(form->TntSpeedButtonExport->isEnabled());
    EXPECT_TRUE(form->LabelSize->text().isEmpty());
    EXPECT_EQ(form->FormPaintView->Count(), 1) << "the info file is still overlaid";
}

// The popup handler is called directly, which sets the entries up without opening a menu that
// would wait for the user. isVisible() on a menu's action is the action's own flag and needs
// nothing on the screen.
TEST_F(BrowserRows, LayerMenuAppearsExactlyWithTheConversion) {
    ClickFile("board-F_Cu.gbr");
    M().SetLayer(meridal::kRoleTop);
    form->TntPopupMenuFilesPopup();
    EXPECT_TRUE(form->ConvertGerber2Drill1->isVisible());
    EXPECT_TRUE(form->ConvertGerber2Drill1->isEnabled());
    EXPECT_TRUE(form->MenuLayer->menuAction()->isVisible());
    // The check marks follow the role set through the model just above.
    EXPECT_TRUE(LayerItem("Top1")->isChecked());
    EXPECT_FALSE(LayerItem("Bottom1")->isChecked());
    for (QAction* a : form->PopupMenuFiles->actions()) {
        if (a->objectName() == "Openwith1") {
            EXPECT_TRUE(a->isEnabled()) << "a file is selected";
        }
    }

    // One output there: still enabled; both: disabled, the menu stays.
    const std::string gerber = folder + "/board-F_Cu.gbr";
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // handler looks for it.
    std::ofstream(meridal::Gerber2DrillHoleFile(gerber)) << "M48\n";
    form->TntPopupMenuFilesPopup();
    EXPECT_TRUE(form->ConvertGerber2Drill1->isEnabled());
    std::ofstream(meridal::Gerber2DrillSlotFile(gerber)) << "M48\n";
    // The handler runs again after each change because the outputs are looked for when the menu
    // pops up.
    form->TntPopupMenuFilesPopup();
    EXPECT_TRUE(form->ConvertGerber2Drill1->isVisible());
    EXPECT_FALSE(form->ConvertGerber2Drill1->isEnabled());
    EXPECT_TRUE(form->MenuLayer->menuAction()->isVisible());

    // A drill file: neither the conversion nor the "Layer" menu.
    ClickFile("holes.drl");
    form->TntPopupMenuFilesPopup();
    EXPECT_FALSE(form->ConvertGerber2Drill1->isVisible());
    EXPECT_FALSE(form->MenuLayer->menuAction()->isVisible());
}

TEST_F(BrowserRows, SmallPreviewShowsTheSelectedFile) {
    ClickFile("board-F_Cu.gbr");
    M().SetLayer(meridal::kRoleBottom);
    // The preview is painted into an image the test owns, so its pixels can be counted without
    // grabbing the screen.
    QImage image(160, 120, QImage::Format_RGB32);
    form->PaintBoxGerberViewSmallPaint(image);
    EXPECT_EQ(form->LabelSmall->text(), "board-F_Cu.gbr");
    int bottom = 0;
    // The top byte is forced to 0xFF here and on each pixel, so that only red, green and blue
    // decide the comparison.
    const QRgb want = TColorToQColor(meridal::PreviewLayerColor(1)).rgb() | 0xFF000000u;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            bottom += (image.pixel(x, y) | 0xFF000000u) == want;
    // 50 of the 160 x 120 = 19200 pixels is enough to show that something was drawn, without tying
    // the test to the exact shape.
    EXPECT_GT(bottom, 50) << "drawn in the Bottom colour";
    // rfind with position 0 tests for a prefix: it gives 0 only when the text begins with "copper:
    // ".
    EXPECT_EQ(form->LabelInfo->text().toStdString().rfind("copper: ", 0), 0u);
}

// A refused placement list: the small preview says why, in the box, its
// tooltip and under the file's name.
TEST_F(BrowserRows, SmallPreviewShowsWhyAPlacementListIsRefused) {
    // The link is shared by the whole program, so a copy is kept and put back at the end.
    const meridal::PICK_AND_PLACE_LINK saved = meridal::PickAndPlaceLink();
    meridal::InstallPickAndPlaceHooks();
    std::ofstream(folder + "/turned.csv") << "Designator,X,Y,Layer,Rotation\nR1,1,2,T,9e1\n";
    form->TntSpeedButtonRefresh->click(); // the new file in the list
    ClickFile("turned.csv");
    const std::string why = "line 2: the rotation '9e1' is written with an exponent";
    EXPECT_EQ(M().SmallPreviewRefusal(), why);
    QImage image(160, 120, QImage::Format_RGB32);
    form->PaintBoxGerberViewSmallPaint(image);
    EXPECT_EQ(form->LabelSmall->text(), "turned.csv");
    EXPECT_EQ(form->PaintBoxGerberViewSmall->toolTip().toStdString(), why);
    // Counting what differs from the background finds the text whatever colour it is written in.
    const QRgb background = TColorToQColor(meridal::ColorByKey("Desktop")).rgb() | 0xFF000000u;
    int written = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            written += (image.pixel(x, y) | 0xFF000000u) != background;
    EXPECT_GT(written, 100) << "the reason is drawn in the box";
    // A file that loads takes its place.
    ClickFile("board-F_Cu.gbr");
    form->PaintBoxGerberViewSmallPaint(image);
    EXPECT_EQ(form->LabelSmall->text(), "board-F_Cu.gbr");
    // The tooltip must be emptied as well, or the old reason would stay on a file that loaded.
    EXPECT_TRUE(form->PaintBoxGerberViewSmall->toolTip().isEmpty());
    meridal::PickAndPlaceLink() = saved;
}

// "Use Origin": off and locked while the desk shows no origin, hidden in
// laser mode; what the box holds when the browser closes is the setting the
// import then follows.
TEST_F(BrowserRows, UseOriginBoxFollowsTheShownOriginAndIsKeptOnClose) {
    // The cases overwrite two settings and a hook that outlive this test, so all three are saved
    // here and restored after the loop.
    const uint8_t savedShow = fShowOrigin;
    const bool savedMove = fMoveImportToOrigin;
    const auto savedLaser = meridal::GetImportCommandHooks().isLaserMode;
    struct Case {
        // The value of fShowOrigin while the browser opens.
        uint8_t show;
        // before is the stored setting at opening, checked and enabled the expected state of the
        // box, click whether the test clicks it, and after the setting expected once the browser
        // has closed.
        bool laser, before, checked, enabled, click, after;
    };
    // In the first row a stored true ends as false: the box opens cleared and closing writes that
    // back.
    const Case cases[] = {
        {0, false, true, false, false, false, false}, // no origin shown: forced off
        {1, false, true, true, true, false, true},
        {1, false, false, false, true, true, true}, // ticked by hand
        {1, false, true, true, true, true, false},  // unticked by hand
        {1, true, true, true, true, false, true},   // laser mode: hidden, kept
    };
    for (const Case& c : cases) {
        fShowOrigin = c.show;
        fMoveImportToOrigin = c.before;
        // The hook is called after this statement is over, so it carries its own copy of the
        // value.
        const bool laser = c.laser;
        meridal::GetImportCommandHooks().isLaserMode = [laser] { return laser; };
        // Each case needs a new browser, since the box is filled from the settings when the
        // browser opens.
        TFormGerberBrowser b(nullptr, 0);
        b.show();
        QCoreApplication::processEvents();
        // This local hides the fixture's sandbox of the same name.
        auto* box = b.findChild<QCheckBox*>("CheckBoxUseOrigin");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), c.checked) << int(c.show) << c.before;
        EXPECT_EQ(box->isEnabled(), c.enabled) << int(c.show) << c.before;
        EXPECT_EQ(box->isVisible(), !c.laser);
        // A check box reacts only on its mark and text. Six pixels from the left is on the mark,
        // even where the widget is much wider than its contents.
        if (c.click)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        // Closing by cancel stores the box too, so the setting does not depend on an import.
        b.reject();
        EXPECT_EQ(fMoveImportToOrigin, c.after) << int(c.show) << c.before << c.click;
    }
    meridal::GetImportCommandHooks().isLaserMode = savedLaser;
    fShowOrigin = savedShow;
    fMoveImportToOrigin = savedMove;
}

// The preview panel keeps the height the user dragged it to.
TEST_F(BrowserRows, PreviewPanelHeightComesBackAtTheNextOpening) {
    auto* column = qobject_cast<QSplitter*>(form->PanelView->parentWidget());
    ASSERT_NE(column, nullptr);
    // The two sizes given to the splitter keep this sum. With another sum Qt would scale them, and
    // the panel would not be 300 high.
    const int total = column->sizes()[0] + column->sizes()[1];
    column->setSizes({total - 300, 300});
    QCoreApplication::processEvents();
    form->reject();
    EXPECT_EQ(GetInt_INI("GerberView", "PFilesHeight", 0), 300);
    TFormGerberBrowser again(nullptr, 0);
    // Same size as in SetUp, so the stored height has the same room to fit in. The check below
    // leaves 2 pixels for the layout.
    again.resize(1200, 760);
    again.show();
    QCoreApplication::processEvents();
    EXPECT_NEAR(again.PanelView->height(), 300, 2);
    again.reject();
    // The settings entry would outlast this test, so it is set back to 0.
    SetInt_INI("GerberView", "PFilesHeight", 0);
}

// A converter's folder (the DXF import's "Export Gerbers") is offered once:
// when the browser closes, the user's own folder is the browser's again.
// "Back" names the folder it goes to, also after a folder was opened from
// the list rather than through the path box.
TEST_F(BrowserRows, BackNamesTheParentOfAFolderOpenedFromTheList) {
    fs::create_directories(folder + "/sub");
    // The folder was created after the browser had read the directory, so the list has to be read
    // again.
    form->TntSpeedButtonRefreshClick();
    EXPECT_EQ(form->TntSpeedButtonFolderBack->toolTip().toStdString(), box.Root());
    // The index of the entry is used as the row in the view, so both must keep the same order. The
    // folder flag is tested as well as the name.
    int row = -1;
    for (size_t i = 0; i < M().Folder().Entries().size(); ++i)
        if (M().Folder().Entries()[i].folder && M().Folder().Entries()[i].name == "sub")
            row = int(i);
    ASSERT_GE(row, 0);
    QTableView* view = form->ListBoxFiles;
    // Enter on the folder's row opens it, as a double click does.
    view->setCurrentIndex(view->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(M().Folder().Folder(), folder + "/sub");
    EXPECT_TRUE(form->TntSpeedButtonFolderBack->isEnabled());
    EXPECT_EQ(form->TntSpeedButtonFolderBack->toolTip().toStdString(), folder);
    form->TntSpeedButtonFolderBack->click();
    ASSERT_EQ(M().Folder().Folder(), folder);
    EXPECT_EQ(form->TntSpeedButtonFolderBack->toolTip().toStdString(), box.Root());
}

TEST_F(BrowserRows, TheUsersFolderComesBackAfterAConvertersFolderWasOffered) {
    // RunGerberBrowser makes its own browser. The fixture's is closed first, so that only one
    // works with the path globals; TearDown's reset of an empty pointer does nothing.
    form.reset();
    const std::string converted = box.Root() + "/converted";
    fs::create_directories(converted);
    // The state a converter leaves behind: the user's folder in the kept path, the converter's in
    // the active one, and the flag set.
    std::snprintf(szGerberBrowserPathKept, sizeof szGerberBrowserPathKept, "%s", folder.c_str());
    std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", converted.c_str());
    fGerberBrowserPreset = true;
    std::string shown;
    // RunGerberBrowser does not return until its dialog closes, so the closing is queued
    // beforehand and runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&shown] {
        auto* b = qobject_cast<TFormGerberBrowser*>(QApplication::activeModalWidget());
        ASSERT_NE(b, nullptr);
        shown = b->Model().Folder().Folder();
        b->reject();
    });
    meridal::GerberBrowserResult out;
    // The dialog was rejected, so there is no result to import.
    EXPECT_FALSE(meridal::RunGerberBrowser(nullptr, 0, out));
    EXPECT_EQ(shown, converted);
    EXPECT_EQ(std::string(szGerberBrowserPath), folder);
    // An emptied kept path and a cleared flag mean that the next opening starts as an ordinary
    // one.
    EXPECT_EQ(szGerberBrowserPathKept[0], 0);
    EXPECT_FALSE(fGerberBrowserPreset);
}

} // namespace browser_rows_test
