#pragma once
// The program set: one generated G-code program per job and board side, each
// named by a program code (one bit for job and side), the order in which the
// program list offers them, the list itself and the current program.
//
// The main window's commands of these names (TFormCNC::FillComboBoxCNCProcess
// and its kin) forward here. The logic reaches the window (the program combo,
// the G-code editor, the redraw, the busy cursor, the message box) only
// through PROGRAM_SET_HOOKS; an empty hook is skipped.
//
// Thread safety: main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gcodegen/ToolIdRecord.h"

// The program store: a heap text (accounted heap, owned here) per code, null
// while the program does not exist.
extern char* lpGCode_TopLayer_Route;             // 1
extern char* lpGCode_BottomLayer_Route;          // 2
extern char* lpGCode_TopLayer_Drill;             // 4
extern char* lpGCode_BottomLayer_Drill;          // 8
extern char* lpGCode_TopLayer_Cut;               // 16
extern char* lpGCode_BottomLayer_Cut;            // 32
extern char* lpGCode_TopLayer_Rubout;            // 128
extern char* lpGCode_BottomLayer_Rubout;         // 256
extern char* lpGCode_TopLayer_Drill_Frezenk;     // 512
extern char* lpGCode_BottomLayer_Drill_Frezenk;  // 1024
extern char* lpGCode_TopLayer_Stencil;           // 2048
extern char* lpGCode_BottomLayer_Stencil;        // 4096
extern char* lpGCode_TopLayer_SpotDrill;         // 8192
extern char* lpGCode_BottomLayer_SpotDrill;      // 16384
extern char* lpGCode_TopLayer_CutDrillHelper;    // 32768
extern char* lpGCode_BottomLayer_CutDrillHelper; // 65536

// Rows of the program list: the code of each row, ended by 0.
inline constexpr int kProgramListRoom = 24;
extern uint32_t ComboBoxCNCProcessIndexes[kProgramListRoom];
extern uint32_t CurrentCNCProcess; // 0: none
extern bool fDrillFirstOrder;      // "DrillFirst"
extern bool fFiducialMirror;       // the fiducials are taken on the bottom side
extern int32_t number_fiducial_points;

extern const uint32_t ProgramOrderTop[9];
extern const uint32_t ProgramOrderTop_DrillFirst[9];
extern const uint32_t ProgramOrderBottom[9];
extern const uint32_t ProgramOrderBottom_DrillFirst[9];

namespace meridal {

// One row of the code table.
struct PROGRAM_CODE_INFO {
    uint32_t code;
    int32_t side;            // 0 top, 1 bottom
    const char* listText;    // also the file title
    const char* mergedTitle; // title in the joined side file; null: never joined
    char** text;             // its store entry; null for the whole-side codes
};
// The 18 codes in ascending order.
const std::vector<PROGRAM_CODE_INFO>& ProgramCodes();
// The row of a code; null for a value that is no program code.
const PROGRAM_CODE_INFO* FindProgramCode(uint32_t code);
// The store entry of a code; null for the whole-side codes and non-codes.
char** ProgramStoreEntry(uint32_t code);
// The project tool ids recorded while the code's program was written.
TOOL_ID_RECORDS* ProgramToolIds(uint32_t code);
// Takes text over (accounted heap) as the program of code, replacing and
// freeing an older one. False, and text freed, for a code without entry.
bool StoreProgram(uint32_t code, char* text, TOOL_ID_RECORDS ids);

// The main window's side of the list. All empty by default.
struct PROGRAM_SET_HOOKS {
    // Replaces the combo's rows; selected is the row to select, -1 none.
    // Setting the selection must not run the change handler.
    std::function<void(const std::vector<std::string>& rows, int selected)> setComboRows;
    // The G-code editor: its text (null empties it) and its modified mark.
    std::function<void(const char* text)> setMemoG;
    std::function<bool()> isMemoModified;
    std::function<void()> redraw;
    // The fiducial points were dropped because the machined side changed.
    std::function<void()> fiducialsCleared;
    // The machine-side message box (text, title); MessageBoxNC.
    std::function<void(const char* text, const char* title)> messageBoxNC;
};
PROGRAM_SET_HOOKS& ProgramSetHooks();

// The list as the logic keeps it: row texts and the selected row (-1 none).
const std::vector<std::string>& ProgramListRows();
int ProgramListSelectedRow();
// The user chose a row (the combo binding calls this, then the change
// handler).
void SetProgramListSelectedRow(int row);

} // namespace meridal

// Rebuilds the list from the store and selects row (the caller passes 0).
void FillComboBoxCNCProcess(int row);
// The list's change handler.
void ComboBoxCNCProcessChange();
// Makes code the current program; keepPanel leaves the tool-changer panel.
void SelectCNCProcess(uint32_t code, bool keepPanel);
// The list text of a listed code, at most maxLength bytes with the zero;
// false (buffer untouched) when no row has the code.
bool GetGProgramName(uint32_t code, char* buffer, int maxLength);
// Side of the current program: 0 top, 1 bottom; false when there is none.
bool GetCurrentSelectedProgramLayer(int& side);
// Frees all 16 programs and their recorded tool ids.
void FreeCNCPrograms();
