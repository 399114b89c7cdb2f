// The settings dialog offscreen: what it shows when it opens, what closing
// stores, the profiles and frame files, the skins and the language items, and
// the machine change reached through the window's own Setup button.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QRawFont>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QDesktopServices>
#include <QTreeWidget>
#include <QTest>
#include <QUrl>

#include "foundation/AskBox.h"
#include "foundation/ColorMap.h"
#include "foundation/ConfigProfiles.h"
#include "foundation/Settings.h"
#include "foundation/DesktopServices.h"
#include "foundation/ProgramIdentity.h"
#include "foundation/Translate.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormLogo.h"
#include "mainwindow/FormSetup.h"
#include "mainwindow/Skins.h"
#include "appcore/BoardJobSettings.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/SetupMachine.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/window/CoordsWindow.h"
#include "mainwindow/entry/window/SetupBindings.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "settings/SetupConsole.h"
#include "settings/SetupValues.h"
#include "foundation/IniFile.h"
#include "foundation/ThreadSetup.h"
#include "editing/Markers.h"
#include "gcodegen/DrillPrograms.h"
#include "settings/SetupFields.h"
#include "platform/Platform.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "toolpaths/MainCommands.h"
#include "tooltables/ToolTypes.h"
#include "tests/foundation/FilesSandbox.h"

using namespace meridal;
using test::FilesSandbox;

// Records the pages the desktop was asked to open.
class SetupUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival and as plain text, so a test can compare the addresses and the
    // number of openings in one check.
    QStringList opened;
public slots:
    // QDesktopServices finds this slot by its name, given as the string "open", so the name and
    // the Q_OBJECT macro must stay. The moc file included at the end of this file supplies the
    // lookup.
    void open(const QUrl& url) { opened << url.toString(); }
};

namespace {

// The fixture the tests share. The dialog works on global variables, hook tables and settings
// rows, so the state is set to known values before each test and put back after it. A test that
// changes a global not listed here has to restore it itself.
class FormSetupTest : public ::testing::Test {
protected:
    // The hook tables are emptied first and filled by InstallSetupBindings, then single hooks are
    // replaced. The main window is built last, so it starts from the defaults and hooks set above
    // it.
    FormSetupTest() {
        ResetSettingsRows();
        GetModuleHooks() = {};
        GetUiStateProvider() = {};
        std::strcpy(szLangPrefix, "EN");
        ModeUnits = 0;
        SetDefaultConfig();
        // In steps, at 10000 steps per inch: 1500 is 0.15 in, the height the default tool change
        // script shows as "G00 Z0.1500".
        HomeZ_position = 1500;
        SetDefaultColorMap();
        InstallSetupBindings();
        // The access rule is tested with its folders injected; a window test
        // never installs it into the real system.
        GetModuleHooks().installDrivers = {};
        // A fixed count keeps the thread list independent of the computer running the tests: it
        // offers four entries, and a stored 8 is cut to 4.
        GetFormSetupHooks().processorCount = [] { return 4; };
        // Stands in for the real screen, so that the display list picks its 1920x1080 entry on
        // whatever machine runs the tests.
        GetFormSetupHooks().screenSize = [] { return QSize(1920, 1080); };
        form = new TFormCNC;
    }
    // The dialog goes before the window it was built on. The remaining lines put the globals back,
    // so that the tests can run in any order.
    ~FormSetupTest() override {
        delete dialog;
        delete form;
        // Test bodies put lambdas into these tables that hold references to their own local
        // variables. Those locals are gone once the body returns, so no such hook may reach the
        // next test.
        GetFormSetupHooks() = {};
        GetMachineChangeHooks() = {};
        GetMachineModelHooks() = {};
        GetUiStateProvider() = {};
        GetModuleHooks() = {};
        SetAskFunction(nullptr);
        // Writes made through the console are held so that they outlast the saving of the
        // settings. Left in place, those of one test could turn up in the settings of another.
        ForgetConsoleWrites();
        SetLanguage("EN");
        ModeUnits = 0;
        SetDefaultConfig();
        ResetSettingsRows();
    }
    // Builds a fresh dialog, which fills its pages from the globals as they are at that moment, so
    // a test sets its values before calling this. The previous dialog is deleted, and pointers to
    // it or its fields become invalid. The dialog is not shown: tests that need focus or pixels
    // call show() themselves.
    TFormSetup* Open() {
        delete dialog;
        dialog = new TFormSetup(form);
        return dialog;
    }
    // Closing, as the window's close box does.
    void Close() { dialog->close(); }
    // Looks a field up by its object name, for those reached by name rather than through a member.
    // The result is null when no child has both that name and the type T, so a wrong T looks the
    // same as a missing field.
    template <typename T = QComboBox> T* Named(const char* name) {
        return dialog->findChild<T*>(QLatin1String(name));
    }
    // Builds the path with the program's own function, so a file written or read by a test is the
    // one the dialog uses.
    std::string Data(const char* name) {
        char path[1024] = {};
        MakeFullPathName_Ex(path, sizeof path, name);
        return path;
    }

