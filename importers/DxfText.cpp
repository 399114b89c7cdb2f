#include "importers/DxfText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

#include "foundation/DebugLog.h"
#include "foundation/NumberLimits.h"
#include "foundation/NumberText.h"

namespace {

// dxflib's line buffer holds 1,023 bytes and the line end.
constexpr size_t kLongestLine = 1023;
// A long text value keeps this much of itself before its hash.
constexpr size_t kKeptOfLongText = 1000;

enum class ValueKind { Text, Real, Whole };

// The type DXF gives the values of a group code.
ValueKind KindOf(long c) {
    if ((c >= 10 && c <= 59) || (c >= 110 && c <= 149) || (c >= 210 && c <= 239) ||
        (c >= 460 && c <= 469) || (c >= 1010 && c <= 1059))
        return ValueKind::Real;
    if ((c >= 60 && c <= 99) || (c >= 160 && c <= 179) || (c >= 270 && c <= 299) ||
        (c >= 370 && c <= 389) || (c >= 400 && c <= 409) || (c >= 420 && c <= 429) ||
        (c >= 440 && c <= 459) || (c >= 1060 && c <= 1071))
        return ValueKind::Whole;
    return ValueKind::Text;
}

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// The whole text is one decimal number: a sign, digits with a point, an
// exponent. A real may also be a word for a value that is not finite, which
// the checks of the drawn entities name as such.
bool Wholly(std::string_view v, ValueKind kind) {
    const size_t n = v.size();
    if (kind == ValueKind::Real)
        return (n > 0 && meridal::NotFiniteWordLength(v.data(), n) == n) ||
               meridal::WholeNumberText(v);
    size_t i = 0, digits = 0;
    if (i < n && (v[i] == '+' || v[i] == '-'))
        ++i;
    for (; i < n && Digit(v[i]); ++i)
        ++digits;
    // Some writers put a point and zeros after a whole number.
    if (digits > 0 && i < n && v[i] == '.')
        for (++i; i < n && v[i] == '0'; ++i) {
        }
    return digits > 0 && i == n;
}

// The value of a text Wholly accepted as a real; a million of them are read
// without a string made for each.
double RealOf(std::string_view v) {
    const char* b = v.data();
    const char* e = b + v.size();
    if (b < e && *b == '+')
        ++b;
    double out = 0;
    const auto r = std::from_chars(b, e, out);
    if (r.ec == std::errc() && r.ptr == e)
        return out;
    return std::strtod(std::string(v).c_str(), nullptr); // beyond a double: inf or 0
}

// The value of a text Wholly accepted as a whole number; false when it is
// beyond 64 bits.
bool WholeOf(std::string_view v, long long& out) {
    const char* b = v.data();
    const char* e = b + v.size();
    if (b < e && *b == '+')
        ++b;
    const auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

// The entities that are drawn: a number of theirs makes geometry.
bool IsDrawn(std::string_view entity) {
    static const char* const kDrawn[] = {"POINT",   "LINE",     "ARC",    "CIRCLE",
                                         "ELLIPSE", "POLYLINE", "VERTEX", "LWPOLYLINE",
                                         "SPLINE",  "INSERT",   "SOLID",  "BLOCK"};
    for (const char* d : kDrawn)
        if (entity == d)
            return true;
    return false;
}

// Names after a 0 code in the drawing sections that frame entities rather
// than being drawing records of their own.
bool Frames(std::string_view entity) {
    static const char* const kFrames[] = {"SEQEND", "ENDBLK", "ENDSEC", "SECTION", "VIEWPORT"};
    for (const char* f : kFrames)
        if (entity == f)
            return true;
    return false;
}

// The header variables the reading takes.
bool TakenVariable(std::string_view v) {
    return v == "$INSUNITS" || v == "$MEASUREMENT" || v == "$EXTMIN" || v == "$EXTMAX";
}

// How a message names the value of group code c of an entity.
std::string ValueName(std::string_view entity, long c) {
    if ((c >= 10 && c <= 18) || (c >= 20 && c <= 28) || (c >= 30 && c <= 38))
        return c < 20 ? "X" : c < 30 ? "Y" : "Z";
    if (c == 40 && (entity == "CIRCLE" || entity == "ARC"))
        return "radius";
    if (entity == "INSERT" && (c == 44 || c == 45))
        return "spacing";
    if (entity == "INSERT" && c >= 41 && c <= 43)
        return "scale";
    if (c == 50 || c == 51)
        return "angle";
    if (c >= 40 && c <= 42)
        return "value";
    if (c >= 210 && c <= 230)
        return "extrusion";
    return "group " + std::to_string(c);
}

// Why the value of group code c of a drawn entity is no board's, or null.
// unit: inches per drawing unit.
const char* NumberOfEntityProblem(std::string_view entity, long c, double v, double unit) {
    using meridal::NumberProblem;
    using meridal::NumberUse;
    if ((c >= 10 && c <= 18) || (c >= 20 && c <= 28) || (c >= 30 && c <= 38))
        return NumberProblem(v, NumberUse::Position, unit);
    if (c == 40 && (entity == "CIRCLE" || entity == "ARC"))
        return NumberProblem(v, NumberUse::Length, unit);
    if (entity == "INSERT" && (c == 44 || c == 45))
        return NumberProblem(v, NumberUse::Position, unit);
    if (entity == "INSERT" && c >= 41 && c <= 43) {
        if (!std::isfinite(v))
            return std::isnan(v) ? "is not a number" : "is infinite";
        // A block shrunk to a nanometre or blown up a billion times is no
        // drawing's: every point would end at the origin or off the table.
        if (v != 0 && (std::fabs(v) < 1e-9 || std::fabs(v) > 1e9))
            return "is not a scale a drawing uses (1e-9 to 1e9)";
        return nullptr;
    }
    if (c == 50 || c == 51 || (c >= 40 && c <= 42) || (c >= 210 && c <= 230))
        return std::isfinite(v) ? nullptr : std::isnan(v) ? "is not a number" : "is infinite";
    return nullptr;
}

uint64_t FoldedHash(std::string_view v) {
    uint64_t h = 1469598103934665603ull;
    for (char ch : v) {
        h ^= static_cast<unsigned char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        h *= 1099511628211ull;
    }
    return h;
}

// What stands for the rest of a text value too long for dxflib: a hash of
// the whole, letter case folded as names are compared.
std::string HashMark(std::string_view v) {
    char mark[24];
    std::snprintf(mark, sizeof mark, "~%016llx", static_cast<unsigned long long>(FoldedHash(v)));
    return mark;
}

std::string Thousands(int64_t v) {
    const std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out = v < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Records of one kind that the reading does not draw.
struct Undrawn {
    int32_t first = 0, last = 0;
    int64_t count = 0;
};

} // namespace

bool PrepareDxfText(std::string& text, const char* name, double inchesPerUnit, std::string& why,
                    DxfTextFacts& facts) {
    facts = DxfTextFacts{};
    // Every line the walk writes ends in LF: a last line without its end
    // gets one, the only place the rewrite could outgrow what it read.
    if (!text.empty() && text.back() != '\n' && text.back() != '\r')
        text.push_back('\n');
    char* const s = text.data();
    const size_t size = text.size();
    size_t r = 0; // next byte to read
    size_t w = 0; // next byte to write; never ahead of r
    int32_t line = 0;

    // One line as read: [from, to), its end skipped. LF, CR LF and a CR
    // alone end a line; CRs before an LF belong to that one end, as they
    // always have.
    auto next = [&](size_t& from, size_t& to) {
        if (r >= size)
            return false;
        from = r;
        const char* p = s + r;
        const char* end = s + size;
        while (p < end && *p != '\n' && *p != '\r')
            ++p;
        to = static_cast<size_t>(p - s);
        if (to < size && s[to] == '\r') {
            size_t k = to;
            while (k < size && s[k] == '\r')
                ++k;
            r = (k < size && s[k] == '\n') ? k + 1 : to + 1;
        } else {
            r = to + 1;
        }
        ++line;
        return true;
    };
    // Writes a line of n bytes from p (inside what was read) and its LF.
    auto emit = [&](const char* p, size_t n) {
        std::memmove(s + w, p, n);
        w += n;
        s[w++] = '\n';
    };
    auto trim = [&](size_t& a, size_t& b) {
        while (a < b && (s[a] == ' ' || s[a] == '\t'))
            ++a;
        while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
            --b;
    };
    auto refuseAt = [&](int32_t at, const std::string& reason) {
        why = "line " + std::to_string(at) + ": " + reason;
        ErrorPrintf("DXF: %s %s, refused\n", name, why.c_str());
        return false;
    };
    auto refuse = [&](const std::string& reason) { return refuseAt(line, reason); };
    // dxflib delivers as many LWPOLYLINE vertices as the count says: missing
    // ones at the origin, extra ones over the last, and a table for all of
    // them however few the file gives.
    int64_t lwCount = -1, lwGiven = 0; // -1: no count given
    int32_t lwLine = 0;
    std::string shownCount;
    auto lwpolylineHolds = [&]() {
        if (lwLine == 0 || lwCount == lwGiven || (lwCount < 0 && lwGiven == 0))
            return true;
        return refuseAt(lwLine, lwCount < 0
                                    ? "LWPOLYLINE gives " + Thousands(lwGiven) +
                                          " vertices without their count"
                                    : "LWPOLYLINE count " + shownCount + " does not match the " +
                                          Thousands(lwGiven) + " vertices it gives");
    };

    // The LINE or LWPOLYLINE being read here instead of by dxflib.
    DxfPreReadSet& pre = facts.preRead;
    // Room for as many numbers as the text can hold (4 to every 10 bytes),
    // up to 16 million: taken once, and only the part written is ever
    // resident; a bigger drawing grows it.
    pre.numbers.reserve(std::min<size_t>(size / 10 * 4, size_t{1} << 24) + 16);
    // A LINE written plainly takes 100 bytes or so.
    pre.entities.reserve(std::min<size_t>(size / 100, size_t{1} << 22) + 16);
    bool capturing = false;
    DxfPreRead cap;
    size_t capVertex = 0; // numbers of the current LWPOLYLINE vertex; 0 before the first
    std::unordered_map<std::string, uint32_t> layerIds;
    auto layerId = [&](const std::string& layer) {
        auto [it, added] = layerIds.emplace(layer, static_cast<uint32_t>(pre.layers.size()));
        if (added)
            pre.layers.push_back(layer);
        return it->second;
    };
    auto endCapture = [&](bool whole) {
        if (!capturing)
            return;
        capturing = false;
        if (!whole) {
            // Cut short before its end: dxflib would not have handed it over.
            pre.numbers.resize(cap.first);
            return;
        }
        if (cap.vertices >= 0) {
            cap.vertices = static_cast<int32_t>(lwGiven);
            // Without vertices it draws nothing, and moves no pen.
            if (cap.vertices == 0) {
                pre.numbers.resize(cap.first);
                return;
            }
        }
        pre.entities.push_back(cap);
    };
    auto capture = [&](long c, std::string_view v) {
        double* n = pre.numbers.data() + cap.first;
        if (cap.vertices < 0) {
            const int slot = c >= 10 && c <= 31 && c % 10 <= 1 ? (c % 10) * 3 + (c / 10 - 1) : -1;
            if (slot >= 0)
                n[slot] = RealOf(v);
            return;
        }
        if (c >= 210 && c <= 230 && c % 10 == 0) {
            n[(c - 210) / 10] = RealOf(v);
        } else if (c == 10) {
            capVertex = pre.numbers.size();
            pre.numbers.insert(pre.numbers.end(), {RealOf(v), 0.0, 0.0, 0.0});
        } else if (capVertex > 0 && (c == 20 || c == 30 || c == 42)) {
            pre.numbers[capVertex + (c == 20 ? 1 : c == 30 ? 2 : 3)] = RealOf(v);
        } else if (c == 70) {
            long long f = 0;
            cap.flags = WholeOf(v, f) ? static_cast<int32_t>(f) : 0;
        }
    };

    std::string entity, section, variable;
    bool drawn = false, sectionName = false, ended = false;
    std::map<std::string, Undrawn> undrawn;
    int32_t notNumbers = 0, firstNotNumberLine = 0, lastNotNumber = 0;
    std::string firstNotNumber;
    size_t from = 0, to = 0;
    while (next(from, to)) {
        size_t a = from, b = to;
        trim(a, b);
        if (a == b) {
            size_t k = r;
            while (k < size && (s[k] == ' ' || s[k] == '\t' || s[k] == '\r' || s[k] == '\n'))
                ++k;
            if (k >= size)
                break;
        }
        // A line that is no group code means this is no text drawing (a
        // binary file, a binary DXF): dxflib can loop on such input, so it
        // never sees it. The whole line must be the number: a NUL or other
        // byte after (or in place of) the digits would otherwise read as a
        // code, "\0" as 0.
        const std::string code(s + a, b - a);
        char* end = nullptr;
        const long c = std::strtol(code.c_str(), &end, 10);
        const bool whole = !code.empty() && end == code.c_str() + code.size();
        if (!whole || c < -5 || c > 1071)
            return refuse("not a DXF group code");
        // dxflib reads the code as a number: its shortest form is the same.
        const std::string shortest = std::to_string(c);
        if (!capturing || c == 0)
            emit(shortest.data(), shortest.size());
        if (!next(from, to))
            break;
        a = from;
        b = to;
        trim(a, b);
        std::string_view value(s + a, b - a);
        const ValueKind kind = KindOf(c);

        if (kind == ValueKind::Text) {
            const std::string_view raw(s + from, to - from);
            if (c == 0) {
                if (!lwpolylineHolds())
                    return false;
                endCapture(true);
                entity.assign(value);
                lwLine = entity == "LWPOLYLINE" ? line : 0;
                lwCount = -1;
                lwGiven = 0;
                drawn = IsDrawn(entity);
                variable.clear();
            } else if (c == 2 && sectionName) {
                section.assign(value);
            } else if (c == 9) {
                variable.assign(value);
            }
            if (c == 0 && section == "ENTITIES" && (entity == "LINE" || entity == "LWPOLYLINE")) {
                w -= 2; // its "0" line too: dxflib never sees it
                sectionName = false;
                capturing = true;
                cap = DxfPreRead{};
                cap.at = w;
                cap.line = line;
                cap.first = pre.numbers.size();
                cap.layer = layerId("");
                capVertex = 0;
                if (entity == "LINE") {
                    pre.numbers.resize(pre.numbers.size() + 6, 0.0);
                } else {
                    cap.vertices = 0;
                    pre.numbers.insert(pre.numbers.end(), {0.0, 0.0, 1.0});
                }
                continue;
            }
            if (capturing) {
                if (c == 8)
                    cap.layer =
                        layerId(raw.size() > kLongestLine
                                    ? std::string(raw.substr(0, kKeptOfLongText)) + HashMark(raw)
                                    : std::string(raw));
                continue;
            }
            if (raw.size() > kLongestLine) {
                const std::string mark = HashMark(raw);
                std::memmove(s + w, raw.data(), kKeptOfLongText);
                std::memcpy(s + w + kKeptOfLongText, mark.data(), mark.size());
                w += kKeptOfLongText + mark.size();
                s[w++] = '\n';
            } else {
                emit(raw.data(), raw.size());
            }
            if (c != 0) {
                sectionName = false;
                continue;
            }
            sectionName = entity == "SECTION";
            if (entity == "ENDSEC")
                section.clear();
            if (entity == "EOF") {
                ended = true;
                break;
            }
            facts.entities.push_back({w - 1, line, lwLine != 0});
            if ((section == "ENTITIES" || section == "BLOCKS") && !drawn && !Frames(entity)) {
                Undrawn& u = undrawn[entity.substr(0, 40)];
                u.first = u.count == 0 ? line : u.first;
                u.last = line;
                ++u.count;
            }
            continue;
        }
        sectionName = false;

        // A number. Where the drawing takes it, it must be one wholly.
        const bool taken = drawn || (section == "HEADER" && TakenVariable(variable));
        const std::string shown(value.substr(0, 40));
        const char* fault = nullptr;
        if (value.size() > kLongestLine || !Wholly(value, kind)) {
            fault = kind == ValueKind::Whole ? "is not a whole number" : "is not a number";
        } else if (kind == ValueKind::Whole) {
            value = value.substr(0, value.find('.')); // dxflib reads the digits alone
            long long v = 0;
            if (taken && !(c >= 160 && c <= 169) &&
                (!WholeOf(value, v) || v < INT_MIN || v > INT_MAX))
                fault = "is beyond the whole numbers a DXF value holds";
        }
        if (fault && taken) {
            const std::string what = drawn ? entity + " " + ValueName(entity, c) : variable;
            return refuse(what + " " + shown + (value.size() > 40 ? "..." : "") + " " + fault);
        }
        if (fault) {
            // Not taken: the user learns of it, dxflib reads a plain 0.
            if (notNumbers++ == 0) {
                firstNotNumberLine = line;
                firstNotNumber = (section == "HEADER" && !variable.empty() ? variable : entity) +
                                 " group " + std::to_string(c) + " value " + shown + " " + fault;
            }
            lastNotNumber = line;
            if (!capturing)
                emit("0", value.empty() ? 0 : 1);
            continue;
        }
        if (capturing) {
            capture(c, value);
        } else if (lwLine != 0 && lwGiven == 0 && (c == 20 || c == 30 || c == 42)) {
            // A vertex's number before its first vertex belongs to none:
            // dxflib would write it in front of its vertex table.
            w -= std::to_string(c).size() + 1;
            continue;
        } else {
            emit(value.data(), value.size());
        }
        if (lwLine != 0 && c == 10)
            ++lwGiven;
        if (lwLine != 0 && c == 90) {
            long long v = 0;
            lwCount = WholeOf(value, v) && v >= 0 ? v : INT64_MAX;
            shownCount = std::string(value.substr(0, 40));
        }

        if (drawn && ((c >= 10 && c <= 59) || (c >= 210 && c <= 230))) {
            const double v = RealOf(value);
            if (const char* problem = NumberOfEntityProblem(entity, c, v, inchesPerUnit))
                return refuse(entity + " " + ValueName(entity, c) + " " + shown + " " + problem);
        }
        // dxflib sizes its spline, polyline and hatch tables from the counts
        // in the file before any entity reaches us.
        const bool countCode =
            (entity == "SPLINE" && c >= 72 && c <= 74) || (entity == "LWPOLYLINE" && c == 90) ||
            (entity == "LEADER" && c == 76) || (entity == "HATCH" && c >= 72 && c <= 98);
        if (!countCode)
            continue;
        const double v = RealOf(value);
        const double limit =
            (entity == "SPLINE" && c >= 72 && c <= 74)
                ? static_cast<double>(kDxfMaxSplinePoints + kDxfMaxSplineDegree + 1)
                : static_cast<double>(kDxfMaxElements);
        if (std::fabs(v) > limit)
            return refuse(entity + " count " + shown + " is beyond what a drawing holds");
    }
    endCapture(false);
    text.resize(w);
    if (!ended)
        facts.endsEarly = line > 0 ? line : 1;

    for (const auto& [kind, u] : undrawn) {
        std::string t = kind + " is not drawn";
        if (u.count > 1)
            t += " (" + Thousands(u.count) + " in all, the last on line " + std::to_string(u.last) +
                 ")";
        facts.warnings.push_back({u.first, t});
    }
    if (notNumbers > 0) {
        std::string t = firstNotNumber + "; it is not used";
        if (notNumbers > 1)
            t += " (" + Thousands(notNumbers - 1) + " more such values, the last on line " +
                 std::to_string(lastNotNumber) + ")";
        facts.warnings.push_back({firstNotNumberLine, t});
    }
    std::stable_sort(facts.warnings.begin(), facts.warnings.end(),
                     [](const DxfWarning& x, const DxfWarning& y) { return x.line < y.line; });
    return true;
}
