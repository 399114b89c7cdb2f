#pragma once
// The Voronoi diagram of the samples along the copper outlines around one
// narrow gap, reduced to the lines that run midway between two different
// outline pieces inside the gap.
//
// Input: integer points in quarter pixels, in outline order; a jump of more
// than one unit between neighbours starts a new outline piece. Optionally the
// gap's own outline in the same units. Output: chains of packed positions
// (VoronoiPackPoint), keyed by their last point.
//
// Threads: one object belongs to one job thread; several objects may run at
// once. Nothing here recurses with the input size: the job threads have small
// stacks.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "geometry/VoronoiRecords.h"

// Even-odd test of (x, y) against the polygon of n integer vertices (x, y
// pairs); false for n < 3.
bool is_point_in_polygone(const int32_t* points, int32_t n, float x, float y);

class TVoronoi {
public:
    using Chain = std::vector<uint64_t>;
    // An edge as the filter accepted it: its two sites and two ends.
    struct EDGE {
        float s1x, s1y, s2x, s2y;
        double ax, ay, bx, by;
    };

    // routeMil, dpi: the content's route diameter (mil) and working
    // resolution; the free chain ends grow by min(routeMil / 2, 2) mil of
    // the layer (four times as many diagram units).
    explicit TVoronoi(double routeMil = 8.0, double dpi = 1000.0);
    ~TVoronoi();
    TVoronoi(const TVoronoi&) = delete;
    TVoronoi& operator=(const TVoronoi&) = delete;

    // Runs the diagram over n (x, y) integer pairs; 0. An edge is kept
    // inside the polygon of the points or inside the polygon of the
    // areaCount (x, y) pairs of area, when given.
    int Process(const int32_t* points, int32_t n, const int32_t* area = nullptr,
                int32_t areaCount = 0);

    // The chains, ascending by key; the caller takes them out.
    std::multimap<uint64_t, Chain>& Chains() { return chains; }

    // Observers for checks: every registered edge.
    std::function<void(const EDGE&)> OnRegister;

    // Chain steps on their own, for checks of the chaining rules.
    void RegisterEdge(uint64_t a, uint64_t b);
    void MergeChains();
    void StraightenChains();
    void ExtendChains();
    // The extension length in diagram units.
    double ExtendLength() const { return extendR; }

    int32_t Sites() const { return siteCount; }
    int32_t EdgesRegistered() const { return registered; }

private:
    struct Impl;
    friend struct Impl;
    std::multimap<uint64_t, Chain> chains;
    double extendR = 0;
    int32_t siteCount = 0;
    int32_t registered = 0;
};
