#include "project/ObjectLoader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QString>

#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/LayerKinds.h"
#include "foundation/Progress.h"
#include "foundation/Settings.h"
#include "foundation/TextBitmaps.h"
#include "foundation/Translate.h"
#include "geometry/CNCVector.h"
#include "geometry/PNCClass.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "gerber/ExcellonDefaults.h"
#include "project/ImportShownNames.h"
#include "project/JobTools.h"
#include "project/PreparedPictures.h"
#include "project/ProjectFile.h"

int32_t nPrinterInputMode = 0;
bool fMoveImportToOrigin = false;
bool fQuietProfileLoad = false;
bool fWholeImageRubout = false;
bool fSpecialObjectImport = false;

namespace meridal {
OBJECT_LOADER_HOOKS& ObjectLoaderHooks() {
    static OBJECT_LOADER_HOOKS hooks;
    return hooks;
}
} // namespace meridal

namespace {

meridal::OBJECT_LOADER_HOOKS& H() {
    return meridal::ObjectLoaderHooks();
}

template <typename F, typename... A> void Call(F f, A... a) {
    if (f)
        f(a...);
}

bool NonEmpty(const char* path) {
    return path && path[0];
}

bool Exists(const char* path) {
    return NonEmpty(path) && IsFileNameExist(path) == 1;
}

// The progress window's Stop was pressed during this load or import (their
// computation scopes clear an earlier one).
bool Stopped() {
    return fGlobalCancel.load(std::memory_order_acquire);
}

int PanoramaWidth() {
    return H().PanoramaWidth ? H().PanoramaWidth() : 200;
}

std::map<std::string, std::string>& ShownNames() {
    static std::map<std::string, std::string> names;
    return names;
}

struct CaptionText {
    const char* id;
    const char* english;
};
// The loaders' captions in the current language.
constexpr CaptionText kCaptionTexts[] = {
    {"[S560]", "Meridal -> Invalid Gerber file!"},
    {"[S561]", "Meridal -> Invalid Drill file!"},
    {"[S562]", "Meridal -> Invalid Image file!"},
    {"[S563]", "Meridal -> Invalid Pick and Place file!"},
    {"[S520]", "Meridal -> Warning!"},
    {"[S564]", "Meridal -> File skipped"},
    {"[S533]", "Meridal -> Check the file"},
};

std::string ShownCaption(const char* caption) {
    for (const CaptionText& c : kCaptionTexts)
        if (std::strcmp(c.english, caption) == 0)
            return GetTranslateText(c.id, c.english);
    return caption;
}

// One prompt, unless an earlier Cancel silenced this import's prompts.
void Report(bool& showErrors, const std::string& text, const char* caption, uint32_t icon) {
    if (!showErrors)
        return;
    const int answer = H().MessageBox ? H().MessageBox(text.c_str(), ShownCaption(caption).c_str(),
                                                       icon | kMbOkCancel)
                                      : kIdOk;
    if (answer == kIdCancel)
        showErrors = false;
}

void ReportNotSupported(bool& showErrors, const char* path, const char* what) {
    ErrorPrintf("Import: %s not supported yet ('%s')\n", what, path);
    Report(showErrors,
           meridal::ImportShownName(path) + "\n" + what + ": " +
               GetTranslateText("[S569]", "not supported yet"),
           kCaptionNotSupported, kMbIconWarning);
}

int GetDrillLayer() {
    return H().GetDrillLayer ? H().GetDrillLayer() : 0;
}

// The state of one run of the common loader, so that step 20 runs whatever
// happened before it.
struct Import {
    CNCObj* top = nullptr;
    CNCObj* bottom = nullptr;
    CNCObj* mech[2] = {};
    CNCObj* stencil[2] = {};
    CNCObj* drills[kImportDrillFiles] = {};
    CNCObj* info[kImportInfoLayers] = {};
    CNCObj* vcut[2] = {}; // the polyline drawings of the V-cut layers, top and bottom
    CNCObj* pnp = nullptr;
    CNCObj* reference = nullptr;
    bool positionApplied = false;
    bool showErrors = true;

