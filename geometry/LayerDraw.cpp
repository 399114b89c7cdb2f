// The layer drawing dispatcher, tool-path contours, traced contours and arc
// elements on the view.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/InsulationSettings.h"
#include "geometry/Polyline.h"
#include "desk/BatchDraw.h"
#include "settings/SettingsGlobals.h"

double BreakoutTabSize = 0.02;
double DefaultBreakoutTabSize = 0.02;

namespace {

constexpr uint32_t kThinLines = 0x4000;
constexpr uint32_t kPhaseImage = 0x10000000;
constexpr uint32_t kPhasePaths = 0x20000000;
// Marks an entry point that no record has set. DrawVectorContours compares only EntryX with it, so
// both coordinates are reset together.
constexpr int32_t kNoEntry = -1000000000;
constexpr int32_t kClimb = 2;

bool GlobalThin() {
    return (::DIS.DisplayFlags & kThinLines) != 0;
}

// Drops ScreenCoord's success result, which suits widths and box edges. Code that must skip a
// point that does not fit calls LayerPoint, which passes the result on.
int32_t Nearest(double v) {
    int32_t r = 0;
    meridal::ScreenCoord(v, r);
    return r;
}

// Edges count as part of a rectangle, so a box ending at x = 10 overlaps one starting at x = 10.
// Both rectangles must have left <= right and top <= bottom, or the test gives wrong answers.
bool Overlaps(const tagRECT& a, const tagRECT& b) {
    return !(a.right < b.left || a.left > b.right || a.bottom < b.top || a.top > b.bottom);
}

uint32_t Channel(uint32_t c, int shift) {
    return (c >> shift) & 0xFF;
}

// R - (R - P)(n - 2)/8 per channel; only the low 8 bits of each are kept.
uint32_t PassColour(uint32_t r, uint32_t p, int32_t n) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double rv = Channel(r, shift), pv = Channel(p, shift);
        // Adding 0.5 before floor rounds to nearest. With r = 200 and p = 40, n = 3 gives 200 -
        // 160 / 8 = 180 and n = 10 gives 40, the full p. Beyond 10 the value overshoots p: n = 13
        // gives -20, which the mask below turns into 236.
        const double v = std::floor(rv - (rv - pv) * (n - 2) * 0.125 + 0.5);
        const int64_t iv = std::isfinite(v) ? static_cast<int64_t>(v) : 0;
        out |= (static_cast<uint32_t>(iv) & 0xFF) << shift;
    }
    return out;
}

} // namespace

namespace meridal {

LAYER_DRAW_HOOKS& LayerDrawHooks() {
    // A local static is built on the first call, so the hooks can be installed from start-up code
    // whatever the order in which source files are initialised. Every caller shares this one
    // instance.
    static LAYER_DRAW_HOOKS hooks;
    return hooks;
}

} // namespace meridal

// Scales by the zoom and adds the layer's screen offset; a mirrored layer counts Y back from
// ScreenLayerYUp instead. On false the outputs must not be used: when x does not fit, the &&
// leaves sy unwritten.
bool CNCVector::LayerPoint(double x, double y, int32_t& sx, int32_t& sy) const {
    const double vx = x * DIS.ZoomX + ScreenLayerX;
    const double vy = Mirror ? ScreenLayerYUp - y * DIS.ZoomY : y * DIS.ZoomY + ScreenLayerY;
    return meridal::ScreenCoord(vx, sx) && meridal::ScreenCoord(vy, sy);
}

// Turns a point in place about the absolute rotation centre. Both differences are taken before x
// is overwritten, because y needs the old x. With RotCos = 0 and RotSin = 1, a point 10 to the
// right of the centre moves to 10 below it in value: y = RotCenterAbsY - 10.
void CNCVector::RotatePointAbs(double& x, double& y) const {
    if (!Rotated)
        return;
    const double dx = x - RotCenterAbsX, dy = y - RotCenterAbsY;
    x = RotCenterAbsX + RotCos * dx + RotSin * dy;
    y = RotCenterAbsY + RotCos * dy - RotSin * dx;
}

// Sets ClipRectValid, which the contour and arc methods test before they leave anything out. A
// null clip turns culling off, so everything is drawn.
void CNCVector::SetClipRect(const tagRECT* clip) {
    // No culling while the desk has an extra bottom margin: the layer's
    // mirrored frame then no longer matches the view's.
    if (!clip || meridal::ViewExtendedDeskHeightInch() != 0) {
        ClipRectValid = 0;
        return;
    }
    // The margin keeps objects whose strokes reach into the clip area although their boxes lie
    // just outside. With ZoomX = 0.5 it is 1 + 2 = 3 pixels; for a tool layer at 1000 DPI the next
    // step adds (125 + 1) * 0.5 + 2 = 65, making 68.
    int32_t m = Nearest(2 * DIS.ZoomX) + 2;
    if (Kind != 0)
        m += Nearest((DIS.DPI * 0.125 + 1.0) * DIS.ZoomX + 2.0);
    ClipRect = {clip->left - m, clip->top - m, clip->right + m, clip->bottom + m};
    ClipRectValid = 1;
}

