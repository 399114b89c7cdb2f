// The component filter window, offscreen, over a desk of placements built
// here: totals and piece counts, the side switch, the designator search, the
// Enter key, reopening, closing, the zoom into view and the blink timer.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>

#include <locale>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "appcore/Messages.h"
#include "desk/DrawInfo.h"
#include "odb/FormFilterPNP.h"
#include "odb/PickAndPlace.h"
#include "odb/PnpDesk.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation_ui/UiApp.h"

using namespace meridal;

namespace {

// One message as the handler saw it: its id and its wParam, which the tests compare with a command
// code.
struct Sent {
    uint32_t message;
    uint64_t command;
};

// Top: two 0805/10k resistors and one 0603/100n capacitor; bottom: one IC.
const char* const kBoard = "Designator,Footprint,X,Y,Layer,Rotation,Comment\n"
                           "R2,0805,1000,1000,T,0,10k\n"
                           "R1,0805,1200,1000,T,0,10k\n"
                           "C1,0603,1100,1500,T,0,100n\n"
                           "U1,SO8,2000,2000,B,0,LM317\n";

// Each test places lists, opens the window and works its widgets directly. The hooks stand in for
// the main view: they read `client` and `zoom` at each call, so a test may change these while the
// window is open, and they log the zooms and scrolls asked for instead of performing them.
class FormFilterPNPTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is built.
        test::UiApp();
        // A fixed locale keeps number text the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskWidth = 10;
        ::DIS.DeskHeight = 8;
        ::DIS.DeskWidthPx = 10000;
        ::DIS.DeskHeightPx = 8000;
        // These display settings are global and partly outlive the window, so they are reset
        // before and after each test to keep one test's side or check boxes out of the next.
        PnpDisplay = PNP_DISPLAY_STRUCT{};
        InstallPickAndPlaceHooks(); // the desk frees its lists
        InstallCNCObjs();
        sent.clear();
        // The handler and the view hooks capture `this`, so TearDown has to remove them before the
        // fixture dies.
        AttachMessageHandler([this](MESSAGE_RECORD& m) { sent.push_back({m.message, m.wParam}); });
        auto& view = PnpFilterViewHooks();
        view.clientRect = [this](tagRECT& r) {
            r = client;
            return true;
        };
        view.getZoom = [this] { return zoom; };
        view.setZoomForce = [this](double z) { zooms.push_back(z); };
        view.scrollInView = [this](int32_t dx, int32_t dy) {
            scrolls.push_back({dx, dy});
            return true;
        };
    }
    void TearDown() override {
        // The window goes first, and events left over from closing it run, while the handler, the
        // hooks and the desk objects are still in place.
        CloseFormFilterPNP();
        QCoreApplication::processEvents();
        DetachMessageHandler();
        PnpFilterViewHooks() = PNP_FILTER_VIEW_HOOKS{};
        UnInstallCNCObjs();
        PnpDisplay = PNP_DISPLAY_STRUCT{};
    }
    // One list placed `times` times on the desk (the placements share it).
    TPickAndPlaceClass* Place(const std::string& text, int times = 1) {
        // The counter gives each call its own file, so a test can place several lists.
        const std::string path = sandbox.Root() + "/board" + std::to_string(files++) + ".csv";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        auto* list = new TPickAndPlaceClass(path.c_str(), 0);
        EXPECT_TRUE(list->Process());
        auto* first = new CNCObj();
        first->SetDIS(&::DIS);
        EXPECT_TRUE(first->AddPNPObject(0, 0, list, false));
        EXPECT_TRUE(AddCNCObj(first));
        // Starts at 1 because `first` is already on the desk: three placements are one original
        // and two copies of it.
        for (int i = 1; i < times; ++i)
            EXPECT_TRUE(AddCNCObj(new CNCObj(first)));
        // Borrowed by the caller, who reads the selection through it and must not delete it.
        return list;
    }
    // The returned pointer is good until the window closes; after reopening, take the new one.
    TFormFilterPNP* Open() {
        EXPECT_TRUE(ShowFormFilterPNP(nullptr));
        return FormFilterPNP;
    }
    static std::vector<std::string> Items(QListWidget* list, bool selectedOnly) {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i)
            if (!selectedOnly || list->item(i)->isSelected())
                out.push_back(list->item(i)->text().toStdString());
        return out;
    }
    // Record indices in file order, from zero: in kBoard R2 is 0, R1 is 1, C1 is 2 and U1 is 3.
    static std::vector<int> Selection(const TPickAndPlaceClass* list) {
        std::vector<int> out;
        for (int i = 0; i < list->Selection->count; ++i)
            out.push_back(static_cast<int>(list->Selection->GetKey2(i)));
        return out;
    }
    // Searches everything logged since the last clear, ignoring order and repeats, so clear `sent`
    // before the action under test.
    bool WasSent(uint32_t message, uint64_t command) const {
        for (const Sent& s : sent)
            if (s.message == message && s.command == command)
                return true;
        return false;
    }
    test::FilesSandbox sandbox;
    int files = 0;
    std::vector<Sent> sent;
    tagRECT client{0, 0, 800, 600};
    double zoom = 100;
    std::vector<double> zooms;
    std::vector<std::pair<int32_t, int32_t>> scrolls;
};

