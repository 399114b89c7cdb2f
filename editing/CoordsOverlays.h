#pragma once
// The desk drawings of the coordinate system, the markers and the fiducial
// circle, on the current canvas of the view (DIS) in view pixels.
//
// Threads: main thread, inside a paint or an overlay toggle.

namespace meridal {
// The green axes of the shifted and turned program coordinate system.
void DrawFiducialAxesOnDesk();
// Every visible marker, inverted: a second call erases.
void DrawMarkersOnDesk();
// The circle about (cx, cy) through (px, py) (machine inches), silver,
// dashed, inverted.
void DrawFiducialCircleOnDesk(double cx, double cy, double px, double py);
} // namespace meridal
