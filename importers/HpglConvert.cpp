#include "importers/HpglConvert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include <sys/mman.h>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/NumberLimits.h"

namespace meridal {
namespace {

constexpr double kUnset = -1e20;
constexpr double kPi = 3.14159265358979323846;
// HPGL's own coordinate range; a larger number is a damaged plot, and would
// otherwise write G-code words hundreds of digits long.
constexpr double kLargestNumber = 1073741823.0;
// Beyond this an arc's centre is a damaged plot's, however straight the arc
// (inches). The points the tool goes to are held to a table's reach.
constexpr double kLargestInch = 100000.0;
// Arcs and circles smaller than this cannot be told from a point (inches);
// the interpreter refuses an arc whose ends coincide.
constexpr double kSmallestRadius = 1e-6;
// The pen numbers the width table holds.
constexpr int kPens = 100;
constexpr char kLabelTerminator = 3;
constexpr char kEscape = 27;

bool IsTerminator(char c) { return c == '\n' || c == '\r' || c == ';'; }

// Whether plot[i] ends a line: LF, or a CR not followed by LF (old
// Macintosh files end their lines with a CR alone).
bool EndsLine(std::string_view plot, size_t i) {
    return plot[i] == '\n' || (plot[i] == '\r' && (i + 1 >= plot.size() || plot[i + 1] != '\n'));
}
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Two letters at i: the mnemonic of an instruction.
bool StartsInstruction(std::string_view plot, size_t i) {
    return i + 1 < plot.size() && IsLetter(plot[i]) && IsLetter(plot[i + 1]);
}

// Reads the numbers of an argument text into out (cleared first). Blanks at
// both ends and beside a ',' are skipped; a run of blanks alone separates too;
// two ',' in a row, or a ',' at the end, give an empty number read as 0. An
// empty text gives no number. False with why for anything else.
bool ReadNumbers(std::string_view text, std::vector<double>& out, const char** why) {
    out.clear();
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    if (b == e)
        return true;
    size_t i = b;
    for (;;) {
        // One number (possibly empty) from i.
        const size_t start = i;
        if (i < e && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t digits = 0, dots = 0;
        // The digits' value as they are counted; used only while it is exact.
        uint64_t whole = 0;
        while (i < e) {
            const auto d = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
            if (d <= 9) {
                whole = whole * 10 + d;
                ++digits;
            } else if (text[i] == '.') {
                ++dots;
            } else {
                break;
            }
            ++i;
        }
        if (i == start) {
            out.push_back(0.0); // empty number
        } else {
            if (digits == 0 || dots > 1) {
                *why = "a number is malformed";
                return false;
            }
            const char* first = text.data() + start;
            const bool negative = *first == '-';
            if (*first == '+' || negative)
                ++first;
            double v = 0;
            if (dots == 0 && digits <= 15) {
                // Most plots hold whole numbers only: exact without a parser.
                const auto n = static_cast<int64_t>(whole);
                v = static_cast<double>(negative ? -n : n);
            } else {
                const auto r = std::from_chars(first, text.data() + i, v);
                if (r.ec != std::errc() || r.ptr != text.data() + i || !std::isfinite(v)) {
                    *why = "a number is out of range";
                    return false;
                }
                if (negative)
                    v = -v;
            }
            if (std::fabs(v) > kLargestNumber) {
                *why = "a number is out of range";
                return false;
            }
            out.push_back(v);
        }
        if (i == e)
            return true;
        // A separator: blanks, at most one ',', blanks.
        bool blanks = false;
        while (i < e && IsBlank(text[i])) {
            ++i;
            blanks = true;
        }
        const bool comma = i < e && text[i] == ',';
        if (comma) {
            ++i;
            while (i < e && IsBlank(text[i]))
                ++i;
        }
        if (!blanks && !comma) {
            *why = "an argument holds a character that belongs to no number";
            return false;
        }
        if (i == e) {
            if (comma)
                out.push_back(0.0); // "1,2," ends with an empty number
            return true;
        }
    }
}

// A mnemonic as the user may read it in a message.
std::string Printable(std::string_view s) {
    std::string out;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x21 && u < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

// A program larger than this is refused: a damaged plot of repeated pairs
// would otherwise fill the memory (bytes).
constexpr size_t kLargestProgram = size_t{1} << 30;

// A program of millions of lines touches tens of megabytes of fresh memory;
// in 2 MB pages that costs a few dozen page faults instead of thousands. The
// reservation is made untouched, so asking first is enough; where the system
// does not give such pages, nothing changes.
void AskForLargePages(void* data, size_t size) {
    constexpr uintptr_t kLarge = uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A program bound for a file goes there in pieces of this size as it is
// made: tens of megabytes are never held, touched and copied whole.
constexpr size_t kFilePiece = size_t{1} << 20;

// The program text, line by line, in a growable buffer, or streamed through
// a small one into a file (opened when the first piece is full, so that a
// plot refused early leaves no trace).
class ProgramText {
public:
    ProgramText(size_t expected, AtomicFileWriter* file, const char* path)
        : file_(file), path_(path) {
        if (file_) {
            text_.reserve(kFilePiece + 2 * 512);
            return;
        }
        text_.reserve(std::min(expected, kLargestProgram));
        AskForLargePages(text_.data(), text_.capacity());
    }
    // Starts a numbered line "N%i".
    void Numbered() {
        Start();
        Text("N");
        Int(++n_);
    }
    void Start() { p_ = line_.data(); }
    void Text(const char* s) { Text(std::string_view(s)); }
    void Text(std::string_view s) {
        const size_t n = s.size();
        if (n > Room()) {
            failed_ = true;
            return;
        }
        std::memcpy(p_, s.data(), n);
        p_ += n;
    }
    // The text that write writes into a line, without starting one: words
    // that stay the same throughout a plot are formatted once.
    // Words that fit no line come back longer than any line, so that
    // writing them fails where writing them piece by piece would.
    template <typename Write> std::string Formatted(Write write) {
        char* const at = p_;
        const bool failed = failed_;
        write();
        std::string s = failed_ ? std::string(line_.size() + 1, ' ') : std::string(at, p_);
        p_ = at;
        failed_ = failed;
        return s;
    }
    void Int(int64_t v) {
        const auto r = std::to_chars(p_, p_ + Room(), v);
        if (r.ec != std::errc())
            failed_ = true;
        else
            p_ = r.ptr;
    }
    void Fixed(double v, int decimals) {
        // "-0.00000000" would be a printf artefact, not a place.
        static constexpr double kHalfUnit[] = {0.5, 0.05, 0.005, 5e-4, 5e-5,
                                               5e-6, 5e-7, 5e-8, 5e-9};
        if (decimals >= 0 && decimals <= 8 && std::fabs(v) < kHalfUnit[decimals])
            v = 0.0;
        if (decimals == 8 && FixedFast8(v))
            return;
        const auto r = std::to_chars(p_, p_ + Room(), v, std::chars_format::fixed, decimals);
        if (r.ec != std::errc())
            failed_ = true;
        else
            p_ = r.ptr;
    }
    // " X%.8f Y%.8f"
    void XY(double x, double y) {
        Text(" X");
        Fixed(x, 8);
        Text(" Y");
        Fixed(y, 8);
    }
    void End() {
        Text("\r\n");
        if (failed_)
            return;
        const size_t count = static_cast<size_t>(p_ - line_.data());
        if (total_ + count > kLargestProgram) {
            failed_ = true;
            return;
        }
        text_.append(line_.data(), count);
        total_ += count;
        ++lines_;
        if (file_ && text_.size() >= kFilePiece)
            Flush();
    }
    // Sends what is held to the file; false (and failed) when it cannot be
    // written.
    bool Flush() {
        if (!file_ || failed_)
            return !failed_;
        if ((!file_->IsOpen() && !file_->Open(path_, FileDurability::Unflushed)) ||
            !file_->Write(text_.data(), text_.size())) {
            failed_ = writeFailed_ = true;
            return false;
        }
        text_.clear();
        return true;
    }
    // A whole line that carries no N word.
    void Plain(const char* text) {
        Start();
        Text(text);
        End();
    }
    bool Failed() const { return failed_; }
    bool WriteFailed() const { return writeFailed_; }
    const char* Path() const { return path_ ? path_ : ""; }
    int64_t Lines() const { return lines_; }
    std::string& Str() { return text_; }

private:
    size_t Room() const { return static_cast<size_t>(line_.data() + line_.size() - p_); }

    // Coordinates are written by the million: the digits of v * 10^8 as an
    // integer, whenever that product lies clear of a rounding tie, give the
    // very text to_chars gives; near a tie to_chars decides.
    bool FixedFast8(double v) {
        const double scaled = std::fabs(v) * 1e8;
        if (!(scaled < 1e14))
            return false;
        // Below 2^53 the truncation is the floor, exactly, and cheaper.
        const auto whole = static_cast<uint64_t>(scaled);
        const double frac = scaled - static_cast<double>(whole);
        // The product lies within half a unit in its last place of the
        // exact one (scaled * 2^-53) and the subtraction is exact: a fraction
        // farther than twice that from one half rounds as the exact one does.
        if (std::fabs(frac - 0.5) <= scaled * 0x1p-52)
            return false;
        const uint64_t n = whole + (frac > 0.5 ? 1 : 0);
        if (Room() < 32)
            return false;
        if (v < 0)
            *p_++ = '-';
        p_ = std::to_chars(p_, p_ + 24, n / 100000000).ptr;
        *p_++ = '.';
        uint32_t f = static_cast<uint32_t>(n % 100000000);
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        for (int i = 6; i >= 0; i -= 2) {
            const uint32_t pair = f % 100;
            f /= 100;
            p_[i] = kPairs[2 * pair];
            p_[i + 1] = kPairs[2 * pair + 1];
        }
        p_ += 8;
        return true;
    }

    std::array<char, 512> line_{};
    char* p_ = line_.data();
    std::string text_;
    AtomicFileWriter* file_;
    const char* path_;
    size_t total_ = 0;
    bool writeFailed_ = false;
    int64_t n_ = 0;
    int64_t lines_ = 0;
    bool failed_ = false;
};

enum class Pen { Unknown, Down, Up };

class Converter {
public:
    Converter(const HPGL_2_GCODE_PARAMS_STRUCT& p, HpglReport& report, size_t plotSize,
              AtomicFileWriter* file = nullptr, const char* path = nullptr)
        : p_(p), report_(report), out_(plotSize * 12 + 65536, file, path) {
        scaleX_ = p.ScaleX;
        scaleY_ = p.ScaleY;
        widths_.fill(kUnset);
        liftWords_ = out_.Formatted([&] {
            out_.Text(" G0 Z");
            out_.Fixed(p_.SafeHeight, 8);
        });
        plungeWords_ = out_.Formatted([&] {
            out_.Text(" G1 Z");
            out_.Fixed(p_.Depth, 8);
            out_.Text(" F");
            out_.Fixed(p_.PlungeRate, 3);
        });
        feedWord_ = out_.Formatted([&] {
            out_.Text(" F");
            out_.Fixed(p_.FeedRate, 3);
        });
    }

    bool Run(std::string_view plot) {
        size_t i = 0;
        const size_t n = plot.size();
        int32_t line = 1;
        while (i < n) {
            const char c = plot[i];
            if (IsTerminator(c) || IsBlank(c)) {
                if (EndsLine(plot, i))
                    ++line;
                ++i;
                continue;
            }
            const size_t start = i;
            const char m0 = Upper(plot[i]), m1 = i + 1 < n ? Upper(plot[i + 1]) : 0;
            // A label's text is no statement: it runs to the label terminator,
            // so neither a ';' nor two letters inside it start one.
            if ((m0 == 'L' && m1 == 'B') || (m0 == 'B' && m1 == 'L') || (m0 == 'W' && m1 == 'D')) {
                const int32_t at = line;
                size_t j = i + 2;
                while (j < n && plot[j] != labelTerminator_) {
                    if (EndsLine(plot, j))
                        ++line;
                    ++j;
                }
                ++report_.statements;
                ++report_.ignored;
                if (j == n)
                    Diagnose(at, HpglSeverity::Warning,
                             std::string{m0, m1} +
                                 ": the label has no terminator; the rest of the plot was taken as "
                                 "its text");
                i = j < n ? j + 1 : n;
                continue;
            }
            // A comment's quoted text may hold anything.
            if (m0 == 'C' && m1 == 'O') {
                size_t q = i + 2;
                while (q < n && IsBlank(plot[q]))
                    ++q;
                if (q < n && plot[q] == '"') {
                    size_t j = q + 1;
                    while (j < n && plot[j] != '"') {
                        if (EndsLine(plot, j))
                            ++line;
                        ++j;
                    }
                    ++report_.statements;
                    ++report_.ignored;
                    i = j < n ? j + 1 : n;
                    continue;
                }
            }
            // DT names the character that ends the labels after it.
            if (m0 == 'D' && m1 == 'T') {
                const char t = i + 2 < n ? plot[i + 2] : ';';
                labelTerminator_ =
                    (IsTerminator(t) || t == 0 || t == kEscape) ? kLabelTerminator : t;
                ++report_.statements;
                i = std::min(n, i + (labelTerminator_ == t ? 3 : 2));
                while (i < n && !IsTerminator(plot[i]) && !StartsInstruction(plot, i))
                    ++i;
                continue;
            }
            // An instruction needs no separator: it ends where two letters
            // begin the next one (a number never holds two letters in a
            // row, so "1e3" stays whole). Encoded polylines are letters
            // throughout and run to their terminator.
            const bool encoded = m0 == 'P' && m1 == 'E';
            ++i; // the mnemonic's second character, unless the statement ends first
            if (i < n && !IsTerminator(plot[i]))
                ++i;
            // Digits and separators are most of a plot: only a letter can
            // begin the next instruction.
            while (i < n) {
                const char c = plot[i];
                if (IsTerminator(c) ||
                    (!encoded && IsLetter(c) && i + 1 < n && IsLetter(plot[i + 1])))
                    break;
                ++i;
            }
            std::string_view statement = plot.substr(start, i - start);
            if (i >= n) {
                // The plot ends inside this statement. A list of numbers that
                // stops at a separator was cut mid-number: its last point
                // would be made up, so the statement is left out.
                while (!statement.empty() && IsBlank(statement.back()))
                    statement.remove_suffix(1);
                const std::string shown(
                    statement.substr(0, std::min<size_t>(statement.size(), 40)));
                const char last = statement.empty() ? 0 : statement.back();
                if (statement.size() > 2 && !encoded &&
                    (last == ',' || last == '+' || last == '-')) {
                    ++report_.statements;
                    ++report_.ignored;
                    Diagnose(line, HpglSeverity::Warning,
                             "the plot ends inside the statement '" + shown +
                                 "': the file is cut short and the statement is left out");
                    break;
                }
                Diagnose(line, HpglSeverity::Note,
                         "the plot ends without a terminator after '" + shown +
                             "'; the file may be cut short");
            }
            statementByte_ = start;
            if (!Statement(statement, line))
                return false;
            if (out_.WriteFailed())
                break;
        }
        // The header of an IN alone is no program: text and other files
        // hold "IN" often enough, and their letters split into instructions.
        if (!moved_) {
            Fail(0, triedToMove_ ? "the plot draws nothing: each of its moves was left out"
                                 : "not an HPGL plot: no instruction in it moves the pen");
            return false;
        }
        out_.Plain("( **END** )");
        for (const char* word : {" M09", " M05", " M02"}) {
            out_.Numbered();
            out_.Text(word);
            out_.End();
        }
        if (out_.Failed() && !out_.WriteFailed()) {
            Fail(0, "the program does not fit in memory");
            return false;
        }
        if (!out_.Flush()) {
            Fail(0, std::string("the program cannot be written to ") + out_.Path());
            return false;
        }
        return true;
    }

    ProgramText& Out() { return out_; }

private:
    static char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

    void Diagnose(int32_t line, HpglSeverity severity, std::string text) {
        if (report_.diagnostics.size() >= kHpglMaxDiagnostics) {
            ++report_.diagnosticsDropped;
            return;
        }
        report_.diagnostics.push_back({line, severity, std::move(text)});
    }
    void Fail(int32_t line, const std::string& why) {
        report_.failure = why;
        report_.failureLine = line;
        if (line > 0)
            Diagnose(line, HpglSeverity::Error, why);
    }
    // Ends the conversion at the statement being read: a plot may hold
    // several statements on one line (often all of them), so its number and
    // byte offset say which one.
    void Refuse(int32_t line, const std::string& why) {
        std::string shown =
            Printable(statement_.substr(0, std::min<size_t>(statement_.size(), 40)));
        if (statement_.size() > 40)
            shown += "...";
        Fail(line, "statement " + std::to_string(report_.statements) + " '" + shown +
                       "' at byte offset " + std::to_string(statementByte_) + ": " + why);
    }
    void Skipped(int32_t line, const std::string& what) {
        ++report_.ignored;
        Diagnose(line, HpglSeverity::Warning, what);
    }

    // Statement text without its terminator, blanks at its start already
    // skipped. False ends the conversion.
    bool Statement(std::string_view s, int32_t line) {
        while (!s.empty() && IsBlank(s.back()))
            s.remove_suffix(1);
        ++report_.statements;
        statement_ = s;
        if (s.size() < 2) {
            Unknown(s, line);
            return true;
        }
        const char m0 = Upper(s[0]), m1 = Upper(s[1]);
        const std::string_view args = s.substr(2);
        const char* why = nullptr;
        const bool valid = ReadNumbers(args, nums_, &why);
        const char name[3] = {m0, m1, 0};
        auto bad = [&](const char* reason) { Skipped(line, std::string(name) + ": " + reason); };
        // The statements with a fixed number of arguments keep the old limit.
        auto limited = [&]() {
            if (!valid) {
                bad(why);
                return false;
            }
            if (nums_.size() > 4) {
                bad("more than four numbers");
                return false;
            }
            return true;
        };
        if (m0 == 'I' && m1 == 'N') {
            Header();
        } else if ((m0 == 'I' && m1 == 'P') || (m0 == 'S' && m1 == 'C')) {
            if (limited())
                Scaling(m0 == 'I', line);
        } else if (m0 == 'P' && m1 == 'W') {
            if (limited())
                PenWidth(line);
        } else if (m0 == 'S' && m1 == 'P') {
            if (limited())
                SelectPen(line);
        } else if (m0 == 'P' && (m1 == 'U' || m1 == 'D')) {
            if (m1 == 'U')
                Lift();
            else
                Plunge();
            if (!valid)
                bad(why);
            else if (!Pairs(line, name))
                return false;
        } else if (m0 == 'P' && (m1 == 'A' || m1 == 'R')) {
            relative_ = m1 == 'R';
            if (!valid)
                bad(why);
            else if (!Pairs(line, name))
                return false;
        } else if (m0 == 'A' && m1 == 'A') {
            if (!valid || nums_.size() < 3 || nums_.size() > 4) {
                // Before anything moved, the letters are more likely chance
                // in a file that is no plot (an archive, a text).
                Fail(line, std::string(moved_ ? "" : "not an HPGL plot: ") +
                               "AA: an arc needs its centre and its sweep (3 or 4 numbers)");
                return false;
            }
            if (!Arc(line))
                return false;
        } else if (m0 == 'C' && m1 == 'I') {
            if (limited() && !Circle(line))
                return false;
        } else {
            Unknown(s.substr(0, 2), line);
        }
        return true;
    }

    void Unknown(std::string_view mnemonic, int32_t line) {
        ++report_.ignored;
        // One note per kind, or a plot of plotter settings floods the list.
        uint32_t key = 0;
        for (const char c : mnemonic)
            key = key << 8 | static_cast<unsigned char>(Upper(c));
        key &= 0xFFFF;
        if (seen_[key])
            return;
        seen_[key] = true;
        Diagnose(line, HpglSeverity::Note,
                 (mnemonic.empty() ? std::string("?") : Printable(mnemonic)) +
                     ": not a drawing statement, ignored");
    }

    // "G90", "G20" and "( **BEGIN** )", once. A plot that moves before any
    // IN still gets them: a program without G20 would be read in whatever
    // unit the machine was left in.
    void Header() {
        if (header_)
            return;
        header_ = true;
        out_.Numbered();
        out_.Text(" G90");
        out_.End();
        out_.Numbered();
        out_.Text(" G20");
        out_.End();
        out_.Plain("( **BEGIN** )");
    }
    void Line() {
        Header();
        out_.Numbered();
    }

    bool Inch(double x, double y, double& ix, double& iy) const {
        ix = x * scaleX_;
        iy = y * scaleY_;
        return std::isfinite(ix) && std::isfinite(iy) && std::fabs(ix) <= kLargestInch &&
               std::fabs(iy) <= kLargestInch;
    }
    // A place the tool can go to: within a table's reach on both axes
    // (inches), as every reader holds its coordinates.
    static bool OnTable(double ix, double iy) {
        return CoordinateFault(ix) == NumberFault::None && CoordinateFault(iy) == NumberFault::None;
    }

    void Lift() {
        if (pen_ == Pen::Up)
            return;
        Line();
        out_.Text(liftWords_);
        out_.End();
        lastFeed_ = 0;
        pen_ = Pen::Up;
    }
    void Plunge() {
        if (pen_ == Pen::Down)
            return;
        Line();
        out_.Text(plungeWords_);
        out_.End();
        lastFeed_ = p_.PlungeRate;
        pen_ = Pen::Down;
    }
    void Rapid(double ix, double iy) {
        moved_ = true;
        Line();
        out_.Text(" G0");
        out_.XY(ix, iy);
        out_.End();
    }
    void Feed() {
        if (lastFeed_ != p_.FeedRate) {
            out_.Text(feedWord_);
            lastFeed_ = p_.FeedRate;
        }
    }
    void Cut(double ix, double iy) {
        moved_ = true;
        Line();
        out_.Text(" G1");
        out_.XY(ix, iy);
        Feed();
        out_.End();
    }

    // The pairs of PU, PD, PA and PR, each a move in turn: a cut with the pen
    // down, else a rapid; relative to the current position after PR.
    // False when a point lies beyond a table's reach: the plot is refused
    // there rather than drawn without it.
    bool Pairs(int32_t line, const char* name) {
        const size_t count = nums_.size() / 2 * 2;
        if (nums_.size() % 2)
            Skipped(line, std::string(name) + ": an odd number of coordinates; the last one was left out");
        triedToMove_ = triedToMove_ || count > 0;
        for (size_t k = 0; k < count; k += 2) {
            double x = nums_[k], y = nums_[k + 1];
            if (relative_) {
                if (!known_ && !relativeFromOrigin_) {
                    relativeFromOrigin_ = true;
                    Diagnose(line, HpglSeverity::Note,
                             std::string(name) + ": a relative move before any position starts at 0,0");
                }
                x += known_ ? x_ : 0.0;
                y += known_ ? y_ : 0.0;
            }
            const double ix = x * scaleX_, iy = y * scaleY_;
            if (!OnTable(ix, iy)) {
                Refuse(line, "a point lies more than 2 m from the origin");
                return false;
            }
            if (pen_ == Pen::Down)
                Cut(ix, iy);
            else
                Rapid(ix, iy);
            x_ = x;
            y_ = y;
            known_ = true;
        }
        return true;
    }

    void Scaling(bool ip, int32_t line) {
        double* corners = ip ? ipCorners_ : scCorners_;
        for (size_t k = 0; k < nums_.size(); ++k)
            corners[k] = nums_[k];
        if (nums_.size() == 4)
            (ip ? ipGiven_ : scGiven_) = true;
        else
            Diagnose(line, HpglSeverity::Warning,
                     std::string(ip ? "IP" : "SC") + ": four numbers expected; the scale keeps "
                                                     "its former corners");
        if (ipGiven_ && scGiven_) {
            scaleX_ = p_.ScaleX;
            scaleY_ = p_.ScaleY;
            if (!InitScaleHPGL(ipCorners_[0], ipCorners_[1], ipCorners_[2], ipCorners_[3], scCorners_[0], scCorners_[1], scCorners_[2], scCorners_[3],
                               &scaleX_, &scaleY_))
                Diagnose(line, HpglSeverity::Warning,
                         "IP/SC: the corners are not in order; the plot is drawn unscaled");
        }
    }

    void PenWidth(int32_t line) {
        if (nums_.size() != 2) {
            Skipped(line, "PW: two numbers expected (a pen and its width)");
            return;
        }
        const double a = nums_[0], b = nums_[1];
        double pen = 0, width = 0;
        if (a == std::floor(a)) {
            pen = a;
            width = b;
        } else if (b == std::floor(b)) {
            pen = b;
            width = a;
        } else {
            Skipped(line, "PW: neither number is a pen number");
            return;
        }
        if (!(width > 0)) {
            Skipped(line, "PW: the width is not above 0");
            return;
        }
        // Above 10 the width is in nanometres, as the system's own export
        // writes it; otherwise millimetres.
        const double inch = width > 10 ? width / 25400000.0 : width / 25.4;
        const double number = std::floor(pen + 0.5);
        if (!(inch > 0.0001 && inch < 0.3937007874015748)) {
            Skipped(line, "PW: the width is outside 0.0001 inch .. 10 mm");
            return;
        }
        if (number < 1 || number > kPens - 1) {
            Skipped(line, "PW: the pen number is outside 1..99");
            return;
        }
        widths_[static_cast<size_t>(number)] = inch;
    }

    void SelectPen(int32_t line) {
        if (nums_.size() > 1) {
            Skipped(line, "SP: one pen number expected");
            return;
        }
        const double v = nums_.empty() ? 0.0 : std::floor(nums_[0] + 0.5);
        if (v < 0 || v > kPens - 1) {
            Skipped(line, "SP: the pen number is outside 0..99");
            return;
        }
        const int pen = static_cast<int>(v);
        if (pen == tool_)
            return;
        const double width = widths_[static_cast<size_t>(pen)];
        if (width == kUnset) {
            if (pen > 0)
                Diagnose(line, HpglSeverity::Note,
                         "SP" + std::to_string(pen) +
                             ": the plot gives this pen no width; the tool stays");
            return;
        }
        Line();
        out_.Text(" M05 T");
        out_.Int(pen);
        out_.Text(" M06 S");
        out_.Fixed(p_.SpindleSpeed, 0);
        out_.Text(" ( ");
        out_.Fixed(width, 4);
        out_.Text("\"/");
        out_.Fixed(width * 25.4, 3);
        out_.Text("mm Insulate Stub End Mill SEM_15 {Z");
        out_.Fixed(p_.Depth, 4);
        out_.Text("\"/");
        out_.Fixed(p_.Depth * 25.4, 3);
        out_.Text("mm} )");
        out_.End();
        out_.Numbered();
        out_.Text(" M03");
        out_.End();
        tool_ = pen;
        ++report_.toolChanges;
    }

    // An arc piece's line, unless its end is its start as the program writes
    // points (the interpreter refuses such an arc).
    void ArcPiece(int g, double ix, double iy, double r) {
        const auto key = [](double v) { return std::llround(v * 1e8); };
        if (key(ix) == key(lastX_) && key(iy) == key(lastY_))
            return;
        moved_ = true;
        Line();
        out_.Text(g == 2 ? " G2" : " G3");
        out_.XY(ix, iy);
        out_.Text(" R");
        out_.Fixed(r, 8);
        Feed();
        out_.End();
        lastX_ = ix;
        lastY_ = iy;
    }

    // Every point of the arc about (cx, cy) of radius r (HPGL units) from
    // angle a0 to a1 lies within a table's reach: its ends and each quarter
    // of the circle it passes.
    bool ArcOnTable(double cx, double cy, double r, double a0, double a1) const {
        const auto on = [&](double c, double s) {
            return OnTable((cx + r * c) * scaleX_, (cy + r * s) * scaleY_);
        };
        if (!on(std::cos(a0), std::sin(a0)) || !on(std::cos(a1), std::sin(a1)))
            return false;
        static constexpr double kQuarter[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const double low = std::min(a0, a1), high = std::max(a0, a1);
        for (double k = std::ceil(low / (kPi / 2)); k * (kPi / 2) <= high; ++k) {
            const auto* q = kQuarter[(static_cast<int64_t>(k) % 4 + 4) % 4];
            if (!on(q[0], q[1]))
                return false;
        }
        return true;
    }

    // False when the arc runs beyond a table's reach.
    bool Arc(int32_t line) {
        if (!known_) {
            Skipped(line, "AA: no position is known yet, so the arc has no start; left out");
            return true;
        }
        triedToMove_ = true;
        const double cx = nums_[0], cy = nums_[1];
        double sweep = nums_[2];
        if (std::fabs(sweep) > 360) {
            Diagnose(line, HpglSeverity::Warning, "AA: a sweep beyond one turn was cut to one");
            sweep = sweep > 0 ? 360 : -360;
        }
        const double r = std::hypot(x_ - cx, y_ - cy);
        double icx = 0, icy = 0, ix0 = 0, iy0 = 0;
        if (!Inch(cx, cy, icx, icy) || !Inch(x_, y_, ix0, iy0)) {
            Skipped(line, "AA: the centre lies beyond any machine; left out");
            return true;
        }
        const double ir = r * scaleX_;
        if (!(ir >= kSmallestRadius)) {
            Skipped(line, "AA: the arc's radius is 0; left out");
            return true;
        }
        const int g = sweep >= 0 ? 3 : 2;
        const double a0 = std::atan2(y_ - cy, x_ - cx);
        const double a1 = a0 + sweep / 180.0 * kPi;
        if (!ArcOnTable(cx, cy, r, a0, a1)) {
            Refuse(line, "the arc runs more than 2 m from the origin");
            return false;
        }
        lastX_ = ix0;
        lastY_ = iy0;
        double a = a0;
        bool wrote = false;
        double x = x_, y = y_;
        while (std::fabs(a1 - a) > 1e-6) {
            const double step = std::min(kPi / 2, std::fabs(a1 - a));
            a += a1 > a ? step : -step;
            x = cx + r * std::cos(a);
            y = cy + r * std::sin(a);
            const double ix = x * scaleX_, iy = y * scaleY_;
            if (!OnTable(ix, iy)) {
                Refuse(line, "the arc runs more than 2 m from the origin");
                return false;
            }
            ArcPiece(g, ix, iy, ir);
            wrote = true;
        }
        if (wrote) {
            x_ = x;
            y_ = y;
            lastFeed_ = p_.FeedRate;
        }
        return true;
    }

    // A circle about the current position. Afterwards the tool is back at
    // the centre, as HPGL leaves the pen, and down again when it was down.
    // False when the circle runs beyond a table's reach.
    bool Circle(int32_t line) {
        if (!known_) {
            Skipped(line, "CI: no position is known yet, so the circle has no centre; left out");
            return true;
        }
        triedToMove_ = true;
        const double r = nums_.empty() ? 0.0 : std::fabs(nums_[0]);
        const double cx = x_, cy = y_;
        const double ir = r * scaleX_;
        // Written as two arcs of radius ir about the centre in inches.
        const double icx = cx * scaleX_, icy = cy * scaleY_;
        if (!std::isfinite(ir) || !OnTable(icx - ir, icy - ir) || !OnTable(icx + ir, icy + ir)) {
            Refuse(line, "the circle runs more than 2 m from the origin");
            return false;
        }
        const double ixl = (cx - r) * scaleX_, iyl = cy * scaleY_;
        const double ixr = (cx + r) * scaleX_, iyr = cy * scaleY_;
        const bool wasDown = pen_ == Pen::Down;
        const bool point = !(ir >= kSmallestRadius);
        if (point)
            Diagnose(line, HpglSeverity::Note, "CI: a circle of radius 0 is a plunge at its centre");
        Lift();
        Rapid(point ? icx : ixl, point ? icy : iyl);
        Plunge();
        if (!point) {
            lastX_ = ixl;
            lastY_ = iyl;
            ArcPiece(2, ixr, iyr, ir);
            ArcPiece(2, ixl, iyl, ir);
            lastFeed_ = p_.FeedRate;
        }
        Lift();
        Rapid(icx, icy);
        if (wasDown)
            Plunge();
        return true;
    }

    const HPGL_2_GCODE_PARAMS_STRUCT& p_;
    HpglReport& report_;
    ProgramText out_;
    std::vector<double> nums_;
    std::array<double, kPens> widths_{};
    std::array<bool, 65536> seen_{};
    double ipCorners_[4] = {kUnset, kUnset, kUnset, kUnset};
    double scCorners_[4] = {kUnset, kUnset, kUnset, kUnset};
    bool ipGiven_ = false, scGiven_ = false;
    double scaleX_ = 0, scaleY_ = 0; // inch per HPGL unit, working
    int tool_ = -1;
    Pen pen_ = Pen::Unknown;
    bool known_ = false;
    double x_ = 0, y_ = 0;         // HPGL units
    double lastX_ = 0, lastY_ = 0; // inches, the last arc point written
    double lastFeed_ = 0;          // inch/min
    bool relative_ = false;
    bool relativeFromOrigin_ = false;
    bool header_ = false;
    bool moved_ = false;       // a move, cut or arc was written
    bool triedToMove_ = false; // a move, arc or circle was asked for
    char labelTerminator_ = kLabelTerminator;
    // The statement being read and its byte offset in the plot, for a refusal.
    std::string_view statement_;
    size_t statementByte_ = 0;
    // The words of a lift, a plunge and a feed change, as Fixed writes them.
    std::string liftWords_, plungeWords_, feedWord_;
};

} // namespace

const char* HpglSeverityName(HpglSeverity severity) {
    switch (severity) {
    case HpglSeverity::Note:
        return "note";
    case HpglSeverity::Warning:
        return "warning";
    case HpglSeverity::Error:
        return "error";
    }
    return "error";
}

bool ConvertHPGLText(std::string_view plot, const HPGL_2_GCODE_PARAMS_STRUCT& params,
                     std::string& program, HpglReport* report) {
    HpglReport local;
    HpglReport& r = report ? *report : local;
    r = HpglReport{};
    program.clear();
    auto converter = std::make_unique<Converter>(params, r, plot.size());
    if (!converter->Run(plot))
        return false;
    r.gcodeLines = converter->Out().Lines();
    program.swap(converter->Out().Str());
    return true;
}

} // namespace meridal

bool ConvertHPGLtoGCode(const char* hpglFile, const char* gcodeFile,
                        const HPGL_2_GCODE_PARAMS_STRUCT* params, meridal::HpglReport* report) {
    meridal::HpglReport local;
    meridal::HpglReport& r = report ? *report : local;
    r = meridal::HpglReport{};
    if (!hpglFile || !gcodeFile || !params) {
        r.failure = "no plot, program file or request given";
        return false;
    }
    char* text = nullptr;
    uint32_t size = 0;
    if (!LoadFileInMemory(hpglFile, &text, &size)) {
        r.failure = "the file cannot be read";
        ErrorPrintf("ConvertHPGLtoGCode: '%s' cannot be read\n", hpglFile);
        return false;
    }
    // Abandoned (the target untouched) on every way out but the commit.
    meridal::AtomicFileWriter file;
    auto converter = std::make_unique<meridal::Converter>(*params, r, size, &file, gcodeFile);
    const bool ok = converter->Run(std::string_view(text, size));
    __farfree_Ex1(reinterpret_cast<void**>(&text));
    if (!ok) {
        if (converter->Out().WriteFailed())
            ErrorPrintf("ConvertHPGLtoGCode: %s\n", r.failure.c_str());
        else
            ErrorPrintf("ConvertHPGLtoGCode: '%s' line %i: %s\n", hpglFile, r.failureLine,
                        r.failure.c_str());
        return false;
    }
    if (!file.Commit()) {
        r.failure = std::string("the program cannot be written to ") + gcodeFile;
        ErrorPrintf("ConvertHPGLtoGCode: %s\n", r.failure.c_str());
        return false;
    }
    r.gcodeLines = converter->Out().Lines();
    return true;
}

int32_t GetLineHPGL(char* text) {
    if (!text)
        return 0;
    char* p = text;
    while (*p && !meridal::IsTerminator(*p))
        ++p;
    if (!*p)
        return 0;
    *p++ = 0;
    while (*p && meridal::IsTerminator(*p))
        ++p;
    return *p ? static_cast<int32_t>(p - text) : 0;
}

int32_t GetCoordsHPGL(const char* args, double* a, double* b, double* c, double* d) {
    if (!args)
        return 0;
    std::vector<double> nums;
    const char* why = nullptr;
    if (!meridal::ReadNumbers(args, nums, &why) || nums.size() > 4)
        return 0;
    double* out[4] = {a, b, c, d};
    for (size_t i = 0; i < nums.size(); ++i)
        if (out[i])
            *out[i] = nums[i];
    return static_cast<int32_t>(nums.size());
}

bool InitScaleHPGL(double p1x, double p1y, double p2x, double p2y, double xMin, double xMax,
                   double yMin, double yMax, double* scaleX, double* scaleY) {
    constexpr double unset = -1e20;
    for (const double v : {p1x, p1y, p2x, p2y, xMin, xMax, yMin, yMax})
        if (v == unset)
            return false;
    if (!scaleX || !scaleY || !(p1x < p2x) || !(p1y < p2y) || !(xMin < xMax) || !(yMin < yMax))
        return false;
    *scaleX *= (p2x - p1x) / (xMax - xMin);
    *scaleY *= (p2y - p1y) / (yMax - yMin);
    return true;
}
