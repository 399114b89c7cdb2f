// The coordinate system, the registration pins and thumbtacks, the inserted
// holes, pads and targets through the main window's own menu items and
// buttons, and the dialogs of the targets, the surface transformation and
// the squareness.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "editing/DeskSelection.h"
#include "editing/GCodeSystem.h"
#include "editing/InsertObjects.h"
#include "editing/Markers.h"
#include "editing/ObjectCommands.h"
#include "editing/SquareFix.h"
#include "editing/SurfaceTrans.h"
#include "editing/ui/FormInsertFiducial.h"
#include "foundation/ColorMap.h"
#include "editing/ui/FormMarkers.h"
#include "editing/ui/FormSquareFix.h"
#include "editing/ui/FormSurfaceTransFiducials.h"
#include "foundation/Tarray.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramSet.h"
#include "machine/MachinePanel.h"
#include "machine/ProgramThread.h"
#include "appcore/Messages.h"
#include "appcore/Priority.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskPaint.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/CoordsWindow.h"
#include "mainwindow/entry/window/ObjectWindow.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/HpglExport.h"
#include "output/OutputSettings.h"
#include "project/ObjectLoader.h"
#include "tests/editing_ui/DeskFixture.h"
#include "tooltables/ui/FormInsertHole.h"

namespace coords_window_test {

// Many of the values these tests change are globals that outlive the window. The constructor gives
// them a known start and the destructor puts the mode, the markers and the coordinate system back,
// so that one test does not lead into the next.
class CoordsWindowTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    CoordsWindowTest() {
        // Emptied before the Install calls below, which may bind into these hooks.
        meridal::ObjectEditHooks() = {};
        meridal::InstallUiStateBindings();
        meridal::InstallDeskSelectionHooks();
        meridal::InstallMenuCommandBindings();
        meridal::InstallObjectWindow();
        meridal::InstallCoordsWindow();
        ModeUnits = 0;
        P_MS.clear();
        // The markers file lies in the test's own directory, so a dialog that saves on closing
        // writes there and the test can read the result back from the same path.
        markersPath = box.Root() + "/Default.tck";
        std::snprintf(szMarkerName, sizeof szMarkerName, "%s", markersPath.c_str());
        szFiducialTargetsFolder = QStringLiteral(TEST_DATA_ROOT "/../../resources/Fiducial");
        // A bare name without folder or ending. The target dialog is expected to preselect the
        // entry of that name, and after an insertion the same buffer holds a full path.
        std::snprintf(szInsertTargetFileName, sizeof szInsertTargetFileName, "Target 3");
        Init_G_Code_RotationXY();
    }
    ~CoordsWindowTest() override {
        fModeNC.store(0);
        P_MS.clear();
        fDisableShowMarkers = 0;
        Init_G_Code_RotationXY();
        szFiducialTargetsFolder.clear();
        meridal::ObjectEditHooks() = {};
    }
    // Refreshes the states and captions before handing out the action, so a caller that reads
    // text() sees the current sizes. Returns null for an unknown name.
    QAction* Action(const char* name) {
        form->UpdateButtonStatus(true);
        form->UpdateTntPopupMenuObjects(nullptr);
        return form->findChild<QAction*>(QLatin1String(name));
    }
    void Trigger(const char* name) {
        QAction* a = Action(name);
        ASSERT_NE(a, nullptr) << name;
        // Only an EXPECT, so a disabled item is reported and the trigger is still attempted.
        EXPECT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    // The zero timer is queued before Trigger and fires inside the dialog's modal loop, while
    // Trigger is still waiting. It fires once: if no dialog of the given type is up by then, seen
    // stays false and the test reports the item. The popup count must be 1 while the dialog is
    // open and 0 after it.
    template <typename Dialog>
    void WithDialog(const char* item, std::function<void(Dialog&)> drive) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            seen = true;
            EXPECT_EQ(GetPopUpWindowCount(), 1);
            // drive may close the dialog itself. The check after it rejects one that is still
            // visible, as Trigger would otherwise not return.
            drive(*d);
            if (d->isVisible())
                d->reject();
        });
        Trigger(item);
        EXPECT_TRUE(seen) << item;
        EXPECT_EQ(GetPopUpWindowCount(), 0);
    }
    std::string markersPath;
};

TEST_F(CoordsWindowTest, OnAnEmptyDeskTheMoveShiftsTheProgramsAndTheMenuResetsIt) {
    // With CNC mode on and no placement on the desk, the move and the rotation have nothing to act
    // on and go into the programs' coordinate system instead. Both together leave flags at 3, and
    // the reset takes them back to 0.
    fModeNC.store(1);
    ASSERT_EQ(cncObjs_Items, 0);
    MoveAllObjects(0.5, -0.25);
    RotateAllObjects(0.1, 0, 0);
    EXPECT_EQ(FGCS.flags, 3);
    // Undo of the shift stored as a fiducial move.
    Trigger("Resetcoordinatesystem1");
    EXPECT_EQ(FGCS.flags, 0);
    EXPECT_EQ(FGCS.c, 1.0);
}

