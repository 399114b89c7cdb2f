#pragma once
// The rubout programs' writers: one tool's rubout contours of a content as
// G-code (CNCVector::GCode_Generate_PolyRubout and its record writers are
// defined with them), the working rubout list as the program generation
// reads it, and the project tool id a rubout tool change records.
//
// Thread safety: the thread that writes programs, one program at a time.

#include <cstdint>
#include <vector>

#include "tooltables/ToolRecords.h"

class CNCObj;
class CNCObject;

namespace meridal {

// The working rubout list's length; 0 without a list.
int RuboutWorkingCount();
// Entry t of the working rubout list; false beyond its end.
bool RuboutWorkingEntry(int t, double* diameter, MAIN_TOOL_TABLE_STRUCT* tool);
// The project tool id of entry t: 0x10000 + the insulation slot for a
// merged insulation tool, 0x80000 + the index of the rubout table entry of
// the same key otherwise.
uint32_t RuboutToolId(int t);
// Tool t of the content's rubout; false without a finished slot with
// contours or when no contour was written. noToolChange 0 writes the tool
// change.
bool GCode_Generate_Rubout(CNCObject* content, bool mirror, int noToolChange, int t);
bool GenerateRuboutOfPlacement(CNCObj* placement, bool mirror, int number, int t);
// Installs the placement writer into the program generation. Start-up.
void InstallRuboutWriters();

// First and last points of a contour, writer's frame.
struct RUBOUT_ENDS {
    double fx, fy, lx, ly;
};
// Nearest first from (x, y): each next contour is the one whose first point
// is nearest the last point of the one before (ties: the later one).
std::vector<int32_t> OrderRuboutContours(const std::vector<RUBOUT_ENDS>& ends, double x,
                                         double y);

} // namespace meridal
