#include "foundation/MachiningCalc.h"

#include <cmath>
#include <numbers>

double CalcFrezenkDepthZ(double width, double angle) {
    if (angle == 0.0)
        return 0.0;
    return width / (2.0 * std::tan(angle * std::numbers::pi / 180.0 * 0.5));
}
