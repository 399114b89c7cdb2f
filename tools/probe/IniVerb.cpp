// meridal-probe ini FILE: how the settings engine reads an INI file, and
// whether writing every key back unchanged leaves the file byte for byte.
#include <string>

#include "foundation/IniFile.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

int RunIni(const Args& args) {
    const std::string& file = args[0];
    IniDocument doc;
    std::string why;
    if (!IniLoadDocument(file, &doc, &why))
        return ProbeFail(file, 0, why);
    IniDocument copy = doc;
    doc.ForEachKey([&](std::string_view section, std::string_view key, const std::string&) {
        // Only keys a caller can reach are written back (a repeated section's are not).
        if (const std::string* value = doc.Find(section, key))
            copy.Set(section, key, *value);
    });
    Emit("sections", doc.SectionCount());
    Emit("keys", doc.KeyCount());
    Emit("duplicate_keys", doc.DuplicateKeyCount());
    Emit("rewrite_identical", copy.Bytes() == doc.Bytes() ? "yes" : "no");
    return 0;
}

[[maybe_unused]] const bool iniVerb = RegisterVerb({"ini", "FILE", 1, &RunIni});

} // namespace
} // namespace meridal::probe
