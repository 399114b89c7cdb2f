/*
 * Turns the text of a CAM350 export into Gerber layer files and a drill file in a new folder of
 * its own. ImportCAM350 reads the whole file into text_, then takes the sections in a fixed order:
 * settings, layers, pads, custom apertures, apertures, tools, hits, graphics. Layers and pads must
 * come before the graphics, because choosing a layer flashes its pads into body_. Numbers out of
 * range go through Take and Refuse, which keep the first refusal for ImportCAM350 to fail on;
 * smaller troubles become warnings. GenerateLayers writes the files at the end.
 */
#include "odb/Cam350Import.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"

namespace meridal::cam350 {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kLineKeep = 511; // the reader's working line
// Warn keeps this many and then adds a single closing notice, so the list holds at most 1001
// entries.
constexpr size_t kMaxDiagnostics = 1000;
// Definition draws no more rings than this, whatever the n: key says, which bounds the length of
// the macro.
constexpr int kMaxMoireRings = 100;

// Command and aperture vocabularies, searched in order.
enum Command { kLine, kArc, kAperId, kLayer, kWidth, kFill, kGrId, kPolygon, kPolyType, kCirc };
// The order must be that of the enum Command, as MatchCommand returns the index and the readers
// switch on it. No name here begins with another one, so the order of the search does not change
// which is found.
constexpr std::string_view kCommandNames[] = {"LINE", "ARC",   "APERID",  "LAYER",    "WIDTH",
                                              "FILL", "GR_ID", "POLYGON", "POLYTYPE", "CIRC"};
// The index is the kind that Definition switches on: Oblong is 0, Round 3, Moire 20. A name
// inserted in the middle would shift the cases after it, and the test for kind 20 in ReadApertures
// as well.
constexpr std::string_view kApertureNames[] = {
    "Oblong",      "Rectangle Rnd",  "Rectangle Sq", "Round",         "Square",
    "Custom",      "Target",         "Donut Rnd",    "Triangle",      "Thermal Simple",
    "Thermal Rnd", "Rectangle Cham", "Donut Sq",     "Octagon Reg",   "Bullet",
    "Diamond",     "Ellipse",        "Hexagon Reg",  "Hexagon Horiz", "Hexagon Vert",
    "Moire"};

char Lower(char c) {
    // ASCII letters only and independent of the locale; other bytes pass unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view prefix) {
    // The test is split in two so that the subtraction cannot wrap below zero when at lies past
    // the end.
    if (at > s.size() || s.size() - at < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(s[at + i]) != Lower(prefix[i]))
            return false;
    return true;
}

// First case-insensitive occurrence of needle at or after from; npos if none.
size_t FindNoCase(std::string_view hay, size_t from, std::string_view needle) {
    if (needle.empty() || from > hay.size())
        return std::string_view::npos;
    // memchr jumps to the next possible first character in either case, and the nearer hit is then
    // compared in full. For a needle such as *GRAPHIC the first character has no other case, so
    // one search is enough.
    const char first = needle[0];
    const char lo = Lower(first),
               up = (lo >= 'a' && lo <= 'z') ? static_cast<char>(lo - 'a' + 'A') : lo;
    const char* base = hay.data();
    const char* end = base + hay.size();
    const char* p = base + from;
    while (static_cast<size_t>(end - p) >= needle.size()) {
        const char* a = static_cast<const char*>(std::memchr(p, lo, static_cast<size_t>(end - p)));
        const char* b =
            lo == up ? nullptr
                     : static_cast<const char*>(std::memchr(p, up, static_cast<size_t>(end - p)));
        const char* hit = !a ? b : (!b ? a : std::min(a, b));
        // Hits come in rising order, so when the needle no longer fits at this one it fits at none
        // after it.
        if (!hit || static_cast<size_t>(end - hit) < needle.size())
            return std::string_view::npos;
        if (StartsWithNoCase(hay, static_cast<size_t>(hit - base), needle))
            return static_cast<size_t>(hit - base);
        p = hit + 1;
    }
    return std::string_view::npos;
}

bool IsBlank(char c) {
    // Control characters count as blanks, so a tab separates values too. NUL does not, and the
    // unsigned comparison keeps bytes above 127 as text.
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

size_t SkipBlanks(std::string_view l, size_t p) {
    while (p < l.size() && IsBlank(l[p]))
        ++p;
    return p;
}

// The run of characters a number token may hold, at most 62 long.
size_t TokenRun(std::string_view l, size_t p, bool decimal) {
    // Signs are taken anywhere in the run, so 12-5 is one token of four characters; ReadInt gets
    // 12 from it and steps over the rest.
    size_t n = 0;
    while (p + n < l.size() && n < 62) {
        const char c = l[p + n];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || (decimal && c == '.'))
            ++n;
        else
            break;
    }
    return n;
}

// Integer token at p: false when the run is empty. The value is that of an
// optional sign and the digits after it, clamped to int; p moves past the run
// and the blanks after it.
bool ReadInt(std::string_view l, size_t& p, int& out) {
    const size_t n = TokenRun(l, p, false);
    if (n == 0)
        return false;
    std::string_view run = l.substr(p, n);
    bool negative = false;
    if (!run.empty() && (run[0] == '+' || run[0] == '-')) {
        negative = run[0] == '-';
        run.remove_prefix(1);
    }
    // A lone sign leaves v at 0 and still counts as a token. Digits beyond the range of long long
    // become LLONG_MAX here and end as INT_MAX, or as INT_MIN after a minus.
    long long v = 0;
    const auto r = std::from_chars(run.data(), run.data() + run.size(), v);
    if (r.ec == std::errc::result_out_of_range)
        v = LLONG_MAX;
    else if (r.ec != std::errc())
        v = 0;
    if (negative)
        v = v == LLONG_MAX ? LLONG_MIN : -v;
    out = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    p = SkipBlanks(l, p + n);
    return true;
}

// Where numbers written with an exponent were met on this thread's import:
// the reader takes them up to the 'e' (1e5 as 1), and the user is told.
struct ExponentNotes {
    // Points into the text being imported. ImportCAM350 turns it into a line number by its
    // distance from the start of text_, so that text must not move while numbers are read.
    const char* first = nullptr;
    int count = 0;
};
thread_local ExponentNotes tExponents;

// Notes a number ending at end of l when an exponent follows it there.
void NoteExponent(std::string_view l, size_t end) {
    if (end + 1 >= l.size() || (l[end] != 'e' && l[end] != 'E'))
        return;
    size_t d = end + 1;
    if (l[d] == '+' || l[d] == '-')
        ++d;
    // A digit must follow, with or without a sign: 1e5 and 1E+5 are noted, 1ex is not. The first
    // place is kept and the later ones are just counted.
    if (d < l.size() && l[d] >= '0' && l[d] <= '9') {
        if (tExponents.count++ == 0)
            tExponents.first = l.data() + end;
    }
}

// Decimal token at p: digits, signs and points, no exponent.
bool ReadDouble(std::string_view l, size_t& p, double& out) {
    // Most tokens are a sign and up to 15 digits with no other token
    // character after them: read in one pass, as the whole run below reads.
    {
        size_t q = p;
        bool negative = false;
        if (q < l.size() && (l[q] == '+' || l[q] == '-')) {
            negative = l[q] == '-';
            ++q;
        }
        uint64_t whole = 0;
        size_t d = q;
        // Going on to a 16th digit lets a longer number be recognised and left to the run below.
        // Numbers of up to 15 digits stay under 2 to the 53rd, so a double holds them exactly.
        while (d < l.size() && d - q < 16 && static_cast<unsigned char>(l[d] - '0') <= 9) {
            whole = whole * 10 + static_cast<uint64_t>(l[d] - '0');
            ++d;
        }
        // A further sign, point or digit means the token goes on. 12.5 stops here at the point and
        // is read again from its start below, as p has not moved yet.
        const bool ended = d == l.size() || (l[d] != '+' && l[d] != '-' && l[d] != '.' &&
                                             static_cast<unsigned char>(l[d] - '0') > 9);
        if (d > q && d - q <= 15 && ended) {
            const double v = static_cast<double>(whole);
            out = negative ? -v : v;
            NoteExponent(l, d);
            p = SkipBlanks(l, d);
            return true;
        }
    }
    const size_t n = TokenRun(l, p, true);
    if (n == 0)
        return false;
    std::string_view run = l.substr(p, n);
    bool negative = false;
    if (!run.empty() && (run[0] == '+' || run[0] == '-')) {
        negative = run[0] == '-';
        run.remove_prefix(1);
    }
    double v = 0;
    // Most numbers of an export are whole: up to 15 digits a double holds
    // exactly, so they are read as the integer they are, the value
    // from_chars gives them too.
    uint64_t whole = 0;
    size_t k = 0;
    if (run.size() <= 15)
        for (; k < run.size() && run[k] >= '0' && run[k] <= '9'; ++k)
            whole = whole * 10 + static_cast<uint64_t>(run[k] - '0');
    if (k > 0 && k == run.size()) {
        v = static_cast<double>(whole);
    } else {
        // from_chars does not depend on the locale. Of 1.5.2 it takes 1.5. A run without a number,
        // such as a lone sign or point, gives 0 and still counts as read.
        const auto r =
            std::from_chars(run.data(), run.data() + run.size(), v, std::chars_format::fixed);
        if (r.ec != std::errc() || !std::isfinite(v))
            v = 0;
    }
    out = negative ? -v : v;
    NoteExponent(l, p + n);
    p = SkipBlanks(l, p + n);
    return true;
}

int MatchCommand(std::string_view l, size_t& p) {
    // Commands are looked for at the very start of the line. A line that begins with a blank
    // therefore matches none, which keeps lines of values apart from commands. On a match p is
    // left on the first argument.
    for (int i = 0; i < static_cast<int>(std::size(kCommandNames)); ++i)
        if (StartsWithNoCase(l, 0, kCommandNames[i])) {
            p = SkipBlanks(l, kCommandNames[i].size());
            return i;
        }
    return -1;
}

struct Word {
    int kind = -1; // index of kApertureNames, -1 for a plain word
    std::string text;
};

bool ReadWord(std::string_view l, size_t& p, size_t limit, Word& w) {
    // The aperture kinds are tried first, since several hold a blank and a plain word ends at one:
    // Rectangle Sq must be taken whole. A plain word is cut at limit characters, and what lies
    // beyond stays in the line for the next read. False means that nothing stood at p.
    for (int i = 0; i < static_cast<int>(std::size(kApertureNames)); ++i)
        if (StartsWithNoCase(l, p, kApertureNames[i])) {
            w.kind = i;
            w.text = std::string(kApertureNames[i]);
            p = SkipBlanks(l, p + kApertureNames[i].size());
            return true;
        }
    size_t n = 0;
    while (p + n < l.size() && l[p + n] != ' ' && n < limit)
        ++n;
    w.kind = -1;
    w.text = std::string(l.substr(p, n));
    p = SkipBlanks(l, p + n);
    return n > 0;
}

// Keyed values: the first case-insensitive occurrence of key after from; the
// value stays as preset when the key or its token is missing.
double KeyDouble(std::string_view l, size_t from, std::string_view key) {
    // The value must follow the key directly, for ReadDouble skips no blanks in front of it: w:500
    // gives 500. A result of 0 can mean a written 0 or a missing key.
    double v = 0;
    const size_t at = FindNoCase(l, from, key);
    if (at != std::string_view::npos) {
        size_t p = at + key.size();
        ReadDouble(l, p, v);
    }
    return v;
}

bool KeyInt(std::string_view l, size_t from, std::string_view key, int& v) {
    // On false v keeps what the caller put there, so that value serves as the default: a moire
    // without n: has 0 rings.
    const size_t at = FindNoCase(l, from, key);
    if (at == std::string_view::npos)
        return false;
    size_t p = at + key.size();
    return ReadInt(l, p, v);
}

std::string KeyName(std::string_view l, size_t from, std::string_view key, size_t limit) {
    // The name ends at a space or after limit characters. A missing key and an empty name both
    // give an empty string.
    const size_t at = FindNoCase(l, from, key);
    if (at == std::string_view::npos)
        return {};
    size_t p = at + key.size(), n = 0;
    while (p + n < l.size() && l[p + n] != ' ' && n < limit)
        ++n;
    return std::string(l.substr(p, n));
}

// Export units to inches: millionths, then millimetres, then doubled.
double In(double v) {
    // For example 12700000 gives 12.7, then 0.5, then 1.0 inch.
    return v / 1000000.0 / 25.4 * 2.0;
}

double Out(double v) {
    // Ten-thousandths of an inch, rounded to the nearest whole number with halves going up. This
    // matches the four decimals of the format that GenerateLayers declares: 12700000 gives 10000.
    return std::floor(In(v) * 10000.0 + 0.5);
}

// A number for a message, as short as it reads back.
std::string NumberText(double v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

int ToInt(double v) {
    // The clamp below comes before the cast, since casting a double outside the range of int is
    // undefined. NaN and infinity give 0.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(
        std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

double Rad(double degrees) {
    return degrees * kPi / 180.0;
}

// printf-like formatting for "%i", "%s", "%.Nf" and "%%", locale-proof.
struct Arg {
    // The constructors are implicit so that one braced list can mix numbers and text. Text is held
    // as a view: a string passed in must live until Format returns, as a temporary made in the
    // same call does.
    enum Type { I, D, S } type;
    long long i = 0;
    double d = 0;
    std::string_view s;
    Arg(int v) : type(I), i(v) {}
    Arg(double v) : type(D), d(v) {}
    Arg(std::string_view v) : type(S), s(v) {}
    Arg(const std::string& v) : type(S), s(v) {}
    Arg(const char* v) : type(S), s(v) {}
};

void PutFixed(std::string& out, double v, int decimals) {
    if (!std::isfinite(v))
        v = 0;
    // Whole numbers without decimals (every output coordinate) print as the
    // integer they are, the same digits by the much shorter integer path.
    if (decimals == 0 && v == std::trunc(v) && std::fabs(v) < 1e15 &&
        !(v == 0 && std::signbit(v))) {
        char buf[24];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v)).ptr);
        return;
    }
    // Room for the longest double, 309 digits before the point, with its sign, the point and the
    // decimals. Negative zero also comes this way and keeps its sign, which the integer path would
    // drop.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// PutFixed with no decimals, written at p (room for kWholeRoom bytes); the
// end of what was written.
constexpr size_t kWholeRoom = 400;
char* PutWhole(char* p, double v) {
    // No terminator is written. The caller goes on at the returned pointer, which is p itself if
    // the conversion failed.
    if (!std::isfinite(v))
        v = 0;
    if (v == std::trunc(v) && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v)))
        return std::to_chars(p, p + kWholeRoom, static_cast<long long>(v)).ptr;
    const auto r = std::to_chars(p, p + kWholeRoom, v, std::chars_format::fixed, 0);
    return r.ec == std::errc() ? r.ptr : p;
}

