#include "editing/SurfaceTrans.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/AtomicSave.h"
#include "foundation/Files.h"
#include "foundation/IniFile.h"
#include "gcodegen/DrillData.h"
#include "project/Undo.h"

TSurfaceTrans* SurfaceTrans = nullptr;
bool fSurfaceTrans = false;

bool TSurfaceTrans::AddFiducial(double xp, double yp, double xc, double yc) {
    if (static_cast<int32_t>(pairs.size()) >= kSurfaceTransMaxPairs)
        return false;
    pairs.push_back({xp, yp, xc, yc, xc - xp, yc - yp});
    ++changes;
    return true;
}

bool TSurfaceTrans::CalcXY(double x, double y, double* ox, double* oy) const {
    if (pairs.empty())
        return false;
    double sw = 0, sx = 0, sy = 0;
    for (const auto& p : pairs) {
        const double d2 = (p.Xp - x) * (p.Xp - x) + (p.Yp - y) * (p.Yp - y);
        const double w = d2 > 1e-9 ? 1.0 / d2 : 999999999.9999999;
        sw += w;
        sx += w * p.dX;
        sy += w * p.dY;
    }
    *ox = x + sx / sw;
    *oy = y + sy / sw;
    return true;
}

void TSurfaceTrans::Clear() {
    pairs.clear();
    changes = 0;
}

bool TSurfaceTrans::Delete(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(pairs.size()))
        return false;
    pairs.erase(pairs.begin() + index);
    ++changes;
    return true;
}

void TSurfaceTrans::MirrorY(double c) {
    for (auto& p : pairs) {
        p.Yp = 2 * c - p.Yp;
        p.Yc = 2 * c - p.Yc;
        p.dY = p.Yc - p.Yp;
    }
}

bool TSurfaceTrans::SaveFile(const std::string& path) const {
    if (pairs.empty()) {
        std::remove(path.c_str());
        return false;
    }
    std::string text = "[FT]\r\nItems=" + std::to_string(pairs.size()) + "\r\n";
    char line[200];
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto& p = pairs[i];
        const int n = static_cast<int>(i + 1);
        std::snprintf(line, sizeof line, "#%i.Xp=%f\r\n#%i.Yp=%f\r\n#%i.Xc=%f\r\n#%i.Yc=%f\r\n", n,
                      p.Xp, n, p.Yp, n, p.Xc, n, p.Yc);
        text += line;
    }
    return meridal::SaveBytesAtomically(path.c_str(), text.data(), text.size());
}

bool TSurfaceTrans::LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const meridal::IniDocument doc(bytes.str());
    const std::string* itemsText = doc.Find("FT", "Items");
    const long items = itemsText ? std::strtol(itemsText->c_str(), nullptr, 10) : 0;
    if (items < 1 || items > kSurfaceTransMaxPairs)
        return false;
    Clear();
    constexpr double kMissing = -10000000000.0;
    auto value = [&](long i, const char* key) {
        char name[32];
        std::snprintf(name, sizeof name, "#%li.%s", i, key);
        const std::string* v = doc.Find("FT", name);
        if (!v)
            return kMissing;
        char* end = nullptr;
        const double d = std::strtod(v->c_str(), &end);
        // A value that is no finite number counts as missing: a pair with a
        // NaN would turn every corrected point into NaN.
        return end == v->c_str() || !std::isfinite(d) ? kMissing : d;
    };
    long read = 0;
    for (long i = 1; i <= items; ++i) {
        const double xp = value(i, "Xp"), yp = value(i, "Yp"), xc = value(i, "Xc"), yc = value(i, "Yc");
        if (xp == kMissing || yp == kMissing || xc == kMissing || yc == kMissing)
            break;
        AddFiducial(xp, yp, xc, yc);
        ++read;
    }
    if (read < items) {
        Clear();
        return false;
    }
    return true;
}

bool InstallSurfaceTrans() {
    if (!SurfaceTrans)
        SurfaceTrans = new TSurfaceTrans;
    fSurfaceTrans = false;
    return true;
}

void UnInstallSurfaceTrans() {
    fSurfaceTrans = false;
    delete SurfaceTrans;
    SurfaceTrans = nullptr;
}

void ClearSurfaceTransChanges() {
    if (SurfaceTrans)
        SurfaceTrans->changes = 0;
}

bool IsSurfaceTransChanges() {
    return SurfaceTrans && SurfaceTrans->changes > 0;
}

namespace meridal {

SURFACE_TRANSFORMATION_HOOKS& SurfaceTransformationHooks() {
    static SURFACE_TRANSFORMATION_HOOKS hooks;
    return hooks;
}

void InstallSurfaceTransHooks() {
    auto& h = SurfaceTransHooks();
    h.IsEnabled = [] { return fSurfaceTrans && SurfaceTrans != nullptr; };
    h.CalcXY = [](double* x, double* y) {
        return SurfaceTrans && SurfaceTrans->CalcXY(*x, *y, x, y);
    };
}

} // namespace meridal

bool SurfaceTransformation() {
    auto& h = meridal::SurfaceTransformationHooks();
    const uint32_t code = h.currentProgram ? h.currentProgram() : 0;
    fSurfaceTrans = true;
    const std::vector<SURFACE_TRANS_PAIR> pairs =
        SurfaceTrans ? SurfaceTrans->pairs : std::vector<SURFACE_TRANS_PAIR>{};
    const bool wasNC = h.modeNC && h.modeNC();
    if (wasNC && h.switchNC)
        h.switchNC(false);
    bool ok = false;
    std::string history;
    char folder[600] = {};
    if (MakeTempFolder(folder, sizeof folder)) {
        history = h.saveHistoryCopy ? h.saveHistoryCopy() : std::string();
        if (SurfaceTrans && h.mirrored && h.mirrored())
            SurfaceTrans->MirrorY(h.centralLineY ? h.centralLineY() : 0.0);
        if (SurfaceTrans && !history.empty()) {
            const size_t dot = history.find_last_of('.');
            const size_t slash = history.find_last_of('/');
            const std::string base =
                dot != std::string::npos && (slash == std::string::npos || dot > slash) ? history.substr(0, dot)
                                                                                        : history;
            SurfaceTrans->SaveFile(base + ".MDFT");
        }
        if (h.exportLayers && h.exportLayers(folder))
            ok = h.reimport && h.reimport(folder);
    }
    if (h.refreshAfter)
        h.refreshAfter();
    if (ok && wasNC) {
        if (h.switchNC)
            h.switchNC(true);
        if (h.selectProgram)
            h.selectProgram(code);
    }
    if (SurfaceTrans) {
        SurfaceTrans->Clear();
        for (const auto& p : pairs)
            // After a correction the measured points are where the design
            // now lies; after a failure the measurements stay as they were.
            ok ? SurfaceTrans->AddFiducial(p.Xc, p.Yc, p.Xc, p.Yc)
               : SurfaceTrans->AddFiducial(p.Xp, p.Yp, p.Xc, p.Yc);
        if (ok)
            ClearSurfaceTransChanges();
    }
    if (ok && !fUndoInProgress && h.storeUndo)
        h.storeUndo(19, history.c_str());
    if (h.refillWindow)
        h.refillWindow();
    fSurfaceTrans = false;
    return ok;
}
