/*
 * Manages the objects placed in a project and the global list that owns them. A CNCObj has its own
 * name, position, layer and type, while the loaded data sits in a reference-counted Content that
 * several objects may share. Loads and adds go to Content first, and UpdateFromCNCObject then
 * copies the result back. Calculations put their arguments in Job and go through StartJob, which
 * must not happen while a job on the object or its Content still runs. Many editing calls raise
 * ProjectChanged, even some that then refuse.
 */
#include "project/CNCObj.h"

#include <algorithm>
#include <cstring>

#include "foundation/DebugLog.h"
#include "geometry/CNCVector.h"
#include "geometry/PNCClass.h"
#include "gerber/Drill.h"
#include "project/CNCObjGroup.h"
#include "project/ContentJobs.h"

// Slots 0 to cncObjs_Items - 1 are in use without gaps. AddCNCObj fills at most kMaxCNCObjs of
// them, so the extra last slot stays null.
CNCObj* lpCNCObjs[kMaxCNCObjs + 1] = {};
int32_t cncObjs_Items = 0;
CNCObj* lpCurrentCNCObj = nullptr;
int32_t ProjectChanged = 0;
double SafeBorder = 0.25;
bool fCloning = false;

namespace meridal {
CNCOBJ_HOOKS& CNCObjHooks() {
    static CNCOBJ_HOOKS hooks;
    return hooks;
}
} // namespace meridal

namespace {
// size counts the terminator and must be at least 1. A null text gives an empty name.
void CopyName(char* out, size_t size, const char* text) {
    // Names longer than the field are cut.
    const size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    if (n)
        std::memcpy(out, text, n);
    out[n] = 0;
}
} // namespace

// With a source, the new object shares the source's Content but gets its own copy of the placing
// fields, so both can lie at different places. A source without Content still passes on those
// fields, and a fresh Content is made.
CNCObj::CNCObj(CNCObj* source) {
    ObjectID = get_unique_object_id();
    Job.Owner = this;
    DIS = ::DIS;
    if (source && source->Content) {
        Content = source->Content;
    } else {
        Content = new CNCObject();
        Content->DIS = ::DIS;
    }
    if (source) {
        std::memcpy(FileName, source->FileName, sizeof FileName);
        PosX = source->PosX;
        PosY = source->PosY;
        Layer = source->Layer;
        ObjectType = source->ObjectType;
        Angle = source->Angle;
        RotCenterX = source->RotCenterX;
        RotCenterY = source->RotCenterY;
        VectorMinX = source->VectorMinX;
        VectorMaxX = source->VectorMaxX;
        VectorMinY = source->VectorMinY;
        VectorMaxY = source->VectorMaxY;
    }
    // Counts for shared and new Content alike; this is the reference the destructor gives back.
    Content->IncRef();
}

CNCObj::~CNCObj() {
    // The job points back to this object through Job.Owner, so its thread must end before anything
    // is released.
    if (Job.Thread.Joinable())
        Job.Thread.Join();
    if (Content && Content->DecRef() <= 0)
        delete Content;
    Content = nullptr;
}

void CNCObj::Invalidate() {
    if (auto hook = meridal::CNCObjHooks().InvalidateCNCObj)
        hook(this);
}

// Copies from Content to this object, never the other way, so a position or layer set only here is
// overwritten. The name comes from the drill data if there is any, else from the PNCClass drawing,
// else from Content itself.
void CNCObj::UpdateFromCNCObject() {
    if (!Content)
        return;
    const char* name = Content->FileName;
    if (Content->Drill)
        name = Content->Drill->FileName;
    else if (Content->PNCClass)
        name = Content->PNCClass->FileName;
    CopyName(FileName, sizeof FileName, name);
    PosX = Content->PosX;
    PosY = Content->PosY;
    Layer = Content->Layer;
    ObjectType = Content->ObjectType;
}

