// The machine side's outside files: distributor settings (".dss") as the
// program loads its saved copy and the dialog imports one, and controller
// firmware in S-record form as the probe reads it.

#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"
#include "machine/MdData2.h"
#include "machine/MdFirmware.h"

namespace meridal::fuzz {

Outcome ReadDistributorSettings(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (!file.Ok())
        return {true, "no memory file"};
    std::vector<uint8_t> bytes, list;
    std::string reason;
    if (!ReadDssFile(file.Path(), bytes, &reason) ||
        !ExpandConfigInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), list, &reason))
        return {true, reason};
    DISTRIBUTOR_FIELDS fields;
    const int found = DecodeDistributorFields(bytes.data(), static_cast<uint32_t>(bytes.size()), fields);
    DecodeConfigInfo_Ex2(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ClearMemoryEULA();
    if (!found)
        return {true, "no field"};
    // What was read builds a block again.
    std::vector<uint8_t> again;
    BuildCompressedInfo(fields, again, nullptr);
    return {};
}

Outcome ReadFirmwareSRecords(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    std::string reason;
    if (!LoadMdCNCQOLVFirmwareSrecText(std::string(reinterpret_cast<const char*>(data), size), image,
                                       &reason))
        return {true, reason};
    FlashArray array;
    if (!BuildMdCNCQOLVFirmwareFlashArray(image.data(), static_cast<uint32_t>(image.size()), array,
                                          nullptr, nullptr, nullptr))
        return {true, "nothing to program"};
    SummariseFlashWalk(array, 0);
    return {};
}

} // namespace meridal::fuzz
