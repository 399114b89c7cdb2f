/*
 * Keeps two bounded stacks of records and runs undo and redo over them. Storing captures the
 * present desk as placements and GCS, plus a project file for the kinds that need one. Applying
 * takes the newest record of one stack, first stores the present state on the opposite stack, lets
 * the record restore the desk and then removes it. While a record restores, fUndoInProgress makes
 * Store and Apply refuse, so the loading and deleting it triggers cannot add steps of their own.
 * Install_Undo has to run before anything is stored or applied.
 */
#include "project/Undo.h"

#include "project/CNCSelect.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"
#include "project/CNCObjGroup.h"
#include "foundation/BusyCursor.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "project/ProjectRecords.h"

// Oldest record in slot 0, newest in slot count - 1. The array owns its records, and slots from
// count upwards are null; the extra last slot is never filled.
TUndoClass* lpUndoRecords[kUndoMaxRecords + 1] = {};
int32_t dwUndoCount = 0;
TUndoClass* lpRedoRecords[kUndoMaxRecords + 1] = {};
int32_t dwRedoCount = 0;
bool fUndoInstalled = false;
bool fUndoInProgress = false;
char szUndoFolder[512] = {};
uint32_t dwUndoFolderTick = 0;
// Number of the last snapshot file of each store. Nothing here sets them back, so a new snapshot
// does not overwrite the file of a record still held.
int32_t dwUndoFileCount = 0;
int32_t dwRedoFileCount = 0;
const char* lpUndoAdoptFile = nullptr;
bool fNewProjectRunning = false;

// Indexed by Type, so the order is fixed. Types 6 and 11 share one caption.
const char* const lpUndo_Type_Names[23] = {"",
                                           "Move",
                                           "Import",
                                           "Clone",
                                           "Group",
                                           "UnGroup",
                                           "Sent to Bottom",
                                           "Rotate",
                                           "Delete",
                                           "Insert Hole",
                                           "Insert Pad",
                                           "Sent to Bottom",
                                           "Insert Text",
                                           "Insert Vector Text",
                                           "Move (Fiducial)",
                                           "Rotate (Fiducial)",
                                           "New Project",
                                           "Vector Text Changed",
                                           "Auto Fiducial (Move & Rotate)",
                                           "2D Fiducial Transformation",
                                           "Selection Region",
                                           "Holes' Diameter",
                                           "Delete Holes"};
// The closing -1 ends the loop in IsSpecialUndoType; a new type goes before it.
const int32_t SpecialUndoTypes[15] = {2, 3, 8, 9, 10, 12, 13, 14, 15, 16, 18, 19, 21, 22, -1};

using namespace meridal;

