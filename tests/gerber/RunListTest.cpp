// Aperture grids and run lists: delta-list stamping along any path gives the
// same picture as a full stamp at every pixel, for every aperture class; the
// row span and the grid; and the shape each class draws.

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Utils.h"
#include "gerber/Aperture.h"
#include "gerber/ApertureCircle.h"
#include "tests/gerber/GerberTestUtil.h"

namespace {

// The width is a multiple of 8, so a row is 32 bytes with no padding bits and a full bitmap counts
// exactly 256 * 200 = 51200 set pixels.
constexpr int32_t kW = 256, kH = 200, kRowBytes = kW / 8;

// A bitmap of one bit per pixel, with the leftmost pixel in the high bit of its byte.
struct Target {
    std::vector<uint8_t> bits = std::vector<uint8_t>(static_cast<size_t>(kRowBytes) * kH, 0);
    // Pixel (10, 3) is in byte 3 * 32 + 1 = 97 under the mask 0x80 >> 2 = 0x20. The coordinates
    // are not checked, so they must lie inside the bitmap.
    bool Get(int32_t x, int32_t y) const {
        return (bits[static_cast<size_t>(y) * kRowBytes + (x >> 3)] & (0x80 >> (x & 7))) != 0;
    }
    int Count() const {
        int n = 0;
        for (uint8_t b : bits)
            n += __builtin_popcount(b);
        return n;
    }
};

using ApPtr = std::unique_ptr<Aperture>;

// Builds an aperture straight from its parameter list, without parsing a file. The caller owns the
// result; tests that pass an owner must allow for the owner taking it over.
template <typename T> ApPtr Make(std::vector<double> params, Gerber* owner = nullptr) {
    ApPtr a(new T(owner));
    a->Scale = 1; // parameters in dots
    a->SetParams(params.data(), static_cast<int32_t>(params.size()));
    return a;
}

// Points the aperture at the bitmap and builds its grid and lists. The aperture keeps a raw
// pointer into t.bits, so the target must outlive the drawing and its vector must not be
// reallocated; filling it in place is fine.
void Prepare(Aperture& a, Target& t) {
    a.TargetBits = t.bits.data();
    a.TargetRowBytes = kRowBytes;
    a.TargetRows = kH;
    a.initalize(false);
    a.Initialized = 1;
}

// The shape stamped span by span, clipped: what any stamp must equal.
void FullStamp(const Aperture& a, Target& t, int32_t x, int32_t y, bool set) {
    // Spans are relative to the flash point and include both ends.
    for (const BandFill* s = a.Bands; s; s = s->Next) {
        const int32_t row = y + s->Y;
        if (row < 0 || row >= kH)
            continue;
        // Clipping cuts the span at the bitmap's sides: with x = -5, a span from -12 to 11 paints
        // columns 0 to 6.
        for (int32_t c = std::max(0, x + s->X1); c <= std::min(kW - 1, x + s->X2); ++c) {
            uint8_t& b = t.bits[static_cast<size_t>(row) * kRowBytes + (c >> 3)];
            b = set ? b | (0x80 >> (c & 7)) : b & ~(0x80 >> (c & 7));
        }
    }
}

// Holds a factory rather than an aperture, because an aperture remembers its last stamp and so
// each run needs a fresh one. The name becomes part of the test's name.
struct Shape {
    const char* name;
    std::function<ApPtr()> make;
};

// GoogleTest finds this by argument type and prints the name; without it a failing parameter would
// be shown as raw bytes.
void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.name;
}

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"circle", [] { return Make<apCircle>({25}); }},
        {"circle_hole",
         [] {
             return Make<apCircle>({25, 9});
         }},
        {"circle_square_hole",
         [] {
             // Three parameters make the hole rectangular, 8 by 5 dots; two, as in the case above,
             // make it round.
             return Make<apCircle>({25, 8, 5});
         }},
        {"obround",
         [] {
             return Make<apOrbround>({30, 14});
         }},
        {"obround_tall",
         [] {
             return Make<apOrbround>({9, 26});
         }},
        {"rectangle",
         [] {
             return Make<apRectangle>({17, 9});
         }},
        {"polygon",
         [] {
             // Diameter 21, six vertices, turned by 10 degrees.
             return Make<apRegularPolygon>({21, 6, 10});
         }},
        {"macro_circle",
         [] {
             // Exposure, diameter, then the centre. The shape lies off the flash point, so its
             // spans are not symmetric about zero; the file's y of -3 is 3 rows down in the grid.
             return Make<apSpecialCircle>({1, 13, 2, -3});
         }},
        {"macro_polygon",
         [] {
             return Make<apSpecialPolygon>({1, 5, 0, 0, 22, 0});
         }},
        {"thermal",
         [] {
             // Centre, outer diameter 30, inner diameter 18, gap 4, turned by 15 degrees.
             return Make<apThermalCross>({0, 0, 30, 18, 4, 15});
         }},
        {"moire",
         [] {
             // Centre, outer diameter 40, ring thickness 3, space 3, three rings, then a crosshair
             // 1 thick and 44 long, with no rotation. Its rows break into several spans, which
             // tests inner edges as well as outer ones.
             return Make<apMoire>({0, 0, 40, 3, 3, 3, 1, 44, 0});
         }},
        {"outline",
         [] {
             // Exposure and a count of 4, then five points, the last repeating the first, and a
             // rotation of 20 degrees.
             return Make<apOutline>({1, 4, -10, -6, 12, -8, 9, 10, -8, 7, -10, -6, 20});
         }},
        {"line_vector",
         [] {
             return Make<apLineVector>({1, 5, -12, -3, 14, 8, 0});
         }},
        {"line_centre",
         [] {
             return Make<apLineCenter>({1, 20, 6, 0, 0, 30});
         }},
        {"line_lower_left",
         [] {
             return Make<apLineLowwerLeft>({1, 15, 7, -5, -3, 0});
         }},
    };
    return shapes;
}

