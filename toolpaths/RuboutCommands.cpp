/*
 * Keeps the rectangles in which copper is to be cleared and runs the rubout calculation over them.
 * A screen drag is converted to inches in the content's frame, clamped to the board and stored on
 * the placement. Adding or deleting a rectangle raises NeedRuboutReCalc, and NoteRuboutInvalidated
 * folds in changes counted elsewhere through nRuboutInvalidated. RuboutAll then starts the jobs,
 * waits for them and clears the pending state unless the run was cancelled. Placements can share
 * one content, so several loops stamp unique_count_id with a fresh number to handle a content
 * once.
 */
#include "toolpaths/RuboutCommands.h"

#include <algorithm>
#include <cmath>

#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "foundation/Progress.h"
#include "foundation/Utils.h"
#include "gerber/CNCGerber.h"
#include "geometry/CNCVector.h"
#include "desk/Canvas.h"
#include "desk/ViewModes.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutSession.h"

// Names the current drag. AddRuboutObject raises it before use, so the first drag stamps its
// placements with 2.
uint32_t current_session_rubout_rect_id = 1;

namespace meridal {

namespace {

// nRuboutInvalidated as the last complete RuboutAll (or fold) found it.
int32_t ruboutInvalidatedSeen = 0;

// A hook the window has not set is skipped, so the commands also run without a window.
template <typename F, typename... A> void Call(const F& f, A... a) {
    if (f)
        f(a...);
}

// Refuses an empty slot and a placement without content, so loops can pass table entries straight
// in and use Content afterwards.
bool Copper(const CNCObj* o) {
    return o && o->Content && (o->ObjectType == 2 || o->ObjectType == 6);
}

// Does nothing while the idle loop runs; RuboutAll asks for one repaint after its own loop has
// ended.
void Invalidate(CNCObj* o) {
    const auto& h = RuboutCommandHooks();
    if (h.idleLoopRunning && h.idleLoopRunning())
        return;
    Call(h.invalidatePlacement, o);
}

// Every placement sharing the content of o.
void InvalidateSharing(const CNCObject* content) {
    // Rectangles are added through one placement but show on the others with the same content, so
    // those need redrawing too.
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
        if (CNCObj* o = lpCNCObjs[i]; o && o->Content == content)
            Invalidate(o);
}

} // namespace

RUBOUT_COMMAND_HOOKS& RuboutCommandHooks() {
    static RUBOUT_COMMAND_HOOKS hooks;
    return hooks;
}

// Turns a screen rectangle into an ordered one in inches: layer pixels divided by the resolution.
// At 1000 dots per inch, pixels 250 to 1500 become 0.25 to 1.5. False leaves nothing usable in
// out.
bool CalcRuboutSelection(CNCObj* o, const tagRECT& screen, RUBOUT_RECT* out) {
    if (!o || !o->Content || !out)
        return false;
    o->SetDIS(nullptr);
    CNCObject* c = o->Content;
    CNCVector* layer = c->Vector2 ? c->Vector2 : c->Vector1;
    if (!layer)
        return false;
    // The content's own resolution, or 1000 when it has none. For subtype 1 with a second layer
    // the bitmap's larger resolution replaces it.
    double divisor = c->DIS.DPI > 0 ? c->DIS.DPI : 1000.0;
    if (o->ObjectSubType == 1 && c->Vector2)
        divisor = std::max(c->Vector2->BitmapDPIX, c->Vector2->BitmapDPIY);
    // Written as a negation so that a NaN resolution is refused along with zero and negative ones.
    if (!(divisor > 0))
        return false;
    // The corners are converted separately and may come back in swapped order, which is why the
    // result is rebuilt with min and max.
    double x0 = screen.left, y0 = screen.top, x1 = screen.right, y1 = screen.bottom;
    // The content's frame: the layer's pixels (its image offset included).
    layer->Screen2ObjectXY(x0, y0);
    layer->Screen2ObjectXY(x1, y1);
    x0 /= divisor;
    x1 /= divisor;
    y0 /= divisor;
    y1 /= divisor;
    *out = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    // An image rendered without a border has nothing beyond its drawing (and
    // the route tool's reach) for a rectangle to clear.
    if (c->Gerber1 && c->Gerber1->NoExtraBorder) {
        // The lower edge is raised to 0 and the upper one lowered to the drawing's size plus the
        // tool width. A drag wholly outside comes out inverted, for example 3 to 2 with maxX 2;
        // AddRuboutObject refuses that by its size test.
        const double route = ::DIS.ToolWidth > 0 ? ::DIS.ToolWidth : 0;
        const double dpi = c->DIS.DPI > 0 ? c->DIS.DPI : 1000.0;
        const double maxX = (c->Gerber1->MaxX - c->Gerber1->MinX + route) / dpi;
        const double maxY = (c->Gerber1->MaxY - c->Gerber1->MinY + route) / dpi;
        out->x0 = std::max(out->x0, 0.0);
        out->y0 = std::max(out->y0, 0.0);
        out->x1 = std::min(out->x1, maxX);
        out->y1 = std::min(out->y1, maxY);
    }
    return std::isfinite(out->x0) && std::isfinite(out->y0) && std::isfinite(out->x1) &&
           std::isfinite(out->y1);
}

// The outline of a drag in progress, from the same conversion that stores the rectangle, so both
// agree. When the conversion fails, points and colour are left untouched.
bool RuboutSelectionOutline(CNCObj* o, const tagRECT& screen, DRAW_POINT* points,
                            uint32_t& colour) {
    RUBOUT_RECT r{};
    if (!points || !CalcRuboutSelection(o, screen, &r))
        return false;
    CNCObject* c = o->Content;
    // Cannot be null here: CalcRuboutSelection has already refused a content without a layer.
    const CNCVector* layer = c->Vector2 ? c->Vector2 : c->Vector1;
    colour = c->RuboutRectColour();
    return layer->CalcScreen_iRectRotate(points, &r);
}

// Clamps the rectangle to the board's extent plus a margin and stores what remains. The rectangle
// is taken by value, so the caller's copy keeps its size.
bool AddRuboutObject(CNCObj* o, RUBOUT_RECT r) {
    if (!o || !o->Content)
        return false;
    CNCObject* c = o->Content;
    const double dpi = c->DIS.DPI > 0 ? c->DIS.DPI : 1000.0;
    const double a = 0.9 * SafeBorder;
    double lx = 0, ly = 0, hx = c->ImageWidth / dpi, hy = c->ImageHeight / dpi;
    const CNCVector* layer = c->Vector2 ? c->Vector2 : c->Vector1;
    // Equal minimum and maximum on both axes mean that no extent is known; the image size then
    // sets the limits.
    if (layer && (o->VectorMinX != o->VectorMaxX || o->VectorMinY != o->VectorMaxY)) {
        // The board set's extent (its outline, drills and parts as well as
        // this copper), inches in the file's frame, so that a rectangle can
        // reach an outline lying beyond the copper's image. The layer's image
        // offset carries a file point to the image's pixels, the frame the
        // rectangles are kept in (as a screen point comes back in it).
        const double ox = layer->OffsetX / dpi, oy = layer->OffsetY / dpi;
        lx = o->VectorMinX + ox;
        hx = o->VectorMaxX + ox;
        ly = o->VectorMinY + oy;
        hy = o->VectorMaxY + oy;
    } else if (c->Vector2) {
        // The layer's image, in the content's coordinates: its pixels less
        // the image offset put its corner at the content's origin.
        hx = c->Vector2->Width / dpi;
        hy = c->Vector2->Height / dpi;
    }
    lx -= a;
    ly -= a;
    hx += a;
    hy += a;
    // A rectangle wholly outside collapses onto the edge: with hx 2.1, a span of 3 to 4 becomes
    // 2.1 to 2.1 and fails the size test below.
    r.x0 = std::clamp(r.x0, lx, hx);
    r.x1 = std::clamp(r.x1, lx, hx);
    r.y0 = std::clamp(r.y0, ly, hy);
    r.y1 = std::clamp(r.y1, ly, hy);
    // Both sides must be at least 0.005 inch. The negated comparison also refuses NaN, which
    // clamping lets through.
    if (!(r.x1 - r.x0 >= 0.005) || !(r.y1 - r.y0 >= 0.005))
        return false;
    return o->AddRubout(&r);
}

// Offers one drag to the visible copper placements, or to start alone with onlyStart. A placement
// takes it when the point x, y lies in its enlarged screen box and the clamped rectangle is large
// enough. True when at least one took it.
bool AddRuboutObject(const tagRECT& drag, bool onlyStart, CNCObj* start, int32_t x, int32_t y) {
    const uint32_t id = ++current_session_rubout_rect_id;
    int count = 0;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!Copper(o) || !o->Visible || o->IsStencil() || (onlyStart && o != start))
            continue;
        RUBOUT_RECT r{};
        if (!CalcRuboutSelection(o, drag, &r))
            continue;
        // A placement that already carries this drag's number gets no second rectangle from it.
        if (o->get_session_rubout_rect_id() == id)
            continue;
        const double route = ::DIS.ToolWidth > 0 ? ::DIS.ToolWidth : 0;
        const double zoom = ::DIS.Zoom > 0 ? ::DIS.Zoom : 1.0;
        // Screen margin around the placement: twice the tool width in screen pixels, rounded, plus
        // 2. A width of 40 at zoom 10 gives 8 + 2.5 = 10.5, so 10.
        const int32_t grow = static_cast<int32_t>(std::floor(2 * route / zoom + 2.5));
        tagRECT box{};
        if (!o->GetScreenRect_Ex3(box, grow, grow, false))
            continue;
        // Top and bottom are compared in either order, while left must not exceed right.
        if (x < box.left || x > box.right || y < std::min(box.top, box.bottom) ||
            y > std::max(box.top, box.bottom))
            continue;
        if (!AddRuboutObject(o, r))
            continue;
        // Stamped after the rectangle was stored, so a refused one leaves the placement unmarked.
        o->set_session_rubout_rect_id(id);
        InvalidateSharing(o->Content);
        ++count;
        if (onlyStart)
            break;
    }
    // Adds to what is already pending; a drag that changed nothing leaves a current rubout
    // current.
    NeedRuboutReCalc += count;
    return count > 0;
}

