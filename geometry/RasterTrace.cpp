// Tracing of the layer picture into pixel contours: chains of 8-connected
// clear pixels along the copper's edge, one pixel outside the copper.

#include "geometry/RasterTrace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/GeometryAlloc.h"
#include "geometry/Polyline.h"

std::atomic<uint64_t> key2_unique{0x4000400040004000ull};

namespace {

constexpr int32_t kSmallPointBufferBytes = 524288;
constexpr int32_t kPointBufferGrowth = 32768;

// Bit of pixel (x, y) in a picture of bytesPerRow bytes a row.
inline bool Bit(const uint8_t* bits, int32_t bytesPerRow, int32_t x, int32_t y) {
    return (bits[static_cast<int64_t>(y) * bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
}
inline void SetBit(uint8_t* bits, int32_t bytesPerRow, int32_t x, int32_t y) {
    bits[static_cast<int64_t>(y) * bytesPerRow + (x >> 3)] |=
        static_cast<uint8_t>(0x80u >> (x & 7));
}
inline void ClearBit(uint8_t* bits, int32_t bytesPerRow, int32_t x, int32_t y) {
    bits[static_cast<int64_t>(y) * bytesPerRow + (x >> 3)] &=
        static_cast<uint8_t>(~(0x80u >> (x & 7)));
}

void ReversePoints(int32_t* points, int32_t count) {
    for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
        std::swap(points[2 * i], points[2 * j]);
        std::swap(points[2 * i + 1], points[2 * j + 1]);
    }
}

void BoxOf(POLYLINE_STRUCT& c) {
    c.MinX = c.MaxX = c.Points[0];
    c.MinY = c.MaxY = c.Points[1];
    for (int32_t i = 1; i < c.Count; ++i) {
        c.MinX = std::min(c.MinX, c.Points[2 * i]);
        c.MaxX = std::max(c.MaxX, c.Points[2 * i]);
        c.MinY = std::min(c.MinY, c.Points[2 * i + 1]);
        c.MaxY = std::max(c.MaxY, c.Points[2 * i + 1]);
    }
}

bool EndsWithinOnePixel(const int32_t* p, int32_t count) {
    return count > 1 && std::abs(p[2 * (count - 1)] - p[0]) <= 1 &&
           std::abs(p[2 * (count - 1) + 1] - p[1]) <= 1;
}

} // namespace

bool CNCVector::InitPointBuffer() {
    __farfree_Ex1(&PointBuffer);
    PointBufferSize = 0;
    PointBufferBytes = 0;
    PointCount = 0;
    const int64_t sum = static_cast<int64_t>(Width) + Height;
    const int64_t want = 4 * sum < 65536 ? kSmallPointBufferBytes : 32 * sum;
    if (want > 0x7FFFFF00) {
        TraceShortage = 1;
        return false;
    }
    PointBuffer = static_cast<int32_t*>(meridal::GeometryMalloc(static_cast<uint32_t>(want)));
    if (!PointBuffer) {
        TraceShortage = 1;
        return false;
    }
    PointBufferSize = static_cast<int32_t>(want);
    return true;
}

bool CNCVector::ClearPointBuffer() {
    PointCount = 0;
    PointBufferBytes = 0;
    if (!PointBuffer) {
        TraceShortage = 1;
        return false;
    }
    return true;
}

bool CNCVector::ReAllocPointBuffer() {
    const int64_t want = 2 * static_cast<int64_t>(PointBufferSize) + kPointBufferGrowth;
    if (want > 0x7FFFFF00) {
        TraceShortage = 1;
        return false;
    }
    auto* grown =
        static_cast<int32_t*>(meridal::GeometryRealloc(PointBuffer, static_cast<int32_t>(want)));
    if (!grown) {
        TraceShortage = 1;
        return false;
    }
    PointBuffer = grown;
    PointBufferSize = static_cast<int32_t>(want);
    return true;
}

bool CNCVector::AddPixel5() {
    const int64_t needed = (PointCount + (PointCount == 0 ? 2 : 1)) * 8;
    while (needed > PointBufferSize) {
        if (!ReAllocPointBuffer()) {
            TraceShortage = 1;
            return false;
        }
    }
    if (PointCount == 0) {
        PointBuffer[0] = TracePrevX;
        PointBuffer[1] = TracePrevY;
        PointBuffer[2] = TraceCurX;
        PointBuffer[3] = TraceCurY;
        PointCount = 2;
        PointBufferBytes = 16;
        SetBit(VisitedBits, BytesPerRow, TracePrevX, TracePrevY);
        SetBit(VisitedBits, BytesPerRow, TraceCurX, TraceCurY);
        TraceSecondX = TraceCurX;
        TraceSecondY = TraceCurY;
        return true;
    }
    SetBit(VisitedBits, BytesPerRow, TraceCurX, TraceCurY);
    PointBuffer[2 * PointCount] = TraceCurX;
    PointBuffer[2 * PointCount + 1] = TraceCurY;
    ++PointCount;
    PointBufferBytes += 8;
    return !(TraceCurX == TraceSecondX && TraceCurY == TraceSecondY);
}

namespace {

// The 3 x 3 neighbourhood of a pixel as bits by direction index: bit d is
// the pixel at (x + kTraceMoveDx[d], y + kTraceMoveDy[d]). Indexed by the
// three rows' three bits (above, the pixel's own row, below; in each the
// left pixel is the high bit).
constexpr std::array<uint8_t, 512> kNeighbourBits = [] {
    std::array<uint8_t, 512> table{};
    for (int window = 0; window < 512; ++window) {
        uint8_t bits = 0;
        for (int d = 0; d < 8; ++d) {
            const int row = meridal::kTraceMoveDy[d] + 1;    // 0: above
            const int column = meridal::kTraceMoveDx[d] + 1; // 0: left
            if ((window >> (3 * (2 - row) + (2 - column))) & 1)
                bits = static_cast<uint8_t>(bits | (1u << d));
        }
        table[static_cast<size_t>(window)] = bits;
    }
    return table;
}();

// Pixels x - 1 .. x + 1 of row y as three bits, the left one high; x - 1 and
// x + 1 inside the row.
inline unsigned ThreeBits(const uint8_t* bits, int32_t bytesPerRow, int32_t x, int32_t y) {
    const uint8_t* row = bits + static_cast<int64_t>(y) * bytesPerRow;
    const int32_t left = x - 1, at = left >> 3;
    // The byte after is read only when the three pixels reach into it; at
    // the end of the last row it may lie beyond the picture.
    const unsigned next = ((x + 1) >> 3) != at ? row[at + 1] : 0u;
    const unsigned word = (static_cast<unsigned>(row[at]) << 8) | next;
    return (word >> (13 - (left & 7))) & 7u;
}

inline uint8_t Neighbours(const uint8_t* bits, int32_t bytesPerRow, int32_t x, int32_t y) {
    const unsigned window = (ThreeBits(bits, bytesPerRow, x, y - 1) << 6) |
                            (ThreeBits(bits, bytesPerRow, x, y) << 3) |
                            ThreeBits(bits, bytesPerRow, x, y + 1);
    return kNeighbourBits[window];
}

// One step of the tracer; step is -1 for the clockwise trace, +1 otherwise.
// Pixels outside the picture count as clear and visited: never taken.
template <int Step> bool TraceStep(CNCVector& v, const int8_t* startTable) {
    if (v.TraceCurX <= 0 || v.TraceCurY <= 0)
        return false;
    const int32_t dx = std::clamp(v.TraceCurX - v.TracePrevX, -1, 1);
    const int32_t dy = std::clamp(v.TraceCurY - v.TracePrevY, -1, 1);
    int k = startTable[(dy + 1) * 3 + (dx + 1)];
    // Away from the picture's edges the eight neighbours are read at once:
    // the step is the tracer's inner loop, and testing them one by one
    // read each pixel twice.
    if (v.TraceCurX < v.Width - 1 && v.TraceCurY < v.Height - 1) {
        const uint8_t copper = Neighbours(v.BitMapBits, v.BytesPerRow, v.TraceCurX, v.TraceCurY);
        const uint8_t taken =
            copper | Neighbours(v.VisitedBits, v.BytesPerRow, v.TraceCurX, v.TraceCurY);
        for (int tries = 0; tries < 8; ++tries) {
            const int following = (k + Step + 8) & 7;
            if (!((taken >> k) & 1) && ((copper >> following) & 1)) {
                v.TracePrevX = v.TraceCurX;
                v.TracePrevY = v.TraceCurY;
                v.TraceCurX += meridal::kTraceMoveDx[k];
                v.TraceCurY += meridal::kTraceMoveDy[k];
                return v.AddPixel5();
            }
            k = following;
        }
        return false;
    }
    auto inside = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < v.Width && y < v.Height;
    };
    for (int tries = 0; tries < 8; ++tries) {
        const int following = (k + Step + 8) & 7;
        const int32_t cx = v.TraceCurX + meridal::kTraceMoveDx[k];
        const int32_t cy = v.TraceCurY + meridal::kTraceMoveDy[k];
        const int32_t nx = v.TraceCurX + meridal::kTraceMoveDx[following];
        const int32_t ny = v.TraceCurY + meridal::kTraceMoveDy[following];
        const bool candidateFree = inside(cx, cy) && !Bit(v.BitMapBits, v.BytesPerRow, cx, cy) &&
                                   !Bit(v.VisitedBits, v.BytesPerRow, cx, cy);
        const bool neighbourSet = inside(nx, ny) && Bit(v.BitMapBits, v.BytesPerRow, nx, ny);
        if (candidateFree && neighbourSet) {
            v.TracePrevX = v.TraceCurX;
            v.TracePrevY = v.TraceCurY;
            v.TraceCurX = cx;
            v.TraceCurY = cy;
            return v.AddPixel5();
        }
        k = following;
    }
    return false;
}

} // namespace

