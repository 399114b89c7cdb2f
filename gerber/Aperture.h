#pragma once
// Apertures: the shapes a Gerber flash stamps and a stroke drags. The reader
// makes them (a standard definition gives one aperture and its clear twin, a
// macro definition one aperture per primitive, chained) and the owning Gerber
// object frees them all when it is destroyed; nothing frees an aperture alone.
//
// Threads: an aperture is used only by the thread that parses and draws its
// Gerber object; it takes no lock.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gerber/VectorInfo.h"

class Gerber;
class Aperture;

// One horizontal span of a shape: columns X1..X2 inclusive on row Y, relative
// to the shape's centre (rows grow downward).
struct BandFill {
    BandFill* Next;
    int32_t X1, X2, Y;
};

// One pixel of an edge list: its distance, in bits of the target bitmap, from
// the previous pixel of the list (the first from the centre pixel). 64 bits,
// because a wide bitmap makes row distances exceed 32 bits.
struct DeltaPlot {
    DeltaPlot* Next;
    int64_t Delta;
};

// The square byte grid a shape is drawn on once, at the layer's resolution.
// Cell (x, y) relative to the centre is Cells[(y + Half) * Size + (x + Half)];
// 1 = inside. Writes outside the grid are dropped, so a shape larger than its
// measure is cut, never written past the grid.
struct ScratchPad {
    // n: the shape's size in dots (at most kGridMaxSide); Size = n + 10,
    // Half = Size / 2 - 2, all cells 0. Cells is null without memory.
    explicit ScratchPad(int64_t n);
    ~ScratchPad();
    ScratchPad(const ScratchPad&) = delete;
    ScratchPad& operator=(const ScratchPad&) = delete;

    bool Inside(int64_t x, int64_t y) const {
        return x + Half >= 0 && x + Half < Size && y + Half >= 0 && y + Half < Size;
    }
    void Put(int64_t x, int64_t y, uint8_t value) {
        if (Cells && Inside(x, y)) {
            Cells[(y + Half) * Size + (x + Half)] = value;
            if (value) {
                SetX1 = std::min(SetX1, x);
                SetX2 = std::max(SetX2, x);
                SetY1 = std::min(SetY1, y);
                SetY2 = std::max(SetY2, y);
            }
        }
    }
    uint8_t Get(int64_t x, int64_t y) const {
        return Cells && Inside(x, y) ? Cells[(y + Half) * Size + (x + Half)] : 0;
    }
    // Writes value into the cells of the line (relative cells), stepping in
    // 15-bit fixed point.
    void drawline(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool value);
    // Fills each row between its outermost set cells.
    void FloodFill();
    // Replaces the aperture's Bands and Deltas by lists built from the grid
    // for the aperture's TargetRowBytes, and its box of set cells.
    void MakeFillingLists(Aperture* aperture);

    uint8_t* Cells = nullptr; // accounted heap, owned
    int64_t Size = 0;
    int64_t Half = 0;
    // A box around every cell Put has set (relative cells; empty while
    // X1 > X2): a shape far off the grid's centre, as a macro primitive with
    // a large offset, is read back from its own rows and columns only.
    int64_t SetX1 = INT64_MAX, SetX2 = INT64_MIN;
    int64_t SetY1 = INT64_MAX, SetY2 = INT64_MIN;
};

namespace meridal {
inline constexpr int kApertureMaxParams = 2048;
inline constexpr int kMacroVariablesSize = 1024;
inline constexpr int kMacroExpressionsSize = 20480;
inline constexpr int kMacroNameSize = 256;
inline constexpr size_t kDefinitionMax = 4095; // characters of the defining block kept
// Largest grid side of one aperture, cells: 16 inches at 1000 DPI. Sizes come
// from file numbers; a larger shape is refused rather than allocated.
inline constexpr int64_t kGridMaxSide = 16384;
} // namespace meridal

class Aperture {
public:
    explicit Aperture(Gerber* owner);
    // Subclasses are deleted through the base.
    virtual ~Aperture();
    Aperture(const Aperture&) = delete;
    Aperture& operator=(const Aperture&) = delete;

    // Apertures live on the accounted heap; a refused allocation gives null.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    // Extent of the shape in dots, for the image extent.
    virtual double get_space() = 0;
    // true: measures the shape (dots) without changing anything. false: draws
    // the shape on a new grid for the bitmap in TargetBits/TargetRowBytes and
    // builds Bands and Deltas; returns 0. A shape that cannot be drawn keeps
    // empty lists (and Status 2 when it is unusable).
    virtual double initalize(bool measureOnly) = 0;

