/*
 * Reads a component placement list from a text file into one array of component records, with
 * coordinates in inches and rotations in degrees. Process tries comma-separated text with a header
 * row first and falls back to a sectioned format, whose units and part definitions must be read
 * before its placements. Both readers share GetCoor and GetRotation, the mirror flags, the
 * extents, and the Refuse and Warn messages, where the first text stays. Y is stored with its sign
 * turned, while the extents keep the direction of the file. Saving a list stores just the file
 * path and the mirror flags, so loading and mirroring both parse the file again.
 */
#include "odb/PickAndPlace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/NumberLimits.h"
#include "foundation/NumberText.h"
#include "foundation/Strings.h"
#include "foundation/Tarray.h"
#include "foundation/TextBuffer.h"
#include "foundation/TextFields.h"
#include "project/CNCProjectClass.h"
#include "project/EmbeddedFiles.h"
#include "project/ProjectFileMap.h"

using namespace meridal;

// A row's position here must equal its Kind value, because HeaderAgain uses a column's kind
// directly as the row index. Names are compared whole, with ASCII case ignored, and a null entry
// ends a row's names. A coordinate name containing "mm" or "mil" also sets the unit of the list,
// so adding a name can change how numbers are read.
const PNP_FIELD_KIND PNPFields[kPnpKinds] = {
    {0, {"Designator", "Part", "Component", "RefDes", "Ref", "Reference"}},
    {1, {"Footprint", "Package", "Pattern"}},
    {2,
     {"Mid X", "Center-X(mil)", "Center-X(mm)", "X", "X (mm)", "X (mil)", "X(mm)", "X(mil)",
      "PosX"}},
    {3,
     {"Mid Y", "Center-Y(mil)", "Center-Y(mm)", "Y", "Y (mm)", "Y (mil)", "Y(mm)", "Y(mil)",
      "PosY"}},
    {4, {"Ref X", "Ref-X(mil)", "Ref-X(mm)", "RefX(mil)", "RefX(mm)", "RefX"}},
    {5, {"Ref Y", "Ref-Y(mil)", "Ref-Y(mm)", "RefY(mil)", "RefY(mm)", "RefY"}},
    {6, {"Pad X", "Pad-X(mil)", "Pad-X(mm)", "PadX(mil)", "PadX(mm)", "PadX"}},
    {7, {"Pad Y", "Pad-Y(mil)", "Pad-Y(mm)", "PadY(mil)", "PadY(mm)", "PadY"}},
    {8, {"Layer", "TB", "Side"}},
    {9, {"Rotation", "Rotate", "Rot"}},
    {10, {"Comment", "Value", "Val"}},
    {11, {"SizeX"}},
    {12, {"SizeY"}},
    {13, {"Index"}},
};

