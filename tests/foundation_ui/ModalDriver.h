#pragma once
// Drives a modal window from a test: the act runs on the first modal window
// of type T once its run has started.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace meridal::test {

// A window that is still the modal one a minute after its act returned would
// hold the test until the run's time limit, which names no test: it fails
// here with its class, and is closed so that the run goes on.
inline void FailIfLeftOpen(QWidget* window) {
    QPointer<QWidget> watched(window);
    auto* timer = new QTimer;
    auto polls = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, polls, watched] {
        if (!watched || QApplication::activeModalWidget() != watched) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (++*polls < 600)
            return;
        timer->stop();
        timer->deleteLater();
        ADD_FAILURE() << watched->metaObject()->className() << " stayed open after the test's actions on it";
        if (auto* dialog = qobject_cast<QDialog*>(watched.data()))
            dialog->reject();
        else
            watched->close();
    });
    timer->start(100);
}

// Polls every 20 ms; gives up after 3000 polls (a minute or more), so that a
// window that never opens fails the test (the act is not run) instead of
// hanging it.
template <typename T> void OnModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        auto* f = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!f && ++*tries < 3000)
            return;
        timer->stop();
        timer->deleteLater();
        if (!f)
            return;
        QPointer<QWidget> window(f);
        act(f);
        if (window)
            FailIfLeftOpen(window);
    });
    timer->start(20);
}

} // namespace meridal::test
