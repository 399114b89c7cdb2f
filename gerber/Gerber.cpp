#include "gerber/Gerber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "gerber/BitmapDraw.h"
#include "gerber/CalcClassGerber.h"

std::atomic<int32_t> Gerber::LiveObjects{0};
std::atomic<uint64_t> GerberApertureBudget{256ull << 20};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kBlockMax = 65540;      // characters in one block
constexpr int32_t kBlockBuffer = 69632;   // bytes of the block buffer
constexpr size_t kMaxPending = 31;        // queued blocks
constexpr int32_t kCopiedBlockMax = 8188; // longest block the region restart copies
constexpr int32_t kUnplacedLimit = 50;    // the next unplaced character ends the reading
constexpr int32_t kMaxCoordDigits = 17;
constexpr int32_t kNumberMax = 34; // characters of a code number
constexpr int32_t kMacroParams = 28;
constexpr int32_t kRegionDCode = 100000;
constexpr int32_t kNameMax = 255;
constexpr int32_t kPieceMax = 255;
// A record array left unpacked (no memory to pack it) starts small and grows
// by half its size each time, so a large layer costs a few copies rather than
// one per fixed step.
constexpr int32_t kFirstRecords = 256;
// Dots beyond the stamping grid's side an aperture's measure may reach and
// still count as drawn.
constexpr double kGridMargin = 64;
constexpr int32_t kLargestRecordStep = 1000000;

// Draw-list items room is made for at first.
constexpr int32_t kFirstDrawItems = 256;

// The side of the stamping grid a shape of this measure is drawn on, dots.
// Most shapes measure half their grid's side; the thermal, the moire and the
// macro polygon measure the whole of it.
double GridSide(const Aperture& a, double space) {
    switch (a.Type) {
    case GERBER_AP_THERMAL:
    case GERBER_AP_MOIRE:
    case GERBER_AP_MACRO_POLYGON:
        return space;
    default:
        return 2 * space;
    }
}

// Thrown when the records reach the limit the file's size gives.
struct RecordLimitReached : std::exception {
    const char* what() const noexcept override { return "record limit"; }
};

// 10^n for the digit counts of a number format (0 to 18), exact as doubles;
// a table rather than a library call for every coordinate.
double PowerOfTen(int32_t n) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    return n >= 0 && n < static_cast<int32_t>(std::size(kPowers)) ? kPowers[n] : std::pow(10.0, n);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A byte that no Gerber code or number is written with: a control byte other
// than the line ends and the blanks old tools left between codes (tab, form
// feed), the delete byte, and every byte above ASCII. Comments and
// attributes may hold the last (UTF-8 text), codes never do.
bool IsForeignByte(int c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c >= 0x7F;
}

// Of those, the ones no text holds at all: control bytes and delete.
bool IsControlByte(int c) {
    return c < 0x80;
}

// "character 0x00", naming a byte the way the user can find it in an editor.
std::string ByteSubject(uint8_t byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s = "character 0x";
    s += kHex[byte >> 4];
    s += kHex[byte & 15];
    return s;
}

// Truncation of a file number to an integer, clamped as a double first.
int32_t TruncClamp(double v, double lo, double hi) {
    if (std::isnan(v))
        return 0;
    return static_cast<int32_t>(std::trunc(std::clamp(v, lo, hi)));
}

// Box of an arc relative to its centre; angles in radians, the arc running
// from a1 up to a2.
bool ArcBox(double a1, double a2, double r, double box[4]) {
    if (!std::isfinite(a1) || !std::isfinite(a2) || !std::isfinite(r))
        return false;
    r = std::fabs(r);
    if (a1 >= a2)
        a2 += 2 * kPi;
    if (a1 < 0) {
        a1 += 2 * kPi;
        a2 += 2 * kPi;
    }
    if (a2 - a1 >= 1.5 * kPi) {
        box[0] = box[1] = -r;
        box[2] = box[3] = r;
        return true;
    }
    double x0 = std::cos(a1), x1 = x0, y0 = std::sin(a1), y1 = y0;
    auto take = [&](double a) {
        const double x = std::cos(a), y = std::sin(a);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    };
    for (double k = std::floor(a1 / (kPi / 2)) + 1; k * (kPi / 2) < a2; k += 1)
        take(k * (kPi / 2));
    take(a2);
    box[0] = x0 * r;
    box[1] = y0 * r;
    box[2] = x1 * r;
    box[3] = y1 * r;
    return true;
}

} // namespace

// The reading loop of the constructor: one block at a time, with the state
// that lives only while the file is read.
class GerberReader {
public:
    GerberReader(Gerber& g, FILE* file) : g_(g), file_(file) {}
    void Run();

private:
    enum class Stop { None, End, Error };

    bool ReadBlock();
    // Where a foreign byte of the block just read stands decides what it
    // does: in a comment, an attribute or a name it changes no drawing and is
    // only told (control bytes) or passed over (text above ASCII); among codes
    // and numbers it would change what they read, so the file is refused
    // there. Error when refused.
    Stop JudgeForeignBytes();
    // The spans [begin, end) of the block that hold text the reader never
    // reads as codes or numbers: a comment, an attribute, a layer or image
    // name, a macro's comment. In block order.
    void FreeTextSpans(std::vector<std::pair<int32_t, int32_t>>& spans) const;
    void QueueRegionRestart();
    Stop DispatchParameters();
    Stop Dispatch();
    Stop DataBlock();
    void Execute();
    bool Arc();
    void Flash();
    void GCode(int32_t code);
    void SelectAperture(int32_t d);
    void FormatStatement();
    Stop ApertureDefinition();
    // One number of an aperture definition's list, as ReadNumber reads it;
    // false, with the error told, when its text goes on as no Gerber file
    // writes a number (an exponent, a word for a value that is not finite).
    bool ApertureParameter(double& v, int32_t d);
    // The sizes of a standard aperture of this kind (1 circle, 2 obround,
    // 4 rectangle, 6 polygon) must be ones a tool can have; the polygon's
    // vertex count is clamped with a warning.
    bool CheckStandardAperture(int kind, const double* params, int32_t count, int32_t d);
    Stop MacroAperture(int32_t d, const char* name);
    // A primitive made for aperture d must be one a tool can make, as a
    // standard aperture must: finite values, no farther than half the
    // widest tool from the flash point in either axis, and an outline with
    // as many points as it says. False, with the error told at the %AD's
    // line, when it is not.
    bool CheckMacroPrimitive(const Aperture& a, const Aperture& macro, int32_t d);
    void MacroDefinition();
    // Reports a macro statement's division by zero (a warning), its too deep
    // nesting, a text that is no expression or arithmetic that gives no
    // number for aperture d (errors that end the reading); false for the
    // latter.
    bool CheckMacroStatement(const TCalcClassGerber& calc, const Aperture& macro, int32_t d);
    // "aperture D10 of macro 'NAME' (line 3)": what a finding of a macro
    // aperture is about.
    static std::string MacroApertureSubject(const Aperture& macro, int32_t d);
    void StepAndRepeat();
    void CloseRepeat();
    Aperture* FindAperture(int32_t d) const;
    void AppendAperture(Aperture* a);
    template <class T> T* Make();
    bool ReadNumber(double& v);
    bool ReadCode(int32_t& code);
    bool StartsWith(const char* text) const {
        const size_t n = std::strlen(text);
        return static_cast<size_t>(g_.blockLength_) >= n && std::memcmp(g_.block_, text, n) == 0;
    }
    Stop Fail(const char* text) {
        g_.ErrorFlag = true;
        g_.AddDiagnostic(g_.blockLine_, GERBER_ERROR, text);
        return Stop::Error;
    }
    double ApertureScale() const { return g_.Inch ? g_.Dpi : g_.Dpi / 25.4; }

    Gerber& g_;
    FILE* file_;
    std::deque<std::string> pending_;
    bool fromQueue_ = false;
    bool eof_ = false;
    // The foreign bytes (IsForeignByte) of the block just read from the file:
    // where each stands in the block, its line and the byte.
    struct ForeignByte {
        int32_t pos;
        int32_t line;
        uint8_t byte;
    };
    std::vector<ForeignByte> foreign_;
    std::vector<std::pair<int32_t, int32_t>> spans_; // FreeTextSpans of the block
    // A control byte met in a comment of the block (its text is not kept):
    // its line, 0 when none.
    int32_t commentControlLine_ = 0;
    uint8_t commentControlByte_ = 0;
    bool started_ = false; // the file's first byte has been read

    double curX_ = 0, curY_ = 0;   // current point, dots
    double nextX_ = 0, nextY_ = 0; // point the block goes to, dots
    double i_ = 0, j_ = 0;         // arc offsets of the block, dots
    bool xFlag_ = false, yFlag_ = false;
    bool ijFlag_ = false; // the block gave I or J
    int32_t interp_ = 0;
    bool multiQuadrant_ = false;
    bool draw_ = false;
    bool dcodeFlag_ = false;
    bool lastCodeFlag_ = false;
    Aperture* current_ = nullptr;
    Aperture* savedAperture_ = nullptr;
    bool inRegion_ = false;
    int32_t regionFlag_ = 0;
    bool clearPolarity_ = false;
    int32_t unplaced_ = 0;
    int32_t longParameterLine_ = 0; // a parameter block that passed kBlockMax opened here

    // Step and repeat: the records from srFirst_ on are repeated when the
    // block closes.
    bool srActive_ = false;
    int32_t srFirst_ = 0;
    double srCountX_ = 1, srCountY_ = 1;
    double srStepX_ = 0, srStepY_ = 0; // dots, record axes
    int32_t srLine_ = 0;               // of the block that opened it
    bool macroRefused_ = false;        // a macro statement ended the reading
    // One evaluator and one list of modifier values for every macro
    // aperture of the file: each %AD sets the evaluator's variables anew, and
    // their buffers are reused rather than made again for each statement.
    TCalcClassGerber calc_{nullptr, 0};
    std::vector<double> values_;
};

template <class T> T* GerberReader::Make() {
    T* a = new T(&g_);
    if (a && !a->Owned) {
        delete a;
        return nullptr;
    }
    return a;
}

