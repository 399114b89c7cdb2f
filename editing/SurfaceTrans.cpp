/*
 * Corrects a board's layers so that the design fits points measured on the real workpiece.
 * TSurfaceTrans holds pairs of a design point and its measured place and interpolates a shift for
 * any other point. SurfaceTransformation raises fSurfaceTrans, which makes the correction
 * available through the hooks, exports the layers, imports the files as a new project and puts the
 * placements back in position. Rubout rectangles and tabs are collected and corrected before the
 * import and given back after it. Settings, tools and pairs changed on the way are restored at the
 * end, on failure too.
 */
#include "editing/SurfaceTrans.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/AtomicSave.h"
#include "foundation/Files.h"
#include "foundation/IniFile.h"
#include "foundation/Tarray.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/ProgramGeneration.h"
#include "geometry/CNCVector.h"
#include "desk/DrawInfo.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/GerberWriter.h"
#include "project/CNCObj.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "project/Undo.h"
#include "tooltables/AllTools.h"

TSurfaceTrans* SurfaceTrans = nullptr;
// Raised only while SurfaceTransformation runs. The IsEnabled hook reads it, so ordinary exports
// stay uncorrected even when pairs exist.
bool fSurfaceTrans = false;

// Xp, Yp is the design point and Xc, Yc the measured one; dX and dY keep the shift between them,
// so CalcXY need not derive it for each point. A full list refuses the pair and stays as it was.
bool TSurfaceTrans::AddFiducial(double xp, double yp, double xc, double yc) {
    if (static_cast<int32_t>(pairs.size()) >= kSurfaceTransMaxPairs)
        return false;
    pairs.push_back({xp, yp, xc, yc, xc - xp, yc - yp});
    ++changes;
    return true;
}

// Averages the shifts of all pairs, weighted by one over the squared distance. With pairs at X 0
// (shift 0.01) and X 3 (shift 0.04), the point X 1 has weights 1 and 0.25, so its shift is 0.02 /
// 1.25 = 0.016. A single pair shifts everything alike. Without pairs the outputs are not written.
bool TSurfaceTrans::CalcXY(double x, double y, double* ox, double* oy) const {
    if (pairs.empty())
        return false;
    double sw = 0, sx = 0, sy = 0;
    for (const auto& p : pairs) {
        const double d2 = (p.Xp - x) * (p.Xp - x) + (p.Yp - y) * (p.Yp - y);
        // On top of a pair the distance is 0, and dividing would give infinity and then NaN. The
        // fixed weight of about 1e9 lets that pair's own shift prevail there.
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
    // Emptying the list resets the counter, so an empty list counts as unchanged.
    changes = 0;
}

bool TSurfaceTrans::Delete(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(pairs.size()))
        return false;
    pairs.erase(pairs.begin() + index);
    ++changes;
    return true;
}

// Reflects both points of each pair about the line Y = c and recomputes the shift. With c = 3, Yp
// 1 becomes 5, Yc 1.01 becomes 4.99, and dY turns from 0.01 to -0.01. The change counter is not
// touched.
void TSurfaceTrans::MirrorY(double c) {
    for (auto& p : pairs) {
        p.Yp = 2 * c - p.Yp;
        p.Yc = 2 * c - p.Yc;
        p.dY = p.Yc - p.Yp;
    }
}

