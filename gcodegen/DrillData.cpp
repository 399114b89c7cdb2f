/*
 * Brings the holes of drill layers into machine coordinates and keeps the common drill tool table
 * in step with the placed layers. Each hole goes through the layer's offset, rotation, scale and
 * board side, then through the surface correction if one is active, and is appended to the
 * caller's array. The table is rebuilt by letting the placed layers merge their tools into it one
 * after another. The surface hooks and the placement list are process-wide statics.
 */
#include "gcodegen/DrillData.h"

#include <cstring>
#include <string>

#include "foundation/Strings.h"
#include "foundation/Tarray.h"
#include "foundation/TextBuffer.h"
#include "gcodegen/GCodeFrame.h"
#include "gcodegen/GCodeSettings.h"
#include "gcodegen/ProgramGeneration.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ToolDepth.h"

namespace meridal {

SURFACE_TRANS_HOOKS& SurfaceTransHooks() {
    static SURFACE_TRANS_HOOKS hooks;
    return hooks;
}

std::vector<DRILL_PLACEMENT>& DrillPlacements() {
    static std::vector<DRILL_PLACEMENT> placements;
    return placements;
}

} // namespace meridal

namespace {

// A point of the layer's own frame (inches, Y down) to machine inches.
void LayerToMachine(const CNCVector& layer, bool bottom, double x, double y, double* mx,
                    double* my) {
    // Inches become pixels first, since the offsets are in pixels: x 0.5 at 1000 DPI with OffsetX
    // 20 gives 520.
    const double res = layer.DIS.DPI;
    double px = x * res + layer.OffsetX;
    double py = y * res + layer.OffsetY;
    // With RotCos 0 and RotSin 1, a point 10 pixels right of the centre lands 10 pixels above it,
    // Y still pointing down.
    if (layer.Rotated) {
        const double cx = layer.RotCenterX;
        const double cy = layer.RotCenterY;
        const double rx = (px - cx) * layer.RotCos + (py - cy) * layer.RotSin + cx;
        const double ry = (py - cy) * layer.RotCos - (px - cx) * layer.RotSin + cy;
        px = rx;
        py = ry;
    }
    // Scaling is about the frame's zero point and follows the rotation; with unequal scales the
    // reverse order would give another point.
    if (layer.BitmapMode == 1) {
        px *= layer.ScaleX;
        py *= layer.ScaleY;
    }
    // The layer's view copy holds the object's desk position plus the desk
    // offset (SetDIS adds them).
    *mx = (px + layer.DIS.ObjectX + Gcode_LS_offset_X) / res;
    // The top side flips Y against the desk height: 2000 pixels at 1000 DPI on a desk 8 high gives
    // 6, with no program offset. The bottom side keeps the direction, subtracts the Y offset
    // instead of adding it, and adds GCodeMirrorY.
    if (!bottom)
        *my = layer.DIS.DeskHeight - (py + layer.DIS.ObjectY + Gcode_LS_offset_Y) / res;
    else
        *my = (py + layer.DIS.ObjectY - Gcode_LS_offset_Y) / res + layer.GCodeMirrorY;
}

} // namespace

void meridal::DrillPointToMachine(const CNCVector& layer, bool bottom, double x, double y,
                                  double* mx, double* my) {
    LayerToMachine(layer, bottom, x, y, mx, my);
}

