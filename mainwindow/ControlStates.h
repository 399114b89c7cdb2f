#pragma once
// Applies the rule entries of the button and menu states to the window's
// controls, found by object name (widgets and menu actions alike). A property
// is written only when its value differs, so a refresh with unchanged state
// writes nothing and emits no change signal; a control that does not exist
// (yet) is skipped.
//
// Thread safety: main thread only.

#include "appcore/ButtonRules.h"

class QObject;

namespace meridal {

// The number of properties written.
int ApplyControlEntries(QObject* root, const ControlEntries& entries);
// The look of the control named name under root (all false when missing).
CONTROL_LOOK LookOfControl(QObject* root, const char* name);

// An options-menu item keeps its state value (1 on, 0 off, other: neither)
// in this dynamic property of its action.
inline constexpr const char* kMenuStateProperty = "menuState";
inline constexpr const char* kEnabledProperty = "enabledAsWritten";

} // namespace meridal
