#pragma once
// The hole of a standard flash (circle, obround, rectangle, regular polygon)
// as the Gerber reader opens it, shared by the back ends of the record walk:
// whether a record opens one, and the flash's outline and its hole as two
// rings that a writer joins, a printer fills and a selection tests; and the
// turn of the layer that the back ends give such points of a stored record.
// Threads: any; every function touches only its arguments.

#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/PolyVectorPaths.h"
#include "gerber/VectorInfo.h"

namespace meridal {

// Whether the record (as stored, not turned) is a flash whose hole the
// reader leaves open: a circle, obround, rectangle or regular polygon with a
// round hole narrower than the flash (a polygon: than its diameter) or a
// rectangular one narrower and lower. A larger hole is not cut, so such a
// flash is copper throughout; a draw never has a hole.
bool FlashOpensHole(const VECTOR_INFO& v);

// Points on a whole circle of radius r (dots) as the caller draws circles;
// at least 3.
using CirclePointCount = std::function<int32_t(double r)>;

// Points from angle a0 to a1 (radians) on a circle of radius r about
// (cx, cy), dots, both ends included, as densely as the caller draws whole
// circles.
void ArcPoints(std::vector<DOUBLE_POINT>& out, double cx, double cy, double r, double a0, double a1,
               const CirclePointCount& perCircle);

// The outline of a flash that opens a hole, and the hole, in dots of the
// stored record's frame (the caller turns them with the layer), each closed
// by its first point. The outline runs with increasing angle from where the
// ray at angle 0 from the flash point leaves it, the hole the other way from
// where that ray leaves the hole: joined along the ray they make one ring
// whose inside is the copper. False (both empty) when the record opens no
// hole.
bool FlashHoleRings(const VECTOR_INFO& v, const CirclePointCount& perCircle,
                    std::vector<DOUBLE_POINT>& outline, std::vector<DOUBLE_POINT>& hole);

// Whether the hole of the record lies wholly inside the outline that
// FlashHoleRings made of it (not turned). A hole that reaches past its flash
// (a round hole wider than an obround is high) leaves only the flash less
// the hole, which a ring joined along the ray does not describe.
bool FlashHoleInside(const VECTOR_INFO& v, const std::vector<DOUBLE_POINT>& outline);

} // namespace meridal
