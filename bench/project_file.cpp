// Project files: embedding and extracting source files against the bare
// compressor, and a position-only undo record against a whole snapshot.
//
//   Embed/Extract 50 files (20 MB): ExportFile + ImportFile should stay within
//   1.3 x REVid32Encode + REVid32Decode of the same bytes.
//   A position record of 1,000 placements should be at least 50 x cheaper
//   than a snapshot record of the same desk.

#include <benchmark/benchmark.h>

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
#include "mainwindow/draw/DrawInfo.h"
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

// A desk of 1,000 placements sharing one small content.
void MakeDesk() {
    static bool made = false;
    if (made)
        return;
    made = true;
    ::DIS.DPI = 1000;
    ::DIS.DeskWidth = 10;
    ::DIS.DeskHeight = 8;
    ::DIS.DeskWidthPx = 10000;
    ::DIS.DeskHeightPx = 8000;
    InstallCNCObjs();
    const std::string path = Data().root + "/pads.gbr";
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fputs("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0200*%\nD10*\nX0500Y0500D03*\nM02*\n", out);
    std::fclose(out);
    auto* first = new CNCObj(nullptr);
    first->SetDIS(&::DIS);
    first->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0);
    AddCNCObj(first);
    for (int i = 1; i < 1000; ++i) {
        auto* copy = new CNCObj(first);
        copy->PosX = i * 3.0;
        AddCNCObj(copy);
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

} // namespace

BENCHMARK_MAIN();
