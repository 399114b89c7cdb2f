// meridal-probe dss FILE: the header of a distributor settings file, whether
// its checksum holds, and the length of each field it carries.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Checksum.h"
#include "machine/MdData2.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

int RunDss(const Args& args) {
    const std::string& file = args[0];
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadDssFile(file, bytes, &reason))
        return ProbeFail(file, 0, reason);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    const uint16_t c = U16(bytes, 4);
    Emit("format", U16(bytes, 0));
    Emit("list_bytes", U16(bytes, 2));
    Emit("compressed_bytes", c);
    const bool sumOk = c + 8u <= size &&
                       CalcCheckSum16bit(bytes.data() + 8, c) == U16(bytes, 6);
    Emit("checksum", sumOk ? "ok" : "bad");
    std::vector<uint8_t> list;
    if (!ExpandConfigInfo(bytes.data(), size, list, &reason))
        return ProbeFail(file, 0, reason);
    for (uint8_t tag = 1; tag <= 6; ++tag) {
        std::vector<uint8_t> value;
        if (!GetCompressedInfoFieldType(tag, bytes.data(), size, value))
            continue;
        const bool wide = tag != 1 && tag != 4;
        // The value holds its terminator and two zero bytes behind it.
        const long long chars = wide ? static_cast<long long>(value.size() - 4) / 2
                                     : static_cast<long long>(value.size() - 3);
        Emit("field " + std::to_string(tag) + " chars", chars);
    }
    return 0;
}

[[maybe_unused]] const bool dssVerb = RegisterVerb({"dss", "FILE", 1, &RunDss});

} // namespace
} // namespace meridal::probe