    // Stamps the shape centred at pixel (x, y) of the target bitmap: sets bits
    // when dark differs from ExposureOff, else clears them. A one-pixel move
    // in the same mode adds only the edge list of its direction, as long as the
    // whole shape stays inside the bitmap; anything else stamps every span,
    // clipped to the bitmap.
    void DrawToBitmap(int32_t x, int32_t y, bool dark);
    // The next stamp is a full one: the bitmap under the last stamp changed.
    void ForgetStamp() { stamped_ = false; }
    // Sets (or clears) bits x1..x2 of row y, clipped to the bitmap.
    void HorizontalLine(int32_t x1, int32_t x2, int32_t y, bool set);
    // Off makes every stamp a full one; only benchmarks that weigh the edge
    // lists against full stamps turn it off. Read by every drawing thread.
    static std::atomic<bool> DeltaStamping;
    // One node on this aperture's node blocks (accounted heap, released with
    // the aperture, which its Gerber object releases); null without memory.
    BandFill* NewBandFill();
    DeltaPlot* NewDeltaPlot();

    // Parameter i (0-based) in file units; 0 when the definition gave none.
    double Param(int i) const { return Params && i >= 0 && i < ParamCount ? Params[i] : 0.0; }
    // Whether the aperture has a shape at all: its class knows it and it has
    // the parameters the shape needs (a macro circle without its centre, a
    // rectangle without its height, a polygon of fewer than three corners
    // have none). One without a shape is neither measured nor stamped, and
    // its records are those of an unknown primitive (RecordDrawsShape), so
    // that the polygons leave out what the raster leaves out.
    bool HasShape() const;
    // A clear twin of a standard aperture (D-code below -9).
    bool IsTwin() const { return DCode < -9; }
    // Keeps a copy of the defining block (accounted heap); false without memory.
    bool SetDefinition(const char* text);
    // Replaces the parameters by count values (at most 2048 kept); false
    // without memory (then there are none).
    bool SetParams(const double* values, int32_t count);
    // Replaces the macro texts by copies of the given lengths; false without memory.
    bool SetMacroText(const char* variables, size_t variablesLength, const char* expressions,
                      size_t expressionsLength);

    uint8_t MirrorX = 0;
    uint8_t MirrorY = 0;
    Aperture* Next = nullptr;          // owner's list of defined apertures; not owned
    Aperture* NextPrimitive = nullptr; // next primitive of one macro flash; not owned
    uint8_t* TargetBits = nullptr;     // layer bitmap the stamping writes; not owned
    int32_t TargetRows = 0;            // rows of that bitmap
    int32_t SourceLine = 0;
    const char* Description = nullptr; // constant text of the class
    uint8_t ExposureOff = 0;
    int32_t TargetRowBytes = 0;
    int32_t Status = 0; // 0 usable, 2 unusable
    uint8_t Initialized = 0;
    char* Definition = nullptr; // accounted heap, owned
    double Growth = 0;          // dots
    double Scale = 0;           // dots per file unit
    int32_t LastX = -10;
    int32_t LastY = -10;
    uint8_t LastSet = 0;
    // Parameter values in file units, in the order of the definition;
    // accounted heap, owned; ParamCount of them, at most 2048.
    double* Params = nullptr;
    int32_t ParamCount = 0;
    // Variable statements before a macro primitive, one per line (at most
    // 1023 characters), and its comma-separated modifier expressions (at most
    // 20479); accounted heap, owned; null for standard apertures.
    char* MacroVariables = nullptr;
    char* MacroExpressions = nullptr;
    int32_t DCode = 0;
    char MacroName[meridal::kMacroNameSize] = {};
    int32_t PrimitiveCode = 0;
    BandFill* Bands = nullptr; // span lists of the rasteriser; on the node blocks
    DeltaPlot* Deltas[8] = {}; // edge lists: up, down, right, left, up-right,
                               // down-right, up-left, down-left
    ScratchPad* Pad = nullptr; // drawing grid of the rasteriser; owned
    // The edge lists again as runs of neighbouring bits, one array per
    // direction (on the node blocks): pairs of (bit offset from the centre,
    // length). A stroke step then writes independent runs instead of walking
    // a chain bit by bit.
    const int64_t* EdgeOffsets[8] = {};
    int32_t EdgeCounts[8] = {}; // runs