// Gives the centres to stamp in turn. Steps of one pixel exercise the eight delta lists, repeated
// centres the case with nothing to do, and longer jumps the full stamp.
std::vector<std::pair<int32_t, int32_t>> Paths(uint32_t seed) {
    std::vector<std::pair<int32_t, int32_t>> p;
    // Strokes in the eight directions from the middle, and back.
    const int dirs[8][2] = {{0, -1}, {0, 1}, {1, 0}, {-1, 0}, {1, -1}, {1, 1}, {-1, -1}, {-1, 1}};
    for (const auto& d : dirs) {
        for (int k = 0; k <= 30; ++k)
            p.push_back({128 + d[0] * k, 100 + d[1] * k});
        // Starts at k = 30 again, so the turning point is visited twice in a row before the stroke
        // runs back.
        for (int k = 30; k >= 0; --k)
            p.push_back({128 + d[0] * k, 100 + d[1] * k});
    }
    // Random walks, one of them wandering over the border.
    std::mt19937 rng(seed);
    // About one step in 41 jumps.
    std::uniform_int_distribution<int> step(-1, 1), jump(0, 40);
    int32_t x = 128, y = 100;
    for (int k = 0; k < 1500; ++k) {
        x += step(rng);
        y += step(rng);
        // A jump adds up to 2 columns and 3 rows to the ordinary step, so the centre can move 3 by
        // 4 pixels, too far for a delta list.
        if (jump(rng) == 0) {
            x += 2 * step(rng);
            y += 3 * step(rng);
        }
        // Keeps the centre within 30 pixels of the bitmap. The widest shape reaches 22 dots from
        // its centre, so a stamp can still fall wholly outside, and the walk can come back in.
        x = std::clamp(x, -30, kW + 30);
        y = std::clamp(y, -30, kH + 30);
        p.push_back({x, y});
    }
    // The integer division moves x left once in four steps, from 5 to -14, while y goes down one
    // row each time.
    for (int k = 0; k < 80; ++k)
        p.push_back({5 - k / 4, 60 + k}); // off the left edge
    return p;
}

class RunLists : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override { InstallLockMT(); }
};

// Runs one path twice: DrawToBitmap may use its delta lists, while FullStamp repaints all spans at
// each centre. A delta list that lacks an edge pixel or holds a wrong one makes the bitmaps
// differ.
TEST_P(RunLists, DeltaStampingEqualsFullStamps) {
    for (bool set : {true, false}) {
        Target delta, full;
        if (!set) {
            // Clearing shows only on set pixels, so this mode starts from a bitmap full of ones.
            std::fill(delta.bits.begin(), delta.bits.end(), 0xFF);
            full.bits = delta.bits;
        }
        ApPtr a = GetParam().make();
        Prepare(*a, delta);
        ASSERT_EQ(a->Status, 0);
        ASSERT_NE(a->Bands, nullptr);
        // The lists are indexed by direction: up, down, right, left, up-right, down-right,
        // up-left, down-left.
        for (int k = 0; k < 8; ++k)
            ASSERT_NE(a->Deltas[k], nullptr) << k;
        for (const auto& [x, y] : Paths(7)) {
            a->DrawToBitmap(x, y, set);
            FullStamp(*a, full, x, y, set);
        }
        ASSERT_EQ(delta.bits, full.bits) << GetParam().name << (set ? " set" : " clear");
        // Two untouched bitmaps would also be equal; this makes sure that something was drawn or
        // cleared.
        EXPECT_NE(delta.Count(), set ? 0 : kW * kH);
    }
}