namespace {

// These values are stored in ColumnKinds and index both PNPFields and KindsFound, so a new kind
// needs the matching table row. The six coordinate kinds from kCentreX to kPadY must stay next to
// each other, since the header and the data reader test for them as a range.
enum Kind {
    kDesignator = 0,
    kFootprint,
    kCentreX,
    kCentreY,
    kRefX,
    kRefY,
    kPadX,
    kPadY,
    kLayer,
    kRotation,
    kComment,
};
enum Units { kInch = 0, kMil = 1, kMm = 2 };

constexpr int kLineLimit = 2046;     // characters of a line that count
constexpr int kFieldScanLimit = 255; // a field scan this long ends the line
// ColumnKinds is indexed with columns 0 to 44 when data rows are read, so it must hold at least
// this many entries. The sectioned records use the same limit for the fields after their record
// number.
constexpr int kDataColumns = 45;     // fields read from a data row
constexpr int kSectionedFieldCut = 254;
// Characters of a number that are kept, sign and decimal mark included; further digits are passed
// over so that they are not mistaken for a unit.
constexpr int kCoorChars = 15;
constexpr double kRadToDeg = 57.29577951308232;

// Changes ASCII letters only, whatever the locale, so bytes of accented or multi-byte characters
// stay as they are.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

// Compares the word at each possible start. An empty word counts as found in any text, even an
// empty one.
bool ContainsNoCase(std::string_view text, std::string_view word) {
    if (word.size() > text.size())
        return false;
    for (size_t i = 0; i + word.size() <= text.size(); ++i)
        if (EqualNoCase(text.substr(i, word.size()), word))
            return true;
    return false;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Copies at most max characters and a NUL into a record field.
void CopyCut(char* out, std::string_view text, size_t max, bool upper) {
    // The limit leaves out the closing NUL, so the target must hold max + 1 bytes: a limit of 31
    // needs 32.
    const size_t n = std::min(text.size(), max);
    for (size_t i = 0; i < n; ++i)
        out[i] = upper ? Upper(text[i]) : text[i];
    out[n] = 0;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// "nan" or "inf" (any case) where a number should begin: what a writer
// prints for a value that is no number, which a board cannot hold.
const char* NotANumberWord(std::string_view s) {
    // Only the first three characters are compared, so longer spellings such as "infinity" are
    // caught as well.
    if (s.size() >= 3 && EqualNoCase(s.substr(0, 3), "nan"))
        return "is not a number";
    if (s.size() >= 3 && EqualNoCase(s.substr(0, 3), "inf"))
        return "is infinite";
    return nullptr;
}

// Tells the caller whether it may go on. After Separator another field follows, even if it is
// empty: "a," gives "a" and then an empty field that ends with Line. After TooLong the position is
// still inside the field, so reading further would split it at a wrong place.
enum class FieldEnd { Line, Separator, TooLong };

// One CSV field from pos on: blanks skipped, quotes toggling, the text between
// the first opening and the last closing quote.
FieldEnd NextFieldCSV(std::string_view line, size_t& pos, std::string_view& text) {
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    const size_t start = pos;
    size_t firstQuote = std::string_view::npos, lastQuote = 0;
    bool quoted = false;
    FieldEnd end = FieldEnd::Line;
    while (pos < line.size()) {
        // Tested before the next character is looked at, so 255 characters that run up to the end
        // of the line still pass, while 255 characters followed by a comma are too long. Blanks
        // skipped before the field are not counted.
        if (pos - start >= static_cast<size_t>(kFieldScanLimit)) {
            text = line.substr(start, pos - start); // what the scan saw, for the message
            return FieldEnd::TooLong;
        }
        const char c = line[pos];
        if (c == '"') {
            quoted = !quoted;
            if (firstQuote == std::string_view::npos)
                firstQuote = pos;
            lastQuote = pos;
        } else if (c == ',' && !quoted) {
            end = FieldEnd::Separator;
            break;
        }
        ++pos;
    }
    const size_t stop = pos;
    if (end == FieldEnd::Separator)
        ++pos;
    // For a field written as "R1, R2" within quotes the inner comma does not separate, and the
    // text becomes R1, R2 without them. Anything outside the outer quotes is dropped, and doubled
    // quotes inside stay doubled. A field without quotes keeps its trailing blanks.
    if (firstQuote == std::string_view::npos)
        text = line.substr(start, stop - start);
    else if (quoted) // not closed: to the end of the line
        text = line.substr(firstQuote + 1, stop - firstQuote - 1);
    else
        text = line.substr(firstQuote + 1, lastQuote - firstQuote - 1);
    return end;
}

// One field of the sectioned format: single blanks separate, quoted blanks do
// not, quotes stay in the text. False at the end of the line.
bool NextField355(std::string_view line, size_t& pos, std::string_view& text) {
    // A position one past the length means that the last field was already given; a position equal
    // to the length still yields one empty field. With "941 RR1" (7 characters) the calls give
    // "941", then "RR1" with the position at 8, then false. Two blanks in a row give an empty
    // field, which the callers skip.
    if (pos > line.size())
        return false;
    const size_t start = pos;
    bool quoted = false;
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == '"')
            quoted = !quoted;
        else if (c == ' ' && !quoted)
            break;
        ++pos;
    }
    text = line.substr(start, std::min<size_t>(pos - start, kSectionedFieldCut));
    ++pos; // past the blank, or past the end
    return true;
}

// Calls f for every line of text (CR, LF or CR LF end a line).
template <typename F> void ForEachLine(const char* text, size_t size, F&& f) {
    // Blank lines are passed on too, so a caller that counts its calls gets the file's line
    // numbers: "a", CR LF, CR LF, "b" gives "a", an empty line and "b". A line end at the very end
    // of the text adds no further line. Characters beyond the line limit are skipped and do not
    // become a line of their own. The walk stops as soon as f returns false.
    size_t i = 0;
    while (i < size) {
        size_t j = i;
        while (j < size && text[j] != '\r' && text[j] != '\n')
            ++j;
        if (!f(std::string_view(text + i, std::min<size_t>(j - i, kLineLimit))))
            return;
        if (j < size && text[j] == '\r' && j + 1 < size && text[j + 1] == '\n')
            ++j;
        i = j + 1;
    }
}

// Uses the same walk as the parser, so the result is an upper bound for the components a list can
// yield and can size the array beforehand.
size_t CountLines(const char* text, size_t size) {
    size_t n = 0;
    ForEachLine(text, size, [&](std::string_view) {
        ++n;
        return true;
    });
    return n;
}

// The line of the file before the first line of block, a copy of a part of
// the file's text: 0 when the copy is not found.
int32_t LineOfBlock(const char* file, const char* block) {
    const char* at = std::strstr(file, block);
    if (!at)
        return 0;
    int32_t lines = 0;
    for (const char* p = file; p < at; ++p)
        lines += *p == '\n' || (*p == '\r' && p[1] != '\n');
    return lines;
}

// A NUL byte is no part of any text: kept, it would end a designator or a
// comment where it stands and hide the rest of it. Each is left out, the
// rest of its line read as written; calls warn(line) once for every line
// that held one. size becomes the bytes kept (a NUL follows them).
template <typename F> void DropNulBytes(char* bytes, uint32_t& size, F&& warn) {
    // Text without a NUL, the usual case, is left untouched. Past this point at least one byte is
    // dropped, so the closing NUL written at the end lies within the original size.
    if (!std::memchr(bytes, 0, size))
        return;
    int32_t line = 1;
    int32_t warned = 0;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == 0) {
            // Holds the last line reported, so several NUL bytes on one line lead to a single
            // warning.
            if (warned != line)
                warn(line);
            warned = line;
            continue;
        }
        if (c == '\n' || (c == '\r' && (i + 1 >= size || bytes[i + 1] != '\n')))
            ++line;
        bytes[kept++] = c;
    }
    bytes[kept] = 0;
    size = kept;
}

constexpr const char* kNulWarning = "the byte 0x00 (NUL), which no text holds, is left out";

// Owns the buffer that LoadFileInMemory hands out and frees it on each way out of a reader, early
// returns included. Text views into the buffer end with it, which is why the records take copies.
struct FileBlock {
    char* bytes = nullptr;
    uint32_t size = 0;
    ~FileBlock() {
        if (bytes)
            __farfree_Ex1(&bytes);
    }
};

Tarray* NewDefList() {
    return new Tarray(sizeof(PNP_COMPONENT_DEF_STRUCT), 1, 100);
}

} // namespace

// Only prepares the object; the file is read by Process. Bit 0 of mirror turns X and bit 1 turns
// Y. Mil is the unit for a comma-separated list that names none. Selection is made with an element
// size of 0 because its entries are bare keys.
TPickAndPlaceClass::TPickAndPlaceClass(const char* fileName, uint32_t mirror) : PNP_LIST_DATA{} {
    std::snprintf(FileName, sizeof FileName, "%s", fileName ? fileName : "");
    Reset_MaxMin();
    std::fill(std::begin(ColumnKinds), std::end(ColumnKinds), -1);
    MirrorX = (mirror & 1) ? 1 : 0;
    MirrorY = (mirror & 2) ? 1 : 0;
    Units = kMil;
    RotationInDegrees = 1;
    Selection = new Tarray(0, 1, 100);
}

TPickAndPlaceClass::~TPickAndPlaceClass() {
    Free_355();
    FreePNPCS();
    delete Selection;
}

// The extents start inverted, so the first coordinate sets both ends. If no coordinate was read
// they stay inverted, with the minimum above the maximum.
void TPickAndPlaceClass::Reset_MaxMin() {
    MinX = MinY = 1e19;
    MaxX = MaxY = -1e19;
}

// Forgets the array without freeing it, so use FreePNPCS when Components may still own memory.
// BufferLength counts bytes, whereas Count and Capacity count records.
bool TPickAndPlaceClass::InitPNPCS() {
    Components = nullptr;
    Count = Capacity = BufferLength = 0;
    return true;
}

