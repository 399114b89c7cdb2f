// The balloon tip and the popup hint, with fixed text extents.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include "foundation/BusyCursor.h"
#include "foundation/TipGeometry.h"
#include "foundation/ui/InfoTip.h"
#include "foundation/ui/PopupHint.h"

namespace info_tip_test {

namespace {

// Checks the tip and hint geometry as plain arithmetic, then the real windows against the same
// functions. The window tests replace text measuring with a fixed rule, so expected sizes do not
// depend on installed fonts. Closed windows are deleted through posted events, so a test runs the
// pending deletions before it asks whether a guarded pointer has become null. Hint time advances
// by explicit ticks, and the hint window is global state that the fixture closes after each test.
QApplication* App() {
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static
    // and not on the stack.
    static int argc = 1;
    static char name[] = "tips";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

// deleteLater only posts an event, and processEvents alone may leave such deletions pending.
// Sending them explicitly makes the object really gone when this returns.
void RunDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Every line 16 pixels high, 7 pixels per character.
class FixedExtents : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // For example, "first\nsecond\nthird" measures 42 x 48: the longest line has 6 characters
        // of 7 pixels, and there are 3 lines of 16.
        meridal::SetTextExtentFunction([](const QString& text, const QFont&) {
            // Splitting an empty string still yields one empty line, which would measure 16 high
            // without this case.
            if (text.isEmpty())
                return QSize(0, 0);
            int widest = 0;
            const QStringList lines = text.split('\n');
            for (const QString& l : lines)
                widest = qMax(widest, static_cast<int>(l.size()) * 7);
            return QSize(widest, 16 * static_cast<int>(lines.size()));
        });
    }
    // The windows are closed and deleted while the fixed measure is still in force; only then is
    // it withdrawn.
    void TearDown() override {
        ClosePopupHintWindow();
        RunDeferredDeletes();
        meridal::SetTextExtentFunction(nullptr);
    }
};

TEST(TipGeometry, BalloonShapes) {
    struct Row {
        int iconW, iconH, style;
        // Without an icon the box is the text plus 12 by 10, so 82 x 26, and the window is 25
        // higher, 51. The icon makes it 119 x 46 and moves the text to x 43, which is 32 + 11.
        int boxW, boxH, boxTop, winH, textX, textY;
    };
    // A 70 x 16 text.
    const Row rows[] = {
        // icon 32 x 32: the box is the icon height + 14, the text 8 lower.
        {32, 32, 4, 70 + 32 + 17, 46, 0, 46 + 25, 43, 5 + 8},
        {0, 0, 4, 82, 26, 0, 51, 6, 5},
        {0, 0, 0, 82, 26, 0, 51, 6, 5},
        // Top stems push the box and text down by 20 and grow the window.
        {0, 0, 2, 82, 26, 20, 71, 6, 25},
        {0, 0, 3, 82, 26, 20, 71, 6, 25},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.style);
        const auto s = meridal::InfoTipShape(70, 16, r.iconW, r.iconH, r.style);
        EXPECT_EQ(s.boxWidth, r.boxW);
        EXPECT_EQ(s.boxHeight, r.boxH);
        EXPECT_EQ(s.boxTop, r.boxTop);
        EXPECT_EQ(s.windowHeight, r.winH);
        EXPECT_EQ(s.textX, r.textX);
        EXPECT_EQ(s.textY, r.textY);
        EXPECT_EQ(s.hasStem, r.style >= 0 && r.style <= 3);
    }
    const meridal::TIP_POINT anchor{500, 400};
    // Style 4: the box ends 12 right of and 15 above the anchor.
    auto s = meridal::InfoTipShape(70, 16, 32, 32, 4);
    // With a box of 119 x 46 and the anchor at 500, 400 the origin is 393, 339: 512 - 119 and 385
    // - 46.
    auto o = meridal::InfoTipOrigin(anchor, s);
    EXPECT_EQ(o.x + s.boxWidth, anchor.x + 12);
    EXPECT_EQ(o.y + s.boxTop + s.boxHeight, anchor.y - 15);
    // Style 0: the stem's tip is the anchor.
    s = meridal::InfoTipShape(70, 16, 0, 0, 0);
    o = meridal::InfoTipOrigin(anchor, s);
    // The middle one of the stem's points is its tip.
    EXPECT_EQ(o.x + s.stem[1].x, anchor.x);
    EXPECT_EQ(o.y + s.stem[1].y, anchor.y);
    EXPECT_EQ(meridal::InfoTipIconExtent(16), 32);
    EXPECT_EQ(meridal::InfoTipIconExtent(130), 4);
}