bool TSurfaceTrans::SaveFile(const std::string& path) const {
    // With no pairs an earlier file is removed, so old points cannot be loaded again. The result
    // is false because nothing was written.
    if (pairs.empty()) {
        std::remove(path.c_str());
        return false;
    }
    std::string text = "[FT]\r\nItems=" + std::to_string(pairs.size()) + "\r\n";
    char line[200];
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto& p = pairs[i];
        const int n = static_cast<int>(i + 1);
        // Keys count from 1, and LoadFile reads them the same way. The shifts are not written,
        // since AddFiducial derives them again.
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
    const auto itemsText = doc.Find("FT", "Items");
    const long items = itemsText ? std::strtol(std::string(*itemsText).c_str(), nullptr, 10) : 0;
    // Up to this check the pairs in memory are untouched; a file that cannot be opened or has an
    // unusable count changes nothing.
    if (items < 1 || items > kSurfaceTransMaxPairs)
        return false;
    Clear();
    constexpr double kMissing = -10000000000.0;
    auto value = [&](long i, const char* key) {
        char name[32];
        std::snprintf(name, sizeof name, "#%li.%s", i, key);
        const auto found = doc.Find("FT", name);
        if (!found)
            return kMissing;
        const std::string v(*found);
        char* end = nullptr;
        const double d = std::strtod(v.c_str(), &end);
        // A value that is no finite number counts as missing: a pair with a
        // NaN would turn every corrected point into NaN.
        return end == v.c_str() || !std::isfinite(d) ? kMissing : d;
    };
    long read = 0;
    for (long i = 1; i <= items; ++i) {
        const double xp = value(i, "Xp"), yp = value(i, "Yp"), xc = value(i, "Xc"),
                     yc = value(i, "Yc");
        if (xp == kMissing || yp == kMissing || xc == kMissing || yc == kMissing)
            break;
        AddFiducial(xp, yp, xc, yc);
        ++read;
    }
    // All or nothing: one missing value ends the loop above, and the pairs read so far are
    // dropped. A complete load leaves changes equal to the number of pairs, because each went
    // through AddFiducial.
    if (read < items) {
        Clear();
        return false;
    }
    return true;
}

bool InstallSurfaceTrans() {
    // An existing object is kept with its pairs, so a repeated call only lowers the flag.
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
    // Input and output are the same variables here. This works because CalcXY takes its
    // coordinates by value and writes the results last.
    h.CalcXY = [](double* x, double* y) {
        return SurfaceTrans && SurfaceTrans->CalcXY(*x, *y, x, y);
    };
}

namespace {

// The layer the export writes for a placement, its view state pushed.
CNCVector* ExportLayer(CNCObj* o) {
    if (!o || !o->Content)
        return nullptr;
    // The layer's coordinates depend on the view state and the placement's position, so these are
    // pushed before the layer is handed out. Vector1 has precedence here, while EditLayer prefers
    // Vector2.
    o->SetDIS(&::DIS);
    return o->Content->Vector1 ? o->Content->Vector1 : o->Content->Vector2;
}

// The layer that holds a placement's rubout rectangles and breakout tabs.
CNCVector* EditLayer(CNCObj* o) {
    if (!o || !o->Content)
        return nullptr;
    o->SetDIS(&::DIS);
    return o->Content->Vector2 ? o->Content->Vector2 : o->Content->Vector1;
}

bool IsDrillPlacement(const CNCObj* o) {
    return o && o->Content && o->Content->Drill;
}

void Correct(double& x, double& y) {
    if (SurfaceTrans)
        SurfaceTrans->CalcXY(x, y, &x, &y);
}

// A layer point (dots, turned with the layer) where the export writes it:
// desk inches, Y up.
void LayerToDesk(CNCVector& layer, double x, double y, double& dx, double& dy) {
    // The turn comes first, because the two mapping calls take a point that is already turned.
    GerberLayerWriter w(layer);
    w.RotateLayerPoint(x, y);
    dx = w.CalcScreen_X_GerberExport(x);
    dy = w.CalcScreen_Y_GerberExport(y);
}

// The inverse for a layer that is not turned: the export's mapping is a
// shift by the image of the layer origin, X right and Y down.
void DeskToLayer(CNCVector& layer, double dx, double dy, double& x, double& y) {
    // With the layer origin at (1, 8) on the desk and 1000 dots per inch, the desk point (1.5, 7)
    // becomes x = 500 and y = 1000. Y is subtracted the other way round because the desk counts
    // upward here.
    GerberLayerWriter w(layer);
    const double dpi = layer.DIS.DPI > 0 ? layer.DIS.DPI : 1000.0;
    x = (dx - w.CalcScreen_X_GerberExport(0)) * dpi;
    y = (w.CalcScreen_Y_GerberExport(0) - dy) * dpi;
}

// A rubout rectangle corner (the content's inches) as a layer point before
// the layer's turn, the way the desk draws the rectangle.
void RuboutCornerToLayer(const CNCVector& l, double rx, double ry, double& x, double& y) {
    // Scale and offset are taken out of the inches: 2 inches at 1000 dots, scale 1 and offset 100
    // give 1900. GiveBackSurfaceTransKept reverses this with (1900 + 100) / 1000 = 2. A scale of 0
    // or below counts as 1.
    const double dpi = l.DIS.DPI > 0 ? l.DIS.DPI : 1000.0;
    const double sx = l.ScaleX > 0 ? l.ScaleX : 1.0, sy = l.ScaleY > 0 ? l.ScaleY : 1.0;
    x = rx * dpi / sx - l.OffsetX;
    y = ry * dpi / sy - l.OffsetY;
}

} // namespace

