#pragma once
// The one rule every reader of outside files applies to a number it is about
// to take: a value that is not finite, negative where only a size makes
// sense, or beyond what a machine table can hold is no board's. A reader
// refuses it with its file, line and reason, or warns where its file format
// keeps the value; the limits and what counts as breaking them are decided
// here alone.
//
// Thread safety: constants and pure functions; any thread.

#include <cstddef>
#include <cstdint>

namespace meridal {

// The largest tool (or aperture, or pad) a machine table takes, inches.
inline constexpr double kMaxToolInches = 10.0;
// The farthest a position may lie from the origin, and the largest length a
// drawing may hold: 2 m, inches.
inline constexpr double kMaxPositionInches = 2000.0 / 25.4;
// The fastest feed a program may ask of a machine: 10 m/s, inch/min. Machine
// tools feed at a fraction of that; a faster one is a slip (digits too many,
// a unit mixed up), and its step rate would hold no machine's number.
inline constexpr double kMaxFeedInchesPerMinute = 10000.0 * 60.0 / 25.4;

enum class NumberFault : uint8_t {
    None,
    NotFinite, // NaN or infinite
    Negative,  // below 0 where only sizes are allowed
    TooLarge,  // beyond the limit
};

// A size in inches (0 .. most).
NumberFault SizeFault(double inches, double most = kMaxToolInches);
// A coordinate (or a distance along an axis) in inches, either side of 0.
NumberFault CoordinateFault(double inches, double most = kMaxPositionInches);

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

// The length of what follows a number's digits at text[0..n) that no board
// file writes but a number-reading library would take: an exponent ("e5",
// "E-3"); 0 when there is none.
size_t ExponentLength(const char* text, size_t n);
// The length of a word for a value that is not finite at text[0..n) ("nan",
// "inf", "infinity", in any case, with an optional sign); 0 when there is
// none.
size_t NotFiniteWordLength(const char* text, size_t n);

// What stands after a number a reader stopped at, where a number-reading
// library would have read on: text[0..read) is what the reader took and
// text[read..read + n) what follows. An exponent after a number that has a
// digit ("1e5", "1.e5"), or a word for a value that is not finite where no
// digit was taken ("nan", "-inf"); *length (when given) is how long it is.
enum class NumberTail { None, Exponent, NotFinite };
NumberTail NumberTailAt(const char* text, size_t read, size_t n, size_t* length = nullptr);

} // namespace meridal