// Removes one rectangle and drops the rubout computed with it, since that no longer matches the
// remaining ones. An index outside the list changes nothing.
bool DeleteRuboutRect(CNCObj* o, int32_t index) {
    if (!o || index < 0 || index >= o->GetRuboutItems())
        return false;
    o->DeleteRuboutRect(index);
    o->ResetRubout();
    InvalidateSharing(o->Content);
    // Set rather than raised: callers test for nonzero, and IsRuboutObjects puts it back to 0 when
    // no rectangle is left.
    NeedRuboutReCalc = 1;
    return true;
}

// Without remove, answers whether a rectangle lies under the point and stops at the first hit.
// With remove, deletes the ones found there, on overlapping boards too. Edges count as inside.
bool FindRuboutRectOnMousePos(bool remove, int32_t x, int32_t y) {
    int count = 0;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content || o->GetRuboutItems() <= 0)
            continue;
        // Runs downwards, so the index visited next lies below the one just deleted.
        for (int32_t k = o->GetRuboutItems() - 1; k >= 0; --k) {
            tagRECT r{};
            if (!o->GetRuboutRect(k, &r))
                continue;
            if (x < r.left || x > r.right || y < r.top || y > r.bottom)
                continue;
            if (!remove)
                return true;
            if (DeleteRuboutRect(o, k))
                ++count;
        }
    }
    return count > 0;
}