bool GerberReader::ReadBlock() {
    if (!pending_.empty()) {
        const std::string& s = pending_.front();
        const size_t n = std::min(s.size(), static_cast<size_t>(kBlockMax));
        std::memcpy(g_.block_, s.data(), n);
        g_.block_[n] = 0;
        g_.blockLength_ = static_cast<int32_t>(n);
        pending_.pop_front();
        fromQueue_ = true;
        return true;
    }
    fromQueue_ = false;
    if (eof_)
        return false;
    int32_t len = 0;
    bool param = false;
    int32_t paramLine = 0; // where the parameter opened
    bool comment = false;
    foreign_.clear();
    commentControlLine_ = 0;
    if (!started_) {
        started_ = true;
        // A UTF-8 byte order mark, which editors put in front of text, opens
        // no Gerber code: it is passed over. A file opening with any other
        // byte above ASCII is refused at that byte.
        const int c = getc_unlocked(file_);
        if (c == 0xEF) {
            const int second = getc_unlocked(file_);
            const int third = second == 0xBB ? getc_unlocked(file_) : EOF;
            if (second != 0xBB || third != 0xBF) {
                foreign_.push_back({0, g_.line_, 0xEF});
                g_.block_[len++] = static_cast<char>(0xEF);
                if (third != EOF)
                    ungetc(third, file_);
                else if (second != EOF && second != 0xBB)
                    ungetc(second, file_);
            }
        } else if (c != EOF) {
            ungetc(c, file_);
        }
    }
    for (;;) {
        const int c = getc_unlocked(file_);
        // Nearly every character of a layer is a digit or a letter that
        // only joins the block: no test below can apply to one (they look
        // for line ends, blanks, '%', '*', foreign bytes, and a comment's
        // code at the third and fourth character), so it skips them.
        if (c <= '*' || c >= 0x7F || comment || len == 2 || len == 3) {
            if (c == EOF) {
                eof_ = true;
                break;
            }
            if (c == '\n') {
                ++g_.line_;
                continue;
            }
            if (c == '\r') {
                // A CR alone ends a line too (old Macintosh tools write
                // them); CR LF is one line end.
                const int next = getc_unlocked(file_);
                if (next != '\n' && next != EOF)
                    ungetc(next, file_);
                ++g_.line_;
                continue;
            }
            // A comment runs to its '*' whatever it holds: digits right
            // after the code, '%' (attributes written as comments) or any
            // length. Only the code is kept, so the text can neither read as
            // a code nor count as unplaced characters.
            if (!param && !comment &&
                ((len == 3 && std::memcmp(g_.block_, "G04", 3) == 0) ||
                 (len == 2 && std::memcmp(g_.block_, "G4", 2) == 0 &&
                  !IsDigit(static_cast<char>(c)))))
                comment = true;
            if (comment) {
                if (c == '*')
                    break;
                if (IsForeignByte(c) && IsControlByte(c) && !commentControlLine_) {
                    commentControlLine_ = g_.line_;
                    commentControlByte_ = static_cast<uint8_t>(c);
                }
                continue;
            }
            if (IsForeignByte(c)) {
                const int32_t line = g_.line_;
                if (c == 0 || c == 0x1A) {
                    // Old transfers and disks filled a file's last block
                    // with NUL or SUB bytes: padding that runs to the end
                    // of the file ends it, as if the file ended there.
                    int next;
                    bool afterCr = false;
                    while ((next = getc_unlocked(file_)) == 0 || next == 0x1A || next == '\r' ||
                           next == '\n' || next == ' ') {
                        if (next == '\r' || (next == '\n' && !afterCr))
                            ++g_.line_;
                        afterCr = next == '\r';
                    }
                    if (next == EOF) {
                        eof_ = true;
                        break;
                    }
                    ungetc(next, file_);
                }
                foreign_.push_back({len, line, static_cast<uint8_t>(c)});
            }
            if (c == ' ')
                continue;
            if (c == '%') {
                if (param)
                    break;
                param = true;
                paramLine = g_.line_;
            } else if (c == '*' && !param) {
                break;
            }
        }
        g_.block_[len++] = static_cast<char>(c);
        if (len >= kBlockMax) {
            // A parameter this long is no parameter this reader can take;
            // its rest would read as stray data characters.
            if (param) {
                const int next = getc_unlocked(file_);
                if (next != '%') {
                    if (next != EOF)
                        ungetc(next, file_);
                    if (!longParameterLine_)
                        longParameterLine_ = paramLine;
                }
            }
            break;
        }
    }
    g_.block_[len] = 0;
    g_.blockLength_ = len;
    if (len > 0 || !eof_)
        g_.blockLine_ = g_.line_;
    return !(eof_ && len == 0);
}

// A move inside a region closes the contour and opens a new one, so that
// every contour of a region is its own polygon.
void GerberReader::QueueRegionRestart() {
    const int32_t n = g_.blockLength_;
    if (fromQueue_ || !inRegion_ || regionFlag_ == 128 || n < 3 || n > kCopiedBlockMax)
        return;
    if (std::memcmp(g_.block_ + n - 3, "D02", 3) != 0)
        return;
    if (pending_.size() + 3 > kMaxPending)
        return;
    pending_.emplace_back("G37");
    pending_.emplace_back("G36");
    pending_.emplace_back(g_.block_, static_cast<size_t>(n));
    ReadBlock();
}

void GerberReader::FreeTextSpans(std::vector<std::pair<int32_t, int32_t>>& spans) const {
    spans.clear();
    const char* b = g_.block_;
    const int32_t n = g_.blockLength_;
    if (n == 0 || b[0] != '%') {
        // A data block: free text after a comment code (G04, G4, G004), to
        // the end of the block.
        for (int32_t k = 0; k < n; ++k) {
            if (b[k] != 'G')
                continue;
            int32_t e = k + 1;
            int32_t code = 0;
            while (e < n && IsDigit(b[e]) && code < 1000)
                code = code * 10 + (b[e++] - '0');
            if (e > k + 1 && code == 4 && (e == n || !IsDigit(b[e]))) {
                spans.emplace_back(e, n);
                return;
            }
        }
        return;
    }
    // A parameter block: its parameters cut at '*' as the dispatch cuts
    // them; a macro takes the rest of the block, its name first, then its
    // statements, of which a comment primitive's text ("0 text") is free.
    static constexpr const char* kText[] = {"TF", "TA", "TO", "TD", "LN", "IN"};
    int32_t s = 1;
    while (s < n) {
        int32_t end = s;
        while (end < n && b[end] != '*')
            ++end;
        if (n - s >= 2 && b[s] == 'A' && b[s + 1] == 'M') {
            for (int32_t t = end + 1; t < n;) {
                int32_t stop = t;
                while (stop < n && b[stop] != '*')
                    ++stop;
                if (stop - t >= 2 && b[t] == '0' && !IsDigit(b[t + 1]) && b[t + 1] != '.')
                    spans.emplace_back(t + 1, stop);
                t = stop + 1;
            }
            return;
        }
        if (end - s >= 2) {
            for (const char* code : kText)
                if (b[s] == code[0] && b[s + 1] == code[1])
                    spans.emplace_back(s + 2, end);
        }
        s = end + 1;
    }
}

GerberReader::Stop GerberReader::JudgeForeignBytes() {
    int32_t toldLine = 0;
    auto tell = [&](int32_t line, uint8_t byte) {
        if (toldLine)
            return;
        toldLine = line;
        g_.AddDiagnostic(line, GERBER_WARNING, kGerberMsgForeignByteText, ByteSubject(byte));
    };
    if (commentControlLine_)
        tell(commentControlLine_, commentControlByte_);
    commentControlLine_ = 0;
    // The bytes and the spans both run in block order: one walk over each.
    FreeTextSpans(spans_);
    size_t span = 0;
    for (const ForeignByte& f : foreign_) {
        while (span < spans_.size() && spans_[span].second <= f.pos)
            ++span;
        if (span == spans_.size() || f.pos < spans_[span].first) {
            foreign_.clear();
            g_.ErrorFlag = true;
            g_.AddDiagnostic(f.line, GERBER_ERROR, kGerberMsgForeignByte, ByteSubject(f.byte));
            return Stop::Error;
        }
        if (IsControlByte(f.byte))
            tell(f.line, f.byte);
    }
    foreign_.clear();
    return Stop::None;
}

void GerberReader::Run() {
    bool ended = false;
    for (;;) {
        if (!ReadBlock())
            break;
        if (longParameterLine_) {
            g_.ErrorFlag = true;
            g_.AddDiagnostic(longParameterLine_, GERBER_ERROR, kGerberMsgLongParameter);
            CloseRepeat();
            g_.ComputeExtent();
            return;
        }
        if ((!foreign_.empty() || commentControlLine_) && JudgeForeignBytes() == Stop::Error) {
            CloseRepeat();
            g_.ComputeExtent();
            return;
        }
        QueueRegionRestart();
        const Stop stop = DispatchParameters();
        if (stop == Stop::End) {
            ended = true;
            break;
        }
        if (stop == Stop::Error) {
            CloseRepeat();
            g_.ComputeExtent();
            return;
        }
    }
    CloseRepeat();
    const int32_t tooLarge = g_.ComputeExtent();
    if (tooLarge > 0 && !g_.ErrorFlag) {
        g_.ErrorFlag = true;
        g_.AddDiagnostic(tooLarge, GERBER_ERROR, kGerberMsgLayerTooLarge);
        return;
    }
    if (g_.drawCount_ == 0 && !g_.ErrorFlag) {
        g_.ErrorFlag = true;
        g_.AddDiagnostic(g_.blockLine_, GERBER_ERROR, kGerberMsgNoDrawing);
    }
    // A file cut short (a damaged download, a disk that filled) is read as
    // far as it goes, but the user must learn that copper may be missing.
    if (!ended && !g_.ErrorFlag)
        g_.AddDiagnostic(g_.line_, GERBER_WARNING, kGerberMsgNoEnd);
}

