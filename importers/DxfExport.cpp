// The drawing written as the files the board import reads: RS-274X Gerber
// (cut outline, info layer, milling regions with alternating polarity by
// nesting depth), Excellon drill and countersink files, and PNC polylines
// for engravings.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numeric>
#include <cstring>
#include <unordered_map>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/MachiningCalc.h"
#include "importers/DxfDrawing.h"
#include "importers/DxfNesting.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 256-byte buffer, so one call adds at most 255 characters and the rest of a longer
// text is cut. vsnprintf returns the length the full text would have had, which is why the
// appended length is capped. On an encoding error it returns a negative number and nothing is
// appended.
void Appendf(std::string& out, const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n > 0)
        out.append(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1)));
}

// Whole milliseconds since start. The steady clock does not jump when the system time is set, so
// the logged durations stay meaningful.
int Elapsed(std::chrono::steady_clock::time_point start) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
}

// Packs layer and radius into the key used by the hole and countersink maps. Radius 0.5 gives
// 500000 and layer 3 adds 3 * 2^42, so the key is 13194140033312. An element without a layer or
// with an unusable radius has no key, and key is then left untouched.
bool CircleKey(const DxfElement& e, uint64_t& key) {
    uint64_t r = 0;
    if (e.layer == kDxfNoLayer || !DxfRadiusKey(e.radius, r))
        return false;
    key = DxfLayerCircleKey(r, e.layer);
    return true;
}

// The kind of the element is not looked at here, so callers must have made sure that it is a
// circle. A circle without a key is never a hole and is treated as an ordinary outline.
bool IsHole(const DxfElement& e, const DxfRoleMap& holes, const DxfRoleMap& countersinks) {
    uint64_t key = 0;
    return CircleKey(e, key) && (holes.count(key) || countersinks.count(key));
}

// Adds exactly segments points, ending on the arc's exit; the entry point itself is not added
// because the loop starts at 1. A counter-clockwise arc from 0 to 90 degrees with 4 segments gives
// points at 22.5, 45, 67.5 and 90 degrees.
void ArcPoints(const DxfElement& e, int segments, std::vector<float>& pts) {
    const double sweep = DxfArcSweep(e) * kPi / 180.0;
    const double from = e.a * kPi / 180.0;
    const double sign = e.direction ? 1.0 : -1.0;
    for (int i = 1; i <= segments; ++i) {
        const double ang = from + sign * sweep * i / segments;
        pts.push_back(static_cast<float>(e.x + e.radius * std::cos(ang)));
        pts.push_back(static_cast<float>(e.y + e.radius * std::sin(ang)));
    }
}

} // namespace

// Flattens each contour named in taking into a list of x, y floats with its bounding box. The
// result has one polygon per entry of taking, in the same order, even when none of its elements is
// on a selected layer and the polygon stays empty. Every index in taking must be valid for
// contours. pointCount receives the total number of points.
std::vector<DxfNestingPolygon> BuildDxfNestingPolygons(const std::vector<DXF_ARRAY_ITEM>& contours,
                                                       const std::vector<int>& taking,
                                                       const DxfRoleMap& layers,
                                                       const DxfRoleMap& holes,
                                                       const DxfRoleMap& countersinks,
                                                       bool pncStyle, int64_t& pointCount) {
    std::vector<DxfNestingPolygon> polys;
    polys.reserve(taking.size());
    pointCount = 0;
    for (int idx : taking) {
        DxfNestingPolygon p;
        p.index = idx;
        const DXF_ARRAY_ITEM& c = contours[idx];
        for (size_t k = 0; k < c.elements.size(); ++k) {
            const DxfElement& e = c.elements[k];
            if (!layers.count(e.layer))
                continue;
            if (e.kind == kDxfVertex) {
                p.points.push_back(static_cast<float>(e.x));
                p.points.push_back(static_cast<float>(e.y));
            } else if (e.kind == kDxfArc) {
                // For polyline files an arc counts only with its two end points, so the nesting
                // test sees its chord: a half circle becomes a straight line there.
                if (pncStyle) {
                    double x, y;
                    DxfArcEntry(e, x, y);
                    p.points.push_back(static_cast<float>(x));
                    p.points.push_back(static_cast<float>(y));
                    DxfArcExit(e, x, y);
                    p.points.push_back(static_cast<float>(x));
                    p.points.push_back(static_cast<float>(y));
                } else {
                    // The points follow the arc's own sweep, as a circle's 64
                    // do, not the preview's zoom: the nesting, and with it the
                    // polarity written, must not depend on the window's size.
                    const int seg = std::clamp(static_cast<int>(DxfArcSweep(e) / 360.0 * 64.0 + 0.5), 4, 64);
                    // With 64 points to a full turn, a quarter arc gets 16. A 10 degree arc would
                    // get 2 and is raised to the minimum of 4.
                    ArcPoints(e, seg, p.points);
                }
            } else if (!IsHole(e, holes, countersinks)) {
                for (int i = 0; i < 64; ++i) {
                    const double ang = 2 * kPi * i / 64;
                    p.points.push_back(static_cast<float>(e.x + e.radius * std::cos(ang)));
                    p.points.push_back(static_cast<float>(e.y + e.radius * std::sin(ang)));
                }
            }
        }
        // The box is taken from the stored floats, not from the doubles they came from. The
        // nesting search relies on this, since it compares first points strictly against these box
        // edges.
        if (!p.points.empty()) {
            p.x0 = p.x1 = p.points[0];
            p.y0 = p.y1 = p.points[1];
            for (size_t i = 0; i + 1 < p.points.size(); i += 2) {
                p.x0 = std::min<double>(p.x0, p.points[i]);
                p.x1 = std::max<double>(p.x1, p.points[i]);
                p.y0 = std::min<double>(p.y0, p.points[i + 1]);
                p.y1 = std::max<double>(p.y1, p.points[i + 1]);
            }
        }
        pointCount += static_cast<int64_t>(p.points.size() / 2);
        polys.push_back(std::move(p));
    }
    return polys;
}

