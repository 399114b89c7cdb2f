/*
 * Defines the export values as plain globals with their defaults and passes their addresses to the
 * settings rows, so writers read the variables directly.
 */
#include "output/ExportSettings.h"

#include "appcore/SettingsRows.h"

double GerberExport_ScaleX = 1.0;
double GerberExport_ScaleY = 1.0;
double GerberExport_OriginX = 0;
double GerberExport_OriginY = 0;
// Must stay an array, because the binding takes its capacity with sizeof: 129 bytes hold 128
// characters and the closing zero.
char szGerberExportProjectName[129] = "Output";
char szGerberExportPath[261] = {};
bool fUseCI = false;
bool fHPGL_Angle_Step = false;
double HPGL_Angle_Step = 0.1;

void meridal::BindExportSettings() {
    BindSetting(nullptr, "GESFX[pct]", &GerberExport_ScaleX);
    BindSetting(nullptr, "GESFY[pct]", &GerberExport_ScaleY);
    BindSetting(nullptr, "GEOX[in]", &GerberExport_OriginX);
    BindSetting(nullptr, "GEOY[in]", &GerberExport_OriginY);
    BindSetting(nullptr, "GerberExportProjectName", szGerberExportProjectName,
                static_cast<int32_t>(sizeof szGerberExportProjectName));
    BindSetting(nullptr, "GerberExportPath", szGerberExportPath,
                static_cast<int32_t>(sizeof szGerberExportPath));
    BindSetting(nullptr, "CI", &fUseCI);
    BindSetting(nullptr, "HPGL_fAS", &fHPGL_Angle_Step);
    BindSetting(nullptr, "HPGL_AS", &HPGL_Angle_Step);
}
