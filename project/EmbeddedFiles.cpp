/*
 * Puts a project's source files and tool tables into its container on save and takes them out
 * again on load. On the way in, a whole file is compressed into one field of a nested container,
 * which becomes a block of the top one; the drill and job tools are first written to an INI file
 * in the save folder. On the way out, a field is unpacked into a fresh file of the load folder,
 * and the Apply functions read the tools from there. ImportFile remembers which path an extracted
 * copy came from, and later saves look that up through StoredSourcePath. BeginSourcePaths has to
 * run before the first ExportFile of a save, because ExportFile adds exceptions that count for
 * that save alone.
 */
#include "project/EmbeddedFiles.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/IniFile.h"
#include "foundation/Tarray.h"
#include "desk/DrawInfo.h"
#include "settings/DrillToolTableGlobal.h"
#include "settings/SettingsGlobals.h"
#include "project/CNCObj.h"
#include "project/CNCProjectClass.h"
#include "project/JobTools.h"
#include "project/ProjectFile.h"
#include "project/ProjectFileMap.h"
#include "project/ProjectRecords.h"

using namespace meridal;

namespace {

// std::to_chars ignores the locale, so the decimal sign is a point on any computer and ReadDouble
// can parse the text again. Six decimals are fixed: 0.1 becomes "0.100000".
std::string Number(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

// The longest value, "-2147483648", has 11 characters, so the buffer cannot run short.
std::string Number(int32_t v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The fallback is returned when the key is missing, when its text does not start with a number, or
// when the number is not finite. std::from_chars stops at the first character that does not fit,
// so "12.5mm" reads as 12.5.
double ReadDouble(const char* file, const char* section, const char* key, double fallback) {
    char text[64];
    bool found = false;
    IniReadString(file, section, key, text, sizeof text, "", &found);
    if (!found)
        return fallback;
    double v = 0;
    const char* end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, v);
    // std::from_chars also accepts "inf" and "nan", which the finite test keeps out of the
    // settings.
    return r.ec == std::errc() && std::isfinite(v) ? v : fallback;
}

// Works like ReadDouble for whole numbers: "1.5" reads as 1, and a number beyond 32 bits gives the
// fallback.
int32_t ReadInt(const char* file, const char* section, const char* key, int32_t fallback) {
    char text[64];
    bool found = false;
    IniReadString(file, section, key, text, sizeof text, "", &found);
    if (!found)
        return fallback;
    int32_t v = 0;
    const char* end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, v);
    return r.ec == std::errc() ? v : fallback;
}

// Creates path exclusively, never through a link, and writes the bytes.
// errno of the failure (EEXIST when the name is taken), 0 on success.
int WriteNewFile(const char* path, const void* bytes, uint32_t n) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // A write may take fewer bytes than asked for, so the loop goes on from where the last one
    // stopped. With no bytes to write it is skipped and an empty file remains.
    uint32_t left = n;
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without an error is reported as a full disk; going round
        // again could loop forever.
        if (w <= 0) {
            // errno is read before close and unlink, which may change it.
            const int error = w < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(path);
            return error;
        }
        p += w;
        left -= static_cast<uint32_t>(w);
    }
    // Some file systems report a failed write only on close. The file is removed then too, so a
    // failure leaves no half-written file under the name.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path);
        return error;
    }
    return 0;
}

// A tool file of the save or load folder: any older copy is removed first.
std::string FolderFile(const char* folder, const char* name) {
    // Without the removal WriteNewFile would fail with EEXIST on the load side, and on the save
    // side records of an older tool file could survive among the new ones.
    std::string path = std::string(folder ? folder : "") + "/" + name;
    ::unlink(path.c_str());
    return path;
}