namespace {

// The first points of the polygons in a tree of halves (split by the wider
// side of each half's box), so that a box finds the points strictly inside
// it by visiting only the halves it reaches.
class FirstPointTree {
public:
    // The ids are taken by value because building the tree reorders them. The polygons are only
    // referenced: they must outlive the tree, and each id must name a polygon with at least one
    // point, as its first point is read without a check.
    FirstPointTree(const std::vector<DxfNestingPolygon>& polys, std::vector<int> ids)
        : polys_(polys), ids_(std::move(ids)) {
        if (!ids_.empty())
            Build(0, static_cast<int>(ids_.size()));
    }

    // Calls f(id) for every point strictly inside the open box.
    template <class F> void Within(double x0, double y0, double x1, double y1, F&& f) const {
        // Without ids no root was built, so there is no node 0 to start from.
        if (!nodes_.empty())
            Visit(0, x0, y0, x1, y1, f);
    }

private:
    // A node covers ids_ from begin up to, but not including, end, and its box is the tight box of
    // those first points. A negative left marks a leaf; an inner node has both children.
    struct Node {
        double x0, y0, x1, y1;
        int begin, end;
        int left = -1, right = -1;
    };
    double X(int id) const { return polys_[id].points[0]; }
    double Y(int id) const { return polys_[id].points[1]; }

    // Builds the node for a non-empty range and returns its index in nodes_. The node is stored
    // before its children are built, so the root is always node 0.
    int Build(int begin, int end) {
        Node n{X(ids_[begin]), Y(ids_[begin]), X(ids_[begin]), Y(ids_[begin]), begin, end};
        for (int i = begin; i < end; ++i) {
            n.x0 = std::min(n.x0, X(ids_[i]));
            n.x1 = std::max(n.x1, X(ids_[i]));
            n.y0 = std::min(n.y0, Y(ids_[i]));
            n.y1 = std::max(n.y1, Y(ids_[i]));
        }
        const int at = static_cast<int>(nodes_.size());
        nodes_.push_back(n);
        // Small ranges are cheaper to scan than to split. Points that all coincide stay in one
        // leaf, since splitting them could not make any box smaller.
        if (end - begin <= 8 || (n.x0 == n.x1 && n.y0 == n.y1))
            return at;
        const int mid = begin + (end - begin) / 2;
        const bool byX = n.x1 - n.x0 >= n.y1 - n.y0;
        // Only the halves matter, not the order within them, so a partial sort is enough. More
        // than 8 ids remain at this point, so neither half is empty: 9 ids split into 4 and 5.
        std::nth_element(ids_.begin() + begin, ids_.begin() + mid, ids_.begin() + end,
                         [&](int a, int b) { return byX ? X(a) < X(b) : Y(a) < Y(b); });
        const int left = Build(begin, mid);
        const int right = Build(mid, end);
        // The children are entered through the index because the recursive calls may have grown
        // nodes_ and moved its elements; a reference taken earlier would dangle.
        nodes_[at].left = left;
        nodes_[at].right = right;
        return at;
    }