    // A member, so it is made before the constructor's body runs and destroyed after the
    // destructor's body. The window and the dialog therefore live entirely within the sandbox.
    FilesSandbox box;
    TFormCNC* form = nullptr;
    // Stays alive after Close(), which lets a test read fields such as MachineChanged afterwards.
    // A dialog opened by the Setup button is a different one, reached through the global
    // FormSetup.
    TFormSetup* dialog = nullptr;
};

TEST_F(FormSetupTest, OpensOnSystemInformationWithTheContactPadTestOff) {
    // Switched on beforehand, so the check below shows that opening the dialog is what turns it
    // off.
    fContactPadTest = true;
    Open();
    EXPECT_EQ(dialog->TntListBoxSetup->count(), 4) << "the machine page has no entry";
    // The rows run display, G-code, PCB route, system information, from 0 to 3, so the dialog
    // opens on the last one.
    EXPECT_EQ(dialog->TntListBoxSetup->currentRow(), 3);
    EXPECT_EQ(dialog->PageControl->currentWidget(), dialog->TabSheetSysInfo);
    EXPECT_TRUE(dialog->MemoSysInfo->toPlainText().contains("OS: "));
    EXPECT_TRUE(dialog->MemoSysInfo->toPlainText().contains("Folder: "));
    EXPECT_FALSE(fContactPadTest);
    EXPECT_FALSE(dialog->TntCheckBoxContactPadTest->isChecked());
    dialog->TntListBoxSetup->setCurrentRow(2);
    EXPECT_EQ(dialog->PageControl->currentWidget(), dialog->TabSheetPCBRoute);
}

// Choosing a page in the list, by mouse or by keys, hands the keyboard to
// that page: the list never keeps the focus.
TEST_F(FormSetupTest, ChoosingAPageMovesTheFocusToIt) {
    Open()->show();
    dialog->activateWindow();
    // Qt reports a focus widget only while one of the program's windows is active. Without this
    // wait the focus checks would depend on timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QListWidget* list = dialog->TntListBoxSetup;
    // The focus may sit on the page or on a field inside it. No focus widget at all counts as a
    // failure.
    auto onPage = [this](QWidget* page) {
        QWidget* f = QApplication::focusWidget();
        return f && (f == page || page->isAncestorOf(f));
    };
    EXPECT_TRUE(onPage(dialog->TabSheetSysInfo)) << "the page it opens on has the keyboard";

    // The click goes to the viewport because that is the widget of an item view that receives the
    // mouse, and visualItemRect gives its rectangle in the viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(dialog->PageControl->currentWidget(), dialog->TabSheetDisplay);
    EXPECT_TRUE(onPage(dialog->TabSheetDisplay));
    EXPECT_NE(QApplication::focusWidget(), list);

    // A press on the page already chosen moves the focus too.
    list->setFocus();
    // Row 0 is already the current row, so no change of row is signalled here. The focus has to
    // follow the press itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_TRUE(onPage(dialog->TabSheetDisplay));

    list->setFocus();
    // From row 0 the key moves to row 1, the G-code page. This is the keyboard's way to the same
    // result as the click.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(dialog->PageControl->currentWidget(), dialog->TabSheetGCode);
    EXPECT_TRUE(onPage(dialog->TabSheetGCode));
}

// The chosen entry of the page list keeps its white ground; only its caption
// stands on the selection colour.
TEST_F(FormSetupTest, TheChosenPageEntryIsWhiteBehindItsIcon) {
    Open()->show();
    QListWidget* list = dialog->TntListBoxSetup;
    ASSERT_EQ(list->currentRow(), 3);
    // The picture is taken of the viewport, not the whole list, so the item rectangles can be used
    // as pixel positions without an offset for the frame.
    const QImage shot = list->viewport()->grab().toImage();
    const QColor highlight = list->palette().color(QPalette::Highlight);
    // Row 3 is the chosen entry and row 2 serves as the comparison: both must be white around the
    // icon, but only row 3 may contain the selection colour.
    for (int row : {2, 3}) {
        SCOPED_TRACE(row);
        const QRect r = list->visualItemRect(list->item(row));
        // The corners and the band above the icon.
        for (const QPoint& at : {r.topLeft() + QPoint(2, 2), r.topRight() + QPoint(-2, 2),
                                 QPoint(r.center().x(), r.top() + 8)})
            EXPECT_EQ(QColor(shot.pixel(at)), QColor(Qt::white)) << at.x() << "," << at.y();
        // Counting pixels of the exact selection colour avoids relying on where the caption lies,
        // which depends on the font.
        int marked = 0;
        // Both loops include their end, since QRect::bottom() and right() are the last pixels
        // inside the rectangle.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                marked += QColor(shot.pixel(x, y)) == highlight;
        if (row == 3)
            EXPECT_GT(marked, 0) << "the caption stands on the selection colour";
        else
            EXPECT_EQ(marked, 0);
    }
}

// The main window reads the computer's name when it is built; the System
// Information page, opened through the window's Setup button, shows it.
TEST_F(FormSetupTest, SystemInformationShowsTheComputerName) {
    // Cut to what the global buffer can hold with its closing zero, as a longer computer name
    // could not be shown in full.
    const std::string name = platform::ComputerName().substr(0, sizeof szLocalComputerName - 1);
    ASSERT_FALSE(name.empty());
    // The fixture's window has already filled the buffer. Deleting it, clearing the buffer and
    // building another shows that the constructor does the reading; the new window goes into the
    // same member, so the destructor still frees it.
    delete form;
    std::memset(szLocalComputerName, 0, sizeof szLocalComputerName);
    form = new TFormCNC;
    QToolButton* setup = form->findChild<QToolButton*>("TntSpeedButtonSetup");
    ASSERT_TRUE(setup);
    QString text;
    // The click below returns only after the dialog has been closed. The timer is therefore queued
    // first and fires while the dialog is open; a callback that did not close it would leave the
    // test hanging.
    QTimer::singleShot(0, [&text] {
        ASSERT_TRUE(FormSetup);
        text = FormSetup->MemoSysInfo->toPlainText();
        FormSetup->close();
    });
    setup->click();
    const QString label = QStringLiteral("Computer Name: ");
    const qsizetype at = text.indexOf(label);
    ASSERT_GE(at, 0) << text.toStdString();
    // Takes the text after the label up to the first line break of either kind, so the name is
    // compared without the lines that follow.
    const QString line = text.mid(at + label.size()).section(QRegularExpression("[\r\n]"), 0, 0);
    EXPECT_EQ(line.toStdString(), name);
}

// The system page's header: the logo, the web address, and a click on either
// opening the checked address (nothing opens for an address that fails).
TEST_F(FormSetupTest, TheSystemPageHeaderOpensTheWebPage) {
    // The program entry's desktop: pages open through the desktop's handler.
    InstallDesktopServices();
    SetupUrlRecorder recorder;
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    std::snprintf(szConfigInfo_URL, sizeof szConfigInfo_URL, "%s", "example.org/dl");
    Open();
    dialog->show();
    QApplication::processEvents();
    ASSERT_NE(dialog->LabelWeb, nullptr);
    EXPECT_EQ(dialog->LabelWeb->text(), QStringLiteral("example.org/dl"));
    EXPECT_TRUE(dialog->LabelWeb->isVisible());
    ASSERT_NE(dialog->ImageMerid, nullptr);
    EXPECT_FALSE(dialog->ImageMerid->pixmap().isNull());
    QTest::mouseClick(dialog->LabelWeb, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(dialog->ImageMerid, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(recorder.opened, (QStringList{"http://example.org/dl", "http://example.org/dl"}));
    Close();
    // The part before the @ makes this address fail the check, so the click opens nothing and the
    // count stays at the 2 from before.
    std::snprintf(szConfigInfo_URL, sizeof szConfigInfo_URL, "%s", "u@evil.example");
    Open();
    QTest::mouseClick(dialog->LabelWeb, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(recorder.opened.size(), 2);
    // The fixture does not reset this buffer, so it is emptied here for the tests that follow.
    szConfigInfo_URL[0] = 0;
    // The recorder is a local variable, so the handler must be taken back before the test returns
    // and the object is gone.
    QDesktopServices::unsetUrlHandler("http");
}

TEST_F(FormSetupTest, JapaneseListEntries) {
    ASSERT_TRUE(SetLanguage("JP"));
    Open();
    EXPECT_EQ(dialog->TntListBoxSetup->item(3)->text(),
              GetTranslateString("[S304]", " System Information "));
    // Comparing with the literal text matters: the check above would also pass if the lookup gave
    // the English default on both sides.
    EXPECT_EQ(dialog->TntListBoxSetup->item(3)->text(), QString::fromUtf8(" システム情報 "));
}

TEST_F(FormSetupTest, ScreenResolutionLimits) {
    struct Case {
        const char* typed;
        double stored;
    };
    // Both ends of the range 12 to 960 are accepted. 11.9 and 960.1 lie just outside, and "junk"
    // is no number, so these three leave the stored 96 alone.
    for (const Case& c : {Case{"11.9", 96}, Case{"960.1", 96}, Case{"12", 12}, Case{"960", 960},
                          Case{"junk", 96}}) {
        // Set again for each case, so a refused text shows up as 96 and not as the value the case
        // before it stored.
        SetSettingReal(nullptr, "Screen[DPI]", 96);
        Open()->EditScreenDPI->setText(QLatin1String(c.typed));
        Close();
        EXPECT_EQ(SettingReal(nullptr, "Screen[DPI]"), c.stored) << c.typed;
    }
    // The display list selects the screen's entry for the current resolution.
    SetSettingReal(nullptr, "Screen[DPI]", 96);
    Open();
    EXPECT_EQ(dialog->ComboBoxScreenDPI->currentText(), "17.0in 1920x1080 Wide FullHD");
}

TEST_F(FormSetupTest, ImportOriginIsTakenWhole) {
    ImportOriginX = 1;
    ImportOriginY = 2;
    // 100.02 is refused and X keeps its 1, while exactly 100 in, typed further down as 2540 mm, is
    // taken.
    Open()->EditOriginX->setText("100.02");
    Close();
    EXPECT_EQ(ImportOriginX, 1.0);
    EXPECT_EQ(ImportOriginY, 2.0);
    // From here the fields are in millimetres while the variables stay in inches: Y is 2 × 25.4 =
    // 50.8 on screen, and 2540 typed for X is stored as 2540 / 25.4 = 100.
    ModeUnits = 1;
    Open();
    EXPECT_EQ(dialog->EditOriginY->text(), "50.800000");
    EXPECT_EQ(dialog->TntLabelOriginX->text(), "X [mm]:");
    dialog->EditOriginX->setText("2540");
    Close();
    EXPECT_NEAR(ImportOriginX, 100.0, 1e-9);
    EXPECT_NEAR(ImportOriginY, 2.0, 1e-9);
    EXPECT_NEAR(SettingReal(nullptr, "OriginX[inch]"), 100.0, 1e-9) << "the row is the variable";
}

TEST_F(FormSetupTest, ThreadListFollowsTheProcessors) {
    // More threads than the four processors of the hook. Opening alone cuts the stored value to 4,
    // before anything is closed.
    SetSettingInt(nullptr, "Multithreading2", 8);
    Open();
    EXPECT_EQ(dialog->ComboBoxMaxThreads->count(), 4);
    EXPECT_EQ(dialog->ComboBoxMaxThreads->itemText(0), "1 thread");
    EXPECT_EQ(dialog->ComboBoxMaxThreads->itemText(3), "4 threads");
    EXPECT_EQ(dialog->ComboBoxMaxThreads->currentIndex(), 3);
    EXPECT_EQ(SettingInt(nullptr, "Multithreading2"), 4);
    // The entry's position is one less than its number of threads, so position 1 stores 2.
    dialog->ComboBoxMaxThreads->setCurrentIndex(1);
    Close();
    EXPECT_EQ(SettingInt(nullptr, "Multithreading2"), 2);
}

TEST_F(FormSetupTest, SkinsApplyAtOnce) {
    form->SelectSkin(9);
    const uint32_t meridal = GetSkinColor(1);
    Open();
    EXPECT_EQ(dialog->ComboBoxSkin->count(), 10);
    EXPECT_EQ(dialog->ComboBoxSkin->currentText(), "Meridal");
    dialog->ComboBoxSkin->setCurrentIndex(9);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it itself.
    emit dialog->ComboBoxSkin->activated(9);
    EXPECT_EQ(ActiveSkinIndex, 9);
    EXPECT_EQ(GetSkinColor(1), meridal) << "the same skin changes nothing";
    dialog->ComboBoxSkin->setCurrentIndex(3);
    emit dialog->ComboBoxSkin->activated(3);
    EXPECT_EQ(ActiveSkinIndex, 3) << "applied before the dialog closes";
    EXPECT_NE(GetSkinColor(1), meridal);
    // Skin colours keep red in the lowest byte, while Qt's rgb value keeps blue there, so the
    // outer bytes are swapped: 0x332211 in the skin is 0x112233 in Qt. The mask removes Qt's alpha
    // byte.
    EXPECT_EQ(QApplication::palette().color(QPalette::Button).rgb() & 0xFFFFFF,
              ((GetSkinColor(1) & 0xFF) << 16) | (GetSkinColor(1) & 0xFF00) |
                  ((GetSkinColor(1) >> 16) & 0xFF));
    // The row already holds the new skin while the dialog is still open.
    EXPECT_EQ(SettingInt(nullptr, "Skin"), 3);
    // The object tree sits on the new skin's face.
    const uint32_t face = GetSkinColor(1);
    EXPECT_EQ(form->TreeViewObjects->palette().color(QPalette::Base),
              QColor(face & 0xFF, (face >> 8) & 0xFF, (face >> 16) & 0xFF));
}

TEST_F(FormSetupTest, SkinIndexWrapsOverTheStoredSkins) {
    EXPECT_EQ(form->SelectSkin(9), 9);
    EXPECT_EQ(lpSkinNames[ActiveSkinIndex], std::string("Meridal"));
    // The index is taken modulo the number of stored skins: 13 with ten skins gives 3, and 9 with
    // four skins, below, gives 1.
    EXPECT_EQ(form->SelectSkin(13), 3);
    EXPECT_EQ(lpSkinNames[ActiveSkinIndex], std::string("LH Plex"));
    SetSkinStoreCount(4);
    EXPECT_EQ(form->SelectSkin(9), 1);
    SetSkinStoreCount(0);
    // With no skins stored there is nothing to wrap over, and the result is -1.
    EXPECT_EQ(form->SelectSkin(2), -1);
    // The count is global, so the ten skins are put back for the tests that follow.
    SetSkinStoreCount(10);
    EXPECT_EQ(GetSkinColor(4), 0xFFFFu);
    EXPECT_EQ(GetSkinColor(0), 0xFFFFu);
}

TEST_F(FormSetupTest, BoardJobFieldsInMillimetres) {
    // Variables are in inches and inches per minute, the page in millimetres and millimetres per
    // second. Depth 0.1 shows as 0.1 × 25.4 = 2.54, and feed rate 15 as 15 × 25.4 / 60 = 6.35.
    ModeUnits = 1;
    cnc_RouteDepth[0] = 0.1;
    cnc_FeedRate[0] = 15;
    Open();
    QComboBox* depth = Named("ComboBoxRouteDepth");
    ASSERT_TRUE(depth);
    EXPECT_EQ(depth->currentText(), "2.5400");
    EXPECT_EQ(Named("ComboBoxRouteFeedRate")->currentText(), "6.35");
    EXPECT_EQ(Named<QLabel>("TntLabelRouteDepth")->text(), "Depth [mm]:");
    EXPECT_EQ(Named<QLabel>("TntLabelRouteFeedRate")->text(), "Feed rate [mm/s]:");
    // "Default config" refills the page; the suffixes stay single.
    dialog->TntSpeedButtonDefaultConfig->click();
    EXPECT_EQ(Named<QLabel>("TntLabelRouteDepth")->text(), "Depth [mm]:");
    depth->setEditText("3");
    // Negative heights are not stored: the value is raised to the smallest allowed, 0.0001 in.
    Named("ComboBoxRouteRapidHeight")->setEditText("-25.4");
    // 300 mm/s is 300 × 60 / 25.4, about 708.7 in/min, and is cut to the maximum of 240.
    Named("ComboBoxRoutePlungeRate")->setEditText("300");
    Close();
    // 3 / 25.4 is 0.11811023..., and the narrow tolerance demands the value rounded to six
    // decimals, not the raw quotient.
    EXPECT_NEAR(cnc_RouteDepth[0], 0.118110, 1e-12);
    EXPECT_EQ(cnc_RapidHeight[0], 0.0001);
    EXPECT_EQ(cnc_PlungeRate[0], 240.0);
}

TEST_F(FormSetupTest, GlobalRapidHeightIsCopiedAndClamped) {
    Open();
    // Changing the text copies it to the drill and stencil pages at once, with no closing in
    // between.
    dialog->ComboBoxRapidHeight->setEditText("0.2");
    EXPECT_EQ(Named("ComboBoxDrillRapidHeight")->currentText(), "0.2000");
    EXPECT_EQ(Named("ComboBoxStencilRapidHeight")->currentText(), "0.2000");
    // The negative height is raised to 0.0001 in, which at 10000 steps per inch is the single step
    // checked below.
    dialog->ComboBoxRapidHeight->setEditText("-1");
    Close();
    EXPECT_EQ(HomeZ_position, 1) << "0.0001 in at 10000 steps per inch";
}

TEST_F(FormSetupTest, DrillPeckDisablesTheDwell) {
    cnc_Drill_DWELL = 0.5;
    Open();
    QCheckBox* peck = Named<QCheckBox>("TntCheckBoxPeckDrill");
    EXPECT_FALSE(peck->isEnabled()) << "pecking is not offered at opening";
    EXPECT_EQ(dialog->ComboBoxDrillDWELL->currentText(), "0.500");
    dialog->TntSpeedButtonDefaultConfig->click(); // refilled: the boxes come on
    ASSERT_TRUE(peck->isEnabled());
    dialog->ComboBoxDrillDWELL->setEditText("0.050");
    // Pecking and dwell exclude each other. Ticking the box disables the dwell field, and closing
    // then stores 0 even though 0.050 still was typed there.
    peck->setChecked(true);
    EXPECT_FALSE(dialog->ComboBoxDrillDWELL->isEnabled());
    Close();
    EXPECT_EQ(cnc_Drill_DWELL, 0.0);

    // The same dwell text in a new dialog, this time without pecking, is stored as typed.
    Open()->ComboBoxDrillDWELL->setEditText("0.050");
    Close();
    EXPECT_EQ(cnc_Drill_DWELL, 0.05);
}

TEST_F(FormSetupTest, LeftOutFeaturesAreOffAndOnlyTheDepthControlActs) {
    Open();
    for (const char* name : {"TntCheckBoxDisabledDepthControl", "TntCheckBoxManualVacuumControl",
                             "TntCheckBoxCamera", "TntCheckBoxEnableNetworkAPI",
                             "TntCheckBoxEnableModBus"}) {
        QCheckBox* c = Named<QCheckBox>(name);
        ASSERT_TRUE(c) << name;
        EXPECT_FALSE(c->isEnabled() || c->isChecked()) << name;
    }
    EXPECT_EQ(dialog->ComboBoxPeckDrillMode->count(), 1);
    // setChecked works on a disabled box too and sends its signal, so the dialog's reaction can be
    // tested although a user could not tick it. The list grows from one mode to two.
    dialog->TntCheckBoxDisabledDepthControl->setChecked(true);
    EXPECT_EQ(dialog->ComboBoxPeckDrillMode->itemText(1), "G83 Mode");
    dialog->TntCheckBoxManualVacuumControl->setChecked(true);
    EXPECT_TRUE(dialog->ComboBoxVacuumAutoOFF->isEnabled());
    EXPECT_EQ(dialog->ComboBoxVacuumAutoOFF->currentText(), "none");
}

TEST_F(FormSetupTest, ConfigurationProfiles) {
    Open();
    EXPECT_EQ(dialog->ComboBoxConfigProfiles->count(), 1);
    EXPECT_EQ(dialog->ComboBoxConfigProfiles->currentText(), "Default.mpf");
    // The colon is replaced while typing. The name has no extension yet: closing adds ".mpf",
    // writes the file, makes it the current profile and shows it in the window's status panel.
    dialog->ComboBoxConfigProfiles->setEditText("my:prof");
    EXPECT_EQ(dialog->ComboBoxConfigProfiles->currentText(), "my-prof") << "typing is filtered";
    Close();
    EXPECT_TRUE(FilesSandbox::Exists(Data("my-prof.mpf")));
    EXPECT_STREQ(szCurrentConfigProfile, "my-prof.mpf");
    EXPECT_EQ(form->StatusPanels[5]->text(), "my-prof.mpf");

    // A complete profile name typed loads it and refills the page at once.
    FilesSandbox::Write(Data("alt.mpf"), "[PCBRoute]\r\nDepth=0.05\r\n");
    Open();
    EXPECT_EQ(dialog->ComboBoxConfigProfiles->count(), 2);
    EXPECT_EQ(dialog->ComboBoxConfigProfiles->currentText(), "my-prof.mpf");
    // The text is examined at each change, so a half-typed name must not load anything. Only the
    // full "alt.mpf" does, and its depth of 0.05 then shows without closing the dialog.
    dialog->ComboBoxConfigProfiles->setEditText("alt.mp");
    EXPECT_STREQ(szCurrentConfigProfile, "my-prof.mpf") << "not yet a profile name";
    dialog->ComboBoxConfigProfiles->setEditText("alt.mpf");
    EXPECT_STREQ(szCurrentConfigProfile, "alt.mpf");
    EXPECT_EQ(Named("ComboBoxRouteDepth")->currentText(), "0.0500");
}

TEST_F(FormSetupTest, ADeletedColourProfileLoadsNothingYetColoursAreSaved) {
    FilesSandbox::Write(Data("gone.cpf"), "[DefColorMap]\r\n");
    Open();
    ASSERT_GE(dialog->ComboBoxColorProfiles->findText("gone.cpf"), 0);
    // Removed after the dialog has filled its list, so the entry can still be chosen although its
    // file is gone.
    std::remove(Data("gone.cpf").c_str());
    const uint32_t before = color_map[0].color;
    dialog->ComboBoxColorProfiles->setCurrentIndex(dialog->ComboBoxColorProfiles->findText("gone.cpf"));
    emit dialog->ComboBoxColorProfiles->activated(dialog->ComboBoxColorProfiles->currentIndex());
    EXPECT_EQ(color_map[0].color, before);
    // The choice counts as a change even though no colour was loaded. This is what makes closing
    // save the colours, and with them the file under the chosen name.
    EXPECT_GT(dialog->ColorsChanged, 0);
    dialog->ColorBoxes[0]->SetColor(0x123456);
    Close();
    EXPECT_EQ(color_map[0].color, 0x123456u);
    // The default of -1 is no colour in the map, so a key that was never written would fail the
    // check.
    EXPECT_EQ(GetInt_INI("DefColorMap", color_map[0].name, -1), 0x123456);
    EXPECT_TRUE(FilesSandbox::Exists(Data("gone.cpf"))) << "written under the shown name";
}

TEST_F(FormSetupTest, FrameFilesSurviveOpeningAndClosing) {
    // Trailing blanks and two kinds of line ending are used on purpose: saving the text again
    // would tidy them, so an identical file proves that an untouched header is not rewritten.
    FilesSandbox::Write(Data("HEADER.GC"), "G17  \n(odd)\r\n");
    FilesSandbox::Write(Data("FOOTER.GC"), "M05\nM30");
    Open();
    EXPECT_EQ(dialog->MemoFooterG->toPlainText(), "M05\nM30");
    Close();
    EXPECT_EQ(FilesSandbox::Read(Data("HEADER.GC")), "G17  \n(odd)\r\n");
    EXPECT_EQ(FilesSandbox::Read(Data("FOOTER.GC")), "M05\nM30");

    Open();
    dialog->TntSpeedButtonDefaultHeaderG->click(); // reset empties the header
    // An edited text is tidied when stored: the blanks after M09 and the extra empty line go, and
    // the line ends in CR LF. The emptied header, by contrast, has its file removed.
    dialog->MemoFooterG->setPlainText("M09  \n\n");
    Close();
    EXPECT_FALSE(FilesSandbox::Exists(Data("HEADER.GC")));
    EXPECT_EQ(FilesSandbox::Read(Data("FOOTER.GC")), "M09\r\n");

    std::remove(Data("FOOTER.GC").c_str());
    Open();
    EXPECT_EQ(dialog->MemoFooterG->toPlainText(), "M09\nM05\nM02") << "default footer";
    Close();
    EXPECT_FALSE(FilesSandbox::Exists(Data("FOOTER.GC"))) << "an untouched default writes nothing";
}

TEST_F(FormSetupTest, ToolChangeScriptIsWrittenWhenEditedAndReread) {
    int installs = 0;
    GetFormSetupHooks().installToolChangeScript = [&] { ++installs; };
    Open();
    // The default script takes its height from HomeZ_position: the fixture's 1500 steps are 0.1500
    // in.
    EXPECT_TRUE(dialog->MemoToolChangeScript->toPlainText().contains("G00 Z0.1500"));
    Close();
    // Without an edit, closing neither calls the install hook nor writes the script's file.
    EXPECT_EQ(installs, 0);
    EXPECT_FALSE(FilesSandbox::Exists(Data("ToolChange.GMC")));
    Open()->MemoToolChangeScript->setPlainText("G00 Z0.3\nM00\n");
    Close();
    EXPECT_EQ(installs, 1);
    // Written whole, its lines ended by CR LF as every frame file.
    EXPECT_EQ(FilesSandbox::Read(Data("ToolChange.GMC")), "G00 Z0.3\r\nM00\r\n");
    // Read back, it shows the same lines.
    Open();
    EXPECT_EQ(dialog->MemoToolChangeScript->toPlainText(), "G00 Z0.3\nM00\n");
    // No line break is added to a last line that has none, so the file holds just the three
    // characters.
    dialog->MemoToolChangeScript->setPlainText("M00");
    Close();
    EXPECT_EQ(FilesSandbox::Read(Data("ToolChange.GMC")), "M00");
}

TEST_F(FormSetupTest, MachinePageLimitsAndGValues) {
    // The field shows the acceleration divided by CNC_AScale: 3800000 / 10 = 380000. One g is
    // about 3862204 steps per second squared at 10000 steps per inch, which makes this 0.098 g,
    // shown as 0.10g.
    CNC_Accel = 3800000;
    CNC_AScale = 10;
    CNC_StartVel = 3000;
    CNC_MaxSPS = 40000;
    Home_Position_X_in = 1.035;
    Open();
    EXPECT_EQ(dialog->TntComboBoxACC->currentText(), "380000 (0.10g)");
    EXPECT_EQ(dialog->TntComboBoxHomePosX->currentText(), "-1.0350");
    // A text ending in g is converted: 0.5 × 3862204 = 1931102, and multiplied by the scale of 10
    // it is stored as 19311020.
    dialog->TntComboBoxACC->setEditText("0.5g");
    dialog->TntComboBoxMaxSPS->setEditText("200000");
    // The field shows the stored distance with a minus sign, yet 1.035 typed without one is stored
    // as 1.035 all the same.
    dialog->TntComboBoxHomePosX->setEditText("1.035");
    Close();
    EXPECT_EQ(CNC_Accel, 19311020);
    // The typed 200000 is above the limit and is cut to 110000 instead of being refused.
    EXPECT_EQ(CNC_MaxSPS, 110000);
    EXPECT_EQ(Home_Position_X_in, 1.035);
    Open();
    EXPECT_EQ(dialog->TntComboBoxACC->currentText(), "1931102 (0.50g)");
    EXPECT_FALSE(dialog->MachineChanged);
    dialog->TntComboBoxSizeX->setEditText("100.5");
    Close();
    EXPECT_FALSE(dialog->MachineChanged) << "one value out of range discards all four";
    CNC_Accel = 3800000;
    CNC_MaxSPS = 40000;
}

// The rows the dialog owns are read into and written from their variables.
TEST_F(FormSetupTest, RowsTheDialogOwns) {
    FilesSandbox::Write(GetFileNameINI(),
                        "[SettingsMERIDAL]\r\nUseOrigin=1\r\nOriginX[inch]=1.5\r\n"
                        "ContactPadTest=0\r\nDefDrillLayer=1\r\n"
                        "[PerlantoMERIDAL]\r\nmax_feed_rate=100\r\nmax_plunge_rate=50\r\n");
    // The file was written directly, past the INI functions, so what they hold in their cache must
    // be dropped before ReadINI can see it.
    IniClearCache();
    ReadINI();
    EXPECT_TRUE(fMoveImportToOrigin);
    EXPECT_EQ(ImportOriginX, 1.5);
    EXPECT_FALSE(fContactPadTest);
    EXPECT_EQ(DrillLayer, 1);
    // The two rates from the file become the upper limits of format entries 3 and 4, so they also
    // bound what can be entered in fields using those entries.
    EXPECT_EQ(DoubleFormatSetup[3].maximum, 100.0);
    EXPECT_EQ(DoubleFormatSetup[4].maximum, 50.0);
    fMoveImportToOrigin = false;
    ImportOriginY = -2.25;
    WriteINI();
    // The default of 7 is neither of the values the row can hold here, so a missing key cannot
    // pass for the written 0.
    EXPECT_EQ(GetInt_INI("UseOrigin", 7), 0);
    EXPECT_EQ(GetDouble_INI("OriginY[inch]", 0), -2.25);
    fMoveImportToOrigin = false;
    ImportOriginX = ImportOriginY = 0;
    DrillLayer = 0;
    fContactPadTest = true;
    // Put back by hand because the limits are derived from these two variables: the call after it
    // carries 240 into the format table, and the other tests rely on that maximum.
    abs_max_feed_rate = abs_max_plunge_rate = 240;
    InitDoubleFormatSetupMaxRate();
}

// The window's own Setup button opens the dialog; a machine change made in
// it starts an empty project.
TEST_F(FormSetupTest, SetupButtonAppliesAMachineChange) {
    int newProjects = 0;
    GetMachineChangeHooks().newProject = [&] { ++newProjects; };
    QToolButton* setup = form->findChild<QToolButton*>("TntSpeedButtonSetup");
    ASSERT_TRUE(setup);
    bool seen = false;
    // Queued before the click, which does not return until the dialog is closed. The callback
    // edits the desk width and closes the dialog from inside.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(FormSetup);
        seen = FormSetup->isVisible();
        FormSetup->TntComboBoxSizeX->setEditText("20");
        FormSetup->close();
    });
    setup->click();
    EXPECT_TRUE(seen);
    // The global pointer is null again once the click has returned, so code outside the dialog can
    // use it to tell whether one is open.
    EXPECT_EQ(FormSetup, nullptr);
    EXPECT_EQ(newProjects, 1);
    EXPECT_NEAR(SettingReal(nullptr, "DeskWidth[in]"), 20.0, 1e-9);
    // The width is checked twice: above in the settings row held in memory, here in the INI file,
    // so the change has been written out too.
    EXPECT_NEAR(GetDouble_INI("DeskWidth[in]", 0), 20.0, 1e-9);

    // The menu item reaches the same command.
    int opened = 0;
    // The timer is queued again for the second dialog. It counts only when a dialog exists, which
    // tells an opened one from a command that did nothing.
    QTimer::singleShot(0, [&] {
        opened += FormSetup ? 1 : 0;
        if (FormSetup)
            FormSetup->close();
    });
    ASSERT_TRUE(RunMenuCommand("Setup1"));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(newProjects, 1) << "no change, no new project";
}

// Whatever the dialog changed, closing it makes the job tools and what the
// window shows of the tools and settings again: the tool summaries, the
// tool-changer's project tools and the information text.
TEST_F(FormSetupTest, ClosingTheDialogRefreshesTheToolsAndTheInformation) {
    auto& mc = MainCommandsHooks();
    // A copy of the whole table, because the fixture does not reset these hooks and the lambdas
    // below refer to a local list.
    const MAIN_COMMANDS_HOOKS saved = mc;
    std::vector<std::string> refreshed;
    mc.UpdateCutToolInfo = [&] { refreshed.push_back("cut"); };
    mc.UpdateStencilToolInfo = [&] { refreshed.push_back("stencil"); };
    mc.UpdateToolsATC = [&] { refreshed.push_back("project tools"); };
    mc.UpdateTextInfo = [&] { refreshed.push_back("information"); };
    const MAIN_TOOL_TABLE_STRUCT cut = mtts_cut_tool;
    mtts_cut_tool.Type = 0; // a job tool of no kind, as an old settings file may hold
    QTimer::singleShot(0, [] {
        if (FormSetup)
            FormSetup->close();
    });
    form->findChild<QToolButton*>("TntSpeedButtonSetup")->click();
    EXPECT_EQ(mtts_cut_tool.Type, kToolTypeRouterBit) << "the job tools are checked again";
    // The order counts as well as the calls: each of the four refreshes must run exactly once and
    // in this sequence.
    EXPECT_EQ(refreshed,
              (std::vector<std::string>{"cut", "stencil", "project tools", "information"}));
    mtts_cut_tool = cut;
    mc = saved;
}

// A new desk depth moves the registration pins onto its centre line, and
// thumbtacks stay; whichever of the window's bindings is installed last.
TEST_F(FormSetupTest, AMachineChangeMovesTheRegistrationPinsInAnyInstallOrder) {
    const std::string savedName = szMarkerName;
    std::snprintf(szMarkerName, sizeof szMarkerName, "Default.tck");
    QToolButton* setup = form->findChild<QToolButton*>("TntSpeedButtonSetup");
    ASSERT_TRUE(setup);
    struct Case {
        bool pinsLast;
        const char* depth;
    };
    // Each pass uses a different depth, so the second one is again a change of the machine and not
    // the value the first pass left behind.
    for (const Case& c : {Case{false, "14"}, Case{true, "16"}}) {
        // Each install function sets hooks, so the later one could displace what the earlier one
        // put in. Both orders are run to show that the pins move either way.
        if (c.pinsLast) {
            InstallSetupBindings();
            InstallCoordsWindow();
        } else {
            InstallCoordsWindow();
            InstallSetupBindings();
        }
        GetModuleHooks().installDrivers = {};
        // Replaced after the installs, so that no project is started and the markers set below
        // stay in place to be checked.
        GetMachineChangeHooks().newProject = [] {};
        // The first marker leaves its type at the default, a registration pin; type 1 is a
        // thumbtack. Both start at y = 5, so the one that moved stands out.
        P_MS = {{.x = 100, .y = 5}, {.x = 200, .y = 5, .type = 1}};
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(FormSetup);
            FormSetup->TntComboBoxSizeY->setEditText(c.depth);
            FormSetup->close();
        });
        setup->click();
        ASSERT_NEAR(SettingReal(nullptr, "DeskHeight[in]"), std::atof(c.depth), 1e-9);
        // The centre line is given in inches and the markers in steps, so it is multiplied by
        // 10000 and cut to a whole number before the comparison.
        const int32_t centre = static_cast<int32_t>(GetRegPinY() * 10000);
        EXPECT_GT(centre, 5);
        EXPECT_EQ(P_MS[0].y, centre) << "pins installed last: " << c.pinsLast;
        EXPECT_EQ(P_MS[1].y, 5) << "a thumbtack stays";
    }
    P_MS.clear();
    std::snprintf(szMarkerName, sizeof szMarkerName, "%s", savedName.c_str());
}

