#pragma once
// ODB++ jobs to files the board import reads: one RS-274X file per graphic
// layer, plated and non-plated Excellon files per drill layer and one
// placement CSV per component layer, all written into an output folder.
//
// A job is outside input: layer and symbol names that would leave their
// folder are refused, coordinates that are not finite or lie beyond 2,000
// inches fail their layer (logged with file and line), and every file is
// written atomically. Folder listings are sorted by name with ASCII case
// ignored, so the result never depends on the filesystem's order.
//
// Threads: one TODBpp per thread; ImportODB_Ex may run on any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "clipper.hpp"
#include "odb/OdbText.h"

namespace meridal::odb {

// Kinds of conversion and of output file.
inline constexpr int kOdbGerber = 1;
inline constexpr int kOdbPlated = 2;
inline constexpr int kOdbNonPlated = 3;
inline constexpr int kOdbPnP = 4;
inline constexpr int kOdbEdaData = 5;

struct OdbOutputFile {
    std::string name;  // in the output folder
    std::string layer; // the job's layer it was made of
    int kind = 0;
    int64_t records = 0; // features, holes or components written
};

struct OdbImportReport {
    std::string layersFolder; // relative to the job folder
    bool eda = false, symbols = false;
    std::vector<OdbOutputFile> files;
    // Why the job gave nothing, or why a layer was left out: "layer
    // 'top': reason", as the user reads it.
    std::vector<std::string> failures;
};

// The largest coordinate a job may hold, in inches: output integers of a
// millionth of an inch stay within 32 bits.
inline constexpr double kOdbMaxInches = 2000.0;

// The first folder below root (depth first, entries sorted by name with
// ASCII case ignored, links not followed) whose name equals name, case
// ignored; empty when there is none.
std::string FindFolder(const std::string& root, const std::string& name);
// A file (or folder) of a job by its name, whatever case it was written in.
std::string ChildNoCase(const std::string& folder, const std::string& name, bool folderWanted);

// A name that may be joined to a folder: not empty, no '/' or '\', not "."
// or "..".
bool IsPlainName(const std::string& name);

} // namespace meridal::odb

struct O2GE_ROW {
    const char* name;
    const char* ext;
    int type;
};
// The known layer names with their file extension and type (43 rows).
const std::vector<O2GE_ROW>& O2GE();
const char* GetODBFileExt(const char* layer); // "" when unknown
int GetODBFileType(const char* layer);        // 0 when unknown
int GetODBFileTypeIndex(const char* layer);   // -1 when unknown

struct ODB_APERTURE_STRUCT {
    int D = 0;
    int type = 0; // 1 rect, 2 square, 3 round, 4 oval, 5 donut, 6 octagon, 7 diamond
    int count = 0;
    double p[8] = {};
    char marker[8] = {};
};

struct ODB_PAD_APERTURE_STRUCT {
    int symbol = 0;
    int orientation = 0;
    double rotation = 0; // degrees, clockwise
    int D = 0;           // 0 until its own aperture is written
};

struct ODB_DRILL_INFO_STRUCT {
    double xs = 0, ys = 0, xe = 0, ye = 0;
    int symbol = 0;
    uint8_t polarity = 0;
    int dcode = 0;
    int orientation = 0;
    uint8_t slot = 0;
    uint8_t plated = 0;
    std::string attributes;
};

// One record of a user symbol: 1 surface start (polarity in flag), 2 surface
// end, 3 contour start (x, y; island in flag), 4 arc (end x, y, centre x, y;
// counter-clockwise in flag), 5 segment (x, y), 6 contour end.
struct ODB_SYMBOL_RECORD {
    int type = 0;
    double v[4] = {};
    uint8_t flag = 0;
};
struct SYMBOL_STRUCT {
    std::vector<ODB_SYMBOL_RECORD> records;
};

struct ODB_FOOTPRINT_STRUCT {
    std::string name;
    double pitch = 0, xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int index = 0;
};

