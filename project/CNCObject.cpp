/*
 * Keeps one content of the project: its source layer Vector1, the computed layers Vector2 and
 * Vector3, their images, and the attached drill, program or drawing data. A new object is zeroed
 * first and then has its layers marked as changed; on destruction the worker threads are joined
 * before any layer is freed. Sizes come from whichever source the content has, scaled by DIS.DPI
 * where that source is in inches. A change of view or position passes through SetDIS, which hands
 * each layer its own adjusted copy of the view and then updates the screen coordinates.
 */
#include "project/CNCObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/LayerKinds.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/PNCClass.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/CNCProjectClass.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"

int32_t global_unique_session_id = 0;
std::atomic<int32_t> nRuboutInvalidated{0};
bool fNewDisplayMode = false;

namespace meridal {
// These hooks start out null, so a caller tests one before using it, as the destructor does with
// DeletePickAndPlace.
void (*DeletePickAndPlace)(TPickAndPlaceClass*) = nullptr;
const char* (*GCodeFileName)(const TGCode*) = nullptr;
TGCode* (*GCodeProgramFromFile)(const char*, double, char*, int32_t) = nullptr;
const char* (*PNPFileName)(const TPickAndPlaceClass*) = nullptr;
TPickAndPlaceClass* (*ReadPickAndPlace)(const char*, uint8_t, std::string*) = nullptr;
bool (*ExportPickAndPlace)(const TPickAndPlaceClass*, CNCProjectClass*) = nullptr;
TPickAndPlaceClass* (*ImportPickAndPlace)(CNCProjectClass*, Tarray*) = nullptr;
} // namespace meridal

namespace {

// A program's window, inches (minimum X, maximum X, minimum Y, maximum Y).
bool ProgramBounds(const TGCode* program, double out[4]) {
    // A missing hook counts as no bounds, and GetWidth and GetHeight then go on to their next
    // source.
    const auto bounds = meridal::CNCObjHooks().GCodeBounds;
    return bounds && bounds(program, out);
}
int32_t g_uniqueObjectId = 0; // 0: not started; drawn on the main thread
} // namespace

// The first id is the low 24 bits of the tick count plus one, so it is never 0, the mark for not
// started. Example: ticks 0x1000005 give 5 + 1 = 6, and the next call gives 7.
int32_t get_unique_object_id() {
    if (g_uniqueObjectId == 0)
        g_uniqueObjectId = static_cast<int32_t>(meridal::platform::TickCountMs() & 0xFFFFFF) + 1;
    return g_uniqueObjectId++;
}

// The tolerance makes this unsuitable for chaining: 0.0300 matches 0.0314 and 0.0314 matches
// 0.0328, yet 0.0300 and 0.0328 differ by 0.0028 and do not match.
bool IsEqualToolDiameters(double a, double b) {
    return std::fabs(a - b) <= 0.0015;
}

// Tool 0 counts whether or not it is enabled; tools 1 to 7 count only when enabled. With 8, 12
// (off) and 10 (on) the result is 10.
double GetMaxInsulationToolDiameter() {
    double d = GTS.InsulateToolPx[0];
    for (int i = 1; i < 8; ++i)
        if (GTS.InsulateEnabled[i])
            d = std::max(d, GTS.InsulateToolPx[i]);
    return d;
}

CNCObject::CNCObject() {
    // Has to come first: it would wipe the id, the position, the flags and the arc registry that
    // are set below.
    ZeroVars();
    CalcSkipCount = fNewDisplayMode ? 2 : 0;
    Vector1Changed = 1;
    Vector2Changed = 1;
    Gerber1Changed = 1;
    Gerber2Changed = 1;
    for (int p = 0; p < kPassCount; ++p) {
        Vector3Changed[p] = 1;
        Gerber3Changed[p] = 1;
    }
    ContentID = get_unique_object_id();
    RuboutSessionId = -1;
    unique_session_id = -1;
    unique_count_id = -1;
    PosX = 200.0;
    PosY = 100.0;
    ArrayPolyVectorArcs = meridal::NewArcRegistry();
}

