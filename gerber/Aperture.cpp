/*
 * Holds the shapes a Gerber layer flashes or strokes with, their parameters and texts, and works
 * out how large they come out in pixels. An aperture takes its mirroring from its owner when it is
 * built, then gets its parameters, and HasShape decides from their number whether most shapes can
 * be measured. In each shape, initalize has two uses: with true it returns an extent for the given
 * Scale and Growth, with false it draws through DrawOnGrid and returns 0. Growth enlarges a normal
 * shape and shrinks a twin, and for macro primitives the exposure parameter can reverse that.
 * Outlines and macro lines can also be written as geometry into a VECTOR_INFO record.
 */
#include "gerber/Aperture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/FarMalloc.h"
#include "gerber/Gerber.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
} // namespace

// Releases a chain of node blocks (ApertureRaster.cpp).
void FreeNodeBlocks(void* chain);

// Returns null instead of throwing. Because it is noexcept, a new expression then yields null
// without running the constructor, so callers have to test the result. The limit keeps the size
// within the 32 bits that __farmalloc takes.
void* Aperture::operator new(std::size_t size) noexcept {
    if (size > 0xFFFF0000u)
        return nullptr;
    return __farmalloc(static_cast<uint32_t>(size));
}

void Aperture::operator delete(void* p) noexcept {
    __farfree_Ex2(p);
}

// Bit 0 of MirrorBits mirrors x and bit 1 mirrors y: a value of 2 sets MirrorY alone. The bits are
// copied here, so a later change in the owner does not reach this aperture.
Aperture::Aperture(Gerber* owner) : Owner(owner) {
    if (owner) {
        MirrorX = owner->MirrorBits & 1;
        MirrorY = (owner->MirrorBits >> 1) & 1;
        Owned = owner->AddGarbageArray(this);
    }
}

Aperture::~Aperture() {
    delete Pad;
    FreeNodeBlocks(nodeBlocks_);
    __farfree_Ex1(&Definition);
    __farfree_Ex1(&Params);
    __farfree_Ex1(&MacroVariables);
    __farfree_Ex1(&MacroExpressions);
}

namespace {
// A text of length bytes in a new accounted block, NUL-terminated.
char* CopyText(const char* text, size_t length) {
    auto* copy = static_cast<char*>(__farmalloc(static_cast<uint32_t>(length + 1)));
    if (!copy)
        return nullptr;
    // A null text is allowed with length 0, which skips the copy and leaves an empty string.
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}
} // namespace

// A null text is stored as an empty string, so false means that the allocation failed. The old
// text is freed first, so the argument must not point into it.
bool Aperture::SetDefinition(const char* text) {
    __farfree_Ex1(&Definition);
    // Kept for display: a long block is cut, so that the many primitives of
    // one macro do not each hold a copy of all of it.
    const size_t length = text ? strnlen(text, meridal::kDefinitionMax) : 0;
    Definition = CopyText(text, length);
    if (Owner)
        Owner->CountApertureBytes(length + 1);
    return Definition != nullptr;
}

// Replaces the parameters with a copy of the given ones. Surplus values are dropped, and null
// values give count zeros. ParamCount stays 0 until the block is filled, so after a failed
// allocation the aperture has no parameters. The values must not point into the old block, which
// is freed first.
bool Aperture::SetParams(const double* values, int32_t count) {
    __farfree_Ex1(&Params);
    ParamCount = 0;
    count = std::clamp(count, 0, meridal::kApertureMaxParams);
    if (count == 0)
        return true;
    Params = static_cast<double*>(__farmalloc(static_cast<uint32_t>(sizeof(double) * count)));
    if (!Params)
        return false;
    if (values)
        std::memcpy(Params, values, sizeof(double) * static_cast<size_t>(count));
    else
        std::memset(Params, 0, sizeof(double) * static_cast<size_t>(count));
    ParamCount = count;
    if (Owner)
        Owner->CountApertureBytes(sizeof(double) * static_cast<size_t>(count));
    return true;
}