// Leaving CNC mode through the machine panel's mode switch ends the
// fiducial registration mode the machine menu switched on.
TEST_F(CoordsWindowTest, LeavingCNCModeEndsTheFiducialRegistrationMode) {
    fModeNC.store(1);
    ASSERT_TRUE(meridal::RunMenuCommand("FiducialRegistrationMode1"));
    ASSERT_TRUE(fFiducialMode);
    number_fiducial_points = 1;
    fFiducialArcPoint = true;
    auto& panel = meridal::GetMachinePanel();
    // The button state has to be set before the switch, which takes its direction from it.
    panel.View().SetCNCButtonDown(false); // the button released: leave
    panel.SwitchCNCMachineMode();
    EXPECT_EQ(fModeNC.load(), 0);
    EXPECT_FALSE(fFiducialMode);
    EXPECT_FALSE(fFiducialArcPoint);
    EXPECT_EQ(number_fiducial_points, 0);
    // The desk painter keeps its own copy of the flag, which must be cleared along with the global
    // one.
    EXPECT_FALSE(meridal::DeskPaintState().FiducialMode);
    // Outside the mode leaving changes nothing.
    fModeNC.store(1);
    // fFiducialMode is already off here while CNC mode was set directly. The count staying at 1
    // shows that the points are cleared for leaving the registration mode, and not by each exit
    // from CNC mode.
    number_fiducial_points = 1;
    panel.SwitchCNCMachineMode();
    EXPECT_EQ(number_fiducial_points, 1);
    number_fiducial_points = 0;
}

TEST_F(CoordsWindowTest, TheMarkersDialogAddsAThumbtackAndSavesOnClose) {
    WithDialog<TFormMarkers>("EditTacks2", [](TFormMarkers& d) {
        EXPECT_FALSE(d.ButtonAddUpdate->isEnabled()); // no type chosen yet
        // Index 1 is a thumbtack and index 0 a registration pin, the same numbers that the stored
        // type field uses.
        d.ComboBoxType->setCurrentIndex(1);
        d.EditX->setText(QStringLiteral("1.5"));
        d.EditY->setText(QStringLiteral("2"));
        d.ButtonAddUpdate->click();
        EXPECT_EQ(d.ListTacks->count(), 1);
        EXPECT_EQ(d.ListTacks->item(0)->text(), QStringLiteral("X1.5000 Y2.0000 thumbtack"));
        // Choosing a pin puts Y on the centre line.
        d.ComboBoxType->setCurrentIndex(0);
        EXPECT_EQ(d.EditY->text(), QString::asprintf("%.4f", GetRegPinY()));
        // No pin: nothing to drill.
        EXPECT_FALSE(d.ButtonGenerate->isEnabled());
        d.close();
    });
    ASSERT_EQ(P_MS.size(), 1u);
    // Markers are stored as whole ten-thousandths of an inch: 1.5 typed in the dialog becomes
    // 15000, and the Y of 2 becomes 20000.
    EXPECT_EQ(P_MS[0].x, 15000);
    EXPECT_EQ(P_MS[0].type, 1);
    std::vector<Merid_MARKERS_STRUCT> saved;
    // Read back from the file and not from P_MS, to prove that closing the dialog wrote it.
    ASSERT_TRUE(meridal::ReadMarkersFile(markersPath, saved));
    EXPECT_EQ(saved[0].y, 20000);
    EXPECT_EQ(fDisableShowMarkers, 0);
}

TEST_F(CoordsWindowTest, TheTacksButtonSwitchesTheMarkersDisplay) {
    auto* button = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonTacks"));
    ASSERT_NE(button, nullptr);
    // The flag has the opposite sense of the button: 0 shows the markers and goes with a checked
    // button, 1 hides them.
    fDisableShowMarkers = 0;
    button->click();
    EXPECT_EQ(fDisableShowMarkers, 1);
    EXPECT_FALSE(button->isChecked());
    button->click();
    EXPECT_EQ(fDisableShowMarkers, 0);
    EXPECT_TRUE(button->isChecked());
}