TEST_F(FormFilterPNPTest, AListShownThreeTimesCountsThreeTimes) {
    TPickAndPlaceClass* list = Place(kBoard, 3);
    EXPECT_TRUE(IsObjectsPNP());
    TFormFilterPNP* f = Open();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(IsFormFilterPNP());
    EXPECT_EQ(f->windowTitle(), "Pick & Place");
    // U1 lies on the bottom and is left out, leaving the groups 0603/100n and 0805/10k.
    EXPECT_EQ(f->ListBoxCommentFootPrint->topLevelItemCount(), 2);
    EXPECT_EQ(f->TntLabelU1->text(), "Unique: 2");
    EXPECT_EQ(f->TntLabelU2->text(), "ID: 3");
    // Three designators on the top side times three placements.
    EXPECT_EQ(f->TntLabelU3->text(), "Total: 9");
    // The first group (0603 sorts before 0805) is chosen, its designator selected.
    EXPECT_EQ(Items(f->ListBoxDesignator, true), std::vector<std::string>{"C1"});
    EXPECT_EQ(f->TntLabelCount->text(), "3 pcs");
    EXPECT_EQ(Selection(list), std::vector<int>{2});
    EXPECT_EQ(list->PlacementCount, 3);
    // The resistors' group: both designators, six pieces.
    f->ListBoxCommentFootPrint->setCurrentItem(f->ListBoxCommentFootPrint->topLevelItem(1));
    // Sorted by designator, although the file lists R2 first.
    EXPECT_EQ(Items(f->ListBoxDesignator, true), (std::vector<std::string>{"R1", "R2"}));
    EXPECT_EQ(f->TntLabelCount->text(), "6 pcs");
    EXPECT_EQ(Selection(list), (std::vector<int>{0, 1}));
    // The group row keeps the index of its first record.
    EXPECT_EQ(f->ListBoxCommentFootPrint->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 1);
    EXPECT_EQ(f->ListBoxCommentFootPrint->topLevelItem(1)->text(1), "10k");
}

TEST_F(FormFilterPNPTest, BottomWithoutBottomPartsEmptiesTheListsAndKeepsTheSelection) {
    TPickAndPlaceClass* list = Place("Designator,Footprint,X,Y,Layer,Rotation,Comment\n"
                                     "R1,0805,1000,1000,T,0,10k\nR2,0805,1100,1000,T,0,10k\n");
    TFormFilterPNP* f = Open();
    // Opening has already selected both resistors, which gives the last check a selection to find
    // unchanged.
    ASSERT_EQ(Selection(list), (std::vector<int>{0, 1}));
    f->TntComboBoxLayer->setCurrentIndex(1);
    EXPECT_EQ(PnpDisplay.Side, 'B');
    EXPECT_EQ(f->ListBoxCommentFootPrint->topLevelItemCount(), 0);
    EXPECT_EQ(f->ListBoxDesignator->count(), 0);
    EXPECT_EQ(f->ComboBoxDesignator->count(), 0);
    EXPECT_EQ(f->TntLabelU1->text(), "Unique: 0");
    EXPECT_EQ(f->TntLabelU2->text(), "ID: 0");
    EXPECT_EQ(f->TntLabelU3->text(), "Total: 0");
    EXPECT_EQ(f->TntLabelCount->text(), "0 pcs");
    // The selection is held by the list, not by the widgets, so it can outlast the emptied window.
    EXPECT_EQ(Selection(list), (std::vector<int>{0, 1}));
}

