// Speed of ReadINI on a settings file holding every key against the same
// number of bare accessor reads of those keys. Target: at most 1.5x.

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include <fcntl.h>
#include <sys/stat.h>

#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "appcore/SettingsRows.h"
#include "platform/Folders.h"

namespace {

// Owns a temporary program folder for the life of the process. The constructor writes the settings
// file there and gathers the rows that BM_BareAccessorReads walks; the destructor removes the
// folder and resets the program folder to an empty string.
struct Fixture {
    std::string folder;
    std::vector<meridal::SettingRowInfo> rows;

    Fixture() {
        char pattern[] = "/tmp/meridal-bench-rows-XXXXXX";
        folder = mkdtemp(pattern);
        // The folder is switched before the first ReadINI and WriteINI, so that the settings calls
        // below work on the temporary file and not on the user's own.
        meridal::platform::SetProgramFolder(folder);
        meridal::ResetSettingsLocation();
        ReadINI();
        WriteINI(); // every written key
        SaveCNCMachineSettings();
        meridal::ForEachSettingRow([this](const meridal::SettingRowInfo& r) { rows.push_back(r); });
        // The steady state: a file changed long ago.
        const std::string file = GetFileNameINI();
        const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        utimensat(AT_FDCWD, file.c_str(), times, 0);
        // Cleared after the times are set back, so nothing parsed while the file was new is
        // carried into the timed loops.
        meridal::IniClearCache();
    }
    ~Fixture() {
        (void)std::system(("rm -rf '" + folder + "'").c_str());
        meridal::platform::SetProgramFolder("");
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

void BM_ReadINI(benchmark::State& state) {
    // Builds the fixture before timing starts; otherwise the first pass would also pay for writing
    // the file.
    F();
    for (auto _ : state)
        ReadINI();
    // One item per row, as in BM_BareAccessorReads, so the two items-per-second figures compare
    // directly.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(F().rows.size()));
}
BENCHMARK(BM_ReadINI);

void BM_BareAccessorReads(benchmark::State& state) {
    const auto& rows = F().rows;
    char text[512];
    for (auto _ : state) {
        for (const auto& r : rows) {
            switch (r.type) {
            case meridal::SettingType::Real:
                benchmark::DoNotOptimize(GetDouble_INI(r.section, r.key, 0.0));
                break;
            case meridal::SettingType::Text:
                benchmark::DoNotOptimize(GetString_INI(r.section, r.key, text, sizeof text, ""));
                break;
            // Every type other than Real and Text is read as an integer.
            default:
                benchmark::DoNotOptimize(GetInt_INI(r.section, r.key, 0));
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_BareAccessorReads);

} // namespace

MERIDAL_BENCHMARK_MAIN()
