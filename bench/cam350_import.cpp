// CAM350 text export conversion against its floor, in the same process: a
// 20 MB export of 1,000 graphic sections converted into layer and drill
// files, against loading the same file into memory and one memchr pass over
// it for '*' (at most 5 times).

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "odb/Cam350Import.h"

namespace {

namespace fs = std::filesystem;

// The static is filled on the first call only, so every later call returns the same directory. The
// process id in its name keeps two benchmark processes running at once out of each other's files.
fs::path Scratch() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("meridal_bench_cam350_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Builds the export once per process and returns its path. Both benchmarks call this before their
// timed loops, so neither generating nor writing the text counts in the figures, and both read the
// same bytes.
const fs::path& Export() {
    static const fs::path file = [] {
        std::string text = "*SETTINGS\r\nUNIT 2 RESOLUTION 1\r\n*END_SETTINGS\r\n*LAYERSWID4\r\n";
        for (int i = 1; i <= 8; ++i)
            text += std::to_string(i) + " L" + std::to_string(i) + "\r\n";
        text += "*END_LAYERS\r\n*APERTURES2\r\n10 Round d:127000\r\n11 Rectangle Sq w:254000 h:127000 a:30\r\n"
                "*END_APERTURES\r\n*NC_TOOL_TBLS\r\nNC_TOOL_TBL\r\nNC_TOOL 1 0 0 400000\r\nEND_NC_TOOL_TBL\r\n"
                "*END_NC_TOOL_TBLS\r\n*NC_PATHS\r\nPLATED_DRILL_PATH 1 1 1\r\n";
        // The fixed seed makes the coordinates repeat from run to run, which keeps results
        // comparable.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> u(0, 50000000);
        char buf[160];
        for (int i = 0; i < 2000; ++i) {
            std::snprintf(buf, sizeof buf, "NC_LOC HIT %d %d\r\n", u(rng), u(rng));
            text += buf;
        }
        text += "END_NC_LOCS\r\n*END_NC_PATHS\r\n";
        const size_t target = 20u << 20;
        // 20,971,520 / 1000 gives 20,971 bytes. A section ends with the first LINE record that
        // reaches this size, so the file comes out slightly over 20 MB.
        const size_t perSection = target / 1000;
        for (int s = 0; s < 1000; ++s) {
            text += "*GRAPHIC\r\nLAYER " + std::to_string(s % 8) + "\r\nAPERID " + std::to_string(s % 2) + "\r\n";
            const size_t start = text.size();
            while (text.size() - start < perSection) {
                std::snprintf(buf, sizeof buf, "LINE 3 %d %d %d %d\r\n %d %d\r\n", u(rng), u(rng), u(rng), u(rng),
                              u(rng), u(rng));
                text += buf;
            }
            text += "*END_GRAPHIC\r\n";
        }
        const fs::path p = Scratch() / "board.cam";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned. Binary mode keeps the \r\n pairs as written.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }();
    return file;
}

void BM_Cam350Convert(benchmark::State& state) {
    const fs::path& file = Export();
    for (auto _ : state) {
        meridal::cam350::Cam350Import import;
        if (!import.ImportCAM350(file.string(), Scratch().string()))
            meridal::bench::Fail(state, import.Error().c_str());
        benchmark::DoNotOptimize(import.Layers().size());
        // Copied into a string of its own, so the path stays usable after cam_free. The output is
        // deleted each round, inside the timed part.
        const std::string folder = import.Folder();
        import.cam_free();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_Cam350Convert)->Unit(benchmark::kMillisecond);

void BM_Cam350Floor_LoadAndScan(benchmark::State& state) {
    const fs::path& file = Export();
    for (auto _ : state) {
        void* block = nullptr;
        uint32_t size = 0;
        LoadFileInMemory(file.c_str(), &block, &size);
        size_t stars = 0;
        const char* p = static_cast<const char*>(block);
        const char* end = p + size;
        // Each hit moves p one past the star, and a null from memchr or a null block ends the
        // loop. The export holds 2,010 stars, two per graphic section and ten in the tables.
        while (p && p < end && (p = static_cast<const char*>(std::memchr(p, '*', static_cast<size_t>(end - p))))) {
            ++stars;
            ++p;
        }
        // Without this use of the count, the compiler could drop the scan.
        benchmark::DoNotOptimize(stars);
        __farfree_Ex1(&block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_Cam350Floor_LoadAndScan)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
