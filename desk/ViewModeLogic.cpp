/*
 * Turns clicks on the view buttons and combo boxes into changes of shared view state,
 * DIS.DisplayFlags, GlobalViewMode and active_draw_layer_order, and reads that state back as combo
 * items or visibility answers. The click handlers that answer bool give false when the requested
 * view already stands. A copper view lives in DisplayFlags and takes precedence over
 * GlobalViewMode when the second combo's item is looked up.
 */
#include "desk/ViewModeLogic.h"

#include <cstring>

#include "desk/DrawInfo.h"
#include "desk/ViewModes.h"

// An entry with a nonzero last column flips those bits; the others replace the whole of
// DisplayFlags. The third column agrees with the items in ComboBoxView1FindIndex, and is -1 for
// buttons that it does not ask about, so keep the two in step.
const DRAW_MODE_BUTTON DrawModeButtons[kDrawModeButtons] = {
    {"TntSpeedButtonDrawMode23", 0x6000, 0, 0},
    {"TntSpeedButtonDrawMode24", 0x2000, 1, 0},
    {"TntSpeedButton67", 0xA000, 2, 0},
    {"TntSpeedButton82", 0x12000, 3, 0},
    {"TntSpeedButtonDrawMode84", 0x1A000, 4, 0},
    {"TntSpeedButtonDrawMode84_Ex", 0x18000, 5, 0},
    {"TntSpeedButton83", 0x10000, 6, 0},
    {"TntSpeedButtonDrawMode123", 0x6010, 7, 0},
    {"TntSpeedButtonDrawMode124", 0x2010, 8, 0},
    {"TntSpeedButtonDrawMode167", 0xA010, 9, 0},
    {"TntSpeedButtonDrawMode182", 0x12010, 10, 0},
    {"TntSpeedButtonDrawMode184", 0x1A010, 11, 0},
    {"TntSpeedButtonDrawMode184_Ex", 0x18010, 12, 0},
    {"TntSpeedButtonDrawMode183", 0x10010, 13, 0},
    {"TntSpeedButtonDrawMode20", 0x6008, -1, 0},
    {"TntSpeedButtonDrawMode21", 0x2008, -1, 0},
    {"TntSpeedButtonDrawMode22", 0xA200, -1, 0},
    {"TntSpeedButtonDrawMode25", 0xB200, -1, 0},
    {"TntSpeedButtonDrawMode26", 0x2200, -1, 0},
    {"TntSpeedButtonDrawMode27", 0x200, -1, 0},
    {"TntSpeedButtonDrawMode28", 0x8, -1, 0},
    {"TntSpeedButtonDrawMode30", 0xA008, -1, 0},
    {"TntSpeedButton81", 0x12200, -1, 0},
    {"TntSpeedButtonDrawMode29", 0, -1, 0x10},
    {"TntSpeedButton1", 0, -1, 0x800},
};

namespace {
int32_t lastView1Index = 0;
constexpr int32_t kCopperBits = 0x1C0000;
} // namespace

