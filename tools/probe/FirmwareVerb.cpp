// meridal-probe firmware IMAGE [--srec]: the flash records the controller
// update would send for a raw image (or an S-record file): their counts, the
// bytes programmed and the end record's offset and checksum.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/MdFirmware.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

// Needs the image name in args[0]. Both input forms end in the same byte vector, so everything
// after the reading is common to them.
int RunFirmware(const Args& args) {
    const std::string& file = args[0];
    bool srec = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--srec") {
            srec = true;
        } else {
            // A wrong option goes to stderr and returns 1, unlike the input errors, which go
            // through ProbeFail.
            std::fprintf(stderr, "error: unknown option '%s'\n", args[i].c_str());
            return 1;
        }
    }
    std::vector<uint8_t> image;
    std::string reason;
    if (srec) {
        if (!LoadMdCNCQOLVFirmwareSrec(file.c_str(), image, &reason))
            return ProbeFail(file, 0, reason);
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return ProbeFail(file, 0, "cannot be read");
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Exactly 1048576 bytes still pass; one more is refused. Only raw images are measured
        // here.
        if (image.size() > (1u << 20))
            return ProbeFail(file, 0, "larger than the controller's flash");
    }
    FlashArray array;
    uint32_t bytes = 0, programs = 0, erases = 0;
    const bool built = BuildMdCNCQOLVFirmwareFlashArray(
        image.data(), static_cast<uint32_t>(image.size()), array, &bytes, &programs, &erases);
    if (!built)
        return ProbeFail(file, 0, "nothing to program");
    // The version is stored low byte first, so bytes 0x34 0x12 give 0x1234. Its second byte lies
    // at 0xB401, so the image needs at least 0xB402 bytes; a shorter one counts as version 0.
    const uint16_t version =
        image.size() >= 0xB402 ? static_cast<uint16_t>(image[0xB400] | (image[0xB401] << 8)) : 0;
    const FLASH_WALK walk = SummariseFlashWalk(array, version);
    Emit("records", static_cast<long long>(array.size()));
    Emit("erase", erases);
    Emit("program", programs);
    Emit("program_bytes", bytes);
    Emit("end_offset", walk.endOffset);
    // "0x", eight digits and the terminator take 11 of the 16 bytes.
    char sum[16];
    std::snprintf(sum, sizeof sum, "0x%08X", walk.endChecksum);
    Emit("checksum", sum);
    return 0;
}

[[maybe_unused]] const bool firmwareVerb =
    RegisterVerb({"firmware", "IMAGE [--srec]", -1, &RunFirmware});

} // namespace
} // namespace meridal::probe