    // The layers that share the board's common extent. The V-cut drawings
    // are left out: a drawing's extent rectangle is its own outline.
    std::vector<CNCObj*> All() const {
        std::vector<CNCObj*> v = {top, bottom, mech[0], mech[1]};
        v.insert(v.end(), std::begin(drills), std::end(drills));
        v.push_back(stencil[0]);
        v.push_back(stencil[1]);
        v.insert(v.end(), std::begin(info), std::end(info));
        v.push_back(pnp);
        return v;
    }
    // Every placement the import made, the V-cut drawings with them: they are
    // counted, grouped and moved with the board they score.
    std::vector<CNCObj*> Made() const {
        std::vector<CNCObj*> v = All();
        v.push_back(vcut[0]);
        v.push_back(vcut[1]);
        return v;
    }
};

void Align(Import& im, CNCObj* obj) {
    if (!obj)
        return;
    if (!im.reference) {
        im.reference = obj;
        return;
    }
    Call(H().SetOffsetCNCObjFromCNCObj, im.reference, obj);
}

void ApplyPosition(Import& im, SPECIAL_OBJECT_OFFSET_STRUCT* position) {
    if (!position || !position->Given || im.positionApplied || !im.reference)
        return;
    im.reference->SetPos(position->X, position->Y, position->Shift != 0);
    im.positionApplied = true;
}

// The halves of LoadGerber: the placement made and its content loaded (null
// when the table is full), then the Stop check, the messages and the refresh.
// With deferEnd the first half may return while the content's last jobs
// still run; the second half waits for them before anything else.
CNCObj* BeginLoadGerber(CNCObj* obj, const char* path, int layer, int type, bool swapStrokePolarity,
                        bool stencil, bool specialObject, uint8_t mirror, bool deferEnd, bool& ok);
bool EndLoadGerber(CNCObj* obj, const char* path, bool ok, CNCObj** out, bool& showErrors);

// A layer's load up to its content's end: null without a file, after a Stop
// or with the table full.
CNCObj* StartLayer(const char* path, int layer, int type, bool stencil, bool special,
                   uint8_t mirror, bool deferEnd, bool& ok) {
    ok = false;
    if (!Exists(path) || Stopped())
        return nullptr;
    return BeginLoadGerber(nullptr, path, layer, type, false, stencil, special, mirror, deferEnd,
                           ok);
}

CNCObj* EndLayer(Import& im, CNCObj* started, const char* path, bool ok) {
    CNCObj* obj = nullptr;
    if (!started || !EndLoadGerber(started, path, ok, &obj, im.showErrors))
        return nullptr;
    Call(H().DrawCNCObj, obj);
    return obj;
}

CNCObj* LoadLayer(Import& im, const char* path, int layer, int type, bool stencil, bool special,
                  uint8_t mirror) {
    bool ok = false;
    CNCObj* started = StartLayer(path, layer, type, stencil, special, mirror, false, ok);
    return EndLayer(im, started, path, ok);
}

// The first error of a drill read as "line N: text", or empty.
std::string DrillError(const TDrill& drill) {
    for (const auto& d : drill.Diagnostics)
        if (d.severity == meridal::DrillSeverity::Error)
            return meridal::DrillDiagnosticText(d);
    return {};
}

CNCObj* LoadDrill(Import& im, const char* path, TDrill** pre, int side, uint8_t mirror) {
    TDrill* drill = pre && *pre ? *pre : nullptr;
    if (pre)
        *pre = nullptr; // taken over
    if (!drill) {
        drill = new TDrill(path, mirror);
        drill->AutoProcess();
    }
    std::string why = DrillError(*drill);
    if (!drill->IsValidDrill() || !why.empty()) {
        // An invalid drill file is reported like a bad Gerber file: silently
        // dropping it, or keeping the holes before the line where the read
        // stopped, would mill the board without some of its holes. A file
        // that was read to its end without a hole is only left out.
        const bool empty = why.empty() && !drill->IsPossibleDrill();
        if (why.empty())
            why = empty ? GetTranslateText("[S566]", "no holes: the drill file is skipped")
                        : GetTranslateText("[S567]", "no tool is defined for its holes");
        ErrorPrintf("Import: %s drill file '%s'\n", empty ? "empty" : "invalid", path);
        delete drill;
        Report(im.showErrors, meridal::ImportShownName(path) + "\n" + why,
               empty ? kCaptionFileSkipped : kCaptionInvalidDrill,
               empty ? kMbIconWarning : kMbIconError);
        return nullptr;
    }
    GetDrillDefs(drill);
    drill->Countersink = 0;
    CNCObj* obj = PlaceDrillFile(im.reference, drill, side);
    if (!obj) {
        ErrorPrintf("Import: the object table is full ('%s')\n", path);
        return nullptr;
    }
    if (!im.reference)
        im.reference = obj;
    Call(meridal::CNCObjHooks().InvalidateCNCObj, obj);
    return obj;
}

// The carrier origin of a list, in dots: the reference's base layer, its
// holes, or the list's own extents. A polyline drawing's layer carries the
// tool margin around its lines, which the list does not.
void PlacementListOrigin(const CNCObj* reference, TPickAndPlaceClass* pnp, double& ox, double& oy) {
    const double dpi = ::DIS.DPI;
    const CNCObject* ref = reference ? reference->Content : nullptr;
    double b[4] = {};
    if (ref && ref->Vector1 && !ref->Drill) {
        ox = ref->Vector1->OffsetX;
        oy = ref->Vector1->OffsetY;
        if (ref->PNCClass) {
            ox -= ::DIS.ToolWidth;
            oy -= ::DIS.ToolWidth;
        }
    } else if (ref && ref->Drill) {
        ox = -ref->Drill->Extents[0] * dpi;
        oy = ref->Drill->Extents[3] * dpi;
    } else if (meridal::CNCObjHooks().PNPBounds && meridal::CNCObjHooks().PNPBounds(pnp, b)) {
        ox = -b[0] * dpi;
        oy = b[3] * dpi;
    }
}

CNCObj* LoadPickAndPlace(Import& im, const char* path, uint8_t mirror) {
    std::string why;
    TPickAndPlaceClass* pnp =
        meridal::ReadPickAndPlace ? meridal::ReadPickAndPlace(path, mirror, &why) : nullptr;
    if (!pnp) {
        // Said, not dropped in silence: the user chose the file and would
        // otherwise look for its parts on the desk.
        ErrorPrintf("Import: invalid pick-and-place file '%s': %s\n", path, why.c_str());
        if (why.empty())
            why = "no components (no CSV header with designator, X, Y, layer and rotation, and "
                  "not the sectioned format)";
        Report(im.showErrors, meridal::ImportShownName(path) + "\n" + why, kCaptionInvalidPNP,
               kMbIconError);
        return nullptr;
    }
    if (!why.empty()) {
        ErrorPrintf("Import: pick-and-place file '%s': %s\n", path, why.c_str());
        Report(im.showErrors, meridal::ImportShownName(path) + "\n" + why, kCaptionReadWarning,
               kMbIconWarning);
    }
    auto* obj = new CNCObj();
    obj->SetLayer(0);
    if (!AddCNCObj(obj)) {
        ErrorPrintf("Import: the object table is full ('%s')\n", path);
        delete obj;
        if (meridal::DeletePickAndPlace)
            meridal::DeletePickAndPlace(pnp);
        return nullptr;
    }
    double ox = 0, oy = 0;
    PlacementListOrigin(im.reference, pnp, ox, oy);
    obj->AddPNPObject(ox, oy, pnp, false);
    obj->SetLayer(0);
    obj->SetDIS(&::DIS);
    PlaceLikeDrill(im.reference, obj);
    Call(meridal::CNCObjHooks().InvalidateCNCObj, obj);
    return obj;
}

void WholeImageRubout(const Import& im) {
    for (CNCObj* obj : im.All()) {
        if (!obj || obj->ObjectType != 2 || !obj->Content)
            continue;
        const double dpi = obj->DIS.DPI;
        RUBOUT_RECT r{0, 0, obj->Content->ImageWidth / dpi, obj->Content->ImageHeight / dpi};
        obj->AddRubout(&r);
        ++nRuboutInvalidated;
    }
}

bool Frame(const CNCObj* obj, DOUBLE_MINMAX_STRUCT& f) {
    const CNCGerber* g = obj && obj->Content ? obj->Content->Gerber1 : nullptr;
    if (!g)
        return false;
    f = {g->MinX, g->MaxX, g->MinY, g->MaxY, 1};
    return true;
}

void Widen(DOUBLE_MINMAX_STRUCT& acc, const DOUBLE_MINMAX_STRUCT& r) {
    if (!acc.Valid) {
        acc = r;
        return;
    }
    acc.MinX = std::min(acc.MinX, r.MinX);
    acc.MaxX = std::max(acc.MaxX, r.MaxX);
    acc.MinY = std::min(acc.MinY, r.MinY);
    acc.MaxY = std::max(acc.MaxY, r.MaxY);
}

// Rubout rectangles from the rubout-region layers (type 9 top, 21 bottom).
void RegionRubout(const Import& im) {
    CNCObj* regionTop = im.info[0];
    CNCObj* regionBottom = im.info[12];
    const bool topTakes = regionTop && im.top;
    const bool bottomTakes = regionBottom && im.bottom;
    if (!topTakes && !bottomTakes)
        return;
    DOUBLE_MINMAX_STRUCT u{}, f{};
    if (topTakes) {
        if (Frame(regionTop, f))
            Widen(u, f);
        if (Frame(im.top, f))
            Widen(u, f);
    }
    if (bottomTakes) {
        if (Frame(regionBottom, f))
            Widen(u, f);
        if (Frame(im.bottom, f))
            Widen(u, f);
    }
    if (!u.Valid)
        return;
    for (CNCObj* copper : {topTakes ? im.top : nullptr, bottomTakes ? im.bottom : nullptr}) {
        DOUBLE_MINMAX_STRUCT c{};
        if (!copper || !Frame(copper, c))
            continue;
        const double dpi = copper->DIS.DPI;
        RUBOUT_RECT r{(u.MinX - c.MinX) / dpi - 0.1, (u.MinY - c.MinY) / dpi - 0.1,
                      (u.MaxX - c.MinX) / dpi + 0.1, (u.MaxY - c.MinY) / dpi + 0.1};
        copper->AddRubout(&r);
        ++nRuboutInvalidated;
    }
}

// The board's group, or null when fewer than two placements were made.
CNCObjGroup* MakeGroup(Import& im, SPECIAL_OBJECT_OFFSET_STRUCT* position, int made) {
    if (made < 2) {
        if (position && position->Given) {
            for (CNCObj* obj : im.Made())
                if (obj)
                    position->Obj = obj;
            position->Group = nullptr;
        }
        return nullptr;
    }
    auto* group = new CNCObjGroup(0);
    std::vector<CNCObj*> order = {im.mech[0], im.mech[1], im.top, im.bottom};
    order.insert(order.end(), std::begin(im.drills), std::end(im.drills));
    order.push_back(im.stencil[0]);
    order.push_back(im.stencil[1]);
    order.insert(order.end(), std::begin(im.info), std::end(im.info));
    order.push_back(im.vcut[0]);
    order.push_back(im.vcut[1]);
    order.push_back(im.pnp);
    for (CNCObj* obj : order)
        if (obj && !group->AddObject(obj))
            ErrorPrintf("Import: the group could not take a layer\n");
    if (position && position->Given) {
        position->Group = group;
        position->Obj = nullptr;
    }
    return group;
}

// A Stop ends the import with nothing of it left: the placements it made
// go, and the desk's drill side is what it was; 0 placements.
int Abandon(Import& im, bool finish, int drillSide) {
    if (finish) {
        Call(H().WaitWorkers);
        CursorARROW();
    }
    std::vector<CNCObj*> made = im.Made();
    int removed = 0;
    for (CNCObj* obj : made)
        if (obj) {
            Call(meridal::CNCObjHooks().InvalidateCNCObj, obj);
            DelCNCObj(obj, false);
            ++removed;
        }
    im = Import{};
    ErrorPrintf("Import: stopped, %i placement(s) removed\n", removed);
    if (GetDrillLayer() != drillSide)
        Call(H().SetDrillLayer, drillSide);
    Call(H().BuildTreeViewObjects);
    Call(H().UpdateTextInfo);
    Call(H().InvalidatePanorama);
    return 0;
}

// Steps 2..18 of the common loader; the count of placements made.
int RunImport(Import& im, bool finish, bool centre, const char* top, const char* bottom,
              const char* mech1, const char* mech2, const char (*drills)[kImportPathSize],
              TDrill** preDrills, const char* stencilTop, const char* stencilBottom,
              unsigned long special, SPECIAL_OBJECT_OFFSET_STRUCT* position, uint8_t mirror,
              const char* const* info, const char* pickAndPlace) {
    const bool sp = special != 0;
    const int drillSideBefore = GetDrillLayer();
    // Each layer is calculated as it is loaded. The pictures of the copper,
    // outline and stencil layers and the pass pictures of their first
    // calculation are rendered ahead on the workers, in the order this thread
    // asks for them.
    {
        std::vector<meridal::PictureOrder> orders;
        const auto layer = [&](const char* path, int type, bool stencil) {
            if (!Exists(path))
                return;
            orders.push_back(
                meridal::LoadPictureOrder(path, ::DIS.DPI, type, stencil, sp, false, mirror));
            const auto pass = [&](double growth) {
                orders.push_back(
                    meridal::PassPictureOrder(path, ::DIS.DPI, growth, type, sp, false, mirror));
            };
            if (type == 5) {
                pass(GTS.CutToolPx);
            } else if (!stencil) {
                pass(GTS.InsulateToolPx[0]);
                for (int p = 0; p < kPassCount; ++p)
                    if (GTS.InsulateEnabled[p + 1])
                        pass(GTS.InsulateToolPx[p + 1]);
            }
        };
        layer(top, 2, false);
        layer(bottom, 2, false);
        layer(mech1, 5, false);
        layer(mech2, 5, false);
        layer(stencilTop, 2, true);
        layer(stencilBottom, 2, true);
        meridal::PreparePictures(orders);
    }
    // Copper. The bottom layer's calculation starts while the top one's
    // last jobs (its design-rule check) run; the top layer is then ended,
    // told, drawn and placed before the bottom one, as loaded in turn.
    bool topOk = false;
    bool bottomOk = false;
    CNCObj* topLoad = StartLayer(top, 0, 2, false, sp, mirror, Exists(bottom), topOk);
    const bool overlapped = topLoad && topLoad->Content && topLoad->Content->LoadEndPending();
    CNCObj* bottomLoad = nullptr;
    if (overlapped) {
        try {
            bottomLoad = StartLayer(bottom, 1, 2, false, sp, mirror, false, bottomOk);
        } catch (...) {
            // The top layer's jobs are ended whatever becomes of the import:
            // left pending, its placement would stay off the desk for good.
            topLoad->FinishLoad();
            throw;
        }
    }
    try {
        im.top = EndLayer(im, topLoad, top, topOk);
    } catch (...) {
        // The bottom layer, started beside the top one, is ended as well.
        if (bottomLoad)
            bottomLoad->FinishLoad();
        throw;
    }
    Align(im, im.top);
    ApplyPosition(im, position);
    if (!overlapped)
        bottomLoad = StartLayer(bottom, 1, 2, false, sp, mirror, false, bottomOk);
    im.bottom = EndLayer(im, bottomLoad, bottom, bottomOk);
    Align(im, im.bottom);
    ApplyPosition(im, position);
    int drillSide = 0;
    if (im.bottom && !im.top)
        drillSide = 1;
    else if (im.bottom && im.top)
        drillSide = GetDrillLayer();
    // The drill side of this board becomes the desk's (step 17 keeps every
    // drill layer on it).
    if (!(im.bottom && im.top) && (im.bottom || im.top))
        Call(H().SetDrillLayer, drillSide);
    const bool bottomPresent = im.bottom != nullptr;
    // V-cut layers come in as polyline drawings: the layer's records go
    // through a polyline file.
    if (info)
        for (int e : {9, 10}) {
            if (!Exists(info[e]))
                continue;
            if (!H().ExportPNC) {
                ReportNotSupported(im.showErrors, info[e], "V-cut layer");
                continue;
            }
            const auto started = std::chrono::steady_clock::now();
            const int side = e == 9 ? 0 : 1;
            CNCObj* scored = LoadLayer(im, info[e], side, 10, false, sp, mirror);
            if (!scored)
                continue;
            char name[160] = {};
            GetFileNameOnly(info[e], name, 121);
            std::strncat(name, ".V-Cut", sizeof name - std::strlen(name) - 1);
            char file[1024] = {};
            GetTempFileName_Ex(file, name);
            const bool written = file[0] && H().ExportPNC(scored, file);
            DelCNCObj(scored, false);
            if (written)
                if (CNCObj* drawing = AddPNCObject_Ex(file, -1.2345e23, -1.2345e23, side)) {
                    Align(im, drawing);
                    im.vcut[side] = drawing;
                }
            ErrorPrintf("Vcut=%ims\n",
                        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - started)
                                             .count()));
        }
    // Mechanical.
    const char* mech[2] = {mech1, mech2};
    for (int i = 0; i < 2; ++i) {
        im.mech[i] = LoadLayer(im, mech[i], bottomPresent ? 1 : 0, 5, false, sp, mirror);
        Align(im, im.mech[i]);
        if (im.mech[i])
            im.mech[i]->SetObjectType(5);
        ApplyPosition(im, position);
    }
    // Stencils.
    const char* stencil[2] = {stencilTop, stencilBottom};
    for (int i = 0; i < 2; ++i) {
        im.stencil[i] = LoadLayer(im, stencil[i], i, 2, true, sp, mirror);
        Align(im, im.stencil[i]);
        ApplyPosition(im, position);
    }
    // A layer whose load ended before its picture (a repeated file) leaves it.
    meridal::DropPreparedPictures();
    // Drills.
    if (drills)
        for (int i = 0; i < kImportDrillFiles; ++i) {
            if (!Exists(drills[i]) || Stopped()) {
                if (preDrills && preDrills[i]) {
                    delete preDrills[i];
                    preDrills[i] = nullptr;
                }
                continue;
            }
            im.drills[i] =
                LoadDrill(im, drills[i], preDrills ? &preDrills[i] : nullptr, drillSide, mirror);
        }
    ApplyPosition(im, position);
    for (CNCObj* d : im.drills)
        if (d)
            Call(H().DrawCNCObj, d);
    // Information layers (the V-cut entries 9 and 10 apart).
    if (info)
        for (int e = 0; e < kImportInfoLayers; ++e) {
            if (e == 9 || e == 10)
                continue;
            const int type = e + 9;
            const bool onBottom =
                type == 11 || type == 13 || type == 15 || type == 17 || type == 21;
            im.info[e] = LoadLayer(im, info[e], onBottom ? 1 : 0, type, false, sp, mirror);
            Align(im, im.info[e]);
            if (im.info[e])
                im.info[e]->SetObjectType(type);
            ApplyPosition(im, position);
        }
    if (Exists(pickAndPlace) && !Stopped())
        im.pnp = LoadPickAndPlace(im, pickAndPlace, mirror);
    if (Stopped())
        return Abandon(im, finish, drillSideBefore);
    if (fWholeImageRubout)
        WholeImageRubout(im);
    const std::vector<CNCObj*> madeList = im.Made();
    int made = 0;
    for (CNCObj* obj : madeList)
        made += obj ? 1 : 0;
    CNCObjGroup* group = MakeGroup(im, position, made);
    if (sp)
        for (CNCObj* obj : madeList)
            if (obj)
                obj->SetSpecialObject(special);
    const std::vector<CNCObj*> all = im.All();
    update_cncObj_min_max(all.data(), static_cast<int>(all.size()));
    RegionRubout(im);
    if (fMoveImportToOrigin && made > 0)
        Call(H().Move2Zero, madeList.data(), static_cast<int>(madeList.size()));
    if (finish) {
        Call(H().WaitWorkers);
        CursorARROW();
    }
    // Every drill layer of the desk drills from one side.
    const int side = GetDrillLayer();
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        if (obj && obj->Content && obj->Content->Drill && !obj->Content->Drill->Countersink &&
            obj->Layer != side)
            obj->SetLayer(side);
    }
    Call(H().ProcessAllGerberOperations, false);
    // The board is centred whole: its group whichever layer is the reference,
    // else the one placement made.
    if (centre && made > 0)
        Call(H().CenterObjects, 9, false, group, group ? nullptr : im.reference);
    Call(H().BuildTreeViewObjects);
    Call(H().UpdateTextInfo);
    Call(H().InvalidatePanorama);
    return made;
}

} // namespace

