// meridal-probe gerber2drill FILE --out DIR
// Turns the round flashes and round straight draws of a Gerber file into two
// Excellon files in DIR, as the import browser's "Convert Gerber to Drill"
// does beside the file, and prints the tools (inches), the counts and the
// files written.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "importui/Gerber2Drill.h"
#include "tools/probe/BoardInput.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

int RunGerber2Drill(const Args& args) {
    const std::string& path = args[0];
    if (args[1] != "--out")
        return ProbeFail(path, 0, "unknown option " + args[1]);
    const std::string& dir = args[2];
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return ProbeFail(dir, 0, "not a folder");
    CNCGerber layer(path.c_str(), true, false);
    const double dpi = 1000.0;
    if (!layer.ParseGerber(dpi, 0.0, false, false, 0) || !layer.gerber)
        return ProbeFail(path, 0, layer.Message.empty() ? "not a Gerber file" : layer.Message);
    Gerber2DrillData data;
    if (!CollectGerberDrills(*layer.gerber, dpi, data))
        return ProbeFail(path, 0, "no round flashes or straight draws with a round aperture");
    Emit("tools", static_cast<long long>(data.tools.size()));
    for (size_t i = 0; i < data.tools.size(); ++i)
        std::printf("tool T%02zu %s\n", i + 1, Fixed4(data.tools[i].diameter).c_str());
    Emit("holes", static_cast<long long>(data.holes.size()));
    Emit("slots", static_cast<long long>(data.slotRecords.size()));
    const std::string base = (std::filesystem::path(dir) / std::filesystem::path(path).filename()).string();
    std::vector<std::string> written;
    std::string failed;
    if (!WriteGerber2Drill(data, base, written, &failed))
        return ProbeFail(failed, 0, "cannot be written");
    for (const std::string& w : written)
        Emit("wrote", w);
    return 0;
}

[[maybe_unused]] const bool gerber2drillVerb =
    RegisterVerb({"gerber2drill", "FILE --out DIR", 3, &RunGerber2Drill});

} // namespace
} // namespace meridal::probe
