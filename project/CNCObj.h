#pragma once
// CNCObj: one placement on the desk. It keeps its own position, angle, side
// and flags and hands them to the shared content (CNCObject) before every
// use; nearly everything else forwards to that content. Several placements
// may share one content by reference count, so a copy (clone, panel, paste)
// is calculated once.
//
// The object table lpCNCObjs holds every placement of the work area, at most
// 8192, in drawing order (the first is drawn first, underneath).
//
// Threads: everything here runs on the main thread. The only other thread
// that touches a placement is its calculation thread, which reads the content
// pointer and writes the job record and the content's calculation flags.

#include <atomic>
#include <cstdint>

#include "desk/DrawInfo.h"
#include "platform/Platform.h"
#include "project/CNCObject.h"

class CNCObj;

// {left, top, right, bottom}; desk rectangles of placements and groups, desk pixels.
struct DOUBLE_RECT {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// An extents accumulator: minimum X, maximum X, minimum Y, maximum Y and a
// valid flag. Units are those of its producer (desk pixels or inches).
struct DOUBLE_MINMAX_STRUCT {
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    uint8_t Valid = 0;
};

// The saved position of one placement in an undo record.
struct CNCOBJECT_POSITION {
    uint8_t Valid = 0;  // 1 when filled
    double PosX = 0;    // desk pixels
    double PosY = 0;    // desk pixels
    double Angle = 0;   // radians
    double RotCenterX = 0;
    double RotCenterY = 0;
    int32_t ObjectID = 0;
    int32_t ContentID = 0; // 0 without content
    uint8_t Visible = 0;
};

// Record of a placement's calculation thread. Kinds: 1 Calculate, 2 rubout,
// 3 forced insulation, 4 insulation-problem detector, 5 conflicts.
struct CNCOBJ_JOB {
    CNCObj* Owner = nullptr;
    std::atomic<uint8_t> Running{0};
    int32_t JobKind = 0;
    int32_t ThreadHandle = -1; // 0 started, -1 refused
    std::atomic<uint8_t> Started{0};
    std::atomic<uint8_t> Finished{0};
    std::atomic<uint8_t> Result{0};
    uint32_t RuboutArg = 0;
    int32_t ToolIndex = 0;
    int* ResultCount = nullptr; // the caller's; must outlive the job
    meridal::PooledThread Thread; // a reused worker; joined before the record is reused
};

class CNCObj {
public:
    // source: a placement whose content is shared and whose file name,
    // position, layer, type, angle, rotation centre and vector bounds are
    // copied; null (or a source without content) makes new content.
    explicit CNCObj(CNCObj* source = nullptr);
    ~CNCObj(); // waits for its thread, then releases the content
    CNCObj(const CNCObj&) = delete;
    CNCObj& operator=(const CNCObj&) = delete;

    // True when no other placement shares the content.
    bool IsSingle() const { return !Content || Content->RefCount < 2; }
    void UpdateFromCNCObject();

    // Loaders: forward to the content; false without content.
    bool LoadGerber(const char* path, int panoramaWidth, int type, bool noUpdate,
                    bool swapStrokePolarity, bool stencil, bool specialObject, uint8_t mirror);
    // Ends a load that returned with its content's last jobs still running
    // (CNCObject::DeferCalculationEnd); the placement stays Loading until then.
    void FinishLoad();
    bool LoadBitmapA(const char* path, int panoramaWidth, int type, MERID_BITMAP_INFO_STRUCT* info);
    bool AddDrillObject(double x, double y, TDrill* drill, bool noUpdate);
    bool AddPNPObject(double x, double y, TPickAndPlaceClass* pnp, bool noUpdate);
    bool AddGCodeObject(double x, double y, TGCode* program, bool update);
    bool AddPNCClassObject(double x, double y, TPNCClass* drawing, bool update);

    // Setters that keep placement and content in step.
    void SetLayer(int32_t layer);
    void SetObjectType(int32_t type);
    void SetObjectSubType(int32_t subType);
    void SetSpecialObject(unsigned long id);

    // Calculation entry points: each starts the placement's thread (true at
    // once while its thread runs or the content is being calculated).
    bool Calculate();
    bool ProcessRubout(unsigned long flags);
    int CalcForcedInsulation_Pro(int tool, int& count);
    int CalcConflicts_Pro(int tool, int& count);

    // Forwarders; each gives the neutral value shown without content.
    double GetToolPathLenght(int pass, bool recalculate); // inches; 0
    bool AddRubout(RUBOUT_RECT* rect);                    // false
    bool ResetRubout();                                   // false
    bool ClearRubout();                                   // false
    bool DeleteRuboutRect(int n);                         // false
    bool GetRuboutRect(int n, tagRECT* out);              // false
    int GetRuboutItems() const;                           // 0
    // The rubout program writer belongs to the G-code side; false here.
    bool GCode_Generate_Rubout(bool top, int tool, int pass);
    double GetToolPathLenght_Rubout(int tool); // 0
    int GetToolPathContours_Rubout(int tool);  // 0
    int GetConflicts_Pro(int& count);          // the content's; 0 without
    bool IsConflicts_Pro() const;
    bool IsStencil() const;                    // false
    unsigned long get_unique_count_id() const; // -1
    void set_unique_count_id(unsigned long id);
    unsigned long get_session_rubout_rect_id() const; // 0
    void set_session_rubout_rect_id(unsigned long id);