bool TPickAndPlaceClass::FreePNPCS() {
    if (Components)
        __farfree_Ex1(&Components);
    return InitPNPCS();
}

// Drops the old array and makes a zeroed one with a spare record at the end. For n = 3 there are 4
// records, and the test Count + 1 < Capacity in Process_CSV lets 3 be filled. When n is out of
// range or memory runs out, the list is left empty.
bool TPickAndPlaceClass::AllocPNPCS(int32_t n) {
    FreePNPCS();
    if (n < 1 || n > kPnpMaxLines)
        return false;
    const uint32_t bytes = static_cast<uint32_t>(n + 1) * sizeof(PNP_COMPONENT_STRUCT);
    Components = static_cast<PNP_COMPONENT_STRUCT*>(__farmalloc(bytes));
    if (!Components)
        return false;
    std::memset(Components, 0, bytes);
    Capacity = n + 1;
    return true;
}

void TPickAndPlaceClass::Init_355() {
    ComponentSideDefs = SolderSideDefs = nullptr;
}

// Setting both pointers to null afterwards lets Process and the destructor each call this without
// a double delete.
void TPickAndPlaceClass::Free_355() {
    delete ComponentSideDefs;
    delete SolderSideDefs;
    Init_355();
}

// Any side other than 'T' means the solder side. An existing list of that side is replaced, not
// added to.
bool TPickAndPlaceClass::Alloc_355(char side) {
    Tarray*& list = side == 'T' ? ComponentSideDefs : SolderSideDefs;
    delete list;
    list = NewDefList();
    return list != nullptr;
}

// Looks a definition up by the number at the start of the text; characters after the number are
// ignored. The key is that number plus 1, exactly as ProcessDataDef_355 stores it, so index 0 is
// found under key 1. A negative or unreadable index finds nothing.
bool TPickAndPlaceClass::GetComponent_355(const char* index, PNP_COMPONENT_DEF_STRUCT* def,
                                          char side) const {
    const Tarray* list = side == 'T' ? ComponentSideDefs : SolderSideDefs;
    if (!list || !index || !def)
        return false;
    int64_t key = 0;
    const char* end = index + std::strlen(index);
    if (std::from_chars(index, end, key).ec != std::errc() || key < 0)
        return false;
    return list->GetFromKey2(static_cast<uint64_t>(key) + 1, def) != 0;
}

// Takes off one pair of quotes, and only if both ends have one. For a quoted R1, 4 characters
// long, 2 are moved forward and the NUL goes to position 2. A lone quote character stays.
bool TPickAndPlaceClass::RemoveQuotes(char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n < 2 || text[0] != '"' || text[n - 1] != '"')
        return false;
    std::memmove(text, text + 1, n - 2);
    text[n - 2] = 0;
    return true;
}

// The sectioned reader leaves quotes in its texts, so they come off here once the components are
// complete.
void TPickAndPlaceClass::RemoveQuotes_355() {
    for (int32_t i = 0; i < Count; ++i) {
        RemoveQuotes(Components[i].Designator);
        RemoveQuotes(Components[i].Footprint);
        RemoveQuotes(Components[i].Comment);
    }
}

// Selection holds positions in Components as keys, not designators or copies, so its meaning
// depends on the array as it is now.
void TPickAndPlaceClass::AddSelected(int32_t index) {
    Selection->Insert(static_cast<uint64_t>(index), nullptr);
}

void TPickAndPlaceClass::DelSelected(int32_t index) {
    Selection->DeleteKey2(static_cast<uint64_t>(index));
}

void TPickAndPlaceClass::ClearSelected() {
    Selection->Clear();
}

// The comparison minds case, and designators are stored in ASCII upper case and cut to 31
// characters, so the caller must pass that form. If a designator occurs twice, the first component
// is taken.
bool TPickAndPlaceClass::Select(const char* designator) {
    for (int32_t i = 0; designator && i < Count; ++i)
        if (std::strcmp(Components[i].Designator, designator) == 0) {
            AddSelected(i);
            return true;
        }
    return false;
}

// Walks the selection and not the components, so with duplicate designators it finds the one that
// is selected. Keys at or beyond Count are skipped because they would index past the array.
bool TPickAndPlaceClass::DeSelect(const char* designator) {
    for (int32_t k = 0; designator && k < Selection->count; ++k) {
        const uint64_t i = Selection->GetKey2(k);
        if (i < static_cast<uint64_t>(Count) &&
            std::strcmp(Components[i].Designator, designator) == 0) {
            Selection->Delete(k);
            return true;
        }
    }
    return false;
}

void TPickAndPlaceClass::ExtendX(double x) {
    MinX = std::min(MinX, x);
    MaxX = std::max(MaxX, x);
}

// Takes Y after mirroring but before its sign is turned for storage, so MinY and MaxY run opposite
// to the stored MY.
void TPickAndPlaceClass::ExtendY(double y) {
    MinY = std::min(MinY, y);
    MaxY = std::max(MaxY, y);
}

// Messages are cleared first because the steps below use ErrorText to tell a file of another
// format from a list that must be refused. Only a file without an accepted header and without an
// error goes on to the sectioned reader; otherwise its failure would hide the real reason.
bool TPickAndPlaceClass::Process() {
    FieldsPresent = 0;
    ErrorLine = 0;
    ErrorText[0] = 0;
    WarningLine = 0;
    WarningCount = 0;
    WarningText[0] = 0;
    if (Process_CSV())
        return true;
    if (HeaderFound && !ErrorText[0])
        Refuse(0, RefusalText()); // a CSV header without a component after it
    if (ErrorText[0])
        return false; // a list, but not one that can be taken
    // The units found in the CSV attempt must not carry over, as the sectioned file states its
    // own.
    Units = kInch;
    // What the CSV attempt said belongs to a file it did not take.
    WarningLine = 0;
    WarningCount = 0;
    WarningText[0] = 0;
    const bool ok = Process_355();
    if (ok)
        RemoveQuotes_355();
    // Needed on success and on failure alike. The components hold copies of what they took from
    // the definitions, so the lists can go.
    Free_355();
    return ok;
}

// Parses the file again instead of turning the signs in memory, so the file must still be
// readable. If the new reading fails, the list is left without components.
bool TPickAndPlaceClass::ApplyMirror(uint32_t mirror) {
    MirrorX = (mirror & 1) ? 1 : 0;
    MirrorY = (mirror & 2) ? 1 : 0;
    FreePNPCS();
    return Process();
}

