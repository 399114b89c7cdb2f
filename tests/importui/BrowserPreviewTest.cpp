// What the import browser shows of an assignment: the layer rows, the board
// size that allows "Import", the overlaid preview's list and the picture the
// probe renders of it.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "importui/BoardSize.h"
#include "importui/DeskSize.h"
#include "importui/GerberBrowser.h"
#include "importui/PreviewOverlay.h"
#include "desk/DeskExtents.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "odb/PickAndPlace.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/importui/ImportUiTestUtil.h"
#include "tooltables/ToolDepth.h"

namespace browser_preview_test {

namespace fs = std::filesystem;
using meridal::GerberBrowserModel;

const std::string kData = std::string(TEST_DATA_DIR);

// A Gerber outline of w x h inches at (x, y), drawn with a 0.01 inch line.
std::string Outline(double x, double y, double w, double h) {
    auto c = [](double v) { return std::to_string(static_cast<long>(v * 10000 + 0.5)); };
    return "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\nX" + c(x) + "Y" + c(y) + "D02*\nX" +
           c(x + w) + "Y" + c(y) + "D01*\nX" + c(x + w) + "Y" + c(y + h) + "D01*\nX" + c(x) +
           "Y" + c(y + h) + "D01*\nX" + c(x) + "Y" + c(y) + "D01*\nM02*\n";
}

// Two 0.2 inch holes at (0, 0) and (w, h): w x h inches once a 0.1 inch
// border is taken off each side.
std::string TwoHoles(double w, double h) {
    return "M48\nINCH,TZ\nT1C0.200\n%\nG90\nG05\nT1\nX0.0Y0.0\nX" + std::to_string(w) + "Y" +
           std::to_string(h) + "\nM30\n";
}

// A folder of its own, the desk and units of a known machine, and the
// Excellon dialog replaced by the reader's own reading.
class BrowserPreview : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::test::EnsureGuiApp();
        meridal::InstallPickAndPlaceHooks();
        folder = box.Root() + "/board";
        fs::create_directories(folder);
        desk = std::make_unique<meridal::test::BrowserDeskGuard>();
    }
    void TearDown() override { desk.reset(); }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    }
    // Clicks the file in the folder list; its layer-list index.
    int Click(GerberBrowserModel& m, const std::string& name) {
        const int row = m.Folder().RowOf(name);
        EXPECT_GE(row, 0) << name;
        m.FileClick(row, false);
        return m.FindFileInListBoxNames(m.Folder().Folder() + "/" + name);
    }
    int Slot(GerberBrowserModel& m, const std::string& name) {
        return m.SlotOf(m.Folder().Folder() + "/" + name);
    }

    meridal::test::FilesSandbox box;
    std::string folder;
    std::unique_ptr<meridal::test::BrowserDeskGuard> desk;
};

std::vector<bool> Ticks(const meridal::LayerRow& row) {
    std::vector<bool> t;
    for (const auto& b : row.boxes)
        t.push_back(b.ticked);
    return t;
}