// As the program starts: the markers' bindings come before the window. The
// window made after them keeps their drawers (it wiped them), so the Tacks
// button draws the registration pins and takes them away.
TEST_F(CoordsWindowTest, AWindowMadeAfterTheMarkerBindingsDrawsThePins) {
    delete form;
    // The fixture's own pointer is replaced, so the lookups below work on the new window.
    form = new TFormCNC;
    form->resize(1000, 700);
    form->show();
    form->SetZoom(50, false);
    form->ScrollScreen3(-100000, -100000);
    ASSERT_TRUE(meridal::Overlay(ovMarkers).Draw) << "the markers' drawer survives the window";
    ASSERT_TRUE(meridal::Overlay(ovFiducialArc).Draw);
    P_MS = {{.x = 2000, .y = 2000, .color = 0xFFFFFF, .size = 1000},
            {.x = 6000, .y = 2000, .color = 0xFFFFFF, .type = 1, .size = 1000}};
    fDisableShowMarkers = 0;
    int drawn = 0;
    // The original drawer is kept as a copy and called from the counting wrapper, so the pins are
    // still drawn. The wrapper refers to locals of this test, and the original therefore has to be
    // put back before the test ends.
    const auto markers = meridal::Overlay(ovMarkers).Draw;
    meridal::Overlay(ovMarkers).Draw = [&] {
        ++drawn;
        markers();
    };
    auto* button = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonTacks"));
    ASSERT_NE(button, nullptr);
    button->click(); // off
    EXPECT_EQ(meridal::Overlay(ovMarkers).Shown, 0);
    // Counting starts after the first click, so it does not matter whether that click drew
    // anything.
    const int before = drawn;
    button->click(); // on: the pins drawn over the desk
    EXPECT_EQ(drawn, before + 1);
    EXPECT_EQ(meridal::Overlay(ovMarkers).Shown, 1);
    button->click(); // off: drawn again, which takes them away
    EXPECT_EQ(drawn, before + 2);
    meridal::Overlay(ovMarkers).Draw = markers;
}

TEST_F(CoordsWindowTest, TheGenerateButtonWritesTheDrillProgramInCNCMode) {
    // The fields are x, y, colour, type, visibility and size: a visible pin at 2.0 and 3.0 inches,
    // which is the G81 position looked for in the program. With a pin in the list the Generate
    // button is enabled, unlike in the thumbtack test.
    P_MS = {{20000, 30000, 0x808080, 0, 1, 5000}};
    fModeNC.store(1);
    std::filesystem::path written;
    WithDialog<TFormMarkers>("Edittacks1", [&](TFormMarkers& d) {
        ASSERT_TRUE(d.ButtonGenerate->isEnabled());
        d.ButtonGenerate->click();
        // Copied out while the dialog still exists, for use after WithDialog has returned.
        written = d.lastProgramPath.toStdString();
    });
    // Also stops the test when the dialog did not come up or wrote nothing, before the path is
    // used.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.filename(), "DrillRegPins.GNC");
    std::ifstream in(written);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("G81 X2.0000 Y3.0000"), std::string::npos);
    std::filesystem::remove(written);
}

// The HPGL output set writes the visible pins' Excellon file beside the
// programs, placed by the export origin as the drill files are.
TEST_F(CoordsWindowTest, TheHpglOutputSetWritesTheRegistrationPinsFile) {
    meridal::InstallHpglOutput();
    // Listed with X 3.0 before X 1.0 on purpose, so the order in the file shows whether the export
    // sorts. The hidden pin and the thumbtack must not appear at all.
    P_MS = {{30000, 40000, 0x808080, 0, 1, 5000},
            {10000, 40000, 0x808080, 0, 1, 5000},
            {20000, 40000, 0x808080, 0, 0, 5000}, // hidden
            {50000, 40000, 0xFFFF, 1, 1, 500}};   // a thumbtack
    const std::string out = box.Root() + "/out";
    std::filesystem::create_directories(out);
    std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", out.c_str());
    szLiteOutputName[0] = 0;
    const int32_t format = HPGL_Drill_Format;
    const double ox = GerberExport_OriginX;
    HPGL_Drill_Format = 0x4000000; // INCH 2.4
    GerberExport_OriginX = 0.5;
    HPGL_Export_Files = 0;
    EXPECT_TRUE(LiteOutputHPGL());
    std::ifstream in(out + "/Registration Pins.NCD", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The globals are put back before the first ASSERT, because a failing ASSERT leaves the test
    // at once.
    HPGL_Drill_Format = format;
    GerberExport_OriginX = ox;
    szLiteOutputPath[0] = 0;
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("; Meridal v"), std::string::npos);
    EXPECT_NE(text.find("'Registration Pins'\r\n; Origin: (0.50000,"), std::string::npos);
    EXPECT_NE(text.find("; INCH 2.4 TZ\r\n"), std::string::npos);
    // Ordered by X, less the origin; Y measured from the desk's top.
    std::vector<std::string> hits;
    // getline removes only the line feed, so each collected line keeps its carriage return; the
    // expected strings end in one for that reason.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("X"))
            hits.push_back(line);
    // The Y of 40000 is 4.0 inches from the top, so a desk 12 inches high would give 80000. X is
    // the pin less the origin of 0.5: 1.0 gives 05000 and 3.0 gives 25000.
    const int y = static_cast<int>(std::floor((GetDeskHeight() - 4.0) * 10000 + 0.5));
    char first[40], second[40];
    std::snprintf(first, sizeof first, "X05000Y%05i\r", y);
    std::snprintf(second, sizeof second, "X25000Y%05i\r", y);
    EXPECT_EQ(hits, (std::vector<std::string>{first, second}));
    P_MS.clear();
}