bool CNCObj::LoadGerber(const char* path, int panoramaWidth, int type, bool noUpdate,
                        bool swapStrokePolarity, bool stencil, bool specialObject, uint8_t mirror) {
    if (!Content)
        return false;
    {
        // Calculation threads read the session id.
        meridal::ScopedLockMT lock;
        // Content that already carries the current session id counts as loaded, so the call
        // succeeds without reading the file. The lock covers just this comparison and is released
        // before the load.
        if (Content->unique_session_id == global_unique_session_id)
            return true;
    }
    Loading = 1;
    const bool ok = Content->LoadGerber(path, panoramaWidth, type, swapStrokePolarity, stencil,
                                        specialObject, mirror);
    if (!noUpdate)
        UpdateFromCNCObject();
    // A load whose last jobs still run stays off the desk until FinishLoad.
    Loading = Content->LoadEndPending() ? 1 : 0;
    return ok;
}

void CNCObj::FinishLoad() {
    try {
        if (Content)
            Content->FinishLoad();
    } catch (...) {
        // Without this, a load that throws here would leave the object marked as loading.
        Loading = 0;
        throw;
    }
    Loading = 0;
}

bool CNCObj::LoadBitmapA(const char* path, int panoramaWidth, int type,
                         MERID_BITMAP_INFO_STRUCT* info) {
    if (!Content)
        return false;
    const bool ok = Content->LoadBitmapA(path, panoramaWidth, type, info);
    // Runs after a failed load too, so the fields here match Content either way.
    UpdateFromCNCObject();
    return ok;
}

bool CNCObj::AddDrillObject(double x, double y, TDrill* drill, bool noUpdate) {
    if (!Content)
        return false;
    const bool ok = Content->AddDrillObject(x, y, drill);
    if (!noUpdate)
        UpdateFromCNCObject();
    return ok;
}

bool CNCObj::AddPNPObject(double x, double y, TPickAndPlaceClass* pnp, bool noUpdate) {
    if (!Content)
        return false;
    const bool ok = Content->AddPNPObject(x, y, pnp);
    if (!noUpdate)
        UpdateFromCNCObject();
    return ok;
}

// The last flag has the opposite sense to that of AddDrillObject and AddPNPObject: true here asks
// for the copy back from Content, true there suppresses it.
bool CNCObj::AddGCodeObject(double x, double y, TGCode* program, bool update) {
    if (!Content)
        return false;
    const bool ok = Content->AddGCodeObject(x, y, program);
    if (update)
        UpdateFromCNCObject();
    return ok;
}

bool CNCObj::AddPNCClassObject(double x, double y, TPNCClass* drawing, bool update) {
    if (!Content)
        return false;
    const bool ok = Content->AddPNCClassObject(x, y, drawing);
    if (ok && drawing) {
        double b[4] = {};
        // The bounds come as min X, max X, min Y, max Y. If there are none, the earlier Vector
        // limits stay, but the position is still set.
        if (meridal::PNCClassBounds(drawing, b)) {
            VectorMinX = b[0];
            VectorMaxX = b[1];
            VectorMinY = b[2];
            VectorMaxY = b[3];
        }
        VectorPosX = x;
        VectorPosY = y;
    }
    if (update)
        UpdateFromCNCObject();
    return ok;
}

// Writes both places, since the next UpdateFromCNCObject would otherwise bring back the old layer.
// Other objects that share the Content keep their own Layer until they update. SetObjectType works
// the same way.
void CNCObj::SetLayer(int32_t layer) {
    Layer = layer;
    if (Content)
        Content->Layer = layer;
}

void CNCObj::SetObjectType(int32_t type) {
    ObjectType = type;
    if (Content)
        Content->ObjectType = type;
}

void CNCObj::SetObjectSubType(int32_t subType) {
    ObjectSubType = subType;
    if (Content)
        Content->ObjectSubType = subType;
}

void CNCObj::SetSpecialObject(unsigned long id) {
    if (Content)
        Content->SpecialObject = static_cast<uint32_t>(id);
}

