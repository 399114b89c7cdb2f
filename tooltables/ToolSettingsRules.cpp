/*
 * Turns tool sizes held in inches or mil into the texts of settings boxes, reads typed text back,
 * and derives cutting depths and the geometry of a tool drawing. Formatters and readers branch on
 * the current unit setting at the moment of the call, so a text has to be read back under the unit
 * it was written in. The V angle check feeds the stencil depth, which in turn feeds the drawing,
 * so numbers and picture follow the same rule. Apart from the scope class that switches the G-code
 * mode, the functions keep no state between calls.
 */
#include "tooltables/ToolSettingsRules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/MachiningCalc.h"
#include "foundation/Translate.h"
#include "settings/MachiningParams.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/NumberText.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ValueLists.h"

// Defined outside the namespace to match the extern declaration in the header; inside it, this
// would be a different variable.
double Stencil_Tool_Tip = 0;

namespace meridal {
namespace {

bool Metric() {
    return ModeUnits == 1;
}

// Adding 0.5 before floor sends ties upward for negative values too: -0.25 at one decimal becomes
// floor(-2.0) / 10 = -0.2, not -0.3.
double Round(double v, int decimals) {
    const double p = std::pow(10.0, decimals);
    return std::floor(v * p + 0.5) / p;
}

std::string Fixed(double v, int decimals) {
    return FixedText(Round(v, decimals), decimals);
}

// A copper layer of 18 micrometres, in mil.
constexpr double kCopperMil = 0.018 / 0.0254;

} // namespace

// 0.125 in gives "3.175 mm (125.0)" in metric units and "0.1250" otherwise.
std::string SingleToolDiameterText(double inches) {
    if (Metric())
        return Fixed(inches * 25.4, 3) + " mm (" + Fixed(inches * 1000.0, 1) + ")";
    return Fixed(inches, 4);
}

// Without metric units this shows mil, unlike the diameter text: 0.01 in gives "10.0".
std::string SingleToolDepthText(double inches) {
    return Metric() ? Fixed(inches * 25.4, 3) + " mm (" + Fixed(inches * 1000.0, 1) + ")"
                    : Fixed(inches * 1000.0, 1);
}

std::string SingleToolDefaultDepthText(double inches) {
    return Metric() ? "(" + Fixed(inches * 25.4, 3) + " mm)" : "(" + Fixed(inches * 1000.0, 1) + ")";
}

std::string SingleToolTipText(double inches) {
    return Metric() ? Fixed(inches * 25.4, 3) : Fixed(inches * 1000.0, 1);
}

std::string HelperDrillButtonText(double inches) {
    return Metric() ? Fixed(inches * 25.4, 3) + " mm" : Fixed(inches * 1000.0, 1) + " mil";
}

std::string StencilSettingText(double mil) {
    return Metric() ? Fixed(mil * 25.4 / 1000.0, 3) + " mm" : Fixed(mil, 1) + " mil";
}

// 0.5 typed in metric units gives 19.685 mil. The sign is kept, so a caller that needs a positive
// length must limit it itself.
double TypedMil(const std::string& text) {
    const double v = LeadingNumber(text.c_str());
    if (!std::isfinite(v))
        return 0;
    return Metric() ? v * 1000.0 / 25.4 : v;
}

double ReadToolTip(const std::string& text, double diameter, bool* clamped) {
    double v = LeadingNumber(text.c_str());
    if (!std::isfinite(v))
        v = 0;
    v = Metric() ? v / 25.4 : v / 1000.0;
    bool limited = false;
    // The upper limit comes first, so that a diameter below 0.00005 in, which makes v negative
    // here, still ends at 0 through the next test. For a 0.01 in tool a typed 12 mil becomes
    // 0.00995 in.
    if (v >= diameter - 0.00005) {
        v = diameter - 0.00005;
        limited = true;
    }
    if (v < 0) {
        v = 0;
        limited = true;
    }
    if (clamped)
        *clamped = limited;
    return v;
}

// The number is passed on in the unit it was typed in; no conversion happens here.
double ReadPenetrationDepth(const std::string& text) {
    const double v = LeadingNumber(text.c_str());
    return std::isfinite(v) ? GetComboBoxPenetrationDepth_Ex2(v) : 0.0;
}

// Type 0x8003C has the flag set and low byte 0x3C, so it gives 60. Angles 0 and 180 are excluded
// because half of them has no usable tangent to divide by.
int32_t UsableVAngle(int32_t type) {
    if (!(type & kVToolFlag))
        return 0;
    const int32_t angle = type & 0xFF;
    return angle >= 1 && angle <= 179 ? angle : 0;
}

double DerivedPenetrationDepth(const MAIN_TOOL_TABLE_STRUCT& tool, int32_t jobMode) {
    // Works on a copy so that the caller's record keeps its override.
    MAIN_TOOL_TABLE_STRUCT copy = tool;
    copy.PDZ = 0;
    return Get_ToolATC_PenetrationDepth(&copy, jobMode, nullptr);
}

double StencilCutMil(double dMil, double tMil, int32_t type, double thicknessMil,
                     double jobDepth) {
    // A V code without a usable angle is cut as a plain tool: no division by
    // a zero tangent and no negative depth.
    const int32_t usable = UsableVAngle(type) ? type : (type & ~kVToolFlag);
    return CalcStencilZmil(dMil, tMil, static_cast<uint32_t>(usable), thicknessMil,
                           jobDepth * 1000.0);
}

double StencilDerivedPdz(const MAIN_TOOL_TABLE_STRUCT& tool, double thicknessMil,
                         double jobDepth) {
    return StencilCutMil(tool.Diameter * 1000.0, tool.ToolTip * 1000.0, tool.Type, thicknessMil,
                         jobDepth) /
           1000.0;
}

// 0.018 / 0.0254 is about 0.709 mil, so the 0.2 floor matters only if the constant is made
// smaller.
double CopperThicknessMil() {
    return std::max(0.2, kCopperMil);
}

ToolDrawingGeometry ToolDrawing(const ToolDrawingInput& in) {
    ToolDrawingGeometry g;
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    const double d = std::max(0.0, finite(in.d));
    const double t = std::max(0.0, finite(in.t));
    const int32_t angle = UsableVAngle(in.type);
    g.vTool = angle != 0;
    if (in.stencil) {
        // A sheet thinner than 1 mil is drawn as 1 mil, and the depth is computed from that raised
        // value, while the m label still shows the number given.
        g.bandMil = std::max(1.0, finite(in.m));
        g.zMil = StencilCutMil(d, t, in.type, g.bandMil, finite(in.jobDepth));
    } else {
        g.bandMil = CopperThicknessMil();
        // Zero thickness and zero job depth leave just the groove depth of a V tool; in.z counts
        // for other tools alone.
        g.zMil = g.vTool ? StencilCutMil(d, t, in.type, 0, 0) : finite(in.z);
    }
    // A 20 mil sheet gets 75 / 20 = 3.75 pixels per mil and so stands 75 pixels high.
    double scale = g.bandMil > 8.0 ? 75.0 / g.bandMil : 12.5;
    // The reductions multiply: a depth of 14 mil, a diameter of 32 mil and a 30 degree angle each
    // halve the scale, 12.5 to 1.5625.
    if (in.frame && !in.stencil) {
        if (g.zMil > 7.0)
            scale *= 7.0 / g.zMil;
        if (d > 16.0)
            scale *= 16.0 / d;
        if (g.vTool && angle > 0 && angle < 60)
            scale *= angle / 60.0;
    }
    g.scale = scale;

    const double w = in.width, h = in.height;
    g.bandTop = std::floor(h / 3.0);
    g.bandBottom = g.bandTop + g.bandMil * scale;
    g.toolLeft = std::floor(w / 3.0);
    g.toolRight = g.toolLeft + d * scale;
    // A negative depth is drawn as no cut, but zMil keeps its sign for the label, caption and
    // warning.
    const double depth = std::max(0.0, g.zMil) * scale;
    g.cutBottom = g.bandTop + depth;
    const double mid = (g.toolLeft + g.toolRight) / 2.0;
    if (g.vTool) {
        const double tip = std::min(t, d) * scale;
        g.tipLeft = mid - tip / 2.0;
        g.tipRight = mid + tip / 2.0;
        // The V flanks reach the full width where the groove is d wide.
        const double vHeight = std::max(0.0, d - std::min(t, d)) /
                               (2.0 * std::tan(angle * std::numbers::pi / 360.0)) * scale;
        // With the tip no wider than the tool, the shoulder falls on the band's top, or on its
        // bottom for a stencil, whose depth includes the sheet. The d dimension below is placed by
        // the same edge.
        const double shoulder = g.cutBottom - vHeight;
        g.tool = {{g.toolLeft, 0}, {g.toolRight, 0}, {g.toolRight, shoulder},
                  {g.tipRight, g.cutBottom}, {g.tipLeft, g.cutBottom}, {g.toolLeft, shoulder}};
    } else {
        g.tipLeft = g.toolLeft;
        g.tipRight = g.toolRight;
        g.tool = {{g.toolLeft, 0}, {g.toolRight, 0}, {g.toolRight, g.cutBottom},
                  {g.toolLeft, g.cutBottom}};
    }

    char buf[96];
    const auto label = [&buf](const char* letter, double mil) {
        // Copied into a string at once, because the next label reuses buf.
        return std::string(get_dimension_text(buf, letter, mil));
    };
    const auto horz = [&](double x1, double x2, double y, std::string text) {
        g.dimensions.push_back({false, {x1, y}, {x2, y}, std::move(text), false});
    };
    if (g.vTool) {
        horz(g.tipLeft, g.tipRight, g.cutBottom + 20, label("t", t));
        horz(g.toolLeft, g.toolRight, (in.stencil ? g.bandBottom : g.bandTop) - 20, label("d", d));
    } else {
        horz(g.toolLeft, g.toolRight, g.cutBottom + 20, label("d", d));
    }
    const double zx = std::max(g.toolRight, g.tipRight) + 30;
    g.dimensions.push_back({true, {zx, g.bandTop}, {zx, g.cutBottom}, label("Z", g.zMil), false});
    g.leaderFrom = {g.tipRight, g.cutBottom};
    g.leaderTo = {zx, g.cutBottom};
    if (in.stencil) {
        const double f = finite(in.f);
        horz(g.toolRight, g.toolRight + f * scale, g.bandBottom + 20, label("f", f));
        const double mx = std::max(4.0, g.toolLeft - 30);
        g.dimensions.push_back(
            {true, {mx, g.bandTop}, {mx, g.bandBottom}, label("m", finite(in.m)), true});
    }

    // Caption, the warning drawn after it in red.
    const double z = g.zMil;
    if (in.stencil) {
        g.caption = Metric() ? " Z = " + Fixed(z * 0.0254, 3) + " mm (" + Fixed(z, 1) + " mil) "
                             : " Z = " + Fixed(z, 1) + " mil ";
        g.captionTail.clear();
    } else {
        const std::string lead =
            " " + GetTranslateString("[S011]", "Cutting depth").toStdString() + " Z = ";
        g.caption = Metric() ? lead + Fixed(z * 0.0254, 3) + " mm (" + Fixed(z, 1) + " mil) "
                             : lead + Fixed(z, 1) + " mil ";
        g.warn = z <= 0;
    }
    return g;
}

std::vector<std::string> IPDListTexts(double from, double to, double step) {
    std::vector<std::string> out;
    // Each value is computed from the index, so rounding errors don't add up, and the 0.001 margin
    // keeps the end value in the list. A step of 0 or less gives an empty list instead of an
    // endless loop.
    for (int i = 0;; ++i) {
        const double v = from + i * step;
        if (!(v < to + 0.001) || step <= 0)
            break;
        out.push_back(IPDText(v));
    }
    return out;
}

std::string IPDText(double mil) {
    return Metric() ? FixedText(mil * 25.4 / 1000.0, 4) : FixedText(mil, 2);
}

// Limits apply after conversion, so upper is in mil whatever the unit: 0.1 mm is compared as
// 3.937.
double ReadIPD(const std::string& text, double upper) {
    double v = LeadingNumber(text.c_str());
    if (!std::isfinite(v))
        v = 0;
    if (Metric())
        v *= 39.37007874015748;
    if (v <= 0)
        return 0;
    if (v >= upper)
        return upper;
    return v;
}

int32_t RuboutOverlapRow(double mil) {
    if (mil < 1.795)
        return 0;
    return mil <= 1.805 ? 1 : 2;
}

// An unknown row, such as -1 for no selection, gives the medium 1.8.
double RuboutOverlapOfRow(int32_t row) {
    return row == 0 ? 1.0 : row == 2 ? 2.6 : 1.8;
}

int32_t RuboutDirectionRow(int32_t direction) {
    return direction >= 1 && direction <= 3 ? direction - 1 : 0;
}

// The old mode is saved in the initializer, before the body replaces it.
GcodeModeScope::GcodeModeScope(int32_t mode) : saved_(GetCurrentGcodeMode()) {
    SetCurrentGcodeMode(mode);
}

// Runs on early returns and exceptions too; nested scopes restore correctly because they end in
// reverse order.
GcodeModeScope::~GcodeModeScope() {
    SetCurrentGcodeMode(saved_);
}

} // namespace meridal
