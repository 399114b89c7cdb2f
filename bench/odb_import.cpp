// ODB++ import against its floors, each pair run in the same process:
// - a graphic layer of 200,000 lines and pads converted, against splitting
//   the same file into lines and reading every field (at most 3 times);
// - 2,000 surfaces of 50 arc contours each, against a bare union of the same
//   flattened contours (at most 2 times);
// - a 100 MB tgz unpacked, against reading it through gzread (at most 2 times);
// - blow-ups refused within 2 s and 200 MB each: a 1 MB tgz holding 500 MB of
//   identical pad lines, a zip of 150,000 entries, and a job whose layer of
//   2.5 million pads makes more records than the Gerber reader takes;
// - the window's import of a job whose bottom copper is a 10.7 MB layer (the
//   real job of the tests with that layer tiled): converted, listed in the
//   import browser, the layer made Top and imported, its placement
//   calculated, against the same conversion and one import of the layer
//   through the common loader, calculated alike (at most 1.5 times, in
//   processor time: "ratio_vs_convert_and_import"); each takes minutes, so
//   the pair runs only with MERIDAL_BENCH_SLOW set. bench_odb_window walks
//   the same road through the real main window.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "bench/OdbBigJob.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <QImage>
#include <charconv>
#include <ctime>

#include "clipper.hpp"
#include "desk/Canvas.h"
#include "desk/DrawInfo.h"
#include "editing/PlacementPosition.h"
#include "foundation/Utils.h"
#include "project/JobTools.h"
#include "importui/GerberBrowser.h"
#include "odb/OdbArchive.h"
#include "odb/OdbHooks.h"
#include "odb/OdbJob.h"
#include "odb/OdbText.h"
#include "odb/PickAndPlace.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "project/ImportCommands.h"
#include "project/ObjectLoader.h"
#include "project/Undo.h"
#include "toolpaths/JobSystem.h"
#include "bench/BlowUpCost.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("meridal_bench_odb_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const fs::path& LinesAndPads() {
    static const fs::path file = [] {
        std::string text = "$0 r10\n$1 rect20x40\n";
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(0, 10);
        char buf[128];
        for (int i = 0; i < 100000; ++i) {
            std::snprintf(buf, sizeof buf, "L %.6f %.6f %.6f %.6f 0 P 0;0=1\nP %.6f %.6f 1 P 0 %d\n", u(rng), u(rng),
                          u(rng), u(rng), u(rng), u(rng), i % 4);
            text += buf;
        }
        const fs::path p = Scratch() / "lines";
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }();
    return file;
}

// Each surface: 50 circles of radius 0.004 in a row, written as one arc each.
const fs::path& ArcSurfaces() {
    static const fs::path file = [] {
        std::string text;
        char buf[160];
        for (int s = 0; s < 2000; ++s) {
            text += "S P 0\n";
            for (int c = 0; c < 50; ++c) {
                const double x = c * 0.01, y = s * 0.01;
                std::snprintf(buf, sizeof buf, "OB %.6f %.6f I\nOC %.6f %.6f %.6f %.6f Y\nOE\n", x + 0.004, y,
                              x + 0.004, y, x, y);
                text += buf;
            }
            text += "SE\n";
        }
        const fs::path p = Scratch() / "surfaces";
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }();
    return file;
}

void BM_OdbConvertLinesAndPads(benchmark::State& state) {
    const std::string path = LinesAndPads().string();
    for (auto _ : state) {
        TODBpp job;
        benchmark::DoNotOptimize(job.Convert(path, nullptr, "top", meridal::odb::kOdbGerber));
    }
}
BENCHMARK(BM_OdbConvertLinesAndPads)->Unit(benchmark::kMillisecond);

