#include "gerber/Drill.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/DebugLog.h"
#include "gerber/ExcellonDefaults.h"

using meridal::DrillSeverity;

namespace {

constexpr double kMmPerInch = 25.4;
constexpr int kNumberRun = 35;    // longest G, M, T or R number
constexpr int kCoordRun = 29;     // longest coordinate text
constexpr int kCoordGDigits = 28; // longest G number inside a coordinate block
constexpr double kIntLimit = 2147483640.0;
constexpr int kToolText = 127;

// Findings that are told once per read.
enum WarnCode { kWarnSurplusDigits, kToldWideTool };

// M codes of a drill body that drill nothing and move nothing: optional and
// inspection stops, operator messages (M45, M47 with their text), the end of
// a header (M95).
bool IsQuietMCode(int32_t m) {
    return m == 1 || m == 6 || m == 9 || m == 45 || m == 47 || m == 95;
}

// G codes of a drill body that only set a mode of the drill head: dwell
// (with its time), feed override, no cutter compensation, canned drill cycle.
bool IsQuietGCode(int32_t g) {
    return g == 4 || g == 7 || g == 40 || g == 81;
}

// Digits beyond the number format that are still read as the zero mode
// places them; more are refused.
constexpr int kSurplusDigits = 2;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal text as written; text that is not a number reads as 0.
double ParseDecimal(const char* text, int length) {
    const char* first = text;
    const char* last = text + length;
    if (first < last && *first == '+')
        ++first;
    double value = 0.0;
    const auto r = std::from_chars(first, last, value, std::chars_format::fixed);
    if (r.ec != std::errc())
        return 0.0;
    return value;
}

char ToLowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Position just behind the first case-insensitive match of word, or -1.
int FindNoCase(const char* text, int length, const char* word) {
    const int n = static_cast<int>(std::strlen(word));
    for (int i = 0; i + n <= length; ++i) {
        int k = 0;
        while (k < n && ToLowerAscii(text[i + k]) == ToLowerAscii(word[k]))
            ++k;
        if (k == n)
            return i + n;
    }
    return -1;
}

void CopyToolText(DRILL_TOOL_INFO* tool, const char* block, int length) {
    const int n = std::min(length, kToolText);
    std::memcpy(tool->text, block, static_cast<size_t>(n));
    tool->text[n] = 0;
}

} // namespace

namespace meridal {
const char* DrillSeverityName(DrillSeverity severity) {
    return severity == DrillSeverity::Error ? "error" : "warning";
}

std::string DrillDiagnosticText(const DrillDiagnostic& d) {
    return d.line > 0 ? "line " + std::to_string(d.line) + ": " + d.text : d.text;
}
} // namespace meridal

TDrill::TDrill(const char* fileName, uint8_t mirror) {
    if (fileName) {
        std::strncpy(FileName, fileName, sizeof FileName - 1);
        FileName[sizeof FileName - 1] = 0;
    }
    MirrorX = (mirror & 1) ? 1 : 0;
    MirrorY = (mirror & 2) ? 1 : 0;
    const ExcellonDefaults& d = DrillDefs;
    SetDigits(0, d.DrillDef_CoordsInts, d.DrillDef_CoordsDecimals);
    SetDigits(1, d.DrillDef_CoordsInts, d.DrillDef_CoordsDecimals);
    ZeroMode = static_cast<char>(d.DrillDef_ZeroOmissionsFlag);
    Inches = d.DrillDef_IsInches ? 1 : 0;
    Absolute = d.DrillDef_isCoordsAbsolute ? 1 : 0;
    Holes = new Tarray(sizeof(DRILL_INFO), 1, 500);
    Tools = new Tarray(sizeof(DRILL_TOOL_INFO), 1, 20);
}

TDrill::~TDrill() {
    Close();
    delete Holes;
    delete Tools;
}

void TDrill::SetDigits(int axis, int32_t integers, int32_t decimals) {
    if (axis < 0 || axis > 1)
        return;
    Integers[axis] = meridal::ClampDrillDigits(integers);
    Decimals[axis] = meridal::ClampDrillDigits(decimals);
}

void TDrill::SetSourceBytes(std::shared_ptr<const std::string> bytes) {
    Close();
    source_ = std::move(bytes);
}

bool TDrill::Open() {
    Close();
    if (source_) {
        // A stream over the bytes, so that the same block reader runs; the
        // stream only reads, the cast is for the C interface.
        static char none[1] = {};
        char* data = source_->empty() ? none : const_cast<char*>(source_->data());
        File = fmemopen(data, source_->size(), "rb");
    } else {
        File = std::fopen(FileName, "rb");
    }
    if (!File) {
        ErrorPrintf("cannot open input file '%s'\n", FileName);
        return false;
    }
    ErrorPrintf("  processing: '%s'\n", FileName);
    LineNumber = 0;
    lastBlockLine_ = 0;
    atEnd_ = false;
    return true;
}

void TDrill::Close() {
    if (File) {
        std::fclose(File);
        File = nullptr;
    }
}

bool TDrill::AutoProcess() {
    if (InfoFileName[0])
        ProcessDrillInfo(nullptr);
    if (!Open())
        return false;
    const bool ok = Process(false);
    Close();
    return ok;
}

bool TDrill::ProcessTest() {
    if (InfoFileName[0])
        ProcessDrillInfo(nullptr);
    if (!Open())
        return false;
    const bool ok = Process(true);
    Close();
    return ok;
}

bool TDrill::ApplyMirror(uint8_t mirror) {
    MirrorX = (mirror & 1) ? 1 : 0;
    MirrorY = (mirror & 2) ? 1 : 0;
    if (!Open())
        return false;
    const bool ok = Process(true);
    Close();
    return ok;
}