// The lengths are passed in, so the texts need no terminator. Each is cut one short of its size
// limit to leave room for the NUL that CopyText adds. If one copy fails the result is false, but
// the other text stays stored.
bool Aperture::SetMacroText(const char* variables, size_t variablesLength, const char* expressions,
                            size_t expressionsLength) {
    variablesLength =
        std::min(variablesLength, static_cast<size_t>(meridal::kMacroVariablesSize - 1));
    expressionsLength =
        std::min(expressionsLength, static_cast<size_t>(meridal::kMacroExpressionsSize - 1));
    __farfree_Ex1(&MacroVariables);
    __farfree_Ex1(&MacroExpressions);
    MacroVariables = CopyText(variables, variablesLength);
    MacroExpressions = CopyText(expressions, expressionsLength);
    if (Owner)
        Owner->CountApertureBytes(variablesLength + expressionsLength + 2);
    return MacroVariables && MacroExpressions;
}

bool Aperture::HasShape() const {
    // The parameters each shape cannot do without; the thermal and the moire
    // take a missing one as 0.
    switch (Type) {
    case GERBER_AP_CIRCLE:
        return ParamCount >= 1;
    case GERBER_AP_OBROUND:
    case GERBER_AP_RECTANGLE:
    case GERBER_AP_MACRO_POLYGON:
        return ParamCount >= 2;
    case GERBER_AP_POLYGON:
        // A vertex count outside 3..100 is warned of as clamped, and the
        // record carries the clamped count: the pad is drawn with it too.
        return ParamCount >= 1;
    case GERBER_AP_MACRO_CIRCLE:
        return ParamCount >= 4;
    // Six values are the exposure, the vertex count and two coordinate pairs.
    case GERBER_AP_OUTLINE:
    case GERBER_AP_MACRO_LINE:
        return ParamCount >= 6;
    case GERBER_AP_THERMAL:
    case GERBER_AP_MOIRE:
        return true;
    default:
        return false;
    }
}

// Returns 1 when the exposure value means off. The value is cut to a whole number, so 0.9 counts
// as 0 and is off, as is NaN. A 2 toggles: the result is the opposite of the owner's LastClear, or
// off without an owner. Other values mean on.
uint8_t Aperture::ExposureOffFor(double exposure) const {
    const double e = std::isnan(exposure) ? 0.0 : std::trunc(std::clamp(exposure, -10.0, 10.0));
    if (e == 2)
        return Owner ? !Owner->LastClear : 1;
    return e == 0 ? 1 : 0;
}

bool Aperture::OwnerGrowthOnlySize() const {
    return Owner && Owner->GrowthOnlySize;
}

// Rotates by a, in radians, and turns y over for the image, whose rows run downwards. Mirroring on
// just one axis undoes that turn. For (1, 0) and 90 degrees, Y is -1, or 1 with one mirror bit
// set.
void Aperture::Transform(double x, double y, double a, double& X, double& Y) const {
    const double c = std::cos(a);
    const double s = std::sin(a);
    X = x * c - y * s;
    Y = -(x * s + y * c);
    if (MirrorX != MirrorY)
        Y = -Y;
}

// ---- circle, obround, macro circle ----

apOrbround::apOrbround(Gerber* owner) : Aperture(owner) {
    Type = GERBER_AP_OBROUND;
    Description = "standard Orbround";
}

apCircle::apCircle(Gerber* owner) : apOrbround(owner) {
    // The base constructor has already run, so these values replace the ones of the obround.
    // Variant selects the branch in the shared initalize.
    Variant = 1;
    Type = GERBER_AP_CIRCLE;
    Description = "standard Circle";
}

apSpecialCircle::apSpecialCircle(Gerber* owner) : apOrbround(owner) {
    Variant = 2;
    Type = GERBER_AP_MACRO_CIRCLE;
    Description = "special Circle";
}

