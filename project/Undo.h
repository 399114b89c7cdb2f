#pragma once
// Undo and redo of the desk. Every editing command stores a record before it
// changes anything: the position of every placement and, for commands that
// change more than positions, a snapshot project file in the undo folder
// ("~Undo%X" in the program's temporary folder). Up to 32 undo and 32 redo
// records; undoing moves the present state to the redo store and applies the
// record, redoing does the reverse.
//
// Snapshots are loaded with matching (fUndoRestoreMatching), so placements
// that still exist keep their content and need no new calculation.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "project/CNCObj.h"

inline constexpr int32_t kUndoMaxRecords = 32;
inline constexpr int32_t kUndoGCSSize = 80;

// One undo or redo record.
class TUndoClass {
public:
    int32_t Kind = 0; // how the record is stored and restored
    int32_t Type = 0; // the command, 1..22, shown in menus
    // One per table slot at the time of the store; a record is taken on every
    // desk edit, so it holds only the slots in use.
    std::vector<CNCOBJECT_POSITION> Positions;
    int32_t PositionCount = 0;
    uint8_t GCS[kUndoGCSSize] = {};
    char SnapshotPath[261] = {};
    uint8_t IsRedo = 0;

    // Writes the record's data by its Kind; false when that failed.
    bool Store();
    // Applies the record; false when it could not be applied.
    bool Undo();
    // Restores the positions and the drawing order of the record.
    bool Undo_Move();
};

extern TUndoClass* lpUndoRecords[kUndoMaxRecords + 1];
extern int32_t dwUndoCount;
extern TUndoClass* lpRedoRecords[kUndoMaxRecords + 1];
extern int32_t dwRedoCount;
extern bool fUndoInstalled;
extern bool fUndoInProgress;
extern char szUndoFolder[512];
extern uint32_t dwUndoFolderTick;
extern int32_t dwUndoFileCount;
extern int32_t dwRedoFileCount;
extern const char* lpUndoAdoptFile; // a file the next type-19 record takes over
extern bool fNewProjectRunning;     // set while New Project runs
extern const char* const lpUndo_Type_Names[23];
extern const int32_t SpecialUndoTypes[15];

namespace meridal {
// What undo needs of the main window, of editing and of the machine; empty
// members do what is noted.
struct UndoHooks {
    std::function<void(bool redraw)> selectAllObjects;                       // nothing
    std::function<bool(bool onlyVisible, bool onlySelected)> deleteSelected; // false
    std::function<bool(CNCObj* obj)> deleteCNCObj;                           // DelCNCObjFromGroup
    std::function<void()> objectListChanged;
    std::function<void()> hideInverted;
    std::function<void()> showInverted;
    std::function<void()> repaint; // message 3328
    // A G-code program runs on the machine: undo and redo wait.
    std::function<bool()> isGProgramActive;
    std::function<void(void* gcs)> getGCS;       // copies 80 bytes out
    std::function<void(const void* gcs)> setGCS; // copies 80 bytes in
    std::function<void()> undoFiducial;          // regenerate programs after a fiducial step
};
UndoHooks& GetUndoHooks();
// The folded kind of a command type (types 20 and above keep theirs).
int32_t UndoFoldedKind(int32_t type);
} // namespace meridal

bool Install_Undo();
bool UnInstall_Undo();
bool Clear_Undo();
bool Undo_Store(unsigned long type, bool folded);
bool Redo_Store(unsigned long type, bool folded);
bool Undo_Undo();
bool Redo_Redo();
bool IsPossibleUndo();
bool IsPossibleRedo();
bool IsPossible_Undo_Undo();
bool IsPossible_Redo_Redo();
// "Undo [n] -> type " / "Redo [n] -> Undo type ": the menus' captions, whose
// keys the menus show themselves. The forms without _Ex add the keys, for
// texts that name the command outside a menu. Each returns a buffer that the
// next call of the same function overwrites.
char* Get_Menu_Undo_Type_Name_Ex();
char* Get_Menu_Undo_Type_Name();
char* Get_Menu_Redo_Type_Name_Ex();
char* Get_Menu_Redo_Type_Name();
bool IsSpecialUndoType();
int RemoveFromUndoRedo(int kind);
