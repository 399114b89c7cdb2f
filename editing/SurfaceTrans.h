#pragma once
// The surface transformation: for a set of fiducial points it knows where
// each lies in the design (programmed) and where it was found on the board
// (measured), and moves every other point by the inverse-square-distance
// weighted mean of those differences. The correction is applied once, by
// exporting the project corrected and importing it again.
//
// Threads: main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geometry/LayerDraw.h"
#include "geometry/PolyEngine.h"

struct GERBER_EXPORT_FILES_STRUCT;

inline constexpr int32_t kSurfaceTransMaxPairs = 1024;

struct SURFACE_TRANS_PAIR {
    double Xp, Yp, Xc, Yc, dX, dY; // inches
};

class TSurfaceTrans {
public:
    bool AddFiducial(double xp, double yp, double xc, double yc);
    // False (outputs untouched) with no pair.
    bool CalcXY(double x, double y, double* ox, double* oy) const;
    void Clear();
    bool Delete(int32_t index);
    // Mirrors every pair about the centre line c (inches).
    void MirrorY(double c);
    bool SaveFile(const std::string& path) const;
    bool LoadFile(const std::string& path);

    std::vector<SURFACE_TRANS_PAIR> pairs;
    int32_t changes = 0;
};

extern TSurfaceTrans* SurfaceTrans; // null when not installed
extern bool fSurfaceTrans;          // set while the transformation runs

bool InstallSurfaceTrans();
void UnInstallSurfaceTrans();
void ClearSurfaceTransChanges();
bool IsSurfaceTransChanges();

namespace meridal {
// The steps of the transformation that belong to the window and to the
// export; an empty member fails (export, import) or does nothing.
struct SURFACE_TRANSFORMATION_HOOKS {
    std::function<bool()> windowExists;
    std::function<bool()> modeNC;
    std::function<void(bool on)> switchNC;
    // Saves the project as a dated history copy; its path, empty on failure.
    std::function<std::string()> saveHistoryCopy;
    // Exports every layer into folder (every point through CalcXY), naming
    // the files written in files; false on failure.
    std::function<bool(const std::string& folder, GERBER_EXPORT_FILES_STRUCT* files)> exportLayers;
    // New project, then the exported files by their roles; the import's result.
    std::function<bool(const GERBER_EXPORT_FILES_STRUCT& files)> reimport;
    std::function<void()> refreshAfter; // buttons, view
    // After the tools were given back: their captions, hints and tables
    // (the re-import left those of the imported project).
    std::function<void()> refreshTools;
    std::function<void(uint32_t code)> selectProgram;
    std::function<uint32_t()> currentProgram;
    std::function<bool()> mirrored; // the current program's side
    std::function<double()> centralLineY;
    std::function<bool(int32_t type, const char* snapshot)> storeUndo; // type 19
    std::function<void()> refillWindow;
};
SURFACE_TRANSFORMATION_HOOKS& SurfaceTransformationHooks();
// Points CalcXY of the drill collection at the model while it runs.
void InstallSurfaceTransHooks();

// What the re-created project gets back from the old one: the rubout
// rectangles of the copper layers per side and the breakout tabs of the
// mechanical contours, in desk inches (Y up), already corrected.
struct SURFACE_TRANS_KEPT {
    std::vector<RUBOUT_RECT> rubout[2]; // at most 256 a side
    std::vector<TAB_INFO_STRUCT> tabs;  // PX, PY
};
SURFACE_TRANS_KEPT CollectSurfaceTransKept();
// The desk's export set into folder, the files named in files.
bool ExportCorrectedLayers(const std::string& folder, GERBER_EXPORT_FILES_STRUCT* files);
// A new project (the model kept), then the files of an export set by their
// roles; the import's result.
bool ReimportExportedLayers(const GERBER_EXPORT_FILES_STRUCT& files);
// Puts the re-imported board where the old one lay, gives back the kept
// rubout rectangles and tabs and, after a successful import, hides the
// layers made from files that no visible placement contributed to.
void PlaceReimportedBoard(const GERBER_EXPORT_FILES_STRUCT& files, const SURFACE_TRANS_KEPT& kept,
                          bool imported);
// The kept rubout rectangles to every copper layer of their side and the
// kept tabs, cut again, to every mechanical contour layer of the desk.
void GiveBackSurfaceTransKept(const SURFACE_TRANS_KEPT& kept);

// The fiducial candidates of a columns x rows grid over the drilled holes of
// a side (1: the mirrored bottom): per cell the hole nearest its centre,
// each hole once, listed as a pair whose measured point is still its
// programmed point. Grids outside 1..100 a side do nothing. The pairs added.
int32_t SelectFiducialPoints(int columns, int rows, int side);
} // namespace meridal

// The whole correction; true when the corrected files were imported.
bool SurfaceTransformation();