namespace meridal {

const DRAW_MODE_BUTTON* FindDrawModeButton(const char* name) {
    for (const DRAW_MODE_BUTTON& b : DrawModeButtons)
        if (std::strcmp(b.Name, name) == 0)
            return &b;
    return nullptr;
}

bool DrawModeButtonClick(const DRAW_MODE_BUTTON& b) {
    if (b.Toggle) {
        DIS.DisplayFlags ^= b.Toggle;
        return true;
    }
    // DrawMode184 compares only the masked bits, so 0x1A810, with the 0x800 toggle on, still
    // counts as set. The other buttons need an exact match: at 0x6800 a click on the 0x6000 button
    // writes 0x6000 and so drops the toggle.
    const bool set = std::strcmp(b.Name, "TntSpeedButtonDrawMode184") == 0
                         ? (DIS.DisplayFlags & 0x1A210) == 0x1A010
                         : DIS.DisplayFlags == b.Value;
    if (set)
        return false;
    DIS.DisplayFlags = b.Value;
    return true;
}

int32_t ComboBoxView1FindIndex(const std::function<bool(const char*)>& isDown) {
    static const char* const order[] = {"TntSpeedButtonDrawMode183",
                                        "TntSpeedButtonDrawMode184_Ex",
                                        "TntSpeedButtonDrawMode184",
                                        "TntSpeedButtonDrawMode182",
                                        "TntSpeedButtonDrawMode167",
                                        "TntSpeedButtonDrawMode124",
                                        "TntSpeedButtonDrawMode123",
                                        "TntSpeedButton83",
                                        "TntSpeedButtonDrawMode84_Ex",
                                        "TntSpeedButtonDrawMode84",
                                        "TntSpeedButton82",
                                        "TntSpeedButton67",
                                        "TntSpeedButtonDrawMode24",
                                        "TntSpeedButtonDrawMode23"};
    static const int32_t items[] = {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    // The first button found down wins and is remembered; with none down, or an empty isDown, the
    // last item found is returned again, 0 at first.
    for (int i = 0; i < 14; ++i)
        if (isDown && isDown(order[i]))
            return lastView1Index = items[i];
    return lastView1Index;
}

int32_t ComboBoxView2FindIndex() {
    // Both copper patterns share 0x40000, so the whole pattern must match, not just one bit.
    if ((DIS.DisplayFlags & 0xC0000) == 0xC0000)
        return 4;
    if ((DIS.DisplayFlags & 0x140000) == 0x140000)
        return 5;
    switch (GlobalViewMode & 3) {
    case 3:
        return active_draw_layer_order;
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return -1;
    }
}

bool ComboBoxView2Change(int32_t item, bool cncMode, bool* copperView) {
    if (copperView)
        *copperView = false;
    // Recorded even when the call goes on to answer false.
    current_draw_mode = cncMode ? -1 : item;
    // Leaving a copper view also clears the two side bits, so the tests below cannot report the
    // view as already set. With flags 0xC2000 and GlobalViewMode 3, item 0 leaves 0x2000, sets the
    // mode back to 3 and answers true; without the clearing it would answer false although the
    // flags changed.
    if (item >= 0 && item <= 3 && (DIS.DisplayFlags & kCopperBits)) {
        DIS.DisplayFlags &= ~kCopperBits;
        GlobalViewMode &= ~3;
    }
    switch (item) {
    case 0:
    case 1: {
        const int32_t order = item;
        if (GlobalViewMode == 3 && active_draw_layer_order == order)
            return false;
        active_draw_layer_order = order;
        GlobalViewMode = 3;
        return true;
    }
    case 2:
    case 3: {
        const int32_t side = item == 2 ? 1 : 2;
        if (GlobalViewMode == side && active_draw_layer_order == 0)
            return false;
        active_draw_layer_order = 0;
        GlobalViewMode = side;
        return true;
    }
    case 4:
    case 5:
        if (copperView)
            *copperView = true;
        return CopperViewClick(item - 4);
    default:
        return false;
    }
}

void ViewSideClick(bool top) {
    // At least one side stays on: from 3 a top click gives 2, from 2 it gives 3, and from 1 it
    // would leave 0, so the bottom side is switched on instead.
    GlobalViewMode ^= top ? 1 : 2;
    if ((GlobalViewMode & 3) == 0)
        GlobalViewMode = top ? 2 : 1;
}

bool CopperViewClick(int32_t side) {
    const int32_t view = side == 0 ? kCopperViewTop : kCopperViewBottom;
    if ((DIS.DisplayFlags & view) == view && active_draw_layer_order == 0)
        return false;
    active_draw_layer_order = 0;
    // Replaces the draw mode bits and toggles as well, not only the copper bits.
    DIS.DisplayFlags = view;
    return true;
}

bool DisableCopperViewMode() {
    if (!(DIS.DisplayFlags & kCopperView))
        return false;
    DIS.DisplayFlags &= ~kCopperBits;
    return true;
}

bool IsObjectVisible(const DESK_PLACEMENT& p, bool force) {
    if (!(DIS.DisplayFlags & kCopperView))
        return p.Visible || force;
    // Only the exact top pattern selects side 0; anything else in these bits is taken as the
    // bottom.
    const int32_t view = DIS.DisplayFlags & (kCopperViewTop | kCopperViewBottom);
    const int32_t side = view == kCopperViewTop ? 0 : 1;
    if ((StencilMode != 0) != p.Stencil)
        return false;
    // Types 3 and 5 show on both sides. force overrides only the Visible flag, not the stencil or
    // side tests.
    if (p.Type == 3 || p.Type == 5 || p.Layer == side)
        return p.Visible || force;
    return false;
}

bool IsGlobalViewMode(int32_t side, bool cncMode) {
    // The machine layout ignores the side selection.
    if (cncMode)
        return true;
    return GlobalViewMode == 3 || (GlobalViewMode & (side == 0 ? 1 : 2));
}

} // namespace meridal
