// Joining the contours of a drawing into cutter paths. The result is the one
// of walking every contour d from the last down and joining it with the
// nearest earlier contour whose end meets one of its ends; the candidates are
// found through a grid of end points instead of a scan of the whole list, and
// joined contours leave the list only at the end of a pass.

#include <algorithm>
#include <cmath>
#include <vector>

#include "importers/DxfDrawing.h"

namespace {

constexpr double kMeet = 0.001;
constexpr double kPi = 3.14159265358979323846;

bool Meet(const dxfPoint& a, const dxfPoint& b) {
    return std::fabs(a.x - b.x) < kMeet && std::fabs(a.y - b.y) < kMeet;
}

void FirstPoint(const DxfElement& e, dxfPoint& p) {
    if (e.kind == kDxfArc) {
        DxfArcEntry(e, p.x, p.y);
        p.z = e.z;
    } else if (e.kind == kDxfCircle) {
        p = {e.x + e.radius, e.y, e.z};
    } else {
        p = {e.x, e.y, e.z};
    }
}

void LastPoint(const DxfElement& e, dxfPoint& p) {
    if (e.kind == kDxfArc) {
        DxfArcExit(e, p.x, p.y);
        p.z = e.z;
    } else {
        FirstPoint(e, p);
    }
}

void SetEnds(DXF_ARRAY_ITEM& c) {
    FirstPoint(c.elements.front(), c.start);
    LastPoint(c.elements.back(), c.end);
}

int64_t Cell(double v) {
    const double c = std::floor(v / kMeet);
    return static_cast<int64_t>(std::clamp(c, -1e15, 1e15));
}

uint64_t CellKey(int64_t cx, int64_t cy) {
    return static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(cy);
}

// The contours' ends by cell key, several to a key: one flat table with open
// addressing, filled once a pass and at most half full (a miss probes few
// slots), so that a million ends cost 24 MB and no allocation each.
class EndGrid {
public:
    explicit EndGrid(size_t ends) : keys_(2 * ends + 16), index_(keys_.size(), -1) {}

    void Add(uint64_t key, int index) {
        size_t i = Home(key);
        while (index_[i] >= 0)
            i = Next(i);
        keys_[i] = key;
        index_[i] = index;
    }

    // Calls f with every contour filed under key.
    template <class F> void ForEach(uint64_t key, F&& f) const {
        for (size_t i = Home(key); index_[i] >= 0; i = Next(i))
            if (keys_[i] == key)
                f(index_[i]);
    }

private:
    size_t Home(uint64_t key) const {
        uint64_t h = key ^ (key >> 31);
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        return static_cast<size_t>((static_cast<unsigned __int128>(h) * keys_.size()) >> 64);
    }
    size_t Next(size_t i) const { return i + 1 == keys_.size() ? 0 : i + 1; }

    std::vector<uint64_t> keys_;
    std::vector<int32_t> index_; // -1: empty
};

} // namespace

bool DXF_CClass::GetDxfContourStartEndpoints(const DXF_ARRAY_ITEM& c, double& sx, double& sy,
                                             double& ex, double& ey, uint32_t& layer) {
    if (c.closed || c.elements.empty())
        return false;
    dxfPoint s, e;
    FirstPoint(c.elements.front(), s);
    LastPoint(c.elements.back(), e);
    sx = s.x;
    sy = s.y;
    ex = e.x;
    ey = e.y;
    layer = c.elements.back().layer;
    return true;
}

bool DXF_CClass::reverse_dxf_array_item(DXF_ARRAY_ITEM& c) {
    if (c.closed || c.elements.empty())
        return false;
    std::vector<DxfElement> rev(c.elements.rbegin(), c.elements.rend());
    for (DxfElement& e : rev)
        if (e.kind == kDxfArc) {
            std::swap(e.a, e.b);
            e.direction = e.direction ? 0 : 1;
        }
    c.elements = std::move(rev);
    std::swap(c.start, c.end);
    return true;
}

void DXF_CClass::ContoursInit() {
    for (DXF_ARRAY_ITEM& c : contours_) {
        if (c.elements.empty())
            continue;
        SetEnds(c);
        bool circle = false;
        for (const DxfElement& e : c.elements)
            circle = circle || e.kind == kDxfCircle;
        c.closed = (circle || (std::fabs(c.start.x - c.end.x) < kMeet &&
                               std::fabs(c.start.y - c.end.y) < kMeet &&
                               std::fabs(c.start.z - c.end.z) < kMeet))
                       ? 1
                       : 0;
    }
}