    template <class F> void Visit(int at, double x0, double y0, double x1, double y1, F& f) const {
        const Node& n = nodes_[at];
        // Touching edges are pruned as well: a point on the edge of the open search box is not
        // strictly inside it, which matches the strict comparisons in the leaves.
        if (n.x1 <= x0 || n.x0 >= x1 || n.y1 <= y0 || n.y0 >= y1)
            return;
        if (n.left < 0) {
            for (int i = n.begin; i < n.end; ++i) {
                const int id = ids_[i];
                if (X(id) > x0 && X(id) < x1 && Y(id) > y0 && Y(id) < y1)
                    f(id);
            }
            return;
        }
        Visit(n.left, x0, y0, x1, y1, f);
        Visit(n.right, x0, y0, x1, y1, f);
    }

    const std::vector<DxfNestingPolygon>& polys_;
    std::vector<int> ids_;
    std::vector<Node> nodes_;
};

} // namespace

std::vector<std::pair<int, int>> DxfNestingOrder(std::vector<DxfNestingPolygon>& polys,
                                                 bool pncStyle) {
    // The level of polygon k counts every earlier polygon that holds k's
    // first point, and every later one that holds it without k holding the
    // later one's first point (a polyline file counts only the earlier ones).
    //
    // The even-odd test takes a point on the boundary as outside, so a point
    // is inside a polygon only strictly within its box: the pairs tested are
    // those whose first point lies strictly inside the other's box, found
    // through a tree of the first points, not every pair of boxes that meet
    // (thousands of overlapping outlines meet each other's boxes and hold
    // none of the first points). Polygons of the very same points never hold
    // each other's first point (it is a vertex of both), so each set of them
    // is tested once.
    const int n = static_cast<int>(polys.size());
    // An entry stays -1 for a polygon without points. Such a polygon joins no set, is never tested
    // and keeps the level it came with.
    std::vector<int> kind(n, -1);          // the set of identical polygons
    std::vector<std::vector<int>> members; // of each set, ascending
    {
        // Maps a hash to all sets whose points have that hash. The hash only narrows the search;
        // the full comparison of the points below decides, so a collision cannot merge different
        // polygons.
        std::unordered_map<uint64_t, std::vector<int>> byHash;
        for (int i = 0; i < n; ++i) {
            const std::vector<float>& pts = polys[i].points;
            if (pts.empty())
                continue;
            uint64_t h = 1469598103934665603ull;
            for (float v : pts) {
                // The comparison of the point lists takes -0 and 0 as equal, so both must give the
                // same hash; otherwise two equal polygons could land in different sets.
                const float z = v == 0.0f ? 0.0f : v; // -0 is 0
                uint32_t bits;
                std::memcpy(&bits, &z, sizeof bits);
                h = (h ^ bits) * 1099511628211ull;
            }
            std::vector<int>& same = byHash[h];
            // Comparing with the first member is enough, because all members of a set have equal
            // points.
            for (int k : same)
                if (polys[members[k][0]].points == pts) {
                    kind[i] = k;
                    break;
                }
            if (kind[i] < 0) {
                kind[i] = static_cast<int>(members.size());
                members.emplace_back();
                same.push_back(kind[i]);
            }
            members[kind[i]].push_back(i);
        }
    }
    const int kinds = static_cast<int>(members.size());
    // One polygon stands for its whole set, the one with the lowest index. The tree holds these
    // only, so a drawing with many stacked copies is tested as if each outline were there once.
    std::vector<int> firsts(kinds);
    for (int k = 0; k < kinds; ++k)
        firsts[k] = members[k][0];
    const FirstPointTree tree(polys, firsts);
    // holds[k]: the kinds whose polygons hold the first point of kind k.
    std::vector<std::vector<int>> heldBy(kinds);
    for (int h = 0; h < kinds; ++h) {
        const DxfNestingPolygon& outer = polys[firsts[h]];
        // The tree hands back polygon indices, while heldBy is kept by set, hence the step through
        // kind. The box is only a first filter and the point-in-polygon test decides.
        tree.Within(outer.x0, outer.y0, outer.x1, outer.y1, [&](int id) {
            if (kind[id] == h)
                return;
            const DxfNestingPolygon& inner = polys[id];
            if (is_point_in_polygone_float(outer.points.data(),
                                           static_cast<int32_t>(outer.points.size() / 2),
                                           inner.points[0], inner.points[1]) != 0)
                heldBy[kind[id]].push_back(h);
        });
    }
    // Both the binary search below and the reading of the lists rely on ascending order.
    for (auto& list : heldBy)
        std::sort(list.begin(), list.end());
    // Both arguments are set numbers, not polygon indices.
    auto holds = [&](int outer, int inner) {
        return std::binary_search(heldBy[inner].begin(), heldBy[inner].end(), outer);
    };
    for (int i = 0; i < n; ++i) {
        if (kind[i] < 0)
            continue;
        int level = 0;
        // Say an inner outline is polygon 0 and the one around it polygon 1. Then before is 0 for
        // the inner one; a Gerber file adds the 1 later member and gives level 1, a polyline file
        // leaves it at 0. If two polygons hold each other's first point, only the earlier counts
        // for the later, giving levels 0 and 1 and not 1 for both.
        for (int h : heldBy[kind[i]]) {
            const std::vector<int>& m = members[h];
            // The members of a set are ascending, so the position found is the number of members
            // that stand before polygon i in the list.
            const int before =
                static_cast<int>(std::lower_bound(m.begin(), m.end(), i) - m.begin());
            level += before;
            if (!pncStyle && !holds(kind[i], h))
                level += static_cast<int>(m.size()) - before;
        }
        polys[i].level = level;
    }
    std::vector<std::pair<int, int>> order; // (contour, level)
    order.reserve(polys.size());
    for (const DxfNestingPolygon& p : polys)
        order.emplace_back(p.index, p.level);
    // Outer outlines must come before the ones inside them, because a Gerber viewer paints in file
    // order and a clear region erases only what is already there. Within a level the higher
    // contour index comes first: contours 0, 1, 2 with levels 0, 1, 0 are written as 2, 0, 1.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first > b.first;
    });
    return order;
}

