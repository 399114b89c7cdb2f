// Project files: embedding and extracting source files against the bare
// compressor, and a position-only undo record against a whole snapshot.
//
//   Embed/Extract 50 files (20 MB): ExportFile + ImportFile should stay within
//   1.3 x REVid32Encode + REVid32Decode of the same bytes.
//   A position record of 1,000 placements should be at least 50 x cheaper
//   than a snapshot record of the same desk.
//   Restoring a position record of 1,000 placements (Undo_Move) should cost
//   at most 2 x a plain copy of their positions: each record restored into
//   the placement of its slot, as it is when nothing has to be found.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Compressor.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Tarray.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCProjectClass.h"
#include "project/EmbeddedFiles.h"
#include "project/ProjectFile.h"
#include "project/ProjectFileMap.h"
#include "project/Undo.h"

namespace {

struct Files {
    std::string root;
    std::vector<std::string> paths;
    std::vector<std::string> bytes;
    Files() {
        char pattern[] = "/tmp/meridal-bench-project-XXXXXX";
        root = mkdtemp(pattern);
        uint32_t seed = 7;
        for (int f = 0; f < 50; ++f) {
            std::string text;
            text.reserve(400 * 1024 + 64);
            text += "%FSLAX25Y25*%\n%MOMM*%\n%ADD10C,0.2*%\nD10*\n";
            while (text.size() < 400 * 1024) {
                seed = seed * 1664525u + 1013904223u;
                char line[64];
                std::snprintf(line, sizeof line, "X%uY%uD0%u*\n", seed % 9000000,
                              (seed >> 8) % 9000000, 1 + seed % 3);
                text += line;
            }
            const std::string path = root + "/f" + std::to_string(f) + ".gbr";
            FILE* out = std::fopen(path.c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
            paths.push_back(path);
            bytes.push_back(std::move(text));
        }
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Files& Data() {
    static Files files;
    return files;
}

void BM_CompressorBaseline(benchmark::State& state) {
    auto& d = Data();
    for (auto _ : state) {
        for (const auto& b : d.bytes) {
            char* packed = nullptr;
            uint32_t n = 0;
            REVid32Encode(b.data(), static_cast<uint32_t>(b.size()), &packed, &n);
            char* back = nullptr;
            uint32_t m = 0;
            REVid32Decode(packed, n, &back, &m, static_cast<uint32_t>(b.size()));
            benchmark::DoNotOptimize(back);
            __farfree_Ex1(&packed);
            __farfree_Ex1(&back);
        }
    }
    state.SetBytesProcessed(state.iterations() * 20 * 1024 * 1024);
}
BENCHMARK(BM_CompressorBaseline)->Unit(benchmark::kMillisecond);

void BM_EmbedAndExtract(benchmark::State& state) {
    auto& d = Data();
    int round = 0;
    for (auto _ : state) {
        CNCProjectClass top(0);
        Tarray list(sizeof(PROJECT_FILE_MAP_INFO), 1, 20);
        for (const auto& p : d.paths)
            ExportFile(&top, p.c_str(), &list);
        state.PauseTiming();
        const std::string folder = d.root + "/load" + std::to_string(round++);
        mkdir(folder.c_str(), 0700);
        state.ResumeTiming();
        Tarray map(sizeof(PROJECT_FILE_MAP_INFO), 1, 30);
        top.startOffset = 0;
        while (top.GetFirstBlockType() == meridal::kTagSourceFile) {
            CNCProjectClass child(0);
            uint8_t* block = nullptr;
            uint32_t n = 0;
            top.GetMemoryField(meridal::kTagSourceFile, &block, &n);
            child.data = block;
            child.length = n;
            ImportFile(&child, folder.c_str(), &map, nullptr);
            top.Skip();
        }
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 20 * 1024 * 1024);
}
BENCHMARK(BM_EmbedAndExtract)->Unit(benchmark::kMillisecond);

// The desk both undo records are taken of: a panel of 1,000 placements of a
// real board's copper layer (a public two-layer board, 240 KB of Gerber), as
// a user builds it by cloning. A snapshot embeds that source and writes every
// placement; a position record only notes where each placement is.
void MakeDesk() {
    static bool made = false;
    if (made)
        return;
    made = true;
    ::DIS.DPI = 1000;
    ::DIS.DeskWidth = 40;
    ::DIS.DeskHeight = 40;
    ::DIS.DeskWidthPx = 40000;
    ::DIS.DeskHeightPx = 40000;
    InstallCNCObjs();
    const std::string path = meridal::bench::DataFile("gerber/SE_SG_IF_V2.GTL");
    auto* first = new CNCObj(nullptr);
    first->SetDIS(&::DIS);
    if (!first->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0)) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        std::exit(1);
    }
    AddCNCObj(first);
    for (int i = 1; i < 1000; ++i) {
        auto* copy = new CNCObj(first);
        copy->PosX = (i % 40) * 900.0;
        copy->PosY = (i / 40) * 900.0;
        AddCNCObj(copy);
    }
    if (cncObjs_Items != 1000) {
        std::fprintf(stderr, "the desk holds %d placements, not 1000\n", cncObjs_Items);
        std::exit(1);
    }
    Install_Undo();
}

void BM_UndoPositionRecord(benchmark::State& state) {
    MakeDesk();
    for (auto _ : state) {
        Undo_Store(1, false);
        if (dwUndoCount >= kUndoMaxRecords)
            Clear_Undo();
    }
}
BENCHMARK(BM_UndoPositionRecord)->Unit(benchmark::kMicrosecond);

void BM_UndoSnapshotRecord(benchmark::State& state) {
    MakeDesk();
    for (auto _ : state) {
        Undo_Store(4, false);
        if (dwUndoCount >= kUndoMaxRecords)
            Clear_Undo();
    }
}
BENCHMARK(BM_UndoSnapshotRecord)->Unit(benchmark::kMicrosecond);

// The record of the desk as it is: restoring it moves nothing, so every
// iteration does the same work.
TUndoClass* PositionRecord() {
    MakeDesk();
    Clear_Undo();
    Undo_Store(1, false);
    if (dwUndoCount < 1 || lpUndoRecords[dwUndoCount - 1]->Positions.size() != 1000) {
        std::fprintf(stderr, "no position record of 1000 placements\n");
        std::exit(1);
    }
    return lpUndoRecords[dwUndoCount - 1];
}

void BM_UndoMove(benchmark::State& state) {
    TUndoClass* record = PositionRecord();
    for (auto _ : state)
        benchmark::DoNotOptimize(record->Undo_Move());
}
BENCHMARK(BM_UndoMove)->Unit(benchmark::kMicrosecond);

void BM_PlainPositionCopy(benchmark::State& state) {
    const TUndoClass* record = PositionRecord();
    for (auto _ : state) {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            lpCNCObjs[i]->RestorePosition(&record->Positions[static_cast<size_t>(i)], true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainPositionCopy)->Unit(benchmark::kMicrosecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