namespace meridal {

ImportShownNames::ImportShownNames(std::map<std::string, std::string> names) {
    ShownNames() = std::move(names);
}

ImportShownNames::~ImportShownNames() {
    ShownNames().clear();
}

std::string ImportShownName(const char* path) {
    if (!path)
        return {};
    const auto& names = ShownNames();
    const auto it = names.find(path);
    return it == names.end() ? std::string(path) : it->second;
}

} // namespace meridal

namespace {

CNCObj* BeginLoadGerber(CNCObj* obj, const char* path, int layer, int type, bool swapStrokePolarity,
                        bool stencil, bool specialObject, uint8_t mirror, bool deferEnd, bool& ok) {
    CursorWAIT();
    ok = false;
    if (!obj) {
        obj = new CNCObj();
        obj->SetLayer(layer);
        if (!AddCNCObj(obj)) {
            delete obj;
            ErrorPrintf("LoadGerber: the object table is full ('%s')\n", path ? path : "");
            CursorARROW();
            return nullptr;
        }
    }
    if (!fSpecialObjectImport)
        Call(H().SetViewDeskPan);
    Call(H().InvalidateView);
    obj->SetDIS(&::DIS);
    // A Stop before this load is not this load's.
    const meridal::ComputationScope computation;
    if (obj->Content)
        obj->Content->DeferCalculationEnd = deferEnd;
    ok = path && obj->LoadGerber(path, PanoramaWidth(), type, false, swapStrokePolarity, stencil,
                                 specialObject, mirror);
    if (obj->Content)
        obj->Content->DeferCalculationEnd = false;
    return obj;
}

bool EndLoadGerber(CNCObj* obj, const char* path, bool ok, CNCObj** out, bool& showErrors) {
    // Nothing below may touch the placement while its last jobs run.
    obj->FinishLoad();
    if (Stopped()) {
        // Stopped while the layer was read or calculated: what it made goes,
        // without a prompt, since the user asked for it.
        ErrorPrintf("LoadGerber: stopped ('%s')\n", path ? path : "");
        Call(meridal::CNCObjHooks().InvalidateCNCObj, obj);
        DelCNCObj(obj, false);
        if (out)
            *out = nullptr;
        CursorARROW();
        return false;
    }
    if (ok) {
        Call(H().SetFormPaintBounds, true);
        Call(meridal::CNCObjHooks().InvalidateCNCObj, obj);
        Call(H().BuildTreeViewObjects);
        // Loaded, but the reader's warnings may mean missing copper.
        const CNCObject* c = obj->Content;
        if (c && c->Gerber1 && c->Gerber1->gerber) {
            const std::string warnings = c->Gerber1->gerber->WarningText();
            if (!warnings.empty())
                Report(showErrors, meridal::ImportShownName(path) + "\n" + warnings,
                       kCaptionReadWarning, kMbIconWarning);
        }
    } else {
        Call(meridal::CNCObjHooks().InvalidateCNCObj, obj);
        // The path, then the reader's own words with their line.
        const CNCObject* c = obj->Content;
        const bool nothing = c && c->LoadDrewNothing;
        std::string text = meridal::ImportShownName(path);
        if (nothing)
            text +=
                "\n" + GetTranslateText("[S568]", "the file draws nothing: the layer is skipped");
        else if (c && !c->LoadMessage.empty())
            text += "\n" + c->LoadMessage;
        Report(showErrors, text, nothing ? kCaptionFileSkipped : kCaptionInvalidGerber,
               nothing ? kMbIconWarning : kMbIconError);
        DelCNCObj(obj, false);
        obj = nullptr;
    }
    if (out)
        *out = obj;
    CursorARROW();
    return ok;
}

} // namespace