// A new project empties the desk, so only a machine the user changed may
// start one: not the millimetre texts read back (393.7008 steps per mm is
// 10000.0003 per inch), whether the dialog is left by Esc or its close box;
// and a real change offers to save first, its cancel keeping both the work
// and the old machine.
TEST_F(FormSetupTest, OnlyAnEditedMachineStartsANewProjectAndOnlyAfterTheSaveQuestion) {
    int newProjects = 0, offers = 0;
    bool keepWork = true;
    GetMachineChangeHooks().newProject = [&] { ++newProjects; };
    // The hook returns true to go on and false when the user cancels, so keepWork set to true
    // plays the part of the cancel.
    GetFormSetupHooks().offerSaveChanges = [&] {
        ++offers;
        return !keepWork;
    };
    ModeUnits = 1;
    const double width = SettingReal(nullptr, "DeskWidth[in]");
    QToolButton* setup = form->findChild<QToolButton*>("TntSpeedButtonSetup");
    ASSERT_TRUE(setup);
    // Opens the dialog by the Setup button and hands it to the given function, which must close
    // it. Capturing the function by reference is sound here because the click returns only after
    // the callback has run.
    auto run = [&](std::function<void(TFormSetup&)> drive) {
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(FormSetup);
            drive(*FormSetup);
        });
        setup->click();
        EXPECT_EQ(FormSetup, nullptr);
    };
    run([](TFormSetup& d) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&d, &esc);
    });
    run([](TFormSetup& d) { d.close(); });
    EXPECT_EQ(offers, 0);
    EXPECT_EQ(newProjects, 0) << "nothing edited: the desk stays";

    run([](TFormSetup& d) {
        d.TntComboBoxSizeX->setEditText("500");
        d.close();
    });
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(newProjects, 0) << "the save question was cancelled";
    // Compared exactly, not within a tolerance: after a cancel the width must not even have passed
    // through its millimetre text and back.
    EXPECT_EQ(SettingReal(nullptr, "DeskWidth[in]"), width) << "the old machine is kept";

    keepWork = false;
    run([](TFormSetup& d) {
        d.TntComboBoxSizeX->setEditText("500");
        d.close();
    });
    EXPECT_EQ(offers, 2);
    EXPECT_EQ(newProjects, 1);
    // 500 mm is 500 / 25.4, about 19.685 in. The tolerance leaves room for rounding on the way
    // from text to steps and inches.
    EXPECT_NEAR(SettingReal(nullptr, "DeskWidth[in]"), 500 / 25.4, 1e-5);
}

