// Stored window bounds applied to real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "foundation/Settings.h"
#include "foundation/ui/FormBounds.h"
#include "tests/foundation/FilesSandbox.h"

using meridal::test::FilesSandbox;

namespace {

// Qt needs the application object before the first widget is built. It is made once and kept, and
// the arguments are static because QApplication goes on using them.
void EnsureApp() {
    static int argc = 1;
    static char name[] = "meridal_foundation_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// A fixed screen of 1920 x 1080 makes the expected positions independent of the real display.
// Setting 0, 0 afterwards takes the fixed size away again.
class FormBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        meridal::SetFullScreenClientSize(1920, 1080);
    }
    void TearDown() override { meridal::SetFullScreenClientSize(0, 0); }
    FilesSandbox box;
};

TEST_F(FormBoundsTest, NothingStoredOrTooSmallAppliesNothing) {
    QWidget form;
    form.resize(200, 150);
    EXPECT_EQ(ReadDefaultBounds(&form, "Calculator", false), 0);
    // The bounds are left, top, width and height. A width of 50 alone makes them too small,
    // although the height of 300 would do, so the form keeps its own size.
    SetFormBounds("Calculator", 10, 10, 50, 300);
    EXPECT_EQ(ReadDefaultBounds(&form, "Calculator", false), 0);
    EXPECT_EQ(form.width(), 200);
    EXPECT_EQ(ReadDefaultBounds_Ex(&form, "Calculator", nullptr), 0);
}

TEST_F(FormBoundsTest, OffScreenIsCentredOrRightAligned) {
    // The right edge would be at 1900 + 400 = 2300, beyond 1920. ReadDefaultBounds centres the
    // form at 760 and leaves the fitting top of 100 alone, while the _Ex form moves it left to
    // 1520.
    SetFormBounds("Calculator", 1900, 100, 400, 300);
    QWidget form;
    ASSERT_EQ(ReadDefaultBounds(&form, "Calculator", false), 1);
    EXPECT_EQ(form.x(), (1920 - 400) / 2);
    EXPECT_EQ(form.y(), 100);
    EXPECT_EQ(form.width(), 400);
    QWidget other;
    ASSERT_EQ(ReadDefaultBounds_Ex(&other, "Calculator", nullptr), 1);
    EXPECT_EQ(other.x(), 1920 - 400);
    QWidget parent;
    parent.resize(1000, 800);
    ASSERT_EQ(ReadDefaultBounds_Ex(&other, "Calculator", &parent), 1);
    // With a parent given, its width of 1000 replaces the screen's, so the form starts at 600.
    EXPECT_EQ(other.x(), 1000 - 400);
}

// The screen less a title bar and borders: the whole window opens on it,
// whatever was stored (nothing, or the size of a larger screen).
TEST_F(FormBoundsTest, FullScreenDefaultAndMinimumSize) {
    QWidget form;
    form.setMinimumSize(500, 400);
    ASSERT_EQ(ReadDefaultBounds(&form, "Main", true), 1);
    EXPECT_EQ(form.width(), 1920 - 16);
    EXPECT_EQ(form.height(), 1080 - 40);
    SetFormBounds("Large", 0, 0, 2560, 1440);
    // A stored size larger than the screen is cut to 1904 x 1040 in both modes, so the flag makes
    // no difference here.
    for (const bool fullScreen : {true, false}) {
        QWidget large;
        ASSERT_EQ(ReadDefaultBounds(&large, "Large", fullScreen), 1);
        EXPECT_EQ(large.size(), QSize(1920 - 16, 1080 - 40));
    }
    QWidget large;
    ASSERT_EQ(ReadDefaultBounds_Ex(&large, "Large", nullptr), 1);
    EXPECT_EQ(large.size(), QSize(1920 - 16, 1080 - 40));
    // 100 x 100 is large enough to be applied, unlike the width of 50 above, but the form's own
    // minimum size then wins.
    SetFormBounds("Small", 0, 0, 100, 100);
    ASSERT_EQ(ReadDefaultBounds(&form, "Small", false), 1);
    EXPECT_EQ(form.width(), 500);
    EXPECT_EQ(form.height(), 400);
}

TEST_F(FormBoundsTest, WriteStoresTheFormsBounds) {
    QWidget form;
    form.move(30, 40);
    form.resize(321, 234);
    EXPECT_EQ(WriteDefaultBounds(&form, "Dialog"), 1);
    int32_t l, t, w, h;
    // Reads the stored values back through the settings, so the check does not rest on what the
    // widget itself reports.
    GetFormBounds("Dialog", &l, &t, &w, &h, 0, 0);
    EXPECT_EQ(l, 30);
    EXPECT_EQ(t, 40);
    EXPECT_EQ(w, 321);
    EXPECT_EQ(h, 234);
}

} // namespace