bool TDrill::IsValidDrill() const {
    return Tools && Holes && Tools->count > 0 && Holes->count > 0;
}

bool TDrill::IsPossibleDrill() const {
    return Holes && Holes->count > 0;
}

bool TDrill::get_data_block(bool skipBlanks) {
    BlockLength = 0;
    ReadPos = 0;
    Block[0] = 0;
    blockLine_ = LineNumber + 1;
    if (!File || atEnd_)
        return true;
    bool any = false;
    bool tooLong = false;
    bool notText = false;
    int c;
    while ((c = std::getc(File)) != EOF) {
        any = true;
        if (c == '\n') {
            ++LineNumber;
            break;
        }
        if (c == '\r') {
            // A CR alone ends a line too (old Macintosh tools write them);
            // CR LF is one line end.
            const int next = std::getc(File);
            if (next != '\n' && next != EOF)
                std::ungetc(next, File);
            ++LineNumber;
            break;
        }
        if (skipBlanks && c == ' ')
            continue;
        // Text files hold no control bytes but tabs, form and line feeds.
        if ((c < 0x20 && c != '\t' && c != '\f' && c != '\v') || c == 0x7F) {
            notText = true;
            break;
        }
        if (BlockLength >= meridal::kDrillBlockLimit) {
            tooLong = true;
            break;
        }
        Block[BlockLength++] = static_cast<char>(c);
    }
    Block[BlockLength] = 0;
    if ((tooLong || notText) && quietTail_) {
        // After the end code: nothing of it is read, so nothing is refused.
        BlockLength = 0;
        Block[0] = 0;
        return true;
    }
    if (tooLong) {
        ErrorPrintf("data block exceeded limit. Probably not a Drill file\n");
        AddDiagnostic(DrillSeverity::Error, "data block exceeded limit. Probably not a Drill file");
        BlockLength = 0;
        Block[0] = 0;
        atEnd_ = true;
        return true;
    }
    if (notText) {
        ErrorPrintf("byte that is not text in line %i. Probably not a Drill file\n", blockLine_);
        AddDiagnostic(DrillSeverity::Error, "not a drill file: it holds bytes that are not text");
        BlockLength = 0;
        Block[0] = 0;
        atEnd_ = true;
        notText_ = true;
        return true;
    }
    if (any)
        lastBlockLine_ = blockLine_;
    return !any;
}

bool TDrill::ReadNumber(double* value) {
    char text[kNumberRun + 1];
    int n = 0;
    while (ReadPos < BlockLength && n < kNumberRun) {
        const char c = Block[ReadPos];
        if (!IsDigit(c) && c != '+' && c != '-' && c != '.')
            break;
        text[n++] = c;
        ++ReadPos;
    }
    text[n] = 0;
    EmptyNumber = n == 0 ? 1 : 0;
    *value = ParseDecimal(text, n);
    return n > 0;
}

bool TDrill::ReadInteger(int32_t* value) {
    double v = 0.0;
    ReadNumber(&v);
    if (!(v > -kIntLimit && v < kIntLimit)) {
        *value = 0;
        return false;
    }
    *value = static_cast<int32_t>(v);
    return true;
}

double TDrill::get_coord(int axis, bool absolute) {
    axis = axis ? 1 : 0;
    coordRefused_ = false;
    coordTooFar_ = false;
    coordExponent_ = false;
    const int a = meridal::ClampDrillDigits(Integers[axis]);
    const int b = meridal::ClampDrillDigits(Decimals[axis]);
    double sign = 1.0;
    if (ReadPos < BlockLength && (Block[ReadPos] == '+' || Block[ReadPos] == '-')) {
        if (Block[ReadPos] == '-')
            sign = -1.0;
        ++ReadPos;
    }
    // The whole run of digits and points is taken, so that a long number is
    // never split into a coordinate and a stray rest.
    std::string text;
    int digits = 0; // before any point
    bool point = false;
    while (ReadPos < BlockLength) {
        const char c = Block[ReadPos];
        if (c == '.') {
            point = true;
        } else if (!IsDigit(c)) {
            break;
        } else if (point) {
            ++DecimalChars;
        } else {
            ++digits;
            if (DigitsMin < 0 || digits < DigitsMin)
                DigitsMin = digits;
            if (DigitsMax < 0 || digits > DigitsMax)
                DigitsMax = digits;
        }
        if (text.size() <= kCoordRun)
            text.push_back(c);
        ++ReadPos;
    }
    EmptyNumber = text.empty() ? 1 : 0;
    if (const size_t e =
            meridal::ExponentLength(Block + ReadPos, static_cast<size_t>(BlockLength - ReadPos));
        e > 0 && !text.empty()) {
        // "X1e5" would otherwise be a hole at X 1 with a stray rest.
        ReadPos += static_cast<int32_t>(e);
        coordRefused_ = true;
        coordExponent_ = true;
        return 0.0;
    }

    const int length = static_cast<int>(text.size());
    const int width = a + b;
    double number = 0.0;
    if (length > kCoordRun || (!point && length > width + kSurplusDigits)) {
        // Far more digits than the format holds: no reading of them is
        // believable, and 0 would put a hole where the file has none.
        coordRefused_ = true;
        return 0.0;
    } else if (point) {
        number = ParseDecimal(text.data(), length);
    } else {
        // Digits without a point go into a field of a + b zeros: right-aligned
        // when leading zeros are omitted, left-aligned otherwise. Surplus
        // digits widen the field on the side the zero mode keeps fixed: the
        // integer part with leading zeros omitted, the decimals otherwise.
        std::string field(static_cast<size_t>(std::max(width, length)), '0');
        int integers = a;
        if (ZeroMode == 'L') {
            field.replace(field.size() - static_cast<size_t>(length), static_cast<size_t>(length),
                          text);
            integers = static_cast<int>(field.size()) - b;
        } else {
            field.replace(0, static_cast<size_t>(length), text);
        }
        if (length > width)
            WarnOnce(kWarnSurplusDigits, "coordinate has more digits than the number format " +
                                             std::to_string(a) + "." + std::to_string(b) +
                                             " allows; read with the surplus digits");
        field.insert(static_cast<size_t>(integers), 1, '.');
        number = ParseDecimal(field.data(), static_cast<int>(field.size()));
    }
    double value = sign * Scale[axis] * number + Offset[axis];
    if (!Inches)
        value /= kMmPerInch;
    const double result = absolute ? value : Position[axis] + value;
    if (meridal::CoordinateFault(result) != meridal::NumberFault::None) {
        // No board is that large: a stray exponent or a run of digits that
        // the format misreads. The hole would land far off the desk.
        coordRefused_ = true;
        coordTooFar_ = true;
        return 0.0;
    }
    if (!absolute)
        Position[axis] = result;
    return result;
}

