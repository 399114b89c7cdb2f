// Rubout through the main window's own controls: the rubout-region button,
// a drag over the boards, "Process Rubout" and the program generation.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "gcodegen/RuboutWriter.h"
#include "mainwindow/draw/ViewModes.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/RuboutWindow.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "tests/editing_ui/DeskFixture.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/MainCommands.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/RuboutToolTable.h"

namespace {

using meridal::test::PlacementScreenRect;

class RuboutDragTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    RuboutDragTest() {
        savedJobs = meridal::ContentJobHooks();
        meridal::InstallToolPathJobs();
        meridal::InstallUiStateBindings();
        meridal::InstallRuboutWindow();
        meridal::InstallRuboutWriters();
        savedList = ArrayRuboutToolTable;
        ArrayRuboutToolTable = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 10);
        for (double d : {0.008, 0.03125}) {
            RUBOUT_TOOL_TABLE r{};
            r.diameter = r.tool.Diameter = d;
            ArrayRuboutToolTable->Insert(static_cast<uint64_t>(ArrayRuboutToolTable->count + 1), &r);
        }
        savedLast = Last_Rubout_Insulation_Tool_Index;
        Last_Rubout_Insulation_Tool_Index = 0;
        fProcessFullRubout = true;
        fGlobalCancel = false;
        MaxThreadsMT = 4;
        NeedRuboutReCalc = 0;
        fShowPolyRubout = 0;
        a = Add(1000, 1500);
        b = Add(1300, 1700); // overlaps a, its own content
        form->UpdateButtonStatus(true);
        form->FullRepaint();
        Flush();
    }
    ~RuboutDragTest() override {
        delete ArrayRuboutToolTable;
        ArrayRuboutToolTable = savedList;
        Last_Rubout_Insulation_Tool_Index = savedLast;
        meridal::ContentJobHooks() = savedJobs;
        meridal::RuboutWorkListHooks() = {};
        meridal::ProgramPlacementHooks().generateRubout = nullptr;
        NeedRuboutReCalc = 0;
        fShowPolyRubout = 0;
    }
    QAbstractButton* Button(const char* name) {
        return form->findChild<QAbstractButton*>(QLatin1String(name));
    }
    // Bottom right to top left, from a point of a that b does not cover.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QAbstractButton* select = Button("TntSpeedButtonRuboutSelect");
        ASSERT_NE(select, nullptr);
        QTest::mouseClick(select, Qt::LeftButton);
        ASSERT_TRUE(form->Mouse.fRuboutSelect);
        QTest::mousePress(form->fmPaint, Qt::LeftButton, mods, from);
        form->FormPaintMouseMove(mods, (from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
        form->FormPaintMouseMove(mods, to.x(), to.y());
        QTest::mouseRelease(form->fmPaint, Qt::LeftButton, mods, to);
    }
    meridal::CONTENT_JOB_HOOKS savedJobs;
    Tarray* savedList = nullptr;
    int32_t savedLast = -1;
    CNCObj *a = nullptr, *b = nullptr;
};

TEST_F(RuboutDragTest, DragProcessAndGenerate) {
    ASSERT_NE(a->Content, b->Content);
    const QRect ra = PlacementScreenRect(a), rb = PlacementScreenRect(b);
    ASSERT_FALSE(ra.isEmpty());
    const QPoint from(ra.left() + 8, ra.top() + 8);
    ASSERT_FALSE(rb.contains(from));
    const QPoint to(rb.right() - 4, rb.bottom() - 4);

    // With Ctrl only the board under the start receives the rectangle.
    ASSERT_NO_FATAL_FAILURE(Drag(to, from, Qt::ControlModifier));
    EXPECT_FALSE(form->Mouse.fRuboutSelect);
    EXPECT_FALSE(Button("TntSpeedButtonRuboutSelect")->isChecked());
    EXPECT_EQ(b->GetRuboutItems(), 1);
    EXPECT_EQ(a->GetRuboutItems(), 0);
    const RUBOUT_RECT& r = b->Content->RuboutRect[0];
    EXPECT_LT(r.x0, r.x1);
    EXPECT_LT(r.y0, r.y1);
    EXPECT_EQ(NeedRuboutReCalc, 1);

    // Without, every board under the start: b only, the start lies in b
    // alone; started in a, a.
    ASSERT_NO_FATAL_FAILURE(Drag(from, to));
    EXPECT_EQ(a->GetRuboutItems(), 1);
    EXPECT_EQ(NeedRuboutReCalc, 2);

    QTest::mouseClick(Button("TntSpeedButtonProcessRubout"), Qt::LeftButton);
    EXPECT_EQ(NeedRuboutReCalc, 0);
    EXPECT_EQ(fShowPolyRubout, 1);
    EXPECT_TRUE(Button("TntSpeedButtonProcessRubout")->isChecked());
    for (CNCObj* o : {a, b}) {
        int contours = 0;
        for (int t = 0; t < 2; ++t)
            contours += o->GetToolPathContours_Rubout(t);
        EXPECT_GT(contours, 0);
    }
    ASSERT_TRUE(GenerateGCode());
    ASSERT_NE(lpGCode_TopLayer_Rubout, nullptr);
    EXPECT_NE(std::string(lpGCode_TopLayer_Rubout).find("rubout"), std::string::npos);
    FreeCNCPrograms();
}

} // namespace