TEST_F(CoordsWindowTest, TheInsertItemsPlaceAHoleAPadAndATarget) {
    // No real right click happens in the test, so the point the insert items use is set by hand.
    form->Mouse.popupInchX = 2;
    form->Mouse.popupInchY = 1.5;
    Trigger("Hole0050mil1");
    ASSERT_EQ(cncObjs_Items, 1);
    ASSERT_NE(lpCNCObjs[0]->Content, nullptr);
    EXPECT_NE(lpCNCObjs[0]->Content->Drill, nullptr);
    Trigger("RoundThroughHolePad1");
    // Only growth is checked, so the test does not depend on how many placements one pad is made
    // of.
    EXPECT_GT(cncObjs_Items, 1);
    const int32_t before = cncObjs_Items;
    WithDialog<TFormInsertFiducial>("Target1", [](TFormInsertFiducial& d) {
        EXPECT_EQ(d.ComboBoxTargets->currentText(), QStringLiteral("Target 3"));
        ASSERT_TRUE(d.ButtonInsert->isEnabled());
        d.ButtonInsert->click();
    });
    EXPECT_GT(cncObjs_Items, before);
    // The bare name set in the constructor has been replaced by the path of the file inserted.
    EXPECT_TRUE(
        QString::fromUtf8(szInsertTargetFileName).endsWith(QStringLiteral("/Target 3.MDF")));
}

TEST_F(CoordsWindowTest, TheCustomHoleRemembersItsDiameterForTheQuickItem) {
    form->Mouse.popupInchX = 1;
    form->Mouse.popupInchY = 1;
    current_fiducial_hole_diameter = 0.0394;
    std::string drill;
    // Takes the place of the real import: it records the drill file's path and reports success,
    // with nothing put on the desk. It refers to the local string, so the hooks are emptied again
    // at the end of the test.
    meridal::InsertHooks().import = [&](const char*, const char*, const char* d, double, double) {
        drill = d ? d : "";
        return true;
    };
    WithDialog<TFormInsertHole>("Customhole1", [](TFormInsertHole& d) {
        d.SetDiameter(0.05);
        d.TntSpeedButtonOKClick();
    });
    EXPECT_DOUBLE_EQ(current_fiducial_hole_diameter, 0.05);
    EXPECT_EQ(Action("Hole0050mil1")->text(), QStringLiteral("Hole C-50.0 mil"));
    // Cleared so that the name checked below can come only from the quick item and not from the
    // dialog's own insertion.
    drill.clear();
    Trigger("Hole0050mil1");
    EXPECT_EQ(std::filesystem::path(drill).filename(), "Hole C-0.050");
    meridal::InsertHooks() = {};
}

TEST_F(CoordsWindowTest, TheQuickInsertItemsShowTheSizesTheyInsert) {
    struct Case {
        int32_t units;
        double hole, padHole, pad;
        const char* holeText;
        const char* padText;
    };
    // Units 0 gives mils with one decimal, units 1 millimetres with three: 0.0394 inch is 39.4 mil
    // or 1.00076 mm, shown as 1.001, and 0.032 inch is 0.8128 mm, shown as 0.813.
    const Case cases[] = {
        {0, 0.0394, 0.0394, 0.06, "Hole C-39.4 mil", "Through-Hole Pad C-39.4-60.0 mil"},
        {1, 0.0394, 0.0394, 0.06, "Hole C-1.001 mm", "Through-Hole Pad C-1.001-1.524 mm"},
        {0, 0.05, 0.032, 0.07, "Hole C-50.0 mil", "Through-Hole Pad C-32.0-70.0 mil"},
        {1, 0.05, 0.032, 0.07, "Hole C-1.270 mm", "Through-Hole Pad C-0.813-1.778 mm"},
    };
    for (const Case& c : cases) {
        ModeUnits = c.units;
        current_fiducial_hole_diameter = c.hole;
        current_fiducial_pad_hole_diameter = c.padHole;
        current_fiducial_pad_diameter = c.pad;
        // The globals must be set before this call, since the caption is rebuilt inside Action.
        EXPECT_EQ(Action("Hole0050mil1")->text(), QString::fromUtf8(c.holeText));
        EXPECT_EQ(Action("RoundThroughHolePad1")->text(), QString::fromUtf8(c.padText));
    }
    // The fixture does not reset these sizes, so the test does it for those that follow.
    ModeUnits = 0;
    current_fiducial_hole_diameter = current_fiducial_pad_hole_diameter = 0.0394;
    current_fiducial_pad_diameter = 0.06;
}

