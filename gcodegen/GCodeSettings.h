#pragma once
// The process-wide settings and modal memory of the G-code writers.
//
// The modal memory holds layer values (pixels, inches, inch/min), never
// machine values, so a comparison does not depend on the transform or the
// units. -1e20 is the "no value" mark: a coordinate equal to it is never
// written, and a remembered -1e20 never equals a real coordinate.
//
// Thread safety: one program is written at a time, by one thread, from
// GCode_Start_Program to GCode_End_Program; the settings change only on the
// main thread while no program is written.

#include <cstdint>

#include "appcore/BoardJobParams.h"
#include "project/CNCSelect.h"

// ContourDirectionMode ("CDM"): 2 reverses the computed direction, any other
// value keeps it.
#include "settings/SettingsGlobals.h"

inline constexpr double kGCodeNoValue = -1e20;

// Modal switches: drop a word whose value equals the remembered one.
extern bool fModal_X, fModal_Y, fModal_Z, fModal_F, fModal_G, fModal_T, fModal_R, fModal_Q;
extern bool fInclude_N;            // "N%i " on numbered lines
extern int32_t cnc_LineNumberStep; // increment of the line number
extern int32_t fGCodeUnits;        // 0 inches, 1 millimetres
extern bool fArcIJ;                // general arcs with I and J instead of R
extern bool fQUENBY;               // rapid moves split into an XY and a Z line

// Tool-change texts: prefix kept with one trailing blank, suffix with one
// leading blank (see the Preprocess functions); M03 line when not empty;
// text after the S word.
extern char szToolChangePrefixM05[32];
extern char szToolChangeSuffixM06[32];
extern char szToolChangeSuffixM03[32];
extern char szSufixSnnnn[64];
extern int32_t tool_id_zero;         // added to every T word ("T0")

// Shift of all programs, layer pixels; the export dialog sets it, the
// machine mode clears it. It is the layers' own output offset under another
// name, so a placement's machine extents move with the programs.
extern double& Gcode_LS_offset_X;
extern double& Gcode_LS_offset_Y;

// Set by the job commands around each program and layer (Current_Gcode_Mode
// lives with the getters that resolve mode -1 from it).
extern int32_t fStencil_GCode_Mode; // 0 not stencil, 1 top, other bottom
extern char szExtraToolComment[256];

// Modal memory.
extern double cnc_X, cnc_Y;          // layer pixels
extern double cnc_Z;                 // inches
extern double cnc_F;                 // inch/min
extern int32_t cnc_G;                // 0 rapid, 1 feed, 2/3 arc, -1 none
extern int32_t cnc_T;                // tool selector, -1 none
extern double cnc_S;                 // rpm, -1 none
extern double cnc_R, cnc_Q, cnc_P;   // canned-cycle words
extern int32_t cnc_LineNumber;

// The clip window: two corners in machine inches (any order) and its switch.
struct CLIP_WINDOW_STRUCT {
    RECT_DOUBLE Rect;
    bool Enabled;
};
extern CLIP_WINDOW_STRUCT CRS;

// "M05" -> "M05 ": trailing blanks removed, one put back when not empty.
void PreprocessToolChangePrefixM05();
// "M06" -> " M06": blanks around removed, one put in front when not empty.
void PreprocessToolChangeSuffixM06();

namespace meridal {
// The "GCode" section of the settings file (and "QUENBY"), read and written
// by the settings module through its hooks.
void ReadGCodeSettings();
void SaveGCodeSettings();
// Every setting and the modal memory back to the built-in values (tests).
void ResetGCodeSettings();
} // namespace meridal
