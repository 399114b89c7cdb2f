/*
 * Derives every colour of a skin from four table values: SkinPalette spreads them over the palette
 * roles, SkinStyleSheet uses two of them for tool tips, and GetSkinColor hands out single colours
 * of the active skin. Nothing is cached, so a change of ActiveSkinIndex takes effect at the next
 * GetSkinColor call.
 */
#include "foundation/ui/SkinColors.h"

#include <QApplication>
#include <QColor>

#include "foundation/ui/MainWindowWidget.h"

int32_t ActiveSkinIndex = 9;

namespace {

// Face, window, text and highlight of each skin.
struct SKIN_LOOK {
    QRgb face, window, text, highlight;
};
constexpr SKIN_LOOK kLooks[10] = {
    {0xF0F0F0, 0xFFFFFF, 0x000000, 0x3399FF}, // MSOffice
    {0xE3E9F1, 0xFFFFFF, 0x1E1E1E, 0x3A7BD5}, // Vista
    {0xC9D9EE, 0xF4F8FD, 0x10243E, 0x2A5DA8}, // LH Blue
    {0xD8D8DC, 0xF6F6F8, 0x202024, 0x6A6A78}, // LH Plex
    {0xBFD3EA, 0xEEF4FB, 0x0C2240, 0x1F5FAF}, // LN Blue
    {0xC8CCD0, 0xEDEFF1, 0x1C1F22, 0x59636E}, // LN Metallic
    {0xB8CCE4, 0xE9F0F8, 0x0A1E38, 0x1D4E8C}, // RL Blue
    {0xDCDCDC, 0xFAFAFA, 0x101010, 0x2F6FBF}, // MSNetwork
    {0xC7DEC4, 0xF0F7EF, 0x12300F, 0x3C8A34}, // LN Green
    {0xD4D0C8, 0xF7F5F0, 0x202020, 0x8B5A2B}, // Meridal
};

} // namespace

namespace meridal {

QPalette SkinPalette(int index) {
    // Indices from 10 up wrap round, 12 to entry 2. A negative one keeps a negative remainder, so
    // index must be zero or more.
    const SKIN_LOOK& l = kLooks[index % 10];
    QPalette p;
    // The table values carry no alpha; this QColor constructor ignores it and makes the colour
    // opaque.
    const QColor face(l.face);
    p.setColor(QPalette::Button, face);
    p.setColor(QPalette::Window, face);
    p.setColor(QPalette::Base, QColor(l.window));
    p.setColor(QPalette::AlternateBase, face.lighter(105));
    p.setColor(QPalette::WindowText, QColor(l.text));
    p.setColor(QPalette::Text, QColor(l.text));
    p.setColor(QPalette::ButtonText, QColor(l.text));
    p.setColor(QPalette::Highlight, QColor(l.highlight));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // The factors are percentages of brightness: darker(150) divides it by 1.5, so the 212 of skin
    // 9's face becomes about 141.
    p.setColor(QPalette::Dark, face.darker(150));
    p.setColor(QPalette::Mid, face.darker(120));
    p.setColor(QPalette::Light, face.lighter(130));
    p.setColor(QPalette::Midlight, face.lighter(115));
    p.setColor(QPalette::Shadow, face.darker(250));
    // Setting a role sets it in every group; a disabled control (a menu item,
    // a button) must look greyed, not like an enabled one.
    const QColor text(l.text);
    // Halfway between text and face: skin 9 has text 32, 32, 32 on face 212, 208, 200, which gives
    // 122, 120, 116.
    const QColor greyed((text.red() + face.red()) / 2, (text.green() + face.green()) / 2,
                        (text.blue() + face.blue()) / 2);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, greyed);
    return p;
}

QString SkinStyleSheet(int index) {
    const SKIN_LOOK& l = kLooks[index % 10];
    return QStringLiteral("QToolTip { color: %1; background-color: %2; }")
        .arg(QColor(l.text).name(), QColor(l.window).name());
}

} // namespace meridal

namespace {

uint32_t ColorRef(const QColor& c) {
    // Red goes into the lowest byte, so skin 9's face 0xD4D0C8 comes out as 0xC8D0D4.
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

} // namespace

uint32_t GetSkinColor(int which) {
    if (which < 1 || which > 3)
        return 0xFFFF;
    // QApplication::palette() is asked only once an application object exists; before that a
    // default palette serves.
    const QPalette p =
        meridal::MainWindowWidget() ? meridal::SkinPalette(ActiveSkinIndex) : (qApp ? QApplication::palette() : QPalette());
    switch (which) {
    case 1:
        return ColorRef(p.color(QPalette::Button));
    case 2:
        return ColorRef(p.color(QPalette::Dark));
    default:
        return ColorRef(p.color(QPalette::Light));
    }
}
