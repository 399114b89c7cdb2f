#pragma once
// The Excellon drill reader: one NC drill file into a table of tools and a
// list of holes and slots.
//
// A drill file does not describe itself reliably, so the number format (units,
// digits, zero omission, absolute or incremental) comes from the import
// defaults, the file's header, a CAM drill report or the import dialog, and
// the reader keeps statistics of the digits it saw for format detection.
//
// Thread safety: a TDrill belongs to one thread at a time; it shares nothing
// but the import defaults, which it only reads when it is made.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NumberLimits.h"
#include "foundation/Tarray.h"
#include "tooltables/ToolRecords.h"

class CNCProjectClass;

// One hole or slot. Y is negated (file Y up becomes record Y down), all
// lengths in inches. A hole has Start = End. No file stores this record.
struct DRILL_INFO {
    double Diameter;  // tool diameter, inches
    double StartX;    // inches
    double StartY;    // inches, negated
    double EndX;      // inches
    double EndY;      // inches, negated
    int32_t Tool;     // T number of the current tool record, 0 when none is current
    uint8_t Slot;     // 1 when start and end differ
    int32_t State;    // 0 when read; rows of the hole editing copy a field here
    int32_t Selected; // 0 when read; non-zero marks a hole selected by the hole editing
};

namespace meridal {

enum class DrillSeverity : uint8_t { Warning, Error };

// A finding of the last read, for the user: "file.drl line 12: ...".
struct DrillDiagnostic {
    int32_t line;
    DrillSeverity severity;
    std::string text;
};

inline constexpr int kDrillBlockSize = 16384;
inline constexpr int kDrillBlockLimit = 16375; // longer blocks end the read
inline constexpr int kDrillMaxDigits = 14;     // per part of a coordinate
inline constexpr int kDrillNameSize = 261;
// Numbers beyond any physical board are refused: a drill wider than 10 in,
// a coordinate farther than 2 m from the origin, more repeats than a block
// may ask for.
inline constexpr double kDrillMaxDiameter = kMaxToolInches;       // inches
inline constexpr double kDrillMaxCoordinate = kMaxPositionInches; // inches
inline constexpr int32_t kDrillMaxRepeats = 9999;

// Parts of the number format that the last read found declared in the file
// (bits of TDrill::Declared).
inline constexpr uint8_t kDrillDeclaredUnits = 1;
inline constexpr uint8_t kDrillDeclaredDigits = 2;
inline constexpr uint8_t kDrillDeclaredZeros = 4;

// Clamps a digit count from settings, reports, projects or dialogs, so that
// the integer and decimal digits together always fit the decoding field.
inline int32_t ClampDrillDigits(int32_t n) {
    return n < 0 ? 0 : (n > kDrillMaxDigits ? kDrillMaxDigits : n);
}

const char* DrillSeverityName(DrillSeverity severity);
// "line N: text" as the user reads it; the text alone when it has no line.
std::string DrillDiagnosticText(const DrillDiagnostic& d);

} // namespace meridal

class TDrill {
public:
    // fileName: at most 260 characters are kept. mirror: bit 0 X, bit 1 Y.
    TDrill(const char* fileName, uint8_t mirror);
    ~TDrill();
    TDrill(const TDrill&) = delete;
    TDrill& operator=(const TDrill&) = delete;