// Puts the decompressed field into a fresh file of the folder.
bool ExtractField(CNCProjectClass* section, uint32_t tag, const std::string& path) {
    HeapBlock bytes;
    if (!section || !section->GetZipField(tag, &bytes.p, &bytes.n))
        return false;
    const int error = WriteNewFile(path.c_str(), bytes.p ? bytes.p : reinterpret_cast<const uint8_t*>(""),
                                   bytes.n);
    if (error) {
        ErrorPrintf("Project: cannot write '%s': %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    // The settings reader parses a file again on every look-up while its last
    // change is under a second old; this file never changes again, so it is
    // dated back and read once.
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    // Two seconds back is past the one-second limit. If the dating fails, the file is only parsed
    // more often, so the result is not checked.
    times[0].tv_sec -= 2;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return true;
}

// Compresses a whole file into one field of a new block of top.
bool EmbedWholeFile(CNCProjectClass* top, const std::string& path, uint32_t blockTag,
                    uint32_t fieldTag) {
    HeapBlock bytes;
    // An empty file is refused as well, so no block is added for it.
    if (!LoadFileInMemory(path.c_str(), &bytes.p, &bytes.n) || bytes.n == 0)
        return false;
    CNCProjectClass child(0);
    if (!child.AddZipField(fieldTag, bytes.p, bytes.n))
        return false;
    return top->AddMemoryField(blockTag, child.data, static_cast<int32_t>(child.length)) != 0;
}

// Writes one numbered record of a tool file. The job's single tools pass -1 as hole, the drill
// table passes the diameter.
bool SetTool(const char* file, int32_t index, const MAIN_TOOL_TABLE_STRUCT& tool, double hole) {
    auto& hook = GetProjectHooks().setRecordToolTable;
    return hook && hook(file, index, &tool, hole, true);
}

// Without a hook this returns false and leaves tool and hole as the caller set them. The enabled
// flag is read because the hook wants a place for it; callers get only the hook's result.
bool GetTool(const char* file, int32_t index, MAIN_TOOL_TABLE_STRUCT* tool, double* hole) {
    auto& hook = GetProjectHooks().getRecordToolTable;
    bool enabled = false;
    return hook && hook(file, index, tool, hole, &enabled);
}

} // namespace

bool meridal::IsSafeExtractName(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    // The bytes are compared as unsigned. As signed char, the bytes of a UTF-8 letter would be
    // negative and count as control characters. "a/b", "a\b" and "C:x" are refused, "top.gtl"
    // passes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        if (*p < 0x20 || *p == 0x7F || *p == '/' || *p == '\\' || *p == ':')
            return false;
    return true;
}

namespace {

// Extracted copy -> the path its project recorded. Main thread.
std::map<std::string, std::string>& ExtractedSources() {
    static std::map<std::string, std::string> sources;
    return sources;
}

// Copies whose recorded path the running save could not use (another file
// of the save already records it): they keep their own path.
std::set<std::string>& OwnPathThisSave() {
    static std::set<std::string> paths;
    return paths;
}

std::vector<std::string>& LoadFolders() {
    static std::vector<std::string> folders;
    return folders;
}

bool Inside(const char* path, const std::string& folder) {
    // The character after the folder must be a slash, otherwise "/tmp/a" would claim "/tmp/ab/x".
    // It can be read because the comparison before it has matched the folder's full length.
    return path && std::strncmp(path, folder.c_str(), folder.size()) == 0 &&
           path[folder.size()] == '/';
}

} // namespace

// The exceptions of the running save go before the recorded path. The result points either to the
// argument or into the map, so use it before the map entry is changed or its load folder is
// released.
const char* meridal::StoredSourcePath(const char* path) {
    if (!path || OwnPathThisSave().count(path))
        return path;
    const auto& sources = ExtractedSources();
    const auto it = sources.find(path);
    return it == sources.end() ? path : it->second.c_str();
}

void meridal::BeginSourcePaths() {
    OwnPathThisSave().clear();
}

void meridal::RegisterLoadFolder(const char* folder) {
    // An empty folder must not get in: Inside would match it with every absolute path.
    if (folder && *folder)
        LoadFolders().push_back(folder);
}

int meridal::ReleaseUnusedLoadFolders() {
    int removed = 0;
    auto& folders = LoadFolders();
    for (size_t k = 0; k < folders.size();) {
        const std::string& folder = folders[k];
        bool used = false;
        // A placement holds on to a folder through its file name or through the source path of its
        // content; one match is enough to keep the folder.
        for (int32_t i = 0; i < cncObjs_Items && !used; ++i) {
            const CNCObj* obj = lpCNCObjs[i];
            used = obj && (Inside(obj->FileName, folder) || Inside(ContentSourcePath(obj), folder));
        }
        if (used) {
            ++k;
            continue;
        }
        // folder refers to an element of the vector, so the erase from the vector has to come
        // after the last use of it.
        DelTreeWin32_Ex2(folder.c_str(), 8, 0);
        auto& sources = ExtractedSources();
        // The copies are gone from disk, so their recorded paths go too. Otherwise a later file at
        // the same path would be saved under a stranger's name.
        for (auto it = sources.begin(); it != sources.end();)
            it = Inside(it->first.c_str(), folder) ? sources.erase(it) : std::next(it);
        folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(k));
        ++removed;
    }
    return removed;
}