bool GerberReader::ReadNumber(double& v) {
    const int32_t start = g_.readPos_;
    int32_t end = start;
    bool onlyDigits = true;
    uint64_t whole = 0;
    while (end < g_.blockLength_ && end - start < kNumberMax) {
        const char c = g_.block_[end];
        if (IsDigit(c)) {
            whole = whole * 10 + static_cast<uint64_t>(c - '0');
        } else if (c == '+' || c == '-' || c == '.') {
            onlyDigits = false;
        } else {
            break;
        }
        ++end;
    }
    g_.readPos_ = end;
    g_.emptyNumber_ = end == start;
    v = 0;
    if (g_.emptyNumber_)
        return false;
    // A code (D01, G36) is a few digits: a whole number a double holds
    // exactly, the same value the general conversion gives.
    if (onlyDigits && end - start <= 15) {
        v = static_cast<double>(whole);
        return true;
    }
    const char* p = g_.block_ + start;
    if (*p == '+' && p + 1 < g_.block_ + end)
        ++p;
    const auto r = std::from_chars(p, g_.block_ + end, v);
    if (r.ec != std::errc() || !std::isfinite(v)) {
        v = 0;
        return false;
    }
    return true;
}

bool GerberReader::ReadCode(int32_t& code) {
    double v;
    if (!ReadNumber(v))
        return false;
    if (!(v > -2147483640.0 && v < 2147483640.0))
        return false;
    code = static_cast<int32_t>(std::trunc(v));
    return true;
}

double Gerber::get_coord(int axis, bool absolute) {
    return Coord(axis, absolute, true);
}

double Gerber::Coord(int axis, bool absolute, bool withOffset) {
    axis = axis ? 1 : 0;
    int32_t i = readPos_;
    double sign = 1;
    if (i < blockLength_ && (block_[i] == '+' || block_[i] == '-')) {
        sign = block_[i] == '-' ? -1 : 1;
        ++i;
    }
    uint64_t digits = 0;
    int32_t n = 0;
    const int32_t digitsStart = i;
    while (i < blockLength_ && IsDigit(block_[i]) && n < kMaxCoordDigits) {
        digits = digits * 10 + static_cast<uint64_t>(block_[i] - '0');
        ++n;
        ++i;
    }
    double v = 0;
    bool decimal = false;
    if (i < blockLength_ && block_[i] == '.' &&
        (n > 0 || (i + 1 < blockLength_ && IsDigit(block_[i + 1])))) {
        // A number with a point is the value itself, in file units.
        decimal = true;
        char text[2 * kMaxCoordDigits + 2];
        std::memcpy(text, block_ + digitsStart, static_cast<size_t>(n));
        int32_t textLen = n;
        text[textLen++] = '.';
        ++i;
        int32_t fraction = 0;
        while (i < blockLength_ && IsDigit(block_[i])) {
            if (fraction < kMaxCoordDigits)
                text[textLen++] = block_[i];
            ++fraction;
            ++i;
        }
        if (textLen == 1)
            text[textLen++] = '0';
        std::from_chars(text, text + textLen, v);
    }
    readPos_ = i;
    emptyNumber_ = n == 0 && !decimal;
    if (!decimal && n > 0) {
        const int32_t id = IntDigits[axis];
        const int32_t dd = DecDigits[axis];
        const bool format = id >= 0 && id <= 9 && dd >= 0 && dd <= 9;
        if (ZeroOmission == 'T') {
            // Left-aligned in the field; digits beyond it are cut off.
            if (format) {
                const int32_t width = id + dd;
                uint64_t field = digits;
                int32_t used = n;
                while (used > width) {
                    field /= 10;
                    --used;
                }
                v = static_cast<double>(field) * PowerOfTen(width - used) / PowerOfTen(dd);
            }
        } else {
            // Right-aligned; at most two surplus digits join the integer part.
            if (!format || id + dd - n < -2) {
                coordError_ = true;
                return 0;
            }
            v = static_cast<double>(digits) / PowerOfTen(dd);
        }
    }
    double result = sign * ScaleAB[axis] * v + (withOffset ? OffsetAB[axis] : 0.0);
    if (!Inch)
        result /= 25.4;
    result *= Dpi;
    if (!absolute) {
        result += incrementalBase_[axis];
        incrementalBase_[axis] = result;
    }
    if (MirrorBits & (1u << axis))
        result = -result;
    return result;
}

// One parameter block may hold several parameters (%FSLAX24Y24*MOIN*%): each
// is carried out on its own, ended by its '*'. A macro definition keeps the
// rest of the block, since its statements are separated by '*' too.
GerberReader::Stop GerberReader::DispatchParameters() {
    if (g_.blockLength_ < 2 || g_.block_[0] != '%' || StartsWith("%AM"))
        return Dispatch();
    const std::string whole(g_.block_, static_cast<size_t>(g_.blockLength_));
    size_t k = 1;
    while (k < whole.size()) {
        const size_t star = whole.find('*', k);
        size_t stop = star == std::string::npos ? whole.size() : star + 1;
        if (whole.compare(k, 2, "AM") == 0)
            stop = whole.size();
        if (stop - k > 1 || whole[k] != '*') {
            g_.block_[0] = '%';
            std::memcpy(g_.block_ + 1, whole.data() + k, stop - k);
            g_.blockLength_ = static_cast<int32_t>(stop - k + 1);
            g_.block_[g_.blockLength_] = 0;
            const Stop result = Dispatch();
            if (result != Stop::None)
                return result;
        }
        k = stop;
    }
    return Stop::None;
}

GerberReader::Stop GerberReader::Dispatch() {
    // A sequence number in front of a block is not part of the image.
    if (g_.blockLength_ > 1 && g_.block_[0] == 'N' && IsDigit(g_.block_[1])) {
        int32_t k = 1;
        while (k < g_.blockLength_ && IsDigit(g_.block_[k]))
            ++k;
        std::memmove(g_.block_, g_.block_ + k, static_cast<size_t>(g_.blockLength_ - k + 1));
        g_.blockLength_ -= k;
    }
    g_.readPos_ = 0;
    // Nearly every block of a layer is data: only '%' and 'M' open anything else.
    if (g_.blockLength_ == 0 || (g_.block_[0] != '%' && g_.block_[0] != 'M'))
        return DataBlock();
    if (StartsWith("%FS")) {
        FormatStatement();
    } else if (StartsWith("M")) {
        g_.readPos_ = 1;
        int32_t code;
        if (ReadCode(code) && code >= 0 && code <= 2)
            return Stop::End;
    } else if (StartsWith("%LPD")) {
        clearPolarity_ = false;
        if (current_ && current_->DCode <= -10) {
            if (Aperture* a = FindAperture(-current_->DCode))
                current_ = a;
        }
    } else if (StartsWith("%LPC")) {
        clearPolarity_ = true;
        if (current_ && current_->DCode >= 10) {
            if (Aperture* a = FindAperture(-current_->DCode))
                current_ = a;
        }
    } else if (StartsWith("%IPPOS")) {
        g_.ImagePositive = !g_.InvertImage;
    } else if (StartsWith("%IPNEG")) {
        g_.ImagePositive = g_.InvertImage;
    } else if (StartsWith("%SR")) {
        // Carried out, not passed over: panels from today's CAD tools are
        // written as one board and its repeat, and a layer that dropped the
        // copies would mill one board of the panel and lose the rest.
        StepAndRepeat();
    } else if (StartsWith("%KO")) {
        g_.AddDiagnostic(g_.blockLine_, GERBER_WARNING, kGerberMsgKnockout);
    } else if (StartsWith("%LN") || StartsWith("%IN") || StartsWith("%IJ") || StartsWith("%IR") ||
               StartsWith("%PF")) {
        // nothing to do
    } else if (StartsWith("%OF") || StartsWith("%SF")) {
        double* target = StartsWith("%OF") ? g_.OffsetAB : g_.ScaleAB;
        g_.readPos_ = 3;
        while (g_.readPos_ < g_.blockLength_) {
            const char c = g_.block_[g_.readPos_++];
            double v;
            if (c == 'A' && ReadNumber(v))
                target[0] = v;
            else if (c == 'B' && ReadNumber(v))
                target[1] = v;
        }
    } else if (StartsWith("%MOIN")) {
        g_.Inch = true;
    } else if (StartsWith("%MOMM")) {
        g_.Inch = false;
    } else if (StartsWith("%MI")) {
        for (int32_t k = 3; k + 1 < g_.blockLength_; ++k) {
            const char c = g_.block_[k];
            const char d = g_.block_[k + 1];
            if ((c == 'A' || c == 'B') && (d == '0' || d == '1'))
                g_.MirrorAB[c == 'B'] = d == '1';
        }
    } else if (StartsWith("%AD") || StartsWith("%AM")) {
        if (StartsWith("%AD")) {
            if (ApertureDefinition() == Stop::Error)
                return Stop::Error;
        } else {
            MacroDefinition();
        }
        if (g_.apertureBytes_ > g_.ApertureBudget)
            return Fail(kGerberMsgApertureMemory);
    }
    // Any other parameter is ignored.
    return Stop::None;
}

void GerberReader::FormatStatement() {
    const int32_t n = g_.blockLength_;
    const char* b = g_.block_;
    auto digit = [&](int32_t k) { return k < n && IsDigit(b[k]) ? b[k] - '0' : -48; };
    g_.FormatGiven = true;
    for (int32_t k = 3; k < n; ++k) {
        const char c = b[k];
        if (c == 'L' || c == 'T') {
            g_.ZeroOmission = c;
        } else if (c == 'A') {
            g_.Absolute = true;
        } else if (c == 'I') {
            g_.Absolute = false;
        } else if (c == 'X' || c == 'Y') {
            const int axis = c == 'Y';
            g_.IntDigits[axis] = digit(k + 1);
            g_.DecDigits[axis] = digit(k + 2);
            k += 2;
        } else if (c == '*') {
            break; // the statement ends here; the letters after it are not format letters
        }
    }
}