// One record of a package shape: 1 rectangle (x, y, w, h), 2 contour begin,
// 3 contour end, 4 polygon begin (x, y), 5 square (x, y, half side), 6 arc
// (end x, y, centre x, y; counter-clockwise in flag), 7 segment (x, y),
// 8 polygon end, 9 circle (x, y, radius).
struct ODB_SHAPE_RECORD {
    int type = 0;
    double v[4] = {};
    uint8_t flag = 0;
};

struct ODB_PIN_STRUCT {
    std::vector<ODB_SHAPE_RECORD> shape;
    std::string name; // empty for the package body
    char type = 0;
    double x = 0, y = 0;
    char f6 = 0, f7 = 0, f8 = 0;
};

class QImage;

class TODBppPKG {
  public:
    explicit TODBppPKG(const ODB_FOOTPRINT_STRUCT& fp) : footprint(fp) {}
    void AddPin(const ODB_PIN_STRUCT& pin);
    bool SetPinData(std::vector<ODB_SHAPE_RECORD> shape);
    void SetAngle(double degrees);

    std::vector<ODB_PIN_STRUCT> items; // item 0 is the body
    double cosine = 1.0, sine = 0.0, angle = 0.0;
    ODB_FOOTPRINT_STRUCT footprint;
};

// How a package is drawn on a picture: position in pixels, angle in degrees,
// scale in pixels per file unit (0 or less: fit the picture).
struct ODB_DRAW_SETTINGS {
    double x = 0, y = 0;
    double angle = 0;
    double scale = 0;
    bool fillBackground = false;
    bool centreCross = false;
};

class TODBpp {
  public:
    TODBpp();
    ~TODBpp();
    TODBpp(const TODBpp&) = delete;
    TODBpp& operator=(const TODBpp&) = delete;

    void Clear();
    // One file: source to target (null: nothing written) as kind; false when
    // the file cannot be read, holds nothing to convert or fails.
    bool Convert(const std::string& source, const char* target, const char* name, int kind);
    void SetImperial(bool imperial);

    // Job settings that outlive Clear.
    bool jobImperial = true; // units each file starts in
    std::string symbolsFolder;
    std::string edaDataFile;
    std::string platedText = "1=0";
    std::map<int, ODB_FOOTPRINT_STRUCT> packageNames; // package index + 1

    // The package list of the EDA data last converted (kind 5).
    std::vector<std::unique_ptr<TODBppPKG>> packages;
    int FindFootPrint(const std::string& name) const;
    // Draws a package on the picture: body green, pin "1" red, other pins white.
    bool Draw(int index, QImage& image, const ODB_DRAW_SETTINGS& settings);
    bool DrawFootPrint(const std::string& name, QImage& image, const ODB_DRAW_SETTINGS& settings);

    // The last conversion: records written, the text built, why it failed.
    int64_t recordsWritten = 0;
    // Records the Gerber reader makes of the text written for a graphic
    // layer (never more than it takes: kGerberRecordCeiling).
    int64_t readerRecords = 0;
    std::string output;
    std::string failure;

    // Parts used by the symbol loader and the tests.
    bool LoadSymbol(const std::string& folder, const std::string& name, SYMBOL_STRUCT& symbol);

    // The source file being converted (for messages).
    const std::string& source() const { return source_; }
    bool imperial() const { return imperial_; }
    double unitScale() const { return unitScale_; }

  private:
    bool ConvertGerber(const std::string& path, size_t size, const char* name);
    bool ConvertDrill(const std::vector<std::string_view>& lines, bool plated);
    bool ConvertPnP(const std::vector<std::string_view>& lines, const char* name);
    bool ConvertEDAData(const std::vector<std::string_view>& lines);

    bool imperial_ = true;
    double unitScale_ = 1.0;
    double milsPerUnit_ = 1000.0;
    std::string source_;
    // The file being converted and its lines, kept from file to file so a
    // job's layers reuse one allocation.
    meridal::odb::FileBytes input_;
    std::vector<std::string_view> lines_;
};

bool ImportODB_Ex(const char* jobFolder, const char* outFolder);
bool ImportODB_Ex(const char* jobFolder, const char* outFolder, meridal::odb::OdbImportReport* report);
// A conversion object holding the packages of one EDA data file; null when
// the file cannot be read or holds nothing.
std::unique_ptr<TODBpp> LoadEDA(const char* path);
