#pragma once
// Facts about the computer for the system-information page: whether it is a
// virtual machine, its UUID, processor and base board. A query names a class
// and a property as the page asks for them; each is answered from the
// kernel's files (read through the platform's system-reads table):
//   Win32_ComputerSystemProduct UUID / Name / Vendor -> /sys/class/dmi/id/
//       product_uuid / product_name / sys_vendor
//   Win32_Processor Name -> the "model name" lines of /proc/cpuinfo
//   Win32_BaseBoard SerialNumber -> /sys/class/dmi/id/board_serial
// An unreadable file is a failed query.
//
// Thread safety: any thread.

#include <cstdint>
#include <string>
#include <vector>

// Runs the query (e.g. "SELECT * FROM Win32_Processor", property "Name") and
// copies the longest value of more than 3 characters (the first of equal
// lengths) into buffer, cut to size - 1; the buffer is zero-filled first. True
// when the result is not empty.
bool GetWQL(char* buffer, int32_t size, const char* query, const char* property);

bool GetUniqueUUID(char* buffer, int32_t size);
bool GetProductName(char* buffer, int32_t size);
bool GetProductVendor(char* buffer, int32_t size);
bool GetCPUID(char* buffer, int32_t size);
bool GetBoardInfo(char* buffer, int32_t size);

// The product name, or else the vendor, names a virtual machine.
bool IsVirtualMachine();
// The text begins (ASCII case ignored) with "VirtualBox", "Microsoft
// Corporation", "Virtual PC" or "VMware".
bool IsVirtualMachineName(const char* text);
// b begins with a (ASCII case ignored).
bool IsEqualStrings_Ex1001(const char* a, const char* b);

namespace meridal {
// The values a query collects (each cut at 255 characters and at a control
// byte, values of 3 characters or fewer left out); false when the query
// failed or is unknown.
bool CollectQueryValues(const char* query, const char* property, std::vector<std::string>* out);
} // namespace meridal
