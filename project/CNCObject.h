#pragma once
// CNCObject: the content of a board layer or other drawing on the desk,
// shared by every placement that shows it. It holds the rendered Gerber
// images, the layers built from them (a base layer and one per isolation
// pass), attached non-Gerber data, the flags that tell which results are
// current, the worker job slots and the progress entries.
//
// Threads: loading, Calculate and display run on one thread at a time (the
// main thread or the content's placement thread). While Calculate waits, its
// worker jobs read the layers and write the ready flags, their slot and their
// progress entry; every flag another thread reads is an atomic byte.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

#include <string>

#include <QImage>
#include <clipper.hpp>

#include "foundation/Utils.h"
#include "geometry/LayerDraw.h"
#include "geometry/PolyEngine.h"
#include "desk/DrawInfo.h"
#include "desk/ViewModes.h"
#include "platform/Platform.h"
#include "project/JobWorkers.h"

class CNCGerber;
class CNCProjectClass;
class CNCVector;
class Tarray;
class TDrill;
class TGCode;
class TPNCClass;
class TPickAndPlaceClass;
class TRubOutClass;
class CNCObject;
namespace meridal {
struct DeferredWave;
}

// A ready 1-bit bitmap handed to LoadBitmapA.
struct MERID_BITMAP_INFO_STRUCT {
    int32_t Width;       // pixels per row
    int32_t Height;      // rows
    int32_t BytesPerRow; // as the source padded them
    uint8_t* Bits;       // top row first, bit 7 leftmost; accounted heap, taken over on success
    // What the page becomes: -1 the virtual printer's use when the page is
    // taken, 0 engraving bitmap, 1 positive and 2 negative copper layer.
    int32_t InputType;
    uint8_t Reserved[252];
    double DpiX; // dots per inch across
    double DpiY; // dots per inch down
};
// Lives only in memory; the fields keep their places when the record grows.
static_assert(sizeof(MERID_BITMAP_INFO_STRUCT) == 296);

// One worker job slot of a content. The starter fills it before the thread
// starts; afterwards only the worker writes Started, Running, Completed and
// Finished (release), which the waiting thread reads (acquire).
struct CNCOBJECT_JOB {
    CNCObject* Owner = nullptr;
    std::atomic<uint8_t> Running{0};
    int32_t JobNumber = 0;
    int32_t ThreadHandle = -1; // 0 started, -1 not started or refused
    std::atomic<uint8_t> Started{0};
    std::atomic<uint8_t> Finished{0};
    std::atomic<uint8_t> Completed{0};
    meridal::PooledThread Thread; // joined before the slot is reused
};

// An atomic byte that copies like a plain one (the flags tables).
struct AtomicFlag {
    std::atomic<uint8_t> v{0};
    AtomicFlag() = default;
    AtomicFlag(uint8_t x) : v(x) {}
    AtomicFlag(const AtomicFlag&) = delete;
    AtomicFlag& operator=(const AtomicFlag& other) { return *this = static_cast<uint8_t>(other); }
    AtomicFlag& operator=(uint8_t x) {
        v.store(x, std::memory_order_release);
        return *this;
    }
    operator uint8_t() const { return v.load(std::memory_order_acquire); }
};

inline constexpr int kProgressEntries = 103;
inline constexpr int kPassCount = 7;

class CNCObject {
public:
    CNCObject();
    ~CNCObject();
    CNCObject(const CNCObject&) = delete;
    CNCObject& operator=(const CNCObject&) = delete;

    void ZeroVars();
    int IncRef() { return ++RefCount; }
    int DecRef() { return --RefCount; }

    // Loading (main thread).
    bool LoadGerber(const char* path, int panoramaWidth, int type, bool swapStrokePolarity,
                    bool stencil, bool specialObject, uint8_t mirrorBits);
    bool LoadBitmapA(const char* path, int panoramaWidth, int type, MERID_BITMAP_INFO_STRUCT* info);
    bool AddDrillObject(double x, double y, TDrill* drill);
    bool AddGCodeObject(double x, double y, TGCode* program);
    bool AddPNPObject(double x, double y, TPickAndPlaceClass* pnp);
    bool AddPNCClassObject(double x, double y, TPNCClass* drawing);
    // Replace the attached program or polyline drawing: Vector1's link is
    // cleared, the old object released once, the new one stored, linked into
    // Vector1 when it exists, and its file name copied into FileName (when
    // not null). The content owns the new object. Main thread.
    void SetGCode(TGCode* program);
    void SetPNCClass(TPNCClass* drawing);

