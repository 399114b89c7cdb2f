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
#include <QSignalBlocker>
#include <QTextEdit>
#include <QWidget>

namespace meridal {

namespace {

// Every named widget and action under root; the first of a name wins.
QHash<QString, QObject*> NameIndex(QObject* root) {
    QHash<QString, QObject*> index;
    if (!root)
        return index;
    index.insert(root->objectName(), root);
    const QList<QObject*> all = root->findChildren<QObject*>();
    for (QObject* o : all) {
        if (o->objectName().isEmpty() || index.contains(o->objectName()))
            continue;
        if (qobject_cast<QWidget*>(o) || qobject_cast<QAction*>(o))
            index.insert(o->objectName(), o);
    }
    return index;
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
    const QHash<QString, QObject*> index = NameIndex(root);
    int writes = 0;
    for (const CONTROL_ENTRY& e : entries.Items()) {
        QObject* o = index.value(QString::fromLatin1(e.Name), nullptr);
        if (!o)
            continue;
        if (auto* a = qobject_cast<QAction*>(o))
            writes += ApplyToAction(a, e);
        else if (auto* w = qobject_cast<QWidget*>(o))
            writes += ApplyToWidget(w, e);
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
