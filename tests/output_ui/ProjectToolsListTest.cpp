// The project-tool list box: its rows, the id of a row and the drawing of a
// row's background and value columns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPainter>

#include "settings/MachineSettings.h"
#include "project/JobTools.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ui/ProjectToolsList.h"

namespace {

// Exercises the project-tool list box without showing a window: one test checks how rows map to
// ids, and the others paint rows into a QImage and inspect pixels. The fixture resets the global
// tool settings and hooks before each test, because the list is filled from them. Widgets need a
// QApplication and a process may hold just one, so an existing instance is reused. QApplication
// keeps references to argc and argv, which is why they are static.
QApplication* ListApp() {
    static int argc = 1;
    static char name[] = "tooltables_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

class ProjectToolsListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ListApp();
        GTS = {};
        // Two insulation tools plus the cut tool give the three rows expected below; index 3 shows
        // up as id 0x10003.
        GTS.InsulateEnabled[0] = GTS.InsulateEnabled[3] = 1;
        fSpotDrillEnabled = 0;
        fCutDrillHelperEnabled = false;
        fModeNC = 0;
        meridal::ProjectToolHooks() = {};
        meridal::FreeDrillToolTable();
    }
    void TearDown() override { GTS = {}; }
};

TEST_F(ProjectToolsListTest, RowsAreIdsAndTheFirstIsSelected) {
    QListWidget list;
    // The count of 3 below holds only if filling clears this earlier row.
    list.addItem("stale");
    FillListBoxProjectTools(&list);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(list.item(1)->text(), "65539"); // 0x10003
    EXPECT_EQ(GetToolID(&list, 2), 0x20000u);
    list.setCurrentRow(1);
    // Row -2 stands for the current row, here row 1, while -1 yields 0 like an index past the end.
    EXPECT_EQ(GetToolID(&list, -2), 0x10003u);
    EXPECT_EQ(GetToolID(&list, -1), 0u);
    EXPECT_EQ(GetToolID(&list, 3), 0u);
    list.addItem("not a number");
    EXPECT_EQ(GetToolID(&list, 3), 0u);
    EXPECT_EQ(GetToolID(nullptr, 0), 0u);
}

TEST_F(ProjectToolsListTest, RowDrawingFillsTheBackgroundAndLeavesOutZeroWidthColumns) {
    QListWidget list;
    list.addItem(QString::number(0x10000));
    list.addItem(QString::number(0x800000)); // names no tool
    QImage image(400, 40, QImage::Format_RGB32);
    PROJECT_TOOL_COLUMNS columns;
    columns.depthW = 60;
    columns.depthH = 20;
    const QRect row(0, 0, 400, 40);
    {
        image.fill(Qt::white);
        // The inner block destroys the painter before the pixels are read.
        QPainter p(&image);
        ListBoxProjectTools_DrawItem(&p, &list, 0, row, true, columns);
    }
    // Far from the picture, the name and the one column: the selected colour.
    EXPECT_EQ(image.pixelColor(200, 38), QColor(86, 118, 243));
    bool depthText = false;
    // The 60 wide depth column ends 4 short of the right edge, so x runs from 336 to 395; y 10 to
    // 29 is a height of 20 centred in the 40 high row.
    for (int x = 400 - 60 - 4; x < 400 - 4; ++x)
        for (int y = 10; y < 30; ++y)
            depthText |= image.pixelColor(x, y) != QColor(86, 118, 243);
    EXPECT_TRUE(depthText);
    bool speedColumn = false;
    for (int x = 250; x < 330; ++x)
        for (int y = 0; y < 40; ++y)
            speedColumn |= image.pixelColor(x, y) != QColor(86, 118, 243);
    EXPECT_FALSE(speedColumn);
    {
        // Red makes any pixel the drawing fails to cover show up in the sampled grid.
        image.fill(Qt::red);
        QPainter p(&image);
        ListBoxProjectTools_DrawItem(&p, &list, 1, row, false, columns);
    }
    // No tool: only the background.
    const QColor base = list.palette().color(QPalette::Base);
    for (int x = 0; x < 400; x += 7)
        for (int y = 0; y < 40; y += 3)
            ASSERT_EQ(image.pixelColor(x, y), base) << x << " " << y;
}

} // namespace

TEST_F(ProjectToolsListTest, RowShowsTheMachineSidesTwoToolLines) {
    QListWidget list;
    list.addItem(QString::number(0x20000));
    std::vector<int> kinds;
    std::vector<int32_t> types;
    // Records each call, so the test can check that both lines are asked for in order and from the
    // cut tool.
    meridal::ProjectToolHooks().toolDescription = [&](const MAIN_TOOL_TABLE_STRUCT* t, int kind) {
        kinds.push_back(kind);
        types.push_back(t->Type);
        return std::string(kind == 1 ? "Router bit" : "S20000");
    };
    QImage image(500, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        ListBoxProjectTools_DrawItem(&p, &list, 0, QRect(0, 0, 500, 40), false, {});
    }
    EXPECT_EQ(kinds, (std::vector<int>{1, 2}));
    EXPECT_EQ(types, (std::vector<int32_t>{mtts_cut_tool.Type, mtts_cut_tool.Type}));
    // The lines stand right of the name column.
    bool drawn = false;
    for (int x = 200; x < 480 && !drawn; ++x)
        for (int y = 0; y < 40 && !drawn; ++y)
            drawn = image.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(drawn);
    // The hook captures locals of this test by reference and TearDown leaves hooks alone, so it
    // must be cleared before they go.
    meridal::ProjectToolHooks() = {};
}
