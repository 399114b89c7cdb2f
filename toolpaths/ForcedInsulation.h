#pragma once
// Design-rule violations, forced insulation and spike removal: the job
// bodies of a board content (job 2 and jobs 85..92), and the main window's
// switches that turn them on and off.
//
// Threads: the job bodies run on the content's job threads, each on its own
// layer; the switches run on the main thread.

#include <cstdint>

#include "toolpaths/MainCommands.h"

class CNCObject;

// Job 2: the narrow gaps between copper areas of the first layer and the
// polylines midway through them.
void DesignRulesViolationForcedInsulation(CNCObject* content);
// Jobs 85 + tool: the extra paths that remove copper spikes left between the
// isolation paths of insulation tool `tool` (0..7).
void InsulationIPD(int tool, CNCObject* content);

// The spike parameters of a tool of s pixels, pixels.
struct IPD_PARAMS {
    double m, spike, inner, outer;
};
IPD_PARAMS CalcIPDParams(double toolPx);

// The switches: nothing in CNC mode. The design-rule check recomputes when
// switched on; forced insulation only changes the drawing and the programs;
// spike removal recomputes when switched on and anything is outdated.
void TntSpeedButtonProblemDetectorClick();
void TntSpeedButtonForcedInsulationClick();
void InsulationproblemDetector1Click();
// The two switch buttons show the design-rule check and forced insulation as
// they are now, after a dialog set them.
void ShowDesignRuleSwitches();

namespace meridal {
// Switch refreshes the main window provides; empty entries do nothing.
struct FORCED_INSULATION_HOOKS {
    void (*SetProblemDetectorButton)(bool down) = nullptr;
    void (*SetForcedInsulationButton)(bool down) = nullptr;
    // The status bar's conflict count (NumberConflictContours).
    int32_t (*ConflictCount)() = nullptr;
};
FORCED_INSULATION_HOOKS& ForcedInsulationHooks();
// Installs the job bodies, the memo's forced-insulation figures and the
// placement-level checks. Called by InstallToolPathJobs.
void InstallForcedInsulationJobs();
} // namespace meridal
