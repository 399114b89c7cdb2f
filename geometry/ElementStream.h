#pragma once
// Tool-path contours: one fixed record per contour that owns a packed stream
// of line and arc elements. The converters write streams through CNCVector's
// stream-building state; the G-code writers, the drawing and the contour
// editing read them. Coordinates are layer pixels as doubles.

#include <cstdint>

inline constexpr uint16_t kElementLine = 40; // tag of a line element, body 40 bytes
inline constexpr uint16_t kElementArc = 88;  // tag of an arc element, body 88 bytes
inline constexpr int32_t kLineElementBytes = 42;
inline constexpr int32_t kArcElementBytes = 90;
// Capacity step of the stream under construction, bytes.
inline constexpr int32_t kVectorRecordStep = 133120;
// Bytes really allocated beyond each step, so a whole element always fits.
inline constexpr int32_t kVectorRecordSpare = 130;

struct LINE_INFO_STRUCT {
    double x1, y1, x2, y2; // layer pixels
    int32_t Length;        // raster run pixels, tab line length, or 0 (polygon engine)
    int32_t Reserved;      // copied as found
};
static_assert(sizeof(LINE_INFO_STRUCT) == 40);

struct ARC_INFO_STRUCT {
    double StartX, StartY;   // layer pixels
    double EndX, EndY;       // layer pixels
    double CenterX, CenterY; // layer pixels
    double StartAngle;       // radians: -atan2(start - centre)
    double EndAngle;         // radians: -atan2(end - centre)
    uint8_t Direction;       // 1: atan2 increases from start to end
    uint8_t FullCircle;
    uint8_t AsLine;          // draw as a straight line to the end point
    uint8_t Reserved1[5];
    uint8_t Large;           // longer than a half circle
    uint8_t Reserved2[7];
    double Radius;           // layer pixels
};
static_assert(sizeof(ARC_INFO_STRUCT) == 88);

struct MECHANICAL_POLYLINE_STRUCT {
    uint8_t Visible;         // 1 = machined
    uint8_t Reserved1[3];
    int32_t ToolId;          // 9 = the cut tool
    uint8_t Selected;
    uint8_t Reserved2[3];
    int32_t NestingClass;    // 1 inside another contour, 2 outside all
    double Area;             // signed area, square pixels
    double AreaDetail1;
    double AreaDetail2;
    int32_t OrderLevel;      // nesting depth, 0 outermost
    int32_t Reserved3[2];
    int32_t SourceIndex;     // polygon path the contour was made from
    uint32_t Reversed;       // 1: that path was reversed before conversion
    int32_t OriginIndex;     // 1-based number of the untabbed contour it came from; 0 none
};
static_assert(sizeof(MECHANICAL_POLYLINE_STRUCT) == 64);

struct POLYLINE_VECTOR_STRUCT {
    int32_t Count;           // elements in the stream
    int32_t Reserved0;
    uint8_t* Stream;         // accounted heap, owned by the record
    int32_t MinX, MinY;      // bounding box, layer pixels
    int32_t MaxX, MaxY;
    uint8_t Closed;
    uint8_t Orientation;     // from the traced contour; 0 from the polygon engine
    uint16_t Reserved1;
    int32_t StreamLength;    // bytes
    int32_t LastElement;     // offset of the last element's tag
    int32_t Reserved2;
    MECHANICAL_POLYLINE_STRUCT Mech;
};
static_assert(sizeof(POLYLINE_VECTOR_STRUCT) == 112);

namespace meridal {
// One element read from a stream at offset; the offset of the next one, or
// -1 when the stream ends early or holds an unknown tag.
int32_t ReadElement(const uint8_t* stream, int32_t length, int32_t offset, uint16_t* tag,
                    LINE_INFO_STRUCT* line, ARC_INFO_STRUCT* arc);
} // namespace meridal

// Reverses a contour's stream in place (a new stream replaces the old one):
// elements in reverse order, lines with their ends swapped, arcs with start
// and end swapped. False without memory (the contour unchanged).
bool ReversePolylineVector(POLYLINE_VECTOR_STRUCT* contour);
// Frees the contour's stream and zeroes its counters.
void FreePolylineVector(POLYLINE_VECTOR_STRUCT* contour);
