#pragma once
// The rules of the Excellon import dialog without widgets: the preliminary
// digit guess, the tool rows and their cell texts, the reading of typed
// values, the number format handed to the reader on OK, and the detection of
// a file's number format by trying every plausible format against the
// extents of the board's other layers.
//
// Detection reads the drill file once and parses that one copy under every
// candidate format, so that all candidates see exactly the same bytes even
// when the file changes on disk meanwhile.
//
// Thread safety: main thread (reads the unit setting, the import defaults and
// the diameter list).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gerber/Drill.h"
#include "importui/GerberView.h"
#include "tooltables/ToolRecords.h"

class TDrill;
class Tarray;

// One candidate number format and what a test parse under it found.
struct DRILL_EXCELLON_AUTODETECT_STRUCT {
    // The format tried; after the parse, the format as the reader left it
    // (units, zeros and absolute stated in the file win; digits stay).
    uint8_t Absolute;
    uint8_t Inches;
    char ZeroMode; // 'L', 'T' or 0
    int32_t Integers;
    int32_t Decimals;
    // Hole centres, inches, Y negated like DRAW_DIMENSIONS.
    double MinX, MaxX, MinY, MaxY;
    int32_t HoleCount;
    int32_t DigitsMin; // -1 when no digit was read
    int32_t DigitsMax; // longest digit run before a point; -1 when none
    int32_t DecimalChars;
    uint8_t Valid; // the parse succeeded and reached an end-of-program code
};

