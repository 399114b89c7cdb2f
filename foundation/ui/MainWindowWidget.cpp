/*
 * Asks a replaceable hook for the main window, giving null while the hook is empty.
 */
#include "foundation/ui/MainWindowWidget.h"

namespace meridal {

MainWindowHooks& GetMainWindowHooks() {
    static MainWindowHooks hooks;
    return hooks;
}

QWidget* MainWindowWidget() {
    const auto& widget = GetMainWindowHooks().widget;
    return widget ? widget() : nullptr;
}

} // namespace meridal
