#pragma once
// Small ready-made objects dropped on the desk: a drilled hole, a round
// through-hole pad with its hole, and a fiducial target. Each is written as
// a tiny Excellon or Gerber file into the private temporary folder and
// imported as an ordinary board at the point asked, so it can be moved,
// cloned, machined and saved like any other.
//
// Positions are desk inches (X from the left, Y from the top).
//
// Threads: main thread.

#include <cstdint>
#include <functional>
#include <string>

extern double current_fiducial_hole_diameter;     // inches, "FiducialHole[in]"
extern double current_fiducial_pad_hole_diameter; // inches, "FiducialThroughHole[in]"
extern double current_fiducial_pad_diameter;      // inches, "FiducialPad[in]"

namespace meridal {

// The files' texts.
std::string HoleFileText(double diameter);
std::string PadFileText(double padDiameter);
std::string TargetFileText(double size, double angleDegrees);

// Where the import puts a new object (desk dots): R dots per inch, T the
// insulation tool's width in dots.
struct INSERT_POSITION {
    double x = 0, y = 0;
};
INSERT_POSITION HolePlacement(double radius, double x, double y, double R, double T);
INSERT_POSITION PadPlacement(double padDiameter, double x, double y, double R, double T);
INSERT_POSITION TargetPlacement(double size, double x, double y, double R, double T);

// Writes bytes to name in the private temporary folder, never through a
// link; the path written, empty on failure.
std::string WriteInsertFile(const char* name, const std::string& bytes);

// Imports the top, bottom and drill file (each may be null) at a position
// in dots through the common loader (ImportGerberCAM350).
bool ImportInsertFiles(const char* top, const char* bottom, const char* drill, double x, double y);

// The import seam: the common loader; tests replace it.
struct INSERT_HOOKS {
    std::function<bool(const char* top, const char* bottom, const char* drill, double x, double y)>
        import = ImportInsertFiles;
};
INSERT_HOOKS& InsertHooks();

} // namespace meridal

bool InsertHole(double radius, double x, double y);
bool InsertRoundThroughHolePad(double holeRadius, double padDiameter, double x, double y);
bool InsertTarget(double size, double angle, double x, double y);
