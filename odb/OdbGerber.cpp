// Graphic layers to RS-274X: symbols to apertures, pads with their rotated
// copies, user symbols drawn as regions, surfaces combined into regions, then
// lines, pads and arcs in file order.

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "foundation/DebugLog.h"
#include "foundation/ProgramIdentity.h"
#include "geometry/PolyEngine.h"
#include "gerber/Gerber.h"
#include "odb/OdbJob.h"
#include "odb/OdbText.h"

namespace meridal::odb {
namespace {

// Stands for "position not known" in lastX_ and lastY_. It differs from any coordinate that passes
// Coord, so the next Step writes both X and Y.
constexpr double kUnknown = -1e20;
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxSymbol = 99989; // D codes stay below 100,000
// About the longest "G01X...Y...D01*" step of a region outline.
constexpr size_t kBytesPerPoint = 32;
const ClipperLib::cInt kContourZ = static_cast<ClipperLib::cInt>(0xFFFFFFFF00000000ULL);

// A surface's lines, from its "S" to its "SE": the first one's number and
// offset, the last one's number.
struct SurfaceLines {
    size_t first = 0, offset = 0, last = 0;
};

// Lines, pads, arcs, texts and barcodes: the features written after the
// surfaces, in file order.
bool IsFeature(std::string_view f) {
    return f.size() == 1 && (f[0] == 'L' || f[0] == 'P' || f[0] == 'A' || f[0] == 'T' || f[0] == 'B');
}

// A standard symbol family: the letters its name starts with, the type that ExportAperture
// switches on, and the most parameters read from the name. ParseAperture wants a digit right after
// the letters, so "r" can't match "rect60x30" and the order of the rows doesn't matter.
struct StdName {
    const char* name;
    int type;
    int most;
};
const StdName kStdApertures[] = {{"rect", 1, 5}, {"s", 2, 2},       {"r", 3, 2},  {"oval", 4, 3},
                                 {"donut_r", 5, 2}, {"oct", 6, 3}, {"di", 7, 2}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One parameter of a standard symbol name at pos.
bool GetApertureParam(const std::string& s, size_t& pos, double& value, char& marker) {
    if (pos >= s.size())
        return false;
    // Sizes are in thousandths of the file's unit, while a value after '_' is taken as it stands,
    // as angles are. "rect60x30_45" gives 0.06, 0.03 and 45 with marker '_' on the third;
    // "rect60x30xr5" gives 0.06, 0.03 and 0.005 with marker 'r'.
    double factor = 0.001;
    marker = 0;
    if (s[pos] == '_') {
        marker = '_';
        factor = 1.0;
        ++pos;
    } else if (s[pos] == 'r') {
        marker = 'r';
        ++pos;
    }
    size_t end = pos;
    while (end < s.size() && s[end] != '_' && s[end] != 'x')
        ++end;
    // Nothing is left after the last separator, which ends the caller's loop. An empty field in
    // the middle of a name still counts as a parameter.
    if (end == pos && end >= s.size())
        return false;
    value = FieldReader::ParseDouble(s.substr(pos, end - pos)) * factor;
    // An 'x' is a plain separator and is stepped over, but a '_' is left for the next call, which
    // needs it as the marker.
    pos = (end < s.size() && s[end] == 'x') ? end + 1 : end;
    return true;
}

// fmod keeps the sign of its argument, so negative angles need the added turn: -90 becomes 270.
double Norm360(double a) {
    a = std::fmod(a, 360.0);
    if (a < 0)
        a += 360.0;
    return a;
}

// Odd, even or no multiple of 90 degrees.
enum class Quarter { Even, Odd, None };
// 270 gives q = 3 and Odd, 45 gives 0.5 and None. The small tolerance keeps a quarter turn that
// carries a rounding error from being written as a macro.
Quarter QuarterOf(double degrees) {
    const double q = Norm360(degrees) / 90.0;
    const double r = std::round(q);
    if (std::fabs(q - r) > 1e-9)
        return Quarter::None;
    return (static_cast<long long>(r) % 2) ? Quarter::Odd : Quarter::Even;
}

// The state of one graphic layer's conversion.
class GerberLayer {
  public:
    // The scale takes file units to inches. It is a first value: Pass1 replaces it when the
    // features file has a units line of its own.
    GerberLayer(TODBpp& job, std::string& out, double scale) : job_(job), out_(out), s_(scale) {}

    // Walks the features file a line at a time: a layer of any size takes
    // the memory of its apertures and surfaces, never of its text.
    bool Run(const std::string& path, const char* name, int64_t& visited);
    int64_t Records() const { return records_; }
    // What a flash of aperture d makes: nothing when it has no definition
    // (the reader draws nothing), one record a primitive otherwise.
    int FlashRecords(int d) const {
        if (!defined_.count(d))
            return 0;
        const auto p = primitives_.find(d);
        return p == primitives_.end() ? 1 : p->second;
    }

    // Writers.
    long long I(double v) const { return static_cast<long long>(std::floor(v * s_ * 1000000.0 + 0.5)); }
    void SetD(int d);
    void SetPen(bool dark, bool force);
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void Step(double x, double y, const char* op);
    void ArcTo(double xe, double ye, double xc, double yc, bool ccw);
    void Flash(double x, double y, bool dark);
    bool ExportAperture(const ODB_APERTURE_STRUCT& ap, int orientation, double rotation);

    // A bad coordinate fails the whole layer, unlike a record with missing fields, which its
    // parser skips. The limit holds after scaling, so it is the same length for metric and
    // imperial files, and infinities and NaN are refused too.
    bool Coord(double v) {
        if (std::isfinite(v) && std::fabs(v * s_) <= kOdbMaxInches)
            return true;
        Fail("coordinate out of range");
        return false;
    }
    // Records as the Gerber reader counts them: a draw, an arc, a region
    // edge, one per primitive of a flashed aperture. A layer the reader
    // would refuse is not written at all.
    void Count(int64_t n) {
        records_ += n;
        if (records_ > kGerberRecordCeiling && !failed_) {
            const std::string why = "more than " + std::to_string(kGerberRecordCeiling) +
                                    " drawing records, more than the Gerber reader takes";
            Fail(why.c_str());
        }
    }
    // Keeps the first failure and ignores later ones, so job_.failure names the line where the
    // trouble began. It just raises failed_; the loops of Run, ExportPath and ExportSymbol test
    // the flag and stop. line_ counts from 0, hence the + 1.
    void Fail(const char* why) {
        if (!failed_) {
            failed_ = true;
            job_.failure = std::string(why) + " at line " + std::to_string(line_ + 1);
            ErrorPrintf("ODB++ %s line %d: %s\r\n", job_.source().c_str(), line_ + 1, why);
        }
    }

  private:
    void Pass1(const std::string& path);
    void ParseSymbolName(std::string_view rec);
    bool ParseAperture(const std::string& name, ODB_APERTURE_STRUCT& ap);
    bool ReadPad(std::string_view rec, double& x, double& y, int& sym, bool& dark, int& o, double& rho);
    void ParsePad(std::string_view rec, int pass);
    void ParseLine(std::string_view rec);
    void ParseArc(std::string_view rec);
    void SurfaceStart(std::string_view rec);
    void SurfaceData(std::string_view rec);
    void CloseContour();
    void EndSurface();
    void ExportSurfaces();
    void ExportPath(const ClipperLib::Path& path, bool dark);
    bool ExportSymbol(double x, double y, const ODB_PAD_APERTURE_STRUCT& v,
                      const SYMBOL_STRUCT& sym, bool padDark);
    void RotatedRect(int d, double w, double h, double a);
    void RotatedOval(int d, double w, double h, double phiWide, double phiTall);
    void Header(const char* name);
    // The aperture's D code, the turn in thousandths of a degree and the orientation. Symbol 3 at
    // orientation 1 gives (13, 90000, 1). Orientation 5 has the turn 450, which also becomes
    // 90000, and the third member keeps that mirrored pad apart from the first.
    static std::tuple<int, long long, int> Key(int sym, double rho, int o) {
        return {sym + 10, static_cast<long long>(std::floor(Norm360(rho) * 1000 + 0.5)), o};
    }

    TODBpp& job_;
    std::string& out_;
    double s_;
    double lastX_ = kUnknown, lastY_ = kUnknown;
    // The last D code written. MoveTo, LineTo, ArcTo and Flash store 1, 2 or 3 here, values no
    // aperture has as they begin at 10, so the next SetD writes its selection again even for the
    // same aperture.
    int lastD_ = -1;
    // 1 dark, 0 clear, -1 not yet written; -1 makes the next SetPen write its polarity whichever
    // it is.
    int polarity_ = -1;
    // Kept above each D code taken by a symbol, so the copies made for pad variants in Run can't
    // collide with one that lines and arcs refer to.
    int nextFreeD_ = 10;
    int line_ = 0;
    bool failed_ = false;
    int64_t records_ = 0;
    int selected_ = 0;              // the aperture last selected
    std::map<int, int> primitives_; // records a flash of an aperture makes, when not 1
    // D codes whose definition text was really written. A code can be in std_ and still be absent
    // here, when its parameter count has no branch in ExportAperture.
    std::set<int> defined_;
    std::map<int, ODB_APERTURE_STRUCT> std_;
    std::map<int, SYMBOL_STRUCT> user_;
    // Filled by ParsePad in pass 0 with D = 0. Run sets D for the variants of standard symbols, so
    // a D still 0 in pass 1 means a user symbol or an unknown one.
    std::map<std::tuple<int, long long, int>, ODB_PAD_APERTURE_STRUCT> variants_;
    std::map<std::tuple<int, long long, int>, int64_t> padsOf_; // pads of each variant
    std::vector<SurfaceLines> surfaceLines_;
    // Surfaces combine in file order, each run of one polarity in one
    // operation: contours go straight into the run's clipper, and a run is
    // carried out when a surface of the other polarity brings a contour.
    void AddContour(const ClipperLib::Path& contour, bool positive);
    bool surfacePositive_ = true;
    // The run being gathered; null before the first contour and after ExportSurfaces has carried
    // out the last run.
    std::unique_ptr<ClipperLib::Clipper> run_;
    bool runPositive_ = true;
    ClipperLib::Paths combined_; // the runs carried out so far
    // The contour being read, as whole millionths of a file unit. pathX_ and pathY_ hold its
    // current point in file units, which an arc record needs as its start.
    ClipperLib::Path contour_;
    double pathX_ = 0, pathY_ = 0, startX_ = 0, startY_ = 0;
};

void GerberLayer::SetD(int d) {
    // Noted before the early return, since Flash takes its record count from selected_, not from
    // lastD_.
    selected_ = d;
    if (d == lastD_)
        return;
    // An aperture without a definition is logged and still selected; FlashRecords then counts its
    // flashes as nothing.
    if (!defined_.count(d))
        ErrorPrintf("UNDEFINED APERTURE: D%i\r\n", d);
    out_ += "G54D";
    AppendPadded(out_, d, 2);
    out_ += "*\r\n";
    lastD_ = d;
}

void GerberLayer::SetPen(bool dark, bool force) {
    if (force || polarity_ != (dark ? 1 : 0)) {
        out_ += dark ? "%LPD*%\r\n" : "%LPC*%\r\n";
        polarity_ = dark ? 1 : 0;
        // Forgetting the position makes the first step under the new polarity carry both
        // coordinates.
        lastX_ = lastY_ = kUnknown;
    }
}

// "G01" with the coordinates that changed and the operation; nothing when
// neither changed.
void GerberLayer::Step(double x, double y, const char* op) {
    // Coordinates are modal in Gerber, so an unchanged one may be left out. At scale 1 a draw from
    // (0.1, 0.2) to (0.1, 0.3) writes "G01Y300000D01*". The comparison is on the unrounded values.
    const bool dx = x != lastX_, dy = y != lastY_;
    if (dx || dy) {
        out_ += "G01";
        if (dx) {
            out_ += 'X';
            AppendPadded(out_, I(x), 6);
        }
        if (dy) {
            out_ += 'Y';
            AppendPadded(out_, I(y), 6);
        }
        out_ += op;
        // op[2] is the last digit of the first D code, so "D01" counts as a record and a move
        // doesn't. Flash passes "D02*" followed by "D03*", which isn't counted here because Flash
        // does its own counting.
        if (op[2] == '1')
            Count(1);
    }
    lastX_ = x;
    lastY_ = y;
}

void GerberLayer::MoveTo(double x, double y) {
    lastD_ = 2;
    Step(x, y, "D02*\r\n");
}

void GerberLayer::LineTo(double x, double y) {
    lastD_ = 1;
    Step(x, y, "D01*\r\n");
}

// An arc from the last written position.
void GerberLayer::ArcTo(double xe, double ye, double xc, double yc, bool ccw) {
    // Both coordinates are written even when they equal the start, so an arc with equal ends stays
    // in the output as a full circle. The position must be known, so callers make a MoveTo first.
    out_ += ccw ? "G03X" : "G02X";
    AppendPadded(out_, I(xe), 6);
    out_ += 'Y';
    AppendPadded(out_, I(ye), 6);
    out_ += 'I';
    AppendPadded(out_, I(xc) - I(lastX_), 6);
    out_ += 'J';
    AppendPadded(out_, I(yc) - I(lastY_), 6);
    out_ += "D01*\r\n";
    lastX_ = xe;
    lastY_ = ye;
    lastD_ = 1;
    Count(1);
}

void GerberLayer::Flash(double x, double y, bool dark) {
    // Without this a second flash at the same place would look unchanged to Step, and its D03
    // would be lost with the coordinates. SetD has to be called before, as Count goes by the
    // selected aperture.
    lastX_ = lastY_ = kUnknown;
    SetPen(dark, false);
    Step(x, y, "D02*\r\nD03*\r\n");
    lastD_ = 3;
    Count(FlashRecords(selected_));
}

void GerberLayer::Header(const char* name) {
    // A null name leaves out the comment lines; the format commands below are written either way.
    if (name) {
        // A folder name is outside text: '*' and '%' would end the comment.
        std::string safe = name;
        for (char& c : safe)
            if (c == '*' || c == '%' || c < ' ')
                c = '_';
        out_ += "G04 Meridal v" + std::string(GetProgramVersion()) + " '" + safe + "' *\r\n";
        out_ += "G04 Origin: (0.00000,0.00000) *\r\n";
        out_ += "G04 Scale: (100.0000:100.0000) *\r\n";
    }
    // Absolute coordinates in inches with 2 whole and 6 decimal digits, which is why I()
    // multiplies by 1,000,000. G75 allows arcs over more than one quadrant with signed offsets, as
    // ArcTo writes them.
    out_ += "%FSLAX26Y26*%\r\n%MOIN*%\r\n%IPPOS*%\r\nG70*\r\nG75*\r\nG90*\r\nG01*\r\n";
}

// Standard rectangles can't be turned in RS-274X, so this writes a macro with one centre-line
// primitive (21) and then an aperture using it. The D code in the macro's name keeps names apart.
// w and h are already in inches, a is counter-clockwise degrees.
void GerberLayer::RotatedRect(int d, double w, double h, double a) {
    out_ += "%AMRECTD" + std::to_string(d) + "*\r\n21,1," + Fixed(w, 6) + "," + Fixed(h, 6) +
            ",0.00000,0.00000," + Fixed(a, 6) + "*\r\n%\r\n%ADD" + std::to_string(d) + "RECTD" +
            std::to_string(d) + "*%\r\n";
}

// An oval of w by h turned to phiWide (w > h) or phiTall degrees.
void GerberLayer::RotatedOval(int d, double w, double h, double phiWide, double phiTall) {
    // The oval is a bar along its longer side with a circle at each end. For w = 0.10 and h = 0.04
    // the bar is 0.06 by 0.04 and the circles of 0.04 sit 0.03 either side of the centre. Their
    // centres are turned here by hand, while the bar gets its angle in the macro.
    const bool wide = w > h;
    const double phi = wide ? phiWide : phiTall;
    const double l = wide ? w - h : h - w;
    const double dia = wide ? h : w;
    const double c = std::cos(phi * kPi / 180), sn = std::sin(phi * kPi / 180);
    const std::string ds = std::to_string(d);
    out_ += "%AMOVALD" + ds + "*\r\n21,1," + Fixed(l, 6) + "," + Fixed(dia, 6) + ",0.00000,0.00000," +
            Fixed(phi, 6) + "*\r\n1,1," + Fixed(dia, 6) + "," + Fixed(-(l / 2) * c, 6) + "," +
            Fixed(-(l / 2) * sn, 6) + "*\r\n1,1," + Fixed(dia, 6) + "," + Fixed((l / 2) * c, 6) + "," +
            Fixed((l / 2) * sn, 6) + "*\r\n%\r\n%ADD" + ds + "OVALD" + ds + "*%\r\n";
}

// Writes the definition of ap.D. Sizes in ap are in file units and are scaled here. Orientations 0
// to 7 are quarter turns and ignore rotation; 8 and 9 use it. True means the type is known, not
// that anything was written: an unhandled parameter count writes nothing.
bool GerberLayer::ExportAperture(const ODB_APERTURE_STRUCT& ap, int orientation, double rotation) {
    if (ap.type < 1 || ap.type > 7)
        return false;
    const int d = ap.D;
    const double s = s_;
    const double* p = ap.p;
    const double theta = orientation <= 7 ? orientation * 90.0 : rotation;
    // The pad's clockwise turn as a macro's counter-clockwise angle. Mirroring
    // comes first and leaves these symmetric shapes as they are.
    const double turn = Norm360(-theta);
    const Quarter q = QuarterOf(theta);
    const std::string ds = Padded(d, 2);
    // The length before writing tells afterwards whether a definition came out, and for ovals
    // whether it was a macro.
    const size_t before = out_.size();
    // The added 36000 is a hundred whole turns, so moderately negative angles come out from 0 up
    // to 360.
    const auto fmodA = [](double v) { return std::fmod(v + 36000, 360); };
    switch (ap.type) {
    case 3:
        out_ += "%ADD" + ds + "C," + Fixed(p[0] * s, 5) + "*%\r\n";
        break;
    case 2:
        if (ap.count == 1) {
            if (q != Quarter::None)
                out_ += "%ADD" + ds + "R," + Fixed(p[0] * s, 5) + "X" + Fixed(p[0] * s, 5) + "*%\r\n";
            else
                RotatedRect(d, p[0] * s, p[0] * s, turn);
        } else if (ap.count == 2) {
            RotatedRect(d, p[0] * s, p[0] * s, fmodA(90 - p[1] + theta));
        }
        break;
    case 1:
        if (ap.count == 2) {
            const double w = p[0] * s, h = p[1] * s;
            // Quarter turns need no macro, just the sides swapped: 0.06 by 0.03 turned by 90
            // degrees is written as "R,0.03000X0.06000".
            if (q == Quarter::Even)
                out_ += "%ADD" + ds + "R," + Fixed(w, 5) + "X" + Fixed(h, 5) + "*%\r\n";
            else if (q == Quarter::Odd)
                out_ += "%ADD" + ds + "R," + Fixed(h, 5) + "X" + Fixed(w, 5) + "*%\r\n";
            else
                RotatedRect(d, w, h, turn);
        } else if (ap.count == 3 && ap.marker[2] != 'r') {
            RotatedRect(d, p[0] * s, p[1] * s, fmodA(180 - p[2] + theta));
        } else if (ap.count == 3 || ap.count == 4) {
            // A rectangle with round corners is two crossed bars, one shortened by 2r in width and
            // one in height, with four circles of diameter 2r. For w = 0.06, h = 0.03 and r =
            // 0.005 the bars are 0.05 by 0.03 and 0.06 by 0.02, and the circles sit at (±0.025,
            // ±0.010) before the turn.
            const double w = p[0] * s, h = p[1] * s, r = p[2] * s;
            const double a = fmodA(180 - (ap.count == 4 ? p[3] : 0) + theta);
            const double hx = w / 2 - r, hy = h / 2 - r;
            const double c = std::cos(a * kPi / 180), sn = std::sin(a * kPi / 180);
            const auto rot = [&](double x, double y) {
                return Fixed(x * c - y * sn, 6) + "," + Fixed(x * sn + y * c, 6);
            };
            const std::string dd = std::to_string(d);
            out_ += "%AMRECTD" + dd + "*\r\n21,1," + Fixed(w - 2 * r, 6) + "," + Fixed(h, 6) +
                    ",0.00000,0.00000," + Fixed(a, 6) + "*\r\n21,1," + Fixed(w, 6) + "," +
                    Fixed(h - 2 * r, 6) + ",0.00000,0.00000," + Fixed(a, 6) + "*\r\n";
            out_ += "1,1," + Fixed(2 * r, 6) + "," + rot(-hx, -hy) + "*\r\n";
            out_ += "1,1," + Fixed(2 * r, 6) + "," + rot(-hx, hy) + "*\r\n";
            out_ += "1,1," + Fixed(2 * r, 6) + "," + rot(hx, -hy) + "*\r\n";
            out_ += "1,1," + Fixed(2 * r, 6) + "," + rot(hx, hy) + "*\r\n";
            out_ += "%\r\n%ADD" + dd + "RECTD" + dd + "*%\r\n";
            primitives_[d] = 6; // two bars and four round corners
        }
        break;
    case 4:
        if (ap.count == 2) {
            const double w = p[0] * s, h = p[1] * s;
            if (q == Quarter::Even)
                out_ += "%ADD" + ds + "O," + Fixed(w, 5) + "X" + Fixed(h, 5) + "*%\r\n";
            else if (q == Quarter::Odd)
                out_ += "%ADD" + ds + "O," + Fixed(h, 5) + "X" + Fixed(w, 5) + "*%\r\n";
            else
                RotatedOval(d, w, h, turn, Norm360(90 + turn));
        } else if (ap.count == 3) {
            RotatedOval(d, p[0] * s, p[1] * s, fmodA(180 - p[2] + theta), fmodA(90 - p[2] + theta));
        }
        if (out_.compare(before, 3, "%AM") == 0)
            primitives_[d] = 3; // the body and its two round ends
        break;
    case 5:
        // The second size of a "C" aperture is its hole, which makes the ring.
        if (ap.count == 2)
            out_ += "%ADD" + ds + "C," + Fixed(p[0] * s, 5) + "X" + Fixed(p[1] * s, 5) + "*%\r\n";
        break;
    case 6:
        if (ap.count == 3) {
            const double hx = p[0] * s / 2, hy = p[1] * s / 2, c = p[2] * s;
            // Eight corners and the first again, as the outline primitive wants a closed list. c
            // is the length cut off each side at a corner: 0.1 by 0.1 with c = 0.03 starts at
            // (-0.05, 0.02) and goes on to (-0.02, 0.05).
            const double pts[9][2] = {{-hx, hy - c},  {-(hx - c), hy}, {hx - c, hy},
                                      {hx, hy - c},   {hx, -(hy - c)}, {hx - c, -hy},
                                      {-(hx - c), -hy}, {-hx, -(hy - c)}, {-hx, hy - c}};
            const std::string dd = std::to_string(d);
            out_ += "%AMOCTAGOND" + dd + "*\r\n4,1,8";
            for (const auto& pt : pts)
                out_ += "," + Fixed(pt[0], 6) + "," + Fixed(pt[1], 6);
            out_ += "," + Fixed(theta, 6) + "*\r\n%\r\n%ADD" + dd + "OCTAGOND" + dd + "*%\r\n";
        }
        break;
    case 7:
        if (ap.count == 2) {
            const double hx = p[0] * s / 2, hy = p[1] * s / 2;
            const double pts[5][2] = {{-hx, 0}, {0, hy}, {hx, 0}, {0, -hy}, {-hx, 0}};
            const std::string dd = std::to_string(d);
            out_ += "%AMDIAMONDD" + dd + "*\r\n4,1,4";
            for (const auto& pt : pts)
                out_ += "," + Fixed(pt[0], 6) + "," + Fixed(pt[1], 6);
            out_ += "," + Fixed(theta, 6) + "*\r\n%\r\n%ADD" + dd + "DIAMONDD" + dd + "*%\r\n";
        }
        break;
    }
    // Raised even when no definition was written, so that D code isn't given out a second time.
    nextFreeD_ = std::max(nextFreeD_, d + 1);
    if (out_.size() != before)
        defined_.insert(d);
    return true;
}

// Fills ap from a standard symbol name and keeps it in std_, from where Run copies it for each pad
// variant. ap.D must be set before. False means the name fits no family, has no parameter or has
// one out of range; ParseSymbolName then goes on to try it as a user symbol.
bool GerberLayer::ParseAperture(const std::string& name, ODB_APERTURE_STRUCT& ap) {
    for (const StdName& row : kStdApertures) {
        const size_t len = std::char_traits<char>::length(row.name);
        if (name.size() <= len || name[0] != row.name[0] || !IsDigit(name[len]) ||
            name.compare(0, len, row.name) != 0)
            continue;
        size_t pos = len;
        ap.type = row.type;
        ap.count = 0;
        while (ap.count < row.most &&
               GetApertureParam(name, pos, ap.p[ap.count], ap.marker[ap.count])) {
            const double v = ap.p[ap.count];
            if (!std::isfinite(v) || std::fabs(v * s_) > kOdbMaxInches) {
                ErrorPrintf("ODB++ %s line %d: symbol '%s' out of range\r\n", job_.source().c_str(),
                            line_ + 1, name.c_str());
                return false;
            }
            ++ap.count;
        }
        if (ap.count == 0)
            return false;
        std_[ap.D] = ap;
        return true;
    }
    return false;
}

// Takes a "$3 r50" line: symbol 3 becomes D code 13, as D codes below 10 are operations. A name
// that isn't a standard one is looked up in the job's symbols folder.
void GerberLayer::ParseSymbolName(std::string_view rec) {
    FieldReader r(rec);
    std::string f, name;
    if (!r.Text(f) || f[0] != '$')
        return;
    const int n = FieldReader::ParseInt(f.substr(1));
    if (n < 0 || n > kMaxSymbol || !r.Text(name))
        return;
    ODB_APERTURE_STRUCT ap;
    ap.D = n + 10;
    if (ParseAperture(name, ap)) {
        // The unturned aperture is defined under the symbol's own D code because ParseLine and
        // ParseArc select sym + 10 directly; pads get their own copies later.
        ExportAperture(ap, 0, 0);
        return;
    }
    if (!IsPlainName(name)) {
        ErrorPrintf("ODB++ %s line %d: symbol name '%s' refused\r\n", job_.source().c_str(), line_ + 1,
                    name.c_str());
        return;
    }
    SYMBOL_STRUCT sym;
    if (!job_.symbolsFolder.empty() && job_.LoadSymbol(job_.symbolsFolder, name, sym)) {
        user_[ap.D] = std::move(sym);
        // A user symbol has no aperture, yet its code is kept from the variant copies.
        nextFreeD_ = std::max(nextFreeD_, ap.D + 1);
    }
}

// P x y symbol polarity dcode orientation [rotation]: the rotation field is
// there only for any-angle orientations (8, 9). A pad of a quarter-turn
// orientation ends with it (its attributes follow after a semicolon), as the
// writers make them; asking for a field after it would lose every such pad
// of a real job.
bool GerberLayer::ReadPad(std::string_view rec, double& x, double& y, int& sym, bool& dark, int& o,
                          double& rho) {
    FieldReader r(rec);
    std::string f, pol;
    int dcode = 0;
    if (!r.Text(f) || !r.Double(x) || !r.Double(y) || !r.Int(sym) || !r.Text(pol) || !r.Int(dcode) ||
        !r.Int(o))
        return false;
    if (sym < 0 || sym > kMaxSymbol || o < 0 || o > 9)
        return false;
    if (o >= 8) {
        if (!r.Double(rho) || !std::isfinite(rho))
            return false;
    } else {
        // Orientations 4 to 7 give 360 to 630 degrees, the same turns as 0 to 3; the mirroring is
        // read from the orientation itself.
        rho = o * 90.0;
    }
    dark = pol == "P";
    return true;
}

// Runs twice for each pad. Pass 0 notes the variant and counts its pads, so apertures can be
// defined before any drawing; pass 1 writes. Coordinates are checked in pass 1 alone.
void GerberLayer::ParsePad(std::string_view rec, int pass) {
    double x = 0, y = 0, rho = 0;
    int sym = 0, o = 0;
    bool dark = true;
    if (!ReadPad(rec, x, y, sym, dark, o, rho))
        return;
    const auto key = Key(sym, rho, o);
    if (pass == 0) {
        variants_[key] = ODB_PAD_APERTURE_STRUCT{sym, o, rho, 0};
        ++padsOf_[key];
        return;
    }
    if (!Coord(x) || !Coord(y))
        return;
    const auto it = variants_.find(key);
    if (it == variants_.end()) {
        SetD(sym + 10);
        return;
    }
    // A variant of a standard symbol is one flash. A user symbol is drawn out at each pad, and a
    // symbol that was neither parsed nor loaded draws nothing.
    if (it->second.D) {
        SetD(it->second.D);
        Flash(x, y, dark);
        return;
    }
    const auto u = user_.find(sym + 10);
    if (u != user_.end())
        ExportSymbol(x, y, it->second, u->second, dark);
}

void GerberLayer::ParseLine(std::string_view rec) {
    FieldReader r(rec);
    std::string f, pol;
    double xs = 0, ys = 0, xe = 0, ye = 0;
    int sym = 0, dcode = 0;
    if (!r.Text(f) || !r.Double(xs) || !r.Double(ys) || !r.Double(xe) || !r.Double(ye) || !r.Int(sym) ||
        !r.Text(pol) || !r.Int(dcode))
        return;
    if (sym < 0 || sym > kMaxSymbol || !Coord(xs) || !Coord(ys) || !Coord(xe) || !Coord(ye))
        return;
    // The aperture and polarity go first, since SetPen forgets the position when it writes. When a
    // line starts where the last one ended under the same polarity, MoveTo writes nothing and the
    // draw continues from there.
    SetD(sym + 10);
    SetPen(pol == "P", false);
    MoveTo(xs, ys);
    LineTo(xe, ye);
}

void GerberLayer::ParseArc(std::string_view rec) {
    FieldReader r(rec);
    std::string f, pol, cw;
    double xs = 0, ys = 0, xe = 0, ye = 0, xc = 0, yc = 0;
    int sym = 0, dcode = 0;
    if (!r.Text(f) || !r.Double(xs) || !r.Double(ys) || !r.Double(xe) || !r.Double(ye) || !r.Double(xc) ||
        !r.Double(yc) || !r.Int(sym) || !r.Text(pol) || !r.Int(dcode) || !r.Text(cw))
        return;
    if (sym < 0 || sym > kMaxSymbol || !Coord(xs) || !Coord(ys) || !Coord(xe) || !Coord(ye) ||
        !Coord(xc) || !Coord(yc))
        return;
    SetD(sym + 10);
    SetPen(pol == "P", false);
    MoveTo(xs, ys);
    ArcTo(xe, ye, xc, yc, cw != "Y");
}

void GerberLayer::AddContour(const ClipperLib::Path& contour, bool positive) {
    // The polarity changes, so the open run is worked out before the new one starts. Order
    // matters: a plane, a cut-out and then a small pad inside the cut-out leave the pad standing,
    // which would be lost if all negatives were cut at the end.
    if (run_ && runPositive_ != positive) {
        ClipperLib::Paths result;
        // The contours are the clip paths and are filled where the winding is negative, so a
        // clockwise outline counts. A counter-clockwise hole inside it takes the winding from -1
        // back to 0 and stays open.
        run_->Execute(runPositive_ ? ClipperLib::ctUnion : ClipperLib::ctDifference, result, ClipperLib::pftNonZero,
                      ClipperLib::pftNegative);
        combined_.swap(result);
        run_.reset();
    }
    if (!run_) {
        run_ = std::make_unique<ClipperLib::Clipper>();
        // The result so far is the subject of the new run. Swapping with an empty temporary then
        // frees its memory, which clear() would keep.
        run_->AddPaths(combined_, ClipperLib::ptSubject, true);
        ClipperLib::Paths().swap(combined_);
        runPositive_ = positive;
    }
    run_->AddPath(contour, ClipperLib::ptClip, true);
}

void GerberLayer::CloseContour() {
    // Fewer than three points enclose no area, so such a contour is dropped. The list is emptied
    // in both cases, ready for the next "OB".
    if (contour_.size() >= 3) {
        contour_.push_back(contour_.front());
        AddContour(contour_, surfacePositive_);
    }
    contour_.clear();
}

void GerberLayer::SurfaceStart(std::string_view rec) {
    // The previous surface ended at its "SE"; nothing is left open.
    contour_.clear();
    FieldReader r(rec);
    std::string f, pol;
    int dcode = 0;
    // Positive unless the record has a polarity other than "P"; a record cut short before that
    // field counts as positive.
    surfacePositive_ = true;
    if (r.Text(f) && r.Text(pol))
        surfacePositive_ = pol == "P";
    r.Int(dcode);
}

void GerberLayer::EndSurface() {
    CloseContour();
    surfacePositive_ = true;
}

void GerberLayer::SurfaceData(std::string_view rec) {
    FieldReader r(rec);
    std::string f;
    if (!r.Text(f))
        return;
    // Clipper works on integers, so points are rounded to millionths of a file unit. The scale
    // isn't applied here: ExportPath divides by the same million and Step scales to inches, and
    // applying it here as well would scale twice.
    const auto point = [](double x, double y) {
        return ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::floor(x * 1000000.0 + 0.5)),
                                    static_cast<ClipperLib::cInt>(std::floor(y * 1000000.0 + 0.5)),
                                    kContourZ);
    };
    if (f == "OB") {
        double x = 0, y = 0;
        std::string kind;
        if (!r.Double(x) || !r.Double(y) || !r.Text(kind) || !Coord(x) || !Coord(y))
            return;
        lastX_ = lastY_ = kUnknown;
        // Closes a contour that had no "OE" before the next one begins; after a proper "OE" there
        // is nothing left to close.
        CloseContour();
        contour_.push_back(point(x, y));
        pathX_ = startX_ = x;
        pathY_ = startY_ = y;
    } else if (f == "OS") {
        double x = 0, y = 0;
        if (!r.Double(x) || !r.Double(y) || !Coord(x) || !Coord(y))
            return;
        contour_.push_back(point(x, y));
        pathX_ = x;
        pathY_ = y;
    } else if (f == "OC") {
        double xe = 0, ye = 0, xc = 0, yc = 0;
        std::string cw;
        if (!r.Double(xe) || !r.Double(ye) || !r.Double(xc) || !r.Double(yc) || !r.Text(cw) || !Coord(xe) ||
            !Coord(ye) || !Coord(xc) || !Coord(yc))
            return;
        const double rad = std::hypot(pathX_ - xc, pathY_ - yc);
        // Segments of about 0.002 file units, 32 to 1,024 per arc.
        const double want = std::trunc(2 * kPi * rad / 0.002);
        // The count comes from the full circle, whatever the arc's sweep. A radius of 0.05 gives
        // 157 segments, 0.005 gives 15 and is raised to 32, and 1 gives 3141 and is held at 1024.
        const int n = want < 32 ? 32 : want > 1024 ? 1024 : static_cast<int>(want);
        double a0 = std::atan2(pathY_ - yc, pathX_ - xc), a1 = std::atan2(ye - yc, xe - xc);
        if (a0 < 0)
            a0 += 2 * kPi;
        if (a1 < 0)
            a1 += 2 * kPi;
        // Counter-clockwise needs a1 above a0, clockwise a0 above a1. Going clockwise from 0 to
        // 270 degrees, a0 becomes 360 and the sweep is -90. Equal ends become a full circle in
        // either direction.
        if (cw != "Y") {
            if (a0 >= a1)
                a1 += 2 * kPi;
        } else if (a1 >= a0) {
            a0 += 2 * kPi;
        }
        for (int i = 0; i <= n; ++i) {
            const double a = a0 + i * (a1 - a0) / n;
            contour_.push_back(point(xc + rad * std::cos(a), yc + rad * std::sin(a)));
        }
        // The recorded end is kept rather than the last computed point, so a small mismatch of
        // radius doesn't carry over into the next step.
        pathX_ = xe;
        pathY_ = ye;
    } else if (f == "OE") {
        if (!contour_.empty())
            contour_.push_back(point(startX_, startY_));
        CloseContour();
    }
}

// Writes one closed region (G36 to G37). The points are millionths of a file unit, turned back to
// file units for MoveTo and LineTo, which scale them and count the edges.
void GerberLayer::ExportPath(const ClipperLib::Path& path, bool dark) {
    if (path.size() < 3 || failed_)
        return;
    // The polarity is written before G36 for each region without looking at the current one;
    // polarity_ is updated so that a later SetPen compares with the right value.
    out_ += dark ? "%LPD*%\r\n" : "%LPC*%\r\n";
    polarity_ = dark ? 1 : 0;
    lastX_ = lastY_ = kUnknown;
    out_ += "G36*\r\n";
    const auto fx = [](const ClipperLib::IntPoint& p) { return p.X / 1000000.0; };
    const auto fy = [](const ClipperLib::IntPoint& p) { return p.Y / 1000000.0; };
    MoveTo(fx(path[0]), fy(path[0]));
    for (size_t i = 1; i < path.size(); ++i)
        LineTo(fx(path[i]), fy(path[i]));
    // Clipper leaves out the repeated first point, so the last edge back to the start is added
    // when needed.
    if (path.back().X != path[0].X || path.back().Y != path[0].Y)
        LineTo(fx(path[0]), fy(path[0]));
    out_ += "D02*\r\n";
    out_ += "G37*\r\n";
}

// Surfaces combine in file order: each run of positive surfaces is added,
// each run of negative ones cut away. The result is written outermost first:
// at each nesting depth the outlines dark, then the holes clear.
void GerberLayer::ExportSurfaces() {
    if (!contour_.empty())
        AddContour(contour_, surfacePositive_);
    contour_.clear();
    // No contour was kept, so there is nothing to write.
    if (!run_)
        return;
    // The last run gives the outlines with their nesting.
    ClipperLib::PolyTree tree;
    run_->Execute(runPositive_ ? ClipperLib::ctUnion : ClipperLib::ctDifference, tree, ClipperLib::pftNonZero,
                  ClipperLib::pftNegative);
    run_.reset();
    // Nesting depth: how many outlines of the result hold the path.
    std::vector<std::vector<const ClipperLib::Path*>> byDepth;
    // An explicit stack in place of recursion, so deep nesting doesn't use up the call stack. A
    // plane has depth 0, a hole in it 1, and an island within that hole 2.
    std::vector<std::pair<const ClipperLib::PolyNode*, size_t>> stack;
    size_t points = 0;
    for (const ClipperLib::PolyNode* child : tree.Childs)
        stack.push_back({child, 0});
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (byDepth.size() <= depth)
            byDepth.resize(depth + 1);
        byDepth[depth].push_back(&node->Contour);
        // A path of n points makes at most n edges, so n + 2 is an upper estimate.
        points += node->Contour.size() + 2;
        for (const ClipperLib::PolyNode* child : node->Childs)
            stack.push_back({child, depth + 1});
    }
    // Every point is a region edge the reader counts.
    if (records_ + static_cast<int64_t>(points) > kGerberRecordCeiling) {
        // Counting the estimate fails the layer with the usual message before any region is
        // written.
        Count(static_cast<int64_t>(points));
        return;
    }
    // A large plane writes far more text than its records took: room for all
    // of it at once spares copying the text each time it would outgrow.
    out_.reserve(out_.capacity() + points * kBytesPerPoint);
    for (const auto& level : byDepth) {
        std::vector<const ClipperLib::Path*> dark;
        ClipperLib::Clipper c;
        for (const ClipperLib::Path* p : level) {
            // Outlines run counter-clockwise and are kept for dark regions. Holes are turned round
            // so that the positive fill rule takes them, and those of one depth are united into as
            // few clear regions as possible.
            if (IsPolygonCCW(*p)) {
                dark.push_back(p);
            } else {
                ClipperLib::Path rev = *p;
                ClipperLib::ReversePath(rev);
                c.AddPath(rev, ClipperLib::ptSubject, true);
            }
        }
        ClipperLib::Paths clear;
        c.Execute(ClipperLib::ctUnion, clear, ClipperLib::pftPositive, ClipperLib::pftPositive);
        // Dark has to come before clear within a depth, and shallow depths before deep ones: the
        // plane is painted, its hole erased, then the island painted inside the hole.
        for (const ClipperLib::Path* p : dark)
            ExportPath(*p, true);
        for (const auto& p : clear)
            ExportPath(p, false);
    }
}

