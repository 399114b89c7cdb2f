#pragma once
// The one application object of this test program.
#include <QApplication>

namespace meridal::test {
inline QApplication* UiApp() {
    static int argc = 1;
    static char name[] = "foundation_ui";
    static char* argv[] = {name, nullptr};
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
} // namespace meridal::test