void Format(std::string& out, std::string_view fmt, std::initializer_list<Arg> args) {
    // Walks the pattern and takes one argument per placeholder, from left to right. A percent sign
    // that opens no known placeholder, or finds no argument left, is copied as it stands. Gerber
    // text uses percent signs itself, so patterns write those doubled: %%AM gives %AM.
    const Arg* a = args.begin();
    for (size_t k = 0; k < fmt.size(); ++k) {
        const char c = fmt[k];
        if (c != '%' || k + 1 >= fmt.size()) {
            out.push_back(c);
            continue;
        }
        const char n = fmt[k + 1];
        if (n == '%') {
            out.push_back('%');
            ++k;
        } else if (n == 'i' && a != args.end()) {
            char buf[24];
            // A double given to %i is clamped and cut toward zero by ToInt; text gives 0.
            const long long v = a->type == Arg::I ? a->i : a->type == Arg::D ? ToInt(a->d) : 0;
            out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
            ++a, ++k;
        } else if (n == 's' && a != args.end()) {
            out.append(a->type == Arg::S ? a->s : std::string_view());
            ++a, ++k;
        } else if (n == '.' && k + 3 < fmt.size() && fmt[k + 3] == 'f' && a != args.end()) {
            PutFixed(out, a->type == Arg::D ? a->d : static_cast<double>(a->i), fmt[k + 2] - '0');
            ++a, k += 3;
        } else {
            out.push_back(c);
        }
    }
}

std::string Fmt(std::string_view fmt, std::initializer_list<Arg> args) {
    std::string s;
    Format(s, fmt, args);
    return s;
}

// The line ends in text[from, to): LF, CR LF and a CR alone each count once,
// as ForEachLine splits.
int LineEnds(std::string_view text, size_t from, size_t to) {
    int n = 0;
    // A CR looks at the character after it even beyond to. When two calls meet between a CR and
    // its LF, the first counts nothing and the second counts the LF, so the pair is still one line
    // end.
    for (size_t i = from; i < to; ++i)
        n += text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'));
    return n;
}

// The lines of a section as the reader sees them: split at CR LF, LF or CR,
// no empty last line after a final break, each cut at a NUL byte and to the
// working line's length.
template <typename F> void ForEachLine(std::string_view text, size_t begin, size_t end, F&& f) {
    // f gets the line's index, the uncut line and its offset in text, and returns false to stop.
    // Index 0 is what is left of the marker's own line, which is why the list readers skip it. The
    // cutting is done by the callers: ReadSettings does it itself, the others go through WorkLine.
    size_t p = begin;
    int index = 0;
    while (p < end) {
        size_t q = p;
        while (q < end && text[q] != '\n' && text[q] != '\r')
            ++q;
        std::string_view line = text.substr(p, q - p);
        if (!f(index, line, p))
            return;
        ++index;
        if (q >= end)
            break;
        p = (text[q] == '\r' && q + 1 < end && text[q + 1] == '\n') ? q + 2 : q + 1;
    }
    if (p == begin && begin == end)
        return;
}

bool SamePoint(const std::vector<double>& v, size_t i, size_t j) {
    // Compares the rounded output coordinates, not the inputs. Points closer than a ten-thousandth
    // of an inch can thus count as one, as they would be written alike. i and j count points, not
    // values.
    return Out(v[2 * i]) == Out(v[2 * j]) && Out(v[2 * i + 1]) == Out(v[2 * j + 1]);
}

// The fixed macros every layer file carries.
const char* const kFixedMacros =
    "%AMRECT_ROUND_Merid*0  Round-cornered rectangle *\r\n0 PARAMS: <width>,<height>,<corner "
    "diameter>,<angle>,<sine>,<cosine>*\r\n21,1,$1-$3,$2,0,0,$4*21,1,$1,$2-$3,0,0,$4*$1=$1-$3*$2=$"
    "2-$3*$"
    "1=$1/2*$2=$2/"
    "2*\r\n$4=$1X$5*$5=$2X$5*$1=$1X$6*$2=$2X$6*1,1,$3,$1-$5,$4+$2*1,1,$3,$1+$5,$4-$2*\r\n$"
    "4=0-$4*$1=0-$1*1,1,$3,$1-$5,$4+$2*1,1,$3,$1+$5,$4-$2*%\r\n"
    "%AMRECT_CHAM_Merid*0  Cham rectangle *\r\n0 PARAMS: <width>,<height>,<corner "
    "size>,<angle>*\r\n4,1,8,-$1/2,$2/2-$3,-$1/2+$3,$2/2,$1/2-$3,$2/2,$1/2,$2/2-$3,$1/2,-$2/"
    "2+$3,$1/"
    "2-$3,-$2/2,-$1/2+$3,-$2/2,-$1/2,-$2/2+$3,-$1/2,$2/2-$3,$4*%\r\n"
    "%AMTARGET_Merid*0  Round-cornered rectangle *\r\n0 PARAMS: "
    "<diameter>,<angle>*\r\n1,1,$1/2,0.0000,0.0000*\r\n1,0,$1/2-$1/6,0.0000,0.0000*\r\n21,1,$1,$1/"
    "12,0.0000,0.0000,$2+0.0*\r\n21,1,$1,$1/12,0.0000,0.0000,$2+90.0*%\r\n"
    "%AMDONUT_SQUARE_Merid*0  Donut Square *\r\n0 PARAMS: "
    "<out-size>,<in-size>,<angle>*\r\n21,1,$1,$1,0.0000,0.0000,$3*\r\n21,0,$2,$2,0.0000,0.0000,$3*%"
    "\r\n"
    "%AMDONUT_ROUND_Merid*0  Donut Round *\r\n0 PARAMS: "
    "<out-diameter>,<in-diameter>*\r\n1,1,$1,0.0000,0.0000*\r\n1,0,$2,0.0000,0.0000*%\r\n"
    "%AMTRIANGLE_Merid*0  Triangle *\r\n0 PARAMS: "
    "<base>,<height>,<angle>*\r\n4,1,3,-$1/2,-$2/2,+$1/2,-$2/2,0.0000,+$2/2,-$1/2,-$2/2,$3*%\r\n"
    "%AMTHERMAL_SIMPLE_Merid*0  Thermal Simple *\r\n0 PARAMS: "
    "<out-diameter>,<in-diameter>,<s-angle>,<angle>*\r\n7,0.0000,0.0000,$1,$2,($1-$2)/2,$3*%\r\n";