TEST(TipGeometry, HintLifePlacementAndColours) {
    struct Life {
        int ms, closingTick;
    };
    for (const Life l : {Life{40, 3}, Life{99, 3}, Life{1000, 21}, Life{100, 3}}) {
        const int life = meridal::PopupHintLifeTicks(l.ms);
        int counter = 0, tick = 0;
        // The loop counts the ticks that leave the hint open, so the closing tick is one more.
        // Times of 40, 99 and 100 ms all close on the third tick.
        while (!meridal::PopupHintTick(counter, life))
            ++tick;
        EXPECT_EQ(tick + 1, l.closingTick) << l.ms;
    }
    // Centred over a 400-wide parent; past the right edge it moves left.
    auto b = meridal::PopupHintBox(100, 32, 200, 150, 400, 0, 0);
    // Centring uses the text width plus 7, the box itself only plus 4. Here x is 200 - 53 = 147.
    EXPECT_EQ(b.x, 200 - 107 / 2);
    EXPECT_EQ(b.width, 104);
    EXPECT_EQ(b.height, 35);
    // An offset of 180 would put x at 327 and the right edge at 431, beyond the parent, so x
    // becomes 297.
    b = meridal::PopupHintBox(100, 32, 200, 150, 400, 180, 0);
    EXPECT_EQ(b.x, 400 - 100 - 3);
    b = meridal::PopupHintBox(100, 32, 200, 150, 400, -300, 10);
    // 147 - 300 is negative and is held at 0.
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 150 - 38 / 2 + 10);
    EXPECT_EQ(meridal::PopupHintColor(0), 0x00FFFFu);
    EXPECT_EQ(meridal::PopupHintColor(1 | 2), 0xFFFFFFu);
    // Flags combine into one colour: 4 alone gives FF8080, but not when 2 is set as well.
    EXPECT_EQ(meridal::PopupHintColor(2 | 4), 0x0000FFu);
    EXPECT_EQ(meridal::PopupHintColor(4), 0xFF8080u);
}

TEST_F(FixedExtents, TipKeepsItsTextStandsAtItsAnchorAndGoesAtAClick) {
    const int before = TXInfoTip::Instances();
    const QPoint anchor(600, 500);
    QPixmap icon(32, 32);
    icon.fill(Qt::red);
    auto* tip = new TXInfoTip(nullptr, 4, QString(5000, 'x'), 0, &anchor, true, icon);
    EXPECT_EQ(tip->Text().size(), 4095);
    // The tip frees itself on closing, so after the click only this guarded pointer and the
    // instance count may be used, not tip.
    QPointer<QWidget> window = tip->Window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // Display time 0: still open after a while.
    QTest::qWait(60);
    ASSERT_TRUE(window);
    const auto shape = meridal::InfoTipShape(4095 * 7, 16, 32, 32, 4);
    EXPECT_EQ(window->size(), QSize(shape.windowWidth, shape.windowHeight));
    // QRect::right() is x + width - 1, hence the added one; bottom() works the same way.
    EXPECT_EQ(window->geometry().right() + 1, anchor.x() + 12);
    // The box ends 15 above the anchor and the window reaches 25 below the box, which leaves 10
    // below the anchor.
    EXPECT_EQ(window->geometry().bottom() + 1, anchor.y() + 10);
    // A click closes the window and frees the object with it.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 10));
    RunDeferredDeletes();
    EXPECT_FALSE(window);
    EXPECT_EQ(TXInfoTip::Instances(), before);
}

TEST_F(FixedExtents, TipClosesOnItsTimerAndOnACloseRequest) {
    const int before = TXInfoTip::Instances();
    const QPoint anchor(100, 100);
    auto* timed = new TXInfoTip(nullptr, 0, "short", 30, &anchor, true, QPixmap());
    QPointer<QWidget> w1 = timed->Window();
    EXPECT_EQ(timed->DisplayTime(), 30);
    QTRY_VERIFY_WITH_TIMEOUT(!w1, 60000);
    // Without delete-on-close the object stays and loses only its window.
    TXInfoTip kept(nullptr, 2, "kept", 0, &anchor, false, QPixmap());
    QPointer<QWidget> w2 = kept.Window();
    EXPECT_EQ(kept.Close(), 1);
    RunDeferredDeletes();
    EXPECT_FALSE(w2);
    EXPECT_EQ(kept.Window(), nullptr);
    // The window is already gone, so a second close has nothing to do and returns 0.
    EXPECT_EQ(kept.Close(), 0);
    // Only kept is still counted; the timed tip was freed together with its window.
    EXPECT_EQ(TXInfoTip::Instances(), before + 1);
}

