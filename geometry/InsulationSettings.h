#pragma once
// Insulation settings that the layer computations read. The insulation tools
// dialog and the settings reader set them.
//
// Thread safety: written on the main thread while no job runs; jobs read them.

#include <cstdint>

// Insulation-problem detector (spike removal) settings.
struct IPD_SETTINGS_STRUCT {
    double min;    // minimal tool path overlapping, mil, 0 .. 2.5
    double max;    // minimal copper width, mil, 0 .. 4.0
    double factor; // 0.35; not stored
    int32_t size;  // spike size: 0 small, 1 medium, 2 large
};

extern IPD_SETTINGS_STRUCT IPDSettings; // 1.0, 2.0, 0.35, 0
// arc_precision_detection (0.1 high, 0.1745 medium, 0.249 low) is the polygon
// engine's, declared in geometry/PolyEngine.h.
extern bool fCalcProblems;              // design-rule violation check, initially on
extern bool fInsulationProblemDetector; // spike removal, initially off
