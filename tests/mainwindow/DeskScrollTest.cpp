// Scrolling the desk moves the picture's pixels and paints only the strip
// they uncovered; the picture equals a full repaint of the new view.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <string>
#include <vector>

#include "tests/editing_ui/DeskFixture.h"

namespace meridal::test {
namespace {

class DeskScrollTest : public ::testing::Test, public DeskFixture {
protected:
    DeskScrollTest() {
        for (int i = 0; i < 24; ++i)
            Add(1500.0 + (i % 6) * 1300.0, 1500.0 + (i / 6) * 900.0);
        lpCNCObjs[3]->Selected = 1; // a selection frame rides along
        // Away from the desk's corner, so that a move either way has desk to show.
        form->ScrollScreen3(300, 200);
        form->FullRepaint();
        Flush();
        // Every painted clip, to see what a scroll repaints.
        const auto paint = form->fmPaint->OnPaint;
        form->fmPaint->OnPaint = [this, paint](const QRect& clip) {
            clips.push_back(clip);
            paint(clip);
        };
    }
    std::vector<QRect> clips;
};

// Where two pictures differ, for the failure message.
std::string Difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return "sizes differ";
    QRect box;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                box |= QRect(x, y, 1, 1);
                ++n;
            }
    char sample[96] = "";
    if (n)
        std::snprintf(sample, sizeof sample, " (%08x vs %08x; above %08x) ",
                      a.pixel(box.x() + 5, box.y()), b.pixel(box.x() + 5, box.y()),
                      a.pixel(box.x() + 5, box.y() - 1));
    return std::string(sample) + std::to_string(n) + " pixels in " + std::to_string(box.x()) + "," +
           std::to_string(box.y()) + " " + std::to_string(box.width()) + "x" +
           std::to_string(box.height());
}

TEST_F(DeskScrollTest, AScrollPaintsTheStripAndEqualsAFullRepaint) {
    struct Case {
        int dx, dy;
    } cases[] = {{16, 0}, {-16, 0}, {0, 16}, {0, -16}, {-37, 23}, {5, -9}, {-2000, 0}};
    const QSize size = form->fmPaint->Image.size();
    for (const Case& c : cases) {
        clips.clear();
        const int32_t left = DIS.ScreenLeft, top = DIS.ScreenTop;
        EXPECT_EQ(form->ScrollScreen2(c.dx, c.dy), (c.dx ? 1 : 0) | (c.dy ? 2 : 0));
        EXPECT_EQ(DIS.ScreenLeft, left + c.dx);
        EXPECT_EQ(DIS.ScreenTop, top + c.dy);
        if (std::abs(c.dx) < 100) {
            EXPECT_EQ(form->ScrollBarHorz->value(), -DIS.ScreenLeft);
        }
        const QImage scrolled = Bare();
        ASSERT_FALSE(clips.empty()) << c.dx << "," << c.dy;
        for (const QRect& clip : clips) {
            // A strip twice the move wide (the move plus its inner margin).
            const bool across =
                clip.width() <= 2 * std::abs(c.dx) && c.dx != 0 && clip.height() == size.height();
            const bool down =
                clip.height() <= 2 * std::abs(c.dy) && c.dy != 0 && clip.width() == size.width();
            EXPECT_TRUE(across || down || std::abs(c.dx) * 2 >= size.width())
                << c.dx << "," << c.dy << " painted " << clip.x() << "," << clip.y() << " "
                << clip.width() << "x" << clip.height();
        }
        const QImage fresh = Fresh();
        EXPECT_TRUE(scrolled == fresh)
            << c.dx << "," << c.dy << ": " << Difference(scrolled, fresh);
    }
    EXPECT_EQ(form->ScrollScreen2(0, 0), 0);
}

} // namespace
} // namespace meridal::test
