#pragma once
// Small machining calculations shared by the tool tables and the program
// writers.
//
// Thread safety: pure functions; any thread.

// Depth (inches) at which a V or countersink tool with the given tip angle
// (degrees) cuts a hole of the given width (inches): width / (2 tan(angle / 2)).
// 0 for an angle of exactly 0.
double CalcFrezenkDepthZ(double width, double angle);
