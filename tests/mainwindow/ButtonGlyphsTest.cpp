// The speed buttons' glyph strips: four pictures into the icon's modes, and
// a missing strip leaves the button as it was.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QToolButton>

#include "foundation/ui/ButtonGlyphs.h"

namespace {

// The scale is pinned to 1.0 so the pixmap does not depend on the screen, and the format is fixed
// because QImage's comparison also looks at the format.
QImage Shown(const QIcon& icon, QIcon::Mode mode, QIcon::State state) {
    return icon.pixmap(QSize(24, 24), 1.0, mode, state)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

TEST(ButtonGlyphs, StripFillsTheIconModes) {
    // A resource that fails to load gives a null image, so the size check ends the test before any
    // copy.
    const QImage strip(":/glyphs/MDL4_CNC.png");
    ASSERT_EQ(strip.size(), QSize(96, 24));
    auto glyph = [&](int i) {
        // Picture i starts at x = 24 * i; picture 3 covers columns 72 to 95.
        return strip.copy(24 * i, 0, 24, 24).convertToFormat(QImage::Format_ARGB32);
    };
    for (const char* name : {"MDL4_CNC", "MDL4_OPEN", "MDL4_IMPORT", "MDL4_SAVE"}) {
        QToolButton b;
        ASSERT_TRUE(SetTntSpeedButtonBitmap(&b, name, 4)) << name;
        EXPECT_FALSE(b.icon().isNull()) << name;
        EXPECT_EQ(b.iconSize(), QSize(24, 24)) << name;
    }
    QToolButton b;
    ASSERT_TRUE(SetTntSpeedButtonBitmap(&b, "MDL4_CNC", 4));
    EXPECT_EQ(Shown(b.icon(), QIcon::Normal, QIcon::Off), glyph(0));
    EXPECT_EQ(Shown(b.icon(), QIcon::Disabled, QIcon::Off), glyph(1));
    EXPECT_EQ(Shown(b.icon(), QIcon::Selected, QIcon::Off), glyph(2));
    EXPECT_EQ(Shown(b.icon(), QIcon::Normal, QIcon::On), glyph(3));
    // Normal and Disabled must differ, or the comparisons above could pass with the two mixed up.
    EXPECT_NE(glyph(0), glyph(1));
}

TEST(ButtonGlyphs, MissingStripOrBadArgumentsChangeNothing) {
    QToolButton b;
    b.setText("CNC");
    // A missing strip still returns true; false is kept for a null button or a picture count of
    // zero.
    EXPECT_TRUE(SetTntSpeedButtonBitmap(&b, "NO_SUCH_GLYPHS", 4));
    EXPECT_TRUE(b.icon().isNull());
    EXPECT_FALSE(SetTntSpeedButtonBitmap(nullptr, "MDL4_CNC", 4));
    EXPECT_FALSE(SetTntSpeedButtonBitmap(&b, "MDL4_CNC", 0));
    EXPECT_TRUE(b.icon().isNull());
}

} // namespace
