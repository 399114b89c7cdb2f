/*
 * Walks text through the glyph table and turns it into pen strokes that are drawn, measured or
 * written out as file text. WalkGlyph is the one decoder; it hands points to a callback, and the
 * two letter routines differ in what that callback does. WalkVectorText resets the state, moves
 * the pen from character to character and derives the size in inches from the extents. The size
 * label and the fit check read that result, so they belong after a walk. WriteVectorTextFile runs
 * the same walk without a canvas and saves the bytes it built.
 */
#include "importers/VectorText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/AtomicSave.h"

namespace meridal {
namespace {

constexpr int kGlyphOrigin = 'R';
constexpr double kPenStart = 32;        // pixels from the preview's corner
constexpr double kLineHeight = 32;      // pixels per line at line spacing 0
constexpr double kBaseWidthScale = 0.77; // glyph units to pixels at width 100 %

// The first value sets both ends. After that mn <= mx holds, so a value can pass only one end and
// the else-if chain is enough.
void Widen(double v, double& mn, double& mx, uint8_t& valid) {
    if (!valid) {
        mn = mx = v;
        valid = 1;
    } else if (v < mn) {
        mn = v;
    } else if (v > mx) {
        mx = v;
    }
}

// Pixels times scale / 10000 give inches. Y changes sign because preview rows grow downward: at
// font size 10 the scale is 51.4136, so the point (32, 32) becomes X0.1645Y-0.1645.
void AppendPoint(std::string& out, double x, double y, double scale) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "X%.4fY%.4f\n", x * scale / 10000.0,
                                -y * scale / 10000.0);
    if (n > 0)
        out.append(line, static_cast<size_t>(n));
}

// The walk shared by both letter routines: calls point(X, Y, strokeStart)
// for every point of the glyph.
template <typename PointFn>
bool WalkGlyph(uint32_t code, double penX, double penY, int32_t* left, int32_t* right,
               double widthScale, double heightScale, double italic, PointFn point) {
    // Codes are char16_t values up to 65535, more than the table holds, so this test must come
    // before the lookup.
    if (code >= kHersheyCodes)
        return false;
    const char* g = hersheyFontData[code];
    const int32_t l = g[0] - kGlyphOrigin;
    const int32_t r = g[1] ? g[1] - kGlyphOrigin : 0;
    if (left)
        *left = l;
    if (right)
        *right = r;
    // An entry with only a left bound counts as a glyph without strokes: its right bound is 0 and
    // the caller still advances by the bounds.
    if (!g[1])
        return true;
    bool start = true;
    // Points come in pairs; testing both characters ends the walk cleanly if a single one is left
    // over.
    for (const char* p = g + 2; p[0] && p[1]; p += 2) {
        if (p[0] == ' ' && p[1] == 'R') {
            start = true;
            continue;
        }
        double gx = p[0] - kGlyphOrigin;
        const double gy = p[1] - kGlyphOrigin;
        // The slant is applied before the width scale, so it narrows with the letter. With italic
        // 1 (45 in the font record) a point 10 units above the origin, gy = -10, moves 10 units to
        // the right.
        if (italic != 0)
            gx -= gy * italic;
        point((penX - l) + gx * widthScale, gy * heightScale + penY, start);
        start = false;
    }
    return true;
}

} // namespace

void VECTOR_TEXT_STATE::SetMinMax(double x, double y) {
    Widen(x, MinX, MaxX, XValid);
    Widen(y, MinY, MaxY, YValid);
}

// Extents, counters and file text take the exact coordinates, while the canvas gets them cut to
// whole pixels. Without a canvas the glyph is only measured and written. left and right stay
// untouched when the code has no entry.
bool HersheyDrawLetter(VECTOR_TEXT_STATE& st, uint32_t code, VectorCanvas* canvas, double penX,
                       double penY, int32_t* left, int32_t* right, double widthScale,
                       double heightScale, double italic, bool write) {
    const bool file = write && st.OutOpen;
    return WalkGlyph(code, penX, penY, left, right, widthScale, heightScale, italic,
                     [&](double x, double y, bool start) {
                         if (start) {
                             if (canvas)
                                 canvas->MoveTo(static_cast<int32_t>(x), static_cast<int32_t>(y));
                             st.SetMinMax(x, y);
                             ++st.Strokes;
                             ++st.Points;
                             if (file) {
                                 // Each stroke opens with its own U line, followed by its starting
                                 // point.
                                 st.Out += "U\n";
                                 AppendPoint(st.Out, x, y, st.Scale);
                             }
                             return;
                         }
                         if (canvas)
                             canvas->LineTo(static_cast<int32_t>(x), static_cast<int32_t>(y));
                         st.SetMinMax(x, y);
                         ++st.Points;
                         if (file)
                             AppendPoint(st.Out, x, y, st.Scale);
                     });
}