bool CNCVector::Trace5_CW() {
    return TraceStep<-1>(*this, meridal::offset_trace_move_dir_CW);
}
bool CNCVector::Trace5_CCW() {
    return TraceStep<1>(*this, meridal::offset_trace_move_dir_CCW);
}

bool CNCVector::MixContours(Tarray* list, POLYLINE_STRUCT* a, POLYLINE_STRUCT* b, uint64_t key) {
    const int32_t na = a->Count, nb = b->Count;
    if (na < 1 || nb < 1)
        return true;
    auto first = [](const POLYLINE_STRUCT* c, int i) { return c->Points[i]; };
    auto last = [](const POLYLINE_STRUCT* c, int i) { return c->Points[2 * (c->Count - 1) + i]; };
    auto same = [&](bool lastOfX, const POLYLINE_STRUCT* x, bool lastOfY,
                    const POLYLINE_STRUCT* y) {
        const int32_t x0 = lastOfX ? last(x, 0) : first(x, 0);
        const int32_t x1 = lastOfX ? last(x, 1) : first(x, 1);
        const int32_t y0 = lastOfY ? last(y, 0) : first(y, 0);
        const int32_t y1 = lastOfY ? last(y, 1) : first(y, 1);
        return x0 == y0 && x1 == y1;
    };
    const int64_t total = static_cast<int64_t>(na) + nb - 1;
    if (total * 8 + 16 > 0x7FFFFF00)
        return true;
    const POLYLINE_STRUCT* head = nullptr; // the chain that comes first
    const POLYLINE_STRUCT* tail = nullptr;
    bool reverseHead = false, reverseTail = false;
    const bool sameOrientation = a->Orientation == b->Orientation;
    if (sameOrientation) {
        if (same(true, b, false, a)) {
            head = b, tail = a;
        } else if (same(true, a, false, b)) {
            head = a, tail = b;
        } else {
            return true;
        }
        reverseHead = head->Orientation == 0;
    } else {
        const POLYLINE_STRUCT* o = a->Orientation == 0 ? a : b;
        const POLYLINE_STRUCT* p = a->Orientation == 0 ? b : a;
        if (same(false, o, false, p)) {
            head = o, tail = p, reverseHead = true;
        } else if (same(true, o, true, p)) {
            head = p, tail = o, reverseTail = true;
        } else {
            return true;
        }
    }
    auto* joined =
        static_cast<int32_t*>(meridal::GeometryMalloc(static_cast<uint32_t>(total * 8 + 16)));
    if (!joined) {
        // Left apart; the new chain is stored on its own.
        TraceShortage = 1;
        return true;
    }
    // head (turned when asked), then tail (turned when asked) without the
    // shared point.
    const int32_t nh = head->Count, nt = tail->Count;
    std::memcpy(joined, head->Points, static_cast<size_t>(nh) * 8);
    if (reverseHead && !sameOrientation)
        ReversePoints(joined, nh);
    int32_t* rest = joined + 2 * nh;
    if (reverseTail) {
        for (int32_t i = nt - 2, at = 0; i >= 0; --i, ++at) {
            rest[2 * at] = tail->Points[2 * i];
            rest[2 * at + 1] = tail->Points[2 * i + 1];
        }
    } else {
        std::memcpy(rest, tail->Points + 2, static_cast<size_t>(nt - 1) * 8);
    }
    POLYLINE_STRUCT m;
    std::memset(&m, 0, sizeof m);
    m.Points = joined;
    m.Count = static_cast<int32_t>(total);
    if (sameOrientation && reverseHead)
        ReversePoints(joined, m.Count);
    m.PointBytes = a->PointBytes;
    m.MinX = std::min(a->MinX, b->MinX);
    m.MinY = std::min(a->MinY, b->MinY);
    m.MaxX = std::max(a->MaxX, b->MaxX);
    m.MaxY = std::max(a->MaxY, b->MaxY);
    m.Orientation = 1;
    const int32_t lx = joined[2 * (m.Count - 1)], ly = joined[2 * (m.Count - 1) + 1];
    m.Closed = sameOrientation ? (lx == joined[0] && ly == joined[1])
                               : EndsWithinOnePixel(joined, m.Count);
    __farfree_Ex2(a->Points);
    __farfree_Ex2(b->Points);
    b->Points = nullptr;
    auto* stored = static_cast<POLYLINE_STRUCT*>(list->GetDataPtr(key));
    if (stored)
        *stored = m;
    return false;
}

