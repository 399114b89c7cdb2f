/*
 * Reads facts about the machine through a table of replaceable functions. The Real functions ask
 * the system and fill the default table, and the System functions at the end call whatever entry
 * is in force. Failures come back as empty values rather than exceptions or error codes.
 * CutSystemValue and KeyedValues work on text already read and do not touch the table.
 */
#include "platform/SystemReads.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include <arpa/inet.h>
#include <dirent.h>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace meridal::platform {

namespace {

// Kernel files report a size of 4096 or 0 whatever they hold, so they are
// read as a stream; a limit keeps a damaged or endless file from filling
// memory.
constexpr std::size_t kMaxSystemFile = 1u << 20;

std::optional<std::string> RealReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    // The limit is tested between chunks, so the text stops at exactly 1 MiB, 256 chunks of 4096
    // bytes, and a longer file is cut without an error.
    while (in && text.size() < kMaxSystemFile) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    // The short last read sets the eof and fail bits, which is the normal end; the bad bit means a
    // real read error.
    if (in.bad())
        return std::nullopt;
    return text;
}

std::vector<std::string> RealListDir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return names;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool RealExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string RealKernelRelease() {
    utsname u{};
    return uname(&u) == 0 ? std::string(u.release) : std::string();
}

std::vector<std::string> RealGroupNames() {
    std::vector<std::string> names;
    const int n = getgroups(0, nullptr);
    std::vector<gid_t> ids(n > 0 ? static_cast<std::size_t>(n) : 0);
    const int got = n > 0 ? getgroups(n, ids.data()) : 0;
    ids.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    // getgroups may leave out the effective group, so it is added here; a group found both ways is
    // listed twice. If getgroups fails, this is the only one looked up.
    ids.push_back(getegid());
    for (gid_t id : ids) {
        group g{};
        group* found = nullptr;
        char buffer[4096];
        // A group without an entry, or whose record does not fit the buffer, is left out. The name
        // points into buffer, so it is copied before the next round.
        if (getgrgid_r(id, &g, buffer, sizeof buffer, &found) == 0 && found)
            names.emplace_back(found->gr_name);
    }
    return names;
}

std::string RealUserName() {
    passwd p{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &p, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return {};
}

// Gives an empty string for a null address, which a record's netmask may be, and for other
// families than IPv4.
std::string Dotted(const sockaddr* a) {
    if (!a || a->sa_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a);
    return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? std::string(text)
                                                                  : std::string();
}

std::vector<NetInterface> RealInterfaces() {
    std::vector<NetInterface> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return list;
    for (const ifaddrs* a = all; a; a = a->ifa_next) {
        if (!a->ifa_name || !a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        NetInterface* entry = nullptr;
        // getifaddrs gives one record per address, so records with the same name are merged: eth0
        // with two addresses becomes one entry holding both.
        for (NetInterface& i : list)
            if (i.name == a->ifa_name)
                entry = &i;
        if (!entry) {
            list.push_back({a->ifa_name, {}});
            // The pointer is used before the next push_back, which could move the entries.
            entry = &list.back();
        }
        entry->addresses.push_back({Dotted(a->ifa_addr), Dotted(a->ifa_netmask)});
    }
    freeifaddrs(all);
    return list;
}

SystemReads& Table() {
    static SystemReads table = RealSystemReads();
    return table;
}

} // namespace

SystemReads RealSystemReads() {
    SystemReads r;
    r.readFile = RealReadFile;
    r.listDir = RealListDir;
    r.exists = RealExists;
    r.kernelRelease = RealKernelRelease;
    r.effectiveUid = [] { return static_cast<unsigned>(geteuid()); };
    r.groupNames = RealGroupNames;
    r.userName = RealUserName;
    r.interfaces = RealInterfaces;
    r.devicePath = [](const std::string& name) { return "/dev/" + name; };
    return r;
}

SystemReads& GetSystemReads() {
    return Table();
}

void ResetSystemReads() {
    Table() = RealSystemReads();
}

std::string CutSystemValue(std::string_view text, std::size_t maxLength) {
    std::size_t n = 0;
    // The cast keeps bytes from 128 up, as in UTF-8 text, from counting as negative and ending the
    // value. "4\n" gives "4".
    while (n < text.size() && n < maxLength && static_cast<unsigned char>(text[n]) >= 32 &&
           text[n] != 127)
        ++n;
    return std::string(text.substr(0, n));
}

// Splits each line at its first separator, so later ones stay in the value: "a: b:c" with ':'
// gives "b:c" for key "a". A key on several lines gives a value for each, in text order, and a
// line without the separator is passed over.
std::vector<std::string> KeyedValues(std::string_view text, std::string_view key, char separator) {
    std::vector<std::string> values;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // Steps past the line feed; after a last line without one this is size() + 1, which ends
        // the loop.
        start = end + 1;
        const std::size_t at = line.find(separator);
        if (at == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, at);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        if (name != key)
            continue;
        std::size_t v = at + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
            ++v;
        values.emplace_back(line.substr(v));
    }
    return values;
}

// Calling an empty std::function throws, so an empty entry falls back to the real read. The
// functions below do the same, so a test need fill in only the entries it cares about.
std::optional<std::string> ReadSystemFile(const std::string& path) {
    const auto& f = GetSystemReads().readFile;
    return f ? f(path) : RealReadFile(path);
}

std::vector<std::string> ListSystemDir(const std::string& path) {
    const auto& f = GetSystemReads().listDir;
    return f ? f(path) : RealListDir(path);
}

bool SystemPathExists(const std::string& path) {
    const auto& f = GetSystemReads().exists;
    return f ? f(path) : RealExists(path);
}

std::string SystemKernelRelease() {
    const auto& f = GetSystemReads().kernelRelease;
    return f ? f() : RealKernelRelease();
}

unsigned SystemEffectiveUid() {
    const auto& f = GetSystemReads().effectiveUid;
    return f ? f() : static_cast<unsigned>(geteuid());
}

std::vector<std::string> SystemGroupNames() {
    const auto& f = GetSystemReads().groupNames;
    return f ? f() : RealGroupNames();
}

std::string SystemUserName() {
    const auto& f = GetSystemReads().userName;
    return f ? f() : RealUserName();
}

std::vector<NetInterface> SystemInterfaces() {
    const auto& f = GetSystemReads().interfaces;
    return f ? f() : RealInterfaces();
}

std::string SystemDevicePath(const std::string& ttyName) {
    const auto& f = GetSystemReads().devicePath;
    return f ? f(ttyName) : "/dev/" + ttyName;
}

} // namespace meridal::platform