TEST_F(FormSetupTest, ConsoleBoxesGoThroughTheAskFunction) {
    std::vector<std::string> asked;
    // Takes the place of the message box, which would otherwise wait for a user. The caption and
    // the text are joined by a bar so that one comparison covers both.
    SetAskFunction([&](const char* caption, const char* text, uint32_t) {
        asked.push_back(std::string(caption) + "|" + text);
        return kAnswerOk;
    });
    // The blanks around the command do not reach the answer. A question mark after the equals sign
    // asks for the value, and a key that is not set is reported as Undefined.
    Open()->EditSysCommand->setText(" [PowerOptions].DisplayOn=? ");
    emit dialog->EditSysCommand->returnPressed();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Meridal -> Query|[PowerOptions].DisplayOn=Undefined");
}

// The console's answer to a write says the value takes effect after a
// restart; the settings the program writes from memory when it closes must
// not put the old values back. A key the program does not keep stays too.
TEST_F(FormSetupTest, ConsoleWritesOutliveTheClose) {
    SetAskFunction([](const char*, const char*, uint32_t) { return kAnswerOk; });
    ASSERT_EQ(GetInt_INI("PowerOptions", "DisplayOn", 1), 1);
    // The first key is written twice, so the later 0 must win over the 1. Skin is a setting the
    // program keeps in memory, and the last key is one it knows nothing of.
    for (const char* command : {"[PowerOptions].DisplayOn=1", "[PowerOptions].DisplayOn=0",
                                "[SettingsMERIDAL].Skin=3", "[Console].Mine=kept"}) {
        Open()->EditSysCommand->setText(QString::fromLatin1(command));
        emit dialog->EditSysCommand->returnPressed();
    }
    Close();
    // Closing the main window is the moment the program writes its settings from memory, so the
    // checks must come after it.
    ASSERT_TRUE(form->close());
    EXPECT_EQ(GetInt_INI("PowerOptions", "DisplayOn", -1), 0) << "the last write of a key";
    EXPECT_EQ(GetInt_INI("Skin", -1), 3);
    char mine[32] = {};
    GetString_INI("Console", "Mine", mine, sizeof mine, "");
    EXPECT_STREQ(mine, "kept");
}

