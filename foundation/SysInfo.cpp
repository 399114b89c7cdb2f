/*
 * Collects facts about the computer, the process and the user from system files and platform calls
 * and keeps them in plain fields. Init runs the Detect steps one after another; processor and
 * memory facts whose source cannot be read stay zero or empty, without an error. Adapter queries
 * work on the list taken by Init and find nothing before it has run, while speed, status and
 * interface index are read anew at the call. The free functions at the end cache two answers
 * behind one mutex and map folder identifiers to real folders.
 */
#include "foundation/SysInfo.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <thread>

#include <QDir>
#include <QStandardPaths>

#include "foundation/SystemVersion.h"
#include "platform/Folders.h"

namespace {

using meridal::platform::CutSystemValue;
using meridal::platform::ReadSystemFile;

// size counts the terminating zero and must be at least 1: the cut to size - 1 leaves the byte
// that the copy needs for it.
void CopyField(char* field, std::size_t size, const std::string& value) {
    const std::string cut = CutSystemValue(value, size - 1);
    std::memcpy(field, cut.c_str(), cut.size() + 1);
}

// The value of the first "key<sep>value" line whose key is name.
std::string LineValue(const std::string& text, const std::string& name, char sep) {
    const std::vector<std::string> values = meridal::platform::KeyedValues(text, name, sep);
    return values.empty() ? std::string() : values.front();
}

// The leading number of a value; fallback when there is none or it overflows.
template <typename T> T Number(const std::string& text, T fallback) {
    T value{};
    // from_chars skips no blanks and stops at the first character that does not fit: "2400.123"
    // read as int32_t gives 2400, while a leading blank gives the fallback.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return ec == std::errc() ? value : fallback;
}

// "123456 kB" as bytes.
uint64_t KiloBytes(const std::string& text) {
    const uint64_t kb = Number<uint64_t>(text, 0);
    // A count whose product would pass 64 bits is treated like an unreadable one; "2 kB" gives
    // 2048.
    return kb > UINT64_MAX / 1024 ? 0 : kb * 1024;
}

std::string Unquote(std::string s) {
    // Only a matching pair is removed. The length test keeps a lone quote character, which is both
    // front and back, from being taken for a pair.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    return s;
}

} // namespace

CSysInfo::CSysInfo() : startTime(std::time(nullptr)) {}

// The steps do not use each other's results. The return value looks at the program folder alone,
// so a failed read in another step does not show in it.
int CSysInfo::Init() {
    DetectVersion();
    DetectNumProcessors();
    DetectProcessor();
    DetectMemory();
    DetectAdapters();
    DetectAdministrator();
    DetectLoginUserName();
    DetectWorkingDir();
    return programFolder[0] != 0;
}

void CSysInfo::DetectVersion() {
    GetOSVersionInfo();
    major = static_cast<int32_t>(osVerInfo.major);
    minor = static_cast<int32_t>(osVerInfo.minor);
    build = static_cast<int32_t>(osVerInfo.build);
    nt = 1;
    servicePack = 0;
    systemName[0] = 0;
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        // The first file that can be read decides: when it has no PRETTY_NAME the name stays empty
        // and the second file is not tried.
        if (const auto text = ReadSystemFile(file)) {
            CopyField(systemName, sizeof systemName, Unquote(LineValue(*text, "PRETTY_NAME", '=')));
            break;
        }
    }
}

void CSysInfo::DetectNumProcessors() {
    const auto text = ReadSystemFile("/proc/cpuinfo");
    int n = text ? static_cast<int>(meridal::platform::KeyedValues(*text, "processor", ':').size()) : 0;
    // Without any "processor" line the library's count serves. That may be 0 as well, which
    // GetNumProcessors_Ex raises to 1.
    if (n <= 0)
        n = static_cast<int>(std::thread::hardware_concurrency());
    processorCount = n;
}

void CSysInfo::DetectProcessor() {
    processorName[0] = processorIdentifier[0] = processorVendor[0] = 0;
    processorSpeed = 0;
    const auto text = ReadSystemFile("/proc/cpuinfo");
    if (!text)
        return;
    // The file repeats its keys for each processor and LineValue takes the first, so these facts
    // describe the first one listed.
    CopyField(processorName, sizeof processorName, LineValue(*text, "model name", ':'));
    CopyField(processorVendor, sizeof processorVendor, LineValue(*text, "vendor_id", ':'));
    const std::string family = CutSystemValue(LineValue(*text, "cpu family", ':'), 16);
    const std::string model = CutSystemValue(LineValue(*text, "model", ':'), 16);
    const std::string stepping = CutSystemValue(LineValue(*text, "stepping", ':'), 16);
    if (!family.empty() || !model.empty() || !stepping.empty())
        CopyField(processorIdentifier, sizeof processorIdentifier,
                  "family " + family + " model " + model + " stepping " + stepping);
    processorSpeed = Number<int32_t>(LineValue(*text, "cpu MHz", ':'), 0);
}

