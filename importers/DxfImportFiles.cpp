/*
 * Turns the roles chosen for a drawing's layers and circles into files in one folder, and supplies
 * the keys, names and folder that go with them. The writer goes through the roles in turn, hands
 * each non-empty one to the drawing's exporters and records in the result only the paths that
 * succeeded. The engraving depth limit is shared: it decides the accepted keys, the program names
 * and the export format.
 */
#include "importers/DxfImportFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"

uint64_t DxfProgramKey(double depth, int side) {
    // NaN fails both ranges, while infinity passes the second and is stopped by isfinite. The
    // upper bound keeps the scaled depth far inside 64 bits.
    if (!((depth >= 0.0001 && depth <= 1.0) || depth >= kDxfEngravingDepth) ||
        !std::isfinite(depth) || depth > 1e6)
        return 0;
    // The low two bits hold the side, the rest the depth in hundred-thousandths: 0.01 on side 1
    // gives 1000 * 4 + 1 = 4001. The smallest depth gives at least 40, so 0 stays free to mean no
    // program.
    return static_cast<uint64_t>(std::llround(depth * 1e5)) * 4 + static_cast<uint64_t>(side & 3);
}

std::string DxfProgramName(double depth, int side) {
    const char* where = side == 2 ? "(Bottom)" : "(Top)";
    char buf[96];
    if (depth >= kDxfEngravingDepth)
        std::snprintf(buf, sizeof buf, "Engraving %s", where);
    else
        std::snprintf(buf, sizeof buf, "Mill %.4f in %s", depth, where);
    return buf;
}

std::string MakeDxfOutputFolder() {
    char base[512] = {};
    if (!__GetTempPath_Ex2(base, sizeof base, nullptr))
        return {};
    // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
    // the folder's real name.
    std::string pattern = std::string(base) + "/~XXXXXX";
    if (!mkdtemp(pattern.data())) {
        ErrorPrintf("DXF: no output folder in '%s'\n", base);
        return {};
    }
    return pattern;
}

bool WriteDxfImportFiles(DXF_CClass& drawing, const DxfRoleSelection& roles,
                         const std::string& folder, const std::string& baseName,
                         bool gerbersOnly, DxfWrittenFiles& out, std::string& reason) {
    // Clears results of an earlier call, so that a failed return leaves no old paths behind.
    out = DxfWrittenFiles{};
    out.folder = folder;
    int withLayers = 0;
    for (const DxfMillProgram& p : roles.programs)
        withLayers += p.layers.empty() ? 0 : 1;
    if (withLayers > kDxfMaxMillFiles) {
        reason = std::to_string(withLayers) + " milling programs hold layers; at most " +
                 std::to_string(kDxfMaxMillFiles) + " can be imported";
        return false;
    }
    auto name = [&](const std::string& tail) { return folder + "/" + baseName + " " + tail; };
    // An empty slot means that the file was not written.
    auto keep = [&](std::string& slot, const std::string& path, bool ok) {
        slot = ok ? path : std::string();
        out.written += ok ? 1 : 0;
    };
    const DxfRoleMap none;
    auto writeInfo = [&] {
        const std::string p = name("Info.GBR");
        // The && skips the exporter for an empty role, so no file is attempted.
        keep(out.info, p, !roles.info.empty() &&
                              drawing.ExportGerber(p.c_str(), roles.info, roles.drill,
                                                   roles.countersink, false, false, true));
    };
    if (gerbersOnly)
        writeInfo();
    {
        const std::string p = name("Cut.GBR");
        keep(out.cut, p, !roles.cut.empty() &&
                             drawing.ExportGerber(p.c_str(), roles.cut, roles.drill,
                                                  roles.countersink, false, false, false));
    }
    {
        const std::string p = name("Drill.DRL");
        keep(out.drill, p, !roles.drill.empty() && drawing.ExportDrill(p.c_str(), roles.drill, 0));
    }
    bool top = false, bottom = false;
    // One circle flagged 3 asks for both countersink files.
    for (const auto& c : roles.countersink) {
        top = top || (c.second.flags & 1);
        bottom = bottom || (c.second.flags & 2);
    }
    {
        const std::string p = name("Countersink (Top).DRL");
        keep(out.countersinkTop, p, top && drawing.ExportDrill(p.c_str(), roles.countersink, 1));
    }
    {
        const std::string p = name("Countersink (Bottom).DRL");
        keep(out.countersinkBottom, p,
             bottom && drawing.ExportDrill(p.c_str(), roles.countersink, 2));
    }
    if (!gerbersOnly)
        writeInfo();
    for (const DxfMillProgram& prog : roles.programs) {
        if (prog.layers.empty())
            continue;
        const bool engraving = prog.depth >= kDxfEngravingDepth;
        if (gerbersOnly) {
            if (engraving)
                continue;
            for (bool positive : {false, true}) {
                const std::string p = name(prog.name + (positive ? " Pos.GBR" : " Neg.GBR"));
                if (drawing.ExportGerber(p.c_str(), prog.layers, roles.drill, roles.countersink,
                                         true, positive, false)) {
                    // The three lists grow together, so one index gives a file's path, depth and
                    // side; the negative and positive files each get an entry.
                    out.programs.push_back(p);
                    out.depths.push_back(prog.depth);
                    out.sides.push_back(prog.side);
                    ++out.written;
                }
            }
            continue;
        }
        const std::string p = name(prog.name + (engraving ? ".PNC" : ".GBR"));
        const bool ok = engraving ? drawing.ExportPNC(p.c_str(), prog.layers, roles.drill,
                                                      roles.countersink, true, true)
                                  : drawing.ExportGerber(p.c_str(), prog.layers, roles.drill,
                                                         roles.countersink, true, false, false);
        if (ok) {
            out.programs.push_back(p);
            out.depths.push_back(prog.depth);
            out.sides.push_back(prog.side);
            ++out.written;
        }
    }
    (void)none;
    // A failed export does not stop the others: one written file is enough for success.
    if (out.written == 0) {
        reason = "nothing of the chosen layers and circles could be written";
        return false;
    }
    return true;
}