// Writes an outline macro from x, y pairs whose last pair must repeat the first. The count in the
// macro leaves the starting point out: a rectangle gives 10 values, 5 points and a count of 4. The
// turn is left to the macro's last parameter, so the points are passed in unturned.
std::string Outline(std::string_view name, std::initializer_list<double> pts, double angle) {
    std::string s = Fmt("%%AM%s*\r\n4,1,%i", {name, static_cast<int>(pts.size() / 2 - 1)});
    for (double v : pts) {
        s += ',';
        PutFixed(s, v, 5);
    }
    s += ',';
    PutFixed(s, angle, 5);
    s += "*\r\n%";
    return s;
}

// The definition text of one aperture line; rest is the line after the kind
// word, where the keys are looked for.
std::string Definition(int n, const Word& word, std::string_view rest, int& moireRings,
                       std::string& problem) {
    // D gives the number as written, which suits angles and counts; Size also converts it to
    // inches and checks it.
    auto D = [&](std::string_view key) { return KeyDouble(rest, 0, key); };
    // A size in inches; the first one no aperture can have is noted.
    auto Size = [&](std::string_view key) {
        const double v = D(key);
        // A later bad size does not replace the first one. The definition is still built to its
        // end, and ReadApertures refuses the import when problem is not empty.
        if (problem.empty())
            if (const char* why = NumberProblem(In(v), NumberUse::ToolSize))
                problem =
                    std::string(key) + NumberText(v) + " (" + NumberText(In(v)) + " in) " + why;
        return In(v);
    };
    const double A = D("a:");
    const double absA = std::fabs(A);
    // At these angles the sides stay level and upright, so the standard apertures can be used,
    // which take no rotation. fabs lets -90 count as 90. At other angles ovals, rectangles and
    // squares need a macro of their own.
    const bool orthogonal = absA == 180 || absA == 90 || absA == 0 || absA == 270;
    // The macro has to stand before the %ADD that names it. Callers put n into the name so that
    // two apertures of one kind do not claim the same macro.
    auto withMacro = [&](const std::string& macro, const std::string& name) {
        return macro + Fmt("%%ADD%i%s*%%", {n, name});
    };
    switch (word.kind) {
    case 0: { // Oblong
        double W = Size("w:"), H = Size("h:");
        if (orthogonal) {
            // A quarter turn swaps the sides, as for the rectangle: the pad
            // must lie the way the board shows it.
            if (absA == 90 || absA == 270)
                std::swap(W, H);
            return Fmt("%%ADD%iO,%.5fX%.5f*%%", {n, W, H});
        }
        // A turned oval is a bar M wide with a circle at each end, the centres (L - M) / 2 from
        // the middle. T is the direction of the long side; its extra half turn just swaps the two
        // ends. With W 0.1, H 0.05 and A 45, T is 225 and DX and DY are both about -0.0177; for
        // aperture 10 the name is OVAL_Merid10_100x50_a45.
        const double L = std::max(W, H), M = std::min(W, H);
        const std::string name =
            Fmt("OVAL_Merid%i_%ix%i_a%i",
                {n, ToInt(std::floor(1000 * L + 0.5)), ToInt(std::floor(1000 * M + 0.5)),
                 ToInt(std::floor(A + 0.5))});
        const double T = W < H ? A + 270 : A + 180;
        const double DX = 0.5 * (L - M) * std::cos(Rad(T)), DY = 0.5 * (L - M) * std::sin(Rad(T));
        return withMacro(
            Fmt("%%AM%s*\r\n1,1,%.5f,%.5f,%.5f*\r\n20,1,%.5f,%.5f,%.5f,%.5f,%.5f,0.0000*\r\n1,1,"
                "%.5f,%.5f,%.5f*\r\n%%",
                {name, M, -DX, -DY, M, -DX, -DY, DX, DY, M, DX, DY}),
            name);
    }
    case 1: { // Rectangle Rnd
        // The macro takes the corner as a diameter, hence 2 * R. Sine and cosine are passed in
        // because macro arithmetic has no such functions, and the macro needs them to place its
        // four corner circles.
        const double W = Size("w:"), H = Size("h:"), R = Size("r:");
        return Fmt("%%ADD%iRECT_ROUND_Merid,%.5fX%.5fX%.5fX%.5fX%.5fX%.5f*%%",
                   {n, W, H, 2 * R, A, std::sin(Rad(A)), std::cos(Rad(A))});
    }
    case 2: { // Rectangle Sq
        const double W = Size("w:"), H = Size("h:");
        // Level and quarter-turned rectangles use the standard R aperture; the quarter turn is
        // made by swapping the sides.
        if (absA == 180 || absA == 0)
            return Fmt("%%ADD%iR,%.5fX%.5f*%%", {n, W, H});
        if (absA == 90 || absA == 270)
            return Fmt("%%ADD%iR,%.5fX%.5f*%%", {n, H, W});
        const std::string name =
            Fmt("RECTANGLE_SQ_Merid%i_%ix%i_a%i",
                {n, ToInt(std::floor(1000 * W + 0.5)), ToInt(std::floor(1000 * H + 0.5)),
                 ToInt(std::floor(A + 0.5))});
        // Half the sides, as the outline is centred on the origin. Its corners run from the lower
        // left counterclockwise and back to it.
        const double P = W / 2, Q = H / 2;
        return withMacro(Outline(name, {-P, -Q, P, -Q, P, Q, -P, Q, -P, -Q}, A), name);
    }
    case 3: // Round
        return Fmt("%%ADD%iC,%.5f*%%", {n, Size("d:")});
    case 4: { // Square
        const double S = Size("s:");
        // A quarter turn leaves a square as it was, so there are no sides to swap here.
        if (orthogonal)
            return Fmt("%%ADD%iR,%.5fX%.5f*%%", {n, S, S});
        const int K = ToInt(std::floor(1000 * S + 0.5));
        const std::string name =
            Fmt("SQUARE_Merid%i_%ix%i_a%i", {n, K, K, ToInt(std::floor(A + 0.5))});
        const double P = S / 2;
        return withMacro(Outline(name, {-P, -P, P, -P, P, P, -P, P, -P, -P}, A), name);
    }
    case 5: // Custom
        // Names a macro that ReadCustomBlock wrote. Both put the name through GerberSafeText, so a
        // character replaced in one place is replaced alike in the other.
        return Fmt("%%ADD%i%s*%%", {n, GerberSafeText(KeyName(rest, 0, "nm:", 128))});
    case 6:
        return Fmt("%%ADD%iTARGET_Merid,%.5fX%.5f*%%", {n, Size("d:"), A});
    case 7:
        // A round donut is a standard circle whose second number is the diameter of the hole.
        return Fmt("%%ADD%iC,%.5fX%.5f*%%", {n, Size("od:"), Size("id:")});
    case 8:
        return Fmt("%%ADD%iTRIANGLE_Merid,%.5fX%.5fX%.5f*%%", {n, Size("b:"), Size("h:"), A});
    case 9: // the thermals' angle key has a blank before it, so "sa:" is not taken
        return Fmt("%%ADD%iTHERMAL_SIMPLE_Merid,%.5fX%.5fX%.5fX%.5f*%%",
                   {n, Size("od:"), Size("id:"), D("sa:"), D(" a:")});
    case 10:
        // The number of spokes is part of the macro's name: n:4 asks for THERMAL_ROUND_Merid4, one
        // of those GenerateLayers writes for 2 to 9. The values follow the order of that macro's
        // $1 to $5, with the gap last.
        return Fmt("%%ADD%iTHERMAL_ROUND_Merid%i,%.5fX%.5fX%.5fX%.5fX%.5f*%%",
                   {n, ToInt(std::floor(D("n:") + 0.5)), Size("od:"), Size("id:"), D("sa:"),
                    D(" a:"), Size("g:")});
    case 11:
        return Fmt("%%ADD%iRECT_CHAM_Merid,%.5fX%.5fX%.5fX%.5f*%%",
                   {n, Size("w:"), Size("h:"), Size("c:"), A + 180});
    case 12:
        return Fmt("%%ADD%iDONUT_SQUARE_Merid,%.5fX%.5fX%.5f*%%", {n, Size("os:"), Size("is:"), A});
    case 13:
        // The polygon aperture takes the diameter through its corners. The divisor is the cosine
        // of 22.5 degrees and turns a width across the flats into that diameter: 0.1 gives
        // 0.10824. The added 22.5 degrees put a flat side where a corner would be.
        return Fmt("%%ADD%iP,%.5fX%iX%.5f*%%", {n, Size("w:") / 0.9238795325112867, 8, A + 22.5});
    case 14: { // Bullet
        // A bar of width H with a square left end, and a circle that rounds the right one. With W
        // 0.2 and H 0.1 the bar runs from -0.1 to 0.05 and the circle at 0.05 reaches 0.1, so the
        // whole is W long. The bar is turned by its last parameter, the circle's centre by the
        // sine and cosine here.
        const double W = Size("w:"), H = Size("h:");
        const std::string name = Fmt("BULLET_Merid%i", {n});
        return withMacro(
            Fmt("%%AM%s*\r\n20,1,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f*\r\n1,1,%.5f,%.5f,%.5f*\r\n%%\r\n",
                {name, H, -W / 2, 0.0, (W - H) / 2, 0.0, A, H, (W - H) / 2 * std::cos(Rad(A)),
                 (W - H) / 2 * std::sin(Rad(A))}),
            name);
    }
    case 15: { // Diamond
        // The corners are the middles of the sides of a W by H box; the fifth pair closes the
        // outline.
        const double W = Size("w:"), H = Size("h:");
        const std::string name = Fmt("DIAMOND_Merid%i", {n});
        return withMacro(Outline(name, {-W / 2, 0, 0, -H / 2, W / 2, 0, 0, H / 2, -W / 2, 0}, A),
                         name);
    }
    case 16: { // Ellipse
        const double W = Size("w:"), H = Size("h:");
        const double a = W / 2, b = H / 2;
        // The upper half is sampled from left to right in steps of W / 98, doubled for small pads
        // so that the points do not crowd: a width of 0.05 gives a step of about 0.00102 and some
        // 50 points. The limit of 101 in the loop bounds the macro's size.
        double step = W / 98;
        if (step < 0.001)
            step *= 2;
        std::vector<std::pair<double, double>> pts;
        for (double x = -a; x <= a && pts.size() < 101; x += step) {
            // A zero width gives a flat outline, not 0/0.
            const double r = a != 0 ? 1.0000000001 - x * x / (a * a) : 0;
            // The small excess over 1 and the max keep the root from a negative argument where
            // rounding puts x just past the end.
            pts.emplace_back(x, b * std::sqrt(std::max(0.0, r)));
            // A zero step would not move x on, and the same point would be added until the limit.
            if (step <= 0)
                break;
        }
        pts.emplace_back(a, 0);
        const int m = static_cast<int>(pts.size()) - 1;
        const std::string name = Fmt("ELLIPSE_Merid%i", {n});
        // There are m + 1 points along the top, one more at the right end, m back along the
        // mirrored bottom and the closing one: 2m + 3 in all. The macro's count leaves out the
        // first, hence 2m + 2.
        std::string s = Fmt("%%AM%s*\r\n4,1,%i,", {name, 2 * m + 2});
        for (const auto& [x, y] : pts)
            Format(s, "%.5f,%.5f,", {x, y});
        Format(s, "%.5f,%.5f,", {a, -0.0});
        for (int i = m - 1; i >= 0; --i)
            Format(s, "%.5f,%.5f,",
                   {pts[static_cast<size_t>(i)].first, -pts[static_cast<size_t>(i)].second});
        // The mirrored first point is not quite the first, whose y can lie slightly above 0, so
        // the exact start is written again to close the outline.
        Format(s, "%.5f,%.5f,", {pts[0].first, pts[0].second});
        Format(s, "%.5f*\r\n%%\r\n", {A});
        return withMacro(s, name);
    }
    case 17:
        return Fmt("%%ADD%iP,%.5fX%iX%.5f*%%", {n, Size("w:"), 6, A});
    case 18:
    case 19: { // Hexagons
        const double W = Size("w:"), H = Size("h:"), CC = Size("c:");
        const bool horiz = word.kind == 18;
        const std::string name = Fmt(horiz ? "HEXAGON_HORIZ_Merid%i" : "HEXAGON_VERT_Merid%i", {n});
        std::string s = Fmt("%%AM%s*\r\n4,1,%i,", {name, 6});
        // Both lists hold six corners and a closing pair. CC is how far in from the ends the
        // slanted sides reach: along x for the horizontal hexagon, along y for the vertical one.
        const std::initializer_list<double> h = {-W / 2, 0, CC - W / 2, -H / 2, W / 2 - CC, -H / 2,
                                                 W / 2,  0, W / 2 - CC, H / 2,  CC - W / 2, H / 2,
                                                 -W / 2, 0};
        const std::initializer_list<double> v = {0, -H / 2, -W / 2, CC - H / 2, -W / 2, H / 2 - CC,
                                                 0, H / 2,  W / 2,  H / 2 - CC, W / 2,  CC - H / 2,
                                                 0, -H / 2};
        for (double c : horiz ? h : v)
            Format(s, "%.5f,", {c});
        Format(s, "%.5f*\r\n%%\r\n", {A});
        return withMacro(s, name);
    }
    case 20: { // Moire
        const double RW = Size("rw:"), RG = Size("rg:"), LW = Size("lw:"), LE = Size("le:");
        int rings = 0;
        KeyInt(rest, 0, "n:", rings);
        // The caller gets the number as read, for its warning; the drawing uses the clamped one.
        moireRings = rings;
        rings = std::clamp(rings, 0, kMaxMoireRings);
        const std::string name = Fmt("MOIRE_Merid%i", {n});
        std::string s = Fmt("%%AM%s*\r\n", {name});
        // Rings are laid from the outside in: a dark disc, then a clear one smaller by RW in
        // radius. With three rings, RW 0.01 and RG 0.02, the discs are 0.18 and 0.16, 0.12 and
        // 0.10, 0.06 and 0.04 across. The other way round a clear disc would wipe out the rings
        // within it.
        double R = rings * (RW + RG);
        for (int i = 0; i < rings; ++i) {
            Format(s, "1,1,%.5f,0.0000,0.0000*\r\n1,0,%.5f,0.0000,0.0000*\r\n",
                   {2 * R, 2 * (R - RW)});
            R -= RW + RG;
        }
        // The cross hairs come after the rings so that no clear disc cuts them.
        Format(s,
               "21,1,%.5f,%.5f,0.0000,0.0000,%.5f*\r\n21,1,%.5f,%.5f,0.0000,0.0000,%.5f*\r\n%%\r\n",
               {LE, LW, A + 90, LE, LW, A});
        return withMacro(s, name);
    }
    default:
        // An unknown kind leaves just a Gerber comment, so its number stays undefined. A star in
        // the text is replaced first, as it would end the comment early.
        return Fmt("G04 !!! APERTURE '%i - %s' !!! *", {n, GerberSafeText(word.text)});
    }
}

} // namespace

