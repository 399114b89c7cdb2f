// The DXF import dialog and its mill program dialog offscreen: the layer
// lists, the hole trees and their exclusions, units and size against the
// desk, the programs and their keys, and the File menu's command importing
// the files the dialog wrote.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTabBar>
#include <QTabWidget>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <memory>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/AskBox.h"
#include "foundation/ColorMap.h"
#include "foundation/Settings.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "importers/DxfImportFiles.h"
#include "importers/ui/FormAddDXFMillProgram.h"
#include "importers/ui/FormDXFImport.h"
#include "importers/ui/ImportersInstall.h"
#include "settings/SettingsGlobals.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "gerber/VectorInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "foundation/Tarray.h"
#include "gcodegen/DrillData.h"
#include "gerber/Drill.h"
#include "project/CNCObjGroup.h"
#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/importers/DxfFixture.h"
#include "tests/tooltables_ui/UiTestApp.h"

namespace {

using namespace dxftest;
using meridal::test::FilesSandbox;

class DxfDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::test::UiTestApp();
        SetDefaultColorMap();
        ModeUnits = 0;
        fUseOrigin = false;
    }
    std::string File(const std::string& name, const std::string& text) {
        const std::string path = box_.Root() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static QListWidgetItem* Item(QListWidget* l, const QString& name) {
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->text() == name)
                return l->item(i);
        return nullptr;
    }
    FilesSandbox box_;
};