namespace {

// Builds the polygons of the contours that take part and sets their levels;
// returns the contour indices in output order (level up, list position down).
std::vector<std::pair<int, int>> NestingOrder(const std::vector<DXF_ARRAY_ITEM>& contours,
                                              const std::vector<int>& taking,
                                              const DxfRoleMap& layers, const DxfRoleMap& holes,
                                              const DxfRoleMap& countersinks, bool pncStyle,
                                              int64_t& pointCount) {
    std::vector<DxfNestingPolygon> polys =
        BuildDxfNestingPolygons(contours, taking, layers, holes, countersinks, pncStyle, pointCount);
    return DxfNestingOrder(polys, pncStyle);
}

// Turns drawing units into the integers of the Gerber file, rounding halves upwards. X and Y take
// off the origin before scaling. D is for distances such as arc centre offsets, which must not be
// shifted by the origin. The casts need values that fit an int, so ExportGerber checks the scaled
// extents first.
struct Coords {
    double c = 1, mx = 0, my = 0;
    bool ok = true;
    int X(double v) const { return static_cast<int>(std::floor((v - mx) * c + 0.5)); }
    int Y(double v) const { return static_cast<int>(std::floor((v - my) * c + 0.5)); }
    int D(double v) const { return static_cast<int>(std::floor(v * c + 0.5)); }
};

// The three-point filter that drops collinear and tiny steps.
struct PointFilter {
    // Up to two points are held back between calls, with n telling how many. Anything else written
    // to the same text must therefore be preceded by Flush, or the held points would land after
    // it.
    std::string& out;
    int n = 0;
    int px[3] = {}, py[3] = {};
    explicit PointFilter(std::string& o) : out(o) {}
    void Add(int x, int y) {
        // A point equal to the last one held is ignored, so no zero-length step enters the tests
        // below.
        if (n > 0 && px[n - 1] == x && py[n - 1] == y)
            return;
        px[n] = x;
        py[n] = y;
        ++n;
        if (n < 3)
            return;
        // The differences are formed in double since two int coordinates far apart could overflow
        // when subtracted, and their squares even sooner.
        const double dx0 = static_cast<double>(px[1]) - px[0], dy0 = static_cast<double>(py[1]) - py[0];
        const double dx1 = static_cast<double>(px[2]) - px[1], dy1 = static_cast<double>(py[2]) - py[1];
        const double m = dx0 * dx0 + dy0 * dy0, o = dx1 * dx1 + dy1 * dy1;
        bool drop = dx0 == dx1 && dy0 == dy1;
        // Two steps that are tiny together lose their middle point whatever the angle. Steps of
        // (5,0) and (0,5) sum to 50 and drop it; (6,0) and (0,6) sum to 72 and go on to the
        // distance test.
        if (!drop && m + o <= 64)
            drop = true;
        if (!drop) {
            const double lx = static_cast<double>(px[2]) - px[0], ly = static_cast<double>(py[2]) - py[0];
            const double l2 = lx * lx + ly * ly;
            // A is the squared distance of the middle point from the line through its neighbours.
            // When the path returns to where it began there is no such line, and the distance to
            // that point is used, so the tip of a long spike survives.
            double A = m;
            if (l2 > 1e-32) {
                const double cr = lx * dy0 - ly * dx0;
                A = cr * cr / l2;
            }
            // The middle point goes if it lies within 0.01 of a unit of the line, or within half a
            // unit when both steps are shorter than 100 units. For (0,0), (30,0), (90,1) A is
            // about 0.11 and the point is dropped; ten times longer, as (0,0), (300,0), (900,1), A
            // is the same but the point is kept.
            drop = A <= 0.0001 || (m < 10000 && o < 10000 && A <= 0.25);
        }
        // A kept middle point makes the oldest one final, so that one is written and the window
        // moves on. A dropped one is simply overwritten by the newest point, which becomes the new
        // middle.
        if (!drop) {
            Appendf(out, "X%iY%iD01*\r\n", px[0], py[0]);
            px[0] = px[1];
            py[0] = py[1];
        }
        px[1] = px[2];
        py[1] = py[2];
        n = 2;
    }
    // Writes the one or two points still held and starts afresh, so the last point of a path is
    // never lost to the filter.
    void Flush() {
        for (int i = 0; i < n; ++i)
            Appendf(out, "X%iY%iD01*\r\n", px[i], py[i]);
        n = 0;
    }
};

} // namespace

