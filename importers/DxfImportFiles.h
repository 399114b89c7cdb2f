#pragma once
// The roles a user gives a drawing's layers and circles, and the files they
// become: a Gerber cut outline, an Excellon drill file and two countersink
// files, a Gerber info layer, and one file per milling program (Gerber, or
// polylines for an engraving). Shared by the import dialog and the probe.
//
// Threads: main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "importers/DxfDrawing.h"

inline constexpr double kDxfEngravingDepth = 32.0;
inline constexpr int kDxfMaxMillFiles = 32;

struct DxfMillProgram {
    std::string name;
    double depth = 0.01; // inches; 32 and above: an engraving
    uint8_t side = 1;    // 1 top, 2 bottom
    DxfRoleMap layers;
};

// The key of a program's depth and side; 0 (no program) for a depth outside
// 0.0001 .. 1 inch that is no engraving. Depths a hundred-thousandth apart
// get different keys, whatever the side.
uint64_t DxfProgramKey(double depth, int side);
// The name of a program added by the user.
std::string DxfProgramName(double depth, int side);

struct DxfRoleSelection {
    DxfRoleMap cut, info, drill, countersink; // countersink flags: 1 top, 2 bottom
    std::vector<DxfMillProgram> programs;
};

struct DxfWrittenFiles {
    std::string folder;
    std::string cut, drill, countersinkTop, countersinkBottom, info;
    std::vector<std::string> programs;
    std::vector<double> depths;
    std::vector<uint8_t> sides;
    int written = 0; // files written
};

// Writes the files of a selection into folder, named from baseName. With
// gerbersOnly every milling program below engraving depth is written as a
// negative and a positive Gerber file and engravings are left out. False
// with reason when more programs hold layers than the file list takes
// (nothing written) or when no file was written.
bool WriteDxfImportFiles(DXF_CClass& drawing, const DxfRoleSelection& roles,
                         const std::string& folder, const std::string& baseName,
                         bool gerbersOnly, DxfWrittenFiles& out, std::string& reason);

// A fresh private folder for one conversion ("~" and random letters, made
// with mkdtemp inside the program's temporary folder); empty on failure.
std::string MakeDxfOutputFolder();
