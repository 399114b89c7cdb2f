#pragma once
// Rewrites the captions and hints of a form and of the frames on it from the
// language texts: each control whose class (its "vclClass" property, else the
// translatable class its Qt kind stands for: label, check box, radio button,
// button, group box, tab page, tool bar, menu or action) takes a text or a
// hint is looked up under "<form class>.<object name>.Txt" and ".Hint". A
// child whose class begins with "TFrame" (or an embedded "TForm") is
// translated as a container of its own; other windows are left to themselves.
//
// Thread safety: user-interface thread only.

#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>

class QObject;

// With force clear and English selected nothing changes; else the walk. True.
bool TranslateControls(QObject* form, bool force);
// The walk over container's controls; control, when given, gets its own
// caption from "<container class>.<control name>.Txt".
void TranslateControls_Ex(QObject* container, QObject* control);
void TranslateControls_Frame(QObject* frame);

namespace meridal {
// The class a control is translated as ("TTntSpeedButton", ...), set when
// the control is built.
void SetVclClass(QObject* control, const char* vclClass);
// The class keys are made from: the "vclClass" property, else the C++ class
// without its namespace.
QByteArray TranslationClassOf(const QObject* o);
// "<owner class>.<object name>.<kind>"; kind is "Txt" or "Hint".
QString TranslationKey(const QByteArray& ownerClass, const QObject* control, const char* kind);

// A control the walk reaches: the class its keys are made from and whether a
// text and a hint are looked up for it.
struct TranslatableControl {
    QByteArray ownerClass;
    QObject* control;
    bool text;
    bool hint;
};
// Every control the walk over form reaches, form's own caption first; one
// without a name is listed too, though no text can reach it.
std::vector<TranslatableControl> TranslatableControls(QObject* form);
// What a control shows as its text (a page its tab's, a window its title)
// and as its hint.
QString ShownText(const QObject* o);
QString ShownHint(const QObject* o);
// Shown every control a translation reaches, before its texts change: the
// designed texts as the form's construction gives them, for the developer
// tool that lists them (null: nothing is shown).
void WatchTranslation(std::function<void(const TranslatableControl&)> watcher);
// Every window of the program but except (its forms and the frames on
// them), translated again after a language change.
void RetranslateOpenForms(const QObject* except);
} // namespace meridal

namespace meridal {
// Gives a control the name its language texts are keyed by; returns it.
template <typename Control> Control* WithName(Control* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}
} // namespace meridal
