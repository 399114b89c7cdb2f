// The Gerber layer as the import reads it (CNCGerber, its border and
// polarity options as for a copper layer), and the Excellon reader with the
// import's defaults.

#include <cmath>
#include <memory>

#include <QImage>

#include "fuzz/FuzzTargets.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"

namespace meridal::fuzz {

Outcome ReadGerberLayer(const uint8_t* data, size_t size, double dpi, bool drawLargeRasters) {
    MemoryFile file(data, size);
    if (!file.Ok())
        return {true, "no memory file"};
    CNCGerber layer(file.Path(), false, false);
    if (!layer.ParseGerber(dpi, 0.1, false, false, 0))
        return {true, layer.Message};
    // The same size the rendering would choose, border included; a large
    // raster is left undrawn, as clearing it would teach the fuzzer nothing.
    const double border = 2 * GerberExtraBoarder.load() * dpi;
    const double w = layer.gerber->MaxX - layer.gerber->MinX + border;
    const double h = layer.gerber->MaxY - layer.gerber->MinY + border;
    if (!drawLargeRasters && std::isfinite(w) && std::isfinite(h) &&
        w * h / 8 > kFuzzLargestRasterBytes)
        return {false, layer.gerber->WarningText()};
    std::unique_ptr<QImage> image = layer.RenderImage(false, false, false);
    if (!image)
        return {true, layer.Message};
    return {false, layer.gerber ? layer.gerber->WarningText() : std::string()};
}

Outcome ImportGerberLayer(const uint8_t* data, size_t size) {
    return ReadGerberLayer(data, size, 1000.0, true);
}

Outcome ReadExcellon(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (!file.Ok())
        return {true, "no memory file"};
    TDrill drill(file.Path(), 0);
    drill.AutoProcess();
    Outcome out;
    for (const DrillDiagnostic& d : drill.Diagnostics) {
        if (d.severity == DrillSeverity::Error && !out.refused) {
            out.refused = true;
            out.message = "line " + std::to_string(d.line) + ": " + d.text;
        }
    }
    if (!out.refused && !drill.IsValidDrill()) {
        out.refused = true;
        out.message = drill.IsPossibleDrill() ? "no tool is defined for its holes"
                                              : "no holes: the drill file is skipped";
    }
    // The format detection reads a copy of the bytes in test mode: it must
    // read exactly what the file gives.
    TDrill fromFile(file.Path(), 0);
    TDrill fromCopy(file.Path(), 0);
    fromCopy.SetSourceBytes(std::make_shared<const std::string>(
        reinterpret_cast<const char*>(data), size));
    const bool a = fromFile.ProcessTest();
    const bool b = fromCopy.ProcessTest();
    if (a != b || fromFile.Holes->count != fromCopy.Holes->count ||
        fromFile.Tools->count != fromCopy.Tools->count)
        __builtin_trap();
    return out;
}

} // namespace meridal::fuzz
