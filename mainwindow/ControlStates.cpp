#include "mainwindow/ControlStates.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <vector>

namespace meridal {

namespace {

// Every named widget and action under root; the first of a name wins.
QHash<QByteArray, QPointer<QObject>> NameIndex(QObject* root) {
    QHash<QByteArray, QPointer<QObject>> index;
    if (!root)
        return index;
    index.insert(root->objectName().toLatin1(), root);
    const QList<QObject*> all = root->findChildren<QObject*>();
    for (QObject* o : all) {
        const QString name = o->objectName();
        if (name.isEmpty())
            continue;
        const QByteArray key = name.toLatin1();
        if (index.contains(key))
            continue;
        if (qobject_cast<QWidget*>(o) || qobject_cast<QAction*>(o))
            index.insert(key, o);
    }
    return index;
}

// The number of objects under o and a sum of their addresses: any object
// made or deleted under the root changes it.
void TreeShape(const QObject* o, size_t& count, size_t& sum) {
    for (const QObject* c : o->children()) {
        ++count;
        sum += reinterpret_cast<uintptr_t>(c) * 0x9E3779B97F4A7C15ull;
        TreeShape(c, count, sum);
    }
}

// The window's states are applied on every drag step and every mouse move,
// and a full name index of a main window's few thousand objects costs more
// than the rest of a step. The index is kept while the tree under the root
// keeps its shape, and an entry whose object was renamed rebuilds it.
struct NameCache {
    QPointer<QObject> root;
    size_t count = 0;
    size_t sum = 0;
    QHash<QByteArray, QPointer<QObject>> index;
};

const QHash<QByteArray, QPointer<QObject>>& CachedIndex(QObject* root, bool rebuild) {
    static NameCache cache;
    size_t count = 0, sum = 0;
    TreeShape(root, count, sum);
    if (rebuild || cache.root != root || cache.count != count || cache.sum != sum) {
        cache.root = root;
        cache.count = count;
        cache.sum = sum;
        cache.index = NameIndex(root);
    }
    return cache.index;
}

QObject* Find(const QHash<QByteArray, QPointer<QObject>>& index, const char* name, bool& stale) {
    const QByteArray key = QByteArray::fromRawData(name, static_cast<qsizetype>(std::strlen(name)));
    const auto it = index.constFind(key);
    if (it == index.constEnd())
        return nullptr;
    QObject* o = it.value();
    if (!o || o->objectName() != QLatin1String(name)) {
        stale = true;
        return nullptr;
    }
    return o;
}

bool ApplyToAction(QAction* a, const CONTROL_ENTRY& e) {
    const bool on = e.Value != 0;
    switch (e.Prop) {
    case CtlProp::Enabled: {
        // Qt reports a hidden action as disabled whatever was set on it (the
        // unused recent items): then the value last written stands for it.
        const QVariant wrote = a->property(kEnabledProperty);
        const bool current = !a->isVisible() && wrote.isValid() ? wrote.toBool() : a->isEnabled();
        if (current == on)
            return false;
        a->setEnabled(on);
        a->setProperty(kEnabledProperty, on);
        return true;
    }
    case CtlProp::Visible:
        if (a->isVisible() == on)
            return false;
        a->setVisible(on);
        return true;
    case CtlProp::Checked:
        if (a->isCheckable() && a->isChecked() == on)
            return false;
        if (!a->isCheckable())
            a->setCheckable(true);
        a->setChecked(on);
        return true;
    case CtlProp::Down: {
        const QVariant v = a->property(kMenuStateProperty);
        if (v.isValid() && v.toInt() == e.Value)
            return false;
        a->setProperty(kMenuStateProperty, e.Value);
        return true;
    }
    case CtlProp::Text: {
        const QString text = QString::fromStdString(e.Text);
        if (a->text() == text)
            return false;
        a->setText(text);
        return true;
    }
    default:
        return false;
    }
}

bool ApplyToWidget(QWidget* w, const CONTROL_ENTRY& e) {
    const bool on = e.Value != 0;
    switch (e.Prop) {
    case CtlProp::Enabled:
        // The control's own state, not the one its disabled parent gives it.
        if (w->testAttribute(Qt::WA_ForceDisabled) != on)
            return false;
        w->setEnabled(on);
        return true;
    case CtlProp::Visible:
        if (w->isHidden() != on)
            return false;
        w->setVisible(on);
        return true;
    case CtlProp::Down:
    case CtlProp::Checked: {
        auto* b = qobject_cast<QAbstractButton*>(w);
        if (!b || (b->isCheckable() && b->isChecked() == on))
            return false;
        if (!b->isCheckable())
            b->setCheckable(true);
        // A refresh shows the state; it is not a click.
        const QSignalBlocker block(b);
        b->setChecked(on);
        b->update();
        return true;
    }
    case CtlProp::Index: {
        auto* c = qobject_cast<QComboBox*>(w);
        // An index the combo does not hold yet cannot be shown.
        if (!c || e.Value < -1 || e.Value >= c->count() || c->currentIndex() == e.Value)
            return false;
        c->setCurrentIndex(e.Value);
        return true;
    }
    case CtlProp::Position: {
        auto* s = qobject_cast<QAbstractSlider*>(w);
        if (!s || s->value() == e.Value)
            return false;
        // Showing the machine's value must not send it back to the machine.
        const QSignalBlocker block(s);
        s->setValue(e.Value);
        return true;
    }
    case CtlProp::ReadOnly:
        if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            if (p->isReadOnly() == on)
                return false;
            p->setReadOnly(on);
            return true;
        }
        if (auto* t = qobject_cast<QTextEdit*>(w)) {
            if (t->isReadOnly() == on)
                return false;
            t->setReadOnly(on);
            return true;
        }
        if (auto* l = qobject_cast<QLineEdit*>(w)) {
            if (l->isReadOnly() == on)
                return false;
            l->setReadOnly(on);
            return true;
        }
        return false;
    case CtlProp::Text: {
        const QString text = QString::fromStdString(e.Text);
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text() == text)
                return false;
            l->setText(text);
            return true;
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text() == text)
                return false;
            b->setText(text);
            return true;
        }
        return false;
    }
    case CtlProp::Left:
        // A control in a layout is placed by it (a hidden neighbour already
        // leaves its place); only a freely placed one is moved.
        if (!w->parentWidget() || w->parentWidget()->layout() || w->x() == e.Value)
            return false;
        w->move(e.Value, w->y());
        return true;
    }
    return false;
}

} // namespace

