#pragma once
// Object creation from files: the main window's loaders as free functions.
// LoadGerber makes one placement from one Gerber file; ImportGerberCAM350 is
// the common loader of a whole board, which aligns every layer on the first,
// groups them and gives them one extent; InsertExternalGerber inserts a file
// at a position; the bitmap loaders make mechanical bitmap placements.
//
// The loaders reach the main window and the higher subsystems only through
// the hook table below; an empty hook does nothing.
//
// Threads: main thread only.

#include <cstdint>

#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"

class TDrill;

// Position request of the common loader. On return it holds the group made,
// or without a group the single placement.
struct SPECIAL_OBJECT_OFFSET_STRUCT {
    double X = 0, Y = 0;  // desk pixels
    uint8_t Given = 0;    // X and Y are given
    uint8_t Shift = 0;    // CNCObj::SetPos's centre flag
    double Angle = 0;     // radians, 0 = none
    CNCObjGroup* Group = nullptr;
    CNCObj* Obj = nullptr;
};

// From the bitmap import dialog.
struct BITMAP_IMPORT_PARAMS {
    double DpiX = 0, DpiY = 0;      // resolution, dots per inch
    int32_t Width = 0, Height = 0;  // pixels of the bitmap file
    int32_t Mode = 0;               // 0 keep as bitmap, 1 positive Gerber, 2 negative Gerber
};

inline constexpr int kImportDrillFiles = 8;
inline constexpr int kImportInfoLayers = 13; // types 9..21
inline constexpr int kImportPathSize = 261;
// More placements than this and InsertExternalGerber is refused.
inline constexpr int32_t kInsertExternalLimit = 8175;

// Message box answers and flags of the prompt hook.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr uint32_t kMbOkCancel = 0x01;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconWarning = 0x30;

// Captions of the loaders' prompts.
inline constexpr const char* kCaptionInvalidGerber = "Meridal -> Invalid Gerber file!";
inline constexpr const char* kCaptionInvalidDrill = "Meridal -> Invalid Drill file!";
inline constexpr const char* kCaptionInvalidImage = "Meridal -> Invalid Image file!";
inline constexpr const char* kCaptionInvalidPNP = "Meridal -> Invalid Pick and Place file!";
inline constexpr const char* kCaptionNotSupported = "Meridal -> Warning!";
// A file that was read without fault but gives nothing to make: left out,
// and the rest of the board loads.
inline constexpr const char* kCaptionFileSkipped = "Meridal -> File skipped";
inline constexpr const char* kTextNotSupported = "not supported yet";
// A file that was loaded, but whose reader found something the user must
// check (a file cut short, an aperture not drawn).
inline constexpr const char* kCaptionReadWarning = "Meridal -> Check the file";

// Pages of the virtual printer: 0 engraving, 1 Gerber positive, 2 Gerber negative.
extern int32_t nPrinterInputMode;
// Moves imported objects to the origin after an import (settings file).
extern bool fMoveImportToOrigin;
// Set while the resolution changes: no profile balloon.
extern bool fQuietProfileLoad;
// Set around the code insertion's call of the common loader: every copper
// layer gets a rubout rectangle over its whole image.
extern bool fWholeImageRubout;
// Set while a special-object import runs.
extern bool fSpecialObjectImport;

namespace meridal {
struct OBJECT_LOADER_HOOKS {
    // The main window's prompt: text, caption, flags; kIdOk or kIdCancel.
    // Empty: no prompt, answered OK.
    int (*MessageBox)(const char* text, const char* caption, uint32_t flags) = nullptr;
    void (*ShowFormProcess)() = nullptr;
    void (*HideFormProcess)() = nullptr;
    void (*EnterIdleLoop)() = nullptr;
    void (*LeaveIdleLoop)() = nullptr;
    void (*UpdateButtonStatus)() = nullptr;
    void (*SetFormPaintBounds)(bool repaint) = nullptr;
    void (*DrawCNCObj)(CNCObj* obj) = nullptr;
    void (*InvalidateView)() = nullptr; // repaint of the surface
    void (*SetViewDeskPan)() = nullptr;
    void (*BuildTreeViewObjects)() = nullptr;
    void (*UpdateTextInfo)() = nullptr;
    void (*InvalidatePanorama)() = nullptr;
    void (*PopupProfile)() = nullptr; // "Current profile: %s " for 2 s
    int (*PanoramaWidth)() = nullptr; // panel width, pixels; empty: 200
    // Tool-path jobs.
    void (*ProcessAllGerberOperations)(bool check) = nullptr;
    void (*WaitWorkers)() = nullptr; // every placement thread ended
    void (*DrillToolTableChanged)() = nullptr;
    int (*GetDrillLayer)() = nullptr; // "DefDrillLayer"; empty: 0 (top)
    void (*SetDrillLayer)(int side) = nullptr;
    // Board editing.
    void (*CenterObjects)(int mode, bool storeUndo, CNCObjGroup* group, CNCObj* obj) = nullptr;
    bool (*Move2Zero)(CNCObj* const* list, int count) = nullptr;
    void (*Undo_Store)(int type) = nullptr;
    bool (*SetOffsetCNCObjFromCNCObj)(CNCObj* source, CNCObj* target) = nullptr;
    // Layer export: a loaded bitmap placement written as RS-274X (positive
    // or negative image); false when nothing was written or none is installed.
    bool (*ExportBitmap2Gerber)(CNCObj* obj, const char* path, bool positive, bool mirror) = nullptr;
    // Layer export: a loaded Gerber placement's records as a polyline file.
    bool (*ExportPNC)(CNCObj* obj, const char* path) = nullptr;
};
OBJECT_LOADER_HOOKS& ObjectLoaderHooks();
} // namespace meridal