void TDrill::AddDiagnostic(DrillSeverity severity, const std::string& text) {
    Diagnostics.push_back({blockLine_, severity, text});
}

void TDrill::WarnOnce(int which, const std::string& text) {
    const uint32_t bit = 1u << which;
    if (warned_ & bit)
        return;
    warned_ |= bit;
    AddDiagnostic(DrillSeverity::Warning, text);
}

bool TDrill::FindTool(int32_t number, DRILL_TOOL_INFO* tool) const {
    if (number < 0)
        return false;
    return Tools->GetFromKey2(static_cast<uint64_t>(number) + 1, tool) == 1;
}

void TDrill::StoreTool(int32_t number, double diameter) {
    DRILL_TOOL_INFO tool;
    std::memset(&tool, 0, sizeof tool);
    tool.diameter = diameter;
    tool.number = number;
    CopyToolText(&tool, Block, BlockLength);
    if (!Tools->Insert(static_cast<uint64_t>(number) + 1, &tool))
        ErrorPrintf("TDrill: no memory for tool %i\n", number);
}

bool TDrill::ProcessDrillInfo(const char* reportName) {
    if (reportName) {
        std::strncpy(InfoFileName, reportName, sizeof InfoFileName - 1);
        InfoFileName[sizeof InfoFileName - 1] = 0;
    }
    FILE* report = std::fopen(InfoFileName, "rb");
    if (!report) {
        ErrorPrintf("cannot open input file '%s'\n", InfoFileName);
        return false;
    }
    // The report borrows the block reader; the drill file's place is kept.
    FILE* const savedFile = File;
    const int32_t savedLine = LineNumber;
    const bool savedEnd = atEnd_;
    const bool savedNotText = notText_;
    File = report;
    LineNumber = 0;
    atEnd_ = false;
    reportFindings_.clear();
    const char* slash = std::strrchr(InfoFileName, '/');
    const std::string reportShown = slash ? slash + 1 : InfoFileName;
    // The report's own line, since the read's other findings are the drill file's.
    const auto refuse = [&](const std::string& text) {
        reportFindings_.push_back({0, DrillSeverity::Error,
                                   "drill report '" + reportShown + "' line " +
                                       std::to_string(blockLine_) + ": " + text});
        ErrorPrintf("%s line %i: %s, refused\n", InfoFileName, blockLine_, text.c_str());
    };

    bool setup = false;
    bool format = false;
    int stored = 0;
    while (!get_data_block(false)) {
        const char* b = Block;
        const int n = BlockLength;
        if (!setup) {
            setup = FindNoCase(b, n, "NC Drill Setup") >= 0;
            continue;
        }
        if (!format) {
            if (FindNoCase(b, n, "Format:") < 0)
                continue;
            format = true;
            if (FindNoCase(b, n, "imperial") >= 0 || FindNoCase(b, n, "INCH") >= 0)
                Inches = 1;
            if (FindNoCase(b, n, "metric") >= 0)
                Inches = 0;
            if (FindNoCase(b, n, "absolute") >= 0)
                Absolute = 1;
            if (FindNoCase(b, n, "increm") >= 0)
                Absolute = 0;
            if (FindNoCase(b, n, "no zero") >= 0 || FindNoCase(b, n, "nozero") >= 0)
                ZeroMode = 0;
            if (FindNoCase(b, n, "leading") >= 0)
                ZeroMode = 'T';
            if (FindNoCase(b, n, "trailing") >= 0)
                ZeroMode = 'L';
            bool found = false;
            for (int i = 1; i <= 5 && !found; ++i) {
                for (int j = 0; j <= 6 && !found; ++j) {
                    if (i + j < 4)
                        continue;
                    const char digits[4] = {static_cast<char>('0' + i), '.',
                                            static_cast<char>('0' + j), 0};
                    if (FindNoCase(b, n, digits) >= 0) {
                        SetDigits(0, i, j);
                        SetDigits(1, i, j);
                        found = true;
                    }
                }
            }
            continue;
        }
        if (n < 2 || b[0] != 'T' || !IsDigit(b[1]))
            continue;
        ReadPos = 1;
        int32_t number = 0;
        if (!ReadInteger(&number) || number < 0 || number > 999)
            continue;
        while (ReadPos < n && (b[ReadPos] == ' ' || b[ReadPos] == '\t'))
            ++ReadPos;
        double size = 0.0;
        const int32_t start = ReadPos;
        ReadNumber(&size);
        std::string written;
        const std::string tool = "tool T" + std::to_string(number) + " diameter ";
        // "1e300" would read as 1: no report writes exponents.
        if (const std::string fault = NumberTextFault(start, &written); !fault.empty()) {
            refuse(tool + written + fault);
            stored = 0;
            break;
        }
        if (!(size > 0.0))
            continue;
        if (Inches) {
            const bool thou = ReadPos + 1 < n && b[ReadPos] == 't' && b[ReadPos + 1] == 'h';
            if (thou || size > 10.0)
                size /= 1000.0;
        } else {
            size /= kMmPerInch;
        }
        if (meridal::SizeFault(size) == meridal::NumberFault::TooLarge) {
            refuse(tool + written + " is wider than any drill (over 10 in)");
            stored = 0;
            break;
        }
        StoreTool(number, size);
        ++stored;
    }
    std::fclose(report);
    File = savedFile;
    LineNumber = savedLine;
    atEnd_ = savedEnd;
    notText_ = savedNotText;
    return stored > 0;
}