// Compares the shared invalidation counter with the value last seen and reports whether a
// recalculation is pending. Several raises between two calls count as one: seen 3, now 5 adds 1 to
// NeedRuboutReCalc. Without rectangles the change is noted as seen but nothing becomes pending.
bool NoteRuboutInvalidated() {
    const int32_t now = nRuboutInvalidated.load();
    if (now != ruboutInvalidatedSeen) {
        ruboutInvalidatedSeen = now;
        if (IsRuboutObjects())
            NeedRuboutReCalc = std::max(NeedRuboutReCalc, 0) + 1;
    }
    return NeedRuboutReCalc != 0;
}

// More than a query: when no placement has a rectangle, it also clears the pending state, as there
// is nothing to recompute.
bool IsRuboutObjects() {
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
        if (CNCObj* o = lpCNCObjs[i]; o && o->GetRuboutItems() > 0)
            return true;
    NeedRuboutReCalc = 0;
    return false;
}

// Drops the computed rubout and makes the contents that still have rectangles pending. Two
// contents on three placements give a count of 2.
bool ResetRubout() {
    int n = 0;
    bool discarded = false;
    const int32_t stamp = ++dwUniqueCncObjectID;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content)
            continue;
        // Looked up before the reset below, which discards the contours this test looks for.
        bool had = false;
        if (o->Content->Vector2)
            for (const POLY_RUBOUT_STRUCT& s : o->Content->Vector2->PolyVectorInfo.Rubout)
                had = had || s.ContoursValid || s.RuboutContours;
        o->ResetRubout();
        if (had) {
            discarded = true;
            Invalidate(o);
        }
        // A content shared by several placements counts once.
        if (o->Content->unique_count_id != stamp) {
            o->Content->unique_count_id = stamp;
            if (o->GetRuboutItems() > 0)
                ++n;
        }
    }
    if (discarded)
        Call(RuboutCommandHooks().repaint);
    const bool before = NeedRuboutReCalc != 0;
    NeedRuboutReCalc = n;
    // The button depends on pending or not, so a change from 2 to 3 requests no update while 0 to
    // 3 does.
    if (before != (n != 0))
        Call(RuboutCommandHooks().requestButtonUpdate);
    return n > 0;
}

