// ODB++ jobs: an archive unpacked and converted, or one file of a job (a
// graphic layer with a user symbol, a drill layer, a component layer with
// its EDA data) converted, chosen by the input's first byte.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "fuzz/FuzzTargets.h"
#include "odb/OdbArchive.h"
#include "odb/OdbJob.h"

namespace meridal::fuzz {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The part before the marker line and the part after it.
std::pair<std::string, std::string> Split(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos)
        return {text, {}};
    return {text.substr(0, at), text.substr(at + marker.size())};
}

// A folder of its own, removed with the object.
class Scratch {
  public:
    Scratch() {
        std::string t = (fs::temp_directory_path() / "meridal_fuzz_odb_XXXXXX").string();
        if (::mkdtemp(t.data()))
            path_ = t;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path_.empty()) {
            fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(path_, ec);
        }
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

} // namespace

Outcome ConvertOdbJob(const uint8_t* data, size_t size) {
    if (size == 0)
        return {true, "empty"};
    Scratch dir;
    if (dir.path().empty())
        return {true, "no scratch folder"};
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const fs::path job = dir.path() / "job", out = dir.path() / "out";
    const fs::path layers = job / "steps" / "pcb" / "layers";
    switch (data[0] % 4) {
    case 0: {
        Write(dir.path() / "archive", body);
        odb::UnpackLimits limits;
        limits.maxEntries = 2000;
        limits.maxBytes = 8 << 20;
        odb::UnpackReport report;
        if (!UnZipUnTGZ((dir.path() / "archive").c_str(), job.c_str(), &report, limits))
            return {true, report.error};
        break;
    }
    case 1: {
        const auto [features, symbol] = Split(body, "\n#SYMBOL\n");
        Write(layers / "top" / "features", features);
        Write(job / "symbols" / "sym" / "features", symbol);
        break;
    }
    case 2:
        Write(layers / "drill" / "features", body);
        Write(layers / "drill" / "tools", "");
        break;
    default: {
        const auto [components, eda] = Split(body, "\n#EDA\n");
        Write(layers / "comp_+_top" / "features", "");
        Write(layers / "comp_+_top" / "components", components);
        Write(job / "steps" / "pcb" / "eda" / "data", eda);
        break;
    }
    }
    fs::create_directories(out);
    if (!ImportODB_Ex(job.c_str(), out.c_str()))
        return {true, "nothing converted"};
    return {};
}

} // namespace meridal::fuzz