std::optional<SectionSpan> FindSection(std::string_view text, size_t from, std::string_view start,
                                       std::string_view end) {
    // The start marker is matched in any case, the end marker exactly as given. The span holds
    // four places: the start marker, the text after it, the end marker and the text after that,
    // where a caller goes on searching.
    const size_t s = FindNoCase(text, from, start);
    if (s == std::string_view::npos)
        return std::nullopt;
    const size_t b = s + start.size();
    const size_t e = text.find(end, b);
    if (e == std::string_view::npos)
        return std::nullopt;
    return SectionSpan{s, b, e, e + end.size()};
}

namespace {
// Where start lies (at or after from) when its end never follows: a file cut
// short inside that section. npos when the section ends or is not there.
size_t UnendedSection(std::string_view text, size_t from, std::string_view start,
                      std::string_view end) {
    const size_t s = FindNoCase(text, from, start);
    if (s == std::string_view::npos || text.find(end, s + start.size()) != std::string_view::npos)
        return std::string_view::npos;
    return s;
}
} // namespace

int ApertureLookupId(int index) {
    // The indexes of pads and APERID lines become D-codes in blocks: 0 to 9 give 10 to 19, 10 and
    // 11 give 70 and 71, 12 to 21 give 20 to 29, 22 and 23 give 72 and 73, 24 to 63 give 30 to 69,
    // and from 64 on ten is added. Below the clamp at INT_MAX no two indexes share a code. The
    // numbers on aperture lines go into %ADD as written and do not pass through here.
    if (index < 0)
        return index;
    if (index < 10)
        return index + 10;
    if (index < 12)
        return index - 10 + 70;
    if (index < 22)
        return index - 12 + 20;
    if (index < 24)
        return index - 22 + 72;
    if (index < 64)
        return index - 24 + 30;
    return index > INT_MAX - 10 ? INT_MAX : index + 10;
}

std::string LayerFileName(std::string_view name, int index) {
    // Cut first, then replaced byte by byte, so a character of several bytes becomes several
    // underscores. TOP LAYER/1 gives TOP_LAYER_1. Replacing the slash keeps the name to a single
    // file, and . and .. are turned down below because they name folders.
    std::string s(name.substr(0, 180));
    for (char& c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok)
            c = '_';
    }
    if (s.empty() || s == "." || s == "..")
        return Fmt("Layer-%i.gbr", {index});
    return s;
}

std::string GerberSafeText(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        // A star ends a Gerber block and a percent sign opens or closes an extended command, so
        // either one inside a name would break the file.
        if (c == '*' || c == '%' || u < 32 || u == 127)
            c = '_';
    }
    return s;
}

// ---------------------------------------------------------------------------

bool Cam350Import::Fail(int line, std::string reason) {
    // cam_free empties text_, so views into it are dead once this returns and callers must return
    // at once. The error, its line and the diagnostics are left in place for whoever asks
    // afterwards.
    error_ = std::move(reason);
    errorLine_ = line;
    ErrorPrintf("CAM350 import: line %i: %s\r\n", line, error_.c_str());
    cam_free();
    return false;
}

bool Cam350Import::Refuse(int line, std::string reason) {
    // Keeps the first reason and ignores later ones. Nothing is freed here, unlike in Fail, as the
    // reader that called may still hold views into text_; ImportCAM350 turns the refusal into a
    // failure later. The false it returns lets a line callback stop the section with it.
    if (refusal_.empty()) {
        refusal_ = std::move(reason);
        refusalLine_ = line;
    }
    return false;
}

bool Cam350Import::Take(int line, std::string_view what, double v, NumberUse use) {
    // The number is judged in inches, and the message shows it both as written and converted.
    const char* why = NumberProblem(In(v), use);
    if (!why)
        return true;
    return Refuse(line, std::string(what) + " " + NumberText(v) + " (" + NumberText(In(v)) +
                            " in) " + why);
}

void Cam350Import::Warn(int line, std::string text) {
    // The entry after the last allowed one is the notice itself. From then on the size matches
    // neither test and further warnings are dropped.
    if (diagnostics_.size() < kMaxDiagnostics)
        diagnostics_.push_back({line, Severity::Warning, std::move(text)});
    else if (diagnostics_.size() == kMaxDiagnostics)
        diagnostics_.push_back({line, Severity::Warning, "further problems are not listed"});
}

int Cam350Import::LineOf(size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset < lineCursor_) {
        lineCursor_ = 0;
        lineAtCursor_ = 1;
    }
    lineAtCursor_ += LineEnds(text_, lineCursor_, offset);
    lineCursor_ = offset;
    return lineAtCursor_;
}

std::string Cam350Import::PathOf(std::string_view fileName) const {
    // A name that could lead out of the folder gives an empty path, which WriteFile takes as a
    // failure.
    if (folder_.empty() || fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string_view::npos ||
        fileName.find('\0') != std::string_view::npos)
        return {};
    return folder_ + "/" + std::string(fileName);
}