namespace {

// The machine layout is shown: its programs are made from the desk, so
// the steps that would replace the desk behind them are refused.
bool InMachineMode() {
    return fModeNC.load() != 0;
}

// Calling an empty std::function throws, so hooks nobody has set are passed over here.
template <typename F> void Call(const F& f) {
    if (f)
        f();
}

// Walks every slot, not just the first count; deleting a null slot does nothing.
void FreeStore(TUndoClass** store, int32_t& count) {
    for (int32_t i = 0; i <= kUndoMaxRecords; ++i) {
        delete store[i];
        store[i] = nullptr;
    }
    count = 0;
}

const char* TypeName(int32_t type) {
    return type >= 1 && type <= 22 ? lpUndo_Type_Names[type] : "";
}

// The undo folder, made exclusively under a fresh number on a collision.
bool MakeUndoFolder() {
    if (szUndoFolder[0])
        return true;
    char base[512];
    if (!__GetTempPath_Ex(base, sizeof base, nullptr))
        return false;
    for (int attempt = 0; attempt < 64; ++attempt) {
        char path[600];
        std::snprintf(path, sizeof path, "%s/~Undo%X", base, dwUndoFolderTick);
        if (std::strlen(path) >= sizeof szUndoFolder - 32)
            return false; // no room left for the snapshot names
        // mkdir fails on a name that exists, so success proves the folder is new and no other
        // run's snapshots are in it. Mode 0700 keeps it to the current user.
        if (::mkdir(path, 0700) == 0) {
            std::memcpy(szUndoFolder, path, std::strlen(path) + 1);
            return true;
        }
        // Only a taken name is worth another number; a missing parent or a refused permission
        // would fail the same way again.
        if (errno != EEXIST)
            return false;
        dwUndoFolderTick = GetRandom();
    }
    return false;
}

// Builds a record of the present desk and pushes it. An unfolded record keeps the command's type
// as its Kind; a folded one, taken while another record is applied, gets the Kind that can lead
// back. Type 3, for example, gives Kind 3 unfolded and Kind 4 folded.
bool Store(TUndoClass** store, int32_t& count, int32_t type, bool folded, bool redo) {
    if (!fUndoInstalled || fUndoInProgress || (!redo && fCloning))
        return false;
    int32_t kind = type;
    if (folded) {
        kind = UndoFoldedKind(type);
    } else if (!redo) {
        // Folded stores must not get here: Redo_Redo stores an undo record while its own redo
        // record is still in use, and emptying the redo store would delete that record.
        FreeStore(lpRedoRecords, dwRedoCount); // a new command ends the redo history
    }
    auto* record = new TUndoClass;
    record->Kind = kind;
    record->Type = type;
    record->IsRedo = redo ? 1 : 0;
    record->PositionCount = cncObjs_Items;
    // An empty table slot still gets its entry, so Positions[i] belongs to slot i. Undo_Move needs
    // this to bring back the drawing order.
    record->Positions.resize(static_cast<size_t>(std::clamp(cncObjs_Items, 0, kMaxCNCObjs + 1)));
    for (int32_t i = 0; i < cncObjs_Items && i <= kMaxCNCObjs; ++i)
        if (lpCNCObjs[i])
            lpCNCObjs[i]->StorePosition(&record->Positions[i]);
    if (auto& get = GetUndoHooks().getGCS; get)
        get(record->GCS);
    // A full store loses its oldest record: with 32 held, slots 1..31 move to 0..30, count drops
    // to 31 and the new record lands in slot 31.
    if (count >= kUndoMaxRecords) {
        if (!store[0]) {
            delete record;
            return false;
        }
        delete store[0];
        for (int32_t i = 0; i < count - 1; ++i)
            store[i] = store[i + 1];
        store[--count] = nullptr;
    }
    // The record is pushed only once its data is written, so a failed snapshot leaves no step that
    // could not be undone.
    if (!record->Store()) {
        delete record;
        return false;
    }
    store[count++] = record;
    return true;
}

// Applies and removes the newest record of a store.
bool Apply(TUndoClass** store, int32_t& count, bool redo) {
    auto& hooks = GetUndoHooks();
    if (fUndoInProgress || !fUndoInstalled || count <= 0 ||
        (hooks.isGProgramActive && hooks.isGProgramActive()))
        return false;
    TUndoClass* record = store[count - 1];
    // Must come before record->Undo(), which changes the desk and sets the flag that makes Store
    // refuse. The opposite record keeps the Type, so both menus name the same command.
    if (redo)
        Undo_Store(static_cast<unsigned long>(record->Type), true);
    else
        Redo_Store(static_cast<unsigned long>(record->Type), true);
    if (!record->Undo()) {
        // The remaining records build on a state that was not reached, so they go too. The record
        // itself is normally freed with them and must not be touched after this.
        if (redo)
            FreeStore(lpRedoRecords, dwRedoCount);
        else
            Clear_Undo();
        return false;
    }
    // The store may have moved while the record was applied; find it again.
    for (int32_t i = count - 1; i >= 0; --i)
        if (store[i] == record) {
            delete record;
            for (int32_t j = i; j < count - 1; ++j)
                store[j] = store[j + 1];
            store[--count] = nullptr;
            break;
        }
    return true;
}

} // namespace

UndoHooks& meridal::GetUndoHooks() {
    static UndoHooks hooks;
    return hooks;
}

