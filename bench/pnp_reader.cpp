// Reading a 100,000-line placement list against the least any reader does
// with it: splitting the same file into lines and comma fields and reading
// the numbers with std::from_chars. Run both in the same process to compare:
// the list must take at most 3 times the split.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>

#include "odb/PickAndPlace.h"

namespace {

// Writes the list on the first call and returns the stored path from then on. The header and rows
// 1 to 99,999 make the 100,000 lines, which is why BM_Process expects 99,999 placements.
const std::string& ListFile() {
    static const std::string path = [] {
        std::string text = "Designator,Footprint,Mid X,Mid Y,Ref X,Ref Y,Pad X,Pad Y,Layer,"
                           "Rotation,Comment\r\n";
        char buf[160];
        for (int i = 1; i < 100000; ++i) {
            // Row 7 becomes R7, 0805, 7.5mil, 7.25mil, 7mil, 7mil, 37.5mil, 7.25mil, B, 270.00,
            // 10k 1%: 7 % 7 is 0, which selects B, and 630 % 360 is 270.
            std::snprintf(buf, sizeof buf,
                          "\"R%d\",\"0805\",\"%d.5mil\",\"%d.25mil\",\"%dmil\",\"%dmil\","
                          "\"%d.5mil\",\"%d.25mil\",\"%s\",\"%d.00\",\"10k 1%%\"\r\n",
                          i, i % 4000, i % 3000, i % 4000, i % 3000, i % 4000 + 30, i % 3000,
                          i % 7 ? "T" : "B", (i * 90) % 360);
            text += buf;
        }
        const auto file = std::filesystem::temp_directory_path() /
                          ("meridal_bench_pnp_" + std::to_string(::getpid()) + ".csv");
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }();
    return path;
}

void BM_Process(benchmark::State& state) {
    ListFile(); // written before the timing
    int32_t count = 0;
    for (auto _ : state) {
        // A new list each round, so its construction and destruction are timed along with Process.
        TPickAndPlaceClass list(ListFile().c_str(), 0);
        benchmark::DoNotOptimize(list.Process());
        count = list.Count;
    }
    if (count != 99999)
        meridal::bench::Fail(state, "the list did not read every row");
}

// Lines and comma fields, quotes dropped, numbers through from_chars.
void BM_SplitAndFromChars(benchmark::State& state) {
    ListFile();
    for (auto _ : state) {
        std::ifstream in(ListFile(), std::ios::binary);
        // The views below point into this string, so it has to stay alive and unchanged until the
        // round ends.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        double sum = 0;
        size_t fields = 0;
        std::string_view rest(text);
        while (!rest.empty()) {
            // Either character ends a line, so each CR LF pair also yields an empty line, which
            // the inner loop passes over.
            const size_t end = rest.find_first_of("\r\n");
            std::string_view line = rest.substr(0, end);
            // Without the npos case, npos + 1 would wrap to 0, nothing would be removed and the
            // loop would not end. The comma step below needs the same case.
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            while (!line.empty()) {
                const size_t comma = line.find(',');
                std::string_view field = line.substr(0, comma);
                line.remove_prefix(comma == std::string_view::npos ? line.size() : comma + 1);
                if (!field.empty() && field.front() == '"')
                    field.remove_prefix(1);
                double v = 0;
                // Parsing stops at the first character that is no part of a number, so 7.5mil
                // gives 7.5 and 0805 gives 805. A field such as R7 fails and adds nothing to the
                // sum, but still counts as a field.
                if (std::from_chars(field.data(), field.data() + field.size(), v).ec == std::errc())
                    sum += v;
                ++fields;
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(fields);
    }
}

BENCHMARK(BM_Process)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAndFromChars)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // Removes the list once the benchmarks are done with it.
    std::filesystem::remove(ListFile());
    benchmark::Shutdown();
    return meridal::bench::Failures().load() > 0 ? 1 : 0;
}