std::string Board(const std::string& header = G(9, "$INSUNITS") + Gi(70, 1)) {
    return Drawing({"Outline", "Holes", "Text", "defpoints"},
                   LwPolyline("Outline", {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, true) +
                       Circle("Holes", 0.5, 0.5, 0.02) + Circle("Holes", 1.0, 0.5, 0.02) +
                       Circle("Holes", 1.5, 0.5, 0.02) + Circle("Holes", 1.5, 0.8, 0.05) +
                       Line("Text", 0.2, 0.2, 0.6, 0.2) + Line("defpoints", 0, 0, 9, 9),
                   "", header);
}

TEST_F(DxfDialogTest, LayersTreesAndExclusions) {
    TFormDXFImport form(nullptr, File("board.dxf", Board()));
    ASSERT_TRUE(form.Drawing());
    // defpoints is listed unchecked and offered nowhere else.
    QListWidgetItem* def = Item(form.CheckListBoxLayers, "defpoints");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->checkState(), Qt::Unchecked);
    EXPECT_FALSE(Item(form.CheckListBoxLayersCut, "defpoints"));
    EXPECT_TRUE(Item(form.CheckListBoxLayersCut, "Outline"));
    // Holes: one parent, two diameter groups.
    ASSERT_EQ(form.TreeViewDrill->topLevelItemCount(), 1);
    QTreeWidgetItem* holes = form.TreeViewDrill->topLevelItem(0);
    ASSERT_EQ(holes->childCount(), 2);
    EXPECT_EQ(holes->child(0)->text(0).toStdString(), "0.040 (3 items)");
    // A parent turns all its children on.
    holes->setCheckState(0, Qt::Checked);
    EXPECT_EQ(holes->child(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(form.Roles().drill.size(), 2u);
    // On in both countersink trees: off in the drill tree, flags 3 and the
    // XOR colour; then back in the drill tree turns both off.
    QTreeWidgetItem* top = form.TreeViewFrezenk->topLevelItem(0)->child(0);
    QTreeWidgetItem* bottom = form.TreeViewFrezenk2->topLevelItem(0)->child(0);
    top->setCheckState(0, Qt::Checked);
    bottom->setCheckState(0, Qt::Checked);
    EXPECT_EQ(form.Roles().drill.size(), 1u);
    ASSERT_EQ(form.Roles().countersink.size(), 1u);
    EXPECT_EQ(form.Roles().countersink.begin()->second.flags, 3);
    EXPECT_EQ(form.Roles().countersink.begin()->second.colour,
              cllayers_frezenk ^ cllayers_frezenk2);
    EXPECT_EQ(holes->child(0)->checkState(0), Qt::Unchecked);
    holes->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(form.Roles().countersink.empty());
    EXPECT_EQ(top->checkState(0), Qt::Unchecked);
    EXPECT_EQ(bottom->checkState(0), Qt::Unchecked);
}

// A drawing read with warnings opens with one box that names the file and
// each warning's line: here a rectangle 3 m wide in the millimetres its
// header names, and an INSERT of a block the file lacks.
TEST_F(DxfDialogTest, ReadingWarningsAreShownWithTheirLines) {
    std::vector<std::string> boxes;
    meridal::SetAskFunction([&](const char* caption, const char* text, uint32_t) {
        boxes.push_back(std::string(caption) + "|" + text);
        return meridal::kAnswerOk;
    });
    const std::string path =
        File("wide.dxf", Drawing({"A"},
                                 LwPolyline("A", {{0, 0}, {3000, 0}, {3000, 10}, {0, 10}}, true) +
                                     Insert("A", {"Nowhere"}),
                                 "", G(9, "$INSUNITS") + Gi(70, 4)));
    TFormDXFImport form(nullptr, path);
    meridal::SetAskFunction({});
    ASSERT_TRUE(form.Drawing());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Warning"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(path + " line "), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(": the drawing spans 3000 x 10 mm"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(": INSERT of block 'Nowhere', which the file does not define"),
              std::string::npos)
        << boxes[0];
    // The dialog's own check in the unit chosen keeps Import greyed.
    EXPECT_FALSE(form.TntSpeedButtonExport->isEnabled());
}

// A drawing the reader refuses opens no empty dialog: one box names the file
// and the reason, and nothing is imported.
TEST_F(DxfDialogTest, RefusedDrawingNamesItsReasonInABox) {
    std::vector<std::string> boxes;
    meridal::SetAskFunction([&](const char* caption, const char* text, uint32_t) {
        boxes.push_back(std::string(caption) + "|" + text);
        return meridal::kAnswerOk;
    });
    const std::string path =
        File("stretched.dxf", Drawing({"A"}, Insert("A", {"B", 0, 0, 1, 2, 0, 2000, 1000, 3, 5}),
                                      Block("B", 0, 0, Circle("A", 0, 0, 1))));
    DxfWrittenFiles files;
    double w = 0, h = 0;
    EXPECT_FALSE(ShowFormDXFImport(nullptr, path, files, w, h));
    meridal::SetAskFunction({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Invalid DXF file"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(path), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("block 'B' inserted 2000000 times"), std::string::npos) << boxes[0];
    EXPECT_TRUE(files.cut.empty());

    // The circle of radius 1e300: the box names its line.
    boxes.clear();
    meridal::SetAskFunction([&](const char* caption, const char* text, uint32_t) {
        boxes.push_back(std::string(caption) + "|" + text);
        return meridal::kAnswerOk;
    });
    const std::string huge =
        File("huge.dxf", Drawing({"A"}, Line("A", 0, 0, 1, 0) + Circle("A", 0, 0, 1e300)));
    EXPECT_FALSE(ShowFormDXFImport(nullptr, huge, files, w, h));
    meridal::SetAskFunction({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(huge + "\n\nline "), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(": CIRCLE radius 1.0000000000000001e+300 is larger than 2 m"),
              std::string::npos)
        << boxes[0];
}

// On a 1366 x 768 screen every page name shows whole in its tab.
TEST_F(DxfDialogTest, PageNamesShowWholeOnASmallScreen) {
    TFormDXFImport form(nullptr, File("board.dxf", Board()));
    form.resize(form.sizeHint().boundedTo(QSize(1366, 688)));
    form.show();
    QCoreApplication::processEvents();
    EXPECT_LE(form.width(), 1366);
    QTabBar* bar = form.PageControl->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        QString text = bar->tabText(i);
        text.replace(QStringLiteral("&&"), QStringLiteral("&"));
        const QRect r = bar->tabRect(i);
        EXPECT_GE(r.width(), bar->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        EXPECT_TRUE(bar->rect().contains(r)) << text.toStdString() << " is scrolled away";
    }
}

TEST_F(DxfDialogTest, UnitsAndSizeAgainstTheDesk) {
    // The maximum size turns red only for a drawing that does not fit; a
    // greyed Import says why in its tip.
    struct Case {
        const char* what;
        std::string header;
        double w, h; // drawing size in inches when scaled
        bool enabled;
        bool red;
        const char* why; // in the tip of a greyed Import
    } cases[] = {
        {"30 x 3 fits rotated", G(9, "$INSUNITS") + Gi(70, 1), 30, 3, true, false, ""},
        {"30 x 30 does not", G(9, "$INSUNITS") + Gi(70, 1), 30, 30, false, true, "larger"},
        {"no unit: nothing chosen", "", 1, 1, false, false, "units"},
        {"a point: empty", G(9, "$INSUNITS") + Gi(70, 1), 0, 0, false, true, "empty"},
    };
    for (const Case& c : cases) {
        TFormDXFImport form(
            nullptr, File("size.dxf", Drawing({"A"}, Line("A", 0, 0, c.w, c.h), "", c.header)));
        form.maxWidth = 28;
        form.maxHeight = 32;
        if (form.ComboBoxDxfUnits->currentIndex() >= 0)
            form.SetUnitsCode(1);
        EXPECT_EQ(form.TntSpeedButtonExport->isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(form.TntSpeedButtonExport2Gerber->isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(form.TntLabelSizeError->styleSheet().contains("red"), c.red) << c.what;
        for (QToolButton* b : {form.TntSpeedButtonExport, form.TntSpeedButtonExport2Gerber})
            if (*c.why)
                EXPECT_TRUE(b->toolTip().contains(c.why))
                    << c.what << ": " << b->toolTip().toStdString();
            else
                EXPECT_TRUE(b->toolTip().isEmpty()) << c.what;
    }
    TFormDXFImport metric(nullptr, File("mm.dxf", Board(G(9, "$MEASUREMENT") + Gi(70, 1))));
    EXPECT_EQ(metric.ComboBoxDxfUnits->currentText().toStdString(), "Millimeters");
}

// A drawing without units: the units box asks for them, and choosing them
// with the keyboard fills the size without moving or resizing anything, so
// Import, now enabled, is where it was.
TEST_F(DxfDialogTest, ChoosingTheUnitsMovesNothing) {
    TFormDXFImport form(nullptr,
                        File("plain.dxf", Drawing({"A"}, Line("A", 0, 0, 120, 80), "", "")));
    form.maxWidth = 28;
    form.maxHeight = 32;
    form.show();
    QCoreApplication::processEvents();
    QComboBox* units = form.ComboBoxDxfUnits;
    ASSERT_EQ(units->currentIndex(), -1);
    EXPECT_FALSE(units->placeholderText().isEmpty());
    EXPECT_GE(units->width() - 24, units->fontMetrics().horizontalAdvance(units->placeholderText()))
        << "the placeholder shows whole";
    EXPECT_FALSE(form.TntSpeedButtonExport->isEnabled());
    const QSize size = form.size();
    const QRect import(form.TntSpeedButtonExport->mapTo(&form, QPoint(0, 0)),
                       form.TntSpeedButtonExport->size());
    units->setFocus();
    QTest::keyClick(units, Qt::Key_Down); // the first unit: inches
    QCoreApplication::processEvents();
    ASSERT_EQ(units->currentIndex(), 0);
    EXPECT_EQ(form.TntLabelSize->text().toStdString(), "120.000\" x 80.000\"");
    EXPECT_EQ(form.size(), size);
    EXPECT_EQ(QRect(form.TntSpeedButtonExport->mapTo(&form, QPoint(0, 0)),
                    form.TntSpeedButtonExport->size()),
              import);
    // 120 x 80 inches is larger than the desk: still greyed, now for that.
    EXPECT_FALSE(form.TntSpeedButtonExport->isEnabled());
    EXPECT_TRUE(form.TntSpeedButtonExport->toolTip().contains("larger"));
    QTest::keyClick(units, Qt::Key_Down); // millimetres: 4.724 x 3.150 inches
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.TntSpeedButtonExport->isEnabled());
    EXPECT_EQ(form.size(), size);
}

TEST_F(DxfDialogTest, ProgramsKeysAndNames) {
    TFormDXFImport form(nullptr, File("board.dxf", Board()));
    ASSERT_EQ(form.Programs().size(), 16u);
    EXPECT_EQ(form.Programs()[0].name, "Insulation #1 (Top)");
    // 0.01501 top and 0.015 bottom are two programs.
    EXPECT_NE(DxfProgramKey(0.01501, 1), DxfProgramKey(0.015, 2));
    EXPECT_EQ(DxfProgramKey(2.0, 1), 0u);
    EXPECT_EQ(DxfProgramName(0.05, 2), "Mill 0.0500 in (Bottom)");
    EXPECT_EQ(DxfProgramName(32, 1), "Engraving (Top)");

    // The mill program dialog: inch and millimetre entries, refusals and
    // duplicates of the default programs.
    struct Case {
        int units;
        const char* text;
        int side;
        bool ok;
        double depth;
    } cases[] = {
        {0, "0.0500\"", 1, true, 0.05},   {0, "1.5", 1, false, 0},
        {0, "Engraving", 2, true, 32},    {1, "Engraving", 1, true, 32},
        {1, "0.5080 mm", 1, false, 0.02}, {1, "25.4", 1, true, 1},
        {1, "26", 1, false, 0},           {0, "0.01", 1, false, 0.01},
        {0, "0.01", 2, true, 0.01},
    };
    for (const Case& c : cases) {
        ModeUnits = c.units;
        const std::vector<DxfMillProgram> list = form.Programs();
        TFormAddDXFMillProgram dlg(nullptr, 0.01, 1, &list);
        dlg.ComboBoxMillLayer->setCurrentIndex(c.side == 1 ? 0 : 1);
        // Typed and ended with Enter, as a user does; the list of depths
        // does not grow by what was typed.
        const int listed = dlg.ComboBoxZ->count();
        dlg.ComboBoxZ->setEditText(c.text);
        QTest::keyClick(dlg.ComboBoxZ->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(dlg.ComboBoxZ->currentText(), c.text);
        EXPECT_EQ(dlg.ComboBoxZ->count(), listed) << c.text;
        EXPECT_EQ(dlg.Check(), c.ok) << c.text << " side " << c.side;
        if (c.ok) {
            dlg.Add();
            EXPECT_NEAR(dlg.Depth(), c.depth, 1e-9) << c.text;
        }
    }
    ModeUnits = 0;
}

TEST_F(DxfDialogTest, ImportWritesTheChosenFiles) {
    TFormDXFImport form(nullptr, File("My Board.dxf", Board()));
    Item(form.CheckListBoxLayersCut, "Outline")->setCheckState(Qt::Checked);
    form.TreeViewDrill->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // Text goes to "Engraving #1 (Top)" alone.
    int engraving = -1;
    for (size_t i = 0; i < form.Programs().size(); ++i)
        if (form.Programs()[i].name == "Engraving #1 (Top)")
            engraving = static_cast<int>(i);
    ASSERT_GE(engraving, 0);
    form.SelectProgram(engraving);
    Item(form.CheckListBoxInsulation, "Text")->setCheckState(Qt::Checked);
    form.TntSpeedButtonExportClick();
    ASSERT_TRUE(form.Imported());
    const DxfWrittenFiles& w = form.Written();
    EXPECT_EQ(std::filesystem::path(w.cut).filename(), "My Board Cut.GBR");
    EXPECT_TRUE(std::filesystem::exists(w.drill));
    ASSERT_EQ(w.programs.size(), 1u);
    EXPECT_EQ(std::filesystem::path(w.programs[0]).filename(), "My Board Engraving #1 (Top).PNC");
    EXPECT_DOUBLE_EQ(w.depths[0], 32.1);
    EXPECT_EQ(w.sides[0], 1);
    EXPECT_NE(w.folder.find("/~"), std::string::npos);
}

// "Export Gerbers" hands its folder to the browser and keeps the user's own
// folder for when the browser closes.
TEST_F(DxfDialogTest, ExportGerbersOffersItsFolderAndKeepsTheUsersOne) {
    std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", "/boards/mine");
    szGerberBrowserPathKept[0] = 0;
    fGerberBrowserPreset = false;
    TFormDXFImport form(nullptr, File("My Board.dxf", Board()));
    Item(form.CheckListBoxLayersCut, "Outline")->setCheckState(Qt::Checked);
    form.TntSpeedButtonExport2GerberClick();
    EXPECT_FALSE(form.Imported());
    EXPECT_TRUE(fGerberBrowserPreset);
    EXPECT_EQ(std::string(szGerberBrowserPath), form.Written().folder);
    EXPECT_EQ(std::string(szGerberBrowserPathKept), "/boards/mine");
    fGerberBrowserPreset = false;
    szGerberBrowserPath[0] = 0;
    szGerberBrowserPathKept[0] = 0;
}

// The "Add mill program" dialog counts as an open dialog while it is up,
// whether it adds a program or is cancelled.
TEST_F(DxfDialogTest, AddMillProgramCountsAsAnOpenDialog) {
    TFormDXFImport form(nullptr, File("board.dxf", Board()));
    const size_t programs = form.Programs().size();
    const int before = GetPopUpWindowCount();
    for (const bool add : {false, true}) {
        int inside = -1;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<TFormAddDXFMillProgram*>(w); d && d->isVisible()) {
                    inside = GetPopUpWindowCount();
                    d->ComboBoxZ->setEditText("0.2500");
                    (add ? d->TntSpeedButtonAdd : d->TntSpeedButtonCancel)->click();
                }
        });
        form.TntSpeedButtonAdd->click();
        EXPECT_EQ(inside, before + 1) << (add ? "add" : "cancel");
        EXPECT_EQ(GetPopUpWindowCount(), before) << (add ? "add" : "cancel");
    }
    EXPECT_EQ(form.Programs().size(), programs + 1);
}

TEST_F(DxfDialogTest, ThirtyThreeProgramsAreRefused) {
    TFormDXFImport form(nullptr, File("board.dxf", Board()));
    for (int i = 0; i < 17; ++i) {
        double depth = 0.1 + 0.01 * i;
        int side = 1;
        // Add through the sub-dialog's result path.
        QTimer::singleShot(0, [depth] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<TFormAddDXFMillProgram*>(w); d && d->isVisible()) {
                    d->ComboBoxZ->setEditText(QString::number(depth, 'f', 4));
                    d->Add();
                }
        });
        form.TntSpeedButtonAddClick();
        (void)side;
    }
    ASSERT_EQ(form.Programs().size(), 33u);
    EXPECT_TRUE(
        std::any_of(form.Programs().begin(), form.Programs().end(),
                    [](const DxfMillProgram& p) { return p.name == "Mill 0.2600 in (Top)"; }));
    for (size_t i = 0; i < form.Programs().size(); ++i) {
        form.SelectProgram(static_cast<int>(i));
        Item(form.CheckListBoxInsulation, "Text")->setCheckState(Qt::Checked);
    }
    form.TntSpeedButtonExportClick();
    EXPECT_FALSE(form.Imported());
    EXPECT_TRUE(form.Written().programs.empty());
}

TEST_F(DxfDialogTest, MicrometreDrawingDrillsLargeHoles) {
    // 10 mm holes in a drawing in microns: radius 5000 units, a key of 5e9
    // millionths, beyond 32 bits.
    const std::string text =
        Drawing({"H"}, Circle("H", 10000, 10000, 5000) + Line("H", 0, 0, 30000, 20000), "",
                G(9, "$INSUNITS") + Gi(70, 13));
    TFormDXFImport form(nullptr, File("um.dxf", text));
    form.TreeViewDrill->topLevelItem(0)->setCheckState(0, Qt::Checked);
    form.TntSpeedButtonExportClick();
    ASSERT_TRUE(form.Imported());
    const std::string drill = Slurp(form.Written().drill);
    EXPECT_NE(drill.find("T1C0.3937"), std::string::npos) << drill;
    EXPECT_NE(drill.find("X0.3937Y0.3937"), std::string::npos) << drill;
}

// From the File menu to the desk: an outline, three 1 mm holes and an
// engraving become one group, and the holes are drilled where the drawing
// has them, measured from the outline's corner as the machine sees both.
TEST_F(DxfDialogTest, FileMenuImportsTheDrawingAsOneGroup) {
    meridal::InstallImporters();
    auto& project = meridal::GetProjectCommandHooks();
    const auto savedChooser = project.chooser;
    const double r = 0.5 / 25.4;
    const std::pair<double, double> holes[] = {{0.25, 0.25}, {1.0, 0.5}, {1.75, 0.8}};
    std::string entities = LwPolyline("Outline", {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, true) +
                           Line("Text", 0.2, 0.6, 0.6, 0.6) + Line("Text", 0.4, 0.6, 0.4, 0.9);
    for (auto [x, y] : holes)
        entities += Circle("Holes", x, y, r);
    const std::string path = File("menu.dxf", Drawing({"Outline", "Holes", "Text"}, entities, "",
                                                      G(9, "$INSUNITS") + Gi(70, 1)));
    project.chooser = [&](const meridal::FileChooserRequest&, std::vector<std::string>& out) {
        out = {path};
        return true;
    };
    bool shown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<TFormDXFImport*>(w); f && f->isVisible()) {
                shown = true;
                Item(f->CheckListBoxLayersCut, "Outline")->setCheckState(Qt::Checked);
                f->TreeViewDrill->topLevelItem(0)->setCheckState(0, Qt::Checked);
                for (size_t i = 0; i < f->Programs().size(); ++i)
                    if (f->Programs()[i].name == "Engraving #1 (Top)")
                        f->SelectProgram(static_cast<int>(i));
                Item(f->CheckListBoxInsulation, "Text")->setCheckState(Qt::Checked);
                f->TntSpeedButtonExportClick();
            }
    });
    InstallCNCObjs();
    ImportDXF1Click();
    project.chooser = savedChooser;
    EXPECT_TRUE(shown);
    // The cut outline, the engraving and the drill file, placed together.
    ASSERT_EQ(cncObjs_Items, 3);
    CNCObjGroup* group = FindGroupFromObject(lpCNCObjs[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Items(), 3);
    const CNCObj* outline = nullptr;
    const CNCObj* drill = nullptr;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        if (lpCNCObjs[i]->ObjectType == 5)
            outline = lpCNCObjs[i];
        else if (lpCNCObjs[i]->Content && lpCNCObjs[i]->Content->Drill)
            drill = lpCNCObjs[i];
    }
    ASSERT_TRUE(outline && drill);
    ASSERT_TRUE(outline->Content->Vector1 && drill->Content->Vector1);
    // The outline's first point is the drawing's (0, 0).
    VECTOR_INFO first{};
    // The layer holds the records the reading made.
    ASSERT_NE(outline->Content->Vector1->ArrayVectorInfo, nullptr);
    ASSERT_TRUE(outline->Content->Vector1->ArrayVectorInfo->GetFromIndex(0, &first));
    const double dpi = outline->DIS.DPI;
    double cornerX = 0, cornerY = 0;
    meridal::DrillPointToMachine(*outline->Content->Vector1, false, first.X1 / dpi, first.Y1 / dpi,
                                 &cornerX, &cornerY);
    Tarray placed(sizeof(DRILL_INFO), 1, 16);
    ASSERT_EQ(drill->Content->Vector1->MixDrillData(false, &placed, false), 3);
    for (int32_t i = 0; i < placed.count; ++i) {
        DRILL_INFO h{};
        ASSERT_TRUE(placed.GetFromIndex(i, &h));
        EXPECT_NEAR(h.Diameter, 2 * r, 0.0001);
        bool found = false;
        for (auto [x, y] : holes)
            found = found || (std::abs(h.StartX - cornerX - x) <= 0.0005 &&
                              std::abs(h.StartY - cornerY - y) <= 0.0005);
        EXPECT_TRUE(found) << "hole at " << h.StartX - cornerX << ", " << h.StartY - cornerY;
    }
    UnInstallCNCObjs();
}

