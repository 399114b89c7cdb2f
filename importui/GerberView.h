#pragma once
// TGerberView: one board file loaded for preview - a Gerber layer, an
// Excellon drill file or a pick-and-place list - wrapped in a drawable layer,
// with its extents and a one-line summary. It draws either fitted into a
// rectangle of any canvas or through the transform of a preview window, where
// several views overlay on common coordinates.
//
// Threads: main thread only. Both draws put their own display settings into
// the global DIS for the duration of the draw (the layer drawing reads it) and
// put the caller's back byte for byte, also on an early return.

#include <cstdint>
#include <memory>
#include <string>

#include "geometry/LayerDraw.h" // tagRECT, the clip of DrawGerber2
#include "gerber/Drill.h"        // callers pass readers, or nullptr, as owning pointers
#include "desk/DrawInfo.h"

class CNCGerber;
class CNCVector;
class TCanvas;
class TPickAndPlaceClass;

// Extents of a board or layer: minimum X, maximum X, minimum Y, maximum Y.
// Previews keep them in preview dots (100 per inch, Y down).
struct DRAW_DIMENSIONS {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
};

namespace meridal {

// Keeps the global DIS and puts it back byte for byte when the scope ends,
// however it ends.
class ScopedDis {
public:
    ScopedDis();
    ~ScopedDis();
    ScopedDis(const ScopedDis&) = delete;
    ScopedDis& operator=(const ScopedDis&) = delete;

private:
    DRAW_INFO_STRUCT saved_;
};

// True when the extents have a positive width and height.
bool DimensionsValid(const DRAW_DIMENSIONS& d);
// Widens u to hold d (u all zero counts as empty).
void UnionDimensions(DRAW_DIMENSIONS& u, const DRAW_DIMENSIONS& d, bool& any);

// Draw flags of the previews: records filled, and filled with outlines.
inline constexpr uint32_t kPreviewFilled = 0x10000;
inline constexpr uint32_t kPreviewOutlined = 0x10010;

// The layer colour and the flash colour of a preview colour index: 0 top
// copper, 1 bottom copper, 2 mechanical, 3 the contrast colour (these follow
// the colour map), 4 and 5 fixed stencil colours, 6 to 21 grey. 0x00BBGGRR.
uint32_t PreviewLayerColor(int32_t colorIndex);
uint32_t PreviewFlashColor(int32_t colorIndex);

// Deleter of a placement list handed to a load (the list's library destroys
// it; see PickAndPlaceLink.h).
struct PickAndPlaceDeleter {
    void operator()(TPickAndPlaceClass* list) const;
};
using PickAndPlacePtr = std::unique_ptr<TPickAndPlaceClass, PickAndPlaceDeleter>;

} // namespace meridal

class TGerberView {
public:
    TGerberView();
    ~TGerberView();
    TGerberView(const TGerberView&) = delete;
    TGerberView& operator=(const TGerberView&) = delete;

    // Frees the converter, the layer and through it the drill reader or the
    // placement list. Extents and flags stay as they were.
    void FreeAll();

    // A Gerber file at 100 dots per inch. mirror: bit 0 negates X, bit 1 Y.
    // Empties the view first; false (view empty, reason in the debug log and
    // in refusal) when the file is no Gerber file, is refused or draws nothing.
    bool LoadGerberView(const char* path, uint8_t mirror);
    // An Excellon file, or the given reader (read already). The reader is the
    // view's in every case: kept on success, destroyed on failure. Meant for
    // an empty view (new, or after a failed load).
    bool LoadDrill(const char* path, std::unique_ptr<TDrill> drill, uint8_t mirror);
    // A placement list, or the given one; the same ownership. False until the
    // placement reader is installed (PickAndPlaceLink.h); on a list the
    // reader refuses, refusal then holds its reason.
    bool LoadPNP(const char* path, meridal::PickAndPlacePtr list, uint8_t mirror);

    // Draws the content fitted into (0, 0, width, height) of canvas (pixels).
    // dimensions, when given, is the area fitted in place of the view's own
    // extents. False without content or without a positive area to fit (the
    // view then counts as not loaded).
    bool DrawGerber(TCanvas* canvas, int32_t width, int32_t height, int32_t colorIndex,
                    const DRAW_DIMENSIONS* dimensions, uint32_t flags);
    // Draws with a preview window's transform (screen origin, scales,
    // resolution) clipped to clip (layer dots of the common frame, or null);
    // dimensions gives the common origin of overlaid views.
    bool DrawGerber2(TCanvas* canvas, const DRAW_INFO_STRUCT& settings, const tagRECT* clip,
                     int32_t colorIndex, const DRAW_DIMENSIONS* dimensions, uint32_t flags);
    // The summary line: "copper: 12.3 cm2", "tools: 3, holes: 120". False
    // with an empty text when nothing is loaded and for a placement list.
    bool get_info(std::string& text) const;

    DRAW_DIMENSIONS Extents() const { return {minX, maxX, minY, maxY}; }
    TDrill* Drill() const;

    CNCGerber* gerber = nullptr; // owned; only while a Gerber file is loaded
    CNCVector* vector = nullptr; // owned; the drill reader and placement list hang on it
    char fileName[261] = {};
    DRAW_INFO_STRUCT drawInfo = {};
    double minX = 0, maxX = 0, minY = 0, maxY = 0; // preview dots, Y down
    double resolution = 100.0;                     // preview dots per inch
    int32_t colorIndex = 0;
    int32_t loaded = 0;
    uint8_t isDrill = 0;
    uint8_t missingToolTable = 0; // a tool without a usable size, or no tool table
    uint8_t isPickAndPlace = 0;
    std::string refusal; // why the last LoadPNP or LoadGerberView refused its file

private:
    void FillDrawInfo(bool gerberFile);
    // The layer for reader content placed at the view's extents.
    void MakeVector();
};