// The targets list: sizes, folders named like targets, a lost default.
TEST_F(CoordsWindowTest, TheTargetListTakesOnlyFittingFiles) {
    // Nine bytes are too few and 8001 too many, while 8000 still fit. The directory has the right
    // ending but is no file, and Ring is a copy of a real target.
    const std::string dir = box.Root() + "/targets";
    std::filesystem::create_directories(dir + "/Folder.MDF");
    std::ofstream(dir + "/Tiny.MDF") << "123456789";
    std::ofstream(dir + "/Huge.MDF") << std::string(8001, 'x');
    std::ofstream(dir + "/Edge.MDF") << std::string(8000, 'x');
    std::filesystem::copy_file(TEST_DATA_ROOT "/../../resources/Fiducial/Target 1.MDF",
                               dir + "/Ring.MDF");
    TFormInsertFiducial d(form, QString::fromStdString(dir));
    QStringList names;
    for (int i = 0; i < d.ComboBoxTargets->count(); ++i)
        names << d.ComboBoxTargets->itemText(i);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Edge"), QStringLiteral("Ring")}));
    // "Target 3" is not there: the first entry, which is no Gerber file.
    EXPECT_EQ(d.ComboBoxTargets->currentIndex(), 0);
    EXPECT_FALSE(d.ButtonInsert->isEnabled());
    // Choosing the real target enables the button again, so the state follows the selection and
    // not just the opening of the dialog.
    d.ComboBoxTargets->setCurrentIndex(1);
    EXPECT_TRUE(d.ButtonInsert->isEnabled());
}

TEST_F(CoordsWindowTest, EveryShippedTargetLoadsAsAPreview) {
    const QDir dir(QStringLiteral(TEST_DATA_ROOT "/../../resources/Fiducial"));
    const QStringList files = dir.entryList({QStringLiteral("*.MDF")}, QDir::Files);
    // Without a minimum, a wrong folder would give an empty list and the loop below would pass
    // without checking anything.
    ASSERT_GE(files.size(), 3);
    EXPECT_TRUE(files.contains(QStringLiteral("Target 3.MDF")));
    TFormInsertFiducial d(form, dir.path());
    // A desk colour no dialog has: the open ring of a target must show the
    // dialog, not the desk.
    const uint32_t savedDesk = color_map[0].color;
    // Pure green is the same number whether red or blue comes first, so it can be compared with
    // qRgb(0, 0xFF, 0) directly.
    color_map[0].color = 0x00FF00;
    for (const QString& f : files) {
        EXPECT_TRUE(d.LoadTargetGerber(dir.filePath(f))) << f.toStdString();
        const QImage preview = d.Preview();
        EXPECT_EQ(preview.size(), QSize(46, 46));
        // The corner pixel serves as the background. The mark has to cover the middle of the 46 by
        // 46 picture, so pixel (23, 23) must differ from it.
        const QRgb back = preview.pixel(0, 0);
        EXPECT_NE(preview.pixel(23, 23), back) << f.toStdString();
        int desk = 0;
        for (int y = 0; y < preview.height(); ++y)
            for (int x = 0; x < preview.width(); ++x)
                desk += preview.pixel(x, y) == qRgb(0, 0xFF, 0);
        EXPECT_EQ(desk, 0) << f.toStdString();
    }
    color_map[0].color = savedDesk;
}

TEST_F(CoordsWindowTest, TheTargetDialogStaysInsideTheWindow) {
    bool seen = false;
    // This dialog is opened by a function and not by a menu item, so the test queues its own timer
    // instead of using WithDialog.
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<TFormInsertFiducial*>(QApplication::activeModalWidget());
        if (!d)
            return;
        seen = true;
        EXPECT_LE(d->x() + d->width(), 900);
        EXPECT_LE(d->y() + d->height(), 600);
        d->reject();
    });
    // Asked to open at (880, 590) in an area of 900 by 600, the dialog would reach past both edges
    // unless it is moved back. Rejecting it makes the call return false.
    EXPECT_FALSE(ShowFormInsertFiducial(form, 880, 590, 900, 600));
    EXPECT_TRUE(seen);
}

TEST_F(CoordsWindowTest, TheSquarenessDialogCalculatesFromItsEdits) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<TFormSquareFix*>(QApplication::activeModalWidget());
        if (!d)
            return;
        seen = true;
        // Called while the first dialog is open; it must return false at once and not open a
        // second one inside the first.
        EXPECT_FALSE(ShowFormSquareFix(form)); // one at a time
        // Four points as X and Y in turn: (0, 0), (2, 1), (0, 1) and (2, 0), the corners of an
        // exact rectangle, so the angle is zero.
        const char* values[8] = {"0", "0", "2", "1", "0", "1", "2", "0"};
        for (int i = 0; i < 8; ++i)
            d->Edits[i]->setText(QLatin1String(values[i]));
        EXPECT_EQ(d->EditAngle->text(), QStringLiteral("-0.000000"));
        EXPECT_TRUE(d->TntButtonSave->isEnabled());
        // Changing the second point's X from 2 to 0.05 leaves no usable angle, so the field shows
        // a dash and saving is switched off.
        d->Edits[2]->setText(QStringLiteral("0.05"));
        EXPECT_EQ(d->EditAngle->text(), QStringLiteral("-"));
        EXPECT_FALSE(d->TntButtonSave->isEnabled());
        d->TntButtonCancel->click();
    });
    EXPECT_FALSE(ShowFormSquareFix(form));
    EXPECT_TRUE(seen);
    // What was typed is kept in the global array even though the dialog was cancelled.
    EXPECT_DOUBLE_EQ(square_fix_coordinates[2], 0.05);
    // Millimetres: one inch shows as 25.400.
    ModeUnits = 1;
    // Made after the unit switch, so it shows millimetres from the start.
    TFormSquareFix d(form);
    d.SetCoords(d.Edits[0], d.Edits[1], 1, 0);
    EXPECT_EQ(d.Edits[0]->text(), QStringLiteral("25.400"));
    ModeUnits = 0;
}