// Length of a joined contour in drawing units: its straight runs between
// points and arc ends, and each arc along its sweep.
double ContourLength(const DXF_ARRAY_ITEM& c) {
    double len = 0, x = 0, y = 0, firstX = 0, firstY = 0;
    bool started = false;
    auto to = [&](double nx, double ny) {
        if (started)
            len += std::hypot(nx - x, ny - y);
        else
            firstX = nx, firstY = ny, started = true;
        x = nx, y = ny;
    };
    for (const DxfElement& e : c.elements) {
        if (e.kind == kDxfVertex) {
            to(e.x, e.y);
        } else if (e.kind == kDxfArc) {
            double ex = 0, ey = 0;
            DxfArcEntry(e, ex, ey);
            to(ex, ey);
            len += e.radius * DxfArcSweep(e) * M_PI / 180;
            DxfArcExit(e, x, y);
        }
    }
    if (c.closed)
        len += std::hypot(firstX - x, firstY - y);
    return len;
}

// A real drawing's closed loop of lines and arcs, given as the cut layer,
// arrives on the desk as one mechanical placement whose outline is as long
// as the drawing's.
// Length of the strokes and arcs of a placement's Gerber records (dots).
double DrawnLength(const Tarray& records) {
    double len = 0;
    for (int32_t i = 0; i < records.count; ++i) {
        VECTOR_INFO v{};
        if (!records.GetFromIndex(i, &v))
            continue;
        if (v.PlotMode == Gerber::DrawList::PLOT_LINE)
            len += std::hypot(v.X2 - v.X1, v.Y2 - v.Y1);
        else if (v.PlotMode == Gerber::DrawList::PLOT_ARC)
            len += v.Radius * (v.Y2 - v.X2);
    }
    return len;
}

