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
    Cells = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(size * size)));
    if (!Cells)
        return;
    std::memset(Cells, 0, static_cast<size_t>(size * size));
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
        for (int64_t i = 1 - Half; i <= Half - 2; ++i) {
            bool inSpan = false;
            int32_t open = 0;
            for (int64_t j = 1 - Half; j <= Half - 2; ++j) {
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
        void* block = __farmalloc(static_cast<uint32_t>(kBlockBytes));
        if (!block)
            return nullptr;
        std::memcpy(block, &nodeBlocks_, sizeof nodeBlocks_);
        nodeBlocks_ = block;
        nodeUsed_ = kBlockHeader;
        nodeCapacity_ = kBlockBytes;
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

namespace {
// Sets or clears n bits from bit p on.
void BitRun(uint8_t* bits, int64_t p, int64_t n, bool set) {
    const int64_t q = p + n - 1;
    const int64_t b1 = p >> 3, b2 = q >> 3;
    const uint8_t first = static_cast<uint8_t>(0xFFu >> (p & 7));
    const uint8_t last = static_cast<uint8_t>(0xFF00u >> ((q & 7) + 1));
    if (b1 == b2) {
        const uint8_t m = first & last;
        bits[b1] = set ? bits[b1] | m : bits[b1] & static_cast<uint8_t>(~m);
        return;
    }
    bits[b1] = set ? bits[b1] | first : bits[b1] & static_cast<uint8_t>(~first);
    for (int64_t b = b1 + 1; b < b2; ++b)
        bits[b] = set ? 0xFF : 0x00;
    bits[b2] = set ? bits[b2] | last : bits[b2] & static_cast<uint8_t>(~last);
}
} // namespace

void Aperture::HorizontalLine(int32_t x1, int32_t x2, int32_t y, bool set) {
    if (!TargetBits || y < 0 || y >= TargetRows || TargetRowBytes <= 0)
        return;
    const int32_t lastBit = TargetRowBytes * 8 - 1;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, lastBit);
    if (x1 > x2)
        return;
    uint8_t* row = TargetBits + static_cast<int64_t>(y) * TargetRowBytes;
    const int32_t b1 = x1 >> 3;
    const int32_t b2 = x2 >> 3;
    const uint8_t first = static_cast<uint8_t>(0xFFu >> (x1 & 7));
    const uint8_t last = static_cast<uint8_t>(0xFF00u >> ((x2 & 7) + 1));
    if (b1 == b2) {
        const uint8_t m = first & last;
        row[b1] = set ? row[b1] | m : row[b1] & static_cast<uint8_t>(~m);
        return;
    }
    row[b1] = set ? row[b1] | first : row[b1] & static_cast<uint8_t>(~first);
    if (b2 - b1 > 1)
        std::memset(row + b1 + 1, set ? 0xFF : 0x00, static_cast<size_t>(b2 - b1 - 1));
    row[b2] = set ? row[b2] | last : row[b2] & static_cast<uint8_t>(~last);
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
                        BitRun(bits, p, n, set != 0);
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

void apOrbround::DrawOnGrid() {
    static constexpr int kMinParams[3] = {2, 1, 4};
    const int variant = std::clamp(Variant, 0, 2);
    if (ParamCount < kMinParams[variant])
        return;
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
    const double n =
        256 * std::floor(std::floor(kTwoPi / std::asin(1 / std::max(xs, ys)) + 256.5) / 256);
    const double step = kTwoPi / n;
    const int64_t steps = static_cast<int64_t>(n);
    if (xs != ys) {
        const double a = xs / 2, b = ys / 2;
        double L, r, rho;
        if (a <= b) {
            L = b - a;
            r = a;
            rho = 0;
        } else {
            L = a - b;
            r = b;
            rho = kPi / 2;
        }
        const double rr = r - 0.05;
        for (int64_t k = 0; k < steps; ++k) {
            const double t = static_cast<double>(k) * step;
            const double u = rr * std::cos(t);
            double v = rr * std::sin(t) + L;
            if (t > kPi)
                v -= 2 * L;
            const double d = std::sqrt(u * u + v * v);
            if (d > 0.01) {
                const double w = std::atan2(v, u) + rho;
                pad->Put(ToCell(std::floor(d * std::cos(w) + 0.5 + cx)),
                         ToCell(std::floor(d * std::sin(w) + 0.5 + cy)), 1);
            }
        }
        const int64_t sideSteps = static_cast<int64_t>(2 * L / 0.9) + 1;
        for (int64_t k = 0; k <= sideSteps; ++k) {
            const double v = -L + 0.9 * static_cast<double>(k);
            if (v > L)
                break;
            const double d = std::sqrt(v * v + rr * rr);
            if (d <= 0.01)
                continue;
            const double w = std::atan2(v, rr) + rho;
            for (double ww : {w, w + kPi})
                pad->Put(ToCell(std::floor(d * std::cos(ww) + 0.5 + cx)),
                         ToCell(std::floor(d * std::sin(ww) + 0.5 + cy)), 1);
        }
    } else {
        // The round pen covers the cells whose centres lie within half its
        // diameter of the pen's centre. The stamp's own cell spans [0, 1)
        // from the flash point, as every pixel of the layer spans [i, i + 1).
        const double r = xs / 2;
        const int64_t reach =
            static_cast<int64_t>(std::ceil(r + std::max(std::fabs(cx), std::fabs(cy)))) + 1;
        for (int64_t v = -reach; v <= reach; ++v) {
            const double dy = static_cast<double>(v) + 0.5 - cy;
            const double w2 = r * r - dy * dy;
            if (w2 < 0)
                continue;
            const double w = std::sqrt(w2);
            const int64_t u1 = static_cast<int64_t>(std::ceil(cx - 0.5 - w));
            const int64_t u2 = static_cast<int64_t>(std::floor(cx - 0.5 + w));
            for (int64_t u = u1; u <= u2; ++u)
                pad->Put(u, v, 1);
        }
        // A pen below a pixel still leaves the pixel under its centre.
        pad->Put(static_cast<int64_t>(std::floor(cx)), static_cast<int64_t>(std::floor(cy)), 1);
    }
    pad->FloodFill();
    if (h == 2) {
        if (hx < xs && hy < ys) {
            const int64_t ry = static_cast<int64_t>(std::trunc(std::max(hy, -1.0) / 2));
            const int64_t rx = static_cast<int64_t>(std::trunc(std::max(hx, -1.0) / 2));
            for (int64_t row = -ry; row <= ry; ++row)
                for (int64_t col = -rx; col <= rx; ++col)
                    pad->Put(col, row, 0);
        }
    } else if (h == 1) {
        if (1 < hx && hx < xs) {
            const double r = hx / 2 - 0.5;
            const double st = std::asin(1 / hx);
            for (double t = 0; t < kPi; t += st) {
                const int64_t u = ToCell(std::floor(r * std::cos(t) + 0.5));
                const int64_t e = ToCell(std::floor(r * std::sin(t) + 0.5));
                for (int64_t row = -e; row <= e; ++row)
                    pad->Put(u, row, 0);
            }
        }
    }
    pad->MakeFillingLists(this);
}

void apRectangle::DrawOnGrid() {
    if (ParamCount < 2)
        return;
    const double s = Scale;
    const double g = Growth;
    double w, h;
    if (IsTwin()) {
        w = std::ceil(Param(0) * s + 0.5 - g);
        h = std::ceil(Param(1) * s + 0.5 - g);
    } else {
        w = std::ceil(Param(0) * s - 0.5 + g);
        h = std::ceil(Param(1) * s - 0.5 + g);
    }
    if (!(w >= 1))
        w = 1;
    if (!(h >= 1))
        h = 1;
    ScratchPad* pad = NewPad(std::max(w, h));
    if (!pad)
        return;
    const int64_t W = static_cast<int64_t>(w);
    const int64_t H = static_cast<int64_t>(h);
    for (int64_t row = -(H / 2); row <= H - H / 2 - 1; ++row)
        for (int64_t col = -(W / 2); col <= W - W / 2 - 1; ++col)
            pad->Put(col, row, 1);
    pad->MakeFillingLists(this);
}

void apRegularPolygon::DrawOnGrid() {
    if (ParamCount < 2)
        return;
    const double s = Scale;
    const double g = Growth;
    if (Variant == 0) {
        const double kv = std::floor(Param(1) + 0.5);
        if (!(kv >= 3))
            return;
        // More corners than this draw the same circle; the count only costs time.
        const int64_t k = Count(kv, 10000);
        const double D =
            IsTwin() ? std::floor(Param(0) * s - 0.5 - g) : std::floor(Param(0) * s + 0.5 + g);
        const double rho = ParamCount >= 3 ? Param(2) * kPi / 180 : 0;
        ScratchPad* pad = NewPad(std::max(D, 1.0));
        if (!pad)
            return;
        if (D > 2) {
            const double sigma = kTwoPi / static_cast<double>(k);
            const double R = D / 2;
            const double step = std::asin(2 / D) / 4;
            const double tn = std::tan(kPi / 2 - sigma / 2);
            for (int64_t j = 0; j < k; ++j) {
                for (double a = 0; a <= sigma; a += step) {
                    const double q = std::cos(a) + std::sin(a) / tn;
                    if (q == 0)
                        continue;
                    const double r = R / q;
                    const double t = a + static_cast<double>(j) * sigma - rho;
                    pad->Put(ToCell(std::floor(r * std::cos(t))),
                             ToCell(std::floor(r * std::sin(t))), 1);
                }
            }
        }
        pad->FloodFill();
        pad->MakeFillingLists(this);
        return;
    }
    ApplyExposure(Param(0));
    const double gs = Clearing() ? -g : g;
    const double kv = std::floor(Param(1) + 0.5);
    const int64_t k = Count(kv, 10000);
    const double cx = Param(2) * s;
    const double cy = -Param(3) * s;
    const double D = std::floor(Param(4) * s + 0.5 + gs);
    const double rho = ParamCount > 2 ? Param(5) * kPi / 180 : 0;
    ScratchPad* pad = NewPad(std::ceil(D + 2 * std::max(std::fabs(cx), std::fabs(cy))));
    if (!pad)
        return;
    const double R = D >= 2 ? D : 2;
    const double step = std::asin(2 / R) / 2;
    if (k > 0) {
        const double sigma = kTwoPi / static_cast<double>(k);
        const double tn = std::tan(kPi / 2 - sigma / 2);
        for (int64_t j = 0; j < k; ++j) {
            for (double a = 0; a < sigma; a += step) {
                const double r = (R / 2) / (std::cos(a) + std::sin(a) / tn);
                const double t = a + static_cast<double>(j) * sigma - rho;
                pad->Put(ToCell(std::floor(r * std::cos(t) + 0.5 + cx)),
                         ToCell(std::floor(r * std::sin(t) + 0.5 + cy)), 1);
            }
        }
    }
    pad->FloodFill();
    pad->MakeFillingLists(this);
}

namespace {
// Angle of t from the nearest of the four rotated axes (radians).
double AxisDistance(double t, double rho) {
    double d = std::fabs(std::fmod(t, kPi / 2) - rho);
    if (d > kPi / 4)
        d = std::fabs(d - kPi / 2);
    return d;
}

void RingCell(ScratchPad* pad, double q, double t, double cx, double cy) {
    pad->Put(ToCell(std::ceil(q * std::cos(t) - 0.5 + cx)),
             ToCell(std::ceil(q * std::sin(t) - 0.5 + cy)), 1);
}

void Circle(ScratchPad* pad, int64_t q, double cx, double cy) {
    const double step = std::asin(1.0 / static_cast<double>(q)) / 2;
    for (double t = 0; t < kTwoPi; t += step)
        RingCell(pad, static_cast<double>(q), t, cx, cy);
}
} // namespace

void apThermalCross::DrawOnGrid() {
    const double s = Scale;
    const double g = Growth;
    const double cx = std::ceil(Param(0) * s - 0.5);
    const double cy = std::ceil(-0.5 - Param(1) * s);
    double ro, ri, gap;
    if (IsTwin()) {
        ro = std::ceil(Param(2) * s / 2 + 0.5 - g / 2);
        ri = std::ceil(Param(3) * s / 2 + 0.5 + g / 2);
        gap = std::ceil(Param(4) * s + 0.5 + g);
    } else {
        ro = std::ceil(Param(2) * s / 2 - 0.5 + g / 2);
        ri = std::ceil(Param(3) * s / 2 - 0.5 - g / 2);
        gap = std::ceil(Param(4) * s - 0.5 - g);
    }
    ScratchPad* pad = NewPad(2 * ro + 2 * std::max(std::fabs(cx), std::fabs(cy)));
    if (!pad)
        return;
    // The grid bounds the radii that can leave a mark.
    const int64_t rmax =
        std::clamp<int64_t>(Count(ro, meridal::kGridMaxSide), 2, meridal::kGridMaxSide);
    const int64_t rmin = std::max<int64_t>(Count(ri, meridal::kGridMaxSide), 1);
    const double G = gap > 0 ? gap : 1;
    const double step = std::asin(1.0 / static_cast<double>(rmax)) / 2;
    const double rho = std::fmod((360 - Param(5)) * kPi / 180, kPi / 2);
    for (int64_t r = rmax; r >= rmin; --r) {
        const double ratio = G / (2.0 * static_cast<double>(r));
        if (std::fabs(ratio) >= 0.9999)
            break;
        const double hgap = std::asin(ratio);
        for (double t = 0; t < kTwoPi; t += step) {
            if (AxisDistance(t, rho) > hgap)
                RingCell(pad, static_cast<double>(r), t, cx, cy);
        }
    }
    pad->MakeFillingLists(this);
}

void apMoire::DrawOnGrid() {
    const double s = Scale;
    const double g = Growth;
    const double cx = std::ceil(Param(0) * s - 0.5);
    const double cy = std::ceil(-0.5 - Param(1) * s);
    double ro, rt, gp, ct, cl;
    if (IsTwin()) {
        ro = std::ceil(Param(2) * s / 2 + 0.5 - g / 2);
        rt = std::ceil(Param(3) * s + 0.5 - g);
        gp = std::ceil(Param(4) * s + 0.5 + g);
        ct = std::ceil(Param(6) * s + 0.5 - g);
        cl = std::ceil(Param(7) * s + 0.5 - g);
    } else {
        ro = std::ceil(Param(2) * s / 2 - 0.5 + g / 2);
        rt = std::ceil(Param(3) * s - 0.5 + g);
        gp = std::ceil(Param(4) * s - 0.5 - g);
        ct = std::ceil(Param(6) * s - 0.5 + g);
        cl = std::ceil(Param(7) * s - 0.5 + g);
    }
    if (!(ro >= 2))
        ro = 2;
    if (!(rt >= 1))
        rt = 2;
    ScratchPad* pad =
        NewPad(2 * std::max(cl / 2 + 1, ro) + 2 * std::max(std::fabs(cx), std::fabs(cy)));
    if (!pad)
        return;
    const int64_t limit = meridal::kGridMaxSide;
    int64_t rings = std::max<int64_t>(1, Count(std::trunc(Param(5)), limit));
    const int64_t RT = Count(rt, limit);
    const int64_t GP = std::isfinite(gp) ? static_cast<int64_t>(std::clamp(gp, -1e6, 1e6)) : 0;
    const double rho = std::fmod((360 - Param(8)) * kPi / 180, kPi / 2);
    int64_t r = Count(ro, limit);
    while (r >= 1 && rings-- > 0) {
        const int64_t inner = std::max<int64_t>(1, r - RT);
        for (int64_t q = r; q >= inner; --q)
            Circle(pad, q, cx, cy);
        const int64_t next = inner - GP;
        // A gap that does not move inward would only redraw (or grow) rings.
        if (next >= r)
            break;
        r = next;
    }
    const double CT = ct > 0 ? std::min(ct, 1e9) : 1;
    const int64_t lim = static_cast<int64_t>(0.7071 * CT);
    if (cl >= 2) {
        const double step = std::asin(2 / std::min(cl, 1e12)) / 2;
        for (int64_t q = Count(std::trunc(cl / 2), limit); q >= 1; --q) {
            if (q <= lim) {
                Circle(pad, q, cx, cy);
                continue;
            }
            const double ratio = CT / (2.0 * static_cast<double>(q));
            if (std::fabs(ratio) >= 0.9999)
                break;
            const double h = std::asin(ratio);
            for (double t = 0; t < kTwoPi; t += step) {
                if (AxisDistance(t, rho) < h)
                    RingCell(pad, static_cast<double>(q), t, cx, cy);
            }
        }
    }
    pad->MakeFillingLists(this);
}

void apOutline::DrawOnGrid() {
    if (ParamCount < 6)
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
    ScratchPad* pad = NewPad(std::ceil(2 * m));
    if (!pad)
        return;
    std::vector<POLYFILL_POINT> pts;
    try {
        pts.reserve(xs.size());
        for (int32_t i = 0; i < v; ++i)
            pts.push_back({static_cast<int32_t>(ToCell(std::floor(xs[i] + 1)) + pad->Half),
                           static_cast<int32_t>(ToCell(std::floor(ys[i] + 1)) + pad->Half)});
    } catch (const std::bad_alloc&) {
        return;
    }
    if (pts.size() >= 3)
        bitmap_polyfill_ex(pad->Cells, static_cast<int32_t>(pad->Size),
                           static_cast<int32_t>(pad->Size), static_cast<int32_t>(pad->Size),
                           pts.data(), static_cast<int32_t>(pts.size()), false, 1);
    pad->MakeFillingLists(this);
}

void ap_base_Line::DrawOnGrid() {
    if (ParamCount < 6)
        return;
    ApplyExposure(Param(0));
    double cx[4], cy[4];
    if (!Corners(Clearing() ? -Growth : Growth, cx, cy))
        return;
    double m = 0;
    for (int i = 0; i < 4; ++i)
        m = std::max({m, std::fabs(cx[i]), std::fabs(cy[i])});
    ScratchPad* pad = NewPad(std::ceil(2 * m));
    if (!pad)
        return;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        pad->drawline(ToCell(cx[i]), ToCell(cy[i]), ToCell(cx[j]), ToCell(cy[j]), true);
    }
    pad->FloodFill();
    pad->MakeFillingLists(this);
}
