/*
 * Writes the udev rule for the controller link into the data folder and, when the process runs as
 * root, into a system rules folder. Install_Drivers_INF writes the data copy and starts a detached
 * thread through Install_Drivers_INF_Ex; the thread runs Install_Drivers_INF_Ex2, which checks,
 * copies and records the outcome, and then posts it to the main window. Running threads are
 * counted in ActiveDriverInstalls under LockMT, which WaitDriverInstalls polls.
 */
#include "appcore/UsbDriverPackage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/ThreadSetup.h"
#include "foundation/Utils.h"
#include "appcore/Messages.h"
#include "settings/MdLinkSettings.h"

namespace meridal {

uint8_t ActiveDriverInstalls = 0;

UsbDriverEnvironment& GetUsbDriverEnvironment() {
    static UsbDriverEnvironment env;
    return env;
}

namespace {

// The effective user id is the one that file permissions are checked against.
uid_t CurrentUid() {
    const auto& f = GetUsbDriverEnvironment().uid;
    return f ? f() : ::geteuid();
}

// Pads to four lower-case digits, the form in which idVendor and idProduct appear to udev: 0x1a
// gives "001a".
std::string Hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

// ok tells whether the file could be opened, so an empty file yields true with empty text and a
// missing one yields false.
std::string ReadWhole(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    if (in)
        s << in.rdbuf();
    *ok = static_cast<bool>(in);
    return s.str();
}

// The last rule file that was not installed, for the failure popup.
std::string& FailedRulePath() {
    static std::string path;
    return path;
}

} // namespace

std::string UdevRuleText() {
    // The same ids the link opens, so the two never disagree.
    const MdLinkSettings ids = ReadMdLinkSettings();
    // Installed copies are compared with this text as a whole, so changing even the comment line
    // makes an existing copy count as not installed.
    return "# Meridal: the machine's controller link, for the user at the seat\n"
           "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" +
           Hex4(ids.vendorId) + "\", ATTR{idProduct}==\"" + Hex4(ids.productId) +
           "\", TAG+=\"uaccess\"\n";
}

bool IsUdevRuleInstalled() {
    const std::string rule = UdevRuleText();
    for (const std::string& folder : GetUsbDriverEnvironment().systemRuleFolders) {
        bool ok = false;
        const std::string text = ReadWhole(folder + "/" + kUdevRuleName, &ok);
        if (ok && text == rule)
            return true;
    }
    return false;
}

std::string UdevRuleDataPath() {
    char path[1024] = {};
    MakeFullPathName_Ex(path, sizeof path, kUdevRuleName);
    return path;
}

std::string UsbDriverFailureText() {
    std::string file = FailedRulePath();
    // With no failure recorded, the popup names the copy in the data folder.
    if (file.empty())
        file = UdevRuleDataPath();
    const auto& folders = GetUsbDriverEnvironment().systemRuleFolders;
    const std::string target = folders.empty() ? std::string("/etc/udev/rules.d") : folders[0];
    // Shown for the user to type; the program never runs it.
    return " Meridal device access is not installed! \r\n The rule is in \"" + file +
           "\". \r\n Install it for all users with: \r\n sudo install -m 644 \"" + file + "\" " +
           target + "/";
}

bool Install_Drivers_INF_Ex2(const char* path, bool remember) {
    std::string file = path ? path : "";
    // Only a name without a slash is looked up in the data folder; "./a.rules" is used as given.
    if (!file.empty() && file.find('/') == std::string::npos) {
        char full[1024] = {};
        MakeFullPathName_Ex(full, sizeof full, file.c_str());
        file = full;
    }
    const auto started = std::chrono::steady_clock::now();
    bool readable = false;
    const std::string rule = file.empty() ? std::string() : ReadWhole(file, &readable);
    if (!readable) {
        ErrorPrintf("File not found: %s\n", file.c_str());
        if (remember)
            SetInt_INI("inf_installed5", 0);
        FailedRulePath() = file;
        return false;
    }
    // A rule already in place counts as success for any user, and then nothing is written.
    bool ok = IsUdevRuleInstalled();
    const auto& folders = GetUsbDriverEnvironment().systemRuleFolders;
    if (!ok && CurrentUid() == 0 && !folders.empty() && rule == UdevRuleText()) {
        // Only our own rule text goes into the system: a file someone else
        // put in the data folder is never copied there.
        const std::string target = folders[0] + "/" + kUdevRuleName;
        // A successful write alone is not enough: the folders are read back, and only a matching
        // rule counts as installed.
        ok = SaveBytesAtomically(target.c_str(), rule.data(), rule.size()) &&
             IsUdevRuleInstalled();
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    ErrorPrintf("install INF '%s' ... %s (%i ms)\n", file.c_str(), ok ? "OK" : "FAIL",
                static_cast<int>(ms));
    // Success clears the path, so a later failure text does not name the file of an earlier
    // attempt.
    FailedRulePath() = ok ? std::string() : file;
    if (remember)
        SetInt_INI("inf_installed5", ok ? 1 : 0);
    return ok;
}

namespace {

// Lives on the starter's stack, so the thread may use it only until it sets started.
struct InstallArgument {
    char path[256] = {};
    std::atomic<uint8_t> started{0};
    uint8_t report = 0;
};

void* Install_Drivers_INF_Proc(void* p) {
    InitThread8087();
    auto* arg = static_cast<InstallArgument*>(p);
    InstallArgument own;
    // Copied member by member, because the atomic makes the struct non-copyable.
    std::memcpy(own.path, arg->path, sizeof own.path);
    own.report = arg->report;
    LockMT();
    // Counted before started is set, so once the starter goes on, WaitDriverInstalls cannot miss
    // this installation.
    ++ActiveDriverInstalls;
    UnLockMT();
    arg->started = 1; // from here the starter's argument may go
    const bool ok = Install_Drivers_INF_Ex2(own.path, own.report != 0);
    // Lowered before the message is posted, so its handler no longer finds this installation in
    // the count.
    LockMT();
    --ActiveDriverInstalls;
    UnLockMT();
    if (own.report)
        FormCNC_PostMessage(3355, 16, ok ? 1 : 0);
    return nullptr;
}

} // namespace

bool Install_Drivers_INF_Ex(const char* path, bool report) {
    InstallArgument arg;
    std::snprintf(arg.path, sizeof arg.path, "%.255s", path ? path : "");
    arg.report = report ? 1 : 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // pthread_attr_setstacksize rejects a size below PTHREAD_STACK_MIN, hence the larger of the
    // two.
    pthread_attr_setstacksize(&attr, std::max<size_t>(128000, static_cast<size_t>(PTHREAD_STACK_MIN)));
    // Nobody joins the thread; its resources are freed when it ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool made = pthread_create(&thread, &attr, &Install_Drivers_INF_Proc, &arg) == 0;
    pthread_attr_destroy(&attr);
    if (!made)
        return true; // nothing installed, nothing reported; the next start tries again
    // Returning earlier would destroy arg while the thread still reads it.
    while (!arg.started.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}

bool Install_Drivers_INF() {
    // A failed attempt stores 0, so the next start tries again; a stored 1 ends the attempts.
    if (GetInt_INI("inf_installed5", 0) != 0)
        return true;
    // The rule in the data folder: what the user installs when the program
    // cannot.
    const std::string path = UdevRuleDataPath();
    const std::string rule = UdevRuleText();
    // A failed write is only logged; the thread still starts, and reports a failure if the file
    // cannot be read.
    if (path.empty() || !SaveBytesAtomically(path.c_str(), rule.data(), rule.size()))
        ErrorPrintf("%s: rule not written\n", path.c_str());
    Install_Drivers_INF_Ex(path.c_str(), true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

void WaitDriverInstalls() {
    for (;;) {
        LockMT();
        const uint8_t n = ActiveDriverInstalls;
        UnLockMT();
        if (n == 0)
            return;
        // Sleeps outside the lock, so that a finishing thread can take it to lower the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool PrepareUsbDriversWindows7(char* out, int32_t size) {
    static const char* const files[7][2] = {
        {"USBDRV_INF", "MdLink.inf"},       {"USBDRV_CAT", "mdlink.cat"},
        {"USBDRV_DLL", "MdLink.dll"},       {"USBDRV_SYS", "MdLink.sys"},
        {"USBDRV_CAT64", "mdlink_x64.cat"}, {"USBDRV_DLL64", "MdLink_x64.dll"},
        {"USBDRV_SYS64", "MdLink_x64.sys"},
    };
    if (!out || size <= 0)
        return false;
    // Emptied first, so the caller gets "" when no temporary folder is available.
    out[0] = 0;
    char folder[512] = {};
    if (!__GetTempPath_Ex2(folder, sizeof folder, "~W7"))
        return false;
    ErrorPrintf("~W7: '%s'\r\n", folder);
    int written = 0;
    for (const auto& f : files)
        if (SaveFileFromResource2File(folder, f[0], f[1]))
            ++written;
    const std::string inf = std::string(folder) + "/MdLink.inf";
    std::snprintf(out, static_cast<size_t>(size), "%s", inf.c_str());
    // out is filled even when the result is false: with six of the seven files written it still
    // holds the INF's path.
    return written == 7 && IsFileNameExist(inf.c_str()) == 1;
}

} // namespace meridal