TEST_F(CoordsWindowTest, TheTransformationWindowListsPairsAndGatesExecute) {
    // This window is not modal: the call returns while it stays open, and the global pointer gives
    // access to it.
    ASSERT_TRUE(ShowFormSurfaceTransFiducials(form, true));
    TFormSurfaceTransFiducials* w = FormSurfaceTransFiducials;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w->Grid->rowCount(), 1); // one empty row
    EXPECT_FALSE(w->ButtonExecute->isEnabled());
    SurfaceTrans->AddFiducial(0, 0, 0.001, 0);
    SurfaceTrans->AddFiducial(1, 0, 1.001, 0);
    // The pairs are added to the model directly, behind the window's back, so the grid and the
    // button have to be refreshed after each change.
    w->FillFiducials(true);
    EXPECT_FALSE(w->ButtonExecute->isEnabled()); // fewer than three
    SurfaceTrans->AddFiducial(0, 1, 0, 1.002);
    w->FillFiducials(true);
    EXPECT_TRUE(w->ButtonExecute->isEnabled());
    EXPECT_EQ(w->Grid->item(2, 0)->text(), QStringLiteral(" FP3 "));
    // The third pair was measured at Y 1.002 against 1, a difference of 0.002 inch, shown as 2.0
    // mil.
    EXPECT_EQ(w->Grid->item(2, 5)->text(), QStringLiteral("2.0"));
    // All three pairs are still there; the button goes off only because the change mark is gone.
    ClearSurfaceTransChanges();
    w->FillFiducials(true);
    EXPECT_FALSE(w->ButtonExecute->isEnabled()); // nothing changed since
    w->ClearAllClick();
    EXPECT_EQ(SurfaceTrans->pairs.size(), 0u);
    w->close();
    // The window is gone only after pending events have run, which is when the global pointer
    // becomes null.
    QApplication::processEvents();
    EXPECT_EQ(FormSurfaceTransFiducials, nullptr);
    UnInstallSurfaceTrans();
}

// The example board on the desk, as the common loader brings it in.
void ImportExampleBoard() {
    // An ASSERT in here returns only to the calling test, so the callers check what they need on
    // the desk themselves.
    const std::string root = std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/";
    char drills[kImportDrillFiles][kImportPathSize] = {};
    std::snprintf(drills[0], kImportPathSize, "%s", (root + "tiny.drl").c_str());
    ASSERT_TRUE(ImportGerberCAM350(false, false, (root + "tiny-top.gtl").c_str(),
                                   (root + "tiny-bottom.gbl").c_str(),
                                   (root + "tiny-outline.gko").c_str(), nullptr, drills, nullptr,
                                   nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr));
}

// The desk's export set as text by file ending.
std::map<std::string, std::string> ExportedDesk(const std::string& dir) {
    // Emptied first, so a file left by an earlier export cannot pass for a new one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    GERBER_EXPORT_FILES_STRUCT files;
    EXPECT_TRUE(meridal::GerbersExport(dir.c_str(), "Desk", 0, &files));
    std::map<std::string, std::string> out;
    // The extension is the key, such as ".GTL" or ".DRL", so one text is kept per ending. If the
    // export writes nothing, the map is empty and a later at() throws.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().extension().string()] =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return out;
}

// The distinct points of a Gerber file (X and Y carried over, 1e-5 in) or a
// decimal drill file.
std::set<std::pair<long, long>> Coordinates(const std::string& text) {
    // A set drops the order and the repetitions, so two files are equal when they touch the same
    // points, however the lines are arranged.
    std::set<std::pair<long, long>> points;
    std::istringstream in(text);
    // Kept across lines, because a line may name only the axis that changes: X100Y200 followed by
    // Y500 gives (100, 500).
    long x = 0, y = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || (line[0] != 'X' && line[0] != 'Y') ||
            line.find("G85") != std::string::npos)
            continue;
        // Decided line by line. With a decimal point the value is taken as inches and scaled, so
        // 1.5 becomes 150000; without one the digits already count in 1e-5 inch. Both kinds of
        // file thus end in the same unit.
        const bool decimal = line.find('.') != std::string::npos;
        auto value = [&](char axis, long& v) {
            const size_t at = line.find(axis);
            if (at != std::string::npos)
                v = decimal ? std::lround(std::strtod(line.c_str() + at + 1, nullptr) * 100000)
                            : std::strtol(line.c_str() + at + 1, nullptr, 10);
        };
        value('X', x);
        value('Y', y);
        points.emplace(x, y);
    }
    return points;
}