    // Reads the report (when InfoFileName is set), then the file in normal mode.
    bool AutoProcess();
    // The same in test mode: undefined tools get placeholders, overlong
    // coordinates do not stop their block.
    bool ProcessTest();
    // Reads a CAM drill report ("NC Drill Setup"); null keeps InfoFileName.
    // True when at least one tool was read. A tool no drill can be (over
    // 10 in, or written with an exponent) stops the report there: the error,
    // naming the report and its line, leads the next read's Diagnostics.
    bool ProcessDrillInfo(const char* reportName);
    bool Open();
    void Close();
    // Reads these bytes in place of the file named FileName, which then only
    // names the source in messages; null goes back to the file. Readers may
    // share one copy, so that several parses see exactly the same bytes.
    void SetSourceBytes(std::shared_ptr<const std::string> bytes);
    // Reads the open file; true only when the program ended with an end code.
    // Holes and extents start empty; tools already held are kept and win over
    // the header's definitions.
    bool Process(bool test);
    // Re-reads the file in test mode with new mirror flags (bit 0 X, bit 1 Y).
    bool ApplyMirror(uint8_t mirror);
    bool IsValidDrill() const;
    bool IsPossibleDrill() const;
    // Next line into Block; true at the end of the file with nothing read.
    bool get_data_block(bool skipBlanks);
    // One coordinate at ReadPos, inches. axis: 0 X, 1 Y.
    double get_coord(int axis, bool absolute);

    // Appends the drill record to a placement record (project folder).
    bool Export(CNCProjectClass* record);

    // Sets both digit counts of an axis, clamped to 0..14.
    void SetDigits(int axis, int32_t integers, int32_t decimals);

    char FileName[meridal::kDrillNameSize] = {};
    FILE* File = nullptr;                      // open only while reading
    char Block[meridal::kDrillBlockSize] = {}; // the current line
    int32_t BlockLength = 0;
    int32_t LineNumber = 0;
    int32_t ReadPos = 0;
    double Scale[2] = {1.0, 1.0};  // factor on every coordinate
    double Offset[2] = {0.0, 0.0}; // added to every coordinate, file units
    char ZeroMode = 0;             // 'L' leading omitted, 'T' trailing omitted, 0 none
    int32_t Decimals[2] = {};
    int32_t Integers[2] = {};
    uint8_t Absolute = 1;
    uint8_t Inches = 1;
    double Position[2] = {}; // running X and Y of incremental coordinates, inches
    uint8_t Incomplete = 0;
    uint8_t EmptyNumber = 0;
    uint8_t TestMode = 0;
    Tarray* Holes = nullptr; // DRILL_INFO, keys 1, 2, 3... in reading order; owned
    Tarray* Tools = nullptr; // DRILL_TOOL_INFO keyed by tool number + 1; owned
    // Inches, file orientation (Y up): min X - r, max X + r, min Y - r,
    // max Y + r with r the tool radius, then min X, max X, min Y, max Y.
    double Extents[8] = {};
    char InfoFileName[meridal::kDrillNameSize] = {};
    int32_t DigitsMin = -1;
    int32_t DigitsMax = -1;
    int32_t DecimalChars = 0;
    uint8_t Countersink = 0;
    uint8_t MirrorX = 0;
    double ReservedA = 0.0;
    uint8_t MirrorY = 0;
    double ReservedB = 0.0;

    // kDrillDeclared bits: what of the number format the file itself gave in
    // the last read; the rest came from the defaults, a report or the dialog.
    uint8_t Declared = 0;

