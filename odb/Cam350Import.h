#pragma once
// The CAM350 text export converter: reads one export into memory, cuts it into
// its marked sections and writes one Gerber RS-274X file per layer and one
// Excellon drill file into a fresh private folder (mkdtemp) below the program's
// temporary folder. The import dialog owns one converter and forwards to it;
// the probe and the tests run it without any window.
//
// Units: the export's numbers are export units; inches = v * 2 / 25,400,000.
// Every file is written whole or not at all (atomic rename). File names come
// from layer names only through a filter that keeps them inside the folder.
//
// Threads: any one thread at a time per converter; no globals are touched
// besides the debug log.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NumberLimits.h"

namespace meridal::cam350 {

enum class Severity { Warning, Error };

struct Cam350Diagnostic {
    int line = 0; // 1-based line of the export, 0 when none
    Severity severity = Severity::Warning;
    std::string text;
};

struct Cam350Layer {
    std::string name;     // as read from the layers section, for the list
    std::string fileName; // the file written in Folder(), empty when none
    std::string body;     // Gerber body text
    int flashes = 0;      // pads flashed into the body
    bool hasBody = false; // selected at least once
};

// Where a marked section lies in a text: the start marker at start, its
// contents [begin, end) between the two markers, and next, the first byte
// after the end marker.
struct SectionSpan {
    size_t start = 0, begin = 0, end = 0, next = 0;
};
// The first case-insensitive occurrence of start at or after from, then the
// first occurrence of end after it. nullopt when either is missing.
std::optional<SectionSpan> FindSection(std::string_view text, size_t from, std::string_view start,
                                       std::string_view end);

// The RS-274X D-code of aperture index i (negative indexes pass unchanged).
int ApertureLookupId(int index);

// A layer name made into a file name: bytes outside [A-Za-z0-9._-] become
// '_', at most 180 bytes, "." and ".." become "Layer-<index>.gbr".
std::string LayerFileName(std::string_view name, int index);

// Text of the export written into Gerber (names, comments): '*', '%' and
// control bytes become '_'.
std::string GerberSafeText(std::string_view text);

// The most layers an export may list; more is refused as malformed.
inline constexpr int kMaxLayers = 4096;
// Exports larger than this are refused before they are read.
inline constexpr uint64_t kMaxExportBytes = 256ull << 20;
inline constexpr const char* kDrillFileName = "Drill.drl";

class Cam350Import {
public:
    Cam350Import() = default;
    Cam350Import(const Cam350Import&) = delete;
    Cam350Import& operator=(const Cam350Import&) = delete;

    // Reads the export and writes the files into a new folder below parent
    // (empty: the program's private temporary folder). False with Error() set
    // when the export cannot be read, a required section is missing or
    // malformed, a number is no board's (a size that is negative or beyond
    // 10 in, a position beyond 2 m), or the folder cannot be made; the state
    // then holds no layers.
    bool ImportCAM350(const std::string& exportPath, const std::string& parent = {});

    // Empties the state; cam_init also makes the folder (false when it
    // cannot: the error is set and logged).
    bool cam_init(const std::string& parent);
    void cam_free();
    bool Initialised() const { return initialised_; }

    const std::string& Folder() const { return folder_; }
    // folder/fileName when fileName is a plain name of this import's folder;
    // empty otherwise (a separator, "." or "..", or no folder).
    std::string PathOf(std::string_view fileName) const;

    const std::vector<Cam350Layer>& Layers() const { return layers_; }
    const std::vector<std::string>& GeneratedFileNames() const { return generated_; }
    bool DrillMade() const { return drillMade_; }
    const std::string& DrillPath() const { return drillPath_; }

    int ApertureCount() const { return static_cast<int>(definitions_.size()); }
    const std::vector<std::string>& ApertureDefinitions() const { return definitions_; }
    int MacroCount() const { return macroCount_; }
    const std::string& MacroText() const { return macroText_; }

    bool HasUnit() const { return hasUnit_; }
    int Unit() const { return unit_; }
    bool HasResolution() const { return hasResolution_; }
    double Resolution() const { return resolution_; }

    const std::vector<Cam350Diagnostic>& Diagnostics() const { return diagnostics_; }
    // Why the import failed, and the export line (0 when none).
    const std::string& Error() const { return error_; }
    int ErrorLine() const { return errorLine_; }

private:
    struct Pad {
        double x, y; // export units
        int layer, aperture;
    };
    struct Pending {
        int kind = -1;
        size_t expected = 0;
        int count = 0; // LINE / POLYGON point count as written
        int line = 0;
        std::vector<double> values;
        bool Complete() const { return kind >= 0 && values.size() >= expected; }
        // Empty again, keeping the values' room for the next command.
        void Reset() {
            kind = -1;
            expected = 0;
            count = 0;
            line = 0;
            values.clear();
        }
    };

    bool Fail(int line, std::string reason);
    void Warn(int line, std::string text);
    // Notes why the import is refused, while a section is read (Fail frees
    // the text being walked); the first reason counts. Returns false.
    bool Refuse(int line, std::string reason);
    // Whether v (export units) can be taken for that use; refuses the
    // import with what it is when not.
    bool Take(int line, std::string_view what, double v, NumberUse use);
    bool Refused() const { return !refusal_.empty(); }
    int LineOf(size_t offset);

    void ReadSettings(const SectionSpan& s);
    bool ReadLayers(const SectionSpan& s);
    void ReadPads(const SectionSpan& s);
    bool ReadCustomApertures(const SectionSpan& s);
    bool ReadCustomBlock(std::string_view block, int firstLine, int& exposure);
    void ReadApertures(const SectionSpan& s);
    void ReadToolTables(const SectionSpan& s);
    void ReadHits(const SectionSpan& s);
    void ReadGraphic(const SectionSpan& s);
    bool CarryOutGraphic(Pending& p);

    void SelectAperture(int index);
    void SelectLayer(int n);
    void ApplyFill(int v);
    void GenerateLayers();
    bool WriteFile(const std::string& name, const std::string& text, int line);
    bool WriteFile(const std::string& name, std::string_view head, std::string_view body, int line,
                   std::string_view tail = {});
    void Blank(const SectionSpan& s);

    std::string text_; // the whole export
    std::string folder_;
    std::vector<Cam350Layer> layers_;
    std::vector<Pad> pads_;
    std::vector<std::string> definitions_, apertureNumbers_, generated_;
    std::string macroText_;
    int macroCount_ = 0;
    std::string body_; // the active layer body
    int activeLayer_ = -1, activeAperture_ = -1, activeDCode_ = -1;
    int fillMode_ = 0;
    bool clearPolarity_ = false;
    std::string drillText_;
    std::vector<int> drillTools_;
    bool drillMade_ = false;
    std::string drillPath_;
    int unit_ = 0;
    bool hasUnit_ = false;
    double resolution_ = 1.0;
    bool hasResolution_ = false;
    bool initialised_ = false;
    std::vector<Cam350Diagnostic> diagnostics_;
    std::string error_;
    int errorLine_ = 0;
    std::string refusal_;
    int refusalLine_ = 0;
    size_t lineCursor_ = 0; // LineOf's memory: offset and its line
    int lineAtCursor_ = 1;
};

} // namespace meridal::cam350
