// The fourth rubout wave: serpentine or concentric passes of one tool over
// the region its centre still has to visit, and the joining of hatch lines.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "platform/Clock.h"
#include "project/CNCObject.h"
#include "toolpaths/JobLogEntry.h"
#include "toolpaths/RuboutPasses.h"
#include "tooltables/JobSwitches.h"

using namespace ClipperLib;

namespace {

// Path units per pixel. Tool diameters and distances in this code are pixels at the content's
// resolution and are multiplied by this before they meet integer coordinates, so 10 px become
// 254000 units.
constexpr double kUnits = 25400.0;
constexpr double kClean = 12700.0;

bool Cancelled() {
    return fGlobalCancel.load(std::memory_order_acquire);
}

// Takes d in pixels; the callers pass a negative d to shrink. An empty source gives an empty
// result without calling the layer.
Paths Offset(CNCVector* layer, const Paths& source, double d) {
    if (source.empty())
        return {};
    Paths in = source, out;
    layer->PolyVectorOffset3(0, in, out, d);
    return out;
}

// Positive filling counts only areas whose winding is above zero, so holes must run opposite to
// their outlines. A Clipper exception is logged and becomes an empty result, which the caller
// cannot tell from a difference that really is empty.
Paths Difference(const Paths& subject, const Paths& clip) {
    Paths out;
    try {
        Clipper c;
        c.AddPaths(subject, ptSubject, true);
        c.AddPaths(clip, ptClip, true);
        c.Execute(ctDifference, out, pftPositive, pftPositive);
    } catch (const std::exception& e) {
        ErrorPrintf("Rubout clipping: %s\n", e.what());
        out.clear();
    }
    return out;
}

// Open lines cut by closed polygons (intersection or difference).
Paths ClipOpen(ClipType op, const Paths& lines, const Paths& polygons) {
    Paths out;
    try {
        Clipper c;
        // The false marks the lines as open paths. Clipper takes those only as subjects and
        // returns them only through a PolyTree, which is why the result goes through a tree here
        // and not straight into Paths.
        c.AddPaths(lines, ptSubject, false);
        c.AddPaths(polygons, ptClip, true);
        PolyTree tree;
        c.Execute(op, tree, pftPositive, pftPositive);
        OpenPathsFromPolyTree(tree, out);
    } catch (const std::exception& e) {
        ErrorPrintf("Rubout hatching: %s\n", e.what());
        out.clear();
    }
    return out;
}

// Squared distance in path units. The differences become doubles before they are multiplied,
// because a 64-bit product would overflow once two points lie some 3e9 units apart.
double Sq(const IntPoint& a, const IntPoint& b) {
    const double dx = static_cast<double>(a.X - b.X);
    const double dy = static_cast<double>(a.Y - b.Y);
    return dx * dx + dy * dy;
}

} // namespace

