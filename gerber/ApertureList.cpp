/*
 * Reads aperture list files line by line into a table keyed by D-code, writes such lists back, and
 * builds the RS-274X header that goes in front of an RS-274-D file. A completion is started from
 * the reader's missing D-codes, filled from lists, and then built into a new file made of the
 * header and the source's bytes. The shape number ties the steps together: reading turns a word
 * into it, and list lines and header lines are chosen by it. Entries still of shape 0 pass through
 * every step but produce no output line.
 */
#include "gerber/ApertureList.h"

#include <charconv>
#include <cstring>

#include "foundation/AtomicSave.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Tarray.h"
#include "gerber/Gerber.h"

// Indexed directly by shape number, so row n must describe shape n. Each name from row 1 on must
// also occur in ApTS, or a list written with it would not read back.
const APERTURE_INFO_SHAPE AIS[] = {
    {0, "Undefined", 0, {nullptr, nullptr, nullptr, nullptr}},
    {1, "Round", 1, {"Diameter: ", nullptr, nullptr, nullptr}},
    {2, "Square", 2, {"Width: ", "Angle: ", nullptr, nullptr}},
    // Stored and written so; list readers accept it.
    {3, "Rectange", 3, {"Width: ", "Height: ", "Angle: ", nullptr}},
    {4, "Donut", 2, {"Outer: ", "Inner: ", nullptr, nullptr}},
    {5, "Octagon", 2, {"Width: ", "Angle: ", nullptr, nullptr}},
    {6, "Oblong", 3, {"Width: ", "Height: ", "Angle: ", nullptr}},
    {0, nullptr, 0, {nullptr, nullptr, nullptr, nullptr}},
};

// Several words may lead to one shape: RECTANGULAR, Rectange and Rectangle all give 3. "Undefined"
// is absent on purpose of the lookup, so a line with that word is refused.
const APERTURE_TYPE_WORD ApTS[] = {
    {1, "CIRCULAR"}, {3, "RECTANGULAR"}, {2, "SQUARE"}, {5, "OCTAGONAL"}, {6, "ROUNDRECT"},
    {4, "Donut"},    {1, "Round"},       {2, "Square"}, {3, "Rectange"},  {4, "Donut"},
    {5, "Octagon"},  {6, "Oblong"},      {3, "Rectangle"}, {0, nullptr},
};

