// meridal-probe gerber FILE [--dpi N] [--growth MIL] [--png OUT]: reads one
// Gerber layer (1000 DPI unless told) and prints its record count, apertures,
// macros, missing D-codes, extent and the reader's diagnostics, then renders
// it and prints the picture's size, its copper pixels and area; --png writes
// the picture, copper black.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/MonoPng.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

constexpr double kProbeDpi = 1000;

std::string Fixed4(double v) {
    v = std::round(v * 10000) / 10000;
    if (v == 0)
        v = 0; // no negative zero
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

const char* SeverityWord(int32_t severity) {
    return severity >= GERBER_ERROR ? "error" : "warning";
}

bool ParseNumber(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

int RunGerber(const Args& args) {
    const std::string& path = args[0];
    double dpi = kProbeDpi;
    double growthMil = 0;
    std::string png;
    for (size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return ProbeFail(path, 0, "option " + args[i] + " needs a value");
        const std::string& key = args[i];
        const std::string& value = args[i + 1];
        if (key == "--dpi") {
            if (!ParseNumber(value, dpi))
                return ProbeFail(path, 0, "bad --dpi value " + value);
        } else if (key == "--growth") {
            if (!ParseNumber(value, growthMil))
                return ProbeFail(path, 0, "bad --growth value " + value);
        } else if (key == "--png") {
            png = value;
        } else {
            return ProbeFail(path, 0, "unknown option " + key);
        }
    }
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return ProbeFail(path, 0, "cannot open the file");
        std::fclose(f);
    }
    CNCGerber conv(path.c_str(), false, false);
    const bool parsed = conv.ParseGerber(dpi, growthMil * dpi / 1000, false, false, 0);
    if (!conv.gerber)
        return ProbeFail(path, 0, conv.Message);
    const Gerber& g = *conv.gerber;
    if (!parsed || g.ErrorFlag) {
        for (const GerberDiagnostic& d : g.Diagnostics) {
            if (d.severity >= GERBER_ERROR)
                return ProbeFail(path, d.line, d.text);
        }
        return ProbeFail(path, 0, "not readable");
    }
    Emit("records", g.RecordCount());
    Emit("apertures", g.DefinedApertures);
    Emit("macros", g.DefinedMacros);
    std::string missing;
    for (int32_t d : g.MissingDCodes())
        missing += (missing.empty() ? "D" : " D") + std::to_string(d);
    Emit("missing_apertures", missing.empty() ? "none" : missing);
    // File axes: Y up, so the records' Y (pointing down) turns round.
    Emit("extent_in", Fixed4(g.MinX / dpi) + " " + Fixed4(-g.MaxY / dpi) + " " +
                          Fixed4(g.MaxX / dpi) + " " + Fixed4(-g.MinY / dpi));
    for (const GerberDiagnostic& d : g.Diagnostics)
        Emit("diagnostic", std::to_string(d.line) + " " + SeverityWord(d.severity) + " " + d.text);
    const size_t readerFindings = g.Diagnostics.size();
    // The raw raster is all this verb needs: no image object, so the probe
    // serves it without loading the image libraries.
    const bool rendered = conv.RenderRaster(false, false);
    // Rendering may add findings of its own (an aperture too large to draw).
    for (size_t i = readerFindings; i < conv.gerber->Diagnostics.size(); ++i) {
        const GerberDiagnostic& d = conv.gerber->Diagnostics[i];
        Emit("diagnostic", std::to_string(d.line) + " " + SeverityWord(d.severity) + " " + d.text);
    }
    if (!rendered)
        return ProbeFail(path, 0, conv.Message);
    Emit("raster", std::to_string(conv.Width) + " " + std::to_string(conv.Height) + " set_pixels " +
                       std::to_string(conv.SetPixels));
    Emit("area_cm2", Fixed4(conv.LastArea));
    std::string why;
    if (!png.empty() &&
        !meridal::WriteMonoPng(png, conv.Raster(), conv.Width, conv.Height, conv.BytesPerRow, &why))
        return ProbeFail(png, 0, "cannot write the picture: " + why);
    return 0;
}

[[maybe_unused]] const bool gerberVerb =
    RegisterVerb({"gerber", "FILE [--dpi N] [--growth MIL] [--png OUT]", -1, &RunGerber});

} // namespace
} // namespace meridal::probe