bool LoadGerber(CNCObj* obj, const char* path, int layer, CNCObj** out, int type, bool& showErrors,
                bool swapStrokePolarity, bool stencil, bool specialObject, uint8_t mirror) {
    if (out)
        *out = nullptr;
    bool ok = false;
    obj = BeginLoadGerber(obj, path, layer, type, swapStrokePolarity, stencil, specialObject,
                          mirror, false, ok);
    return obj && EndLoadGerber(obj, path, ok, out, showErrors);
}

bool ImportGerberCAM350(bool finish, bool centre, const char* top, const char* bottom,
                        const char* mech1, const char* mech2, const char (*drills)[kImportPathSize],
                        TDrill** preDrills, const char* stencilTop, const char* stencilBottom,
                        unsigned long specialObject, SPECIAL_OBJECT_OFFSET_STRUCT* position,
                        uint8_t mirror, const char* const* info, const char* pickAndPlace) {
    // One computation: a Stop during any layer ends the whole import, and
    // one pressed before it does not reach it.
    const meridal::ComputationScope computation;
    // The new layers are drawn as the view normally draws them: a transparent
    // drawing mode left on is switched off first, as opening a project does.
    Call(meridal::GetProjectHooks().disableTransparentDrawing);
    Call(H().InvalidateView);
    Call(H().ShowFormProcess);
    Call(H().EnterIdleLoop);
    fSpecialObjectImport = specialObject != 0;
    Import im;
    bool result = false;
    try {
        result =
            RunImport(im, finish, centre, top, bottom, mech1, mech2, drills, preDrills, stencilTop,
                      stencilBottom, specialObject, position, mirror, info, pickAndPlace) > 0;
    } catch (const std::bad_alloc&) {
        ErrorPrintf("Import: out of memory\n");
        __MessageBeep(0);
        result = false;
    }
    // Always, whatever happened above.
    Call(H().DrillToolTableChanged);
    Call(H().UpdateButtonStatus);
    if (!specialObject && !fQuietProfileLoad)
        Call(H().PopupProfile);
    fSpecialObjectImport = false;
    Call(H().LeaveIdleLoop);
    Call(H().InvalidateView);
    Call(H().HideFormProcess);
    return result;
}

