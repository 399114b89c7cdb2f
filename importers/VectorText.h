#pragma once
// Vector text: single-stroke glyphs from the Hershey table walked into a
// preview canvas and, on request, into the bytes of a ".PNC" polyline file
// that the desk places as a vector object. Widgets-free; the dialog paints
// what the walk draws.
//
// Threads: any thread; a VECTOR_TEXT_STATE belongs to one caller.

#include <array>
#include <cstdint>
#include <string>

#include "geometry/PNCClass.h"

namespace meridal {

// UTF-16 codes 0 .. 64,259 have an entry; higher codes have no glyph.
inline constexpr uint32_t kHersheyCodes = 64260;
// Pen advance of a code without an entry, pixels.
inline constexpr int32_t kNoGlyphAdvance = 16;
// Characters the text box takes at most.
inline constexpr int32_t kVectorTextMaxUnits = 16384;

// Each entry: left bound, right bound, then (x, y) pairs, " R" lifting the
// pen; every character stands for its code minus 'R'.
extern const std::array<const char*, kHersheyCodes> hersheyFontData;

// Where the glyph walk draws (pixels). The default does nothing.
class VectorCanvas {
public:
    virtual ~VectorCanvas() = default;
    virtual void SetPenWidth(int32_t) {}
    virtual void MoveTo(int32_t x, int32_t y) = 0;
    virtual void LineTo(int32_t x, int32_t y) = 0;
};

// What one walk of the whole text leaves behind.
struct VECTOR_TEXT_STATE {
    double Scale = 1.0; // inches x 10,000 per glyph unit
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0; // preview pixels
    uint8_t XValid = 0, YValid = 0;
    float SizeW = 0, SizeH = 0; // inches
    uint8_t SizeValid = 0;
    int32_t Strokes = 0, Points = 0;
    // The file's bytes while writing is on.
    std::string Out;
    bool OutOpen = false;

    void SetMinMax(double x, double y);
};

// One glyph at the pen position; false for a code without an entry. write:
// the points go to state.Out as well.
bool HersheyDrawLetter(VECTOR_TEXT_STATE& state, uint32_t code, VectorCanvas* canvas,
                       double penX, double penY, int32_t* left, int32_t* right,
                       double widthScale, double heightScale, double italic, bool write);
// The same walk without extents or file; points rounded to the nearest pixel.
bool HersheyDrawLetter_Ex(uint32_t code, VectorCanvas* canvas, double penX, double penY,
                          float* left, float* right, double widthScale, double heightScale,
                          double italic);
// Draws a text on any canvas without slant: LF is ignored, CR starts a new line.
void HersheyTextOut(VectorCanvas& canvas, int32_t x, int32_t y, const std::u16string& text,
                    int32_t penWidth, double scale, double widthFactor, double lineSpacing,
                    double spacing);

// Italic, width and line spacing rounded toward zero to even numbers.
void EvenVectorFont(VECTOR_FONT_INFO_STRUCT& font);
// The number at the start of the size box's text (0 when none), limited to 1 .. 1000.
double VectorFontSizeFromText(const std::string& text);
// Editor text (LF breaks) as drawn and stored: every LF becomes CR LF.
std::u16string VectorTextForWalk(const std::u16string& editor);
// Stored or given text for the editor: CR LF and a lone CR become one LF.
std::u16string VectorTextForEditor(const std::u16string& stored);

// The glyph scale of a font size.
double VectorTextScale(double fontSize);
// Walks the whole text (CR LF breaks) with the font; with write the file's
// bytes are built in state.Out ("MI", "TI", strokes, the text block). False
// for an empty text.
bool WalkVectorText(VECTOR_TEXT_STATE& state, const std::u16string& text,
                    const VECTOR_FONT_INFO_STRUCT& font, VectorCanvas* canvas, bool write);
// "Size: W x H \" (W x H mm)" of the last walk.
std::string VectorTextSizeLabel(const VECTOR_TEXT_STATE& state);
// The text may be placed: its size is known, not empty and below the desk's.
bool VectorTextFits(const VECTOR_TEXT_STATE& state, double deskWidth, double deskHeight);
// Walks and writes the file whole (a new file renamed over the old one, so a
// failure keeps the old file). False for an empty text or a failed write.
bool WriteVectorTextFile(const char* path, const std::u16string& text,
                         const VECTOR_FONT_INFO_STRUCT& font, VECTOR_TEXT_STATE* state = nullptr);

} // namespace meridal
