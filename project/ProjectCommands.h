#pragma once
// The main window's commands around whole projects: New, Open, Import, Save
// As, the recent entries, the automatic save at exit, the opening of a
// project handed over by a second start, the virtual printer's page step,
// the removal of the machining window and the bounding rectangle of the
// project. The window forwards its menu items and buttons here.
//
// A command that would replace unsaved work asks first; when the user asks to
// save and the save is cancelled or fails, the command stops and the work and
// its unsaved-changes count (ProjectChanged) stay as they were.
//
// Every file dialog goes through the chooser hook and every box through the
// box hook, so the logic runs without widgets; the window installs the real
// dialog and box at start-up.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DOUBLE_RECT;
struct MERID_BITMAP_INFO_STRUCT;

extern char szCurrentProjectPath[261]; // the path last opened or saved
extern char szProjectFolder[261];      // initial folder of the project dialogs

namespace meridal {

// One file or folder dialog.
struct FileChooserRequest {
    enum Kind { Open, OpenMany, Save, Folder };
    Kind kind = Open;
    std::string title;
    std::string filterName;            // "Meridal Project files"
    std::vector<std::string> patterns; // "*.MDJ"; matched in either letter case
    std::string defaultExt;            // "MDJ": added to a saved name without one
    std::string folder;                // initial folder
    std::string fileName;              // proposed name (Save)
};

struct ProjectCommandHooks {
    // The dialog; false when cancelled, else the chosen paths (UTF-8). Empty:
    // every dialog is cancelled.
    std::function<bool(const FileChooserRequest& request, std::vector<std::string>& chosen)>
        chooser;
    // The program's box (text, caption, buttons | icon) -> answer. Empty: Ask.
    std::function<int(const char* text, const char* caption, uint32_t flags)> messageBox;
    std::function<bool()> isModeNC;
    std::function<void()> beep;
    std::function<void()> updateButtonStatus;
    std::function<void()> invalidate; // the drawing surface
    std::function<void()> invalidatePanorama;
    std::function<void()> updateTextInfo;   // the information memo
    std::function<void()> restoreWindow;    // message 3233 to the own window
    std::function<void()> enableMainWindow; // re-enables it when disabled
    std::function<void(bool on)> showStencilButtons;
    // New project's clean-up of the other subsystems.
    std::function<void()> holesDeSelect;
    std::function<void()> clearContourWarnings;  // and the status bar's warning count
    std::function<void()> clearForcedInsulation; // flag, button released, enabled
    std::function<void()> forgetLastProgram;     // and the cut-drill helper holes
    std::function<void()> uninstallSurfaceTrans;
    // Selects every placement and deletes them as a new-project deletion.
    // Empty: undo type 16 stored, the desk emptied.
    std::function<void()> newProjectDelete;
    // The machining window (drawn by board editing).
    std::function<void()> leaveMachiningWindowMode;
    std::function<bool()> machiningWindowActive;
    std::function<bool()> machiningWindowDrawn;
    std::function<void()> eraseMachiningWindow; // XOR; marks it not drawn
    std::function<void()> deactivateMachiningWindow;
    std::function<void()> regeneratePrograms; // CNC mode: GenerateGCode, program re-selected
    std::function<void()> setModeCursor;
    // Moves the oldest page of the virtual printer's queue into page (its
    // rows are then the caller's); false when empty.
    std::function<bool(MERID_BITMAP_INFO_STRUCT& page)> nextPrinterPage;
    std::function<void()> closeFormFilterPNP;
    std::function<bool()> isObjectsPNP;
};
ProjectCommandHooks& GetProjectCommandHooks();

// The box through the hook.
int ProjectBox(const char* text, const char* caption, uint32_t flags);
// Asks "[S013]" (Yes/No or Yes/No/Cancel) when placements exist and the
// count is not 0; Yes saves first. False: stop the command (Cancel, or the
// save was cancelled or failed).
bool OfferSaveChanges(bool withCancel);
// Refuses a name longer than the path records hold, with a box naming it.
bool CheckPathLength(const std::string& path);

// The bounding rectangle of the given desk rectangles (desk pixels) as
// {minX, deskHeight - minY, maxX, deskHeight - maxY} in inches; with none,
// {0, deskHeight, 0, deskHeight} and false.
bool ProjectWindowFromRects(const std::vector<DOUBLE_RECT>& rects, double dpi, double deskHeight,
                            double out[4]);

struct StagedProject;
// LoadProject with the recent list handled, of a project read already
// (staged) or read now.
bool LoadProjectReported(const std::string& path, bool import, StagedProject* staged = nullptr);
// Reads the file whole into staged, apart from the desk (ReadProjectFile).
// True, with the reading's message shown and the path gone from the recent
// list, when it is refused; the desk, the project path, undo and the
// unsaved changes are not touched.
bool RefusedBeforeLoad(const std::string& path, bool import, StagedProject& staged);

// Opens a project named on the command line or handed over: imported when
// placements exist, opened otherwise (the heartbeat's hook).
bool OpenHandedOverProject(const std::string& path);

} // namespace meridal

// Empties the project; false when there was no placement (only the first
// clean-up steps ran). keepSurfaceTrans: the surface transformation stays.
bool NewProject(bool keepSurfaceTrans);
// Asks about unsaved changes, then NewProject; false when stopped or in CNC mode.
bool NewProject_Ex();
// Dialog and load (import adds to the desk). False only when the question
// about unsaved changes stopped it.
bool OpenProject_Ex(bool import);
// Dialog and save; false when cancelled or failed (the count then stays).
bool SaveAsProject();
// Opens recent entry n (1..count); the load's result.
bool OpenRecentProject(int32_t n);
// Saves the desk as "<name>.MDJ" in the AutoSave folder and puts it on top of
// the recent list; false without placements or on failure.
bool AutoSaveLastProject(const char* name);
// Marks a change of the desk.
void ProjectChangedEvent();
// Loads one queued virtual-printer page; true when one was loaded.
bool MeridPrinter_TimerProc();
// Leaves the machining-window mode and removes the machining window.
void ClearMachiningWindow();
// The bounding rectangle of the visible placements (inches, Y measured up
// from the desk's bottom edge): {x1, y1, x2, y2}. False when none is visible.
bool GetProjectWindow(double out[4]);

// Menu items and buttons.
void NewProject1Click();
void OpenProject1Click();
void ImportProject1Click();
void SaveAsProject1Click();
void TntSpeedButtonOpenProjectClick();
void TntSpeedButtonImportProjectClick();
void TntSpeedButtonSaveAsProjectClick();
void ClearMachiningWindowCNC2Click();
