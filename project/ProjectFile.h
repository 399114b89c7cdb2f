#pragma once
// The project file (".MDJ"): one top-level CNCProjectClass holding, in the
// order written, the parameter block, one block per embedded source file, one
// record per ungrouped placement and per top-level group, the drill tool
// table, the rubout tool table file, the job's tools and seven job switches.
// Undo snapshots, the automatic save and the temporary copies the main
// window reloads are project files of the same form.
//
// A save writes a temporary file in the target's folder, flushes it to the
// disk and renames it over the target, so a failed save never touches the old
// file. A load reads the whole file apart from the desk first: a file with a
// section that cannot be read changes nothing, and the load status and
// section code tell the user which section failed and where.
//
// The main window's project functions are free functions here; the window
// forwards to them. Everything this module needs of the window, of the tool
// tables and of the tool-path jobs goes through ProjectHooks, whose members
// do nothing until installed.
//
// Threads: main thread only.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/FarMalloc.h"
#include "tooltables/ToolRecords.h"

class CNCObj;
class CNCProjectClass;
class Tarray;

namespace meridal {

// Top-level tags.
enum ProjectTag : uint32_t {
    kTagPlacement = 0x40000001,
    kTagGroup = 0x40000002,
    kTagSourceFile = 0x40000007,
    kTagParameters = 0x40000008,
    kTagDrillToolTable = 0x4000000c,
    kTagRuboutToolTable = 0x4000000d,
    kTagJobTools = 0x4000000e,
    kTagFullRubout = 0x10000024,
    kTagMechanicalRubout = 0x10000030,
    kTagExcludeRubout = 0x10000031,
    kTagSpotDrill = 0x10000032,
    kTagRuboutPolarity = 0x10000035,
    kTagCutDrillEnabled = 0x10000036,
    kTagCuttingDirection = 0x10000037,
};

// Load status: what the last load reports to the user.
enum ProjectLoadStatusCode : int32_t {
    kLoadOk = 0,            // success, or nothing to say
    kLoadSectionFailed = 1, // a section failed; ProjectLoadSection names it
    kLoadFileUnreadable = 2,
    kLoadFolderFailed = 3,
};

// Section codes, shown with the failure as "#%04i".
enum ProjectSectionCode : int32_t {
    kSectionPlacementUnreadable = 1,
    kSectionPlacementRejected = 2,
    kSectionGroupUnreadable = 3,
    kSectionGroupRejected = 4,
    kSectionSourceUnreadable = 5,
    kSectionSourceRejected = 6,
    kSectionParametersUnreadable = 7,
    kSectionParametersRejected = 8,
    kSectionDrillTableUnreadable = 9,
    kSectionDrillTableRejected = 10,
    kSectionRuboutTableUnreadable = 11,
    kSectionRuboutTableRejected = 12,
    kSectionJobToolsUnreadable = 13,
    kSectionJobToolsRejected = 14,
    // Bytes remain but no whole field starts there: the file was cut or its
    // field header is damaged.
    kSectionDamagedField = 15,
    // A file this program wrote ends before its last section.
    kSectionEndsShort = 16,
    // No placement, group or source file: the file is no project.
    kSectionNoProject = 17,
};

extern int32_t ProjectLoadStatus;
extern int32_t ProjectLoadSection;
// Where in the file the failed section lies: its 1-based number among the
// top-level fields and the byte offset of its header (0 and 0 for no place).
extern int32_t ProjectLoadField;
extern uint32_t ProjectLoadOffset;

// The translated failure of a section code ("Placement section unreadable"),
// empty for codes outside the table.
const char* ProjectSectionFailureText(int32_t code);
// The whole message of the last load's status for path; empty for status 0.
const char* ProjectLoadStatusMessage(const char* path, char* buffer, int32_t size);
// A project read whole but not yet on the desk: what ReadProjectFile made
// of a file, kept apart until PutProjectOnDesk moves it there. Whatever is
// not moved is freed with it, its extracted files too.
struct StagedProject {
    StagedProject() = default;
    StagedProject(const StagedProject&) = delete;
    StagedProject& operator=(const StagedProject&) = delete;
    ~StagedProject();
    // The sections used only when the project goes on the desk, in file order.
    struct Step {
        uint32_t tag = 0;
        int32_t value = 0;          // a job switch
        std::vector<uint8_t> bytes; // the parameter block
        std::string file;           // an extracted tool file
    };
    bool import = false;
    bool read = false; // read whole, waiting for the desk
    std::vector<CNCObj*> placements;
    Tarray* groups = nullptr; // registry of the read groups
    std::string loadFolder;
    std::vector<Step> steps;
    std::string warnings; // sections skipped, one line each
};
// Reads a project file whole into staged, touching neither the desk nor the
// job's settings: the one reading every open, import, undo and reload goes
// through. False, with the load status, section, place and detail set for
// ProjectLoadStatusMessage, when any section is refused, when the file ends
// inside a field or (for a file this program wrote) before its last
// section, or when it holds no placement, group or source file; staged is
// then empty. A section of an unknown kind is skipped and named in
// staged.warnings.
bool ReadProjectFile(const char* path, bool import, StagedProject& staged);
// Moves a project read whole onto the desk and applies its parameters, tool
// tables and switches, then runs the steps after a load (drill layer,
// forced insulation, centring, calculation, object tree). True.
bool PutProjectOnDesk(StagedProject& staged);

// Values a project carries that live in higher modules. Each pointer names
// the owner's variable once installed; until then a private stand-in is used.
struct ProjectSettingsRefs {
    bool* fProcessFullRubout = nullptr;
    bool* fUseMechanicalRuboutRegions = nullptr; // "MRO"
    bool* fExcludeRuboutRegions = nullptr;       // "ExRO"
    bool* fNormalRuboutRegionPolarity = nullptr; // "ROPOL"
    uint8_t* fSpotDrillEnabled = nullptr;        // "SDE"
    bool* fCutDrillHelperEnabled = nullptr;      // "CUT"/"DrillEnabled"
    int32_t* DrillLayer = nullptr;               // the drilled side, 0 or 1
    double* BreakoutTabSize = nullptr;           // inches
    double* RuboutToolOverlap = nullptr;         // mil
    int32_t* RuboutHatchesDirection = nullptr;   // 1..3
    double* StencilToolTip = nullptr;            // mil
    int32_t* dwRuboutSessinID = nullptr;         // rubout rectangles seen by loads
    // The working rubout list: 368-byte records {diameter inches, tool}.
    Tarray** ArrayRuboutToolTable = nullptr;
};

struct ProjectHooks {
    // Window and user interface.
    std::function<void(const char* text, int ms)> popupMsg;
    std::function<void()> beginIdleLoop;
    std::function<void()> endIdleLoop;
    std::function<void()> idleLoop; // lets waiting window messages run
    std::function<void()> showProgress;
    std::function<void()> hideProgress;
    std::function<void()> drawAllCNCObjs;
    std::function<void()> invalidate;
    std::function<void()> buildTreeViewObjects;
    std::function<void()> updateTextInfo;
    std::function<void()> freeCNCSelect;
    std::function<void()> resetGCS;     // the G-code coordinate system after a load
    std::function<bool()> isReloading;  // an internal reload (resolution change)
    std::function<void()> waitMultiThread;
    // Tool-path jobs.
    std::function<void(bool)> processAllGerberOperations;
    std::function<void()> checkSingleTools;
    std::function<void()> ruboutToolTableChanged;
    std::function<void()> drillToolTableChanged;
    std::function<void()> forcedInsulation;
    std::function<void()> createArrayRuboutToolTable;
    // Tool tables: sections "Tool<index>" of INI tool files.
    std::function<bool(const char* file, int32_t index, MAIN_TOOL_TABLE_STRUCT* record,
                       double* hole, bool* enabled)>
        getRecordToolTable;
    std::function<bool(const char* file, int32_t index, const MAIN_TOOL_TABLE_STRUCT* record,
                       double hole, bool enabled)>
        setRecordToolTable;
    std::function<int()> enumDrillToolTable;
    // The rubout tool table file of the data folder.
    std::function<const char*(char* buffer, int32_t size)> ruboutToolTableFileName;
    // Tool values and resolution taken over from an opened project.
    std::function<void(double mil)> setToolDiameter;
    std::function<void(double mil)> setToolDiameterCut;
    std::function<void(double mil)> setToolDiameterStencil;
    std::function<void(double dpi)> setTargetDPI_Ex2;
    std::function<bool(const char* name)> loadConfigProfiles;
    std::function<void(int mode, bool undo)> centerObjects;
    std::function<int()> panoramaWidth; // pixels of the panorama panel
    // The desk, inches.
    std::function<double()> deskWidth;
    std::function<double()> deskHeight;
    // Renames the finished temporary file over the target (rename(2); tests
    // make it fail).
    std::function<int(const char* from, const char* to)> rename = ::rename;
    // Main-window steps around an open or import (LoadProject and its inner
    // levels); the window installs them.
    std::function<void()> disableTransparentDrawing; // transparent CAM view off
    std::function<void()> hideInverted;              // erase the view overlays
    std::function<void()> showInverted;              // draw them again
    std::function<void(bool redraw)> holesDeSelect;
    std::function<void()> showBothSides; // GlobalViewMode 3, repainting when it changes
    std::function<void()> updateButtonStatus;
    std::function<void()> updateStencilButtonModes;
    std::function<void()> nextDrawRound; // dwUniqueDrawID + 1
    ProjectSettingsRefs settings;
};
ProjectHooks& GetProjectHooks();

// The settings values through their installed owners (or the stand-ins).
ProjectSettingsRefs ProjectSettings();

// Writes size bytes to path through a temporary file in the same folder,
// flushed and renamed into place. False, with the reason logged beside the
// file name, when any step fails; the old file then stays as it was.
bool WriteProjectFile(const char* path, const void* bytes, uint64_t size, char* reason,
                      int32_t reasonSize);

// Makes a new folder "~%X" (random number) in the program's temporary folder,
// exclusively: a name that exists already is never reused. False when none
// could be made.
bool MakeProjectTempFolder(char* out, int32_t size);
// Same inside parent.
bool MakeUniqueSubFolder(const char* parent, char* out, int32_t size);

// The name part of a stored path: behind the last '\', '/' or ':'.
const char* StoredNamePart(const char* path);

// Removes every group and placement from the desk.
void EmptyProjectDesk();
// The number of top-level groups on the desk.
int32_t CountTopLevelGroups();

// Load-time state reachable by the record readers.
extern Tarray* lpContentKeyTable; // {content key, placement}, 16-byte records
extern bool fCenterAfterLoad;
extern int32_t nProjectLoadCount; // > 0 while a project loads

// An accounted-heap block that a field was read into, freed when it goes out
// of scope.
struct HeapBlock {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    HeapBlock() = default;
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    ~HeapBlock() {
        if (p)
            __farfree_Ex1(&p);
    }
};

} // namespace meridal

struct PROJECT_IMPORT_LOCAL_PARAMETERS {
    int32_t ForcedInsulation; // 0 or 1; 0 when importing
};

// Saves the desk (selectedOnly: only the selected ungrouped placements and
// what the groups write for it; every source file is embedded). True only when
// a placement or group was written and the file written whole.
bool SaveProject_Ex2(const char* path, bool selectedOnly);
bool FormCNC_SaveProject_Ex2(const char* path, bool selectedOnly);
// Reads all sections (import: add to the desk, keep the job settings) and,
// only when the file was read whole, puts them on the desk. A project
// already read (staged) is put on the desk without reading the file again.
bool LoadProject_Ex3(const char* path, bool import, meridal::StagedProject* staged = nullptr);
bool LoadProject_Ex2(const char* path, bool import, meridal::StagedProject* staged = nullptr);
// Loads, updates the recent list and undo (unless leaveAlone), reports a
// failure (and sections skipped) through the message box.
bool LoadProject(const char* path, const char* recentPath, bool import, bool leaveAlone,
                 meridal::StagedProject* staged = nullptr);
// Reloads an undo snapshot: empties the desk unless importing, then loads
// with the recent list and undo left alone.
bool FormCNC_UndoProject(const char* path, bool import);