int meridal::LoadFolderCount() {
    return static_cast<int>(LoadFolders().size());
}

bool ExportFile(CNCProjectClass* top, const char* path, Tarray* fileList) {
    if (!top || !path || !*path)
        return false;
    const char* stored = StoredSourcePath(path);
    for (int32_t i = 0; fileList && i < fileList->count; ++i) {
        PROJECT_FILE_MAP_INFO entry;
        if (!fileList->GetFromIndex(i, &entry))
            continue;
        // The file on disk is already embedded in this save. False here means "no block added",
        // not a failure.
        if (std::strncmp(entry.ExtractedPath, path, sizeof entry.ExtractedPath) == 0)
            return false;
        // Two different files recorded under one path (the same project
        // imported twice): the second keeps its own path, so that each
        // placement finds its own bytes again.
        if (std::strncmp(entry.StoredPath, stored, sizeof entry.StoredPath) == 0) {
            // Example: /tmp/p1/a.gtl and /tmp/p2/a.gtl both came from /home/u/a.gtl. The first is
            // stored as /home/u/a.gtl, the second as /tmp/p2/a.gtl. The set makes later
            // StoredSourcePath calls of this save give the same answer.
            OwnPathThisSave().insert(path);
            stored = path;
        }
    }
    HeapBlock bytes;
    if (!LoadFileInMemory(path, &bytes.p, &bytes.n))
        return false;
    CNCProjectClass child(0);
    child.AddStringField(kTagStoredPath, stored);
    if (!child.AddZipField(kTagSourceBytes, bytes.p, bytes.n))
        return false;
    if (fileList) {
        PROJECT_FILE_MAP_INFO entry{};
        std::snprintf(entry.StoredPath, sizeof entry.StoredPath, "%s", stored);
        std::snprintf(entry.ExtractedPath, sizeof entry.ExtractedPath, "%s", path);
        fileList->Insert(static_cast<uint64_t>(fileList->count) + 1, &entry);
    }
    return top->AddMemoryField(kTagSourceFile, child.data, static_cast<int32_t>(child.length)) != 0;
}

// Nothing is written until the stored path and the bytes have been read and the name has passed
// the check. Most failures leave their reason in ProjectLoadDetail for the caller to show.
bool ImportFile(CNCProjectClass* section, const char* folder, Tarray* fileMap, char* outPath) {
    if (!section || !folder || !*folder)
        return false;
    char stored[261] = {};
    // Returns false so that a failing step can store its reason and leave in one statement.
    const auto why = [](const char* format, const char* text) {
        std::snprintf(ProjectLoadDetail, sizeof ProjectLoadDetail, format, text);
        return false;
    };
    if (!section->GetStringField(kTagStoredPath, stored, sizeof stored))
        return why("%s", "its stored file name cannot be read");
    HeapBlock bytes;
    if (!section->GetZipField(kTagSourceBytes, &bytes.p, &bytes.n))
        return why("the bytes of '%s' fail their length, checksum or decoding", stored);
    const char* name = StoredNamePart(stored);
    if (!IsSafeExtractName(name)) {
        ErrorPrintf("Project: refused to extract '%s': not a plain file name\n", stored);
        return why("'%s' is no plain file name", stored);
    }
    std::string target = std::string(folder) + "/" + name;
    const void* data = bytes.p ? static_cast<const void*>(bytes.p) : "";
    int error = WriteNewFile(target.c_str(), data, bytes.n);
    if (error == EEXIST) {
        // Two embedded files of one name: the later one gets a folder of its own.
        char sub[600];
        // The new folder lies inside the load folder, so Inside still finds the copy there and it
        // is removed together with the rest.
        if (!MakeUniqueSubFolder(folder, sub, sizeof sub))
            return false;
        target = std::string(sub) + "/" + name;
        error = WriteNewFile(target.c_str(), data, bytes.n);
    }
    // 260 characters and the terminator fill the 261 bytes of outPath. The length is tested after
    // the file was written, so that case has to remove the file itself; after a write error
    // WriteNewFile has already done so.
    if (error || target.size() > 260) {
        ErrorPrintf("Project: cannot extract '%s' to '%s': %s\n", stored, target.c_str(),
                    error ? std::strerror(error) : "path too long");
        if (!error)
            ::unlink(target.c_str());
        return why("'%s' cannot be extracted", stored);
    }
    if (outPath)
        std::snprintf(outPath, 261, "%s", target.c_str());
    // From here on a save that embeds this copy records the path of the original project.
    ExtractedSources()[target] = stored;
    if (fileMap) {
        PROJECT_FILE_MAP_INFO entry{};
        std::snprintf(entry.StoredPath, sizeof entry.StoredPath, "%s", stored);
        std::snprintf(entry.ExtractedPath, sizeof entry.ExtractedPath, "%s", target.c_str());
        fileMap->Insert(static_cast<uint64_t>(fileMap->count) + 1, &entry);
    }
    return true;
}