TEST_F(FormSetupTest, LanguageItemsSwitchAtOnce) {
    QAction* english = form->findChild<QAction*>("English1");
    QAction* japanese = form->findChild<QAction*>("Japanese1");
    ASSERT_TRUE(english && japanese);
    SetLanguage("EN");
    // The counter runs over the window's whole life, so the test compares with its value before
    // the clicks instead of with a fixed number.
    const int before = form->languageRefreshes;
    english->trigger();
    EXPECT_EQ(form->languageRefreshes, before) << "the active language translates nothing";
    japanese->trigger();
    EXPECT_EQ(form->languageRefreshes, before + 1);
    EXPECT_TRUE(IsLanguage("JP"));
    EXPECT_EQ(form->Language1->text(), QString::fromUtf8("言語"));
    // Each character finds a glyph in the menu's font or a fallback: no
    // empty boxes (glyph 0) where the Japanese texts are.
    QTextLayout layout(form->Language1->text(), form->menuBar()->font());
    // A text layout has no glyphs until at least one line has been laid out between these two
    // calls.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes()) {
            ++glyphs;
            EXPECT_NE(glyph, 0u) << "a character without a glyph in "
                                 << run.rawFont().familyName().toStdString();
        }
    // One glyph for each of the two characters. This also proves that the loop ran, as an empty
    // layout would pass the checks inside it.
    EXPECT_EQ(glyphs, 2);
    english->trigger();
    EXPECT_TRUE(IsLanguage("EN"));
}

} // namespace

#include "FormSetupTest.moc"