// Overwrites pointers without freeing them, so it suits only an object that owns nothing yet.
// Jobs, PendingContourInfo and LoadEndDeferred are not touched.
void CNCObject::ZeroVars() {
    CalcSkipCount = 0;
    MirrorBits = 0;
    SpecialObject = 0;
    PosX = PosY = 0;
    ImageWidth = ImageHeight = 0;
    Vector1 = Vector2 = nullptr;
    Gerber1 = Gerber2 = nullptr;
    for (int p = 0; p < kPassCount; ++p) {
        Vector3[p] = nullptr;
        Gerber3[p] = nullptr;
        Vector3Changed[p] = 0;
        Gerber3Changed[p] = 0;
        Insulation3Ready[p] = 0;
        IntersectionReady[p] = 0;
    }
    FileName[0] = 0;
    PreviewWidth = PreviewHeight = 0;
    Layer = 0;
    std::fill(std::begin(ToolPathLength), std::end(ToolPathLength), 0.0);
    Drill = nullptr;
    PNP = nullptr;
    GCode = nullptr;
    ObjectType = 0;
    ObjectSubType = 0;
    RefCount = 0;
    Flipped = 0;
    ScreenX = ScreenY = ScreenYFlipped = 0;
    RubOut = nullptr;
    RuboutRectCount = 0;
    RuboutSessionId = 0;
    RuboutOriginX = RuboutOriginY = 0;
    unique_session_id = unique_count_id = 0;
    SwapStrokePolarity = Stencil = 0;
    PNCClass = nullptr;
    ContentID = 0;
    session_rubout_rect_id = 0;
    CalcStamp = 0;
    CalcRunning = 0;
    CalcReady = 0;
    MTPS = nullptr;
    ShortName[0] = 0;
    ArrayPolyVectorArcs = nullptr;
    Vector1Changed = Vector2Changed = Gerber1Changed = Gerber2Changed = 0;
    Vector1Ready = Vector2Ready = ForcedInsulationReady = 0;
    for (auto& p : Progress)
        p.store(0, std::memory_order_relaxed);
    ArcPrecision = 0;
    std::fill(std::begin(IPDParams), std::end(IPDParams), 0.0);
    IPDParamsSize = 0;
}

CNCObject::~CNCObject() {
    // No worker may outlive the layers it reads; a deferred wave still
    // starts jobs until it ends.
    EndDeferredWave(false);
    for (auto& slot : Jobs)
        if (slot.Thread.Joinable())
            slot.Thread.Join();
    // A load whose end was deferred still holds one count in ObjThreadsMT, which is given back
    // here under the lock.
    if (LoadEndDeferred) {
        meridal::ScopedLockMT lock;
        ObjThreadsMT.fetch_sub(1);
    }
    delete Gerber1;
    delete Gerber2;
    delete Vector1; // also releases the linked program and drawing
    delete Vector2;
    delete PendingContourInfo;
    for (int p = 0; p < kPassCount; ++p) {
        delete Gerber3[p];
        delete Vector3[p];
    }
    delete ArrayPolyVectorArcs;
    delete Drill;
    if (PNP && meridal::DeletePickAndPlace)
        meridal::DeletePickAndPlace(PNP);
}

// Clears the caller's own pointer and raises the flag passed with it, so the two arguments must
// belong to the same layer. No job may still be reading that layer.
void CNCObject::ReleaseLayer(CNCVector*& layer, AtomicFlag& changed) {
    delete layer;
    layer = nullptr;
    changed = 1;
}

void CNCObject::ReleaseImage(CNCGerber*& image, AtomicFlag& changed) {
    delete image;
    image = nullptr;
    changed = 1;
}

// Blocks until each worker has ended and only then resets its slot, so no running job has its slot
// cleared underneath it.
void CNCObject::ClearJobSlots() {
    for (auto& slot : Jobs) {
        if (slot.Thread.Joinable())
            slot.Thread.Join();
        slot.Owner = nullptr;
        slot.JobNumber = 0;
        slot.ThreadHandle = -1;
        slot.Running = 0;
        slot.Started = 0;
        slot.Finished = 0;
        slot.Completed = 0;
    }
}

// Numbers the tool passes: 0 is Vector2 and 1 to kPassCount are the Vector3 entries, shifted by
// one. Null can mean a number out of range or a layer that does not exist; Vector1 is not
// reachable here.
CNCVector* CNCObject::GetVector(int n) const {
    if (n == 0)
        return Vector2;
    if (n >= 1 && n <= kPassCount)
        return Vector3[n - 1];
    return nullptr;
}

// Insulation uses progress entries 0 to 16 and rubout 17 to 92, so resetting one leaves the
// other's progress alone.
bool CNCObject::SetProcessInsulate(uint8_t v) {
    for (int i = 0; i <= 16; ++i)
        Progress[i].store(v, std::memory_order_release);
    return true;
}

bool CNCObject::SetProcessRubout(uint8_t v) {
    for (int i = 17; i <= 92; ++i)
        Progress[i].store(v, std::memory_order_release);
    return true;
}

