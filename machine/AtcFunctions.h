#pragma once
// The tool-changer interface of the machine side. Tool changes here are manual,
// so what would drive a changer does nothing and answers "failed"; what works
// are the one-line tool texts of the tool lists, the project-tools summary,
// the checked go-to-position of the end of a program, the changer status text
// of the machine panel, the broken-tool counter and the changer's geometry.
//
// Units: positions in steps (1/10,000 inch) unless said; holder geometry in
// inches.
//
// Thread safety: the tool texts, the status text and the geometry belong to
// the user-interface thread; CNCMachineGotoXY_Ex/_Ex2 run on whichever
// thread owns the machine (program thread or user-interface thread).

#include <atomic>
#include <cstdint>
#include <string>

#include "machine/ToolChange.h" // ResetBrokenTool, SaveToolTableATC, fATC_Proc_Active
#include "tooltables/ToolRecords.h"

class QWidget;

// Calibrated holder positions between which every holder is interpolated.
struct ATC_TOOLHOLDER_FIDUCIAL_POINT {
    int32_t holder;
    double x, y; // inches
};
extern ATC_TOOLHOLDER_FIDUCIAL_POINT ATC_ToolHolderFiducialPoints[2];
extern double ATC_IR_Spindle_Offset_X, ATC_IR_Spindle_Offset_Y; // inches, tool sensor from spindle
extern double ATC_DC4080_ToolHolderPosition;
extern std::atomic<int32_t> ATC_msg_code;
// fToolHolderOperationlInProgress: machine/ProgramThread.h
extern bool fOptimizeATC; // "OptimizeATC"

// Broken-tool record: while enabled, UpdateCheckBrokenTool counts down.
struct BROKEN_TOOL_INFO_STRUCT {
    int32_t count;
    int32_t pad;
    bool enabled;
};
extern BROKEN_TOOL_INFO_STRUCT BTIS;

// Extra information of a changer tool read from its comment.
struct ATC_TOOL_INFO_STRUCT {
    double depth;  // mil
    double depth2; // mil
    int32_t holder;
};

// --- tool texts
// One line of a tool: kind 0 the whole line, 1 type and size (and operation),
// 2 speeds (and comment). True when the text is not empty.
bool GetToolDescription(std::string& text, const MAIN_TOOL_TABLE_STRUCT* tool, int kind);
// The same with the effective speeds always shown and neither operation nor
// comment (the insulation and rubout tool lists).
bool GetToolDescription2(std::string& text, const MAIN_TOOL_TABLE_STRUCT* tool, int kind);
// "Project tools: %i" with every tool the project needs.
std::string GetProjectToolsComment();

// --- moves
bool CNCMachineGotoXY_Ex2(int x, int y, int z, int rate, int waitMs);
bool CNCMachineGotoXY_Ex(int x, int y, int z, int rate, int waitMs);

// --- status text
// Sets the status text from an operation code and a holder; returns the text's
// length, or holder when the text was cleared.
int SetMessageATC(int32_t code, int32_t holder);
std::string GetMessageATC();
bool ATC_Proc_ReturnToolAtEnd(bool& done);

// --- broken tool, fiducials, tables
void UpdateCheckBrokenTool(int32_t n);
bool IsScanHolesActive();
void CancelAutoFiducialOperations();
int32_t GetToolATC_Ex(const MAIN_TOOL_TABLE_STRUCT* table, int32_t index);
bool LoadToolTableATC();
std::string GetFileNameToolTableATC();
bool NewTool(int32_t);
bool ToolLife(QWidget* form, int32_t);

// --- geometry and texts offered to the changer
double get_ATC_DC4080_ToolHolderPosition();
double ATC_Get_ToolHolder_PosX(int32_t n); // inches
double ATC_Get_ToolHolder_PosY(int32_t n);
double ATC_Get_ToolHolder_PosX_IR(int32_t n);
double ATC_Get_ToolHolder_PosY_IR(int32_t n);
const char* GetErrorATC(int32_t code); // null for an unknown code
int ATC_MessageBoxNC(QWidget* owner, int32_t code, const char* extra, uint32_t buttons,
                     uint32_t flags);
bool Is_ATC_Spindle_Air_Wait(int& reported);
int ATC_ParseToolInfoComment(const char* comment, ATC_TOOL_INFO_STRUCT* info);
bool IsEqualTools(const MAIN_TOOL_TABLE_STRUCT* a, const MAIN_TOOL_TABLE_STRUCT* b, bool full);

// --- operations of a changer this system does not drive
bool Is_ATC_Spindle_Air();
bool ATC_SpindleAir_On(bool);
bool Goto_SafeZ();
bool ATC_Goto_SafeZ();
bool ATC_Proc_GetTool(int32_t);
bool ATC_Proc_GetTool_Ex(int32_t, bool);
bool ATC_Proc_SetTool(int32_t);
bool ATC_Proc_SetTool_Ex(int32_t, bool);
bool ATC_Proc_CheckToolHolderEmpty(int32_t);
bool ATC_Proc_CheckToolHolderEmpty_Ex1(int32_t, bool& empty);
bool ATC_Proc_CheckToolHolderEmpty_Ex2(int32_t, bool& empty, bool& ring);
bool ATC_Proc_CheckSpindleFull();
bool ATC_Proc_ManualToolChange();
int32_t Calc_EndZ();
bool ATC_AutoToolChange(int32_t);
bool ATC_Proc_ReturnTool();
int32_t GetSpindleToolATC();
bool ATC_Proc_ReturnToolAtEnd_Ex();
bool HomeZ_DC4080();
bool HomeZ_DC4080_Ex(bool);
void ClearATCInfo();
bool IsFirstToolHolderNotFarAway();
bool HomeZ_ActiveZ();
bool HomeZ_ActiveZ_Ex(bool);
void ATC_SetSpindleStatus(int32_t);
void DumpPositionZandDC4080();
bool CNCMachineGotoOutSideSoftLimit();
bool MeasureHeight_DC4080();
bool MeasureHeight_DC4080_Ex(bool);
bool MeasureHeight_CalibrationPad();
bool MeasureHeight_CalibrationPad_Ex(bool);
bool ATC_Proc_IsBrokenTool();
void SetCheckBrokenTool(bool);
bool ATC_Proc_GotoTH1IR(bool& done);

namespace meridal {
// Installs the tool texts and the changer slot into the tool lists' hooks
// and binds the changer's settings rows.
void InstallAtcFunctions();
} // namespace meridal
