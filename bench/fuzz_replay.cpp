// Every input kept from fuzzing, and every hand-made damaged file the replay
// tests read, read once more by its reader, each in a process of its own
// (this program started again) so that the figures are that file's alone.
// No kept file may take more than 2 s of CPU time (user and system of its
// process; CPU time rather than wall time, which on a busy machine measures
// the machine). Per reader: the file count, the slowest file's CPU and wall
// seconds and the largest peak resident size; a file over the limit, or one
// whose process does not end cleanly, fails the benchmark with its name and
// the program's exit status.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fuzz/FuzzTargets.h"
#include "platform/Folders.h"

extern char** environ;

namespace {

using Reader = meridal::fuzz::Outcome (*)(const uint8_t*, size_t);
namespace fs = std::filesystem;

constexpr double kLimitCpuSeconds = 2.0;
constexpr const char* kChildFlag = "--replay-child";
bool gOverLimit = false;

struct Kept {
    const char* name;
    Reader reader;
    std::vector<const char*> folders; // below tests/data
};

const std::vector<Kept>& KeptInputs() {
    using namespace meridal::fuzz;
    static const std::vector<Kept> kept = {
        {"gerber",
         [](const uint8_t* d, size_t n) { return ImportGerberLayer(d, n); },
         {"gerber/fuzz-regressions"}},
        {"excellon", &ReadExcellon, {"drill/fuzz-regressions"}},
        {"program", &RunProgram, {"interpreter/fuzz-regressions"}},
        {"project", &LoadAndSaveProject, {"project/fuzz-regressions"}},
        {"settings", &ReadSettingsFile, {"foundation/fuzz-regressions/ini"}},
        {"compressed", &DecodeCompressed, {"foundation/fuzz-regressions/compressor"}},
        {"tooltable", &ReadToolTableFile, {"tooltables/fuzz-regressions"}},
        {"hpgl", &ConvertHpglPlot, {"importers/hpgl/damaged", "importers/fuzz-regressions"}},
        {"spool", &DecodeSpoolFile, {"importers/spool/bad", "importers/spool/fuzz-regressions"}},
        {"odb", &ConvertOdbJob, {"odb/fuzz-regressions"}},
        {"cam350", &ConvertCam350Export, {"odb/cam350", "odb/cam350-fuzz-regressions"}},
    };
    return kept;
}

// The child's side: a private program folder below the private home the
// parent gave it, so that readers that save settings or tables write nothing
// of the checkout's or the user's.
int ReplayChild(const std::string& readerName, const std::string& file) {
    const char* home = std::getenv("HOME");
    if (home) {
        const std::string program = std::string(home) + "/prog";
        fs::create_directories(program);
        meridal::platform::SetProgramFolder(program);
    }
    for (const Kept& k : KeptInputs()) {
        if (readerName != k.name)
            continue;
        std::ifstream in(file, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        benchmark::DoNotOptimize(
            k.reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        return 0;
    }
    return 2;
}

struct Figures {
    bool clean = false;
    double cpu = 0, wall = 0, megabytes = 0;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

Figures ReplayOne(const std::string& self, const std::string& readerName, const std::string& file) {
    Figures f;
    char pattern[] = "/tmp/meridal-bench-replay-XXXXXX";
    if (!mkdtemp(pattern))
        return f;
    const std::string root = pattern;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0 &&
            entry.rfind("XDG_CONFIG_HOME=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("HOME=" + root);
    env.push_back("XDG_DATA_HOME=" + root + "/.local/share");
    env.push_back("XDG_CONFIG_HOME=" + root + "/.config");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string flag = kChildFlag, reader = readerName, path = file, exe = self;
    std::vector<char*> argv{exe.data(), flag.data(), reader.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timeval start{}, end{};
    gettimeofday(&start, nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        gettimeofday(&end, nullptr);
        f.clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        f.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        f.wall = Seconds(end) - Seconds(start);
        f.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::error_code ec;
    fs::remove_all(root, ec);
    return f;
}

void BM_KeptInputs(benchmark::State& state, const Kept* kept) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    std::vector<fs::path> files;
    for (const char* folder : kept->folders) {
        std::error_code ec;
        const std::string dir = meridal::bench::DataFile(folder);
        if (!fs::is_directory(dir, ec)) {
            meridal::bench::Fail(state, "data folder missing: " + dir);
            return;
        }
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.is_regular_file() && e.path().filename().string().rfind('.', 0) != 0 &&
                e.path().extension() != ".expect")
                files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    Figures worst;
    std::string slowest, failed;
    for (auto _ : state) {
        for (const fs::path& file : files) {
            const Figures f = ReplayOne(self, kept->name, file.string());
            if (!f.clean && failed.empty())
                failed = file.filename().string() + " did not end cleanly";
            if (f.cpu > worst.cpu) {
                worst.cpu = f.cpu;
                slowest = file.filename().string();
            }
            worst.wall = std::max(worst.wall, f.wall);
            worst.megabytes = std::max(worst.megabytes, f.megabytes);
        }
    }
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["slowest_cpu_s"] = worst.cpu;
    state.counters["slowest_wall_s"] = worst.wall;
    state.counters["peak_mb"] = worst.megabytes;
    gOverLimit = gOverLimit || !failed.empty() || worst.cpu > kLimitCpuSeconds;
    if (!failed.empty()) {
        meridal::bench::Fail(state, failed.c_str());
    } else if (worst.cpu > kLimitCpuSeconds) {
        const std::string why = slowest + " took " + std::to_string(worst.cpu) +
                                " s of CPU time, more than the limit of 2 s";
        meridal::bench::Fail(state, why.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0)
        return ReplayChild(argv[2], argv[3]);
    for (const Kept& k : KeptInputs())
        benchmark::RegisterBenchmark((std::string("BM_KeptInputs/") + k.name).c_str(),
                                     BM_KeptInputs, &k)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A file over the limit fails the run: scripts/bench.sh names it.
    return gOverLimit || meridal::bench::Failures().load() > 0 ? 1 : 0;
}
