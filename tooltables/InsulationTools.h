#pragma once
// The insulation tool file "InsulationToolTable2.tbl" (slots T0..T7 as
// sections "Tool1".."Tool8") and the precision settings' list rows.
//
// Thread safety: main thread, while no job runs.

#include <cstdint>

// Reads the file into mtts_insulate_tool and the enabled flags, and caches
// the diameters in GTS. A missing section leaves its tool as it was and
// disables the slot. Returns true.
bool LoadInsulationToolTable_Global();
// Writes the eight tools and flags as a new file in one step; false (logged)
// when it could not be written, with the old file left whole.
bool SaveInsulationToolTable_Global();

namespace meridal {
// Path of the insulation tool file in the data folder.
const char* InsulationToolTableFileName(char* buffer, int32_t size);

// List rows of the precision settings: 0 High, 1 Medium, 2 Low.
int32_t ArcPrecisionRow(double arcPrecision);
double ArcPrecisionOfRow(int32_t row);
int32_t CornerPrecisionRow(double cornerPrecision);
double CornerPrecisionOfRow(int32_t row);
} // namespace meridal
