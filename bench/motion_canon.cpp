// Speed of path sampling and of canonical record appends against the same
// work done inline or with the plain library container.
// Targets: pmLinePoint and pmCirclePoint at most 1.5x the inline point;
// 10^6 Merid_STRAIGHT_FEED appends at most 2x std::vector push_back.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "interpreter/GCodeSink.h"
#include "motionlib/PoseMath.h"

namespace {

// Points per timed pass: the time reported for the point benchmarks is for 1024 points, not one.
// With i / kPoints the samples run from 0 to 1023/1024 of the path and stop short of its end.
constexpr int kPoints = 1024;

PmLine MakeLine() {
    PmLine line;
    // The ends lie about 5.243 apart and share one rotation, so only the position changes along
    // the line.
    pmLineInit(&line, {{0.1, 0.2, 0.3}, {1, 0, 0, 0}}, {{3.0, -4.0, 1.5}, {1, 0, 0, 0}});
    return line;
}

PmCircle MakeCircle() {
    PmCircle circle;
    // The end lies 2 from the axis and 0.5 up, the start 1 from it and at height 0, so the path
    // both widens and climbs, and the spiral and helix terms of the point have real work to do.
    pmCircleInit(&circle, {{1, 0, 0}, {1, 0, 0, 0}}, {{0, 2, 0.5}, {1, 0, 0, 0}}, {0, 0, 0},
                 {0, 0, 1}, 1);
    return circle;
}

void BM_LinePoint(benchmark::State& state) {
    const PmLine line = MakeLine();
    PmPose p{};
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            pmLinePoint(&line, line.length * i / kPoints, &p);
            benchmark::DoNotOptimize(p);
        }
    }
}
BENCHMARK(BM_LinePoint);

void BM_LinePointInline(benchmark::State& state) {
    const PmLine line = MakeLine();
    PmPose p{};
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            const double len = line.length * i / kPoints;
            p.translation = {line.start.translation.x + line.direction.x * len,
                             line.start.translation.y + line.direction.y * len,
                             line.start.translation.z + line.direction.z * len};
            // A plain copy is enough because MakeLine gives both ends the same rotation; a line
            // that turns would need more here.
            p.rotation = line.end.rotation;
            benchmark::DoNotOptimize(p);
        }
    }
}
BENCHMARK(BM_LinePointInline);

void BM_CirclePoint(benchmark::State& state) {
    const PmCircle c = MakeCircle();
    PmPose p{};
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            pmCirclePoint(&c, c.angle * i / kPoints, &p);
            benchmark::DoNotOptimize(p);
        }
    }
}
BENCHMARK(BM_CirclePoint);

void BM_CirclePointInline(benchmark::State& state) {
    const PmCircle c = MakeCircle();
    PmPose p{};
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            const double a = c.angle * i / kPoints;
            const double sn = std::sin(a), cs = std::cos(a);
            const double x = c.radialStart.x * cs + c.radialPerp.x * sn;
            const double y = c.radialStart.y * cs + c.radialPerp.y * sn;
            const double z = c.radialStart.z * cs + c.radialPerp.z * sn;
            // Share of the arc covered so far, by which both the spiral and the helix grow.
            const double f = a / c.angle;
            const double len = std::sqrt(x * x + y * y + z * z);
            // Lengthens the radial vector by spiral * f without turning it: length 1, spiral 1 and
            // f = 0.5 give k = 0.5, a radius of 1.5. A zero vector has no direction to lengthen,
            // so k stays 0 instead of dividing by zero.
            const double k = len > 0.0 ? c.spiral * f / len : 0.0;
            p.translation = {x + x * k + c.helix.x * f + c.center.x,
                             y + y * k + c.helix.y * f + c.center.y,
                             z + z * k + c.helix.z * f + c.center.z};
            benchmark::DoNotOptimize(p);
        }
    }
}
BENCHMARK(BM_CirclePointInline);

constexpr int kAppends = 1000000;

void BM_SinkStraightFeed(benchmark::State& state) {
    for (auto _ : state) {
        // Installed and removed within each pass, so the appends do not pile up from one pass to
        // the next; both calls are part of the time.
        Merid_GCode_Install(0);
        for (int i = 0; i < kAppends; ++i)
            Merid_STRAIGHT_FEED(i * 0.001, 1.0, -0.01);
        benchmark::DoNotOptimize(ArrayGCodes->count);
        Merid_GCode_UnInstall();
    }
}
BENCHMARK(BM_SinkStraightFeed)->Unit(benchmark::kMillisecond);

void BM_VectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        // Starts empty with no reserve, so the cost of growing to 10^6 records is in the baseline.
        std::vector<CMD_MERID_PARAMS_STRUCT> v;
        CMD_MERID_PARAMS_STRUCT r{};
        for (int i = 0; i < kAppends; ++i) {
            // The same three values that BM_SinkStraightFeed passes; each push_back copies the
            // whole record, not only the fields set here.
            r.value[0] = i * 0.001, r.value[1] = 1.0, r.value[2] = -0.01;
            r.code = 101;
            v.push_back(r);
        }
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
