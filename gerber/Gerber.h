#pragma once
// Gerber: one parsed Gerber layer (RS-274X, or RS-274-D whose D-codes end up
// in the missing-aperture set). The constructor reads the whole file and
// leaves the records (VECTOR_INFO, in dots of the given resolution, Y down),
// the apertures, the macro templates, the draw list and the image extent.
//
// Threads: readers of different files may run at the same time on different
// threads; one object is used by one thread at a time. The reader keeps no
// static state; only the count of live objects is shared (atomic).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/NumberLimits.h"
#include "gerber/Aperture.h"
#include "gerber/VectorInfo.h"

class Tarray;
class TBitmapDraw;

// Memory all apertures of one layer may hold, bytes: the file decides how
// many there are, and one short %AD can ask for a macro of thousands of
// primitives. Beyond it the reading stops with the error flag. 256 MB unless
// changed; read when a Gerber object is made, from any thread.
extern std::atomic<uint64_t> GerberApertureBudget;

enum GerberSeverity : int32_t {
    GERBER_WARNING = 1,
    GERBER_ERROR = 2,
};

// One finding of the reader: the 1-based line of the file, its severity, a
// constant text (one of the kGerberMsg texts) and what it is about when the
// text alone does not say ("aperture macro 'NAME'"), else empty.
struct GerberDiagnostic {
    int32_t line;
    int32_t severity;
    const char* text;
    std::string subject = {};
};

// "line N: " with the subject and the text, as the user reads it.
std::string GerberDiagnosticText(const GerberDiagnostic& d);

namespace meridal {
// A layer wider or taller than this is no board (2 m, as far as a coordinate
// may lie from the origin), inches.
inline constexpr double kGerberLayerSideLimit = kMaxPositionInches;
// Records a file may make: a floor, plus so many per byte of the file, never
// more than the absolute ceiling. A short file that asks for millions of
// records is refused instead of filling the memory. A board's own file spends
// some 20-30 bytes on a record, so eight records per byte still leaves room
// for a step-and-repeat panel of many copies; at 64 per byte a 37 KB file
// could ask for 1.5 million copied records (600 MB, seconds of work).
inline constexpr int64_t kGerberRecordFloor = 20000;
inline constexpr int64_t kGerberRecordsPerByte = 8;
inline constexpr int64_t kGerberRecordCeiling = 2000000;
// Most edges the region polygon of a drawing may hold (its list stays below
// 2 GB); further edges are dropped.
inline constexpr int64_t kMostRegionEdges = 0x7FF00000 / 40;
// The capacity of the region edge list after growing from capacity edges;
// capacity itself when it cannot grow.
int64_t GrownRegionEdgeCapacity(int64_t capacity);
// Whether a record outside a region stamps a shape in the raster: not one
// drawn without an aperture, nor one of an aperture without a shape (an
// unknown primitive, or one short of the parameters its shape needs, which
// the reader records alike). Whatever builds shapes from the records leaves
// such a record out too, so that both show the same copper.
inline bool RecordDrawsShape(const VECTOR_INFO& r) {
    return r.ApertureType != GERBER_AP_NONE && r.ApertureType != GERBER_AP_UNKNOWN;
}
} // namespace meridal

// Texts of the reader's diagnostics.
inline constexpr const char* kGerberMsgUnplaced = "too many characters that are not Gerber codes";
inline constexpr const char* kGerberMsgLongParameter =
    "parameter block (%...%) longer than 65,540 characters";
inline constexpr const char* kGerberMsgCoordDigits =
    "coordinate has more digits than the number format allows";
inline constexpr const char* kGerberMsgNoDrawing = "the file draws nothing";
inline constexpr const char* kGerberMsgNoMemory = "out of memory while reading";
inline constexpr const char* kGerberMsgKnockout = "knockout parameter %KO ignored";
inline constexpr const char* kGerberMsgMacroCut = "aperture macro text too long, cut";
inline constexpr const char* kGerberMsgRepeatTooLarge =
    "step and repeat makes too many records, not repeated";
inline constexpr const char* kGerberMsgApertureMemory =
    "apertures need more memory than one layer may use";
inline constexpr const char* kGerberMsgApertureTooLarge =
    "aperture larger than 16 inches at this resolution, not drawn";
inline constexpr const char* kGerberMsgNoEnd = "the file ends without M02";
inline constexpr const char* kGerberMsgLayerTooLarge = "the layer is larger than 2 m a side";
inline constexpr const char* kGerberMsgTooManyRecords =
    "the file makes more records than a file of its size can";
inline constexpr const char* kGerberMsgMacroDivide = "division by zero, taken as 0";
inline constexpr const char* kGerberMsgMacroNesting = "expression nested deeper than 64 levels";
inline constexpr const char* kGerberMsgMacroExpression = "expression cannot be read as a number";
inline constexpr const char* kGerberMsgMacroPrimitive = "unknown primitive code, not drawn";
inline constexpr const char* kGerberMsgApertureExponent =
    "aperture parameter written with an exponent";
inline constexpr const char* kGerberMsgApertureNotFinite =
    "aperture parameter is not a finite number";