bool TDrill::Process(bool test) {
    TestMode = test ? 1 : 0;
    Incomplete = 1;
    currentTool_ = -1;
    // A re-read must not keep holes of an earlier read: they would be drilled.
    Holes->Clear();
    std::fill(std::begin(Extents), std::end(Extents), 0.0);
    haveExtents_ = false;
    haveLastStored_ = false;
    // Nor the point an incremental read reached: every read starts at the
    // origin, or a mirrored re-read would shift every hole.
    Position[0] = Position[1] = 0.0;
    Diagnostics = reportFindings_;
    warned_ = 0;
    notText_ = false;
    Declared = 0;
    assumedUnitTools_.clear();
    fileToolLines_.clear();
    passedOver_ = 0;
    formatInches_ = Inches;
    callerInches_ = Inches;
    for (int axis = 0; axis < 2; ++axis) {
        callerIntegers_[axis] = Integers[axis];
        callerDecimals_[axis] = Decimals[axis];
    }
    if (!File) {
        AddDiagnostic(DrillSeverity::Error, "file is not open");
        return false;
    }
    bool firstBodyBlock = false;
    bool ok = ReadHeader(false, &firstBodyBlock) && ReadBody(firstBodyBlock);
    if (notText_) {
        // Some bytes of a picture or an archive may look like coordinates;
        // none of them is a hole.
        Holes->Clear();
        std::fill(std::begin(Extents), std::end(Extents), 0.0);
        haveExtents_ = false;
        ok = false;
    }
    if (ok && Holes->count == 0) {
        blockLine_ = lastBlockLine_;
        AddDiagnostic(DrillSeverity::Warning, "no holes");
    }
    // A refused report refuses the read: its tools were to size these holes.
    return ok && reportFindings_.empty();
}

bool TDrill::ReadFormatComment() {
    // ";FILE_FORMAT=a:b" (blanks already dropped) and ";FORMAT={a:b/...}":
    // integer and decimal digits of every coordinate.
    int p = FindNoCase(Block, BlockLength, "FILE_FORMAT=");
    if (p < 0) {
        p = FindNoCase(Block, BlockLength, "FORMAT={");
        if (p < 0)
            return false;
    }
    int ints = 0;
    int decs = 0;
    const char* first = Block + p;
    const char* last = Block + BlockLength;
    const auto r1 = std::from_chars(first, last, ints);
    if (r1.ec != std::errc() || r1.ptr == last || *r1.ptr != ':')
        return false;
    const auto r2 = std::from_chars(r1.ptr + 1, last, decs);
    if (r2.ec != std::errc() || ints < 0 || decs < 0 || ints > meridal::kDrillMaxDigits ||
        decs > meridal::kDrillMaxDigits || ints + decs == 0)
        return false;
    SetDigits(0, ints, decs);
    SetDigits(1, ints, decs);
    Declared |= meridal::kDrillDeclaredDigits;
    return true;
}

void TDrill::DeclareUnits(bool inch) {
    const bool first = !(Declared & meridal::kDrillDeclaredUnits);
    const uint8_t assumed = Inches;
    Inches = inch ? 1 : 0;
    Declared |= meridal::kDrillDeclaredUnits;
    // Digits chosen for inch files mean nothing in a millimetre file and the
    // other way round: a declaration without digits then has the format's
    // own, 00.0000 for inch and 000.000 for millimetres.
    // A declaration back in the caller's units (M72 then METRIC, as the
    // registration pin files are written) gets the caller's digits again.
    if (!(Declared & meridal::kDrillDeclaredDigits) && Inches != formatInches_) {
        for (int axis = 0; axis < 2; ++axis) {
            if (Inches == callerInches_)
                SetDigits(axis, callerIntegers_[axis], callerDecimals_[axis]);
            else
                SetDigits(axis, inch ? 2 : 3, inch ? 4 : 3);
        }
        formatInches_ = Inches;
    }
    // The first declaration tells the unit of the whole file: the tools it
    // defined before were read in an assumed unit and are its sizes in this
    // one (M71 after a header without units makes a header's 0.864 a
    // millimetre drill, not an inch one). Tools from a report or a project
    // were not read from the file and stay.
    if (first && Inches != assumed) {
        const double factor = Inches ? kMmPerInch : 1.0 / kMmPerInch;
        for (const int32_t number : assumedUnitTools_) {
            auto* tool =
                static_cast<DRILL_TOOL_INFO*>(Tools->GetDataPtr(static_cast<uint64_t>(number) + 1));
            if (!tool)
                continue;
            tool->diameter *= factor;
            if (haveCurrent_ && current_.number == number)
                current_.diameter = tool->diameter;
            if (haveLastStored_ && lastStored_.number == number)
                lastStored_.diameter = tool->diameter;
        }
    }
    assumedUnitTools_.clear();
}

void TDrill::StoreFileTool(int32_t number, double diameter) {
    StoreTool(number, diameter);
    fileToolLines_.emplace_back(number, blockLine_);
    if (!(Declared & meridal::kDrillDeclaredUnits))
        assumedUnitTools_.push_back(number);
}