bool HersheyDrawLetter_Ex(uint32_t code, VectorCanvas* canvas, double penX, double penY,
                          float* left, float* right, double widthScale, double heightScale,
                          double italic) {
    int32_t l = 0, r = 0;
    const bool ok = WalkGlyph(code, penX, penY, &l, &r, widthScale, heightScale, italic,
                              [&](double x, double y, bool start) {
                                  if (!canvas)
                                      return;
                                  // floor(x + 0.5) rounds the same way on both sides of zero,
                                  // where a plain cast would pull negative coordinates toward it:
                                  // -2.7 becomes -3, not -2.
                                  const auto px = static_cast<int32_t>(std::floor(x + 0.5));
                                  const auto py = static_cast<int32_t>(std::floor(y + 0.5));
                                  if (start)
                                      canvas->MoveTo(px, py);
                                  else
                                      canvas->LineTo(px, py);
                              });
    if (ok) {
        if (left)
            *left = static_cast<float>(l);
        if (right)
            *right = static_cast<float>(r);
    }
    return ok;
}

// Unlike WalkVectorText, this takes widthFactor and lineSpacing as plain factors, not percentages,
// and stops at a NUL.
void HersheyTextOut(VectorCanvas& canvas, int32_t x, int32_t y, const std::u16string& text,
                    int32_t penWidth, double scale, double widthFactor, double lineSpacing,
                    double spacing) {
    canvas.SetPenWidth(penWidth);
    double px = x, py = y;
    for (char16_t c : text) {
        if (c == u'\0')
            break;
        if (c == u'\n')
            continue;
        float l = 0, r = 0;
        // The advance is cut to whole pixels: bounds -8 and 8 with spacing 0, width factor 0.5 and
        // scale 1 move the pen by 8.
        if (HersheyDrawLetter_Ex(c, &canvas, px, py, &l, &r, widthFactor * scale, scale, 0))
            px += std::trunc((r - l + spacing) * widthFactor * scale);
        else
            px += kNoGlyphAdvance;
        // CR passes through the glyph lookup like other codes; the advance it earned is dropped
        // here as the pen returns to the left edge.
        if (c == u'\r') {
            px = x;
            py += std::trunc((lineSpacing + 1) * kLineHeight * scale);
        }
    }
}

void EvenVectorFont(VECTOR_FONT_INFO_STRUCT& font) {
    // Integer division drops the odd unit, so 7 becomes 6 and -7 becomes -6.
    auto even = [](int32_t v) { return v / 2 * 2; }; // toward zero
    font.Italic = even(font.Italic);
    font.Width = even(font.Width);
    font.LineSpacing = even(font.LineSpacing);
}

// from_chars reads a point as the decimal sign whatever the locale, but takes neither leading
// blanks nor a plus, so both are skipped first. Text after the number is ignored: "12.5 pt" gives
// 12.5. Unreadable text counts as 0 and ends up as 1.
double VectorFontSizeFromText(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    double v = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    if (first < last && *first == '+')
        ++first;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(v))
        v = 0;
    if (v <= 1)
        return 1;
    if (v >= 1000)
        return 1000;
    return v;
}

// Expects breaks as bare LF; a CR already in front of one would stay and make a second line break
// in the walk.
std::u16string VectorTextForWalk(const std::u16string& editor) {
    std::u16string out;
    out.reserve(editor.size() + editor.size() / 8);
    for (char16_t c : editor) {
        if (c == u'\n')
            out += u'\r';
        out += c;
    }
    return out;
}

