#pragma once
// Program arcs to controller arcs. The controller moves arcs only as quadrant
// arcs (a piece of circle inside one quadrant around its centre, given by the
// absolute offsets of its ends); this cuts an arc at every multiple of 90
// degrees and sends one quadrant command per piece, with straight moves where
// an arc or a piece is too small to be an arc.
//
// Units: arguments in inches (points) and radians; machine steps inside.
// Rates: Feed_RateSPS with EndSPS as the second rate.
//
// Thread safety: the program thread (or the caller that runs the program);
// each command is sent with Lock_Q710 held around one dispatch.

#include <cstdint>

// The arc from (x0, y0) to (x1, y1) about (cx, cy); direction > 0 counter-
// clockwise, else clockwise; halfTurn when it spans half a turn or more; z the
// end Z. Always 1.
int Draw_Machine_Arc(int, double x0, double y0, double x1, double y1, double cx, double cy,
                     bool halfTurn, int direction, double z);
// The counter-clockwise arc from (sx, sy) to (ex, ey) about (cx, cy), walked up
// in angle (ccw) or down; (endX, endY, z) is where the machine must end.
int Draw_Machine_Arc_Ex(int, double sx, double sy, double ex, double ey, double cx, double cy,
                        bool halfTurn, bool ccw, double endX, double endY, double z);
// One piece from angle `from` to `to` (radians) on the circle of radius r
// (steps) about (cX, cY) (steps); z in inches. The dispatcher's result.
uint8_t Draw_Machine_Arc_Quadrant(int, bool cw, int q, double r, double from, double to, double cX,
                                  double cY, double z);