GerberReader::Stop GerberReader::DataBlock() {
    i_ = j_ = 0;
    ijFlag_ = false;
    char* b = g_.block_;
    while (g_.readPos_ < g_.blockLength_) {
        const char c = b[g_.readPos_++];
        switch (c) {
        case 'X': {
            double v = g_.get_coord(0, g_.Absolute);
            nextX_ = g_.MirrorAB[0] ? -v : v;
            xFlag_ = true;
            lastCodeFlag_ = false;
            break;
        }
        case 'Y': {
            double v = g_.get_coord(1, g_.Absolute);
            nextY_ = g_.MirrorAB[1] ? v : -v;
            yFlag_ = true;
            lastCodeFlag_ = false;
            break;
        }
        case 'I':
        case 'J': {
            // Offsets are relative: the image offset does not apply.
            const int axis = c == 'J';
            (axis ? j_ : i_) = g_.Coord(axis, true, false);
            ijFlag_ = true;
            lastCodeFlag_ = false;
            break;
        }
        case 'Z':
            g_.get_coord(1, g_.Absolute);
            lastCodeFlag_ = false;
            break;
        case 'D': {
            int32_t d;
            if (!ReadCode(d)) {
                lastCodeFlag_ = false;
                break;
            }
            if (d >= 1 && d <= 3) {
                if (d == 1)
                    draw_ = true;
                else if (d == 2 && !inRegion_)
                    draw_ = false;
                else if (d == 3) {
                    Flash();
                    draw_ = false;
                }
                dcodeFlag_ = true;
                lastCodeFlag_ = true;
            } else {
                if (d >= 10 && d <= 9999)
                    SelectAperture(d);
                lastCodeFlag_ = false;
            }
            break;
        }
        case 'G': {
            int32_t code;
            const bool usable = ReadCode(code);
            if (usable && code == 4) {
                g_.readPos_ = g_.blockLength_;
                lastCodeFlag_ = false;
                break;
            }
            GCode(usable ? code : -1);
            lastCodeFlag_ = false;
            break;
        }
        case 'M': {
            // CAD tools end a file with "D02M02*": the block is carried out
            // with what came before the code, and the file ends there. Other
            // M-codes are ignored, as at the start of a block.
            int32_t code;
            const bool usable = ReadCode(code);
            lastCodeFlag_ = false;
            if (!usable) {
                if (++unplaced_ > kUnplacedLimit)
                    return Fail(kGerberMsgUnplaced);
            } else if (code >= 0 && code <= 2) {
                Execute();
                return Stop::End;
            }
            break;
        }
        default:
            lastCodeFlag_ = false;
            if (++unplaced_ > kUnplacedLimit)
                return Fail(kGerberMsgUnplaced);
            break;
        }
        if (g_.coordError_) {
            g_.coordError_ = false;
            return Fail(kGerberMsgCoordDigits);
        }
    }
    Execute();
    return Stop::None;
}

void GerberReader::GCode(int32_t code) {
    const bool oneMirror = ((g_.MirrorBits & 1) != 0) != ((g_.MirrorBits & 2) != 0);
    switch (code) {
    case 1:
        interp_ = 0;
        return;
    case 2:
        interp_ = oneMirror ? 2 : 1;
        return;
    case 3:
        interp_ = oneMirror ? 1 : 2;
        return;
    case 10:
    case 11:
    case 12:
        interp_ = code - 7;
        return;
    case 36:
        if (!inRegion_)
            savedAperture_ = current_;
        current_ = g_.GetApertureG36(0);
        regionFlag_ = 128;
        draw_ = false;
        inRegion_ = true;
        dcodeFlag_ = lastCodeFlag_;
        break;
    case 37:
        regionFlag_ = 0;
        draw_ = false;
        if (inRegion_)
            current_ = savedAperture_;
        inRegion_ = false;
        break;
    case 70:
        g_.Inch = true;
        break;
    case 71:
    case 17:
        g_.Inch = false;
        break;
    case 74:
        multiQuadrant_ = false;
        break;
    case 75:
        multiQuadrant_ = true;
        break;
    case 90:
        g_.Absolute = true;
        break;
    case 91:
        g_.Absolute = false;
        break;
    default:
        break;
    }
    if (interp_ == 1 || interp_ == 2)
        interp_ = 0;
}

Aperture* GerberReader::FindAperture(int32_t d) const {
    for (Aperture* a = g_.ApertureList; a; a = a->Next) {
        if (a->DCode == d)
            return a;
    }
    return nullptr;
}

void GerberReader::SelectAperture(int32_t d) {
    Aperture* found = nullptr;
    if (clearPolarity_) {
        found = FindAperture(-d);
        if (!found)
            ErrorPrintf("error: Missing negative aperture!\r\n");
    }
    if (!found)
        found = FindAperture(d);
    current_ = found;
    if (!found && g_.MissingApertures &&
        !g_.MissingApertures->Insert(static_cast<uint64_t>(d), nullptr))
        throw std::bad_alloc();
}

void GerberReader::Flash() {
    if (!current_)
        return;
    int32_t flag = regionFlag_;
    // A macro flash is one record per primitive.
    for (Aperture* a = current_; a; a = a->NextPrimitive) {
        g_.add_to_drawlist(nextX_, nextY_, nextX_, nextY_, 0, a, clearPolarity_,
                           Gerber::DrawList::PLOT_FLASH, flag, interp_, !clearPolarity_);
        if (flag)
            flag = 1;
    }
    if (regionFlag_)
        regionFlag_ = 1;
}

void GerberReader::Execute() {
    if (inRegion_ && regionFlag_ == 128 && !dcodeFlag_ && !draw_ && (xFlag_ || yFlag_))
        draw_ = true;
    if (!xFlag_ && !yFlag_) {
        // A multi-quadrant arc block with offsets and no X or Y ends where it
        // starts: a full circle.
        const bool arc = interp_ == 1 || interp_ == 2;
        const bool multi = multiQuadrant_ || i_ < 0 || j_ < 0;
        if (draw_ && arc && ijFlag_ && multi && (i_ != 0 || j_ != 0)) {
            nextX_ = curX_;
            nextY_ = curY_;
            Arc();
        }
        return;
    }
    if (draw_) {
        if (interp_ == 0) {
            g_.add_to_drawlist(curX_, curY_, nextX_, nextY_, 0, current_, clearPolarity_,
                               Gerber::DrawList::PLOT_LINE, regionFlag_, 0, !clearPolarity_);
            if (regionFlag_)
                regionFlag_ = 1;
        } else if (interp_ == 1 || interp_ == 2) {
            if (!Arc())
                return;
        }
    }
    curX_ = nextX_;
    curY_ = nextY_;
    xFlag_ = yFlag_ = false;
}

bool GerberReader::Arc() {
    if (i_ == 0 && j_ == 0) {
        // No centre offset: the arc degenerates to the straight chord, which
        // still carries the pen to its end point.
        if (curX_ == nextX_ && curY_ == nextY_)
            return false;
        g_.add_to_drawlist(curX_, curY_, nextX_, nextY_, 0, current_, clearPolarity_,
                           Gerber::DrawList::PLOT_LINE, regionFlag_, 0, !clearPolarity_);
        if (regionFlag_)
            regionFlag_ = 1;
        return true;
    }
    const bool multi = multiQuadrant_ || i_ < 0 || j_ < 0;
    multiQuadrant_ = multi;
    const double x0 = curX_, y0 = curY_, x = nextX_, y = nextY_;
    const bool clockwise = interp_ == 1;
    const bool parity = g_.MirrorAB[0] != g_.MirrorAB[1];
    double cx, cy;
    if (multi || (x0 == x && y0 == y)) {
        cx = x0 + (g_.MirrorAB[0] ? -i_ : i_);
        cy = y0 - (g_.MirrorAB[1] ? -j_ : j_);
    } else {
        const double c = std::atan2(y0 - y, x0 - x);
        const double k = std::hypot(x0 - x, y0 - y);
        double h = std::sqrt(std::max(0.0, i_ * i_ + j_ * j_ - k * k / 4));
        if (parity != clockwise)
            h = -h;
        cx = (x + x0) / 2 + h * std::cos(c + kPi / 2);
        cy = (y + y0) / 2 + h * std::sin(c + kPi / 2);
    }
    double first = std::atan2(y0 - cy, x0 - cx);
    double second = std::atan2(y - cy, x - cx);
    if (parity == clockwise)
        std::swap(first, second);
    if (first >= second)
        second += 2 * kPi;
    g_.add_to_drawlist(cx, cy, first, second, std::sqrt(i_ * i_ + j_ * j_), current_,
                       clearPolarity_, Gerber::DrawList::PLOT_ARC, regionFlag_, interp_,
                       !clearPolarity_);
    if (regionFlag_)
        regionFlag_ = 1;
    return true;
}

void GerberReader::AppendAperture(Aperture* a) {
    a->Next = nullptr;
    if (g_.apertureTail_)
        g_.apertureTail_->Next = a;
    else
        g_.ApertureList = a;
    g_.apertureTail_ = a;
}

GerberReader::Stop GerberReader::ApertureDefinition() {
    if (g_.blockLength_ < 4 || g_.block_[3] != 'D')
        return Stop::None;
    g_.readPos_ = 4;
    int32_t d;
    if (!ReadCode(d))
        return Stop::None;
    const char* shape = g_.block_ + g_.readPos_;
    const int32_t rest = g_.blockLength_ - g_.readPos_;
    int kind = 0;
    if (rest >= 2 && shape[1] == ',') {
        switch (shape[0]) {
        case 'C':
            kind = 1;
            break;
        case 'R':
            kind = 4;
            break;
        case 'O':
            kind = 2;
            break;
        case 'P':
            kind = 6;
            break;
        }
    }
    if (!kind) {
        char name[kNameMax + 1];
        int32_t k = 0;
        while (k < rest && shape[k] != '*' && shape[k] != ',' && k < kNameMax) {
            name[k] = shape[k];
            ++k;
        }
        name[k] = 0;
        while (g_.readPos_ < g_.blockLength_ && g_.block_[g_.readPos_] != '*' &&
               g_.block_[g_.readPos_] != ',')
            ++g_.readPos_;
        return MacroAperture(d, name);
    }
    g_.readPos_ += 2;
    double params[meridal::kApertureMaxParams];
    int32_t count = 0;
    for (;;) {
        double v;
        if (!ApertureParameter(v, d))
            return Stop::Error;
        if (g_.emptyNumber_)
            break;
        if (count < meridal::kApertureMaxParams)
            params[count++] = v;
        if (g_.readPos_ < g_.blockLength_ && g_.block_[g_.readPos_] == 'X')
            ++g_.readPos_;
        else
            break;
    }
    if (!CheckStandardAperture(kind, params, count, d))
        return Stop::Error;
    Aperture* pair[2] = {};
    for (int t = 0; t < 2; ++t) {
        switch (kind) {
        case 1:
            pair[t] = Make<apCircle>();
            break;
        case 2:
            pair[t] = Make<apOrbround>();
            break;
        case 4:
            pair[t] = Make<apRectangle>();
            break;
        case 6:
            pair[t] = Make<apRegularPolygon>();
            break;
        }
    }
    for (int t = 0; t < 2; ++t) {
        Aperture* a = pair[t];
        if (!a)
            continue;
        if (!a->SetParams(params, count))
            throw std::bad_alloc();
        a->DCode = t == 0 ? d : -d;
        a->SourceLine = g_.blockLine_;
        a->Scale = ApertureScale();
        a->Growth = g_.GrowthDots;
        a->SetDefinition(g_.block_);
        AppendAperture(a);
    }
    if (pair[0])
        ++g_.DefinedApertures;
    return Stop::None;
}

