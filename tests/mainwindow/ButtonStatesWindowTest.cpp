// The button and menu states in the main window, offscreen: controls are
// written by name and only on a change, the menus prepare their items as they
// open, and the options menu opens under its button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/Settings.h"
#include "mainwindow/ControlStates.h"
#include "mainwindow/FormCNC.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "tests/foundation/FilesSandbox.h"

using meridal::test::FilesSandbox;
using namespace meridal;

namespace {

// A few controls of each kind under one parent.
TEST(ControlStates, WritesOnlyChangesAndSkipsWhatIsMissing) {
    // The tree is one level deep except for Inner, which sits in Panel, so that an own state and a
    // state taken from the parent can differ.
    QWidget root;
    root.setObjectName("Root");
    auto* layout = new QVBoxLayout(&root);
    auto* button = new QToolButton(&root);
    button->setObjectName("Button");
    auto* combo = new QComboBox(&root);
    combo->setObjectName("Combo");
    combo->addItems({"a", "b"});
    auto* slider = new QSlider(&root);
    slider->setObjectName("Slider");
    slider->setRange(0, 100);
    auto* panel = new QWidget(&root);
    panel->setObjectName("Panel");
    auto* inner = new QPushButton(panel);
    inner->setObjectName("Inner");
    // The cast gives the braced list a single element type. The action is left out because it is
    // no widget, yet it is found by name below as well.
    for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(combo),
                       static_cast<QWidget*>(slider), panel})
        layout->addWidget(w);
    QAction* action = new QAction(&root);
    action->setObjectName("Item");

    // Eight entries give six writes: Button, Combo, Slider, Panel, and Item twice, for its check
    // and its text. Inner already has its value and NotBuiltYet has no control, so neither counts.
    ControlEntries e;
    e.SetFlag("Button", CtlProp::Down, true);
    e.Set("Combo", CtlProp::Index, 1);
    e.Set("Slider", CtlProp::Position, 40);
    e.SetFlag("Panel", CtlProp::Enabled, false);
    e.SetFlag("Inner", CtlProp::Enabled, true); // its own state: already enabled
    e.SetFlag("Item", CtlProp::Checked, true);
    e.SetText("Item", "Undo(Ctrl+Z)");
    e.SetFlag("NotBuiltYet", CtlProp::Enabled, true);
    int toggled = 0, moved = 0;
    // Connected before the first pass, so a write that let these signals through would be counted.
    QObject::connect(button, &QAbstractButton::toggled, [&toggled] { ++toggled; });
    QObject::connect(slider, &QSlider::valueChanged, [&moved] { ++moved; });
    EXPECT_EQ(ApplyControlEntries(&root, e), 6);
    // Neither the tool button nor the action was made checkable above, so applying Down or Checked
    // must also make the control checkable; otherwise the state would not stick.
    EXPECT_TRUE(button->isCheckable() && button->isChecked());
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(slider->value(), 40);
    EXPECT_FALSE(inner->isEnabled()); // through its parent
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(action->text(), "Undo(Ctrl+Z)");
    // A refresh shows state; it does not click or command.
    EXPECT_EQ(toggled, 0);
    EXPECT_EQ(moved, 0);

    int changed = 0;
    // Connected after the first pass, so the counter sees the repeat alone.
    QObject::connect(action, &QAction::changed, [&changed] { ++changed; });
    // Inner is the delicate case: isEnabled() now gives false because Panel is off. A comparison
    // with that value would find a difference and write again on each refresh.
    EXPECT_EQ(ApplyControlEntries(&root, e), 0);
    EXPECT_EQ(changed, 0);

    // An index the combo does not hold is not forced on it.
    ControlEntries far;
    // The combo holds two items, so 0 and 1 are the valid indexes. The entry with 5 is skipped,
    // neither clamped nor counted, and the selection stays at 1.
    far.Set("Combo", CtlProp::Index, 5);
    EXPECT_EQ(ApplyControlEntries(&root, far), 0);
    EXPECT_EQ(combo->currentIndex(), 1);
    // The look reports the control's own enabled state, so Inner reads as enabled here although
    // isEnabled() is false through Panel.
    const CONTROL_LOOK look = LookOfControl(&root, "Inner");
    EXPECT_TRUE(look.Exists && look.Enabled);
    EXPECT_FALSE(LookOfControl(&root, "NotBuiltYet").Exists);
}

