#pragma once
// The desk's margins and extents as the main window's construction and the
// settings reader set them into the view's drawing info (DIS).
//
// Thread safety: main thread only.

#include <cmath>
#include <cstdint>
#include <limits>

#include "desk/DrawInfo.h"

namespace meridal {

// The desk margins (inches) and the rack depth that the desk library gives;
// 0 until it is built.
struct DeskMargins {
    double left = 0, right = 0, top = 0, bottom = 0; // inches
    double atcOffsetY = 0;                           // inches, tool-changer rack depth
    double softLimitY = 0;                           // inches
    double centralLineOffset = 0;                    // inches
};

inline DeskMargins& GetDeskMargins() {
    static DeskMargins margins;
    return margins;
}

inline constexpr double kDefaultTargetDPI = 1000.0;
inline constexpr double kDeskWidth600mm = 23.62204724409449; // inches
inline constexpr double kDeskDepth500mm = 19.68503937007874; // inches

// Desk extents from the usable size (inches) and the machine's steps per inch.
inline void SetDeskExtents(DRAW_INFO_STRUCT& d, const DeskMargins& m, double usableWidth,
                           double usableDepth, double machineResolution) {
    d.DeskWidth = m.left + m.right + usableWidth;
    d.DeskHeight = usableDepth + m.top + m.bottom - m.atcOffsetY;
    const double steps = std::floor(machineResolution * d.DeskHeight + 0.5);
    // The record holds 32 bits; a resolution read from a damaged file must
    // not make the conversion undefined.
    d.DeskHeightSteps = steps >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                        : steps > 0                                 ? static_cast<int32_t>(steps)
                                                                    : 0;
    d.DeskWidthPx = d.DeskWidth * d.DPI;
    d.DeskHeightPx = d.DeskHeight * d.DPI;
}

} // namespace meridal
