#pragma once
// Every fact the program reads from the running system (the kernel's /proc and
// /sys files, /etc/os-release, uname, the user's ids and groups, the network
// interfaces, the device nodes of serial ports) goes through one table, so
// that tests put a fixture in its place and never depend on the machine they
// run on. The default table reads the real system.
//
// Thread safety: the getters may be called from any thread; replacing the
// table is for start-up and tests, with no other thread reading it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meridal::platform {

struct NetAddress {
    std::string ip;   // dotted IPv4 text
    std::string mask; // dotted IPv4 text
};

struct NetInterface {
    std::string name;
    std::vector<NetAddress> addresses;
};

struct SystemReads {
    // The whole file; nullopt when it cannot be read.
    std::function<std::optional<std::string>(const std::string& path)> readFile;
    // The names in a folder without "." and ".."; empty when unreadable.
    std::function<std::vector<std::string>(const std::string& path)> listDir;
    // True when the path exists (a link counts whether or not it leads anywhere).
    std::function<bool(const std::string& path)> exists;
    // The kernel release of uname ("6.1.0-18-amd64"); "" when unknown.
    std::function<std::string()> kernelRelease;
    std::function<unsigned()> effectiveUid;
    // Names of the groups the process belongs to.
    std::function<std::vector<std::string>()> groupNames;
    // The log-on name; "" when unknown.
    std::function<std::string()> userName;
    // IPv4 interfaces with their addresses, in the system's order.
    std::function<std::vector<NetInterface>()> interfaces;
    // Device node of a tty name ("ttyUSB0" -> "/dev/ttyUSB0").
    std::function<std::string(const std::string& ttyName)> devicePath;
};

// The table in force; every empty entry answers as the real system does.
SystemReads& GetSystemReads();
// Back to the real system (tests).
void ResetSystemReads();
// The real system's table.
SystemReads RealSystemReads();

// A value read from the system as the program keeps it: cut at the first
// control byte (a line end included) and at maxLength bytes.
std::string CutSystemValue(std::string_view text, std::size_t maxLength);

// The values of every "key<separator>value" line of a kernel text whose key
// (blanks and tabs around it ignored) is key; the value without its leading
// blanks and tabs ("model name\t: X" -> "X" for ':').
std::vector<std::string> KeyedValues(std::string_view text, std::string_view key, char separator);

// Calls a table entry, or the real system's when the entry is empty.
std::optional<std::string> ReadSystemFile(const std::string& path);
std::vector<std::string> ListSystemDir(const std::string& path);
bool SystemPathExists(const std::string& path);
std::string SystemKernelRelease();
unsigned SystemEffectiveUid();
std::vector<std::string> SystemGroupNames();
std::string SystemUserName();
std::vector<NetInterface> SystemInterfaces();
std::string SystemDevicePath(const std::string& ttyName);

} // namespace meridal::platform
