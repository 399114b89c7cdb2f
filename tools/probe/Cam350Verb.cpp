// meridal-probe cam350 FILE --out DIR: converts a CAM350 text export into a
// new folder below DIR and prints what the import dialog would list: the
// settings, every layer with its file, flashes and the records our Gerber
// reader makes of it, the aperture and macro counts, the drill file with the
// tools and holes our Excellon reader finds, and every diagnostic.

#include <filesystem>
#include <memory>
#include <string>

#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "odb/Cam350Import.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

int RunCam350(const Args& args) {
    const std::string& path = args[0];
    if (args[1] != "--out")
        return ProbeFail(path, 0, "unknown option " + args[1]);
    const std::string& out = args[2];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    cam350::Cam350Import import;
    if (!import.ImportCAM350(path, out))
        return ProbeFail(path, import.ErrorLine(), import.Error());

    if (import.HasUnit() || import.HasResolution())
        Emit("settings", "unit " + std::to_string(import.Unit()) + " resolution " +
                             FixedText(import.Resolution(), 4));
    else
        Emit("settings", "none");
    Emit("layers", static_cast<long long>(import.Layers().size()));
    for (size_t i = 0; i < import.Layers().size(); ++i) {
        const cam350::Cam350Layer& layer = import.Layers()[i];
        std::string line = std::to_string(i) + " " + layer.name + " file ";
        if (layer.fileName.empty()) {
            line += "none";
        } else {
            const std::string file = import.PathOf(layer.fileName);
            CNCGerber conv(file.c_str(), false, false);
            conv.ParseGerber(1000, 0, false, false, 0);
            const int records = conv.gerber ? conv.gerber->RecordCount() : 0;
            line += layer.fileName + " flashes " + std::to_string(layer.flashes) + " records " +
                    std::to_string(records);
        }
        Emit("layer", line);
    }
    Emit("apertures", import.ApertureCount());
    Emit("macros", import.MacroCount());
    if (import.DrillMade()) {
        auto drill = std::make_unique<TDrill>(import.DrillPath().c_str(), 0);
        int tools = 0, holes = 0;
        if (drill->Open()) {
            drill->Process(false);
            drill->Close();
            tools = drill->Tools->count;
            holes = drill->Holes->count;
        }
        Emit("drill", std::string(cam350::kDrillFileName) + " tools " + std::to_string(tools) + " holes " +
                          std::to_string(holes));
    } else {
        Emit("drill", "none");
    }
    for (const cam350::Cam350Diagnostic& d : import.Diagnostics())
        Emit("diagnostic", std::to_string(d.line) + " " +
                               (d.severity == cam350::Severity::Error ? "error" : "warning") + " " + d.text);
    return 0;
}

[[maybe_unused]] const bool cam350Verb = RegisterVerb({"cam350", "FILE --out DIR", 3, &RunCam350});

} // namespace
} // namespace meridal::probe
