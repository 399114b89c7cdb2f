/*
 * Moves the keyboard focus and reports whether another widget lost it.
 */
#include "foundation/ui/Focus.h"

#include <QApplication>
#include <QWidget>

bool SetFocus_Ex(QWidget* window) {
    if (!window || !window->isEnabled() || window->hasFocus())
        return false;
    // Must be read before setFocus, which replaces it.
    QWidget* previous = QApplication::focusWidget();
    window->setFocus(Qt::OtherFocusReason);
    return previous != nullptr && previous != window;
}