bool Cam350Import::cam_init(const std::string& parent) {
    // The messages are cleared here and not in cam_free, because Fail calls that too and they must
    // outlast it.
    cam_free();
    diagnostics_.clear();
    error_.clear();
    errorLine_ = 0;
    refusal_.clear();
    refusalLine_ = 0;
    tExponents = {};
    unit_ = 0;
    hasUnit_ = false;
    resolution_ = 1.0;
    hasResolution_ = false;
    std::string base = parent;
    if (base.empty()) {
        char buf[512] = {};
        if (!__GetTempPath_Ex(buf, sizeof buf, nullptr)) {
            error_ = "no temporary folder";
            ErrorPrintf("CAM350 import: %s\r\n", error_.c_str());
            return false;
        }
        base = buf;
    }
    // Stops at one character so that the root folder keeps its slash.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // mkdtemp replaces the six X in place and creates the folder for this user alone, so pattern
    // holds the real name afterwards. folder_ is set after success; while it is empty, PathOf
    // gives no path.
    std::string pattern = base + "/~cam350-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error_ = "cannot make a folder in " + base + ": " + std::strerror(errno);
        ErrorPrintf("CAM350 import: %s\r\n", error_.c_str());
        return false;
    }
    folder_ = pattern;
    initialised_ = true;
    return true;
}

void Cam350Import::cam_free() {
    text_.clear();
    // Asks for the memory back as well, since clear alone keeps the room of the whole export.
    text_.shrink_to_fit();
    folder_.clear();
    layers_.clear();
    pads_.clear();
    definitions_.clear();
    apertureNumbers_.clear();
    generated_.clear();
    macroText_.clear();
    macroCount_ = 0;
    body_.clear();
    activeLayer_ = activeAperture_ = activeDCode_ = -1;
    fillMode_ = 0;
    clearPolarity_ = false;
    drillText_.clear();
    drillTools_.clear();
    drillMade_ = false;
    drillPath_.clear();
    lineCursor_ = 0;
    lineAtCursor_ = 1;
    initialised_ = false;
}

void Cam350Import::Blank(const SectionSpan& s) {
    // Spaces replace the section's text while its line ends and length stay, so offsets, line
    // numbers and views remain right. Later searches start from 0 again and must not match a
    // marker inside a section already read.
    for (size_t i = s.start; i < s.next && i < text_.size(); ++i)
        if (text_[i] != '\n' && text_[i] != '\r')
            text_[i] = ' ';
}

bool Cam350Import::ImportCAM350(const std::string& exportPath, const std::string& parent) {
    activeLayer_ = activeAperture_ = activeDCode_ = -1;
    if (exportPath.empty()) {
        error_ = "no file given";
        return false;
    }
    if (!cam_init(parent)) {
        const std::string why = error_;
        return Fail(0, why);
    }
    {
        FILE* f = std::fopen(exportPath.c_str(), "rb");
        struct stat st {};
        // Opened before it is examined, so that the checks and the read concern the same file. A
        // folder or a device is turned down here; where errno is 0 the message falls back to EIO.
        if (!f || ::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
            if (f)
                std::fclose(f);
            return Fail(0,
                        std::string("cannot read the file: ") + std::strerror(errno ? errno : EIO));
        }
        if (static_cast<uint64_t>(st.st_size) > kMaxExportBytes) {
            std::fclose(f);
            return Fail(0,
                        "the file is larger than " + std::to_string(kMaxExportBytes >> 20) + " MB");
        }
        text_.resize(static_cast<size_t>(st.st_size));
        // An empty file has no storage to read into. It passes here and fails at the missing
        // settings section.
        const size_t got = text_.empty() ? 0 : std::fread(text_.data(), 1, text_.size(), f);
        std::fclose(f);
        if (got != text_.size())
            return Fail(0, "cannot read the file");
    }
    // text_ keeps its length and place while the sections are read, as Blank just overwrites
    // characters, so this view and the spans found in it stay valid.
    const std::string_view text(text_);
    // A required section whose end never comes: the file was cut short.
    const auto required = [&](const char* start, const char* end) {
        // Tells two cases apart: a start marker without its end, reported at its line, and a
        // section that is missing or empty, reported without a line.
        const size_t at = UnendedSection(text, 0, start, end);
        if (at != std::string_view::npos)
            return Fail(LineOf(at), std::string("the ") + start + " section has no " + end +
                                        " marker: the file may be cut short");
        return Fail(0, std::string("no ") + start + " ... " + end + " section");
    };
    // An optional one is left out, and the user told.
    const auto unended = [&](const char* start, const char* end) {
        const size_t at = UnendedSection(text, 0, start, end);
        if (at != std::string_view::npos)
            Warn(LineOf(at), std::string("the ") + start + " section has no " + end +
                                 " marker: the file may be cut short; the section is left out");
    };

    auto settings = FindSection(text, 0, "*SETTINGS", "*END_SETTINGS");
    if (!settings || settings->begin == settings->end)
        return required("*SETTINGS", "*END_SETTINGS");
    ReadSettings(*settings);

    auto layers = FindSection(text, 0, "*LAYERSWID4", "*END_LAYERS");
    if (!layers || layers->begin == layers->end)
        return required("*LAYERSWID4", "*END_LAYERS");
    if (!ReadLayers(*layers))
        return false;

    // PADS2 is tried when PADS1 is missing or empty. Pads are optional, and an export without them
    // goes on.
    auto pads = FindSection(text, 0, "*PADS1", "*END_PADS");
    if (!pads || pads->begin == pads->end)
        pads = FindSection(text, 0, "*PADS2", "*END_PADS");
    if (pads && pads->begin != pads->end) {
        ReadPads(*pads);
        if (Refused())
            return Fail(refusalLine_, refusal_);
    } else
        unended(FindNoCase(text, 0, "*PADS1") != std::string_view::npos ? "*PADS1" : "*PADS2",
                "*END_PADS");

    if (auto lib = FindSection(text, 0, "*CAP_LIBRARY", "*END_CAP_LIBRARY");
        lib && lib->begin != lib->end) {
        // False has two sources: a refused number still has to be turned into a failure here,
        // while a bad point count has already called Fail and just needs passing on.
        if (!ReadCustomApertures(*lib))
            return Refused() ? Fail(refusalLine_, refusal_) : false;
        Blank(*lib);
    } else {
        unended("*CAP_LIBRARY", "*END_CAP_LIBRARY");
    }

    auto apertures = FindSection(text, 0, "*APERTURES2", "*END_APERTURES");
    if (!apertures || apertures->begin == apertures->end)
        return required("*APERTURES2", "*END_APERTURES");
    ReadApertures(*apertures);
    if (Refused())
        return Fail(refusalLine_, refusal_);

    if (auto tools = FindSection(text, 0, "*NC_TOOL_TBLS", "*END_NC_TOOL_TBLS");
        tools && tools->begin != tools->end) {
        ReadToolTables(*tools);
        if (Refused())
            return Fail(refusalLine_, refusal_);
        Blank(*tools);
    } else {
        unended("*NC_TOOL_TBLS", "*END_NC_TOOL_TBLS");
    }
    if (auto hits = FindSection(text, 0, "*NC_PATHS", "*END_NC_PATHS");
        hits && hits->begin != hits->end) {
        ReadHits(*hits);
        if (Refused())
            return Fail(refusalLine_, refusal_);
    } else
        unended("*NC_PATHS", "*END_NC_PATHS");

    // Each graphic section is looked for after the previous one, which reads
    // the same sections in the same order as cutting each out would.
    for (size_t from = 0;;) {
        auto g = FindSection(text, from, "*GRAPHIC", "*END_GRAPHIC");
        if (!g) {
            // A graphic section cut short is read as far as it goes: the
            // copper it holds is the board's.
            const size_t at = UnendedSection(text, from, "*GRAPHIC", "*END_GRAPHIC");
            if (at != std::string_view::npos) {
                Warn(LineOf(at), "the *GRAPHIC section has no *END_GRAPHIC marker: the file may "
                                 "be cut short; what the section holds so far is read");
                // The section begins behind the marker, and both of its end fields are the end of
                // the text, so it runs to the last character.
                const size_t begin = at + std::strlen("*GRAPHIC");
                ReadGraphic(SectionSpan{at, begin, text.size(), text.size()});
            }
            break;
        }
        if (g->begin != g->end)
            ReadGraphic(*g);
        if (Refused())
            return Fail(refusalLine_, refusal_);
        from = g->next;
    }
    // Has to come before text_ is cleared, because first points into it.
    if (tExponents.count > 0)
        Warn(LineOf(static_cast<size_t>(tExponents.first - text_.data())),
             "a number written with an exponent is read up to its 'e' (1e5 as 1)" +
                 (tExponents.count > 1
                      ? "; " + std::to_string(tExponents.count - 1) + " more numbers are written so"
                      : std::string()));

    // SelectLayer stores a body when the next layer is chosen. The last one chosen has no
    // successor, so its body is stored here.
    if (activeLayer_ >= 0 && !body_.empty()) {
        layers_[static_cast<size_t>(activeLayer_)].body = std::move(body_);
        layers_[static_cast<size_t>(activeLayer_)].hasBody = true;
    }
    body_.clear();
    GenerateLayers();
    text_.clear();
    text_.shrink_to_fit();
    return true;
}

void Cam350Import::ReadSettings(const SectionSpan& s) {
    ForEachLine(text_, s.begin, s.end, [&](int, std::string_view line, size_t) {
        // The same cut as in WorkLine, but without a warning.
        line = line.substr(0, std::min(line.size(), kLineKeep));
        line = line.substr(0, std::min(line.size(), line.find('\0')));
        int unit = 0;
        // The key may stand anywhere in the line, and a later line overrides an earlier one.
        if (KeyInt(line, 0, "UNIT ", unit)) {
            unit_ = unit;
            hasUnit_ = true;
        }
        const size_t at = FindNoCase(line, 0, "RESOLUTION ");
        if (at != std::string_view::npos) {
            size_t p = at + 11;
            double r = 0;
            if (ReadDouble(line, p, r)) {
                resolution_ = r;
                hasResolution_ = true;
            }
        }
        return true;
    });
}

namespace {
// The working copy of a line: cut at a NUL byte and to its length; why says
// what was cut.
std::string_view WorkLine(std::string_view line, const char** why) {
    *why = nullptr;
    const size_t nul = line.find('\0');
    if (nul != std::string_view::npos) {
        line = line.substr(0, nul);
        *why = "NUL byte in the line; the rest of the line is ignored";
    }
    // When both cuts apply, the length is the reason given.
    if (line.size() > kLineKeep) {
        line = line.substr(0, kLineKeep);
        *why = "line longer than 511 characters; the rest is ignored";
    }
    return line;
}
} // namespace

