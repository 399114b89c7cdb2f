// The window as a new user walks it, offscreen: the pick-and-place window
// from the PnP button (its background, its labels, Esc and the second click),
// disabled menu items greyed, whole captions in the tool tips of cut
// buttons, and the main window, the Setup dialog and the pick-and-place
// window on a 1366 x 768 screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Settings.h"
#include "foundation/ui/WholeCaptionTips.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormSetup.h"
#include "appcore/CloseQuery.h"
#include "appcore/HandOver.h"
#include "appcore/MessageMap.h"
#include "settings/SettingsGlobals.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/PickAndPlaceBindings.h"
#include "odb/FormFilterPNP.h"
#include "odb/PickAndPlace.h"
#include "odb/PnpDesk.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/ScreenshotCheck.h"

namespace window_walk_test {

using meridal::test::FilesSandbox;

using meridal::test::ControlsOutside;
using meridal::test::kSmallScreen;
using meridal::test::kSmallScreenWindow;

// The window's pixels as its backing store holds them (what the screen
// shows), not a fresh rendering.
QImage ScreenPixels(QWidget* w) {
    QCoreApplication::processEvents();
    w->repaint();
    QCoreApplication::processEvents();
    return w->screen()->grabWindow(w->winId()).toImage();
}

class WindowWalkTest : public ::testing::Test {
protected:
    WindowWalkTest() {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::GetUiStateProvider() = {};
        meridal::ResetHandOver();
        Idle_Loop_Counter = 0;
        meridal::InstallPickAndPlaceBindings();
        PnpDisplay = PNP_DISPLAY_STRUCT{};
        InstallCNCObjs();
        form = new TFormCNC;
        form->resize(1000, 700);
        form->show();
        QCoreApplication::processEvents();
    }
    ~WindowWalkTest() override {
        CloseFormFilterPNP();
        QCoreApplication::processEvents();
        while (cncObjs_Items > 0)
            DelCNCObj(cncObjs_Items - 1, false);
        delete form;
        UnInstallCNCObjs();
        meridal::SetFullScreenClientSize(0, 0);
        meridal::GetModuleHooks() = {};
        meridal::GetUiStateProvider() = {};
        meridal::GetMessageMapState().fObjectsPNP = false;
        meridal::ResetSettingsRows();
        PnpDisplay = PNP_DISPLAY_STRUCT{};
    }
    // A placement list of a few parts on the desk.
    void PlaceList() {
        const std::string path = box.Root() + "/parts.csv";
        FilesSandbox::Write(path, "Designator,Footprint,X,Y,Layer,Rotation,Comment\n"
                                  "R1,0805,1000,1000,T,0,10k\n"
                                  "R2,0805,1200,1000,T,0,10k\n"
                                  "C1,0603,1100,1500,T,0,100n\n");
        TPickAndPlaceClass* list = meridal::ReadPickAndPlace(path.c_str(), 0, nullptr);
        ASSERT_NE(list, nullptr);
        auto* obj = new CNCObj();
        obj->SetDIS(&::DIS);
        ASSERT_TRUE(obj->AddPNPObject(0, 0, list, false));
        ASSERT_TRUE(AddCNCObj(obj));
        ProjectChangedEvent(); // the step after every change of the desk
        form->UpdateButtonStatus(true);
    }
    QToolButton* PnpButton() {
        auto* b = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonPNP"));
        EXPECT_NE(b, nullptr);
        return b;
    }
    FilesSandbox box;
    TFormCNC* form = nullptr;
};

TEST_F(WindowWalkTest, PickAndPlaceWindowPaintsItsBackgroundAndClosesAsTheUserExpects) {
    ASSERT_NO_FATAL_FAILURE(PlaceList());
    QToolButton* pnp = PnpButton();
    ASSERT_TRUE(pnp && pnp->isEnabled());
    pnp->click();
    ASSERT_NE(FormFilterPNP, nullptr) << "the PnP button opens the window";
    EXPECT_TRUE(pnp->isChecked());
    TFormFilterPNP* w = FormFilterPNP;
    QCoreApplication::processEvents();
    // It opens with the keyboard.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), w);

    // Two pictures with different totals: the second shows no trace of the
    // first, and the free areas are the window's own colour.
    w->TntLabelU1->setText(QStringLiteral("Unique: 8888888888888888"));
    const QImage first = ScreenPixels(w);
    const QRect label(w->TntLabelU1->mapTo(w, QPoint(0, 0)), w->TntLabelU1->size());
    const QRect wasText =
        label.adjusted(w->TntLabelU1->fontMetrics().horizontalAdvance("UU"), 0, 0, 0);
    ASSERT_GT(wasText.width(), 20);
    w->TntLabelU1->setText(QStringLiteral("U"));
    const QImage second = ScreenPixels(w);
    ASSERT_FALSE(second.isNull());
    const QColor face = w->palette().color(QPalette::Window);
    EXPECT_GT(
        meridal::test::CountColourPixels(first, wasText, w->palette().color(QPalette::WindowText)),
        0)
        << "the long text was on the first picture";
    // What the screen shows is what the window draws now: no pixel of the
    // long text is left where the short one and its neighbours stand.
    const QImage now = w->grab().toImage().convertToFormat(second.format());
    ASSERT_EQ(now.size(), second.size());
    int stale = 0;
    for (int y = wasText.top(); y <= wasText.bottom(); ++y)
        for (int x = wasText.left(); x <= wasText.right(); ++x)
            stale += second.pixel(x, y) != now.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(stale, 0) << "pixels of the old text are left on the screen";
    // Labels: dark text on the window's light face.
    const QColor text = w->TntLabelU1->palette().color(QPalette::WindowText);
    EXPECT_GT(std::abs(qGray(face.rgb()) - qGray(text.rgb())), 100);
    EXPECT_EQ(meridal::test::CountColourPixels(second, QRect(0, 0, w->width(), 4), face, 8),
              w->width() * 4)
        << "the top edge is the window's face, not what lies behind";
    bool ampersand = false;
    for (QLabel* l : w->findChildren<QLabel*>())
        ampersand = ampersand || l->text() == QStringLiteral("Comment & Footprint");
    EXPECT_TRUE(ampersand) << "the caption's && shows as one &";

    // The first Esc, where the keyboard is, closes (and frees) it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(FormFilterPNP, nullptr);
    form->UpdateButtonStatus(true);
    EXPECT_FALSE(pnp->isChecked());
    // A second click on the button closes it too.
    pnp->click();
    ASSERT_NE(FormFilterPNP, nullptr);
    pnp->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(FormFilterPNP, nullptr);
    EXPECT_FALSE(pnp->isChecked());
}

TEST_F(WindowWalkTest, DisabledMenuItemsAreGreyed) {
    QMenu* file = nullptr;
    for (QAction* a : form->menuBar()->actions())
        if (a->menu() && a->menu()->actions().size() >= 2) {
            file = a->menu();
            break;
        }
    ASSERT_NE(file, nullptr);
    // The menu as drawn, with the states the window gave its items.
    file->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    QAction* on = nullptr;
    QAction* off = nullptr;
    for (QAction* a : file->actions()) {
        if (a->isSeparator() || a->menu() || !a->isVisible())
            continue;
        if (a->isEnabled() && !on)
            on = a;
        if (!a->isEnabled() && !off)
            off = a;
    }
    ASSERT_TRUE(on && off) << "the File menu of an empty desk has both";
    const QPalette p = file->palette();
    EXPECT_NE(p.color(QPalette::Disabled, QPalette::Text),
              p.color(QPalette::Active, QPalette::Text));
    EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText),
              p.color(QPalette::Active, QPalette::ButtonText));
    // The darkest pixel of the disabled item is clearly lighter than that of
    // the enabled one.
    const QImage picture = file->grab().toImage();
    auto darkest = [&](QAction* a) {
        int least = 255;
        const QRect r = file->actionGeometry(a) & picture.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                least = std::min(least, qGray(picture.pixel(x, y)));
        return least;
    };
    EXPECT_GT(darkest(off), darkest(on) + 40)
        << on->text().toStdString() << " / " << off->text().toStdString();
    file->hide();
}

