#pragma once
// Machining regions and the rectangles that select holes.
//
// TCNCSelect: the rectangles the user drew to limit machining (at most 128,
// machine inches) joined, with the areas the mechanical outlines enclose when
// that option is on, into region polygons without holes; the outlines'
// cutouts become exclusion polygons. The G-code writers keep only what
// IsInSide admits. Polygons are integer paths of inches x DPI x 25400.
// Undo and redo move the active count between 0 and the highest reached.
//
// TRectSelect: the hole-selection rectangles (at most 128, machine inches,
// edges included in the test).
//
// Thread safety: main thread; the writers run there too.

#include <clipper.hpp>
#include <cstdint>
#include <functional>

// A rectangle in machine inches: two corners (the writers' clip window), or
// min X, min Y, max X, max Y once a selection stored it.
struct RECT_DOUBLE {
    double x1, y1, x2, y2;
};

class TCNCSelect {
public:
    virtual ~TCNCSelect() = default;
    // Stores the rectangle normalised, with undo record 20, and rebuilds the
    // regions; false (nothing stored) when 128 are active.
    bool AddRect(const RECT_DOUBLE* r);
    // Rebuilds Regions and Exclusions; false when there is nothing to build.
    bool UpdateRegions();
    bool Undo();
    bool Redo();
    // The writers' point test (machine inches): strictly inside a region and
    // not strictly inside an exclusion (when cutouts are used). Virtual so
    // that the writers' tests can stand in their own shapes.
    virtual bool IsInSide(double x, double y);
    virtual int32_t UserRectCount() const { return Count; }
    // Region and exclusion polygons together.
    virtual int32_t RegionPolygonCount() const {
        return static_cast<int32_t>(Regions.size() + Exclusions.size());
    }
    // The outlines with a not-XOR dashed pen: drawn twice, the view is back.
    bool Draw(uint32_t colour);

    RECT_DOUBLE Rects[129] = {};
    int32_t Count = 0;
    int32_t MaxCount = 0;
    ClipperLib::Paths Regions;
    ClipperLib::Paths Exclusions;
};

extern TCNCSelect* CNCSelect; // null: no selection; owned by NewCNCSelect/FreeCNCSelect
extern bool fCNCSelectShown;
// "Use the mechanical layers as regions", "Use the cutouts in the mechanical
// layers".
extern bool fUseMechanicalLayerAsRegion;
extern bool fUseMechanicalLayerAsRegionCutout;

TCNCSelect* NewCNCSelect();
void FreeCNCSelect();
void HideCNCSelect();
void ShowCNCSelect();

class TRectSelect {
public:
    // Stores the rectangle normalised; false when 128 are active. No undo.
    bool AddRect(const RECT_DOUBLE* r);
    // Inside some rectangle, edges included.
    bool IsInSide(double x, double y) const;

    RECT_DOUBLE Rects[129] = {};
    int32_t Count = 0;
    int32_t MaxCount = 0;
};

extern TRectSelect* lpRectSelect;
TRectSelect* NewRectSelect();
void FreeRectSelect();

namespace meridal {
// What the regions need of higher subsystems; empty entries do nothing.
struct CNCSELECT_HOOKS {
    // The side of the program selected in the program list (0 top, 1
    // bottom), -1 when none: the mechanical outlines are used only then.
    std::function<int()> currentProgramSide;
    // Window message 3343: regenerate the programs, refresh their list.
    std::function<void()> regenerate;
    std::function<void()> busyCursor, arrowCursor;
    // The view's overlay protocol, when the window keeps the outlines among
    // its overlays; empty: the selection draws and tracks them itself.
    std::function<void()> hide, show;
};
CNCSELECT_HOOKS& CNCSelectHooks();
// Installs undo kind 20 (the regions' undo and redo). Start-up.
} // namespace meridal
