#pragma once
// Nesting of a drawing's closed contours for the exports: one polygon per
// contour that takes part, and its depth (how many other polygons hold its
// first point). Milling regions alternate their polarity by that depth.
//
// Thread safety: no shared state; the contours must not change meanwhile.

#include <cstdint>
#include <utility>
#include <vector>

#include "importers/DxfDrawing.h"

struct DxfNestingPolygon {
    int index = 0;             // contour index
    int level = 0;             // nesting depth
    std::vector<float> points; // x, y pairs
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The polygons of contours[taking[...]], from the elements on layers; circles
// that are holes or countersinks stay out. pncStyle: arcs add only their end
// points. pointCount gets the number of polygon points.
std::vector<DxfNestingPolygon> BuildDxfNestingPolygons(const std::vector<DXF_ARRAY_ITEM>& contours,
                                                       const std::vector<int>& taking,
                                                       const DxfRoleMap& layers,
                                                       const DxfRoleMap& holes,
                                                       const DxfRoleMap& countersinks,
                                                       bool pncStyle, int64_t& pointCount);

// Sets every polygon's level and returns (contour, level) in output order:
// level up, within a level the later contour first. pncStyle: only a later
// polygon inside an earlier one counts.
std::vector<std::pair<int, int>> DxfNestingOrder(std::vector<DxfNestingPolygon>& polys,
                                                 bool pncStyle);