namespace {

constexpr int kLineChars = 127;  // of a list line, the rest is ignored
// Enough for the D-code, the shape word, two values and an angle; anything after the fifth token
// is never looked at.
constexpr int kMaxTokens = 5;
constexpr size_t kLongToken = 32; // a token this long spoils its line
constexpr int32_t kListGrowStep = 50;

// Spaces, tabs, other control bytes and bytes of 128 and up all separate tokens. The unsigned
// parameter matters: as a signed char, a high byte would be negative.
bool IsTokenChar(unsigned char c) {
    return c >= 33 && c <= 127;
}

// Folds only a to z, so the result does not depend on the locale.
bool EqualNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

int ShapeOfWord(const std::string& word) {
    for (const APERTURE_TYPE_WORD* row = ApTS; row->Word; ++row)
        if (EqualNoCase(word, row->Word))
            return row->Shape;
    return -1;
}

// Both limits are excluded. A missing value fails because LeadingNumber gives 0 for it; a "nan" or
// "inf" in the text fails the comparisons too.
bool ValidValue(double v) {
    return v > 0 && v < 1000;
}

// One line of a list (the first 127 characters of it); true with the entry
// when the line defines an aperture.
bool ParseListLine(const char* line, size_t length, APERTURE_STRUCT& out) {
    // The cut may fall inside a token, which is then taken in its shortened form.
    if (length > kLineChars)
        length = kLineChars;
    std::string tokens[kMaxTokens];
    int n = 0;
    size_t i = 0;
    while (n < kMaxTokens) {
        while (i < length && !IsTokenChar(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= length)
            break;
        const size_t start = i;
        while (i < length && IsTokenChar(static_cast<unsigned char>(line[i])))
            ++i;
        // Only the tokens actually collected are measured, so a long word after the fifth does not
        // spoil the line.
        if (i - start >= kLongToken)
            return false;
        tokens[n++].assign(line + start, i - start);
    }
    if (n < 2)
        return false;
    const std::string& d = tokens[0];
    // Needs a capital D and two digits, so "D5" is refused here. "D05" passes and falls at the
    // range check below, while "D010" is accepted as 10.
    if (d.size() < 3 || d[0] != 'D' || d[1] < '0' || d[1] > '9' || d[2] < '0' || d[2] > '9')
        return false;
    int code = 0;
    // Parsing stops at the first character that is not a digit, so "D10*" still gives 10.
    const auto cr = std::from_chars(d.data() + 1, d.data() + d.size(), code);
    if (cr.ec != std::errc() || code < 10 || code > 999)
        return false;
    const int shape = ShapeOfWord(tokens[1]);
    if (shape < 0)
        return false;
    // Absent tokens are empty strings and read as 0, so the checks per shape below decide which
    // values are required.
    const double first = meridal::LeadingNumber(tokens[2]);
    const double second = meridal::LeadingNumber(tokens[3]);
    double angle = 0;
    // The angle may stand in the second value's place or after it. "D20 Octagon 50 A22.5" and "D20
    // Octagon 50 50 A22.5" both give 22.5.
    if (!tokens[3].empty() && tokens[3][0] == 'A')
        angle = meridal::LeadingNumber(tokens[3].substr(1));
    else if (!tokens[4].empty() && tokens[4][0] == 'A')
        angle = meridal::LeadingNumber(tokens[4].substr(1));
    // Filled before the values are checked, so after a false return the contents of out must not
    // be used.
    out = APERTURE_STRUCT{code, shape, 0, 0, 0, 0};
    switch (shape) {
    case 1:
        out.Param1 = first;
        return ValidValue(first);
    case 2:
        out.Param1 = first;
        out.Param2 = angle;
        // A square needs its second value although it is not stored; DumpAperture writes the width
        // twice, which keeps its lines readable here.
        return ValidValue(first) && ValidValue(second);
    case 3:
    case 6:
        out.Param1 = first;
        out.Param2 = second;
        out.Param3 = angle;
        return ValidValue(first) && ValidValue(second);
    case 4:
        out.Param1 = first;
        out.Param2 = second;
        // The hole must be smaller than the disc; equal diameters are refused.
        return ValidValue(first) && ValidValue(second) && second < first;
    case 5:
        out.Param1 = first;
        out.Param2 = angle;
        return ValidValue(first);
    default:
        return false;
    }
}

std::string Fixed(double v, int decimals) {
    // The longest finite double has 309 digits before the point, so 400 characters leave room for
    // the sign, the point and the few decimals asked for here.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

std::string PadLeft(std::string text, size_t width, char fill) {
    if (text.size() < width)
        text.insert(0, width - text.size(), fill);
    return text;
}

// "%02i": zero-padded after the sign.
std::string Int02(int32_t v) {
    // Widened to 64 bits before negating, since the lowest 32-bit value has no positive
    // counterpart.
    std::string digits = std::to_string(v < 0 ? -static_cast<int64_t>(v) : v);
    if (v < 0)
        return "-" + PadLeft(digits, 1, '0');
    // 5 becomes "05" and 123 stays "123", while -5 becomes "-5" above because the sign already
    // takes one of the two places.
    return PadLeft(digits, 2, '0');
}

// "%4.5f" and kin: the width never cuts.
std::string FixedWidth(double v, int width, int decimals) {
    return PadLeft(Fixed(v, decimals), static_cast<size_t>(width), ' ');
}

} // namespace

Tarray* ImportAPT(const char* path) {
    if (!path || !*path)
        return nullptr;
    char* block = nullptr;
    uint32_t size = 0;
    if (!LoadFileInMemory(path, &block, &size))
        return nullptr;
    Tarray* list = meridal::ReadApertureList(block, size);
    // The table holds its own entries, so the file's bytes can go whether or not a list came out.
    __farfree_Ex1(&block);
    return list;
}

// Builds tab-separated columns that ParseListLine can split again. A round aperture of 0.05 with
// D-code 10 gives "D10", "Round" padded to 14 characters, and "0.05000" twice. The type is checked
// before it indexes AIS.
bool DumpAperture(std::string& out, const APERTURE_STRUCT& e) {
    out.clear();
    if (e.Type < 1 || e.Type > 6)
        return false;
    out = "D" + Int02(e.DCode) + "\t" + PadLeft(AIS[e.Type].Name, 14, ' ') + "\t";
    switch (e.Type) {
    case 1:
        out += FixedWidth(e.Param1, 4, 5) + "\t" + FixedWidth(e.Param1, 4, 5);
        break;
    case 2:
    case 5:
        out += FixedWidth(e.Param1, 4, 5) + "\t" + FixedWidth(e.Param1, 4, 5) + "\tA" +
               Fixed(e.Param2, 4);
        break;
    case 3:
        out += FixedWidth(e.Param1, 4, 5) + "\t" + FixedWidth(e.Param2, 4, 5) + "\tA" +
               Fixed(e.Param3, 4);
        break;
    case 4:
        out += FixedWidth(e.Param1, 4, 5) + "\t" + FixedWidth(e.Param2, 4, 5);
        break;
    case 6:
        out += FixedWidth(e.Param1, 4, 5) + "\t" + FixedWidth(e.Param2, 4, 4) + "\tA" +
               Fixed(e.Param3, 4);
        break;
    }
    return true;
}

namespace meridal {

// The plus sign is skipped by hand because from_chars does not accept one. Trailing text is
// ignored, so "0.05in" gives 0.05, while "A45" starts with no number and gives 0. The decimal
// separator is a point in any locale.
double LeadingNumber(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    if (p < end && *p == '+')
        ++p;
    double v = 0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    return r.ec == std::errc() ? v : 0.0;
}

Tarray* ReadApertureList(const char* bytes, size_t size) {
    auto* list = new Tarray(sizeof(APERTURE_STRUCT), 1, kListGrowStep);
    size_t start = 0;
    while (bytes && start < size) {
        size_t end = start;
        // Either character ends a line, so CR LF yields an extra empty line, which the parser
        // refuses. A last line without an ending is still read.
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        APERTURE_STRUCT e{};
        // The order of the two conditions matters: the entry is inserted only once the parser has
        // accepted it.
        if (ParseListLine(bytes + start, end - start, e) &&
            !list->Insert(static_cast<uint64_t>(e.DCode), &e)) {
            delete list; // out of memory: no half table
            return nullptr;
        }
        start = end + 1;
    }
    if (list->count == 0) {
        delete list;
        return nullptr;
    }
    return list;
}

Rs274dFormat FormatOfGerber(const Gerber& g) {
    Rs274dFormat f;
    f.Inch = g.Inch;
    f.Absolute = g.Absolute;
    f.IntDigits = g.IntDigits[0];
    f.DecDigits = g.DecDigits[0];
    f.ZeroOmission = g.ZeroOmission;
    return f;
}

// Both axes get the same digits: leading zeros omitted, absolute, 2 and 3 digits give
// "%FSLAX23Y23*%". An entry whose sizes fail its shape's check is left out without an error.
std::string BuildRs274xHeader(const Rs274dFormat& f, const std::vector<APERTURE_STRUCT>& table) {
    const std::string xi = std::to_string(f.IntDigits), xd = std::to_string(f.DecDigits);
    std::string h = std::string("%FS") + f.ZeroOmission + (f.Absolute ? 'A' : 'I') + "X" + xi +
                    xd + "Y" + xi + xd + "*%\r\n";
    h += f.Inch ? "%MOIN*%\r\n" : "%MOMM*%\r\n";
    // In inches a value of 1 or more is a size in mils.
    auto size = [&f](double v) { return Fixed(f.Inch && v >= 1.0 ? v / 1000.0 : v, 6); };
    for (const APERTURE_STRUCT& e : table) {
        const std::string add = "%ADD" + std::to_string(e.DCode);
        switch (e.Type) {
        case 1:
            if (e.Param1 > 0)
                h += add + "C," + size(e.Param1) + "*%\r\n";
            break;
        case 2:
            if (e.Param1 > 0)
                h += add + "R," + size(e.Param1) + "X" + size(e.Param1) + "*%\r\n";
            break;
        case 3:
            if (e.Param1 > 0 && e.Param2 > 0)
                h += add + "R," + size(e.Param1) + "X" + size(e.Param2) + "*%\r\n";
            break;
        case 4:
            if (e.Param1 > 0 && e.Param2 < e.Param1)
                h += add + "C," + size(e.Param1) + "X" + size(e.Param2) + "*%\r\n";
            break;
        case 5:
            // Eight vertices turned by the angle: it reads back as an octagon.
            if (e.Param1 > 0)
                h += add + "P," + size(e.Param1) + "X8X" + Fixed(e.Param2, 6) + "*%\r\n";
            break;
        case 6:
            if (e.Param1 > 0 && e.Param2 > 0)
                h += add + "O," + size(e.Param1) + "X" + size(e.Param2) + "*%\r\n";
            break;
        default:
            break;
        }
    }
    h += "%LPD*%\r\n";
    return h;
}

int32_t ApertureShapeValues(int32_t shape) {
    return shape >= 0 && shape < kApertureShapeCount ? AIS[shape].Values : 0;
}

const char* ApertureShapeName(int32_t shape) {
    return shape >= 0 && shape < kApertureShapeCount ? AIS[shape].Name : "";
}

int TakeApertureDefinitions(std::vector<APERTURE_STRUCT>& table, Tarray& list) {
    int found = 0;
    for (APERTURE_STRUCT& e : table) {
        APERTURE_STRUCT from{};
        // A negative code would turn into a huge unsigned key, so it is skipped. The lookup fills
        // a separate copy, leaving the entry as it was when the list lacks its code.
        if (e.DCode >= 0 && list.GetFromKey2(static_cast<uint64_t>(e.DCode), &from)) {
            e = from;
            ++found;
        }
    }
    return found;
}

// Writes the old file's surviving lines first and the table's own lines after them. A file that
// cannot be read as a list counts as having no lines to keep.
bool MergeApertureList(const char* path, const std::vector<APERTURE_STRUCT>& table) {
    if (!path || !*path)
        return false;
    std::string text, line;
    if (Tarray* old = ImportAPT(path)) {
        // Codes of undefined entries are removed as well; since DumpAperture refuses shape 0,
        // nothing replaces those lines below.
        for (const APERTURE_STRUCT& e : table)
            if (e.DCode >= 0)
                old->DeleteKey2(static_cast<uint64_t>(e.DCode));
        for (int32_t i = 0; i < old->count; ++i) {
            APERTURE_STRUCT e{};
            if (old->GetFromIndex(i, &e) && DumpAperture(line, e))
                text += line + "\r\n";
        }
        delete old;
    }
    for (const APERTURE_STRUCT& e : table)
        if (DumpAperture(line, e))
            text += line + "\r\n";
    // Must come before the save, so that an empty result never replaces an existing list.
    if (text.empty())
        return false;
    return SaveBytesAtomically(path, text.data(), text.size());
}

Rs274xWrite WriteRs274xFile(const char* rs274dPath, const std::string& header,
                            const char* outPath) {
    char* block = nullptr;
    uint32_t size = 0;
    if (!rs274dPath || !LoadFileInMemory(rs274dPath, &block, &size))
        return Rs274xWrite::SourceUnreadable;
    std::string text = header;
    // The header ends in CR LF, so the source's first byte starts a new line and its text needs no
    // change.
    text.append(block, size);
    __farfree_Ex1(&block);
    if (!outPath || !*outPath ||
        !Save2File(outPath, text.data(), static_cast<int32_t>(text.size())))
        return Rs274xWrite::NotWritten;
    return Rs274xWrite::Written;
}

// Both buffers start zeroed, so a step that leaves its buffer untouched yields an empty path.
std::string Rs274xOutputPath(const char* rs274dPath) {
    char name[261] = {};
    GetFileNameFull(rs274dPath ? rs274dPath : "", name, sizeof name);
    if (!name[0])
        return {};
    char out[512] = {};
    GetTempFileName_Ex(out, name);
    return out;
}

// Call this before importing or building: it sets the source path, the number format and the table
// that the other methods work on. Each missing code starts as shape 0.
void Rs274dCompletion::Start(const Gerber& gerber, const std::string& path) {
    sourcePath = path;
    format = FormatOfGerber(gerber);
    table.clear();
    for (int32_t code : gerber.MissingDCodes())
        table.push_back(APERTURE_STRUCT{code, 0, 0, 0, 0, 0});
}

// A result of 0 means the list was readable but matched no missing code. Lists can be imported one
// after another: a later one overwrites only the entries it defines.
int Rs274dCompletion::ImportApertures(const char* path) {
    Tarray* list = ImportAPT(path);
    if (!list)
        return -1;
    const int found = TakeApertureDefinitions(table, *list);
    delete list;
    return found;
}

bool Rs274dCompletion::ExportApertures(const char* path) const {
    return MergeApertureList(path, table);
}

// Undefined entries do not stop the build; they simply get no definition in the header.
Rs274xWrite Rs274dCompletion::Build() {
    const std::string header = BuildRs274xHeader(format, table);
    char* block = nullptr;
    uint32_t size = 0;
    // Checked first so that an unreadable file names no output.
    if (!LoadFileInMemory(sourcePath.c_str(), &block, &size))
        return Rs274xWrite::SourceUnreadable;
    __farfree_Ex1(&block);
    // The path is kept, so later builds write to the same file. If no path can be had, it stays
    // empty, the write below reports NotWritten, and the next build tries again.
    if (outputPath.empty())
        outputPath = Rs274xOutputPath(sourcePath.c_str());
    return WriteRs274xFile(sourcePath.c_str(), header, outputPath.c_str());
}

int Rs274dCompletion::UndefinedCount() const {
    int n = 0;
    for (const APERTURE_STRUCT& e : table)
        n += e.Type == 0 ? 1 : 0;
    return n;
}

} // namespace meridal