bool Cam350Import::ReadLayers(const SectionSpan& s) {
    bool tooMany = false;
    int tooManyLine = 0;
    ForEachLine(text_, s.begin, s.end, [&](int index, std::string_view raw, size_t offset) {
        if (index == 0)
            return true;
        if (layers_.size() >= static_cast<size_t>(kMaxLayers)) {
            tooMany = true;
            tooManyLine = LineOf(offset);
            return false;
        }
        const char* why = nullptr;
        const std::string_view line = WorkLine(raw, &why);
        if (why)
            Warn(LineOf(offset), why);
        size_t p = 0;
        int number = 0;
        Word w;
        Cam350Layer layer;
        // A line that cannot be read still adds a layer, named after its place in the section.
        // Pads and LAYER commands refer to layers by position, so a skipped line would shift the
        // ones after it. The number read here is not stored.
        if (ReadInt(line, p, number) && ReadWord(line, p, 256, w))
            layer.name = w.text;
        else
            layer.name = Fmt("Layer [%i]", {index});
        layers_.push_back(std::move(layer));
        return true;
    });
    if (tooMany)
        return Fail(tooManyLine, "more than " + std::to_string(kMaxLayers) + " layers");
    return true;
}

void Cam350Import::ReadPads(const SectionSpan& s) {
    ForEachLine(text_, s.begin, s.end, [&](int index, std::string_view raw, size_t offset) {
        if (index == 0)
            return true;
        const char* why = nullptr;
        const std::string_view line = WorkLine(raw, &why);
        size_t p = 0;
        Pad pad{};
        // Each read moves p on to the next value, so the order of the operands is the order in the
        // line. X and Y are then checked as positions, and a refusal stops the section.
        if (ReadDouble(line, p, pad.x) && ReadDouble(line, p, pad.y) &&
            ReadInt(line, p, pad.layer) && ReadInt(line, p, pad.aperture)) {
            if (!Take(LineOf(offset), "pad X", pad.x, NumberUse::Position) ||
                !Take(LineOf(offset), "pad Y", pad.y, NumberUse::Position))
                return false;
            pads_.push_back(pad);
        } else if (!line.empty())
            Warn(LineOf(offset), why ? why : "pad line without X, Y, layer and aperture; skipped");
        return true;
    });
    // SelectLayer finds the pads of a layer with equal_range, which needs this order. The sort is
    // stable so that pads of one layer are flashed in file order.
    std::stable_sort(pads_.begin(), pads_.end(),
                     [](const Pad& a, const Pad& b) { return a.layer < b.layer; });
}

bool Cam350Import::ReadCustomApertures(const SectionSpan& s) {
    // Shared by the blocks: a FILL in one custom aperture still holds in the next, while the width
    // starts at 0 in each block.
    int exposure = 0;
    const std::string_view text(text_);
    // Ends before the library's own end marker, since *END_CAP_LIBRARY begins with *END_CAP and
    // would otherwise close a last block left open.
    const std::string_view lib = text.substr(0, s.end);
    for (size_t from = s.begin;;) {
        auto block = FindSection(lib, from, "*CAP", "*END_CAP");
        if (!block)
            break;
        if (!ReadCustomBlock(text.substr(block->begin, block->end - block->begin),
                             LineOf(block->begin), exposure))
            return false;
        from = block->next;
    }
    return true;
}

bool Cam350Import::ReadCustomBlock(std::string_view block, int firstLine, int& exposure) {
    double width = 0;
    // A command is gathered here from its own line and the lines of values after it. It becomes
    // macro text when the next line that is not a value line comes, or at the end of the block.
    Pending p;
    bool ok = true, named = false;
    // Positions and sizes of a complete command; false (the import
    // refused) when one is no aperture's.
    auto numbersTaken = [&]() {
        const std::vector<double>& v = p.values;
        const std::string what =
            std::string("custom aperture ") + std::string(kCommandNames[p.kind]);
        if (p.kind == kLine || p.kind == kPolygon) {
            if (p.kind == kLine && !Take(p.line, what + " width", width, NumberUse::ToolSize))
                return false;
            // Bounds the check by the values at hand as well as by the count; even places are X,
            // odd ones Y.
            const size_t n = std::min(v.size(), 2 * static_cast<size_t>(std::max(p.count, 0)));
            for (size_t i = 0; i < n; ++i)
                if (!Take(p.line, what + (i % 2 ? " Y" : " X"), v[i], NumberUse::Position))
                    return false;
        } else if (p.kind == kCirc) {
            return Take(p.line, what + " X", v[0], NumberUse::Position) &&
                   Take(p.line, what + " Y", v[1], NumberUse::Position) &&
                   Take(p.line, what + " radius", v[2], NumberUse::ToolSize);
        }
        // An ARC ends here unchecked: its values are gathered but carryOut writes nothing for it.
        return true;
    };
    auto carryOut = [&]() {
        const std::vector<double>& v = p.values;
        // Checked before any text is written, so that a refused command adds nothing to the macro.
        if (!numbersTaken()) {
            ok = false;
            p.Reset();
            return;
        }
        if (p.kind == kLine) {
            if (p.count < 2) {
                Warn(p.line, "custom aperture LINE with fewer than 2 points; left out");
            } else {
                Format(macroText_, "20,%i,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f*\r\n",
                       {exposure, In(width), In(v[0]), In(v[1]), In(v[2]), In(v[3]), 0.0});
            }
        } else if (p.kind == kPolygon) {
            if (p.count < 1) {
                Warn(p.line, "custom aperture POLYGON without points; left out");
            } else {
                // The count leaves out the closing pair: a polygon of 4 points writes 4 and then 5
                // pairs, the last a copy of the first.
                Format(macroText_, "4,%i,%i", {exposure, p.count});
                for (int i = 0; i < p.count; ++i)
                    Format(
                        macroText_, ",%.4f,%.4f",
                        {In(v[2 * static_cast<size_t>(i)]), In(v[2 * static_cast<size_t>(i) + 1])});
                Format(macroText_, ",%.4f,%.4f,%.4f*\r\n", {In(v[0]), In(v[1]), 0.0});
            }
        } else if (p.kind == kCirc) {
            // The third value is a radius, while the macro's circle wants a diameter and puts it
            // before the centre.
            Format(macroText_, "1,%i,%.4f,%.4f,%.4f*\r\n",
                   {exposure, 2 * In(v[2]), In(v[0]), In(v[1])});
        }
        p.Reset();
    };
    int lineNo = firstLine;
    size_t lastOffset = 0;
    ForEachLine(block, 0, block.size(), [&](int index, std::string_view raw, size_t offset) {
        // Adds just the line ends since the previous line, which keeps the numbers in step with
        // the file without asking LineOf about each line.
        lineNo += LineEnds(block, lastOffset, offset);
        lastOffset = offset;
        const char* why = nullptr;
        const std::string_view line = WorkLine(raw, &why);
        if (why)
            Warn(lineNo, why);
        if (index == 0) {
            const size_t b = line.find_first_not_of(' ');
            const std::string name =
                b == std::string_view::npos ? std::string() : std::string(line.substr(b, 255));
            // Nothing has been written yet, so the block drops out whole and the import goes on.
            if (name.empty())
                return false; // a block without a name makes no macro
            Format(macroText_, "%%AM%s*\r\n", {GerberSafeText(name)});
            named = true;
            return true;
        }
        // A line of values starts with a space and continues the command in p. Values beyond the
        // expected number are ignored.
        if (p.kind >= 0 && !p.Complete() && !line.empty() && line[0] == ' ') {
            size_t q = SkipBlanks(line, 0);
            double v = 0;
            while (p.values.size() < p.expected && ReadDouble(line, q, v))
                p.values.push_back(v);
            return true;
        }
        // Done before the new line is interpreted, so a WIDTH or FILL changes the commands after
        // it and not the one just gathered.
        if (p.Complete())
            carryOut();
        if (!ok)
            return false;
        size_t q = 0;
        const int kind = MatchCommand(line, q);
        if (kind < 0)
            return true;
        int arg = 0;
        switch (kind) {
        case kWidth: {
            double w = 0;
            if (ReadDouble(line, q, w))
                width = w;
            p.Reset();
            return true;
        }
        case kFill:
            // 3 flips between drawing and clearing; other numbers are taken as the exposure
            // itself.
            if (ReadInt(line, q, arg))
                exposure = arg == 3 ? (exposure == 0 ? 1 : 0) : arg;
            p.Reset();
            return true;
        case kAperId:
        case kLayer:
        case kGrId:
        case kPolyType:
            // These draw nothing here. They drop a command that still lacks values, without a
            // warning.
            if (kind == kPolyType || ReadInt(line, q, arg))
                p.Reset();
            return true;
        case kLine:
        case kPolygon: {
            if (!ReadInt(line, q, arg)) {
                // Fail frees text_, and block and line with it. The callback must return false at
                // once so that ForEachLine stops without touching them.
                ok = false;
                Fail(lineNo, std::string(kCommandNames[kind]) +
                                 " without a point count in a custom aperture");
                return false;
            }
            // A value takes at least one character, so a count that wants more values than there
            // are characters left cannot be met. The product is taken in 64 bits, as twice a count
            // of 2000000000 does not fit an int.
            const uint64_t values = arg > 0 ? 2ull * static_cast<uint64_t>(arg) : 0;
            if (values > block.size() - offset) {
                ok = false;
                Fail(lineNo, std::string(kCommandNames[kind]) + " " + std::to_string(arg) +
                                 ": more points than the custom aperture holds");
                return false;
            }
            p.Reset();
            p.kind = kind;
            p.count = std::max(arg, 0);
            p.expected = static_cast<size_t>(values);
            break;
        }
        case kArc:
        case kCirc:
            p.Reset();
            p.kind = kind;
            p.expected = kind == kArc ? 7 : 3;
            break;
        default:
            return true;
        }
        p.line = lineNo;
        double v = 0;
        while (p.values.size() < p.expected && ReadDouble(line, q, v))
            p.values.push_back(v);
        return true;
    });
    if (!ok)
        return false;
    if (!named)
        return true;
    // The last command has no line after it to set it off, so it is carried out here.
    if (p.Complete())
        carryOut();
    else if (p.kind >= 0)
        Warn(p.line, std::string(kCommandNames[p.kind]) + " with too few values; left out");
    if (!ok)
        return false;
    // Closes the %AM that the name line opened; the macro counts from here on.
    macroText_ += "%\r\n";
    ++macroCount_;
    return true;
}