CNCObj* PlaceDrillFile(CNCObj* reference, TDrill* drill, int side) {
    auto* obj = new CNCObj();
    obj->SetLayer(side);
    if (!AddCNCObj(obj)) {
        delete obj;
        delete drill;
        return nullptr;
    }
    const double dpi = ::DIS.DPI;
    double ox = 0, oy = 0;
    const CNCObject* ref = reference ? reference->Content : nullptr;
    if (ref && ref->Vector1 && !ref->Drill) {
        ox = ref->Vector1->OffsetX;
        oy = ref->Vector1->OffsetY;
    } else {
        const TDrill* by = ref && ref->Drill ? ref->Drill : drill;
        ox = -by->Extents[0] * dpi;
        oy = by->Extents[3] * dpi;
    }
    obj->AddDrillObject(ox, oy, drill, false);
    obj->SetLayer(side);
    obj->SetDIS(&::DIS);
    PlaceLikeDrill(reference, obj);
    return obj;
}

void PlaceLikeDrill(const CNCObj* reference, CNCObj* obj) {
    const double dpi = ::DIS.DPI;
    if (reference) {
        obj->SetPos(reference->PosX, reference->PosY, false);
    } else {
        // Alone, the drill file sits in the middle of the desk.
        const double x = std::max(0.0, (::DIS.DeskWidth * dpi - obj->GetWidth()) / 2);
        const double y = std::max(
            0.0,
            (::DIS.DeskHeight * dpi - obj->GetHeight()) / 2 +
                (meridal::ViewTopDeskOffsetInch() + meridal::ViewBottomDeskOffsetInch()) * dpi);
        obj->SetPos(x, y, false);
    }
}