inline constexpr const char* kGerberMsgApertureNegative = "aperture size is negative";
inline constexpr const char* kGerberMsgApertureTooWide =
    "aperture size is larger than any tool (10 in)";
inline constexpr const char* kGerberMsgOutlineVertices =
    "outline vertex count does not match the points given";
inline constexpr const char* kGerberMsgForeignByte = "no Gerber file holds this byte";
inline constexpr const char* kGerberMsgForeignByteText =
    "no Gerber file holds this byte; passed over in a comment or attribute";
inline constexpr const char* kGerberMsgPolygonVertices =
    "polygon vertex count outside 3..100, clamped";

class Gerber {
public:
    // One entry of the draw list as the rasteriser and the extent read it:
    // the values given to add_to_drawlist (dots, radians). Entry i goes with
    // record i, and the list keeps only what the record does not hold (the
    // aperture, the Clear before a macro primitive's exposure, the line):
    // a layer of millions of strokes would otherwise be held twice.
    struct DrawList {
        enum PLOT_MODE : int32_t { PLOT_ARC = 0, PLOT_LINE = 1, PLOT_FLASH = 2 };
        double X1, Y1, X2, Y2, Radius;
        Aperture* aperture; // not owned, may be null
        uint8_t Clear;
        int32_t RegionFlag;
        int32_t ArcMode;
        int32_t Dark;
        int32_t PlotMode;
        int32_t Line = 0; // of the block that made it
    };

    // Reads the whole file from its current position. dpi: dots per inch of
    // the records; growth: dots added to aperture sizes; mirror: bit 0 mirrors
    // X, bit 1 mirrors Y. The file is read as bytes and not closed.
    Gerber(FILE* file, double dpi, double growth, bool invertImage, bool growthOnlySize,
           bool swapStrokePolarity, uint8_t mirror, bool hairlineSize);
    ~Gerber();
    Gerber(const Gerber&) = delete;
    Gerber& operator=(const Gerber&) = delete;

    // Appends one draw-list entry and one record. x, y: dots; radius: dots.
    void add_to_drawlist(double x1, double y1, double x2, double y2, double radius,
                         Aperture* aperture, bool clear, int32_t plotMode, int32_t regionFlag,
                         int32_t arcMode, int32_t dark);
    bool IsMissingApertures() const;
    // The region aperture, made on first use (a standard circle of size 0).
    Aperture* GetApertureG36(double unused);
    // A new aperture of the primitive code's class, owned by this object; null
    // without memory.
    Aperture* allocate_special_aperture(int32_t code);
    // One coordinate at the read position of the current block, in dots.
    double get_coord(int axis, bool absolute);
    // Takes ownership of an aperture (freed with the object); false without
    // memory or when the apertures of this layer already hold their budget.
    bool AddGarbageArray(Aperture* aperture);
    // Adds bytes to the memory the apertures of this layer hold.
    void CountApertureBytes(uint64_t bytes) { apertureBytes_ += bytes; }
    // Deletes the draw list and the apertures; the records stay.
    void FreeTempObjects();

    // Paints the draw list into a 1-bit buffer of width x height pixels,
    // bytesPerRow bytes a row, size bytes: apertures are stamped, regions
    // filled. offsetX, offsetY (dots) move record coordinates to pixels.
    // Sets ErrorFlag on a bad plot mode or an exception. The calling thread
    // owns the object and the buffer.
    void Draw(uint8_t* buffer, int32_t bytesPerRow, double offsetX, double offsetY, int32_t unused,
              int32_t width, int32_t height, int64_t size);
    // Fills the collected region polygon into the buffer (inside the image
    // only): ORed when its first edge paints, else erased. False with fewer
    // than two edges or without memory.
    bool DrawToBitMapPolyFill(uint8_t* buffer, int32_t bytesPerRow);

    // One edge of the region polygon being collected, in pixel units of the
    // image (pixel i spans [i, i + 1)), unrounded.
    struct PolyEdge {
        double x1, y1, x2, y2;
        uint8_t paint; // the region paints (1) or erases (0)
    };
    // The pen Draw binds to the buffer; owned, deleted by Destroy.
    TBitmapDraw* Pen = nullptr;
    void Destroy();

    int32_t RecordCount() const;
    // Record i in arrival order; null outside 0..RecordCount()-1. Good until
    // the record list changes. The list is kept packed while it is read and
    // drawn; the first call stores it whole.
    const VECTOR_INFO* Record(int32_t i) const;
    // Hands the record list (with the outline points it owns) to the caller,
    // who then frees it; the object is left with none. A layer built from
    // this reading takes it so that the records are not held twice. The list
    // is handed over whole, so that the threads that share it only read it.
    Tarray* ReleaseRecords();
    // Entries of the draw list (until FreeTempObjects); entry i is complete
    // while the records are held, before ReleaseRecords.
    int32_t DrawCount() const { return drawCount_; }
    DrawList DrawEntry(int32_t i) const;
    // Missing D-codes in ascending order.
    std::vector<int32_t> MissingDCodes() const;
    // The warnings of the read, one GerberDiagnosticText a line; empty when none.
    std::string WarningText() const;

    static std::atomic<int32_t> LiveObjects;