void DXF_CClass::SearchForClosedContours() {
    for (;;) {
        const int count = static_cast<int>(contours_.size());
        if (count < 2)
            return;
        std::vector<char> removed(count, 0);
        // A contour joined into an earlier one is found under its own ends
        // still: they lead to the contour that holds them now, so the table
        // is filled once (every end of a joined contour is an end of one of
        // its parts).
        std::vector<int> holder(count);
        for (int i = 0; i < count; ++i)
            holder[i] = i;
        auto holderOf = [&](int i) {
            while (holder[i] != i) {
                holder[i] = holder[holder[i]];
                i = holder[i];
            }
            return i;
        };
        size_t ends = 0;
        for (int i = 0; i < count; ++i) {
            DXF_ARRAY_ITEM& c = contours_[i];
            if (c.closed || c.elements.empty())
                continue;
            SetEnds(c);
            ends += 2;
        }
        EndGrid grid(ends);
        for (int i = 0; i < count; ++i) {
            const DXF_ARRAY_ITEM& c = contours_[i];
            if (c.closed || c.elements.empty())
                continue;
            grid.Add(CellKey(Cell(c.start.x), Cell(c.start.y)), i);
            grid.Add(CellKey(Cell(c.end.x), Cell(c.end.y)), i);
        }
        int joins = 0;
        std::vector<int> candidates;
        for (int d = count - 1; d >= 1; --d) {
            DXF_ARRAY_ITEM& D = contours_[d];
            if (removed[d] || D.closed || D.elements.empty())
                continue;
            if (Meet(D.start, D.end)) {
                D.closed = 1;
                continue;
            }
            candidates.clear();
            for (const dxfPoint* p : {&D.start, &D.end}) {
                const int64_t cx = Cell(p->x), cy = Cell(p->y);
                for (int64_t ix = cx - 1; ix <= cx + 1; ++ix)
                    for (int64_t iy = cy - 1; iy <= cy + 1; ++iy)
                        grid.ForEach(CellKey(ix, iy), [&](int n) {
                            n = holderOf(n);
                            if (n < d)
                                candidates.push_back(n);
                        });
            }
            std::sort(candidates.begin(), candidates.end(), std::greater<int>());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
            const uint32_t layer = D.elements.back().layer;
            for (int n : candidates) {
                DXF_ARRAY_ITEM& N = contours_[n];
                if (removed[n] || N.closed || N.elements.empty())
                    continue;
                if (Meet(N.start, N.end)) {
                    N.closed = 1;
                    continue;
                }
                if (N.elements.back().layer != layer)
                    continue;
                int kase = 0;
                if (Meet(D.end, N.start))
                    kase = 1;
                else if (Meet(N.end, D.start))
                    kase = 2;
                else if (Meet(D.start, N.start))
                    kase = 3;
                else if (Meet(D.end, N.end))
                    kase = 4;
                if (kase == 0)
                    continue;
                DXF_ARRAY_ITEM joined;
                switch (kase) {
                case 1:
                    joined.elements = std::move(D.elements);
                    joined.elements.insert(joined.elements.end(), N.elements.begin(),
                                           N.elements.end());
                    break;
                case 2:
                    joined.elements = std::move(N.elements);
                    joined.elements.insert(joined.elements.end(), D.elements.begin(),
                                           D.elements.end());
                    break;
                case 3:
                    reverse_dxf_array_item(N);
                    joined.elements = std::move(N.elements);
                    joined.elements.insert(joined.elements.end(), D.elements.begin(),
                                           D.elements.end());
                    break;
                default:
                    reverse_dxf_array_item(D);
                    joined.elements = std::move(N.elements);
                    joined.elements.insert(joined.elements.end(), D.elements.begin(),
                                           D.elements.end());
                    break;
                }
                SetEnds(joined);
                joined.closed = Meet(joined.start, joined.end) ? 1 : 0;
                N = std::move(joined);
                std::vector<DxfElement>().swap(D.elements);
                removed[d] = 1;
                holder[d] = n;
                ++joins;
                break;
            }
        }
        if (joins == 0)
            return;
        // In place: a second list beside the first would double the peak.
        size_t kept = 0;
        for (int i = 0; i < count; ++i)
            if (!removed[i]) {
                if (kept != static_cast<size_t>(i))
                    contours_[kept] = std::move(contours_[i]);
                ++kept;
            }
        contours_.resize(kept);
    }
}

bool DXF_CClass::MixContours() {
    SearchForClosedContours();
    return true;
}

bool DXF_CClass::ProcessContours() {
    ContoursInit();
    SearchForClosedContours();
    ComputeExtents();
    return true;
}

void DXF_CClass::ComputeExtents() {
    const DxfExtents x = ExtentsOf(contours_);
    minX = x.minX;
    maxX = x.maxX;
    minY = x.minY;
    maxY = x.maxY;
}

DxfExtents DXF_CClass::ExtentsOf(const std::vector<DXF_ARRAY_ITEM>& contours) {
    DxfExtents x;
    // One axis: the value widens its low or high end, which keeps the line.
    auto take = [](double v, int32_t line, double& lo, int32_t& loLine, double& hi,
                   int32_t& hiLine) {
        if (v < lo) {
            lo = v;
            loLine = line;
        }
        if (v > hi) {
            hi = v;
            hiLine = line;
        }
    };
    auto widen = [&](double px, double py, int32_t line) {
        take(px, line, x.minX, x.minXLine, x.maxX, x.maxXLine);
        take(py, line, x.minY, x.minYLine, x.maxY, x.maxYLine);
    };
    for (const DXF_ARRAY_ITEM& c : contours)
        for (const DxfElement& e : c.elements) {
            if (e.kind == kDxfVertex) {
                widen(e.x, e.y, e.line);
            } else if (e.kind == kDxfCircle) {
                widen(e.x - e.radius, e.y - e.radius, e.line);
                widen(e.x + e.radius, e.y + e.radius, e.line);
            } else {
                double px, py;
                DxfArcEntry(e, px, py);
                widen(px, py, e.line);
                DxfArcExit(e, px, py);
                widen(px, py, e.line);
                // The axis extremes inside the sweep: the exports measure
                // from the lowest-left corner, and an arc that bulges past
                // its ends (or a large one that does not reach round its
                // whole circle) must neither fall below it nor widen it.
                const double sweep = DxfArcSweep(e);
                const double from = e.direction ? e.a : e.b; // counter-clockwise start
                double a0 = from - 360.0 * std::floor(from / 360.0);
                for (int q = 0; q < 4; ++q) {
                    double ang = q * 90.0;
                    double rel = ang - a0;
                    rel -= 360.0 * std::floor(rel / 360.0);
                    if (rel <= sweep) {
                        const double r = ang * kPi / 180.0;
                        widen(e.x + e.radius * std::cos(r), e.y + e.radius * std::sin(r), e.line);
                    }
                }
            }
        }
    return x;
}
