#pragma once
// Enter in the editable path box of the import dialogs. A key typed into the
// box goes to the combo box, which hands it on to its line edit directly,
// past any filter on the edit; a key sent to the edit itself does reach
// those. Either way the dialog takes Enter as "list what is typed", and
// keeps it from the dialog's default button.
//
// Threads: main thread.

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace meridal {

// Lets filter see the keys of box and of its line edit.
inline void WatchPathBoxKeys(QComboBox* box, QObject* filter) {
    box->installEventFilter(filter);
    box->lineEdit()->installEventFilter(filter);
}

// Whether event is Enter pressed in box (watched being the box or its edit).
inline bool IsPathBoxEnter(const QComboBox* box, const QObject* watched, const QEvent* event) {
    if (!box || event->type() != QEvent::KeyPress ||
        (watched != box && watched != box->lineEdit()))
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace meridal
