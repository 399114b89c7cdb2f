#pragma once
// The one rule every reader of outside files applies to a number it is about
// to take: a value that is not finite, negative where only a size makes
// sense, or beyond what a machine table can hold is no board's; the reader
// refuses it with its file, line and this reason.
//
// Thread safety: pure functions and constants.

#include <cstdint>

namespace meridal {

// The largest tool (or aperture, or pad) a machine table takes, inches.
inline constexpr double kMaxToolInches = 10.0;
// The farthest a position may lie from the origin, and the largest length a
// drawing may hold: 2 m, inches.
inline constexpr double kMaxPositionInches = 2000.0 / 25.4;

enum class NumberUse : uint8_t {
    ToolSize, // a tool, aperture or pad size: 0 .. 10 in
    Length,   // a length on the board (a radius, a width): 0 .. 2 m
    Position, // a coordinate: -2 m .. 2 m
};

// Why value cannot be taken for that use ("is not a number", "is infinite",
// "is negative", "is larger than 10 in", "is larger than 2 m", "lies more
// than 2 m from the origin"), or null when it can. inchesPerUnit converts
// value to inches (1 for a value in inches).
const char* NumberProblem(double value, NumberUse use, double inchesPerUnit = 1.0);

} // namespace meridal