SURFACE_TRANS_KEPT CollectSurfaceTransKept() {
    // Must run before the re-import, which starts a new project and drops these placements. What
    // it returns is in desk inches and already corrected, so it no longer depends on the old
    // layers.
    SURFACE_TRANS_KEPT kept;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content)
            continue;
        if (o->ObjectType == 2 && o->Content->Gerber1) {
            const int side = o->Layer == 1 ? 1 : 0;
            CNCVector* l = EditLayer(o);
            for (int32_t k = 0; l && k < o->Content->RuboutRectCount; ++k) {
                // The limit of 256 holds for each side, over all placements of that side together.
                if (kept.rubout[side].size() >= 256)
                    break;
                const RUBOUT_RECT& r = o->Content->RuboutRect[k];
                // Corrected corners need not form an upright rectangle, since each may shift
                // differently. All four are followed and the box around them is kept, so the
                // rectangle still covers its whole area.
                double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
                for (const auto& [rx, ry] : {std::pair{r.x0, r.y0}, std::pair{r.x1, r.y0},
                                             std::pair{r.x1, r.y1}, std::pair{r.x0, r.y1}}) {
                    double x = 0, y = 0, dx = 0, dy = 0;
                    RuboutCornerToLayer(*l, rx, ry, x, y);
                    LayerToDesk(*l, x, y, dx, dy);
                    Correct(dx, dy);
                    minX = std::min(minX, dx);
                    maxX = std::max(maxX, dx);
                    minY = std::min(minY, dy);
                    maxY = std::max(maxY, dy);
                }
                kept.rubout[side].push_back({minX, minY, maxX, maxY});
            }
        }
        if (o->ObjectType == 5) {
            CNCVector* l = EditLayer(o);
            if (!l || !l->ArrayTabs)
                continue;
            const double dpi = l->DIS.DPI > 0 ? l->DIS.DPI : 1000.0;
            TAB_INFO_STRUCT t;
            for (int32_t k = 0; k < l->ArrayTabs->count; ++k) {
                if (!l->ArrayTabs->GetFromIndex(k, &t))
                    continue;
                TAB_INFO_STRUCT d{};
                // Tab positions are inches, so they are multiplied into dots before the mapping.
                LayerToDesk(*l, t.PX * dpi, t.PY * dpi, d.PX, d.PY);
                Correct(d.PX, d.PY);
                d.ToolId = t.ToolId;
                kept.tabs.push_back(d);
            }
        }
    }
    return kept;
}

bool ExportCorrectedLayers(const std::string& folder, GERBER_EXPORT_FILES_STRUCT* files) {
    return GerbersExport(folder.c_str(), "Merid", 0, files);
}

