// Drawing apertures on their grids, turning the grids into run lists, and
// stamping the run lists into the layer bitmap.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/PolyFill.h"
#include "foundation/Utils.h"
#include "gerber/Aperture.h"
#include "gerber/ApertureCircle.h"
#include "gerber/CoverSpans.h"
#include "gerber/Gerber.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

// Moves (dx, dy) of the eight edge lists, in list order.
constexpr int kDirX[8] = {0, 0, 1, -1, 1, 1, -1, -1};
constexpr int kDirY[8] = {-1, 1, 0, 0, -1, 1, -1, 1};

// Node blocks: each starts with the pointer to the block made before it.
constexpr size_t kBlockHeader = 16;
constexpr size_t kBlockBytes = 64 * 1024;
constexpr size_t kFirstBlockBytes = 4 * 1024;

int32_t ToCell(double v) {
    // Cells outside the grid are dropped anyway; keep the conversion defined.
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int32_t>(v);
}

// An integer count from a file value, bounded so loops stay finite.
int64_t Count(double v, int64_t limit) {
    if (!(v > 0))
        return 0;
    return v > static_cast<double>(limit) ? limit : static_cast<int64_t>(v);
}
} // namespace

void FreeNodeBlocks(void* chain) {
    while (chain) {
        void* previous;
        std::memcpy(&previous, chain, sizeof previous);
        __farfree_Ex2(chain);
        chain = previous;
    }
}

// ---- grid ----

ScratchPad::ScratchPad(int64_t n) {
    if (n < 0 || n > meridal::kGridMaxSide)
        return;
    const int64_t size = n + 10;
    // Zeroed by the allocator: a large grid comes as fresh pages, and a
    // shape touches only the pages of its own rows.
    Cells = static_cast<uint8_t*>(__farcalloc(static_cast<uint32_t>(size * size)));
    if (!Cells)
        return;
    Size = size;
    Half = size / 2 - 2;
}

ScratchPad::~ScratchPad() {
    __farfree_Ex1(&Cells);
}

void ScratchPad::drawline(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool value) {
    const int64_t dx = static_cast<int64_t>(x1) - x0;
    const int64_t dy = static_cast<int64_t>(y1) - y0;
    const uint8_t v = value ? 1 : 0;
    Put(x0, y0, v);
    if (std::llabs(dy) < std::llabs(dx)) {
        const int64_t s = dy * 32768 / std::llabs(dx);
        const int64_t sign = dx < 0 ? -1 : 1;
        for (int64_t k = 1; k <= std::llabs(dx); ++k)
            Put(x0 + k * sign, y0 + ((k * s) >> 15), v);
    } else {
        const int64_t d = dy == 0 ? 1 : std::llabs(dy);
        const int64_t s = dx * 32768 / d;
        const int64_t sign = dy < 0 ? -1 : 1;
        for (int64_t k = 1; k <= std::llabs(dy); ++k)
            Put(x0 + ((k * s) >> 15), y0 + k * sign, v);
    }
}

void ScratchPad::FloodFill() {
    if (!Cells)
        return;
    for (int64_t row = 0; row <= 2 * Half && row < Size; ++row) {
        uint8_t* line = Cells + row * Size;
        int64_t left = -1, right = -1;
        for (int64_t c = 0; c <= 2 * Half; ++c) {
            if (line[c]) {
                if (left < 0)
                    left = c;
                right = c;
            }
        }
        if (left >= 0 && right - left > 1)
            std::memset(line + left + 1, 1, static_cast<size_t>(right - left - 1));
    }
}

