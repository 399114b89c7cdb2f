#pragma once
// The polygon rubout: the content jobs of the four rubout waves (kinds 17 to
// 84), the placement-level rubout through ContentJobHooks().ProcessRubout,
// the hatching of one tool and the joining of hatch lines into serpentines.
// CNCObject's rubout members (PolyVectorRubout, PolyRuboutProc1..4,
// CalcPolyRuboutContours, rubout_intersections_conical) are defined here.
//
// Threads: PolyVectorRubout runs on a placement thread or the main thread and
// waits for its wave jobs; each job writes only its own slot, remaining set
// and progress cells. The working rubout list is read under its lock.

#include <clipper.hpp>

#include "tooltables/ToolRecords.h"

namespace meridal {

// Installs the wave job bodies and the placement-level rubout. Start-up.
void InstallRuboutJobs();
// Tools in the working rubout list (at most 17) and entry t of it; false
// beyond its end.
int RuboutToolCount();
bool RuboutTool(int t, RUBOUT_TOOL_TABLE* out);
// The overlap of neighbouring passes of a tool of d px for the overlap
// setting R (mil used as px); the pass step is d - overlap.
double RuboutOverlap(double d, double R);
// Mil to layer pixels at a resolution (equal at 1000 DPI).
double MilToPx(double mil, double dpi);

} // namespace meridal

// Reorders and joins hatch segments in place into serpentines: segments
// shorter than 0.3 d along the hatch direction are dropped, ends closer than
// 1.5 d are joined greedily. d: tool diameter, px.
void OptimizeRuboutHatches(bool alongX, ClipperLib::Paths& hatches, double d);