TEST_F(WindowWalkTest, ACutCaptionShowsWholeInItsToolTip) {
    auto* insulate = form->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonInsulateTool"));
    ASSERT_NE(insulate, nullptr);
    const QString caption = QStringLiteral("Insulate: 7.87, 11.81, 15.75, 19.69, 23.62 mil");
    insulate->setText(caption);
    QCoreApplication::processEvents();
    ASSERT_LT(insulate->width(), insulate->sizeHint().width()) << "the caption is cut";
    QHelpEvent help(QEvent::ToolTip, insulate->rect().center(),
                    insulate->mapToGlobal(insulate->rect().center()));
    QApplication::sendEvent(insulate, &help);
    EXPECT_EQ(QToolTip::text(), caption);
    QToolTip::hideText();
    // A caption that fits keeps the button's own hint.
    auto* calc = form->TntSpeedButtonCalc;
    ASSERT_GE(calc->width(), calc->sizeHint().width());
    EXPECT_TRUE(meridal::WholeCaptionTip(calc, calc->rect().center()).isEmpty());
    // A hint of its own follows a cut caption.
    insulate->setToolTip(QStringLiteral("Isolation tools"));
    EXPECT_EQ(meridal::WholeCaptionTip(insulate, insulate->rect().center()),
              caption + QStringLiteral("\nIsolation tools"));
}