bool InsertExternalGerber(const char* path, double x, double y) {
    if (cncObjs_Items > kInsertExternalLimit) {
        ErrorPrintf("InsertExternalGerber: %i placements, no more can be inserted\n",
                    cncObjs_Items);
        return false;
    }
    Call(H().Undo_Store, 10);
    const double dpi = ::DIS.DPI;
    SPECIAL_OBJECT_OFFSET_STRUCT position;
    position.X = (x - 1 / dpi) * dpi - ::DIS.ToolWidth;
    position.Y = (y - 1 / dpi) * dpi - ::DIS.ToolWidth;
    position.Given = 1;
    return ImportGerberCAM350(false, false, path, path, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 1, &position, 0, nullptr, nullptr);
}

bool update_cncObj_min_max(CNCObj* obj, DOUBLE_MINMAX_STRUCT* mm, int* count) {
    if (!obj || !obj->Content || !mm)
        return false;
    const CNCObject& c = *obj->Content;
    const double dpi = ::DIS.DPI;
    bool merged = false;
    auto merge = [&](const DOUBLE_MINMAX_STRUCT& r) {
        Widen(*mm, r);
        mm->Valid = 1;
        if (count)
            ++*count;
        merged = true;
    };
    for (const CNCGerber* g : {c.Gerber1, c.Gerber2})
        if (g)
            merge({g->MinX, g->MaxX, g->MinY, g->MaxY, 1});
    if (c.PNCClass)
        merge({obj->VectorMinX * dpi, obj->VectorMaxX * dpi, obj->VectorMinY * dpi,
               obj->VectorMaxY * dpi, 1});
    if (c.Drill)
        merge({c.Drill->Extents[0] * dpi, c.Drill->Extents[1] * dpi, -c.Drill->Extents[3] * dpi,
               -c.Drill->Extents[2] * dpi, 1});
    double b[4] = {};
    if (c.PNP && meridal::CNCObjHooks().PNPBounds && meridal::CNCObjHooks().PNPBounds(c.PNP, b))
        merge({b[0] * dpi, b[1] * dpi, -b[3] * dpi, -b[2] * dpi, 1});
    return merged;
}