// Replaces the rectangle by the upright box around its four turned corners, so the result can be
// larger than the input but has its edges in order. Without rotation it just puts the edges in
// order. About a centre at 0,0 with RotCos = 0 and RotSin = 1, the box 0,0,10,4 becomes 0,-10,4,0.
void CNCVector::RotateRect(tagRECT* r) const {
    if (!Rotated) {
        if (r->left > r->right)
            std::swap(r->left, r->right);
        if (r->top > r->bottom)
            std::swap(r->top, r->bottom);
        return;
    }
    const int32_t xs[4] = {r->left, r->right, r->right, r->left};
    const int32_t ys[4] = {r->top, r->top, r->bottom, r->bottom};
    // Starts inside out so that the first corner replaces all four edges.
    tagRECT out = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int k = 0; k < 4; ++k) {
        const double dx = std::trunc(xs[k] - RotCenterAbsX), dy = std::trunc(ys[k] - RotCenterAbsY);
        const int32_t x = Nearest(RotCos * dx + RotSin * dy + RotCenterAbsX);
        const int32_t y = Nearest(RotCos * dy - RotSin * dx + RotCenterAbsY);
        out.left = std::min(out.left, x);
        out.right = std::max(out.right, x);
        out.top = std::min(out.top, y);
        out.bottom = std::max(out.bottom, y);
    }
    *r = out;
}

bool CNCVector::Draw(unsigned long flags, const tagRECT* clip, bool transparent) {
    // Stored in the shared DIS first, because the methods called below read the flags from there
    // instead of taking them as an argument.
    DIS.DisplayFlags = static_cast<int32_t>(flags);
    // A layer with ToolIndex 0 is drawn in one call, image and paths together. With another index
    // the caller picks the phases through the two phase bits, and a call with neither bit draws no
    // contours or paths.
    const bool phase1 = ToolIndex == 0 || (flags & kPhaseImage);
    const bool phase2 = ToolIndex == 0 || (flags & kPhasePaths);
    const bool tool = Kind != 0;
    SetClipRect(clip);
    StartDraw(false);
    bool polylineBranch = false;
    if (phase1) {
        if (tool) {
            PenWidth = GlobalThin() ? 0 : std::max(0, Nearest(PenWidth * DIS.PenScale));
            // 0x140 joins the two bits that DrawContour tests for tool layers: 0x40 for the traced
            // outline and 0x100 for the reduced one. The 0x5 below joins its counterparts 0x1 and
            // 0x4 for the other layers.
            if (flags & 0x140)
                DrawContours();
            SetCurrentPenWidth(0);
            if (flags & 0x400)
                DrawVectors(0x400);
        } else {
            if (flags & 0x5)
                DrawContours();
            SetCurrentPenWidth(0);
            if (flags & 0x10000) {
                // Merge mode applies just to the 0x10000 drawing. Both the flag and the pen mode
                // must be put back afterwards, or later drawing would be merged with what is
                // already on the view.
                fMergePenDraw = fTransparentGerberMode ? transparent : 0;
                if (fMergePenDraw)
                    SetCurrentPenMode(pmMerge);
                const auto& h = meridal::LayerDrawHooks();
                if (h.IsRuboutRegion && h.IsRuboutRegion(LayerIndex)) {
                    DrawVectors(0x10);
                } else {
                    DrawVectors(0x10000);
                    // Drawing is ended while the merge pen is still set, and the mode is changed
                    // after that, so the 0x10 drawing that follows starts with the copy pen.
                    EndDraw(false);
                    fMergePenDraw = 0;
                    SetCurrentPenMode(pmCopy);
                    if (flags & 0x10)
                        DrawVectors(0x10);
                }
                EndDraw(false);
                fMergePenDraw = 0;
                SetCurrentPenMode(pmCopy);
            } else if (flags & 0x10) {
                DrawVectors(0x10);
            }
        }
        if (PNCClass) {
            // Contours drawn from PNCClass take the place of the tool paths: the block below, tabs
            // included, is skipped.
            polylineBranch = true;
            DrawPNCClassContours(true);
        }
    }
    if (tool && !polylineBranch) {
        const double t = Negative ? DIS.StencilToolWidth : ToolDiameter;
        const int32_t w = Nearest(t * DIS.ZoomX);
        // A centre line is drawn over the path only if the path is at least 3 pixels wide, since
        // on a narrower one it would hide the path's own colour. A width of 10 at ZoomX 0.2 gives
        // 2 and no centre line; at 0.3 it gives 3 and has one.
        const bool centre = w >= 3 && !(flags & kThinLines) && (flags & 0x8000);
        if ((flags & 0x2000) && phase1) {
            // The wide strokes go first and the centre lines second, because the later drawing
            // covers the earlier one.
            DrawVectorContours(true);
            if (centre)
                DrawVectorContours(false);
            if (fInsulationProblemDetector)
                DrawVectorContours_IPD(false);
        } else if (phase2 && (flags & 0x8000)) {
            // Reached when full-width paths are not asked for or this is not the image phase; the
            // paths then appear as centre lines alone.
            DrawVectorContours(false);
            // The problem paths are cut with the pass: their centre lines
            // belong on top with the pass's own.
            if (fInsulationProblemDetector)
                DrawVectorContours_IPD(true);
        }
        if (!meridal::ViewIsCNCLayout() && !(flags & 0x40000) && (flags & (0x2000 | 0x8000)))
            DrawTabs(-1);
    }
    if (phase1) {
        if (Drill)
            DrawDrill();
        if (PNP)
            DrawPNP();
        if (GCode)
            DrawGCode();
        if ((tool && (flags & 0x800)) || (!tool && (flags & 0x20)))
            DrawArcs();
    }
    // The origin mark.
    bool exempt = false;
    // On layers 0 to 2 without drill data, tool layers and layers with a nonzero ToolIndex carry
    // no origin mark. The exception below is a tool layer with ToolIndex 2 drawn without its path
    // phase, which gets the mark back.
    if (!Drill && LayerIndex >= 0 && LayerIndex < 3)
        exempt = tool || ToolIndex != 0;
    if (tool && ToolIndex == 2 && !phase2)
        exempt = false;
    if (fShowOrigin && !meridal::ViewIsCNCLayout() && !exempt) {
        double x = OffsetX, y = OffsetY;
        RotatePointAbs(x, y);
        int32_t sx = 0, sy = 0;
        if (LayerPoint(x, y, sx, sy)) {
            SetCurrentPenColor(0x00D7FF);
            SetCurrentPenWidth(0);
            MoveTo_Ex2(sx - 12, sy);
            LineTo_Ex2(sx + 12, sy);
            MoveTo_Ex2(sx, sy - 12);
            LineTo_Ex2(sx, sy + 12);
            // Goes on from the end of the vertical arm and joins the four tips of the cross into a
            // diamond 24 pixels across. The order of these calls matters, as each line starts
            // where the last one ended.
            LineTo_Ex2(sx - 12, sy);
            LineTo_Ex2(sx, sy - 12);
            LineTo_Ex2(sx + 12, sy);
            LineTo_Ex2(sx, sy + 12);
        }
    }
    EndDraw(false);
    return true;
}

