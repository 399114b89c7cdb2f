#pragma once
// The least of the desk's drawing info that the main window's construction and
// the settings reader set: desk size in inches, dots and machine steps, the
// resolutions and the tool sizes of the view. The drawing library's full
// record takes these fields over.
//
// Thread safety: main thread only.

#include <cmath>
#include <cstdint>

namespace meridal {

struct DeskInfo {
    uint32_t displayModeFlags = 0;
    double deskWidthInch = 0;    // inches
    double deskHeightInch = 0;   // inches (depth)
    double deskZInch = 0;        // inches
    int64_t deskHeightSteps = 0; // machine steps
    double screenDPI = 0;
    double targetDPI = 0;          // working dots per inch
    double deskWidthDots = 0;      // dots at targetDPI
    double deskHeightDots = 0;     // dots at targetDPI
    double routeToolDots = 0;      // dots
    double cutToolDots = 0;        // dots
    double thirdToolDots = 0;      // dots
    double stencilOffsetMil = 0;   // mil
    double centreOffsetX2 = 0;     // inches, doubled centre offset
    void* drawingWindow = nullptr; // the form; not owned
};

// The desk margins (inches) and the rack depth that the desk library gives;
// 0 until it is built.
struct DeskMargins {
    double left = 0, right = 0, top = 0, bottom = 0; // inches
    double atcOffsetY = 0;                           // inches, tool-changer rack depth
    double softLimitY = 0;                           // inches
    double centralLineOffset = 0;                    // inches
};

inline DeskInfo& GetDeskInfo() {
    static DeskInfo info;
    return info;
}
inline DeskMargins& GetDeskMargins() {
    static DeskMargins margins;
    return margins;
}

inline constexpr double kDefaultTargetDPI = 1000.0;
inline constexpr double kDeskWidth600mm = 23.62204724409449; // inches
inline constexpr double kDeskDepth500mm = 19.68503937007874; // inches

// Desk extents from the usable size (inches) and the machine's steps per inch.
inline void SetDeskExtents(DeskInfo& d, const DeskMargins& m, double usableWidth,
                           double usableDepth, double machineResolution) {
    d.deskWidthInch = m.left + m.right + usableWidth;
    d.deskHeightInch = usableDepth + m.top + m.bottom - m.atcOffsetY;
    d.deskHeightSteps =
        static_cast<int64_t>(std::floor(machineResolution * d.deskHeightInch + 0.5));
    d.deskWidthDots = d.deskWidthInch * d.targetDPI;
    d.deskHeightDots = d.deskHeightInch * d.targetDPI;
}

} // namespace meridal