TEST_F(DxfDialogTest, RealClosedLoopImportsAsOneMechanicalPlacementOfItsLength) {
    std::unique_ptr<DXF_CClass> dxf;
    const auto file = std::filesystem::path(TEST_DATA_DIR).parent_path() /
                      "importers/dxf/6_closed_loop_with_arcs.dxf";
    ASSERT_TRUE(ReadDXF(file.c_str(), dxf));
    // The file claims metres; its figures are millimetres.
    dxf->insUnits = 4;
    dxf->insUnitsGiven = true;
    dxf->ProcessContours();
    ASSERT_EQ(dxf->Contours().size(), 1u);
    const double length = ContourLength(dxf->Contours()[0]) / 25.4;
    DxfRoleSelection roles;
    for (const DxfLayer& l : dxf->Layers())
        if (l.name == "0")
            roles.cut[l.id] = DxfRole{0, 0};
    DxfWrittenFiles written;
    std::string reason;
    ASSERT_TRUE(WriteDxfImportFiles(*dxf, roles, box_.Root(), "loop", false, written, reason))
        << reason;
    InstallCNCObjs();
    ASSERT_TRUE(
        ImportGerberDXF(written.cut.c_str(), "", "", "", nullptr, nullptr, nullptr, 0, nullptr));
    ASSERT_EQ(cncObjs_Items, 1);
    const CNCObj* o = lpCNCObjs[0];
    EXPECT_EQ(o->ObjectType, 5);
    EXPECT_EQ(FindGroupFromObject(const_cast<CNCObj*>(o)), nullptr);
    const CNCVector* layer = o->Content ? o->Content->Vector1 : nullptr;
    ASSERT_TRUE(layer && layer->ArrayVectorInfo);
    const double drawn = DrawnLength(*layer->ArrayVectorInfo) / o->DIS.DPI;
    EXPECT_NEAR(drawn, length, length * 0.001);
    EXPECT_GT(length, 20.0); // the loop is some 26 inches round
    UnInstallCNCObjs();
}

