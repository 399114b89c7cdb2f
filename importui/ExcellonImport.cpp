/*
 * Finds the number format of an Excellon drill file and carries tool rows between the import
 * dialog and the reader. Detection parses one in-memory copy under each candidate, scores the
 * results against the board and returns an index into the candidate list. SetDrillRows then
 * applies a chosen candidate to the dialog's format and rows, while ExcellonFinalParse opens the
 * file afresh with the settled format. The rows keep diameters in inches, and typed or displayed
 * millimetres are converted at the edges. Throughout, the tools must be entered before Process
 * runs, and the results are collected after it.
 */
#include "importui/ExcellonImport.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>

#include "foundation/DebugLog.h"
#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "gerber/Drill.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/ToolDialogRules.h"
#include "tooltables/ToolTypes.h"

namespace meridal {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr int kMaxIntegerEntry = 5;
constexpr int kMaxDecimalEntry = 6;

double Round(double v, double scale) {
    return std::floor(v * scale + 0.5) / scale;
}

std::string Fixed(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Both axes get the same digit counts, since a candidate record holds only one pair.
void SetReaderFormat(TDrill& d, const DRILL_EXCELLON_AUTODETECT_STRUCT& r) {
    d.Inches = r.Inches;
    d.ZeroMode = r.ZeroMode;
    d.Absolute = r.Absolute;
    d.SetDigits(0, r.Integers, r.Decimals);
    d.SetDigits(1, r.Integers, r.Decimals);
}

// The number at the start of a text after blanks; 0 when there is none.
double LeadingNumber(const std::string& text) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos)
        return 0.0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // std::from_chars accepts a minus sign but no plus sign, so the plus is stepped over here.
    if (first < last && *first == '+')
        ++first;
    double v = 0.0;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    // from_chars also reads words such as "inf" and "nan", which the finite test turns into 0.
    // Text after the number is ignored, so "0.8 mm" reads as 0.8.
    return r.ec == std::errc() && std::isfinite(v) ? v : 0.0;
}

} // namespace