// Expects that no job is running and that the arguments for this kind are already in Job. The
// kinds used here are 1 for Calculate, 2 for rubout, 3 for forced insulation and 5 for conflicts.
bool CNCObj::StartJob(int kind) {
    Job.Running.store(0);
    Job.JobKind = kind;
    Job.Owner = this;
    return cncObj_MultiThread_Proc(this);
}

bool CNCObj::Calculate() {
    // CalcRunning also catches a calculation on Content that another object sharing it has begun.
    // True therefore means that a job is running or was started, not that this call started it.
    if (Job.Running.load() || (Content && Content->CalcRunning.load()))
        return true;
    return StartJob(1);
}

bool CNCObj::ProcessRubout(unsigned long flags) {
    if (Job.Running.load() || (Content && Content->CalcRunning.load()))
        return true;
    // Flags given while a calculation runs never get here; that call returns true without storing
    // them.
    Job.RuboutArg = static_cast<uint32_t>(flags);
    return StartJob(2);
}

int CNCObj::CalcForcedInsulation_Pro(int tool, int& count) {
    if (!Content)
        return 0;
    if (Job.Running.load() || Content->CalcRunning.load())
        return 1;
    Job.ToolIndex = tool;
    // The job keeps the address, not a copy, so the caller's variable must outlive the job.
    Job.ResultCount = &count;
    return StartJob(3);
}

int CNCObj::CalcConflicts_Pro(int tool, int& count) {
    if (!Content)
        return 0;
    if (Job.Running.load() || Content->CalcRunning.load())
        return 1;
    Job.ToolIndex = tool;
    Job.ResultCount = &count;
    return StartJob(5);
}

double CNCObj::GetToolPathLenght(int pass, bool recalculate) {
    ToolPathLength = 0;
    if (!Content)
        return 0;
    ToolPathLength = Content->GetToolPathLenght(pass, recalculate);
    return ToolPathLength;
}

bool CNCObj::AddRubout(RUBOUT_RECT* rect) {
    // A special object refuses before ProjectChanged rises; the refusals below come after it.
    if (Content && Content->SpecialObject)
        return false;
    ++ProjectChanged;
    if (!Content || !rect || Content->RuboutRectCount >= 256)
        return false;
    Content->RuboutRect[Content->RuboutRectCount++] = *rect;
    return true;
}

bool CNCObj::ResetRubout() {
    ++ProjectChanged;
    return Content && Content->ResetRubout();
}

bool CNCObj::ClearRubout() {
    ++ProjectChanged;
    if (!Content)
        return false;
    // Emptying the list comes first, so that ResetRubout works with no rectangles left.
    Content->RuboutRectCount = 0;
    Content->ResetRubout();
    return true;
}

bool CNCObj::DeleteRuboutRect(int n) {
    ++ProjectChanged;
    if (!Content || n < 0 || n >= Content->RuboutRectCount)
        return false;
    // Closes the gap and keeps the order: with 4 rectangles and n = 1, entry 2 moves to 1 and 3 to
    // 2, leaving 3.
    for (int i = n; i + 1 < Content->RuboutRectCount; ++i)
        Content->RuboutRect[i] = Content->RuboutRect[i + 1];
    --Content->RuboutRectCount;
    Content->ResetRubout();
    return true;
}

bool CNCObj::GetRuboutRect(int n, tagRECT* out) {
    if (!Content || !out || n < 0 || n >= Content->RuboutRectCount || !Content->Vector2)
        return false;
    SetDIS(nullptr);
    return Content->Vector2->CalcScreen_iRect(out, &Content->RuboutRect[n]);
}

int CNCObj::GetRuboutItems() const {
    return Content ? Content->GetRuboutItems() : 0;
}

bool CNCObj::GCode_Generate_Rubout(bool, int, int) {
    return false;
}

double CNCObj::GetToolPathLenght_Rubout(int tool) {
    return Content ? Content->GetToolPathLenght_Rubout(tool) : 0;
}