// Picks how to get back from a state reached by undo or redo. Commands that add, remove or replace
// placements need a whole-desk snapshot (4); those that only shift, turn or reorder them need
// positions (1). Undoing a Delete (8) imports the deleted placements, so its redo record is Kind
// 4, a snapshot of the desk without them.
int32_t meridal::UndoFoldedKind(int32_t type) {
    switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
    case 16:
    case 19:
        return 4;
    case 1:
    case 6:
    case 7:
    case 11:
    case 14:
    case 15:
    case 18:
        return 1;
    default:
        return type;
    }
}

// Kind decides what goes to disk: the whole desk, only the selected placements, or a file that
// exists already. The positions were filled in by the caller.
bool TUndoClass::Store() {
    auto snapshot = [this](bool selectedOnly) {
        int32_t& counter = IsRedo ? dwRedoFileCount : dwUndoFileCount;
        if (!MakeUndoFolder())
            return false;
        char path[600];
        std::snprintf(path, sizeof path, "%s/~%s#%i.MDJ", szUndoFolder, IsRedo ? "Redo" : "Undo",
                      ++counter);
        // SnapshotPath holds 260 characters and the terminator. A cut path would name another
        // file, so a longer one fails the store.
        if (std::strlen(path) >= sizeof SnapshotPath)
            return false;
        std::memcpy(SnapshotPath, path, std::strlen(path) + 1);
        return FormCNC_SaveProject_Ex2(SnapshotPath, selectedOnly);
    };
    switch (Kind) {
    case 4:
    case 5:
    case 17:
    case 21:
    case 22:
        return snapshot(false);
    case 8:
    case 16:
        return snapshot(true);
    case 19: {
        const char* adopt = lpUndoAdoptFile;
        // Cleared at once so that one file serves one record; a later Kind 19 store fails unless
        // the pointer is set again.
        lpUndoAdoptFile = nullptr;
        if (!adopt)
            return false;
        std::snprintf(SnapshotPath, sizeof SnapshotPath, "%.259s", adopt);
        return IsFileNameExist(SnapshotPath) != 0;
    }
    default:
        // The other kinds live on positions alone and need no file; a number outside 1..22 is
        // refused.
        return Kind >= 1 && Kind <= 22;
    }
}

// Matches the record to the table by ObjectID, restores what it finds and deletes placements the
// record does not know. That is how an unfolded Import or Clone is undone without a snapshot. A
// recorded placement that has left the table is skipped, as positions alone cannot recreate it.
bool TUndoClass::Undo_Move() {
    auto& hooks = GetUndoHooks();
    Call(hooks.hideInverted);
    if (hooks.setGCS)
        hooks.setGCS(GCS);
    // One pass over the table finds each placement by its id; the search
    // from the last slot means the highest slot wins when ids repeat.
    std::unordered_map<int32_t, int32_t> slotOf;
    slotOf.reserve(static_cast<size_t>(std::max(cncObjs_Items, 0)));
    for (int32_t j = 0; j < cncObjs_Items; ++j)
        if (CNCObj* obj = lpCNCObjs[j])
            slotOf[obj->ObjectID] = j;
    std::vector<CNCObj*> keep;
    keep.reserve(Positions.size());
    std::unordered_set<CNCObj*> kept;
    bool changed = false;
    for (int32_t i = 0; i < static_cast<int32_t>(Positions.size()); ++i) {
        const CNCOBJECT_POSITION& p = Positions[i];
        if (!p.Valid)
            continue;
        const auto at = slotOf.find(p.ObjectID);
        if (at == slotOf.end())
            continue;
        CNCObj* obj = lpCNCObjs[at->second];
        obj->RestorePosition(&p, true);
        keep.push_back(obj);
        kept.insert(obj);
        // Also notes a mere change of order: with ids 5, 7 recorded and 7, 5 in the table, id 5 is
        // found in slot 1 instead of 0.
        changed |= at->second != i;
    }
    // Collected first and deleted afterwards, because deleting changes the table this loop walks.
    std::vector<CNCObj*> gone;
    for (int32_t j = 0; j < cncObjs_Items; ++j) {
        CNCObj* obj = lpCNCObjs[j];
        if (!kept.count(obj))
            gone.push_back(obj);
    }
    for (CNCObj* obj : gone) {
        if (hooks.deleteCNCObj)
            hooks.deleteCNCObj(obj);
        else
            DelCNCObjFromGroup(obj);
        changed = true;
    }
    // The table takes the record's order, so the drawing order comes back.
    for (int32_t i = 0; i <= kMaxCNCObjs; ++i)
        lpCNCObjs[i] = i < static_cast<int32_t>(keep.size()) ? keep[i] : nullptr;
    cncObjs_Items = static_cast<int32_t>(keep.size());
    if (changed)
        Call(hooks.objectListChanged);
    Call(hooks.repaint);
    Call(hooks.showInverted);
    return true;
}