// Returns half of the padded size, with an off-centre shape's shift included. A diameter of 20
// with Growth 3 measures 23; with a shift of 5 the result is (23 + 2 + 10) / 2 = 17.5.
double apOrbround::initalize(bool measureOnly) {
    if (!measureOnly) {
        DrawOnGrid();
        return 0;
    }
    if (!HasShape())
        return 0;
    const int variant = std::clamp(Variant, 0, 2);
    const double s = Scale;
    const double g = Growth;
    double x = 0, y = 0, cx = 0, cy = 0;
    bool clearing = IsTwin() ? ExposureOff == 0 : ExposureOff == 1;
    if (variant == 0) {
        x = Param(0) * s;
        y = Param(1) * s;
    } else if (variant == 1) {
        x = y = Param(0) * s;
    } else {
        const uint8_t off = ExposureOffFor(Param(0));
        // A macro circle takes its exposure from its first parameter, which replaces the value
        // worked out from ExposureOff. For a twin the meaning is reversed.
        clearing = IsTwin() ? off == 0 : off == 1;
        x = y = Param(1) * s;
        cx = Param(2) * s;
        cy = -Param(3) * s;
    }
    // Growth is added again further down, so taking it off twice leaves a net shrink: 20 with
    // Growth 3 becomes 14 here and 17 in the end.
    if (clearing) {
        x -= 2 * g;
        y -= 2 * g;
    }
    // With GrowthOnlySize the nominal size is dropped and the shape is one pixel plus Growth.
    if (OwnerGrowthOnlySize())
        x = y = 1;
    // A shape shrunk below zero disappears, while one between 0 and 1 is still measured as one
    // pixel.
    if (x + g < 0 || y + g < 0)
        return 0;
    const double xs = std::max(1.0, x + g);
    const double ys = std::max(1.0, y + g);
    const double m = std::max(xs + 2, ys + 2) + 2 * std::max(std::fabs(cx), std::fabs(cy));
    return m / 2;
}

// Gives the pen diameter for a plain circle, or -1 when a round pen cannot stand in for the
// aperture. The size has to follow the same steps as the circle branch of initalize, or strokes
// and flashes would differ in width.
double apOrbround::RoundPenDiameter(bool forFlash) const {
    if (Variant != 1 || !HasShape() || Status != 0)
        return -1;
    // A hole is cut from the flashed grid; a stroke has none.
    if (forFlash && ParamCount > 1)
        return -1;
    double x = Param(0) * Scale;
    const double g = Growth;
    if (Clearing())
        x -= 2 * g;
    if (OwnerGrowthOnlySize())
        x = 1;
    if (!(x + g >= 0))
        return -1;
    return std::max(1.0, x + g);
}

// ---- rectangle ----

apRectangle::apRectangle(Gerber* owner) : Aperture(owner) {
    Type = GERBER_AP_RECTANGLE;
    Description = "standard Rectangle";
}

// Returns half of the longer side, at least 0.5. The rounding differs for twins: a side of 10 with
// Growth 2 gives ceil(11.5) = 12 normally and ceil(8.5) = 9 for a twin.
double apRectangle::initalize(bool measureOnly) {
    if (!measureOnly) {
        DrawOnGrid();
        return 0;
    }
    if (!HasShape())
        return 0;
    const double s = Scale;
    const double g = Growth;
    double w, h;
    if (IsTwin()) {
        w = std::ceil(Param(0) * s + 0.5 - g);
        h = std::ceil(Param(1) * s + 0.5 - g);
    } else {
        w = std::ceil(Param(0) * s - 0.5 + g);
        h = std::ceil(Param(1) * s - 0.5 + g);
    }
    return std::max({w, h, 1.0}) / 2;
}

// Gives the sides without the rounding of initalize: 10 with Growth 2 is 12, or 8 for a twin. The
// negated comparisons also turn NaN into 1.
bool apRectangle::DrawnSize(double& w, double& h) const {
    if (!HasShape())
        return false;
    const double s = Scale;
    const double g = IsTwin() ? -Growth : Growth;
    w = Param(0) * s + g;
    h = Param(1) * s + g;
    if (!(w >= 1))
        w = 1;
    if (!(h >= 1))
        h = 1;
    return true;
}