bool GerberReader::ApertureParameter(double& v, int32_t d) {
    const int32_t start = g_.readPos_;
    ReadNumber(v);
    // A library would read "1e5" as 100000 and "nan" as a number; this
    // reader reads "1" and stops, and either way the aperture would not be
    // the one the file's writer meant.
    const meridal::NumberTail tail =
        meridal::NumberTailAt(g_.block_ + start, static_cast<size_t>(g_.readPos_ - start),
                              static_cast<size_t>(g_.blockLength_ - g_.readPos_));
    if (tail == meridal::NumberTail::None)
        return true;
    const char* fault = tail == meridal::NumberTail::Exponent ? kGerberMsgApertureExponent
                                                              : kGerberMsgApertureNotFinite;
    g_.ErrorFlag = true;
    g_.AddDiagnostic(g_.blockLine_, GERBER_ERROR, fault, "aperture D" + std::to_string(d));
    return false;
}

bool GerberReader::CheckStandardAperture(int kind, const double* params, int32_t count, int32_t d) {
    // Which parameters are sizes: a polygon's second and third are its
    // vertex count and rotation.
    const auto isSize = [kind](int32_t k) { return kind != 6 || (k != 1 && k != 2); };
    const double inches = g_.Inch ? 1.0 : 25.4;
    for (int32_t k = 0; k < count; ++k) {
        if (!isSize(k))
            continue;
        const meridal::NumberFault fault = meridal::SizeFault(params[k] / inches);
        if (fault == meridal::NumberFault::None)
            continue;
        g_.ErrorFlag = true;
        g_.AddDiagnostic(g_.blockLine_, GERBER_ERROR,
                         fault == meridal::NumberFault::Negative ? kGerberMsgApertureNegative
                                                                 : kGerberMsgApertureTooWide,
                         "aperture D" + std::to_string(d));
        return false;
    }
    if (kind == 6) {
        const double vertices = count > 1 ? std::trunc(params[1]) : 0.0;
        if (!(vertices >= 3 && vertices <= 100))
            g_.AddDiagnostic(g_.blockLine_, GERBER_WARNING, kGerberMsgPolygonVertices,
                             "aperture D" + std::to_string(d));
    }
    return true;
}

GerberReader::Stop GerberReader::MacroAperture(int32_t d, const char* name) {
    TCalcClassGerber* calc = &calc_;
    double params[kMacroParams];
    int32_t count = 0;
    if (g_.readPos_ < g_.blockLength_ && g_.block_[g_.readPos_] == ',') {
        ++g_.readPos_;
        while (count < kMacroParams) {
            double v;
            if (!ApertureParameter(v, d))
                return Stop::Error;
            if (g_.emptyNumber_)
                break;
            params[count++] = v;
            if (g_.readPos_ < g_.blockLength_ && g_.block_[g_.readPos_] == 'X')
                ++g_.readPos_;
            else
                break;
        }
    }
    calc->SetVars(params, count);
    Aperture* previous = nullptr;
    std::vector<double>& values = values_;
    for (Aperture* t = g_.MacroTemplates; t; t = t->Next) {
        if (std::strcmp(t->MacroName, name) != 0)
            continue;
        Aperture* a = g_.allocate_special_aperture(t->PrimitiveCode);
        if (!a)
            continue;
        std::memcpy(a->MacroName, t->MacroName, sizeof a->MacroName);
        const char* tv = t->MacroVariables ? t->MacroVariables : "";
        const char* te = t->MacroExpressions ? t->MacroExpressions : "";
        if (!a->SetMacroText(tv, std::strlen(tv), te, std::strlen(te)))
            throw std::bad_alloc();
        a->PrimitiveCode = t->PrimitiveCode;
        a->DCode = previous ? -1 : d;
        if (previous)
            previous->NextPrimitive = a;
        previous = a;
        AppendAperture(a);

        // Variable statements, one per line, change the variables for all
        // later statements and primitives of this aperture.
        double value = 0;
        const char* v = a->MacroVariables;
        while (*v) {
            const char* eol = std::strchr(v, '\n');
            const size_t len = eol ? static_cast<size_t>(eol - v) : std::strlen(v);
            if (len > 0) {
                char statement[kPieceMax + 1];
                const size_t n = std::min(len, static_cast<size_t>(kPieceMax));
                std::memcpy(statement, v, n);
                statement[n] = 0;
                calc->CalcStringText(statement, &value);
                if (!CheckMacroStatement(*calc, *t, d))
                    break;
            }
            v += len;
            if (*v == '\n')
                ++v;
        }
        // Modifiers: one expression per comma.
        const char* e = a->MacroExpressions;
        values.clear();
        for (;;) {
            const char* comma = std::strchr(e, ',');
            const size_t len = comma ? static_cast<size_t>(comma - e) : std::strlen(e);
            char piece[kPieceMax + 1];
            const size_t n = std::min(len, static_cast<size_t>(kPieceMax));
            std::memcpy(piece, e, n);
            piece[n] = 0;
            double result = 0;
            calc->CalcStringText(piece, &result);
            if (!CheckMacroStatement(*calc, *t, d))
                break;
            if (values.size() < static_cast<size_t>(meridal::kApertureMaxParams))
                values.push_back(result);
            if (!comma)
                break;
            e = comma + 1;
        }
        if (macroRefused_)
            break;
        if (!a->SetParams(values.data(), static_cast<int32_t>(values.size())))
            throw std::bad_alloc();
        a->SourceLine = g_.blockLine_;
        a->Scale = ApertureScale();
        a->Growth = g_.GrowthDots;
        a->SetDefinition(g_.block_);
        if (!CheckMacroPrimitive(*a, *t, d))
            return Stop::Error;
    }
    if (macroRefused_) {
        // The rest of the file is not read: a layer without this aperture
        // would lose its copper without a word.
        eof_ = true;
        pending_.clear();
        return Stop::None;
    }
    if (previous)
        ++g_.DefinedApertures;
    return Stop::None;
}

bool GerberReader::CheckMacroPrimitive(const Aperture& a, const Aperture& macro, int32_t d) {
    const auto fail = [&](const char* text) {
        g_.ErrorFlag = true;
        g_.AddDiagnostic(g_.blockLine_, GERBER_ERROR, text, MacroApertureSubject(macro, d));
        return false;
    };
    // A primitive short of the values its shape needs draws nothing, as
    // an unknown one does: nothing of it reaches anywhere.
    if (!a.HasShape())
        return true;
    for (int32_t k = 0; k < a.ParamCount; ++k)
        if (!std::isfinite(a.Param(k)))
            return fail(kGerberMsgApertureNotFinite);
    const auto p = [&a](int k) { return a.Param(k); };
    // How far the primitive reaches from the flash point along either axis,
    // file units: the grid it is stamped with spans twice that. Sizes below
    // 0 draw nothing and reach nothing.
    double reach = 0;
    double angle = 0; // the rotation about the flash point, degrees
    const auto size = [](double v) { return std::max(v, 0.0); };
    std::vector<std::pair<double, double>> points; // corners before rotation
    double around = 0;                             // reach beyond each point
    switch (a.PrimitiveCode) {
    case 1: // circle: exposure, diameter, centre, rotation
        points = {{p(2), p(3)}};
        around = size(p(1)) / 2;
        angle = p(4);
        break;
    case 2:
    case 20: { // vector line: exposure, width, start, end, rotation
        const double half = size(p(1)) / 2;
        const double dx = p(4) - p(2), dy = p(5) - p(3);
        const double length = std::hypot(dx, dy);
        if (length > 0) {
            const double nx = -dy / length * half, ny = dx / length * half;
            points = {{p(2) + nx, p(3) + ny},
                      {p(2) - nx, p(3) - ny},
                      {p(4) + nx, p(5) + ny},
                      {p(4) - nx, p(5) - ny}};
        } else {
            points = {{p(2), p(3)}};
            around = half;
        }
        angle = p(6);
        break;
    }
    case 21: { // centre line: exposure, width, height, centre, rotation
        const double hw = size(p(1)) / 2, hh = size(p(2)) / 2;
        points = {{p(3) - hw, p(4) - hh},
                  {p(3) + hw, p(4) - hh},
                  {p(3) + hw, p(4) + hh},
                  {p(3) - hw, p(4) + hh}};
        angle = p(5);
        break;
    }
    case 22: { // lower-left line: exposure, width, height, corner, rotation
        const double w = size(p(1)), h = size(p(2));
        points = {{p(3), p(4)}, {p(3) + w, p(4)}, {p(3) + w, p(4) + h}, {p(3), p(4) + h}};
        angle = p(5);
        break;
    }
    case 4: { // outline: exposure, vertex count, count + 1 points, rotation
        const double vertices = std::trunc(p(1)) + 1;
        const double given = a.ParamCount;
        // The rotation may be left out (it reads as 0); anything else but
        // the points the count says leaves no telling which value is what.
        if (given != 2 * vertices + 3 && given != 2 * vertices + 2)
            return fail(kGerberMsgOutlineVertices);
        const int32_t v = static_cast<int32_t>(vertices);
        for (int32_t i = 0; i < v; ++i)
            points.emplace_back(p(2 + 2 * i), p(3 + 2 * i));
        angle = p(2 * v + 2);
        break;
    }
    case 5: // polygon: exposure, vertices, centre, diameter, rotation
        points = {{p(2), p(3)}};
        around = size(p(4)) / 2;
        angle = p(5);
        break;
    case 6: // moire: centre, outer diameter, ring, gap, rings, cross width, length, rotation
        points = {{p(0), p(1)}};
        around = std::max(size(p(2)), size(p(7))) / 2;
        angle = p(8);
        break;
    case 7: // thermal: centre, outer and inner diameter, gap, rotation
        points = {{p(0), p(1)}};
        around = size(p(2)) / 2;
        angle = p(5);
        break;
    default:
        return true;
    }
    const double r = angle * kPi / 180;
    const double c = std::cos(r), sn = std::sin(r);
    for (const auto& [x, y] : points)
        reach = std::max({reach, std::fabs(x * c - y * sn), std::fabs(x * sn + y * c)});
    reach += around;
    const double inches = g_.Inch ? 1.0 : 25.4;
    if (meridal::SizeFault(2 * reach / inches) == meridal::NumberFault::TooLarge)
        return fail(kGerberMsgApertureTooWide);
    return true;
}

