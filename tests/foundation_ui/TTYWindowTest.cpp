// The console windows on screen: painted pixels of keyword fields, F1, the
// return to the end on the manual clock, and a minimised window.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "foundation/Console.h"
#include "foundation/DesktopServices.h"
#include "foundation/ui/MainWindowWidget.h"
#include "foundation/ui/TTYWindow.h"
#include "platform/Clock.h"

namespace tty_window_test {

namespace {

QApplication* EnsureApp() {
    static int argc = 1;
    static char name[] = "tty_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance()
                                   ? static_cast<QApplication*>(QApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

void Drain() {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// Receives the URLs the console asks to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() {
        // The program installs the desktop's opener at start-up.
        meridal::InstallDesktopServices();
        QDesktopServices::setUrlHandler("file", this, "Open");
    }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

constexpr QRgb kYellow = qRgb(0xFF, 0xF0, 0x00);
constexpr QRgb kGreen = qRgb(0x00, 0xFF, 0x00);
constexpr QRgb kSilver = qRgb(0xC0, 0xC0, 0xC0);

// Pixels of colour c in cell column col of row 0 of the grabbed console.
int CellPixels(const QImage& img, int col, QRgb c) {
    int n = 0;
    for (int y = 0; y < mmFixedTlxY; ++y)
        for (int x = col * mmFixedTlxX; x < (col + 1) * mmFixedTlxX; ++x)
            n += img.pixel(x, y) == c;
    return n;
}

QImage Columns(const QImage& img, int first, int count) {
    return img.copy(first * mmFixedTlxX, 0, count * mmFixedTlxX, mmFixedTlxY);
}

// The application exists before the fixture's widgets.
struct AppFirst {
    AppFirst() { EnsureApp(); }
};

class TTYWindowTest : public ::testing::Test, private AppFirst {
protected:
    TTYWindowTest() {
        EnsureApp();
        InitializeTTY();
        InitializeTTY_Special();
        top.resize(640, 200);
        top.show();
    }
    ~TTYWindowTest() override {
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
    }
    QImage Grab(TTYHandle h) {
        Drain();
        return GetTTYWidget(h)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    std::string KeywordLine(uint64_t key, const char* head, const char* tail) {
        char digits[17];
        return std::string(head) + "\x04\x04\x04\x04" + Key2Type2Ascii(key, digits) + tail;
    }
    QWidget top;
};

TEST_F(TTYWindowTest, CreationNeedsTheClassAndClampsItsBuffer) {
    UnInitializeTTY();
    EXPECT_EQ(CreateTTYWindow(&top, 100), 0u);
    InitializeTTY();
    const int before = CreateWindowCounter;
    const TTYHandle h = CreateTTYWindow(&top, 100);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(CreateWindowCounter, before + 1);
    EXPECT_EQ(DefaultBufferSizeTTY, 8192);
    EXPECT_EQ(GetTTYWidget(h)->size(), QSize(200, 600));
    EXPECT_TRUE(DestroyTTYWindow(h));
    EXPECT_EQ(CreateWindowCounter, before);
    EXPECT_FALSE(DestroyTTYWindow(h));
    const TTYHandle hidden = CreateTTYWindow_Special(&top, 100000, false);
    EXPECT_EQ(DefaultBufferSizeTTY_Special, 65280);
    EXPECT_FALSE(GetTTYWidget(hidden)->isVisible());
    DestroyTTYWindow(hidden);
}

TEST_F(TTYWindowTest, AKeywordFieldChangesColourInPlace) {
    const TTYHandle h = CreateTTYWindow_Special(&top, 8192, true);
    GetTTYWidget(h)->resize(600, 100);
    const uint64_t key = get_tty_key2(), second = get_tty_key2();
    set_tty_key2_info(h, key, " 0  % ", 0);
    set_tty_key2_info(h, second, " 100% ", 1);
    const std::string line = KeywordLine(key, "Job ", " rest") + KeywordLine(second, "", "");
    DumpStringTTY(h, line.data(), static_cast<int>(line.size()));
    const QImage yellow = Grab(h);
    // "Job " takes cells 0-3; the field cells 4-9; " rest" 10-14.
    EXPECT_EQ(CellPixels(yellow, 3, kYellow), 0);
    EXPECT_GT(CellPixels(yellow, 4, kYellow), 100);
    EXPECT_GT(CellPixels(yellow, 9, kYellow), 100);
    set_tty_key2_info(h, key, " 100% ", 1);
    const QImage green = Grab(h);
    EXPECT_EQ(CellPixels(green, 4, kYellow), 0);
    EXPECT_GT(CellPixels(green, 4, kGreen), 100);
    EXPECT_EQ(Columns(green, 0, 4), Columns(yellow, 0, 4));
    EXPECT_EQ(Columns(green, 10, 5), Columns(yellow, 10, 5)) << "the rest of the line stays";
    // Only the first keyword of a line is replaced: the second stays raw text.
    for (int col = 10; col < 40; ++col)
        EXPECT_EQ(CellPixels(green, col, kGreen), 0) << col;
    DestroyTTYWindow(h);
}

TEST_F(TTYWindowTest, AfterClearKeywordsShowDashesOnSilverUntilReposted) {
    const TTYHandle h = CreateTTYWindow_Special(&top, 8192, true);
    GetTTYWidget(h)->resize(600, 100);
    const uint64_t key = get_tty_key2();
    set_tty_key2_info(h, key, " 50 % ", 0);
    PostMessageTTY(h, meridal::kMsgTTYClear, 0, 0);
    // An entry array exists again (another key), but not this key's entry.
    set_tty_key2_info(h, get_tty_key2(), "other", 0);
    const std::string line = KeywordLine(key, "", "");
    DumpStringTTY(h, line.data(), static_cast<int>(line.size()));
    QImage img = Grab(h);
    EXPECT_GT(CellPixels(img, 0, kSilver), 100);
    EXPECT_EQ(CellPixels(img, 0, kYellow), 0);
    set_tty_key2_info(h, key, " 50 % ", 0);
    GetTTYWidget(h)->update();
    img = Grab(h);
    EXPECT_GT(CellPixels(img, 0, kYellow), 100);
    DestroyTTYWindow(h);
}

TEST_F(TTYWindowTest, F1SavesTheShownTextAndOpensIt) {
    UrlCatcher catcher;
    const TTYHandle h = CreateTTYWindow_Special(&top, 8192, true);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(GetTTYWidget(h), &f1);
    EXPECT_TRUE(catcher.urls.isEmpty()) << "an empty console saves nothing";

    const uint64_t key = get_tty_key2();
    set_tty_key2_info(h, key, " 100% (1.234s)", 1);
    const std::string line = KeywordLine(key, "Toolpath T1", "\nnext line");
    DumpStringTTY(h, line.data(), static_cast<int>(line.size()));
    Drain();
    QApplication::sendEvent(GetTTYWidget(h), &f1);
    ASSERT_EQ(catcher.urls.size(), 1);
    std::ifstream in(catcher.urls[0].toLocalFile().toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Toolpath T1 100% (1.234s)\r\nnext line");
    DestroyTTYWindow(h);
}

TEST_F(TTYWindowTest, TheViewReturnsToTheEndFiveSecondsAfterAScroll) {
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 5000);
    const TTYHandle h = CreateTTYWindow(&top, 8192);
    auto* w = static_cast<meridal::TTYWindow*>(GetTTYWidget(h));
    w->resize(300, 5 * mmFixedTlxY + 1); // five rows
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "line " + std::to_string(i) + "\n";
    DumpStringTTY(h, text.data(), static_cast<int>(text.size()));
    Drain();
    NEWTTYINFOSTRUCT& s = w->State();
    const int32_t end = s.top;
    EXPECT_GT(end, 0);
    s.LineUp();
    s.LineUp();
    const int32_t scrolled = s.top;
    DumpStringTTY(h, "more\n", 5);
    Drain();
    EXPECT_EQ(s.top, scrolled);
    meridal::platform::AdvanceManualClock(5100);
    // A minimised main window postpones the return.
    top.showMinimized();
    w->TimerTick();
    EXPECT_TRUE(s.userScrolling);
    EXPECT_EQ(s.top, scrolled);
    top.showNormal();
    w->TimerTick();
    EXPECT_FALSE(s.userScrolling);
    EXPECT_EQ(s.RowsFromTop(), w->VisibleRows()) << "the tail of the text fills the view";
    DestroyTTYWindow(h);
}


// A click gives the console the focus and with it the scroll bars; they take
// their room from the text, so the newest line and the cursor stay in sight.
TEST_F(TTYWindowTest, ScrollBarsOfTheFocusedConsoleCoverNoText) {
    // A window manager activates the window in its own time; a click before
    // that gives no focus.
    top.activateWindow();
    (void)QTest::qWaitForWindowActive(&top);
    const TTYHandle h = CreateTTYWindow(&top, 8192);
    auto* w = static_cast<meridal::TTYWindow*>(GetTTYWidget(h));
    w->resize(300, 6 * mmFixedTlxY + 1); // six rows without the bars
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "line " + std::to_string(i) + "\n";
    text += std::string(60, 'x'); // wider than the window
    DumpStringTTY(h, text.data(), static_cast<int>(text.size()));
    Drain();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
    Drain();
    ASSERT_TRUE(w->hasFocus());
    // The cursor is placed by a paint; a window system may not have asked
    // for one yet.
    w->repaint();
    QScrollBar* vbar = nullptr;
    QScrollBar* hbar = nullptr;
    for (QScrollBar* b : w->findChildren<QScrollBar*>())
        (b->orientation() == Qt::Vertical ? vbar : hbar) = b;
    ASSERT_TRUE(vbar && hbar && vbar->isVisible() && hbar->isVisible());
    NEWTTYINFOSTRUCT& s = w->State();
    w->TimerTick();
    const int lastRowBottom = s.RowsFromTop() * mmFixedTlxY;
    EXPECT_LE(lastRowBottom, hbar->y()) << "the newest line lies under the scroll bar";
    EXPECT_LE(s.cursorX - s.hOffset + mmFixedTlxX, vbar->x()) << "the cursor lies under the bar";
    EXPECT_EQ(s.cursorY + mmFixedTlxY, lastRowBottom);
    // Losing the focus gives the room back: the same text, the same tail.
    w->clearFocus();
    Drain();
    EXPECT_FALSE(vbar->isVisible());
    EXPECT_EQ(s.RowsFromTop() * mmFixedTlxY, lastRowBottom);
    DestroyTTYWindow(h);
}

// The console of a window of its own (the progress window's log) waits for
// the main window too: while that is minimised, the console counts as hidden.
TEST_F(TTYWindowTest, AMinimisedMainWindowHidesTheConsolesOfOtherWindows) {
    QWidget main;
    main.resize(300, 200);
    main.show();
    meridal::GetMainWindowHooks().widget = [&main] { return &main; };
    const TTYHandle h = CreateTTYWindow(&top, 8192);
    GetTTYWidget(h)->resize(200, 100);
    Drain();
    EXPECT_TRUE(IsTTYWindowVisible(h));
    main.showMinimized();
    EXPECT_FALSE(IsTTYWindowVisible(h));
    main.showNormal();
    EXPECT_TRUE(IsTTYWindowVisible(h));
    meridal::GetMainWindowHooks().widget = nullptr;
    DestroyTTYWindow(h);
}

} // namespace

} // namespace tty_window_test

#include "TTYWindowTest.moc"
