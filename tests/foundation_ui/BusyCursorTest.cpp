// The counted busy cursor and the pumps' re-entry rule.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTimer>

#include "foundation/BusyCursor.h"
#include "foundation/DesktopServices.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"

namespace {

// Qt allows one application object per process, so an existing one is reused and a new one is made
// only if there is none. The arguments are static because QApplication keeps a reference to argc
// and uses argv for as long as it lives.
QApplication* App() {
    static int argc = 1;
    static char name[] = "busy";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    meridal::InstallDesktopServices();
    return app;
}

bool WaitShown() {
    // Qt returns null when no override is set, which counts as not shown.
    const QCursor* c = QGuiApplication::overrideCursor();
    return c && c->shape() == Qt::WaitCursor;
}

TEST(BusyCursor, NestedLevelsAndASurplusArrow) {
    App();
    EXPECT_EQ(CursorWAIT(), 1);
    EXPECT_EQ(CursorWAIT(), 2);
    EXPECT_EQ(CursorARROW(), 1);
    EXPECT_TRUE(WaitShown()) << "the inner done keeps the hourglass";
    EXPECT_EQ(CursorARROW(), 0);
    EXPECT_FALSE(WaitShown());
    EXPECT_EQ(CursorARROW(), 0) << "never negative";
    EXPECT_EQ(iCursorWAIT, 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "every override was restored";
    CursorWAIT();
    QGuiApplication::restoreOverrideCursor(); // a dialog took it away
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    // The count still stands at 1 here, but the top override is an arrow set by other code, so the
    // counter and Qt's own cursor stack no longer agree.
    CursorUpdate();
    CursorARROW();
    // Removes the arrow if it is still there; on an empty stack Qt ignores the call.
    QGuiApplication::restoreOverrideCursor();
}

TEST(BusyCursor, APumpInsideAPumpReturnsAtOnce) {
    App();
    bool innerResult = true;
    int handled = 0;
    QTimer::singleShot(0, [&] {
        ++handled;
        // Runs inside the outer pump, so this call must return false without handling the second
        // timer itself. innerResult starts as true to make that visible.
        innerResult = IdleLoop_Ex(nullptr);
    });
    QTimer::singleShot(0, [&] { ++handled; });
    EXPECT_TRUE(IdleLoop_Ex3(nullptr, 1000) || handled > 0);
    EXPECT_FALSE(innerResult);
    EXPECT_EQ(handled, 2);
    // The re-entry marker must be back at 0, or later pumps would also be taken for nested ones.
    EXPECT_EQ(fIdleLoop_Ex, 0);
}

// On the manual clock a sleep would move it on, and a wait for the deadline
// would never end: it stands still, and the call returns.
TEST(BusyCursor, AnEmptyQueueReturnsWithoutWaiting) {
    App();
    // Clears events left by earlier tests, so that the pump below really finds an empty queue.
    QCoreApplication::processEvents();
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 7000);
    ResetGetTime();
    EXPECT_FALSE(IdleLoop_Ex3(nullptr, 5000));
    EXPECT_EQ(meridal::platform::NowMs(), 7000u);
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
    ResetGetTime();
    EXPECT_FALSE(IdleLoop_Ex2());
}

} // namespace

#include <QLineEdit>

#include "foundation/ui/Focus.h"

namespace {

TEST(Focus, ADisabledWindowLeavesTheFocusWhereItIs) {
    App();
    QWidget top;
    auto* a = new QLineEdit(&top);
    auto* b = new QLineEdit(&top);
    top.show();
    top.activateWindow();
    // Qt gives a widget the keyboard focus only inside the active window, so the window is made
    // active before the focus is set.
    QApplication::setActiveWindow(&top);
    a->setFocus();
    QCoreApplication::processEvents();
    b->setEnabled(false);
    EXPECT_FALSE(SetFocus_Ex(b));
    EXPECT_FALSE(SetFocus_Ex(nullptr));
    EXPECT_FALSE(b->hasFocus());
    b->setEnabled(true);
    SetFocus_Ex(b);
    // Lets the focus change settle, so the next call finds nothing left to do and reports false.
    QCoreApplication::processEvents();
    EXPECT_FALSE(SetFocus_Ex(b)) << "already has it";
}

} // namespace
