// Display of board content: the layers placed on the screen, the screen
// rectangle the content covers, and its layers drawn in their fixed order.
#include <algorithm>
#include <cmath>

#include "geometry/CNCVector.h"
#include "project/CNCObject.h"
#include "geometry/InsulationSettings.h"
#include "project/JobTools.h"
#include "desk/BatchDraw.h"

namespace {

// Halves go up for either sign: 2.5 becomes 3 and -2.5 becomes -2. Shifting a value by a whole
// number therefore never changes which way it rounds.
double Nearest(double v) {
    return std::floor(v + 0.5);
}

// Drops the fraction toward zero. The clamp keeps the cast within int32_t, since casting an
// out-of-range double is undefined; infinities and NaN become 0.
int32_t ToInt(double v) {
    if (!std::isfinite(v))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -1073741824.0, 1073741824.0));
}

// Draw adds these to the display flags with +, so the flags must leave both bits clear or the sum
// would carry into other bits.
constexpr uint32_t kPhaseImage = 0x10000000;
constexpr uint32_t kPhasePaths = 0x20000000;

} // namespace

// The content's origin: its position, moved by the pass layer's offset.
static void ContentOrigin(const CNCObject& o, double& ox, double& oy) {
    // With PosX 100, a pass layer at 100 and its RasterCorrX_Rot at 103.4, ox is 103.4 and rounds
    // to 103. Without Vector2 the content's own position is used.
    ox = o.PosX;
    oy = o.PosY;
    if (o.Vector2) {
        ox += o.Vector2->RasterCorrX_Rot - o.Vector2->PosX;
        oy += o.Vector2->RasterCorrY_Rot - o.Vector2->PosY;
    }
    ox = Nearest(ox);
    oy = Nearest(oy);
}

// dx and dy are pixels that push each edge outward. DIS is used as it stands; unlike Draw, this
// does not call SetDIS first.
bool CNCObject::GetScreenRect(tagRECT* r, int32_t dx, int32_t dy) {
    if (!r)
        return false;
    double ox = 0, oy = 0;
    ContentOrigin(*this, ox, oy);
    const double x0 = std::trunc(DIS.ScreenLeft + DIS.ScrollX);
    const double y0 = DIS.ScreenTop;
    r->left = ToInt(x0 + Nearest(ox * DIS.ZoomX) - dx);
    r->right = ToInt(x0 + Nearest((GetWidth() + ox) * DIS.ZoomX) + dx);
    if (!Flipped) {
        r->top = ToInt(DIS.ScrollY + y0 + Nearest(oy * DIS.ZoomY) - dy);
        r->bottom = ToInt(y0 + DIS.ScrollY + Nearest((GetHeight() + oy) * DIS.ZoomY) + dy);
    } else {
        // Flipped content is measured from the far side of the desk, and vertical scroll changes
        // sign. With DeskHeightPx 1000, oy 100, height 200 and ZoomY 0.5, top is 350 and bottom
        // 450 before the screen and scroll offsets and dy.
        r->top = ToInt(y0 - DIS.ScrollY +
                       Nearest((DIS.DeskHeightPx - oy - GetHeight()) * DIS.ZoomY) - dy);
        r->bottom = ToInt(y0 - DIS.ScrollY + Nearest((DIS.DeskHeightPx - oy) * DIS.ZoomY) + dy);
    }
    return true;
}

// A bitmap counts only while its own layer's display flag is on: 0x8 for Vector1, 0x200 for
// Vector2.
bool CNCObject::NeedEraseBackground() const {
    if (Vector1 && Vector1->BitMapBits && (Vector1->DIS.DisplayFlags & 0x8))
        return false;
    if (Vector2 && Vector2->BitMapBits && (Vector2->DIS.DisplayFlags & 0x200))
        return false;
    return true;
}

void CNCObject::DrawRect_Rotate(const RUBOUT_RECT* r) {
    if (!Vector2 || !r)
        return;
    DRAW_POINT p[5];
    if (!Vector2->CalcScreen_iRectRotate(p, r))
        return;
    DrawSelectionPolygone(p, 5, RuboutRectColour());
}

uint32_t CNCObject::RuboutRectColour() const {
    return Layer == 1 ? 0xFF0000 : 0x00FF00;
}