// The tests run in order of priority. A contour that is not Visible gets its inside or outside
// colour whatever its tool; a visible one gets the side's tool-path colour in BitmapMode 1 unless
// it uses tool 9, the cut tool; the rest get the selected colour.
void CNCVector::SetContourColor(const MECHANICAL_POLYLINE_STRUCT* m) {
    const char* key = nullptr;
    if (!m->Visible)
        key = m->NestingClass == 1 ? "Mechanical inside" : "Mechanical outside";
    else if (BitmapMode == 1 && m->ToolId != 9)
        key = DIS.Side == 0 ? "Tool path Top" : "Tool path Bottom";
    else
        key = "Mechanical selected";
    SetCurrentPenColor(meridal::ColorByKey(key));
}

// Draws the stored contours either at tool width or, with withWidth false, as thin centre lines.
// The colours are looked up by key on each call, and DrawVectorContours_IPD depends on that: it
// changes the map entries and then calls this method.
void CNCVector::DrawVectorContours(bool withWidth) {
    if (!ArrayPolyVectorAll)
        return;
    const uint32_t pTop = meridal::ColorByKey("Tool path Top");
    const uint32_t pBot = meridal::ColorByKey("Tool path Bottom");
    const uint32_t rTop = meridal::ColorByKey("Rubout Top from");
    const uint32_t rBot = meridal::ColorByKey("Rubout Bottom from");
    const uint32_t c4 = meridal::ColorByKey("Tool path 4");
    const uint32_t c5 = meridal::ColorByKey("Tool path 5");
    const uint32_t hole = meridal::ColorByKey("Drill point");
    const uint32_t desktop = meridal::ColorByKey("Desktop");
    const uint32_t flags = static_cast<uint32_t>(DIS.DisplayFlags);
    const bool x = flags & 0x40000;
    const auto& hooks = meridal::LayerDrawHooks();
    int32_t hw = 0;
    if (Kind == 2 && !meridal::ViewIsCNCLayout() && hooks.CutDrillHelperDiameter) {
        const double d = hooks.CutDrillHelperDiameter();
        // The hook answers in inches, and the factor 1000 turns them into mils before scaling. A
        // diameter of 0.05 at PenScale 0.4 gives 50 * 0.4 = 20 pixels. At 0 no helper mark is
        // drawn.
        if (d > 0)
            hw = Nearest(d * 1000 * DIS.PenScale);
    }
    const uint32_t pass = DIS.Side == 0 ? pTop : pBot;
    const uint32_t rub = DIS.Side == 0 ? rTop : rBot;
    const double t = Negative ? DIS.StencilToolWidth : ToolDiameter;
    Tarray* list = ArrayPolyVectorAll;
    list->Lock();
    POLYLINE_VECTOR_STRUCT c;
    const int32_t n = list->count;
    for (int32_t i = 0; i < n; ++i) {
        if (!list->GetFromIndex(i, &c))
            continue;
        if (ClipRectValid) {
            tagRECT box = {c.MinX, c.MinY, c.MaxX, c.MaxY};
            if (Rotated)
                RotateRect(&box);
            if (BitmapMode == 1) {
                box.left = Nearest(box.left * ScaleX);
                box.right = Nearest(box.right * ScaleX);
                box.top = Nearest(box.top * ScaleY);
                box.bottom = Nearest(box.bottom * ScaleY);
            }
            if (!Overlaps(box, ClipRect))
                continue;
        }
        if (withWidth) {
            if (Kind == 2) {
                if (fContourEditing) {
                    SetContourColor(&c.Mech);
                } else {
                    // Outside contour editing, contours that are not Visible are left out. While
                    // editing they stay, in the colours SetContourColor keeps for them.
                    if (!c.Mech.Visible)
                        continue;
                    if (!x)
                        SetContourColor(&c.Mech);
                    else
                        SetCurrentPenColor(BitmapMode != 1 || c.Mech.ToolId == 9 ? desktop
                                                                                 : 0x008080);
                }
                const double w = c.Mech.ToolId == 9 ? DIS.CutToolWidth : DIS.ToolWidth;
                // One pixel less than the scaled width, held at 0 or more: a tool width of 10 at
                // PenScale 0.5 gives 5 - 1 = 4, and a width that scales to 0 stays 0 instead of
                // becoming -1.
                SetCurrentPenWidth(GlobalThin() ? 0 : std::max(0, Nearest(w * DIS.PenScale) - 1));
            } else {
                // The first matching case wins, so 0x40000 overrides 0x1000, and both override the
                // pass colours. Closed contours from ToolIndex 3 on get a blend that starts one
                // eighth of the way from the rubout colour to the path colour and reaches the path
                // colour at index 10.
                uint32_t colour = 0;
                if (x && Negative)
                    colour = desktop;
                else if (x)
                    colour = 0x008080;
                else if (flags & 0x1000)
                    colour = desktop;
                else if (c.Closed && ToolIndex >= 3)
                    colour = PassColour(rub, pass, ToolIndex);
                else
                    colour = pass;
                SetCurrentPenColor(colour);
                SetCurrentPenWidth(GlobalThin() ? 0 : std::max(0, Nearest(t * DIS.ZoomX)));
            }
        } else {
            if (Kind == 2) {
                if (!c.Mech.Visible && !fContourEditing)
                    continue;
                SetContourColor(&c.Mech);
            } else if (x) {
                // The next test needs all three bits 0x8000, 0x2000 and 0x1000 set, not just one
                // of them. In that case the Top and Bottom colours tell closed contours from open
                // ones, not the sides of the board.
                SetCurrentPenColor(0x008080);
            } else if ((flags & 0xB000) == 0xB000) {
                SetCurrentPenColor(c.Closed ? pTop : pBot);
            } else {
                SetCurrentPenColor(c.Closed ? c4 : c5);
            }
            SetCurrentPenWidth(0);
        }
        // A negative Count becomes 0 first, as the cast to unsigned would make it a huge record
        // count. This call also sets EntryX and EntryY, so it must come before the helper mark
        // below.
        DrawVectorRecords(c.Stream, static_cast<unsigned long>(std::max(c.Count, 0)), c.Closed,
                          c.StreamLength);
        if (Kind == 2 && hw > 0 && EntryX != kNoEntry) {
            if (flags & 0x2000) {
                SetCurrentPenColor(x ? 0x008080 : hole);
                SetCurrentPenWidth(GlobalThin() ? 0 : hw);
                // A line from a point to itself leaves a dot as wide as the pen, here the size of
                // the helper tool.
                MoveTo_Ex2(EntryX, EntryY);
                LineTo_Ex2(EntryX, EntryY);
                EndDraw(false);
            }
            if (flags & 0x8000) {
                SetCurrentPenColor(hole);
                SetCurrentPenWidth(0);
                // Each arm is half the helper's width: 20 pixels give a cross reaching 10 to each
                // side.
                const int32_t h = hw / 2;
                MoveTo_Ex2(EntryX - h, EntryY);
                LineTo_Ex2(EntryX + h, EntryY);
                MoveTo_Ex2(EntryX, EntryY - h);
                LineTo_Ex2(EntryX, EntryY + h);
                EndDraw(false);
            }
        }
        // A selected contour is traced a second time, thin and on top of its wide stroke, so both
        // stay visible.
        if (withWidth && BitmapMode == 1 && fContourEditing && c.Mech.Selected) {
            SetCurrentPenColor(meridal::ColorByKey("Rubout selection"));
            SetCurrentPenWidth(0);
            DrawVectorRecords(c.Stream, static_cast<unsigned long>(std::max(c.Count, 0)), c.Closed,
                              c.StreamLength);
        }
    }
    list->UnLock();
}

