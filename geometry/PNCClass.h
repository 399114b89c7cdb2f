#pragma once
// TPNCClass: a vector drawing read from a ".PNC" polyline file (pen-up marks
// and X/Y points in inches, optionally a text block with the typed text and
// stroke-font settings of a vector text object). The reader joins polylines
// whose ends meet and keeps the extents, the text and the font settings.
//
// Threads: only the user-interface thread creates and reads a set; the
// program writer reads a copy of its list. CalcPathLength and the destructor
// hold the list's own lock while they walk it.

#include <cstdint>
#include <string>

class Tarray;

// Stroke-font settings of vector text.
struct VECTOR_FONT_INFO_STRUCT {
    int32_t Italic = 0;       // slant
    int32_t Width = 100;      // per cent
    int32_t Spacing = 3;      // letter spacing
    int32_t LineSpacing = 8;  // line spacing
    double FontSize = 5.0;    // font size
};
// The current stroke-font settings ("VectorFont" rows); main thread.
extern VECTOR_FONT_INFO_STRUCT VFIS;

// Element tags of a polyline stream; a tag equals its data size in bytes.
inline constexpr uint16_t kPNCElementLine = 40;
inline constexpr uint16_t kPNCElementArc = 80;
inline constexpr uint32_t kPNCLineElementBytes = 42; // with the tag
inline constexpr uint32_t kPNCArcElementBytes = 82;  // with the tag
// Capacity step of the polyline under construction, bytes.
inline constexpr uint32_t kPNCRecordStep = 125050;
// Two points meet when their squared distance is at most this (0.0001 in).
inline constexpr double kPNCJoinToleranceSq = 1e-8;
// Characters of one number in the file at most.
inline constexpr int32_t kPNCMaxNumber = 30;

struct PNCCLASS_LINE_INFO_STRUCT {
    double x1, y1, x2, y2; // inches, Y as stored (negated)
    double Length;         // inches
};
static_assert(sizeof(PNCCLASS_LINE_INFO_STRUCT) == 40);

struct PNCCLASS_ARC_INFO_STRUCT {
    double StartX, StartY;   // inches
    double EndX, EndY;       // inches
    double CenterX, CenterY; // inches
    double Radius;           // inches
    double StartAngle;       // radians, belongs to the start
    double EndAngle;         // radians, belongs to the end
    uint8_t FullCircle;
    uint8_t Direction;
    uint8_t Reserved[6];
};
static_assert(sizeof(PNCCLASS_ARC_INFO_STRUCT) == 80);

// One polyline; the set's list owns it and its stream.
struct POLYLINE_PNCCLASS_STRUCT {
    int32_t Mode;           // 1 ("TI") or 2 ("TC") when it was stored
    int32_t Count;          // elements
    uint8_t* Stream;        // accounted heap, owned
    uint8_t BoundsValid;
    double MinX, MinY, MaxX, MaxY; // inches
    uint8_t Closed;         // 0 as read; a closed polyline is never joined
    uint32_t StreamLength;  // bytes
    uint32_t LastElement;   // offset of the last element's tag
};

class TPNCClass {
public:
    // fileName: may be null; at most 260 characters are kept.
    explicit TPNCClass(const char* fileName);
    ~TPNCClass();
    TPNCClass(const TPNCClass&) = delete;
    TPNCClass& operator=(const TPNCClass&) = delete;

