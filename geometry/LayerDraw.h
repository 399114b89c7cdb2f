#pragma once
// What the drawing of layers on the view needs beyond the layer itself: the
// rectangle type of clip and screen areas, the breakout tab record, the
// program data a layer draws, and the main-window options and services that
// the drawing reads through hooks (installed at start-up; an empty hook gives
// the neutral answer noted).
//
// Thread safety: main thread only.

#include <cstdint>

class Tarray;
class TGCode;

// A rectangle of whole pixels, edges included.
struct tagRECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// One breakout tab of a cut contour; inches in the layer's frame.
struct TAB_INFO_STRUCT {
    double PX, PY;  // the contour point nearest to where the tab was placed
    double AX, AY;  // first cut point
    double BX, BY;  // second cut point
    double MX, MY;  // middle of A and B
    int32_t ToolId; // 9 = the cut tool
    int32_t Reserved;
};
static_assert(sizeof(TAB_INFO_STRUCT) == 72);

// A program as the desk draws it: its canonical records
// (CMD_MERID_PARAMS_STRUCT) and its X/Y window, inches.
struct GCODE_DRAW_DATA {
    Tarray* Records = nullptr; // not owned
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

struct LAYER_DRAW_HOOKS {
    // A rubout-region layer index draws its records as outlines only; false.
    bool (*IsRuboutRegion)(int32_t layerIndex) = nullptr;
    // Entries of the hole rectangle selection; 0.
    int32_t (*HoleSelectionCount)() = nullptr;
    // The cut-drill helper tool's diameter in inches, 0 when the helper is
    // off; 0.
    double (*CutDrillHelperDiameter)() = nullptr;
    // The program's records and window; false: nothing is drawn.
    bool (*GetGCodeDrawData)(const TGCode* program, GCODE_DRAW_DATA* out) = nullptr;
    // Stores a turned program's feed extents (inches); nothing.
    void (*SetGCodeExtents)(TGCode* program, double minX, double minY, double maxX,
                            double maxY) = nullptr;
    // Asks the view window to repaint a screen rectangle; nothing.
    void (*InvalidateScreenRect)(const tagRECT& r) = nullptr;
};

namespace meridal {
LAYER_DRAW_HOOKS& LayerDrawHooks();
// A colour of the colour map by its key ("Desktop", "Tool path Top", ...);
// 0 for an unknown key.
uint32_t ColorByKey(const char* key);
// Test hook: the region buffer's first size in points (0: 128,000) and how
// many of its next growths fail.
void SetRegionBufferLimits(int32_t firstSize, int32_t failedGrowths);
} // namespace meridal

// The main-window options the drawing reads (fTransparentGerberMode,
// fShowOrigin, fContourEditing) are view modes; the problem paths are drawn
// while the insulation-problem detector that makes them is on.
#include "desk/ViewModes.h"

extern double BreakoutTabSize; // inches, 0.02
// The width the program starts with, kept in the settings; the tab dialog
// stores every width the user applies here.
extern double DefaultBreakoutTabSize; // inches, 0.02
