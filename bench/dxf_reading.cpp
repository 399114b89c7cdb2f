// Big DXF drawings read and joined as the import dialog does (ReadDXF, then
// ProcessContours), each in a child process of its own, within 2 s and
// 200 MB: one LWPOLYLINE of 1,000,000 vertices, 500,000 LINEs drawn as
// 125,000 squares, and a drawing whose comment, layer name, block name and
// text are lines of 5,000 characters (dxflib alone never gets past a line of
// 1,024). The drawings are made here, into the temporary folder, before the
// child starts; the parent holds none of them while the child runs, so that
// the child's peak is its own.
//
// Figures on the 8-core build machine under a load of about 35, before the
// reading walked its own lines and joined through a flat table and after:
// the polyline 4.6 s / 247 MB and 2.3 s / 126 MB, the lines 13.7 s / 338 MB
// and 3.7 s / 157 MB, the long lines never ending and 17 ms / 5 MB.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "bench/BlowUpCost.h"
#include "importers/DxfDrawing.h"

namespace {

std::string Number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6f", v);
    return b;
}

std::string TempPath(const char* what) {
    return (std::filesystem::temp_directory_path() /
            ("meridal-bench-" + std::string(what) + "-" + std::to_string(::getpid()) + ".dxf"))
        .string();
}

std::string PolylineOfAMillion() {
    const int n = 1000000;
    std::string s =
        "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n90\n" + std::to_string(n) + "\n70\n0\n";
    s.reserve(static_cast<size_t>(n) * 32);
    for (int i = 0; i < n; ++i) {
        // A zig-zag over a 10 x 10 in field.
        const double x = (i % 1000) * 0.01, y = (i / 1000) * 0.01 + (i % 2) * 0.005;
        s += "10\n" + Number(x) + "\n20\n" + Number(y) + "\n";
    }
    return s + "0\nENDSEC\n0\nEOF\n";
}

std::string HalfAMillionLines() {
    std::string s = "0\nSECTION\n2\nENTITIES\n";
    s.reserve(125000u * 4 * 110);
    for (int q = 0; q < 125000; ++q) {
        const double x = (q % 500) * 0.2, y = (q / 500) * 0.2;
        const double p[5][2] = {{x, y}, {x + 0.1, y}, {x + 0.1, y + 0.1}, {x, y + 0.1}, {x, y}};
        for (int k = 0; k < 4; ++k)
            s += "0\nLINE\n8\nOUTLINE\n10\n" + Number(p[k][0]) + "\n20\n" + Number(p[k][1]) +
                 "\n30\n0.0\n11\n" + Number(p[k + 1][0]) + "\n21\n" + Number(p[k + 1][1]) +
                 "\n31\n0.0\n";
    }
    return s + "0\nENDSEC\n0\nEOF\n";
}

std::string LongLines() {
    const std::string longName(5000, 'c');
    return "999\n" + longName + "\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n" +
           longName + "\n70\n0\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\n" +
           longName + "\n70\n0\n10\n0\n20\n0\n0\nLINE\n8\n" + longName +
           "\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
           "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\n" +
           longName + "\n0\nINSERT\n8\n0\n2\n" + longName +
           "\n10\n5\n20\n5\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n";
}

// Reads and joins the drawing in a child; it must load with at least
// `elements` elements.
void ReadWithin(benchmark::State& state, const char* what, std::string (*make)(),
                int64_t elements) {
    const std::string path = TempPath(what);
    {
        std::string text = make();
        std::ofstream(path, std::ios::binary) << text;
    } // the parent keeps nothing of it
    blowup::Hold(state, [&] {
        std::unique_ptr<DXF_CClass> d;
        std::string why;
        if (!ReadDXF(path.c_str(), d, &why)) {
            std::fprintf(stderr, "%s refused: %s\n", what, why.c_str());
            return false;
        }
        d->ProcessContours();
        return d->ElementCount() >= elements;
    });
    std::filesystem::remove(path);
}

void BM_PolylineOfAMillionVertices(benchmark::State& state) {
    ReadWithin(state, "polyline", PolylineOfAMillion, 1000000);
}

void BM_HalfAMillionLines(benchmark::State& state) {
    ReadWithin(state, "lines", HalfAMillionLines, 1000000);
}

void BM_LinesOf5000Characters(benchmark::State& state) {
    ReadWithin(state, "long-lines", LongLines, 4);
}

BENCHMARK(BM_PolylineOfAMillionVertices)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfAMillionLines)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesOf5000Characters)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
