// Polyline drawings placed on the desk.
#include <algorithm>

#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "geometry/CNCVector.h"
#include "geometry/PNCClass.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "project/CNCObject.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"

namespace {

// The reader's last refusal, for the caller's message; main thread.
TPNCClass* g_lastRefused = nullptr;

// Both entry points come through here. The reader refused last time is freed first, so a pointer
// handed out through why holds only until the next call, and after a good load g_lastRefused is
// null.
CNCObj* Place(const char* path, double x, double y, int layer) {
    delete g_lastRefused;
    g_lastRefused = nullptr;
    auto* drawing = new TPNCClass(path);
    if (!drawing->Process()) {
        ErrorPrintf("AddPNCObject: %s: %s (line %i)\n", path ? path : "",
                    drawing->Failure ? drawing->Failure : "not read", drawing->FailureLine);
        g_lastRefused = drawing;
        return nullptr;
    }
    // The mirroring has to come before MinX and MinY are used for the offset below.
    drawing->MirrorY(::DIS.DeskHeight);
    auto* obj = new CNCObj();
    obj->SetLayer(layer);
    // With a full table neither object has an owner yet, so both are deleted here. g_lastRefused
    // stays null, which lets the caller tell this case from an unreadable file.
    if (!AddCNCObj(obj)) {
        delete obj;
        delete drawing;
        return nullptr;
    }
    const double res = ::DIS.DPI;
    // The drawing's least corner sits one tool width inside the placement,
    // so the milled track stays within it.
    const double m = ::DIS.ToolWidth;
    // With 1000 dpi, a tool width of 20 and MinX 0.5 the offset is 20 - 500 = -480, which brings
    // the corner from 500 to 20.
    obj->AddPNCClassObject(m - res * drawing->MinX, m - res * drawing->MinY, drawing, true);
    obj->SetDIS(&::DIS);
    double px, py;
    // Both values must be given: if either one is kUnsetPosition, both axes are centred.
    if (x != kUnsetPosition && y != kUnsetPosition) {
        px = std::max(0.0, x * res);
        py = std::max(0.0, y * res);
    } else {
        // The width is known only after the drawing was added. A 12 inch desk at 1000 dpi and a
        // 4000 pixel object give 4000; an object wider than the desk starts at 0.
        px = std::max(0.0, 0.5 * (GetDeskWidth() * res - obj->GetWidth()));
        py = std::max(0.0, 0.5 * (GetDeskHeight() * res - obj->GetHeight()) +
                               (meridal::ViewTopDeskOffsetInch() +
                                meridal::ViewBottomDeskOffsetInch()) *
                                   res);
    }
    obj->SetPos(px, py, false);
    return obj;
}

template <typename F, typename... A> void Call(F f, A... a) {
    if (f)
        f(a...);
}

} // namespace

CNCObj* AddPNCObject_Ex(const char* path, double x, double y, int layer) {
    return Place(path, x, y, layer);
}

CNCObj* AddPNCObject(const char* path, double x, double y, int layer, const TPNCClass** why) {
    CursorWAIT();
    CNCObj* obj = Place(path, x, y, layer);
    if (why)
        *why = g_lastRefused;
    if (obj) {
        const auto& h = meridal::ObjectLoaderHooks();
        Call(h.DrawCNCObj, obj);
        Call(h.InvalidateView);
        Call(h.InvalidatePanorama);
        Call(h.BuildTreeViewObjects);
        Call(h.UpdateTextInfo);
        // The object list changed: the view mode and its buttons follow.
        Call(meridal::GetProjectHooks().updateStencilButtonModes);
        Call(h.UpdateButtonStatus);
    }
    CursorARROW();
    return obj;
}
