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

#include "editing/GCodeSystem.h"
#include "editing/InsertObjects.h"
#include "editing/Markers.h"
#include "editing/ObjectCommands.h"
#include "editing/SquareFix.h"
#include "editing/SurfaceTrans.h"
#include "editing/ui/FormInsertFiducial.h"
#include "editing/ui/FormMarkers.h"
#include "editing/ui/FormSquareFix.h"
#include "editing/ui/FormSurfaceTransFiducials.h"
#include "editing/DeskSelection.h"
#include "machine/ProgramThread.h"
#include "mainwindow/core/Priority.h"
#include "mainwindow/core/UiStateProvider.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/CoordsWindow.h"
#include "mainwindow/entry/window/ObjectWindow.h"
#include "mainwindow/settings/MachineSettings.h"
#include "mainwindow/settings/SettingsGlobals.h"
#include "tests/editing_ui/DeskFixture.h"
#include "tooltables/ui/FormInsertHole.h"

namespace coords_window_test {

class CoordsWindowTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    CoordsWindowTest() {
        meridal::ObjectEditHooks() = {};
        meridal::InstallUiStateBindings();
        meridal::InstallDeskSelectionHooks();
        meridal::InstallMenuCommandBindings();
        meridal::InstallObjectWindow();
        meridal::InstallCoordsWindow();
        ModeUnits = 0;
        P_MS.clear();
        markersPath = box.Root() + "/Default.tck";
        std::snprintf(szMarkerName, sizeof szMarkerName, "%s", markersPath.c_str());
        szFiducialTargetsFolder = QStringLiteral(TEST_DATA_ROOT "/../../resources/Fiducial");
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
    QAction* Action(const char* name) {
        form->UpdateButtonStatus(true);
        form->UpdateTntPopupMenuObjects(nullptr);
        return form->findChild<QAction*>(QLatin1String(name));
    }
    void Trigger(const char* name) {
        QAction* a = Action(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    template <typename Dialog> void WithDialog(const char* item, std::function<void(Dialog&)> drive) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            seen = true;
            EXPECT_EQ(GetPopUpWindowCount(), 1);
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

TEST_F(CoordsWindowTest, TheMarkersDialogAddsAThumbtackAndSavesOnClose) {
    WithDialog<TFormMarkers>("EditTacks2", [](TFormMarkers& d) {
        EXPECT_FALSE(d.ButtonAddUpdate->isEnabled()); // no type chosen yet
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
    EXPECT_EQ(P_MS[0].x, 15000);
    EXPECT_EQ(P_MS[0].type, 1);
    std::vector<Merid_MARKERS_STRUCT> saved;
    ASSERT_TRUE(meridal::ReadMarkersFile(markersPath, saved));
    EXPECT_EQ(saved[0].y, 20000);
    EXPECT_EQ(fDisableShowMarkers, 0);
}

TEST_F(CoordsWindowTest, TheTacksButtonSwitchesTheMarkersDisplay) {
    auto* button = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonTacks"));
    ASSERT_NE(button, nullptr);
    fDisableShowMarkers = 0;
    button->click();
    EXPECT_EQ(fDisableShowMarkers, 1);
    EXPECT_FALSE(button->isChecked());
    button->click();
    EXPECT_EQ(fDisableShowMarkers, 0);
    EXPECT_TRUE(button->isChecked());
}

TEST_F(CoordsWindowTest, TheGenerateButtonWritesTheDrillProgramInCNCMode) {
    P_MS = {{20000, 30000, 0x808080, 0, 1, 5000}};
    fModeNC.store(1);
    std::filesystem::path written;
    WithDialog<TFormMarkers>("Edittacks1", [&](TFormMarkers& d) {
        ASSERT_TRUE(d.ButtonGenerate->isEnabled());
        d.ButtonGenerate->click();
        written = d.lastProgramPath.toStdString();
    });
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.filename(), "DrillRegPins.GNC");
    std::ifstream in(written);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("G81 X2.0000 Y3.0000"), std::string::npos);
    std::filesystem::remove(written);
}

TEST_F(CoordsWindowTest, TheInsertItemsPlaceAHoleAPadAndATarget) {
    form->Mouse.popupInchX = 2;
    form->Mouse.popupInchY = 1.5;
    Trigger("Hole0050mil1");
    ASSERT_EQ(cncObjs_Items, 1);
    ASSERT_NE(lpCNCObjs[0]->Content, nullptr);
    EXPECT_NE(lpCNCObjs[0]->Content->Drill, nullptr);
    Trigger("RoundThroughHolePad1");
    EXPECT_GT(cncObjs_Items, 1);
    const int32_t before = cncObjs_Items;
    WithDialog<TFormInsertFiducial>("Target1", [](TFormInsertFiducial& d) {
        EXPECT_EQ(d.ComboBoxTargets->currentText(), QStringLiteral("Target 3"));
        ASSERT_TRUE(d.ButtonInsert->isEnabled());
        d.ButtonInsert->click();
    });
    EXPECT_GT(cncObjs_Items, before);
    EXPECT_TRUE(QString::fromUtf8(szInsertTargetFileName).endsWith(QStringLiteral("/Target 3.MDF")));
}

TEST_F(CoordsWindowTest, TheCustomHoleRemembersItsDiameterForTheQuickItem) {
    form->Mouse.popupInchX = 1;
    form->Mouse.popupInchY = 1;
    current_fiducial_hole_diameter = 0.0394;
    std::string drill;
    meridal::InsertHooks().import = [&](const char*, const char*, const char* d, double, double) {
        drill = d ? d : "";
        return true;
    };
    WithDialog<TFormInsertHole>("Customhole1", [](TFormInsertHole& d) {
        d.SetDiameter(0.05);
        d.TntSpeedButtonOKClick();
    });
    EXPECT_DOUBLE_EQ(current_fiducial_hole_diameter, 0.05);
    drill.clear();
    Trigger("Hole0050mil1");
    EXPECT_EQ(std::filesystem::path(drill).filename(), "Hole C-0.050");
    meridal::InsertHooks() = {};
}

// The targets list: sizes, folders named like targets, a lost default.
TEST_F(CoordsWindowTest, TheTargetListTakesOnlyFittingFiles) {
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
    d.ComboBoxTargets->setCurrentIndex(1);
    EXPECT_TRUE(d.ButtonInsert->isEnabled());
}

TEST_F(CoordsWindowTest, EveryShippedTargetLoadsAsAPreview) {
    const QDir dir(QStringLiteral(TEST_DATA_ROOT "/../../resources/Fiducial"));
    const QStringList files = dir.entryList({QStringLiteral("*.MDF")}, QDir::Files);
    ASSERT_GE(files.size(), 3);
    EXPECT_TRUE(files.contains(QStringLiteral("Target 3.MDF")));
    TFormInsertFiducial d(form, dir.path());
    for (const QString& f : files) {
        EXPECT_TRUE(d.LoadTargetGerber(dir.filePath(f))) << f.toStdString();
        const QImage preview = d.Preview();
        EXPECT_EQ(preview.size(), QSize(46, 46));
        const QRgb back = preview.pixel(0, 0);
        EXPECT_NE(preview.pixel(23, 23), back) << f.toStdString();
    }
}

TEST_F(CoordsWindowTest, TheTargetDialogStaysInsideTheWindow) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<TFormInsertFiducial*>(QApplication::activeModalWidget());
        if (!d)
            return;
        seen = true;
        EXPECT_LE(d->x() + d->width(), 900);
        EXPECT_LE(d->y() + d->height(), 600);
        d->reject();
    });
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
        EXPECT_FALSE(ShowFormSquareFix(form)); // one at a time
        const char* values[8] = {"0", "0", "2", "1", "0", "1", "2", "0"};
        for (int i = 0; i < 8; ++i)
            d->Edits[i]->setText(QLatin1String(values[i]));
        EXPECT_EQ(d->EditAngle->text(), QStringLiteral("-0.000000"));
        EXPECT_TRUE(d->TntButtonSave->isEnabled());
        d->Edits[2]->setText(QStringLiteral("0.05"));
        EXPECT_EQ(d->EditAngle->text(), QStringLiteral("-"));
        EXPECT_FALSE(d->TntButtonSave->isEnabled());
        d->TntButtonCancel->click();
    });
    EXPECT_FALSE(ShowFormSquareFix(form));
    EXPECT_TRUE(seen);
    EXPECT_DOUBLE_EQ(square_fix_coordinates[2], 0.05);
    // Millimetres: one inch shows as 25.400.
    ModeUnits = 1;
    TFormSquareFix d(form);
    d.SetCoords(d.Edits[0], d.Edits[1], 1, 0);
    EXPECT_EQ(d.Edits[0]->text(), QStringLiteral("25.400"));
    ModeUnits = 0;
}