TEST_F(FixedExtents, HintTicksReplacementAndKeys) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    ASSERT_TRUE(InstallPopupHint());
    QWidget* first = CreatePopupHintWindow(&parent, 0, 0, 0, 40, "one");
    ASSERT_TRUE(first);
    QPointer<QWidget> firstAlive = first;
    EXPECT_FALSE(first->isEnabled());
    meridal::PopupHintTimerTick();
    meridal::PopupHintTimerTick();
    EXPECT_TRUE(IsPopupHint());
    meridal::PopupHintTimerTick();
    EXPECT_FALSE(IsPopupHint());
    RunDeferredDeletes();
    EXPECT_FALSE(firstAlive);

    // A second hint destroys the first; a 1,000 ms hint closes on the 21st tick.
    QPointer<QWidget> a = CreatePopupHintWindow(&parent, 0, 0, 0, 1000, "a");
    QPointer<QWidget> b = CreatePopupHintWindow(&parent, 2, 0, 0, 1000, "b");
    RunDeferredDeletes();
    EXPECT_FALSE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(hWndPopupHint, b.data());
    // Twenty ticks leave the hint open, and the next one closes it.
    for (int i = 0; i < 20; ++i)
        meridal::PopupHintTimerTick();
    EXPECT_TRUE(IsPopupHint());
    meridal::PopupHintTimerTick();
    EXPECT_FALSE(IsPopupHint());

    // Past the right edge: moved left to end inside the parent.
    QWidget* wide = CreatePopupHintWindow(&parent, 0, 300, 0, 1000, QString(40, 'w'));
    ASSERT_TRUE(wide);
    // Forty characters measure 280, so x is 117 instead of the 357 that centring and the offset
    // would give.
    EXPECT_EQ(wide->geometry().x(), 400 - 280 - 3);

    // A key closes it, except while a wait loop pumps messages.
    fIdleLoop_Ex = 1;
    // The key goes to the parent and not to the hint, which is disabled and takes no input.
    QTest::keyClick(&parent, Qt::Key_A);
    EXPECT_TRUE(IsPopupHint());
    fIdleLoop_Ex = 0;
    QTest::keyClick(&parent, Qt::Key_A);
    EXPECT_FALSE(IsPopupHint());
    EXPECT_EQ(CreatePopupHintWindow(nullptr, 0, 0, 0, 100, "x"), nullptr);
    // The result is the length of the formatted text: "3 lines" has 7 characters.
    EXPECT_EQ(PopupHintWindow(&parent, 0, 0, 0, 100, "%d lines", 3), 7);
    EXPECT_EQ(szPopupHintTitle, QStringLiteral("3 lines"));
    EXPECT_TRUE(UnInstallPopupHint());
    // Uninstalling also closes the hint that the call above left open.
    EXPECT_FALSE(IsPopupHint());
}

TEST_F(FixedExtents, ThreeLineHintPaintsEveryLine) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    QWidget* hint = CreatePopupHintWindow(&parent, 1, 0, 0, 1000, "first\nsecond\nthird");
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->height(), 3 * 16 + 3);
    // Painted twice, as after being covered: each line's band has ink.
    for (int round = 0; round < 2; ++round) {
        const QImage image = hint->grab().toImage();
        for (int line = 0; line < 3; ++line) {
            int dark = 0;
            for (int y = 1 + line * 16 + 2; y < 1 + line * 16 + 14; ++y)
                for (int x = 2; x < image.width() - 2; ++x)
                    if (qGray(image.pixel(x, y)) < 100)
                        ++dark;
            EXPECT_GT(dark, 0) << "line " << line << " round " << round;
        }
    }
}

TEST_F(FixedExtents, ProgramPicturesAreBuiltIn) {
    for (int id : {13000, 13001, 13002, 13003, 13004, 13005, 13006, 23002, 20203})
        EXPECT_EQ(meridal::LoadNoticeIcon(id).size(), QSize(32, 32)) << id;
    // A bit above the low 16 does not hinder the lookup of the picture.
    EXPECT_EQ(meridal::LoadNoticeIcon(0x10000 | 13001).size(), QSize(32, 32));
    EXPECT_TRUE(meridal::LoadNoticeIcon(12345).isNull());
    EXPECT_FALSE(meridal::LoadProgramPicture("MDL4_LOGO").isNull());
    EXPECT_FALSE(meridal::LoadProgramPicture("MDL4_MACHINE2").isNull());
    EXPECT_FALSE(GetProgramIcon().isNull());
}

} // namespace

} // namespace info_tip_test
