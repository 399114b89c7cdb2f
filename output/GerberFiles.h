#pragma once
// Complete manufacturing files from layers and from the desk: single-layer
// RS-274X files, Excellon drill files with their Gerber drill drawings and
// router programs, the export set of a project, and the rewrite of edited
// drill files. Qt-free; main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "gerber/Drill.h"

class CNCObj;
class Tarray;

// Names of the files an export set wrote, by slot.
struct GERBER_EXPORT_FILES_STRUCT {
    char FileNames[16][261] = {};
    int32_t Contributors[16] = {}; // visible placements written into each file
    int32_t FilesWritten = 0;
};

namespace meridal {

// Excellon number formats of the drill writer (its flags word).
struct EXCELLON_FORMAT {
    uint32_t Flags;
    const char* Comment;   // "; INCH 2.3 TZ"
    const char* Units;     // "INCH" or "METRIC,TZ"
    double Factor;         // per inch; 0: decimal inches
    int Width;             // integer digits of "X%0*i"
    bool Metric;
};
// The format of a flags word (the decimal one for any unknown word).
const EXCELLON_FORMAT& ExcellonFormat(uint32_t flags);

// The tool of a hole size, as the writers build it.
struct EXPORT_DRILL_TOOL {
    DRILL_TOOL_INFO Info{};
    uint64_t Key = 0; // floor(diameter x 10000 + 0.5)
    int32_t First = 0;
};

// The tool list of a hole list: one tool per 0.0001 in of diameter, taken
// from table (the project's drill tool table, may be null) when it holds the
// key; holes get their tool's diameter and number; ordered by machining
// diameter, diameter, first appearance and numbered from 1.
std::vector<EXPORT_DRILL_TOOL> BuildDrillToolList(std::vector<DRILL_INFO>& holes, Tarray* table);

// One desk file of an object type and side (0 top, 1 bottom); true when written.
bool GerberExportSingle(const char* path, int32_t type, int32_t side, const char* comment,
                        uint32_t flags, int32_t slot, GERBER_EXPORT_FILES_STRUCT* files,
                        bool allObjects);
// The same while the surface transformation runs: copper as its merged
// paths, depth by depth over all boards.
bool GerberExportSingle_SurfaceTrans(const char* path, int32_t type, int32_t side,
                                     const char* comment, uint32_t flags, int32_t slot,
                                     GERBER_EXPORT_FILES_STRUCT* files, bool allObjects);
// The drill file of a side with its drawing and router program.
bool GerberExport_Drill(const char* path, int32_t side, const char* comment, uint32_t flags,
                        int32_t slot, GERBER_EXPORT_FILES_STRUCT* files);
// Holes in desk inches (Y as the hole list keeps it) as the drill file at
// path in a format, with its drawing and, for router tools, the router
// program; tools from toolTable (may be null) where it holds the size.
bool ExportDrillHoles(const char* path, const char* comment, uint32_t flags,
                      std::vector<DRILL_INFO> holes, Tarray* toolTable);
// The Gerber drawing of a drill file (the path's extension becomes ".GM9").
bool DrillToGerberExportSingle(const char* path, const std::vector<EXPORT_DRILL_TOOL>& tools,
                               const std::vector<DRILL_INFO>& holes, const char* comment);
// The whole export set in folder; true when a file was written.
bool GerbersExport(const char* folder, const char* name, uint32_t flags,
                   GERBER_EXPORT_FILES_STRUCT* files);
// Writes a placement's edited holes to a new file in the private temporary
// folder and points its drill data at it (absolute inches, tools numbered as
// in the file); the file the layer named before is never written. True when
// written.
bool GerberExport_Drill_CNCObj(CNCObj* obj, const char* comment);
// The same for every visible placement, once per content.
bool GerberExport_Drill_CNCObj_All(const char* comment);

// "Meridal vX": the program text of the comment lines.
std::string ExportProgramText();
// The writers' file names: folder "/" name "." ending, the name filtered to
// one path component.
std::string ExportFileName(const char* folder, const char* name, const char* ending);

} // namespace meridal

// The export set of the main window's desk.
bool FormCNC_GerbersExport(const char* folder, const char* name, uint32_t flags);