// One placement from one Gerber file. obj: the placement to load into, or
// null for a new one (added to the table). showErrors: prompt on failure, with
// the path, the line and the reader's reason (a layer that draws nothing is
// told as skipped); Cancel clears it. *out: the placement, or null on failure
// (it is removed). A Stop in the progress window while it loads removes the
// placement too, without a prompt.
bool LoadGerber(CNCObj* obj, const char* path, int layer, CNCObj** out, int type,
                bool& showErrors, bool swapStrokePolarity, bool stencil, bool specialObject,
                uint8_t mirror);

// The common loader of a board. Any path or array may be null; drills holds
// up to eight names, preDrills up to eight readers already read (taken over:
// each used or released entry is cleared); info holds the layers of types
// 9..21 (index = type - 9). True when at least one placement was made. A
// Stop in the progress window while a layer loads ends the import: every
// placement it made is removed again and the desk's drill side restored
// (false).
bool ImportGerberCAM350(bool finish, bool centre, const char* top, const char* bottom,
                        const char* mech1, const char* mech2,
                        const char (*drills)[kImportPathSize], TDrill** preDrills,
                        const char* stencilTop, const char* stencilBottom,
                        unsigned long specialObject, SPECIAL_OBJECT_OFFSET_STRUCT* position,
                        uint8_t mirror, const char* const* info, const char* pickAndPlace);

// A drill file (taken over) as a new placement on side, at the reference
// placement's origin and position, or centred on the desk without one. Null
// when the table is full (the file is released).
CNCObj* PlaceDrillFile(CNCObj* reference, TDrill* drill, int side);
// Puts obj at the reference placement's position, or in the middle of the
// desk without one, as drill files are placed.
void PlaceLikeDrill(const CNCObj* reference, CNCObj* obj);

// A Gerber file at x, y (inches) as one group of two special-object
// placements, one per side.
bool InsertExternalGerber(const char* path, double x, double y);

// A picture file into a 1-bit bitmap (rows from the top, bit 7 leftmost, a
// set bit is dark), eroded by one pixel. info->Bits is accounted heap.
bool ImportImageBitmap(const char* path, MERID_BITMAP_INFO_STRUCT* info, double dpiX, double dpiY);
// A picture as a mechanical bitmap placement (mode 0).
bool ImportBitmap(const char* path, int layer, const BITMAP_IMPORT_PARAMS* params);
// What a printer page becomes (0 engraving, 1 positive, 2 negative copper):
// the page's own InputType when it names one, else nPrinterInputMode.
int PrinterPageUse(const MERID_BITMAP_INFO_STRUCT* info);
// A printer page as a bitmap placement. Pages for copper layers are told
// "not supported yet" and kept as engraving. info->Bits are taken on success.
bool LoadBitmapA(CNCObj* obj, const char* path, int layer, CNCObj** out, int type,
                 bool& showErrors, MERID_BITMAP_INFO_STRUCT* info);

// Extents of one placement for an import (desk pixels): merged into mm;
// count raised per value. True when something was merged.
bool update_cncObj_min_max(CNCObj* obj, DOUBLE_MINMAX_STRUCT* mm, int* count);
// The common extent of the placements of one import (null entries skipped).
void update_cncObj_min_max(CNCObj* const* list, int n);
// Extents of a placement as the measuring of selected objects takes them.
bool update_cncObj_min_max_Ex(CNCObj* obj, DOUBLE_MINMAX_STRUCT* acc);

// A polyline drawing (".PNC" file) as a new placement on layer (0 top, 1
// bottom). x, y: position in inches, each at least 0; kUnsetPosition for both
// centres it on the usable desk. Null when the file cannot be read (Failure
// and FailureLine of *why, when given, tell the reason) or the table is full.
inline constexpr double kUnsetPosition = -1.2345e23;
class TPNCClass;
CNCObj* AddPNCObject(const char* path, double x, double y, int layer,
                     const TPNCClass** why = nullptr);
// The same without the redraw, the tree, the information text and the
// button update: for imports that add many objects at once.
CNCObj* AddPNCObject_Ex(const char* path, double x, double y, int layer);
