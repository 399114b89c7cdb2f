#pragma once
// The main window as the owner of the dialogs and notices of the libraries
// below it. Their windows cannot include the main window's headers, so the
// main window hands itself over through this hook when it is built.
//
// Thread safety: main thread only.

#include <functional>

class QWidget;

namespace meridal {

struct MainWindowHooks {
    // The main window; null while there is none.
    std::function<QWidget*()> widget;
};
MainWindowHooks& GetMainWindowHooks();

// The main window, or null before it is built, after it is gone, or with the
// hook empty.
QWidget* MainWindowWidget();

} // namespace meridal
