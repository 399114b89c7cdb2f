/*
 * Saves a project as one file of tagged sections and loads such a file back. A save gathers
 * parameters, source files, desk records, tool tables and switches in a memory container, and
 * WriteProjectFile then swaps the finished bytes in by rename. A load has two stages:
 * ReadProjectFile walks the file onto an emptied desk and keeps the result in a StagedProject,
 * then PutProjectOnDesk moves it to the live desk and applies the settings it holds. A file
 * refused in the first stage leaves the desk as it was. The ProjectLoad globals carry the place
 * and kind of a failure from the walk to ProjectLoadStatusMessage. Settings and the user interface
 * are reached through hooks, which may be empty.
 */
#include "project/ProjectFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/AskBox.h"
#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "foundation/Utils.h"
#include "gerber/ApertureCircle.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/CNCProjectClass.h"
#include "project/EmbeddedFiles.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFileMap.h"
#include "project/ProjectCommands.h"
#include "project/ProjectParameters.h"
#include "project/ProjectRecords.h"
#include "project/RecentProjects.h"
#include "project/Undo.h"

namespace meridal {

int32_t ProjectLoadStatus = kLoadOk;
// The code counts from 1 in the order of kSectionTexts; 0 means no section is to blame.
int32_t ProjectLoadSection = 0;
// Number of the top-level field at fault, counted from 1. At 0 the message leaves the place out.
int32_t ProjectLoadField = 0;
uint32_t ProjectLoadOffset = 0;
// Points at a local table of ReadProjectFile while the sections are walked and is null again
// before that method returns.
Tarray* lpContentKeyTable = nullptr;
// PutProjectOnDesk clears this before it moves the placements, so a request left from earlier does
// not count. It is tested after the steps have been applied.
bool fCenterAfterLoad = false;
// Nesting depth of LoadProject_Ex2, raised on entry and lowered on its single way out, whether the
// load succeeded or not.
int32_t nProjectLoadCount = 0;

namespace {

// Stand-ins for the values of higher modules until their owners install them.
struct StandIns {
    bool fullRubout = true;
    bool mechanicalRubout = true;
    bool excludeRubout = false;
    bool ruboutPolarity = true;
    uint8_t spotDrill = 0;
    bool cutDrill = false;
    int32_t drillLayer = 0;
    double breakoutTab = 0.02;
    double ruboutOverlap = 1.8;
    int32_t hatchDirection = 1;
    double stencilTip = 0;
    int32_t ruboutSession = 0;
    Tarray* ruboutList = nullptr;
};
// A function-local static is built on first use, so the values exist even when another file's
// static initialiser asks for them. What is written to them lasts until the program ends.
StandIns& Stand() {
    static StandIns s;
    return s;
}

template <typename T> T* Or(T* installed, T* standIn) {
    return installed ? installed : standIn;
}

std::string Tr(const char* id, const char* english) {
    return GetTranslateString(id, english).toStdString();
}

struct SectionText {
    const char* id;
    const char* english;
};
// The failure of every section code, in code order from 1.
constexpr SectionText kSectionTexts[] = {
    {"[S601]", "Placement section unreadable"},
    {"[S602]", "Placement record rejected"},
    {"[S603]", "Group section unreadable"},
    {"[S604]", "Group record rejected"},
    {"[S605]", "Source-file section unreadable"},
    {"[S606]", "Source file could not be extracted"},
    {"[S607]", "Parameter section unreadable"},
    {"[S608]", "Parameter block rejected"},
    {"[S609]", "Drill tool table section unreadable"},
    {"[S610]", "Drill tool table rejected"},
    {"[S611]", "Rubout tool table section unreadable"},
    {"[S612]", "Rubout tool table rejected"},
    {"[S613]", "Job tools section unreadable"},
    {"[S614]", "Job tools rejected"},
    {"[S615]", "Damaged field header"},
    {"[S616]", "The file ends short"},
    {"[S617]", "The file holds no Meridal project"},
};

} // namespace

ProjectHooks& GetProjectHooks() {
    static ProjectHooks hooks;
    return hooks;
}

ProjectSettingsRefs ProjectSettings() {
    const ProjectSettingsRefs& in = GetProjectHooks().settings;
    StandIns& s = Stand();
    ProjectSettingsRefs r;
    r.fProcessFullRubout = Or(in.fProcessFullRubout, &s.fullRubout);
    r.fUseMechanicalRuboutRegions = Or(in.fUseMechanicalRuboutRegions, &s.mechanicalRubout);
    r.fExcludeRuboutRegions = Or(in.fExcludeRuboutRegions, &s.excludeRubout);
    r.fNormalRuboutRegionPolarity = Or(in.fNormalRuboutRegionPolarity, &s.ruboutPolarity);
    r.fSpotDrillEnabled = Or(in.fSpotDrillEnabled, &s.spotDrill);
    r.fCutDrillHelperEnabled = Or(in.fCutDrillHelperEnabled, &s.cutDrill);
    r.DrillLayer = Or(in.DrillLayer, &s.drillLayer);
    r.BreakoutTabSize = Or(in.BreakoutTabSize, &s.breakoutTab);
    r.RuboutToolOverlap = Or(in.RuboutToolOverlap, &s.ruboutOverlap);
    r.RuboutHatchesDirection = Or(in.RuboutHatchesDirection, &s.hatchDirection);
    r.StencilToolTip = Or(in.StencilToolTip, &s.stencilTip);
    r.dwRuboutSessinID = Or(in.dwRuboutSessinID, &s.ruboutSession);
    r.ArrayRuboutToolTable = Or(in.ArrayRuboutToolTable, &s.ruboutList);
    return r;
}

// The text lives in one string per thread, so the returned pointer holds until the next call on
// the same thread. Codes outside 1 to 17 give an empty string; code 16 picks entry 15, "The file
// ends short".
const char* ProjectSectionFailureText(int32_t code) {
    static thread_local std::string text;
    if (code < 1 || code > static_cast<int32_t>(std::size(kSectionTexts)))
        return "";
    text = Tr(kSectionTexts[code - 1].id, kSectionTexts[code - 1].english);
    return text.c_str();
}

// Builds the user's text from the status globals, so it must run before another load resets them.
// A status without a case leaves the buffer empty, and text that is too long is cut but still
// terminated. The translated strings serve as formats here: a translation has to keep the same
// conversions in the same order.
const char* ProjectLoadStatusMessage(const char* path, char* buffer, int32_t size) {
    if (!buffer || size <= 0)
        return "";
    buffer[0] = 0;
    const char* file = path ? path : "";
    switch (ProjectLoadStatus) {
    case kLoadFolderFailed:
        std::snprintf(buffer, size, "%s\n%s", Tr("[S620]", "Create folder error!").c_str(), file);
        break;
    case kLoadFileUnreadable:
        std::snprintf(buffer, size, Tr("[S621]", "File '%s'\nNot Found!").c_str(), file);
        break;
    case kLoadSectionFailed: {
        // A project file has no lines: the place is the section's number
        // and the byte where its header starts.
        char place[96] = {};
        if (ProjectLoadField > 0)
            std::snprintf(place, sizeof place, Tr("[S625]", ", section %i at byte %u").c_str(),
                          ProjectLoadField, ProjectLoadOffset);
        // With code 16, field 9 and byte 4096 the first line starts "The file ends short (#0016),
        // section 9 at byte 4096", followed by a colon and the detail if there is one. The second
        // line names the file.
        std::snprintf(buffer, size, "%s (#%04i)%s%s%s\n%s '%s'",
                      ProjectSectionFailureText(ProjectLoadSection), ProjectLoadSection, place,
                      ProjectLoadDetail[0] ? ": " : "", ProjectLoadDetail,
                      Tr("[S622]", "File").c_str(), file);
        break;
    }
    default:
        break;
    }
    return buffer;
}

// Backslash and colon count as separators too, so a path stored on Windows is split correctly
// here: "C:\jobs\a.prj" gives "a.prj". The result points into the argument and lives no longer
// than it does. A path that ends in a separator gives an empty name.
const char* StoredNamePart(const char* path) {
    if (!path)
        return "";
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    return name;
}

// Draws random names below parent until mkdir accepts one, for instance "/tmp/~1A2B". After 64
// collisions, or at once on another error, it gives up and leaves out untouched.
bool MakeUniqueSubFolder(const char* parent, char* out, int32_t size) {
    if (!parent || !*parent || !out || size <= 0)
        return false;
    for (int attempt = 0; attempt < 64; ++attempt) {
        char path[600];
        const int n = std::snprintf(path, sizeof path, "%s/~%X", parent, GetRandom());
        // Tested before mkdir, so that no folder is made whose name would not fit into the
        // caller's buffer.
        if (n <= 0 || n >= size || n >= static_cast<int>(sizeof path))
            return false;
        // mkdir never reuses an existing name: on a collision draw again.
        if (::mkdir(path, 0700) == 0) {
            // The extra byte carries the terminating zero.
            std::memcpy(out, path, static_cast<size_t>(n) + 1);
            return true;
        }
        if (errno != EEXIST) {
            ErrorPrintf("Project: cannot make folder '%s': %s\n", path, std::strerror(errno));
            return false;
        }
    }
    return false;
}

bool MakeProjectTempFolder(char* out, int32_t size) {
    char base[512];
    if (!__GetTempPath_Ex(base, sizeof base, nullptr))
        return false;
    return MakeUniqueSubFolder(base, out, size);
}

// Writes the bytes to a temporary file beside the target, syncs it and renames it over the target.
// Until the rename the old project stays whole, so a full disk or a crash half-way does not cost
// the user the previous save. On failure reason holds the step and the system's text, such as
// "write: No space left on device". Null bytes are accepted only with size 0.
bool WriteProjectFile(const char* path, const void* bytes, uint64_t size, char* reason,
                      int32_t reasonSize) {
    // The error number comes in as an argument because the calls made in here may change errno. An
    // empty temp means that there is no file to remove yet.
    auto fail = [&](const char* step, int error, const std::string& temp) {
        if (reason && reasonSize > 0)
            std::snprintf(reason, reasonSize, "%s: %s", step, std::strerror(error));
        ErrorPrintf("Project: cannot write '%s' (%s: %s)\n", path ? path : "", step,
                    std::strerror(error));
        if (!temp.empty())
            ::unlink(temp.c_str());
        return false;
    };
    if (reason && reasonSize > 0)
        reason[0] = 0;
    if (!path || !*path || (!bytes && size))
        return fail("name", EINVAL, {});
    const std::string target = path;
    const size_t slash = target.find_last_of('/');
    // The slash stays on the folder, so "/a.prj" gives "/" and not an empty name. A path without a
    // slash lies in the current folder, ".".
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    // A save killed between writing and renaming left its temporary file;
    // the next save into the folder removes it once its writer is gone.
    RemoveDeadWritersFiles(slash == std::string::npos ? std::string(".") : folder,
                           TempFileWriter);
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, ".~%X.%08X.tmp", static_cast<unsigned>(::getpid()),
                      static_cast<unsigned>(GetRandom()));
        // The temporary file has to be in the target's own folder, since rename cannot move a file
        // across file systems. Process 0x1234 gets a name like ".~1234.0000ABCD.tmp".
        temp = (slash == std::string::npos ? std::string() : folder) + name;
        // O_EXCL refuses a name that is already there, which is what makes the retry on EEXIST
        // work. Mode 0666 is narrowed by the process's umask, as for an ordinary new file.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail("create", errno, {});
    }
    if (fd < 0)
        return fail("create", EEXIST, {});
    // An existing project keeps its permission bits.
    struct stat old {};
    if (::stat(path, &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint64_t left = size;
    while (left > 0) {
        // One write may take fewer bytes than it was offered, so the loop advances by what was
        // taken. Requests are capped at 1 GiB: 2.5 GiB need at least three rounds, and size 0
        // needs none.
        const ssize_t n = ::write(fd, p, left > (1u << 30) ? (1u << 30) : left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk; otherwise
            // the loop would turn for ever without progress.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail("write", error, temp);
        }
        p += n;
        left -= static_cast<uint64_t>(n);
    }
    // The data must reach the disk before the rename. In the other order a crash could leave the
    // project's name on a file whose contents were never stored.
    if (::fsync(fd) != 0) {
        // Kept before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        return fail("fsync", error, temp);
    }
    // Some file systems report a delayed write error only on close, so the rename waits for this
    // result too.
    if (::close(fd) != 0)
        return fail("close", errno, temp);
    auto& hooks = GetProjectHooks();
    const int renamed = hooks.rename ? hooks.rename(temp.c_str(), path)
                                     : ::rename(temp.c_str(), path);
    // An installed rename hook may fail without setting errno. EIO then stands in, so that the
    // message does not report success as the cause.
    if (renamed != 0)
        return fail("rename", errno ? errno : EIO, temp);
    // Syncing the folder makes the rename itself last through a crash. The new file is already in
    // place by now, so a failure here does not fail the save.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace meridal

using namespace meridal;

namespace {

// Runs a hook if one is installed and does nothing for an empty one.
template <typename F> void Call(const F& f) {
    if (f)
        f();
}

// Reads the block field at the child's start into child; false when the
// field is unreadable.
bool ReadBlock(CNCProjectClass& top, uint32_t tag, CNCProjectClass& child) {
    // On failure child keeps its former data and length.
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    if (!top.GetMemoryField(tag, &bytes, &n))
        return false;
    child.data = bytes;
    child.length = n;
    return true;
}

// The little-endian word at byte at of the container's data (at + 4 within it).
uint32_t WordAt(const CNCProjectClass& c, uint64_t at) {
    // There is no bounds check here: the caller must know that four bytes remain. The bytes 78 56
    // 34 12 give 0x12345678. Each byte is widened to unsigned first, because shifting a high byte
    // by 24 as an int would overflow.
    const uint8_t* p = c.data + at;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The tag at the start offset even when its length is impossible, so that a
// damaged field is still named by its section.
uint32_t PeekTag(const CNCProjectClass& c) {
    // The sum is taken in 64 bits, so a large offset cannot wrap round and pass the test. With
    // fewer than four bytes left the answer is 0, meaning no tag.
    if (!c.data || c.startOffset < 0 ||
        static_cast<uint64_t>(c.startOffset) + 4 > static_cast<uint64_t>(c.length))
        return 0;
    return WordAt(c, static_cast<uint64_t>(c.startOffset));
}

// These codes say that a section's bytes could not be taken out of the file; the matching
// "rejected" codes are set in ReadSections once the contents were read but refused. Switches and
// unknown tags count as a damaged field.
int32_t UnreadableCode(uint32_t tag) {
    switch (tag) {
    case kTagPlacement:
        return kSectionPlacementUnreadable;
    case kTagGroup:
        return kSectionGroupUnreadable;
    case kTagSourceFile:
        return kSectionSourceUnreadable;
    case kTagParameters:
        return kSectionParametersUnreadable;
    case kTagDrillToolTable:
        return kSectionDrillTableUnreadable;
    case kTagRuboutToolTable:
        return kSectionRuboutTableUnreadable;
    case kTagJobTools:
        return kSectionJobToolsUnreadable;
    default:
        return kSectionDamagedField;
    }
}

// The same seven tags appear in SwitchBit and ApplySwitch and in the writing order of
// SaveProject_Ex2. A new switch has to be added to all four places and to kSeenAllSwitches.
bool IsIntegerSwitch(uint32_t tag) {
    switch (tag) {
    case kTagFullRubout:
    case kTagMechanicalRubout:
    case kTagExcludeRubout:
    case kTagSpotDrill:
    case kTagRuboutPolarity:
    case kTagCutDrillEnabled:
    case kTagCuttingDirection:
        return true;
    default:
        return false;
    }
}

// Applies one stored switch to the live settings. An import takes over just full rubout, the
// cut-drill helper and the cutting direction; the other four keep the values of the project on the
// desk. -1 stands for a missing value.
void ApplySwitch(CNCProjectClass& top, uint32_t tag, bool import) {
    const int32_t v = top.GetIntegerField(tag, -1);
    const ProjectSettingsRefs s = ProjectSettings();
    switch (tag) {
    case kTagFullRubout:
        // This switch is stored as 1 for on and 2 for off, unlike the others, which use 1 and 0. A
        // stored 0 therefore counts as on.
        if (v != -1)
            *s.fProcessFullRubout = v != 2;
        break;
    case kTagMechanicalRubout:
        if (!import && v != -1)
            *s.fUseMechanicalRuboutRegions = v != 0;
        break;
    case kTagExcludeRubout:
        if (!import && v != -1)
            *s.fExcludeRuboutRegions = v != 0;
        break;
    case kTagSpotDrill:
        if (!import && v != -1)
            *s.fSpotDrillEnabled = v != 0 ? 1 : 0;
        break;
    case kTagRuboutPolarity:
        if (!import && v != -1)
            *s.fNormalRuboutRegionPolarity = v != 0;
        break;
    // No test for -1 is needed: a missing value is not above 0 and turns the helper off.
    case kTagCutDrillEnabled:
        *s.fCutDrillHelperEnabled = v > 0;
        break;
    case kTagCuttingDirection:
        // Only 1 and 2 are valid directions; a missing value or another number falls back to 1.
        ContourDirectionMode = v == 1 || v == 2 ? v : 1;
        break;
    default:
        break;
    }
}

} // namespace

// Builds the container in a fixed order, parameters first and the seven switches last.
// ReadSections relies on this order to recognise a file that was cut at a section's end. True
// needs both at least one desk record written and the file in place.
bool SaveProject_Ex2(const char* path, bool selectedOnly) {
    if (!path || !*path)
        return false;
    ReleaseUnusedLoadFolders();
    BeginSourcePaths();
    char saveFolder[512];
    if (!MakeProjectTempFolder(saveFolder, sizeof saveFolder))
        return false;
    // The tool files of the save are needed only while it runs.
    struct RemoveWhenDone {
        const char* folder;
        // The destructor runs on each return below, so the early exit after failed parameters
        // removes the folder as well.
        ~RemoveWhenDone() { DelTreeWin32_Ex2(folder, 8, 0); }
    } removeSaveFolder{saveFolder};
    CNCProjectClass top(0);
    Tarray fileList(sizeof(PROJECT_FILE_MAP_INFO), 1, 20);
    ++global_unique_session_id;
    if (!ExportParameters(&top))
        return false;
    // Source files go in before the desk records because the reader fills its file map from them
    // and hands that map to the placements and groups that follow. Objects without a source path
    // are passed over.
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        const char* source = ContentSourcePath(lpCNCObjs[i]);
        if (source && *source)
            ExportFile(&top, source, &fileList);
    }
    const int32_t written = ExportDeskRecords(&top, selectedOnly);
    ExportDrillToolTable(&top, saveFolder);
    ExportRuboutToolTable(&top);
    ExportSingleTools(&top, saveFolder);
    const ProjectSettingsRefs s = ProjectSettings();
    // Off is written as 2, not 0, to match the test in ApplySwitch.
    top.AddIntegerField(kTagFullRubout, *s.fProcessFullRubout ? 1 : 2);
    top.AddIntegerField(kTagMechanicalRubout, *s.fUseMechanicalRuboutRegions ? 1 : 0);
    top.AddIntegerField(kTagExcludeRubout, *s.fExcludeRuboutRegions ? 1 : 0);
    top.AddIntegerField(kTagRuboutPolarity, *s.fNormalRuboutRegionPolarity ? 1 : 0);
    top.AddIntegerField(kTagSpotDrill, *s.fSpotDrillEnabled ? 1 : 0);
    top.AddIntegerField(kTagCutDrillEnabled, *s.fCutDrillHelperEnabled ? 1 : 0);
    top.AddIntegerField(kTagCuttingDirection, ContourDirectionMode);
    bool fileWritten = false;
    if (top.length > 0) {
        char reason[160];
        fileWritten = WriteProjectFile(path, top.data, top.length, reason, sizeof reason);
        if (!fileWritten) {
            const std::string text = std::string(path) + "\n" + reason;
            Ask(Tr("[S623]", "Meridal -> Write error!").c_str(), text.c_str(),
                kAskOk | kAskIconError);
        }
    }
    return written > 0 && fileWritten;
}

bool FormCNC_SaveProject_Ex2(const char* path, bool selectedOnly) {
    return SaveProject_Ex2(path, selectedOnly);
}

namespace {

// The load's status reset and the file's bytes in top (top owns them); false,
// with the status saying so, when the file cannot be read.
bool ReadProjectBytes(const char* path, CNCProjectClass& top) {
    // The status starts out as a failure, and ReadProjectFile sets it to kLoadOk only at its end.
    // Clearing place and detail keeps those of an earlier load out of this load's message.
    ProjectLoadStatus = kLoadSectionFailed;
    ProjectLoadSection = 0;
    ProjectLoadField = 0;
    ProjectLoadOffset = 0;
    ProjectLoadDetail[0] = 0;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!path || !LoadFileInMemory(path, &bytes, &size)) {
        ProjectLoadStatus = kLoadFileUnreadable;
        return false;
    }
    top.data = bytes;
    top.length = size;
    return true;
}

} // namespace

namespace {

// The kinds of top-level sections in the order a save writes them.
enum SavedOrder { kOrderParameters, kOrderSources, kOrderDesk, kOrderDrillTable,
                  kOrderRuboutTable, kOrderJobTools, kOrderSwitches };

// Unknown tags share kOrderSwitches with the real switches, so a caller has to tell the two apart
// with IsIntegerSwitch.
int OrderOf(uint32_t tag) {
    switch (tag) {
    case kTagParameters:
        return kOrderParameters;
    case kTagSourceFile:
        return kOrderSources;
    case kTagPlacement:
    case kTagGroup:
        return kOrderDesk;
    case kTagDrillToolTable:
        return kOrderDrillTable;
    case kTagRuboutToolTable:
        return kOrderRuboutTable;
    case kTagJobTools:
        return kOrderJobTools;
    default:
        return kOrderSwitches;
    }
}

// What a save writes behind a section of the given order.
std::string WrittenAfter(int order) {
    // Entry k - 1 describes order k; the parameters, order 0, have no entry because nothing is
    // written before them. The list begins with the given order itself, so the caller passes the
    // last order seen plus one.
    static const char* const kAfter[] = {
        "the source files", "the placements and groups", "the drill tool table",
        "the rubout tool table", "the job tools", "the job switches"};
    std::string list;
    // If the desk records (2) came last, the call gets 3 and the list reads "the drill tool table,
    // the rubout tool table, the job tools and the job switches".
    for (int k = std::max(order, 1); k <= kOrderSwitches; ++k) {
        if (!list.empty())
            list += k == kOrderSwitches ? " and " : ", ";
        list += kAfter[k - 1];
    }
    return list;
}

// Leaves ProjectLoadDetail alone, so a text put there before the call stays with the failure. The
// offset fits into 32 bits because the file's size is held in 32 bits as well.
void Fail(int32_t code, int32_t field, uint64_t offset) {
    ProjectLoadStatus = kLoadSectionFailed;
    ProjectLoadSection = code;
    ProjectLoadField = field;
    ProjectLoadOffset = static_cast<uint32_t>(offset);
}

// Gives up what a staged project still holds. Each part is emptied as it is handed on, so a second
// call, such as the destructor's, finds nothing left. The warnings are not touched;
// ReadProjectFile clears them itself.
void StagedFree(StagedProject& staged) {
    DeskHold hold;
    hold.placements.swap(staged.placements);
    hold.groups = staged.groups;
    staged.groups = nullptr;
    DiscardHold(hold);
    staged.steps.clear();
    staged.read = false;
    if (!staged.loadFolder.empty()) {
        // Registered only to be removed with whatever it holds.
        RegisterLoadFolder(staged.loadFolder.c_str());
        staged.loadFolder.clear();
        ReleaseUnusedLoadFolders();
    }
}

// The sum of the seven bits of SwitchBit: 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127.
constexpr uint32_t kSeenAllSwitches = 0x7F;

// One bit per switch rather than a count, so a switch that appears twice cannot hide one that is
// missing.
uint32_t SwitchBit(uint32_t tag) {
    switch (tag) {
    case kTagFullRubout:
        return 1;
    case kTagMechanicalRubout:
        return 2;
    case kTagExcludeRubout:
        return 4;
    case kTagRuboutPolarity:
        return 8;
    case kTagSpotDrill:
        return 16;
    case kTagCutDrillEnabled:
        return 32;
    case kTagCuttingDirection:
        return 64;
    default:
        return 0;
    }
}

// The walk of ReadProjectFile over the top level, on the empty desk it was
// given; false with the status set.
bool ReadSections(CNCProjectClass& top, StagedProject& staged, const char* folder) {
    auto& hooks = GetProjectHooks();
    // Shared by the whole walk: source-file sections are imported with it, and later placements
    // and groups get the same map.
    Tarray fileMap(sizeof(PROJECT_FILE_MAP_INFO), 1, 30);
    // Counts placements, groups and source files only. A file that ends with 0 here holds
    // parameters or switches at best and is refused as no project.
    int32_t sections = 0;
    int counter = 0;
    int lastOrder = -1;
    // Set by the description in the parameter block. Only a file with this program's mark must end
    // with the full set of switches; other files may stop after any section.
    bool ours = false;
    uint32_t switches = 0;
    int drillTables = 0;
    int jobTools = 0;
    // Each round handles the field at startOffset and steps on with Skip. fields is the section
    // number the user sees, counted from 1, so at the end of the file fields - 1 sections have
    // been read.
    for (int32_t fields = 1;; ++fields) {
        const uint32_t t = top.GetFirstBlockType();
        const int32_t fieldStart = top.startOffset;
        const uint64_t at = static_cast<uint64_t>(fieldStart);
        if (t == 0) {
            if (at < top.length) {
                // Bytes that do not form a whole field: the file was cut or
                // a field header is damaged. Name the section it belonged to.
                Fail(UnreadableCode(PeekTag(top)), fields, at);
                return false;
            }
            if (sections == 0) {
                std::snprintf(ProjectLoadDetail, sizeof ProjectLoadDetail,
                              "no placement, group or source file in its %i section%s "
                              "(%llu bytes)",
                              fields - 1, fields == 2 ? "" : "s",
                              static_cast<unsigned long long>(at));
                Fail(kSectionNoProject, fields, at);
                return false;
            }
            // Example: a file cut right after its placements ends on a field boundary and would
            // pass as whole. The missing switch bits give it away, and lastOrder tells which
            // sections should still have come.
            if (ours && switches != kSeenAllSwitches) {
                // Every save ends with the seven job switches: a file of this
                // program without them was cut at a section's end.
                std::snprintf(ProjectLoadDetail, sizeof ProjectLoadDetail,
                              "the file ends after %i sections (%llu bytes); a project saved by "
                              "Meridal goes on with %s, which were not read",
                              fields - 1, static_cast<unsigned long long>(at),
                              lastOrder >= kOrderSwitches
                                  ? "the rest of the job switches"
                                  : WrittenAfter(lastOrder + 1).c_str());
                Fail(kSectionEndsShort, fields, at);
                return false;
            }
            return true;
        }
        // The header is the tag word followed by this length word. The length counts from the
        // start of the field: one at byte 100 with length 24 has its contents at 108 and its
        // successor at 124.
        const uint32_t length = WordAt(top, at + 4);
        int32_t failed = 0;
        CNCProjectClass child(0);
        if (IsIntegerSwitch(t)) {
            // -1 can be a stored value as well as the default for a missing one, so the result
            // alone does not show whether the switch was read. nextOffset is put back to the
            // field's start, and only a successful read moves it on.
            top.nextOffset = fieldStart;
            const int32_t v = top.GetIntegerField(t, -1);
            // A switch whose length runs past the end is not found: stepping
            // on would go nowhere.
            if (top.nextOffset <= fieldStart) {
                failed = kSectionDamagedField;
            } else {
                StagedProject::Step step;
                step.tag = t;
                // The value is only noted here. PutProjectOnDesk applies it, so a file refused
                // further on has not changed a setting.
                step.value = v;
                staged.steps.push_back(std::move(step));
                switches |= SwitchBit(t);
            }
        } else if (t == kTagPlacement || t == kTagGroup || t == kTagSourceFile ||
                   t == kTagParameters || t == kTagDrillToolTable ||
                   t == kTagRuboutToolTable || t == kTagJobTools) {
            // The records name the byte of a fault by where they begin.
            ProjectRecordBase = static_cast<uint32_t>(fieldStart) + 8;
            // Cleared for each section, so a detail left by an earlier one cannot be attached to
            // this one's failure.
            ProjectLoadDetail[0] = 0;
            if (!ReadBlock(top, t, child)) {
                failed = UnreadableCode(t);
            } else if (t == kTagPlacement) {
                ++sections;
                if (!ImportCNCObj(&child, &fileMap, counter))
                    failed = kSectionPlacementRejected;
            } else if (t == kTagGroup) {
                ++sections;
                if (!ImportGroupRecord(&child, &fileMap, counter))
                    failed = kSectionGroupRejected;
            } else if (t == kTagSourceFile) {
                ++sections;
                if (!ImportFile(&child, folder, &fileMap, nullptr))
                    failed = kSectionSourceRejected;
            } else if (t == kTagParameters) {
                // The block is only checked here and imported later by PutProjectOnDesk, for the
                // same reason as the switches.
                if (!CheckParameters(&child, ProjectLoadDetail, sizeof ProjectLoadDetail)) {
                    failed = kSectionParametersRejected;
                } else {
                    // Zeroed, so a block without a description compares as an empty text and does
                    // not count as this program's file.
                    char description[512] = {};
                    child.GetStringField(kTagDescription, description, sizeof description);
                    // 9 is the length of "Meridal v", so whatever follows the mark is accepted.
                    ours = std::strncmp(description, "Meridal v", 9) == 0;
                    StagedProject::Step step;
                    step.tag = t;
                    // A copy is needed because child ends with this round, while the step lives on
                    // in staged.
                    step.bytes.assign(child.data, child.data + child.length);
                    staged.steps.push_back(std::move(step));
                }
            } else if (t == kTagRuboutToolTable) {
                // Kept beside the other extracted files; the installation's
                // own rubout table stays in force.
                if (!ExtractToolFile(&child, kTagRuboutTableFile, folder, "~RuboutTable.tbl",
                                     nullptr))
                    failed = kSectionRuboutTableRejected;
            } else {
                const bool drill = t == kTagDrillToolTable;
                // The first table becomes "~DrillTable.tbl", a second one "~DrillTable2.tbl".
                // Without the number the second would overwrite the file that the first one's step
                // still names.
                const int n = drill ? ++drillTables : ++jobTools;
                const std::string name = std::string(drill ? "~DrillTable" : "~Tools") +
                                         (n > 1 ? std::to_string(n) : std::string()) + ".tbl";
                StagedProject::Step step;
                step.tag = t;
                if (!ExtractToolFile(&child, drill ? kTagDrillTableFile : kTagJobToolsFile,
                                     folder, name.c_str(), &step.file))
                    failed = drill ? kSectionDrillTableRejected : kSectionJobToolsRejected;
                else
                    staged.steps.push_back(std::move(step));
            }
        } else {
            // A section of a kind this program does not know: its length
            // says where the next one begins.
            if (at + length > top.length) {
                failed = kSectionDamagedField;
            } else {
                char line[160];
                std::snprintf(line, sizeof line,
                              "section %i at byte %llu: unknown tag 0x%08X (%u bytes) skipped\n",
                              fields, static_cast<unsigned long long>(at), t, length);
                staged.warnings += line;
                ErrorPrintf("Project: %s", line);
                top.nextOffset = static_cast<int32_t>(at + length);
            }
        }
        if (failed) {
            Fail(failed, fields, at);
            return false;
        }
        // Unknown tags must not raise lastOrder, because OrderOf would place them with the
        // switches. The maximum is kept so that a section out of order does not lower it.
        if (IsIntegerSwitch(t) || OrderOf(t) != kOrderSwitches) // a known section
            lastOrder = std::max(lastOrder, OrderOf(t));
        top.Skip();
        Call(hooks.idleLoop);
    }
}

} // namespace

// A project that was read but never put on the desk gives back its placements, groups and folder
// here.
StagedProject::~StagedProject() {
    StagedFree(*this);
}

// First stage of a load. It frees what staged held before, so the same object can be used again,
// and sets staged.read only after the whole walk succeeded. Whatever the outcome, the live desk
// and the changed flag are put back before it returns.
bool meridal::ReadProjectFile(const char* path, bool import, StagedProject& staged) {
    StagedFree(staged);
    staged.warnings.clear();
    staged.import = import;
    CNCProjectClass top(0);
    if (!ReadProjectBytes(path, top))
        return false;
    char folder[512] = {};
    ReleaseUnusedLoadFolders();
    if (!MakeProjectTempFolder(folder, sizeof folder)) {
        ProjectLoadStatus = kLoadFolderFailed;
        return false;
    }
    // Stored before the walk starts, so that StagedFree can remove the folder with its extracted
    // files if the walk fails.
    staged.loadFolder = folder;
    auto& hooks = GetProjectHooks();
    Tarray contentKeys(sizeof(CNCObj*), 1, 200);
    // The desk is held apart while the file is read onto an empty one, so
    // that nothing of a file refused half-way reaches it.
    DeskHold live = TakeDesk();
    // Kept because reading records onto the substitute desk may mark the project as changed,
    // although the user's own project has not been touched.
    const int32_t changed = ProjectChanged;
    DeskAside = &live;
    // An import has to share the limit with what is already on the desk: with 30 placements there,
    // kMaxCNCObjs - 30 may still come. An opened project may use the whole limit.
    PlacementRoom = kMaxCNCObjs - (import ? static_cast<int32_t>(live.placements.size()) : 0);
    lpContentKeyTable = &contentKeys;
    Call(hooks.nextDrawRound);
    ++global_unique_session_id;
    Call(hooks.beginIdleLoop);
    ClearArrayApertureCyrcle(true);
    const bool ok = ReadSections(top, staged, folder);
    // This wait comes before the key table and the substitute desk are taken away, so that work
    // still running finds both in place.
    Call(hooks.waitMultiThread);
    Call(hooks.endIdleLoop);
    lpContentKeyTable = nullptr;
    // The desk read from the file must be lifted off before the live one goes back, or the two
    // would meet on one desk.
    DeskHold read = TakeDesk();
    RestoreDesk(live);
    DeskAside = nullptr;
    PlacementRoom = kMaxCNCObjs;
    ProjectChanged = changed;
    staged.placements.swap(read.placements);
    staged.groups = read.groups;
    read.groups = nullptr;
    if (!ok) {
        StagedFree(staged);
        return false;
    }
    staged.read = true;
    ProjectLoadStatus = kLoadOk;
    ProjectLoadDetail[0] = 0;
    return true;
}

// Second stage of a load, for a project that ReadProjectFile has accepted. Placements and groups
// go onto the desk first, then the noted steps run in file order, and the display hooks follow
// once both are done. On return staged holds nothing but its warnings.
bool meridal::PutProjectOnDesk(StagedProject& staged) {
    auto& hooks = GetProjectHooks();
    const bool import = staged.import;
    fCenterAfterLoad = false;
    Call(hooks.beginIdleLoop);
    DeskHold hold;
    hold.placements.swap(staged.placements);
    hold.groups = staged.groups;
    staged.groups = nullptr;
    MoveOntoDesk(hold);
    // The placements use the extracted files from now on.
    RegisterLoadFolder(staged.loadFolder.c_str());
    // Cleared once the folder is registered; otherwise StagedFree would register it again and ask
    // for its removal.
    staged.loadFolder.clear();
    Call(hooks.drawAllCNCObjs);
    PROJECT_IMPORT_LOCAL_PARAMETERS local{0};
    bool drillLayerTaken = false;
    for (StagedProject::Step& step : staged.steps) {
        if (step.tag == kTagParameters) {
            CNCProjectClass block(0);
            // One byte more than the block, for a zero behind the data that length does not count.
            block.data = static_cast<uint8_t*>(__farmalloc(step.bytes.size() + 1));
            if (block.data) {
                std::memcpy(block.data, step.bytes.data(), step.bytes.size());
                block.data[step.bytes.size()] = 0;
                block.length = static_cast<uint32_t>(step.bytes.size());
                ImportParameters(&block, import, &local);
            }
        } else if (step.tag == kTagDrillToolTable) {
            bool taken = false;
            ApplyDrillToolTable(step.file, import, &taken);
            drillLayerTaken = drillLayerTaken || taken;
        } else if (step.tag == kTagJobTools) {
            // An import keeps the job tools of the project already on the desk.
            if (!import)
                ApplySingleTools(step.file);
        } else {
            // The value is packed into a container of one field so that ApplySwitch can read it
            // back like a field of a file. Full rubout with value 2 comes back as 2 and sets the
            // setting to false.
            CNCProjectClass one(0);
            one.AddIntegerField(step.tag, step.value);
            ApplySwitch(one, step.tag, import);
        }
    }
    staged.steps.clear();
    staged.read = false;
    // If no drill table supplied the layer, the first placement with drill data does. Without such
    // a placement the setting keeps its value.
    if (!drillLayerTaken) {
        for (int32_t i = 0; i < cncObjs_Items; ++i) {
            CNCObj* obj = lpCNCObjs[i];
            if (obj && obj->Obj && obj->Obj->Drill) {
                *ProjectSettings().DrillLayer = obj->Layer;
                break;
            }
        }
    }
    Call(hooks.waitMultiThread);
    if (!import) {
        // An opened project decides forced insulation by its own block: a
        // switch left on from before the load (an empty desk clears nothing)
        // would otherwise calculate it for a project saved without it.
        Call(GetProjectCommandHooks().clearForcedInsulation);
        if (local.ForcedInsulation)
            Call(hooks.forcedInsulation);
    }
    Call(hooks.checkSingleTools);
    if (fCenterAfterLoad) {
        if (hooks.centerObjects)
            hooks.centerObjects(2, true);
        fCenterAfterLoad = false;
    }
    if (hooks.processAllGerberOperations)
        hooks.processAllGerberOperations(true);
    Call(hooks.buildTreeViewObjects);
    Call(hooks.updateTextInfo);
    Call(hooks.waitMultiThread);
    Call(hooks.endIdleLoop);
    Call(hooks.invalidate);
    ProjectLoadStatus = kLoadOk;
    return true;
}

// Joins the two stages. A staged project that was already read is not read again, and path then
// plays no part. Without a staged project a local one is used, whose destructor clears up after a
// failure.
bool LoadProject_Ex3(const char* path, bool import, StagedProject* staged) {
    StagedProject own;
    StagedProject& project = staged ? *staged : own;
    if (!project.read && !ReadProjectFile(path, import, project))
        return false;
    project.import = import;
    return PutProjectOnDesk(project);
}

// Hides the inverted display and shows progress around the load. There is one way out, so both are
// put back and the count is lowered after a failure too; resetGCS runs only after success.
bool LoadProject_Ex2(const char* path, bool import, StagedProject* staged) {
    auto& hooks = GetProjectHooks();
    ++nProjectLoadCount;
    Call(hooks.hideInverted);
    Call(hooks.showProgress);
    const bool ok = LoadProject_Ex3(path, import, staged);
    Call(hooks.showInverted);
    if (ok)
        Call(hooks.resetGCS);
    Call(hooks.hideProgress);
    --nProjectLoadCount;
    return ok;
}

// The outermost call, which adds the recent list, the undo reset and the messages. leaveAlone
// keeps the recent list, the undo steps, the selection and the changed flag as they are.
bool LoadProject(const char* path, const char* recentPath, bool import, bool leaveAlone,
                 StagedProject* staged) {
    auto& hooks = GetProjectHooks();
    Call(hooks.disableTransparentDrawing);
    Call(hooks.hideInverted);
    const uint32_t started = meridal::platform::TickCountMs();
    StagedProject own;
    // The staged project is held at this level because its warnings are still needed after it has
    // been put on the desk.
    StagedProject* project = staged ? staged : &own;
    const bool ok = LoadProject_Ex2(path, import, project);
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 32 ms.
    ErrorPrintf("LoadProject %i ms\r\n",
                static_cast<int>(meridal::platform::TickCountMs() - started));
    if (hooks.holesDeSelect)
        hooks.holesDeSelect(true);
    if (!leaveAlone) {
        // recentPath lets the list show another name than the file that was read. A load that
        // fails takes its entry off the list.
        const char* recent = recentPath ? recentPath : path;
        if (ok)
            AddRecentFile(recent, true);
        else
            DelRecentFile(recent);
        if (!import) {
            Clear_Undo();
            ClearMachiningWindow();
            Call(hooks.freeCNCSelect);
        }
    }
    if (auto& panorama = ObjectLoaderHooks().InvalidatePanorama)
        panorama();
    Call(hooks.showBothSides);
    Call(hooks.updateButtonStatus);
    Call(hooks.ruboutToolTableChanged);
    Call(hooks.drillToolTableChanged);
    Call(hooks.updateButtonStatus);
    // Comes after the hooks above, so that a change they mark does not leave a freshly opened
    // project as changed. An import does not reset the flag.
    if (ok && !import && !leaveAlone)
        ProjectChanged = 0;
    if (!ok && ProjectLoadStatus != kLoadOk) {
        char message[1200];
        ProjectLoadStatusMessage(path, message, sizeof message);
        Ask(Tr("[S624]", "Meridal -> Error!").c_str(), message, kAskOk | kAskIconError);
    }
    // The text holds one line for each skipped section, as ReadSections wrote them.
    if (ok && !project->warnings.empty()) {
        // A section this program does not know was left out: the user learns
        // what was not read.
        const std::string text = std::string(path) + "\n" + project->warnings;
        Ask(Tr("[S520]", "Meridal -> Warning!").c_str(), text.c_str(),
            kAskOk | kAskIconWarning);
    }
    Call(hooks.updateStencilButtonModes);
    Call(hooks.showInverted);
    return ok;
}
