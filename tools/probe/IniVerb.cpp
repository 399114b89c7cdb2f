// meridal-probe ini FILE: how the settings engine reads an INI file, and
// whether writing every key back unchanged leaves the file byte for byte;
// then every settings row as the program reads the file as its settings file,
// limits applied, through the variables the libraries bind.
// meridal-probe ini FILE --command TEXT: runs one settings-console command on
// FILE as the program's settings file ("[Section].Key=?" reads, any other
// value writes) and prints what the console would tell.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "foundation/AtomicSave.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "gcodegen/GCodeGenInstall.h"
#include "appcore/SettingsRows.h"
#include "settings/SetupConsole.h"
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
    // The copy keeps the file's time: a file changed within the last second
    // is read again at every key, and the copy is no such change.
    if (!error)
        std::filesystem::last_write_time(folder / "Meridal.INI",
                                         std::filesystem::last_write_time(file, error), error);
    if (!error) {
        platform::SetProgramFolder(folder.string());
        ResetSettingsLocation();
        // The settings rows only: the writers would bring the whole of
        // program generation (and the drawing) into this window-free verb.
        InstallGCodeGenSettings();
        BindOutputSettings();
        ReadINI();
        ForEachSettingRow([](const SettingRowInfo& r) {
            Emit(std::string("row ") + r.section + "/" + r.key, RowValue(r));
        });
        for (const std::string& finding : SettingsFileFindings())
            Emit("settings_finding", finding);
        ResetSettingsLocation();
    }
    std::filesystem::remove_all(folder, error);
    return true;
}

// Runs the command on a copy in a private program folder; a set puts the
// copy back over the file in one rename.
int RunCommand(const std::string& file, const std::string& command) {
    if (!std::filesystem::is_regular_file(file))
        return ProbeFail(file, 0, "not a readable file");
    char pattern[] = "/tmp/meridal-probe-ini-XXXXXX";
    if (!mkdtemp(pattern))
        return ProbeFail(file, 0, "no temporary folder");
    const std::filesystem::path folder(pattern);
    std::error_code error;
    std::filesystem::copy_file(file, folder / "Meridal.INI", error);
    int rc = 0;
    if (error) {
        rc = ProbeFail(file, 0, error.message());
    } else {
        platform::SetProgramFolder(folder.string());
        ResetSettingsLocation();
        const SYS_COMMAND_RESULT r = RunSysCommand(command);
        ResetSettingsLocation();
        if (!r.valid) {
            rc = ProbeFail(file, 0, "unknown command");
        } else {
            if (!r.query) {
                IniDocument doc;
                std::string why;
                const std::string copy = (folder / "Meridal.INI").string();
                if (!IniLoadDocument(copy, &doc, &why) ||
                    !SaveBytesAtomically(file.c_str(), doc.Bytes().data(), doc.Bytes().size()))
                    rc = ProbeFail(file, 0, "not written");
            }
            if (rc == 0) {
                Emit("command", r.query ? "query" : "set");
                Emit("key_exists", r.exists ? "yes" : "no");
                Emit("value", r.value);
            }
        }
    }
    std::filesystem::remove_all(folder, error);
    return rc;
}

int RunIni(const Args& args) {
    const std::string& file = args[0];
    if (args.size() == 3 && args[1] == "--command")
        return RunCommand(file, args[2]);
    if (args.size() != 1)
        return ProbeFail(file, 0, "usage: ini FILE [--command TEXT]");
    IniDocument doc;
    std::string why;
    if (!IniLoadDocument(file, &doc, &why))
        return ProbeFail(file, 0, why);
    // The program sets such a settings file aside at start rather than read
    // every setting as its default.
    int32_t line = 0;
    unsigned byte = 0;
    if (IniNonTextByte(doc.Bytes(), &line, &byte)) {
        char reason[96];
        std::snprintf(reason, sizeof reason,
                      "not an INI file: it holds the byte 0x%02X, which no text holds", byte);
        return ProbeFail(file, line, reason);
    }
    IniDocument copy = doc;
    doc.ForEachKey([&](std::string_view section, std::string_view key, std::string_view) {
        // Only keys a caller can reach are written back (a repeated section's are not).
        if (const auto value = doc.Find(section, key))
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

[[maybe_unused]] const bool iniVerb = RegisterVerb({"ini", "FILE [--command TEXT]", -1, &RunIni});

} // namespace
} // namespace meridal::probe