bool ReimportExportedLayers(const GERBER_EXPORT_FILES_STRUCT& files) {
    // Clears the project for the import; whatever is to survive has been collected by now.
    NewProject(true);
    auto file = [&](int slot) -> const char* {
        // A slot without a file name is passed on as null.
        return files.FileNames[slot][0] ? files.FileNames[slot] : nullptr;
    };
    char drills[kImportDrillFiles][kImportPathSize] = {};
    int n = 0;
    // Drill files are packed from index 0, so a board with only slot 5 still fills the first
    // entry.
    for (int slot : {4, 5})
        if (file(slot))
            std::snprintf(drills[n++], kImportPathSize, "%s", files.FileNames[slot]);
    // The information layers by type - 9: silk, mask and the info layers.
    const char* info[kImportInfoLayers] = {};
    // The index is the layer type less 9, so slot 8 with type 14 goes to index 5.
    info[14 - 9] = file(8);
    info[15 - 9] = file(9);
    info[16 - 9] = file(10);
    info[17 - 9] = file(11);
    info[10 - 9] = file(12);
    info[11 - 9] = file(13);
    info[12 - 9] = file(14);
    info[13 - 9] = file(15);
    return ImportGerberCAM350(true, false, file(0), file(1), file(7), file(6), drills, nullptr,
                              file(2), file(3), 0, nullptr, 0, info, nullptr);
}

void PlaceReimportedBoard(const GERBER_EXPORT_FILES_STRUCT& files, const SURFACE_TRANS_KEPT& kept,
                          bool imported) {
    // The files hold desk inches, so each layer's origin belongs at the
    // desk's export origin. Each placement is put there on its own, not by
    // the mean of the offsets: the layers the loader aligns on the first one
    // need not share its offset (several dots apart on the example board).
    const double dpi = ::DIS.DPI > 0 ? ::DIS.DPI : 1000.0;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        CNCVector* l = ExportLayer(o);
        if (!l)
            continue;
        GerberLayerWriter w(*l);
        // Moves the layer origin to the export's (0, 0). If it maps to (0.2, 0.1) at 1000 dots per
        // inch, PosX falls by 200 and PosY rises by 100; the signs differ because the export
        // counts Y upward and the desk downward.
        const double dx = -w.CalcScreen_X_GerberExport(0), dy = w.CalcScreen_Y_GerberExport(0);
        o->SetPos(o->PosX + dx * dpi, o->PosY + dy * dpi, false);
        o->SetDIS(&::DIS);
    }
    // Follows the move, since DeskToLayer works from the placements' final positions.
    GiveBackSurfaceTransKept(kept);
    if (!imported)
        return;
    bool hidden = false;
    for (int slot = 0; slot < 16; ++slot) {
        // Looks for files that were written although no placement contributed to them. Their
        // re-imported placements are found by exact file name and hidden below, drill placements
        // excepted.
        if (!files.FileNames[slot][0] || files.Contributors[slot] > 0)
            continue;
        for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
            CNCObj* o = lpCNCObjs[i];
            if (!o || IsDrillPlacement(o) || std::strcmp(o->FileName, files.FileNames[slot]) != 0)
                continue;
            o->Visible = 0;
            hidden = true;
        }
    }
    if (hidden && ObjectLoaderHooks().BuildTreeViewObjects)
        ObjectLoaderHooks().BuildTreeViewObjects();
}

