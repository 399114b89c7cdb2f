#pragma once
// A tool's cutting depth, rates and speed for a job, the depth comment of a
// tool-change line and its two readers, the validity tests of the tool
// dialogs and the desk windows of the machine.
//
// Depths are positive inches below the work surface. Modes: 0 route, 1 drill,
// 2 cut, 3 rubout, 4 stencil; -1 the current G-code mode.
//
// Thread safety: main thread, and the program writer while it holds the
// tables still; the comment readers are pure.

#include <cstdint>

#include "tooltables/ToolRecords.h"

struct DRAW_INFO_STRUCT;

extern double Gcode_PenetrationDepth;   // inches; the depth of the last depth comment
extern int32_t CNC_WorkingRectangle[4]; // machine steps: x0, y0, x1, y1
extern int32_t CNC_MachineRectangle[4]; // machine steps
extern bool fCNC_WorkingRectangle;      // the working window was computed
extern bool fCNC_MachineRectangle;
extern double CentralLineOffsetY; // inches; the last desk centre-line offset

// The depth: PDZ when in force, else the V rule, else Z (copied into PDZ),
// else the mode's depth. The V rule resets an out-of-range ToolTip in the
// record. holder (may be null) receives the tool-holder number.
double Get_ToolATC_PenetrationDepth(MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode, int32_t* holder);
double Get_ToolATC_PenetrationDepth_FullNotPeck(MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode,
                                                int32_t* holder);
// " {Z%.4f\"/%.3fmm, TH%02i} " of the negated depth, in buffer (at least 64
// bytes) or, when null, in one static buffer that the next call overwrites.
char* Get_ToolATC_Info_Gcode(MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode, char* buffer);
double Get_ToolATC_SpeedRPM(const MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode, int32_t* holder);
double Get_ToolATC_FeedRate(const MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode, int32_t* holder);
double Get_ToolATC_PlungeRate(const MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode, int32_t* holder);

bool IsValidPenetrationDepth(double inches);
bool IsValidSpeedRPM(double rpm);
bool IsValidFeedRate(double inchPerMin);
bool IsValidPlungeRate(double inchPerMin);
bool IsValidToolPenetrationDepth_DC4080(double depth);
// Clears PDZ of a V tool so that the V rule applies again; false while loads
// hold it off, and for other tools.
bool ResetVtoolPenetrationDepth(MAIN_TOOL_TABLE_STRUCT* tool);

// Reads a depth comment back: bit 1 depth after "{Z" (mil), bit 2 a leading
// second depth (mil), bit 4 the holder after "TH". Outputs may be null.
int32_t GetToolDepthFromCommentDC4080(const char* text, double* depth, double* depth2,
                                      int32_t* holder);
// The same; the second depth is the millimetres before "mm", in mil.
int32_t GetToolDepthFromCommentDC4080_mm(const char* text, double* depth, double* depth2,
                                         int32_t* holder);

double CalcTravelTime(double dx, double dy, double dz, double speed);
void Calc_Mirror_DeckHeight(DRAW_INFO_STRUCT* dis);
bool IsWorkingCoordinates(int32_t x, int32_t y);
bool is_ATC_mode();
bool Set_SoftLimit(bool, bool);
double Get_SoftLimit_Y();

namespace meridal {
// Desk queries of the main window and the board editing, installed by them;
// an empty entry reads 0 and does nothing.
struct DESK_HOOKS {
    double (*Get_Center_Line_Offset_Y)() = nullptr; // inches
    void (*Update_Desk_Offset_Y_Top)() = nullptr;
    double (*Get_ATC_Offset_Y)() = nullptr; // inches
    double (*GetCentralLineY)() = nullptr;  // inches
};
DESK_HOOKS& DeskHooks();
} // namespace meridal
