/*
 * Keeps one global set of Excellon number-format defaults and moves it between the settings and
 * drill readers. Loading fills it through a callback, a reader can then replace parts of it, and
 * saving writes all five values under the keys they were loaded from. A change taken from a reader
 * stays in memory until the save runs.
 */
#include "gerber/ExcellonDefaults.h"

#include "gerber/Drill.h"

ExcellonDefaults DrillDefs;
const char* szEXCELLON = "ExcellonImport";

void ReadDrillDef_INI(const DrillDefIntReader& read) {
    if (!read)
        return;
    ExcellonDefaults& d = DrillDefs;
    // The current value is passed as the fallback, so a missing key leaves it unchanged; a stored
    // 20 becomes 14.
    d.DrillDef_CoordsInts =
        meridal::ClampDrillDigits(read(szEXCELLON, "Ints", d.DrillDef_CoordsInts));
    d.DrillDef_CoordsDecimals =
        meridal::ClampDrillDigits(read(szEXCELLON, "Decs", d.DrillDef_CoordsDecimals));
    d.DrillDef_ZeroOmissionsFlag = read(szEXCELLON, "ZOF", d.DrillDef_ZeroOmissionsFlag);
    d.DrillDef_IsInches = read(szEXCELLON, "Inches", d.DrillDef_IsInches) != 0 ? 1 : 0;
    d.DrillDef_isCoordsAbsolute = read(szEXCELLON, "Abs", d.DrillDef_isCoordsAbsolute) != 0 ? 1 : 0;
}

void WriteDrillDef_INI(const DrillDefIntWriter& write) {
    if (!write)
        return;
    const ExcellonDefaults& d = DrillDefs;
    write(szEXCELLON, "Ints", d.DrillDef_CoordsInts);
    write(szEXCELLON, "Decs", d.DrillDef_CoordsDecimals);
    write(szEXCELLON, "ZOF", d.DrillDef_ZeroOmissionsFlag);
    write(szEXCELLON, "Inches", d.DrillDef_IsInches);
    write(szEXCELLON, "Abs", d.DrillDef_isCoordsAbsolute);
}

void GetDrillDefs(const TDrill* drill) {
    if (!drill)
        return;
    // What the file declared for itself says nothing about the next file
    // that declares nothing: only the format the import chose is kept.
    ExcellonDefaults& d = DrillDefs;
    if (!(drill->Declared & meridal::kDrillDeclaredUnits))
        d.DrillDef_IsInches = drill->Inches;
    if (!(drill->Declared & meridal::kDrillDeclaredDigits)) {
        // The defaults hold one count for both axes, so X's digits stand for Y's too.
        d.DrillDef_CoordsInts = meridal::ClampDrillDigits(drill->Integers[0]);
        d.DrillDef_CoordsDecimals = meridal::ClampDrillDigits(drill->Decimals[0]);
    }
    // Declared has no bit for absolute or incremental, so this is copied unconditionally.
    d.DrillDef_isCoordsAbsolute = drill->Absolute;
    if (!(drill->Declared & meridal::kDrillDeclaredZeros))
        d.DrillDef_ZeroOmissionsFlag = static_cast<signed char>(drill->ZeroMode);
}