// An empty list in Vector1 does not end the search; Vector2 is then asked.
int CNCObject::GetGerberInfoItems() const {
    if (Vector1 && Vector1->ArrayVectorInfo && Vector1->ArrayVectorInfo->count)
        return Vector1->ArrayVectorInfo->count;
    if (Vector2 && Vector2->ArrayVectorInfo)
        return Vector2->ArrayVectorInfo->count;
    return 0;
}

// Pass 0 is the main layer and 1 to kPassCount are the extra passes. Lengths are kept in
// ToolPathLength, where 0 stands for not known, so a path of zero length is measured again on each
// call. Example: 2500 pixels at 1000 DPI give 2.5.
double CNCObject::GetToolPathLenght(int pass, bool recalculate) {
    if (pass < 0 || pass > kPassCount)
        return 0;
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    CNCVector* layer = nullptr;
    if (Vector2) {
        // A stored length is returned before the ready and enabled tests below, so a caller that
        // needs the present state passes recalculate.
        if (ToolPathLength[pass] > 0 && !recalculate)
            return ToolPathLength[pass];
        if (pass == 0) {
            layer = Vector2;
        } else {
            ToolPathLength[pass] = 0;
            CNCVector* v = Vector3[pass - 1];
            if (!v || !Insulation3Ready[pass - 1] || !GTS.InsulateEnabled[pass])
                return 0;
            layer = v;
        }
    } else {
        // Without Vector2 only a drawing has a path of its own, and it has just the one pass.
        if (!Vector1 || !Vector1->PNCClass || pass != 0)
            return 0;
        if (ToolPathLength[0] > 0 && !recalculate)
            return ToolPathLength[0];
        layer = Vector1;
    }
    ToolPathLength[pass] = layer->CalcPathLength() / dpi;
    return ToolPathLength[pass];
}

// The first source that applies wins, and a failed bounds call falls through to the next. Computed
// sizes are rounded to whole pixels, while the fallback returns ImageWidth as it stands.
double CNCObject::GetWidth() const {
    const double dpi = DIS.DPI;
    double w = ImageWidth;
    if (Drill) {
        const double edge = Drill->Extents[1] - Drill->Extents[0];
        if (SpecialObject)
            w = edge * dpi + 2 * DIS.ToolWidth;
        else
            w = (edge + (Drill->Extents[4] - Drill->Extents[0]) +
                 (Drill->Extents[1] - Drill->Extents[5])) *
                dpi;
    } else if (double b[4]; GCode && ProgramBounds(GCode, b)) {
        w = (b[1] - b[0]) * dpi;
    } else if (ObjectSubType == 1 && Vector2) {
        w = ImageWidth * Vector2->ScaleX;
    } else if (SpecialObject && (Gerber2 || Gerber1)) {
        const CNCGerber* g = Gerber2 ? Gerber2 : Gerber1;
        // Image bounds are already in pixels, so DPI plays no part here.
        w = (g->MaxX - g->MinX) + DIS.ToolWidth + 2.5;
    } else if (double b[4]; PNCClass && meridal::PNCClassBounds(PNCClass, b)) {
        // The drawing with a tool width of margin on each side: its loader
        // sets the drawing one tool width inside the placement so the milled
        // track stays within it, and the size must hold that track too.
        w = (b[1] - b[0]) * dpi + 2 * DIS.ToolWidth;
    } else {
        return ImageWidth;
    }
    return std::floor(w + 0.5);
}

// The order of sources must stay the same as in GetWidth, or width and height could be taken from
// different data.
double CNCObject::GetHeight() const {
    const double dpi = DIS.DPI;
    double h = ImageHeight;
    if (Drill) {
        const double edge = Drill->Extents[3] - Drill->Extents[2];
        if (SpecialObject)
            h = edge * dpi + 2 * DIS.ToolWidth;
        else
            h = (edge + (Drill->Extents[6] - Drill->Extents[2]) +
                 (Drill->Extents[3] - Drill->Extents[7])) *
                dpi;
    } else if (double b[4]; GCode && ProgramBounds(GCode, b)) {
        h = (b[3] - b[2]) * dpi;
    } else if (ObjectSubType == 1 && Vector2) {
        h = ImageHeight * Vector2->ScaleY;
    } else if (SpecialObject && (Gerber2 || Gerber1)) {
        const CNCGerber* g = Gerber2 ? Gerber2 : Gerber1;
        h = (g->MaxY - g->MinY) + DIS.ToolWidth + 2.5;
    } else if (double b[4]; PNCClass && meridal::PNCClassBounds(PNCClass, b)) {
        h = (b[3] - b[2]) * dpi + 2 * DIS.ToolWidth;
    } else {
        return ImageHeight;
    }
    return std::floor(h + 0.5);
}

