#pragma once
// The squareness of the machine's axes from two test measurements, each the
// two end points of one diagonal of a rectangle: how far the Y axis stands
// off a right angle to the X axis, in degrees.
//
// Threads: main thread.

#include <string>

// a1 X, a1 Y, a2 X, a2 Y, b1 X, b1 Y, b2 X, b2 Y; inches, kept while the
// program runs.
extern double square_fix_coordinates[8];

namespace meridal {
struct SQUARE_FIX_RESULT {
    bool ok = false;
    std::string angleText; // "-" when there is no angle
    std::string console;   // the reasoning, CR LF lines
};
// The calculation on c (inches).
SQUARE_FIX_RESULT CalcSquareAngle(const double c[8]);
} // namespace meridal