// Without milling and info this writes a cut outline and takes closed contours only; the other two
// modes take open ones too. Milling turns closed contours into filled regions, everything else is
// drawn as strokes. False means nothing could be drawn, a number would not fit, or saving failed.
bool DXF_CClass::ExportGerber(const char* path, const DxfRoleMap& layers, const DxfRoleMap& holes,
                              const DxfRoleMap& countersinks, bool milling, bool positive,
                              bool info) {
    const auto start = std::chrono::steady_clock::now();
    // The extents start out inverted, so a minimum above the maximum means they have not been
    // computed yet.
    if (minX > maxX)
        ComputeExtents();
    const bool cut = !milling && !info;
    std::vector<int> taking;
    for (int i = 0; i < static_cast<int>(contours_.size()); ++i)
        if (!contours_[i].elements.empty() && (!cut || contours_[i].closed))
            taking.push_back(i);
    int64_t points = 0;
    const auto order = NestingOrder(contours_, taking, layers, holes, countersinks, false, points);
    int highest = 0;
    for (const auto& o : order)
        highest = std::max(highest, o.second);

    const double f = get_dxf_units_scale();
    int d = 3;
    // Looks for the most decimals, from 8 down to 3, that keep the scaled extents below a
    // hundredth of the 32-bit limit. A drawing in inches reaching from 0 to 4 gives 400000000 and
    // 40000000 at 8 and 7 decimals, both too large, and 4000000 at 6, so d becomes 6. If none
    // fits, 3 is kept and the check below decides.
    for (int t = 8; t >= 3; --t) {
        const double c = std::pow(10.0, t) * f;
        if (std::fabs(minX * c) < 21474836.47 && std::fabs(maxX * c) < 21474836.47 &&
            std::fabs(minY * c) < 21474836.47 && std::fabs(maxY * c) < 21474836.47) {
            d = t;
            break;
        }
    }
    Coords co;
    co.c = std::pow(10.0, d) * f;
    // Without the shared origin setting the lower left corner of the extents is moved to zero;
    // with it the coordinates go out unshifted.
    co.mx = fUseOrigin ? 0 : minX;
    co.my = fUseOrigin ? 0 : minY;
    // Every written number must fit 32 bits.
    const double lim = 2147483647.0;
    for (double v : {(minX - co.mx) * co.c, (maxX - co.mx) * co.c, (minY - co.my) * co.c,
                     (maxY - co.my) * co.c, (maxX - minX) * co.c, (maxY - minY) * co.c})
        if (!(std::fabs(v) < lim)) {
            ErrorPrintf("DXF->export_gerber %s: coordinates beyond 32 bits at %i decimals, not "
                        "written\r\n",
                        path, d);
            return false;
        }

    std::string out;
    Appendf(out, "G04 %s RS274X GERBER FILE*\r\n", "Meridal");
    // The coordinates carry d implied decimals: with d = 6 the integer 1500000 means 1.5 inches.
    // The percent signs are doubled here because the text passes through printf formatting, unlike
    // the plain strings appended below.
    Appendf(out, "%%FSLAX%i%iY%i%i*%%\r\n", d, d, d, d);
    out += "%MOIN*%\r\n%ADD11C,0.0010*%\r\n";
    if (milling && !positive)
        out += "%IPNEG*%\r\n";
    // G75 selects multi-quadrant arcs. The arcs and full circles below depend on it, as they use
    // signed centre offsets and may sweep more than 90 degrees.
    out += "G54D11*\r\nG75*\r\n";
    const bool clip = extMinGiven && extMaxGiven;
    // The margin grows with the size of the coordinates, so a point on the border is not lost to
    // rounding: with extents up to 5000 it is 0.000005.
    const double eps = 1e-9 * std::max({1.0, std::fabs(minX), std::fabs(maxX), std::fabs(minY),
                                        std::fabs(maxY)});
    auto outside = [&](double x, double y) {
        return clip && (x < minX - eps || x > maxX + eps || y < minY - eps || y > maxY + eps);
    };
    int written = 0;
    // Any value other than 1 will do here: it makes the first vertex or arc write its G01.
    int lastMode = 75;
    PointFilter filter(out);
    for (const auto& [idx, level] : order) {
        const DXF_ARRAY_ITEM& c = contours_[idx];
        bool region = false, penUp = true;
        for (size_t k = 0; k < c.elements.size(); ++k) {
            const DxfElement& e = c.elements[k];
            const bool first = k == 0;
            const bool inSet = layers.count(e.layer) != 0;
            // Each element is judged by the point where its drawing starts: the vertex itself, the
            // entry of an arc, the rightmost point of a circle.
            double rx = e.x, ry = e.y;
            if (e.kind == kDxfArc)
                DxfArcEntry(e, rx, ry);
            else if (e.kind == kDxfCircle)
                rx = e.x + e.radius;
            const bool writes = inSet && !outside(rx, ry) &&
                                !(e.kind == kDxfCircle && IsHole(e, holes, countersinks));
            // The region has to open before the first move of the contour, so it is decided on the
            // first element alone. Even levels are dark and odd ones clear: a plate, a pocket in
            // it and an island in the pocket have levels 0, 1, 2 and give dark, clear, dark.
            // Without nesting no polarity is written.
            if (first && writes && c.closed && milling) {
                if (highest >= 1)
                    out += (level % 2) ? "%LPC*%\r\n" : "%LPD*%\r\n";
                out += "G36*\r\n";
                region = true;
            }
            if (inSet && outside(rx, ry))
                continue;
            if (e.kind == kDxfVertex) {
                // An element on an unselected layer breaks the path. The held points are written
                // first, and the raised pen makes the next selected element start with a move
                // instead of a line across the gap.
                if (!inSet) {
                    filter.Flush();
                    penUp = true;
                    continue;
                }
                if (first)
                    penUp = true;
                if (penUp)
                    filter.Flush();
                // G01 is written without a line end, so it becomes the prefix of the coordinates
                // that follow, from the move or from the filter.
                if (lastMode != 1)
                    out += "G01";
                if (penUp) {
                    Appendf(out, "X%iY%iD02*\r\n", co.X(e.x), co.Y(e.y));
                }
                // The start of a path goes to the filter as well as into the move, because the
                // filter needs it to judge whether the next vertex lies on a straight line.
                filter.Add(co.X(e.x), co.Y(e.y));
                lastMode = 1;
                penUp = false;
                ++written;
            } else if (e.kind == kDxfArc) {
                // Vertices still held by the filter come before the arc in the path and must be in
                // the text before it.
                filter.Flush();
                if (!inSet) {
                    penUp = true;
                    continue;
                }
                double ex, ey, xx, xy;
                DxfArcEntry(e, ex, ey);
                DxfArcExit(e, xx, xy);
                if (lastMode != 1)
                    out += "G01";
                if (penUp || first)
                    Appendf(out, "X%iY%iD02*\r\n", co.X(ex), co.Y(ey));
                // A straight draw to the entry closes any gap between the previous element and the
                // arc; after a move it has no length.
                Appendf(out, "X%iY%iD01*\r\n", co.X(ex), co.Y(ey));
                const int mode = e.direction ? 3 : 2;
                Appendf(out, "G0%iX%iY%iI%iJ%iD01*\r\n", mode, co.X(xx), co.Y(xy),
                        co.D(e.x - ex), co.D(e.y - ey));
                lastMode = mode;
                penUp = false;
                ++written;
            } else {
                filter.Flush();
                if (!inSet) {
                    penUp = true;
                    continue;
                }
                if (IsHole(e, holes, countersinks))
                    continue;
                Appendf(out, "G01X%iY%iD02*\r\n", co.X(e.x + e.radius), co.Y(e.y));
                // The end equals the start, which in multi-quadrant mode means a full turn. The
                // centre lies one radius to the left, hence the negative I, rounded like the other
                // numbers.
                Appendf(out, "G02X%iY%iI%iJ%iD01*\r\n", co.X(e.x + e.radius), co.Y(e.y),
                        static_cast<int>(std::floor(0.5 - e.radius * co.c)), 0);
                lastMode = 2;
                penUp = true;
                ++written;
            }
        }
        // The held points belong to this contour and must be written before G37 closes the region.
        filter.Flush();
        if (region)
            out += "G37*\r\n";
    }
    out += "M00*\r\n";
    bool ok = false;
    // Nothing is saved when no element was drawn; the function then returns false.
    if (written > 0)
        ok = Save2File(path, out.data(), static_cast<int32_t>(out.size()));
    ErrorPrintf("DXF->export_gerber %s %ims (%ivertex, %ibytes)\r\n", path, Elapsed(start),
                static_cast<int>(points), static_cast<int>(out.size()));
    return ok;
}