void CSysInfo::DetectMemory() {
    memoryLoad = 0;
    freeVirtual = totalVirtual = freePageFile = totalPageFile = freePhysical = totalPhysical = 0;
    const auto text = ReadSystemFile("/proc/meminfo");
    if (!text)
        return;
    totalPhysical = KiloBytes(LineValue(*text, "MemTotal", ':'));
    freePhysical = KiloBytes(LineValue(*text, "MemAvailable", ':'));
    if (freePhysical == 0)
        freePhysical = KiloBytes(LineValue(*text, "MemFree", ':'));
    // Clamped because the values are unsigned: more free than total memory would make the
    // subtraction for the load wrap to a huge number.
    freePhysical = std::min(freePhysical, totalPhysical);
    const uint64_t swapTotal = KiloBytes(LineValue(*text, "SwapTotal", ':'));
    const uint64_t swapFree = std::min(KiloBytes(LineValue(*text, "SwapFree", ':')), swapTotal);
    // The page file stands for memory and swap together, as the system's
    // commit limit does.
    totalPageFile = totalPhysical + swapTotal;
    freePageFile = freePhysical + swapFree;
    totalVirtual = KiloBytes(LineValue(*text, "VmallocTotal", ':'));
    freeVirtual = totalVirtual - std::min(totalVirtual, KiloBytes(LineValue(*text, "VmallocUsed", ':')));
    // With 8000 in total and 2000 free this is 6000 * 100 / 8000 = 75. The test avoids a division
    // by zero.
    if (totalPhysical > 0)
        memoryLoad = static_cast<int32_t>((totalPhysical - freePhysical) * 100 / totalPhysical);
}

void CSysInfo::DetectAdapters() {
    // Replaces the list, so pointers handed out earlier by the name and address getters are no
    // longer valid.
    adapters = meridal::platform::SystemInterfaces();
    for (auto& a : adapters) {
        a.name = CutSystemValue(a.name, 255);
        for (auto& address : a.addresses) {
            address.ip = CutSystemValue(address.ip, 15);
            address.mask = CutSystemValue(address.mask, 15);
        }
    }
}

void CSysInfo::DetectAdministrator() {
    administrator = 0;
    if (meridal::platform::SystemEffectiveUid() == 0) {
        administrator = 1;
        return;
    }
    // Membership counts even when the process itself runs without super-user rights.
    for (const std::string& g : meridal::platform::SystemGroupNames())
        if (g == "sudo")
            administrator = 1;
}

void CSysInfo::DetectLoginUserName() {
    CopyField(userName, sizeof userName, meridal::platform::SystemUserName());
}

void CSysInfo::DetectWorkingDir() {
    CopyField(programFolder, sizeof programFolder, meridal::platform::ProgramFolder());
}

int CSysInfo::GetFileInfo(const char*, int32_t* major_, int32_t* minor_, int32_t* build_,
                          int32_t* revision, uint32_t* size) {
    for (int32_t* p : {major_, minor_, build_, revision})
        if (p)
            *p = 0;
    if (size)
        *size = 0;
    return 0;
}

int CSysInfo::GetSystemFileInfo(const char* name, int32_t* major_, int32_t* minor_,
                                int32_t* build_, int32_t* revision, uint32_t* size) {
    return GetFileInfo(name, major_, minor_, build_, revision, size);
}

uint32_t CSysInfo::GetProcessMemoryUsage() {
    const auto text = ReadSystemFile("/proc/self/status");
    if (!text)
        return 0;
    // The line's number is in kilobytes already and is returned unscaled.
    return Number<uint32_t>(LineValue(*text, "VmRSS", ':'), 0);
}

int64_t CSysInfo::GetUpTime() {
    // A difference of calendar times: setting the system clock changes it, and setting it back can
    // make it negative.
    return static_cast<int64_t>(std::time(nullptr) - startTime);
}

const char* CSysInfo::GetAPIAdapterName(int32_t adapter) {
    if (adapter < 0 || adapter >= GetAdapterCount())
        return nullptr;
    // The text belongs to this object and lasts until the next Init or the object's end.
    return adapters[static_cast<std::size_t>(adapter)].name.c_str();
}

const char* CSysInfo::GetAPIAdapterDescr(int32_t adapter) {
    // Linux names an interface only once; the name is its description too.
    return GetAPIAdapterName(adapter);
}

int32_t CSysInfo::GetAPIAdapterIndex(int32_t adapter) {
    const char* name = GetAPIAdapterName(adapter);
    if (!name)
        return -1;
    const auto text = ReadSystemFile(std::string("/sys/class/net/") + name + "/ifindex");
    return text ? Number<int32_t>(CutSystemValue(*text, 16), -1) : -1;
}

