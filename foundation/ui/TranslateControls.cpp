/*
 * Walks the object tree of a form, finds the controls that take a translatable text or hint, and
 * replaces these with entries of the loaded language texts. One recursive walk decides what is
 * reached and under which class, and hands each find to a visitor: the translation itself or the
 * function that lists controls. A control is classified by its "vclClass" property first and by
 * its Qt type otherwise. Setting and reading a text go through the Qt types in the same order, so
 * a text is read back from where it was written.
 */
#include "foundation/ui/TranslateControls.h"

#include <cstdlib>
#include <functional>
#include <cstring>
#include <cxxabi.h>
#include <strings.h>
#include <typeinfo>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

#include "foundation/DebugLog.h"
#include "foundation/Translate.h"
#include "platform/Clock.h"

namespace {

// Read by both KindOf and TranslationClassOf: one mark decides which texts a control takes and, on
// a container, the class its keys begin with.
constexpr char kVclClass[] = "vclClass";

struct Translatable {
    const char* vclClass;
    bool text;
    bool hint;
};
// A class missing from this table gets no lookup of its own, but the walk still goes on to its
// children.
constexpr Translatable kClasses[] = {
    {"TTntMenuItem", true, false},   {"TTntCheckBox", true, false},
    {"TTntSpeedButton", true, true}, {"TTntGroupBox", true, false},
    {"TTntToolButton", true, true},  {"TTntLabel", true, false},
    {"TTntStaticText", true, false}, {"TTntButton", true, true},
    {"TTntBitBtn", true, true},      {"TTntRadioButton", true, false},
    {"TTntTabSheet", true, false},   {"TTntRadioGroup", true, false},
    {"TTntToolBar", true, false},
};

const Translatable* ByName(const char* vclClass) {
    for (const Translatable& t : kClasses)
        if (std::strcmp(vclClass, t.vclClass) == 0)
            return &t;
    return nullptr;
}

// A QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
// grandparent. indexOf confirms that w really is a page.
QTabWidget* TabsOfPage(const QWidget* w) {
    auto* stack = w ? qobject_cast<QStackedWidget*>(w->parentWidget()) : nullptr;
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    return tabs && tabs->indexOf(const_cast<QWidget*>(w)) >= 0 ? tabs : nullptr;
}

// The translatable class a plain Qt control stands for, so controls built
// without a mark are reached as well.
const Translatable* ByKind(const QObject* o) {
    if (qobject_cast<const QAction*>(o) || qobject_cast<const QMenu*>(o))
        return ByName("TTntMenuItem");
    if (qobject_cast<const QCheckBox*>(o))
        return ByName("TTntCheckBox");
    if (qobject_cast<const QRadioButton*>(o))
        return ByName("TTntRadioButton");
    if (qobject_cast<const QToolButton*>(o))
        return ByName("TTntSpeedButton");
    // Check boxes, radio buttons and tool buttons are QAbstractButtons too, so this general test
    // must stay behind theirs.
    if (qobject_cast<const QAbstractButton*>(o))
        return ByName("TTntButton");
    if (qobject_cast<const QGroupBox*>(o))
        return ByName("TTntGroupBox");
    if (qobject_cast<const QLabel*>(o))
        return ByName("TTntLabel");
    if (qobject_cast<const QToolBar*>(o))
        return ByName("TTntToolBar");
    if (TabsOfPage(qobject_cast<const QWidget*>(o)))
        return ByName("TTntTabSheet");
    return nullptr;
}

// A QLabel marked "TPanel" yields null here, although its Qt type alone would make it a
// "TTntLabel".
const Translatable* KindOf(const QObject* o) {
    const QVariant v = o->property(kVclClass);
    if (v.isValid()) // a class given by hand rules, translatable or not
        return ByName(v.toByteArray().constData());
    return ByKind(o);
}

// A form or frame of our own is keyed by its C++ class, which Qt's meta
// object knows only when the class declares itself to Qt.
QByteArray DynamicClassName(const QObject* o) {
    // typeid of the dereferenced pointer gives the most derived class, even one without Q_OBJECT.
    const char* mangled = typeid(*o).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QByteArray name = status == 0 && plain ? QByteArray(plain) : QByteArray(mangled);
    // The demangler allocates its result with malloc. The name was copied above, so the buffer can
    // go; freeing null is harmless.
    std::free(plain);
    // "meridal::TFormNotepad" becomes "TFormNotepad".
    const qsizetype scope = name.lastIndexOf("::");
    return scope >= 0 ? name.mid(scope + 2) : name;
}

// The prefix is matched without regard to case, unlike those in IsFormClass.
bool IsFrameClass(const QByteArray& cls) {
    return strncasecmp(cls.constData(), "TFrame", 6) == 0;
}

bool IsFormClass(const QByteArray& cls) {
    return cls.startsWith("TForm") || cls.startsWith("TTntForm");
}

bool LookUp(const QByteArray& formClass, const QObject* o, const char* kind, QString* text) {
    // Without this test all unnamed controls of a form would share one key with an empty middle
    // part.
    if (o->objectName().isEmpty())
        return false;
    return meridal::LookUpComponentText(meridal::TranslationKey(formClass, o, kind), text);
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
        // A page's caption belongs to its tab, so it is set on the tab widget and not on the page.
        if (QTabWidget* tabs = TabsOfPage(w))
            tabs->setTabText(tabs->indexOf(w), text);
        else if (w->isWindow())
            w->setWindowTitle(text);
        else
            w->setProperty("text", text);
    } else {
        // Sets a declared "text" property where the object has one; otherwise Qt stores a dynamic
        // property, which ShownText reads back.
        o->setProperty("text", text);
    }
}