TEST_F(WindowWalkTest, MainWindowSetupAndPickAndPlaceFitA1366x768Screen) {
    // The screen less a task bar of 40 pixels; the window adds its title bar.
    meridal::SetFullScreenClientSize(kSmallScreen.width(), kSmallScreen.height() - 40);
    const QRect screen(QPoint(0, 0), kSmallScreenWindow);
    // The main window: it can be as small as the screen, and then every
    // control, the zoom bar and the view buttons among them, is on it.
    EXPECT_LE(form->minimumSizeHint().height(), screen.height());
    form->resize(screen.size());
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), screen.size());
    EXPECT_EQ(ControlsOutside(form, form->rect()), std::vector<std::string>{});
    for (QWidget* w : std::initializer_list<QWidget*>{
             form->ComboBoxZoom, form->TntSpeedButtonViewTop, form->TntSpeedButtonViewBottom}) {
        ASSERT_TRUE(w->isVisibleTo(form)) << w->objectName().toStdString();
        const QRect r(w->mapTo(form, QPoint(0, 0)), w->size());
        EXPECT_TRUE(form->rect().contains(r)) << w->objectName().toStdString();
        EXPECT_FALSE(w->visibleRegion().isEmpty())
            << w->objectName().toStdString() << " is scrolled out of sight";
    }
    for (const std::string& b :
         meridal::test::ButtonsWithoutCaptionPixels(form, form->grab().toImage()))
        ADD_FAILURE() << "main window, caption without text pixels: " << b;
    EXPECT_TRUE(meridal::test::SaveScreenshot(form, "main-window-1366x768"));

    // The Setup dialog: no taller than the screen, its pages scroll.
    auto* setup = new TFormSetup(form);
    EXPECT_LE(setup->height(), screen.height());
    EXPECT_LE(setup->width(), screen.width());
    setup->show();
    QCoreApplication::processEvents();
    // Every page, the machine page (the tallest) among them.
    for (int page = 0; page < setup->PageControl->count(); ++page) {
        setup->PageControl->setCurrentIndex(page);
        QCoreApplication::processEvents();
        EXPECT_EQ(ControlsOutside(setup, setup->rect()), std::vector<std::string>{}) << page;
        for (const std::string& b :
             meridal::test::ButtonsWithoutCaptionPixels(setup, setup->grab().toImage()))
            ADD_FAILURE() << "Setup page " << page << ", caption without text pixels: " << b;
    }
    EXPECT_TRUE(meridal::test::SaveScreenshot(setup, "setup-1366x768"));
    delete setup;
    // The machine page's numbers show whole, in millimetres (the longer
    // texts: a resolution of 10000 steps an inch is 393.7008) and in inches.
    for (int units : {1, 0}) {
        ModeUnits = units;
        auto* machine = new TFormSetup(form);
        machine->show();
        machine->PageControl->setCurrentIndex(machine->PageControl->indexOf(machine->TabSheetCNC));
        QCoreApplication::processEvents();
        EXPECT_EQ(meridal::test::FieldsCuttingTheirText(machine->TabSheetCNC),
                  std::vector<std::string>{})
            << (units ? "millimetres" : "inches");
        if (units) {
            EXPECT_TRUE(meridal::test::SaveScreenshot(machine, "setup-machine-mm-1366x768"));
        }
        delete machine;
    }
    ModeUnits = 0;

    // The pick-and-place window.
    ASSERT_NO_FATAL_FAILURE(PlaceList());
    PnpButton()->click();
    ASSERT_NE(FormFilterPNP, nullptr);
    QCoreApplication::processEvents();
    EXPECT_LE(FormFilterPNP->height(), screen.height());
    EXPECT_LE(FormFilterPNP->width(), screen.width());
    EXPECT_EQ(ControlsOutside(FormFilterPNP, FormFilterPNP->rect()), std::vector<std::string>{});
    for (QAbstractButton* b : FormFilterPNP->findChildren<QAbstractButton*>())
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString() << " is cut";
    for (const std::string& b :
         meridal::test::ButtonsWithoutCaptionPixels(FormFilterPNP, FormFilterPNP->grab().toImage()))
        ADD_FAILURE() << "pick and place, caption without text pixels: " << b;
    EXPECT_TRUE(meridal::test::SaveScreenshot(FormFilterPNP, "pick-and-place"));
}

} // namespace window_walk_test