// The progress structure is only borrowed: the destructor does not free it, so it has to outlive
// its use by the layers.
bool CNCObject::SetMTPS(MULTITHREAD_PROGRESS_STRUCT* mtps) {
    MTPS = mtps;
    if (Vector1)
        Vector1->MTPS = mtps;
    if (Vector2)
        Vector2->MTPS = mtps;
    return true;
}

// A null view keeps the current one and only recomputes what depends on the position, which is how
// SetPos uses it. The side always comes from Layer, whatever the view says.
void CNCObject::SetDIS(const DRAW_INFO_STRUCT* view) {
    if (view)
        DIS = *view;
    DIS.Side = Layer;
    // Index -1 stands for Vector2, so one loop covers it and the passes.
    for (int i = -1; i < kPassCount; ++i)
        if (CNCVector* v = i < 0 ? Vector2 : Vector3[i])
            RefreshLayerView(v);
    if (Vector1)
        RefreshLayerView(Vector1);
    DIS.ObjectX = PosX;
    DIS.ObjectY = PosY;
    ScreenX = static_cast<int32_t>(DIS.ScreenLeft + DIS.ScrollX) + PosX * DIS.ZoomX + 0.5;
    ScreenY = static_cast<int32_t>(DIS.ScreenTop + DIS.ScrollY) + PosY * DIS.ZoomY + 0.5;
    // Measured from the bottom of the desk, so the scroll is subtracted instead of added. Example:
    // height 1000, PosY 100, zoom 0.5, top 20 and scroll 30 give 450 + 20 - 30 = 440.
    ScreenYFlipped = (DIS.DeskHeightPx - PosY) * DIS.ZoomY + DIS.ScreenTop - DIS.ScrollY;
    Flipped = meridal::ViewIsCNCLayout() && DIS.Side == 1 && !Stencil;
}

// The layer's view is made from a copy of the content's: the jobs of the
// other layers read the content's view while one layer's is refreshed.
void CNCObject::RefreshLayerView(CNCVector* v) {
    DRAW_INFO_STRUCT view = DIS;
    view.Side = Layer;
    if (v != Vector1) {
        // The difference in offsets lines the computed layer up with its source: 12 in Vector1
        // against 10 here gives a correction of 2.
        if (Vector1)
            v->set_raster_correction(Vector1->OffsetX - v->OffsetX, Vector1->OffsetY - v->OffsetY);
        else
            v->set_raster_correction(0, 0);
        view.ObjectX = PosX + DIS.ToolWidth;
        view.ObjectY = PosY + DIS.ToolWidth;
        v->SetDIS(&view, kPassLayerIndex);
        return;
    }
    // These types are drawn one tool width inside the placement, like the computed layers above;
    // other types start at the position itself.
    if (ObjectType == 2 || ObjectType == 3 || ObjectType == 5 || IsInfoFile(ObjectType)) {
        view.ObjectX = PosX + DIS.ToolWidth;
        view.ObjectY = PosY + DIS.ToolWidth;
    } else {
        view.ObjectX = PosX;
        view.ObjectY = PosY;
    }
    if (ObjectType == 2 || IsInfoFile(ObjectType)) {
        // Both the offsets and the original positions count: offsets 12 and 10 with positions 7
        // and 3 give 2 + 4 = 6. Without Vector2 only the original position is left.
        if (Vector2)
            Vector1->set_raster_correction(
                (Vector1->OffsetX - Vector2->OffsetX) + (Vector1->OrgPosX - Vector2->OrgPosX),
                (Vector1->OffsetY - Vector2->OffsetY) + (Vector1->OrgPosY - Vector2->OrgPosY));
        else
            Vector1->set_raster_correction(Vector1->OrgPosX, Vector1->OrgPosY);
    }
    Vector1->SetDIS(&view, ObjectType);
}

void CNCObject::SetPos(double x, double y) {
    PosX = x;
    PosY = y;
    Flipped = meridal::ViewIsCNCLayout() && DIS.Side == 1;
    // Carries the new position to the layers and the screen coordinates, which would otherwise
    // stay at the old place.
    SetDIS(nullptr);
}

// Every layer present gets the same angle and centre, so the layers stay in register. Only Vector2
// is handed RubOut; PosX and PosY are not changed here.
bool CNCObject::Rotate(double angle, double cx, double cy) {
    if (Vector1)
        Vector1->RotateTest(angle, cx, cy, nullptr, RuboutOriginX, RuboutOriginY);
    if (Vector2)
        Vector2->RotateTest(angle, cx, cy, RubOut, RuboutOriginX, RuboutOriginY);
    for (CNCVector* v : Vector3)
        if (v)
            v->RotateTest(angle, cx, cy, nullptr, RuboutOriginX, RuboutOriginY);
    return true;
}