// The spans are exactly the grid's set cells.
TEST_P(RunLists, SpansCoverTheGrid) {
    Target t;
    ApPtr a = GetParam().make();
    Prepare(*a, t);
    ASSERT_NE(a->Pad, nullptr);
    const ScratchPad& pad = *a->Pad;
    int cells = 0, spanCells = 0;
    // Grid coordinates run from -Half to Half - 1 with the flash point at zero. Get gives 0 or 1,
    // so the sum is the number of set cells.
    for (int64_t y = -pad.Half; y < pad.Half; ++y)
        for (int64_t x = -pad.Half; x < pad.Half; ++x)
            cells += pad.Get(x, y);
    for (const BandFill* s = a->Bands; s; s = s->Next) {
        spanCells += s->X2 - s->X1 + 1;
        for (int32_t x = s->X1; x <= s->X2; ++x)
            ASSERT_EQ(pad.Get(x, s->Y), 1);
    }
    // The loop above found each span cell set, so a smaller span total means a cell that no span
    // covers, and a larger one means overlapping spans.
    EXPECT_EQ(cells, spanCells);
}

// The suffix must be unique and hold only letters, digits and underscores, which is why the shape
// names contain no spaces.
INSTANTIATE_TEST_SUITE_P(AllClasses, RunLists, ::testing::ValuesIn(Shapes()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stamping, SameCentreAgainDoesNothingOtherModeStampsInFull) {
    InstallLockMT();
    Target t;
    ApPtr a = Make<apCircle>({15});
    Prepare(*a, t);
    a->DrawToBitmap(50, 50, true);
    const int full = t.Count();
    // A circle of 15 dots covers about 177 pixels, so 100 is a loose lower bound.
    ASSERT_GT(full, 100);
    // Clears the byte of columns 48 to 55 in row 50, well inside the circle.
    t.bits[50 * kRowBytes + 50 / 8] = 0; // a hole the next stamp would fill
    a->DrawToBitmap(50, 50, true);
    // The hole is still there, so the repeated stamp at the same centre and in the same mode
    // painted nothing.
    EXPECT_LT(t.Count(), full);
    // The centre is unchanged but the mode is not, so the whole shape must be cleared, not
    // skipped.
    a->DrawToBitmap(50, 50, false);
    EXPECT_EQ(t.Count(), 0);
}

TEST(Stamping, MovesUseTheirEdgeListOrAFullStamp) {
    InstallLockMT();
    // In the order of the Deltas index, so moves[k] must use list k.
    const int moves[8][2] = {{0, -1}, {0, 1}, {1, 0}, {-1, 0}, {1, -1}, {1, 1}, {-1, -1}, {-1, 1}};
    for (int k = 0; k < 8; ++k) {
        Target t;
        // A new aperture for each move, so that the last centre it remembers is the one set here.
        ApPtr a = Make<apRectangle>({9, 5});
        Prepare(*a, t);
        a->DrawToBitmap(60, 60, true);
        // Wipes the picture behind the aperture's back. It still takes the first stamp as drawn,
        // so what appears next is just what the move itself paints.
        std::fill(t.bits.begin(), t.bits.end(), 0);
        a->DrawToBitmap(60 + moves[k][0], 60 + moves[k][1], true);
        int listed = 0;
        for (const DeltaPlot* d = a->Deltas[k]; d; d = d->Next)
            ++listed;
        // Equal counts show that the listed pixels land on distinct places and that nothing else
        // was painted. A vertical move uncovers a row of 9, a sideways one a column of 5, and a
        // diagonal one both less the shared corner, 13.
        EXPECT_EQ(t.Count(), listed) << "list " << k;
        // Diagonal lists hold both edges: a rectangle's corner row and column.
        EXPECT_EQ(listed, k < 2 ? 9 : k < 4 ? 5 : 9 + 5 - 1) << k;
    }
    Target t;
    ApPtr a = Make<apRectangle>({9, 5});
    Prepare(*a, t);
    a->DrawToBitmap(60, 60, true);
    std::fill(t.bits.begin(), t.bits.end(), 0);
    a->DrawToBitmap(62, 60, true); // two pixels: a full stamp
    // The full rectangle, 9 * 5 = 45 pixels, though the two-pixel move uncovers only 10 new ones.
    EXPECT_EQ(t.Count(), 45);
}

// With one cell per row, the left and right edges are the same cell; both must still find their
// way into the lists.
TEST(Stamping, OneCellWideShape) {
    InstallLockMT();
    Target t;
    ApPtr a = Make<apRectangle>({1, 7});
    Prepare(*a, t);
    int spans = 0;
    for (const BandFill* s = a->Bands; s; s = s->Next) {
        ++spans;
        EXPECT_EQ(s->X1, s->X2);
    }
    EXPECT_EQ(spans, 7);
    for (int k = 0; k < 8; ++k)
        EXPECT_NE(a->Deltas[k], nullptr) << k;
}

// Each case is drawn on an empty bitmap and then cleared from a full one, so setting and clearing
// must touch the same pixels. The case from 6 to 17 has a partial byte at both ends and a whole
// byte, 8 to 15, between them.
TEST(Stamping, HorizontalLine) {
    struct Case {
        int32_t x1, x2, y;
        std::vector<int32_t> set; // pixels of row y that end up set
    };
    const Case cases[] = {
        {10, 10, 3, {10}},
        {9, 13, 3, {9, 10, 11, 12, 13}}, // inside one byte
        {13, 9, 3, {}},                  // reversed: nothing
        {6, 17, 3, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {-5, 2, 3, {0, 1, 2}}, // clipped on the left
        {kW - 3, kW + 40, 3, {kW - 3, kW - 2, kW - 1}},
        {0, 50, -1, {}}, // rows outside are skipped
        {0, 50, kH, {}},
    };
    // Serves just to call HorizontalLine, which needs the target fields but no grid, so it is not
    // prepared.
    ApPtr a = Make<apRectangle>({1, 1});
    for (const Case& c : cases) {
        Target t;
        a->TargetBits = t.bits.data();
        a->TargetRowBytes = kRowBytes;
        a->TargetRows = kH;
        a->HorizontalLine(c.x1, c.x2, c.y, true);
        EXPECT_EQ(t.Count(), static_cast<int>(c.set.size())) << c.x1 << ".." << c.x2;
        // With the count already matched, finding each listed pixel set proves that no other is.
        // The cases with a row outside the bitmap list no pixels, so Get is not called with a bad
        // row.
        for (int32_t x : c.set)
            EXPECT_TRUE(t.Get(x, c.y)) << x;
        std::fill(t.bits.begin(), t.bits.end(), 0xFF);
        a->HorizontalLine(c.x1, c.x2, c.y, false);
        EXPECT_EQ(t.Count(), kW * kH - static_cast<int>(c.set.size()));
    }
}

TEST(Stamping, EmptyGrid) {
    // A grid for size zero still has a margin of its own: Half is 3, not half of Size.
    ScratchPad pad(0);
    EXPECT_EQ(pad.Size, 10);
    EXPECT_EQ(pad.Half, 3);
    pad.Put(-2, -2, 1);
    pad.Put(1, 1, 1);
    pad.Put(2, 2, 1); // outside the scanned rows and columns
    ApPtr a = Make<apRectangle>({1, 1});
    // Set by hand, because the lists are built here directly and not through Prepare.
    a->TargetRowBytes = kRowBytes;
    pad.MakeFillingLists(a.get());
    int spans = 0;
    for (const BandFill* s = a->Bands; s; s = s->Next)
        ++spans;
    // The cells at -2 and 1 give one span each, in different rows. Had (2, 2) been scanned, there
    // would be three spans and BoxX2 would be 2.
    EXPECT_EQ(spans, 2);
    EXPECT_EQ(a->BoxX1, -2);
    EXPECT_EQ(a->BoxX2, 1);
}

// ---- shapes ----

std::vector<std::pair<int, int>> Cells(const Aperture& a) {
    // Cells come row by row from the top, left to right in each row. The expected lists below are
    // built in that order, so the vectors can be compared directly.
    std::vector<std::pair<int, int>> out;
    // A grid that was not built counts as no cells.
    if (!a.Pad)
        return out;
    for (int64_t y = -a.Pad->Half; y < a.Pad->Half; ++y)
        for (int64_t x = -a.Pad->Half; x < a.Pad->Half; ++x)
            if (a.Pad->Get(x, y))
                out.push_back({static_cast<int>(x), static_cast<int>(y)});
    return out;
}

class Shapes : public ::testing::Test {
protected:
    void SetUp() override { InstallLockMT(); }
    Target t;
};

TEST_F(Shapes, CircleCoversTheCellsWhoseCentresLieWithinHalfItsDiameter) {
    // The stamp's own cell spans [0, 1) from the flash point, so cell (u, v)
    // has its centre at (u + 0.5, v + 0.5).
    for (double d : {15.0, 10.0, 5.9}) {
        SCOPED_TRACE(d);
        ApPtr a = Make<apCircle>({d});
        Target tt;
        Prepare(*a, tt);
        // At 5.9 dots the radius is 2.95, so the centres from -2.5 to 2.5 are in and the row
        // through the middle is 6 cells wide, from -3 to 2.
        std::vector<std::pair<int, int>> want;
        for (int v = -12; v <= 12; ++v)
            for (int u = -12; u <= 12; ++u)
                if (std::hypot(u + 0.5, v + 0.5) <= d / 2)
                    want.push_back({u, v});
        EXPECT_EQ(Cells(*a), want);
    }
    // A 10-dot pen is 10 cells across, not 11.
    ApPtr ten = Make<apCircle>({10});
    Prepare(*ten, t);
    // The cells run from -5 to 4, whose outer centres lie 4.5 dots from the flash point.
    EXPECT_EQ(ten->BoxX2 - ten->BoxX1 + 1, 10);
    // The negative twin with growth g is g dots smaller across.
    ApPtr twin = Make<apCircle>({15});
    // The negative code makes growth shrink the shape: 15 - 4 = 11 dots, the size of the plain
    // circle below.
    twin->DCode = -10;
    twin->Growth = 4;
    Target t2;
    Prepare(*twin, t2);
    ApPtr small = Make<apCircle>({11});
    Target t3;
    Prepare(*small, t3);
    EXPECT_EQ(Cells(*twin), Cells(*small));
}

// Every class covers exactly the cells whose centres lie inside its exact
// outline (sampled a hair right of and below the centre, so a centre on a
// left or top edge is in and one on a right or bottom edge out): no class
// rounds its sizes to whole cells outward.
TEST_F(Shapes, EveryClassCoversTheCellsWhoseCentresLieInside) {
    constexpr double kPi = 3.14159265358979323846;
    using Inside = std::function<bool(double, double)>;
    // Point-in-polygon by crossings, vertices in grid axes (rows downward).
    auto polygon = [](std::vector<std::pair<double, double>> v) {
        // The vertices are captured by value, because the returned function outlives this call.
        return Inside([v](double x, double y) {
            bool in = false;
            // j starts at the last vertex, so the outline closes itself and the first point must
            // not be repeated.
            for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
                const auto [xi, yi] = v[i];
                const auto [xj, yj] = v[j];
                // Counts an edge when just one of its ends lies below the point. A vertex shared
                // by two edges is thus not counted twice, and a horizontal edge fails the first
                // test before the division by yi - yj, which would be zero.
                if ((yi > y) != (yj > y) && x < xj + (y - yj) * (xi - xj) / (yi - yj))
                    in = !in;
            }
            return in;
        });
    };
    auto regular = [&](int k, double d, double cx, double cy, double degrees) {
        std::vector<std::pair<double, double>> v;
        for (int j = 0; j < k; ++j) {
            // Rows run downward, so a counter-clockwise turn in the file is a negative angle here.
            const double t = j * 2 * kPi / k - degrees * kPi / 180;
            v.push_back({cx + d / 2 * std::cos(t), cy + d / 2 * std::sin(t)});
        }
        return polygon(v);
    };
    // Within r of the segment (x1, y1)-(x2, y2).
    auto capsule = [](double x1, double y1, double x2, double y2, double r) {
        return Inside([=](double x, double y) {
            const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
            // Clamping gives the nearest point of the segment, which rounds the ends. A segment of
            // no length gives t = 0, so the capsule becomes a plain circle, as the macro circle
            // case uses it.
            const double t =
                len2 > 0 ? std::clamp(((x - x1) * dx + (y - y1) * dy) / len2, 0.0, 1.0) : 0;
            return std::hypot(x - x1 - t * dx, y - y1 - t * dy) <= r;
        });
    };
    // Turned into the axes of a rotation by the file's counter-clockwise angle.
    auto turned = [&](double x, double y, double degrees, double& along, double& across) {
        // At 30 degrees the grid point (cos 30, -sin 30) comes out as along = 1 and across = 0,
        // since a bar turned counter-clockwise rises to the right, toward smaller rows.
        const double a = -degrees * kPi / 180;
        along = x * std::cos(a) + y * std::sin(a);
        across = -x * std::sin(a) + y * std::cos(a);
    };
    struct Case {
        const char* name;
        std::function<ApPtr()> make;
        Inside inside;
    };
    const Case cases[] = {
        {"rectangle 17 x 9", [] { return Make<apRectangle>({17, 9}); },
         [](double x, double y) { return x >= -8.5 && x <= 8.5 && y >= -4.5 && y <= 4.5; }},
        {"rectangle 6.4 x 3.6", [] { return Make<apRectangle>({6.4, 3.6}); },
         [](double x, double y) { return x >= -3.2 && x <= 3.2 && y >= -1.8 && y <= 1.8; }},
        {"clear twin of a rectangle, growth 2",
         [] {
             // Growth is taken off the whole size, half on each side: 17 - 2 = 15 gives 7.5 either
             // way, and 9 - 2 = 7 gives 3.5.
             ApPtr a = Make<apRectangle>({17, 9});
             a->DCode = -10;
             a->Growth = 2;
             return a;
         },
         [](double x, double y) { return x >= -7.5 && x <= 7.5 && y >= -3.5 && y <= 3.5; }},
        {"obround 30 x 14", [] { return Make<apOrbround>({30, 14}); }, capsule(-8, 0, 8, 0, 7)},
        {"obround 9 x 26", [] { return Make<apOrbround>({9, 26}); }, capsule(0, -8.5, 0, 8.5, 4.5)},
        {"circle with a round hole", [] { return Make<apCircle>({25, 9}); },
         [](double x, double y) {
             return std::hypot(x, y) <= 12.5 && std::hypot(x, y) > 4.5;
         }},
        {"circle with a square hole", [] { return Make<apCircle>({25, 8, 5}); },
         [](double x, double y) {
             // The hole is 8 by 5 dots about the centre, hence limits of 4 and 2.5.
             return std::hypot(x, y) <= 12.5 && !(x >= -4 && x <= 4 && y >= -2.5 && y <= 2.5);
         }},
        {"polygon", [] { return Make<apRegularPolygon>({21, 6, 10}); }, regular(6, 21, 0, 0, 10)},
        {"macro polygon off centre",
         [] {
             // The file's centre (3, 2) is (3, -2) in the grid, where rows run downward.
             return Make<apSpecialPolygon>({1, 5, 3, 2, 22, 0});
         },
         regular(5, 22, 3, -2, 0)},
        {"macro circle off centre", [] { return Make<apSpecialCircle>({1, 13, 2, -3}); },
         capsule(2, 3, 2, 3, 6.5)},
        {"thermal", [] { return Make<apThermalCross>({0, 0, 30, 18, 4, 15}); },
         [&](double x, double y) {
             double along, across;
             // The gaps turn with the shape, so they are tested in its own axes: 4 dots wide means
             // 2 either side of each axis. The rings do not depend on the angle.
             turned(x, y, 15, along, across);
             const double d = std::hypot(x, y);
             return d <= 15 && d > 9 && std::fabs(along) >= 2 && std::fabs(across) >= 2;
         }},
        {"moire",
         [] {
             return Make<apMoire>({0, 0, 40, 3, 3, 3, 1, 44, 0});
         },
         [](double x, double y) {
             const double d = std::hypot(x, y);
             // Each ring is 3 thick and 3 from the next, so the radii step down by 6: 20 to 17, 14
             // to 11 and 8 to 5.
             const bool ring = (d <= 20 && d > 17) || (d <= 14 && d > 11) || (d <= 8 && d > 5);
             const bool hair = (std::fabs(x) <= 22 && y >= -0.5 && y <= 0.5) ||
                               (std::fabs(y) <= 22 && x >= -0.5 && x <= 0.5);
             return ring || hair;
         }},
        {"outline", [] { return Make<apOutline>({1, 4, -10, -6, 12, -8, 9, 10, -8, 7, -10, -6, 20}); },
         [&] {
             std::vector<std::pair<double, double>> v;
             const double a = 20 * kPi / 180;
             // Four vertices without the repeated fifth, since the polygon closes itself. Each is
             // turned by 20 degrees in file axes first, and then its y is negated for the grid;
             // the other order would turn it the wrong way.
             for (auto [px, py] : {std::pair{-10.0, -6.0}, {12.0, -8.0}, {9.0, 10.0}, {-8.0, 7.0}})
                 v.push_back({px * std::cos(a) - py * std::sin(a), -(px * std::sin(a) + py * std::cos(a))});
             return polygon(v);
         }()},
        {"vector line", [] { return Make<apLineVector>({1, 5, -12, -3, 14, 8, 0}); },
         [&] {
             // Both ends and the width across, in grid axes.
             const double x1 = -12, y1 = 3, x2 = 14, y2 = -8;
             const double len = std::hypot(x2 - x1, y2 - y1);
             // The unit normal times half the width of 5. The ends are cut square, so the line is
             // a plain four-sided polygon.
             const double nx = -(y2 - y1) / len * 2.5, ny = (x2 - x1) / len * 2.5;
             return polygon({{x1 + nx, y1 + ny}, {x2 + nx, y2 + ny}, {x2 - nx, y2 - ny}, {x1 - nx, y1 - ny}});
         }()},
        {"centre line turned 30 degrees", [] { return Make<apLineCenter>({1, 20, 6, 0, 0, 30}); },
         [&](double x, double y) {
             double along, across;
             turned(x, y, 30, along, across);
             return std::fabs(along) <= 10 && std::fabs(across) <= 3;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApPtr a = c.make();
        Target tt;
        Prepare(*a, tt);
        ASSERT_NE(a->Pad, nullptr);
        std::vector<std::pair<int, int>> want;
        // 40 cells each way exceed the widest shape here, the moire at 22, so a stray cell cannot
        // be missed by being out of range of the expected list unless Cells reports it as extra.
        for (int v = -40; v <= 40; ++v)
            for (int u = -40; u <= 40; ++u)
                if (c.inside(u + 0.5 + 1e-7, v + 0.5 + 1e-7))
                    want.push_back({u, v});
        // Guards the comparison: a wrong outline with no cells would otherwise match an aperture
        // that draws nothing.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(Cells(*a), want);
    }
}

// Edge cases of single classes, each checked on its prepared grid, where a rule about cell centres
// alone does not tell the result.
TEST_F(Shapes, Table) {
    struct Case {
        const char* name;
        std::function<ApPtr()> make;
        std::function<void(const Aperture&)> check;
    };
    auto box = [](const Aperture& a, int x1, int x2, int y1, int y2) {
        EXPECT_EQ(a.BoxX1, x1);
        EXPECT_EQ(a.BoxX2, x2);
        EXPECT_EQ(a.BoxY1, y1);
        EXPECT_EQ(a.BoxY2, y2);
    };
    const Case cases[] = {
        {"circle of 1 dot is one cell", [] { return Make<apCircle>({1}); },
         [&](const Aperture& a) {
             // The centre of this cell is 0.707 dots from the flash point, outside the radius of
             // 0.5, yet one cell must be drawn so that a tiny pen does not vanish.
             EXPECT_EQ(Cells(a), (std::vector<std::pair<int, int>>{{0, 0}}));
         }},
        {"rectangle 3 x 2",
         [] {
             return Make<apRectangle>({3, 2});
         },
         [&](const Aperture& a) {
             // Cell centres in [-1.5, 1.5) x [-1, 1) from the flash point.
             EXPECT_EQ(Cells(a).size(), 6u);
             // Three columns have centres at -1.5, -0.5 and 0.5, which are cells -2 to 0; two rows
             // have centres at -0.5 and 0.5, which are cells -1 and 0.
             box(a, -2, 0, -1, 0);
         }},
        {"obround 20 x 10 lies along the rows",
         [] {
             return Make<apOrbround>({20, 10});
         },
         [&](const Aperture& a) {
             // The bounds leave one cell of play; what matters is that the long side runs along X.
             EXPECT_GE(a.BoxX2 - a.BoxX1 + 1, 19);
             EXPECT_LE(a.BoxY2 - a.BoxY1 + 1, 11);
         }},
        {"thermal stops where the gap reaches the radius",
         [] {
             return Make<apThermalCross>({0, 0, 20, 0, 8, 0});
         },
         [&](const Aperture& a) {
             // Gap 8: radius 4 and below would be all gap.
             for (const auto& [x, y] : Cells(a))
                 EXPECT_GT(std::hypot(x, y), 4.0) << x << "," << y;
             EXPECT_EQ(a.Pad->Get(0, 0), 0);
             // The centre (5.5, 5.5) is 7.8 dots out, inside the radius of 10, and more than 4
             // from both axes, so it is clear of the gaps.
             EXPECT_EQ(a.Pad->Get(5, 5), 1); // a ring between the gaps
             EXPECT_EQ(a.Pad->Get(7, 7), 0); // centre 10.6 dots out
         }},
        {"moire ring below 1 dot is 1 thick",
         [] {
             return Make<apMoire>({0, 0, 20, 0.3, 3, 1, 0, 0, 0});
         },
         [&](const Aperture& a) {
             // Cells whose centres lie between radii 9 and 10, nothing inside.
             ASSERT_FALSE(Cells(a).empty());
             for (const auto& [x, y] : Cells(a)) {
                 EXPECT_GT(std::hypot(x + 0.5, y + 0.5), 9.0) << x << "," << y;
                 EXPECT_LE(std::hypot(x + 0.5, y + 0.5), 10.0) << x << "," << y;
             }
             // The centre (9.5, 0.5) is 9.51 dots out, between the two radii, and cell (-10, -1)
             // is its mirror image through the flash point.
             EXPECT_EQ(a.Pad->Get(9, 0), 1);
             EXPECT_EQ(a.Pad->Get(-10, -1), 1);
         }},
        {"outline of one vertex fills nothing",
         [] {
             return Make<apOutline>({1, 0, 5, 5, 10, 10, 0});
         },
         [&](const Aperture& a) {
             // With no cell set there are no spans at all: the list is null, not a list with an
             // empty span.
             EXPECT_TRUE(Cells(a).empty());
             EXPECT_EQ(a.Bands, nullptr);
         }},
        {"square outline",
         [] {
             // Ten by ten dots give 100 cells, not 121: cells on the far edges are not added.
             return Make<apOutline>({1, 4, 0, 0, 10, 0, 10, 10, 0, 10, 0, 0, 0});
         },
         [&](const Aperture& a) { EXPECT_EQ(Cells(a).size(), 100u); }},
        {"line of no width draws nothing",
         [] {
             return Make<apLineCenter>({1, 20, 0, 0, 0, 0});
         },
         [&](const Aperture& a) { EXPECT_EQ(a.Bands, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApPtr a = c.make();
        Target tt;
        Prepare(*a, tt);
        c.check(*a);
    }
}

TEST_F(Shapes, GrowthOnlySizeDrawsGrowthCirclesWithHoles) {
    auto owner = meridal::test::ParseText("%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%D10*X0Y0D03*M02*",
                                          1000, 6, 0, true);
    // The aperture gets an owner here because the growth-only option belongs to the parsed layer,
    // not to the aperture.
    ApPtr a = Make<apCircle>({50, 10}, owner.get());
    a->Growth = 6;
    Prepare(*a, t);
    // The growth of 6 plus 1 dot gives 7, whatever the nominal size of 50.
    ApPtr plain = Make<apCircle>({7});
    Target t2;
    Prepare(*plain, t2);
    // 1 + g across; the hole (10 - g = 4 dots) still cuts the centre.
    EXPECT_EQ(a->BoxX2 - a->BoxX1, plain->BoxX2 - plain->BoxX1);
    EXPECT_EQ(a->Pad->Get(0, 0), 0);
    EXPECT_EQ(plain->Pad->Get(0, 0), 1);
    // Otherwise both the unique_ptr and the owner would delete the same aperture.
    if (a->Owned)
        (void)a.release(); // the owner frees what it registered
}

TEST_F(Shapes, GridLargerThan16384DotsIsRefused) {
    // 9 in at 2000 DPI: 18,000 dots (no standard aperture is wider than 10 in).
    auto owner = meridal::test::ParseText(
        "%FSLAX24Y24*%%MOIN*%\n%ADD10R,9.0X0.01*%\nD10*X0Y0D03*M02*", 2000);
    // Parsing accepts the aperture; the refusal comes later, when its grid is prepared.
    ASSERT_FALSE(owner->ErrorFlag);
    // The aperture stays in the owner's list, so this pointer does not own it.
    Aperture* r = nullptr;
    for (Aperture* a = owner->ApertureList; a; a = a->Next)
        if (a->DCode == 10)
            r = a;
    ASSERT_NE(r, nullptr);
    Prepare(*r, t);
    // Status 2 marks the refusal, and no grid is left behind: 18,000 dots exceed the limit of
    // 16,384.
    EXPECT_EQ(r->Status, 2);
    EXPECT_EQ(r->Pad, nullptr);
    ASSERT_FALSE(owner->Diagnostics.empty());
    // The message names the line that defines the aperture, the second of the text, though it is
    // raised after parsing.
    EXPECT_EQ(owner->Diagnostics.back().line, 2);
    EXPECT_STREQ(owner->Diagnostics.back().text, kGerberMsgApertureTooLarge);
    // Drawing with a refused aperture must leave the bitmap untouched, as there are no spans to
    // stamp.
    r->DrawToBitmap(100, 100, true);
    EXPECT_EQ(t.Count(), 0);
}

} // namespace