TEST_F(FormFilterPNPTest, TypedDesignatorOfTheLastGroupIsFoundInAnyCase) {
    TPickAndPlaceClass* list = Place(kBoard);
    TFormFilterPNP* f = Open();
    for (const char* typed : {"R2", "r2"}) {
        SCOPED_TRACE(typed);
        // Going back to the capacitor's group makes the second spelling do the search again;
        // otherwise R2 would still be chosen from the first pass.
        f->ListBoxCommentFootPrint->setCurrentItem(f->ListBoxCommentFootPrint->topLevelItem(0));
        // Changing the text is enough to start the search; no key is sent.
        f->ComboBoxDesignator->setEditText(QString::fromLatin1(typed));
        const auto chosen = f->ListBoxCommentFootPrint->selectedItems();
        // Stops here on an empty selection, since first() needs an element.
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen.first(), f->ListBoxCommentFootPrint->topLevelItem(1));
        EXPECT_EQ(Items(f->ListBoxDesignator, false), (std::vector<std::string>{"R1", "R2"}));
        EXPECT_EQ(Items(f->ListBoxDesignator, true), std::vector<std::string>{"R2"});
        EXPECT_EQ(Selection(list), std::vector<int>{0}); // R2 is the file's first row
        EXPECT_EQ(f->TntLabelCount->text(), "1 pcs");
    }
    // Unknown text changes nothing; Enter in the combo is swallowed.
    f->ComboBoxDesignator->setEditText(QStringLiteral("X9"));
    EXPECT_EQ(Selection(list), std::vector<int>{0});
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The event goes to the combo's inner line edit, which is what receives typed keys.
    EXPECT_TRUE(QCoreApplication::sendEvent(f->ComboBoxDesignator->lineEdit(), &enter));
    EXPECT_TRUE(f->isVisible());
}

TEST_F(FormFilterPNPTest, EnterStepsToTheNextDesignatorButNotPastTheLast) {
    TPickAndPlaceClass* list = Place(kBoard);
    TFormFilterPNP* f = Open();
    f->ListBoxCommentFootPrint->setCurrentItem(f->ListBoxCommentFootPrint->topLevelItem(1));
    // Choosing the group selected both resistors; ClearAndSelect leaves R1 alone as the starting
    // point.
    f->ListBoxDesignator->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(Items(f->ListBoxDesignator, true), std::vector<std::string>{"R1"});
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(f->ListBoxDesignator, &enter);
    EXPECT_EQ(Items(f->ListBoxDesignator, true), std::vector<std::string>{"R2"});
    EXPECT_EQ(Selection(list), std::vector<int>{0});
    // sendEvent delivers at once and does not take the event, so the same one can be sent again.
    // R2 is the last row, and the selection must not wrap round to R1.
    QCoreApplication::sendEvent(f->ListBoxDesignator, &enter);
    EXPECT_EQ(Items(f->ListBoxDesignator, true), std::vector<std::string>{"R2"});
    EXPECT_EQ(f->ListBoxDesignator->currentRow(), 1);
    EXPECT_EQ(Selection(list), std::vector<int>{0});
}