bool ReadExcellonSource(const std::string& path, const std::string& info, ExcellonSource& out) {
    out.path = path;
    out.info = info;
    // Dropped first, so that a failed read cannot leave the bytes of an earlier file beside the
    // new path. An empty file still yields a non-null, empty string.
    out.bytes.reset();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    try {
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad())
            return false;
        out.bytes = std::make_shared<const std::string>(std::move(text).str());
    } catch (const std::bad_alloc&) {
        ErrorPrintf("Drill: no memory to read '%s'\n", path.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<TDrill> NewExcellonReader(const ExcellonSource& source) {
    auto drill = std::make_unique<TDrill>(source.path.c_str(), 0);
    if (source.bytes)
        drill->SetSourceBytes(source.bytes);
    if (!source.info.empty())
        drill->ProcessDrillInfo(source.info.c_str());
    return drill;
}

// The loop order fixes what an index means: ((inch * 3 + letter place) * 6 + integers) * 6 +
// decimals - 1. Inch, 'L', 2 integers and 4 decimals is ((3 + 1) * 6 + 2) * 6 + 3 = 159. Changing
// the order also changes which of two equally scored candidates wins, because the later one does.
std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> ExcellonCandidates() {
    std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> list;
    list.reserve(kExcellonCandidateRoom);
    const char letters[3] = {0, 'L', 'T'};
    for (int inch = 0; inch <= 1; ++inch)
        for (char letter : letters)
            for (int ints = 0; ints <= 5; ++ints)
                for (int decs = 1; decs <= 6; ++decs) {
                    if (list.size() >= static_cast<size_t>(kExcellonCandidateRoom))
                        return list;
                    // Zeroed so that a candidate whose file cannot be opened stays not valid and
                    // is passed over when the best is chosen.
                    DRILL_EXCELLON_AUTODETECT_STRUCT r{};
                    r.Absolute = 1;
                    r.Inches = static_cast<uint8_t>(inch);
                    r.ZeroMode = letter;
                    r.Integers = ints;
                    r.Decimals = decs;
                    r.DigitsMin = -1;
                    r.DigitsMax = -1;
                    list.push_back(r);
                }
    return list;
}

// The record is input and output at once: its format steers the parse and is then overwritten with
// what the reader ended with. When the bytes are absent or Open fails, the record stays as it was.
bool DrillExcellonFormatAutoDetect(const ExcellonSource& source,
                                   DRILL_EXCELLON_AUTODETECT_STRUCT& r) {
    if (!source.bytes)
        return false;
    std::unique_ptr<TDrill> d = NewExcellonReader(source);
    if (!d->Open())
        return false;
    SetReaderFormat(*d, r);
    const bool ok = d->Process(true);
    r.Inches = d->Inches;
    r.ZeroMode = d->ZeroMode;
    r.Absolute = d->Absolute;
    r.Integers = d->Integers[0];
    r.Decimals = d->Decimals[0];
    r.MinX = d->Extents[4];
    r.MaxX = d->Extents[5];
    // Negating Y swaps the ends, so the new minimum comes from the old maximum: holes from 1 to 3
    // become -3 to -1.
    r.MinY = -d->Extents[7];
    r.MaxY = -d->Extents[6];
    r.DigitsMin = d->DigitsMin;
    r.DigitsMax = d->DigitsMax;
    r.DecimalChars = d->DecimalChars;
    // Stricter than the return value: a parse that succeeds but is incomplete returns true and
    // still leaves the candidate out of the choice.
    r.Valid = ok && !d->Incomplete ? 1 : 0;
    r.HoleCount = d->Holes ? d->Holes->count : 0;
    d->Close();
    return ok;
}

bool DrillExcellonFormatAutoDetect(const char* drillFile, const char* infoFile,
                                   DRILL_EXCELLON_AUTODETECT_STRUCT& record) {
    ExcellonSource source;
    if (!ReadExcellonSource(drillFile ? drillFile : "", infoFile ? infoFile : "", source))
        return false;
    return DrillExcellonFormatAutoDetect(source, record);
}

// For a board 4 wide and 3 high from the origin, a candidate ten times too small has diagonals 5
// and 0.5 and a corner distance of 4.5, so it scores 4.5 + 45 = 49.5. A perfect match with one
// surplus digit scores 10. The corner term also penalises a pattern of the right size in the wrong
// place.
double ExcellonCandidateScore(const DRILL_EXCELLON_AUTODETECT_STRUCT& r, const DRAW_DIMENSIONS& b) {
    const double surplus = r.DigitsMax - r.Integers - r.Decimals;
    const double dc = std::hypot(r.MaxX - r.MinX, r.MaxY - r.MinY);
    const double db = std::hypot(b.maxX - b.minX, b.maxY - b.minY);
    const double corners =
        std::sqrt((r.MinX - b.minX) * (r.MinX - b.minX) + (r.MaxX - b.maxX) * (r.MaxX - b.maxX) +
                  (r.MinY - b.minY) * (r.MinY - b.minY) + (r.MaxY - b.maxY) * (r.MaxY - b.maxY));
    return std::fabs(dc - db) + 10.0 * corners + 10.0 * surplus;
}

int BestExcellonCandidate(const std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT>& records,
                          bool boardValid, const DRAW_DIMENSIONS& board) {
    if (!boardValid)
        return -1;
    double best = 1e32;
    int index = -1;
    for (size_t i = 0; i < records.size(); ++i) {
        const DRILL_EXCELLON_AUTODETECT_STRUCT& r = records[i];
        // A negative surplus would lower the score and reward formats with more digits than the
        // file uses, so it is excluded here. This also drops files without any digit run, whose
        // longest run is -1.
        if (!r.Valid || r.DigitsMax - r.Integers - r.Decimals < 0)
            continue;
        const double score = ExcellonCandidateScore(r, board);
        // A NaN score fails this test and never wins.
        if (best >= score) {
            best = score;
            index = static_cast<int>(i);
        }
    }
    return index;
}

std::string ExcellonDetectTimeLine(uint64_t ms) {
    char text[64];
    std::snprintf(text, sizeof text, "Drill Format Auto detect %i ms\n", static_cast<int>(ms));
    return text;
}

std::string ExcellonBestLine(int index, const DRILL_EXCELLON_AUTODETECT_STRUCT& r) {
    char text[96];
    // A zero mode of 0 is printed as the character '0', because a NUL put in by %c would end the
    // text early. Inch, 'L', 2.4 at index 159 gives "BEST #159 1 i L 2 4".
    std::snprintf(text, sizeof text, "BEST #%3i %i %c %c %i %i\n", index, r.Absolute,
                  r.Inches ? 'i' : 'm', r.ZeroMode ? r.ZeroMode : '0', r.Integers, r.Decimals);
    return text;
}

// The candidates are parsed even when the board is not valid, so records is still filled although
// the result is -1. No record is removed, which keeps the returned index usable on that list.
int DetectExcellonFormat(const ExcellonSource& source, bool boardValid,
                         const DRAW_DIMENSIONS& board,
                         std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT>* records) {
    const uint64_t start = platform::NowMs();
    std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> list = ExcellonCandidates();
    for (DRILL_EXCELLON_AUTODETECT_STRUCT& r : list)
        DrillExcellonFormatAutoDetect(source, r);
    ErrorPrintf("%s", ExcellonDetectTimeLine(platform::NowMs() - start).c_str());
    const int best = BestExcellonCandidate(list, boardValid, board);
    if (records)
        *records = std::move(list);
    return best;
}

bool BoardExtentsOfLayers(const std::vector<std::string>& gerbers, DRAW_DIMENSIONS& board,
                          std::string* failed) {
    ScopedDis keep;
    bool any = false;
    DRAW_DIMENSIONS u;
    for (const std::string& f : gerbers) {
        TGerberView view;
        if (!view.LoadGerberView(f.c_str(), 0)) {
            // Only the first failure is kept, so the caller should pass an empty string. A layer
            // that fails to load is skipped and the others still count.
            if (failed && failed->empty())
                *failed = f;
            continue;
        }
        UnionDimensions(u, view.Extents(), any);
    }
    // Preview dots are hundredths of an inch.
    board = {u.minX / 100.0, u.maxX / 100.0, u.minY / 100.0, u.maxY / 100.0};
    return any && DimensionsValid(board);
}

int32_t IntegerDigitsEntry(int32_t n) {
    return n >= 0 && n <= kMaxIntegerEntry ? n : -1;
}

int32_t DecimalDigitsEntry(int32_t n) {
    return n >= 0 && n <= kMaxDecimalEntry ? n : -1;
}

ZeroButton ZeroButtonOf(char letter) {
    // The buttons carry the keyword's name: LZ keeps leading zeros, so its
    // files omit the trailing ones ('T'), and TZ the other way round.
    if (letter == 'T')
        return ZeroButton::Leading;
    if (letter == 'L')
        return ZeroButton::Trailing;
    return ZeroButton::None;
}

// Undoes ZeroButtonOf for 'T' and 'L'. The two applied in turn, as the format readers below do,
// reduce any other letter to 0.
char LetterOf(ZeroButton button) {
    switch (button) {
    case ZeroButton::Leading:
        return 'T';
    case ZeroButton::Trailing:
        return 'L';
    default:
        return 0;
    }
}

ExcellonFormat FormatOfReader(const TDrill& d) {
    ExcellonFormat f;
    f.inch = d.Inches != 0;
    f.zeros = LetterOf(ZeroButtonOf(d.ZeroMode));
    f.absolute = d.Absolute != 0;
    f.integers = IntegerDigitsEntry(d.Integers[0]);
    f.decimals = DecimalDigitsEntry(d.Decimals[0]);
    f.mirrorX = d.MirrorX != 0;
    f.mirrorY = d.MirrorY != 0;
    return f;
}

// The mirror flags keep their default of false here, because a candidate record carries none.
ExcellonFormat FormatOfCandidate(const DRILL_EXCELLON_AUTODETECT_STRUCT& r) {
    ExcellonFormat f;
    f.inch = r.Inches != 0;
    f.zeros = LetterOf(ZeroButtonOf(r.ZeroMode));
    f.absolute = r.Absolute != 0;
    f.integers = IntegerDigitsEntry(r.Integers);
    f.decimals = DecimalDigitsEntry(r.Decimals);
    return f;
}

void ApplyFormatToReader(TDrill& d, const ExcellonFormat& f) {
    d.Inches = f.inch ? 1 : 0;
    d.ZeroMode = f.zeros;
    d.Absolute = f.absolute ? 1 : 0;
    // A list without a selection keeps the reader's own count: -1 would be
    // read as 0 digits and put every hole in the wrong place.
    for (int axis = 0; axis < 2; ++axis)
        d.SetDigits(axis, f.integers >= 0 ? f.integers : d.Integers[axis],
                    f.decimals >= 0 ? f.decimals : d.Decimals[axis]);
    d.MirrorX = f.mirrorX ? 1 : 0;
    d.MirrorY = f.mirrorY ? 1 : 0;
}

DigitGuess GuessDigits(const TDrill& d) {
    DigitGuess g;
    const int32_t n = d.DigitsMax;
    const int32_t i = d.Integers[0];
    const int32_t dec = d.Decimals[0];
    // The longest run has more digits than the format allows for, so two integers are assumed and
    // the rest become decimals: a run of 6 under 2.3 gives 2.4. The upper bound of 7 keeps the
    // decimals at 5 or fewer.
    if (n >= 4 && n <= 7 && n > i + dec) {
        g.changed = true;
        g.integers = 2;
        g.decimals = DecimalDigitsEntry(n - 2);
        return g;
    }
    const double width = d.Extents[1] - d.Extents[0];
    const double height = d.Extents[3] - d.Extents[2];
    // Holes spread wider than 12 or higher than 16 suggest a misplaced point, and one more decimal
    // shrinks the coordinates tenfold. With 6 decimals the result is 7, which the list lacks, so
    // the entry becomes -1.
    if (width > 12.0 || height > 16.0) {
        g.changed = true;
        g.integers = IntegerDigitsEntry(i);
        g.decimals = DecimalDigitsEntry(dec + 1);
    }
    return g;
}

bool RowsFromToolTable(const Tarray* tools, ExcellonRows& rows) {
    rows.clear();
    try {
        // Room for the header row and one tool is taken up front, so that adding the header needs
        // no further allocation.
        rows.reserve(2);
        rows.push_back(DRILL_TOOL_INFO{});
        // A null table ends the loop at once and leaves just the header row.
        for (int32_t k = 0; tools && k < tools->count; ++k) {
            DRILL_TOOL_INFO row{};
            if (!tools->GetFromIndex(k, &row))
                break;
            if (row.tool.Diameter <= 0 && row.tool.Type == 0) {
                row.tool.Diameter = row.diameter;
                row.tool.Type = kToolTypeDrillBit;
            }
            rows.push_back(row);
        }
    } catch (const std::bad_alloc&) {
        ErrorPrintf("Drill import: no memory for more tool rows, %i kept\n",
                    static_cast<int>(rows.empty() ? 0 : rows.size() - 1));
        return false;
    }
    return true;
}

bool RowsHaveCountersink(const ExcellonRows& rows) {
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].tool.CounterSink)
            return true;
    return false;
}