int CNCVector::MixDrillData(bool bottom, Tarray* out, bool surface) {
    // Set before the early return, so the side is recorded even for a layer without holes.
    GCodeMirror = bottom ? 1 : 0;
    if (!Drill || !Drill->Holes || !out)
        return 0;
    const meridal::SURFACE_TRANS_HOOKS& surfaceHooks = meridal::SurfaceTransHooks();
    // Decided once per call, so the holes of one layer are either all passed to the correction or
    // none are.
    const bool correct =
        surface && surfaceHooks.IsEnabled && surfaceHooks.IsEnabled() && surfaceHooks.CalcXY;
    int appended = 0;
    for (int32_t i = 0; i < Drill->Holes->count; ++i) {
        DRILL_INFO hole;
        if (!Drill->Holes->GetFromIndex(i, &hole))
            continue;
        LayerToMachine(*this, bottom, hole.StartX, hole.StartY, &hole.StartX, &hole.StartY);
        if (hole.Slot) {
            LayerToMachine(*this, bottom, hole.EndX, hole.EndY, &hole.EndX, &hole.EndY);
        } else {
            // Copied after the conversion, so a round hole's end is already in machine inches and
            // must not be converted again.
            hole.EndX = hole.StartX;
            hole.EndY = hole.StartY;
        }
        if (correct) {
            surfaceHooks.CalcXY(&hole.StartX, &hole.StartY);
            surfaceHooks.CalcXY(&hole.EndX, &hole.EndY);
        }
        // The position is one past the current count, so existing records stay. A failed insert
        // ends the loop, and the result counts just the holes that got in.
        if (!out->Insert(static_cast<uint64_t>(out->count) + 1, &hole))
            break;
        ++appended;
    }
    return appended;
}

int CNCVector::GetDrillToolTable(Tarray* table) {
    if (!Drill || !Drill->Holes || !Drill->Tools)
        return 0;
    return meridal::MergeDrillLayerTools(table, Drill->Tools, Drill->Countersink != 0,
                                         Drill->FileName);
}

void CNCVector::GCode_Start_Layer_Drill() {
    if (!Drill || !Drill->Tools)
        return;
    auto num = [](double v, int precision, int width = 0) {
        return meridal::FixedGCodeText(v, precision, width);
    };
    char time[16];
    char date[16];
    const char* slash = std::strrchr(FileName, '/');
    std::string text = std::string("( Created ") + ___strtime(time) + " " + ___strdate(date) +
                       " from Drill:'" + (slash ? slash + 1 : FileName) + "' )\r\n";
    for (int32_t i = 0; i < Drill->Tools->count; ++i) {
        DRILL_TOOL_INFO row;
        if (!Drill->Tools->GetFromIndex(i, &row))
            break;
        char depth[128] = {};
        Get_ToolATC_Info_Gcode(&row.tool, 1, depth);
        // Diameters are held in inches: 0.04 is also written as 1.016 mm.
        text += "( Tool " + std::to_string(row.number) + ": " + num(row.diameter, 3, 5) + "\"/" +
                num(row.diameter * 25.4, 3) + "mm " + depth + " )\r\n";
    }
    OutputString(text.data(), static_cast<int32_t>(text.size()));
    // Forgets the last coordinates and codes, so that nothing from earlier output counts as
    // current for this layer.
    cnc_X = cnc_Y = cnc_Z = cnc_F = cnc_R = cnc_Q = cnc_P = kGCodeNoValue;
    cnc_G = -1;
    cnc_T = -1;
    cnc_S = -1.0;
}

void CNCVector::GCode_End_Layer_Drill() {}

Tarray* meridal::MergeDrillPlacementTools(const std::vector<DRILL_PLACEMENT>& placements) {
    if (!ArrayDrillToolTable)
        return nullptr;
    // Only the counts are cleared, not the rows, so a diameter still in use keeps the tool
    // assigned to it.
    ClearDrillToolCounts(ArrayDrillToolTable);
    for (const DRILL_PLACEMENT& p : placements) {
        if (p.layer)
            p.layer->GetDrillToolTable(ArrayDrillToolTable);
    }
    // Has to follow the merge: right after the clearing, every row would look unused.
    DropUnusedDrillTools(ArrayDrillToolTable);
    return ArrayDrillToolTable;
}

Tarray* GetDrillToolTable() {
    if (!ArrayDrillToolTable)
        return nullptr;
    // Hidden placements count too: their holes keep their rows and tools.
    meridal::CollectDrillPlacements();
    return meridal::MergeDrillPlacementTools(meridal::DrillPlacements());
}

int EnumDrillToolTable() {
    return meridal::NumberDrillToolRows(ArrayDrillToolTable);
}

bool ClearDrillToolTable() {
    return meridal::ResetDrillToolTable();
}