void ScratchPad::MakeFillingLists(Aperture* a) {
    a->Bands = nullptr;
    for (int k = 0; k < 8; ++k) {
        a->Deltas[k] = nullptr;
        a->EdgeOffsets[k] = nullptr;
        a->EdgeCounts[k] = 0;
    }
    a->BoxX1 = 0;
    a->BoxX2 = -1;
    a->BoxY1 = 0;
    a->BoxY2 = -1;
    if (!Cells)
        return;
    struct Span {
        int32_t x1, x2, y;
    };
    std::vector<Span> spans;
    std::vector<int64_t> edges[8];
    const int64_t rowBits = 8 * static_cast<int64_t>(a->TargetRowBytes);
    int32_t bx1 = INT32_MAX, bx2 = INT32_MIN, by1 = INT32_MAX, by2 = INT32_MIN;
    try {
        // Cells outside the box of set cells are clear and add nothing; one
        // column past it still closes a span as the full row would.
        const int64_t firstRow = std::max(1 - Half, SetY1), lastRow = std::min(Half - 2, SetY2);
        const int64_t firstColumn = std::max(1 - Half, SetX1);
        const int64_t lastColumn = SetX2 < Half - 2 ? SetX2 + 1 : Half - 2;
        for (int64_t i = firstRow; i <= lastRow; ++i) {
            bool inSpan = false;
            int32_t open = 0;
            for (int64_t j = firstColumn; j <= lastColumn; ++j) {
                const bool set = Get(j, i) != 0;
                if (set && !inSpan) {
                    inSpan = true;
                    open = static_cast<int32_t>(j);
                } else if (!set && inSpan) {
                    inSpan = false;
                    spans.push_back({open, static_cast<int32_t>(j - 1), static_cast<int32_t>(i)});
                }
                if (!set)
                    continue;
                bx1 = std::min(bx1, static_cast<int32_t>(j));
                bx2 = std::max(bx2, static_cast<int32_t>(j));
                by1 = std::min(by1, static_cast<int32_t>(i));
                by2 = std::max(by2, static_cast<int32_t>(i));
                for (int k = 0; k < 8; ++k) {
                    if (!Get(j + kDirX[k], i + kDirY[k]))
                        edges[k].push_back(j + rowBits * i);
                }
            }
            // A shape cut at the grid's edge still closes its span.
            if (inSpan)
                spans.push_back({open, static_cast<int32_t>(Half - 2), static_cast<int32_t>(i)});
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    // Each list on consecutive nodes, so a stroke step walks memory in order.
    BandFill** tail = &a->Bands;
    for (const Span& s : spans) {
        BandFill* b = a->NewBandFill();
        if (!b)
            break;
        *b = {nullptr, s.x1, s.x2, s.y};
        *tail = b;
        tail = &b->Next;
    }
    for (int k = 0; k < 8; ++k) {
        if (!edges[k].empty()) {
            // Runs of neighbouring bits (an up or down move adds whole row
            // pieces) are written a byte at a time.
            std::vector<int64_t> runs;
            try {
                for (size_t i = 0; i < edges[k].size();) {
                    size_t j = i + 1;
                    while (j < edges[k].size() && edges[k][j] == edges[k][j - 1] + 1)
                        ++j;
                    runs.push_back(edges[k][i]);
                    runs.push_back(static_cast<int64_t>(j - i));
                    i = j;
                }
            } catch (const std::bad_alloc&) {
                runs.clear();
            }
            auto* flat = runs.empty()
                             ? nullptr
                             : static_cast<int64_t*>(a->NewArray(runs.size() * sizeof(int64_t)));
            if (flat) {
                std::copy(runs.begin(), runs.end(), flat);
                a->EdgeOffsets[k] = flat;
                a->EdgeCounts[k] = static_cast<int32_t>(runs.size() / 2);
            }
        }
        DeltaPlot** dt = &a->Deltas[k];
        int64_t previous = 0;
        for (int64_t p : edges[k]) {
            DeltaPlot* d = a->NewDeltaPlot();
            if (!d)
                break;
            *d = {nullptr, p - previous};
            previous = p;
            *dt = d;
            dt = &d->Next;
        }
    }
    if (bx1 <= bx2) {
        a->BoxX1 = bx1;
        a->BoxX2 = bx2;
        a->BoxY1 = by1;
        a->BoxY2 = by2;
    }
}

// ---- nodes and stamping ----

std::atomic<bool> Aperture::DeltaStamping{true};

void* Aperture::NewArray(size_t bytes) {
    bytes = (bytes + 15) & ~size_t{15};
    if (bytes + kBlockHeader <= kBlockBytes / 4)
        return NewNode(bytes);
    // A large array gets a block of its own, chained behind the newest so
    // that the newest keeps serving nodes.
    if (bytes + kBlockHeader > 0xFFFF0000u)
        return nullptr;
    void* block = __farmalloc(static_cast<uint32_t>(bytes + kBlockHeader));
    if (!block)
        return nullptr;
    if (nodeBlocks_) {
        void* behind;
        std::memcpy(&behind, nodeBlocks_, sizeof behind);
        std::memcpy(block, &behind, sizeof behind);
        std::memcpy(nodeBlocks_, &block, sizeof block);
    } else {
        void* none = nullptr;
        std::memcpy(block, &none, sizeof none);
        nodeBlocks_ = block;
        nodeUsed_ = nodeCapacity_ = 0; // full: the next node opens a new block
    }
    return static_cast<uint8_t*>(block) + kBlockHeader;
}

void* Aperture::NewNode(size_t bytes) {
    if (!nodeBlocks_ || nodeUsed_ + bytes > nodeCapacity_) {
        // Blocks start small and double: most shapes need a few hundred
        // nodes, and a macro of many primitives holds blocks for each.
        const size_t size =
            std::max(nodeCapacity_ ? std::min(2 * nodeCapacity_, kBlockBytes) : kFirstBlockBytes,
                     bytes + kBlockHeader);
        void* block = __farmalloc(static_cast<uint32_t>(size));
        if (!block)
            return nullptr;
        std::memcpy(block, &nodeBlocks_, sizeof nodeBlocks_);
        nodeBlocks_ = block;
        nodeUsed_ = kBlockHeader;
        nodeCapacity_ = size;
    }
    void* p = static_cast<uint8_t*>(nodeBlocks_) + nodeUsed_;
    nodeUsed_ += bytes;
    return p;
}

BandFill* Aperture::NewBandFill() {
    return static_cast<BandFill*>(NewNode(sizeof(BandFill)));
}

DeltaPlot* Aperture::NewDeltaPlot() {
    return static_cast<DeltaPlot*>(NewNode(sizeof(DeltaPlot)));
}

void Aperture::HorizontalLine(int32_t x1, int32_t x2, int32_t y, bool set) {
    if (!TargetBits || y < 0 || y >= TargetRows || TargetRowBytes <= 0)
        return;
    const int32_t lastBit = TargetRowBytes * 8 - 1;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, lastBit);
    if (x1 > x2)
        return;
    meridal::SetRowBits(TargetBits + static_cast<int64_t>(y) * TargetRowBytes, x1, x2, set);
}

void Aperture::DrawToBitmap(int32_t x, int32_t y, bool dark) {
    if (Status != 0 || !TargetBits)
        return;
    const uint8_t set = (dark ? 1 : 0) ^ (ExposureOff ? 1 : 0);
    if (stamped_ && set == LastSet && DeltaStamping.load(std::memory_order_relaxed)) {
        if (x == LastX && y == LastY)
            return;
        const int32_t dx = x - LastX;
        const int32_t dy = y - LastY;
        // The edge lists add pixels without looking where they land: only a
        // shape wholly inside the bitmap takes them.
        const bool inside =
            BoxX1 <= BoxX2 && static_cast<int64_t>(x) + BoxX1 >= 0 &&
            static_cast<int64_t>(x) + BoxX2 < 8 * static_cast<int64_t>(TargetRowBytes) &&
            static_cast<int64_t>(y) + BoxY1 >= 0 && static_cast<int64_t>(y) + BoxY2 < TargetRows;
        if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1 && inside) {
            int k;
            if (dx == 0)
                k = dy < 0 ? 0 : 1;
            else if (dy == 0)
                k = dx > 0 ? 2 : 3;
            else if (dx > 0)
                k = dy < 0 ? 4 : 5;
            else
                k = dy < 0 ? 6 : 7;
            const int64_t b =
                static_cast<int64_t>(x) + 8 * static_cast<int64_t>(TargetRowBytes) * y;
            uint8_t* bits = TargetBits;
            const int64_t* offsets = EdgeOffsets[k];
            const int32_t count = EdgeCounts[k];
            if (offsets) {
                for (int32_t i = 0; i < count; ++i) {
                    const int64_t p = b + offsets[2 * i];
                    const int64_t n = offsets[2 * i + 1];
                    if (n == 1) {
                        const uint8_t m = static_cast<uint8_t>(0x80u >> (p & 7));
                        bits[p >> 3] =
                            set ? bits[p >> 3] | m : bits[p >> 3] & static_cast<uint8_t>(~m);
                    } else {
                        meridal::SetRowBits(bits, p, p + n - 1, set != 0);
                    }
                }
            } else {
                int64_t p = b;
                for (const DeltaPlot* n = Deltas[k]; n; n = n->Next) {
                    p += n->Delta;
                    bits[p >> 3] = set ? bits[p >> 3] | static_cast<uint8_t>(0x80u >> (p & 7))
                                       : bits[p >> 3] & static_cast<uint8_t>(~(0x80u >> (p & 7)));
                }
            }
            LastX = x;
            LastY = y;
            return;
        }
    }
    for (const BandFill* s = Bands; s; s = s->Next) {
        const int64_t x1 = static_cast<int64_t>(x) + s->X1;
        const int64_t x2 = static_cast<int64_t>(x) + s->X2;
        const int64_t row = static_cast<int64_t>(y) + s->Y;
        if (row < 0 || row >= TargetRows || x2 < 0 || x1 > 8 * static_cast<int64_t>(TargetRowBytes))
            continue;
        HorizontalLine(static_cast<int32_t>(std::max<int64_t>(x1, 0)),
                       static_cast<int32_t>(std::min<int64_t>(x2, INT32_MAX)),
                       static_cast<int32_t>(row), set != 0);
    }
    LastX = x;
    LastY = y;
    LastSet = set;
    stamped_ = true;
}

