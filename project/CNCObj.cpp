#include "project/CNCObj.h"

#include <cstring>

#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "project/ContentJobs.h"

CNCObj* lpCNCObjs[kMaxCNCObjs + 1] = {};
int32_t cncObjs_Items = 0;
CNCObj* lpCurrentCNCObj = nullptr;

CNCObj::CNCObj(CNCObj* source) {
    Job.Owner = this;
    if (source && source->Obj) {
        Obj = source->Obj;
        std::memcpy(FileName, source->FileName, sizeof FileName);
        PosX = source->PosX;
        PosY = source->PosY;
        Layer = source->Layer;
        ObjectType = source->ObjectType;
    } else {
        Obj = new CNCObject();
        Obj->DIS = ::DIS;
    }
    Obj->IncRef();
}

CNCObj::~CNCObj() {
    if (Job.Thread.Joinable())
        Job.Thread.Join();
    if (Obj && Obj->DecRef() <= 0)
        delete Obj;
    Obj = nullptr;
}

void CNCObj::SetLayer(int32_t layer) {
    Layer = layer;
    if (Obj)
        Obj->Layer = layer;
}

void CNCObj::UpdateFromCNCObject() {
    if (!Obj)
        return;
    const char* name = Obj->Drill ? Obj->Drill->FileName : Obj->FileName;
    std::strncpy(FileName, name, sizeof FileName - 1);
    FileName[sizeof FileName - 1] = 0;
    PosX = Obj->PosX;
    PosY = Obj->PosY;
    Layer = Obj->Layer;
    ObjectType = Obj->ObjectType;
}

bool CNCObj::LoadGerber(const char* path, int panoramaWidth, int type, bool noUpdate,
                        bool swapStrokePolarity, bool stencil, bool specialObject, uint8_t mirror) {
    if (!Obj)
        return false;
    if (Obj->unique_session_id == global_unique_session_id)
        return true;
    const bool ok = Obj->LoadGerber(path, panoramaWidth, type, swapStrokePolarity, stencil,
                                    specialObject, mirror);
    if (!noUpdate)
        UpdateFromCNCObject();
    return ok;
}

bool CNCObj::StartJob(int kind) {
    Job.Running.store(0);
    Job.JobKind = kind;
    Job.Owner = this;
    return cncObj_MultiThread_Proc(this);
}

bool CNCObj::Calculate() {
    if (Job.Running.load() || (Obj && Obj->CalcRunning.load()))
        return true;
    return StartJob(1);
}

bool CNCObj::ProcessRubout(unsigned long flags) {
    if (Job.Running.load() || (Obj && Obj->CalcRunning.load()))
        return true;
    Job.RuboutArg = static_cast<uint32_t>(flags);
    return StartJob(2);
}

int CNCObj::CalcForcedInsulation_Pro(int tool, int& count) {
    if (!Obj)
        return 0;
    if (Job.Running.load() || Obj->CalcRunning.load())
        return 1;
    Job.ToolIndex = tool;
    Job.ResultCount = &count;
    return StartJob(3);
}

int CNCObj::CalcConflicts_Pro(int tool, int& count) {
    if (!Obj)
        return 0;
    if (Job.Running.load() || Obj->CalcRunning.load())
        return 1;
    Job.ToolIndex = tool;
    Job.ResultCount = &count;
    return StartJob(5);
}

double CNCObj::GetToolPathLenght(int pass, bool recalculate) {
    if (!Obj)
        return 0;
    return Obj->GetToolPathLenght(pass, recalculate);
}

void InstallCNCObjs() {
    for (auto& slot : lpCNCObjs)
        slot = nullptr;
    cncObjs_Items = 0;
}

bool AddCNCObj(CNCObj* obj) {
    if (!obj || cncObjs_Items > kMaxCNCObjs - 1)
        return false;
    lpCNCObjs[cncObjs_Items++] = obj;
    return true;
}

bool DelCNCObj(int32_t index, bool) {
    if (cncObjs_Items <= 0 || index < 0 || index >= cncObjs_Items)
        return false;
    CNCObj* obj = lpCNCObjs[index];
    if (obj == lpCurrentCNCObj)
        lpCurrentCNCObj = nullptr;
    delete obj;
    for (int32_t i = index; i < cncObjs_Items - 1; ++i)
        lpCNCObjs[i] = lpCNCObjs[i + 1];
    lpCNCObjs[--cncObjs_Items] = nullptr;
    return obj != nullptr;
}

bool DelCNCObj(CNCObj* obj, bool invalidate) {
    lpCurrentCNCObj = obj == lpCurrentCNCObj ? nullptr : lpCurrentCNCObj;
    if (!obj)
        return false;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] == obj)
            return DelCNCObj(i, invalidate);
    return false;
}