void OptimizeRuboutHatches(bool alongX, Paths& hatches, double d) {
    if (hatches.empty())
        return;
    const uint64_t start = meridal::platform::NowMs();
    // Pieces that run less than 0.3 d along the hatch direction are dropped altogether, not merely
    // left unjoined. With d = 10 px the minimum is 76200 units, or 3 px.
    const int64_t minimum = static_cast<int64_t>(std::trunc(0.3 * d * kUnits));
    std::vector<Path> L;
    L.reserve(hatches.size());
    for (size_t i = hatches.size(); i-- > 0;) {
        Path& p = hatches[i];
        if (p.size() < 2)
            continue;
        const int64_t delta = alongX ? static_cast<int64_t>(p[1].X) - p[0].X
                                     : static_cast<int64_t>(p[1].Y) - p[0].Y;
        if ((delta < 0 ? -delta : delta) >= minimum)
            L.push_back(std::move(p));
    }
    const size_t N = L.size();
    // Neighbouring lines lie less than one diameter apart, so 1.5 d leaves room for ends that are
    // shifted along the hatch. With d = 10 and a line spacing of 7.5 px the reach is 15 px, and
    // the ends may be shifted by almost 13 px. Both sides are compared squared, which saves the
    // roots.
    const double reach = 1.5 * d * kUnits;
    const double limit = reach * reach;
    std::vector<uint8_t> done(N, 0);
    // The growing serpentine as a deque read backwards while `reversed`:
    // turning it round is a flag and every join costs only the joined
    // segment, where copying the whole serpentine made long rows quadratic.
    std::deque<IntPoint> P;
    for (size_t pos = N >= 2 ? N - 2 : 0; pos >= 1 && N >= 2; --pos) {
        if (done[pos])
            continue;
        P.assign(L[pos].begin(), L[pos].end());
        bool reversed = false;
        // Adds points at the logical end of the serpentine, which is the front of the deque while
        // reversed is set. It takes iterators so that a line can be added forwards or, through
        // rbegin, backwards.
        auto append = [&](auto first, auto last) {
            if (!reversed)
                P.insert(P.end(), first, last);
            else
                for (; first != last; ++first)
                    P.push_front(*first);
        };
        bool joined = true;
        bool grew = false;
        while (joined) {
            joined = false;
            const IntPoint S = reversed ? P.back() : P.front();
            const IntPoint E = reversed ? P.front() : P.back();
            // Only lines below pos are candidates. The first one within reach is taken, not the
            // nearest of all; the distances merely decide which of its ends to connect. After a
            // join the scan starts again at pos - 1, because S and E have moved.
            for (size_t j = pos; j-- > 0;) {
                if (done[j])
                    continue;
                const Path& Q = L[j];
                const double ds[4] = {Sq(S, Q.front()), Sq(E, Q.back()), Sq(S, Q.back()),
                                      Sq(E, Q.front())};
                int best = -1;
                for (int k = 0; k < 4; ++k)
                    if (ds[k] < limit && (best < 0 || ds[k] < ds[best]))
                        best = k;
                if (best < 0)
                    continue;
                switch (best) {
                case 0: // start to start: P backwards, then Q
                    // The flag must change before append, which reads it to find the logical end.
                    // With P running A to B and Q running C to D, and A near C, the result is B,
                    // A, C, D.
                    reversed = !reversed;
                    append(Q.begin(), Q.end());
                    break;
                case 1: // end to end: P, then Q backwards
                    append(Q.rbegin(), Q.rend());
                    break;
                case 2: // start to end: P backwards, then Q backwards
                    reversed = !reversed;
                    append(Q.rbegin(), Q.rend());
                    break;
                default: // end to start
                    append(Q.begin(), Q.end());
                    break;
                }
                // The points of this line now belong to P. The mark keeps the line from being
                // joined twice, from starting a serpentine of its own and from being written back.
                done[j] = 1;
                joined = true;
                grew = true;
                break;
            }
        }
        if (grew) {
            if (reversed)
                L[pos].assign(P.rbegin(), P.rend());
            else
                L[pos].assign(P.begin(), P.end());
        }
        if (pos == 1)
            break;
    }
    hatches.clear();
    for (size_t i = 0; i < N; ++i)
        if (!done[i])
            hatches.push_back(std::move(L[i]));
    ErrorPrintf("OPTIMIZE = %ims\n", static_cast<int>(meridal::platform::NowMs() - start));
}

// Finds what two neighbouring rings leave uncut. Both offsets miss the tool radius by 0.6 px, so
// the gaps overlap the cut. With d = 10 and rings 7.5 px apart, inner begins 4.4 px inside the
// first ring and outer already at 1.9 px, so nothing remains along straight edges; corners and
// narrow parts where the second ring is missing do remain. An empty after leaves all of inner as
// the gap. On cancellation out stays empty.
void CNCObject::rubout_intersections_conical(int ring, Paths& before, Paths& after, Paths& out,
                                             double d, const char* label) {
    out.clear();
    CNCVector* layer = Vector2;
    if (!layer || Cancelled())
        return;
    const Paths inner = Offset(layer, before, -(d - 1.2) / 2);
    if (Cancelled())
        return;
    const Paths outer = Offset(layer, after, (d + 1.2) / 2);
    if (Cancelled())
        return;
    out = Difference(inner, outer);
    (void)ring;
    (void)label;
}

