/*
 * Defines the shared view state with its start values: both sides visible, top drawn over bottom.
 */
#include "desk/ViewModes.h"

int32_t current_draw_mode = 0;
int32_t GlobalViewMode = 3;
int32_t active_draw_layer_order = 0;
int32_t StencilMode = 0;
uint8_t fShowPolyRubout = 0;
uint8_t fForcedInsulationMode = 0;
uint32_t clProblemOverlay = 0x0000FF;
uint8_t fTransparentGerberMode = 0;
uint8_t fShowOrigin = 0;
uint8_t fContourEditing = 0;