void SetHint(QObject* o, const QString& hint) {
    if (auto* a = qobject_cast<QAction*>(o))
        a->setToolTip(hint);
    else if (auto* w = qobject_cast<QWidget*>(o))
        w->setToolTip(hint);
}

using Visit = std::function<void(const meridal::TranslatableControl&)>;

Visit& Watcher() {
    static Visit watcher;
    return watcher;
}

// Declared ahead because Walk and WalkContainer call each other.
void Walk(const QByteArray& formClass, QObject* parent, const Visit& visit);

// A container's own caption (when given) and every control under it.
void WalkContainer(QObject* container, QObject* control, const Visit& visit) {
    const QByteArray formClass = meridal::TranslationClassOf(container);
    // The container's own caption is keyed by its own class, takes no hint and is visited before
    // its children.
    if (control)
        visit({formClass, control, true, false});
    Walk(formClass, container, visit);
}

// Depth first; formClass stays the same down the tree until a nested frame or form starts a class
// of its own.
void Walk(const QByteArray& formClass, QObject* parent, const Visit& visit) {
    for (QObject* child : parent->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        // Another window (a dialog the form opened) is translated as itself;
        // a menu is a window too but its items are the form's.
        if (widget && widget->isWindow() && !qobject_cast<const QMenu*>(widget))
            continue;
        const QByteArray cls = meridal::TranslationClassOf(child);
        if (IsFrameClass(cls) || IsFormClass(cls)) {
            // A control Label1 on a TFrameGrid within a form is keyed "TFrameGrid.Label1.Txt",
            // whatever form holds the frame. The null control means the frame's own caption is not
            // visited.
            WalkContainer(child, nullptr, visit);
            continue;
        }
        // A submenu's title is its action's text: one of the two, the named
        // one, carries the key.
        const auto* action = qobject_cast<const QAction*>(child);
        // If both menu and action are named, the menu carries the key and the action is skipped.
        // If neither is, both are visited, but LookUp refuses them for want of a name.
        const bool titleOfNamedMenu =
            action && action->menu() && !action->menu()->objectName().isEmpty();
        const auto* menu = qobject_cast<const QMenu*>(child);
        const bool titleOfNamedAction = menu && menu->objectName().isEmpty() &&
                                        !menu->menuAction()->objectName().isEmpty();
        if (const Translatable* t = KindOf(child); t && !titleOfNamedMenu && !titleOfNamedAction)
            visit({formClass, child, t->text, t->hint});
        // Also done below a child that was not visited, so a button on a plain panel is still
        // reached under the form's class.
        Walk(formClass, child, visit);
    }
}

} // namespace