void Cam350Import::ReadApertures(const SectionSpan& s) {
    ForEachLine(text_, s.begin, s.end, [&](int index, std::string_view raw, size_t offset) {
        if (index == 0)
            return true;
        const char* why = nullptr;
        const std::string_view line = WorkLine(raw, &why);
        if (why)
            Warn(LineOf(offset), why);
        size_t p = 0;
        int n = 0;
        Word w;
        if (!ReadInt(line, p, n) || n < 0 || n >= 100000 || !ReadWord(line, p, 128, w)) {
            if (!line.empty())
                Warn(LineOf(offset),
                     "aperture line without a number from 0 to 99999 and a kind; skipped");
            return true;
        }
        int rings = 0;
        std::string problem;
        // The keys are looked for in what follows the kind word, so letters of the kind itself
        // cannot be taken for one.
        definitions_.push_back(Definition(n, w, line.substr(p), rings, problem));
        if (!problem.empty())
            return Refuse(LineOf(offset), "aperture " + std::to_string(n) + " " + problem);
        apertureNumbers_.push_back(std::to_string(n));
        if (w.kind < 0)
            Warn(LineOf(offset), "unknown aperture kind '" + w.text + "'; D" + std::to_string(n) +
                                     " stays undefined");
        // rings is the number before clamping, so this catches a value the drawing had to replace
        // by 0 or 100.
        if (w.kind == 20 && (rings < 0 || rings > kMaxMoireRings))
            Warn(LineOf(offset), "moire with " + std::to_string(rings) +
                                     " rings; drawn with at most " +
                                     std::to_string(kMaxMoireRings));
        return true;
    });
}

void Cam350Import::ReadToolTables(const SectionSpan& s) {
    // Ends before the outer end marker, which contains END_NC_TOOL_TBL as well and would otherwise
    // close a block left open.
    const std::string_view section = std::string_view(text_).substr(0, s.end);
    bool any = false;
    for (size_t from = s.begin;;) {
        auto block = FindSection(section, from, "NC_TOOL_TBL", "END_NC_TOOL_TBL");
        if (!block)
            break;
        // The drill header is written once, ahead of the first block's tools, and is closed by the
        // percent sign after the last one.
        if (!any)
            drillText_ += "M48\r\nINCH\r\nVER,1\r\nFMAT,2\r\n";
        any = true;
        ForEachLine(
            text_, block->begin, block->end, [&](int index, std::string_view raw, size_t offset) {
                const char* why = nullptr;
                const std::string_view line = WorkLine(raw, &why);
                if (index == 0 || !StartsWithNoCase(line, 0, "NC_TOOL"))
                    return true;
                // The number starts after the seven letters and a blank. One extra character
                // before the blank is allowed: NC_TOOLS 5 is read from position 9.
                size_t p = 8;
                if (line.size() > 8 && !IsBlank(line[7]) && IsBlank(line[8]))
                    p = 9;
                int tool = 0, a = 0, b = 0;
                double dia = 0;
                // The two whole numbers between the tool and its diameter are read just to step
                // over them.
                if (p > line.size() || !ReadInt(line, p, tool) || !ReadInt(line, p, a) ||
                    !ReadInt(line, p, b) || !ReadDouble(line, p, dia)) {
                    Warn(LineOf(offset), "tool line without number and diameter; skipped");
                    return true;
                }
                if (!Take(LineOf(offset), "tool " + std::to_string(tool) + " diameter", dia,
                          NumberUse::ToolSize))
                    return false;
                // The first diameter given for a tool number holds; repeats in later tables are
                // passed over.
                if (std::find(drillTools_.begin(), drillTools_.end(), tool) == drillTools_.end()) {
                    drillTools_.push_back(tool);
                    Format(drillText_, "T%iC%.4f\r\n", {tool, In(dia)});
                }
                return true;
            });
        if (Refused())
            return;
        from = block->next;
    }
    if (any)
        drillText_ += "%\r\n";
}

void Cam350Import::ReadHits(const SectionSpan& s) {
    // The bound keeps a block from borrowing an end marker that lies beyond this section.
    const std::string_view section = std::string_view(text_).substr(0, s.end);
    bool any = false;
    for (size_t from = s.begin;;) {
        auto block = FindSection(section, from, "PLATED_DRILL_PATH", "END_NC_LOCS");
        if (!block)
            break;
        from = block->next;
        any = true;
        bool toolSet = false;
        ForEachLine(
            text_, block->begin, block->end, [&](int index, std::string_view raw, size_t offset) {
                const char* why = nullptr;
                const std::string_view line = WorkLine(raw, &why);
                if (index == 0) {
                    size_t p = SkipBlanks(line, 0);
                    int a = 0, b = 0, tool = 0;
                    if (ReadInt(line, p, a) && ReadInt(line, p, b) && ReadInt(line, p, tool)) {
                        // The third number on the path's own line is the tool. It has to be chosen
                        // ahead of the hits, which the drill file lists under it.
                        Format(drillText_, "T%i\r\n", {tool});
                        toolSet = true;
                        return true;
                    }
                    // Hits under the previous block's tool would drill the wrong size.
                    Warn(LineOf(offset),
                         "drill path without its tool number; its hits are left out");
                    return false;
                }
                if (!toolSet || !StartsWithNoCase(line, 0, "NC_LOC HIT"))
                    return true;
                size_t p = 11;
                if (line.size() > 11 && !IsBlank(line[10]) && IsBlank(line[11]))
                    p = 12;
                double x = 0, y = 0;
                // A bare NC_LOC HIT is 10 characters long, so p can lie past its end, where
                // ReadDouble must not look.
                if (p > line.size() || !ReadDouble(line, p, x) || !ReadDouble(line, p, y)) {
                    Warn(LineOf(offset), "hit without X and Y; skipped");
                    return true;
                }
                if (!Take(LineOf(offset), "hit X", x, NumberUse::Position) ||
                    !Take(LineOf(offset), "hit Y", y, NumberUse::Position))
                    return false;
                // Drill coordinates are written in inches with their decimal point, unlike the
                // whole ten-thousandths of the Gerber text.
                Format(drillText_, "X%.5fY%.5f\r\n", {In(x), In(y)});
                return true;
            });
        if (Refused())
            return;
    }
    // M30 ends the drill program, so it is written once, after the last block.
    if (any)
        drillText_ += "M30\r\n";
}

void Cam350Import::SelectAperture(int index) {
    // A negative index is ignored and the aperture before it stays. Choosing the active one again
    // writes nothing.
    if (index < 0 || index == activeAperture_)
        return;
    activeAperture_ = index;
    activeDCode_ = ApertureLookupId(index);
    Format(body_, "G54D%i*\r\n", {activeDCode_});
}

void Cam350Import::ApplyFill(int v) {
    // Below 128 the number is the fill mode in dark polarity; from 128 on it means clear polarity,
    // with the lowest bit as the fill. So 1 fills dark, 129 fills clear and 128 draws clear
    // outlines. The polarity command is written just when the polarity changes.
    if (v < 128) {
        if (clearPolarity_) {
            body_ += "%LPD*%\r\n";
            clearPolarity_ = false;
        }
        fillMode_ = v;
    } else {
        if (!clearPolarity_) {
            body_ += "%LPC*%\r\n";
            clearPolarity_ = true;
        }
        fillMode_ = v & 1;
    }
}

void Cam350Import::SelectLayer(int n) {
    // An unknown layer number is ignored, and what follows still goes to the current layer.
    if (n < 0 || static_cast<size_t>(n) >= layers_.size())
        return;
    // Puts the text written so far back with its layer. A layer can be chosen several times, and
    // its body then grows on from where it was left.
    if (activeLayer_ >= 0 && !body_.empty()) {
        layers_[static_cast<size_t>(activeLayer_)].body = std::move(body_);
        layers_[static_cast<size_t>(activeLayer_)].hasBody = true;
    }
    const int before = activeAperture_;
    activeLayer_ = n;
    Cam350Layer& layer = layers_[static_cast<size_t>(n)];
    body_ = std::move(layer.body);
    layer.body.clear();
    // Pads are flashed on the first visit, ahead of the graphics. Once a body has been stored,
    // hasBody keeps them from being flashed again.
    if (!layer.hasBody) {
        // Relies on the order ReadPads made. The comparison looks at the layer alone, so the other
        // fields of the probe do not matter.
        const auto range =
            std::equal_range(pads_.begin(), pads_.end(), Pad{0, 0, n, 0},
                             [](const Pad& a, const Pad& b) { return a.layer < b.layer; });
        int flashed = 0;
        for (auto it = range.first; it != range.second; ++it) {
            SelectAperture(it->aperture);
            Format(body_, "G01X%.0fY%.0fD03*\r\n", {Out(it->x), Out(it->y)});
            ++flashed;
        }
        if (flashed > 0) {
            layer.flashes += flashed;
            body_ += "G04 end flash *\r\n";
        }
    }
    // The flashes may have changed the aperture, so the one chosen before them is set again. It is
    // written even if it did not change, because the text of this layer has to name it for what
    // follows.
    if (before >= 0) {
        activeAperture_ = before;
        activeDCode_ = ApertureLookupId(before);
        Format(body_, "G54D%i*\r\n", {activeDCode_});
    }
}

