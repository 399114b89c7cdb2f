#pragma once
// The view states the main window keeps and the drawing of placements and
// contents reads: the side shown, the visible sides and their stacking, the
// stencil view, and display switches of later subsystems.
//
// Thread safety: main thread only.

#include <cstdint>

extern int32_t current_draw_mode;       // item of the side combo; -1 in CNC mode
extern int32_t GlobalViewMode;          // visible sides: bit 1 top, bit 2 bottom
extern int32_t active_draw_layer_order; // 0 top over bottom, 1 bottom over top
extern int32_t StencilMode;             // 0 board, 1 top stencil, 2 bottom stencil
extern uint8_t fShowPolyRubout;         // polygon rubout shown
extern uint8_t fForcedInsulationMode;   // forced insulation shown
extern uint32_t clProblemOverlay;       // TColor of the insulation-problem overlay
extern uint8_t fTransparentGerberMode;  // menu "TransparentGerberMode"
extern uint8_t fShowOrigin;             // menu "Show Origin"
extern uint8_t fContourEditing;         // the contour-editing mode

// Display-mode bits.
inline constexpr int32_t kCopperView = 0x40000;
inline constexpr int32_t kCopperViewTop = 0xD2000;
inline constexpr int32_t kCopperViewBottom = 0x152000;