bool TUndoClass::Undo() {
    if (fUndoInProgress)
        return false;
    auto& hooks = GetUndoHooks();
    // Every path from here has to reach the reset at the end. A return inside the switch would
    // leave the flag set, and Store and Apply would refuse from then on.
    fUndoInProgress = true;
    const bool haveSnapshot = SnapshotPath[0] && IsFileNameExist(SnapshotPath);
    bool result = false;
    bool fromSnapshot = true;
    switch (Kind) {
    case 4:
    case 5: {
        // Checked before the selection is touched, so a missing file leaves the desk as it was.
        if (!haveSnapshot)
            break;
        // The old placements are selected; the snapshot's come in unselected.
        std::vector<uint8_t> wasSelected;
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            wasSelected.push_back(lpCNCObjs[i] ? lpCNCObjs[i]->Selected : 0);
        const int32_t before = cncObjs_Items;
        // Tells old placements from loaded ones if the import fails, and gives wasSelected its
        // matching order.
        std::vector<CNCObj*> old(lpCNCObjs, lpCNCObjs + before);
        if (hooks.selectAllObjects)
            hooks.selectAllObjects(false);
        else
            for (CNCObj* obj : old)
                obj->Selected = 1;
        // Imports beside the old placements and deletes those only after success, so a bad file
        // does not cost the desk. With 3 old placements and 2 in the snapshot the table holds 5
        // for a moment, then 2. The old ones are also still there for the matching load.
        result = FormCNC_UndoProject(SnapshotPath, true);
        if (result) {
            if (hooks.deleteSelected)
                hooks.deleteSelected(false, true);
        } else {
            // A snapshot that loaded only in part: take back what it added,
            // keep the old placements as they were, and fail.
            std::vector<CNCObj*> added;
            for (int32_t i = 0; i < cncObjs_Items; ++i) {
                bool isOld = false;
                for (CNCObj* o : old)
                    isOld |= o == lpCNCObjs[i];
                if (!isOld)
                    added.push_back(lpCNCObjs[i]);
            }
            for (CNCObj* obj : added) {
                if (FindCNCObjIndex(obj) < 0)
                    continue; // went with its group
                CNCObjGroup* g = FindGroupFromObject(obj);
                bool holdsOld = false;
                for (CNCObj* o : old)
                    holdsOld |= g && g->IsInGroup(o);
                // A group made up of loaded placements goes as a whole; if an old placement is in
                // it, only the loaded one is taken out.
                if (g && !holdsOld) {
                    g->Delete();
                    delete g;
                } else {
                    DelCNCObjFromGroup(obj);
                }
            }
            for (size_t i = 0; i < old.size(); ++i)
                old[i]->Selected = wasSelected[i];
        }
        break;
    }
    case 8:
    case 16:
    case 17:
        // Adds the file's placements to the desk and removes nothing. For Kind 8 the file holds
        // just those that were selected when the record was stored.
        result = haveSnapshot && FormCNC_UndoProject(SnapshotPath, true);
        break;
    case 19:
    case 21:
    case 22:
        // Without import the desk is emptied before the file loads, so the snapshot replaces it.
        result = haveSnapshot && FormCNC_UndoProject(SnapshotPath, false);
        break;
    // With no CNCSelect the step counts as done; a false here would make Apply throw the history
    // away.
    case 20:
        // The machining regions keep their own undo steps.
        result = !CNCSelect || (IsRedo != 0 ? CNCSelect->Redo() : CNCSelect->Undo());
        Call(hooks.repaint);
        fromSnapshot = false;
        break;
    default:
        result = Undo_Move();
        fromSnapshot = false;
        break;
    }
    // A snapshot replaces placements wholesale, and one that loaded only in
    // part has changed the desk as well; the other kinds draw their own.
    if (fromSnapshot)
        Call(hooks.repaint);
    // Tests Type, not Kind: a folded fiducial step has Kind 1 and would be missed.
    if (result && InMachineMode() && (Type == 14 || Type == 15 || Type == 18)) {
        auto& popup = GetProjectHooks().popupMsg;
        if (popup) {
            char text[300];
            // Apply removes the record only after this returns, so the caption still names this
            // step, as in "Undo [3] -> Move (Fiducial) (Ctrl+Z) !".
            std::snprintf(text, sizeof text, "%s !",
                          IsRedo ? Get_Menu_Redo_Type_Name() : Get_Menu_Undo_Type_Name());
            popup(text, 1000);
        }
        Call(hooks.undoFiducial);
    }
    fUndoInProgress = false;
    return result;
}

