/*
 * Inserts a hole, a round pad with a hole, or a target by writing small drill and Gerber files and
 * importing them like any others. Each insert checks the placement limit, stores an undo record,
 * writes its file or files, and calls Import with a position worked out from the outline's size.
 * The files draw the shape at the origin, so the place on the desk comes only from that position.
 * An empty path means a failed write and ends the insert before the import.
 */
#include "editing/InsertObjects.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/Files.h"
#include "importers/UseOrigin.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/ObjectLoader.h"
#include "project/Undo.h"

double current_fiducial_hole_diameter = 0.0394;
double current_fiducial_pad_hole_diameter = 0.0394;
double current_fiducial_pad_diameter = 0.06;

namespace meridal {

bool ImportInsertFiles(const char* top, const char* bottom, const char* drill, double x, double y) {
    // The importer takes a table of drill paths: row 0 gets the file and the other rows stay
    // empty. Without a drill file no table is passed.
    char drills[kImportDrillFiles][kImportPathSize] = {};
    if (drill)
        std::snprintf(drills[0], kImportPathSize, "%s", drill);
    SPECIAL_OBJECT_OFFSET_STRUCT position;
    position.X = x;
    position.Y = y;
    position.Given = 1;
    return ImportGerberCAM350(false, false, top, bottom, nullptr, nullptr, drill ? drills : nullptr,
                              nullptr, nullptr, nullptr, 1, &position, 0, nullptr, nullptr);
}

INSERT_HOOKS& InsertHooks() {
    static INSERT_HOOKS hooks;
    return hooks;
}

// The diameter goes in with six decimals: 0.0394 gives the tool line T01C0.039400.
std::string HoleFileText(double diameter) {
    char tool[64];
    std::snprintf(tool, sizeof tool, "T01C%.6f\n", diameter);
    // The hole's position is written as bare zeros: the file declares no
    // number format, so it is read in the format the last drill import left,
    // and six digits would overflow a narrow one and refuse the insert.
    return std::string("M48\nINCH\n%\n") + tool + "X0Y0\nM30\n";
}

std::string PadFileText(double padDiameter) {
    char aperture[64];
    // Doubled percent signs come out single: 0.06 gives %ADD10C,0.0600*%. The later D03 flashes
    // this aperture once at the origin.
    std::snprintf(aperture, sizeof aperture, "%%ADD10C,%.4f*%%\n", padDiameter);
    return std::string("G04 Meridal RS274X GERBER FILE*\n%FSLAX24Y24*%\n%MOIN*%\n") + aperture +
           "G54D10*\nX+0Y+0D03*\nM00*\n";
}

// The macro must stand before the aperture that uses it. For size 0.6 it draws a disc 0.3 across,
// clears 0.2 from its middle, then lays two bars 0.6 by 0.05 at the angle and at 90 degrees to it.
// The bars come after the clearing, so they stay whole across the ring.
std::string TargetFileText(double size, double angleDegrees) {
    char aperture[128];
    std::snprintf(aperture, sizeof aperture, "%%ADD10TARGET_Merid,%.5fX%.5f*%%G54D10*\n", size,
                  angleDegrees);
    return std::string("G04 Meridal RS274X GERBER FILE*\n%FSLAX24Y24*%\n%MOIN*%\n") +
           "%AMTARGET_Merid*0  Round-cornered rectangle *\r\n"
           "0 PARAMS: <diameter>,<angle>*\r\n"
           "1,1,$1/2,0.0000,0.0000*\r\n"
           "1,0,$1/2-$1/6,0.0000,0.0000*\r\n"
           "21,1,$1,$1/12,0.0000,0.0000,$2+0.0*\r\n"
           "21,1,$1,$1/12,0.0000,0.0000,$2+90.0*%\r\n" +
           aperture + "X+0Y+0D03*\nM00*\n";
}

// Steps back from the centre to the corner of the outline, in dots. With x 1, radius 0.1, R 1000
// and T 10 the result is 0.9 * 1000 - 10 = 890.
INSERT_POSITION HolePlacement(double radius, double x, double y, double R, double T) {
    return {(x - radius) * R - T, (y - radius) * R - T};
}

// The 1.5 / R term is 1.5 dots whatever the resolution, so R must not be zero. With x 1, pad 0.06,
// R 1000 and T 10 the result is 970 - 1.5 - 10 = 958.5.
INSERT_POSITION PadPlacement(double padDiameter, double x, double y, double R, double T) {
    return {(x - padDiameter * 0.5 - 1.5 / R) * R - T, (y - padDiameter * 0.5 - 1.5 / R) * R - T};
}

// As for the pad, but with a margin of one dot: x 1, size 0.5, R 1000 and T 10 give 500 + 250 - 1
// - 10 = 739.
INSERT_POSITION TargetPlacement(double size, double x, double y, double R, double T) {
    return {(x - size * 0.5 - 1 / R) * R - T, (y - size * 0.5 - 1 / R) * R - T};
}

std::string WriteInsertFile(const char* name, const std::string& bytes) {
    char path[600] = {};
    GetTempFileName_Ex(path, name);
    if (!path[0])
        return {};
    // The names are fixed, so the file is opened without following a link
    // that something else may have put there.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    size_t done = 0;
    // write may take only part of the bytes, so the loop goes on from done; a call interrupted by
    // a signal is simply repeated.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return {};
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so the path is returned only after
    // close succeeds.
    if (close(fd) != 0)
        return {};
    return path;
}

namespace {

bool Import(const std::string& top, const std::string& bottom, const std::string& drill,
            const INSERT_POSITION& at) {
    auto& hook = InsertHooks().import;
    // An empty path stands for a layer that is not there and is passed on as null.
    const char* t = top.empty() ? nullptr : top.c_str();
    const char* b = bottom.empty() ? nullptr : bottom.c_str();
    const char* d = drill.empty() ? nullptr : drill.c_str();
    // The push and pop must stay paired around the import, so its result is kept until after the
    // pop.
    PushUseOrigin();
    const bool ok = hook ? hook(t, b, d, at.x, at.y) : ImportInsertFiles(t, b, d, at.x, at.y);
    PopUseOrigin();
    return ok;
}

bool TooMany() {
    // A desk holding exactly the limit still takes one more insert.
    return cncObjs_Items > kInsertExternalLimit;
}

std::string HoleName(double d) {
    char name[64];
    // Three decimals only: 0.0394 and 0.0391 both give "Hole C-0.039".
    std::snprintf(name, sizeof name, "Hole C-%.3f", d);
    return name;
}

} // namespace

} // namespace meridal