void CNCVector::DrawVectorContours_IPD(bool centreOnly) {
    if (!ArrayPolyVectorAll_IPD)
        return;
    // The problem contours are drawn as the pass's own, in the problem colours.
    std::swap(ArrayPolyAll, ArrayPolyAllIPD);
    // The swaps let DrawVectorContours work on the problem paths unchanged. They must be undone on
    // every way out, so no return may be added between here and the swaps at the end, or the layer
    // would keep the wrong arrays.
    std::swap(ArrayPolyVectorAll, ArrayPolyVectorAll_IPD);
    COLOR_MAP_ENTRY* top = nullptr;
    COLOR_MAP_ENTRY* bottom = nullptr;
    for (COLOR_MAP_ENTRY& e : color_map) {
        if (e.name && std::strcmp(e.name, "Tool path Top") == 0)
            top = &e;
        if (e.name && std::strcmp(e.name, "Tool path Bottom") == 0)
            bottom = &e;
    }
    // Saved because the map entries are shared by the whole program and are changed in place
    // below. A key missing from the map leaves its pointer null, and that side is neither changed
    // nor restored.
    const uint32_t savedTop = top ? top->color : 0, savedBottom = bottom ? bottom->color : 0;
    if (top)
        top->color = meridal::ColorByKey("IPD Top");
    if (bottom)
        bottom->color = meridal::ColorByKey("IPD Bottom");
    const uint32_t flags = static_cast<uint32_t>(DIS.DisplayFlags);
    const double t = Negative ? DIS.StencilToolWidth : ToolDiameter;
    if (centreOnly) {
        DrawVectorContours(false);
    } else {
        DrawVectorContours(true);
        // The same conditions as for the centre line in Draw, so problem paths and ordinary paths
        // show their centre lines at the same zoom.
        if (Nearest(t * DIS.ZoomX) >= 3 && !(flags & kThinLines) && (flags & 0x8000))
            DrawVectorContours(false);
    }
    if (top)
        top->color = savedTop;
    if (bottom)
        bottom->color = savedBottom;
    std::swap(ArrayPolyAll, ArrayPolyAllIPD);
    std::swap(ArrayPolyVectorAll, ArrayPolyVectorAll_IPD);
}

