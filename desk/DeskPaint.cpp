/*
 * Repaints the desk picture and manages the overlays drawn on top of it. FormPaintPaint takes the
 * overlays down, fills the background, draws the placements in layer order, adds the CNC views and
 * puts the overlays back. Showing and hiding an overlay call the same drawer, which works by
 * inverting pixels, so the Shown flags have to agree with what is on the surface. Placements are
 * reached through hooks, and the overlay table, paint state and frame buffer record are single
 * objects shared by all callers.
 */
#include "desk/DeskPaint.h"

#include <QImage>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/Utils.h"
#include "desk/ViewState.h"
#include "desk/BatchDraw.h"
#include "desk/DeskExtents.h"
#include "desk/ViewModes.h"
#include "settings/MachineSettings.h"

// Each row lists what is painted from the bottom up, in the codes PlacementMatchesEntry
// understands; negative entries are skipped. Row 0 puts layer 0 over layer 1 and row 1 the
// reverse. FormPaintPaint picks between these two rows.
const int32_t draw_layer_order[9][9] = {
    {1, 10002, 0, 10001, 3, 4, 8, 5, 10003}, {0, 10001, 1, 10002, 3, 4, 8, 5, 10003},
    {1, 0, 10003, -1, -1, -1, -1, -1, 0},    {0, 3, 4, 8, 5, 10003, -1, -1, 0},
    {1, 3, 4, 8, 5, 10003, -1, -1, 0},       {0, 3, 10003, -1, -1, -1, -1, -1, 0},
    {1, 3, 10003, -1, -1, -1, -1, -1, 0},    {3, 4, 8, 10003, -1, -1, -1, -1, 0},
    {5, 10003, -1, -1, -1, -1, -1, -1, 0},
};
uint8_t fDisableShowBorders = 0;
uint8_t fDisableShowMarkers = 0;
uint32_t dwUniqueDrawID = 0;
FRAME_BUFFER_RECORD FrameBuffer;
uint8_t fEnableDoubleBufferedFrameBuffer = 1;

namespace {

constexpr uint32_t kLightOrange = 8433919;
constexpr uint32_t kTopPrograms = 0xA295;
constexpr uint32_t kBottomPrograms = 0x1452A;

DESK_OVERLAY overlays[ovCount];

// Falls back to 0 when the name is not in the map.
uint32_t ColourOf(const char* key) {
    for (const COLOR_MAP_ENTRY& e : color_map)
        if (e.name && std::strcmp(e.name, key) == 0)
            return e.color;
    return 0;
}

int32_t Nearest(double v) {
    int32_t r = 0;
    meridal::ScreenCoord(v, r);
    return r;
}

bool Touches(const QRect& a, const QRect& b) {
    // QRect edges are inclusive pixels: a right edge of 9 and a left edge of 10 do not touch,
    // while two edges at 10 do.
    return !(a.right() < b.left() || a.left() > b.right() || a.bottom() < b.top() ||
             a.top() > b.bottom());
}

QRect Enlarged(const QRect& r) {
    const auto& h = meridal::DeskPlacementHooks();
    const double tool = h.ToolSizeDots ? h.ToolSizeDots() : 0;
    // The same formula as HitMargin in DeskMouse.cpp, so the two should change together. Without a
    // tool size hook the margin is 2 pixels.
    const int32_t m =
        DIS.Zoom > 0 ? static_cast<int32_t>(std::floor(2 * tool / DIS.Zoom + 2.5)) : 2;
    return r.adjusted(-m, -m, m, m);
}

void BorderDrawer() {
    // Border colour, one-pixel pen, inverted: drawing twice removes it.
    const uint8_t mode = CurrentPenMode();
    SetCurrentPenColor(ColourOf("Border"));
    SetCurrentPenWidth(0);
    SetCurrentPenMode(pmNotXor);
    // Scale, scroll and margins are read afresh on each call. A shown border has to be hidden
    // before they change, or the second drawing misses the first and both remain.
    const double s = DIS.DPI * DIS.ZoomY;
    const double y = meridal::GetDeskMargins().softLimitY;
    const double x0 = DIS.ScreenLeft + DIS.ScrollX;
    const double y0 = DIS.ScreenTop + DIS.ScrollY;
    const double w = GetDeskWidth() * DIS.DPI * DIS.ZoomX;
    // Bottom less top comes to the desk height without its two margins; the soft limit shifts both
    // edges alike.
    const double top = (Desk_Offset_Y_Top + Desk_Offset_Y_Bottom + y) * s;
    const double bottom = (DIS.DeskHeight + y) * s;
    const int32_t l = Nearest(x0), r = Nearest(x0 + w);
    // Rounding the edges apart from the origin keeps the frame's pixel height the same at every
    // scroll position.
    const int32_t t = Nearest(top) + Nearest(y0), b = Nearest(bottom) + Nearest(y0);
    MoveTo_Ex2(l, t);
    LineTo_Ex2(r, t);
    LineTo_Ex2(r, b);
    LineTo_Ex2(l, b);
    LineTo_Ex2(l, t);
    EndDraw(false);
    const int32_t c = Nearest((top + bottom) * 0.5 + Get_Center_Line_Offset_Y() * s) + Nearest(y0);
    MoveTo_Ex2(l, c);
    LineTo_Ex2(r, c);
    EndDraw(false);
    // Only the pen mode is put back; colour and width stay as set here.
    SetCurrentPenMode(mode);
}

} // namespace