// Fills the contour list and the counters of slot t. source is the region for the tool centre in
// path units, d the diameter in pixels. Concentric hatching overwrites source ring by ring, so the
// caller must not need it afterwards.
bool CNCObject::CalcPolyRuboutContours(int t, double d, Paths& source, double widestRubout,
                                       bool wide) {
    (void)widestRubout; // every tool at least as wide as W skips the hatching (below)
    CNCVector* layer = Vector2;
    if (!layer || t < 0 || t >= kRuboutSlots)
        return true;
    POLY_RUBOUT_STRUCT& slot = layer->PolyVectorInfo.Rubout[t];
    Tarray** list = &slot.RuboutContours;
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    char diameter[64], head[128];
    CNCVector::GetToolDiameterString(diameter, sizeof diameter, d * 1000.0 / dpi);
    std::snprintf(head, sizeof head, "Rubout pass 4 T%i(%s)", t + 1, diameter);
    meridal::JobLogEntry log(head, ShortName);
    Progress[68 + t] = 0;
    const double W = RuboutInsulationWidth;
    // The border of the region is added here only for tools wider than every insulation pass; for
    // the others PolyRuboutProc3 adds border contours, so the two conditions must stay
    // complementary.
    if (wide)
        layer->PolyRubout2Paths(source, list, true);
    bool insulation = !fProcessFullRubout && ObjectType == 2;
    bool hatch = true;
    // Pass 0 has already cut the area down to the insulation band, so the width limit is not
    // applied a second time. A tool at least as wide as the band gets no hatching and leaves with
    // zero counters.
    if (RuboutPass0Done) {
        insulation = false;
        if (d >= W) {
            slot.PathLength = 0;
            slot.ContourCount = 0;
            slot.ContoursValid = 0;
            slot.RuboutDiameter = d;
            Progress[68 + t] = 100;
            return true;
        }
    } else if (insulation && d >= W) {
        hatch = false;
    }
    const double s = meridal::RuboutOverlap(d, meridal::MilToPx(RuboutToolOverlap, DIS.DPI > 0 ? DIS.DPI : 1000.0));
    if (hatch && RuboutHatchesDirection == 3) {
        // acc counts the width cleared so far, beginning with the tool's own diameter. With d =
        // 10, s = 2.5 and W = 24 it goes to 17.5 and then 25, so the loop ends after two rings.
        // Without the insulation limit it runs until the shrunken region is empty.
        double acc = d;
        int ring = 0;
        while (!source.empty() && !Cancelled()) {
            Paths before = source;
            ::CleanPolygons(before, kClean);
            Paths after = Offset(layer, before, -(d - s));
            Paths gaps;
            rubout_intersections_conical(ring, before, after, gaps, d, "");
            layer->PolyRubout2Paths(gaps, list, true);
            layer->PolyRubout2Paths(after, list, true);
            if (insulation) {
                acc += d - s;
                if (acc >= W)
                    break;
            }
            source = std::move(after);
            ++ring;
        }
    } else if (hatch) {
        Paths band;
        double X = 0;
        if (insulation) {
            // For positive X the shrink distance comes to W - d. With d = 10 and W = 24 it is 14
            // px: a centre 5 px from the copper moves to 19 px, and the tool edge reaches exactly
            // 24.
            X = W - 1.5 * d;
            band = Offset(layer, source, -std::max(1.0, 0.5 * d + (X > 0 ? X : 1.0)));
        }
        Progress[68 + t] = 25;
        const Paths outline = Offset(layer, source, -(d - s) / 2);
        Progress[68 + t] = 50;
        // Here the border and one pass along the band suffice: the band's centre line lies d + 1
        // px from the copper and the tool reaches 1.5 d + 1, which is at least W.
        if (insulation && 1.5 * d >= W) {
            layer->PolyRubout2Paths(band, list, true);
        } else if (!outline.empty() && !Cancelled()) {
            const IntRect b = [&] {
                Clipper c;
                c.AddPaths(outline, ptSubject, true);
                return c.GetBounds();
            }();
            const cInt step = static_cast<cInt>(std::trunc((d - s) * kUnits));
            const bool alongX = RuboutHatchesDirection != 2;
            Paths lines;
            // A step of zero would keep the loop below from ever advancing.
            if (step > 0) {
                const cInt lo = alongX ? b.top : b.left;
                const cInt hi = alongX ? b.bottom : b.right;
                const cInt a0 = alongX ? b.left : b.top;
                const cInt a1 = alongX ? b.right : b.bottom;
                // With d = 10, s = 2.5 and bounds from 0 to 30 px, the lines fall at -2.5, 5,
                // 12.5, 20 and 27.5, with a last one at 32.5. Those outside the bounds vanish in
                // the clipping.
                const cInt first = static_cast<cInt>(std::trunc(lo - step + 0.5 * d * kUnits));
                const cInt last = static_cast<cInt>(std::trunc(hi + step - 0.5 * d * kUnits));
                auto line = [&](cInt v) {
                    if (alongX)
                        lines.push_back({{a0, v}, {a1, v}});
                    else
                        lines.push_back({{v, a0}, {v, a1}});
                };
                for (cInt v = first; v < last && !Cancelled(); v += step)
                    line(v);
                line(last);
            }
            Paths segments = ClipOpen(ctIntersection, lines, outline);
            Progress[68 + t] = 75;
            if (insulation && !Cancelled()) {
                segments = ClipOpen(ctDifference, segments, band);
                // For the widest tool source is slot.OffsetPaths itself, so band and outline have
                // to be computed before this insertion changes it.
                slot.OffsetPaths.insert(slot.OffsetPaths.end(), band.begin(), band.end());
                layer->PolyRubout2Paths(band, list, true);
            }
            Progress[68 + t] = 90;
            if (!Cancelled()) {
                OptimizeRuboutHatches(alongX, segments, d);
                layer->PolyRubout2Paths(segments, list, false);
            }
        }
        if (!Cancelled())
            layer->PolyRubout2Paths(outline, list, true);
    }
    // The cancel flag is read once, so that length, count and validity agree even if it changes in
    // between.
    const bool cancelled = Cancelled();
    slot.PathLength = cancelled ? 0 : CNCVector::CalcPolyRuboutToolPath(*list);
    slot.ContourCount = cancelled || !*list ? 0 : (*list)->count;
    slot.ContoursValid = cancelled ? 0 : 1;
    slot.RuboutDiameter = d;
    Progress[68 + t] = 100;
    return true;
}