int CNCObj::GetToolPathContours_Rubout(int tool) {
    return Content ? Content->GetToolPathContours_Rubout(tool) : 0;
}

int CNCObj::GetConflicts_Pro(int& count) {
    // Set first, so that a missing Content leaves the caller with 0 rather than an old count.
    count = 0;
    return Content ? Content->GetConflicts_Pro(count) : 0;
}

bool CNCObj::IsConflicts_Pro() const {
    return Content && Content->IsConflicts_Pro();
}

bool CNCObj::IsStencil() const {
    return Content && Content->Stencil;
}

unsigned long CNCObj::get_unique_count_id() const {
    // The inner cast stops sign extension where unsigned long has 64 bits: a stored -1 reads as
    // 4294967295, and set_unique_count_id turns that back into -1.
    return Content ? static_cast<unsigned long>(static_cast<uint32_t>(Content->unique_count_id))
                   : static_cast<unsigned long>(-1);
}

void CNCObj::set_unique_count_id(unsigned long id) {
    if (Content)
        Content->unique_count_id = static_cast<int32_t>(id);
}

unsigned long CNCObj::get_session_rubout_rect_id() const {
    return Content ? Content->session_rubout_rect_id : 0;
}

void CNCObj::set_session_rubout_rect_id(unsigned long id) {
    if (Content)
        Content->session_rubout_rect_id = static_cast<uint32_t>(id);
}

void InstallCNCObjs() {
    meridal::InstallArrayGroup();
    for (auto& slot : lpCNCObjs)
        slot = nullptr;
    cncObjs_Items = 0;
}

void UnInstallCNCObjs() {
    UnInstallArrayGroup();
    // Each call deletes the first object and moves the rest down, so the count falls by one per
    // round until the list is empty.
    while (cncObjs_Items > 0)
        DelCNCObj(0, false);
}

// On success the list owns the object, and DelCNCObj deletes it. Duplicates are not looked for, so
// an object must be added only once. On false the caller keeps it.
bool AddCNCObj(CNCObj* obj) {
    if (!obj || cncObjs_Items > kMaxCNCObjs - 1)
        return false;
    lpCNCObjs[cncObjs_Items++] = obj;
    ++ProjectChanged;
    return true;
}

bool DelCNCObj(int32_t index, bool invalidate) {
    if (cncObjs_Items <= 0)
        return false;
    ++ProjectChanged;
    if (index < 0 || index >= cncObjs_Items)
        return false;
    CNCObj* obj = lpCNCObjs[index];
    // The hook must run while the object still exists. The current-object pointer is cleared
    // before the delete too, so that it never points at freed memory.
    if (obj && invalidate)
        if (auto hook = meridal::CNCObjHooks().InvalidateCNCObj)
            hook(obj);
    if (obj == lpCurrentCNCObj)
        lpCurrentCNCObj = nullptr;
    // Waits for the object's job thread if one is still joinable, so this call can take as long as
    // that job.
    delete obj;
    // Keeps the list free of gaps: with 5 items and index 2, slots 3 and 4 move to 2 and 3, and
    // slot 4 becomes null. Indexes above the deleted one are therefore no longer valid.
    for (int32_t i = index; i < cncObjs_Items - 1; ++i)
        lpCNCObjs[i] = lpCNCObjs[i + 1];
    lpCNCObjs[--cncObjs_Items] = nullptr;
    return obj != nullptr;
}

bool DelCNCObj(CNCObj* obj, bool invalidate) {
    ++ProjectChanged;
    if (obj == lpCurrentCNCObj)
        lpCurrentCNCObj = nullptr;
    // An object that is not in the list is not deleted, but it has already stopped being the
    // current one.
    const int32_t i = FindCNCObjIndex(obj);
    return i >= 0 && DelCNCObj(i, invalidate);
}

int32_t FindCNCObjIndex(const CNCObj* obj) {
    if (!obj)
        return -1;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] == obj)
            return i;
    return -1;
}