namespace meridal {

DESK_PLACEMENT_HOOKS& DeskPlacementHooks() {
    static DESK_PLACEMENT_HOOKS hooks;
    return hooks;
}

std::function<void(const QRect&)>& SurfaceInvalidateHook() {
    static std::function<void(const QRect&)> hook;
    return hook;
}

DESK_OVERLAY& Overlay(DeskOverlay id) {
    return overlays[id];
}

DESK_PAINT_STATE& DeskPaintState() {
    static DESK_PAINT_STATE s;
    return s;
}

DESK_CNC_VIEWS& DeskCNCViews() {
    static DESK_CNC_VIEWS v;
    return v;
}

// Drops every installed drawer except the borders' own, which ForgetShownOverlays puts back. Other
// modules have to install theirs again afterwards.
void ResetOverlays() {
    for (DESK_OVERLAY& o : overlays)
        o = {};
    ForgetShownOverlays();
}

// Clears the flags without drawing, which fits a surface whose pixels are already gone. With
// overlays still visible, the next ShowOverlay would invert them away.
void ForgetShownOverlays() {
    for (DESK_OVERLAY& o : overlays)
        o.Shown = 0;
    overlays[ovBorders].Draw = BorderDrawer; // the desk's own
    fDisableShowBorders = 0;
    fDisableShowMarkers = 0;
}

// Entries 0 and 1 take type 2 on that layer, and 5 and the codes from 10001 cover fixed sets of
// types. Any other non-negative entry is the type number itself.
bool PlacementMatchesEntry(int32_t entry, int32_t type, int32_t layer) {
    switch (entry) {
    case 0:
    case 1:
        return type == 2 && layer == entry;
    case 5:
        return type == 5 || type == 6;
    case 10001:
        return type == 9 || type == 10 || type == 12 || type == 14 || type == 16;
    case 10002:
        return type == 11 || type == 13 || type == 15 || type == 17 || type == 21;
    case 10003:
        return type == 20;
    default:
        return entry >= 0 && type == entry;
    }
}

bool PlacementPassesFilter(const DESK_PLACEMENT& p, int32_t entry, const DESK_PAINT_STATE& s) {
    const int32_t mode = DIS.DisplayFlags;
    const bool drillOrOutline = p.Type == 3 || p.Type == 5;
    if (mode & kCopperView) {
        const int32_t view = mode & (kCopperViewTop | kCopperViewBottom);
        // Unless exactly one side is chosen, side is -1 and neither the stencil nor the layer test
        // applies.
        const int32_t side = view == kCopperViewTop ? 0 : view == kCopperViewBottom ? 1 : -1;
        if (side >= 0) {
            if ((StencilMode != 0) != p.Stencil)
                return false;
            if (!drillOrOutline && p.Layer != side)
                return false;
        }
    } else if ((entry == 0 || entry == 1) && p.Layer != entry) {
        return false;
    }
    if (s.CNCMode) {
        const uint32_t code = s.CurrentCNCProcess;
        // These bits decide alone: 2048 wants stencil placements on layer 0, 4096 those on layer
        // 1, and 2048 wins if both are set.
        if (code & (2048 | 4096))
            return p.Stencil && p.Layer == ((code & 2048) ? 0 : 1);
        // Comes before the side masks, which would otherwise drop type 3 placements on the other
        // layer.
        if (p.Type == 3 && s.FiducialMode)
            return true;
        if (code & kTopPrograms)
            return p.Layer == 0;
        if (code & kBottomPrograms)
            return p.Layer == 1;
        return true;
    }
    // The copper view has chosen its side above, so GlobalViewMode plays no part.
    if (mode & kCopperView)
        return true;
    // Bit 1 shows layer 0 and bit 2 layer 1. Types 3 and 5 are shown whatever the mode.
    const bool sideShown = GlobalViewMode == 3 || (p.Layer == 0 && (GlobalViewMode & 1)) ||
                           (p.Layer == 1 && (GlobalViewMode & 2));
    return sideShown || drillOrOutline;
}

void ShowOverlay(DeskOverlay id) {
    DESK_OVERLAY& o = overlays[id];
    // Drawing a shown overlay again would erase it. fDisableShowBorders holds back every overlay
    // here, not just the borders.
    if (o.Shown || fDisableShowBorders)
        return;
    if (id == ovMarkers && fDisableShowMarkers)
        return;
    if (o.Draw)
        o.Draw();
    // Set even when there is no drawer. A drawer should therefore be installed while its overlay
    // is hidden, or the next hide would paint it instead of removing it.
    o.Shown = 1;
}

// Ignores the disable flags, so an overlay shown before they were set can still be removed.
void HideOverlay(DeskOverlay id) {
    DESK_OVERLAY& o = overlays[id];
    if (!o.Shown)
        return;
    if (o.Draw)
        o.Draw();
    o.Shown = 0;
}

// A plain toggle that passes over the disable flags, unlike ShowBorders.
void DrawBorders() {
    DESK_OVERLAY& o = overlays[ovBorders];
    if (o.Draw)
        o.Draw();
    o.Shown = !o.Shown;
}

// Takes the mouse measurement down as HideBorders does; whoever wants it back has to show it
// again.
void ShowBorders() {
    ShowOverlay(ovBorders);
    HideOverlay(ovMouseMeasurement);
}

void HideBorders() {
    HideOverlay(ovBorders);
    HideOverlay(ovMouseMeasurement);
}

// Tests no modes, unlike ShowInverted, so an overlay shown before a mode was switched off still
// comes off.
void HideInverted() {
    HideOverlay(ovSpindle);
    HideOverlay(ovFiducialArc);
    HideOverlay(ovClipWindow);
    HideOverlay(ovMarkers);
    HideBorders();
    HideOverlay(ovGroupObjects);
    HideOverlay(ovSelectedObjects);
    HideOverlay(ovCNCSelect);
}

void ShowInverted() {
    const DESK_PAINT_STATE& s = DeskPaintState();
    ShowOverlay(ovCNCSelect);
    ShowOverlay(ovSelectedObjects);
    ShowOverlay(ovGroupObjects);
    if (s.ClipWindowActive)
        ShowOverlay(ovClipWindow);
    ShowBorders();
    ShowOverlay(ovMarkers);
    if (s.CNCMode && s.FiducialMode)
        ShowOverlay(ovFiducialArc);
    if (s.CNCMode)
        ShowOverlay(ovSpindle);
}

bool InstallDoubleBufferedCanvas(int32_t w, int32_t h) {
    ScopedLockMTD lock;
    FrameBuffer.Batch = false;
    if (FrameBuffer.Installed)
        return true;
    FrameBuffer = {};
    // Has to be set before the size update, which refuses to work on a record that is not
    // installed.
    FrameBuffer.Installed = true;
    UpdateDoubleBufferedBitmap(w, h);
    return FrameBuffer.Installed;
}

void UnInstallDoubleBufferedCanvas() {
    ScopedLockMTD lock;
    FrameBuffer = {};
}

bool UpdateDoubleBufferedBitmap(int32_t w, int32_t h) {
    if (!FrameBuffer.Installed || w <= 0 || h <= 0)
        return false;
    // The recorded size only grows, each side on its own: 800 x 600 followed by 600 x 900 gives
    // 800 x 900.
    if (FrameBuffer.Width < w || FrameBuffer.Height < h) {
        FrameBuffer.Width = std::max(FrameBuffer.Width, w);
        FrameBuffer.Height = std::max(FrameBuffer.Height, h);
    }
    return true;
}

bool IsNeedFullRepaint(const QRect& r) {
    const DESK_PAINT_STATE& s = DeskPaintState();
    if (FrameBuffer.Installed || s.DrawRawDown || s.DrawRawGerberDown || s.CNCMode)
        return true;
    const auto& h = DeskPlacementHooks();
    if (!h.Count || !h.Get)
        return false;
    // Selected placements do not count; one visible unselected placement whose widened rectangle
    // touches r is enough.
    for (int32_t i = h.Count() - 1; i >= 0; --i) {
        DESK_PLACEMENT p;
        if (!h.Get(i, &p) || !p.Exists || !p.Visible || p.Selected)
            continue;
        if (Touches(Enlarged(p.ScreenRect), r))
            return true;
    }
    return false;
}

bool IsNeedFullRepaintPlacement(int32_t index) {
    const DESK_PAINT_STATE& s = DeskPaintState();
    if (s.DrawRawDown)
        return true;
    const auto& h = DeskPlacementHooks();
    DESK_PLACEMENT self;
    if (!h.Count || !h.Get || index < 0 || !h.Get(index, &self) || !self.Exists)
        return false;
    const QRect mine = Enlarged(self.ScreenRect);
    for (int32_t i = 0; i < h.Count(); ++i) {
        DESK_PLACEMENT p;
        if (i == index || !h.Get(i, &p) || !p.Exists || !p.Visible)
            continue;
        // Here selected neighbours count too, and only this placement's own rectangle is widened.
        if (Touches(mine, p.ScreenRect))
            return true;
    }
    return false;
}

void FormPaintPaint(QImage& image, TCanvas& canvas, const QRect& clip) {
    const DESK_PAINT_STATE& s = DeskPaintState();
    // Leaving before HideInverted keeps the Shown flags in step with the untouched surface.
    if (s.SuppressPaint || image.isNull())
        return;
    ScopedLockMTD lock;
    if (FrameBuffer.Installed)
        UpdateDoubleBufferedBitmap(image.width(), image.height());
    if (canvas.Target() != &image)
        canvas.SetTarget(&image);
    // From here to the end DIS.Canvas and the clip rectangle are borrowed, so a return added in
    // between would have to restore both.
    TCanvas* previous = DIS.Canvas;
    DIS.Canvas = &canvas;
    const QRect area = clip & image.rect();
    canvas.SetClipRect(&area);
    InitCanvasPenAndBrush();
    const auto& h = DeskPlacementHooks();
    if (h.SetDISAll)
        h.SetDISAll(DIS);
    // Also clears the Shown flags. Otherwise the fill would wipe the overlays and ShowInverted
    // would skip them as still shown.
    HideInverted();
    canvas.FillRect(area, (DIS.DisplayFlags & 0x4) ? kLightOrange : s.BackgroundColour);
    if ((!s.CNCMode || s.ShowGerberInCNC) && h.Count && h.Get && h.Draw) {
        ++dwUniqueDrawID;
        const int32_t row = active_draw_layer_order == 1 ? 1 : 0;
        // A negative count would turn into a huge size in the vectors below.
        const int32_t n = std::max(h.Count(), 0);
        // Each placement is looked up once: the lookup works out its screen
        // rectangle, and the layer order would otherwise ask up to nine times.
        std::vector<DESK_PLACEMENT> placements(static_cast<size_t>(n));
        // Marks placements that are finished with, whether painted or unusable, so each is painted
        // at most once, under the first entry that accepts it.
        std::vector<uint8_t> drawn(static_cast<size_t>(n), 0);
        for (int32_t i = 0; i < n; ++i) {
            // Refers to the element that Get fills in the next condition, so its fields may be
            // read only after that call.
            const DESK_PLACEMENT& p = placements[i];
            if (!h.Get(i, &placements[i]) || !p.Exists || !p.Visible)
                drawn[i] = 1;
        }
        // In row 0 a type 2 placement on layer 1 is painted in the first pass, one on layer 0 in
        // the third, and type 20 in the last.
        for (int32_t e = 0; e < 9; ++e) {
            const int32_t entry = draw_layer_order[row][e];
            if (entry < 0)
                continue;
            for (int32_t i = 0; i < n; ++i) {
                const DESK_PLACEMENT& p = placements[i];
                if (drawn[i] || !PlacementMatchesEntry(entry, p.Type, p.Layer) ||
                    !PlacementPassesFilter(p, entry, s))
                    continue;
                h.Draw(i, &area);
                drawn[i] = 1;
            }
        }
    }
    DESK_CNC_VIEWS& v = DeskCNCViews();
    if (s.CNCMode && v.CutDrillHelper && v.DrawCutDrillHelper) {
        v.DrawCutDrillHelper();
        EndDraw(false);
    }
    if (s.CNCMode || s.DrawRawGerberDown) {
        if (v.Draw_GCodeRun) {
            // DrawAll takes precedence over DrawToCursor; with neither set, no run is drawn.
            if (v.DrawAll)
                v.Draw_GCodeRun(0, INT32_MAX, 1);
            else if (v.DrawToCursor)
                v.Draw_GCodeRun(0, v.MemoG_EndLine, 1);
            EndDraw(false);
        }
        if (v.DrawProcessed && v.DrawProcessedGCodes) {
            v.LastDrawProcessedGCodes_Index = v.DrawProcessedGCodes(2);
            EndDraw(false);
        }
        if (v.DrawFiducialAxes)
            v.DrawFiducialAxes();
        if (v.DrawPixel3D)
            v.DrawPixel3D();
        EndDraw(false);
    }
    // Comes after all other drawing, because the overlays invert the finished picture.
    ShowInverted();
    EndDraw(false);
    canvas.SetClipRect(nullptr);
    DIS.Canvas = previous ? previous : &canvas;
    // The canvas is already given back but the lock is still held, so the callback must not wait
    // for a thread that needs it.
    if (v.Repainted)
        v.Repainted();
}

} // namespace meridal