    // Reads the named file and joins its polylines; false when the name is
    // empty, the file is refused or it holds no polyline.
    bool Process();
    // Reads a file; true when at least one polyline was stored. A refused
    // file keeps the polylines read before the fault and gives false.
    bool LoadFromFile(const char* path);
    // The same on bytes in memory (the reader's core; the file loader's
    // image or a caller's buffer). size bytes, ending early at a NUL.
    bool LoadFromMemory(const char* bytes, uint32_t size);
    // Joins polylines of one mode whose ends meet; true when the list holds
    // a polyline.
    bool Optimize();
    // The reader already stores Y negated; kept for the callers' order.
    bool MirrorY(double deskHeight);
    // One line of the text block; true for a complete "#Text=" line or a
    // "#VFIS." line.
    bool process_textparams(const char* line, int32_t length);
    bool AddContour();
    bool AddPNCClassRecord(const PNCCLASS_LINE_INFO_STRUCT& line);
    bool AddPNCClassRecord(const PNCCLASS_ARC_INFO_STRUCT& arc);
    bool AddLineVector(double x1, double y1, double x2, double y2);
    // Total length of all polylines, inches (arcs add nothing).
    double CalcPathLength();
    static double CalcPathLength(const uint8_t* stream, uint32_t count, bool closed,
                                 uint32_t length);
    // Appends B's elements to A; false without memory (A unchanged).
    static bool RecordConcat(POLYLINE_PNCCLASS_STRUCT* a, const POLYLINE_PNCCLASS_STRUCT* b);
    // One number as in the file syntax at *cursor, which it advances; false
    // for an empty or over-long number.
    static bool get_coord(const char** cursor, double* value);

    bool HasText() const { return !Text.empty(); }
    int32_t PolylineCount() const;

    // Set members.
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0; // inches, Y negated: every value read
    uint8_t MinXValid = 0, MaxXValid = 0, MinYValid = 0, MaxYValid = 0;
    char FileName[261] = {};
    int32_t Error = 0;                 // 1 after the element buffer could not grow
    // Why the last read gave false (a constant text; null: it did not) and
    // the file line (from 1) of a malformed item, 0 for the whole file.
    const char* Failure = nullptr;
    int32_t FailureLine = 0;
    Tarray* ArrayPolylines = nullptr;  // POLYLINE_PNCCLASS_STRUCT by file order; owned
    int32_t Mode = 1;
    VECTOR_FONT_INFO_STRUCT VFI;       // a copy of VFIS, then the file's "#VFIS." lines
    std::u16string Text;               // "#Text=" code units; empty without one

private:
    void ZeroVars();
    bool InitPNCClassRecord();
    void FreePNCClassRecord();
    void NewPNCClassRecord();
    void ClearPNCClassRecord();
    bool ReAllocPNCClassRecord();
    void SetMinMaxX(double x);
    void SetMinMaxY(double y);
    void SetContourMinMaxXY(double x, double y);
    void ClearContourMinMaxXY();
    bool AppendElement(uint16_t tag, const void* data, uint32_t size);

    // The polyline under construction.
    uint8_t* Record = nullptr; // accounted heap, owned
    uint32_t RecordSize = 0;
    uint32_t RecordLen = 0;
    int32_t RecordItems = 0;
    uint32_t RecordLast = 0;
    double CMinX = 0, CMinY = 0, CMaxX = 0, CMaxY = 0; // inches
    uint8_t CMinXValid = 0, CMinYValid = 0, CMaxXValid = 0, CMaxYValid = 0;
};

// Start of the first element times factor; false without a stream or
// element, or for an unknown first tag.
bool GetFirstPoint_PNCClass(const POLYLINE_PNCCLASS_STRUCT* record, double* x, double* y,
                            double factor);
// End of the last element times factor; false when the last-element offset
// lies outside the stream or holds an unknown tag.
bool GetLastPoint_PNCClass(const POLYLINE_PNCCLASS_STRUCT* record, double* x, double* y,
                           double factor);
// Reverses the polyline in place; false without memory (unchanged).
bool PNCClassRecordReverse(POLYLINE_PNCCLASS_STRUCT* record);

namespace meridal {
// One element of a polyline stream at offset: its tag and data; the offset
// of the next element, or -1 when the stream ends early or the tag is unknown.
int64_t ReadPNCElement(const uint8_t* stream, uint32_t length, uint32_t offset, uint16_t* tag,
                       PNCCLASS_LINE_INFO_STRUCT* line, PNCCLASS_ARC_INFO_STRUCT* arc);
// Bounds of a set (minimum X, maximum X, minimum Y, maximum Y; inches as
// stored); false when it has no valid extents.
bool PNCClassBounds(const TPNCClass* set, double out[4]);
bool PNCClassHasText(const TPNCClass* set);
const char* PNCClassFileName(const TPNCClass* set);
} // namespace meridal
