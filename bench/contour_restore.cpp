// Restoring the states of 5,000 outline contours from a project record into
// the same contours shifted by half a pixel, against a baseline of the point
// test on each contour with its own start point plus a 5,000 x 5,000
// bounding-box loop. Run both in the same process to compare: the restore
// must take at most twice the baseline's time.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <cstring>
#include <memory>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "project/CNCProjectClass.h"

namespace {

constexpr int kContours = 5000;

std::unique_ptr<CNCVector> Layer(double shift) {
    auto l = std::make_unique<CNCVector>(2, 0, 0, nullptr, 0, 0, nullptr, "outline.gbr", nullptr,
                                         nullptr);
    l->DIS.DPI = 1000;
    l->DIS.CutToolWidth = 10;
    for (int i = 0; i < kContours; ++i) {
        const double x = (i % 100) * 40 + shift, y = (i / 100) * 40 + shift;
        l->InitVectorRecord();
        const double pts[5][2] = {{x, y}, {x + 20, y}, {x + 20, y + 20}, {x, y + 20}, {x, y}};
        for (int k = 0; k < 4; ++k) {
            LINE_INFO_STRUCT line{pts[k][0], pts[k][1], pts[k + 1][0], pts[k + 1][1], 0, 0};
            l->AddVectorRecord(&line);
        }
        l->FlushLineCache();
        l->StoreVectorRecord(0, true, 0, 0, false);
        POLYLINE_VECTOR_STRUCT c;
        l->ArrayPolyVectorAll->GetFromIndex(i, &c);
        c.Mech.Visible = i % 3 != 0;
        c.Mech.ToolId = 9;
        l->ArrayPolyVectorAll->SetFromIndex(i, &c);
    }
    return l;
}

void BM_RestoreShiftedContours(benchmark::State& state) {
    auto source = Layer(0);
    CNCProjectClass record;
    source->ExportMechanicalContourInfo(&record);
    auto target = Layer(0.5);
    for (auto _ : state)
        benchmark::DoNotOptimize(target->ImportMechanicalContourInfo_Ex1(&record));
}

void BM_PointTestsAndBoxLoop(benchmark::State& state) {
    auto layer = Layer(0.5);
    Tarray* list = layer->ArrayPolyVectorAll;
    for (auto _ : state) {
        int hits = 0;
        POLYLINE_VECTOR_STRUCT c, d;
        for (int i = 0; i < list->count; ++i) {
            list->GetFromIndex(i, &c);
            double x = 0, y = 0;
            std::memcpy(&x, c.Stream + 2, sizeof x);
            std::memcpy(&y, c.Stream + 10, sizeof y);
            hits += layer->IsPointOnVectorRecord(c.Stream, c.Count, c.Closed, x, y, 5,
                                                 c.StreamLength);
            for (int j = 0; j < list->count; ++j) {
                list->GetFromIndex(j, &d);
                hits += (x >= d.MinX && x <= d.MaxX && y >= d.MinY && y <= d.MaxY) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}

} // namespace

BENCHMARK(BM_RestoreShiftedContours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointTestsAndBoxLoop)->Unit(benchmark::kMillisecond);
MERIDAL_BENCHMARK_MAIN()