// Writes one tool per radius and below it the centres of the matching circles. The map is keyed by
// layer and radius together, so the same radius can be drilled on one layer and left out on
// another. The file is saved even if no circle qualifies.
bool DXF_CClass::ExportDrill(const char* path, const DxfRoleMap& holes, int mode) {
    if (minX > maxX)
        ComputeExtents();
    const double f = get_dxf_units_scale();
    const double mx = fUseOrigin ? 0 : minX, my = fUseOrigin ? 0 : minY;
    const bool clip = extMinGiven && extMaxGiven;
    std::string out = "M48\r\nINCH,LZ\r\nVER,1\r\nFMAT,2\r\n";
    std::vector<uint64_t> used;
    // Masking off the layer leaves the radius key, so holes of equal radius on several layers
    // share one tool.
    for (const auto& h : holes)
        used.push_back(h.first & kDxfRadiusMask);
    std::vector<uint64_t> tools;
    // Going through the radius table gives the tools in ascending radius and takes only radii
    // found there, so the lookup with at() below cannot fail. The position in tools plus one is
    // the tool number in both loops.
    for (const auto& r : radii_)
        if (std::find(used.begin(), used.end(), r.first) != used.end())
            tools.push_back(r.first);
    for (size_t t = 0; t < tools.size(); ++t)
        Appendf(out, "T%iC%.4f\r\n", static_cast<int>(t + 1), 2 * radii_.at(tools[t]).radius * f);
    if (!tools.empty())
        out += "%\r\n";
    for (size_t t = 0; t < tools.size(); ++t) {
        Appendf(out, "T%i\r\n", static_cast<int>(t + 1));
        for (const DXF_ARRAY_ITEM& c : contours_)
            for (const DxfElement& e : c.elements) {
                if (e.kind != kDxfCircle)
                    continue;
                uint64_t key = 0;
                // First the radius must be that of the current tool, then the full key, layer
                // included, must be in the map.
                if (!CircleKey(e, key) || (key & kDxfRadiusMask) != tools[t])
                    continue;
                auto it = holes.find(key);
                if (it == holes.end())
                    continue;
                // Mode 0 takes every listed hole; otherwise one shared flag bit is enough. With
                // mode 2 a hole with flags 3 is written and one with flags 1 is not.
                if (mode != 0 && !(it->second.flags & mode))
                    continue;
                if (clip && (e.x < minX || e.x > maxX || e.y < minY || e.y > maxY))
                    continue;
                Appendf(out, "X%.4fY%.4f\r\n", (e.x - mx) * f, (e.y - my) * f);
            }
    }
    out += "M30\r\n";
    return Save2File(path, out.data(), static_cast<int32_t>(out.size()));
}