// Recomputes the rubout of the copper placements and returns after their jobs have ended. The
// order matters: count contents, allocate records, start jobs, wait, detach records, free the
// table.
void RuboutAll(bool showProgress) {
    const auto& h = RuboutCommandHooks();
    const auto& mc = MainCommandsHooks();
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
        if (CNCObj* o = lpCNCObjs[i]; o && o->Content) {
            // Cells 0 to 16 read as finished from the start; 17 to 84 begin at 0 for this run.
            for (int k = 0; k < 17; ++k)
                o->Content->Progress[k].store(100);
            for (int k = 17; k <= 84; ++k)
                o->Content->Progress[k].store(0);
        }
    // Keeps the run's number at 1 or above, also when the increment leaves the positive range.
    if (++dwRuboutSessinID < 1)
        dwRuboutSessinID = 1;
    // What this run works from; an invalidation during it stays pending.
    const int32_t invalidated = nRuboutInvalidated.load();
    // Must be matched by the EndIdleLoop call below, or the main window stays disabled.
    BeginIdleLoop();
    const uint64_t start = platform::NowMs();
    CursorWAIT();
    // The worker limit is never below one here, so every placement's rubout
    // runs as a job and each board is drawn as its job ends, by the wait's
    // progress step.
    const bool threads = MaxThreadsMT.load() != 0;
    if (threads) {
        // One progress record per distinct content: the wait's progress step
        // reads the contents' cells, and draws the boards whose jobs have
        // finished, only while a table exists.
        int n = 0;
        // The same Copper test selects placements here and in the starting loop, so the number of
        // records matches the contents met there.
        const int32_t counting = ++dwUniqueCncObjectID;
        for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
            CNCObj* o = lpCNCObjs[i];
            if (!Copper(o) || o->Content->unique_count_id == counting)
                continue;
            o->Content->unique_count_id = counting;
            ++n;
        }
        // Without memory for the table the rubout runs without records.
        MultiThreadAllocMTPS_Ex(n);
        for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
            if (CNCObj* o = lpCNCObjs[i]; o && o->Content)
                o->Content->CalcReady.store(0);
        if (showProgress)
            Call(mc.ShowFormProcess);
    }
    int processed = 0;
    int record = 0;
    bool visible = false;
    // A new stamp is needed because the counting loop has already marked these contents; reusing
    // it would hand out no records.
    const int32_t visiting = ++dwUniqueCncObjectID;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!Copper(o))
            continue;
        if (o->Content->unique_count_id != visiting) {
            o->Content->unique_count_id = visiting;
            // The table changes only on this thread.
            if (threads && gMTPS && record < ItemsgMTPS.load())
                o->Content->SetMTPS(&gMTPS[record++]);
        }
        o->SetDIS(nullptr);
        if (o->ProcessRubout(static_cast<unsigned long>(dwRuboutSessinID))) {
            ++processed;
            visible = visible || o->Visible;
        }
        // Lets pending window events run between two placements.
        IdleLoopStep();
    }
    if (threads) {
        // Jobs write through their records, so the wait has to come before the records are
        // detached and the table is freed.
        WaitMultiThread();
        // A placement whose job did not start still points into the table.
        for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
            if (CNCObj* o = lpCNCObjs[i]; o && o->Content)
                o->Content->SetMTPS(nullptr);
        MultiThreadFreeMTPS_Ex();
        if (showProgress)
            Call(mc.HideFormProcess);
    }
    CursorARROW();
    fShowPolyRubout = processed > 0 ? 1 : 0;
    ErrorPrintf("RUBOUT ALL %i ms\r\n", static_cast<int>(platform::NowMs() - start));
    EndIdleLoop();
    if (visible)
        Call(h.repaint);
    // A cancelled run stays pending. After a full one, the counter value from the start is noted:
    // if it was 7 then and is 8 now, the next NoteRuboutInvalidated sees the difference.
    if (!fGlobalCancel.load()) {
        NeedRuboutReCalc = 0;
        ruboutInvalidatedSeen = invalidated;
    }
    Call(h.updateTextInfo);
    Call(h.updateButtons);
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
        if (CNCObj* o = lpCNCObjs[i]; o && o->Content)
            for (int k = 0; k <= 84; ++k)
                o->Content->Progress[k].store(100);
}

