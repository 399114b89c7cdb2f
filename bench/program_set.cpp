// Program generation and program files on a synthetic desk of about 10 MB of
// G-code, against plain baselines in the same run:
// - GenerateGCode (sections, joins, store, every job) against the same layer
//   writers called straight into the output buffer (target: at most 1.3x);
// - LiteOutputGCode of that program set (renumbering, names, joined side
//   file, whole-file writes) against plain writes of the same bytes (target:
//   at most 1.5x).

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "foundation/TextBuffer.h"
#include "gcodegen/GCodeFrame.h"
#include "gcodegen/GCodeSettings.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "geometry/CNCVector.h"
#include "geometry/ElementStream.h"
#include "appcore/BoardJobSettings.h"
#include "project/CNCObj.h"
#include "project/JobTools.h"

namespace {

// Together 8 * 3000 * 12 = 288,000 lines on the desk.
constexpr int kPlacements = 8;
constexpr int kContours = 3000; // per placement
constexpr int kSegments = 12;   // lines per contour

POLYLINE_VECTOR_STRUCT Contour(double x0, double y0) {
    std::vector<uint8_t> bytes;
    double x = x0, y = y0;
    int32_t last = 0;
    for (int s = 0; s < kSegments; ++s) {
        LINE_INFO_STRUCT l{x, y, x + 7.3, y + ((s % 2) ? 3.1 : -2.9), 0, 0};
        // Taken before the tag is added, so after the loop it holds the offset where the last
        // element begins, not where it ends.
        last = static_cast<int32_t>(bytes.size());
        const uint16_t tag = kElementLine;
        bytes.push_back(static_cast<uint8_t>(tag & 0xFF));
        bytes.push_back(static_cast<uint8_t>(tag >> 8));
        const auto* p = reinterpret_cast<const uint8_t*>(&l);
        bytes.insert(bytes.end(), p, p + sizeof l);
        x = l.x2;
        y = l.y2;
    }
    POLYLINE_VECTOR_STRUCT c{};
    c.Count = kSegments;
    c.StreamLength = static_cast<int32_t>(bytes.size());
    c.LastElement = last;
    // The struct carries this pointer, so copies of the struct share one stream; the block must
    // not be freed while a layer still uses it.
    c.Stream = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(bytes.size() + 2)));
    std::memcpy(c.Stream, bytes.data(), bytes.size());
    c.MinX = static_cast<int32_t>(x0);
    c.MinY = static_cast<int32_t>(y0 - 30);
    c.MaxX = static_cast<int32_t>(x + 1);
    c.MaxY = static_cast<int32_t>(y0 + 30);
    c.Closed = 0;
    c.Mech.Visible = 1;
    return c;
}

// The placements' layers in desk order, filled by MakeDesk. BM_WritersStraight walks this list,
// while GenerateGCode gets the same layers through the objects added to the desk. Being non-empty
// also marks the desk as made.
std::vector<CNCVector*>& Layers() {
    static std::vector<CNCVector*> layers;
    return layers;
}

// The desk, made once.
void MakeDesk() {
    // Each benchmark calls MakeDesk, so any of them can run alone; a second desk would double the
    // output.
    if (!Layers().empty())
        return;
    // Defaults go in first, so that they cannot overwrite the tool and the enabled pass set below.
    meridal::ResetGCodeSettings();
    SetDefaultConfig();
    mtts_insulate_tool[0].Diameter = 0.008;
    mtts_insulate_tool[0].Type = 0x10000;
    mtts_insulate_tool[0].ToolID = -1;
    GTS.InsulateEnabled[0] = 1;
    InstallCNCObjs();
    // An empty hook, so calling it leaves the DPI and desk height given to each layer below as
    // they are.
    meridal::ProgramPlacementHooks().setDIS = [](CNCObj*, const DRAW_INFO_STRUCT*) {};
    for (int p = 0; p < kPlacements; ++p) {
        auto* o = new CNCObj();
        o->ObjectType = 2;
        o->SetLayer(0);
        auto* layer = new CNCVector(1, 0, 0, nullptr, 0, 0, nullptr, "/bench/desk.gbr", nullptr,
                                    nullptr);
        layer->DIS.DPI = 1000;
        layer->DIS.DeskHeight = 10;
        layer->ArrayPolyVectorAll = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1, 1000);
        for (int i = 0; i < kContours; ++i) {
            // Sixty contours a row, 120 apart, which leaves room for their width of 87.6.
            // Placement 1, contour 61 starts at (100 + 120 + 7, 100 + 150 + 11) = (227, 261); the
            // small shift keeps placements from lying exactly on each other.
            const POLYLINE_VECTOR_STRUCT c =
                Contour(100 + (i % 60) * 120 + p * 7, 100 + (i / 60) * 150 + p * 11);
            layer->ArrayPolyVectorAll->Insert(static_cast<uint64_t>(i) + 1, &c);
        }
        o->Obj->Vector1 = new CNCVector(1, 0, 0, nullptr, 0, 0, nullptr, "/bench/desk.gbr",
                                        nullptr, nullptr);
        o->Obj->Vector2 = layer;
        AddCNCObj(o);
        Layers().push_back(layer);
    }
}

