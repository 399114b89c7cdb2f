/*
 * Turns an arc into a run of quadrant commands and straight moves, sent in travel order.
 * Draw_Machine_Arc puts the ends into counter-clockwise order, Draw_Machine_Arc_Ex derives radius
 * and angles from the points in whole steps and walks from one angle to the other, and
 * Draw_Machine_Arc_Quadrant encodes each piece. Feed_RateSPS and EndSPS are read anew for each
 * command, so a rate changed during the walk applies from the next piece on.
 */
#include "machine/MachineArc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "foundation/Utils.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"

using Dodizoduvuvev::TRareDavERICommand;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;
constexpr double kTwoPi = 2 * kPi;
// Angles this close to a quadrant boundary count as on it.
constexpr double kAngleTolerance = 1e-12;

uint8_t Send(TRareDavERICommand& cmd) {
    Lock_Q710();
    const uint8_t r = CNCMachineCommand_Ex(&cmd);
    UnLock_Q710();
    return r;
}

// Steps per second to inches per minute, for the debug lines: 5000 gives 30.
double FeedInchPerMin() {
    return Feed_RateSPS.load() * 60.0 / 10000.0;
}

uint8_t LinearTo(int32_t x, int32_t y, int32_t z) {
    TRareDavERICommand cmd{};
    cmd.type = 13;
    cmd.x = x;
    cmd.y = y;
    cmd.z = z;
    cmd.rate = Feed_RateSPS.load();
    cmd.endRate = EndSPS.load();
    return Send(cmd);
}

int32_t Abs32(int32_t v) {
    // The smallest int32 has no positive counterpart, so negating it would overflow.
    if (v == std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::max();
    return v < 0 ? -v : v;
}

// Rounds down, so an angle just below zero falls in quadrant -1, not 0. The clamp keeps the cast
// to int in range.
int QuadrantIndex(double angle) {
    const double q = std::floor(angle / kHalfPi);
    return static_cast<int>(std::clamp(q, -1.0e6, 1.0e6));
}

} // namespace

int Draw_Machine_Arc(int, double x0, double y0, double x1, double y1, double cx, double cy,
                     bool halfTurn, int direction, double z) {
    // The geometry is always worked out counter-clockwise, so a clockwise arc goes in with its
    // ends swapped and is walked down from the upper angle. The travel end stays (x1, y1) in both
    // cases.
    if (direction > 0)
        Draw_Machine_Arc_Ex(0, x0, y0, x1, y1, cx, cy, halfTurn, true, x1, y1, z);
    else
        Draw_Machine_Arc_Ex(0, x1, y1, x0, y0, cx, cy, halfTurn, false, x1, y1, z);
    return 1;
}