int32_t CSysInfo::GetAPINumAddresses(int32_t adapter) {
    if (adapter < 0 || adapter >= GetAdapterCount())
        return 0;
    return static_cast<int32_t>(adapters[static_cast<std::size_t>(adapter)].addresses.size());
}

const char* CSysInfo::GetAPIAdapterIPStr(int32_t adapter, int32_t address) {
    // GetAPINumAddresses gives 0 for a bad adapter, so this one test covers both indexes.
    if (address < 0 || address >= GetAPINumAddresses(adapter))
        return nullptr;
    return adapters[static_cast<std::size_t>(adapter)]
        .addresses[static_cast<std::size_t>(address)]
        .ip.c_str();
}

const char* CSysInfo::GetAPIAdapterMaskStr(int32_t adapter, int32_t address) {
    if (address < 0 || address >= GetAPINumAddresses(adapter))
        return nullptr;
    return adapters[static_cast<std::size_t>(adapter)]
        .addresses[static_cast<std::size_t>(address)]
        .mask.c_str();
}

int CSysInfo::GetAPIAdapterSpeedStatus(int32_t adapter, uint32_t* speed, uint32_t* status) {
    // Both outputs are cleared before the first return, so a failure does not leave the caller's
    // old values in them.
    if (speed)
        *speed = 0;
    if (status)
        *status = 0;
    const char* name = GetAPIAdapterName(adapter);
    if (!name)
        return 0;
    const std::string base = std::string("/sys/class/net/") + name + "/";
    const auto state = ReadSystemFile(base + "operstate");
    if (!state)
        return 0;
    static const char* const kStates[] = {"up",      "down",       "testing",       "unknown",
                                          "dormant", "notpresent", "lowerlayerdown"};
    const std::string s = CutSystemValue(*state, 32);
    // The code is the position in the list plus one: "dormant" at position 4 gives 5. A text that
    // is not listed keeps 4, the code of "unknown".
    uint32_t code = 4;
    for (uint32_t i = 0; i < 7; ++i)
        if (s == kStates[i])
            code = i + 1;
    // Mbit/s; -1 or unreadable while the link is down.
    const auto rate = ReadSystemFile(base + "speed");
    const int64_t mbit = rate ? Number<int64_t>(CutSystemValue(*rate, 16), 0) : 0;
    // 1000 Mbit/s gives 1000000000. 4294 is the largest rate whose product fits 32 bits; a faster
    // link, such as 10000, is reported as UINT32_MAX.
    if (speed)
        *speed = mbit > 0 && mbit <= 4294 ? static_cast<uint32_t>(mbit * 1000000) : (mbit > 4294 ? UINT32_MAX : 0);
    if (status)
        *status = code;
    return 1;
}

namespace {
std::mutex cacheMutex;
// 0 and -1 mark an answer not asked for yet; the functions below store neither as a result.
int32_t cachedProcessors = 0;
int32_t cachedAdmin = -1;
} // namespace

int32_t GetNumProcessors_Ex() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    // The mutex stays held during detection, so threads that arrive together wait for a single
    // read.
    if (cachedProcessors == 0) {
        CSysInfo info;
        info.DetectNumProcessors();
        cachedProcessors = std::max(1, info.processorCount);
    }
    return cachedProcessors;
}

bool IsAdminRights() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (cachedAdmin < 0) {
        CSysInfo info;
        // Init takes the version mutex while cacheMutex is held. Code that holds the version mutex
        // must therefore not call back into these functions.
        info.Init();
        cachedAdmin = info.administrator;
    }
    return cachedAdmin != 0;
}

void ResetSysInfoCache() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    cachedProcessors = 0;
    cachedAdmin = -1;
}

bool SHGetSpecialFolderPath_My(void*, char* path, int32_t folder, bool create) {
    if (!path)
        return false;
    // Emptied before the folder is chosen, so a later failure leaves an empty text and not the old
    // one.
    path[0] = 0;
    QString dir;
    switch (folder) {
    case 0x00:
    case 0x10:
        dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case 0x05:
    case 0x2E:
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case 0x1A:
    case 0x1C:
    case 0x23:
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case 0x26:
        dir = QString::fromStdString(meridal::platform::ProgramFolder());
        break;
    case 0x14:
        dir = QStandardPaths::writableLocation(QStandardPaths::FontsLocation);
        break;
    case 0x20:
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        break;
    default:
        return false;
    }
    if (dir.isEmpty())
        return false;
    // mkpath also makes missing parent folders; it is tried only with create.
    if (!QDir(dir).exists() && !(create && QDir().mkpath(dir)))
        return false;
    // MAX_PATH, as every caller's buffer.
    const QByteArray bytes = dir.toUtf8();
    // The limit counts UTF-8 bytes, not characters: 259 and the terminating zero fit. A folder
    // made just above stays even when its path is refused here.
    if (bytes.size() >= 260)
        return false;
    std::memcpy(path, bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1);
    return true;
}