void TDrill::ReadUnitsLine(bool inch) {
    DeclareUnits(inch);
    // "INCH,LZ", "METRIC,TZ,000.000", "METRIC,0000.00": the fields after the
    // word, in any order.
    int p = inch ? 4 : 6;
    while (p < BlockLength) {
        while (p < BlockLength && (Block[p] == ',' || Block[p] == ' ' || Block[p] == '\t'))
            ++p;
        int end = p;
        while (end < BlockLength && Block[end] != ',')
            ++end;
        const int n = end - p;
        if (n >= 2 && Block[p] == 'L' && Block[p + 1] == 'Z') {
            ZeroMode = 'T';
            Declared |= meridal::kDrillDeclaredZeros;
        } else if (n >= 2 && Block[p] == 'T' && Block[p + 1] == 'Z') {
            ZeroMode = 'L';
            Declared |= meridal::kDrillDeclaredZeros;
        } else if (n > 0) {
            int ints = 0;
            int decs = 0;
            bool dot = false;
            bool zeros = true;
            for (int i = p; i < end && zeros; ++i) {
                if (Block[i] == '0')
                    (dot ? decs : ints) += 1;
                else if (Block[i] == '.' && !dot)
                    dot = true;
                else
                    zeros = false;
            }
            if (zeros && dot && ints + decs > 0) {
                SetDigits(0, ints, decs);
                SetDigits(1, ints, decs);
                Declared |= meridal::kDrillDeclaredDigits;
            }
        }
        p = end;
    }
}

TDrill::HeaderStep TDrill::HeaderBlock(int index) {
    const char* b = Block;
    const int n = BlockLength;
    if (n == 0)
        return HeaderStep::Next;
    if (b[0] == 'G') {
        ReadPos = 1;
        int32_t g = 0;
        if (!ReadInteger(&g))
            return HeaderStep::Next;
        if (g == 70 || g == 71) {
            DeclareUnits(g == 70);
        } else if (g == 90 || g == 91) {
            Absolute = g == 90 ? 1 : 0;
        }
    } else if (std::strncmp(b, "INCH", 4) == 0 || std::strncmp(b, "METRIC", 6) == 0) {
        ReadUnitsLine(b[0] == 'I');
    } else if (std::strncmp(b, "ICI", 3) == 0) {
        // Incremental input: "ICI" and "ICI,ON" switch it on, "ICI,OFF"
        // off. Every hole of such a file is a step from the one before; read
        // as absolute they would all pile up near the origin.
        if (n == 3 || std::strcmp(b + 3, ",ON") == 0)
            Absolute = 0;
        else if (std::strcmp(b + 3, ",OFF") == 0)
            Absolute = 1;
        else
            AddDiagnostic(DrillSeverity::Warning, "incremental input switch " +
                                                      std::string(b, std::min(n, 40)) +
                                                      " is neither ICI,ON nor ICI,OFF; ignored");
    } else if (b[0] == ';') {
        ReadFormatComment();
    } else if (b[0] == '%') {
        if (index == 0)
            return HeaderStep::Next;
        return HeaderStep::End;
    } else if (b[0] == 'M') {
        ReadPos = 1;
        int32_t m = 0;
        if (!ReadInteger(&m))
            return HeaderStep::Next;
        if (m == 71 || m == 72)
            DeclareUnits(m == 72);
    } else if (b[0] == 'X' || b[0] == 'Y') {
        return HeaderStep::EndAtBody;
    } else if (b[0] == 'T') {
        ReadPos = 1;
        int32_t number = 0;
        if (!ReadInteger(&number) || number < 0 || number > 999) {
            AddDiagnostic(DrillSeverity::Error, "tool number out of range 0..999");
            return HeaderStep::Fail;
        }
        currentTool_ = number;
        if (number == 0)
            return HeaderStep::Next;
        // Letters with their numbers (feeds, speeds) until the diameter.
        while (ReadPos < n && b[ReadPos] != 'C') {
            ++ReadPos;
            double skipped = 0.0;
            ReadNumber(&skipped);
        }
        if (ReadPos >= n)
            return HeaderStep::Next;
        ++ReadPos;
        double diameter = 0.0;
        std::string written;
        if (!ReadDiameter(number, &diameter, &written))
            return TestMode ? HeaderStep::Next : HeaderStep::Fail;
        if (!(diameter > 0.0)) {
            // Only a size above 0 defines the tool; the file meant one all
            // the same, and its holes will find none.
            if (!written.empty())
                AddDiagnostic(DrillSeverity::Warning, "tool T" + std::to_string(number) +
                                                          " diameter " + written +
                                                          " is not above 0; the tool stays "
                                                          "undefined");
            return HeaderStep::Next;
        }
        // A tool already held (report, project) wins over the header.
        DRILL_TOOL_INFO existing;
        if (FindTool(number, &existing)) {
            NoteRedefinition(number, diameter, written);
            return HeaderStep::Next;
        }
        StoreFileTool(number, diameter);
        if (FindTool(number, &lastStored_))
            haveLastStored_ = true;
    }
    return HeaderStep::Next;
}

bool TDrill::ReadHeader(bool inBody, bool* firstBodyBlock) {
    // A header block in the body starts after its M48 line, so its index
    // never makes its '%' the file's first block.
    int blockIndex = inBody ? 1 : 0;
    const int32_t toolInUse = currentTool_;
    bool ended = false;
    while (!get_data_block(true)) {
        const HeaderStep step = HeaderBlock(blockIndex++);
        if (step == HeaderStep::Fail)
            return false;
        if (step == HeaderStep::End || step == HeaderStep::EndAtBody) {
            ended = true;
            *firstBodyBlock = step == HeaderStep::EndAtBody;
            break;
        }
    }
    if (!ended) {
        // A block too long or not text has told why the file ended.
        if (notText_ || atEnd_)
            return false;
        blockLine_ = lastBlockLine_;
        AddDiagnostic(DrillSeverity::Error, "end of file in the header");
        return false;
    }
    if (inBody && haveCurrent_) {
        // A later header block defines tools; the one in use stays.
        currentTool_ = toolInUse;
        return true;
    }
    if (FindTool(currentTool_, &current_)) {
        haveCurrent_ = true;
    } else if (haveLastStored_) {
        current_ = lastStored_;
        haveCurrent_ = true;
    } else {
        std::memset(&current_, 0, sizeof current_);
        haveCurrent_ = false;
    }
    return true;
}

