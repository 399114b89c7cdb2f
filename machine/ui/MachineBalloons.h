#pragma once
// The position balloons of the zero buttons and the Set-Z dialog.
//
// Thread safety: user-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace meridal {
// Shows a balloon (icon, milliseconds, text); empty: the main window's
// balloon (PopupMsg).
using MachineBalloonFunction = std::function<void(int icon, int ms, const std::string& text)>;
void SetMachineBalloonFunction(MachineBalloonFunction f);
void ShowMachineBalloon(int icon, int ms, const std::string& text);
} // namespace meridal

// "  X = 1.2345  " for 1.3 s after a zero button set an axis.
void PopupMsgSetPos(const char* axis, int32_t steps);
// The Z balloon of a temporary Z (Z not homed) for 3 s.
void PopupMsgSetZPlusPos(int32_t steps);
