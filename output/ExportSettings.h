#pragma once
// The layer-export values shared by the writers, the export dialog and the
// HPGL output: export origin and scale, the export set's name and folder, and
// the HPGL circle options. Main thread.

#include <cstdint>

extern double GerberExport_ScaleX;        // factor, 1.0 = 100 % ("GESFX[pct]")
extern double GerberExport_ScaleY;        // ("GESFY[pct]")
extern double GerberExport_OriginX;       // inches ("GEOX[in]")
extern double GerberExport_OriginY;       // inches ("GEOY[in]")
extern char szGerberExportProjectName[129]; // ("GerberExportProjectName")
extern char szGerberExportPath[261];        // ("GerberExportPath")
extern bool fUseCI;                       // HPGL holes as CI circles ("CI")
extern bool fHPGL_Angle_Step;             // explicit chord angle ("HPGL_fAS")
extern double HPGL_Angle_Step;            // degrees ("HPGL_AS")

namespace meridal {
// Binds the values above to their settings rows.
void BindExportSettings();
} // namespace meridal
