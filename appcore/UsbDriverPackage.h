#pragma once
// Access to the USB controller link for the seat's user: one udev rule for
// the controller's vendor and product ids (TAG+="uaccess"). Installed means
// the same rule lies in a system rules folder. As root the rule goes into the
// first of them (temporary name, renamed; udev rereads its folders); any
// other user gets the rule in the data folder and a popup that names it and
// the command that installs it system-wide. Nothing is ever executed.
//
// The first start installs it on a thread of its own; the result reaches the
// main window as message 3355, sub-command 16, and "inf_installed5" keeps the
// installation from repeating.
//
// Thread safety: Install_Drivers_INF on the main thread; the worker touches
// only the settings file, the rule files and the locked running count.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace meridal {

// Where the rule goes and who runs; tests replace the roots and the user so
// that the real system folders are never touched.
struct UsbDriverEnvironment {
    std::vector<std::string> systemRuleFolders{"/etc/udev/rules.d", "/usr/lib/udev/rules.d",
                                               "/lib/udev/rules.d"};
    std::function<uid_t()> uid; // empty: geteuid
};
UsbDriverEnvironment& GetUsbDriverEnvironment();

inline constexpr const char* kUdevRuleName = "70-meridal-mdlink.rules";
// The rule's whole text.
std::string UdevRuleText();
// True when a system rules folder holds the same rule.
bool IsUdevRuleInstalled();
// The rule's file in the data folder, "" when there is none.
std::string UdevRuleDataPath();
// What the failure popup shows: the rule file and the install command.
std::string UsbDriverFailureText();

// Running installations (under LockMT); the waiting window stays while > 0.
extern uint8_t ActiveDriverInstalls;

// The start-up step: nothing when "inf_installed5" is set; otherwise writes
// the rule into the data folder and starts the installation thread. True.
bool Install_Drivers_INF();
// Starts the thread for any rule file and waits until it has started.
bool Install_Drivers_INF_Ex(const char* path, bool report);
// Installs one rule file (a bare name is taken from the data folder); true
// when the rule is in a system folder afterwards. With remember the result
// goes to "inf_installed5".
bool Install_Drivers_INF_Ex2(const char* path, bool remember);
// Waits until no installation runs (tests, shutdown).
void WaitDriverInstalls();

// The pre-Windows-10 package: seven built-in files into "~W7" of the
// temporary folder; the INF's path into out. Kept for the file set's sake; no
// branch of this system calls it.
bool PrepareUsbDriversWindows7(char* out, int32_t size);

} // namespace meridal
