#include "foundation/NumberLimits.h"

#include <cmath>

namespace meridal {

const char* NumberProblem(double value, NumberUse use, double inchesPerUnit) {
    if (std::isnan(value))
        return "is not a number";
    if (std::isinf(value))
        return "is infinite";
    if (use != NumberUse::Position && value < 0)
        return "is negative";
    // Compared in the value's own units: the product could overflow.
    const double scale = std::fabs(inchesPerUnit) > 0 ? std::fabs(inchesPerUnit) : 1.0;
    switch (use) {
    case NumberUse::ToolSize:
        return value > kMaxToolInches / scale ? "is larger than 10 in" : nullptr;
    case NumberUse::Length:
        return value > kMaxPositionInches / scale ? "is larger than 2 m" : nullptr;
    case NumberUse::Position:
        return std::fabs(value) > kMaxPositionInches / scale ? "lies more than 2 m from the origin"
                                                             : nullptr;
    }
    return nullptr;
}

} // namespace meridal