std::string GerberReader::MacroApertureSubject(const Aperture& macro, int32_t d) {
    return "aperture D" + std::to_string(d) + " of macro '" + macro.MacroName + "' (line " +
           std::to_string(macro.SourceLine) + ")";
}

bool GerberReader::CheckMacroStatement(const TCalcClassGerber& calc, const Aperture& macro,
                                       int32_t d) {
    // Made only for a message: nearly every statement has none.
    auto subject = [&] { return std::string("aperture macro '") + macro.MacroName + "'"; };
    if (calc.ErrorCode() == TCalcClassGerber::kTooDeep) {
        g_.ErrorFlag = true;
        g_.AddDiagnostic(macro.SourceLine, GERBER_ERROR, kGerberMsgMacroNesting, subject());
        macroRefused_ = true;
        return false;
    }
    if (calc.ErrorCode() != 0 && calc.ErrorCode() != TCalcClassGerber::kNotFinite) {
        // Taken as 0, a modifier the evaluator cannot read ("1.5xyz",
        // "$70") would move or shrink the primitive without a word.
        g_.ErrorFlag = true;
        g_.AddDiagnostic(macro.SourceLine, GERBER_ERROR, kGerberMsgMacroExpression, subject());
        macroRefused_ = true;
        return false;
    }
    if (calc.ErrorCode() == TCalcClassGerber::kNotFinite) {
        // Read as 0 it would be a shape the file does not draw; the value
        // may come from the %AD's parameters, so the %AD's line is named.
        g_.ErrorFlag = true;
        g_.AddDiagnostic(g_.blockLine_, GERBER_ERROR, kGerberMsgApertureNotFinite,
                         MacroApertureSubject(macro, d));
        macroRefused_ = true;
        return false;
    }
    if (calc.DividedByZero()) {
        // Once per macro definition, however often it is used.
        for (const GerberDiagnostic& d : g_.Diagnostics)
            if (d.text && std::strcmp(d.text, kGerberMsgMacroDivide) == 0 &&
                d.line == macro.SourceLine)
                return true;
        g_.AddDiagnostic(macro.SourceLine, GERBER_WARNING, kGerberMsgMacroDivide, subject());
    }
    return true;
}

void GerberReader::MacroDefinition() {
    const char* b = g_.block_;
    const int32_t n = g_.blockLength_;
    char name[kNameMax + 1];
    int32_t k = 3;
    int32_t len = 0;
    while (k < n && b[k] != '*' && b[k] != ',') {
        if (len < kNameMax)
            name[len++] = b[k];
        ++k;
    }
    name[len] = 0;
    if (k < n)
        ++k;
    std::string variables;
    bool made = false;
    while (k < n) {
        int32_t end = k;
        while (end < n && b[end] != '*')
            ++end;
        const int32_t statementLength = end - k;
        const char* statement = b + k;
        k = end + 1;
        if (statementLength == 0)
            continue;
        if (statement[0] == '$') {
            variables.append(statement, static_cast<size_t>(statementLength));
            variables += '\n';
            if (variables.size() > static_cast<size_t>(meridal::kMacroVariablesSize - 1))
                variables.resize(meridal::kMacroVariablesSize - 1);
            continue;
        }
        g_.readPos_ = static_cast<int32_t>(statement - b);
        int32_t code;
        const bool usable = ReadCode(code);
        if (!usable || code <= 0)
            continue;
        int32_t modifier = g_.readPos_ + 1; // past the separating character
        if (modifier >= end)
            break; // an empty modifier text ends the macro
        Aperture* t = g_.allocate_special_aperture(code);
        if (!t)
            continue;
        if (t->Type == GERBER_AP_UNKNOWN) {
            // Kept, so that the aperture has its place, but it draws no
            // copper: the user learns which primitive is missing.
            g_.AddDiagnostic(g_.blockLine_, GERBER_WARNING, kGerberMsgMacroPrimitive,
                             std::string("aperture macro '") + name + "' primitive " +
                                 std::to_string(code));
        }
        size_t modifierLength = static_cast<size_t>(end - modifier);
        if (modifierLength > static_cast<size_t>(meridal::kMacroExpressionsSize - 1)) {
            modifierLength = meridal::kMacroExpressionsSize - 1;
            g_.AddDiagnostic(g_.blockLine_, GERBER_WARNING, kGerberMsgMacroCut);
        }
        if (!t->SetMacroText(variables.data(), variables.size(), b + modifier, modifierLength))
            throw std::bad_alloc();
        std::memcpy(t->MacroName, name, static_cast<size_t>(len) + 1);
        variables.clear();
        t->PrimitiveCode = code;
        t->SourceLine = g_.blockLine_;
        t->Scale = ApertureScale();
        t->Growth = g_.GrowthDots;
        t->SetDefinition(b);
        t->Next = nullptr;
        if (g_.templateTail_)
            g_.templateTail_->Next = t;
        else
            g_.MacroTemplates = t;
        g_.templateTail_ = t;
        made = true;
    }
    if (made)
        ++g_.DefinedMacros;
}

void GerberReader::StepAndRepeat() {
    CloseRepeat();
    double count[2] = {1, 1};
    double step[2] = {0, 0};
    g_.readPos_ = 3;
    while (g_.readPos_ < g_.blockLength_) {
        const char c = g_.block_[g_.readPos_++];
        double v;
        if ((c == 'X' || c == 'Y') && ReadNumber(v))
            count[c == 'Y'] = v;
        else if ((c == 'I' || c == 'J') && ReadNumber(v))
            step[c == 'J'] = v;
    }
    for (double& c : count)
        c = std::isnan(c) || c < 1 ? 1 : std::floor(std::min(c, 1e6));
    if (count[0] * count[1] <= 1)
        return;
    const double k = ApertureScale();
    double dx = step[0] * k;
    double dy = -step[1] * k;
    if (g_.MirrorAB[0])
        dx = -dx;
    if (g_.MirrorAB[1])
        dy = -dy;
    if (g_.MirrorBits & 1)
        dx = -dx;
    if (g_.MirrorBits & 2)
        dy = -dy;
    srActive_ = true;
    srFirst_ = g_.RecordCount();
    srCountX_ = count[0];
    srCountY_ = count[1];
    srStepX_ = dx;
    srStepY_ = dy;
    srLine_ = g_.blockLine_;
}

void GerberReader::CloseRepeat() {
    if (!srActive_)
        return;
    srActive_ = false;
    const int32_t last = g_.RecordCount();
    const int32_t n = last - srFirst_;
    if (n <= 0)
        return;
    // Both limits are checked before a single copy is made: the counts and
    // steps come from the file.
    const double limit = meridal::kGerberLayerSideLimit * g_.Dpi;
    if ((srCountX_ - 1) * std::fabs(srStepX_) > limit ||
        (srCountY_ - 1) * std::fabs(srStepY_) > limit) {
        g_.RefusedRepeatX = (srCountX_ - 1) * std::fabs(srStepX_);
        g_.RefusedRepeatY = (srCountY_ - 1) * std::fabs(srStepY_);
        g_.ErrorFlag = true;
        g_.AddDiagnostic(srLine_, GERBER_ERROR, kGerberMsgLayerTooLarge);
        return;
    }
    const double copies = srCountX_ * srCountY_ - 1;
    if (static_cast<double>(n) * copies + last > static_cast<double>(g_.recordLimit_)) {
        g_.ErrorFlag = true;
        g_.AddDiagnostic(srLine_, GERBER_ERROR, kGerberMsgRepeatTooLarge);
        return;
    }
    // The repeated block is taken once; the copies only move it. The arrays
    // grow as they take the copies.
    std::vector<VECTOR_INFO> block;
    std::vector<Gerber::DrawItem> items;
    block.reserve(static_cast<size_t>(n));
    items.reserve(static_cast<size_t>(n));
    for (int32_t r = srFirst_; r < last && r < g_.drawCount_; ++r) {
        const auto* record = static_cast<const VECTOR_INFO*>(g_.Records->ReadItem(r));
        if (!record)
            break;
        block.push_back(*record);
        items.push_back(g_.drawItems_[r]);
    }
    // One allocation for all copies, within the limit checked above; at
    // least half as much again as the array holds, so that a file of many
    // small step-and-repeat blocks does not copy the array once per block.
    const int64_t needed = last + static_cast<int64_t>(block.size()) * static_cast<int64_t>(copies);
    const int32_t room = std::max(g_.Records->poolCapacity, g_.drawCapacity_);
    const int64_t grown =
        std::min<int64_t>(g_.recordLimit_, std::max<int64_t>(needed, room + room / 2));
    if (needed > room) {
        g_.Records->Reserve(static_cast<int32_t>(grown));
        if (!g_.ReserveDrawItems(grown))
            throw std::bad_alloc();
    }
    const int32_t nx = static_cast<int32_t>(srCountX_);
    const int32_t ny = static_cast<int32_t>(srCountY_);
    for (int32_t iy = 0; iy < ny; ++iy) {
        for (int32_t ix = 0; ix < nx; ++ix) {
            if (ix == 0 && iy == 0)
                continue;
            const double dx = ix * srStepX_;
            const double dy = iy * srStepY_;
            for (size_t k = 0; k < block.size(); ++k) {
                const VECTOR_INFO& source = block[k];
                VECTOR_INFO rec = source;
                rec.OutlinePoints = nullptr;
                if (source.OutlinePoints) {
                    const size_t bytes =
                        sizeof(double) * 2 * (static_cast<size_t>(source.OutlineCount) + 1);
                    rec.OutlinePoints = static_cast<double*>(
                        CopyMemoryBlock(source.OutlinePoints, static_cast<int32_t>(bytes)));
                    if (!rec.OutlinePoints)
                        throw std::bad_alloc();
                }
                rec.X1 += dx;
                rec.Y1 += dy;
                if (rec.PlotMode != Gerber::DrawList::PLOT_ARC) {
                    rec.X2 += dx;
                    rec.Y2 += dy;
                }
                if (!g_.ReserveDrawItems(static_cast<int64_t>(g_.drawCount_) + 1) ||
                    !g_.AppendRecord(rec)) {
                    __farfree_Ex1(&rec.OutlinePoints);
                    throw std::bad_alloc();
                }
                Gerber::DrawItem copy = items[k];
                copy.line = srLine_;
                g_.drawItems_[g_.drawCount_++] = copy;
            }
        }
    }
}

