// Large INI-format files: a tool table of 100,000 tools opened in the
// tool-table dialog and loaded as the main table at start, and a settings
// file of 100,000 sections read as the program reads it at start. Each case
// runs in a child of its own and must end within 2 s and 200 MB on the
// release build (see BlowUpCost.h).

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "appcore/SettingsRows.h"
#include "bench/BenchSupport.h"
#include "bench/BlowUpCost.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "platform/Folders.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ToolTable.h"

namespace {

constexpr int kEntries = 100000;

std::string NewFolder() {
    char pattern[] = "/tmp/meridal-bench-large-XXXXXX";
    return mkdtemp(pattern);
}

// A file as it lies on disk: changed long ago, not a moment ago.
void MakeOld(const std::string& file) {
    const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// A main tool table of kEntries tools in folder, written the way the
// dialog writes it and changed long ago; false when it could not be written.
bool WriteToolTable(const std::string& file) {
    std::vector<MAIN_TOOL_TABLE_STRUCT> tools(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        MAIN_TOOL_TABLE_STRUCT& t = tools[static_cast<size_t>(i)];
        t.Diameter = 0.001 * (i % 500 + 1);
        t.FeedRate = 10;
        t.PlungeRate = 5;
        t.speed = 20000;
        t.Type = 0x20000;
        t.Operation = 4;
        t.ToolID = t.TypeID = -1;
        std::snprintf(t.Comment, sizeof t.Comment, "tool %i", i + 1);
    }
    if (!meridal::SaveToolTableRows(file.c_str(), tools, {}, {}))
        return false;
    MakeOld(file);
    return true;
}

// The start: the main table loaded into memory.
void BM_ToolTableOf100000ToolsAtStart(benchmark::State& state) {
    const std::string folder = NewFolder();
    if (!WriteToolTable(folder + "/ToolTable.tbl")) {
        meridal::bench::Fail(state, "the tool table could not be written");
        return;
    }
    blowup::Hold(state, [&] {
        meridal::platform::SetProgramFolder(folder);
        meridal::ResetSettingsLocation();
        return InstallArrayMainToolTable() && ArrayMainToolTable->count == kEntries;
    });
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ToolTableOf100000ToolsAtStart)->Iterations(1)->Unit(benchmark::kMillisecond);

// The tool-table dialog: its rows loaded and sorted by type as it opens, and
// the file rewritten as it closes after a change.
void BM_ToolTableOf100000ToolsInTheDialog(benchmark::State& state) {
    const std::string folder = NewFolder();
    const std::string file = folder + "/ToolTable.tbl";
    if (!WriteToolTable(file)) {
        meridal::bench::Fail(state, "the tool table could not be written");
        return;
    }
    blowup::Hold(state, [&] {
        meridal::ToolTableLoad load = meridal::LoadToolTableRows(file.c_str(), 0, 0);
        if (load.shown.size() != static_cast<size_t>(kEntries) || load.refusedCount != 0)
            return false;
        meridal::SortToolRows(load.shown, 2, false);
        return meridal::SaveToolTableRows(file.c_str(), load.shown, load.hidden, load.beyond);
    });
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ToolTableOf100000ToolsInTheDialog)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SettingsFileOf100000Sections(benchmark::State& state) {
    const std::string folder = NewFolder();
    const std::string file = folder + "/Meridal.INI";
    {
        std::ofstream out(file, std::ios::binary);
        out << "[SettingsMERIDAL]\r\nUnits=1\r\n";
        for (int i = 1; i <= kEntries; ++i)
            out << "[Section" << i << "]\r\nKey=Value" << i << "\r\nNumber=" << i << "\r\n";
    }
    MakeOld(file);
    blowup::Hold(state, [&] {
        // What reading it as the settings file costs: the whole file once,
        // then every settings row through the accessors.
        meridal::IniDocument doc;
        std::string why;
        if (!meridal::IniLoadDocument(file, &doc, &why) || doc.SectionCount() != kEntries + 1)
            return false;
        meridal::platform::SetProgramFolder(folder);
        meridal::ResetSettingsLocation();
        ReadINI();
        char text[64];
        GetString_INI("Section99999", "Key", text, sizeof text, "");
        return std::string(text) == "Value99999";
    });
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SettingsFileOf100000Sections)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN();
