#pragma once
// Plain records of placement (pick-and-place) lists. They sit here, below
// odb/ that reads the lists, because the layer drawing reads a list through
// PNP_LIST_DATA without knowing its class, and the filter window writes
// PnpDisplay for it.
//
// Lengths are inches, angles degrees. Thread safety: main thread only.

#include <cstdint>

class Tarray;
class TPickAndPlaceClass;

// Bits of PNP_LIST_DATA::FieldsPresent: which fields at least one component
// supplied.
namespace meridal {
enum PnpFieldBits : uint32_t {
    kPnpDesignator = 1,
    kPnpFootprint = 2,
    kPnpCentreX = 4,
    kPnpCentreY = 8,
    kPnpRefX = 16,
    kPnpRefY = 32,
    kPnpPadX = 64,
    kPnpPadY = 128,
    kPnpLayer = 256,
    kPnpRotation = 512,
    kPnpComment = 1024,
    kPnpSizeX = 2048,
    kPnpSizeY = 4096,
    kPnpIndex = 8192,
    kPnpCentre = kPnpCentreX | kPnpCentreY,
    kPnpRef = kPnpRefX | kPnpRefY,
    kPnpPad = kPnpPadX | kPnpPadY,
    kPnpSize = kPnpSizeX | kPnpSizeY,
};
inline constexpr int kPnpMaxColumns = 46;
inline constexpr int kPnpKinds = 14;
inline constexpr int kPnpFileNameSize = 387; // 386 characters and the NUL
} // namespace meridal

// One component. Every record starts zeroed: a field the file does not give
// stays 0 or empty.
struct PNP_COMPONENT_STRUCT {
    char Designator[32]; // upper case
    char Footprint[64];
    double MX, MY;   // centre, inches; mirror applied, Y stored negated
    double RX, RY;   // reference point, inches, as the centre
    double PX, PY;   // pad point, inches, as the centre
    char Layer;      // 'T' top, 'B' bottom, 0 unknown
    double Rotation; // degrees
    char Comment[128];
    double SizeX, SizeY; // inches; sectioned files only
    int32_t Index;       // definition index; sectioned files only
    int32_t Quantity;    // written by the filter window
};

// One component definition of a sectioned file.
struct PNP_COMPONENT_DEF_STRUCT {
    char Designator[32];
    char Footprint[64];
    char Layer; // 'T' or 'B', from the block it came from
    char Comment[128];
    double SizeX, SizeY; // inches
    int32_t Index;       // -1 until read
};

// Display settings of placement parts, shared by the filter window and the
// layer drawing (the global PnpDisplay lives in PnpDraw.cpp).
struct PNP_DISPLAY_STRUCT {
    uint8_t ShowComment = 1;
    uint8_t ShowFootprint = 1;
    uint8_t OnlySelected = 0;
    uint8_t BlinkPhase = 0; // toggled by the filter window's timer
    char Side = 'T';        // 'T' top or 'B' bottom
};
extern PNP_DISPLAY_STRUCT PnpDisplay;

// The fields of a placement list, in the list's order. TPickAndPlaceClass
// derives from this record and adds no data, so a list and this record are
// pointer-interconvertible.
struct PNP_LIST_DATA {
    double MinX, MaxX, MinY, MaxY; // centre extents, inches, after mirroring, before Y negation
    uint8_t HeaderFound;
    int32_t
        ColumnKinds[meridal::kPnpMaxColumns]; // row of the kind table per CSV column, -1 unknown
    char FileName[meridal::kPnpFileNameSize];
    PNP_COMPONENT_STRUCT* Components; // accounted heap, owned
    int32_t Count;
    int32_t Capacity;
    int32_t KindsFound[meridal::kPnpKinds]; // kinds matched by the last header line tried
    uint8_t MirrorX, MirrorY;
    int32_t FilterMarker; // scratch of the filter window's passes
    Tarray* Selection;    // owned; keys only: selected component indexes
    int32_t Units;        // bare numbers: 0 inch, 1 mil, 2 mm
    uint8_t RotationInDegrees;
    int32_t TopCount, BottomCount;
    Tarray* ComponentSideDefs; // owned; only while a sectioned file is read
    Tarray* SolderSideDefs;
    int32_t BufferLength; // bytes of Components used by the sectioned reader
    uint32_t FieldsPresent;
    int32_t PlacementCount; // written by the filter window
    // Why the last read gave no list, for the user: the 1-based line of the
    // file (0 when the reason is the whole file) and the reason; empty text
    // when the file was simply not a placement list.
    int32_t ErrorLine;
    char ErrorText[256];
    // What the last read took in a way the user should check: the first such
    // line and what happened there, and how many lines had one.
    int32_t WarningLine;
    int32_t WarningCount;
    char WarningText[256];
};

namespace meridal {
// The list's fields, for folders that see the class only as declared.
inline const PNP_LIST_DATA* PnpListData(const TPickAndPlaceClass* list) {
    return reinterpret_cast<const PNP_LIST_DATA*>(list);
}
inline PNP_LIST_DATA* PnpListData(TPickAndPlaceClass* list) {
    return reinterpret_cast<PNP_LIST_DATA*>(list);
}
// True when component index is in the list's selection.
bool IsPnpSelected(const PNP_LIST_DATA& list, int32_t index);
} // namespace meridal