bool TDrill::AddHole(double sx, double sy, double ex, double ey) {
    if (current_.diameter > meridal::kDrillMaxDiameter) {
        // Told once: a test read goes on without the tool's holes.
        if (!(warned_ & (1u << kToldWideTool)))
            AddDiagnostic(DrillSeverity::Error, "tool T" + std::to_string(current_.number) +
                                                    " is wider than any drill (over 10 in)");
        warned_ |= 1u << kToldWideTool;
        return TestMode != 0;
    }
    DRILL_INFO hole;
    std::memset(&hole, 0, sizeof hole);
    hole.Diameter = current_.diameter;
    hole.Tool = haveCurrent_ ? current_.number : 0;
    hole.StartX = sx;
    hole.StartY = -sy;
    hole.EndX = ex;
    hole.EndY = -ey;
    hole.Slot = (sx != ex || sy != ey) ? 1 : 0;
    const uint64_t key = static_cast<uint64_t>(Holes->count) + 1;
    if (!Holes->InsertAppend(key, &hole)) {
        ErrorPrintf("TDrill: no memory for hole %llu\n", static_cast<unsigned long long>(key));
        AddDiagnostic(DrillSeverity::Error, "out of memory");
        return false;
    }
    // Extents in file orientation; a slot counts with both of its ends, so
    // that the layer picture holds the whole slot.
    const double r = hole.Diameter / 2.0;
    const double xs[2] = {ex, sx};
    const double ys[2] = {ey, sy};
    const int ends = hole.Slot ? 2 : 1;
    for (int i = 0; i < ends; ++i) {
        const double x = xs[i];
        const double y = ys[i];
        if (!haveExtents_) {
            Extents[0] = x - r;
            Extents[1] = x + r;
            Extents[2] = y - r;
            Extents[3] = y + r;
            Extents[4] = Extents[5] = x;
            Extents[6] = Extents[7] = y;
            haveExtents_ = true;
            continue;
        }
        Extents[0] = std::min(Extents[0], x - r);
        Extents[1] = std::max(Extents[1], x + r);
        Extents[2] = std::min(Extents[2], y - r);
        Extents[3] = std::max(Extents[3], y + r);
        Extents[4] = std::min(Extents[4], x);
        Extents[5] = std::max(Extents[5], x);
        Extents[6] = std::min(Extents[6], y);
        Extents[7] = std::max(Extents[7], y);
    }
    return true;
}

bool TDrill::ReadPoint(double* x, double* y, bool* g85, double* slotX, double* slotY) {
    pointRefused_ = false;
    // The block's point counts only when every coordinate of it was read.
    double px = *x;
    double py = *y;
    bool slot = false;
    double sx = 0.0;
    double sy = 0.0;
    bool any = false;
    while (ReadPos < BlockLength) {
        const char c = Block[ReadPos];
        if (c == 'X' || c == 'Y') {
            ++ReadPos;
            const int axis = c == 'X' ? 0 : 1;
            double v = get_coord(axis, Absolute != 0);
            if (coordRefused_) {
                pointRefused_ = true;
                return false;
            }
            if (axis == 0 ? MirrorX : MirrorY)
                v = -v;
            (axis == 0 ? px : py) = v;
            any = true;
        } else if (c == 'G' && g85) {
            ++ReadPos;
            int g = 0;
            int digits = 0;
            while (ReadPos < BlockLength && IsDigit(Block[ReadPos]) && digits < kCoordGDigits) {
                if (g < 100000)
                    g = g * 10 + (Block[ReadPos] - '0');
                ++ReadPos;
                ++digits;
            }
            if (g == 85) {
                slot = true;
                sx = px;
                sy = py;
            }
        } else {
            break;
        }
    }
    *x = px;
    *y = py;
    if (slot) {
        *g85 = true;
        *slotX = sx;
        *slotY = sy;
    }
    return any;
}

bool TDrill::RefuseBlock() {
    if (coordExponent_)
        AddDiagnostic(DrillSeverity::Error, "coordinate is written with an exponent");
    else if (coordTooFar_)
        AddDiagnostic(DrillSeverity::Error, "coordinate lies more than 2 m from the origin");
    else
        AddDiagnostic(DrillSeverity::Error, "coordinate has more digits than the number format " +
                                                std::to_string(Integers[0]) + "." +
                                                std::to_string(Decimals[0]) + " can hold");
    return TestMode != 0;
}

std::string TDrill::NumberTextFault(int32_t start, std::string* written) const {
    size_t extra = 0;
    const meridal::NumberTail tail =
        meridal::NumberTailAt(Block + start, static_cast<size_t>(ReadPos - start),
                              static_cast<size_t>(BlockLength - ReadPos), &extra);
    const std::string why = tail == meridal::NumberTail::Exponent ? " is written with an exponent"
                            : tail == meridal::NumberTail::NotFinite ? " is not a finite number"
                                                                     : "";
    const size_t shown = std::min(static_cast<size_t>(ReadPos - start) + extra, size_t{40});
    *written = std::string(Block + start, shown);
    return why;
}