std::string TPickAndPlaceClass::RefusalText() const {
    if (!ErrorText[0])
        return "no components (no CSV header with designator, X, Y, layer and rotation, and not "
               "the sectioned format)";
    std::string text = ErrorLine > 0 ? "line " + std::to_string(ErrorLine) + ": " : "";
    return text + ErrorText;
}

// Shows the first warning and the number of those after it: three warnings give the first text
// followed by "(and 2 more lines)".
std::string TPickAndPlaceClass::WarningMessage() const {
    if (WarningCount <= 0)
        return {};
    std::string text = "line " + std::to_string(WarningLine) + ": " + WarningText;
    if (WarningCount > 1)
        text += " (and " + std::to_string(WarningCount - 1) + " more lines)";
    return text;
}

void TPickAndPlaceClass::Warn(int32_t line, const std::string& text) {
    if (WarningCount++ > 0)
        return;
    WarningLine = line;
    std::snprintf(WarningText, sizeof WarningText, "%s", text.c_str());
}

void TPickAndPlaceClass::Refuse(int32_t line, const std::string& text) {
    if (ErrorText[0])
        return;
    ErrorLine = line;
    std::snprintf(ErrorText, sizeof ErrorText, "%s", text.c_str());
}

// Returns false for two different cases: an empty field, which leaves ErrorText alone and only
// means that no position is given, and a refused value, which sets it. The output is written only
// on success. With mil as the list's unit, "1500" gives 1.5, and "38,1mm" also gives 38.1 / 25.4 =
// 1.5.
bool TPickAndPlaceClass::GetCoor(std::string_view field, double& inches) {
    size_t i = 0;
    while (i < field.size() && IsBlank(field[i]))
        ++i;
    char number[kCoorChars + 1];
    int n = 0;
    while (i < field.size() && n < kCoorChars) {
        const char c = field[i];
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ','))
            break;
        number[n++] = c == ',' ? '.' : c;
        ++i;
    }
    // Digits past those read belong to the number still: its size is
    // judged by what was read, not taken for a unit.
    while (i < field.size() && ((field[i] >= '0' && field[i] <= '9') || field[i] == '.' ||
                                field[i] == ','))
        ++i;
    const std::string_view rest = field.substr(i);
    const std::string shown(field.substr(0, 40));
    if (n == 0) {
        if (const char* why = NotANumberWord(rest))
            Refuse(0, "the position '" + shown + "' " + why);
        else if (!Trimmed(rest).empty())
            Refuse(0, "the position '" + shown + "' is not a number");
        return false; // an empty field gives no position
    }
    if (const char* why = NotANumberWord(rest)) { // "-inf" is no "-" in inches
        Refuse(0, "the position '" + shown + "' " + why);
        return false;
    }
    // "1e300mil" would read as 1 mil: no placement file writes exponents.
    if (rest.size() >= 2 && (rest[0] == 'e' || rest[0] == 'E') &&
        ((rest[1] >= '0' && rest[1] <= '9') || rest[1] == '+' || rest[1] == '-')) {
        Refuse(0, "the value '" + shown + "' is written with an exponent");
        return false;
    }
    // Read whole or not at all: "1.5xyz" or "1-2" cut at the first odd
    // character would place the part where the list does not.
    double v = 0;
    const std::string_view unit = Trimmed(rest);
    const bool mil = EqualNoCase(unit, "mil") || EqualNoCase(unit, "mils");
    const bool mm = EqualNoCase(unit, "mm");
    const bool inch = EqualNoCase(unit, "in") || EqualNoCase(unit, "inch") ||
                      EqualNoCase(unit, "inches") || unit == "\"";
    if (!WholeNumberText(std::string_view(number, static_cast<size_t>(n)), &v) ||
        !(unit.empty() || mil || mm || inch)) {
        Refuse(0, "the position '" + shown + "' is not a number");
        return false;
    }
    // A unit written in the field goes before the unit of the list: "2.54mm" is 0.1 inch even in a
    // mil list.
    if (mil)
        v /= 1000.0;
    else if (mm)
        v /= 25.4;
    else if (inch)
        ;
    else if (Units == kMil)
        v /= 1000.0;
    else if (Units == kMm)
        v /= 25.4;
    // Judged after the conversion, so the limit is the same length whatever unit the field was
    // written in.
    if (const char* why = NumberProblem(v, NumberUse::Position)) {
        Refuse(0, "the position '" + shown + "' " + why);
        return false;
    }
    inches = v;
    return true;
}

// Takes the angle as degrees or, when RotationInDegrees is 0, as radians: 1.5708 then becomes
// about 90. Unlike a position, an empty field succeeds here with the value 0. A refused value
// leaves the output unchanged and sets ErrorText.
bool TPickAndPlaceClass::GetRotation(std::string_view field, double& degrees) {
    size_t i = 0;
    while (i < field.size() && IsBlank(field[i]))
        ++i;
    const size_t start = i;
    // A decimal comma, as in positions ("90,5" quoted in a list).
    std::string number;
    while (i < field.size() && ((field[i] >= '0' && field[i] <= '9') || field[i] == '+' ||
                                field[i] == '-' || field[i] == '.' || field[i] == ',')) {
        number += field[i] == ',' ? '.' : field[i];
        ++i;
    }
    const std::string_view rest = field.substr(i);
    const std::string shown(field.substr(0, 40));
    if (const char* why = NotANumberWord(rest)) {
        Refuse(0, "the rotation '" + shown + "' " + why);
        return false;
    }
    // "1e5" would turn the part 100000 degrees: no placement file writes exponents.
    if (rest.size() >= 2 && (rest[0] == 'e' || rest[0] == 'E') &&
        ((rest[1] >= '0' && rest[1] <= '9') || rest[1] == '+' || rest[1] == '-')) {
        Refuse(0, "the rotation '" + shown + "' is written with an exponent");
        return false;
    }
    // An empty field turns the part by 0, as it always did; anything else is
    // a number, with the degree sign or word at most.
    const std::string_view unit = Trimmed(rest);
    // The degree sign is accepted both as two UTF-8 bytes and as the single byte of Latin-1.
    const bool degreeMark = unit.empty() || EqualNoCase(unit, "deg") ||
                            EqualNoCase(unit, "degrees") || unit == "\xC2\xB0" || unit == "\xB0";
    double value = 0;
    if (i > start || !unit.empty()) {
        if (!WholeNumberText(number, &value) || !degreeMark) {
            Refuse(0, "the rotation '" + shown + "' is not a number");
            return false;
        }
    }
    degrees = value * (RotationInDegrees ? 1.0 : kRadToDeg);
    return true;
}

