#pragma once
// The settings console of the system page ("[Section].Key=value" or
// "[Section].Key=?") and the page's information text, without the dialog.
//
// Thread safety: main thread only (the console writes the settings file).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace meridal {

struct SYS_COMMAND_RESULT {
    bool valid = false;  // the text had the console's form
    bool query = false;  // "?" value: nothing written
    std::string section, key;
    bool exists = false; // the key is in the file (after a set: read back)
    std::string value;   // the value read back ("" when absent)
};
// Parses and runs one command on the program settings file. The text is
// trimmed; an invalid text does nothing.
SYS_COMMAND_RESULT RunSysCommand(const std::string& text);

// kind: 0 information, 1 error.
using SysCommandBox =
    std::function<void(const std::string& text, const std::string& title, int kind)>;
// The console's Enter. Without messages: whether the key exists (afterwards),
// false for a malformed text. With messages: the answer goes to box, result
// true. text is trimmed in place.
bool ExecSysCommand(std::string& text, bool messages, const SysCommandBox& box);
// The console's answer to a write asks for a restart, so what it wrote must
// outlive the settings the program writes from memory at its end: written
// again, the last write of each key, after those.
void ReapplyConsoleWrites();
void ForgetConsoleWrites();

// Facts of the system page; every optional fact that is absent leaves its
// line out.
struct SYS_FACTS {
    std::optional<std::string> controller; // controller's own information text
    std::string osName;                    // os-release name
    bool x64 = true;
    int32_t major = 0, minor = 0, build = 0; // kernel release numbers
    std::string servicePack;
    struct CPU {
        std::string name, vendor, identifier;
        int32_t count = 1;
        bool admin = false;
        bool uacOn = false;
        std::optional<uint32_t> elevationType;
    };
    std::optional<CPU> cpu; // absent: the processor block failed
    std::string computerName;
    uint64_t totalPhysical = 0, availablePhysical = 0; // bytes
    int32_t memoryLoad = 0;                            // per cent
    uint64_t totalVirtual = 0, availableVirtual = 0;   // bytes; used = VmSize
    int32_t memoryObjects = 0;
    uint64_t allocatedBytes = 0;
    std::optional<std::string> virtualMachine; // product name, or "Yes"
    std::optional<std::string> uuid, cpuid, boardInfo;
    std::string folder; // data folder
};
std::string BuildSysInfoText(const SYS_FACTS& facts);
// The facts of this computer and process.
SYS_FACTS GatherSysFacts();

// The version labels of the page.
std::string SysInfoVersionLabel();  // "Meridal64 v<version> "
std::string SysInfoFirmwareLabel(); // controller firmware carried ("" without the USB link module)
std::string SysInfoReleaseLabel();  // "Last Release: <date> <tag>"

// GetNumProcessors_Ex of the worker-thread limit.
int32_t GetNumProcessors();

// The controller's information text and firmware text, which the USB link's
// module installs at start-up; an empty hook leaves the controller line at
// the firmware the program carries and the firmware label empty.
struct SysInfoHooks {
    std::function<std::optional<std::string>()> controllerInfo; // Get_SysInfo_MdCNCQOLV
    std::function<std::string()> firmwareText;
};
SysInfoHooks& GetSysInfoHooks();

} // namespace meridal