void update_cncObj_min_max(CNCObj* const* list, int n) {
    DOUBLE_MINMAX_STRUCT mm{};
    int count = 0;
    for (int i = 0; i < n; ++i)
        update_cncObj_min_max(list[i], &mm, &count);
    if (!mm.Valid)
        return;
    const double dpi = ::DIS.DPI;
    mm.MinX /= dpi;
    mm.MaxX /= dpi;
    mm.MinY /= dpi;
    mm.MaxY /= dpi;
    for (int i = 0; i < n; ++i) {
        CNCObj* obj = list[i];
        if (!obj)
            continue;
        if (obj->Content && (obj->Content->Drill || obj->Content->PNP)) {
            obj->VectorMinX = 0;
            obj->VectorMaxX = mm.MaxX - mm.MinX;
            obj->VectorMinY = 0;
            obj->VectorMaxY = mm.MaxY - mm.MinY;
        } else {
            obj->VectorMinX = mm.MinX;
            obj->VectorMaxX = mm.MaxX;
            obj->VectorMinY = mm.MinY;
            obj->VectorMaxY = mm.MaxY;
        }
        obj->SetDIS(nullptr);
    }
}

bool update_cncObj_min_max_Ex(CNCObj* obj, DOUBLE_MINMAX_STRUCT* acc) {
    if (!obj || !obj->Content || !acc)
        return false;
    obj->SetDIS(nullptr);
    const CNCObject& c = *obj->Content;
    const double dpi = obj->DIS.DPI;
    DOUBLE_MINMAX_STRUCT local{};
    double b[4] = {};
    const auto& hooks = meridal::CNCObjHooks();
    if (c.Gerber1) {
        const CNCGerber* g = c.Gerber1;
        local = {g->MinX, g->MaxX, g->MinY, g->MaxY, 1};
        const double border = GerberExtraBoarder.load() * dpi;
        const bool copperLike = c.ObjectType == 2 || IsInfoFile(c.ObjectType);
        if (copperLike && local.MaxX - local.MinX > 2 * border &&
            local.MaxY - local.MinY > 2 * border) {
            local.MinX += border;
            local.MaxX -= border;
            local.MinY += border;
            local.MaxY -= border;
        }
    } else if (c.Gerber2) {
        local = {c.Gerber2->MinX, c.Gerber2->MaxX, c.Gerber2->MinY, c.Gerber2->MaxY, 1};
    } else if (c.Drill) {
        local = {c.Drill->Extents[0] * dpi, c.Drill->Extents[1] * dpi, -c.Drill->Extents[3] * dpi,
                 -c.Drill->Extents[2] * dpi, 1};
    } else if (meridal::PNCClassBounds(c.PNCClass, b)) {
        local = {b[0] * dpi, b[1] * dpi, b[2] * dpi, b[3] * dpi, 1};
    } else if (c.GCode && hooks.GCodeBounds && hooks.GCodeBounds(c.GCode, b)) {
        local = {b[0] * dpi, b[1] * dpi, b[2] * dpi, b[3] * dpi, 1};
    } else {
        local = {0, static_cast<double>(c.ImageWidth), 0, static_cast<double>(c.ImageHeight), 1};
    }
    // A bottom-side program written earlier leaves its layers mirrored for
    // the machine; the selection is measured as the desk shows it, every
    // layer from the top, and the layers are left as the writer set them.
    uint8_t mirror[2] = {};
    CNCVector* layers[2] = {c.Vector1, c.Vector2};
    for (int i = 0; i < 2; ++i)
        if (layers[i]) {
            mirror[i] = layers[i]->GCodeMirror;
            layers[i]->GCodeMirror = 0;
        }
    DOUBLE_MINMAX_STRUCT machine{};
    const bool converted = obj->GetDMMS(&local, &machine);
    for (int i = 1; i >= 0; --i) // backwards: both may be one layer
        if (layers[i])
            layers[i]->GCodeMirror = mirror[i];
    if (converted)
        local = {machine.MinX * dpi, machine.MaxX * dpi, machine.MinY * dpi, machine.MaxY * dpi, 1};
    if (local.MinX > local.MaxX)
        std::swap(local.MinX, local.MaxX);
    if (local.MinY > local.MaxY)
        std::swap(local.MinY, local.MaxY);
    Widen(*acc, local);
    acc->Valid = 1;
    return true;
}