bool CNCObject::Draw(const tagRECT* screen, bool) {
    // Must stay ahead of the reads of DIS below, which supply the flags and the whole clip
    // calculation.
    SetDIS(nullptr);
    const uint32_t flags = static_cast<uint32_t>(DIS.DisplayFlags);
    tagRECT clip{};
    const tagRECT* pc = nullptr;
    if (screen) {
        // The clip grows by the widest tool plus two pixels, so a path centred just outside the
        // screen rectangle still shows its edge.
        const double margin = ObjectType == 5
                                  ? DIS.CutToolWidth
                                  : std::max(DIS.ToolWidth, GetMaxInsulationToolDiameter());
        const double mx = std::trunc(margin * DIS.ZoomX + 2);
        const double my = std::trunc(margin * DIS.ZoomY + 2);
        const double sx = std::trunc(DIS.ScreenLeft + DIS.ScrollX);
        double ox = 0, oy = 0;
        ContentOrigin(*this, ox, oy);
        const double ax = Nearest(std::fabs(ox - PosX) * DIS.ZoomX);
        const double ay = Nearest(std::fabs(oy - PosY) * DIS.ZoomY);
        // Converts pixels back to content units. With ZoomX 0.5, Zoom 2, margin 10, ox 100 and sx
        // and ax 0, mx is 7, so a screen left of 200 gives (200 - 7) * 2 - 100 + 0.5, cut to 286.
        clip.left = ToInt((screen->left - (sx + ax + mx)) * DIS.Zoom - ox + 0.5);
        clip.right = ToInt((ax + mx + screen->right - sx) * DIS.Zoom - ox + 0.5);
        if (!Flipped) {
            const double sy = std::trunc(DIS.ScrollY + DIS.ScreenTop);
            clip.top = ToInt((screen->top - ay - sy - my) * DIS.Zoom - oy + 0.5);
            clip.bottom = ToInt((ay + my + screen->bottom - sy) * DIS.Zoom - oy + 0.5);
        } else {
            const double base = DIS.ScreenTop + 0.5 - DIS.ScrollY;
            // The vertical axis runs the other way here, so the top of the screen yields
            // clip.bottom, which keeps top below bottom in value.
            clip.bottom =
                ToInt(DIS.MirrorDeskHeight - oy - (screen->top - ay - my - base) * DIS.Zoom);
            clip.top =
                ToInt(DIS.MirrorDeskHeight - oy - (ay + my + screen->bottom - base) * DIS.Zoom);
        }
        pc = &clip;
    }
    // Images of all passes first, tool paths on top.
    if (Vector1) {
        const bool active = ObjectType == 2 && Layer == current_draw_mode;
        Vector1->Draw(flags + kPhaseImage, pc, active);
    }
    // Counts down so that pass 0 lands above the later passes. InsulateEnabled is indexed one
    // higher: Vector3[0] follows InsulateEnabled[1].
    for (int i = kPassCount - 1; i >= 0; --i)
        if (Vector3[i] && GTS.InsulateEnabled[i + 1])
            Vector3[i]->Draw(flags + kPhaseImage, pc, false);
    if (Vector2)
        Vector2->Draw(flags + kPhaseImage, pc, false);
    if (Vector2 && RuboutRectCount > 0 && (nRuboutInvalidated || !(flags & 0x40000)))
        for (int i = 0; i < std::min(RuboutRectCount, 256); ++i)
            DrawRect_Rotate(&RuboutRect[i]);
    // As the tool paths: as wide as each tool under them when tool widths
    // are shown, thin and darker over them when path lines are.
    if ((flags & 0x2000) && Vector2 && fShowPolyRubout)
        Vector2->DrawPolyRubout(1);
    if ((fCalcForcedInsulation || fCalcProblems) && Vector1) {
        if (fCalcForcedInsulation)
            Vector1->DrawForcedInsulation(pc);
        // The paths belong to Vector1 but are drawn through Vector2, so both are needed. No clip
        // is passed, unlike the forced insulation above.
        if (!meridal::ViewIsCNCLayout() && fCalcProblems && !(flags & 0x40000) && Vector2 &&
            !Vector1->ProcessedProblemPaths.empty()) {
            StartDraw(false);
            Vector2->PolyVectorPathsDraw(Vector1->ProcessedProblemPaths, clProblemOverlay, 4);
            EndDraw(false);
        }
    }
    // Vector2 goes first in this phase, so the enabled Vector3 paths cover its own; in the image
    // phase it went last. Vector1 has no path phase.
    if (Vector2)
        Vector2->Draw(flags + kPhasePaths, pc, false);
    for (int i = kPassCount - 1; i >= 0; --i)
        if (Vector3[i] && GTS.InsulateEnabled[i + 1])
            Vector3[i]->Draw(flags + kPhasePaths, pc, false);
    if ((flags & 0x8000) && Vector2 && fShowPolyRubout)
        Vector2->DrawPolyRubout(0);
    return true;
}