TEST_F(CoordsWindowTest, TheTransformationWindowListsPairsAndGatesExecute) {
    ASSERT_TRUE(ShowFormSurfaceTransFiducials(form, true));
    TFormSurfaceTransFiducials* w = FormSurfaceTransFiducials;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w->Grid->rowCount(), 1); // one empty row
    EXPECT_FALSE(w->ButtonExecute->isEnabled());
    SurfaceTrans->AddFiducial(0, 0, 0.001, 0);
    SurfaceTrans->AddFiducial(1, 0, 1.001, 0);
    w->FillFiducials(true);
    EXPECT_FALSE(w->ButtonExecute->isEnabled()); // fewer than three
    SurfaceTrans->AddFiducial(0, 1, 0, 1.002);
    w->FillFiducials(true);
    EXPECT_TRUE(w->ButtonExecute->isEnabled());
    EXPECT_EQ(w->Grid->item(2, 0)->text(), QStringLiteral(" FP3 "));
    EXPECT_EQ(w->Grid->item(2, 5)->text(), QStringLiteral("2.0"));
    ClearSurfaceTransChanges();
    w->FillFiducials(true);
    EXPECT_FALSE(w->ButtonExecute->isEnabled()); // nothing changed since
    w->ClearAllClick();
    EXPECT_EQ(SurfaceTrans->pairs.size(), 0u);
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(FormSurfaceTransFiducials, nullptr);
    UnInstallSurfaceTrans();
}

} // namespace coords_window_test