int ApplyControlEntries(QObject* root, const ControlEntries& entries) {
    if (!root)
        return 0;
    const std::vector<CONTROL_ENTRY>& items = entries.Items();
    std::vector<QObject*> found(items.size(), nullptr);
    for (bool rebuild : {false, true}) {
        const QHash<QByteArray, QPointer<QObject>>& index = CachedIndex(root, rebuild);
        bool stale = false;
        for (size_t i = 0; i < items.size() && !stale; ++i)
            found[i] = Find(index, items[i].Name, stale);
        // A renamed object: the names are indexed afresh and looked up again.
        if (!stale)
            break;
    }
    int writes = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        QObject* o = found[i];
        if (!o)
            continue;
        if (auto* a = qobject_cast<QAction*>(o))
            writes += ApplyToAction(a, items[i]);
        else if (auto* w = qobject_cast<QWidget*>(o))
            writes += ApplyToWidget(w, items[i]);
    }
    return writes;
}

CONTROL_LOOK LookOfControl(QObject* root, const char* name) {
    CONTROL_LOOK look;
    if (!root)
        return look;
    QObject* o = root->objectName() == QLatin1String(name)
                     ? root
                     : root->findChild<QObject*>(QString::fromLatin1(name));
    if (auto* a = qobject_cast<QAction*>(o)) {
        look = {true, a->isEnabled(), a->isVisible(), a->isChecked()};
    } else if (auto* w = qobject_cast<QWidget*>(o)) {
        auto* b = qobject_cast<QAbstractButton*>(w);
        look = {true, !w->testAttribute(Qt::WA_ForceDisabled), !w->isHidden(),
                b && b->isChecked()};
    }
    return look;
}

} // namespace meridal