bool CNCVector::AddContour(Tarray* list) {
    if (PointCount <= 0 || !list)
        return false;
    const int64_t n = PointCount;
    POLYLINE_STRUCT c;
    std::memset(&c, 0, sizeof c);
    c.Points = static_cast<int32_t*>(meridal::GeometryMalloc(static_cast<uint32_t>(n * 8 + 16)));
    if (!c.Points) {
        // The chain would be lost silently; the pass must fail instead.
        TraceShortage = 1;
        return false;
    }
    std::memcpy(c.Points, PointBuffer, static_cast<size_t>(n) * 8);
    c.Count = static_cast<int32_t>(n);
    c.PointBytes = PointBufferBytes;
    c.Orientation = TraceDirection;
    BoxOf(c);
    c.Closed = EndsWithinOnePixel(c.Points, c.Count) ? 1 : 0;
    list->Lock();
    if (!c.Closed && LastContourKey != 0) {
        auto* previous = static_cast<POLYLINE_STRUCT*>(list->GetDataPtr(LastContourKey));
        if (previous && !previous->Closed && !MixContours(list, previous, &c, LastContourKey)) {
            list->UnLock();
            return true;
        }
    }
    uint64_t key = meridal::PackPointKey(c.Points[0], c.Points[1]);
    if (list->Find2(key) >= 0)
        key = key2_unique.fetch_add(1);
    LastContourKey = key;
    if (c.Orientation == 0) {
        ReversePoints(c.Points, c.Count);
        c.Orientation = 1;
    }
    const int r = list->Insert(key, &c);
    list->UnLock();
    if (r == 0) {
        __farfree_Ex2(c.Points);
        TraceShortage = 1;
        return false;
    }
    return true;
}