void UpdateToolTable(ExcellonRows& rows, Tarray* tools, int unitChange) {
    if (rows.size() < 2 || !tools)
        return;
    for (size_t i = 1; i < rows.size(); ++i) {
        DRILL_TOOL_INFO& row = rows[i];
        double d = row.diameter;
        if (unitChange == 0)
            d /= kMmPerInch;
        else if (unitChange == 1)
            d *= kMmPerInch;
        row.diameter = d;
        row.tool.Diameter = d;
        // The substitute diameter goes into a copy, so the row shown in the grid keeps its zero.
        DRILL_TOOL_INFO copy = row;
        // Widened before adding, so the largest tool number cannot overflow. The added 1 also
        // gives tool 0 a non-zero substitute: tool 0 enters as 0.00001 and tool 5 as 0.00006.
        const uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(row.number) + 1);
        // A zero diameter would read as "tool not defined"; a tiny distinct
        // one keeps the tool apart from every other.
        if (copy.diameter == 0)
            copy.diameter = static_cast<double>(key) * 0.00001;
        if (!tools->Insert(key, &copy))
            ErrorPrintf("Drill import: no memory for tool %i\n", row.number);
    }
}

// The format and rows are updated before the parse result is known, so false can also mean that
// the parse failed after both had changed. The dialog's mirror flags are left alone.
bool SetDrillRows(const ExcellonSource& source, const DRILL_EXCELLON_AUTODETECT_STRUCT& r,
                  ExcellonFormat& format, ExcellonRows& rows,
                  std::vector<DrillDiagnostic>* findings) {
    if (!source.bytes)
        return false;
    std::unique_ptr<TDrill> d = NewExcellonReader(source);
    if (!d->Open())
        return false;
    SetReaderFormat(*d, r);
    int change = -1;
    // Compared before the format is overwritten, since the old unit is what tells whether the rows
    // need scaling.
    if (format.inch != (r.Inches != 0)) {
        format.inch = r.Inches != 0;
        change = format.inch ? 1 : 0;
    }
    format.zeros = LetterOf(ZeroButtonOf(r.ZeroMode));
    format.absolute = r.Absolute != 0;
    if (r.Integers >= 0)
        format.integers = IntegerDigitsEntry(r.Integers);
    if (r.Decimals >= 0)
        format.decimals = DecimalDigitsEntry(r.Decimals);
    // Must come before Process, so that the parse starts with the diameters the rows already hold.
    UpdateToolTable(rows, d->Tools, change);
    const bool ok = d->Process(true);
    d->Close();
    RowsFromToolTable(d->Tools, rows);
    if (findings)
        *findings = d->Diagnostics;
    return ok;
}