bool ExportDrillToolTable(CNCProjectClass* top, const char* folder) {
    Tarray* table = ArrayDrillToolTable;
    if (!top || !table || !folder)
        return false;
    const std::string file = FolderFile(folder, "~DrillTable.tbl");
    // Records are numbered from 1 without gaps, because ApplyDrillToolTable stops at the first
    // number that gives no hole.
    for (int32_t i = 0; i < table->count; ++i) {
        DRILL_TOOL_INFO row;
        if (!table->GetFromIndex(i, &row))
            break;
        SetTool(file.c_str(), i + 1, row.tool, row.diameter);
    }
    IniWriteString(file.c_str(), "Options", "DrillLayer",
                   Number(*ProjectSettings().DrillLayer).c_str());
    return EmbedWholeFile(top, file, kTagDrillToolTable, kTagDrillTableFile);
}

bool ExtractToolFile(CNCProjectClass* section, uint32_t fieldTag, const char* folder,
                     const char* name, std::string* file) {
    if (!section || !folder || !*folder)
        return false;
    const std::string path = FolderFile(folder, name);
    if (!ExtractField(section, fieldTag, path))
        return false;
    if (file)
        *file = path;
    return true;
}

// With import set, the file's tools are added to the current table; otherwise they replace it, and
// the drilled side is taken as well.
void ApplyDrillToolTable(const std::string& file, bool import, bool* drillLayerTaken) {
    if (drillLayerTaken)
        *drillLayerTaken = false;
    Tarray* table = ArrayDrillToolTable;
    if (!table)
        return;
    if (!import)
        table->Clear();
    IniClearCache();
    for (int32_t index = 1; index <= 100000; ++index) {
        DRILL_TOOL_INFO row{};
        double hole = 0;
        GetTool(file.c_str(), index, &row.tool, &hole);
        // A missing record leaves hole at 0 and ends the loop. Written as !(hole > 0), the test
        // also catches NaN.
        if (!(hole > 0) || !std::isfinite(hole) || hole > 100.0)
            break;
        row.diameter = hole;
        // The key is the diameter in ten-thousandths, rounded: 0.8 and 0.80004 both give 8000 and
        // count as one diameter.
        const uint64_t key = static_cast<uint64_t>(std::floor(hole * 10000.0 + 0.5));
        if (table->Find2(key) >= 0)
            continue; // the current tool of a diameter wins, and the first row of a file
        table->Insert(key, &row);
    }
    if (auto& hook = GetProjectHooks().enumDrillToolTable; hook)
        hook();
    if (!import) {
        // The fallback is neither 0 nor 1, so a file without the key leaves the current side
        // alone.
        const int32_t layer = ReadInt(file.c_str(), "Options", "DrillLayer", -12345);
        if (layer == 0 || layer == 1) {
            *ProjectSettings().DrillLayer = layer;
            if (drillLayerTaken)
                *drillLayerTaken = true;
        }
    }
}

bool ImportDrillToolTable(CNCProjectClass* section, bool import, bool* drillLayerTaken,
                          const char* folder) {
    if (drillLayerTaken)
        *drillLayerTaken = false;
    std::string file;
    if (!ArrayDrillToolTable ||
        !ExtractToolFile(section, kTagDrillTableFile, folder, "~DrillTable.tbl", &file))
        return false;
    ApplyDrillToolTable(file, import, drillLayerTaken);
    return true;
}

bool ExportRuboutToolTable(CNCProjectClass* top) {
    auto& hook = GetProjectHooks().ruboutToolTableFileName;
    char name[600];
    if (!top || !hook || !hook(name, sizeof name))
        return false;
    return EmbedWholeFile(top, name, kTagRuboutToolTable, kTagRuboutTableFile);
}

// The import flag has no name because it changes nothing: the table is only extracted, not
// applied.
bool ImportRuboutToolTable(CNCProjectClass* section, bool, const char* folder) {
    if (!section || !folder)
        return false;
    // Kept beside the other extracted files; the installation's own rubout
    // table stays in force.
    return ExtractField(section, kTagRuboutTableFile, FolderFile(folder, "~RuboutTable.tbl"));
}