// ---- Gerber ----

Gerber::Gerber(FILE* file, double dpi, double growth, bool invertImage, bool growthOnlySize,
               bool swapStrokePolarity, uint8_t mirror, bool hairlineSize)
    : Dpi(dpi), GrowthDots(growth), MirrorBits(mirror & 3), GrowthOnlySize(growthOnlySize),
      HairlineSize(hairlineSize), SwapStrokePolarity(swapStrokePolarity), InvertImage(invertImage) {
    ++LiveObjects;
    ImagePositive = !invertImage;
    ApertureBudget = GerberApertureBudget;
    try {
        Records = new Tarray(sizeof(VECTOR_INFO), 1, kFirstRecords);
        // The records are keyed 1, 2, 3 ... as they arrive: the array keeps
        // their items alone, no index beside them. Its room is therefore the
        // items' (poolCapacity), not the records block's.
        Records->SequentialKeys();
        // A stroke's record repeats all but its end points: packed, a layer
        // of millions of strokes takes a sixth of their size.
        Records->Pack();
        MissingApertures = new Tarray(0, 1, 50);
        garbage_ = new Tarray(sizeof(Aperture*), 1, 1000);
        block_ = static_cast<char*>(__farmalloc(kBlockBuffer));
        if (!Records->records || !MissingApertures->records || !garbage_->records || !block_)
            throw std::bad_alloc();
        if (!file) {
            ErrorFlag = true;
            AddDiagnostic(0, GERBER_ERROR, kGerberMsgNoDrawing);
        } else {
            Read(file);
        }
    } catch (const RecordLimitReached&) {
        ErrorFlag = true;
        AddDiagnostic(blockLine_, GERBER_ERROR, kGerberMsgTooManyRecords);
    } catch (const std::exception&) {
        ErrorFlag = true;
        AddDiagnostic(line_, GERBER_ERROR, kGerberMsgNoMemory);
    }
    __farfree_Ex1(&block_);
    blockLength_ = 0;
}

Gerber::~Gerber() {
    Destroy();
    __farfree_Ex1(&ErrorText);
    --LiveObjects;
}

namespace {
// The room beyond the records read goes back once the reading is done: the
// step-and-repeat copies reserve generously, and an array left unpacked grew
// by half its size at a time. Each block keeps one spare slot beyond its
// capacity, as the array's own growth does.
void GiveBackSpareRecords(Tarray& a) {
    // The packed records grew by the size they had reached; the array that
    // unpacks them (for a layer, or an editor that adds to it) keeps room
    // for a few more only.
    a.growStep = kFirstRecords;
    const int32_t keep = std::max(a.count, 10);
    if (a.records && a.capacity > keep) {
        if (void* less = __farrealloc(a.records, (keep + 1) * static_cast<int32_t>(a.recordSize))) {
            a.records = static_cast<uint8_t*>(less);
            a.capacity = keep;
        }
    }
    const int32_t keepItems = std::max(a.poolCount, 10);
    if (a.pooled && a.pool && a.poolCapacity > keepItems) {
        if (void* less = __farrealloc(a.pool, (keepItems + 1) * static_cast<int32_t>(a.itemSize))) {
            a.pool = static_cast<uint8_t*>(less);
            a.poolCapacity = keepItems;
        }
    }
}
} // namespace

void Gerber::Read(FILE* file) {
    struct stat st {};
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
        // The packed records grow without copies; the file is not read
        // twice to count them ahead.
        recordLimit_ = std::min<int64_t>(meridal::kGerberRecordCeiling,
                                         meridal::kGerberRecordFloor +
                                             meridal::kGerberRecordsPerByte * st.st_size);
    }
    GerberReader reader(*this, file);
    reader.Run();
    GiveBackSpareRecords(*Records);
}

void Gerber::AddDiagnostic(int32_t line, int32_t severity, const char* text,
                           const std::string& subject) {
    try {
        Diagnostics.push_back({line, severity, text, subject});
    } catch (const std::exception&) {
        // the error flag still tells the caller
    }
}

bool Gerber::AddGarbageArray(Aperture* aperture) {
    if (!garbage_ || !aperture || apertureBytes_ > ApertureBudget)
        return false;
    if (!garbage_->InsertAppend(static_cast<uint64_t>(garbage_->count) + 1, &aperture))
        return false;
    apertureBytes_ += sizeof(Aperture);
    return true;
}

Aperture* Gerber::allocate_special_aperture(int32_t code) {
    Aperture* a = nullptr;
    switch (code) {
    case 1:
        a = new apSpecialCircle(this);
        break;
    case 2:
    case 20:
        a = new apLineVector(this);
        break;
    case 21:
        a = new apLineCenter(this);
        break;
    case 22:
        a = new apLineLowwerLeft(this);
        break;
    case 4:
        a = new apOutline(this);
        break;
    case 5:
        a = new apSpecialPolygon(this);
        break;
    case 6:
        a = new apMoire(this);
        break;
    case 7:
        a = new apThermalCross(this);
        break;
    default:
        if (code > 0)
            a = new apUnknown(this);
        break;
    }
    if (a && !a->Owned) {
        delete a;
        return nullptr;
    }
    if (a)
        a->PrimitiveCode = code;
    return a;
}

Aperture* Gerber::GetApertureG36(double) {
    if (regionAperture_)
        return regionAperture_;
    apCircle* a = new apCircle(this);
    if (!a)
        return nullptr;
    if (!a->Owned) {
        delete a;
        return nullptr;
    }
    a->DCode = kRegionDCode;
    const double zero = 0;
    if (!a->SetParams(&zero, 1))
        throw std::bad_alloc();
    a->SetDefinition(block_ ? block_ : "");
    a->SourceLine = blockLine_;
    a->Scale = Inch ? Dpi : Dpi / 25.4;
    a->Growth = GrowthDots;
    if (apertureTail_)
        apertureTail_->Next = a;
    else
        ApertureList = a;
    apertureTail_ = a;
    regionAperture_ = a;
    return a;
}

bool Gerber::AppendRecord(const VECTOR_INFO& record) {
    if (Records->count >= recordLimit_)
        throw RecordLimitReached();
    if (record.OutlinePoints)
        outlines_ = true;
    if (Records->count >= Records->poolCapacity)
        Records->growStep = std::clamp(Records->count / 2, kFirstRecords, kLargestRecordStep);
    return Records->InsertAppend(static_cast<uint64_t>(Records->count) + 1, &record) != 0;
}

void Gerber::add_to_drawlist(double x1, double y1, double x2, double y2, double radius,
                             Aperture* aperture, bool clear, int32_t plotMode, int32_t regionFlag,
                             int32_t arcMode, int32_t dark) {
    // The item's room first: once the record is stored, nothing may fail.
    if (!ReserveDrawItems(static_cast<int64_t>(drawCount_) + 1))
        throw std::bad_alloc();

    VECTOR_INFO r;
    std::memset(&r, 0, sizeof r);
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    r.Radius = radius;
    r.PlotMode = plotMode;
    r.ArcMode = arcMode;
    r.Clear = clear;
    r.RegionFlag = regionFlag;
    r.Dark = dark;
    r.MacroCode = -1;
    r.ApertureType = GERBER_AP_NONE;

    // Exposure of a macro primitive: 2 toggles the last value written.
    auto exposure = [&](double p1) -> uint8_t {
        if (p1 == 2.0)
            return !LastClear;
        return p1 == 1.0 ? 0 : 1;
    };
    // Outer diameter of types 5 to 8; an arc keeps its own radius.
    auto outer = [&](double d) {
        if (plotMode != DrawList::PLOT_ARC)
            r.Radius = d;
    };
    // An aperture without a shape stamps nothing: its record is one of an
    // unknown primitive, never drawn and of no size, whatever the size
    // options say. Its primitive code still tells what it was.
    const bool shaped = aperture && aperture->HasShape();
    if (aperture && !shaped) {
        r.MacroCode = aperture->PrimitiveCode;
        r.ApertureType = GERBER_AP_UNKNOWN;
    }
    double s = 0;
    if (shaped) {
        const Aperture& a = *aperture;
        auto p = [&](int k) { return a.Param(k - 1); };
        const int32_t n = a.ParamCount;
        s = a.Scale;
        r.MacroCode = a.PrimitiveCode;
        r.ApertureType = a.Type;
        // The hole of a standard aperture: its parameters from the k-th on,
        // a diameter (round) or a width and a height (rectangular).
        auto hole = [&](int k) {
            if (n < k)
                return;
            r.HoleParams = n - k + 1;
            r.HoleX = p(k) * s;
            if (n > k)
                r.HoleY = p(k + 1) * s;
        };
        switch (a.Type) {
        case GERBER_AP_CIRCLE:
            r.SizeX = r.SizeY = p(1) * s;
            hole(2);
            break;
        case GERBER_AP_OBROUND:
            r.SizeX = p(1) * s;
            r.SizeY = p(2) * s;
            hole(3);
            break;
        case GERBER_AP_MACRO_CIRCLE:
            r.Clear = exposure(p(1));
            r.SizeX = r.SizeY = p(2) * s;
            r.OffsetX = p(3) * s;
            r.OffsetY = -p(4) * s;
            break;
        case GERBER_AP_THERMAL:
            r.OffsetX = p(1) * s;
            r.OffsetY = -p(2) * s;
            r.SizeX = r.SizeY = p(3) * s;
            outer(p(3) * s);
            r.HoleX = p(4) * s;
            r.HoleY = (p(3) * s - p(4) * s) * 0.5;
            r.Vertices = 4;
            r.CornerX[0] = p(5) * s;
            r.Rotation = p(6);
            break;
        case GERBER_AP_POLYGON:
            r.SizeX = r.SizeY = p(1) * s;
            outer(p(1) * s);
            r.Rotation = n >= 3 ? p(3) * kPi / 180 : 0;
            r.Vertices = TruncClamp(p(2), 3, 100);
            hole(4);
            break;
        case GERBER_AP_MACRO_POLYGON:
            r.Clear = exposure(p(1));
            r.SizeX = r.SizeY = p(5) * s;
            outer(p(5) * s);
            r.Rotation = n >= 6 ? p(6) * kPi / 180 : 0;
            r.Vertices = TruncClamp(p(2), 3, 100);
            r.OffsetX = p(3) * s;
            r.OffsetY = -p(4) * s;
            break;
        case GERBER_AP_MOIRE:
            r.OffsetX = p(1) * s;
            r.OffsetY = -p(2) * s;
            r.SizeX = r.SizeY = p(3) * s;
            outer(p(3) * s);
            r.HoleX = p(4) * s;
            r.HoleY = p(5) * s;
            r.Vertices = TruncClamp(p(6), -2147483647.0, 2147483647.0);
            r.CornerX[0] = p(7) * s;
            r.CornerY[0] = p(8) * s;
            r.Rotation = p(9);
            break;
        case GERBER_AP_RECTANGLE:
            r.SizeX = p(1) * s;
            r.SizeY = n == 1 ? p(1) * s : p(2) * s;
            hole(3);
            break;
        default:
            if (n == 1) {
                r.SizeX = r.SizeY = p(1) * s;
            } else if (n == 2 || n == 3) {
                r.SizeX = p(1) * s;
                r.SizeY = p(2) * s;
            } else if (n == 4) {
                r.SizeX = r.SizeY = p(2) * s;
                r.OffsetX = p(3) * s;
                r.OffsetY = -p(4) * s;
            }
            break;
        }
    }
    if (HairlineSize && shaped)
        r.SizeX = r.SizeY = s * 0.00025 + GrowthDots;
    if (GrowthOnlySize) {
        if (shaped || !aperture)
            r.SizeX = r.SizeY = GrowthDots;
    } else if (r.SizeX != 0 && r.SizeY != 0) {
        r.SizeX += GrowthDots;
        r.SizeY += GrowthDots;
    }
    if (shaped && aperture->Type == GERBER_AP_MACRO_LINE) {
        r.Clear = exposure(aperture->Param(0));
        static_cast<const ap_base_Line*>(aperture)->Calc_Base_Line_Rect(&r);
    } else if (shaped && aperture->Type == GERBER_AP_OUTLINE) {
        r.Clear = exposure(aperture->Param(0));
        static_cast<const apOutline*>(aperture)->Calc_Outline(&r);
    }
    LastClear = r.Clear;
    if (((MirrorBits & 1) != 0) != ((MirrorBits & 2) != 0))
        r.OffsetY = -r.OffsetY;
    if (!AppendRecord(r)) {
        __farfree_Ex1(&r.OutlinePoints);
        throw std::bad_alloc();
    }
    drawItems_[drawCount_++] = DrawItem{aperture, blockLine_, static_cast<uint8_t>(clear)};
}