    // Warnings and errors of the last read, in line order.
    std::vector<meridal::DrillDiagnostic> Diagnostics;
    // What the last ProcessDrillInfo refused (each text names the report and
    // its line); the next read's Diagnostics begin with them.
    const std::vector<meridal::DrillDiagnostic>& ReportFindings() const { return reportFindings_; }

private:
    bool ReadNumber(double* value);
    // A G, M, T or R number; false when outside the 32-bit range.
    bool ReadInteger(int32_t* value);
    // What one header block did.
    enum class HeaderStep { Next, End, EndAtBody, Fail };
    HeaderStep HeaderBlock(int index);
    // The header blocks up to their '%' (or the first coordinate block); the
    // opening M48 block has been read already when inBody is set.
    bool ReadHeader(bool inBody, bool* firstBodyBlock);
    bool ReadBody(bool firstBodyBlock);
    // A declared number format: ",000.000" fields of the units line and
    // ";FILE_FORMAT=a:b" comments.
    void ReadUnitsLine(bool inch);
    // A units declaration (a units line, G70/G71, M71/M72): the units, the
    // number format when the file gave no digits, and the sizes of the tools
    // the file defined before its first declaration.
    void DeclareUnits(bool inch);
    // A tool defined by the file itself; remembered while its units are
    // still assumed.
    void StoreFileTool(int32_t number, double diameter);
    bool ReadFormatComment();
    bool BodyTool();
    // Scans X and Y words (and G85 when g85 is given) into the current point;
    // true when a coordinate was read.
    bool ReadPoint(double* x, double* y, bool* g85, double* slotX, double* slotY);
    bool RouteSegment(int motion, double* x, double* y);
    // Tells that the current block's coordinate was refused; true when the
    // read goes on without the block (test mode).
    bool RefuseBlock();
    // A tool's diameter as the file writes it after 'C', in inches; false
    // (with an error told) for one written with an exponent or wider than
    // any drill.
    // written: the diameter's text as the file has it.
    bool ReadDiameter(int32_t number, double* diameter, std::string* written);
    // What is wrong with the text of the number read from start up to
    // ReadPos: " is written with an exponent" or " is not a finite number",
    // empty when nothing is. written: the number's text, the wrong part
    // included.
    std::string NumberTextFault(int32_t start, std::string* written) const;
    bool AddHole(double sx, double sy, double ex, double ey);
    // A body block the reader does not know (named, up to a number of them,
    // so that what it held is not lost without a word).
    void PassOver();
    // The end code was read: what still follows is not drilled, and holes
    // there are named. Returns true.
    bool EndOfProgram();
    // The file defines tool number again, diameter in inches: the first
    // definition stays, and a different size is named.
    void NoteRedefinition(int32_t number, double diameter, const std::string& written);
    void AddDiagnostic(meridal::DrillSeverity severity, const std::string& text);
    void WarnOnce(int which, const std::string& text);
    bool FindTool(int32_t number, DRILL_TOOL_INFO* tool) const;
    void StoreTool(int32_t number, double diameter);

    std::shared_ptr<const std::string> source_; // bytes read in place of the file
    bool atEnd_ = false;                        // an overlong block ended the file
    bool notText_ = false;                      // a byte that no text file holds ended the file
    bool coordRefused_ = false;  // the last get_coord had more digits than can be read
    bool coordTooFar_ = false;   // the last get_coord lies beyond any board
    bool coordExponent_ = false; // the last get_coord was written with an exponent
    bool pointRefused_ = false;  // the last ReadPoint met such a coordinate
    uint8_t formatInches_ = 1;   // the units the digit counts were chosen for
    // The caller's units and digit counts as the read began: a declaration
    // that comes back to those units gets the caller's digits back.
    uint8_t callerInches_ = 1;
    int32_t callerIntegers_[2] = {};
    int32_t callerDecimals_[2] = {};
    int32_t blockLine_ = 0; // line of the current block, 1-based
    int32_t lastBlockLine_ =
        0; // line of the last block read; the end of the file is reported there
    int32_t currentTool_ = -1;
    DRILL_TOOL_INFO current_ = {};
    bool haveCurrent_ = false;
    DRILL_TOOL_INFO lastStored_ = {}; // the tool a header block defined last
    bool haveLastStored_ = false;
    bool haveExtents_ = false;
    uint32_t warned_ = 0;
    // Tools this read defined before the file declared its units.
    std::vector<int32_t> assumedUnitTools_;
    // Tools this read took from the file, with the line of each definition.
    std::vector<std::pair<int32_t, int32_t>> fileToolLines_;
    int32_t passedOver_ = 0; // body blocks not known, this read
    bool quietTail_ = false; // reading what follows the end code
    // What the last report read refused; copied into each read's Diagnostics.
    std::vector<meridal::DrillDiagnostic> reportFindings_;
};