// A negative pad clears what its symbol would draw: the symbol's own
// polarities are taken relative to the pad's.
bool GerberLayer::ExportSymbol(double x, double y, const ODB_PAD_APERTURE_STRUCT& v,
                               const SYMBOL_STRUCT& sym, bool padDark) {
    const double c = std::cos(v.rotation * kPi / 180), sn = std::sin(v.rotation * kPi / 180);
    // Orientations 4 to 7 and 9 are the mirrored ones. The rotation is taken as it stands, since a
    // turn of 360 or more gives the same sine and cosine.
    const bool mirror = (v.orientation >= 4 && v.orientation <= 7) || v.orientation == 9;
    const double m = mirror ? -1.0 : 1.0;
    // Symbol points are stored in inches; mirrored first, then turned clockwise.
    const auto place = [&](double px, double py, double& X, double& Y) {
        // Dividing by s_ brings inches to file units, because x and y are in file units and Step
        // multiplies by s_ again. In a millimetre file 0.1 inch becomes 2.54. At 90 degrees an
        // unmirrored (1, 0) lands at (0, -1) from the pad's centre.
        px = m * px / s_;
        py = py / s_;
        X = px * c + py * sn + x;
        Y = py * c - px * sn + y;
    };
    bool surfacePositive = true;
    double sx = 0, sy = 0;
    for (const ODB_SYMBOL_RECORD& rec : sym.records) {
        if (failed_)
            break;
        double X = 0, Y = 0;
        // The record types are those LoadSymbol stores: 1 opens a surface, 3 a contour, 5 is a
        // straight step, 4 an arc and 6 closes the contour. Type 2, the end of a surface, needs no
        // output.
        switch (rec.type) {
        case 1:
            surfacePositive = rec.flag != 0;
            SetPen(surfacePositive == padDark, false);
            break;
        case 3: {
            const bool island = rec.flag != 0;
            // For a dark pad and a positive surface an island is drawn dark and a hole clear. The
            // polarity comes before G36, as it can't change inside a region.
            SetPen((surfacePositive == island) == padDark, false);
            out_ += "G36*\r\n";
            place(rec.v[0], rec.v[1], X, Y);
            MoveTo(X, Y);
            sx = X;
            sy = Y;
            break;
        }
        case 5:
            place(rec.v[0], rec.v[1], X, Y);
            LineTo(X, Y);
            break;
        case 4: {
            double CX = 0, CY = 0;
            place(rec.v[0], rec.v[1], X, Y);
            place(rec.v[2], rec.v[3], CX, CY);
            // A mirror turns the arc's direction round.
            ArcTo(X, Y, CX, CY, (rec.flag != 0) != mirror);
            break;
        }
        case 6:
            // Step writes nothing when the contour already ended on its start, so no empty edge is
            // added.
            LineTo(sx, sy);
            out_ += "D02*\r\nG37*\r\n";
            break;
        default:
            break;
        }
    }
    return !sym.records.empty();
}

