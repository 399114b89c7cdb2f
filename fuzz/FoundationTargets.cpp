// The settings-file reader and the compressor's decoder. Both also check
// what must hold for any input, so that a wrong result counts as a finding
// and not only a crash.

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/Compressor.h"
#include "foundation/FarMalloc.h"
#include "foundation/IniFile.h"
#include "fuzz/FuzzTargets.h"

namespace meridal::fuzz {

Outcome ReadSettingsFile(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (!file.Ok())
        return {true, "no memory file"};
    IniDocument doc;
    std::string why;
    if (!IniLoadDocument(file.Path(), &doc, &why))
        return {true, why};
    // The first key a look-up finds (with sections of one name, only the
    // first section's keys are found, as documented).
    int keys = 0;
    std::string section, key;
    doc.ForEachKey([&](std::string_view s, std::string_view k, std::string_view) {
        ++keys;
        if (section.empty() && key.empty() && doc.Find(s, k)) {
            section = s;
            key = k;
        }
    });
    const bool existing = !key.empty();
    // A write of a new key and of an existing one reads back as written.
    IniDocument changed(doc.Bytes());
    changed.Set("Meridal fuzz", "Written", "1");
    if (existing)
        changed.Set(section, key, "value");
    IniDocument reread(changed.Bytes());
    const auto written = reread.Find("Meridal fuzz", "Written");
    if (!written || *written != "1")
        std::abort();
    if (existing) {
        const auto value = reread.Find(section, key);
        if (!value || *value != "value")
            std::abort();
    }
    return {};
}

Outcome DecodeCompressed(const uint8_t* data, size_t size) {
    if (size > kREVid32Largest)
        return {true, "too large"};
    char* out = nullptr;
    uint32_t n = 0;
    if (!REVid32Decode(data, static_cast<uint32_t>(size), &out, &n))
        return {true, "invalid compressed data"};
    // What was decoded encodes and decodes back to the same bytes.
    char* packed = nullptr;
    uint32_t packedSize = 0;
    bool same = false;
    if (REVid32Encode(out, n, &packed, &packedSize)) {
        char* again = nullptr;
        uint32_t m = 0;
        if (REVid32Decode(packed, packedSize, &again, &m, n))
            same = m == n && (n == 0 || std::memcmp(again, out, n) == 0);
        if (again)
            __farfree_Ex1(&again);
        __farfree_Ex1(&packed);
    }
    if (out)
        __farfree_Ex1(&out);
    if (!same)
        std::abort();
    return {};
}

} // namespace meridal::fuzz
