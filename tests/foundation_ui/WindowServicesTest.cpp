// Clipboard, the Ctrl key as other threads see it, the flicker-free walk,
// pointing file dialogs at folders, and the power holds on a fake bus.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "foundation/WindowFunctions.h"
#include "foundation/ui/TranslateControls.h"
#include "foundation/ui/WidgetFunctions.h"
#include "platform/DesktopBus.h"
#include "tests/foundation/TextTempFolder.h"
#include "tests/foundation_ui/UiApp.h"

namespace {

using meridal::test::TextTempFolder;

TEST(WindowFunctions, ClipboardTakesTextsTheEmptyOneToo) {
    meridal::test::UiApp();
    EXPECT_TRUE(CopyText2Clipboard(nullptr, "G01 X1"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "G01 X1");
    EXPECT_TRUE(CopyText2Clipboard(nullptr, ""));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    // A null pointer is refused while an empty string counts as text, so a caller can tell
    // "nothing to copy" from "copy an empty text". A null image is refused in the same way.
    EXPECT_FALSE(CopyText2Clipboard(nullptr, nullptr));
    EXPECT_FALSE(CopyBitmap2Clipboard(nullptr, QImage()));
}

TEST(WindowFunctions, SixtyFourBitValuesAndRectangles) {
    QObject window;
    EXPECT_TRUE(SetWindowLong64(&window, 8, 0x123456789ABCDEF0ull));
    EXPECT_EQ(GetWindowLong64(&window, 8), 0x123456789ABCDEF0ull);
    // An offset that was never written reads as zero, which also shows that the write at offset 8
    // did not spill into its neighbour.
    EXPECT_EQ(GetWindowLong64(&window, 0), 0u);
    QRect r(10, 20, 5, 5);
    ExpandRECT(&r, 2, 3);
    // QRect keeps inclusive corners: at (10, 20) and 5 wide and high, its last pixel is (14, 24).
    // Growing by 2 and 3 on both sides gives (8, 17) to (16, 27).
    EXPECT_EQ(r, QRect(QPoint(8, 17), QPoint(16, 27)));
}

TEST(WindowFunctions, CtrlSeenByTheFilterIsSeenFromAnotherThread) {
    meridal::test::UiApp();
    InstallControlKeyWatch();
    InstallControlKeyWatch(); // once only
    QWidget target;
    // Runs the check on a fresh thread and joins it before reading the result, so the answer
    // cannot come from state private to the GUI thread and the shared bool is not raced.
    auto fromThread = [] {
        bool seen = false;
        std::thread t([&] { seen = LimitSwitchCheckOnly(); });
        t.join();
        return seen;
    };
    // The modifiers contradict the key here: the press carries no Ctrl flag and the release below
    // still carries one. The watch has to go by the key itself for Ctrl events.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_TRUE(fromThread());
    EXPECT_TRUE(IsControlKeyDown());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    QCoreApplication::sendEvent(&target, &release);
    EXPECT_FALSE(fromThread());
    // For other keys the modifier flag counts, so Ctrl is noticed even when its own press was
    // never delivered to this application.
    QKeyEvent withCtrl(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::sendEvent(&target, &withCtrl);
    EXPECT_TRUE(fromThread());
    QEvent away(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &away);
    EXPECT_FALSE(IsControlKeyDown()) << "a release elsewhere goes unseen";
}

TEST(WidgetFunctions, TheFlickerFreeWalkAndItsSwitch) {
    meridal::test::UiApp();
    // The form owns the widgets, so they go with it. The button sits inside the frame, one level
    // deeper than the others, to show that the walk descends.
    auto build = [](QWidget& form) {
        auto* panel = new QWidget(&form);
        meridal::SetVclClass(panel, "TPanel");
        auto* label = new QLabel(&form);
        meridal::SetVclClass(label, "TTntLabel");
        auto* frame = new QWidget(&form);
        meridal::SetVclClass(frame, "TFrameVeZEvedad");
        auto* inner = new QPushButton(frame);
        meridal::SetVclClass(inner, "TTntSpeedButton");
        return std::tuple{panel, label, inner};
    };
    QWidget form;
    auto [panel, label, inner] = build(form);
    // The disabled run has to come first: once the enabled run has changed the widgets, the
    // untouched defaults could no longer be observed. The function returns true in both cases.
    fDisableControlStyleOpaque = true;
    EXPECT_TRUE(SetControlStyleOpaque(&form));
    EXPECT_FALSE(form.autoFillBackground()) << "defaults kept";
    EXPECT_FALSE(panel->autoFillBackground());
    fDisableControlStyleOpaque = false;
    EXPECT_TRUE(SetControlStyleOpaque(&form));
    // Opaque means the widget paints its own background: Qt's opaque-paint
    // flag would skip it and leave whatever was behind on the screen.
    EXPECT_TRUE(form.autoFillBackground());
    EXPECT_FALSE(form.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(panel->autoFillBackground());
    EXPECT_FALSE(panel->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(panel->property("doubleBuffered").toBool());
    EXPECT_TRUE(inner->autoFillBackground()) << "frames are walked";
    // The treatment differs by recorded class: the panel is filled and double buffered, the button
    // is only filled, and the label lets its parent show through.
    EXPECT_FALSE(inner->property("doubleBuffered").toBool());
    EXPECT_TRUE(label->testAttribute(Qt::WA_TranslucentBackground));
}

TEST(WidgetFunctions, SetDirCollapsesSeparatorsAndMovesTheWorkingFolder) {
    meridal::test::UiApp();
    struct Case {
        const char* in;
        const char* want;
    };
    // Runs of separators shrink to one, except that a leading pair is kept because it marks a
    // network path. Forward and backward slashes keep their kind, and an empty path stays empty.
    for (const Case& c : {Case{"/home//user///boards", "/home/user/boards"},
                          Case{"\\\\server\\share\\\\boards", "\\\\server\\share\\boards"},
                          Case{"//server/share//x", "//server/share/x"}, Case{"", ""}})
        EXPECT_EQ(meridal::CollapseDirSeparators(c.in), c.want) << c.in;

    // The working folder belongs to the whole process, so it is saved here and put back at the end
    // for later tests. The checks in between are EXPECTs, so a failed one still reaches the
    // restoring line.
    const QString before = QDir::currentPath();
    TextTempFolder temp;
    const std::string boards = temp / "boards";
    std::filesystem::create_directory(boards);
    QFileDialog open;
    // The doubled separator and the trailing slash must both be gone afterwards, since the working
    // folder is compared with the plain path.
    SetDir(&open, (temp.Path() + "//boards/").c_str());
    EXPECT_EQ(QDir::currentPath().toStdString(), boards) << "the import browser relies on it";
    EXPECT_EQ(open.directory().absolutePath().toStdString(), boards);

    // A missing folder leaves the working folder; a save dialog takes it as
    // it is and keeps its file name in the new folder.
    QDir::setCurrent(before);
    SetDir(&open, (temp.Path() + "/missing").c_str());
    EXPECT_EQ(QDir::currentPath(), before);
    QFileDialog save;
    save.setAcceptMode(QFileDialog::AcceptSave);
    save.selectFile(QStringLiteral("/elsewhere/board.MDJ"));
    SetDir(&save, boards.c_str());
    // Only the folder part is replaced: "/elsewhere/board.MDJ" becomes "board.MDJ" inside the new
    // folder.
    EXPECT_EQ(save.selectedFiles().value(0).toStdString(), boards + "/board.MDJ");
    QDir::setCurrent(before);
}

// Records what the power functions ask of the buses.
struct FakeBus {
    // Kept in call order and compared as a whole, so a surplus or misplaced call fails a test just
    // as a missing one does.
    std::vector<std::string> calls;
    // The answer handed to whoever asks about the saver: 0 lets the hold go ahead, and -1 plays a
    // session without a saver.
    int saverActive = 0;
    int pipeRead = -1;
    // The entries capture this object's address, so it must stay where it is for as long as they
    // are installed.
    void Install() {
        auto& b = meridal::platform::GetDesktopBus();
        b.inhibit = [this](const std::string& what, const std::string& who, const std::string&,
                           const std::string& mode) {
            calls.push_back("inhibit " + what + " " + who + " " + mode);
            int fds[2];
            // A pipe stands in for the inhibitor's descriptor: the caller gets the write end and
            // owns it, while the read end stays here to notice when that end is closed.
            if (pipe(fds) != 0)
                return -1;
            pipeRead = fds[0];
            return fds[1];
        };
        b.screenSaverActive = [this] {
            calls.push_back("active");
            return saverActive;
        };
        b.screenSaverInhibit = [this](const std::string&, const std::string&) {
            calls.push_back("saver inhibit");
            return 42u;
        };
        b.screenSaverUnInhibit = [this](uint32_t cookie) {
            calls.push_back("saver uninhibit " + std::to_string(cookie));
            return true;
        };
    }
    ~FakeBus() {
        // The bus entries point into this object, so they are replaced before its members go away.
        meridal::platform::ResetDesktopBus();
        if (pipeRead >= 0)
            close(pipeRead);
    }
    // True when the inhibitor's descriptor has been closed (the hold let go).
    bool Released() const {
        // The zero timeout makes this a check without waiting. Nothing is written to the pipe, so
        // poll returns 0 while the write end is open; once it is closed, POLLHUP is reported even
        // though only POLLIN was asked for.
        pollfd p{pipeRead, POLLIN, 0};
        return pipeRead >= 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }
};

TEST(Power, TwoHoldsAndOneReleaseLetTheComputerSleep) {
    FakeBus bus;
    bus.Install();
    fPowerManagementDisplayAlwaysOn = true;
    DisableVistaSleepMode();
    DisableVistaSleepMode();
    // The second call finds the hold already in place and asks nothing of the bus. With the
    // display option on, the request covers "sleep:idle"; with it off, as further down, only
    // "sleep".
    EXPECT_EQ(bus.calls, (std::vector<std::string>{"inhibit sleep:idle Meridal block"}));
    EXPECT_TRUE(fVistaSleepModeDisabled);
    EXPECT_FALSE(bus.Released());
    // Holds are not counted, so one release undoes both calls.
    EnableVistaSleepMode();
    EXPECT_FALSE(fVistaSleepModeDisabled);
    EXPECT_TRUE(bus.Released());
    EnableVistaSleepMode(); // nothing held: nothing to do
    fPowerManagementDisplayAlwaysOn = false;
    DisableVistaSleepMode();
    EXPECT_EQ(bus.calls.back(), "inhibit sleep Meridal block");
    EnableVistaSleepMode();
    fPowerManagementDisplayAlwaysOn = true;
}

TEST(Power, TheScreenSaverIsHeldOnlyWhereOneAnswers) {
    fPowerManagementScreensaverAlwaysOff = true;
    {
        FakeBus bus;
        bus.Install();
        DisableScreenSaver();
        EXPECT_EQ(fScreenSaverState, 1);
        EnableScreenSaver();
        // The saver is queried before it is held, and the cookie 42 returned by the hold must come
        // back in the release.
        EXPECT_EQ(bus.calls, (std::vector<std::string>{"active", "saver inhibit",
                                                        "saver uninhibit 42"}));
    }
    {
        // No saver on the session bus: nothing to hold, nothing to release.
        FakeBus bus;
        bus.saverActive = -1;
        bus.Install();
        DisableScreenSaver();
        EXPECT_EQ(fScreenSaverState, 0);
        EnableScreenSaver();
        EXPECT_EQ(bus.calls, (std::vector<std::string>{"active"}));
    }
    {
        FakeBus bus;
        bus.Install();
        fPowerManagementScreensaverAlwaysOff = false;
        DisableScreenSaver();
        EnableScreenSaver();
        // With the option off the bus is not even asked whether a saver is active.
        EXPECT_TRUE(bus.calls.empty()) << "the option is off";
        fPowerManagementScreensaverAlwaysOff = true;
    }
}

TEST(Power, ARefusingBusIsNoFault) {
    meridal::platform::DesktopBus refusing; // every entry empty
    meridal::platform::GetDesktopBus() = refusing;
    DisableVistaSleepMode();
    // The sleep flag records the request even though no inhibitor was obtained, whereas the screen
    // saver state below stays 0 without a hold.
    EXPECT_TRUE(fVistaSleepModeDisabled);
    EnableVistaSleepMode();
    DisableScreenSaver();
    EnableScreenSaver();
    EXPECT_EQ(fScreenSaverState, 0);
    // No FakeBus is here to do this on destruction; without it later tests would inherit the empty
    // entries.
    meridal::platform::ResetDesktopBus();
}

} // namespace