ScratchPad* Aperture::NewPad(double n) {
    delete Pad;
    Pad = nullptr;
    Bands = nullptr;
    for (int k = 0; k < 8; ++k) {
        Deltas[k] = nullptr;
        EdgeOffsets[k] = nullptr;
        EdgeCounts[k] = 0;
    }
    // A shape that shrinks below nothing still gets an (empty) grid.
    if (n < 0)
        n = 0;
    if (!(n <= static_cast<double>(meridal::kGridMaxSide))) {
        Status = 2;
        ErrorPrintf("aperture of line %i is %.0f dots across, larger than the grid allows\n",
                    SourceLine, std::isfinite(n) ? n : -1.0);
        if (Owner)
            Owner->AddDiagnostic(SourceLine, GERBER_WARNING, kGerberMsgApertureTooLarge);
        return nullptr;
    }
    auto* pad = new (std::nothrow) ScratchPad(static_cast<int64_t>(n));
    if (!pad || !pad->Cells) {
        delete pad;
        return nullptr;
    }
    Pad = pad;
    return pad;
}

void Aperture::SetOwnerExposure(uint8_t off) {
    if (Owner)
        Owner->LastClear = off;
}

void Aperture::ApplyExposure(double exposure) {
    ExposureOff = ExposureOffFor(exposure);
    SetOwnerExposure(ExposureOff);
}

