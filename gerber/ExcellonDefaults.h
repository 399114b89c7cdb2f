#pragma once
// The Excellon import defaults: the number format a new drill reader starts
// with, kept in the settings section "ExcellonImport" and taken over from the
// reader of a successful import.
//
// The settings are reached through callbacks, so that this library needs no
// settings file of its own; the main window passes its INI accessors.
//
// Thread safety: main thread only (start-up, imports, shutdown). Readers made
// on worker threads only read the values.

#include <cstdint>
#include <functional>

class TDrill;

// The values at start are the documented defaults.
struct ExcellonDefaults {
    int32_t DrillDef_CoordsInts = 2;          // integer digits of X and Y
    int32_t DrillDef_CoordsDecimals = 4;      // decimal digits of X and Y
    int32_t DrillDef_ZeroOmissionsFlag = 'L'; // 76 'L', 84 'T', 0 none
    int32_t DrillDef_IsInches = 1;            // 1 inch, 0 millimetre
    int32_t DrillDef_isCoordsAbsolute = 1;    // 1 absolute, 0 incremental
};

// The defaults every new TDrill copies.
extern ExcellonDefaults DrillDefs;

extern const char* szEXCELLON; // "ExcellonImport"

// (section, key, default) -> the stored value or the default; GetInt_INI.
using DrillDefIntReader = std::function<int32_t(const char*, const char*, int32_t)>;
// (section, key, value); SetInt_INI.
using DrillDefIntWriter = std::function<void(const char*, const char*, int32_t)>;

// Reads the five defaults; "Inches" and "Abs" become 1 when non-zero and the
// digit counts are clamped to 0..14.
void ReadDrillDef_INI(const DrillDefIntReader& read);
void WriteDrillDef_INI(const DrillDefIntWriter& write);
// Takes over the parts of a reader's format that its file did not declare
// (null: nothing).
void GetDrillDefs(const TDrill* drill);
