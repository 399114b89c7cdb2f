// Placement geometry: the view state handed to the content, the position,
// the desk and screen rectangles, extents, rotation and saved positions.
// Main thread.

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/PNCClass.h"
#include "geometry/CNCVector.h"
#include "project/JobTools.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "project/CNCObj.h"

namespace {

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
double Round(double v) {
    return std::floor(v + 0.5);
}

// Turns the point in place. With a quarter turn about (0, 0), (1, 0) becomes (0, -1). Both results
// are formed before either is stored, because each needs the old x and y.
void RotateAbout(double a, double cx, double cy, double& x, double& y) {
    const double c = std::cos(a), s = std::sin(a);
    const double nx = (x - cx) * c + (y - cy) * s + cx;
    const double ny = (y - cy) * c - (x - cx) * s + cy;
    x = nx;
    y = ny;
}

// A content size as whole pixels. Sizes come from file data; one beyond what
// an int holds, or not a number, saturates instead of making the conversion
// undefined.
int SaturatedPixels(double v) {
    // NaN fails both comparisons below and would reach the cast, so it is caught first.
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// False when the hook is not installed, the data is null or the hook reports no bounds; callers
// read out only after true.
template <typename T> bool DataBounds(bool (*hook)(const T*, double*), const T* data, double out[4]) {
    return hook && data && hook(data, out);
}

} // namespace

// Takes the distance from the vector's own PosX to its RasterCorrX_Rot and applies it to this
// placement's PosX. With PosX 500, RasterCorrX_Rot 130 and vector PosX 100 the offset is 530.
double CNCObj::GetOffsetX() const {
    if (!Content || !Content->Vector2)
        return PosX;
    return PosX + Content->Vector2->RasterCorrX_Rot - Content->Vector2->PosX;
}

double CNCObj::GetOffsetY() const {
    if (!Content || !Content->Vector2)
        return PosY;
    return PosY + Content->Vector2->RasterCorrY_Rot - Content->Vector2->PosY;
}

int CNCObj::GetWidth() const {
    return Content ? SaturatedPixels(Content->GetWidth()) : 0;
}

int CNCObj::GetHeight() const {
    return Content ? SaturatedPixels(Content->GetHeight()) : 0;
}

// Caches what GetRect_Ex and Rotate work with. It reads the content's vector and size, so SetDIS
// and SetPos skip it while the content is being calculated.
void CNCObj::RefreshOffsets() {
    OffsetX = GetOffsetX();
    OffsetY = GetOffsetY();
    Width = GetWidth();
    Height = GetHeight();
}

bool CNCObj::ContentCalculating() const {
    return Content && Content->CalcRunning.load(std::memory_order_acquire);
}

// A null view keeps the stored one and only hands this placement's state to the content again,
// which matters because another placement may have used the shared content since.
void CNCObj::SetDIS(const DRAW_INFO_STRUCT* view) {
    if (view)
        DIS = *view;
    if (ContentCalculating())
        return;
    RefreshOffsets();
    if (!Content)
        return;
    Content->Layer = Layer;
    // SetPos also writes the position into DIS, where a view copied above may have replaced it, so
    // it has to run before DIS goes to the content.
    SetPos(PosX, PosY, false);
    Content->Rotate(Angle, RotCenterX, RotCenterY);
    Content->SetDIS(&DIS);
}

void CNCObj::SetPos(double x, double y, bool centre) {
    PosX = x;
    PosY = y;
    DIS.ObjectX = x;
    DIS.ObjectY = y;
    if (ContentCalculating())
        return;
    RefreshOffsets();
    if (!Content)
        return;
    // X is added and Y subtracted because image Y runs against desk Y. A frame of 0..200 by 0..100
    // moves position (10, 50) to (110, 0).
    if (centre && Content->Gerber1) {
        const CNCGerber* g = Content->Gerber1;
        PosX += (g->MinX + g->MaxX) / 2;
        PosY -= (g->MinY + g->MaxY) / 2;
    }
    Content->SetPos(PosX, PosY);
}

// Builds the rectangle relative to the image origin, turns its corners and then adds the cached
// offsets. It does not refresh those itself, so call SetDIS first, as GetScreenRect_Ex does. On
// false, out is untouched.
bool CNCObj::GetRect_Ex(DOUBLE_RECT* out, bool withOrigin) {
    if (!Content || !out)
        return false;
    const CNCObject& c = *Content;
    const auto& hooks = meridal::CNCObjHooks();
    const double R = DIS.DPI;
    const bool textDrawing =
        meridal::PNCClassHasText(c.PNCClass);
    // The border is in inches: 0.05 at 1000 DPI gives 50 pixels on each side.
    const double m = (c.SpecialObject || textDrawing) ? 0.0 : SafeBorder * R;
    double x0, y0, x1, y1;
    // Equal limits on both axes, as in a new placement, mean there are no vector bounds, so the
    // image size is used instead.
    if (VectorMinX == VectorMaxX && VectorMinY == VectorMaxY) {
        x0 = -m;
        y0 = -m;
        x1 = c.GetWidth() + m;
        y1 = c.GetHeight() + m;
    } else {
        const double D = c.DIS.DPI;
        double X0 = 0, Y0 = 0;
        bool fromPasses = false;
        double b[4] = {};
        // Finds the lower corner of the image data, which is subtracted from the vector bounds
        // below. The first kind present wins. Gerber limits are already pixels; drill and
        // placement limits are inches and need D.
        if (c.Gerber1 || c.Gerber2) {
            const CNCGerber* g = c.Gerber1 ? c.Gerber1 : c.Gerber2;
            X0 = g->MinX;
            Y0 = g->MinY;
        } else if (c.Drill) {
            X0 = c.Drill->Extents[0] * D;
            Y0 = c.Drill->Extents[2] * D;
        } else if (DataBounds(hooks.PNPBounds, c.PNP, b)) {
            X0 = b[0] * D;
            Y0 = b[2] * D;
        } else {
            for (const CNCGerber* g : c.Gerber3)
                if (g) {
                    X0 = g->MinX;
                    Y0 = g->MinY;
                    fromPasses = true;
                    break;
                }
        }
        if (withOrigin) {
            X0 = std::min(X0, -0.1);
            Y0 = std::min(Y0, -0.1);
        }
        double vb[4] = {};
        // A drawing's own bounds go before the vector bounds, unless the corner came from a
        // Gerber3 layer.
        if (!fromPasses && meridal::PNCClassBounds(c.PNCClass, vb)) {
            double minX = vb[0] * D, maxX = vb[1] * D, minY = vb[2] * D, maxY = vb[3] * D;
            // Stretches the bounds to take in the origin: 100..300 becomes -0.1..300.
            if (withOrigin) {
                minX = std::min(minX, -0.1);
                minY = std::min(minY, -0.1);
                maxX = std::max(maxX, -0.1);
                maxY = std::max(maxY, -0.1);
            }
            const double ox = c.Vector1 ? c.Vector1->OffsetX : 0;
            const double oy = c.Vector1 ? c.Vector1->OffsetY : 0;
            x0 = minX + ox - m;
            x1 = maxX + ox + m;
            y0 = minY + oy - m;
            y1 = maxY + oy + m;
        } else {
            // This is the global view, not the member DIS. The width is in thousandths of an inch,
            // so 8 at 500 DPI gives 4 pixels.
            const double t = ::DIS.ToolWidth * ::DIS.DPI / 1000.0;
            // With limits 1 and 3 inches, D 1000, X0 900, m 50 and t 8, x0 is 50 and x1 is 2158.
            x0 = VectorMinX * D - X0 - m;
            x1 = VectorMaxX * D - X0 + m + t;
            y0 = VectorMinY * D - Y0 - m;
            y1 = VectorMaxY * D - Y0 + m + t;
        }
    }
    // A turned rectangle is no longer upright, so the result is the box around its four corners.
    // 100 by 40 turned a quarter about (0, 0) spans 0..40 by -100..0. The offsets come last
    // because the rotation centre is relative to the image origin.
    double xs[4] = {x0, x1, x0, x1};
    double ys[4] = {y0, y0, y1, y1};
    if (Angle != 0)
        for (int i = 0; i < 4; ++i)
            RotateAbout(Angle, RotCenterX, RotCenterY, xs[i], ys[i]);
    out->left = *std::min_element(xs, xs + 4) + OffsetX;
    out->right = *std::max_element(xs, xs + 4) + OffsetX;
    out->top = *std::min_element(ys, ys + 4) + OffsetY;
    out->bottom = *std::max_element(ys, ys + 4) + OffsetY;
    return true;
}

bool CNCObj::GetScreenRect_Ex(tagRECT& out, int dx, int dy, bool withOrigin) {
    if (!Content)
        return false;
    SetDIS(nullptr);
    DOUBLE_RECT r{};
    if (!GetRect_Ex(&r, withOrigin))
        return false;
    const double zx = DIS.ZoomX, zy = DIS.ZoomY;
    const double sx = DIS.ScreenLeft, sy = DIS.ScreenTop;
    const double px = DIS.ScrollX, py = DIS.ScrollY;
    const double H = DIS.MirrorDeskHeight;
    // The zoomed edge is rounded before the window position and scroll are added; dx then widens
    // the result outwards. Left 10.4 at zoom 2 gives 21, and with screen 100, scroll 5 and dx 3 it
    // ends at 123.
    out.left = static_cast<int32_t>(Round(Round(r.left * zx) + sx + px - dx));
    out.right = static_cast<int32_t>(Round(Round(r.right * zx) + sx + px + dx));
    // Mirroring about the desk height swaps the edges and reverses the scroll sign. With H 1000
    // and zoom 1, top 100 and bottom 300 become bottom 900 and top 700.
    if (Content->Flipped) {
        out.bottom = static_cast<int32_t>(Round(Round((H - r.top) * zy) + sy - py + dy));
        out.top = static_cast<int32_t>(Round(Round((H - r.bottom) * zy) + sy - py - dy));
    } else {
        out.top = static_cast<int32_t>(Round(Round(r.top * zy) + sy + py - dy));
        out.bottom = static_cast<int32_t>(Round(Round(r.bottom * zy) + sy + py + dy));
    }
    return true;
}

// Refuses while any placement's calculation of the shared content runs, not just its own job. A
// hidden placement is still passed on, with the second argument true.
bool CNCObj::Draw(tagRECT* clip) {
    if (fCloning || !Content || Job.Running.load() || Content->CalcRunning.load())
        return false;
    SetDIS(nullptr);
    return Content->Draw(clip, !Visible);
}

bool CNCObj::NeedEraseBackground() const {
    return Content && Content->NeedEraseBackground();
}

const QImage* CNCObj::GetgSmallBitMap() const {
    return Content && !Content->PreviewBitmap.isNull() ? &Content->PreviewBitmap : nullptr;
}

// Without content, out is marked invalid; on the other failures it is left as it was.
bool CNCObj::GetDMMS(const DOUBLE_MINMAX_STRUCT* in, DOUBLE_MINMAX_STRUCT* out) {
    if (!in || !out || !in->Valid)
        return false;
    if (!Content) {
        out->Valid = 0;
        return false;
    }
    CNCVector* v = Content->Vector2 ? Content->Vector2 : Content->Vector1;
    if (!v)
        return false;
    const double cx[4] = {in->MinX, in->MaxX, in->MaxX, in->MinX};
    const double cy[4] = {in->MinY, in->MaxY, in->MinY, in->MaxY};
    DOUBLE_MINMAX_STRUCT r{};
    // All four corners are converted, since a rotation in the conversion can make any of them the
    // extreme.
    for (int i = 0; i < 4; ++i) {
        double x = cx[i], y = cy[i];
        v->GetMachineCoordXY(x, y);
        if (i == 0) {
            r.MinX = r.MaxX = x;
            r.MinY = r.MaxY = y;
        } else {
            r.MinX = std::min(r.MinX, x);
            r.MaxX = std::max(r.MaxX, x);
            r.MinY = std::min(r.MinY, y);
            r.MaxY = std::max(r.MaxY, y);
        }
    }
    r.Valid = 1;
    *out = r;
    return true;
}

bool CNCObj::GetDimensions(DOUBLE_MINMAX_STRUCT* acc) {
    if (!acc || !Content || (!Content->Vector1 && !Content->Vector2))
        return false;
    SetDIS(nullptr);
    // Cleared before GetDMMS converts the corners; it stays 0 on the shared content afterwards.
    for (CNCVector* v : {Content->Vector1, Content->Vector2})
        if (v)
            v->GCodeMirror = 0;
    const CNCObject& c = *Content;
    const auto& hooks = meridal::CNCObjHooks();
    const double R = DIS.DPI;
    DOUBLE_MINMAX_STRUCT local{};
    double b[4] = {};
    if (c.Gerber1 || c.Gerber2) {
        const CNCGerber* g = c.Gerber1 ? c.Gerber1 : c.Gerber2;
        local = {g->MinX, g->MaxX, g->MinY, g->MaxY, 1};
    } else if (c.Drill) {
        // Negating Y swaps the limits, so Extents[3] supplies the minimum: 1..2 inches at 1000 DPI
        // becomes -2000..-1000.
        local = {c.Drill->Extents[0] * R, c.Drill->Extents[1] * R, -c.Drill->Extents[3] * R,
                 -c.Drill->Extents[2] * R, 1};
    } else if (meridal::PNCClassBounds(c.PNCClass, b)) {
        local = {b[0] * R, b[1] * R, b[2] * R, b[3] * R, 1};
    } else if (c.ImageWidth > 0 && c.ImageHeight > 0) {
        local = {0, static_cast<double>(c.ImageWidth), 0, static_cast<double>(c.ImageHeight), 1};
    } else if (!c.PNP && DataBounds(hooks.GCodeBounds, c.GCode, b)) {
        local = {b[0] * R, b[1] * R, b[2] * R, b[3] * R, 1};
    }
    // A placement without bounds leaves acc alone and reports whether earlier ones filled it.
    if (!local.Valid)
        return acc->Valid != 0;
    DOUBLE_MINMAX_STRUCT machine{};
    if (GetDMMS(&local, &machine)) {
        local = {machine.MinX * R, machine.MaxX * R, machine.MinY * R, machine.MaxY * R, 1};
    }
    if (local.MinX > local.MaxX)
        std::swap(local.MinX, local.MaxX);
    if (local.MinY > local.MaxY)
        std::swap(local.MinY, local.MaxY);
    // The first extents replace acc whole; merged with its zeroed start, 500..900 would become
    // 0..900.
    if (!acc->Valid) {
        *acc = local;
    } else {
        acc->MinX = std::min(acc->MinX, local.MinX);
        acc->MaxX = std::max(acc->MaxX, local.MaxX);
        acc->MinY = std::min(acc->MinY, local.MinY);
        acc->MaxY = std::max(acc->MaxY, local.MaxY);
    }
    acc->Valid = 1;
    return true;
}

// Moves the position about the given centre and lets the content turn about its own origin, hence
// the zero centre. Position (300, 100) turned a quarter about (200, 100) lands on (200, 0).
// Without content it returns false, but position and angle have changed.
bool CNCObj::Rotate(double a, double cx, double cy) {
    LastCenterX = cx;
    LastCenterY = cy;
    RotateAbout(a, cx, cy, PosX, PosY);
    RotCenterX = RotCenterY = 0;
    OffsetX = PosX;
    OffsetY = PosY;
    Angle += a;
    ++ProjectChanged;
    return Content && Content->Rotate(Angle, 0, 0);
}

// PushAngle will still use the centre of the last Rotate, and the offsets wait for the next
// SetDIS.
bool CNCObj::Rotate2(double a, double cx, double cy) {
    RotateAbout(a, cx, cy, PosX, PosY);
    RotCenterX = RotCenterY = 0;
    Angle += a;
    ++ProjectChanged;
    return Content && Content->Rotate(Angle, 0, 0);
}

// Turns the placement upright until PopAngle. Only one level is kept: a second push would store
// angle 0 and lose the first.
void CNCObj::PushAngle() {
    PushedAngle = Angle;
    PushedCenterX = LastCenterX;
    PushedCenterY = LastCenterY;
    SetDIS(nullptr);
    Rotate(-PushedAngle, PushedCenterX, PushedCenterY);
    Angle = 0;
    SetDIS(nullptr);
}

void CNCObj::PopAngle() {
    // At the working resolution of 1000 DPI a desk pixel is one mil, so the
    // old size in mil and the new one in pixels compare directly.
    const double dOld = DIS.ToolWidth2;
    const double dNew = GTS.InsulateToolPx[0];
    // Stored before SetDIS so that the content receives the new width with the view.
    DIS.ToolWidth2 = dNew;
    SetDIS(nullptr);
    // The centre moves by the change in tool size: from 10 to 8 it shifts by 2 on both axes.
    Rotate(PushedAngle, PushedCenterX + dOld - dNew, PushedCenterY + dOld - dNew);
}

bool CNCObj::StorePosition(CNCOBJECT_POSITION* record) const {
    if (!record)
        return false;
    record->Valid = 1;
    record->PosX = PosX;
    record->PosY = PosY;
    record->Angle = Angle;
    record->RotCenterX = RotCenterX;
    record->RotCenterY = RotCenterY;
    record->ObjectID = ObjectID;
    record->ContentID = Content ? Content->ContentID : 0;
    record->Visible = Visible;
    return true;
}

// The record's ObjectID and ContentID are not compared, so the caller must pick the matching
// placement.
bool CNCObj::RestorePosition(const CNCOBJECT_POSITION* record, bool redraw) {
    if (!record || !record->Valid)
        return false;
    // Invalidates the old area here and the new one after the change; SetDIS goes before each so
    // the content stands at the matching place.
    if (redraw) {
        SetDIS(nullptr);
        Invalidate();
    }
    PosX = record->PosX;
    PosY = record->PosY;
    Angle = record->Angle;
    RotCenterX = record->RotCenterX;
    RotCenterY = record->RotCenterY;
    Visible = record->Visible;
    if (redraw) {
        SetDIS(nullptr);
        Invalidate();
    }
    return true;
}
