#pragma once
// Completing an RS-274-D Gerber file: aperture list files (".APT", ".APP"
// and the tables board-design tools write beside their RS-274-D output), the
// table of missing D-codes with the shape and sizes each one gets, and the
// RS-274X header that is put in front of the file's unchanged text so that
// the reader finds every aperture defined.
//
// Sizes are in the unit of the file (inches or millimetres); in inch mode a
// size of 1.0 or more is taken as mils when the header is written, so lists
// may give inch sizes either way. Angles are degrees.
//
// Threads: any thread; nothing here keeps state between calls.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Gerber;
class Tarray;

// One aperture definition: a row of the missing-aperture table, a line of a
// list file, an item of the table ImportAPT returns.
struct APERTURE_STRUCT {
    int32_t DCode; // 10 to 999 in list files; any missing D-code in the table
    int32_t Type;  // shape 0..6, row of AIS; 0 undefined
    double Param1; // first value of the shape (AIS labels), file units or degrees
    double Param2;
    double Param3;
    double Param4; // no shape uses it; kept 0
};

// One shape: its number, name as shown and written, how many values it has
// and their labels (null beyond the count). The table ends with a row whose
// Name is null; its index is the shape number.
struct APERTURE_INFO_SHAPE {
    int32_t Shape;
    const char* Name;
    int32_t Values;
    const char* Labels[4];
};
extern const APERTURE_INFO_SHAPE AIS[];
inline constexpr int32_t kApertureShapeCount = 7; // rows of AIS before the end row

// A shape word of list files; compared in table order, ASCII case ignored.
// Ends with a row whose Word is null.
struct APERTURE_TYPE_WORD {
    int32_t Shape;
    const char* Word;
};
extern const APERTURE_TYPE_WORD ApTS[];

// Reads an aperture list file into a new table of APERTURE_STRUCT keyed by
// D-code (ascending). Null when the file cannot be read or holds no
// acceptable line. The caller deletes the table.
Tarray* ImportAPT(const char* path);
// The entry's list-file line, without line end; true for shapes 1 to 6,
// false with an empty text for any other shape.
bool DumpAperture(std::string& out, const APERTURE_STRUCT& entry);

namespace meridal {

// The number at the start of text as the C library's atof reads it (an
// optional '+' too); 0 when there is none or it is out of range.
double LeadingNumber(std::string_view text);

// ImportAPT on bytes in memory (any bytes; a zero byte separates tokens).
Tarray* ReadApertureList(const char* bytes, size_t size);

// The number format of the header to build.
struct Rs274dFormat {
    bool Inch = true;
    bool Absolute = true;
    int32_t IntDigits = 2;
    int32_t DecDigits = 3;
    char ZeroOmission = 'L'; // 'L' leading omitted, 'T' trailing, 'D' none
};
// The format the reader assumed for a file (X axis digits).
Rs274dFormat FormatOfGerber(const Gerber& gerber);

// "%FS..*%", "%MO..*%", one "%ADD..*%" per defined entry in table order and
// "%LPD*%", each line ending in CR LF.
std::string BuildRs274xHeader(const Rs274dFormat& format,
                              const std::vector<APERTURE_STRUCT>& table);

// The shape's number of values (0 for shapes outside the table).
int32_t ApertureShapeValues(int32_t shape);
// The shape's name ("" outside the table).
const char* ApertureShapeName(int32_t shape);

// Replaces every table entry whose D-code the list defines; how many.
int TakeApertureDefinitions(std::vector<APERTURE_STRUCT>& table, Tarray& list);

// Merges the table into a list file: the file's other D-codes stay, each
// defined table entry gets its current line, undefined entries lose theirs,
// lines the reader does not accept are dropped. The file is replaced whole.
// False, with the file untouched, when no line would be written or the
// write fails.
bool MergeApertureList(const char* path, const std::vector<APERTURE_STRUCT>& table);

enum class Rs274xWrite {
    Written,
    SourceUnreadable, // nothing written
    NotWritten,       // the output could not be written
};
// Writes the header followed by the RS-274-D file's bytes to outPath.
Rs274xWrite WriteRs274xFile(const char* rs274dPath, const std::string& header,
                            const char* outPath);
// The built file's path: the RS-274-D file's name in this copy's "~Temp"
// folder; empty when the temporary folder cannot be had.
std::string Rs274xOutputPath(const char* rs274dPath);

// The state of one completion, without a window: what the missing-apertures
// dialog edits and what the probe builds.
struct Rs274dCompletion {
    std::string sourcePath;             // the RS-274-D file
    std::vector<APERTURE_STRUCT> table; // one entry per missing D-code, ascending
    Rs274dFormat format;
    std::string outputPath; // empty until the first build names it

    // The table of the reader's missing set and the format it assumed.
    void Start(const Gerber& gerber, const std::string& path);
    // Takes the entries a list file defines: how many table entries it
    // defined; -1 when the file is unreadable or holds no definition.
    int ImportApertures(const char* path);
    bool ExportApertures(const char* path) const;
    // Builds the header and writes the file (naming the output on first use).
    Rs274xWrite Build();
    // Table entries still of shape 0.
    int UndefinedCount() const;
};

} // namespace meridal
