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

namespace meridal {

// Toggles the band (inverted, so the second call takes it away); false when
// it drew nothing.
using RUBOUT_BAND_HOOK = std::function<bool(const QRect& band, int32_t startX, int32_t startY)>;
RUBOUT_BAND_HOOK& RuboutBandHook();
// The drawers of the other bands by band kind (3 a contour-selection drag,
// 4 a hole or region rectangle), with the same contract; other kinds have
// an empty drawer.
RUBOUT_BAND_HOOK& BandDrawerHook(int32_t kind);

} // namespace meridal