bool Install_Undo() {
    fNewProjectRunning = false;
    FreeStore(lpUndoRecords, dwUndoCount);
    FreeStore(lpRedoRecords, dwRedoCount);
    if (!dwUndoFolderTick)
        dwUndoFolderTick = meridal::platform::TickCountMs();
    // The result is not needed: records without a file work without the folder, and each snapshot
    // tries again to make it.
    MakeUndoFolder();
    fUndoInstalled = true;
    return true;
}

bool UnInstall_Undo() {
    FreeStore(lpUndoRecords, dwUndoCount);
    FreeStore(lpRedoRecords, dwRedoCount);
    fUndoInstalled = false;
    // Makes the next snapshot create a folder again. The number is kept, so if the old folder
    // still exists mkdir reports it and a random number takes over.
    szUndoFolder[0] = 0;
    return true;
}

// While fNewProjectRunning is set this reports success but keeps both histories, so the step
// stored for New Project can survive the clearing.
bool Clear_Undo() {
    if (fNewProjectRunning)
        return true;
    FreeStore(lpUndoRecords, dwUndoCount);
    FreeStore(lpRedoRecords, dwRedoCount);
    return true;
}

bool Undo_Store(unsigned long type, bool folded) {
    return Store(lpUndoRecords, dwUndoCount, static_cast<int32_t>(type), folded, false);
}

bool Redo_Store(unsigned long type, bool folded) {
    return Store(lpRedoRecords, dwRedoCount, static_cast<int32_t>(type), folded, true);
}

bool Undo_Undo() {
    return Apply(lpUndoRecords, dwUndoCount, false);
}

bool Redo_Redo() {
    return Apply(lpRedoRecords, dwRedoCount, true);
}

// Type 19 reloads the desk, which FormCNC_UndoProject refuses in machine mode. Trying it anyway
// would fail and clear the history.
bool IsPossibleUndo() {
    if (!fUndoInstalled || dwUndoCount <= 0)
        return false;
    return !(InMachineMode() && lpUndoRecords[dwUndoCount - 1]->Type == 19);
}

bool IsPossibleRedo() {
    if (!fUndoInstalled || dwRedoCount <= 0)
        return false;
    return !(InMachineMode() && lpRedoRecords[dwRedoCount - 1]->Type == 19);
}

// Repeats the conditions under which Apply refuses at once, without looking at the record's type.
bool IsPossible_Undo_Undo() {
    auto& active = GetUndoHooks().isGProgramActive;
    return fUndoInstalled && !fUndoInProgress && !(active && active()) && dwUndoCount > 0;
}