// Writes the contours as polylines in inches, with arcs and circles broken into chords. Open
// contours are taken only with allContours. As in the Gerber export, false is returned and nothing
// saved when no point was written.
bool DXF_CClass::ExportPNC(const char* path, const DxfRoleMap& layers, const DxfRoleMap& holes,
                           const DxfRoleMap& countersinks, bool allContours, bool /*unused*/) {
    const auto start = std::chrono::steady_clock::now();
    if (minX > maxX)
        ComputeExtents();
    std::vector<int> taking;
    for (int i = 0; i < static_cast<int>(contours_.size()); ++i)
        if (!contours_[i].elements.empty() && (allContours || contours_[i].closed))
            taking.push_back(i);
    int64_t points = 0;
    const auto order = NestingOrder(contours_, taking, layers, holes, countersinks, true, points);
    const double f = get_dxf_units_scale();
    const double mx = fUseOrigin ? 0 : minX, my = fUseOrigin ? 0 : minY;
    const bool clip = extMinGiven && extMaxGiven;
    auto outside = [&](double x, double y) {
        return clip && (x < minX || x > maxX || y < minY || y > maxY);
    };
    std::string out;
    int written = 0;
    auto point = [&](double x, double y, bool up) {
        // A line with U before a point starts a new polyline there; a point without it is joined
        // to the previous one.
        Appendf(out, up ? "U\r\nX%.5fY%.5f\r\n" : "X%.5fY%.5f\r\n", (x - mx) * f, (y - my) * f);
        ++written;
    };
    // The chords of an arc follow its sweep in its own direction: the angle
    // between its two ends' directions from the centre is the short way round
    // and would give an arc of 350 degrees the points of one of 10.
    auto chords = [&](double sweepRad, double radius) {
        // One chord per 0.002 inch of arc length, between 10 and 1000: a half circle of radius 0.1
        // inch is 0.314 inch long and gets 157. The limits are applied before the cast, so a huge
        // arc cannot overflow the int.
        const double m = std::trunc(sweepRad * radius * f / 0.002);
        return static_cast<int>(std::clamp(m, 10.0, 1000.0));
    };
    for (const auto& [idx, level] : order) {
        (void)level;
        const DXF_ARRAY_ITEM& c = contours_[idx];
        bool penUp = true;
        for (size_t k = 0; k < c.elements.size(); ++k) {
            const DxfElement& e = c.elements[k];
            if (!layers.count(e.layer)) {
                penUp = true;
                continue;
            }
            if (e.kind == kDxfVertex) {
                if (outside(e.x, e.y))
                    continue;
                point(e.x, e.y, k == 0 || penUp);
                penUp = false;
            } else if (e.kind == kDxfArc) {
                double ex, ey;
                DxfArcEntry(e, ex, ey);
                if (outside(ex, ey))
                    continue;
                point(ex, ey, k == 0 || penUp);
                penUp = false;
                const double sweep = DxfArcSweep(e) * kPi / 180.0;
                const int M = chords(sweep, e.radius);
                const double from = e.a * kPi / 180.0, sign = e.direction ? 1.0 : -1.0;
                // Both ends are included, so M chords give M + 1 points; the first repeats the
                // entry written above, which carried the pen state.
                for (int i = 0; i <= M; ++i) {
                    const double ang = from + sign * sweep * i / M;
                    point(e.x + e.radius * std::cos(ang), e.y + e.radius * std::sin(ang), false);
                }
            } else {
                if (IsHole(e, holes, countersinks) || outside(e.x + e.radius, e.y))
                    continue;
                point(e.x + e.radius, e.y, true);
                const int M = chords(2 * kPi, e.radius);
                for (int i = 0; i <= M; ++i) {
                    // The negative angle runs clockwise, the same direction as the circles of the
                    // Gerber export.
                    const double ang = -2 * kPi * i / M;
                    point(e.x + e.radius * std::cos(ang), e.y + e.radius * std::sin(ang), false);
                }
                penUp = false;
            }
        }
    }
    bool ok = false;
    if (written > 0)
        ok = Save2File(path, out.data(), static_cast<int32_t>(out.size()));
    ErrorPrintf("DXF->export_PNC %s %ims (%ivertex, %ibytes)\r\n", path, Elapsed(start),
                static_cast<int>(points), static_cast<int>(out.size()));
    return ok;
}