bool Cam350Import::CarryOutGraphic(Pending& p) {
    const std::vector<double>& v = p.values;
    // Only the values the command draws with: the seventh of an ARC is not.
    const size_t used = p.kind == kArc ? 6 : std::min(v.size(), 2 * static_cast<size_t>(p.count));
    // The values are checked in full before the first point is written, so that no part of a
    // refused command is drawn.
    for (size_t i = 0; i < used; ++i) {
        static const char* const kArcValue[] = {"centre X", "centre Y", "start X",
                                                "start Y",  "end X",    "end Y"};
        const std::string what = std::string(kCommandNames[p.kind]) + " " +
                                 (p.kind == kArc ? kArcValue[i] : (i % 2 ? "Y" : "X"));
        if (!Take(p.line, what, v[i], NumberUse::Position)) {
            p.Reset();
            return false;
        }
    }
    // Points come by the million: each is made whole on the stack and
    // appended once.
    auto point = [&](size_t i, const char* tail) {
        // Two numbers of at most kWholeRoom, and 16 more for X, Y and the tail. The longest tail
        // used below, D02 with a following G01, has 9 characters; a much longer one would need a
        // larger buffer.
        char line[2 * kWholeRoom + 16];
        char* at = line;
        *at++ = 'X';
        at = PutWhole(at, Out(v[2 * i]));
        *at++ = 'Y';
        at = PutWhole(at, Out(v[2 * i + 1]));
        const size_t n = std::strlen(tail);
        std::memcpy(at, tail, n);
        body_.append(line, static_cast<size_t>(at + n - line));
    };
    const size_t n = static_cast<size_t>(p.count);
    if (p.kind == kLine) {
        // A line whose ends round to the same place is written as a flash of the aperture. The G01
        // in front of the first point was put there by ReadGraphic.
        if (n == 2 && SamePoint(v, 0, 1)) {
            point(0, "D03*\r\n");
        } else {
            for (size_t i = 0; i < n; ++i)
                point(i, i == 0 ? "D02*\r\n" : "D01*\r\n");
        }
    } else if (p.kind == kPolygon && n > 0) {
        const bool fill = fillMode_ != 0;
        // G36 and G37 enclose a filled region; without fill the outline is drawn with the current
        // aperture.
        if (fill)
            body_ += "G36*\r\n";
        // The G01 at the end belongs to the next point and makes the edges straight even after an
        // arc.
        point(0, "D02*\r\nG01");
        // Every vertex draws: after D02 the plotter would otherwise only move.
        for (size_t i = 1; i < n; ++i)
            point(i, "D01*\r\n");
        // A region ends where it began: an open one is closed here, or
        // readers close it each their own way (or refuse it).
        if (fill && n > 1 && !SamePoint(v, 0, n - 1))
            point(0, "D01*\r\n");
        if (fill)
            body_ += "G37*\r\n";
    } else if (p.kind == kArc) {
        Format(body_, "G00X%.0fY%.0fD02*\r\n", {Out(v[2]), Out(v[3])});
        Format(body_, "G03X%.0fY%.0fI%.0fJ%.0fD01*\r\n",
               {Out(v[4]), Out(v[5]), Out(v[0] - v[2]), Out(v[1] - v[3])});
    }
    p.Reset();
    return true;
}

void Cam350Import::ReadGraphic(const SectionSpan& s) {
    clearPolarity_ = false;
    Pending p;
    const int first = LineOf(s.begin);
    int lineNo = first;
    ForEachLine(text_, s.begin, s.end, [&](int index, std::string_view raw, size_t offset) {
        // Every line after the first is one more: CR LF, LF or a lone CR
        // ended the one before.
        if (index > 0)
            ++lineNo;
        if (index == 0)
            return true;
        const char* why = nullptr;
        const std::string_view line = WorkLine(raw, &why);
        if (why)
            Warn(lineNo, why);
        if (p.kind >= 0 && !p.Complete() && !line.empty() && line[0] == ' ') {
            size_t q = SkipBlanks(line, 0);
            double v = 0;
            while (p.values.size() < p.expected && ReadDouble(line, q, v))
                p.values.push_back(v);
            return true;
        }
        // The gathered command goes out before the new line can change the layer, aperture or fill
        // it was given under. False means a refusal and ends the section.
        if (p.Complete() && !CarryOutGraphic(p))
            return false;
        size_t q = 0;
        const int kind = MatchCommand(line, q);
        if (kind < 0) {
            if (SkipBlanks(line, 0) < line.size())
                Warn(lineNo, "unknown command; line skipped");
            return true;
        }
        int arg = 0;
        // An ARC has no count: the numbers on its line are already values and are left for the
        // loop at the end.
        if (kind != kArc && !ReadInt(line, q, arg)) {
            Warn(lineNo, std::string(kCommandNames[kind]) + " without its number; line skipped");
            return true;
        }
        auto dropIncomplete = [&]() {
            // A complete command was carried out above, so one still pending here lacks values.
            if (p.kind >= 0)
                Warn(p.line, std::string(kCommandNames[p.kind]) + " with too few values; left out");
            p.Reset();
        };
        switch (kind) {
        case kLayer:
            dropIncomplete();
            SelectLayer(arg);
            return true;
        case kAperId:
            dropIncomplete();
            SelectAperture(arg);
            return true;
        case kFill:
            dropIncomplete();
            ApplyFill(arg);
            return true;
        // These do nothing to the drawing beyond ending an unfinished command. The width of a line
        // comes from the chosen aperture.
        case kWidth:
        case kGrId:
        case kPolyType:
        case kCirc:
            dropIncomplete();
            return true;
        case kLine:
        case kPolygon: {
            const uint64_t values = arg > 0 ? 2ull * static_cast<uint64_t>(arg) : 0;
            // The same limit as for custom apertures, but here just the command is left out and
            // the import goes on.
            if (values > s.end - offset) {
                Warn(lineNo, std::string(kCommandNames[kind]) + " " + std::to_string(arg) +
                                 ": more points than the section holds; left out");
                return true;
            }
            dropIncomplete();
            // The points of a LINE do not write this themselves. Without it a line after an arc
            // would be drawn in arc mode.
            if (kind == kLine)
                body_ += "G01";
            p.kind = kind;
            p.count = std::max(arg, 0);
            p.expected = static_cast<size_t>(values);
            break;
        }
        default: // ARC
            dropIncomplete();
            p.kind = kArc;
            p.expected = 7;
            break;
        }
        p.line = lineNo;
        double v = 0;
        while (p.values.size() < p.expected && ReadDouble(line, q, v))
            p.values.push_back(v);
        return true;
    });
    if (Refused())
        return;
    // The section's last command is still waiting, as no further line came to send it out.
    if (p.Complete())
        CarryOutGraphic(p);
    else if (p.kind >= 0)
        Warn(p.line, std::string(kCommandNames[p.kind]) + " with too few values; left out");
}

// The files are new files of the import's own private folder, read back at
// once and thrown away with the folder: no older file there could be lost,
// so they are written plainly, without the flush to the disk of a saved
// document (tens of megabytes of output waited seconds for the disk). A
// file that could not be written whole is removed, so that nothing previews
// or imports half a layer.
bool Cam350Import::WriteFile(const std::string& name, const std::string& text, int line) {
    return WriteFile(name, std::string_view(), text, line);
}

bool Cam350Import::WriteFile(const std::string& name, std::string_view head, std::string_view body,
                             int line, std::string_view tail) {
    const std::string path = PathOf(name);
    bool ok = false;
    if (!path.empty()) {
        // The e in the mode keeps programs started meanwhile from inheriting the open file.
        FILE* f = std::fopen(path.c_str(), "wbe");
        if (f) {
            // An empty part may have no storage at all: fwrite must not see its null pointer.
            auto put = [f](std::string_view part) {
                return part.empty() || std::fwrite(part.data(), 1, part.size(), f) == part.size();
            };
            ok = put(head) && put(body) && put(tail);
            // fclose stands first so that it runs even after a failed write. Buffered data may
            // fail to reach the file just here, so its result counts too.
            ok = std::fclose(f) == 0 && ok;
        }
        if (!ok)
            std::remove(path.c_str());
    }
    if (!ok)
        Warn(line, "cannot write " + (path.empty() ? name : path));
    return ok;
}

void Cam350Import::GenerateLayers() {
    // One file name per layer, unique within the import and beside the drill.
    std::set<std::string> used = {kDrillFileName};
    std::vector<std::string> names;
    for (size_t i = 0; i < layers_.size(); ++i) {
        const std::string base = LayerFileName(layers_[i].name, static_cast<int>(i));
        std::string name = base;
        // The second layer called TOP becomes TOP-2 and the third TOP-3. The base is shortened by
        // the length of the tail so that the name stays within 180 characters.
        for (int k = 2; used.count(name); ++k) {
            const std::string tail = "-" + std::to_string(k);
            name = base.substr(0, 180 - tail.size()) + tail;
        }
        used.insert(name);
        names.push_back(name);
    }

    std::string head =
        "G04 Meridal *\r\n%FSLAX34Y34*%\r\n%MOIN*%\r\n%SFA1.000B1.000*%\r\n%MIA0B0*%\r\n"
        "%IPPOS*%\r\n%LPD*%\r\nG75*\r\n";
    // The macros go in front of the aperture definitions, which refer to them by name.
    if (!macroText_.empty())
        head += "G04 Begin Macro Apertures *\r\n" + macroText_ + "G04 End Macro Apertures *\r\n";
    head += "G04 missing*\r\n";
    head += kFixedMacros;
    // One macro per number of spokes: a dark disc, a clear disc for its inside, then k clear bars
    // from the centre outward. With k 4 the bars stand at 0, 90, 180 and 270 degrees, turned
    // further by $3 and $4.
    for (int k = 2; k <= 9; ++k) {
        Format(head,
               "%%AMTHERMAL_ROUND_Merid%i*0  Thermal Round *\r\n0 PARAMS: "
               "<out-diameter>,<in-diameter>,<s-angle>,<angle>,<gap>*\r\n1,1,$1,0.0000,0.0000*"
               "\r\n1,0,$2,0.0000,"
               "0.0000*\r\n",
               {k});
        for (int j = 0; j < k; ++j)
            Format(head, "20,0,$5,$1/2+0.010,0.0000,0.0000,0.0000,$3+%.5f+$4*\r\n",
                   {j * 360.0 / k});
        head += "%\r\n";
    }
    head += "G04 existing*\r\n";
    for (const std::string& d : definitions_)
        head += d + "\r\n";

    for (size_t i = 0; i < layers_.size(); ++i) {
        Cam350Layer& layer = layers_[i];
        // A layer without a body was not drawn on but may still have pads. activeLayer_ goes to -1
        // first so that SelectLayer does not store leftover text in another layer.
        if (!layer.hasBody) {
            activeLayer_ = -1;
            body_.clear();
            SelectLayer(static_cast<int>(i));
            layer.body = std::move(body_);
            body_.clear();
            // The flashes are tested and not the body: SelectLayer may have written an aperture
            // choice, which fills the body without drawing anything. A layer with nothing to draw
            // gets no file.
            if (layer.flashes == 0)
                continue;
        }
        // A Gerber file ends with M02: without it the board import takes the
        // layer for a cut-off file and warns about a file the user never made.
        if (WriteFile(names[i], head, layer.body, 0, "M02*\r\n")) {
            // Set after a successful write, so a layer whose file failed is not listed; it has a
            // warning instead, and the import still succeeds.
            layer.fileName = names[i];
            generated_.push_back(names[i]);
        }
    }
    activeLayer_ = -1;
    body_.clear();

    if (!drillText_.empty()) {
        if (WriteFile(kDrillFileName, drillText_, 0)) {
            drillPath_ = PathOf(kDrillFileName);
            drillMade_ = true;
        }
    }
    drillText_.clear();
}

} // namespace meridal::cam350
