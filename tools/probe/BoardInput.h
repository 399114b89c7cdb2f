#pragma once
// What the board verbs (load, generate, project) share: ROLE=FILE arguments
// placed in the common loader's slots, the --tools list, the first error of a
// refused file, and a fresh desk whose loader hooks collect the messages
// instead of showing them.

#include <string>
#include <utility>
#include <vector>

#include "project/ObjectLoader.h"
#include "tools/probe/Probe.h"

class TDrill;

namespace meridal::probe {

struct RoleFile {
    std::string role, path;
};

// The loader's input slots, filled from the roles.
struct BoardFiles {
    std::string top, bottom, mech1, mech2, stencilTop, stencilBottom;
    std::string gcode; // a G-code file placed as a program object on layer 0
    std::string info[kImportInfoLayers]; // info9 .. info21
    std::string pnc, pncBottom;          // polyline drawings, top and bottom
    std::string pnp;                     // a placement (pick-and-place) list
    char drills[kImportDrillFiles][kImportPathSize] = {};
    int drillCount = 0;
};

enum class RoleError { None, Argument, File };

// Places each file in its slot. Roles: top, bottom, mech1, mech2, drill (up
// to 8), stencil-top, stencil-bottom, pnc, pnc-bottom, pnp and, with allowInfo,
// info9 .. info21.
// On failure tells the file and why; File: the name is too long.
RoleError AssignRoles(const std::vector<RoleFile>& files, bool allowInfo, BoardFiles& out,
                      std::string& failedPath, std::string& why);

// The board's Gerber, drill and stencil files through the import of the
// program, as the browser's Import does: with the information layers and the
// placement list when asked.
void ImportBoardFiles(const BoardFiles& board, bool withInfo, bool withPnp);

// Places the polyline drawings of the roles pnc and pnc-bottom, each centred
// on the desk on its side. False with the file, line and reason of the first
// that is refused.
bool PlacePNCFiles(const BoardFiles& board, std::string& failedPath, int& line, std::string& why);

// "D,D,...": up to 8 diameters in inches, each above 0 and at most 0.25.
bool ParseToolList(const std::string& list, std::vector<double>& tools);

// The first error of a drill file that did not process: line (0 when none)
// and reason.
std::pair<int, std::string> DrillReason(TDrill& drill);

// A message the loader would have shown: the file, the caption and the text
// after the first line.
struct LoaderMessage {
    std::string path, caption, text;
};

// The line and the reason of a loader message whose text reads
// "line N: reason" (line 0 otherwise).
std::pair<int, std::string> MessageReason(const LoaderMessage& m);

// Prints "skipped ROLE FILE REASON" for each file the loader left out
// without fault, and removes them from messages.
void ReportSkipped(std::vector<LoaderMessage>& messages, const std::vector<RoleFile>& files);

// Places the gcode file (when given) as the G-code import places it and
// prints "program I records N extent_in X0 Y0 X1 Y1"; an import refused
// prints its error (file, line, "Error G%i") and gives 2, else 0.
int ImportGCodeRole(const BoardFiles& board);

// A fresh desk at the working resolution (20 x 16 in at 1000 DPI) with the
// insulation tools T0, T1, ... of the given diameters, the 62.5-mil cut tool,
// the tool-path jobs, the board editing hooks and an empty placement table.
// The loader's messages go to messages, its drill side to drillLayer (both
// must outlive the run).
void InstallProbeDesk(const std::vector<double>& tools, std::vector<LoaderMessage>* messages,
                      int* drillLayer);

// v with 4 decimals, -0 as 0.
std::string Fixed4(double v);

// The check switches of the board verbs: --no-drc (the design-rule check
// is on by default, as in the program), --forced, --ipd and --ipd-size
// small|medium|large.
struct CHECK_SWITCHES {
    bool drc = true;
    bool forced = false;
    bool ipd = false;
    int ipdSize = 0;
};
// 1 when args[i] is one of them (i moved past its value), 0 when not, -1 for
// a wrong value (why says what).
int ParseCheckOption(const Args& args, size_t& i, CHECK_SWITCHES& s, std::string* why);
// Sets the program's switches from s; before the placements are calculated.
void ApplyCheckSwitches(const CHECK_SWITCHES& s);
// The check lines of copper placement i: "drc", "warnings" and, with the
// detector, one "ipd" line per pass.
void PrintCheckLines(int i, const CHECK_SWITCHES& s);

} // namespace meridal::probe
