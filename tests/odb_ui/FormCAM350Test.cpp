// The CAM350 import dialog offscreen: default roles, role clicks by column,
// the drill entry's side, mirroring, the size warning, a failed import, the
// hand-over of files that stay in the import folder, and the File menu's
// command putting the board on the desk, its messages naming the user's file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/AskBox.h"
#include "foundation/Settings.h"
#include "odb/ui/FormCAM350.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation_ui/UiApp.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(TEST_DATA_ROOT) / "odb" / "cam350";

class FormCAM350Test : public ::testing::Test {
protected:
    void SetUp() override { meridal::test::UiApp(); }
    std::unique_ptr<TFormCAM350> Open(const fs::path& file) {
        auto form = std::make_unique<TFormCAM350>(nullptr, file.string(), box_.Root());
        form->show();
        return form;
    }
    std::string Export(const std::string& name, const std::string& text) {
        const std::string path = box_.Root() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A press in the given column of the selected row.
    static void Press(TFormCAM350& f, int row, int column) {
        f.ListBoxLayers->setCurrentRow(row);
        const QRect r = f.ListBoxLayers->visualItemRect(f.ListBoxLayers->item(row));
        const QPoint at(f.columnEdges[static_cast<size_t>(column)] + 1, r.center().y());
        QMouseEvent press(QEvent::MouseButtonPress, at, f.ListBoxLayers->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.ListBoxLayers->viewport(), &press);
    }
    meridal::test::FilesSandbox box_;
};

std::string Single(const std::string& layers, const std::string& graphic) {
    return "*SETTINGS\nUNIT 1\n*END_SETTINGS\n*LAYERSWID4\n" + layers + "*END_LAYERS\n*APERTURES2\n10 Round d:635000\n"
           "*END_APERTURES\n*GRAPHIC\n" + graphic + "*END_GRAPHIC\n";
}

TEST_F(FormCAM350Test, DefaultRolesFollowTheLayerCount) {
    auto two = Open(kData / "board.cam");
    EXPECT_EQ(two->SlotValue(TFormCAM350::kTop), "TOP");
    EXPECT_EQ(two->SlotValue(TFormCAM350::kBottom), "BOTTOM");
    EXPECT_TRUE(two->SlotValue(TFormCAM350::kMech).empty());
    EXPECT_TRUE(two->TntSpeedButtonExport->isEnabled());
    EXPECT_EQ(two->TntLabelFileName->text(), "Layer: TOP");
    EXPECT_TRUE(two->LabelInfo->text().endsWith("\"")) << two->LabelInfo->text().toStdString();

    auto one = Open(Export("one.cam", Single("1 ONLY\n", "LAYER 0\nAPERID 0\nLINE 2 0 0 1270000 0\n")));
    EXPECT_EQ(one->SlotValue(TFormCAM350::kTop), "ONLY");
    EXPECT_TRUE(one->SlotValue(TFormCAM350::kBottom).empty());
    EXPECT_EQ(one->EntryCount(), 1); // no drill sections, no drill entry
}

TEST_F(FormCAM350Test, RoleClicksToggleAndMoveLayers) {
    auto f = Open(kData / "board.cam");
    // "Bottom" on TOP moves it: top becomes empty, BOTTOM loses its role.
    Press(*f, 0, 1);
    EXPECT_TRUE(f->SlotValue(TFormCAM350::kTop).empty());
    EXPECT_EQ(f->SlotValue(TFormCAM350::kBottom), "TOP");
    EXPECT_TRUE(f->TntSpeedButtonExport->isEnabled());
    // A second "Bottom" clears it; no role left disables Import.
    Press(*f, 0, 1);
    EXPECT_TRUE(f->SlotValue(TFormCAM350::kBottom).empty());
    EXPECT_FALSE(f->TntSpeedButtonExport->isEnabled());
    // Stencil columns and the name column.
    Press(*f, 1, 3);
    EXPECT_EQ(f->SlotValue(TFormCAM350::kTopStencil), "BOTTOM");
    EXPECT_TRUE(f->TntSpeedButtonExport->isEnabled());
    Press(*f, 1, 5);
    EXPECT_EQ(f->SlotValue(TFormCAM350::kTopStencil), "BOTTOM");
    // Pressing Import with no role and the drill hidden keeps the dialog open.
    Press(*f, 1, 3);
    f->SetStatus(2, 0);
    ASSERT_FALSE(f->DrillVisible());
    f->TntSpeedButtonExportClick();
    EXPECT_FALSE(f->Accepted());
}

// Escape closes the dialog as its close button does: the bounds are kept too.
TEST_F(FormCAM350Test, EscapeKeepsTheWindowBounds) {
    auto f = Open(kData / "board.cam");
    f->resize(f->minimumSizeHint().width() + 123, f->minimumSizeHint().height() + 77);
    const QSize size = f->size();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(f.get(), &esc);
    ASSERT_FALSE(f->isVisible());
    EXPECT_FALSE(f->Accepted());
    int32_t left = 0, top = 0, width = 0, height = 0;
    GetFormBounds("CAM350Import", &left, &top, &width, &height, 0, 0);
    EXPECT_EQ(width, size.width());
    EXPECT_EQ(height, size.height());
}

TEST_F(FormCAM350Test, DrillEntrySideAndHandOver) {
    auto f = Open(kData / "board.cam");
    ASSERT_EQ(f->EntryCount(), 3);
    const int drill = 2;
    EXPECT_EQ(f->EntryFile(drill), "Drill.drl");
    EXPECT_TRUE(f->DrillVisible());
    f->SetStatus(drill, 1);
    EXPECT_EQ(f->DrillSide(), 1);
    EXPECT_TRUE(f->DrillVisible());
    f->SetStatus(drill, 0); // "Top" on a bottom drill switches the side
    EXPECT_EQ(f->DrillSide(), 0);
    EXPECT_TRUE(f->DrillVisible());
    f->SetStatus(drill, 0); // and a second click hides it
    EXPECT_FALSE(f->DrillVisible());
    f->SetStatus(drill, 2); // no mechanical role for the drill
    EXPECT_FALSE(f->DrillVisible());

    f->TntSpeedButtonExportClick();
    ASSERT_TRUE(f->Accepted());
    meridal::ImportLayerFiles out;
    f->Result(out);
    EXPECT_TRUE(out.drill.empty()); // hidden at Import: not handed over
    EXPECT_EQ(out.top, f->Import().Folder() + "/TOP");
    EXPECT_EQ(out.bottom, f->Import().Folder() + "/BOTTOM");

    auto g = Open(kData / "board.cam");
    g->SetStatus(2, 1);
    g->TntSpeedButtonExportClick();
    g->Result(out);
    EXPECT_EQ(out.drill, g->Import().Folder() + "/Drill.drl");
    EXPECT_TRUE(out.drillOption);
    EXPECT_EQ(out.drillLayer, 1);
}

TEST_F(FormCAM350Test, MirrorBitsAndOversizeWarning) {
    auto f = Open(kData / "board.cam");
    EXPECT_FALSE(f->LabelBordSize->text().endsWith("!")) << f->LabelBordSize->text().toStdString();
    f->TntCheckBoxInvertedY->click(); // "Mirror X"
    EXPECT_EQ(f->Mirror(), 2);
    f->TntCheckBoxInvertedX->click(); // "Mirror Y"
    EXPECT_EQ(f->Mirror(), 3);
    f->TntCheckBoxInvertedY->click();
    EXPECT_EQ(f->Mirror(), 1);

    // A 60-inch line cannot lie on any desk (a longer one than 2 m is no
    // board's: the import refuses it).
    auto big =
        Open(Export("big.cam", Single("1 TOP\n", "LAYER 0\nAPERID 0\nLINE 2 0 0 762000000 0\n")));
    EXPECT_TRUE(big->LabelBordSize->text().endsWith("\" !")) << big->LabelBordSize->text().toStdString();
}

// A layer that had its preview while it held no role is mirrored with the
// rest: given a role after mirroring, it lies where the mirrored board does.
TEST_F(FormCAM350Test, MirroringReachesLayersWithoutARole) {
    // The same line on both layers: mirrored alike, they still overlap.
    auto f = Open(Export("two.cam", Single("1 TOP\n2 BOTTOM\n",
                                           "LAYER 0\nAPERID 0\nLINE 2 0 0 1270000 0\n"
                                           "LAYER 1\nAPERID 0\nLINE 2 0 0 1270000 0\n")));
    const QString unmirrored = f->LabelBordSize->text();
    Press(*f, 0, 0); // TOP gives up its role; its preview stays
    ASSERT_TRUE(f->SlotValue(TFormCAM350::kTop).empty());
    f->TntCheckBoxInvertedX->click(); // "Mirror Y"
    ASSERT_EQ(f->Mirror(), 1);
    Press(*f, 0, 0);
    ASSERT_EQ(f->SlotValue(TFormCAM350::kTop), "TOP");
    EXPECT_EQ(f->LabelBordSize->text().toStdString(), unmirrored.toStdString())
        << "TOP and BOTTOM overlap";
}

TEST_F(FormCAM350Test, FailedImportEmptiesTheListAndSaysWhy) {
    auto f = Open(kData / "custom-no-count.cam");
    EXPECT_EQ(f->EntryCount(), 0);
    EXPECT_EQ(f->ListBoxLayers->count(), 0);
    EXPECT_FALSE(f->TntSpeedButtonExport->isEnabled());
    EXPECT_TRUE(f->LabelInfo->text().contains("custom-no-count.cam line 11:")) << f->LabelInfo->text().toStdString();
}

// The export: a round aperture of 10^20 units is refused with its
// line; an exponent is read as the format reads it and the user is told.
TEST_F(FormCAM350Test, TheReadersMessagesReachTheDialog) {
    auto refused = Open(kData / "bad" / "aperture-1e20.cam");
    EXPECT_EQ(refused->EntryCount(), 0);
    EXPECT_FALSE(refused->TntSpeedButtonExport->isEnabled());
    EXPECT_TRUE(
        refused->LabelInfo->text().startsWith("aperture-1e20.cam line 9: aperture 10 d:1e+20 "
                                              "(7874015748031.496 in) is larger than 10 in"))
        << refused->LabelInfo->text().toStdString();

    std::vector<std::string> asked;
    meridal::SetAskFunction([&asked](const char*, const char* text, uint32_t) {
        asked.push_back(text);
        return meridal::kAnswerOk;
    });
    auto warned = Open(kData / "bad" / "aperture-exponent.cam");
    meridal::SetAskFunction(nullptr);
    EXPECT_EQ(warned->EntryCount(), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "aperture-exponent.cam:\nline 9: a number written with an exponent is read "
                        "up to its 'e' (1e5 as 1)");
}

TEST_F(FormCAM350Test, UnsafeLayerNamesStayInsideTheFolder) {
    auto f = Open(kData / "names.cam");
    ASSERT_GE(f->EntryCount(), 5);
    EXPECT_EQ(f->ListBoxLayers->item(0)->text(), "../x");
    EXPECT_EQ(f->SlotValue(TFormCAM350::kTop), ".._x");
    f->SetStatus(3, 2); // the second TOP as mechanical
    f->TntSpeedButtonExportClick();
    meridal::ImportLayerFiles out;
    f->Result(out);
    const std::string folder = f->Import().Folder() + "/";
    for (const std::string* p : {&out.top, &out.bottom, &out.mech1}) {
        ASSERT_EQ(p->rfind(folder, 0), 0u) << *p;
        EXPECT_EQ(p->find('/', folder.size()), std::string::npos) << *p;
        EXPECT_TRUE(fs::is_regular_file(*p)) << *p;
    }
    EXPECT_EQ(out.bottom, folder + "Drill.drl-2");
    EXPECT_EQ(out.mech1, folder + "TOP-2");
}

TEST_F(FormCAM350Test, FileMenuCommandPutsTheBoardOnTheDesk) {
    meridal::InstallCam350Dialog();
    auto& project = meridal::GetProjectCommandHooks();
    const auto savedChooser = project.chooser;
    const std::string file = (kData / "board.cam").string();
    project.chooser = [&](const meridal::FileChooserRequest&, std::vector<std::string>& out) {
        out = {file};
        return true;
    };
    InstallCNCObjs();
    bool shown = false;
    QTimer::singleShot(0, [&] {
        if (TFormCAM350* f = GetFormCAM350()) {
            shown = f->EntryCount() == 3;
            f->TntSpeedButtonExport->click();
        }
    });
    ImportCAM3501Click();
    project.chooser = savedChooser;
    EXPECT_TRUE(shown);
    EXPECT_EQ(GetFormCAM350(), nullptr);
    // Top, bottom and the drill file.
    EXPECT_EQ(cncObjs_Items, 3);
    UnInstallCNCObjs();
}

// What the loader told the user during one import from the File menu.
std::vector<std::string>& LoaderMessages() {
    static std::vector<std::string> messages;
    return messages;
}

// File > Import CAM350 with path chosen and the dialog's Import pressed at
// once: the placements made (the desk is emptied afterwards).
int ImportFromTheFileMenu(const std::string& path) {
    meridal::InstallCam350Dialog();
    auto& project = meridal::GetProjectCommandHooks();
    auto& loader = meridal::ObjectLoaderHooks();
    const auto savedChooser = project.chooser;
    const auto savedBox = loader.MessageBox;
    project.chooser = [&](const meridal::FileChooserRequest&, std::vector<std::string>& out) {
        out = {path};
        return true;
    };
    LoaderMessages().clear();
    loader.MessageBox = [](const char* text, const char* caption, uint32_t) {
        LoaderMessages().push_back(std::string(caption) + "|" + text);
        return 1; // OK
    };
    InstallCNCObjs();
    QTimer::singleShot(0, [] {
        if (TFormCAM350* f = GetFormCAM350())
            f->TntSpeedButtonExport->click();
    });
    ImportCAM3501Click();
    const int made = cncObjs_Items;
    UnInstallCNCObjs();
    project.chooser = savedChooser;
    loader.MessageBox = savedBox;
    return made;
}

// The layer files are the program's own: a well-formed export imports
// without a word, and what is said about one of its converted files names
// the user's file, never the temporary folder.
TEST_F(FormCAM350Test, ImportMessagesNameTheUsersFile) {
    EXPECT_EQ(ImportFromTheFileMenu((kData / "board.cam").string()), 3);
    EXPECT_EQ(LoaderMessages(), std::vector<std::string>{});

    // A layer that selects an aperture and draws nothing: it is left out,
    // and said so.
    const std::string file = Export(
        "empty-bottom.cam", Single("1 TOP\n2 BOTTOM\n", "LAYER 0\nAPERID 0\nLINE 2 0 0 2540000 0\n"
                                                        "LAYER 1\nAPERID 0\n"));
    EXPECT_EQ(ImportFromTheFileMenu(file), 1);
    ASSERT_EQ(LoaderMessages().size(), 1u);
    const std::string& said = LoaderMessages()[0];
    EXPECT_NE(said.find("|" + file + " (layer BOTTOM, converted)\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("~cam350"), std::string::npos) << said;
}

} // namespace