TEST_F(FormFilterPNPTest, ClosingResetsTheBlinkAndReopeningKeepsTheDisplayChoices) {
    Place(kBoard);
    TFormFilterPNP* f = Open();
    f->TntCheckBoxShowOnlySelected->setChecked(true);
    f->TntCheckBoxShowFootprint->setChecked(false);
    f->TntComboBoxLayer->setCurrentIndex(1);
    EXPECT_EQ(PnpDisplay.OnlySelected, 1);
    EXPECT_EQ(PnpDisplay.ShowFootprint, 0);
    // Called by hand to avoid waiting for a tick; phase 1 gives the reset on closing something to
    // undo.
    f->Timer1Timer();
    EXPECT_EQ(PnpDisplay.BlinkPhase, 1);
    // Leaves only messages caused by the close for the checks below.
    sent.clear();
    CloseFormFilterPNP();
    EXPECT_FALSE(IsFormFilterPNP());
    EXPECT_EQ(PnpDisplay.OnlySelected, 0);
    EXPECT_EQ(PnpDisplay.BlinkPhase, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(WasSent(kMsgRepaintView, 0));
    EXPECT_TRUE(WasSent(kMsgCommand, kCommandObjectsPNP));

    f = Open();
    // Closing resets this choice, while the footprint box and the side come back as they were
    // left.
    EXPECT_FALSE(f->TntCheckBoxShowOnlySelected->isChecked());
    EXPECT_FALSE(f->TntCheckBoxShowFootprint->isChecked());
    EXPECT_TRUE(f->TntCheckBoxShowComment->isChecked());
    EXPECT_EQ(f->TntComboBoxLayer->currentIndex(), 1);
    // U1 is the only bottom part, so the kept side also filters the lists and is not merely shown
    // in the combo.
    EXPECT_EQ(Items(f->ListBoxDesignator, false), std::vector<std::string>{"U1"});
    // Showing it again keeps the one window.
    EXPECT_TRUE(ShowFormFilterPNP(nullptr));
    EXPECT_EQ(FormFilterPNP, f);
}

TEST_F(FormFilterPNPTest, TimerRedrawsOnlyWhileADesignatorIsSelected) {
    Place(kBoard);
    TFormFilterPNP* f = Open();
    EXPECT_EQ(f->Timer1->interval(), 500);
    sent.clear();
    f->Timer1Timer();
    EXPECT_TRUE(WasSent(kMsgCommand, kCommandDrawPNP));
    // Opening had selected C1, which is why the first tick redrew.
    f->ListBoxDesignator->clearSelection();
    sent.clear();
    f->Timer1Timer();
    EXPECT_FALSE(WasSent(kMsgCommand, kCommandDrawPNP));
}

TEST_F(FormFilterPNPTest, PartsOutgrowingTheViewZoomOutThenScroll) {
    // R1 and R2 are 0.2 inch apart; the view is 50 x 40 pixels.
    Place(kBoard);
    // Set before opening so that the window meets the small view from the start. At 1000 dots per
    // inch the 0.2 inch gap alone is 200 pixels, four times the view's width.
    client = {0, 0, 50, 40};
    TFormFilterPNP* f = Open();
    f->ListBoxCommentFootPrint->setCurrentItem(f->ListBoxCommentFootPrint->topLevelItem(1));
    tagRECT r;
    int32_t count = 0;
    ASSERT_TRUE(f->GetSelectedRect(r, count));
    EXPECT_EQ(count, 2);
    // The tighter direction decides: a rectangle of 200 by 40 would give max(4, 1) = 4.
    const double ratio = std::max((r.right - r.left) / 50.0, (r.bottom - r.top) / 40.0);
    ASSERT_GT(ratio, 1.0);
    // Opening and choosing the group may already have moved the view; only the explicit call below
    // is to be counted.
    zooms.clear();
    scrolls.clear();
    f->ScrollInView(true);
    ASSERT_EQ(zooms.size(), 1u);
    // The factor 1.2 leaves a margin around the parts: with a ratio of 4, zoom 100 would become
    // 100 / 4.8, about 20.8.
    EXPECT_DOUBLE_EQ(zooms[0], 100 / (1.2 * ratio));
    ASSERT_EQ(scrolls.size(), 1u);
    // Half the 50 pixel view is taken from the middle of the rectangle, which centres the parts.
    // The hook only logs the new zoom and `zoom` stays 100, so the rectangle measured earlier
    // still serves here.
    EXPECT_EQ(scrolls[0].first, (r.left + r.right) / 2 - 25);
    // A view that holds them needs no zoom.
    client = {0, 0, 100000, 100000};
    zooms.clear();
    f->ScrollInView(true);
    EXPECT_TRUE(zooms.empty());
}

} // namespace