// Relies on ColumnKinds from the accepted header. Any name of the same kind will do, so "RefDes"
// matches a column first headed "Designator".
bool TPickAndPlaceClass::HeaderAgain(std::string_view line) const {
    // The designator and centre X columns hold their own header names: a
    // report that starts a page with the header again.
    size_t pos = 0;
    int named = 0;
    for (int column = 0; column < kDataColumns; ++column) {
        std::string_view text;
        const FieldEnd end = NextFieldCSV(line, pos, text);
        const int32_t kind = ColumnKinds[column];
        if (kind == kDesignator || kind == kCentreX) {
            bool isName = false;
            for (const char* name : PNPFields[kind].Names)
                isName |= name && EqualNoCase(text, name);
            // One column with other text settles it, so an ordinary component row usually leaves
            // at the first of the two columns.
            if (!isName)
                return false;
            ++named;
        }
        if (end != FieldEnd::Separator)
            break;
    }
    // Both columns must have been reached; a row that ends before one of them is left to the data
    // reader.
    return named == 2;
}

// Called for each non-empty line until one is accepted as the header, so the marks of the previous
// try are cleared first. True means only that some column matched and no kind came twice;
// Process_CSV decides whether the set is enough.
bool TPickAndPlaceClass::ProcessHeader_CSV(std::string_view line) {
    std::fill(std::begin(ColumnKinds), std::end(ColumnKinds), -1);
    std::fill(std::begin(KindsFound), std::end(KindsFound), 0);
    size_t pos = 0;
    int matched = 0;
    for (int column = 0;; ++column) {
        std::string_view text;
        const FieldEnd end = NextFieldCSV(line, pos, text);
        // Columns found before an overlong field still count; those after it keep the kind -1 and
        // are ignored in the data rows.
        if (end == FieldEnd::TooLong)
            break;
        // Must come before ColumnKinds is indexed with this column.
        if (column >= kPnpMaxColumns)
            return false;
        for (int k = 0; k < kPnpKinds && ColumnKinds[column] < 0; ++k) {
            for (const char* name : PNPFields[k].Names) {
                if (!name)
                    break;
                if (!EqualNoCase(text, name))
                    continue;
                if (KindsFound[k])
                    return false; // a second column of one kind
                KindsFound[k] = 1;
                ColumnKinds[column] = k;
                ++matched;
                // Only coordinate columns may set the unit, so "Center-X(mm)" switches the list to
                // mm while a plain "X" leaves the unit as it was. If the columns differ, the last
                // one that names a unit counts.
                if (k >= kCentreX && k <= kPadY) {
                    if (ContainsNoCase(text, "mm"))
                        Units = kMm;
                    if (ContainsNoCase(text, "mil"))
                        Units = kMil;
                    if (ContainsNoCase(text, "inch"))
                        Units = kInch;
                }
                break;
            }
        }
        if (end == FieldEnd::Line)
            break;
    }
    return matched > 0;
}

// False means that the line is no component and its slot can be reused. True does not mean that
// every value was accepted: after a refused value the loop goes on, and the caller has to check
// ErrorText. Texts are copied into the record because the line is only a view of the file buffer.
bool TPickAndPlaceClass::ProcessData_CSV(std::string_view line, int32_t lineNumber,
                                         PNP_COMPONENT_STRUCT& c) {
    c = PNP_COMPONENT_STRUCT{};
    size_t pos = 0;
    for (int column = 0; column < kDataColumns; ++column) {
        std::string_view text;
        const FieldEnd end = NextFieldCSV(line, pos, text);
        // Lets notes and titles between the rows pass without an error, since a line without a
        // separator cannot be a component.
        if (column == 0 && end != FieldEnd::Separator)
            return false; // a single field, or an overlong first one
        if (end == FieldEnd::TooLong) {
            // The row keeps what came before; a position that long is no
            // board's, whatever the rest of its digits.
            const int32_t kind = ColumnKinds[column];
            double v = 0;
            if (kind >= kCentreX && kind <= kPadY && !GetCoor(text, v) && ErrorText[0])
                return false;
            Warn(lineNumber, "column " + std::to_string(column + 1) + " holds " +
                                 std::to_string(kFieldScanLimit) +
                                 " characters or more: the rest of the row is left out");
            break;
        }
        double v = 0;
        switch (ColumnKinds[column]) {
        case kDesignator:
            CopyCut(c.Designator, text, 31, true);
            FieldsPresent |= kPnpDesignator;
            break;
        case kFootprint:
            CopyCut(c.Footprint, text, 31, false);
            FieldsPresent |= kPnpFootprint;
            break;
        case kCentreX:
            if (GetCoor(text, v)) {
                c.MX = MirrorX ? -v : v;
                ExtendX(c.MX);
                FieldsPresent |= kPnpCentreX;
            }
            break;
        // The mirrored value goes into the extents and its negative into the record. A Y of 2
        // gives an extent of 2 and MY = -2; with MirrorY the extent is -2 and MY = 2.
        case kCentreY:
            if (GetCoor(text, v)) {
                v = MirrorY ? -v : v;
                ExtendY(v);
                c.MY = -v;
                FieldsPresent |= kPnpCentreY;
            }
            break;
        case kRefX:
        case kPadX:
            if (GetCoor(text, v)) {
                (ColumnKinds[column] == kRefX ? c.RX : c.PX) = MirrorX ? -v : v;
                FieldsPresent |= ColumnKinds[column] == kRefX ? kPnpRefX : kPnpPadX;
            }
            break;
        // The sign follows MY, so the reference and pad points keep their place relative to the
        // centre. They do not widen the extents.
        case kRefY:
        case kPadY:
            if (GetCoor(text, v)) {
                (ColumnKinds[column] == kRefY ? c.RY : c.PY) = MirrorY ? v : -v;
                FieldsPresent |= ColumnKinds[column] == kRefY ? kPnpRefY : kPnpPadY;
            }
            break;
        // Only the first letter counts, so "Bottom" and "B.Cu" mean the bottom, and "Top" and
        // "F.Cu" the top. With any other text Layer stays 0 and neither side is counted.
        case kLayer: {
            const char s = text.empty() ? 0 : Upper(text[0]);
            if (s == 'B') {
                c.Layer = 'B';
                ++BottomCount;
            } else if (s == 'F' || s == 'T') {
                c.Layer = 'T';
                ++TopCount;
            }
            if (c.Layer)
                FieldsPresent |= kPnpLayer;
            break;
        }
        case kRotation:
            if (GetRotation(text, c.Rotation))
                FieldsPresent |= kPnpRotation;
            break;
        case kComment:
            CopyCut(c.Comment, text, 127, false);
            FieldsPresent |= kPnpComment;
            break;
        default:
            break;
        }
        if (end == FieldEnd::Line)
            break;
    }
    return true;
}

