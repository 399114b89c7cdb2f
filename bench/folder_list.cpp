// Listing and sorting a folder of 10,000 files for the import browser,
// against the plain Qt listing sorted with the same order; the browser's
// list should cost at most half as much again as the baseline.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "importui/FolderFileList.h"

namespace {

// The files are made on the first call and later calls return the same path, so that first call
// has to come before any timing. The process id in the name keeps two runs at once out of each
// other's folder.
const std::string& Folder() {
    static const std::string folder = [] {
        const std::string f = (std::filesystem::temp_directory_path() /
                               ("meridal_bench_folder_" + std::to_string(::getpid())))
                                  .string();
        std::filesystem::create_directories(f);
        // 7919 shares no factor with 10,000, so the numbers 0 to 9999 each come up once but out of
        // order: 0, 7919, 5838 and so on. Every third file is a .drl, and sizes repeat from 0 to
        // 96 bytes, which gives the sort many equal keys.
        for (int i = 0; i < 10000; ++i)
            std::ofstream(f + "/board" + std::to_string((i * 7919) % 10000) +
                          (i % 3 ? ".gbr" : ".drl"))
                << std::string(size_t(i % 97), 'x');
        return f;
    }();
    return folder;
}

void BM_BrowserList(benchmark::State& state) {
    const int column = int(state.range(0));
    for (auto _ : state) {
        meridal::FolderFileList list;
        // The order is chosen while the list is still empty, ahead of the Fill that reads the
        // folder.
        list.Sort(column, false);
        benchmark::DoNotOptimize(list.Fill(Folder()));
    }
}

void BM_QDirBaseline(benchmark::State& state) {
    const int column = int(state.range(0));
    for (auto _ : state) {
        const QFileInfoList infos = QDir(QString::fromStdString(Folder()))
                                        .entryInfoList(QDir::AllEntries | QDir::NoDot | QDir::Hidden);
        std::vector<meridal::FindRecord> records;
        records.reserve(size_t(infos.size()));
        // Qt gives the time in milliseconds, and the factor of 1,000,000 turns it into
        // nanoseconds.
        for (const QFileInfo& i : infos)
            records.push_back({i.fileName().toStdString(), i.isDir(),
                               uint64_t(i.lastModified().toMSecsSinceEpoch()) * 1000000u,
                               uint64_t(i.size())});
        meridal::FolderSortOrder order(column, false);
        // std::sort takes its comparator by value; std::ref makes it use this one object instead
        // of copies.
        std::sort(records.begin(), records.end(), std::ref(order));
        benchmark::DoNotOptimize(records.data());
    }
}

BENCHMARK(BM_BrowserList)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QDirBaseline)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

// A main of its own is needed to create the Qt application first and to remove the folder after
// the last run. Unknown arguments end the program before any file is made.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Folder(); // the files are made before any timing
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove_all(Folder());
    return meridal::bench::Failures().load() > 0 ? 1 : 0;
}
