// The DXF import dialog and its mill program dialog offscreen: the layer
// lists, the hole trees and their exclusions, units and size against the
// desk, the programs and their keys, and the File menu's command importing
// the files the dialog wrote.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/ColorMap.h"
#include "importers/ui/FormAddDXFMillProgram.h"
#include "importers/ui/FormDXFImport.h"
#include "importers/ui/ImportersInstall.h"
#include "mainwindow/settings/SettingsGlobals.h"
#include "project/CNCObj.h"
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

TEST_F(DxfDialogTest, UnitsAndSizeAgainstTheDesk) {
    struct Case {
        const char* what;
        std::string header;
        double w, h; // drawing size in inches when scaled
        bool enabled;
    } cases[] = {
        {"30 x 3 fits rotated", G(9, "$INSUNITS") + Gi(70, 1), 30, 3, true},
        {"30 x 30 does not", G(9, "$INSUNITS") + Gi(70, 1), 30, 30, false},
        {"no unit: nothing chosen", "", 1, 1, false},
    };
    for (const Case& c : cases) {
        TFormDXFImport form(nullptr,
                            File("size.dxf", Drawing({"A"}, Line("A", 0, 0, c.w, c.h), "", c.header)));
        form.maxWidth = 28;
        form.maxHeight = 32;
        if (form.ComboBoxDxfUnits->currentIndex() >= 0)
            form.SetUnitsCode(1);
        EXPECT_EQ(form.TntSpeedButtonExport->isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(form.TntSpeedButtonExport2Gerber->isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(form.TntLabelSizeError->styleSheet().contains("red"), !c.enabled) << c.what;
    }
    TFormDXFImport metric(nullptr, File("mm.dxf", Board(G(9, "$MEASUREMENT") + Gi(70, 1))));
    EXPECT_EQ(metric.ComboBoxDxfUnits->currentText().toStdString(), "Millimeters");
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
        {0, "0.0500\"", 1, true, 0.05},  {0, "1.5", 1, false, 0},
        {0, "Engraving", 2, true, 32},   {1, "Engraving", 1, true, 32},
        {1, "0.5080 mm", 1, false, 0.02}, {1, "25.4", 1, true, 1},
        {1, "26", 1, false, 0},          {0, "0.01", 1, false, 0.01},
        {0, "0.01", 2, true, 0.01},
    };
    for (const Case& c : cases) {
        ModeUnits = c.units;
        const std::vector<DxfMillProgram> list = form.Programs();
        TFormAddDXFMillProgram dlg(nullptr, 0.01, 1, &list);
        dlg.ComboBoxMillLayer->setCurrentIndex(c.side == 1 ? 0 : 1);
        dlg.ComboBoxZ->setEditText(c.text);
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
    EXPECT_TRUE(std::any_of(form.Programs().begin(), form.Programs().end(),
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
    const std::string text = Drawing({"H"}, Circle("H", 10000, 10000, 5000) +
                                                Line("H", 0, 0, 30000, 20000),
                                     "", G(9, "$INSUNITS") + Gi(70, 13));
    TFormDXFImport form(nullptr, File("um.dxf", text));
    form.TreeViewDrill->topLevelItem(0)->setCheckState(0, Qt::Checked);
    form.TntSpeedButtonExportClick();
    ASSERT_TRUE(form.Imported());
    const std::string drill = Slurp(form.Written().drill);
    EXPECT_NE(drill.find("T1C0.3937"), std::string::npos) << drill;
    EXPECT_NE(drill.find("X0.3937Y0.3937"), std::string::npos) << drill;
}

TEST_F(DxfDialogTest, FileMenuImportsTheDrawingAsOneGroup) {
    meridal::InstallImporters();
    auto& project = meridal::GetProjectCommandHooks();
    const auto savedChooser = project.chooser;
    const std::string path = File("menu.dxf", Board());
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
                f->TreeViewDrill->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
                f->TntSpeedButtonExportClick();
            }
    });
    InstallCNCObjs();
    const int32_t before = cncObjs_Items;
    ImportDXF1Click();
    project.chooser = savedChooser;
    EXPECT_TRUE(shown);
    // The cut outline and the drill file, placed together.
    EXPECT_EQ(cncObjs_Items, before + 2);
    UnInstallCNCObjs();
}

} // namespace