// ---- shapes ----
//
// Every shape covers the cells whose centres lie inside its exact outline, as
// the layer's round pen and regions do. The flash point is the corner of the
// stamp's own cell 0 (cell (u, v) has its centre at (u + 0.5, v + 0.5)), so a
// shape of whole dots covers exactly its own area. A shape too small to hold
// any cell centre keeps the cell under its centre: a pad never vanishes.

namespace {
// Cells whose centres lie within r of the segment (x1, y1)-(x2, y2); false
// when none does.
bool FillCapsule(ScratchPad* pad, double x1, double y1, double x2, double y2, double r,
                 uint8_t value) {
    if (!(r >= 0) || !std::isfinite(r))
        return false;
    bool any = false;
    const double first = meridal::FirstCentre(std::min(y1, y2) - r);
    const double last = meridal::LastCentre(std::max(y1, y2) + r);
    const meridal::Capsule capsule(x1, y1, x2, y2, r);
    for (double v = std::max(first, static_cast<double>(-pad->Half));
         v <= std::min(last, static_cast<double>(pad->Half)); v += 1) {
        double lo, hi;
        if (!capsule.Span(meridal::RowSample(v), lo, hi))
            continue;
        const double u1 = std::max(meridal::FirstCentre(lo), static_cast<double>(-pad->Half));
        const double u2 = std::min(meridal::LastCentre(hi), static_cast<double>(pad->Half));
        for (double u = u1; u <= u2; u += 1) {
            pad->Put(static_cast<int64_t>(u), static_cast<int64_t>(v), value);
            any = true;
        }
    }
    return any;
}

// Cells whose centres lie inside the polygon (even-odd rule); false when none
// does.
bool FillPolygon(ScratchPad* pad, const double* xs, const double* ys, size_t n, uint8_t value) {
    if (n < 3)
        return false;
    double top = HUGE_VAL, bottom = -HUGE_VAL;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i]))
            return false;
        top = std::min(top, ys[i]);
        bottom = std::max(bottom, ys[i]);
    }
    const double half = static_cast<double>(pad->Half);
    bool any = false;
    meridal::PolygonSpans(xs, ys, n, std::max(meridal::FirstCentre(top), -half),
                          std::min(meridal::LastCentre(bottom), half),
                          [&](double v, double u1, double u2) {
                              u1 = std::max(u1, -half);
                              u2 = std::min(u2, half);
                              for (double u = u1; u <= u2; u += 1) {
                                  pad->Put(static_cast<int64_t>(u), static_cast<int64_t>(v), value);
                                  any = true;
                              }
                          });
    return any;
}