std::string ExcellonReadingMessage(const std::string& fileName,
                                   const std::vector<DrillDiagnostic>& findings) {
    const size_t slash = fileName.find_last_of('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::string text;
    int shown = 0;
    int left = 0;
    // One pass for each severity puts the errors first while keeping the order of the findings
    // within each group. The line limit is shared by both passes: 8 findings show 6 lines and then
    // "2 more findings".
    for (const DrillSeverity severity : {DrillSeverity::Error, DrillSeverity::Warning}) {
        for (const DrillDiagnostic& d : findings) {
            if (d.severity != severity)
                continue;
            if (shown == kExcellonMessageLines) {
                ++left;
                continue;
            }
            if (!text.empty())
                text += '\n';
            // A report's finding names the report itself.
            text += (d.line > 0 ? name + " " : std::string()) + DrillDiagnosticText(d);
            ++shown;
        }
    }
    if (left > 0)
        text += "\n" + std::to_string(left) + (left == 1 ? " more finding" : " more findings");
    return text;
}

bool ExcellonMessageHasError(const std::vector<DrillDiagnostic>& findings) {
    for (const DrillDiagnostic& d : findings)
        if (d.severity == DrillSeverity::Error)
            return true;
    return false;
}

// Reads the file by its path and not from the detection copy. The rows enter unscaled because they
// already follow the format, and Process gets false here where the test parses pass true. If Open
// fails, the rows are not entered and the returned reader has parsed nothing.
std::unique_ptr<TDrill> ExcellonFinalParse(const std::string& path, const std::string& info,
                                           const ExcellonFormat& format, ExcellonRows& rows,
                                           bool* accepted) {
    auto d = std::make_unique<TDrill>(path.c_str(), 0);
    if (!info.empty())
        d->ProcessDrillInfo(info.c_str());
    bool ok = false;
    if (d->Open()) {
        ApplyFormatToReader(*d, format);
        UpdateToolTable(rows, d->Tools, -1);
        ok = d->Process(false);
        d->Close();
    }
    if (accepted)
        *accepted = ok;
    return d;
}

std::string ExcellonCellText(const DRILL_TOOL_INFO& row, int32_t column, int32_t rowNumber,
                             bool inch) {
    switch (column) {
    case 0:
        return " #" + std::to_string(rowNumber);
    case 1:
        // The stored diameter is in inches: 0.0315 shows as "0.0315", or as "0.800 mm" when inch
        // is off.
        return inch ? Fixed("%.4f", Round(row.tool.Diameter, 10000))
                    : Fixed("%.3f mm", Round(row.tool.Diameter * kMmPerInch, 1000));
    default:
        // Type, speed, plunge, feed, comment and depth read as in the drill
        // tool table, one column further right there.
        if (column >= 2 && column <= 7)
            return DrillToolCellText(row, column + 1, rowNumber);
        return {};
    }
}

std::pair<std::string, std::string> ExcellonHeader(int32_t column, bool metricChecked) {
    const auto tr = [](const char* id, const char* english) {
        return GetTranslateString(id, english).toStdString();
    };
    const bool mm = ModeUnits == 1;
    const std::string rate = mm ? tr("[S226]", "[mm/s]") : tr("[S227]", "[in/m]");
    switch (column) {
    case 1:
        return {tr("[S234]", "Hole"),
                mm || metricChecked ? tr("[S219]", "[mm]") : tr("[S217]", "[in]")};
    case 2:
        return {tr("[S222]", "Type"), {}};
    case 3:
        return {tr("[S223]", "Speed"), tr("[S224]", "[rpm]")};
    case 4:
        return {tr("[S225]", "Plunge rate"), rate};
    case 5:
        return {tr("[S228]", "Feed rate"), rate};
    case 6:
        return {tr("[S231]", "Comment"), {}};
    case 7:
        return {tr("[S235]", "Z depth"), mm ? tr("[S216]", "[mm]") : tr("[S217]", "[in]")};
    default:
        return {};
    }
}

double ExcellonDiameterRead(const std::string& text, bool inch) {
    // List texts are matched exactly and win over number parsing, and their value is returned
    // without unit conversion.
    for (const COMBOBOX_LOOKUP_RECORD_DOUBLE* r = cblt_Diameter; r && r->text; ++r)
        if (text == r->text)
            return r->value;
    double v = LeadingNumber(text);
    if (!inch)
        v /= kMmPerInch;
    if (v < 0)
        v = 0;
    // Tested after the conversion to inches, so a typed 31.5 in inch mode becomes 0.0315, while a
    // metric entry reaches this only above about 203.2 mm.
    if (v > 7.99999999)
        v /= 1000.0; // typed as thousandths
    return v;
}

std::string ExcellonTooWideQuestion(double hole, const MAIN_TOOL_TABLE_STRUCT& tool) {
    // A tool exactly as wide as the hole raises no question, and neither does a wider tool that is
    // neither a router bit nor a drill bit.
    if (!(tool.Diameter > hole))
        return {};
    if (tool.Type == kToolTypeRouterBit)
        return TooWideQuestionText("[S243]",
                                   "For the hole with diameter %.4f, you had chosen bigger router "
                                   "tool from the necessary (%.4f > %.4f)!\nDo you want to "
                                   "continue?",
                                   hole, tool.Diameter);
    if (tool.Type == kToolTypeDrillBit)
        return TooWideQuestionText("[S244]",
                                   "For the hole with diameter %.4f, you had chosen bigger drill "
                                   "tool (%.4f > %.4f)!\nDo you want to continue?",
                                   hole, tool.Diameter);
    return {};
}

} // namespace meridal