void GiveBackSurfaceTransKept(const SURFACE_TRANS_KEPT& kept) {
    // Tabs are cut into the contours, which the import's jobs compute.
    if (!kept.tabs.empty() && ObjectLoaderHooks().WaitWorkers)
        ObjectLoaderHooks().WaitWorkers();
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content)
            continue;
        if (o->ObjectType == 2 && o->Content->Gerber1) {
            CNCVector* l = EditLayer(o);
            const auto& rects = kept.rubout[o->Layer == 1 ? 1 : 0];
            const double dpi = l && l->DIS.DPI > 0 ? l->DIS.DPI : 1000.0;
            bool added = false;
            for (const RUBOUT_RECT& r : rects) {
                if (!l)
                    break;
                double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                // Desk Y up: the top edge is the larger Y.
                DeskToLayer(*l, r.x0, r.y1, x0, y0);
                DeskToLayer(*l, r.x1, r.y0, x1, y1);
                const double ssx = l->ScaleX > 0 ? l->ScaleX : 1.0;
                const double ssy = l->ScaleY > 0 ? l->ScaleY : 1.0;
                RUBOUT_RECT q{(x0 + l->OffsetX) * ssx / dpi, (y0 + l->OffsetY) * ssy / dpi,
                              (x1 + l->OffsetX) * ssx / dpi, (y1 + l->OffsetY) * ssy / dpi};
                // AddRubout stands first so that it runs for every rectangle; the other way round,
                // || would skip it after the first success.
                added = o->AddRubout(&q) || added;
            }
            if (added)
                ++nRuboutInvalidated;
        }
        if (o->ObjectType == 5 && !kept.tabs.empty()) {
            CNCVector* l = EditLayer(o);
            if (!l)
                continue;
            // Kept tabs do not record their placement, so each placement of type 5 receives all of
            // them.
            for (const TAB_INFO_STRUCT& t : kept.tabs) {
                double x = 0, y = 0;
                DeskToLayer(*l, t.PX, t.PY, x, y);
                l->AddTab(x, y, x, y, x, y, t.ToolId);
            }
            if (l->ArrayTabs)
                l->SetArrayTabs(l->ArrayTabs);
        }
    }
}

int32_t SelectFiducialPoints(int columns, int rows, int side) {
    if (!SurfaceTrans || columns < 1 || rows < 1 || columns > 100 || rows > 100)
        return 0;
    // The hole list reads the drill placements of the last collection.
    CollectDrillPlacements();
    // The list returned by Get_Drill_Holes is owned here and freed on every return.
    std::unique_ptr<Tarray> holes(Get_Drill_Holes(side));
    if (!holes || holes->count <= 0)
        return 0;
    std::vector<std::pair<double, double>> at;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    DRILL_INFO h;
    for (int32_t i = 0; i < holes->count; ++i) {
        if (!holes->GetFromIndex(i, &h) || !std::isfinite(h.StartX) || !std::isfinite(h.StartY))
            continue;
        at.emplace_back(h.StartX, h.StartY);
        minX = std::min(minX, h.StartX);
        maxX = std::max(maxX, h.StartX);
        minY = std::min(minY, h.StartY);
        maxY = std::max(maxY, h.StartY);
    }
    // Holes that already serve as a pair are barred, so a further call adds other holes and no
    // duplicates.
    std::vector<bool> taken(at.size(), false);
    for (const SURFACE_TRANS_PAIR& p : SurfaceTrans->pairs)
        for (size_t k = 0; k < at.size(); ++k)
            if (std::hypot(at[k].first - p.Xp, at[k].second - p.Yp) < 1e-6)
                taken[k] = true;
    int32_t added = 0;
    // Splits the area of the holes into columns by rows cells and takes the free hole nearest to
    // each cell's centre. With holes from X 0 to 6 and 3 columns the centres lie at 1, 3 and 5.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const double cx = minX + (maxX - minX) * (c + 0.5) / columns;
            const double cy = minY + (maxY - minY) * (r + 0.5) / rows;
            size_t best = at.size();
            double bestD = 1e300;
            for (size_t k = 0; k < at.size(); ++k) {
                const double d = std::hypot(at[k].first - cx, at[k].second - cy);
                if (!taken[k] && d < bestD) {
                    bestD = d;
                    best = k;
                }
            }
            // Both points of the new pair are the hole itself, so its shift is 0 until a
            // measurement replaces it. Running out of holes or reaching the pair limit ends the
            // selection with the number added so far.
            if (best == at.size() || !SurfaceTrans->AddFiducial(at[best].first, at[best].second,
                                                                at[best].first, at[best].second))
                return added;
            taken[best] = true;
            ++added;
        }
    return added;
}

} // namespace meridal