// The names are looked up in an index kept between calls: a control made,
// renamed or deleted after an earlier call is seen by the next one.
TEST(ControlStates, LaterControlsRenamesAndDeletionsAreSeen) {
    QWidget root;
    auto* first = new QPushButton(&root);
    first->setObjectName("First");
    ControlEntries e;
    e.SetFlag("Renamed", CtlProp::Enabled, false);
    e.SetFlag("First", CtlProp::Enabled, false);
    e.SetFlag("Later", CtlProp::Enabled, false);
    EXPECT_EQ(ApplyControlEntries(&root, e), 1);

    auto* later = new QPushButton(&root);
    later->setObjectName("Later");
    // First was switched off by the previous call, so the single write is the one for the new
    // button.
    EXPECT_EQ(ApplyControlEntries(&root, e), 1);
    EXPECT_FALSE(later->isEnabled());

    // Renamed in place: the tree keeps its shape, the old name is gone.
    first->setEnabled(true);
    // The button is enabled again beforehand so that there is something to write; left disabled,
    // it would make the count 0.
    first->setObjectName("Renamed");
    EXPECT_EQ(ApplyControlEntries(&root, e), 1);
    EXPECT_FALSE(first->isEnabled());

    // The replacement has the same name and parent and may even get the freed address, so neither
    // a child count nor a pointer comparison can be relied on to notice it. It starts enabled,
    // hence one write.
    delete later;
    later = new QPushButton(&root);
    later->setObjectName("Later");
    EXPECT_EQ(ApplyControlEntries(&root, e), 1);
    EXPECT_FALSE(later->isEnabled());

    // A second root with a name that the first root no longer has: the lookup must follow the root
    // that is passed in.
    QWidget other;
    auto* elsewhere = new QPushButton(&other);
    elsewhere->setObjectName("First");
    EXPECT_EQ(ApplyControlEntries(&other, e), 1);
    EXPECT_FALSE(elsewhere->isEnabled());
}

