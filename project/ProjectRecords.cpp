#include "project/ProjectRecords.h"

#include "gerber/Drill.h"
#include "project/CNCObj.h"

namespace meridal {
bool fUndoRestoreMatching = false;
char ProjectLoadDetail[160] = {};

int32_t ExportDeskRecords(CNCProjectClass*, bool) {
    return 0;
}

const char* ContentSourcePath(const CNCObj* obj) {
    if (!obj || !obj->Obj)
        return nullptr;
    if (obj->Obj->Drill && obj->Obj->Drill->FileName[0])
        return obj->Obj->Drill->FileName;
    return obj->Obj->FileName[0] ? obj->Obj->FileName : nullptr;
}
} // namespace meridal

CNCObj* ImportCNCObj(CNCProjectClass*, Tarray*, int&) {
    return nullptr;
}

bool ImportGroupRecord(CNCProjectClass*, Tarray*, int&) {
    return false;
}