    // Calculation. check: only tell whether anything is out of date.
    bool Calculate(bool check);
    // Set by the board loader around LoadGerber: the load returns with the
    // calculation's last jobs still running (CalcRunning stays set), so
    // that the next layer's calculation starts beside them. Nothing may
    // read, draw or move the content until FinishLoad has ended them.
    bool DeferCalculationEnd = false;
    // Whether a load returned with its end left to FinishLoad.
    bool LoadEndPending() const { return LoadEndDeferred; }
    // Waits for a deferred load's jobs and ends it as LoadGerber would have;
    // nothing when none is pending. Main thread.
    void FinishLoad();
    // Ends a LoadGerber whose layer could not take its records (out of
    // memory while they were unpacked): nothing of the layer is kept and
    // LoadMessage says why; false.
    bool FailRecordsUnpack(const char* path, int32_t records, int type);
    void wait_Threads();
    // The wait of wait_Threads while busy(arg) is true, busy asked on this
    // thread before each wait (it may start jobs).
    void WaitJobsWhile(bool (*busy)(void* arg), void* arg);
    bool InvalidateInsulation();
    bool ResetRubout();
    bool ProcessRubout(unsigned long flags);
    // The polygon rubout of the content (the tool-path jobs define these):
    // the area to clear and, per tool t of the working rubout list, its
    // contours in slot t of the first-pass layer. run: the rubout run
    // number; the same number again does nothing. False without a ready
    // first pass.
    bool PolyVectorRubout(unsigned long run);
    void PolyRuboutProc1(int t);
    void PolyRuboutProc2(int t);
    void PolyRuboutProc3(int t);
    void PolyRuboutProc4(int t);
    // Hatching of tool t (d: diameter in px) over the tool-centre region
    // source, which it overwrites. widestRubout: inches.
    bool CalcPolyRuboutContours(int t, double d, ClipperLib::Paths& source, double widestRubout,
                                bool wide);
    // The parts between the rings before and after that neither covers.
    void rubout_intersections_conical(int ring, ClipperLib::Paths& before, ClipperLib::Paths& after,
                                      ClipperLib::Paths& out, double d, const char* label);
    double GetToolPathLenght_Rubout(int t) const; // layer pixels; 0 outside 0..16
    int GetToolPathContours_Rubout(int t) const;
    bool ProcessStencil(double growth, int skipCount);
    bool Rotate(double angle, double cx, double cy);
    // Insulation checks of the placement-level jobs, for contents of one
    // type (another type answers 0); count receives the reference count.
    // Contour-count change between the copper and its first pass.
    int CalcConflicts(int type, int& count);
    // The raster design-rule check: its problem contours.
    int CalcConflicts_Pro(int type, int& count);
    int InsulationProblemDetector(int type, int& count);
    int CalcForcedInsulation_Pro(int type, int& count);
    // Gaps between two copper areas found by the forced-insulation job (0
    // until it is current).
    int GetConflicts_Pro(int& count);
    bool IsConflicts_Pro() const;
    bool IsInsulationProblemDetector() const;
    // Isolation corner filtering (the tool-path jobs define these).
    bool CalcCornerPrecision(int i);
    bool ChangeCornerPrecision();

    // Display state.
    void SetDIS(const DRAW_INFO_STRUCT* view);
    // One layer's part of SetDIS(nullptr), leaving the content's own view
    // alone: the calculation refreshes each layer once its jobs are done.
    void RefreshLayerView(CNCVector* layer);
    void SetPos(double x, double y);
    // Drawing on the view (main thread): the content clipped to a screen
    // rectangle (null: everything); the content's screen rectangle widened
    // by dx, dy pixels; whether the view must be cleared below it; one
    // rubout rectangle outlined.
    bool Draw(const tagRECT* screen, bool unused);
    bool GetScreenRect(tagRECT* r, int32_t dx, int32_t dy);
    bool NeedEraseBackground() const;
    void DrawRect_Rotate(const RUBOUT_RECT* r);
    // The outline colour of this side's rubout rectangles.
    uint32_t RuboutRectColour() const;