// A first walk for two things later steps depend on: the file's units, which must be known before
// aperture sizes are scaled, and where each surface lies, so that Run can seek straight to it.
void GerberLayer::Pass1(const std::string& path) {
    bool inSurface = false;
    SurfaceLines s;
    FileLineCursor lines(path);
    std::string_view line;
    while (lines.Next(line)) {
        line_ = static_cast<int>(lines.Index());
        const std::string_view rec = RecordPart(line);
        const std::string_view f = FirstField(rec);
        if (!inSurface) {
            if (f == "S") {
                inSurface = true;
                s.first = lines.Index();
                s.offset = lines.Offset();
            } else {
                bool imperial = job_.imperial();
                // Units lines are looked for outside surfaces. The job's setting is changed too,
                // so LoadSymbol starts from the same units.
                if (IsUnitsLine(rec, true, imperial)) {
                    job_.SetImperial(imperial);
                    s_ = job_.unitScale();
                }
            }
        } else if (f == "SE") {
            s.last = lines.Index();
            surfaceLines_.push_back(s);
            inSurface = false;
        }
    }
    if (inSurface)
        ErrorPrintf("ODB++ %s line %d: surface without an end, skipped\r\n", job_.source().c_str(),
                    static_cast<int>(s.first) + 1);
}

