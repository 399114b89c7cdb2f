#pragma once
// The state of a layer's RS-274X writer (the member functions are defined in
// output/), kept by each CNCVector for the length of one export.

#include <cstdint>
#include <map>
#include <string>

// One aperture of a written file: a round one, the aperture macro of a
// macro flash, or the standard shape (rectangle, obround, polygon) of a
// flash, so that a flash is written back as one flash of its own shape.
struct GERBER_EXPORT_APERTURE_STRUCT {
    static constexpr uint64_t kRound = 0x100000000ull;
    static constexpr uint64_t kMacro = 0x200000000ull;
    static constexpr uint64_t kShape = 0x300000000ull;
    uint64_t Kind = kRound;
    double Width = 0;  // diameter, dots
    double Height = 0; // the same diameter
    int32_t DCode = 0; // D10, D11, ... by order of arrival
    double Dpi = 1000; // resolution of the layer that added it
    std::string Macro; // kMacro: the primitive lines; kShape: "R,..", "O,..", "P,.."; inches
};

// Apertures of one file by key (kind | diameter in hundredths of a dot), so
// the aperture list comes out by ascending diameter.
using GerberApertureTable = std::map<uint64_t, GERBER_EXPORT_APERTURE_STRUCT>;

struct GERBER_EXPORT_STATE {
    std::string Text;                      // the body written so far
    GerberApertureTable* Table = nullptr;  // the caller's
    int32_t Polarity = -1;                 // -1 not set, 1 dark, 0 clear
    int32_t Fill = -1;
    int32_t FlashPending = -1;
    double Diameter = -1;                  // dots; -1 nothing selected yet
    int32_t ShapeDCode = -1;               // a macro or shape aperture selected; -1 none
    bool HasLast = false;                  // a position was written
    int64_t LastX = 0, LastY = 0;          // output units
    bool Local = false;                    // the layer's own frame
    uint32_t Flags = 0;                    // bit 0 negate X, bit 1 keep Y (local frame)
    double PenX = 0, PenY = 0;             // untransformed pen, inches
    bool Failed = false;                   // a coordinate did not fit the format
    bool Inverted = false;                 // a negative image written as its inverse
    bool SwapPolarity = false;             // its records: dark and clear exchanged
};

class Tarray;

// One undo level of the preview's region selection: a copy of the record
// list (Gerber layer) or of the hole list (drill file).
struct GERBER_SELECT_LEVEL {
    Tarray* Records = nullptr; // VECTOR_INFO with their own outline points, owned
    Tarray* Holes = nullptr;   // DRILL_INFO, owned
};

// The region selection of a layer in the import preview.
struct GERBER_SELECT_STATE {
    static constexpr int32_t kLevels = 32;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0; // inches, file orientation
    uint8_t Exclude = 0;
    GERBER_SELECT_LEVEL Levels[kLevels];
    int32_t LevelCount = 0;
    int32_t EditCount = 0;   // releases that deleted something
    int32_t RedrawCount = 0; // deletions and undos not yet redrawn
    GERBER_SELECT_STATE() = default;
    GERBER_SELECT_STATE(const GERBER_SELECT_STATE&) = delete;
    GERBER_SELECT_STATE& operator=(const GERBER_SELECT_STATE&) = delete;
    ~GERBER_SELECT_STATE() { FreeLevels(); }
    void FreeLevels();
};

namespace meridal {
// A copy of a record list whose records own their outline points; null when
// it could not be made.
Tarray* CopyRecordList(const Tarray* list);
// Frees a record list with the outline points of its records.
void FreeRecordList(Tarray*& list);
} // namespace meridal
