#pragma once
// HPGL plot to G-code: pen-up moves become rapids at a safe height, pen-down
// moves cuts at the cutting depth, AA and CI arcs G2/G3 pieces of at most 90
// degrees, and a pen selection with a known pen width a tool change. The
// program is written in inches (G20). Understood: IN, IP, SC, PW, SP, PU, PD,
// PA, PR, AA, CI, and DT for the labels' terminator; the text of LB, BL, WD
// and CO is skipped whole; every other statement is ignored. Instructions
// need no separator: two letters begin the next one. A file in which no
// instruction moves the pen is refused as no plot, and one that draws
// beyond a table's reach (2 m) is refused where it does.
//
// The converter keeps no state between calls and reads its plot as outside
// input: every statement it skips leaves a diagnostic with its line.
//
// Threads: any thread, but the file form writes the named file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The request: seven doubles in this order.
struct HPGL_2_GCODE_PARAMS_STRUCT {
    double SafeHeight = 0.15;       // inch, Z of every pen lift
    double Depth = -0.3;            // inch, negative below the surface
    double PlungeRate = 40.0;       // inch/min
    double FeedRate = 15.0;         // inch/min
    double SpindleSpeed = 60000.0;  // rpm
    double ScaleX = 1.0 / 1016.0;   // inch per HPGL unit (X and arc radii)
    double ScaleY = 1.0 / 1016.0;   // inch per HPGL unit
};
static_assert(sizeof(HPGL_2_GCODE_PARAMS_STRUCT) == 7 * sizeof(double));

namespace meridal {

enum class HpglSeverity {
    Note,    // the plot is drawn as it says; told so the user knows why
    Warning, // part of a statement was skipped or changed
    Error,   // the conversion failed here
};
const char* HpglSeverityName(HpglSeverity severity);

struct HpglDiagnostic {
    int32_t line; // 1-based line of the plot where the statement starts
    HpglSeverity severity;
    std::string text;
};

// More diagnostics than this are counted, not kept.
inline constexpr size_t kHpglMaxDiagnostics = 200;

// What one conversion found.
struct HpglReport {
    int64_t statements = 0;  // non-empty statements read
    int64_t ignored = 0;     // unknown statements and statements skipped whole
    int64_t toolChanges = 0;
    int64_t gcodeLines = 0;  // lines of the program written
    std::vector<HpglDiagnostic> diagnostics;
    int64_t diagnosticsDropped = 0;
    int32_t failureLine = 0; // line of the failure; 0 when not tied to one
    std::string failure;     // empty when the conversion succeeded
};

// The program text for a plot (replaces program). False, with
// report->failure when given, for a malformed AA, a point, arc or circle
// that lies more than 2 m from the origin (named by its line, the
// statement's number and its byte offset: a plot often holds all its
// statements on one line), a file in which no instruction moves the pen, or
// a program of more than 1 GB.
bool ConvertHPGLText(std::string_view plot, const HPGL_2_GCODE_PARAMS_STRUCT& params,
                     std::string& program, HpglReport* report);

} // namespace meridal

// Converts the plot file into the G-code file (created or replaced whole).
// True when a non-empty program was written; on false the G-code file is not
// touched and report->failure (when given) says why. The program is a
// hand-off to its reader, made again from the plot at will: it is renamed
// into place whole but not waited for on the disk (a system crash may leave
// it short); a program to keep is saved as one.
bool ConvertHPGLtoGCode(const char* hpglFile, const char* gcodeFile,
                        const HPGL_2_GCODE_PARAMS_STRUCT* params,
                        meridal::HpglReport* report = nullptr);

// Ends the statement at the start of text at its first '\n', '\r' or ';'
// (overwritten by a NUL), skips any further such characters and returns the
// offset after them; 0 at the end of the text.
int32_t GetLineHPGL(char* text);
// Up to four numbers of an argument text, separated by ',' or blanks (blanks
// beside a ',' and at both ends are skipped; two ',' in a row give an empty
// number, read as 0). Returns how many were read; 0 for a syntax error, a
// fifth number or an empty text. Null out values are skipped.
int32_t GetCoordsHPGL(const char* args, double* a, double* b, double* c, double* d);
// With none of the eight unset (-1e20), P1 < P2 and min < max on both axes:
// scaleX *= (p2x - p1x) / (xMax - xMin), scaleY likewise, and true. Otherwise
// nothing changes and false.
bool InitScaleHPGL(double p1x, double p1y, double p2x, double p2y, double xMin, double xMax,
                   double yMin, double yMax, double* scaleX, double* scaleY);
