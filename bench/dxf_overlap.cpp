// Thousands of outlines that overlap without holding each other, and blocks
// nested deep, through the whole road of a DXF cut outline: reading, joining
// and the Gerber cut file with its nesting. 16,384 closed 0.01-in squares at
// x = (k mod 15) x 0.0001 and twice as many: the time must about double with
// the count, not quadruple. Blocks nested 16 deep (65,536 squares from a
// 2 KB file) are written within 2 s and 200 MB; 18 deep are refused within
// them.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "bench/BlowUpCost.h"
#include "importers/DxfDrawing.h"

namespace {

std::string Square(double x, double y, double s) {
    auto n = [](double v) { return std::to_string(v); };
    return "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n" + n(x) + "\n20\n" + n(y) + "\n10\n" +
           n(x + s) + "\n20\n" + n(y) + "\n10\n" + n(x + s) + "\n20\n" + n(y + s) + "\n10\n" +
           n(x) + "\n20\n" + n(y + s) + "\n";
}

std::string Drawing(const std::string& blocks, const std::string& entities) {
    return "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n1\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" +
           blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

std::string OverlappingSquares(int count) {
    std::string entities;
    for (int k = 0; k < count; ++k)
        entities += Square((k % 15) * 0.0001, 0, 0.01);
    return Drawing("", entities);
}

// Each block inserts the next twice, 0.0001 apart; the last holds a square.
// The blocks are written from the top down, before the ones they use.
std::string NestedBlocks(int levels) {
    auto insert = [](int b, double x) {
        return "0\nINSERT\n8\n0\n2\nB" + std::to_string(b) + "\n10\n" + std::to_string(x) +
               "\n20\n0\n30\n0\n";
    };
    auto block = [](int b, const std::string& body) {
        return "0\nBLOCK\n8\n0\n2\nB" + std::to_string(b) + "\n70\n0\n10\n0\n20\n0\n30\n0\n" +
               body + "0\nENDBLK\n";
    };
    std::string blocks;
    for (int i = 0; i < levels; ++i)
        blocks += block(i, insert(i + 1, 0) + insert(i + 1, 0.0001));
    blocks += block(levels, Square(0, 0, 0.01));
    return Drawing(blocks, insert(0, 0));
}

// Read, join and write the cut outline of every layer; false when any step
// fails.
bool CutOutline(const std::string& text, const std::string& out, size_t* contours = nullptr) {
    std::unique_ptr<DXF_CClass> d;
    if (!ReadDXFText(text, "bench", d))
        return false;
    d->ProcessContours();
    DxfRoleMap all;
    for (const DxfLayer& l : d->Layers())
        all[l.id] = DxfRole{};
    if (contours)
        *contours = d->Contours().size();
    return d->ExportGerber(out.c_str(), all, {}, {}, false, false, false);
}

std::string TempFile(const char* what) {
    return (std::filesystem::temp_directory_path() /
            ("meridal-bench-" + std::string(what) + "-" + std::to_string(::getpid()) + ".gbr"))
        .string();
}

void BM_OverlappingOutlinesCut(benchmark::State& state) {
    const std::string text = OverlappingSquares(static_cast<int>(state.range(0)));
    const std::string out = TempFile("overlap");
    size_t contours = 0;
    for (auto _ : state)
        if (!CutOutline(text, out, &contours)) {
            meridal::bench::Fail(state, "the cut outline was not written");
            break;
        }
    std::filesystem::remove(out);
    state.counters["contours"] = static_cast<double>(contours);
}

void BM_NestedBlocksCut(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    const std::string text = NestedBlocks(levels);
    const std::string out = TempFile("nested");
    blowup::Hold(state, [&] {
        std::unique_ptr<DXF_CClass> d;
        std::string why;
        if (levels <= 16)
            return CutOutline(text, out);
        return !ReadDXFText(text, "bench", d, &why) &&
               why.find("more than the") != std::string::npos;
    });
    std::filesystem::remove(out);
}

BENCHMARK(BM_OverlappingOutlinesCut)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedBlocksCut)->Arg(16)->Arg(18)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