// False without an error text and with HeaderFound 0 tells Process that the file may be of the
// other format. One refused value drops the whole list, not just its row, so a list is never taken
// with a part silently left out for a bad number.
bool TPickAndPlaceClass::Process_CSV() {
    HeaderFound = 0;
    Reset_MaxMin();
    TopCount = BottomCount = 0;
    FreePNPCS();
    FileBlock file;
    if (!LoadFileInMemory(FileName, &file.bytes, &file.size) || !file.bytes)
        return false;
    DropNulBytes(file.bytes, file.size, [this](int32_t line) { Warn(line, kNulWarning); });
    bool failed = false;
    int32_t lineNumber = 0;
    ForEachLine(file.bytes, file.size, [&](std::string_view line) {
        // Counted before blank lines are skipped, so messages name the line as an editor shows it.
        ++lineNumber;
        if (line.empty())
            return true;
        if (!HeaderFound) {
            // Such a line gives the unit for columns that name none. The header is read
            // afterwards, so a unit in a column name replaces this one.
            if (ContainsNoCase(line, "Units used: mil"))
                Units = kMil;
            else if (ContainsNoCase(line, "Units used: mm"))
                Units = kMm;
            if (!ProcessHeader_CSV(line))
                return true;
            int columns = 0;
            for (int k = 0; k < kPnpKinds; ++k)
                columns += KindsFound[k];
            // A line with a few matching words is not yet a header; these five kinds must be
            // there, while footprint, comment and the other points are optional. Lines are tried
            // until one qualifies.
            if (columns < 5 || !KindsFound[kDesignator] || !KindsFound[kCentreX] ||
                !KindsFound[kCentreY] || !KindsFound[kLayer] || !KindsFound[kRotation])
                return true;
            HeaderFound = 1;
            // Sized once from the whole file, so the array does not move while rows are being
            // filled in.
            const size_t lines = CountLines(file.bytes, file.size);
            if (lines > static_cast<size_t>(kPnpMaxLines)) {
                Refuse(0, "the list has " + std::to_string(lines) + " lines, more than the " +
                              std::to_string(kPnpMaxLines) + " a placement list may hold");
                failed = true;
                return false;
            }
            if (!AllocPNPCS(static_cast<int32_t>(lines))) {
                Refuse(0, "no memory for " + std::to_string(lines) + " components");
                failed = true;
                return false;
            }
            return true;
        }
        if (HeaderAgain(line)) {
            Warn(lineNumber, "the header row is given again; passed over, it is no component");
            return true;
        }
        // Count moves on only for an accepted row; a rejected one is overwritten by the next,
        // because ProcessData_CSV clears the record first.
        if (Count + 1 < Capacity && ProcessData_CSV(line, lineNumber, Components[Count]))
            ++Count;
        // Checked whatever ProcessData_CSV returned, since a refused value in mid-row still lets
        // it return true. The line number is known only here.
        if (ErrorText[0]) {
            ErrorLine = lineNumber;
            failed = true;
            return false;
        }
        return true;
    });
    if (failed || Count <= 0) {
        FreePNPCS();
        return false;
    }
    return true;
}

// Only lines that begin with "P" and a blank are looked at, and the first one naming a known unit
// decides. The same line fixes the angle unit: 0 in the last table column means radians. False
// means that the file is not taken as the sectioned format.
bool TPickAndPlaceClass::DetectUnits_355(const char* text) {
    bool found = false;
    ForEachLine(text, std::strlen(text), [&](std::string_view line) {
        if (line.size() < 2 || line[0] != 'P' || line[1] != ' ')
            return true;
        struct {
            const char* word;
            int units;
            uint8_t degrees;
        } const table[] = {{"UNITS SI", kMm, 0},
                           {"UNITS CUST0", kInch, 1},
                           {"UNITS CUST2", kInch, 0},
                           {"UNITS CUST1", kMm, 1}};
        for (const auto& t : table)
            if (ContainsNoCase(line, t.word)) {
                Units = t.units;
                RotationInDegrees = t.degrees;
                found = true;
                return false;
            }
        return true;
    });
    return found;
}

// Reads a 950 record: after the number, the first letter of each field tells what the rest of it
// is. "950 I3 NU1 X0.2 Y0.1" describes part 3 named U1 and is stored under key 4. Of repeated X or
// Y fields the first readable one counts; for the texts and the index the last one does.
bool TPickAndPlaceClass::ProcessDataDef_355(std::string_view line, char side) {
    size_t pos = 0;
    std::string_view field;
    if (!NextField355(line, pos, field) || field != "950")
        return false;
    PNP_COMPONENT_DEF_STRUCT def{};
    def.Layer = side;
    def.Index = -1;
    int taken = 0;
    bool haveX = false, haveY = false;
    for (int k = 0; k < kDataColumns && NextField355(line, pos, field); ++k) {
        if (field.empty())
            continue;
        const std::string_view value = field.substr(1);
        double v = 0;
        switch (Upper(field[0])) {
        case 'N':
            CopyCut(def.Designator, value, 31, true);
            ++taken;
            break;
        case 'P':
            CopyCut(def.Footprint, value, 31, false);
            ++taken;
            break;
        case 'G':
            CopyCut(def.Comment, value, 127, false);
            ++taken;
            break;
        case 'X':
            if (!haveX && GetCoor(value, v)) {
                def.SizeX = v;
                haveX = true;
                ++taken;
            }
            break;
        case 'Y':
            if (!haveY && GetCoor(value, v)) {
                def.SizeY = v;
                haveY = true;
                ++taken;
            }
            break;
        case 'I': {
            int32_t index = -1;
            if (std::from_chars(value.data(), value.data() + value.size(), index).ec ==
                std::errc()) {
                def.Index = index;
                ++taken;
            }
            break;
        }
        default:
            break;
        }
    }
    // Without an index of 0 or more no placement could refer to the definition, so it is not
    // stored.
    if (taken == 0 || def.Index < 0)
        return false;
    Tarray* list = side == 'T' ? ComponentSideDefs : SolderSideDefs;
    return list && list->Insert(static_cast<uint64_t>(def.Index) + 1, &def) != 0;
}