bool CNCVector::ProcessContours(int32_t) {
    ClearArrayPolyAllIPD();
    return TraceContours();
}

bool CNCVector::TraceContours() {
    if (!BitMapBits || Width <= 0 || Height <= 0 || BitmapSize <= 0)
        return false;
    // The trace's own shortage is counted apart and reaches OutOfMemory only
    // when memory ran short: the layer's polygon job, which may run beside
    // the trace, reads and sets that flag too.
    TraceShortage = 0;
    // The visited pixels are the trace's alone: a picture the size of the
    // layer's, held only while it runs (every layer of a board keeps its own
    // picture to the end). Zeroed fresh, only the pages the trace marks are
    // ever touched.
    const bool fresh = !VisitedBits;
    if (fresh)
        VisitedBits = static_cast<uint8_t*>(__farcalloc(static_cast<uint32_t>(BitmapSize)));
    if (!VisitedBits || (!PointBuffer && !InitPointBuffer()) || !ClearPointBuffer()) {
        __farfree_Ex1(&VisitedBits);
        OutOfMemory = 1;
        return false;
    }
    if (!ArrayPolyAll)
        ArrayPolyAll = new Tarray(sizeof(POLYLINE_STRUCT), 1, 1000);
    ClearArrayPolyAll();
    if (!fresh)
        std::memset(VisitedBits, 0, static_cast<size_t>(BitmapSize));
    // A chain cut short by memory is a wrong tool path: the pass must fail.
    const bool ok = TraceAll();
    __farfree_Ex1(&VisitedBits);
    ContoursReleased = 0;
    const bool shortage = TraceShortage != 0;
    if (shortage)
        OutOfMemory = 1;
    return ok && !shortage;
}

void CNCVector::ReleaseContours() {
    if (!ArrayPolyAll || ArrayPolyAll->count == 0)
        return;
    // A fresh list: a cleared one keeps its item store at the trace's size.
    ClearArrayPolyAll_Ex(ArrayPolyAll, true);
    ArrayPolyAll = new Tarray(sizeof(POLYLINE_STRUCT), 1, 1000);
    ContoursReleased = 1;
}