// Record numbers: 1 for the first insulation tool, 101 to 107 for slots 1 to 7, then 8, 32, 128
// and 256 for the cut, stencil, spot drill and cut helper tools. ApplySingleTools uses the same
// numbers and keys, so change both together.
bool ExportSingleTools(CNCProjectClass* top, const char* folder) {
    if (!top || !folder)
        return false;
    const std::string file = FolderFile(folder, "~Tools.tbl");
    const char* f = file.c_str();
    SetTool(f, 1, mtts_insulate_tool[0], -1);
    // A slot that is off gets no record; on load the missing record is what switches the slot off.
    for (int32_t slot = 1; slot < 8; ++slot)
        if (GTS.InsulateEnabled[slot])
            SetTool(f, 100 + slot, mtts_insulate_tool[slot], -1);
    SetTool(f, 8, mtts_cut_tool, -1);
    SetTool(f, 32, mtts_stencil_tool, -1);
    SetTool(f, 128, mtts_spotdrill_tool, -1);
    IniWriteString(f, "CUT", "DrillEnabled",
                   Number(*ProjectSettings().fCutDrillHelperEnabled ? 1 : 0).c_str());
    SetTool(f, 256, mtts_cutdrillhelper_tool, -1);
    IniWriteString(f, "Stencil", "Tickness[mil]", Number(Stencil_Tickness).c_str());
    IniWriteString(f, "Stencil", "ToolTip[mil]", Number(*ProjectSettings().StencilToolTip).c_str());
    IniWriteString(f, "Stencil", "Offset[mil]", Number(GTS.StencilOffsetMil).c_str());
    return EmbedWholeFile(top, file, kTagJobTools, kTagJobToolsFile);
}

void ApplySingleTools(const std::string& file) {
    IniClearCache();
    const char* f = file.c_str();
    GetTool(f, 1, &mtts_insulate_tool[0], nullptr);
    // Slot 0 has no off state in the file, so it is on after a load.
    GTS.InsulateEnabled[0] = 1;
    for (int32_t slot = 1; slot < 8; ++slot)
        GTS.InsulateEnabled[slot] = GetTool(f, 100 + slot, &mtts_insulate_tool[slot], nullptr);
    GetTool(f, 8, &mtts_cut_tool, nullptr);
    GetTool(f, 32, &mtts_stencil_tool, nullptr);
    GetTool(f, 128, &mtts_spotdrill_tool, nullptr);
    GetTool(f, 256, &mtts_cutdrillhelper_tool, nullptr);
    const ProjectSettingsRefs s = ProjectSettings();
    *s.fCutDrillHelperEnabled =
        ReadInt(f, "CUT", "DrillEnabled", *s.fCutDrillHelperEnabled ? 1 : 0) != 0;
    // The current value is the fallback, so a file without a key leaves that setting as it is.
    Stencil_Tickness = ReadDouble(f, "Stencil", "Tickness[mil]", Stencil_Tickness);
    *s.StencilToolTip = ReadDouble(f, "Stencil", "ToolTip[mil]", *s.StencilToolTip);
    GTS.StencilOffsetMil = ReadDouble(f, "Stencil", "Offset[mil]", GTS.StencilOffsetMil);
    // The pixel values follow from mils and resolution and must be renewed here: an offset of 10
    // mil is 10 pixels at 1000 DPI and 5 at 500. Without a valid resolution 1000 is used.
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    GTS.StencilOffsetPx = GTS.StencilOffsetMil * dpi / 1000.0;
    GTS.StencilToolPx = GTS.StencilToolMil / 1000.0 * dpi;
    if (auto& hook = GetProjectHooks().checkSingleTools; hook)
        hook();
    // A helper drill wider than the cutting tool is switched off, whatever the file says. The test
    // needs both tools and the flag, so it comes last.
    if (*s.fCutDrillHelperEnabled && mtts_cutdrillhelper_tool.Diameter > mtts_cut_tool.Diameter)
        *s.fCutDrillHelperEnabled = false;
}

bool ImportSingleTools(CNCProjectClass* section, bool import, const char* folder) {
    if (import)
        return true; // the job's tools stay
    std::string file;
    if (!ExtractToolFile(section, kTagJobToolsFile, folder, "~Tools.tbl", &file))
        return false;
    ApplySingleTools(file);
    return true;
}