// The hole lines "X%.5fY%.5f" of a decimal drill file.
std::vector<std::pair<double, double>> Holes(const std::string& drill) {
    std::vector<std::pair<double, double>> holes;
    std::istringstream in(drill);
    std::string line;
    while (std::getline(in, line)) {
        double x = 0, y = 0;
        // Both values must be present from the start of the line on; header and tool lines, and
        // lines with a single axis, give fewer than two and are passed over.
        if (std::sscanf(line.c_str(), "X%lfY%lf", &x, &y) == 2)
            holes.emplace_back(x, y);
    }
    return holes;
}

class SurfaceTransRunTest : public CoordsWindowTest {
protected:
    SurfaceTransRunTest() {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            lpCNCObjs[i]->SetDIS(&::DIS);
    }
    ~SurfaceTransRunTest() override {
        if (FormSurfaceTransFiducials)
            FormSurfaceTransFiducials->close();
        // Lets the closed window finish going away before the model it shows is removed below.
        QApplication::processEvents();
        UnInstallSurfaceTrans();
    }
    // Three pairs through the window, then its own "Execute Transform".
    void ExecuteThroughTheWindow(double dx, double dy) {
        // The three points do not lie on one line, and each is given the same difference, so the
        // result is a plain shift by dx and dy.
        ASSERT_TRUE(ShowFormSurfaceTransFiducials(form, false));
        TFormSurfaceTransFiducials* w = FormSurfaceTransFiducials;
        for (auto [x, y] : {std::pair{0.0, 0.0}, std::pair{4.0, 0.0}, std::pair{0.0, 3.0}})
            SurfaceTrans->AddFiducial(x, y, x + dx, y + dy);
        w->FillFiducials(true);
        ASSERT_TRUE(w->ButtonExecute->isEnabled());
        const int32_t records = dwUndoCount;
        w->ButtonExecute->click();
        // The run is completed through queued events after the click, so its results are checked
        // only when several rounds have been processed.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        EXPECT_EQ(FormSurfaceTransFiducials, nullptr);
        EXPECT_FALSE(fSurfaceTrans);
        EXPECT_GT(dwUndoCount, records);
    }
    // Gives the first placement whose file name has this ending, in exact case, or null when there
    // is none.
    CNCObj* Find(const char* ending) {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (std::string(lpCNCObjs[i]->FileName).ends_with(ending))
                return lpCNCObjs[i];
        return nullptr;
    }
};

TEST_F(SurfaceTransRunTest, WithoutDifferencesTheReimportedBoardLiesWhereTheOldOneLay) {
    ImportExampleBoard();
    ASSERT_EQ(cncObjs_Items, 4);
    CNCObj* top = nullptr;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i]->ObjectType == 2 && lpCNCObjs[i]->Layer == 0)
            top = lpCNCObjs[i];
    ASSERT_NE(top, nullptr);
    RUBOUT_RECT r{0.1, 0.1, 0.5, 0.3};
    ASSERT_TRUE(top->AddRubout(&r));
    // Where the rectangle lies on the copper, as the desk shows both.
    auto ruboutOnCopper = [](CNCObj* copper) {
        tagRECT t{};
        copper->SetDIS(&::DIS);
        EXPECT_TRUE(copper->GetRuboutRect(0, &t));
        const QRect board = meridal::test::PlacementScreenRect(copper);
        return QRect(QPoint(t.left, t.top), QPoint(t.right, t.bottom)).translated(-board.topLeft());
    };
    const QRect ruboutBefore = ruboutOnCopper(top);
    // The bottom copper is hidden: exported for the outline's sake, hidden again.
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i]->ObjectType == 2 && lpCNCObjs[i]->Layer == 1)
            lpCNCObjs[i]->Visible = 0;
    const auto before = ExportedDesk(box.Root() + "/before");
    // These texts are the reference for the comparison after the run, so they have to exist before
    // the old placements are replaced.
    ASSERT_TRUE(before.count(".GTL") && before.count(".DRL") && before.count(".GBL"));

    // With no difference between the pairs, any displacement found below comes from writing the
    // layers out and reading them in again.
    ExecuteThroughTheWindow(0, 0);

    ASSERT_EQ(cncObjs_Items, 4);
    // The new file names prove that the placements really come from the files written by the run
    // and are not the imported ones left in place.
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        EXPECT_NE(std::string(lpCNCObjs[i]->FileName).find("/Merid."), std::string::npos);
    CNCObj* gtl = Find(".GTL");
    CNCObj* gbl = Find(".GBL");
    ASSERT_NE(gtl, nullptr);
    ASSERT_NE(gbl, nullptr);
    EXPECT_TRUE(gtl->Visible);
    EXPECT_FALSE(gbl->Visible);
    EXPECT_TRUE(Find(".DRL")->Visible);
    // Every layer written again lies where it lay: the same coordinates.
    gbl->Visible = 1;
    const auto after = ExportedDesk(box.Root() + "/after");
    for (const char* ending : {".GTL", ".GBL", ".GM1", ".DRL"}) {
        ASSERT_TRUE(after.count(ending)) << ending;
        EXPECT_EQ(Coordinates(after.at(ending)), Coordinates(before.at(ending))) << ending;
    }
    // The rubout rectangle came back over the same copper.
    ASSERT_EQ(gtl->GetRuboutItems(), 1);
    const QRect ruboutAfter = ruboutOnCopper(gtl);
    // Two pixels in all, across and down together, allow for rounding to the screen.
    EXPECT_LE((ruboutAfter.topLeft() - ruboutBefore.topLeft()).manhattanLength(), 2);
    EXPECT_LE((ruboutAfter.bottomRight() - ruboutBefore.bottomRight()).manhattanLength(), 2);
    // The model lists the measured points with no difference left.
    ASSERT_EQ(SurfaceTrans->pairs.size(), 3u);
    EXPECT_FALSE(IsSurfaceTransChanges());
}

