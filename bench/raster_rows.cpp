// Speed of the raster helpers.
// Targets: every row routine at least as fast as a plain byte loop over the
// same rows; the clipped polygon fill of a 10,000-vertex polygon on a
// 10,000 x 10,000 1-bit image at most 1.1x the same fill without clipping.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "foundation/BlockMemory.h"
#include "foundation/PolyFill.h"

namespace {

using namespace Asm_x64;

constexpr int kStride = 512; // bytes: a 4096-pixel-wide picture
constexpr int kRows = 4096;
// Each stamp is 16 rows high, and one iteration of a row benchmark applies 256 of them, so its
// time covers 4,096 short rows.
constexpr int kFootRows = 16;
constexpr int kStamps = 256;

// The generator starts from a fixed seed, so a routine and its byte loop with the same rowBytes
// get identical footprints and stamp offsets. Changing the seed or the order of draws for one of
// them would break the comparison.
struct Picture {
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(kStride) * kRows, 0);
    std::vector<uint8_t> foot;
    std::vector<size_t> at; // byte offsets of the stamps
    explicit Picture(int rowBytes) : foot(size_t(rowBytes) * kFootRows) {
        uint32_t s = 1;
        for (auto& b : foot)
            b = uint8_t((s = s * 1664525u + 1013904223u) >> 24);
        for (int i = 0; i < kStamps; ++i) {
            s = s * 1664525u + 1013904223u;
            // The modulo keeps a whole stamp inside the picture, so the loops need no bounds
            // checks. With rowBytes 68, y is at most 4079 and x at most 443, which puts the last
            // byte touched at column 510 of row 4094. Offsets are not rounded to a word boundary.
            const size_t y = (s >> 8) % (kRows - kFootRows);
            const size_t x = (s >> 4) % (kStride - rowBytes);
            at.push_back(y * kStride + x);
        }
    }
};

using OrFn = void (*)(void*, const void*, uint64_t, uint64_t);
using CheckFn = uint64_t (*)(void*, const void*, uint64_t, uint64_t);

struct Member {
    OrFn orFn;
    CheckFn checkFn;
    int rowBytes;
    // Selects the meaning of the third argument: packed width and stride when true, the plain
    // stride in bytes when false.
    bool generic;
    // Row width in the routine's own unit, read only for generic members: 17 DWORDs make 68 bytes,
    // 9 WORDs make 18.
    int words;
};

// The index must be 0 to 11, as the DenseRange registrations pass it. A new entry needs those
// ranges and kMemberNames extended in the same order.
Member MemberFor(int64_t index) {
    static const Member members[] = {
        {OR_memory_blocks_DWORDx1_x64, check_memory_blocks_DWORDx1_x64, 4, false, 1},
        {OR_memory_blocks_DWORDx2_x64, check_memory_blocks_DWORDx2_x64, 8, false, 2},
        {OR_memory_blocks_DWORDx3_x64, check_memory_blocks_DWORDx3_x64, 12, false, 3},
        {OR_memory_blocks_DWORDx4_x64, check_memory_blocks_DWORDx4_x64, 16, false, 4},
        {OR_memory_blocks_DWORDx5_x64, check_memory_blocks_DWORDx5_x64, 20, false, 5},
        {OR_memory_blocks_DWORDx6_x64, check_memory_blocks_DWORDx6_x64, 24, false, 6},
        {OR_memory_blocks_DWORDx7_x64, check_memory_blocks_DWORDx7_x64, 28, false, 7},
        {OR_memory_blocks_DWORDx8_x64, check_memory_blocks_DWORDx8_x64, 32, false, 8},
        {OR_memory_blocks_DWORD_x64, check_memory_blocks_DWORD_x64, 36, true, 9},
        {OR_memory_blocks_DWORD_x64, check_memory_blocks_DWORD_x64, 68, true, 17},
        {OR_memory_blocks_WORDx1_x64, check_memory_blocks_WORDx1_x64, 2, false, 1},
        {OR_memory_blocks_WORD_x64, check_memory_blocks_WORD_x64, 18, true, 9},
    };
    return members[index];
}

const char* kMemberNames = "0..7: DWORDx1..x8, 8: DWORD w9, 9: DWORD w17, 10: WORDx1, 11: WORD w9";

