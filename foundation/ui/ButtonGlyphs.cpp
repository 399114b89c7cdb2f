/*
 * Cuts a horizontal strip of equally wide pictures into one QIcon, so that Qt picks the picture
 * from the button's enabled and checked state.
 */
#include "foundation/ui/ButtonGlyphs.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QToolButton>

bool SetTntSpeedButtonBitmap(QToolButton* button, const char* resource, int glyphs) {
    if (!button || !resource || glyphs < 1)
        return false;
    const QImage strip(QStringLiteral(":/glyphs/%1.png").arg(QString::fromLatin1(resource)));
    // Integer division: a strip 64 pixels wide with 4 glyphs gives 16 each. A strip that failed to
    // load gives 0 and takes the early return below.
    const int width = strip.isNull() ? 0 : strip.width() / glyphs;
    if (width < 1)
        return true; // nothing to show: the button keeps its picture
    // A picture the strip lacks falls back to the first: with 2 glyphs, indexes 2 and 3 both show
    // glyph 0.
    auto glyph = [&](int i) {
        return QPixmap::fromImage(
            strip.copy(width * (i < glyphs ? i : 0), 0, width, strip.height()));
    };
    QIcon icon;
    icon.addPixmap(glyph(0), QIcon::Normal, QIcon::Off);
    icon.addPixmap(glyph(0), QIcon::Active, QIcon::Off);
    icon.addPixmap(glyph(1), QIcon::Disabled, QIcon::Off);
    icon.addPixmap(glyph(1), QIcon::Disabled, QIcon::On);
    icon.addPixmap(glyph(2), QIcon::Selected, QIcon::Off);
    // A checked button shows the held-down picture.
    icon.addPixmap(glyph(3), QIcon::Normal, QIcon::On);
    icon.addPixmap(glyph(3), QIcon::Active, QIcon::On);
    button->setIcon(icon);
    // Matches the icon size to one glyph so that the picture is not scaled down to the style's
    // default.
    button->setIconSize(QSize(width, strip.height()));
    return true;
}