bool IsPossible_Redo_Redo() {
    auto& active = GetUndoHooks().isGProgramActive;
    return fUndoInstalled && !fUndoInProgress && !(active && active()) && dwRedoCount > 0;
}

char* Get_Menu_Undo_Type_Name_Ex() {
    static char text[300];
    const char* name =
        fUndoInstalled && dwUndoCount > 0 ? TypeName(lpUndoRecords[dwUndoCount - 1]->Type) : "";
    // A Type outside 1..22 has no name and reads like an empty history.
    if (*name)
        std::snprintf(text, sizeof text, "Undo [%i] -> %s ", dwUndoCount, name);
    else
        std::snprintf(text, sizeof text, "Undo [0] ");
    return text;
}

char* Get_Menu_Undo_Type_Name() {
    // Room for the 299 characters the inner text can have plus the key name.
    static char text[320];
    std::snprintf(text, sizeof text, "%s(Ctrl+Z)", Get_Menu_Undo_Type_Name_Ex());
    return text;
}

// A redo record reverses an undo, hence "Undo" before the command's name.
char* Get_Menu_Redo_Type_Name_Ex() {
    static char text[300];
    const char* name =
        fUndoInstalled && dwRedoCount > 0 ? TypeName(lpRedoRecords[dwRedoCount - 1]->Type) : "";
    if (*name)
        std::snprintf(text, sizeof text, "Redo [%i] -> Undo %s ", dwRedoCount, name);
    else
        std::snprintf(text, sizeof text, "Redo [0] ");
    return text;
}

char* Get_Menu_Redo_Type_Name() {
    static char text[320];
    std::snprintf(text, sizeof text, "%s(Shift+Ctrl+Z)", Get_Menu_Redo_Type_Name_Ex());
    return text;
}

// Looks at the newest undo record only, and by Type, so folding does not change the answer.
bool IsSpecialUndoType() {
    if (!fUndoInstalled || dwUndoCount <= 0)
        return false;
    const int32_t type = lpUndoRecords[dwUndoCount - 1]->Type;
    for (const int32_t* t = SpecialUndoTypes; *t != -1; ++t)
        if (*t == type)
            return true;
    return false;
}

// Matches Kind, not Type, so a folded Delete is removed under 4 and not under 8. The rest close up
// in order: removing 20 from kinds 1, 20, 1 leaves two records in slots 0 and 1.
int RemoveFromUndoRedo(int kind) {
    int removed = 0;
    for (auto [store, count] :
         {std::pair{lpUndoRecords, &dwUndoCount}, std::pair{lpRedoRecords, &dwRedoCount}}) {
        int32_t w = 0;
        for (int32_t r = 0; r < *count; ++r) {
            if (store[r]->Kind == kind) {
                delete store[r];
                ++removed;
            } else {
                store[w++] = store[r];
            }
        }
        // Slots past w still point at records that were moved down or deleted; FreeStore visits
        // every slot and would delete them again.
        for (int32_t i = w; i < *count; ++i)
            store[i] = nullptr;
        *count = w;
    }
    return removed;
}

bool FormCNC_UndoProject(const char* path, bool import) {
    // Refused before anything changes, so the desk behind the machine layout stays as it is.
    if (InMachineMode())
        return false;
    CursorWAIT();
    // A snapshot that replaces the desk is opened as a project is: what
    // belonged to the desk being replaced goes with it, the fiducial pairs of
    // a surface transformation among them, which no longer match the
    // restored layers.
    if (cncObjs_Items > 0 && !import)
        NewProject(false);
    // Set only around this load and reset whether or not it succeeds, so ordinary project loads
    // are not matched.
    fUndoRestoreMatching = true;
    const bool ok = LoadProject(path, path, import, true);
    fUndoRestoreMatching = false;
    if (ok)
        ++ProjectChanged;
    CursorARROW();
    return ok;
}