// Works in fixed order: Pass1 for units and surfaces; a walk for symbols and pad variants;
// apertures for the variants; the surfaces; then the other features. Definitions must stand before
// their use, and the copies need nextFreeD_ above all symbols. visited counts surfaces and
// features met; with none, the result is false even though a header was written.
bool GerberLayer::Run(const std::string& path, const char* name, int64_t& visited) {
    Header(name);
    Pass1(path);
    bool inSurface = false;
    std::string_view line;
    for (FileLineCursor lines(path); lines.Next(line);) {
        line_ = static_cast<int>(lines.Index());
        const std::string_view rec = RecordPart(line);
        const std::string_view f = FirstField(rec);
        if (inSurface) {
            inSurface = f != "SE";
        } else if (f == "S") {
            inSurface = true;
        } else if (f == "P") {
            ParsePad(rec, 0);
        } else if (!f.empty() && f[0] == '$') {
            ParseSymbolName(rec);
        }
    }
    // Each variant of a standard symbol gets its own aperture, the unturned one too. With symbols
    // $0 to $4 on D10 to D14 the first copy takes D15. ExportAperture raises nextFreeD_, so the
    // next copy gets D16.
    for (auto& [key, v] : variants_) {
        const auto ap = std_.find(std::get<0>(key));
        if (ap == std_.end())
            continue;
        ODB_APERTURE_STRUCT copy = ap->second;
        copy.D = nextFreeD_;
        ExportAperture(copy, v.orientation, v.rotation);
        v.D = copy.D;
    }
    // Every pad of a variant with an aperture flashes it (or fails the layer
    // for its coordinates): when those flashes alone pass what the reader
    // takes, the layer is refused before any of it is written.
    int64_t flashes = 0;
    // A thousand pads with round corners at 6 primitives each make 6000 records. User symbols have
    // D = 0 and are counted as they are drawn.
    for (const auto& [key, v] : variants_) {
        if (v.D)
            flashes += padsOf_[key] * FlashRecords(v.D);
    }
    if (flashes > kGerberRecordCeiling) {
        Count(flashes);
        return false;
    }
    // Nothing has been drawn yet, so the first polarity and position must be written in full.
    polarity_ = -1;
    lastX_ = lastY_ = kUnknown;
    visited = 0;
    // Surfaces first: clear cut-outs written after copper would erase it.
    FileLineCursor surfaces(path);
    for (const SurfaceLines& sl : surfaceLines_) {
        ++visited;
        FileLineCursor& lines = surfaces;
        // Seek takes the line number with the offset, because Index has to go on matching sl.first
        // and sl.last below.
        lines.Seek(sl.offset, sl.first);
        while (!failed_ && lines.Next(line) && lines.Index() <= sl.last) {
            line_ = static_cast<int>(lines.Index());
            const std::string_view rec = RecordPart(line);
            const std::string_view f = FirstField(rec);
            if (lines.Index() == sl.first)
                SurfaceStart(rec);
            else if (f == "SE")
                EndSurface();
            else
                SurfaceData(rec);
        }
    }
    if (!failed_)
        ExportSurfaces();
    inSurface = false;
    for (FileLineCursor lines(path); !failed_ && lines.Next(line);) {
        const std::string_view rec = RecordPart(line);
        const std::string_view f = FirstField(rec);
        if (inSurface) {
            inSurface = f != "SE";
            continue;
        }
        if (f == "S") {
            inSurface = true;
            continue;
        }
        // Text and barcode records count as visited but have no branch below, so they write
        // nothing.
        if (!IsFeature(f))
            continue;
        ++visited;
        line_ = static_cast<int>(lines.Index());
        if (f[0] == 'L')
            ParseLine(rec);
        else if (f[0] == 'P')
            ParsePad(rec, 1);
        else if (f[0] == 'A')
            ParseArc(rec);
    }
    out_ += "M02*\r\n";
    return !failed_ && visited > 0;
}

} // namespace
} // namespace meridal::odb