void CNCVector::DrawVectorRecords(const uint8_t* stream, unsigned long count, bool closed,
                                  int32_t length) {
    // Reset on each call so that an empty contour does not inherit the entry mark of the one
    // before it.
    EntryX = EntryY = kNoEntry;
    if (!stream || count == 0)
        return;
    // For climb direction the entry point is the end of the last record, so 5 records give index
    // 4. Otherwise it stays at the start of the first record, and ~0 is an index the loop does not
    // reach.
    const unsigned long entryIndex = ContourDirectionMode == kClimb ? count - 1 : ~0ul;
    int32_t offset = 0;
    int32_t firstX = 0, firstY = 0;
    bool cut = false;
    for (unsigned long j = 0; j < count; ++j) {
        uint16_t tag = 0;
        LINE_INFO_STRUCT line;
        ARC_INFO_STRUCT arc;
        const int32_t next = meridal::ReadElement(stream, length, offset, &tag, &line, &arc);
        // An unknown tag ends the walk: nothing past it can be trusted, and
        // the part drawn is not closed.
        if (next < 0) {
            cut = true;
            break;
        }
        // Moved on before the checks below, so that a record skipped with continue is not read
        // again.
        offset = next;
        int32_t sx = 0, sy = 0, ex = 0, ey = 0;
        if (tag == kElementLine) {
            if (Rotated) {
                RotatePointAbs(line.x1, line.y1);
                RotatePointAbs(line.x2, line.y2);
            }
            if (!LayerPoint(line.x1, line.y1, sx, sy) || !LayerPoint(line.x2, line.y2, ex, ey))
                continue;
            // Just the first record places the pen. Later records go on from where the previous
            // one ended, so each of them has to leave the pen at its end point.
            if (j == 0) {
                MoveTo_Ex2(sx, sy);
                EntryX = firstX = sx;
                EntryY = firstY = sy;
            }
            LineTo_Ex2(ex, ey);
            if (j == entryIndex) {
                EntryX = ex;
                EntryY = ey;
            }
        } else {
            if (Rotated) {
                RotatePointAbs(arc.StartX, arc.StartY);
                RotatePointAbs(arc.EndX, arc.EndY);
                RotatePointAbs(arc.CenterX, arc.CenterY);
                arc.StartAngle += RotAngle;
                arc.EndAngle += RotAngle;
            }
            if (!LayerPoint(arc.StartX, arc.StartY, sx, sy) ||
                !LayerPoint(arc.EndX, arc.EndY, ex, ey))
                continue;
            if (j == 0) {
                MoveTo_Ex2(sx, sy);
                EntryX = firstX = sx;
                EntryY = firstY = sy;
            }
            // An arc left out by the clip test has not moved the pen. Without this step the next
            // line would start at the arc's beginning and cut across the view.
            if (!DrawArcAIS(&arc))
                MoveTo_Ex2(ex, ey);
            if (j == entryIndex) {
                EntryX = Mirror ? sx : ex;
                EntryY = Mirror ? sy : ey;
            }
        }
    }
    // A contour of one record, such as a full circle, needs no closing line.
    if (count > 1 && closed && !cut)
        LineTo_Ex2(firstX, firstY);
    EndDraw(false);
}