    // Geometry (desk pixels unless noted). Every query begins with SetDIS.
    // While the content is being calculated, SetDIS and SetPos keep the view
    // and position on the placement only: the calculation replaces the
    // content's layers on other threads, and the content takes the
    // placement's place when it is next drawn.
    void SetDIS(const DRAW_INFO_STRUCT* view);
    // The content's calculation is running (main thread: one is started only
    // from here, and counts as running once its start returns).
    bool ContentCalculating() const;
    double GetOffsetX() const;
    double GetOffsetY() const;
    int GetWidth() const;
    int GetHeight() const;
    // centre: shift by the middle of the base image's frame.
    void SetPos(double x, double y, bool centre);
    bool GetRect_Ex(DOUBLE_RECT* out, bool withOrigin);
    bool GetRect(DOUBLE_RECT* out) { return GetRect_Ex(out, false); }
    bool GetScreenRect_Ex(tagRECT& out, int dx, int dy, bool withOrigin);
    bool GetScreenRect_Ex3(tagRECT& out, int dx, int dy, bool withOrigin) {
        return GetScreenRect_Ex(out, dx, dy, withOrigin);
    }
    bool Draw(tagRECT* clip);
    bool NeedEraseBackground() const;
    // The content's panorama preview, or null.
    const QImage* GetgSmallBitMap() const;
    // Adds the placement's extents (desk pixels) to acc; acc's valid flag.
    bool GetDimensions(DOUBLE_MINMAX_STRUCT* acc);
    // An extents rectangle (layer pixels) to machine inches.
    bool GetDMMS(const DOUBLE_MINMAX_STRUCT* in, DOUBLE_MINMAX_STRUCT* out);
    bool Rotate(double a, double cx, double cy);  // radians about (cx, cy)
    bool Rotate2(double a, double cx, double cy); // keeps the last centre and offsets
    void PushAngle();
    void PopAngle();
    bool StorePosition(CNCOBJECT_POSITION* record) const;
    bool RestorePosition(const CNCOBJECT_POSITION* record, bool redraw);

    int32_t ObjectID = 0;
    CNCObject* Content = nullptr; // shared content, counted
    CNCObject*& Obj = Content;    // the name the calculation threads use
    double PosX = 0, PosY = 0;    // desk pixels
    char FileName[513] = {};
    DRAW_INFO_STRUCT DIS;
    uint8_t Visible = 1;
    int32_t Layer = 0; // 0 top, 1 bottom
    double ToolPathLength = 0; // inches, the last GetToolPathLenght
    int32_t ObjectType = -1;
    int32_t ObjectSubType = 0;
    uint8_t Selected = 0;
    // Set while LoadGerber loads and calculates its content, and on until
    // FinishLoad when the load left its last jobs running. The content
    // places itself on the desk and the placement takes that place only at
    // the end, so the desk leaves a loading placement alone: drawing it would
    // first put the content back where the placement stood. Main thread (a
    // load's calculation lets the window's events run).
    uint8_t Loading = 0;
    int32_t GroupLevel = 0; // 0 in no group; level + 1 of the holding group
    double Angle = 0;       // radians, accumulated
    double RotCenterX = 0, RotCenterY = 0;
    double OffsetX = 0, OffsetY = 0; // desk position of the image origin
    double Width = 0, Height = 0;    // image size, desk pixels
    int32_t DrawStamp = 0;
    double VectorMinX = 0, VectorMaxX = 0, VectorMinY = 0, VectorMaxY = 0; // inches
    CNCOBJ_JOB Job;
    double VectorPosX = 0, VectorPosY = 0; // desk pixels
    double PushedAngle = 0;
    double LastCenterX = 0, LastCenterY = 0; // desk pixels
    double PushedCenterX = 0, PushedCenterY = 0;
    uint8_t IsNew = 1;

private:
    bool StartJob(int kind);
    void RefreshOffsets();
    void Invalidate();
};

// The object table: placements in drawing order, at most 8192; the slot after
// the last placement is always null.
inline constexpr int32_t kMaxCNCObjs = 8192;
extern CNCObj* lpCNCObjs[kMaxCNCObjs + 1];
extern int32_t cncObjs_Items; // the number of placements in the table
extern CNCObj* lpCurrentCNCObj;
// Unsaved changes of the work area; raised by every change, reset by the
// project commands.
extern int32_t ProjectChanged;
// The margin around a placement's desk rectangle, inches ("Border[in]").
extern double SafeBorder;
// Set by the clone commands while they run: placements are not drawn.
extern bool fCloning;

// Creates the group registry when missing and empties the table. Main thread.
void InstallCNCObjs();
// Frees all groups, then every placement.
void UnInstallCNCObjs();
// Appends; false (the caller keeps it) when the table is full.
bool AddCNCObj(CNCObj* obj);
// Removes and frees the placement at index / the given one; invalidate: its
// screen area first.
bool DelCNCObj(int32_t index, bool invalidate);
bool DelCNCObj(CNCObj* obj, bool invalidate);
// Index of the placement in the table, or -1.
int32_t FindCNCObjIndex(const CNCObj* obj);

namespace meridal {
// What placements need of higher subsystems and of data kinds whose owners
// are built elsewhere; empty entries give the neutral value noted.
struct CNCOBJ_HOOKS {
    // Invalidates the placement's screen area (grown by the tool margin).
    void (*InvalidateCNCObj)(CNCObj* obj) = nullptr;
    // Bounds (minimum X, maximum X, minimum Y, maximum Y; inches) of a
    // polyline drawing, a program and a placement list. False: none.
    bool (*GCodeBounds)(const TGCode* program, double out[4]) = nullptr;
    bool (*PNPBounds)(const TPickAndPlaceClass* pnp, double out[4]) = nullptr;
};
CNCOBJ_HOOKS& CNCObjHooks();
} // namespace meridal