// ---- thermal ----

apThermalCross::apThermalCross(Gerber* owner) : Aperture(owner) {
    Type = GERBER_AP_THERMAL;
    Description = "special Thermal Cross Hair";
}

double apThermalCross::initalize(bool measureOnly) {
    if (!measureOnly) {
        DrawOnGrid();
        return 0;
    }
    const double s = Scale;
    const double g = Growth;
    const double cx = std::ceil(Param(0) * s - 0.5);
    const double cy = std::ceil(-0.5 - Param(1) * s);
    // Growth applies to the diameter, so the radius gets half of it. A diameter of 40 with Growth
    // 4 gives ceil(21.5) = 22, or ceil(18.5) = 19 for a twin.
    const double ro = IsTwin() ? std::ceil(Param(2) * s / 2 + 0.5 - g / 2)
                               : std::ceil(Param(2) * s / 2 - 0.5 + g / 2);
    return 2 * ro + 2 * std::max(std::fabs(cx), std::fabs(cy));
}

// ---- regular and macro polygon ----

apRegularPolygon::apRegularPolygon(Gerber* owner) : Aperture(owner) {
    Type = GERBER_AP_POLYGON;
    Description = "standard Polygon";
}

apSpecialPolygon::apSpecialPolygon(Gerber* owner) : apRegularPolygon(owner) {
    Variant = 1;
    Type = GERBER_AP_MACRO_POLYGON;
    Description = "special Polygon";
}

// The standard polygon returns half its diameter: 30 with Growth 2 gives 16, and a twin
// floor(27.5) / 2 = 13.5. The macro variant reads its exposure, centre and diameter from
// parameters 0, 2, 3 and 4, and returns the whole diameter plus twice the larger shift.
double apRegularPolygon::initalize(bool measureOnly) {
    if (!measureOnly) {
        DrawOnGrid();
        return 0;
    }
    if (!HasShape())
        return 0;
    const double s = Scale;
    const double g = Growth;
    if (Variant == 0) {
        const double d =
            IsTwin() ? std::floor(Param(0) * s - 0.5 - g) : std::floor(Param(0) * s + 0.5 + g);
        return d / 2;
    }
    const uint8_t off = ExposureOffFor(Param(0));
    const bool clearing = IsTwin() ? off == 0 : off == 1;
    const double gs = clearing ? -g : g;
    const double cx = Param(2) * s;
    const double cy = -Param(3) * s;
    const double d = std::floor(Param(4) * s + 0.5 + gs);
    return d + 2 * std::max(std::fabs(cx), std::fabs(cy));
}

// ---- moire ----

apMoire::apMoire(Gerber* owner) : Aperture(owner) {
    Type = GERBER_AP_MOIRE;
    Description = "special Moire";
}

double apMoire::initalize(bool measureOnly) {
    if (!measureOnly) {
        DrawOnGrid();
        return 0;
    }
    const double s = Scale;
    const double g = Growth;
    const double cx = std::ceil(Param(0) * s - 0.5);
    const double cy = std::ceil(-0.5 - Param(1) * s);
    double ro, cl;
    if (IsTwin()) {
        ro = std::ceil(Param(2) * s / 2 + 0.5 - g / 2);
        cl = std::ceil(Param(7) * s + 0.5 - g);
    } else {
        ro = std::ceil(Param(2) * s / 2 - 0.5 + g / 2);
        cl = std::ceil(Param(7) * s - 0.5 + g);
    }
    if (ro < 2)
        ro = 2;
    // The crosshair can reach beyond the rings, so the larger of the two counts. A ring radius of
    // 20 and a crosshair length of 50 give max(26, 20) = 26, and so 52 for a centred moire.
    return 2 * std::max(cl / 2 + 1, ro) + 2 * std::max(std::fabs(cx), std::fabs(cy));
}