TEST_F(BrowserPreview, RowsShowTheRoleBoxesOfEachKind) {
    Write("a.gbr", Outline(0, 0, 1, 1));
    Write("b.gbr", Outline(0, 0, 2, 1));
    Write("c.gbr", Outline(0, 0, 1, 2));
    Write("missing.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\nX0Y0D02*\n"
                         "X10000Y0D01*\nD11*\nX5000Y5000D03*\nM02*\n");
    Write("holes.drl", TwoHoles(1, 1));
    GerberBrowserModel m;
    m.ListFolder(folder);

    // A file clicked without a role gives way to the next one clicked.
    m.SetStatus(Click(m, "a.gbr"), meridal::kRoleTop);
    const int b = Click(m, "b.gbr");
    m.SetStatus(b, meridal::kRoleMechanical);
    const int c = Click(m, "c.gbr");
    m.SetStatus(c, meridal::kRoleMechanical);
    // Two mechanical files are numbered in list order.
    meridal::LayerRow row = m.RowOf(b);
    ASSERT_EQ(row.boxes.size(), 5u);
    EXPECT_EQ(row.boxes[2].text, "Mech1");
    EXPECT_EQ(m.RowOf(c).boxes[2].text, "Mech2");
    EXPECT_EQ(Ticks(row), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(row.roleIcon, 5);
    EXPECT_EQ(row.kindIcon, 6);
    EXPECT_EQ(row.name, "b.gbr");
    // Taking the first away leaves the second alone and unnumbered.
    m.SetStatus(b, meridal::kRoleMechanical);
    const int c2 = m.FindFileInListBoxNames(folder + "/c.gbr");
    EXPECT_EQ(m.RowOf(c2).boxes[2].text, "Mech");

    row = m.RowOf(m.FindFileInListBoxNames(folder + "/a.gbr"));
    EXPECT_EQ(Ticks(row), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_EQ(row.roleIcon, 0);
    EXPECT_EQ(row.boxes[3].mark, 0);
    EXPECT_EQ(row.boxes[4].mark, 1);
    EXPECT_FALSE(row.warning);

    // A Gerber that uses D11 without defining it carries the warning.
    const int w = Click(m, "missing.gbr");
    ASSERT_GE(w, 0);
    row = m.RowOf(w);
    EXPECT_TRUE(row.warning);
    EXPECT_EQ(row.roleIcon, -1) << "a Gerber without role has no role icon";

    // A drill row: Top and Bottom follow the drill side; the mechanical and
    // stencil places stay empty.
    const int d = Click(m, "holes.drl");
    m.SetStatus(d, meridal::kRoleBottom);
    row = m.RowOf(m.FindFileInListBoxNames(folder + "/holes.drl"));
    ASSERT_EQ(row.boxes.size(), 5u);
    EXPECT_EQ(Ticks(row), (std::vector<bool>{false, true, false, false, false}));
    EXPECT_EQ((std::vector<bool>{row.boxes[2].shown, row.boxes[3].shown, row.boxes[4].shown}),
              (std::vector<bool>{false, false, false}));
    EXPECT_EQ(row.kindIcon, 7);
    EXPECT_EQ(row.roleIcon, 3);

    // An info file shows only its slot; the click on it takes it away.
    const int i = m.FindFileInListBoxNames(folder + "/c.gbr");
    m.SetStatus(i, meridal::kCodeInfoFirst + 5); // Top Overlay
    row = m.RowOf(m.FindFileInListBoxNames(folder + "/c.gbr"));
    ASSERT_EQ(row.boxes.size(), 1u);
    EXPECT_TRUE(row.boxes[0].ticked);
    EXPECT_EQ(row.boxes[0].text, "Top Overlay");
    EXPECT_EQ(row.infoSlot, 5);
    EXPECT_EQ(row.roleIcon, 14);
    EXPECT_EQ(meridal::RoleCodeForClick(0, row.infoSlot), meridal::kCodeInfoFirst + 5);
}

TEST_F(BrowserPreview, PlacementRowHasOneBox) {
    GerberBrowserModel m;
    m.ListFolder(kData + "/protel-pnp");
    const int p = Click(m, "Pick_Place_for_SE_SG_IF_V2.csv");
    ASSERT_GE(p, 0);
    meridal::LayerRow row = m.RowOf(p);
    ASSERT_EQ(row.boxes.size(), 1u);
    EXPECT_EQ(row.boxes[0].text, " P&P");
    EXPECT_FALSE(row.boxes[0].ticked);
    m.SetStatus(p, meridal::kRolePlacementList);
    row = m.RowOf(m.FindFileInListBoxNames(kData + "/protel-pnp/Pick_Place_for_SE_SG_IF_V2.csv"));
    EXPECT_TRUE(row.boxes[0].ticked);
    EXPECT_EQ(row.roleIcon, 20);
    // A placement list alone makes no board.
    EXPECT_FALSE(m.AnyBoardRole());
    EXPECT_FALSE(m.ImportEnabled());
}

// The board-size rule on the assignment: a board 1.0 x 0.5 inch.
TEST_F(BrowserPreview, BoardSizeDecidesImport) {
    Write("board.drl", TwoHoles(1.0, 0.5));
    struct Case {
        const char* name;
        double deskW, deskH2;
        bool enabled;
        const char* label;
    };
    const Case cases[] = {
        {"fits", 2.0, 2.0, true, "1.000\" x 0.500\""},
        {"0.2 in too wide, fits turned", 0.8, 1.2, true, "1.000\" x 0.500\""},
        {"too wide, too short turned", 0.8, 0.9, false, "1.000\" x 0.500\" "},
        {"too small both ways", 0.4, 0.4, false, "1.000\" x 0.500\" "},
    };
    GerberBrowserModel m;
    m.ListFolder(folder);
    m.SetStatus(Click(m, "board.drl"), meridal::kRoleTop);
    for (const Case& c : cases) {
        DeskWidth_in = c.deskW;
        DeskHeight_in = c.deskH2 + Get_SoftLimit_Y();
        const meridal::BoardSizeResult r = m.BoardSize();
        EXPECT_EQ(r.importEnabled, c.enabled) << c.name;
        EXPECT_EQ(m.ImportEnabled(), c.enabled) << c.name;
        EXPECT_EQ(r.label, c.label) << c.name;
        EXPECT_EQ(r.color, c.enabled ? meridal::LabelColor::Navy : meridal::LabelColor::Red)
            << c.name;
    }
    // In millimetres the board label has three decimals and the preview's
    // label two.
    DeskWidth_in = DeskHeight_in = 20;
    ModeUnits = 1;
    EXPECT_EQ(m.BoardSize().label, "25.400 x 12.700 mm");
    EXPECT_EQ(meridal::PreviewSizeText(*m.View(Slot(m, "board.drl")), GerberExtraBoarder, true),
              "25.40 x 12.70 mm");
}

TEST_F(BrowserPreview, InfoFilesAloneAreShownButNotImported) {
    Write("silk.gbr", Outline(0, 0, 3, 2));
    Write("cut.gbr", Outline(0, 0, 4, 3));
    Write("top.gbr", Outline(1, 1, 1, 1));
    GerberBrowserModel m;
    m.ListFolder(folder);
    m.SetStatus(Click(m, "silk.gbr"), meridal::kCodeInfoFirst + 5);
    EXPECT_FALSE(m.AnyBoardRole());
    const meridal::BoardSizeResult r = m.BoardSize();
    EXPECT_FALSE(r.importEnabled);
    EXPECT_TRUE(r.label.empty());
    EXPECT_EQ(r.color, meridal::LabelColor::Navy);
    ASSERT_EQ(m.OverlayList().size(), 1u) << "the overlay still shows the info file";
    EXPECT_EQ(m.OverlayList()[0].colorIndex, 5 + 9);
    DRAW_DIMENSIONS d;
    EXPECT_FALSE(m.get_dimensions(d, false)) << "info layers are not part of the board";

    // The board's extents come from the board files only: a small top layer
    // beside a larger info layer measures as itself.
    m.SetStatus(Click(m, "top.gbr"), meridal::kRoleTop);
    ASSERT_TRUE(m.get_dimensions(d, false));
    const TGerberView* top = m.View(Slot(m, "top.gbr"));
    EXPECT_DOUBLE_EQ(d.maxX - d.minX, top->maxX - top->minX);
    EXPECT_TRUE(m.ImportEnabled());

    // A V-Cut slot is a board role.
    GerberBrowserModel v;
    v.ListFolder(folder);
    v.SetStatus(Click(v, "cut.gbr"), meridal::kCodeInfoFirst + 9);
    EXPECT_TRUE(v.AnyBoardRole());
    EXPECT_TRUE(v.ImportEnabled());
}

// Bottom, Top, mechanicals, stencils, info slots, drills, PnP - and no more
// than the preview window's 32 files.
TEST_F(BrowserPreview, OverlayOrderAndItsCap) {
    const std::string pnpFile = folder + "/pnp.csv";
    fs::copy_file(kData + "/protel-pnp/Pick_Place_for_SE_SG_IF_V2.csv", pnpFile);
    std::vector<std::string> gerbers, drills;
    for (int i = 0; i < 24; ++i) {
        gerbers.push_back("g" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".gbr");
        Write(gerbers.back(), Outline(i * 0.1, 0, 1, 1));
    }
    for (int i = 0; i < 8; ++i) {
        drills.push_back("d" + std::to_string(i) + ".drl");
        Write(drills.back(), TwoHoles(1 + i * 0.1, 1));
    }
    GerberBrowserModel m;
    m.ListFolder(folder);
    std::vector<int> codes = {meridal::kRoleBottom, meridal::kRoleTop};
    for (int k = 0; k < 8; ++k)
        codes.push_back(meridal::kRoleMechanical);
    codes.push_back(meridal::kRoleStencilTop);
    codes.push_back(meridal::kRoleStencilBottom);
    for (int n = 0; n < 13; ++n)
        if (n != 11) // slot 11 has no menu item
            codes.push_back(n == 12 ? meridal::kCodeInfo12 : meridal::kCodeInfoFirst + n);
    ASSERT_EQ(codes.size(), gerbers.size());
    std::vector<int> expected; // slots in overlay order
    for (size_t i = 0; i < gerbers.size(); ++i) {
        m.SetStatus(Click(m, gerbers[i]), codes[i]);
        expected.push_back(Slot(m, gerbers[i]));
    }
    for (const std::string& d : drills) {
        m.SetStatus(Click(m, d), meridal::kRoleTop);
        expected.push_back(Slot(m, d));
    }
    m.SetStatus(Click(m, "pnp.csv"), meridal::kRolePlacementList);
    ASSERT_GE(Slot(m, "pnp.csv"), 0);
    ASSERT_EQ(m.Roles().drillCount, 8);
    ASSERT_EQ(m.Roles().mechCount, 8);

    std::vector<int> order, colours;
    for (const meridal::OverlayEntry& e : m.OverlayList()) {
        order.push_back(e.slot);
        colours.push_back(e.colorIndex);
    }
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(order, expected) << "the 33rd file, the placement list, is left out";
    std::vector<int> wantColours = {1, 0, 2, 2, 2, 2, 2, 2, 2, 2, 4, 5};
    for (int n = 0; n < 13; ++n)
        if (n != 11)
            wantColours.push_back(n + 9);
    for (const std::string& d : drills)
        wantColours.push_back(m.View(Slot(m, d))->colorIndex);
    EXPECT_EQ(colours, wantColours);

    // With one mechanical file less, the placement list comes last.
    m.SetStatus(m.FindFileInListBoxNames(folder + "/" + gerbers[2]), meridal::kRoleMechanical);
    const auto list = m.OverlayList();
    ASSERT_EQ(list.size(), 32u);
    EXPECT_EQ(list.back().slot, Slot(m, "pnp.csv"));
    EXPECT_EQ(list.back().colorIndex, 0);
}

// The fitted overlay: the top layer's colour where only it lies, the
// drill drawn over it, the rest desk.
TEST_F(BrowserPreview, FittedOverlayDrawsEveryListedFile) {
    GerberBrowserModel m;
    m.ListFolder(kData + "/board");
    m.SetStatus(Click(m, "board-F_Cu.gbr"), meridal::kRoleTop);
    m.SetStatus(Click(m, "board-Edge_Cuts.gbr"), meridal::kRoleMechanical);
    std::vector<meridal::OverlayItem> list;
    for (const meridal::OverlayEntry& e : m.OverlayList())
        list.push_back({m.View(e.slot), e.colorIndex});
    ASSERT_EQ(list.size(), 2u);
    const DRAW_INFO_STRUCT before = ::DIS;
    QImage image(400, 300, QImage::Format_RGB32);
    ASSERT_TRUE(meridal::RenderOverlayFitted(image, list));
    EXPECT_EQ(std::memcmp(&before, &::DIS, sizeof before), 0) << "DIS restored";
    const int top = meridal::test::CountPixels(image, meridal::test::Rgb(meridal::PreviewLayerColor(0)));
    const int mech = meridal::test::CountPixels(image, meridal::test::Rgb(meridal::PreviewLayerColor(2)));
    EXPECT_GT(top, 100);
    EXPECT_GT(mech, 100);
    // The outline spans most of the picture: fitted, with the converter's
    // border and a small margin around it.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) | 0xFF000000u) ==
                meridal::test::Rgb(meridal::PreviewLayerColor(2))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GT(right - left, image.width() * 7 / 10);

    // Nothing listed: the desk colour only, and false.
    QImage empty(40, 30, QImage::Format_RGB32);
    EXPECT_FALSE(meridal::RenderOverlayFitted(empty, {}));
}

} // namespace browser_preview_test