void BM_OdbSplitAndReadFields(benchmark::State& state) {
    for (auto _ : state) {
        const std::string bytes = ReadAll(LinesAndPads());
        const std::vector<std::string_view> lines = meridal::odb::SplitOdbLines(bytes);
        double sum = 0;
        for (const std::string_view line : lines) {
            const std::string_view rec = meridal::odb::RecordPart(line);
            meridal::odb::FieldReader r(rec);
            double v = 0;
            while (r.Double(v))
                sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_OdbSplitAndReadFields)->Unit(benchmark::kMillisecond);

void BM_OdbConvertArcSurfaces(benchmark::State& state) {
    const std::string path = ArcSurfaces().string();
    for (auto _ : state) {
        TODBpp job;
        benchmark::DoNotOptimize(job.Convert(path, nullptr, "top", meridal::odb::kOdbGerber));
    }
}
BENCHMARK(BM_OdbConvertArcSurfaces)->Unit(benchmark::kMillisecond);

void BM_BareUnionOfTheFlattenedArcs(benchmark::State& state) {
    ClipperLib::Paths paths;
    for (int s = 0; s < 2000; ++s) {
        for (int c = 0; c < 50; ++c) {
            ClipperLib::Path p;
            const double x = c * 0.01, y = s * 0.01, r = 0.004;
            const int n = 32; // 2 pi r / 0.002 is below the fewest segments
            for (int i = 0; i <= n; ++i) {
                const double a = -2 * 3.14159265358979 * i / n;
                p.emplace_back(static_cast<ClipperLib::cInt>(std::floor((x + r * std::cos(a)) * 1e6 + 0.5)),
                               static_cast<ClipperLib::cInt>(std::floor((y + r * std::sin(a)) * 1e6 + 0.5)));
            }
            paths.push_back(std::move(p));
        }
    }
    for (auto _ : state) {
        ClipperLib::Clipper c;
        c.AddPaths(paths, ClipperLib::ptSubject, true);
        ClipperLib::Paths out;
        c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNegative, ClipperLib::pftNegative);
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_BareUnionOfTheFlattenedArcs)->Unit(benchmark::kMillisecond);

// A tar header block for one file entry.
std::string TarHeader(const std::string& name, uint64_t size) {
    char h[512] = {};
    std::snprintf(h, 100, "%s", name.c_str());
    std::snprintf(h + 100, 8, "%07o", 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    std::snprintf(h + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(h + 136, 12, "%011o", 1700000000u);
    h[156] = '0';
    std::memcpy(h + 257, "ustar", 6);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char ch : h)
        sum += ch;
    std::snprintf(h + 148, 8, "%06o", sum);
    return std::string(h, 512);
}

// 100 files of 1 MB of job-like text in a tgz.
const fs::path& BigArchive() {
    static const fs::path file = [] {
        const fs::path p = Scratch() / "big.tgz";
        gzFile gz = gzopen(p.c_str(), "wb1");
        std::string data;
        std::mt19937 rng(3);
        char buf[64];
        while (data.size() < (1u << 20)) {
            std::snprintf(buf, sizeof buf, "P %.8f %.8f %u P 0 0;0=0\n", rng() / 4e9, rng() / 4e9, static_cast<unsigned>(rng() % 50));
            data += buf;
        }
        data.resize(1u << 20);
        for (int i = 0; i < 100; ++i) {
            const std::string h = TarHeader(
                "job/steps/pcb/layers/l" + std::to_string(i) + "/features", data.size());
            gzwrite(gz, h.data(), 512);
            gzwrite(gz, data.data(), static_cast<unsigned>(data.size()));
        }
        const std::string end(1024, '\0');
        gzwrite(gz, end.data(), 1024);
        gzclose(gz);
        return p;
    }();
    return file;
}

void BM_OdbUnpack100MB(benchmark::State& state) {
    const std::string archive = BigArchive().string();
    for (auto _ : state) {
        const fs::path out = Scratch() / "unpacked";
        benchmark::DoNotOptimize(UnZipUnTGZ(archive.c_str(), out.c_str()));
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OdbUnpack100MB)->Unit(benchmark::kMillisecond);

void BM_GzreadIntoMemory(benchmark::State& state) {
    const std::string archive = BigArchive().string();
    std::vector<char> buffer(110u << 20);
    for (auto _ : state) {
        gzFile gz = gzopen(archive.c_str(), "rb");
        size_t total = 0;
        int n = 0;
        while ((n = gzread(gz, buffer.data() + total, 1 << 20)) > 0)
            total += static_cast<size_t>(n);
        gzclose(gz);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_GzreadIntoMemory)->Unit(benchmark::kMillisecond);


// 500 MB of one pad line in about 1 MB: the same deflated megabyte as one
// gzip member after another (a gzip file may hold many).
const fs::path& PadBomb() {
    static const fs::path file = [] {
        const fs::path p = Scratch() / "bomb.tgz";
        const std::string line = "P 1.0 1.0 0 P 0 0;0=0\n";
        std::string chunk;
        while (chunk.size() + line.size() <= (1u << 20))
            chunk += line;
        const int chunks = 500;
        const std::string head = "UNITS=INCH\n$0 r10\n";
        const uint64_t size = head.size() + static_cast<uint64_t>(chunks) * chunk.size();
        std::string packedChunk;
        {
            std::vector<unsigned char> out(compressBound(static_cast<uLong>(chunk.size())) + 64);
            z_stream z{};
            deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
            z.next_in = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_in = static_cast<uInt>(chunk.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, Z_FINISH);
            packedChunk.assign(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
            deflateEnd(&z);
        }
        std::ofstream f(p, std::ios::binary);
        const auto member = [&](const std::string& bytes) {
            gzFile gz = gzopen((Scratch() / "member.gz").c_str(), "wb9");
            gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
            gzclose(gz);
            f << ReadAll(Scratch() / "member.gz");
        };
        member(TarHeader("job/steps/pcb/layers/top_layer/features", size) + head);
        for (int i = 0; i < chunks; ++i)
            f << packedChunk;
        member(std::string((512 - size % 512) % 512, '\0') + std::string(1024, '\0'));
        return p;
    }();
    return file;
}

void BM_OdbPadBombIsRefused(benchmark::State& state) {
    const std::string archive = PadBomb().string();
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / (1 << 20);
    blowup::Hold(state, [&] {
        const fs::path out = Scratch() / "bomb-out";
        meridal::odb::UnpackReport report;
        const bool refused = !UnZipUnTGZ(archive.c_str(), out.c_str(), &report) &&
                             report.error.find("times its own size") != std::string::npos &&
                             !fs::exists(out);
        return refused;
    });
}
BENCHMARK(BM_OdbPadBombIsRefused)->Iterations(1)->Unit(benchmark::kMillisecond);

// 2.5 million pads (55 MB): more records than the Gerber reader takes, so
// no file is written.
const fs::path& ManyPadsJob() {
    static const fs::path job = [] {
        const fs::path j = Scratch() / "many-pads";
        const fs::path layer = j / "steps/pcb/layers/top_layer";
        fs::create_directories(layer);
        std::ofstream f(layer / "features", std::ios::binary);
        f << "UNITS=INCH\n$0 r10\n";
        const std::string line = "P 1.0 1.0 0 P 0 0;0=0\n";
        std::string block;
        for (int i = 0; i < 10000; ++i)
            block += line;
        for (int i = 0; i < 250; ++i)
            f << block;
        return j;
    }();
    return job;
}

void BM_OdbLayerBeyondTheReaderIsRefused(benchmark::State& state) {
    const std::string job = ManyPadsJob().string();
    blowup::Hold(state, [&] {
        const fs::path out = Scratch() / "many-pads-out";
        meridal::odb::OdbImportReport report;
        const bool refused = !ImportODB_Ex(job.c_str(), out.c_str(), &report) &&
                             !report.failures.empty() &&
                             report.failures[0].find("drawing records") != std::string::npos &&
                             !fs::exists(out / "top_layer.GTL");
        fs::remove_all(out);
        return refused;
    });
}
BENCHMARK(BM_OdbLayerBeyondTheReaderIsRefused)->Iterations(1)->Unit(benchmark::kMillisecond);

// A zip of 150,000 one-byte entries, more than an archive may hold: refused
// from its directory, before anything is unpacked.
const fs::path& ManyEntriesZip() {
    static const fs::path file = [] {
        const fs::path p = Scratch() / "many-entries.zip";
        zipFile z = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
        for (int i = 0; z && i < 150000; ++i) {
            zip_fileinfo zi{};
            const std::string name = "odb/f" + std::to_string(i);
            if (zipOpenNewFileInZip64(z, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                      0) != ZIP_OK)
                break;
            zipWriteInFileInZip(z, "x", 1);
            zipCloseFileInZip(z);
        }
        if (z)
            zipClose(z, nullptr);
        return p;
    }();
    return file;
}

void BM_OdbZipOfTooManyEntriesIsRefused(benchmark::State& state) {
    const std::string archive = ManyEntriesZip().string();
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / (1 << 20);
    blowup::Hold(state, [&] {
        const fs::path out = Scratch() / "many-entries-out";
        meridal::odb::UnpackReport report;
        const bool refused = !UnZipUnTGZ(archive.c_str(), out.c_str(), &report) &&
                             report.error.find("entries") != std::string::npos &&
                             report.entries == 0 && !fs::exists(out);
        return refused;
    });
}
BENCHMARK(BM_OdbZipOfTooManyEntriesIsRefused)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the window's import

const fs::path& BigCopperJob() {
    static const fs::path job = meridal::bench::MakeBigCopperJob(Scratch());
    return job;
}

using meridal::bench::CpuSeconds;

using meridal::bench::CalculatePlacements;
using meridal::bench::FreshDesk;
using meridal::bench::LoaderText;

double g_convertAndImportCpu = 0; // seconds, per iteration

// The whole-layer import pair takes minutes of processor time: it runs only
// when MERIDAL_BENCH_SLOW is set, so that the bench/ run stays short.
bool SlowRuns() { return std::getenv("MERIDAL_BENCH_SLOW") != nullptr; }

// The floor: the job converted from its folder, the layer imported once.
void BM_OdbConvertAndImportCopper(benchmark::State& state) {
    if (!SlowRuns()) {
        state.SkipWithError("set MERIDAL_BENCH_SLOW to import the whole 10.7 MB layer");
        return;
    }
    const fs::path& job = BigCopperJob();
    if (job.empty())
        return meridal::bench::Fail(state, "the job does not unpack");
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FreshDesk();
        const fs::path out = Scratch() / "floor-out";
        fs::remove_all(out);
        state.ResumeTiming();
        const double c0 = CpuSeconds();
        meridal::odb::OdbImportReport report;
        if (!ImportODB_Ex(job.c_str(), out.c_str(), &report))
            return meridal::bench::Fail(state, "the job does not convert");
        const std::string layer = (out / "bl").string();
        const bool imported = ImportGerberCAM350(true, true, layer.c_str(), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr);
        if (!imported || CalculatePlacements() != 1)
            return meridal::bench::Fail(state, "the layer does not import: " + LoaderText());
        cpu += CpuSeconds() - c0;
    }
    g_convertAndImportCpu = cpu / static_cast<double>(state.iterations());
    state.counters["cpu_s"] = g_convertAndImportCpu;
    state.counters["layer_MB"] = static_cast<double>(fs::file_size(job / "steps/edit/layers/bl/features")) / 1e6;
}
BENCHMARK(BM_OdbConvertAndImportCopper)->Iterations(1)->Unit(benchmark::kMillisecond);

// The window's road without its windows: the converter through the import
// command, the browser's own model on the converted folder (the layer
// clicked, made Top, "Import"), with the previews the browser draws (the
// layer fitted into its small picture and into an 800 x 600 view), then the
// common loader and the tool paths.
void BM_OdbWindowImportCopper(benchmark::State& state) {
    if (!SlowRuns()) {
        state.SkipWithError("set MERIDAL_BENCH_SLOW to import the whole 10.7 MB layer");
        return;
    }
    const fs::path& job = BigCopperJob();
    if (job.empty())
        return meridal::bench::Fail(state, "the job does not unpack");
    bool browsed = false;
    meridal::GetImportCommandHooks().browser = [&](int mode, meridal::GerberBrowserResult& out) {
        meridal::GerberBrowserModel m(mode);
        m.ListFolder(szGerberBrowserPath);
        m.FileClick(m.Folder().RowOf("bl"), false);
        m.SetLayer(meridal::kCodeTop);
        for (const auto& [w, h] : {std::pair{200, 150}, std::pair{800, 600}}) {
            QImage image(w, h, QImage::Format_RGB32);
            TCanvas canvas(&image);
            int color = 0;
            if (TGerberView* v = m.SmallPreview(&color))
                v->DrawGerber(&canvas, w, h, color, nullptr, meridal::kPreviewFilled);
        }
        if (!m.Import(nullptr))
            return false;
        out = m.Result();
        for (TDrill*& d : m.Result().drillObjects)
            d = nullptr;
        browsed = true;
        return out.importFlag;
    };
    meridal::ObjectLoaderHooks().ProcessAllGerberOperations = [](bool) { CalculatePlacements(); };
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FreshDesk();
        browsed = false;
        state.ResumeTiming();
        const double c0 = CpuSeconds();
        if (!ImportODB(job.c_str(), nullptr) || !browsed || cncObjs_Items != 1)
            return meridal::bench::Fail(state, "the window's import made no placement: " + LoaderText());
        cpu += CpuSeconds() - c0;
    }
    meridal::ObjectLoaderHooks().ProcessAllGerberOperations = nullptr;
    meridal::GetImportCommandHooks().browser = nullptr;
    const double perRound = cpu / static_cast<double>(state.iterations());
    state.counters["cpu_s"] = perRound;
    if (g_convertAndImportCpu > 0)
        state.counters["ratio_vs_convert_and_import"] = perRound / g_convertAndImportCpu;
}
BENCHMARK(BM_OdbWindowImportCopper)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
