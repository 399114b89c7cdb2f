// The insulation checks a placement-level job runs on one content: contour
// counts, the raster design-rule check, the (empty) raster detector, and the
// answers the memo and the status bar read.

#include <cstdlib>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"

namespace {

bool BothTraced(const CNCObject& c) {
    return c.Vector1 && c.Vector2 && c.Vector1->ArrayPolyAll && c.Vector2->ArrayPolyAll;
}

// The checks end with the worker's progress full when several run at once.
void FinishProgress(CNCObject& c) {
    if (MaxThreadsMT.load() > 1 && c.MTPS)
        c.MTPS->percent = 100;
}

} // namespace

int CNCObject::CalcConflicts(int type, int& count) {
    if (ObjectType != type || !BothTraced(*this))
        return 0;
    count = RefCount;
    int c1 = 0, o1 = 0, c2 = 0, o2 = 0;
    if (!Vector1->CheckArrayPolyAll(c1, o1) || !Vector2->CheckArrayPolyAll(c2, o2))
        return 0;
    return std::abs(c1 - c2) + std::abs(o1 - o2);
}

int CNCObject::CalcConflicts_Pro(int type, int& count) {
    if (ObjectType != type || !BothTraced(*this))
        return 0;
    count = RefCount;
    return Vector1->CheckProblems(Vector2);
}

int CNCObject::InsulationProblemDetector(int type, int& count) {
    int result = 0;
    if (ObjectType == type && BothTraced(*this) && !Vector2->Negative) {
        count = RefCount;
        Vector2->SetProgressParams(0, 100);
        result = Vector2->InsulationProblemDetector();
    }
    FinishProgress(*this);
    return result;
}

int CNCObject::CalcForcedInsulation_Pro(int type, int& count) {
    int result = 0;
    if (ObjectType == type && Vector2 && Vector1) {
        count = RefCount;
        result = Vector1->CalcForcedInsulation_Pro(Vector2);
    }
    FinishProgress(*this);
    return result;
}

int CNCObject::GetConflicts_Pro(int& count) {
    count = RefCount;
    // Only the gaps between two copper areas are violations: the raw gap
    // search also fills every inner corner of the copper, which would make
    // a clean board report thousands of warnings.
    if (ForcedInsulationReady && Vector1 && Vector1->GetProblems() > 0)
        return static_cast<int>(Vector1->ProcessedProblemPaths.size());
    return 0;
}

bool CNCObject::IsConflicts_Pro() const {
    return Vector1 && Vector1->ArrayWarnings && Vector1->ArrayWarnings->count > 0;
}

bool CNCObject::IsInsulationProblemDetector() const {
    return Vector2 && Vector2->ArrayPolyAllIPD && Vector2->ArrayPolyAllIPD->count > 0;
}
