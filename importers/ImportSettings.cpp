/*
 * Holds the starting import choices and builds a conversion request by laying the first enabled
 * insulation tool over the struct's defaults; SafeHeight keeps its default.
 */
#include "importers/ImportSettings.h"

#include "appcore/BoardJobParams.h"
#include "project/JobTools.h"

double Import_HPGL_units = 1016.0;
uint8_t fShowHPGLTraversePaths = 1;
int32_t BitmapInputType = 0;

namespace meridal {

HPGL_2_GCODE_PARAMS_STRUCT HpglImportRequest(double unitsPerInch) {
    HPGL_2_GCODE_PARAMS_STRUCT p;
    p.ScaleX = p.ScaleY = unitsPerInch > 0 ? 1.0 / unitsPerInch : 1e-7;
    for (int i = 0; i < 8; ++i) {
        if (!GTS.InsulateEnabled[i])
            continue;
        const MAIN_TOOL_TABLE_STRUCT& t = mtts_insulate_tool[i];
        // Depth is negative below the surface, so the sign flips: Z 0.002 gives -0.002, while Z 0
        // counts as unset.
        p.Depth = -(t.Z != 0 ? t.Z : Get_PenetrationDepth(0));
        p.PlungeRate = t.PlungeRate != 0 ? t.PlungeRate : Get_PlungeRate(0);
        p.FeedRate = t.FeedRate != 0 ? t.FeedRate : Get_FeedRate(0);
        p.SpindleSpeed = t.speed != 0 ? t.speed : Get_SpindleRPM(0);
        break;
    }
    return p;
}

} // namespace meridal
