#pragma once
// The limits every reader of board files holds a number to: a size (a tool's
// diameter, an aperture's width) is finite, not negative and no wider than any
// machine's tool; a coordinate is finite and lies within what a machine table
// holds. A reader refuses a number that breaks them, or warns where its file
// format keeps the value, each in its own words and with its line; the limits
// and what counts as breaking them are decided here alone.
//
// Thread safety: constants and pure functions; any thread.

#include <cstddef>
#include <cstdint>

namespace meridal {

// The widest tool any machine holds, inches.
inline constexpr double kMostToolSize = 10.0;
// The farthest a coordinate may lie from the origin, inches (2 m).
inline constexpr double kMostCoordinate = 2000.0 / 25.4;

enum class NumberFault : uint8_t {
    None,
    NotFinite, // NaN or infinite
    Negative,  // below 0 where only sizes are allowed
    TooLarge,  // beyond the limit
};

// A size in inches.
NumberFault SizeFault(double inches, double most = kMostToolSize);
// A coordinate (or a distance along an axis) in inches, either side of 0.
NumberFault CoordinateFault(double inches, double most = kMostCoordinate);

// The length of what follows a number's digits at text[0..n) that no board
// file writes but a number-reading library would take: an exponent ("e5",
// "E-3"); 0 when there is none.
size_t ExponentLength(const char* text, size_t n);
// The length of a word for a value that is not finite at text[0..n) ("nan",
// "inf", "infinity", in any case); 0 when there is none.
size_t NotFiniteWordLength(const char* text, size_t n);

} // namespace meridal
