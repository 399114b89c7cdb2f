#pragma once
// The rubout switches of the load and generate verbs: rubout rectangles,
// the rubout tools, full or insulation rubout, the hatching, the region
// switches and the machining regions, and the rubout lines the verbs print.

#include <string>
#include <vector>

#include "project/CNCSelect.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {

struct RUBOUT_SWITCHES {
    std::vector<RECT_DOUBLE> rects; // inches in each copper content
    std::vector<double> tools;      // rubout tools, inches
    // 0 the program's own choice (full rubout, as a new desk has it),
    // 1 --full-rubout, 2 --insulation-rubout.
    int mode = 0;
    int hatch = 1; // 1 x, 2 y, 3 conical
    bool exclude = false;
    bool mech = false;
    std::vector<RECT_DOUBLE> regions; // machining regions, machine inches
    bool any = false;                 // a rubout switch was given
};

// 1 taken (i moved past its value), 0 not a rubout switch, -1 bad value
// (why says what the switch wants). regions: --region is allowed.
int ParseRuboutOption(const Args& args, size_t& i, RUBOUT_SWITCHES& s, bool regions,
                      std::string* why);
// Before loading: the switches and the working rubout list (insulation
// tools first).
void ApplyRuboutSwitches(const RUBOUT_SWITCHES& s, const std::vector<double>& insulation);
// After loading and calculating: the rectangles of every copper placement
// and the rubout of all; then the machining regions. Prints "regions N"
// when regions were asked for.
void RunRubout(const RUBOUT_SWITCHES& s);
// "rubout I T tool_in D insulation yes|no contours N length_in X" of a
// copper placement.
void PrintRuboutLines(int i);

} // namespace meridal::probe
