#include "mainwindow/Skins.h"

#include <QApplication>
#include <QComboBox>
#include <QPalette>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include "mainwindow/FormCNC.h"
#include "mainwindow/FormCalc.h"
#include "appcore/SettingsRows.h"

const char* const lpSkinNames[11] = {"MSOffice", "Vista",    "LH Blue",   "LH Plex",
                                     "LN Blue",  "LN Metallic", "RL Blue", "MSNetwork",
                                     "LN Green", "Meridal",  nullptr};
int32_t ActiveSkinIndex = 9;

namespace {

int storeCount = 10;
bool skinEnabled = false;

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

QPalette SkinPalette(int index) {
    const SKIN_LOOK& l = kLooks[index % 10];
    QPalette p;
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
    p.setColor(QPalette::Dark, face.darker(150));
    p.setColor(QPalette::Mid, face.darker(120));
    p.setColor(QPalette::Light, face.lighter(130));
    p.setColor(QPalette::Midlight, face.lighter(115));
    p.setColor(QPalette::Shadow, face.darker(250));
    // Setting a role sets it in every group; a disabled control (a menu item,
    // a button) must look greyed, not like an enabled one.
    const QColor text(l.text);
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

uint32_t ColorRef(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

bool IsColoured(const QString& c) {
    static const char* const classes[] = {"TPanel",         "TMemo",         "TTntCheckBox",
                                          "TTntGroupBox",   "TTntLabel",     "TTntRadioButton",
                                          "TTntRadioGroup", "TTntToolBar",   "TScrollBox",
                                          "TTntPanel"};
    for (const char* k : classes)
        if (c == QLatin1String(k))
            return true;
    return false;
}

bool IsRepainted(const QString& c) {
    static const char* const classes[] = {"TTntSpeedButton", "TTntToolButton", "TTntButton",
                                          "TTntBitBtn",      "TTntTabSheet",   "TTrackBar",
                                          "TTntTabControlPages"};
    for (const char* k : classes)
        if (c == QLatin1String(k))
            return true;
    return false;
}

void SkinChildren(QWidget* window, const QColor& face) {
    for (QObject* o : window->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        const QString cls = w->property("vclClass").toString();
        if (cls.left(6).compare(QLatin1String("TFrame"), Qt::CaseInsensitive) == 0) {
            SkinChildren(w, face);
            continue;
        }
        if (IsColoured(cls)) {
            QPalette p = w->palette();
            p.setColor(QPalette::Window, face);
            p.setColor(QPalette::Button, face);
            w->setPalette(p);
            w->update();
        } else if (IsRepainted(cls)) {
            w->update();
        }
        // Children of plain containers are walked too: our forms nest their
        // controls in layouts' widgets.
        if (cls.isEmpty())
            SkinChildren(w, face);
    }
}

} // namespace

int SkinStoreCount() {
    return storeCount;
}

void SetSkinStoreCount(int count) {
    storeCount = count < 0 ? 0 : count > 10 ? 10 : count;
}

void ApplySkin(int index) {
    if (!qApp)
        return;
    const int i = ((index % 10) + 10) % 10;
    QApplication::setPalette(SkinPalette(i));
    qApp->setStyleSheet(SkinStyleSheet(i));
    skinEnabled = true;
}

int SelectSkin(int index) {
    TFormCNC* f = GetFormCNC();
    if (!f)
        return 0;
    const int used = f->SelectSkin(index);
    FormCalc_UpdateSkin();
    return used;
}

bool EnableSkin(bool on) {
    if (!GetFormCNC())
        return false;
    skinEnabled = on;
    return true;
}

bool IsSkinEnabled() {
    return skinEnabled;
}

void RefreshSkin(QWidget* form) {
    if (!skinEnabled || !form)
        return;
    try {
        form->style()->unpolish(form);
        form->style()->polish(form);
        form->update();
    } catch (...) {
    }
}

uint32_t GetSkinColor(int which) {
    if (which < 1 || which > 3)
        return 0xFFFF;
    const QPalette p =
        GetFormCNC() ? SkinPalette(ActiveSkinIndex) : (qApp ? QApplication::palette() : QPalette());
    switch (which) {
    case 1:
        return ColorRef(p.color(QPalette::Button));
    case 2:
        return ColorRef(p.color(QPalette::Dark));
    default:
        return ColorRef(p.color(QPalette::Light));
    }
}

int FillComboBoxSkins_Ex(QComboBox* box) {
    if (!box)
        return 1;
    box->clear();
    for (int i = 0; i < 10 && i < storeCount && lpSkinNames[i]; ++i)
        box->addItem(QString::fromLatin1(lpSkinNames[i]));
    const int skin = ((meridal::SettingInt(nullptr, "Skin") % 10) + 10) % 10;
    if (skin < box->count())
        box->setCurrentIndex(skin);
    return 1;
}

bool SkinControls(QWidget* window) {
    if (!window)
        return true;
    const uint32_t c = GetSkinColor(1);
    SkinChildren(window, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    return true;
}