    // Results.
    bool ErrorFlag = false;
    char* ErrorText = nullptr; // accounted heap, owned; left empty by the reader
    std::vector<GerberDiagnostic> Diagnostics;
    double MaxX = -1e10, MaxY = -1e10; // extent of the image, dots
    double MinX = 1e10, MinY = 1e10;
    // How far the copies of a step-and-repeat refused as too large would
    // have reached beyond the extent, dots; zero otherwise.
    double RefusedRepeatX = 0, RefusedRepeatY = 0;
    // VECTOR_INFO by arrival (key count + 1), packed while the file is read
    // (Tarray::Pack); owned.
    Tarray* Records = nullptr;
    Tarray* MissingApertures = nullptr; // keys only; owned
    Aperture* ApertureList = nullptr;   // defined apertures and primitives; owned via garbage
    Aperture* MacroTemplates = nullptr; // templates of %AM; owned via garbage
    int32_t DefinedApertures = 0;       // D-codes made by %AD
    int32_t DefinedMacros = 0;          // %AM blocks that made a template
    // A %FS format statement was read: the file is a Gerber file, even one
    // that defines no aperture (a CAD tool's empty layer).
    bool FormatGiven = false;

    // Number format and image parameters.
    char ZeroOmission = 'L';
    bool Absolute = true;
    int32_t IntDigits[2] = {2, 2};
    int32_t DecDigits[2] = {3, 3};
    bool Inch = true;
    double ScaleAB[2] = {1.0, 1.0};
    double OffsetAB[2] = {0.0, 0.0}; // file units
    bool MirrorAB[2] = {false, false};
    bool ImagePositive = true;

    // Caller's settings.
    double Dpi = 1000;
    double GrowthDots = 0;
    uint8_t MirrorBits = 0;
    bool GrowthOnlySize = false;
    bool HairlineSize = false;
    bool SwapStrokePolarity = false;
    bool InvertImage = false;

    // Memory all apertures of this layer may hold, bytes (from
    // GerberApertureBudget when the object is made).
    uint64_t ApertureBudget = 0;

    // The last Clear written to a record: the exposure state that an exposure
    // of 2 toggles.
    uint8_t LastClear = 0;

private:
    friend class GerberReader;
    void Read(FILE* file);
    // get_coord; withOffset false for the arc offsets I and J, which are
    // relative and must not move with the image offset.
    double Coord(int axis, bool absolute, bool withOffset);
    void AddDiagnostic(int32_t line, int32_t severity, const char* text,
                       const std::string& subject = {});
    // The extent of every entry that is drawn. Returns the line of the entry
    // that took the extent past the layer side limit, 0 when none did.
    int32_t ComputeExtent();
    bool AppendRecord(const VECTOR_INFO& record);
    // Some record holds outline points (a macro outline primitive): only
    // then do the records need a walk for them.
    bool outlines_ = false;

    Tarray* garbage_ = nullptr;  // Aperture* owned
    int64_t recordLimit_ = meridal::kGerberRecordCeiling; // from the file's size
    uint64_t apertureBytes_ = 0; // held by the apertures, bytes
    // What the draw list keeps of entry i beside record i.
    struct DrawItem {
        Aperture* aperture; // not owned, may be null
        int32_t line;       // of the block that made it
        uint8_t clear;      // as given, before a macro primitive's exposure
    };
    DrawItem* drawItems_ = nullptr; // accounted heap, owned; drawCapacity_ items
    int32_t drawCount_ = 0;
    int32_t drawCapacity_ = 0;
    // Room for total items; false without memory.
    bool ReserveDrawItems(int64_t total);
    Aperture* apertureTail_ = nullptr;
    Aperture* templateTail_ = nullptr;
    Aperture* regionAperture_ = nullptr;

    // The flash of entry first, a macro aperture, when one of its primitives
    // clears: drawn as one image. The index of its last entry, or -1 when
    // the flash is drawn primitive by primitive as usual.
    int32_t FlashMacro(int32_t first, const DrawList& e, uint8_t* buffer, int32_t bytesPerRow,
                       double offsetX, double offsetY);
    // Region polygon of the draw pass (accounted heap, owned during Draw).
    void AddPolyEdge(double x1, double y1, double x2, double y2, uint8_t paint);
    PolyEdge* polyEdges_ = nullptr;
    int32_t polyCount_ = 0;
    int32_t polyCapacity_ = 0;
    // The image of one macro flash, reused by every flash of a drawing
    // (accounted heap, owned during Draw).
    uint8_t* flashStrip_ = nullptr;
    int64_t flashStripBytes_ = 0;
    int32_t drawWidth_ = 0;  // pixels of the buffer being drawn
    int32_t drawHeight_ = 0; // rows

    // Reader state of the block being read.
    char* block_ = nullptr; // accounted heap, owned while reading
    int32_t blockLength_ = 0;
    int32_t readPos_ = 0;
    int32_t line_ = 1;
    int32_t blockLine_ = 1;
    bool emptyNumber_ = false;
    bool coordError_ = false;
    double incrementalBase_[2] = {0, 0}; // dots

    friend class Aperture;
};