// The cell under the point (x, y): what a shape below a pixel still leaves.
void CentreCell(ScratchPad* pad, double x, double y) {
    if (std::isfinite(x) && std::isfinite(y))
        pad->Put(ToCell(std::floor(x)), ToCell(std::floor(y)), 1);
}

// A regular polygon of k vertices on the circle of diameter d around (cx,
// cy), its first vertex at grid angle -rho (rows grow downward, so the file's
// counter-clockwise rotation).
bool FillRegularPolygon(ScratchPad* pad, int64_t k, double d, double cx, double cy, double rho) {
    if (k < 3 || !(d > 0))
        return false;
    std::vector<double> xs, ys;
    try {
        xs.resize(static_cast<size_t>(k));
        ys.resize(static_cast<size_t>(k));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const double sigma = kTwoPi / static_cast<double>(k);
    for (int64_t j = 0; j < k; ++j) {
        const double t = static_cast<double>(j) * sigma - rho;
        xs[static_cast<size_t>(j)] = cx + d / 2 * std::cos(t);
        ys[static_cast<size_t>(j)] = cy + d / 2 * std::sin(t);
    }
    if (!FillPolygon(pad, xs.data(), ys.data(), xs.size(), 1))
        CentreCell(pad, cx, cy);
    return true;
}

// Coordinates of (x, y) along the two axes turned by the grid angle rho.
void AxisCoordinates(double x, double y, double rho, double& along, double& across) {
    along = x * std::cos(rho) + y * std::sin(rho);
    across = -x * std::sin(rho) + y * std::cos(rho);
}

// The hole of a standard aperture, always around the grid centre: h is the
// count of its parameters (1 round of diameter hx, 2 rectangular of hx by hy;
// any other count cuts none). It covers its own cells by the same rule as the
// shapes; one as wide or as high as the shape (w by hgt) would leave nothing
// and is not cut.
void CutHole(ScratchPad* pad, int h, double hx, double hy, double w, double hgt) {
    if (h == 2) {
        if (!(hx > 0 && hy > 0 && hx < w && hy < hgt))
            return;
        for (double v = meridal::FirstCentre(-hy / 2); v <= meridal::LastCentre(hy / 2); v += 1)
            for (double u = meridal::FirstCentre(-hx / 2); u <= meridal::LastCentre(hx / 2); u += 1)
                pad->Put(static_cast<int64_t>(u), static_cast<int64_t>(v), 0);
    } else if (h == 1) {
        if (hx > 0 && hx < w)
            FillCapsule(pad, 0, 0, 0, 0, hx / 2, 0);
    }
}

// A band of width w centred on an axis covers [-w/2, w/2): a gap of whole
// dots on a whole-dot centre is exactly as wide as the file says.
bool InBand(double t, double w) {
    return t >= -w / 2 && t < w / 2;
}
} // namespace