bool Gerber::ReserveDrawItems(int64_t total) {
    if (total <= drawCapacity_)
        return true;
    // Half as much again each time: a large layer costs a few copies.
    const int64_t grown = std::max<int64_t>(
        {total, static_cast<int64_t>(drawCapacity_) + drawCapacity_ / 2, kFirstDrawItems});
    if (grown > 0x7FFFFF00 / static_cast<int64_t>(sizeof(DrawItem)))
        return false;
    void* block = __farrealloc(
        drawItems_, static_cast<int32_t>(grown * static_cast<int64_t>(sizeof(DrawItem))));
    if (!block)
        return false;
    drawItems_ = static_cast<DrawItem*>(block);
    drawCapacity_ = static_cast<int32_t>(grown);
    return true;
}

Gerber::DrawList Gerber::DrawEntry(int32_t i) const {
    DrawList e{};
    const auto* r = Records && i >= 0 && i < drawCount_
                        ? static_cast<const VECTOR_INFO*>(Records->ReadItem(i))
                        : nullptr;
    if (!r)
        return e;
    const DrawItem& d = drawItems_[i];
    // Only an arc is given a radius; the record of a stroke or flash may
    // carry its aperture's diameter there instead.
    e = DrawList{r->X1,
                 r->Y1,
                 r->X2,
                 r->Y2,
                 r->PlotMode == DrawList::PLOT_ARC ? r->Radius : 0,
                 d.aperture,
                 d.clear,
                 r->RegionFlag,
                 r->ArcMode,
                 r->Dark,
                 r->PlotMode,
                 d.line};
    return e;
}

int32_t Gerber::ComputeExtent() {
    // A clear-polarity object paints the background's own colour, in a
    // negative image as in a positive one: beyond the other objects it changes
    // nothing, so it does not widen the picture. Only a file drawn wholly in
    // clear polarity is measured by its clear objects.
    bool anyDark = false;
    for (int32_t i = 0; i < drawCount_ && !anyDark; ++i)
        anyDark = drawItems_[i].clear == 0;
    const double limit = meridal::kGerberLayerSideLimit * Dpi;
    int32_t tooLarge = 0;
    auto passed = [&](const DrawList* e) {
        if (tooLarge == 0 && (MaxX - MinX > limit || MaxY - MinY > limit))
            tooLarge = std::max(1, e->Line);
    };
    // Each aperture is measured once: the entries of a panel's copies share
    // a few apertures, and an outline's measure turns every vertex. The
    // measure depends only on the aperture and the exposure state, which
    // nothing changes while the extent is taken.
    struct Measured {
        const Aperture* aperture = nullptr;
        double space = 0;
    };
    Measured measured[64];
    auto spaceOf = [&](Aperture* a) {
        Measured& m = measured[(reinterpret_cast<uintptr_t>(a) / alignof(Aperture)) % 64];
        if (m.aperture != a) {
            m.aperture = a;
            m.space = a->get_space();
        }
        return m.space;
    };
    for (int32_t i = 0; i < drawCount_; ++i) {
        if (anyDark && drawItems_[i].clear != 0)
            continue;
        const DrawList entry = DrawEntry(i);
        const DrawList* e = &entry;
        const double space = e->aperture ? spaceOf(e->aperture) : 0.0;
        // An aperture plainly larger than the stamping grid is never drawn
        // (the draw pass skips it with a warning), so it must not size the
        // picture either. The margin keeps a shape near the grid's size in
        // the extent: counting one that is not drawn costs only memory,
        // leaving out one that is drawn would cut copper.
        if (e->aperture && GridSide(*e->aperture, space) >
                               static_cast<double>(meridal::kGridMaxSide) + kGridMargin)
            continue;
        if (e->PlotMode == DrawList::PLOT_ARC) {
            double box[4];
            if (!ArcBox(e->X2, e->Y2, e->Radius, box))
                continue;
            MinX = std::min(MinX, e->X1 + box[0] - space);
            MinY = std::min(MinY, e->Y1 + box[1] - space);
            MaxX = std::max(MaxX, e->X1 + box[2] + space);
            MaxY = std::max(MaxY, e->Y1 + box[3] + space);
            passed(e);
            continue;
        }
        const double xs[2] = {e->X1, e->X2};
        const double ys[2] = {e->Y1, e->Y2};
        for (int k = 0; k < 2; ++k) {
            MaxX = std::max(MaxX, xs[k] + space);
            MaxY = std::max(MaxY, ys[k] + space);
            MinX = std::min(MinX, xs[k] - space);
            MinY = std::min(MinY, ys[k] - space);
        }
        passed(e);
    }
    return tooLarge;
}

std::string Gerber::WarningText() const {
    std::string out;
    for (const GerberDiagnostic& d : Diagnostics) {
        if (d.severity != GERBER_WARNING)
            continue;
        if (!out.empty())
            out += "\n";
        out += GerberDiagnosticText(d);
    }
    return out;
}

std::string GerberDiagnosticText(const GerberDiagnostic& d) {
    std::string text = "line " + std::to_string(d.line) + ": ";
    if (!d.subject.empty())
        text += d.subject + ": ";
    return text + (d.text ? d.text : "");
}

bool Gerber::IsMissingApertures() const {
    return MissingApertures && MissingApertures->count > 0;
}

std::vector<int32_t> Gerber::MissingDCodes() const {
    std::vector<int32_t> out;
    if (!MissingApertures)
        return out;
    for (int32_t i = 0; i < MissingApertures->count; ++i)
        out.push_back(static_cast<int32_t>(MissingApertures->GetKey2(i)));
    return out;
}

Tarray* Gerber::ReleaseRecords() {
    Tarray* records = Records;
    if (records && !records->Unpack())
        return nullptr; // kept, and freed with the object
    Records = nullptr;
    return records;
}

int32_t Gerber::RecordCount() const {
    return Records ? Records->count : 0;
}

const VECTOR_INFO* Gerber::Record(int32_t i) const {
    if (!Records)
        return nullptr;
    return static_cast<const VECTOR_INFO*>(Records->GetDataPtr(i));
}

void Gerber::FreeTempObjects() {
    __farfree_Ex2(drawItems_);
    drawItems_ = nullptr;
    drawCount_ = drawCapacity_ = 0;
    if (garbage_) {
        for (int32_t i = 0; i < garbage_->count; ++i) {
            Aperture* a = nullptr;
            garbage_->GetFromIndex(i, &a);
            delete a;
        }
        delete garbage_;
        garbage_ = nullptr;
    }
    ApertureList = MacroTemplates = nullptr;
    apertureTail_ = templateTail_ = regionAperture_ = nullptr;
}

void Gerber::Destroy() {
    delete Pen;
    Pen = nullptr;
    __farfree_Ex1(&polyEdges_);
    __farfree_Ex1(&flashStrip_);
    flashStripBytes_ = 0;
    if (Records) {
        // Read, not unpacked: the list goes with its outline points.
        for (int32_t i = 0; outlines_ && i < Records->count; ++i) {
            const auto* r = static_cast<const VECTOR_INFO*>(Records->ReadItem(i));
            if (r && r->OutlinePoints) {
                double* points = r->OutlinePoints;
                __farfree_Ex1(&points);
            }
        }
        delete Records;
        Records = nullptr;
    }
    delete MissingApertures;
    MissingApertures = nullptr;
    FreeTempObjects();
}