bool SurfaceTransformation() {
    auto& h = meridal::SurfaceTransformationHooks();
    // The program is read before the NC mode is switched off below, so that it can be selected
    // again at the end.
    const uint32_t code = h.currentProgram ? h.currentProgram() : 0;
    fSurfaceTrans = true;
    // Matched by PopAllTools further down. No return lies between the two, so the stack stays
    // balanced on failure too.
    PushAllTools();
    // The files must hold desk inches for the re-import to land in place.
    const double origin[2] = {GerberExport_OriginX, GerberExport_OriginY};
    const double scale[2] = {GerberExport_ScaleX, GerberExport_ScaleY};
    GerberExport_OriginX = GerberExport_OriginY = 0;
    GerberExport_ScaleX = GerberExport_ScaleY = 1.0;
    // A copy of the pairs as measured, because MirrorY below alters the originals.
    const std::vector<SURFACE_TRANS_PAIR> pairs =
        SurfaceTrans ? SurfaceTrans->pairs : std::vector<SURFACE_TRANS_PAIR>{};
    const bool wasNC = h.modeNC && h.modeNC();
    if (wasNC && h.switchNC)
        h.switchNC(false);
    bool ok = false;
    std::string history;
    char folder[600] = {};
    if (MakeTempFolder(folder, sizeof folder)) {
        // The bottom side's points are mirrored before anything is corrected.
        if (SurfaceTrans && h.mirrored && h.mirrored())
            SurfaceTrans->MirrorY(h.centralLineY ? h.centralLineY() : 0.0);
        // The order matters: after mirroring, so that the kept items get the right correction, and
        // before the re-import replaces the project.
        const meridal::SURFACE_TRANS_KEPT kept = meridal::CollectSurfaceTransKept();
        history = h.saveHistoryCopy ? h.saveHistoryCopy() : std::string();
        if (SurfaceTrans && !history.empty()) {
            // A dot counts as the start of an extension only behind the last slash: "/a.b/job"
            // stays whole, while "/a/job.x" is cut to "/a/job". The points then lie beside the
            // history copy under the same base name.
            const size_t dot = history.find_last_of('.');
            const size_t slash = history.find_last_of('/');
            const std::string base =
                dot != std::string::npos && (slash == std::string::npos || dot > slash)
                    ? history.substr(0, dot)
                    : history;
            SurfaceTrans->SaveFile(base + ".MDFT");
        }
        GERBER_EXPORT_FILES_STRUCT files;
        // Both hooks must be set before anything is exported, and a failed export leaves the
        // project alone, since only the re-import clears it.
        if (h.exportLayers && h.exportLayers(folder, &files) && h.reimport) {
            ok = h.reimport(files);
            meridal::PlaceReimportedBoard(files, kept, ok);
        }
    }
    if (h.refreshAfter)
        h.refreshAfter();
    // From here on success and failure share the path; the export settings return to the user's
    // values before the tools are popped.
    GerberExport_OriginX = origin[0];
    GerberExport_OriginY = origin[1];
    GerberExport_ScaleX = scale[0];
    GerberExport_ScaleY = scale[1];
    PopAllTools();
    if (h.refreshTools)
        h.refreshTools();
    if (ok && wasNC) {
        if (h.switchNC)
            h.switchNC(true);
        if (h.selectProgram)
            h.selectProgram(code);
    }
    if (SurfaceTrans) {
        // The list is rebuilt from the copy, which also undoes the mirroring. After a success both
        // points of each pair are equal, so a second run would shift nothing.
        SurfaceTrans->Clear();
        for (const auto& p : pairs)
            // After a correction the measured points are where the design
            // now lies; after a failure the measurements stay as they were.
            ok ? SurfaceTrans->AddFiducial(p.Xc, p.Yc, p.Xc, p.Yc)
               : SurfaceTrans->AddFiducial(p.Xp, p.Yp, p.Xc, p.Yc);
        // AddFiducial counted each pair as a change; after a successful correction they are not
        // pending any more.
        if (ok)
            ClearSurfaceTransChanges();
    }
    // Stored last and only on success, with the path of the history copy. While an undo is itself
    // running no new record may be added.
    if (ok && !fUndoInProgress && h.storeUndo)
        h.storeUndo(19, history.c_str());
    if (h.refillWindow)
        h.refillWindow();
    fSurfaceTrans = false;
    return ok;
}