    // Queries.
    CNCVector* GetVector(int n) const;
    bool SetProcessInsulate(uint8_t v);
    bool SetProcessRubout(uint8_t v);
    int GetRuboutItems() const { return RuboutRectCount; }
    int GetGerberInfoItems() const;
    double GetToolPathLenght(int pass, bool recalculate);
    double GetWidth() const;
    double GetHeight() const;
    bool SetMTPS(MULTITHREAD_PROGRESS_STRUCT* mtps);

    // Members (lengths in desk pixels at DIS.DPI unless noted).
    int32_t CalcSkipCount = 0;
    uint8_t MirrorBits = 0;
    uint32_t SpecialObject = 0;
    double PosX = 200.0, PosY = 100.0;
    int32_t ImageWidth = 0, ImageHeight = 0;
    CNCVector* Vector1 = nullptr; // owned
    CNCVector* Vector2 = nullptr; // owned
    // The contour states and tabs of a loaded outline, kept until its
    // contours are first computed; owned.
    CNCProjectClass* PendingContourInfo = nullptr;
    CNCGerber* Gerber1 = nullptr;        // owned
    CNCGerber* Gerber2 = nullptr;        // owned
    CNCVector* Vector3[kPassCount] = {}; // owned
    CNCGerber* Gerber3[kPassCount] = {}; // owned
    char FileName[514] = {};
    DRAW_INFO_STRUCT DIS;
    QImage PreviewBitmap; // RGB32 preview of the panorama panel
    int32_t PreviewWidth = 0, PreviewHeight = 0;
    int32_t Layer = 0;
    double ToolPathLength[8] = {};     // inches, 0 = not computed
    TDrill* Drill = nullptr;           // owned
    TPickAndPlaceClass* PNP = nullptr; // owned through the deleter hook
    TGCode* GCode = nullptr;           // linked into Vector1, which releases it
    int32_t ObjectType = -1;
    int32_t ObjectSubType = 0;
    int32_t RefCount = 0;
    uint8_t Flipped = 0;
    double ScreenX = 0, ScreenY = 0, ScreenYFlipped = 0;
    TRubOutClass* RubOut = nullptr; // nothing creates one yet
    int32_t RuboutRectCount = 0;
    RUBOUT_RECT RuboutRect[257] = {};
    int32_t RuboutSessionId = -1;
    int32_t RuboutOriginX = 0, RuboutOriginY = 0;
    int32_t unique_session_id = -1;
    int32_t unique_count_id = -1;
    uint8_t SwapStrokePolarity = 0;
    uint8_t Stencil = 0;
    TPNCClass* PNCClass = nullptr; // linked into Vector1, which releases it
    int32_t ContentID = 0;
    uint32_t session_rubout_rect_id = 0;
    int32_t CalcStamp = 0;
    std::atomic<uint8_t> CalcRunning{0};
    std::atomic<uint8_t> CalcReady{0};
    MULTITHREAD_PROGRESS_STRUCT* MTPS = nullptr; // not owned
    char ShortName[256] = {};
    // Why the last LoadGerber failed, in the reader's words ("line 12: ..."),
    // and whether the file was read but draws nothing; cleared on success.
    std::string LoadMessage;
    bool LoadDrewNothing = false;
    Tarray* ArrayPolyVectorArcs = nullptr; // owned
    AtomicFlag Vector1Changed, Vector2Changed, Vector3Changed[kPassCount];
    AtomicFlag Gerber1Changed, Gerber2Changed, Gerber3Changed[kPassCount];
    AtomicFlag Vector1Ready, Vector2Ready;
    AtomicFlag Insulation3Ready[kPassCount];
    AtomicFlag IntersectionReady[kPassCount];
    AtomicFlag ForcedInsulationReady;
    std::atomic<uint8_t> Progress[kProgressEntries] = {};
    CNCOBJECT_JOB Jobs[kProgressEntries];
    ClipperLib::Paths RuboutPaths[17]; // what tool t leaves for the wider tools
    // State of one rubout run, written by PolyVectorRubout and its jobs.
    struct RUBOUT_PASS_ENTRY {
        const ClipperLib::Paths* Polygons = nullptr; // insulation pass j's polygons
        double Diameter = 0;                         // its tool, px
    };
    RUBOUT_PASS_ENTRY RuboutPass[17];
    double RuboutWidestInsulation = 0; // px
    int32_t RuboutLastInsulationTool = 0;
    double RuboutWidestRubout = 0; // inches
    uint8_t RuboutPass0Done = 0;
    double RuboutInsulationWidth = 0; // W, px
    double ArcPrecision = 0;
    double IPDParams[3] = {};
    int32_t IPDParamsSize = 0;