// The role colours are read from "DXFColorMap" when the settings are read
// and written back when they are written; the info colour is not stored.
TEST_F(DxfDialogTest, RoleColoursComeFromTheSettingsFileAndGoBackToIt) {
    int32_t* const colours[] = {&cllayers_visible,   &cllayers_cut,     &cllayers_info,
                                &cllayers_drill,     &cllayers_frezenk, &cllayers_frezenk2,
                                &cllayers_insulation};
    int32_t saved[7];
    for (int i = 0; i < 7; ++i)
        saved[i] = *colours[i];
    meridal::ResetSettingsRows();
    meridal::InstallImporters();
    FilesSandbox::Write(GetFileNameINI(), "[DXFColorMap]\ncut=4660\nmill=22136\ninfo=1\n");
    ReadINI();
    EXPECT_EQ(cllayers_cut, 0x1234);
    EXPECT_EQ(cllayers_insulation, 0x5678);
    EXPECT_EQ(cllayers_drill, 0x00FFFF); // no key: the current value stays
    EXPECT_EQ(cllayers_info, 0x800080);
    cllayers_frezenk2 = 0x0A0B0C;
    WriteINI();
    EXPECT_EQ(GetInt_INI("DXFColorMap", "countersinkbot", -1), 0x0A0B0C);
    EXPECT_EQ(GetInt_INI("DXFColorMap", "cut", -1), 0x1234);
    EXPECT_EQ(GetInt_INI("DXFColorMap", "layers", -1), 0xC0C0C0);
    meridal::GetSettingsHooks() = {};
    meridal::ResetSettingsRows();
    for (int i = 0; i < 7; ++i)
        *colours[i] = saved[i];
}

} // namespace
