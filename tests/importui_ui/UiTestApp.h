#pragma once
// The one QApplication of the preview window tests, made before the first
// widget.

#include <QApplication>

namespace meridal::test {
inline QApplication* PreviewTestApp() {
    static int argc = 1;
    static char name[] = "meridal_importui_ui_tests";
    static char* argv[] = {name, nullptr};
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app ? app : new QApplication(argc, argv);
}
} // namespace meridal::test