    // Not part of the content's record: the rebuild of one pass image, in
    // two halves. The picture is rendered from the file into a new layer
    // (reading nothing of the base layer); the pass's flags are the
    // caller's, and the image's size goes to width and height when it was
    // made. Then, only after a render that returned true, the layer is
    // traced against the base layer's contours with the carving pen read
    // from the layer after its render (pixels). Any thread, one call per
    // pass at a time.
    bool RenderPassImage(CNCGerber*& gerber, CNCVector*& layer, double growth, int layerKind,
                         int toolIndex, int32_t* width, int32_t* height);
    void TracePassImage(CNCVector* layer, int progressEntry, double fixWidth);

private:
    // The end of Calculate: waits for its jobs, then marks it done.
    void EndCalculation();
    void SetAllProgress(uint8_t percent);
    // Calculate returned before its end (DeferCalculationEnd); LoadGerber
    // returned before its end. Main thread.
    bool CalculationEndPending = false;
    bool LoadEndDeferred = false;
    // The second wave of a deferred calculation, waiting on a worker for the
    // first; made by Calculate, freed by EndDeferredWave. Main thread.
    meridal::DeferredWave* PendingWave = nullptr;
    // Waits for the deferred wave's worker and frees it; with finish, then
    // runs what the calculation had left after its wave (the warnings'
    // drop, the detector). The exception of a failed trace, else null.
    // Main thread.
    std::exception_ptr EndDeferredWave(bool finish);
    void MakeStencilLayer(double growth);
    void ReleaseLayer(CNCVector*& layer, AtomicFlag& changed);
    void ReleaseImage(CNCGerber*& image, AtomicFlag& changed);
    void ClearJobSlots();
    bool AttachData(double x, double y, int kind, void* data);
};

// A process-wide counter of ids shared by placements and contents.
int32_t get_unique_object_id();
// |a - b| <= 0.0015 (inches).
bool IsEqualToolDiameters(double a, double b);
// Largest pixel size of insulation tool 0 and the enabled tools 1..7.
double GetMaxInsulationToolDiameter();

// The generation of loads: a content loaded in the current one is not loaded
// again. Main thread.
extern int32_t global_unique_session_id;
// Raised whenever content with rubout rectangles loses insulation results.
extern std::atomic<int32_t> nRuboutInvalidated;
// Contents made while this is set skip their first calculation's images.
extern bool fNewDisplayMode;

namespace meridal {
// Gives a 1-bit picture the layers' polarity: the dark pixels (copper) become
// set bits, whichever index its palette makes dark; the palette is turned
// with the bits, so the picture still looks the same. The Gerber converter
// hands copper over as 0 bits (black at index 0), as do many 1-bit files.
void ToLayerPolarity(QImage& picture);
// Destroys a pick-and-place list (its module installs it); empty: left alone.
extern void (*DeletePickAndPlace)(TPickAndPlaceClass*);
// The file name a G-code program, polyline drawing or pick-and-place list
// carries; empty hooks: no name.
extern const char* (*GCodeFileName)(const TGCode*);
extern const char* (*PNPFileName)(const TPickAndPlaceClass*);
// A placement list read from path with the mirror bits (bit 0 X, bit 1 Y) as
// a new list the caller destroys with DeletePickAndPlace; null when the file
// gives no component, with why (when given) set to the reason ("line N: ...").
// A list that is read sets why to its warning, or empties it.
// Empty hook: no list can be read.
extern TPickAndPlaceClass* (*ReadPickAndPlace)(const char* path, uint8_t mirror, std::string* why);
// A list's project record appended to a placement record, and a list made
// again from such a record through the project's file map (PROJECT_FILE_MAP_INFO
// records); empty hooks: nothing written, nothing read.
extern bool (*ExportPickAndPlace)(const TPickAndPlaceClass* pnp, CNCProjectClass* placement);
extern TPickAndPlaceClass* (*ImportPickAndPlace)(CNCProjectClass* record, Tarray* fileMap);
// A G-code file interpreted and mirrored about mirrorLine (inches) as a new
// program the caller owns; null, with the reason naming the file in message,
// when it cannot be read or its interpretation stopped with an error. Empty
// hook: no program can be made.
extern TGCode* (*GCodeProgramFromFile)(const char* path, double mirrorLine, char* message,
                                       int32_t size);
} // namespace meridal
