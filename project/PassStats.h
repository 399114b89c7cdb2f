#pragma once
// Counts and length of the tool-path contours of one layer: what the probe
// prints and the board tests compare.
//
// Threads: any thread, while no job writes the layer.

#include <cstdint>

class CNCVector;

struct PASS_STATS {
    int64_t Paths = 0;
    int64_t Lines = 0;
    int64_t Arcs = 0;
    double LengthInch = 0; // lines plus arcs as radius x sweep
};

// The layer's contours (ArrayPolyVectorAll); zeros for null.
PASS_STATS MeasureToolPaths(const CNCVector* layer);