namespace meridal {

inline constexpr int kExcellonCandidates = 216;
inline constexpr int kExcellonCandidateRoom = 360;
inline constexpr int kExcellonPathSize = 261; // 260 characters

// The drill file's bytes, read once, with its name and the CAM report's.
struct ExcellonSource {
    std::string path;
    std::string info; // empty: no report
    std::shared_ptr<const std::string> bytes; // null: the file could not be read
};
// Reads the file into memory; false (bytes null) when it cannot be read.
bool ReadExcellonSource(const std::string& path, const std::string& info, ExcellonSource& out);

// A reader on the copy (or on the file when there is no copy) with mirror
// flags 0 and the import defaults; it has read the report when one is named.
std::unique_ptr<TDrill> NewExcellonReader(const ExcellonSource& source);

// The candidates in trial order: metric then inch; no zeros, 'L', 'T';
// integers 0..5; decimals 1..6.
std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT> ExcellonCandidates();

// One test parse under the record's format; the outcome goes into the record.
bool DrillExcellonFormatAutoDetect(const ExcellonSource& source,
                                   DRILL_EXCELLON_AUTODETECT_STRUCT& record);
// The same on the named files (read into memory first).
bool DrillExcellonFormatAutoDetect(const char* drillFile, const char* infoFile,
                                   DRILL_EXCELLON_AUTODETECT_STRUCT& record);

// The score of a candidate against the board (lower is better): distance of
// the diagonals, plus 10 x the distance of the corner coordinates, plus 10 x
// the surplus of digits the file has over the candidate.
double ExcellonCandidateScore(const DRILL_EXCELLON_AUTODETECT_STRUCT& r, const DRAW_DIMENSIONS& b);
// The best scored candidate, the later one among equals; -1 when none is
// valid, none has a non-negative surplus, or the board is not valid.
int BestExcellonCandidate(const std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT>& records,
                          bool boardValid, const DRAW_DIMENSIONS& board);
// The debug lines of a detection.
std::string ExcellonDetectTimeLine(uint64_t ms);
std::string ExcellonBestLine(int index, const DRILL_EXCELLON_AUTODETECT_STRUCT& r);

// Runs every candidate on the source; the records in trial order go to
// records, the elapsed time is logged. Returns the best index or -1.
int DetectExcellonFormat(const ExcellonSource& source, bool boardValid,
                         const DRAW_DIMENSIONS& board,
                         std::vector<DRILL_EXCELLON_AUTODETECT_STRUCT>* records = nullptr);

// The board as the import browser measures it: the union of the Gerber
// files' preview extents, in inches with Y down. False when none of them
// draws anything; failed names the first file that could not be read.
bool BoardExtentsOfLayers(const std::vector<std::string>& gerbers, DRAW_DIMENSIONS& board,
                          std::string* failed = nullptr);

// The format the dialog's controls hold. A digit count of -1 is a list
// without a selection: the reader keeps its own digits then.
struct ExcellonFormat {
    bool inch = true;
    char zeros = 'L';
    bool absolute = true;
    int32_t integers = -1;
    int32_t decimals = -1;
    bool mirrorX = false;
    bool mirrorY = false;
};
// The reader's format as the controls show it (digits -1 beyond the lists:
// integers 0..5, decimals 0..6).
ExcellonFormat FormatOfReader(const TDrill& drill);
void ApplyFormatToReader(TDrill& drill, const ExcellonFormat& format);
ExcellonFormat FormatOfCandidate(const DRILL_EXCELLON_AUTODETECT_STRUCT& r);
// A list entry for a digit count: the count when the list has it, else -1.
int32_t IntegerDigitsEntry(int32_t n);
int32_t DecimalDigitsEntry(int32_t n);
// The radio button names and the letter they give back.
enum class ZeroButton { Leading, Trailing, None };
ZeroButton ZeroButtonOf(char letter);
char LetterOf(ZeroButton button);

// The preliminary guess after a test parse under the defaults: the list
// entries (-1 none) that replace the reader's; changed false when the guess
// keeps the reader's format.
struct DigitGuess {
    bool changed = false;
    int32_t integers = -1;
    int32_t decimals = -1;
};
DigitGuess GuessDigits(const TDrill& drill);

// The tool rows: rows[0] stands for the header and holds nothing; row i is
// the grid's row i.
using ExcellonRows = std::vector<DRILL_TOOL_INFO>;
// Rebuilds the rows from a reader's tool table in table order; a row without
// a tool gets a drill bit of its hole's size. When memory runs out the rows
// read so far stay and one line is logged; false then.
bool RowsFromToolTable(const Tarray* tools, ExcellonRows& rows);
bool RowsHaveCountersink(const ExcellonRows& rows);
// Enters the rows into a reader's tool table, keyed by tool number + 1, after
// scaling each hole diameter for a unit change (1 now inch: x 25.4, 0 now
// metric: / 25.4, -1 none); each row's tool diameter becomes its hole
// diameter, and a zero hole diameter enters as (number + 1) x 0.00001.
void UpdateToolTable(ExcellonRows& rows, Tarray* tools, int unitChange);

// Applies a candidate to the controls' format and the rows as the dialog's
// "Auto detect" does: a test parse of the copy under the candidate, with the
// rows (scaled for the unit change) entered first, then the rows rebuilt
// from the result. False, with nothing changed, when the file cannot be read.
// findings: what the test parse found, when given.
bool SetDrillRows(const ExcellonSource& source, const DRILL_EXCELLON_AUTODETECT_STRUCT& r,
                  ExcellonFormat& format, ExcellonRows& rows,
                  std::vector<DrillDiagnostic>* findings = nullptr);

// What a read found, as the dialog shows it before OK: one finding a line,
// "FILE line N: text", the errors before the warnings, at most
// kExcellonMessageLines of them and a line that counts the rest; empty when
// the read found nothing to tell.
inline constexpr int kExcellonMessageLines = 6;
std::string ExcellonReadingMessage(const std::string& fileName,
                                   const std::vector<DrillDiagnostic>& findings);
bool ExcellonMessageHasError(const std::vector<DrillDiagnostic>& findings);

// The final parse of OK: a new reader on the drill file with the format and
// the rows' tools; accepted is the parse result (false when the file cannot
// be opened). The reader is returned in every case.
std::unique_ptr<TDrill> ExcellonFinalParse(const std::string& path, const std::string& info,
                                           const ExcellonFormat& format, ExcellonRows& rows,
                                           bool* accepted);

// Grid texts of row r (columns 0 row number, 1 hole, 2 type, 3 speed,
// 4 plunge rate, 5 feed rate, 6 comment, 7 countersink depth); inch is the
// state of "English [INCH]".
std::string ExcellonCellText(const DRILL_TOOL_INFO& row, int32_t column, int32_t rowNumber,
                             bool inch);
// Caption and unit line (empty when none) of a column.
std::pair<std::string, std::string> ExcellonHeader(int32_t column, bool metricChecked);

// Typed values. A diameter: a list text gives its value, else a number in
// the checked units, negative as 0, above 7.99999999 in read as thousandths.
double ExcellonDiameterRead(const std::string& text, bool inch);
// The question before a tool wider than the hole is taken (router or drill
// bit); empty when none is needed.
std::string ExcellonTooWideQuestion(double hole, const MAIN_TOOL_TABLE_STRUCT& tool);

} // namespace meridal
