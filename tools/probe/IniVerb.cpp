// meridal-probe ini FILE: how the settings engine reads an INI file, and
// whether writing every key back unchanged leaves the file byte for byte;
// then every settings row as the program reads the file as its settings file,
// limits applied, through the variables the libraries bind.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "gcodegen/MachiningParams.h"
#include "mainwindow/core/SettingsRows.h"
#include "output/OutputSettings.h"
#include "platform/Folders.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

std::string RowValue(const SettingRowInfo& r) {
    switch (r.type) {
    case SettingType::Bool:
    case SettingType::Int:
        return std::to_string(SettingInt(r.section, r.key));
    case SettingType::Real: {
        char text[64];
        std::snprintf(text, sizeof text, "%.10g", SettingReal(r.section, r.key));
        return text;
    }
    case SettingType::Text:
        return "\"" + SettingText(r.section, r.key) + "\"";
    }
    return {};
}

// Reads a copy of the file as the settings file of a private program folder,
// so that the file itself is never written.
bool EmitRows(const std::string& file) {
    char pattern[] = "/tmp/meridal-probe-ini-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    const std::filesystem::path folder(pattern);
    std::error_code error;
    std::filesystem::copy_file(file, folder / "Meridal.INI", error);
    if (!error) {
        platform::SetProgramFolder(folder.string());
        ResetSettingsLocation();
        InstallGCodeGenHooks();
        BindOutputSettings();
        ReadINI();
        ForEachSettingRow([](const SettingRowInfo& r) {
            Emit(std::string("row ") + r.section + "/" + r.key, RowValue(r));
        });
        ResetSettingsLocation();
    }
    std::filesystem::remove_all(folder, error);
    return true;
}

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
    if (!EmitRows(file))
        return ProbeFail(file, 0, "no temporary folder for the settings rows");
    return 0;
}

[[maybe_unused]] const bool iniVerb = RegisterVerb({"ini", "FILE", 1, &RunIni});

} // namespace
} // namespace meridal::probe
