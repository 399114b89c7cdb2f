/*
 * Puts drill bytes on disk, reads them through a TDrill whose number format is set by hand, and
 * gives tests copies and counts of the result. A test writes a file with TempDir, passes its path
 * to MakeDrill, runs ReadDrill and then calls the HolesOf, ToolsOf or counting helpers. The
 * TempDir has to be alive when ReadDrill calls Open.
 */
#pragma once
// Helpers of the drill reader tests: temporary files and readers with a given
// number format.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "gerber/Drill.h"

namespace meridal::test {

// A private folder removed with everything in it.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/meridal-drill-XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array; if
        // it fails, files go straight into /tmp.
        const char* made = mkdtemp(pattern);
        dir_ = made ? made : "/tmp";
    }
    ~TempDir() {
        // rmdir removes only an empty folder, so the files go first. Only those made through Write
        // are known here.
        for (const auto& f : files_)
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        files_.push_back(path);
        return path;
    }
    const std::string& Path() const { return dir_; }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Format {
    int ints = 2;
    int decs = 4;
    char zero = 'L';
    uint8_t inches = 1;
};

inline std::unique_ptr<TDrill> MakeDrill(const std::string& path, const Format& f) {
    auto drill = std::make_unique<TDrill>(path.c_str(), 0);
    // Indexes 0 and 1 get the same digit counts, so one Format covers both.
    drill->SetDigits(0, f.ints, f.decs);
    drill->SetDigits(1, f.ints, f.decs);
    drill->ZeroMode = f.zero;
    drill->Inches = f.inches;
    drill->Absolute = 1;
    return drill;
}

// Opens, reads and closes; the result of Process.
inline bool ReadDrill(TDrill& drill, bool test) {
    if (!drill.Open())
        return false;
    // The result is kept so that Close runs whether or not Process succeeds.
    const bool ok = drill.Process(test);
    drill.Close();
    return ok;
}

inline std::vector<DRILL_INFO> HolesOf(const TDrill& drill) {
    // Sized up front because GetFromIndex fills an existing element through its address.
    std::vector<DRILL_INFO> out(static_cast<size_t>(drill.Holes->count));
    for (int i = 0; i < drill.Holes->count; ++i)
        drill.Holes->GetFromIndex(i, &out[static_cast<size_t>(i)]);
    return out;
}

inline std::vector<DRILL_TOOL_INFO> ToolsOf(const TDrill& drill) {
    std::vector<DRILL_TOOL_INFO> out(static_cast<size_t>(drill.Tools->count));
    for (int i = 0; i < drill.Tools->count; ++i)
        drill.Tools->GetFromIndex(i, &out[static_cast<size_t>(i)]);
    return out;
}

inline int CountSlots(const TDrill& drill) {
    int n = 0;
    for (const auto& h : HolesOf(drill))
        n += h.Slot ? 1 : 0;
    return n;
}

inline int CountDiagnostics(const TDrill& drill, DrillSeverity severity) {
    int n = 0;
    for (const auto& d : drill.Diagnostics)
        n += d.severity == severity ? 1 : 0;
    return n;
}

} // namespace meridal::test
