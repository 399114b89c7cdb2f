// Layer polygons of many flashes and strokes: the group merge of the record
// walk (one union per polarity group) against a union after every record.
// Run both in the same process to compare: BM_UnionPerRecord prints
// "ratio_vs_group_merge", its time over the group merge's on the same board,
// expected to be at least 10. A union per record grows with the square of the
// records, so it runs on a board of 500 flashes and 100 strokes, which keeps
// the whole run of the benchmarks short.
// BM_PolarityGroups: a pour with a clearance (clear) and a pad (dark) for
// each of its cells, two polarity groups a cell, as an ODB++ layer's negative
// features come; its time per cell should stay about flat as the cells grow.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"

namespace {

// flashes pads on a 40-mil grid, then strokes joining neighbours.
std::vector<VECTOR_INFO> Board(int flashes, int strokes) {
    std::vector<VECTOR_INFO> out;
    const int columns = 200;
    auto pad = [&](int i) {
        VECTOR_INFO v;
        std::memset(&v, 0, sizeof v);
        v.X1 = v.X2 = (i % columns) * 40.0;
        v.Y1 = v.Y2 = (i / columns) * 40.0;
        v.SizeX = v.SizeY = 24 + (i % 3) * 4;
        v.PlotMode = 2;
        v.ApertureType = GERBER_AP_CIRCLE;
        v.Dark = 1;
        return v;
    };
    for (int i = 0; i < flashes; ++i)
        out.push_back(pad(i));
    for (int i = 0; i < strokes; ++i) {
        VECTOR_INFO v = pad(i * 3);
        v.X2 = v.X1 + 40;
        v.SizeX = v.SizeY = 10;
        v.PlotMode = 1;
        out.push_back(v);
    }
    return out;
}

std::unique_ptr<CNCVector> Layer(const std::vector<VECTOR_INFO>& records, Tarray* registry) {
    Tarray list(sizeof(VECTOR_INFO), 1, 10000);
    for (const VECTOR_INFO& v : records)
        list.Insert(static_cast<uint64_t>(list.count) + 1, &v);
    auto layer = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, &list, "bench.gbr", nullptr,
                                             nullptr);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    layer->SetDIS(&view, kPassLayerIndex);
    layer->PolyVectorInit(8.001, true, 1, registry, false);
    return layer;
}

// A pour over rows of 60-mil cells, then for each cell a clearance and a pad
// with its trace inside it (a ring of copper left between them with the
// 8-mil tool), each its own polarity group.
std::vector<VECTOR_INFO> PolarityBoard(int cells) {
    std::vector<VECTOR_INFO> out;
    const int columns = 100;
    const double width = columns * 60.0, height = ((cells + columns - 1) / columns) * 60.0;
    const double corners[][2] = {{0, 0}, {width, 0}, {width, height}, {0, height}, {0, 0}};
    for (int k = 0; k + 1 < 5; ++k) {
        VECTOR_INFO v;
        std::memset(&v, 0, sizeof v);
        v.X1 = corners[k][0], v.Y1 = corners[k][1];
        v.X2 = corners[k + 1][0], v.Y2 = corners[k + 1][1];
        v.PlotMode = 1;
        v.RegionFlag = k == 0 ? 128 : 1;
        v.ApertureType = GERBER_AP_CIRCLE;
        v.Dark = 1;
        out.push_back(v);
    }
    for (int i = 0; i < cells; ++i) {
        VECTOR_INFO v;
        std::memset(&v, 0, sizeof v);
        v.X1 = v.X2 = 30 + (i % columns) * 60.0;
        v.Y1 = v.Y2 = 30 + (i / columns) * 60.0;
        v.SizeX = v.SizeY = 50;
        v.PlotMode = 2;
        v.ApertureType = GERBER_AP_CIRCLE;
        v.Clear = 1;
        out.push_back(v);
        v.SizeX = v.SizeY = 12;
        v.Clear = 0;
        v.Dark = 1;
        out.push_back(v);
        v.X2 = v.X1 + 14;
        v.SizeX = v.SizeY = 4;
        v.PlotMode = 1;
        out.push_back(v);
    }
    return out;
}

// Wall milliseconds of one group merge, by board (flashes, strokes).
std::map<std::pair<int64_t, int64_t>, double> groupMergeMs;

double WallMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// Wall milliseconds of one whole pass build of the layer, each iteration.
double PassMs(benchmark::State& state, CNCVector& layer) {
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        unsigned char progress = 0;
        layer.PolyVectorProcess(&progress);
        benchmark::DoNotOptimize(layer.PolyVectorInfo.Polygons.size());
    }
    return WallMs(t0) / static_cast<double>(state.iterations());
}

void BM_GroupMerge(benchmark::State& state) {
    const auto records = Board(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::unique_ptr<Tarray> registry(meridal::NewArcRegistry());
    auto layer = Layer(records, registry.get());
    groupMergeMs[{state.range(0), state.range(1)}] = PassMs(state, *layer);
}

void BM_UnionPerRecord(benchmark::State& state) {
    const auto records = Board(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::unique_ptr<Tarray> registry(meridal::NewArcRegistry());
    auto layer = Layer(records, registry.get());
    CNCVector::POLYVECTOR_INFO_STRUCT* p = &layer->PolyVectorInfo;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        p->Polygons.clear();
        for (const VECTOR_INFO& v : records) {
            if (v.PlotMode == 1)
                layer->PolyVectorOblong(p, &v);
            else
                layer->PolyVectorCircle(p, &v);
            layer->Process2017(true);
        }
        benchmark::DoNotOptimize(p->Polygons.size());
    }
    const auto merge = groupMergeMs.find({state.range(0), state.range(1)});
    if (merge != groupMergeMs.end())
        state.counters["ratio_vs_group_merge"] =
            WallMs(t0) / static_cast<double>(state.iterations()) / merge->second;
}

void BM_PolarityGroups(benchmark::State& state) {
    const int cells = static_cast<int>(state.range(0));
    const auto records = PolarityBoard(cells);
    std::unique_ptr<Tarray> registry(meridal::NewArcRegistry());
    auto layer = Layer(records, registry.get());
    const double ms = PassMs(state, *layer);
    state.counters["rings"] = static_cast<double>(layer->PolyVectorInfo.Polygons.size());
    state.counters["us_per_cell"] = 1000 * ms / cells;
}

BENCHMARK(BM_PolarityGroups)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupMerge)->Args({500, 100})->Args({20000, 5000})->Args({10000, 0})
    ->Args({50000, 0})->Args({100000, 0})->Unit(benchmark::kMillisecond);
// Once, on the small board: its time grows with the square of the records.
BENCHMARK(BM_UnionPerRecord)->Args({500, 100})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

MERIDAL_BENCHMARK_MAIN()