bool CNCVector::DrawArcAIS(const ARC_INFO_STRUCT* a) {
    if (ClipRectValid) {
        // The pen width is added because a stroke spreads beyond the radius. The limits of 1e9
        // keep the casts below within int32_t, where a larger double would be undefined.
        const double r = a->Radius + PenWidth + 0.5;
        const tagRECT box = {static_cast<int32_t>(std::clamp(a->CenterX - r, -1e9, 1e9)),
                             static_cast<int32_t>(std::clamp(a->CenterY - r, -1e9, 1e9)),
                             static_cast<int32_t>(std::clamp(a->CenterX + r, -1e9, 1e9)),
                             static_cast<int32_t>(std::clamp(a->CenterY + r, -1e9, 1e9))};
        if (!Overlaps(box, ClipRect))
            return false;
    }
    // The same mapping as LayerPoint but left in floating point, so that Arc_Ex gets the ends and
    // centre unrounded.
    auto scr = [this](double x, double y, double& ox, double& oy) {
        ox = x * DIS.ZoomX + ScreenLayerX;
        oy = Mirror ? ScreenLayerYUp - y * DIS.ZoomY : y * DIS.ZoomY + ScreenLayerY;
    };
    double sx = 0, sy = 0, ex = 0, ey = 0, cx = 0, cy = 0;
    scr(a->StartX, a->StartY, sx, sy);
    scr(a->EndX, a->EndY, ex, ey);
    scr(a->CenterX, a->CenterY, cx, cy);
    if (a->FullCircle) {
        // Without full-width drawing, full circles override the caller's colour, and the pen keeps
        // this one afterwards.
        if (!(DIS.DisplayFlags & 0x2000))
            SetCurrentPenColor(0x00FF00);
        Arc_Ex(sx, sy, sx, sy, cx, cy, false, true);
        return true;
    }
    if (ArcDrawMode) {
        // Draws a tick 4 pixels long at each end of the arc. The pointer serves to pick the y that
        // belongs to the x in hand. The ticks move the pen, so it is put back at the start for the
        // line case below.
        for (const double* p : {&sx, &ex}) {
            const int32_t x = Nearest(p[0]), y = Nearest(p == &sx ? sy : ey);
            MoveTo_Ex2(x - 2, y);
            LineTo_Ex2(x + 2, y);
        }
        MoveTo_Ex2(Nearest(sx), Nearest(sy));
    }
    // Draws from the current pen position, so a caller with ArcDrawMode off must already have the
    // pen at the arc's start.
    if (a->AsLine) {
        LineTo_Ex2(Nearest(ex), Nearest(ey));
        return true;
    }
    // Mirroring Y reverses the sense of an arc. Direction 1 goes from start to end on a plain
    // layer, but on a mirrored one its ends are exchanged, and the last argument changes with
    // them.
    if ((a->Direction == 1 && !Mirror) || (a->Direction == 0 && Mirror))
        Arc_Ex(sx, sy, ex, ey, cx, cy, a->Large, true);
    else
        Arc_Ex(ex, ey, sx, sy, cx, cy, a->Large, false);
    return true;
}