bool InsertHole(double radius, double x, double y) {
    using namespace meridal;
    if (TooMany())
        return false;
    // The record has to be stored before the import adds to the desk.
    Undo_Store(9, false);
    const double d = 2 * radius;
    const std::string drill = WriteInsertFile(HoleName(d).c_str(), HoleFileText(d));
    if (drill.empty())
        return false;
    return Import({}, {}, drill, HolePlacement(radius, x, y, DIS.DPI, DIS.ToolWidth));
}

bool InsertRoundThroughHolePad(double holeRadius, double padDiameter, double x, double y) {
    using namespace meridal;
    if (TooMany())
        return false;
    Undo_Store(10, false);
    // The hole comes as a radius and the pad as a diameter, so only the hole is doubled: 0.0197
    // and 0.06 give the name C-0.039-0.060.
    const double d = 2 * holeRadius;
    char name[64];
    std::snprintf(name, sizeof name, "C-%.3f-%.3f", d, padDiameter);
    const std::string pad = WriteInsertFile(name, PadFileText(padDiameter));
    if (pad.empty())
        return false;
    const std::string drill = WriteInsertFile(HoleName(d).c_str(), HoleFileText(d));
    if (drill.empty())
        return false;
    // The same pad file serves top and bottom, and the position goes by the pad's diameter, not
    // the hole's.
    return Import(pad, pad, drill, PadPlacement(padDiameter, x, y, DIS.DPI, DIS.ToolWidth));
}

bool InsertTarget(double size, double angle, double x, double y) {
    using namespace meridal;
    if (TooMany())
        return false;
    Undo_Store(10, false);
    char name[64];
    std::snprintf(name, sizeof name, "Target %.3f", size);
    const std::string file = WriteInsertFile(name, TargetFileText(size, angle));
    if (file.empty())
        return false;
    // A target has no hole, so the drill path is left empty; both sides get the same file.
    return Import(file, file, {}, TargetPlacement(size, x, y, DIS.DPI, DIS.ToolWidth));
}