void apOrbround::DrawOnGrid() {
    if (!HasShape())
        return;
    const int variant = std::clamp(Variant, 0, 2);
    const double s = Scale;
    const double g = Growth;
    double X = 0, Y = 0, cx = 0, cy = 0, hx = 0, hy = 0;
    int h = 0;
    if (variant == 0) {
        X = Param(0) * s;
        Y = Param(1) * s;
        h = ParamCount - 2;
        hx = Param(2) * s;
        hy = Param(3) * s;
        SetOwnerExposure(0);
    } else if (variant == 1) {
        X = Y = Param(0) * s;
        h = ParamCount - 1;
        hx = Param(1) * s;
        hy = Param(2) * s;
        SetOwnerExposure(0);
    } else {
        ApplyExposure(Param(0));
        X = Y = Param(1) * s;
        cx = Param(2) * s;
        cy = -Param(3) * s;
    }
    if (Clearing()) {
        X -= 2 * g;
        Y -= 2 * g;
        hx += g;
        hy += g;
    } else {
        hx -= g;
        hy -= g;
    }
    if (OwnerGrowthOnlySize())
        X = Y = 1;
    if (!(X + g >= 0) || !(Y + g >= 0)) {
        Status = 2;
        return;
    }
    const double xs = std::max(1.0, X + g);
    const double ys = std::max(1.0, Y + g);
    const double m = std::max(xs + 2, ys + 2) + 2 * std::max(std::fabs(cx), std::fabs(cy));
    ScratchPad* pad = NewPad(std::ceil(m));
    if (!pad)
        return;
    // A circle is the capsule of a segment of no length; an obround's
    // straight part lies along its longer side. The traced outlines of the
    // round-pen cache are not used here: their pixel staircase, filled row
    // by row, covers other pixels than the exact circle the strokes, the
    // regions and the other shapes of the same layer cover.
    const double r = std::min(xs, ys) / 2;
    const double L = std::fabs(xs - ys) / 2;
    const double ax = xs > ys ? L : 0;
    const double ay = xs > ys ? 0 : L;
    if (!FillCapsule(pad, cx - ax, cy - ay, cx + ax, cy + ay, r, 1))
        CentreCell(pad, cx, cy);
    CutHole(pad, h, hx, hy, xs, ys);
    pad->MakeFillingLists(this);
}

void apRectangle::DrawOnGrid() {
    double w, h;
    if (!DrawnSize(w, h))
        return;
    ScratchPad* pad = NewPad(std::ceil(std::max(w, h)) + 2);
    if (!pad)
        return;
    for (double v = meridal::FirstCentre(-h / 2); v <= meridal::LastCentre(h / 2); v += 1)
        for (double u = meridal::FirstCentre(-w / 2); u <= meridal::LastCentre(w / 2); u += 1)
            pad->Put(static_cast<int64_t>(u), static_cast<int64_t>(v), 1);
    // The format draws the hole of a rectangle as of a circle; growth makes
    // it smaller as it makes the pad larger.
    const double g = IsTwin() ? -Growth : Growth;
    CutHole(pad, ParamCount - 2, Param(2) * Scale - g, Param(3) * Scale - g, w, h);
    pad->MakeFillingLists(this);
}