bool TDrill::ReadDiameter(int32_t number, double* diameter, std::string* written) {
    const int32_t start = ReadPos;
    ReadNumber(diameter);
    const std::string tool = "tool T" + std::to_string(number) + " diameter ";
    // Drill files write no exponents: "1e300" would read as 1, "nan" as 0.
    if (const std::string fault = NumberTextFault(start, written); !fault.empty()) {
        AddDiagnostic(DrillSeverity::Error, tool + *written + fault);
        return false;
    }
    if (!Inches)
        *diameter /= kMmPerInch;
    // While the units are only assumed, a size may yet turn out to be
    // millimetres (M71 after the header): its holes are checked instead.
    const double limit = (Declared & meridal::kDrillDeclaredUnits)
                             ? meridal::kDrillMaxDiameter
                             : meridal::kDrillMaxDiameter * kMmPerInch;
    if (meridal::SizeFault(*diameter, limit) == meridal::NumberFault::TooLarge) {
        AddDiagnostic(DrillSeverity::Error,
                      tool + *written + " is wider than any drill (over 10 in)");
        return false;
    }
    return true;
}

bool TDrill::BodyTool() {
    ReadPos = 1;
    int32_t number = 0;
    if (!ReadInteger(&number) || number < 0 || number >= 1000) {
        AddDiagnostic(DrillSeverity::Error, "tool number out of range 0..999");
        return false;
    }
    if (number == 0)
        return true;
    if (FindTool(number, &current_)) {
        haveCurrent_ = true;
        if (ReadPos < BlockLength && Block[ReadPos] == 'C') {
            ++ReadPos;
            const int32_t start = ReadPos;
            double diameter = 0.0;
            ReadNumber(&diameter);
            std::string written;
            if (NumberTextFault(start, &written).empty() && diameter > 0.0)
                NoteRedefinition(number, Inches ? diameter : diameter / kMmPerInch, written);
        }
        return true;
    }
    double diameter = 0.0;
    bool given = false;
    std::string written;
    if (ReadPos < BlockLength && Block[ReadPos] == 'C') {
        ++ReadPos;
        if (!ReadDiameter(number, &diameter, &written)) {
            if (!TestMode)
                return false;
            diameter = 0.0;
            written.clear(); // told already
        }
        given = diameter > 0.0;
    }
    if (!given) {
        const std::string tool = "tool T" + std::to_string(number);
        if (!TestMode) {
            AddDiagnostic(DrillSeverity::Error,
                          written.empty() ? tool + " has no diameter"
                                          : tool + " diameter " + written + " is not above 0");
            return false;
        }
        if (!written.empty())
            AddDiagnostic(DrillSeverity::Warning,
                          tool + " diameter " + written + " is not above 0; a placeholder is used");
        diameter = (number + 1) * 0.00001;
    }
    if (given)
        StoreFileTool(number, diameter);
    else
        StoreTool(number, diameter);
    if (!FindTool(number, &current_)) {
        AddDiagnostic(DrillSeverity::Error, "out of memory");
        return false;
    }
    haveCurrent_ = true;
    return true;
}