void CNCVector::DrawArcs() {
    if (!ArrayArc)
        return;
    SetCurrentPenColor(0x808080);
    SetCurrentPenWidth(0);
    // Makes DrawArcAIS add the end ticks. It must go back to 0 after the loop, because contour
    // arcs are drawn through the same method.
    ArcDrawMode = 1;
    ARC_INFO_STRUCT a;
    for (int32_t i = 0; i < ArrayArc->count; ++i) {
        if (!ArrayArc->GetFromIndex(i, &a))
            continue;
        if (Rotated) {
            RotatePoint(a.StartX, a.StartY);
            RotatePoint(a.EndX, a.EndY);
            RotatePoint(a.CenterX, a.CenterY);
            a.StartAngle += RotAngle;
            a.EndAngle += RotAngle;
        }
        DrawArcAIS(&a);
    }
    ArcDrawMode = 0;
}

void CNCVector::DrawContours() {
    // Contours the calculation freed are traced again from the same picture.
    if (ContoursReleased)
        TraceContours();
    if (!ArrayPolyAll)
        return;
    SetCurrentPenColor(Kind != 0 ? 0x0000FF : 0x00FFFF);
    SetCurrentBrushColor(0xFF0000);
    ArrayPolyAll->Lock();
    // The list is already locked here, hence the false: DrawContour must not lock it again.
    for (int32_t i = 0; i < ArrayPolyAll->count; ++i)
        DrawContour(ArrayPolyAll, ArrayPolyAll->GetKey2(i), false);
    ArrayPolyAll->UnLock();
}

// Finds the contour by key, maps it to pixels and draws the forms that the flags ask for. The
// result is true only if the plain outline was drawn; a run of ProcessContour alone still returns
// false, as does a missing or clipped contour.
bool CNCVector::DrawContour(Tarray* list, uint64_t key, bool lock) {
    if (!list)
        return false;
    if (lock)
        list->Lock();
    POLYLINE_STRUCT c;
    const bool got = list->GetFromKey2(key, &c);
    if (lock)
        list->UnLock();
    if (!got || !c.Points || c.Count < 1)
        return false;
    if (ClipRectValid) {
        const tagRECT box = {c.MinX, c.MinY, c.MaxX, c.MaxY};
        if (!Overlaps(box, ClipRect))
            return false;
    }
    std::vector<DRAW_POINT> pts;
    // One place more than the contour has, for the repeated first point that closes it.
    pts.reserve(c.Count + 1);
    for (int32_t i = 0; i < c.Count; ++i) {
        DRAW_POINT p;
        if (!LayerPoint(c.Points[2 * i], c.Points[2 * i + 1], p.x, p.y))
            continue;
        // When zoomed out, neighbouring points often fall on one pixel. Dropping the repeats
        // shortens the polyline without changing its look.
        if (!pts.empty() && pts.back().x == p.x && pts.back().y == p.y)
            continue;
        pts.push_back(p);
    }
    // A contour whose points all coincide on screen draws nothing.
    if (pts.size() < 2)
        return false;
    if (c.Closed)
        pts.push_back(pts.front());
    const uint32_t flags = static_cast<uint32_t>(DIS.DisplayFlags);
    bool drawn = false;
    if (Kind != 0) {
        if (flags & 0x40) {
            SetCurrentPenWidth(GlobalThin() ? 0 : std::max(0, Nearest(PenWidth * DIS.PenScale)));
            if (flags & 0x1000)
                SetCurrentPenColor(meridal::ColorByKey("Contour 1"));
            else
                SetCurrentPenColor(meridal::ColorByKey(
                    c.Closed ? "Contour 2" : (c.Orientation ? "Contour 3" : "Contour 4")));
            Polyline_Ex(pts.data(), static_cast<int32_t>(pts.size()));
            // A thin line in a second colour runs along the middle of the wide outline, unless
            // 0x1000 asks for a single colour.
            if (!(flags & 0x1000)) {
                SetCurrentPenWidth(0);
                SetCurrentPenColor(meridal::ColorByKey("Contour 5"));
                Polyline_Ex(pts.data(), static_cast<int32_t>(pts.size()));
            }
            drawn = true;
        }
        if (flags & 0x100)
            ProcessContour(&c);
    } else {
        if (flags & 0x1) {
            SetCurrentPenWidth(0);
            SetCurrentPenColor(meridal::ColorByKey(c.Closed ? "Contour 2" : "Contour 3"));
            Polyline_Ex(pts.data(), static_cast<int32_t>(pts.size()));
            drawn = true;
        }
        if (flags & 0x4)
            ProcessContour(&c);
    }
    return drawn;
}