void apRegularPolygon::DrawOnGrid() {
    if (!HasShape())
        return;
    const double s = Scale;
    const double g = Growth;
    if (Variant == 0) {
        // The reader warns of a count outside 3..100 as clamped; the pad is
        // the polygon the warning promises (a missing count reads as 0).
        const double kv = std::floor(Param(1) + 0.5);
        const int64_t k = std::isnan(kv) ? 3 : static_cast<int64_t>(std::clamp(kv, 3.0, 100.0));
        const double d = Param(0) * s + (IsTwin() ? -g : g);
        const double rho = ParamCount >= 3 ? Param(2) * kPi / 180 : 0;
        ScratchPad* pad = NewPad(std::ceil(std::max(d, 1.0)) + 2);
        if (!pad)
            return;
        FillRegularPolygon(pad, k, d, 0, 0, rho);
        // The format draws the hole of a polygon as of a circle.
        const double gh = IsTwin() ? -g : g;
        CutHole(pad, ParamCount - 3, Param(3) * s - gh, Param(4) * s - gh, d, d);
        pad->MakeFillingLists(this);
        return;
    }
    ApplyExposure(Param(0));
    const double gs = Clearing() ? -g : g;
    const int64_t k = Count(std::floor(Param(1) + 0.5), 10000);
    const double cx = Param(2) * s;
    const double cy = -Param(3) * s;
    const double d = Param(4) * s + gs;
    const double rho = ParamCount > 2 ? Param(5) * kPi / 180 : 0;
    ScratchPad* pad =
        NewPad(std::ceil(std::max(d, 1.0) + 2 * std::max(std::fabs(cx), std::fabs(cy))) + 2);
    if (!pad)
        return;
    FillRegularPolygon(pad, k, d, cx, cy, rho);
    pad->MakeFillingLists(this);
}

void apThermalCross::DrawOnGrid() {
    const double s = Scale;
    // Growth widens the ring outward and inward and narrows the gaps; a
    // clear twin shrinks instead.
    const double g = IsTwin() ? -Growth : Growth;
    const double cx = Param(0) * s;
    const double cy = -Param(1) * s;
    const double ro = Param(2) * s / 2 + g / 2;
    const double ri = Param(3) * s / 2 - g / 2;
    const double gap = Param(4) * s - g;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !(ro > 0) || !std::isfinite(ro))
        return;
    ScratchPad* pad = NewPad(std::ceil(2 * ro + 2 * std::max(std::fabs(cx), std::fabs(cy))) + 2);
    if (!pad)
        return;
    // The gaps lie on the axes turned by the rotation, a quarter turn apart.
    const double rho = std::fmod((360 - Param(5)) * kPi / 180, kPi / 2);
    const double half = static_cast<double>(pad->Half);
    const double v1 = std::max(meridal::FirstCentre(cy - ro), -half);
    const double v2 = std::min(meridal::LastCentre(cy + ro), half);
    for (double v = v1; v <= v2; v += 1) {
        const double y = meridal::RowSample(v) - cy;
        const double w2 = ro * ro - y * y;
        if (w2 < 0)
            continue;
        const double w = std::sqrt(w2);
        const double u1 = std::max(meridal::FirstCentre(cx - w), -half);
        const double u2 = std::min(meridal::LastCentre(cx + w), half);
        for (double u = u1; u <= u2; u += 1) {
            const double x = meridal::RowSample(u) - cx;
            if (ri > 0 && x * x + y * y <= ri * ri)
                continue;
            double along, across;
            AxisCoordinates(x, y, rho, along, across);
            if (gap > 0 && (InBand(along, gap) || InBand(across, gap)))
                continue;
            pad->Put(static_cast<int64_t>(u), static_cast<int64_t>(v), 1);
        }
    }
    pad->MakeFillingLists(this);
}