void BM_RowOr(benchmark::State& state) {
    const Member m = MemberFor(state.range(0));
    Picture p(m.rowBytes);
    const uint64_t third = m.generic ? PackWidthStride(uint32_t(m.words), kStride) : kStride;
    for (auto _ : state) {
        for (size_t off : p.at)
            m.orFn(p.bits.data() + off, p.foot.data(), third, kFootRows);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kMemberNames);
}
BENCHMARK(BM_RowOr)->DenseRange(0, 11)->MinTime(0.05);

void BM_RowOrByteLoop(benchmark::State& state) {
    const Member m = MemberFor(state.range(0));
    Picture p(m.rowBytes);
    int rowBytes = m.rowBytes;
    benchmark::DoNotOptimize(rowBytes); // as unknown to the loop as to the generic member
    for (auto _ : state) {
        for (size_t off : p.at) {
            uint8_t* d = p.bits.data() + off;
            const uint8_t* s = p.foot.data();
            // OR is idempotent, so after the first iteration the bits stop changing while the work
            // per iteration stays the same.
            for (int r = 0; r < kFootRows; ++r, d += kStride, s += rowBytes)
                for (int i = 0; i < rowBytes; ++i)
                    d[i] |= s[i];
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RowOrByteLoop)->DenseRange(0, 11)->MinTime(0.05);

void BM_RowCheck(benchmark::State& state) {
    // The picture stays all zero here, so in the byte loop below no stamp collides and all 16 rows
    // are read: the full-length case, not the early exit.
    const Member m = MemberFor(state.range(0));
    Picture p(m.rowBytes);
    const uint64_t third = m.generic ? PackWidthStride(uint32_t(m.words), kStride) : kStride;
    for (auto _ : state) {
        uint64_t passed = 0;
        for (size_t off : p.at)
            passed += m.checkFn(p.bits.data() + off, p.foot.data(), third, kFootRows);
        benchmark::DoNotOptimize(passed);
    }
}
BENCHMARK(BM_RowCheck)->DenseRange(0, 11)->MinTime(0.05);

void BM_RowCheckByteLoop(benchmark::State& state) {
    const Member m = MemberFor(state.range(0));
    Picture p(m.rowBytes);
    int rowBytes = m.rowBytes;
    benchmark::DoNotOptimize(rowBytes);
    for (auto _ : state) {
        uint64_t passed = 0;
        for (size_t off : p.at) {
            const uint8_t* d = p.bits.data() + off;
            const uint8_t* s = p.foot.data();
            uint64_t ok = 1;
            // The break leaves only the inner loop; testing ok here ends the remaining rows.
            for (int r = 0; r < kFootRows && ok; ++r, d += kStride, s += rowBytes)
                for (int i = 0; i < rowBytes; ++i)
                    if (d[i] & s[i]) {
                        ok = 0;
                        break;
                    }
            passed += ok;
        }
        benchmark::DoNotOptimize(passed);
    }
}
BENCHMARK(BM_RowCheckByteLoop)->DenseRange(0, 11)->MinTime(0.05);

// ---- polygon fill ----------------------------------------------------------

constexpr int kSide = 10000;
// Exact only because kSide is a multiple of 8: 10,000 pixels take 1,250 bytes.
constexpr int kBytesPerRow = kSide / 8;

std::vector<POLYFILL_POINT> WavyPolygon() {
    std::vector<POLYFILL_POINT> pts;
    const int n = 10000;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        // The radius runs from 3300 to 4700 around (5000, 5000), so coordinates stay within 300 to
        // 9700. FillUnclipped relies on this, as it checks no bounds.
        const double r = 4000 + 700 * std::sin(37 * t);
        pts.push_back({int32_t(5000 + r * std::cos(t)), int32_t(5000 + r * std::sin(t))});
    }
    return pts;
}

// The same scan-line walk with no clipping: every row from the top of the
// polygon, spans written as they fall.
void FillUnclipped(uint8_t* image, int32_t bytesPerRow, const POLYFILL_POINT* points, int count) {
    // An edge runs downward from y1 to y2; x is its crossing on the current row and m the change
    // of x per row.
    struct Edge {
        int32_t x1, y1, x2, y2;
        double x, m;
    };
    std::vector<Edge> edges;
    edges.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // The modulo joins the last point back to the first, closing the polygon.
        POLYFILL_POINT a = points[i], b = points[(i + 1) % count];
        // A horizontal edge crosses no scan line and would divide by zero in the slope below.
        if (a.y == b.y)
            continue;
        if (a.y > b.y)
            std::swap(a, b);
        edges.push_back({a.x, a.y, b.x, b.y, double(a.x), (double(b.x) - a.x) / (b.y - a.y)});
    }
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return a.y1 != b.y1 ? a.y1 < b.y1 : a.x < b.x; });
    // Holds pointers into edges, which must not grow from here on. One slot per edge is enough
    // even if all were active at once.
    std::vector<Edge*> active(edges.size());
    size_t next = 0, nActive = 0;
    int32_t y = edges.empty() ? 0 : edges[0].y1;
    while (nActive > 0 || next < edges.size()) {
        // Edges are sorted by y1 and y rises by exactly one per pass, so the equality test cannot
        // step over a start row.
        for (; next < edges.size() && edges[next].y1 == y; ++next)
            active[nActive++] = &edges[next];
        // Insertion sort suits this list: it keeps its order from the previous row, so only new or
        // crossing edges move.
        for (size_t i = 1; i < nActive; ++i) {
            Edge* e = active[i];
            size_t j = i;
            for (; j > 0 && active[j - 1]->x > e->x; --j)
                active[j] = active[j - 1];
            active[j] = e;
        }
        uint8_t* row = image + int64_t{y} * bytesPerRow;
        // Crossings are taken in pairs, which gives the even-odd rule: the inside lies between the
        // first and second, the third and fourth, and so on.
        for (size_t i = 0; i + 1 < nActive; i += 2) {
            const auto xa = int32_t(active[i]->x), xb = int32_t(active[i + 1]->x);
            if (xa >= xb)
                continue;
            // A span covers xa up to but not including xb, with the highest bit as the leftmost
            // pixel. For xa 3 and xb 13, first is 0, last is 1, head is 0x1F and tail is 0xF8,
            // setting pixels 3 to 12.
            const int32_t first = xa >> 3, last = (xb - 1) >> 3;
            const auto head = uint8_t(0xFFu >> (xa & 7));
            const auto tail = uint8_t(0xFFu << (7 - ((xb - 1) & 7)));
            if (first == last) {
                // Both masks apply within one byte: xa 2 and xb 5 give 0x3F & 0xF8 = 0x38, pixels
                // 2 to 4.
                row[first] |= head & tail;
            } else {
                row[first] |= head;
                std::memset(row + first + 1, 0xFF, size_t(last - first - 1));
                row[last] |= tail;
            }
        }
        ++y;
        size_t kept = 0;
        for (size_t i = 0; i < nActive; ++i) {
            Edge* e = active[i];
            // An edge is dropped on reaching y2, before that row is drawn: one from 10 to 12
            // counts on rows 10 and 11. A vertex where one edge ends and the next begins is thus
            // counted once, keeping the pairs intact.
            if (e->y2 == y)
                continue;
            e->x += e->m;
            // Compacts in place without reordering; kept never passes i, so no unread entry is
            // overwritten.
            active[kept++] = e;
        }
        nActive = kept;
    }
}

void BM_PolyFillClipped(benchmark::State& state) {
    const auto pts = WavyPolygon();
    // Allocated and zeroed outside the timed loop and not cleared between iterations, as in the
    // unclipped benchmark, so neither time includes clearing 12.5 MB.
    std::vector<uint8_t> image(size_t(kBytesPerRow) * kSide);
    for (auto _ : state) {
        bitmap_polyfill(image.data(), kBytesPerRow, kSide, kSide, pts.data(), int32_t(pts.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PolyFillClipped)->Unit(benchmark::kMillisecond);

void BM_PolyFillUnclipped(benchmark::State& state) {
    const auto pts = WavyPolygon();
    std::vector<uint8_t> image(size_t(kBytesPerRow) * kSide);
    for (auto _ : state) {
        FillUnclipped(image.data(), kBytesPerRow, pts.data(), int(pts.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PolyFillUnclipped)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