// ---- outline ----

apOutline::apOutline(Gerber* owner) : Aperture(owner) {
    Type = GERBER_AP_OUTLINE;
    Description = "special Outline";
}

int32_t apOutline::VertexCount() const {
    // The count comes from the file: never trust it beyond the coordinates
    // that are really there.
    double n = Param(1);
    if (!(n >= 0))
        n = 0;
    n = std::min(n, static_cast<double>(meridal::kApertureMaxParams));
    // The outline repeats its first point at the end, hence the extra one. A count of 4 with 13
    // parameters gives 5 wanted and (13 - 2) / 2 = 5 present; with 9 parameters just 3 are used.
    const int32_t wanted = static_cast<int32_t>(n) + 1;
    const int32_t present = ParamCount >= 2 ? (ParamCount - 2) / 2 : 0;
    return std::min({wanted, present, meridal::kApertureMaxParams});
}

double apOutline::initalize(bool measureOnly) {
    if (!measureOnly) {
        DrawOnGrid();
        return 0;
    }
    if (!HasShape())
        return 0;
    const int32_t v = VertexCount();
    const double s = Scale;
    // The rotation follows the last coordinate pair, so its index depends on the vertex count:
    // parameter 12 for 5 vertices.
    const double a = Param(2 * v + 2) * kPi / 180;
    double m = 0;
    for (int32_t i = 0; i < v; ++i) {
        double x, y;
        Transform(Param(2 + 2 * i) * s, Param(3 + 2 * i) * s, a, x, y);
        m = std::max({m, std::fabs(x), std::fabs(y)});
    }
    return m;
}

// Writes the scaled, rotated outline into the record, which takes over the new block. The old
// points are freed after the new ones are complete, so a false result leaves the record untouched.
bool apOutline::Calc_Outline(VECTOR_INFO* record) const {
    if (!record || !HasShape())
        return false;
    const int32_t v = VertexCount();
    if (v < 1)
        return false;
    auto* points = static_cast<double*>(
        __farmalloc(static_cast<uint32_t>(sizeof(double) * 2 * (static_cast<size_t>(v) + 1))));
    if (!points)
        return false;
    const double s = Scale;
    const double a = Param(2 * v + 2) * kPi / 180;
    double mx = 0, my = 0;
    for (int32_t i = 0; i < v; ++i) {
        Transform(Param(2 + 2 * i) * s, Param(3 + 2 * i) * s, a, points[2 * i], points[2 * i + 1]);
        mx = std::max(mx, std::fabs(points[2 * i]));
        my = std::max(my, std::fabs(points[2 * i + 1]));
    }
    // An extra point closes the outline and is not included in OutlineCount. The block was sized
    // for it.
    points[2 * v] = points[0];
    points[2 * v + 1] = points[1];
    __farfree_Ex1(&record->OutlinePoints);
    record->OutlinePoints = points;
    record->OutlineCount = v;
    // The sizes are symmetric about the origin, not the width of the outline itself: x from 2 to
    // 10 gives 20.
    record->SizeX = 2 * mx;
    record->SizeY = 2 * my;
    return true;
}

// ---- line primitives ----

ap_base_Line::ap_base_Line(Gerber* owner) : Aperture(owner) {
    Type = GERBER_AP_MACRO_LINE;
}

apLineCenter::apLineCenter(Gerber* owner) : ap_base_Line(owner) {
    Variant = 0;
    Description = "special Line Center";
}

apLineVector::apLineVector(Gerber* owner) : ap_base_Line(owner) {
    Variant = 1;
    Description = "special Line Vector";
}

apLineLowwerLeft::apLineLowwerLeft(Gerber* owner) : ap_base_Line(owner) {
    Variant = 2;
    Description = "special Line Lowwer Left";
}