bool ImportImageBitmap(const char* path, MERID_BITMAP_INFO_STRUCT* info, double dpiX, double dpiY) {
    if (!path || !info)
        return false;
    CursorWAIT();
    QImage picture;
    // Qt's allocation limit refuses absurd sizes; they count as unreadable.
    if (!picture.load(QString::fromUtf8(path)) || picture.isNull()) {
        ErrorPrintf("ImportImageBitmap: the picture could not be read ('%s')\n", path);
        CursorARROW();
        return false;
    }
    QImage mono = picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    if (mono.isNull()) {
        CursorARROW();
        return false;
    }
    // Bit 1 must be the dark colour, whatever table the conversion chose.
    const bool invert = mono.colorCount() >= 2 && qGray(mono.color(1)) > qGray(mono.color(0));
    const int32_t w = mono.width(), h = mono.height();
    const int32_t bpr = (w + 7) / 8;
    auto* bits = static_cast<uint8_t*>(__farmalloc(static_cast<uint64_t>(bpr) * h));
    if (!bits) {
        ErrorPrintf("ImportImageBitmap: out of memory (%ix%i) ('%s')\n", w, h, path);
        CursorARROW();
        return false;
    }
    for (int32_t y = 0; y < h; ++y) {
        const uchar* row = mono.constScanLine(y);
        uint8_t* out = bits + static_cast<size_t>(y) * bpr;
        for (int32_t i = 0; i < bpr; ++i)
            out[i] = invert ? static_cast<uint8_t>(~row[i]) : row[i];
        if (w % 8) // padding bits stay clear
            out[bpr - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    }
    FilterBitmap(w, h, bpr, bits);
    std::memset(info, 0, sizeof *info);
    info->Width = w;
    info->Height = h;
    info->BytesPerRow = bpr;
    info->Bits = bits;
    info->DpiX = dpiX;
    info->DpiY = dpiY;
    CursorARROW();
    return true;
}

int PrinterPageUse(const MERID_BITMAP_INFO_STRUCT* info) {
    // A page's own use (rich text) goes before the printer's.
    return info && info->InputType >= 0 && info->InputType <= 2 ? info->InputType
                                                                : nPrinterInputMode;
}

bool LoadBitmapA(CNCObj* obj, const char* path, int layer, CNCObj** out, int type, bool& showErrors,
                 MERID_BITMAP_INFO_STRUCT* info) {
    CursorWAIT();
    if (out)
        *out = nullptr;
    const int use = PrinterPageUse(info);
    // Copper layers from pages need the bitmap-to-Gerber writer; without it
    // the page is kept as engraving rather than lost.
    const bool asGerber = (use == 1 || use == 2) && H().ExportBitmap2Gerber;
    if ((use == 1 || use == 2) && !asGerber)
        ReportNotSupported(showErrors, path ? path : "", "printer page as Gerber");
    if (!obj) {
        obj = new CNCObj();
        obj->SetLayer(layer);
        if (!AddCNCObj(obj)) {
            delete obj;
            CursorARROW();
            return false;
        }
    }
    obj->SetObjectSubType(1);
    Call(H().SetViewDeskPan);
    obj->SetDIS(&::DIS);
    const bool ok = obj->LoadBitmapA(path, PanoramaWidth(), type, info);
    Call(H().WaitWorkers);
    Call(H().HideFormProcess);
    Call(meridal::CNCObjHooks().InvalidateCNCObj, obj);
    Call(H().SetViewDeskPan);
    Call(H().InvalidateView);
    if (!ok) {
        Report(showErrors, path ? path : "", kCaptionInvalidImage, kMbIconError);
        DelCNCObj(obj, false);
        CursorARROW();
        return false;
    }
    if (asGerber) {
        // The page becomes a copper layer read back from its Gerber file;
        // the bitmap placement goes.
        char name[64];
        std::snprintf(name, sizeof name, "Obj%02i%s.gbr", static_cast<int>(GetUniqueObjectNameID()),
                      use == 1 ? "(+)" : "(-)");
        char file[1024] = {};
        GetTempFileName_Ex(file, name);
        const bool written = file[0] && H().ExportBitmap2Gerber(obj, file, use == 1, true);
        DelCNCObj(obj, false);
        bool ok = false;
        if (written)
            ok = ImportGerberCAM350(true, true, file, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr);
        else
            Report(showErrors, path ? path : "", kCaptionInvalidImage, kMbIconError);
        Call(H().WaitWorkers);
        Call(H().HideFormProcess);
        Call(H().SetViewDeskPan);
        Call(H().InvalidateView);
        CursorARROW();
        return ok;
    }
    Call(H().BuildTreeViewObjects);
    Call(H().UpdateTextInfo);
    Call(H().CenterObjects, 8, false, nullptr, obj);
    if (out)
        *out = obj;
    CursorARROW();
    return true;
}

bool ImportBitmap(const char* path, int layer, const BITMAP_IMPORT_PARAMS* params) {
    if (!path || !params)
        return false;
    const bool asGerber = params->Mode == 1 || params->Mode == 2;
    if (params->Mode != 0 && (!asGerber || !H().ExportBitmap2Gerber)) {
        bool show = true;
        ReportNotSupported(show, path, "bitmap converted to Gerber");
        return false;
    }
    CursorWAIT();
    Call(H().Undo_Store, 12);
    auto* obj = new CNCObj();
    obj->SetLayer(layer);
    obj->SetObjectSubType(1);
    obj->SetDIS(&::DIS);
    MERID_BITMAP_INFO_STRUCT info{};
    bool ok = ImportImageBitmap(path, &info, params->DpiX, params->DpiY);
    if (ok) {
        ok = obj->LoadBitmapA(path, PanoramaWidth(), 6, &info);
        if (!ok && info.Bits)
            __farfree_Ex1(&info.Bits);
    }
    if (ok && !AddCNCObj(obj))
        ok = false;
    Call(H().WaitWorkers);
    Call(H().HideFormProcess);
    Call(H().SetViewDeskPan);
    Call(H().InvalidateView);
    if (!ok) {
        delete obj;
        bool show = true;
        Report(show, path, kCaptionInvalidImage, kMbIconError);
        CursorARROW();
        return false;
    }
    if (asGerber) {
        // Positive or negative copper: the traced picture goes through a
        // Gerber file and comes back as the top copper layer.
        char file[1024] = {};
        GetUniqueTempFileName(file, path, ".gbr");
        const bool written = file[0] && H().ExportBitmap2Gerber(obj, file, params->Mode == 1, true);
        DelCNCObj(obj, false);
        bool loaded = false;
        if (written)
            loaded = ImportGerberCAM350(true, true, file, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr);
        if (!loaded) {
            bool show = true;
            Report(show, path, kCaptionInvalidImage, kMbIconError);
        }
        Call(H().InvalidateView);
        CursorARROW();
        return loaded;
    }
    Call(H().BuildTreeViewObjects);
    Call(H().UpdateTextInfo);
    Call(H().CenterObjects, 8, false, nullptr, obj);
    Call(H().InvalidatePanorama);
    CursorARROW();
    return true;
}
