// A DXF drawing's heavy steps against their baselines, run in the same
// process to compare: joining 20,000 shuffled lines of 5,000 squares may take
// at most 10 times a sort of their 40,000 end points; nesting 5,000 closed
// contours at most 20 times building their polygons; painting 100,000
// elements at most 1.5 times drawPolyline of the same points. A circle in a
// block inserted 2000 x 1000 (and 200 x 100) times at X scale 1 and Y scale 2
// is refused within 2 s and 200 MB.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "importers/DxfDrawing.h"
#include "importers/DxfNesting.h"
#include "bench/BlowUpCost.h"

namespace {

// 5,000 squares of four sides give 20,000 open contours of two elements each. The generator has a
// fixed seed, so the join and the sort it is compared with work on the same lines in the same
// order.
std::vector<DXF_ARRAY_ITEM> ShuffledLines() {
    std::vector<DXF_ARRAY_ITEM> out;
    std::mt19937 rng(3);
    for (int i = 0; i < 5000; ++i) {
        // A hundred squares per row at a pitch of 3 with sides of 1 leave a gap of 2, so no two
        // squares share a corner and each end point has one partner to join. Square 250 starts at
        // x = 50 x 3 = 150, y = 2 x 3 = 6.
        const double x = (i % 100) * 3.0, y = (i / 100) * 3.0;
        // The first corner is repeated as the fifth, so that side k can run from p[k] to p[k + 1]
        // for k = 3 as well.
        const double p[5][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}, {x, y}};
        for (int k = 0; k < 4; ++k) {
            DXF_ARRAY_ITEM c;
            DxfElement a, b;
            a.layer = b.layer = 1;
            a.x = p[k][0];
            a.y = p[k][1];
            b.x = p[k + 1][0];
            b.y = p[k + 1][1];
            // About half of the lines are turned round, so the joining has to match either end of
            // a line, not just an end to a start.
            if (rng() & 1)
                std::swap(a, b);
            c.elements = {a, b};
            out.push_back(c);
        }
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

void BM_JoinShuffledLines(benchmark::State& state) {
    const auto lines = ShuffledLines();
    for (auto _ : state) {
        // Joining works on the drawing's own contours, so each round starts from a fresh copy of
        // the unjoined lines, and making that copy is kept out of the time.
        state.PauseTiming();
        DXF_CClass d;
        d.Contours() = lines;
        state.ResumeTiming();
        d.ContoursInit();
        d.SearchForClosedContours();
        benchmark::DoNotOptimize(d.Contours().size());
    }
}

void BM_SortEndPoints(benchmark::State& state) {
    const auto lines = ShuffledLines();
    std::vector<std::pair<double, double>> pts;
    for (const auto& c : lines)
        for (const auto& e : c.elements)
            pts.emplace_back(e.x, e.y);
    for (auto _ : state) {
        // The points are copied afresh outside the time, because from the second round on the sort
        // would otherwise be given points already in order.
        state.PauseTiming();
        auto copy = pts;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

// 5,000 closed contours for the nesting: 2,500 squares of four vertices,
// each with a smaller square inside, and every fifth outer square a circle
// instead, on a grid so that neighbouring boxes touch.
std::vector<DXF_ARRAY_ITEM> NestedContours() {
    std::vector<DXF_ARRAY_ITEM> out;
    auto square = [&](double x, double y, double s) {
        DXF_ARRAY_ITEM c;
        // Four corners take five elements: the last repeats the first, and the contour is marked
        // closed as well.
        const double p[5][2] = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}};
        for (const auto& q : p) {
            DxfElement e;
            e.layer = 1;
            e.x = q[0];
            e.y = q[1];
            c.elements.push_back(e);
        }
        c.closed = true;
        out.push_back(c);
    };
    for (int i = 0; i < 2500; ++i) {
        // Pitch and outer side are both 4, so the right edge of one box is the left edge of the
        // next: box 1 covers x 4 to 8, box 2 covers 8 to 12. Fifty columns and fifty rows hold the
        // 2,500 outer shapes.
        const double x = (i % 50) * 4.0, y = (i / 50) * 4.0;
        // The circle is a single element with its centre at (x + 2, y + 2) and radius 2, so its
        // box is the same 4 x 4 cell that a square would fill.
        if (i % 5 == 0) {
            DXF_ARRAY_ITEM c;
            DxfElement e;
            e.kind = kDxfCircle;
            e.layer = 1;
            e.x = x + 2;
            e.y = y + 2;
            e.radius = 2;
            c.elements.push_back(e);
            c.closed = true;
            out.push_back(c);
        } else {
            square(x, y, 4);
        }
        // The inner square covers 1 to 3 of the cell. Its corners lie about 1.41 from the centre,
        // less than the circle's radius of 2, so it is inside either kind of outer shape.
        square(x + 1, y + 1, 2);
    }
    return out;
}

// The key 1 must match the layer number that NestedContours gives its elements.
const DxfRoleMap& NestingLayers() {
    static const DxfRoleMap m{{1, DxfRole{0xFFFFFF, 0}}};
    return m;
}

// Lists each index from 0 to n - 1 in order, so that the whole set of contours goes into the
// nesting.
std::vector<int> AllOf(const std::vector<DXF_ARRAY_ITEM>& c) {
    std::vector<int> taking(c.size());
    for (size_t i = 0; i < c.size(); ++i)
        taking[i] = static_cast<int>(i);
    return taking;
}

// The whole nesting step of an export: polygons, levels and output order.
void BM_NestContours(benchmark::State& state) {
    const auto contours = NestedContours();
    const auto taking = AllOf(contours);
    int64_t points = 0;
    for (auto _ : state) {
        // The polygons are built anew in each round, so this time contains the whole of the
        // baseline's work plus the ordering.
        auto polys = BuildDxfNestingPolygons(contours, taking, NestingLayers(), {}, {}, false, points);
        const auto order = DxfNestingOrder(polys, false);
        benchmark::DoNotOptimize(order.data());
    }
    // One more run after the timed loop finds the deepest level. The counter shows whether the
    // contours were really nested, since an ordering that found no nesting could look fast.
    auto polys = BuildDxfNestingPolygons(contours, taking, NestingLayers(), {}, {}, false, points);
    int deepest = 0;
    for (const auto& [index, level] : DxfNestingOrder(polys, false))
        deepest = std::max(deepest, level);
    state.counters["contours"] = static_cast<double>(contours.size());
    state.counters["deepest"] = deepest;
}

void BM_BuildNestingPolygonsBaseline(benchmark::State& state) {
    const auto contours = NestedContours();
    const auto taking = AllOf(contours);
    int64_t points = 0;
    for (auto _ : state) {
        auto polys = BuildDxfNestingPolygons(contours, taking, NestingLayers(), {}, {}, false, points);
        benchmark::DoNotOptimize(polys.data());
    }
    state.counters["points"] = static_cast<double>(points);
}

// One contour of 100,000 random vertices in a 1000 x 1000 field. The fixed seed gives the painter
// and its baseline the same points.
std::vector<DXF_ARRAY_ITEM> Polyline100k() {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> coord(0, 1000);
    DXF_ARRAY_ITEM c;
    for (int i = 0; i < 100000; ++i) {
        DxfElement e;
        e.layer = 1;
        e.x = coord(rng);
        e.y = coord(rng);
        c.elements.push_back(e);
    }
    return {c};
}

void BM_PaintElements(benchmark::State& state) {
    DXF_CClass d;
    d.Contours() = Polyline100k();
    // The contours were put in directly instead of being read from a file, so the extents are
    // computed here, before the first Draw and outside the time.
    d.ComputeExtents();
    QImage img(800, 600, QImage::Format_RGB32);
    const DxfRoleMap colours{{1, DxfRole{0xFFFFFF, 0}}};
    for (auto _ : state) {
        // The painter is made and destroyed inside the loop here and in the baseline, so its
        // set-up weighs on both sides alike.
        QPainter p(&img);
        d.Draw(&p, 800, 600, colours, {}, {}, {}, false, &colours);
    }
}

void BM_DrawPolylineBaseline(benchmark::State& state) {
    const auto c = Polyline100k();
    QPolygon poly;
    // The scale is (600 - 2 x 16) / 1000 = 0.568, which fits the field into the image height with
    // a margin of 16 pixels. Rows count downwards, so y is flipped: y = 0 lands on row 584 and y =
    // 1000 on row 16.
    for (const auto& e : c[0].elements)
        poly << QPoint(static_cast<int>(e.x * 0.568 + 16), static_cast<int>(600 - e.y * 0.568 - 16));
    QImage img(800, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&img);
        p.setPen(QPen(Qt::white, 1));
        p.drawPolyline(poly);
    }
}

// 266 bytes that ask for a billion vertices: every copy of the circle is
// flattened into an ellipse of up to 501 vertices.
void BM_StretchedCircleCopiesAreRefused(benchmark::State& state) {
    // The arguments become the column count (group 70) and row count (group 71) of the INSERT.
    // 2000 x 1000 copies of up to 501 vertices make about 1,002 million, and 200 x 100 copies
    // about 10 million. The unequal scales in groups 41 and 42 turn the circle into an ellipse.
    const std::string cols = std::to_string(state.range(0)), rows = std::to_string(state.range(1));
    const std::string text =
        "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n"
        "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n1\n0\nENDBLK\n0\nENDSEC\n"
        "0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n"
        "41\n1\n42\n2\n70\n" +
        cols + "\n71\n" + rows + "\n44\n3\n45\n5\n0\nENDSEC\n0\nEOF\n";
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("meridal-bench-stretched-" + std::to_string(::getpid()) + ".dxf"))
                                 .string();
    // The stream is a temporary that ends with this statement, so the file is written out and
    // closed before ReadDXF opens it.
    std::ofstream(path, std::ios::binary) << text;
    // A failed read alone is not enough: the reason must also contain the wording of the limit, so
    // a file that could not be opened does not count as a refusal.
    blowup::Hold(state, [&] {
        std::unique_ptr<DXF_CClass> d;
        std::string why;
        return !ReadDXF(path.c_str(), d, &why) && why.find("more than the") != std::string::npos;
    });
    std::filesystem::remove(path);
}

BENCHMARK(BM_StretchedCircleCopiesAreRefused)
    ->Args({2000, 1000})
    ->Args({200, 100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinShuffledLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEndPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestContours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildNestingPolygonsBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintElements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPolylineBaseline)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
