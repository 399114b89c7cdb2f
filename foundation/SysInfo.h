#pragma once
// CSysInfo: facts about the computer and the user gathered in one pass for the
// system-information page and the worker-thread limit. Every source is read
// through the platform's system-reads table: os-release, /proc/cpuinfo,
// /proc/meminfo, /proc/self/status, the network interfaces and
// /sys/class/net. A fact without a source (browser, data-access and file
// versions) stays 0.
//
// Thread safety: an object belongs to the thread that made it; the cached
// functions at the end may be called from any thread.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/SystemReads.h"

class CSysInfo {
public:
    CSysInfo();
    virtual ~CSysInfo() = default;

    // Fills everything; non-zero when the program folder was found.
    int Init();
    void DetectNumProcessors();
    void DetectLoginUserName();
    void DetectWorkingDir();

    // No file carries a version block here: 0 with all outputs 0.
    int GetFileInfo(const char* path, int32_t* major, int32_t* minor, int32_t* build,
                    int32_t* revision, uint32_t* size);
    int GetSystemFileInfo(const char* name, int32_t* major, int32_t* minor, int32_t* build,
                          int32_t* revision, uint32_t* size);
    // The working set in kilobytes (VmRSS), 0 when unreadable.
    uint32_t GetProcessMemoryUsage();
    // Seconds since construction.
    int64_t GetUpTime();

    int32_t GetAdapterCount() const { return static_cast<int32_t>(adapters.size()); }
    // Null for an index outside 0..count-1.
    const char* GetAPIAdapterName(int32_t adapter);
    const char* GetAPIAdapterDescr(int32_t adapter);
    // The kernel's interface index; -1 when missing.
    int32_t GetAPIAdapterIndex(int32_t adapter);
    int32_t GetAPINumAddresses(int32_t adapter);
    const char* GetAPIAdapterIPStr(int32_t adapter, int32_t address);
    const char* GetAPIAdapterMaskStr(int32_t adapter, int32_t address);
    // 1 with the speed (bits per second) and the operational status (1 up,
    // 2 down, 3 testing, 4 unknown, 5 dormant, 6 not present, 7 lower layer
    // down); 0 when the adapter or its files are missing.
    int GetAPIAdapterSpeedStatus(int32_t adapter, uint32_t* speed, uint32_t* status);

    time_t startTime = 0;
    char programFolder[261] = {};
    char userName[128] = {};
    int32_t administrator = 0; // super-user or member of "sudo"
    int32_t processorCount = 0;
    int32_t processorSpeed = 0;  // MHz
    char processorName[256] = {};
    char processorIdentifier[256] = {}; // "family F model M stepping S"
    char processorVendor[256] = {};
    char systemName[256] = {}; // os-release PRETTY_NAME
    int32_t nt = 1;
    int32_t servicePack = 0;
    int32_t build = 0, minor = 0, major = 0;
    int32_t memoryLoad = 0; // per cent of physical memory in use
    uint64_t freeVirtual = 0, totalVirtual = 0, freePageFile = 0, totalPageFile = 0;
    uint64_t freePhysical = 0, totalPhysical = 0; // bytes
    int32_t browserVersion[4] = {};    // revision, build, minor, major
    int32_t dataAccessVersion[4] = {}; // revision, build, minor, major

private:
    void DetectVersion();
    void DetectProcessor();
    void DetectMemory();
    void DetectAdapters();
    void DetectAdministrator();

    std::vector<meridal::platform::NetInterface> adapters;
};

// The processor count, cached after the first call; at least 1.
int32_t GetNumProcessors_Ex();
// The administrator flag, cached after the first call.
bool IsAdminRights();
// Forgets both cached answers (tests).
void ResetSysInfoCache();

// The special folder of a Windows folder identifier, from the XDG folders:
// desktop (0x00, 0x10), documents (0x05, 0x2E), application data (0x1A, 0x1C,
// 0x23), programs (0x26), fonts (0x14), temporary cache (0x20). With create
// the folder is made when missing. False for other identifiers or a folder
// that does not exist and was not made.
bool SHGetSpecialFolderPath_My(void* window, char* path, int32_t folder, bool create);
