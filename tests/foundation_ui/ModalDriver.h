#pragma once
// Drives a modal window from a test: the act runs on the first modal window
// of type T once its run has started.

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace meridal::test {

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
        if (f)
            act(f);
    });
    timer->start(20);
}

} // namespace meridal::test