// Message 3355/20 lists a grid of candidates from the drilled holes in the
// transformation's window.
TEST_F(SurfaceTransRunTest, TheFiducialGridMessageListsDrilledHoles) {
    ImportExampleBoard();
    ASSERT_TRUE(ShowFormSurfaceTransFiducials(form, false));
    auto post = [](int columns, int rows) {
        // The columns go into the bits above the lower 16 and the rows into those: 2 by 1 is sent
        // as 2 * 65536 + 1 = 131073. The message is queued, so the rounds of events after it are
        // what delivers it.
        ASSERT_TRUE(FormCNC_PostMessage(3355, 20, (int64_t(columns) << 16) | rows));
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    };
    // No columns and 101 columns are both refused and leave the list empty.
    post(0, 3);
    post(101, 1);
    EXPECT_EQ(SurfaceTrans->pairs.size(), 0u);
    // Two cells: the holes nearest the left and the right third.
    post(2, 1);
    ASSERT_EQ(SurfaceTrans->pairs.size(), 2u);
    EXPECT_EQ(FormSurfaceTransFiducials->Grid->rowCount(), 2);
    // Nine cells for six holes: every hole once, none twice.
    post(3, 3);
    ASSERT_EQ(SurfaceTrans->pairs.size(), 6u);
    // The caller owns the returned array, and the smart pointer frees it.
    std::unique_ptr<Tarray> holes(Get_Drill_Holes(0));
    ASSERT_NE(holes, nullptr);
    ASSERT_EQ(holes->count, 6);
    // The coordinates are compared as exact doubles, so the list must carry the holes' own values
    // without any conversion.
    std::set<std::pair<double, double>> listed, drilled;
    for (const SURFACE_TRANS_PAIR& p : SurfaceTrans->pairs) {
        EXPECT_EQ(p.dX, 0);
        EXPECT_EQ(p.dY, 0);
        listed.emplace(p.Xp, p.Yp);
    }
    DRILL_INFO h;
    for (int32_t i = 0; i < holes->count; ++i)
        if (holes->GetFromIndex(i, &h))
            drilled.emplace(h.StartX, h.StartY);
    EXPECT_EQ(listed, drilled);
    EXPECT_EQ(FormSurfaceTransFiducials->Grid->rowCount(), 6);
}

TEST_F(SurfaceTransRunTest, TheHolesMoveByTheMeasuredDifference) {
    ImportExampleBoard();
    const auto before = Holes(ExportedDesk(box.Root() + "/before").at(".DRL"));
    ASSERT_EQ(before.size(), 6u);
    ExecuteThroughTheWindow(0.01, -0.02);
    const auto after = Holes(ExportedDesk(box.Root() + "/after").at(".DRL"));
    ASSERT_EQ(after.size(), before.size());
    // Works on a copy. The reimport may write the holes in another order; the same shift for all
    // of them keeps their sorted order, so index i stands for the same hole on both sides.
    auto sorted = [](auto v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto a = sorted(after), b = sorted(before);
    for (size_t i = 0; i < a.size(); ++i) {
        // The drill file carries five decimals, so the margin is two units of the last one, for
        // rounding in both exports.
        EXPECT_NEAR(a[i].first, b[i].first + 0.01, 2e-5) << i;
        EXPECT_NEAR(a[i].second, b[i].second - 0.02, 2e-5) << i;
    }
}

} // namespace coords_window_test
