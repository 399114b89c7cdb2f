#pragma once
// The rules of the single-tool, stencil-tool, insulation and rubout settings
// dialogs without widgets: what their boxes show, how typed text is read
// back, the derived cutting depths, the precision and overlap rows, and the
// geometry of the dimensioned tool drawing that the dialogs and the embedded
// tool editor paint.
//
// Lengths: inches in tool records; mil for drawing inputs and the stencil
// settings. "Metric" follows ModeUnits (1 = millimetres).
//
// Thread safety: main thread (reads the unit setting and the G-code mode).

#include <cstdint>
#include <string>
#include <vector>

#include "tooltables/ToolRecords.h"

// The stencil cutter's tip width, mil ("Stencil"/"ToolTip[mil]").
extern double Stencil_Tool_Tip;

namespace meridal {

// --- texts (values rounded half up to the decimals shown)
// Diameter box: "%.3f mm (%.1f)" (mm, then mil) or "%.4f" inches.
std::string SingleToolDiameterText(double inches);
// Depth box: "%.3f mm (%.1f)" or "%.1f" mil.
std::string SingleToolDepthText(double inches);
// The depth box's default entry: "(%.3f mm)" or "(%.1f)" mil.
std::string SingleToolDefaultDepthText(double inches);
// Tool-tip box: "%.3f" mm or "%.1f" mil.
std::string SingleToolTipText(double inches);
// The helper drill button: "%.3f mm" or "%.1f mil".
std::string HelperDrillButtonText(double inches);
// A stencil setting (mil): "%.3f mm" or "%.1f mil".
std::string StencilSettingText(double mil);

// --- reading typed text (text that is no number reads 0)
// A length typed in mil, or millimetres in metric units, as mil.
double TypedMil(const std::string& text);
// A tool tip in inches, limited to 0 .. diameter - 0.00005 in; *clamped
// tells whether the limit applied (the box is then rewritten).
double ReadToolTip(const std::string& text, double diameter, bool* clamped);
// The depth box: the leading number as inches (sign kept); a bracketed
// default entry reads 0, which means "no override".
double ReadPenetrationDepth(const std::string& text);

// --- depths
inline constexpr int32_t kVToolFlag = 0x80000;
inline constexpr double kVToolDefaultTip = 0.0045; // inches
// The V angle when the type is a V tool whose angle can give a depth
// (1..179 degrees); 0 otherwise, for which the non-V rules apply.
int32_t UsableVAngle(int32_t type);
// The depth the tool gets for a job mode while no override is set (a copy
// with PDZ 0 through Get_ToolATC_PenetrationDepth).
double DerivedPenetrationDepth(const MAIN_TOOL_TABLE_STRUCT& tool, int32_t jobMode);
// Depth of a stencil cut in mil: for a V tool (d - t) / (2 tan(angle / 2))
// + thickness, d - t below 0 counting as 0; otherwise thickness + the stencil
// job's depth (jobDepth in inches). A straight tool has no groove to size the
// cut by: it goes through the sheet and on by the job's own depth, converted
// to mil like every other term, so the derived depth and the drawing agree.
double StencilCutMil(double dMil, double tMil, int32_t type, double thicknessMil,
                     double jobDepth);
// The stencil dialog's derived PDZ (inches) for its tool and thickness.
double StencilDerivedPdz(const MAIN_TOOL_TABLE_STRUCT& tool, double thicknessMil,
                         double jobDepth);

// --- the dimensioned drawing
struct ToolDrawingInput {
    double d = 0;     // tool diameter, mil
    double t = 0;     // tip width, mil
    double z = 0;     // depth, mil (the depth box's number; V tools compute theirs)
    int32_t type = 0; // tool type
    bool frame = false;   // the embedded editor's extra scale rules
    bool stencil = false; // the stencil drawing
    double m = 0;         // stencil: sheet thickness (mil, as typed)
    double f = 0;         // stencil: tool offset (mil)
    double jobDepth = 0;  // stencil: the stencil job's depth, inches
    int32_t width = 0, height = 0; // the box, pixels
};
struct DrawingPoint {
    double x = 0, y = 0;
};
struct DrawingDimension {
    bool vertical = false;
    DrawingPoint a, b;   // the arrowed line's ends
    std::string label;   // "d: 10.0 mil" ...
    bool orange = false; // the label's colour (the sheet thickness)
};
struct ToolDrawingGeometry {
    double scale = 0;          // pixels per mil
    double zMil = 0;           // the depth drawn and captioned
    double bandMil = 0;        // copper (or sheet) thickness drawn, mil
    double bandTop = 0, bandBottom = 0;
    double toolLeft = 0, toolRight = 0; // where the cut begins
    double tipLeft = 0, tipRight = 0;   // at the bottom of the cut
    double cutBottom = 0;
    bool vTool = false;
    std::vector<DrawingPoint> tool;     // outline of the tool, clockwise
    std::vector<DrawingDimension> dimensions;
    DrawingPoint leaderFrom, leaderTo;  // red line from the cut bottom to the Z dimension
    std::string caption;                // text before the warning
    bool warn = false;                  // "!!!" in red: Z is 0 or less
    std::string captionTail = " ";
};
ToolDrawingGeometry ToolDrawing(const ToolDrawingInput& in);
// The copper thickness drawn, mil: at least 0.2 mil (18 micrometres).
double CopperThicknessMil();

// --- insulation and rubout settings
// Spike-removal size lists: from .. to (mil) in steps; texts "%.2f" mil or
// "%.4f" mm.
std::vector<std::string> IPDListTexts(double from, double to, double step);
std::string IPDText(double mil);
// A typed size back in mil, limited to 0 .. upper.
double ReadIPD(const std::string& text, double upper);
// Rubout tool overlap rows: 0 Low 1.0, 1 Medium 1.8, 2 High 2.6 mil.
int32_t RuboutOverlapRow(double mil);
double RuboutOverlapOfRow(int32_t row);
// Hatch direction row: direction - 1 for 1..3, else row 0.
int32_t RuboutDirectionRow(int32_t direction);

// Stores value in target; true when that changed it (the dialogs count the
// settings a Set changed).
template <typename T> bool StoreChanged(T& target, T value) {
    if (target == value)
        return false;
    target = value;
    return true;
}

// Sets the G-code mode for a row's texts and puts the previous one back.
class GcodeModeScope {
public:
    explicit GcodeModeScope(int32_t mode);
    ~GcodeModeScope();
    GcodeModeScope(const GcodeModeScope&) = delete;
    GcodeModeScope& operator=(const GcodeModeScope&) = delete;

private:
    int32_t saved_;
};

} // namespace meridal