void BM_GenerateGCode(benchmark::State& state) {
    MakeDesk();
    size_t bytes = 0;
    for (auto _ : state) {
        GenerateGCode();
        // The program is read back from the global as a C string; a null pointer counts as 0
        // bytes.
        bytes = lpGCode_TopLayer_Route ? std::strlen(lpGCode_TopLayer_Route) : 0;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes));
}
BENCHMARK(BM_GenerateGCode)->Unit(benchmark::kMillisecond);

void BM_WritersStraight(benchmark::State& state) {
    MakeDesk();
    size_t bytes = 0;
    for (auto _ : state) {
        // Empties the buffer first, so that each round writes one program and not a growing chain
        // of them.
        FreeOutputBuffer();
        Current_Gcode_Mode = 0;
        GCode_Start_Program();
        int number = 0;
        for (CNCVector* layer : Layers())
            layer->GCode_Generate(false, number++, nullptr, 0);
        GCode_End_Program();
        Current_Gcode_Mode = -1;
        // Read before the buffer is freed, after the end of the program has been written.
        bytes = dwOutputBuffer;
    }
    FreeOutputBuffer();
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WritersStraight)->Unit(benchmark::kMillisecond);

std::string Folder() {
    static const std::string dir = [] {
        // A writable array, because mkdtemp puts the chosen name into it. The static keeps one
        // folder for the whole run, which both writing benchmarks use and main deletes.
        char pattern[] = "/tmp/meridal-bench-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return dir;
}

void BM_LiteOutputGCode(benchmark::State& state) {
    MakeDesk();
    // Reuses a program that is already there; when this benchmark runs alone, one is generated
    // before the timing starts.
    if (!lpGCode_TopLayer_Route)
        GenerateGCode();
    std::snprintf(szLiteOutputPath, sizeof szLiteOutputPath, "%s", Folder().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(LiteOutputGCode());
}
BENCHMARK(BM_LiteOutputGCode)->Unit(benchmark::kMillisecond);

void BM_PlainWrites(benchmark::State& state) {
    MakeDesk();
    if (!lpGCode_TopLayer_Route)
        GenerateGCode();
    // The same bytes: the program and the joined side file.
    const std::string program = lpGCode_TopLayer_Route;
    const std::string joined = "(*** Insulation Top ***)\r\n" + program;
    for (auto _ : state) {
        // The pairs hold pointers, so no text is copied inside the timing. Mode wb truncates, so
        // each round writes both files again in full.
        for (const auto& [name, text] :
             {std::pair{"/plain1.G", &program}, std::pair{"/plain2.G", &joined}}) {
            FILE* f = std::fopen((Folder() + name).c_str(), "wb");
            std::fwrite(text->data(), 1, text->size(), f);
            std::fclose(f);
        }
    }
}
BENCHMARK(BM_PlainWrites)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes the folder with whatever the benchmarks wrote into it, so it has to follow the last
    // run.
    std::filesystem::remove_all(Folder());
    return meridal::bench::Failures().load() > 0 ? 1 : 0;
}
