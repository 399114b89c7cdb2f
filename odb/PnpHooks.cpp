// Hands placement lists to the folders below odb/, which know the class only
// by name.
#include "importui/PickAndPlaceLink.h"
#include "odb/PickAndPlace.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"

void meridal::InstallPickAndPlaceHooks() {
    DeletePickAndPlace = [](TPickAndPlaceClass* pnp) { delete pnp; };
    // The name points into the list, so it is valid only while that list lives.
    PNPFileName = [](const TPickAndPlaceClass* pnp) -> const char* {
        return pnp ? pnp->FileName : nullptr;
    };
    // Fills out as MinX, MaxX, MinY, MaxY. A minimum above its maximum means there are no usable
    // bounds; then, as for a null or empty list, out is left untouched.
    CNCObjHooks().PNPBounds = [](const TPickAndPlaceClass* pnp, double out[4]) {
        if (!pnp || !pnp->IsValidPNP() || pnp->MinX > pnp->MaxX || pnp->MinY > pnp->MaxY)
            return false;
        out[0] = pnp->MinX;
        out[1] = pnp->MaxX;
        out[2] = pnp->MinY;
        out[3] = pnp->MaxY;
        return true;
    };
    // The caller owns the returned list. On success why receives the warning text, which is empty
    // for a clean read; on failure it receives the refusal, taken before the list is deleted, and
    // the result is null.
    ReadPickAndPlace = [](const char* path, uint8_t mirror,
                          std::string* why) -> TPickAndPlaceClass* {
        auto* pnp = new TPickAndPlaceClass(path, mirror);
        if (pnp->Process() && pnp->IsValidPNP()) {
            if (why)
                *why = pnp->WarningMessage();
            return pnp;
        }
        if (why)
            *why = pnp->RefusalText();
        delete pnp;
        return nullptr;
    };
    ExportPickAndPlace = [](const TPickAndPlaceClass* pnp, CNCProjectClass* placement) {
        return pnp && pnp->Export(placement);
    };
    ImportPickAndPlace = ImportPNP;

    // The import previews show lists too.
    auto& link = PickAndPlaceLink();
    // Only builds the list; it holds no components until Process has run.
    link.Create = [](const char* path, uint8_t mirror) {
        return new TPickAndPlaceClass(path, mirror);
    };
    link.Process = [](TPickAndPlaceClass* list) { return list && list->Process(); };
    link.IsValidPNP = [](TPickAndPlaceClass* list) { return list && list->IsValidPNP(); };
    link.ApplyMirror = [](TPickAndPlaceClass* list, uint8_t mirror) {
        return list && list->ApplyMirror(mirror);
    };
    // Unlike its neighbours this one does not test for null, so the caller must pass a list, and
    // one whose IsValidPNP holds if the bounds are to mean anything.
    link.Extents = [](TPickAndPlaceClass* list, double* minX, double* maxX, double* minY,
                      double* maxY) {
        *minX = list->MinX;
        *maxX = list->MaxX;
        *minY = list->MinY;
        *maxY = list->MaxY;
    };
    link.Destroy = [](TPickAndPlaceClass* list) { delete list; };
    // RefusalText would give its generic text when no reason is set, so the reason is tested first
    // and an empty string returned instead.
    link.Refusal = [](TPickAndPlaceClass* list) -> std::string {
        // Only a list sets a reason; a file that is no list at all has none.
        return list && list->ErrorText[0] ? list->RefusalText() : std::string();
    };
}