// Runs a real main window on state held in the fixture's fields. The reader hands the fields to
// the window, the writer and the selection hook bring its answers back, and the tests change the
// fields between refreshes.
class ButtonStatesWindowTest : public ::testing::Test {
protected:
    // The hooks are global, so leftovers are cleared first. The fixture's callbacks go in before
    // the form is made, so a refresh during construction already sees this state. The fields they
    // capture are declared further down but are initialised before this body runs.
    ButtonStatesWindowTest() {
        ResetSettingsRows();
        GetModuleHooks() = {};
        GetUiStateProvider() = {};
        ResetHandOver();
        // The project as this test sets it.
        GetUiStateProvider().readers.push_back([this](UI_STATE& s, const UI_QUERY& q) {
            s.PlacementCount = static_cast<int32_t>(placements.size());
            s.Placements = placements;
            s.UndoPossible = undo;
            s.ObjectSelectMode = selectMode;
            // The placement under the mouse is recognised by address alone; the value of
            // popupToken plays no part.
            if (q.PopupPlacement == &popupToken) {
                s.PopupPlacement = true;
                s.PopupSelected = popupSelected;
            }
        });
        GetUiStateProvider().writers.push_back([this](const UI_STATE_RESETS& r) {
            selectMode = r.ObjectSelectMode;
            ++resetWrites;
        });
        GetUiStateProvider().selectObjectOrGroup = [this](const void* p) {
            EXPECT_EQ(p, &popupToken);
            popupSelected = true;
            ++selections;
        };
        form = new TFormCNC;
        form->resize(1000, 700);
        form->show();
    }
    // The form goes first, while the callbacks it may use still exist. Then the hooks are emptied,
    // since their lambdas hold a pointer to this fixture.
    ~ButtonStatesWindowTest() override {
        delete form;
        GetUiStateProvider() = {};
        GetModuleHooks() = {};
        ResetSettingsRows();
    }
    // Searches the whole tree below the form and gives nullptr when no object has both the name
    // and the type T.
    template <typename T = QObject> T* Named(const char* name) {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    QAction* Action(const char* name) { return Named<QAction>(name); }

    // Declared first, so it is built before the constructor body makes the form and destroyed
    // after the destructor body has deleted it.
    FilesSandbox box;
    TFormCNC* form = nullptr;
    std::vector<UI_PLACEMENT> placements;
    bool undo = false;
    bool selectMode = false;
    bool popupSelected = false;
    int popupToken = 0;
    int selections = 0;
    int resetWrites = 0;
};

TEST_F(ButtonStatesWindowTest, SecondRefreshWithUnchangedStateWritesNothing) {
    form->UpdateButtonStatus(true);
    int emitted = 0;
    for (QAction* a : form->findChildren<QAction*>())
        QObject::connect(a, &QAction::changed, form, [&emitted] { ++emitted; });
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
        QObject::connect(b, &QAbstractButton::toggled, form, [&emitted] { ++emitted; });
    form->UpdateButtonStatus(true);
    EXPECT_EQ(form->LastControlWrites, 0);
    // The write count is checked after the second call, while the signal counter covers both.
    form->UpdateCNCButtonStatus();
    form->UpdateCNCButtonStatus();
    EXPECT_EQ(form->LastControlWrites, 0);
    EXPECT_EQ(emitted, 0);

    // A change of state is written, once.
    UI_PLACEMENT p;
    p.Exists = true;
    placements = {p};
    form->UpdateButtonStatus(true);
    EXPECT_GT(form->LastControlWrites, 0);
    EXPECT_TRUE(Named<QToolButton>("TntSpeedButtonSaveAsProject")->isEnabled());
    EXPECT_TRUE(Named<QToolButton>("TntSpeedButtonArrow")->isEnabled());
    form->UpdateButtonStatus(true);
    EXPECT_EQ(form->LastControlWrites, 0);
}

TEST_F(ButtonStatesWindowTest, HeartbeatServesTheRefreshRequest) {
    form->Timer1Timer(); // the construction's own request
    // The first tick has used up the pending request, so this is a settled baseline: a tick
    // without a request must leave it alone.
    const int before = form->UpdateButtonStatusCount;
    form->Timer1Timer();
    EXPECT_EQ(form->UpdateButtonStatusCount, before);
    // Two requests before one tick are served by one refresh: the counter drops from 2 to 0 and
    // the refresh count rises by 1.
    ++iUpdateButtonStatus;
    ++iUpdateButtonStatus;
    form->Timer1Timer();
    EXPECT_EQ(iUpdateButtonStatus.load(), 0);
    EXPECT_EQ(form->UpdateButtonStatusCount, before + 1);
}

TEST_F(ButtonStatesWindowTest, EmptyDeskSwitchesTheToolModesOff) {
    // No placements are set, so the reader reports a count of 0 together with an active select
    // mode. The refresh answers through the writer, which clears the field.
    selectMode = true;
    form->UpdateButtonStatus(true);
    EXPECT_FALSE(selectMode);
    EXPECT_GE(resetWrites, 1);
    EXPECT_FALSE(Named<QToolButton>("TntSpeedButtonArrow")->isChecked());
}

TEST_F(ButtonStatesWindowTest, OpeningTheMainMenuPreparesItsItems) {
    form->UpdateButtonStatus(true);
    ASSERT_NE(Action("ImportGcode1"), nullptr);
    EXPECT_FALSE(Action("ImportGcode1")->isEnabled());
    QMenu* file = Named<QMenu>("File1");
    ASSERT_NE(file, nullptr);
    // Set after the last refresh, so opening the menu has to read the state anew to enable Undo1.
    undo = true;
    emit file->aboutToShow();
    EXPECT_TRUE(Action("ImportGcode1")->isEnabled());
    EXPECT_TRUE(Action("Undo1")->isEnabled());
    EXPECT_TRUE(Action("Undo1")->text().startsWith("Undo"));
    EXPECT_FALSE(Action("GerberExport1")->isEnabled());
    // Every top-level menu does it.
    for (QAction* a : form->menuBar()->actions()) {
        // Fatal on failure, because the menu is dereferenced next.
        ASSERT_NE(a->menu(), nullptr);
        // The refresh is what left ImportGcode1 disabled above. Repeating it keeps an item enabled
        // by the previous menu from passing for this one.
        form->UpdateButtonStatus(true);
        emit a->menu()->aboutToShow();
        EXPECT_TRUE(Action("ImportGcode1")->isEnabled()) << a->text().toStdString();
    }
}

TEST_F(ButtonStatesWindowTest, ObjectMenuSelectsTheUnselectedPlacementUnderTheMouse) {
    UI_PLACEMENT p;
    p.Exists = true;
    p.Layer = 1;
    placements = {p};
    selectMode = true;
    form->cncObj_PopupMenu = &popupToken;
    // The query carries the token, the reader reports it as not selected, and the menu calls the
    // selection hook, which sets popupSelected. At the second opening the reader reports it as
    // selected, so the hook stays at one call.
    emit form->TntPopupMenuObjects->aboutToShow();
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(form->cncObj_PopupMenu, &popupToken);
    // Selected now: a second opening leaves it be.
    emit form->TntPopupMenuObjects->aboutToShow();
    EXPECT_EQ(selections, 1);
    EXPECT_TRUE(Action("DataMatrix1")->isEnabled());
    EXPECT_EQ(Action("Hole0050mil1")->text(), "Hole C-39.4 mil");
    // Without a sender the pop-up placement is forgotten.
    form->UpdateTntPopupMenuObjects(nullptr);
    EXPECT_EQ(form->cncObj_PopupMenu, nullptr);
}

TEST_F(ButtonStatesWindowTest, OptionsMenuOpensUnderItsButtonWithDrawnItems) {
    QToolButton* button = form->TntSpeedButtonOptions;
    ASSERT_NE(button, nullptr);
    form->UpdateButtonStatus(true);
    ASSERT_TRUE(button->isVisible());
    // Where the menu fits on the screen, so the screen does not move it.
    form->move(form->pos() + QPoint(40, 60) - button->mapToGlobal(QPoint(0, 0)));
    // The button's top left corner is now at screen (40, 60). With the form at (100, 100) and the
    // button at (300, 150), the form moves to (-160, 10), a shift of (-260, -90). The click must
    // return with the menu still open, or the checks below would not run.
    button->click();
    QMenu* menu = form->TntPopupMenuOptions;
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), button->mapToGlobal(QPoint(0, button->height())));
    for (QAction* a : menu->actions()) {
        EXPECT_EQ(menu->actionGeometry(a).height(), 32) << a->objectName().toStdString();
        EXPECT_GE(menu->actionGeometry(a).width(), 260) << a->objectName().toStdString();
    }
    // The tacks item shows its button's pressed state.
    fDisableShowMarkers = 0;
    // The flag is inverted: 0 gives the item state 1, and 1 gives state 0. The refresh comes first
    // because it sets the button whose pressed state the item takes over when the menu opens.
    form->UpdateButtonStatus(true);
    emit menu->aboutToShow();
    EXPECT_EQ(Action("Showthumbtags1")->property(kMenuStateProperty).toInt(), 1);
    // This flag is global and outlives the test, so it is put back to 0 afterwards.
    fDisableShowMarkers = 1;
    form->UpdateButtonStatus(true);
    emit menu->aboutToShow();
    EXPECT_EQ(Action("Showthumbtags1")->property(kMenuStateProperty).toInt(), 0);
    fDisableShowMarkers = 0;
    // Drawing an item does not fail for any state.
    menu->grab();
    menu->hide();
}

} // namespace
