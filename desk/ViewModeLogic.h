#pragma once
// The view modes the draw-mode buttons, the two view combos, the side and
// copper-view buttons change: each answers whether anything changed, so the
// caller hands the drawing info to the placements and repaints only then.
//
// Thread safety: main thread only.

#include <cstdint>
#include <functional>

#include "desk/DeskPaint.h"

struct DRAW_MODE_BUTTON {
    const char* Name;  // the button's object name
    int32_t Value;     // the display mode it sets
    int32_t ComboItem; // item of ComboBoxView1, -1 none
    int32_t Toggle;    // a bit the button flips, 0 for a plain mode
};
inline constexpr int kDrawModeButtons = 25;
extern const DRAW_MODE_BUTTON DrawModeButtons[kDrawModeButtons];

namespace meridal {

// A draw-mode button pressed: false when the mode is already set (toggles
// always change). Button "TntSpeedButtonDrawMode184" counts as set when the
// mode masked with 0x1A210 equals 0x1A010.
bool DrawModeButtonClick(const DRAW_MODE_BUTTON& b);
const DRAW_MODE_BUTTON* FindDrawModeButton(const char* name);
// The ComboBoxView1 item that matches the buttons that are down, tested in
// the fixed order; the last index found otherwise.
int32_t ComboBoxView1FindIndex(const std::function<bool(const char* name)>& isDown);
int32_t ComboBoxView2FindIndex();
// Item chosen in ComboBoxView2; true when the surface must be repainted.
// copperView is set for items 4 and 5 (view combo 1 is then disabled).
bool ComboBoxView2Change(int32_t item, bool cncMode, bool* copperView);
// Side buttons: flip a side; when none is left the other side shows.
void ViewSideClick(bool top);
// Copper-view buttons: false when that view is already on (order 0).
bool CopperViewClick(int32_t side);
bool DisableCopperViewMode();
// A placement's visibility under the copper views.
bool IsObjectVisible(const DESK_PLACEMENT& p, bool force);
bool IsGlobalViewMode(int32_t side, bool cncMode);

} // namespace meridal