using meridal::odb::FieldReader;
using meridal::odb::RecordPart;
using meridal::odb::FirstField;

bool TODBpp::ConvertGerber(const std::string& path, size_t size, const char* name) {
    // About as many bytes come out as go in; one buffer spares the copies of
    // growing. No more than the records the reader takes can come out, though.
    const size_t most = static_cast<size_t>(meridal::kGerberRecordCeiling) * 40;
    // Not a limit: the text can still grow past it. The 4096 leaves room for the header and
    // definitions of small layers.
    output.reserve(std::min(size + size / 2, most) + 4096);
    meridal::odb::GerberLayer layer(*this, output, unitScale_);
    // recordsWritten gets the surfaces and features met in the file, readerRecords the drawing
    // records as the Gerber reader counts them; one surface is 1 in the first and may be thousands
    // in the second.
    const bool ok = layer.Run(path, name, recordsWritten);
    readerRecords = layer.Records();
    return ok;
}

// A user symbol's surfaces as records, its coordinates in inches.
bool TODBpp::LoadSymbol(const std::string& folder, const std::string& name, SYMBOL_STRUCT& symbol) {
    symbol.records.clear();
    if (!meridal::odb::IsPlainName(name))
        return false;
    std::string bytes;
    // Finds the symbol's folder and then its "features" file without regard to case. A missing
    // folder gives an empty path, which is passed on so that one test covers both.
    const std::string own = meridal::odb::ChildNoCase(folder, name, true);
    const std::string file = own.empty() ? own : meridal::odb::ChildNoCase(own, "features", false);
    if (file.empty() || !meridal::odb::ReadWholeFile(file, bytes))
        return false;
    const std::vector<std::string_view> lines = meridal::odb::SplitOdbLines(bytes);
    // Starts from the job's units. The copy is local, so a units line in the symbol's file changes
    // this symbol and not the job.
    bool imperial = jobImperial;
    bool inSurface = false;
    const auto ok = [](double v, double s) {
        return std::isfinite(v) && std::fabs(v * s) <= meridal::odb::kOdbMaxInches;
    };
    for (const std::string_view line : lines) {
        const std::string_view rec = RecordPart(line);
        const std::string_view f = FirstField(rec);
        // Taken afresh for each line, so a units line acts on the lines after it: 0.254 in a
        // millimetre file is stored as 0.01.
        const double s = imperial ? 1.0 : 1.0 / 25.4;
        FieldReader r(rec);
        std::string t;
        r.Text(t);
        ODB_SYMBOL_RECORD out;
        if (inSurface) {
            if (f == "SE") {
                out.type = 2;
                inSurface = false;
            } else if (f == "OB") {
                std::string kind;
                if (!r.Double(out.v[0]) || !r.Double(out.v[1]) || !r.Text(kind))
                    continue;
                out.type = 3;
                out.flag = kind == "I";
            } else if (f == "OS") {
                if (!r.Double(out.v[0]) || !r.Double(out.v[1]))
                    continue;
                out.type = 5;
            } else if (f == "OC") {
                std::string cw;
                if (!r.Double(out.v[0]) || !r.Double(out.v[1]) || !r.Double(out.v[2]) || !r.Double(out.v[3]) ||
                    !r.Text(cw))
                    continue;
                out.type = 4;
                out.flag = cw != "Y";
            } else if (f == "OE") {
                out.type = 6;
            } else {
                continue;
            }
        } else if (f == "S") {
            std::string pol;
            r.Text(pol);
            out.type = 1;
            out.flag = pol == "P";
            inSurface = true;
        } else {
            // Outside surfaces just the units are read; lines, pads and arcs of a symbol are not
            // kept.
            meridal::odb::IsUnitsLine(rec, false, imperial);
            continue;
        }
        bool good = true;
        for (double& v : out.v) {
            good = good && ok(v, s);
            v *= s;
        }
        if (!good) {
            ErrorPrintf("ODB++ symbol '%s': coordinate out of range\r\n", name.c_str());
            // Emptied so that no half-read symbol is left for the caller.
            symbol.records.clear();
            return false;
        }
        symbol.records.push_back(out);
    }
    // True also when the file held no surface; the symbol then has no records and ExportSymbol
    // draws nothing.
    return true;
}
