#pragma once
// The import choices kept between dialogs and, through the settings file,
// between runs; and the HPGL conversion request the machining values give.
//
// Thread safety: main thread only.

#include <cstdint>

#include "importers/HpglConvert.h"

extern double Import_HPGL_units;       // HPGL units per inch ("HPGL_Import_Units"); 1016
extern uint8_t fShowHPGLTraversePaths; // the HPGL preview draws rapids ("HPGLTraversePaths"); 1
extern int32_t BitmapInputType;        // last bitmap use ("BMIT"): 0 engraving, 1 positive, 2 negative

namespace meridal {

// The request of the HPGL dialog: the built-in values, or those of the first
// enabled insulation tool with the job's values where the tool has none.
// Scales 1 / unitsPerInch (unitsPerInch not above 0: the built-in 1e-7).
HPGL_2_GCODE_PARAMS_STRUCT HpglImportRequest(double unitsPerInch);

} // namespace meridal
