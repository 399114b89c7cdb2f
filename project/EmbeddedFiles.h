#pragma once
// The source files and tool tables a project carries, so that it opens on
// another computer without the files it was made from and machines with the
// same tools. Each is a block of the top-level container holding a nested
// container with one compressed field:
//   0x40000007  text 0x20000001 (the path when saved), 0x30000001 (the bytes)
//   0x4000000c  0x30000002: a tool file made from the drill tool table
//   0x4000000d  0x30000003: the rubout tool table file as it is on disk
//   0x4000000e  0x30000004: a tool file with the job's tools and stencil keys
// Tool files are INI files written and read through the tool tables' record
// functions (hooks), in the save or load folder.
//
// Extracted files are created exclusively, never through a link, and only
// inside the load folder: a stored path contributes nothing but its name
// part, and names that could leave the folder are refused.
//
// Threads: main thread (project save and load).

#include <cstdint>
#include <string>

class CNCProjectClass;
class Tarray;

namespace meridal {
enum EmbeddedTag : uint32_t {
    kTagStoredPath = 0x20000001,
    kTagSourceBytes = 0x30000001,
    kTagDrillTableFile = 0x30000002,
    kTagRuboutTableFile = 0x30000003,
    kTagJobToolsFile = 0x30000004,
};
// Whether a name part may name an extracted file: not empty, not "." or
// "..", no separators and no control characters.
bool IsSafeExtractName(const char* name);

// The path a save records for the source file at path: for a copy a project
// load extracted, the path that project recorded (so that re-saving keeps the
// user's file names); otherwise path itself.
const char* StoredSourcePath(const char* path);
// Forgets the choices of the last save (called when a save starts).
void BeginSourcePaths();

// The load folders of this run: each is removed, with what was extracted
// into it, as soon as no placement uses a file in it.
void RegisterLoadFolder(const char* folder);
// Removes the load folders no placement uses; the number removed.
int ReleaseUnusedLoadFolders();
// The load folders that still exist (tests).
int LoadFolderCount();
} // namespace meridal

// Embeds the file at path once (fileList: 522-byte records {path, path}).
// True when a block was added.
bool ExportFile(CNCProjectClass* top, const char* path, Tarray* fileList);
// Extracts one source-file section into folder and records it in fileMap;
// outPath (261 bytes) receives the extracted path when given.
bool ImportFile(CNCProjectClass* section, const char* folder, Tarray* fileMap, char* outPath);

bool ExportDrillToolTable(CNCProjectClass* top, const char* folder);
// The read and the use of a tool-table section apart, so that a project is
// read whole before anything of it is used. Extract*: puts the section's
// file into folder under name (false when the section cannot be read);
// Apply*: takes the tools from that file.
bool ExtractToolFile(CNCProjectClass* section, uint32_t fieldTag, const char* folder,
                     const char* name, std::string* file);
void ApplyDrillToolTable(const std::string& file, bool import, bool* drillLayerTaken);
void ApplySingleTools(const std::string& file);
// drillLayerTaken: set when the file gave the drilled side.
bool ImportDrillToolTable(CNCProjectClass* section, bool import, bool* drillLayerTaken,
                          const char* folder);
bool ExportRuboutToolTable(CNCProjectClass* top);
bool ImportRuboutToolTable(CNCProjectClass* section, bool import, const char* folder);
bool ExportSingleTools(CNCProjectClass* top, const char* folder);
bool ImportSingleTools(CNCProjectClass* section, bool import, const char* folder);
