#pragma once
// Program records on the desk in machine coordinates: a range of canonical
// records (CMD_MERID_PARAMS_STRUCT), or the records of a range of program
// lines through a program's line index. The preview and the caret range are
// drawn in the grey colours (mode 1), the executed records in the plain ones.
// Drawing goes through the batched layer onto DIS's canvas and changes no
// program or machine state.
//
// Thread safety: main thread; each record is read under the array's lock, so
// the program thread may append while the view draws.

#include <cstdint>
#include <functional>

class Tarray;

struct PROGRAM_DRAW_OPTIONS {
    // The fiducial transform of a program point (inches); empty: none.
    std::function<void(double* x, double* y)> Transform;
    // A yellow cross marks each arc centre (fiducial mode, no work-area
    // objects on the desk).
    bool MarkArcCentres = false;
};

namespace meridal {

// Draws records from .. min(to, count) - 1; mode 1 uses the grey colours.
// Returns the index of the last record drawn (0 for a null array or none).
int32_t DrawArrayGCode(Tarray* records, int32_t from, int32_t to, int32_t mode,
                       const PROGRAM_DRAW_OPTIONS& options = {});
// Draws the records of program lines fromLine .. toLine (0-based; INT32_MAX
// to the end) found through lineIndex (meridal::GCodeLineEntry under line + 1).
// Nothing without records, an index, or an entry for fromLine.
void DrawGCodeLines(Tarray* records, Tarray* lineIndex, int32_t fromLine, int32_t toLine,
                    int32_t mode, const PROGRAM_DRAW_OPTIONS& options = {});

} // namespace meridal