bool CNCVector::TraceAll() {
    // Specks: a copper pixel without copper to its four sides, eight pixels
    // a step. Clearing one changes no other pixel's test: its four
    // neighbours are clear, so none of them is tested.
    const int32_t lastByte = (Width - 1) >> 3;
    for (int32_t y = 2; y <= Height - 3; ++y) {
        uint8_t* row = BitMapBits + static_cast<int64_t>(y) * BytesPerRow;
        const uint8_t* above = row - BytesPerRow;
        const uint8_t* below = row + BytesPerRow;
        for (int32_t b = 0; b <= lastByte; ++b) {
            const unsigned here = row[b];
            if (here == 0 || here == 0xFF)
                continue;
            const unsigned left = (here >> 1) | (b > 0 ? (row[b - 1] & 1u) << 7 : 0u);
            const unsigned right = (here << 1) | (b < lastByte ? row[b + 1] >> 7 : 0u);
            unsigned tested = 0xFF; // the pixels 2 .. Width - 3 of the byte
            const int32_t first = 8 * b, last = first + 7;
            if (first < 2)
                tested &= 0xFFu >> (2 - first);
            if (last > Width - 3)
                tested &= last - (Width - 3) >= 8 ? 0u : (0xFFu << (last - (Width - 3))) & 0xFFu;
            const unsigned specks = here & ~(left | right | above[b] | below[b]) & tested;
            row[b] = static_cast<uint8_t>(here & ~specks);
        }
    }

    LastContourKey = 0;
    // The bytes of the row and the rows above and below it or-ed together:
    // a byte of the row whose pixels have no copper about them is quiet.
    std::vector<uint8_t> near(static_cast<size_t>(lastByte) + 1);
    auto quietByte = [&](int32_t x) {
        for (int32_t c = std::max(0, (x - 1) >> 3); c <= std::min(lastByte, (x + 1) >> 3); ++c)
            if (near[static_cast<size_t>(c)])
                return false;
        return true;
    };
    auto untrace = [&] {
        for (int64_t i = 0; i < PointCount; ++i)
            ClearBit(VisitedBits, BytesPerRow, PointBuffer[2 * i], PointBuffer[2 * i + 1]);
    };
    for (int32_t y = 1; y <= Height - 2; ++y) {
        const uint8_t* row = BitMapBits + static_cast<int64_t>(y) * BytesPerRow;
        const uint8_t* visitedRow = VisitedBits + static_cast<int64_t>(y) * BytesPerRow;
        for (int32_t c = 0; c <= lastByte; ++c)
            near[static_cast<size_t>(c)] = row[c - BytesPerRow] | row[c] | row[c + BytesPerRow];
        for (int32_t x = 1; x <= Width - 2; ++x) {
            // A byte with no copper in it or in the byte before, in any of
            // the three rows, has no traced pixel either: its first pixel is
            // found quiet and the byte passed.
            if ((x & 7) == 0) {
                int32_t b = x >> 3;
                while (b <= lastByte &&
                       (near[static_cast<size_t>(b - 1)] | near[static_cast<size_t>(b)]) == 0)
                    ++b;
                x = 8 * b;
                if (x > Width - 2)
                    break;
            }
            // Copper and traced pixels start nothing: the rest of the byte is
            // passed up to its first pixel that is neither (read afresh at
            // every pixel, since each trace marks pixels as it goes).
            const unsigned free = ~static_cast<unsigned>(row[x >> 3] | visitedRow[x >> 3]) &
                                  (0xFFu >> (x & 7)) & 0xFFu;
            if (free == 0) {
                x |= 7;
                continue;
            }
            x = (x & ~7) + std::countl_zero(static_cast<uint8_t>(free));
            if (x > Width - 2)
                break;
            if (quietByte(x)) {
                x |= 7;
                continue;
            }
            // Without copper beside it neither trace takes a step.
            if (Neighbours(BitMapBits, BytesPerRow, x, y) == 0)
                continue;
            for (int direction = 1; direction >= 0; --direction) {
                TraceCurX = TracePrevX = x;
                TraceCurY = TracePrevY = y;
                ClearPointBuffer();
                TraceDirection = static_cast<uint8_t>(direction);
                if (direction == 1) {
                    while (Trace5_CW()) {
                    }
                } else {
                    while (Trace5_CCW()) {
                    }
                }
                if (PointCount >= 2) {
                    if (!AddContour(ArrayPolyAll))
                        return false;
                } else {
                    untrace();
                }
            }
            ClearPointBuffer();
        }
    }
    return true;
}
