#pragma once
// The band of a rubout drag is drawn by the rubout commands, turned into the
// frame of the board the drag started on; the desk's mouse handlers toggle
// it through this hook and draw the plain band when it is empty or draws
// nothing.
//
// Thread safety: main thread only.

#include <QRect>
#include <cstdint>
#include <functional>

#include "desk/Canvas.h"

namespace meridal {

// Toggles the band (inverted, so the second call takes it away); false when
// it drew nothing.
using RUBOUT_BAND_HOOK = std::function<bool(const QRect& band, int32_t startX, int32_t startY)>;
RUBOUT_BAND_HOOK& RuboutBandHook();
// The drawers of the other bands by band kind (3 a contour-selection drag,
// 4 a hole or region rectangle), with the same contract; other kinds have
// an empty drawer.
RUBOUT_BAND_HOOK& BandDrawerHook(int32_t kind);

// A band drawn as a frame turned with its board. It remembers what it drew,
// so that the next call erases exactly that even when the board changed
// meanwhile (a computation ended, a layer was replaced).
struct TURNED_BAND {
    enum { None, Turned, Plain } kind = None;
    DRAW_POINT points[5] = {};
    uint32_t colour = 0;
    // Draws the frame that outline gives (corners and colour), or erases the
    // one drawn; outline answers false when there is nothing to turn, and the
    // caller's plain band stands in. True when a turned frame was drawn or
    // erased.
    bool Toggle(const std::function<bool(DRAW_POINT* points, uint32_t& colour)>& outline);
};

} // namespace meridal