bool TDrill::ReadBody(bool firstBodyBlock) {
    Incomplete = 1;
    double x = 0.0; // current position, inches, file orientation, mirrored
    double y = 0.0;
    // Routed paths: a G00 move, an M15 plunge, G01 (or G02/G03) segments and
    // an M16/M17 retract. Plain coordinates while plunged continue the last
    // route motion.
    bool plunged = false;
    int motion = 0; // 0 none, 1 straight, 2 and 3 arcs
    bool pending = firstBodyBlock;
    for (;;) {
        if (!pending && get_data_block(true))
            break;
        pending = false;
        const char* b = Block;
        const int n = BlockLength;
        if (n == 0)
            continue;
        const char c = b[0];
        if (c == 'R') {
            ReadPos = 1;
            int32_t count = 0;
            const bool counted = ReadInteger(&count);
            if (!counted || count > meridal::kDrillMaxRepeats) {
                // Far more copies than any board holds; leaving them out
                // without a word would lose holes.
                AddDiagnostic(DrillSeverity::Error,
                              "repeat count " +
                                  std::string(Block + 1, static_cast<size_t>(ReadPos - 1)) +
                                  " is more than the 9999 holes a repeat may make");
                if (!TestMode)
                    return false;
                continue;
            }
            if (count < 1)
                continue;
            double dx = 0.0;
            double dy = 0.0;
            bool refused = false;
            while (ReadPos < n && !refused) {
                const char a = b[ReadPos];
                if (a == 'X' || a == 'Y') {
                    ++ReadPos;
                    const int axis = a == 'X' ? 0 : 1;
                    double v = get_coord(axis, true);
                    refused = coordRefused_;
                    if (axis == 0 ? MirrorX : MirrorY)
                        v = -v;
                    (axis == 0 ? dx : dy) = v;
                } else {
                    ++ReadPos;
                }
            }
            if (refused) {
                if (!RefuseBlock())
                    return false;
                continue;
            }
            if (std::fabs(dx) + std::fabs(dy) > 0.0) {
                const double lastX = x + dx * count;
                const double lastY = y + dy * count;
                if (meridal::CoordinateFault(lastX) != meridal::NumberFault::None ||
                    meridal::CoordinateFault(lastY) != meridal::NumberFault::None) {
                    coordTooFar_ = true;
                    if (!RefuseBlock())
                        return false;
                    continue;
                }
                for (int i = 0; i < count; ++i) {
                    x += dx;
                    y += dy;
                    if (!AddHole(x, y, x, y))
                        return false;
                }
            }
        } else if (c == 'T') {
            if (!BodyTool())
                return false;
        } else if ((c == 'X' || c == 'Y') && plunged && motion > 0) {
            if (!RouteSegment(motion, &x, &y))
                return false;
        } else if (c == 'X' || c == 'Y') {
            ReadPos = 0;
            bool g85 = false;
            double sx = 0.0;
            double sy = 0.0;
            ReadPoint(&x, &y, &g85, &sx, &sy);
            if (pointRefused_) {
                if (!RefuseBlock())
                    return false;
                continue;
            }
            if (!g85) {
                sx = x;
                sy = y;
            }
            if (!AddHole(sx, sy, x, y))
                return false;
        } else if (std::strncmp(b, "M48", 3) == 0) {
            // A further header: its tools are added, its units and number
            // format hold from here on, and its '%' does not end the program.
            bool atBody = false;
            const uint8_t wasAbsolute = Absolute;
            if (!ReadHeader(true, &atBody))
                return false;
            if (wasAbsolute && !Absolute) {
                // Increments count from where the drill is now.
                Position[0] = MirrorX ? -x : x;
                Position[1] = MirrorY ? -y : y;
            }
            pending = atBody;
        } else if (std::strncmp(b, "M30", 3) == 0 || std::strncmp(b, "M00", 3) == 0 || c == '%') {
            return EndOfProgram();
        } else if (c == ';') {
            // a comment
        } else if (c == 'M') {
            ReadPos = 1;
            int32_t m = 0;
            if (!ReadInteger(&m)) {
                PassOver();
                continue;
            }
            if (IsQuietMCode(m) && (ReadPos >= n || m == 45 || m == 47)) {
                // Stops, messages and header marks: nothing to drill.
            } else if (m == 15) {
                plunged = true;
            } else if (m == 16 || m == 17) {
                plunged = false;
            } else if (m == 71 || m == 72) {
                // Units and their number format switch from here on, as in
                // the header; coordinates read so far stay.
                DeclareUnits(m == 72);
            } else {
                PassOver();
            }
        } else if (c == 'G') {
            ReadPos = 1;
            int32_t g = 0;
            if (!ReadInteger(&g)) {
                PassOver();
                continue;
            }
            if ((IsQuietGCode(g) && (ReadPos >= n || g == 4)) ||
                (g == 93 && std::strspn(b + ReadPos, "XY0.+-") == static_cast<size_t>(n - ReadPos))) {
                // Modes of the drill head that move nothing; a zero set to
                // the origin itself (G93X0Y0) shifts nothing either.
            } else if (g == 0) {
                motion = 0;
                ReadPoint(&x, &y, nullptr, nullptr, nullptr);
                if (pointRefused_ && !RefuseBlock())
                    return false;
            } else if (g >= 1 && g <= 3) {
                motion = g;
                if (!RouteSegment(g, &x, &y))
                    return false;
            } else if (g == 5) {
                motion = 0;
                plunged = false;
            } else if (g == 90) {
                Absolute = 1;
            } else if (g == 91) {
                if (Absolute) {
                    // Increments count from where the drill is now.
                    Absolute = 0;
                    Position[0] = MirrorX ? -x : x;
                    Position[1] = MirrorY ? -y : y;
                }
            } else {
                PassOver();
            }
        } else {
            PassOver();
        }
    }
    blockLine_ = lastBlockLine_;
    if (!atEnd_)
        AddDiagnostic(DrillSeverity::Error,
                      "no end code (M30, M00 or %) before the end of the file");
    return false;
}

void TDrill::PassOver() {
    // Named up to this many; a file full of them says so once more.
    constexpr int32_t kNamed = 20;
    ++passedOver_;
    if (passedOver_ <= kNamed) {
        const std::string shown(Block, std::min(BlockLength, 40));
        AddDiagnostic(DrillSeverity::Warning,
                      "block '" + shown + "' is not known to the reader; passed over");
    } else if (passedOver_ == kNamed + 1) {
        AddDiagnostic(DrillSeverity::Warning,
                      "further blocks not known to the reader are passed over from here on");
    }
}

bool TDrill::EndOfProgram() {
    Incomplete = 0;
    const int32_t endLine = blockLine_;
    const int32_t lastLine = lastBlockLine_; // what the read tells of is told here
    // Holes after the end code are not drilled; lost without a word, a board
    // would miss them.
    quietTail_ = true;
    while (!get_data_block(true)) {
        const char c = Block[0];
        if (c == 'X' || c == 'Y' || c == 'R') {
            AddDiagnostic(DrillSeverity::Warning,
                          "holes after the end code of line " + std::to_string(endLine) +
                              " are not drilled");
            break;
        }
    }
    quietTail_ = false;
    lastBlockLine_ = lastLine;
    blockLine_ = endLine;
    return true;
}

void TDrill::NoteRedefinition(int32_t number, double diameter, const std::string& written) {
    const auto first = std::find_if(fileToolLines_.begin(), fileToolLines_.end(),
                                    [number](const auto& t) { return t.first == number; });
    DRILL_TOOL_INFO held;
    if (first == fileToolLines_.end() || !FindTool(number, &held))
        return; // a tool from the report or a project wins as it always did
    if (std::fabs(held.diameter - diameter) <= 1e-9 * std::max(1.0, held.diameter))
        return; // the same size again: nothing is lost
    AddDiagnostic(DrillSeverity::Warning, "tool T" + std::to_string(number) +
                                              " is defined again with diameter " + written +
                                              "; the definition of line " +
                                              std::to_string(first->second) + " is kept");
}

bool TDrill::RouteSegment(int motion, double* x, double* y) {
    const double sx = *x;
    const double sy = *y;
    if (!ReadPoint(x, y, nullptr, nullptr, nullptr))
        return pointRefused_ ? RefuseBlock() : true; // a motion word alone only sets the mode
    if (motion == 1)
        return AddHole(sx, sy, *x, *y);
    AddDiagnostic(DrillSeverity::Warning, "arc route segment (G02/G03) is not drilled");
    return true;
}
