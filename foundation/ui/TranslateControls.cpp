#include "foundation/ui/TranslateControls.h"

#include <cstring>
#include <strings.h>

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QVariant>

#include "foundation/DebugLog.h"
#include "foundation/Translate.h"
#include "platform/Clock.h"

namespace {

constexpr char kVclClass[] = "vclClass";

struct Translatable {
    const char* vclClass;
    bool text;
    bool hint;
};
constexpr Translatable kClasses[] = {
    {"TTntMenuItem", true, false},   {"TTntCheckBox", true, false},
    {"TTntSpeedButton", true, true}, {"TTntGroupBox", true, false},
    {"TTntToolButton", true, true},  {"TTntLabel", true, false},
    {"TTntStaticText", true, false}, {"TTntButton", true, true},
    {"TTntBitBtn", true, true},      {"TTntRadioButton", true, false},
    {"TTntTabSheet", true, false},   {"TTntRadioGroup", true, false},
    {"TTntToolBar", true, false},
};

QByteArray ClassOf(const QObject* o) {
    const QVariant v = o->property(kVclClass);
    QByteArray name = v.isValid() ? v.toByteArray() : QByteArray(o->metaObject()->className());
    return name.left(255);
}

void SetText(QObject* o, const QString& text) {
    if (auto* a = qobject_cast<QAction*>(o))
        a->setText(text);
    else if (auto* m = qobject_cast<QMenu*>(o))
        m->setTitle(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(o))
        g->setTitle(text);
    else if (auto* t = qobject_cast<QToolBar*>(o))
        t->setWindowTitle(text);
    else if (auto* w = qobject_cast<QWidget*>(o)) {
        // A tab page: its text is its tab's; a window: its title.
        auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(w) >= 0)
            tabs->setTabText(tabs->indexOf(w), text);
        else if (w->isWindow())
            w->setWindowTitle(text);
        else
            w->setProperty("text", text);
    } else {
        o->setProperty("text", text);
    }
}

void SetHint(QObject* o, const QString& hint) {
    if (auto* a = qobject_cast<QAction*>(o))
        a->setToolTip(hint);
    else if (auto* w = qobject_cast<QWidget*>(o))
        w->setToolTip(hint);
}

bool LookUp(const QByteArray& formClass, const QObject* o, const char* kind, QString* text) {
    if (o->objectName().isEmpty())
        return false;
    const QString key = QString::fromLatin1(formClass) + QLatin1Char('.') + o->objectName() +
                        QLatin1Char('.') + QLatin1String(kind);
    return meridal::LookUpComponentText(key, text);
}

void Walk(const QByteArray& formClass, QObject* parent) {
    for (QObject* child : parent->children()) {
        const QByteArray cls = ClassOf(child);
        if (strncasecmp(cls.constData(), "TFrame", 6) == 0) {
            TranslateControls_Ex(child, nullptr);
            continue;
        }
        if (cls.startsWith("TTnt")) {
            for (const Translatable& t : kClasses) {
                if (cls != t.vclClass)
                    continue;
                QString text;
                if (t.text && LookUp(formClass, child, "Txt", &text))
                    SetText(child, text);
                if (t.hint && LookUp(formClass, child, "Hint", &text))
                    SetHint(child, text);
                break;
            }
        }
        Walk(formClass, child);
    }
}

} // namespace

bool TranslateControls(QObject* form, bool force) {
    if (!form)
        return false;
    if (!force && IsLanguage("EN"))
        return true;
    TranslateControls_Ex(form, form);
    return true;
}

void TranslateControls_Ex(QObject* container, QObject* control) {
    if (!container || fDisableTranslateControls || meridal::TntListLines(true) < 0 ||
        meridal::TntListLines(false) < 0)
        return;
    const uint64_t start = meridal::platform::NowMs();
    const QByteArray formClass = ClassOf(container);
    QString text;
    if (control && LookUp(formClass, control, "Txt", &text))
        SetText(control, text);
    Walk(formClass, container);
    ErrorPrintf("Translate %i ms\n", static_cast<int>(meridal::platform::NowMs() - start));
}

void TranslateControls_Frame(QObject* frame) {
    TranslateControls_Ex(frame, nullptr);
}

void meridal::SetVclClass(QObject* control, const char* vclClass) {
    if (control)
        control->setProperty(kVclClass, QByteArray(vclClass));
}
