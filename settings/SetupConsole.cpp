/*
 * Collects facts about the computer and process and turns them into the text of the system page.
 * GatherSysFacts does the asking and fills a plain record; BuildSysInfoText formats whatever
 * record it is given and asks the system nothing. The controller's texts come through hooks kept
 * in one static object, which callers fill through the reference they get.
 */
#include "settings/SetupConsole.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/HardwareInfo.h"
#include "foundation/ProgramIdentity.h"
#include "foundation/Settings.h"
#include "foundation/SysInfo.h"
#include "foundation/SystemVersion.h"
#include "foundation/ThreadSetup.h"

namespace meridal {

std::string BuildSysInfoText(const SYS_FACTS& f) {
    std::string t;
    // Each snprintf below is bounded by this buffer, so overlong names cut the text short rather
    // than overrun it.
    char line[600];
    if (f.controller)
        t += *f.controller + "\r\n";
    else
        t += "Meridal firmware: v1.1.3.132*\r\n";
    // A service pack text of a single character counts as none, so no empty-looking brackets are
    // printed.
    const std::string sp = f.servicePack.size() > 1 ? "(" + f.servicePack + ")" : std::string();
    std::snprintf(line, sizeof line, "OS: %s %s v%i.%i.%i %s\r\n", f.osName.c_str(),
                  f.x64 ? "(x64)" : "(x86)", f.major, f.minor, f.build, sp.c_str());
    t += line;
    if (f.cpu) {
        const SYS_FACTS::CPU& c = *f.cpu;
        std::string name = c.name.substr(0, 126);
        // For a name of spaces alone, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole name is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        std::string rights = c.uacOn ? "UAC:ON" : "UAC:OFF";
        // With type 2 the text reads "UAC:ON, Level: Full"; without a type the level part is left
        // out.
        if (c.elevationType) {
            rights += ", Level: ";
            rights += *c.elevationType == 1   ? "default"
                      : *c.elevationType == 2 ? "Full"
                      : *c.elevationType == 3 ? "Limited"
                                              : "unknown";
        }
        std::snprintf(line, sizeof line, "CPU : %s x%i\r\nCPU Id: %s, %s\r\nAdmin rights: %s {%s}\r\n",
                      name.c_str(), c.count, c.vendor.c_str(), c.identifier.c_str(),
                      c.admin ? "Yes" : "No", rights.c_str());
        t += line;
    }
    const uint64_t mb = 1u << 20;
    // Sizes are cut to whole megabytes, 8589934592 bytes giving 8192. The std::min keeps the
    // unsigned subtraction from wrapping when more is available than the total.
    std::snprintf(line, sizeof line,
                  "Computer Name: %s\r\nPhysical memory: %i MB\r\nFree physical memory: %i MB\r\n"
                  "Used memory: %i %%\r\nUsed virtual memory: %i MB\r\nLocal memory objects: "
                  "%i\r\nUsed local memory: %.3f MB\r\n\r\n",
                  f.computerName.c_str(), static_cast<int>(f.totalPhysical / mb),
                  static_cast<int>(f.availablePhysical / mb), f.memoryLoad,
                  static_cast<int>((f.totalVirtual - std::min(f.totalVirtual, f.availableVirtual)) / mb),
                  f.memoryObjects, static_cast<double>(f.allocatedBytes) / mb);
    t += line;
    if (f.virtualMachine)
        t += "Virtual Machine: " + *f.virtualMachine + "\r\n";
    if (f.uuid)
        t += "UUID: " + *f.uuid + "\r\n";
    if (f.cpuid)
        t += "CPUID: " + *f.cpuid + "\r\n";
    if (f.boardInfo)
        t += "Board Info: " + *f.boardInfo + "\r\n";
    t += "Folder: " + f.folder + "\r\n";
    return t;
}

SysInfoHooks& GetSysInfoHooks() {
    static SysInfoHooks hooks;
    return hooks;
}

namespace {

// The process's virtual size in bytes (VmSize), 0 when unreadable.
uint64_t VmSizeBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The value is in kB. strtoull skips the blanks after the colon and stops at the unit, so
    // "VmSize: 20480 kB" gives 20971520 bytes.
    while (std::getline(in, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024u;
    return 0;
}

// A failed query gives no value, and its line is then left out. A query that succeeds with empty
// text still gets its line.
std::optional<std::string> Query(bool (*f)(char*, int32_t)) {
    char buf[256] = {};
    if (!f(buf, sizeof buf))
        return std::nullopt;
    return std::string(buf);
}

} // namespace

SYS_FACTS GatherSysFacts() {
    SYS_FACTS f;
    if (const auto& c = GetSysInfoHooks().controllerInfo)
        f.controller = c();
    CSysInfo info;
    // This gates the processor block alone; system and memory fields are copied either way. Init
    // has to run before any field of info is read.
    const bool ok = info.Init() != 0 || info.processorCount > 0;
    f.osName = info.systemName;
    f.x64 = IsWin64();
    f.major = info.major;
    f.minor = info.minor;
    f.build = info.build;
    if (ok) {
        SYS_FACTS::CPU c;
        c.name = info.processorName;
        c.vendor = info.processorVendor;
        c.identifier = info.processorIdentifier;
        // Init may succeed without a processor count, and the page then shows one.
        c.count = info.processorCount > 0 ? info.processorCount : 1;
        c.admin = info.administrator != 0;
        c.uacOn = IsActiveUAC();
        uint32_t type = 0;
        if (GetElevationType(&type))
            c.elevationType = type;
        f.cpu = c;
    }
    f.computerName = szLocalComputerName;
    f.totalPhysical = info.totalPhysical;
    f.availablePhysical = info.freePhysical;
    f.memoryLoad = info.memoryLoad;
    f.totalVirtual = VmSizeBytes();
    // With nothing counted as available, the page's used virtual memory equals the whole VmSize.
    f.availableVirtual = 0;
    f.memoryObjects = __MemTestCounter.load();
    f.allocatedBytes = __AllocatedBytes.load();
    // The product name is asked for only on a virtual machine; if it can't be had, "Yes" still
    // reports the machine as virtual.
    if (IsVirtualMachine())
        f.virtualMachine = Query(&GetProductName).value_or("Yes");
    f.uuid = Query(&GetUniqueUUID);
    f.cpuid = Query(&GetCPUID);
    f.boardInfo = Query(&GetBoardInfo);
    char folder[512] = {};
    MakeFullPathName_Ex(folder, sizeof folder, nullptr);
    f.folder = folder;
    return f;
}

std::string SysInfoVersionLabel() {
    return std::string("Meridal64 v") + GetProgramVersion() + " ";
}

std::string SysInfoFirmwareLabel() {
    const auto& h = GetSysInfoHooks().firmwareText;
    return h ? h() : std::string();
}

std::string SysInfoReleaseLabel() {
    // __DATE__ is the day this source file was compiled, so the label moves on only when this file
    // is built again.
    return std::string("Last Release: ") + __DATE__ + " " + szVersionNotes;
}

int32_t GetNumProcessors() {
    return GetNumProcessors_Ex();
}

} // namespace meridal