// Returns how many definitions were stored. A refused number ends the walk, and the caller tells
// this from a short block by ErrorText.
int TPickAndPlaceClass::ProcessBodyDef_355(const char* text, char side) {
    int n = 0;
    int32_t lineNumber = 0;
    ForEachLine(text, std::strlen(text), [&](std::string_view line) {
        ++lineNumber;
        if (!line.empty() && ProcessDataDef_355(line, side))
            ++n;
        if (ErrorText[0]) {
            ErrorLine = lineNumber; // within the block; the caller adds the block's line
            return false;
        }
        return true;
    });
    return n;
}

bool TPickAndPlaceClass::ProcessData_355(std::string_view line, char side,
                                         PNP_COMPONENT_STRUCT& c) {
    c = PNP_COMPONENT_STRUCT{};
    c.Layer = side;
    size_t pos = 0;
    std::string_view field;
    if (!NextField355(line, pos, field) || field != "941")
        return false;
    int taken = 0, xs = 0, ys = 0;
    uint32_t present = kPnpLayer;
    for (int k = 0; k < kDataColumns && NextField355(line, pos, field); ++k) {
        if (field.empty())
            continue;
        const std::string_view value = field.substr(1);
        double v = 0;
        switch (Upper(field[0])) {
        case 'R':
            CopyCut(c.Designator, value, 31, true);
            present |= kPnpDesignator;
            ++taken;
            break;
        case 'A':
            if (GetRotation(value, c.Rotation)) {
                present |= kPnpRotation;
                ++taken;
            }
            break;
        // Repeated X fields are told apart by order: the first is the centre, the second the pad,
        // the third the reference point, and more are ignored. Y works the same way with its own
        // counter, so "X1 X1.1 Y2 Y2" reads like "X1 Y2 X1.1 Y2".
        case 'X':
            if (xs < 3 && GetCoor(value, v)) {
                v = MirrorX ? -v : v;
                if (xs == 0) {
                    c.MX = v;
                    present |= kPnpCentreX;
                } else if (xs == 1) {
                    c.PX = v;
                    present |= kPnpPadX;
                } else {
                    c.RX = v;
                    present |= kPnpRefX;
                }
                ++xs;
                ++taken;
            }
            break;
        case 'Y':
            if (ys < 3 && GetCoor(value, v)) {
                v = MirrorY ? -v : v;
                if (ys == 0) {
                    c.MY = -v;
                    present |= kPnpCentreY;
                } else if (ys == 1) {
                    c.PY = -v;
                    present |= kPnpPadY;
                } else {
                    c.RY = -v;
                    present |= kPnpRefY;
                }
                ++ys;
                ++taken;
            }
            break;
        // Found only if the definitions of the same side were read before. The index field counts
        // as one item by itself, and each non-empty text it brings counts as one more.
        case 'I': {
            PNP_COMPONENT_DEF_STRUCT def;
            const std::string number(value);
            ++taken;
            if (GetComponent_355(number.c_str(), &def, side)) {
                CopyCut(c.Designator, def.Designator, 31, false);
                CopyCut(c.Footprint, def.Footprint, 63, false);
                CopyCut(c.Comment, def.Comment, 127, false);
                c.SizeX = def.SizeX;
                c.SizeY = def.SizeY;
                c.Index = def.Index;
                present |= kPnpSize | kPnpIndex;
                if (c.Designator[0]) {
                    ++taken;
                    present |= kPnpDesignator;
                }
                if (c.Footprint[0]) {
                    ++taken;
                    present |= kPnpFootprint;
                }
                if (c.Comment[0]) {
                    ++taken;
                    present |= kPnpComment;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // At least five items are needed. Designator, angle, X and Y alone make 4 and are rejected; an
    // index makes it 5.
    if (taken <= 4)
        return false;
    // Extents and FieldsPresent are updated only now, so a rejected record leaves no trace in
    // them. The minus undoes the stored sign of MY.
    if (present & kPnpCentreX)
        ExtendX(c.MX);
    if (present & kPnpCentreY)
        ExtendY(-c.MY);
    FieldsPresent |= present;
    return true;
}

// Appends to the array, so both sides end up in one list, the component side first. Unlike the CSV
// reader it grows the array as it goes.
int TPickAndPlaceClass::ProcessBody_355(const char* text, char side) {
    int n = 0;
    int32_t lineNumber = 0;
    ForEachLine(text, std::strlen(text), [&](std::string_view line) {
        ++lineNumber;
        PNP_COMPONENT_STRUCT c;
        const bool taken = !line.empty() && ProcessData_355(line, side, c);
        if (ErrorText[0]) {
            ErrorLine = lineNumber; // within the block; the caller adds the block's line
            return false;
        }
        if (!taken)
            return true;
        // BufferLength is in bytes, so it is divided by the record size to get the number of
        // components so far.
        if (BufferLength / static_cast<int32_t>(sizeof c) >= kPnpMaxLines)
            return false;
        // Components is passed by address and may change with each append, so no pointer to a
        // record should be kept across this call.
        const int32_t added = AppendToBuffer_Ex(reinterpret_cast<char**>(&Components), BufferLength,
                                                &c, static_cast<int32_t>(sizeof c));
        if (added == 0)
            return false;
        BufferLength += added;
        ++n;
        return true;
    });
    return n;
}

bool TPickAndPlaceClass::Process_355() {
    FieldsPresent = 0;
    HeaderFound = 0;
    Reset_MaxMin();
    TopCount = BottomCount = 0;
    FreePNPCS();
    FileBlock file;
    if (!LoadFileInMemory(FileName, &file.bytes, &file.size) || !file.bytes)
        return false;
    DropNulBytes(file.bytes, file.size, [this](int32_t line) { Warn(line, kNulWarning); });
    // Must come before any number is read, since GetCoor and GetRotation depend on the units set
    // here.
    if (!DetectUnits_355(file.bytes))
        return false;
    int defs = 0;
    const struct {
        const char* marker;
        char side;
    } defBlocks[] = {{"COMPONENT DEFINITIONS COMPONENT SIDE", 'T'},
                     {"COMPONENT DEFINITIONS SOLDER SIDE", 'B'}};
    for (const auto& b : defBlocks) {
        char* block = nullptr;
        int32_t size = 0;
        // A block that is not found is skipped, as a board may have parts on one side only.
        if (!GetStringFromToCopyToMemory(file.bytes, b.marker, "\nC", &block, &size))
            continue;
        if (Alloc_355(b.side))
            defs += ProcessBodyDef_355(block, b.side);
        // The line has to be worked out while the block still exists, because LineOfBlock searches
        // for its text; the block is then freed before any return.
        const bool refused = ErrorText[0] != 0;
        if (refused)
            ErrorLine += LineOfBlock(file.bytes, block);
        __farfree_Ex1(&block);
        if (refused)
            return false;
    }
    // No definitions on either side means that this is not such a file; no error is set. Process
    // frees the lists that were made.
    if (defs == 0)
        return false;
    const struct {
        const char* start;
        const char* end;
        char side;
    } bodies[] = {{"PCB \"COMPONENT SIDE\"", "ENDPCB \"COMPONENT SIDE\"", 'T'},
                  {"PCB \"SOLDER SIDE\"", "ENDPCB \"SOLDER SIDE\"", 'B'}};
    for (const auto& b : bodies) {
        char* block = nullptr;
        int32_t size = 0;
        if (!GetStringFromToCopyToMemory(file.bytes, b.start, b.end, &block, &size))
            continue;
        ProcessBody_355(block, b.side);
        const bool refused = ErrorText[0] != 0;
        if (refused)
            ErrorLine += LineOfBlock(file.bytes, block);
        __farfree_Ex1(&block);
        // A bad value on the second side also drops the components already taken from the first.
        if (refused) {
            FreePNPCS();
            return false;
        }
    }
    // Derived from the bytes appended. Capacity equals Count here, so there is no spare record at
    // the end as in the CSV case.
    Count = BufferLength / static_cast<int32_t>(sizeof(PNP_COMPONENT_STRUCT));
    Capacity = Count;
    if (Count <= 0) {
        FreePNPCS();
        return false;
    }
    return true;
}

// Prints the values as stored: inches, with Y turned. A layer of 0 is shown as a blank so that no
// NUL byte gets into the output.
void TPickAndPlaceClass::Dump_355() const {
    for (int32_t i = 0; i < Count; ++i) {
        const PNP_COMPONENT_STRUCT& c = Components[i];
        ErrorPrintf("DES='%s' FOO='%s' M(%f,%f) R(%f,%f) P(%f,%f) L'%c' A=%f COM='%s' S(%f,%f) "
                    "I%i\n",
                    c.Designator, c.Footprint, c.MX, c.MY, c.RX, c.RY, c.PX, c.PY,
                    c.Layer ? c.Layer : ' ', c.Rotation, c.Comment, c.SizeX, c.SizeY, c.Index);
    }
}

// Process frees both lists before it returns, so a call after it prints the heading only; use this
// between the reading of the definitions and the placements.
void TPickAndPlaceClass::DumpDef_355(char side) const {
    Tarray* list = side == 'T' ? ComponentSideDefs : SolderSideDefs;
    ErrorPrintf("\nDEF %c\n", side);
    for (int32_t i = 0; list && i < list->count; ++i) {
        PNP_COMPONENT_DEF_STRUCT d;
        if (list->GetFromIndex(i, &d))
            ErrorPrintf("DEFS DES='%s' FOO='%s' L'%c' COM='%s' S(%f,%f) I%i\n", d.Designator,
                        d.Footprint, d.Layer, d.Comment, d.SizeX, d.SizeY, d.Index);
    }
}

namespace {
// Export writes these tags and ImportPNP looks them up, so their values must stay as they are or
// saved records can no longer be read.
constexpr uint32_t kTagKind = 0x10000001;
constexpr uint32_t kTagMirrorX = 0x10000033;
constexpr uint32_t kTagMirrorY = 0x10000034;
constexpr uint32_t kTagName = 0x20000007;
constexpr uint32_t kTagList = 0x40000010;
constexpr int32_t kKindList = 5;
} // namespace

// Stores a reference to the list, not its components, so edits made to the records in memory are
// not saved. The record is built apart and added to the parent only when each field went in.
bool TPickAndPlaceClass::Export(CNCProjectClass* parent) const {
    if (!parent || !IsValidPNP())
        return false;
    CNCProjectClass record(0);
    const bool ok = record.AddIntegerField(kTagKind, kKindList) &&
                    record.AddIntegerField(kTagMirrorX, MirrorX ? 1 : 0) &&
                    record.AddIntegerField(kTagMirrorY, MirrorY ? 1 : 0) &&
                    record.AddStringField(kTagName, StoredSourcePath(FileName));
    if (!ok) {
        ErrorPrintf("TPickAndPlaceClass::Export: the record of '%s' could not be made\n", FileName);
        return false;
    }
    return parent->AddMemoryField(kTagList, record.data, static_cast<int32_t>(record.length)) != 0;
}

// Returns a list that the caller must delete, or null if the record is of another kind, names no
// file, its extracted file is not there, or the file yields no components.
TPickAndPlaceClass* ImportPNP(CNCProjectClass* record, Tarray* fileMap) {
    if (!record || record->GetIntegerField(kTagKind, 0) != kKindList)
        return nullptr;
    char name[261] = {};
    if (!record->GetStringField(kTagName, name, sizeof name) || !name[0])
        return nullptr;
    char extracted[261] = {};
    if (!FindExtractedPath(fileMap, name, extracted, sizeof extracted) ||
        !IsFileNameExist(extracted))
        return nullptr;
    // Packs the two stored flags into the bits the constructor expects; any value but 0 counts as
    // set.
    const uint32_t mirror = (record->GetIntegerField(kTagMirrorX, 0) != 0 ? 1u : 0u) |
                            (record->GetIntegerField(kTagMirrorY, 0) != 0 ? 2u : 0u);
    auto* list = new TPickAndPlaceClass(extracted, mirror);
    if (!list->Process()) {
        delete list;
        return nullptr;
    }
    return list;
}
