// Speed of the settings accessors against the least a reader that notices
// other writers must do: a pre-parsed hash map lookup plus one stat per read.
// Target: 300 accessor reads at most 2x the baseline.

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/IniFile.h"
#include "foundation/Settings.h"

namespace {

constexpr int kReads = 300;

struct Fixture {
    std::string folder;
    std::string file;
    std::vector<std::pair<std::string, std::string>> keys; // section, key
    std::unordered_map<std::string, std::string> map;      // "section/key" -> value

    Fixture() {
        char pattern[] = "/tmp/meridal-bench-XXXXXX";
        folder = mkdtemp(pattern);
        file = folder + "/Meridal.INI";
        std::ofstream out(file, std::ios::binary);
        // A settings file of realistic shape: 30 sections of 20 keys.
        for (int s = 0; s < 30; ++s) {
            out << "[Section" << s << "]\r\n";
            for (int k = 0; k < 20; ++k) {
                const std::string key = "Key" + std::to_string(k);
                const std::string value = std::to_string(s * 100 + k);
                out << key << "=" << value << "\r\n";
                map["Section" + std::to_string(s) + "/" + key] = value;
                if (keys.size() < kReads && (s * 20 + k) % 2 == 0)
                    keys.push_back({"Section" + std::to_string(s), key});
            }
        }
        out.close();
        // A settings file changed an hour ago: the steady state. (A file
        // changed within the last second is read afresh on every access.)
        const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
    ~Fixture() {
        unlink(file.c_str());
        rmdir(folder.c_str());
    }
};

Fixture& Data() {
    static Fixture f;
    return f;
}

void BM_AccessorReads(benchmark::State& state) {
    Fixture& f = Data();
    const char* file = f.file.c_str();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& [section, key] : f.keys)
            sum += GetInt_INI(file, section.c_str(), key.c_str(), 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.keys.size()));
}
BENCHMARK(BM_AccessorReads);

void BM_MapLookupPlusStat(benchmark::State& state) {
    Fixture& f = Data();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& [section, key] : f.keys) {
            struct stat st {};
            stat(f.file.c_str(), &st);
            const auto it = f.map.find(section + "/" + key);
            sum += std::atoi(it->second.c_str()) + st.st_size;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.keys.size()));
}
BENCHMARK(BM_MapLookupPlusStat);

} // namespace

MERIDAL_BENCHMARK_MAIN()
