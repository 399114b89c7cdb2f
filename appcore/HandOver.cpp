#include "appcore/HandOver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "foundation/AskBox.h"
#include "foundation/CommandFields.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/SingleInstance.h"
#include "foundation/Translate.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "platform/Clock.h"

char szAutoOpenProject[261] = "";
bool fAutoOpenProject = false;
uint32_t dwAutoOpenProject = 0;
bool fLockAutoOpenProject = false;

namespace {

constexpr uint32_t kMsgSecondStart = 3233;
constexpr uint32_t kMsgOpenProject = 3234;
constexpr size_t kPathMax = 260;

std::vector<std::string> received;
// A project named to a start that is no file; told by the next heartbeat.
std::string missingProject;

bool IsRegularFile(const char* path) {
    struct stat st {};
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A name typed in a terminal is relative to the folder the start was made
// in, which the running copy does not share: it goes over as a full path.
std::string AbsoluteProjectPath(const char* value) {
    std::string v = value ? value : "";
    if (v.empty() || v[0] == '/' || v.rfind("file:", 0) == 0)
        return v;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(v, ec);
    return ec ? v : full.lexically_normal().string();
}

void TellMissingProject(const std::string& path) {
    const std::string text = GetTranslateText(
        "[S618]",
        "The project file '%s' that Meridal was started with does not exist; nothing was opened.",
        {path});
    meridal::Ask(GetTranslateText("[S520]", "Meridal -> Warning!").c_str(), text.c_str(),
                 meridal::kAskOk | meridal::kAskIconWarning);
}

} // namespace

std::string meridal::HandOverFileName(uint32_t t) {
    char name[32];
    std::snprintf(name, sizeof name, "~%X.opn", t);
    char buf[512] = {};
    if (!GetTempBasePath(buf, sizeof buf, name))
        return {};
    return buf;
}

bool CheckOpenMDJ(const char* commandLine, bool handOver) {
    if (!commandLine)
        return false;
    char line[292] = {};
    std::strncpy(line, commandLine, sizeof line - 1);
    char* value = FindFieldValue("open", line, static_cast<int32_t>(std::strlen(line)), '"');
    // Without the field the path is empty, and a second start still hands it
    // over: the running copy takes nothing from it, and in CNC mode it beeps,
    // so the user hears that the start was seen.
    char path[kPathMax + 1] = {};
    if (value)
        std::strncpy(path, AbsoluteProjectPath(value).c_str(), kPathMax);
    std::memcpy(szAutoOpenProject, path, sizeof szAutoOpenProject);
    fAutoOpenProject = IsFileNameExist(path) == 1;
    if (!handOver) {
        if (path[0] && !fAutoOpenProject)
            missingProject = path;
        return false;
    }
    const uint32_t t = meridal::platform::TickCountMs();
    const std::string file = meridal::HandOverFileName(t);
    if (file.empty())
        return false;
    const int32_t n = static_cast<int32_t>(std::strlen(path) + 1);
    if (!Save2File(file.c_str(), path, n) || __GetFileSize_Ex(file.c_str()) != n) {
        __DeleteFile(file.c_str());
        return false;
    }
    int64_t result = 0;
    if (!meridal::SendToRunningCopy(kMsgOpenProject, 0, static_cast<int64_t>(t), &result)) {
        __DeleteFile(file.c_str());
        return false;
    }
    return true;
}

bool meridal::ReceiveHandOver(uint32_t t, bool modeNC) {
    const std::string file = HandOverFileName(t);
    // Whatever becomes of it, the file is this copy's to delete at close.
    if (!file.empty() && std::find(received.begin(), received.end(), file) == received.end())
        received.push_back(file);
    if (modeNC) {
        __MessageBeep(0);
        return false;
    }
    dwAutoOpenProject = t;
    if (file.empty())
        return false;
    void* block = nullptr;
    uint32_t size = 0;
    if (!IsRegularFile(file.c_str()) || !LoadFileInMemory(file.c_str(), &block, &size) || !block)
        return false;
    char* text = static_cast<char*>(block);
    // The file holds the path and its zero byte; anything else is not ours.
    const void* zero = std::memchr(text, 0, size);
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : 0;
    bool ok = zero && length > 0 && length <= kPathMax && IsRegularFile(text);
    if (ok) {
        std::memset(szAutoOpenProject, 0, sizeof szAutoOpenProject);
        std::memcpy(szAutoOpenProject, text, length);
        fAutoOpenProject = true;
    } else {
        ErrorPrintf("Hand-over file ignored: %s\n", file.c_str());
        // An empty path is a start without a project, which only restores
        // this window; a name is something the user asked for.
        if (zero && length > 0 && length <= kPathMax)
            missingProject.assign(text, length);
    }
    __farfree_Ex1(&text);
    return ok;
}

bool meridal::ProcessAutoOpenProject() {
    // Told here, not where the hand-over arrives: a box there would run its
    // loop inside the instance channel's handler.
    if (!missingProject.empty() && !fLockAutoOpenProject) {
        const std::string missing = std::move(missingProject);
        missingProject.clear();
        fLockAutoOpenProject = true;
        TellMissingProject(missing);
        fLockAutoOpenProject = false;
    }
    if (!fAutoOpenProject || fLockAutoOpenProject)
        return false;
    fLockAutoOpenProject = true;
    FormCNC_PostMessage(kMsgSecondStart, 0, 0);
    const std::string path = szAutoOpenProject;
    auto& hooks = GetModuleHooks();
    if (hooks.openProject)
        hooks.openProject(path);
    fAutoOpenProject = false;
    if (dwAutoOpenProject) {
        const std::string file = HandOverFileName(dwAutoOpenProject);
        __DeleteFile(file.c_str());
        received.erase(std::remove(received.begin(), received.end(), file), received.end());
    }
    fLockAutoOpenProject = false;
    return true;
}

void meridal::DeleteReceivedHandOverFiles() {
    for (const std::string& f : received)
        __DeleteFile(f.c_str());
    received.clear();
}

const std::vector<std::string>& meridal::ReceivedHandOverFiles() {
    return received;
}

void meridal::ResetHandOver() {
    received.clear();
    missingProject.clear();
    szAutoOpenProject[0] = 0;
    fAutoOpenProject = false;
    dwAutoOpenProject = 0;
    fLockAutoOpenProject = false;
}