// Toggles the display of the rubout and recomputes it when it is outdated. A recalculation sets
// the display flag anew from whether anything was processed.
void ProcessRuboutClick() {
    const auto& h = RuboutCommandHooks();
    fShowPolyRubout = fShowPolyRubout ? 0 : 1;
    if (!NoteRuboutInvalidated()) {
        Call(h.repaint);
        return;
    }
    // No recalculation is started in CNC mode.
    if (fModeNC.load() != 0)
        return;
    CursorWAIT();
    bool outdated = false;
    const int32_t stamp = ++dwUniqueCncObjectID;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content || o->Content->unique_count_id == stamp)
            continue;
        o->Content->unique_count_id = stamp;
        // The call stands left of the ||, so each distinct content is checked even after one was
        // found outdated.
        outdated = o->Content->Calculate(true) || outdated;
    }
    // With current contents the rubout alone is redone. Otherwise DoCalculate first renews the
    // passes and then requests the rubout if it is still pending.
    if (!outdated)
        RuboutAll(true);
    else
        DoCalculate(false);
    CursorARROW();
    Call(h.updateButtons);
}

// Deletes the rectangles under the point, except in CNC mode. The buttons are refreshed even when
// nothing was hit.
void DeleteRuboutRegionAt(int32_t x, int32_t y) {
    if (fModeNC.load() != 0)
        return;
    if (FindRuboutRectOnMousePos(true, x, y)) {
        for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
            if (CNCObj* o = lpCNCObjs[i])
                o->SetDIS(&::DIS);
        Call(RuboutCommandHooks().repaint);
    }
    Call(RuboutCommandHooks().updateButtons);
}

void DeleteAllRuboutRegions() {
    if (fModeNC.load() != 0)
        return;
    bool any = false;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content)
            continue;
        // Read before ClearRubout empties the list, to know whether this placement needs
        // redrawing.
        const bool had = o->GetRuboutItems() > 0;
        o->ClearRubout();
        if (had) {
            any = true;
            Invalidate(o);
        }
    }
    // With no rectangles left there is nothing to recompute.
    NeedRuboutReCalc = 0;
    if (any) {
        for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i)
            if (CNCObj* o = lpCNCObjs[i])
                o->SetDIS(&::DIS);
        Call(RuboutCommandHooks().repaint);
    }
    Call(RuboutCommandHooks().updateButtons);
}

} // namespace meridal