void apMoire::DrawOnGrid() {
    const double s = Scale;
    const double g = IsTwin() ? -Growth : Growth;
    const double cx = Param(0) * s;
    const double cy = -Param(1) * s;
    const double ro = Param(2) * s / 2 + g / 2;
    // A ring thinner than a pixel would fall apart into single cells.
    const double rt = std::max(Param(3) * s + g, 1.0);
    const double gp = std::max(Param(4) * s - g, 0.0);
    const double ct = Param(6) * s + g;
    const double cl = Param(7) * s + g;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(ro) || !std::isfinite(rt) ||
        !std::isfinite(gp) || !std::isfinite(ct) || !std::isfinite(cl))
        return;
    const double reach = std::max({ro, cl / 2, 0.0});
    ScratchPad* pad = NewPad(std::ceil(2 * reach + 2 * std::max(std::fabs(cx), std::fabs(cy))) + 2);
    if (!pad)
        return;
    const int64_t rings = std::max<int64_t>(1, Count(std::trunc(Param(5)), meridal::kGridMaxSide));
    const double rho = std::fmod((360 - Param(8)) * kPi / 180, kPi / 2);
    const double half = static_cast<double>(pad->Half);
    const double v1 = std::max(meridal::FirstCentre(cy - reach), -half);
    const double v2 = std::min(meridal::LastCentre(cy + reach), half);
    const double u1 = std::max(meridal::FirstCentre(cx - reach), -half);
    const double u2 = std::min(meridal::LastCentre(cx + reach), half);
    const double pitch = rt + gp;
    for (double v = v1; v <= v2; v += 1) {
        const double y = meridal::RowSample(v) - cy;
        for (double u = u1; u <= u2; u += 1) {
            const double x = meridal::RowSample(u) - cx;
            bool inside = false;
            // Rings from the outside in: ring i covers radii (ro - i pitch -
            // rt, ro - i pitch].
            const double d = std::hypot(x, y);
            if (ro > 0 && d <= ro) {
                const double i = std::floor((ro - d) / pitch);
                inside = i < static_cast<double>(rings) && ro - i * pitch - d < rt;
            }
            if (!inside && ct > 0 && cl > 0) {
                double along, across;
                AxisCoordinates(x, y, rho, along, across);
                inside = (InBand(across, ct) && std::fabs(along) <= cl / 2) ||
                         (InBand(along, ct) && std::fabs(across) <= cl / 2);
            }
            if (inside)
                pad->Put(static_cast<int64_t>(u), static_cast<int64_t>(v), 1);
        }
    }
    pad->MakeFillingLists(this);
}

void apOutline::DrawOnGrid() {
    if (!HasShape())
        return;
    ApplyExposure(Param(0));
    const int32_t v = VertexCount();
    const double s = Scale;
    const double a = Param(2 * v + 2) * kPi / 180;
    std::vector<double> xs, ys;
    double m = 0;
    try {
        xs.resize(static_cast<size_t>(std::max(v, 0)));
        ys.resize(xs.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int32_t i = 0; i < v; ++i) {
        Transform(Param(2 + 2 * i) * s, Param(3 + 2 * i) * s, a, xs[i], ys[i]);
        m = std::max({m, std::fabs(xs[i]), std::fabs(ys[i])});
    }
    ScratchPad* pad = NewPad(std::ceil(2 * m) + 2);
    if (!pad)
        return;
    FillPolygon(pad, xs.data(), ys.data(), xs.size(), 1);
    pad->MakeFillingLists(this);
}

void ap_base_Line::DrawOnGrid() {
    if (!HasShape())
        return;
    ApplyExposure(Param(0));
    double cx[4], cy[4];
    if (!Corners(Clearing() ? -Growth : Growth, cx, cy))
        return;
    double m = 0;
    for (int i = 0; i < 4; ++i)
        m = std::max({m, std::fabs(cx[i]), std::fabs(cy[i])});
    ScratchPad* pad = NewPad(std::ceil(2 * m) + 2);
    if (!pad)
        return;
    if (!FillPolygon(pad, cx, cy, 4, 1))
        CentreCell(pad, (cx[0] + cx[2]) / 2, (cy[0] + cy[2]) / 2);
    pad->MakeFillingLists(this);
}