std::u16string VectorTextForEditor(const std::u16string& stored) {
    std::u16string out;
    out.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        const char16_t c = stored[i];
        if (c == u'\r') {
            out += u'\n';
            // The LF of a CR LF pair is skipped, or each stored break would show as two.
            if (i + 1 < stored.size() && stored[i + 1] == u'\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

double VectorTextScale(double fontSize) {
    return fontSize * 0.1 * 28 * 1.8362;
}

bool WalkVectorText(VECTOR_TEXT_STATE& st, const std::u16string& text,
                    const VECTOR_FONT_INFO_STRUCT& font, VectorCanvas* canvas, bool write) {
    // Output and counters are cleared before the empty test, but the extents and size are not:
    // after a false return they still describe the previous walk.
    st.Out.clear();
    st.OutOpen = false;
    st.Strokes = st.Points = 0;
    if (text.empty())
        return false;
    // Clearing the flags lets the first point set the extents, so the origin is not drawn into
    // them.
    st.XValid = st.YValid = 0;
    st.MinX = st.MaxX = st.MinY = st.MaxY = 0;
    st.Scale = VectorTextScale(font.FontSize);
    if (write) {
        st.Out = "MI\nTI\n";
        st.OutOpen = true;
    }
    double x = kPenStart, y = kPenStart;
    double lineFactor = 0;
    const double widthScale = font.Width / 100.0 * kBaseWidthScale;
    const double italic = font.Italic / 45.0;
    for (char16_t c : text) {
        if (c == u'\n')
            continue;
        int32_t l = 0, r = 0;
        double advance = kNoGlyphAdvance;
        // Spacing is a percentage of 32 glyph units. At width 100 and spacing 0, bounds -8 and 8
        // give trunc(16 * 0.77) = 12 pixels.
        if (HersheyDrawLetter(st, c, canvas, x, y, &l, &r, widthScale, 1.0, italic, write))
            advance = std::trunc((r - l + font.Spacing * 32.0 / 100.0) * widthScale);
        lineFactor = std::max(1.0, lineFactor);
        if (c == u'\r') {
            x = kPenStart;
            // A LineSpacing of 50 moves down trunc(1.5 * 32) = 48 pixels, since lineFactor is 1
            // here.
            y += std::trunc((font.LineSpacing / 100.0 + 1) * kLineHeight * lineFactor);
        } else {
            x += advance;
        }
    }
    st.SizeW = static_cast<float>((st.MaxX - st.MinX) * st.Scale / 10000.0);
    st.SizeH = static_cast<float>((st.MaxY - st.MinY) * st.Scale / 10000.0);
    // Set even when no glyph had a stroke; the size is then 0 x 0, which VectorTextFits refuses.
    st.SizeValid = 1;
    if (st.OutOpen) {
        std::string& o = st.Out;
        o += "#Text=";
        char unit[8];
        // Each UTF-16 unit is stored as at least four hex digits, "A" as 0041, so line breaks in
        // the text cannot split the #Text line.
        for (char16_t c : text) {
            std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c));
            o += unit;
        }
        o += "\n";
        char line[64];
        std::snprintf(line, sizeof line, "#VFIS.i=%i\n#VFIS.w=%i\n#VFIS.s=%i\n#VFIS.ls=%i\n",
                      font.Italic, font.Width, font.Spacing, font.LineSpacing);
        o += line;
        std::snprintf(line, sizeof line, "#VFIS.fs=%f\n", font.FontSize);
        o += line;
        o += "\n";
    }
    return true;
}

std::string VectorTextSizeLabel(const VECTOR_TEXT_STATE& st) {
    char text[128];
    std::snprintf(text, sizeof text, "Size: %.3f x %.3f \" (%.2f x %.2f mm)", st.SizeW, st.SizeH,
                  st.SizeW * 25.4, st.SizeH * 25.4);
    return text;
}

bool VectorTextFits(const VECTOR_TEXT_STATE& st, double deskWidth, double deskHeight) {
    // One side may be 0, as for a single straight stroke, but not both. A text exactly as wide or
    // high as the desk is refused.
    return st.SizeValid && (st.SizeW > 0 || st.SizeH > 0) && st.SizeW < deskWidth &&
           st.SizeH < deskHeight;
}

bool WriteVectorTextFile(const char* path, const std::u16string& text,
                         const VECTOR_FONT_INFO_STRUCT& font, VECTOR_TEXT_STATE* state) {
    VECTOR_TEXT_STATE local;
    VECTOR_TEXT_STATE& st = state ? *state : local;
    // The path is tested before the walk, so a missing path leaves the caller's state as it was.
    if (!path || !*path || !WalkVectorText(st, text, font, nullptr, true))
        return false;
    return SaveBytesAtomically(path, st.Out.data(), st.Out.size());
}

} // namespace meridal