// False only for a null form; true does not tell whether any text was found or changed.
bool TranslateControls(QObject* form, bool force) {
    if (!form)
        return false;
    if (!force && IsLanguage("EN"))
        return true;
    TranslateControls_Ex(form, form);
    return true;
}

void TranslateControls_Ex(QObject* container, QObject* control) {
    // A negative line count from either text list ends the call before the watcher or any control
    // is touched.
    if (!container || fDisableTranslateControls || meridal::TntListLines(true) < 0 ||
        meridal::TntListLines(false) < 0)
        return;
    const uint64_t start = meridal::platform::NowMs();
    WalkContainer(container, control, [](const meridal::TranslatableControl& c) {
        // Called before the lookups, so the watcher also sees controls that have no entry.
        if (Watcher())
            Watcher()(c);
        QString text;
        if (c.text && LookUp(c.ownerClass, c.control, "Txt", &text))
            SetText(c.control, text);
        if (c.hint && LookUp(c.ownerClass, c.control, "Hint", &text))
            SetHint(c.control, text);
    });
    ErrorPrintf("Translate %i ms\n", static_cast<int>(meridal::platform::NowMs() - start));
}

void TranslateControls_Frame(QObject* frame) {
    TranslateControls_Ex(frame, nullptr);
}

// Marking a container changes the first part of the keys of the controls under it, so its language
// entries must use the same name.
void meridal::SetVclClass(QObject* control, const char* vclClass) {
    if (control)
        control->setProperty(kVclClass, QByteArray(vclClass));
}

// A mark wins over the C++ class: a frame marked with a name that has no frame or form prefix is
// walked as part of its owner.
QByteArray meridal::TranslationClassOf(const QObject* o) {
    const QVariant v = o->property(kVclClass);
    return (v.isValid() ? v.toByteArray() : DynamicClassName(o)).left(255);
}

QString meridal::TranslationKey(const QByteArray& ownerClass, const QObject* control,
                                const char* kind) {
    return QString::fromLatin1(ownerClass) + QLatin1Char('.') + control->objectName() +
           QLatin1Char('.') + QLatin1String(kind);
}

// Skips the checks of TranslateControls_Ex, so it lists controls even while translation is
// disabled. The pointers are not owned and hold only as long as the controls live.
std::vector<meridal::TranslatableControl> meridal::TranslatableControls(QObject* form) {
    std::vector<TranslatableControl> out;
    if (form)
        WalkContainer(form, form, [&out](const TranslatableControl& c) { out.push_back(c); });
    return out;
}

QString meridal::ShownText(const QObject* o) {
    if (auto* a = qobject_cast<const QAction*>(o))
        return a->text();
    if (auto* m = qobject_cast<const QMenu*>(o))
        return m->title();
    if (auto* b = qobject_cast<const QAbstractButton*>(o))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(o))
        return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(o))
        return g->title();
    if (auto* t = qobject_cast<const QToolBar*>(o))
        return t->windowTitle();
    if (auto* w = qobject_cast<const QWidget*>(o)) {
        if (QTabWidget* tabs = TabsOfPage(w))
            return tabs->tabText(tabs->indexOf(const_cast<QWidget*>(w)));
        if (w->isWindow())
            return w->windowTitle();
    }
    return o->property("text").toString();
}

QString meridal::ShownHint(const QObject* o) {
    if (auto* a = qobject_cast<const QAction*>(o))
        return a->toolTip();
    if (auto* w = qobject_cast<const QWidget*>(o))
        return w->toolTip();
    return {};
}

// Replaces the previous watcher; an empty function switches watching off.
void meridal::WatchTranslation(std::function<void(const TranslatableControl&)> watcher) {
    Watcher() = std::move(watcher);
}

void meridal::RetranslateOpenForms(const QObject* except) {
    // Any window: a form, or a window that holds a frame.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Menus are top-level widgets as well, but their items are reached through the form that
        // owns them.
        if (w == except || qobject_cast<QMenu*>(w))
            continue;
        // Forced, because after a change to English the windows may still show the former
        // language.
        TranslateControls(w, true);
    }
}