int Draw_Machine_Arc_Ex(int, double sx, double sy, double ex, double ey, double cx, double cy,
                        bool halfTurn, bool ccw, double endX, double endY, double z) {
    using meridal::InchToSteps;
    const int32_t p0x = InchToSteps(sx), p0y = InchToSteps(sy);
    const int32_t p1x = InchToSteps(ex), p1y = InchToSteps(ey);
    const int32_t pcx = InchToSteps(cx), pcy = InchToSteps(cy);
    const int32_t zSteps = InchToSteps(z);
    const double d0x = static_cast<double>(p0x) - pcx, d0y = static_cast<double>(p0y) - pcy;
    const bool debug = fDebugModeCNC.load();

    double r = 0, a0 = 0, a1 = 0;
    const char* straight = nullptr; // fallback label
    if (p0x == p1x && p0y == p1y) {
        // Start and end in one step: a full circle when the arc spans half a
        // turn or more; otherwise an arc shorter than a step, cut as a line.
        r = std::hypot(d0x, d0y);
        if (!halfTurn)
            straight = "LN2";
        else if (r <= 1.0)
            straight = "LN1";
        else {
            a0 = std::atan2(d0y, d0x);
            a1 = a0 + kTwoPi;
        }
    } else {
        // The mean of both end radii evens out a centre that is not equally far from the two ends.
        r = (std::hypot(static_cast<double>(p1x) - pcx, static_cast<double>(p1y) - pcy) +
             std::hypot(d0x, d0y)) /
            2;
        if (r <= 1.0) {
            straight = "LN2";
        } else {
            const double chx = static_cast<double>(p1x) - p0x, chy = static_cast<double>(p1y) - p0y;
            // Cosine of the angle under the chord, by the law of cosines. Rounding can push k
            // slightly past -1 for a half turn, where acos would give NaN, hence the limits.
            // Radius 10000 from (10000, 0) to (0, 10000) has a squared chord of 2e8, so k is 0 and
            // theta 90 degrees.
            const double k = 1 - (chx * chx + chy * chy) / (2 * r * r);
            double theta;
            if (k > 0.9999999999999)
                theta = 0;
            else if (k < -0.999999999999)
                theta = kPi;
            else
                theta = std::acos(k);
            // A counter-clockwise arc bulges to the right of its chord, so its middle lies 90
            // degrees clockwise of the chord's direction. In the example above the chord points to
            // 135 degrees, m is 45 and h is 45, giving 0 to 90.
            double m = std::atan2(chy, chx) - kHalfPi;
            if (m < 0)
                m += kTwoPi;
            const double h = halfTurn ? (kTwoPi - theta) / 2 : theta / 2;
            a0 = m - h;
            a1 = m + h;
            if (a1 < 0)
                a1 += kTwoPi;
            if (a0 < 0)
                a0 += kTwoPi;
            // Both loops below need a1 above a0. An arc from -45 to 45 degrees has become 315 to
            // 45 here and is walked as 315 to 405.
            if (a0 >= a1)
                a1 += kTwoPi;
        }
    }

    if (straight) {
        if (debug) {
            const bool ln1 = straight[2] == '1';
            DumpMessageTTY(" ARC %s F%.1f X%i,Y%i X%i,Y%i Z%i\r\n", straight, FeedInchPerMin(), p0x,
                           p0y, ln1 ? p0x : p1x, ln1 ? p0y : p1y, zSteps);
        }
        return LinearTo(InchToSteps(endX), InchToSteps(endY), zSteps);
    }

    // The centre implied by the first point, its angle and the radius.
    const double centreX = p0x - r * std::cos(a0);
    const double centreY = p0y - r * std::sin(a0);
    if (debug)
        DumpMessageTTY(" ARC %s X%i,Y%i X%i,Y%i Z%i (%.3f\xB0)\r\n", ccw ? "CCW" : "CW", p0x, p0y,
                       p1x, p1y, zSteps, (a1 - a0) * 180 / kPi);

    if (ccw) {
        // For 315 to 405 degrees this sends 315 to 360 with q 3, then 360 to 405 with q 4.
        while (a1 > a0) {
            int q = QuadrantIndex(a0);
            if ((q + 1) * kHalfPi <= a0 + kAngleTolerance)
                ++q; // a0 sits on the boundary above: that piece is empty
            const double b = std::min(a1, (q + 1) * kHalfPi);
            if (!(b > a0))
                break;
            Draw_Machine_Arc_Quadrant(0, false, q, r, a0, b, centreX, centreY, z);
            a0 = b;
        }
    } else {
        while (a1 > a0) {
            int q = QuadrantIndex(a1);
            // Going down, a piece that starts on a boundary belongs to the quadrant below: from 90
            // degrees q drops from 1 to 0 and the piece runs to 0.
            if (std::fabs(q * kHalfPi - a1) <= kAngleTolerance)
                --q;
            const double b = std::max(a0, q * kHalfPi);
            if (!(b < a1))
                break;
            Draw_Machine_Arc_Quadrant(0, true, q, r, a1, b, centreX, centreY, z);
            a1 = b;
        }
    }
    // Quadrant commands move X and Y only: a helical arc still owes its Z.
    if (last_cmd_Z != zSteps)
        LinearTo(InchToSteps(endX), InchToSteps(endY), zSteps);
    return 1;
}

uint8_t Draw_Machine_Arc_Quadrant(int, bool cw, int q, double r, double from, double to, double cX,
                                  double cY, double z) {
    using meridal::RoundToInt32;
    const int32_t a = RoundToInt32(r * std::cos(from));
    const int32_t f0 = RoundToInt32(r * std::sin(from));
    const int32_t b = RoundToInt32(r * std::cos(to));
    const int32_t d = RoundToInt32(r * std::sin(to));
    const int32_t endX = RoundToInt32(b + cX);
    const int32_t endY = RoundToInt32(d + cY);
    const int32_t zSteps = meridal::InchToSteps(z);
    // After rounding, a piece this flat has no extent on one axis. With r 10000, 0 to 0.5 degrees
    // gives X offsets of 10000 at both ends and is cut as a line.
    if (a == b || f0 == d) {
        if (fDebugModeCNC.load())
            DumpMessageTTY(" ARC LN3 F%.1f  X%i Y%i Z%i\r\n", FeedInchPerMin(), endX, endY, zSteps);
        return LinearTo(endX, endY, zSteps);
    }
    last_arc_EndX = endX;
    last_arc_EndY = endY;
    TRareDavERICommand cmd{};
    cmd.type = cw ? 15 : 16;
    // Offsets from the centre go out without sign; the quadrant number tells which side they lie
    // on.
    cmd.x = Abs32(a);
    cmd.y = Abs32(f0);
    cmd.x2 = Abs32(b);
    cmd.y2 = Abs32(d);
    cmd.radius = meridal::TruncToInt32(r);
    cmd.rate = Feed_RateSPS.load();
    cmd.endRate = EndSPS.load();
    // Folds q into 1 to 4 for angles beyond one turn or below zero: q 4 gives quadrant 1, q -1
    // gives 4.
    cmd.quadrant = static_cast<uint8_t>(1 + (q & 3));
    if (fDebugModeCNC.load())
        DumpMessageTTY(" ARC Q%i %s F%.1f dX%i,dY%i dX%i,dY%i R%5.2f (%5.2f\xB0,%5.2f\xB0)\r\n",
                       cmd.quadrant, cw ? " CW" : "CCW", FeedInchPerMin(), a, f0, b, d, r,
                       from * 180 / kPi, to * 180 / kPi);
    return Send(cmd);
}