void CNCVector::Polyline_Ex(const DRAW_POINT* points, int32_t count) {
    if (!points || count < 2)
        return;
    // What follows goes straight to the canvas, so the lines begun with MoveTo_Ex2 and LineTo_Ex2
    // are finished first.
    EndDraw(false);
    QRect box = CurrentCanvas()->ClipBox();
    // Widens the box by the stroke width, so that a line whose middle is just outside but whose
    // edge shows is kept.
    const int32_t grow = CurrentPenWidth() + (Kind != 0 ? Nearest(DIS.ToolWidth * DIS.ZoomX) : 0);
    box.adjust(-grow, -grow, grow, grow);
    // A segment is left out only when both its ends lie beyond the same edge
    // of the visible box. Ending a piece at its last visible point instead
    // lost the segment that leaves the box (and one crossing it between two
    // points outside): a repaint clipped to part of the view then showed the
    // contour stopping short of that part's edge.
    auto beyond = [&box](const DRAW_POINT& p) {
        // One bit for each edge: 1 left, 2 right, 4 above, 8 below. Ends at 5 (above left) and 6
        // (above right) share bit 4, so the segment is hidden. Ends at 1 and 2 share none, and the
        // segment is drawn because it may cross the box.
        return (p.x < box.left() ? 1 : p.x > box.right() ? 2 : 0) |
               (p.y < box.top() ? 4 : p.y > box.bottom() ? 8 : 0);
    };
    std::vector<DRAW_POINT> piece;
    auto send = [&] {
        if (piece.size() > 1)
            CurrentCanvas()->Polyline(piece.data(), static_cast<int32_t>(piece.size()));
        piece.clear();
    };
    int previousSide = beyond(points[0]);
    for (int32_t i = 1; i < count; ++i) {
        const int side = beyond(points[i]);
        const bool hidden = (side & previousSide) != 0;
        previousSide = side;
        if (hidden) {
            send();
            continue;
        }
        // After a hidden stretch the new piece begins at the point before, which may itself be
        // outside, so that the segment entering the box is complete.
        if (piece.empty())
            piece.push_back(points[i - 1]);
        piece.push_back(points[i]);
        // Long pieces go in parts, each starting where the one before ended.
        if (piece.size() > 15000) {
            const DRAW_POINT last = piece.back();
            send();
            piece.push_back(last);
        }
    }
    // Sends the last piece, which no hidden segment has ended.
    send();
}

// Draws a reduced outline in which nearly straight runs of points become single lines. It needs at
// least 3 points, since each step looks at three of them.
void CNCVector::ProcessContour(const POLYLINE_STRUCT* c) {
    const int32_t n = c->Count;
    if (n < 3 || !c->Points)
        return;
    SetCurrentPenColor(c->Closed ? 0x0000FF : 0x000080);
    SetCurrentPenWidth(0);
    auto pt = [c](int32_t i, int64_t& x, int64_t& y) {
        x = c->Points[2 * i];
        y = c->Points[2 * i + 1];
    };
    auto addLine = [this, &pt](int32_t i, int32_t j) {
        int64_t ax = 0, ay = 0, bx = 0, by = 0;
        pt(i, ax, ay);
        pt(j, bx, by);
        int32_t sx = 0, sy = 0, ex = 0, ey = 0;
        if (LayerPoint(double(ax), double(ay), sx, sy) &&
            LayerPoint(double(bx), double(by), ex, ey)) {
            MoveTo_Ex2(sx, sy);
            LineTo_Ex2(ex, ey);
        }
    };
    // d is the start of the current line, e the last point it may reach, and k the point after e.
    int32_t d = 0, e = 1, k = 0;
    for (int32_t i = 0; i < n; ++i) {
        k = (i + 2) % n;
        int64_t ax = 0, ay = 0, bx = 0, by = 0, cx = 0, cy = 0;
        pt(d, ax, ay);
        pt(e, bx, by);
        pt(k, cx, cy);
        // Twice the signed area of the triangle d, e, k, times the index distance from d to e, so
        // longer runs are judged more strictly. For (0,0), (1,0), (2,1) one index apart it is 1,
        // and the line runs on; for (0,0), (4,0), (5,1) with e four indices on it is 4 * 4 = 16,
        // and the line ends at e. The 64-bit values keep the products from overflowing.
        const int64_t t = ((cx - bx) * ay + cy * (bx - ax) - by * (cx - ax)) * (e - d);
        if (t > 3 || t < -3) {
            addLine(d, e);
            d = e;
        }
        e = k;
    }
    // Draws the line still pending when the loop ends. On a square of side 10 the loop draws 0-1,
    // 1-2, 2-3 and 3-0, and this call goes over 0-1 again.
    addLine(d, k);
    EndDraw(false);
}
