/*
 * Sets a skin's palette and style sheet on the whole application and recolours single windows to
 * match. SelectSkin goes through the main window first and the calculator second, while ApplySkin
 * works on the application directly and marks skins as enabled. That mark decides whether
 * RefreshSkin does anything; the store count limits only the names offered in the combo box here.
 */
#include "mainwindow/Skins.h"

#include <QApplication>
#include <QComboBox>
#include <QPalette>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include "mainwindow/FormCNC.h"
#include "mainwindow/FormCalc.h"
#include "foundation/ui/SkinColors.h"
#include "appcore/SettingsRows.h"

// The closing null ends the walk in FillComboBoxSkins_Ex, so it must stay last.
const char* const lpSkinNames[11] = {"MSOffice", "Vista",    "LH Blue",   "LH Plex",
                                     "LN Blue",  "LN Metallic", "RL Blue", "MSNetwork",
                                     "LN Green", "Meridal",  nullptr};

namespace {

int storeCount = 10;
bool skinEnabled = false;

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

// Frames and widgets without a class are walked into. A widget with another class is coloured,
// repainted or left alone, and its own children are not visited.
void SkinChildren(QWidget* window, const QColor& face) {
    for (QObject* o : window->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        // A widget that lacks the property yields an empty string and so counts as a plain
        // container.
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
    // The remainder keeps the sign in C++, hence the added 10: -3 becomes 7, and 13 becomes 3.
    const int i = ((index % 10) + 10) % 10;
    QApplication::setPalette(meridal::SkinPalette(i));
    qApp->setStyleSheet(meridal::SkinStyleSheet(i));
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
    // Only the mark changes; the palette and style sheet already set stay in place.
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
        // The style must let go of the widget before it can set it up afresh for the current skin.
        form->style()->unpolish(form);
        form->style()->polish(form);
        form->update();
    } catch (...) {
    }
}

int FillComboBoxSkins_Ex(QComboBox* box) {
    if (!box)
        return 1;
    box->clear();
    for (int i = 0; i < 10 && i < storeCount && lpSkinNames[i]; ++i)
        box->addItem(QString::fromLatin1(lpSkinNames[i]));
    // Wraps by 10, not by the store count: with four skins stored, a setting of 7 matches no row
    // and is not selected.
    const int skin = ((meridal::SettingInt(nullptr, "Skin") % 10) + 10) % 10;
    if (skin < box->count())
        box->setCurrentIndex(skin);
    return 1;
}

bool SkinControls(QWidget* window) {
    if (!window)
        return true;
    // Red sits in the lowest byte: 0x112233 gives red 0x33, green 0x22 and blue 0x11.
    const uint32_t c = GetSkinColor(1);
    SkinChildren(window, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    return true;
}