// Works out the four corners of a macro line in image coordinates. The variants differ in how they
// give centre, size and angle, and share the rest. Half of grow goes to each side. The result is
// false when nothing is left of the length or width.
bool ap_base_Line::Corners(double grow, double cornerX[4], double cornerY[4]) const {
    const double s = Scale;
    double sx, sy, a, centreX, centreY;
    if (Variant == 1) {
        sy = Param(1) * s;
        const double r = Param(6) * kPi / 180;
        double e1x, e1y, e2x, e2y;
        Transform(Param(2) * s, Param(3) * s, r, e1x, e1y);
        Transform(Param(4) * s, Param(5) * s, r, e2x, e2y);
        sx = std::hypot(Param(2) - Param(4), Param(3) - Param(5)) * s;
        centreX = (e1x + e2x) / 2;
        centreY = (e1y + e2y) / 2;
        const double phi = std::atan2(e1y - e2y, e1x - e2x);
        // The end points have already been through Transform, so phi is an image angle. Transform
        // turns y over again below unless one mirror bit is set, and the sign makes up for that.
        a = MirrorX == MirrorY ? -phi : phi;
    } else {
        sx = Param(1) * s;
        sy = Param(2) * s;
        a = Param(5) * kPi / 180;
        // Variant 2 gives the lower left corner. Half the size is added before the rotation,
        // because the rotation is about the origin and not about the line's own centre.
        const double px = Variant == 2 ? Param(3) * s + sx / 2 : Param(3) * s;
        const double py = Variant == 2 ? Param(4) * s + sy / 2 : Param(4) * s;
        Transform(px, py, a, centreX, centreY);
    }
    sx += grow;
    sy += grow;
    if (!(sx > 0) || !(sy > 0))
        return false;
    // Comes after the test above, so a line shrunk to 0.5 is kept one pixel wide, while one shrunk
    // to 0 or less is dropped.
    const double hx = std::max(1.0, sx) / 2;
    const double hy = std::max(1.0, sy) / 2;
    const double ux[4] = {-hx, hx, hx, -hx};
    const double uy[4] = {-hy, -hy, hy, hy};
    for (int i = 0; i < 4; ++i) {
        Transform(ux[i], uy[i], a, cornerX[i], cornerY[i]);
        cornerX[i] += centreX;
        cornerY[i] += centreY;
    }
    return true;
}

double ap_base_Line::initalize(bool measureOnly) {
    if (!measureOnly) {
        DrawOnGrid();
        return 0;
    }
    if (!HasShape())
        return 0;
    const uint8_t off = ExposureOffFor(Param(0));
    const bool clearing = IsTwin() ? off == 0 : off == 1;
    double cx[4], cy[4];
    if (!Corners(clearing ? -Growth : Growth, cx, cy))
        return 0;
    double m = 0;
    for (int i = 0; i < 4; ++i)
        m = std::max({m, std::fabs(cx[i]), std::fabs(cy[i])});
    return m;
}

// Stores the corners without Growth. The sizes are those of the upright box around them: a line of
// 10 by 2 turned by 90 degrees has SizeX 2 and SizeY 10.
bool ap_base_Line::Calc_Base_Line_Rect(VECTOR_INFO* record) const {
    if (!record || !HasShape())
        return false;
    double cx[4], cy[4];
    if (!Corners(0, cx, cy))
        return false;
    for (int i = 0; i < 4; ++i) {
        record->CornerX[i] = cx[i];
        record->CornerY[i] = cy[i];
    }
    record->SizeX = *std::max_element(cx, cx + 4) - *std::min_element(cx, cx + 4);
    record->SizeY = *std::max_element(cy, cy + 4) - *std::min_element(cy, cy + 4);
    return true;
}

// ---- unknown primitive ----

apUnknown::apUnknown(Gerber* owner) : Aperture(owner) {
    Type = GERBER_AP_UNKNOWN;
    Status = 2;
    // There is no text for an unknown primitive, so code that shows the description must expect
    // null.
    Description = nullptr;
}