    // Box of the set cells relative to the centre (cells); empty when X1 > X2.
    int32_t BoxX1 = 0, BoxX2 = -1, BoxY1 = 0, BoxY2 = -1;
    Gerber* Owner = nullptr; // not owned
    int32_t Type = GERBER_AP_UNKNOWN;
    // Registered with the owner, which frees it; an unregistered aperture is
    // deleted by its maker at once.
    bool Owned = false;

protected:
    // A new grid for a shape of n dots in place of the old one; null (Status 2
    // and a diagnostic for a shape too large, else nothing) when it cannot be
    // made.
    ScratchPad* NewPad(double n);
    // The exposure rule applied for drawing: sets ExposureOff and the owner's
    // exposure state.
    void ApplyExposure(double exposure);
    // The owner's exposure state (0 without owner).
    void SetOwnerExposure(uint8_t off);
    bool Clearing() const { return IsTwin() ? ExposureOff == 0 : ExposureOff == 1; }
    // The exposure rule of the macro circle, polygon, outline and line
    // primitives, evaluated without touching the owner's exposure state.
    uint8_t ExposureOffFor(double exposure) const;
    bool OwnerGrowthOnlySize() const;
    // Pad transform: (x, y) in file orientation rotated by a (radians,
    // counter-clockwise) into grid axes, rows growing downward.
    void Transform(double x, double y, double a, double& X, double& Y) const;

private:
    void* nodeBlocks_ = nullptr; // chain of node blocks, accounted heap, owned
    size_t nodeUsed_ = 0;        // bytes used in the newest block
    size_t nodeCapacity_ = 0;    // bytes of the newest block
    bool stamped_ = false;       // LastX, LastY and LastSet hold a stamp
    void* NewNode(size_t bytes);

public:
    // bytes on the node blocks, 16-byte aligned; null without memory.
    void* NewArray(size_t bytes);
};

// Circle (Variant 1), obround (0) and macro circle (2).
class apOrbround : public Aperture {
public:
    explicit apOrbround(Gerber* owner);
    double get_space() override { return initalize(true); }
    double initalize(bool measureOnly) override;
    // Diameter in dots, growth applied, of a standard circle drawn as a round
    // pen (strokes, and flashes when it has no hole); -1 for any other shape.
    double RoundPenDiameter(bool forFlash) const;
    int32_t Variant = 0;

private:
    void DrawOnGrid();
};
class apCircle : public apOrbround {
public:
    explicit apCircle(Gerber* owner);
};
class apSpecialCircle : public apOrbround {
public:
    explicit apSpecialCircle(Gerber* owner);
};

class apRectangle : public Aperture {
public:
    explicit apRectangle(Gerber* owner);
    double get_space() override { return initalize(true); }
    double initalize(bool measureOnly) override;
    // Width and height in dots, growth applied, as flashed and as dragged by
    // a stroke: at least one dot each, so that a thin pad never vanishes;
    // false with too few parameters.
    bool DrawnSize(double& w, double& h) const;

private:
    void DrawOnGrid();
};

class apThermalCross : public Aperture {
public:
    explicit apThermalCross(Gerber* owner);
    double get_space() override { return initalize(true); }
    double initalize(bool measureOnly) override;

private:
    void DrawOnGrid();
};

// Regular polygon (Variant 0) and macro polygon (1).
class apRegularPolygon : public Aperture {
public:
    explicit apRegularPolygon(Gerber* owner);
    double get_space() override { return initalize(true); }
    double initalize(bool measureOnly) override;
    int32_t Variant = 0;

private:
    void DrawOnGrid();
};
class apSpecialPolygon : public apRegularPolygon {
public:
    explicit apSpecialPolygon(Gerber* owner);
};

class apMoire : public Aperture {
public:
    explicit apMoire(Gerber* owner);
    double get_space() override { return initalize(true); }
    double initalize(bool measureOnly) override;

private:
    void DrawOnGrid();
};

class apOutline : public Aperture {
public:
    explicit apOutline(Gerber* owner);
    double get_space() override { return initalize(true); }
    double initalize(bool measureOnly) override;
    // Fills OutlinePoints (vertex count + 1 points, the first repeated),
    // OutlineCount and the sizes of the record; false (record unchanged) with
    // too few parameters or without memory.
    bool Calc_Outline(VECTOR_INFO* record) const;
    // Vertices the parameters really hold: the count P1 + 1, bounded by the
    // coordinates present and by the parameter array.
    int32_t VertexCount() const;

private:
    void DrawOnGrid();
};

// Centre line (Variant 0), vector line (1), lower-left line (2).
class ap_base_Line : public Aperture {
public:
    explicit ap_base_Line(Gerber* owner);
    double get_space() override { return initalize(true); }
    double initalize(bool measureOnly) override;
    // Fills the four corners (relative to the flash point) and the bounding
    // sizes of the record; its result is not used.
    bool Calc_Base_Line_Rect(VECTOR_INFO* record) const;
    int32_t Variant = 0;

private:
    void DrawOnGrid();
    // Corners in dots relative to the flash point; false when the line has no
    // area. grow: growth in dots added across (negative shrinks).
    bool Corners(double grow, double cx[4], double cy[4]) const;
};
class apLineCenter : public ap_base_Line {
public:
    explicit apLineCenter(Gerber* owner);
};
class apLineVector : public ap_base_Line {
public:
    explicit apLineVector(Gerber* owner);
};
class apLineLowwerLeft : public ap_base_Line {
public:
    explicit apLineLowwerLeft(Gerber* owner);
};

class apUnknown : public Aperture {
public:
    explicit apUnknown(Gerber* owner);
    double get_space() override { return 0; }
    double initalize(bool) override { return 0; }
};
