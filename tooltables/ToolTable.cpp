#include "tooltables/ToolTable.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "tooltables/NumberText.h"

Tarray* ArrayMainToolTable = nullptr;

namespace {

const char* kMainToolTableFile = "ToolTable.tbl";

// A number from a hand-edited or foreign file never reaches the path
// offsets as an infinity or NaN.
double Finite(double v) {
    return std::isfinite(v) ? v : 0.0;
}

void SectionName(char* buffer, size_t size, int32_t index) {
    std::snprintf(buffer, size, "Tool%i", static_cast<int>(index));
}

// The comment is written into G-code comment lines; a line break in it would
// end the comment and run the rest as G-code.
void BlankControlCharacters(char* text) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7F)
            *p = ' ';
    }
}

} // namespace

bool GetRecordToolTable(const char* file, int32_t index, MAIN_TOOL_TABLE_STRUCT* record,
                        double* hole, ATC_TOOLHOLDER_INFO_STRUCT* holder, bool* enabled) {
    char section[32];
    SectionName(section, sizeof section, index);
    const int32_t operation = GetInt_INI(file, section, "Operation", -1);
    if (operation < 0 || !record) {
        if (enabled)
            *enabled = false;
        return false;
    }
    const bool isEnabled = GetInt_INI(file, section, "Enabled", -1) != 0;
    if (enabled)
        *enabled = isEnabled;

    record->Operation = operation;
    double diameter = Finite(GetDouble_INI(file, section, "Diameter", 0.0));
    if (diameter >= 1.0)
        diameter /= 1000.0; // stored in thousandths of an inch
    record->Diameter = diameter < 0.0 ? 0.0 : diameter;
    record->FeedRate = Finite(GetDouble_INI(file, section, "FeedRate", 0.0));
    record->PlungeRate = Finite(GetDouble_INI(file, section, "PlungeRate", 0.0));
    record->speed = Finite(GetDouble_INI(file, section, "speed", 0.0));
    record->Type = GetInt_INI(file, section, "Type", 0);
    record->Z = Finite(GetDouble_INI(file, section, "Z", 0.0));
    record->CounterSink = GetInt_INI(file, section, "CounterSink", 0);
    record->ToolTip = Finite(GetDouble_INI(file, section, "ToolTip", 0.0));
    record->PDZ = Finite(GetDouble_INI(file, section, "PDZ", 0.0));
    GetString_INI(file, section, "Comment", record->Comment, sizeof record->Comment, "");
    BlankControlCharacters(record->Comment);
    if (hole)
        *hole = Finite(GetDouble_INI(file, section, "Hole", 0.0));
    if (holder)
        holder->State = GetInt_INI(file, section, "TH.State", 0);
    record->ToolID = GetInt_INI(file, section, "ToolID", -1);
    record->TypeID = GetInt_INI(file, section, "TypeID", -1);
    return isEnabled;
}

bool SetRecordToolTable(const char* file, int32_t index, const MAIN_TOOL_TABLE_STRUCT* record,
                        double hole, const ATC_TOOLHOLDER_INFO_STRUCT* holder, bool enabled) {
    if (!file || !record)
        return false;
    char section[32];
    SectionName(section, sizeof section, index);
    for (const auto& [key, value] : meridal::ToolRecordKeys(record, hole, holder, enabled)) {
        if (!SetString_INI(file, section, key.c_str(), value.c_str())) {
            ErrorPrintf("Tool %i not written to '%s'\r\n", static_cast<int>(index), file);
            return false;
        }
    }
    return true;
}

bool InstallArrayMainToolTable() {
    if (!ArrayMainToolTable) {
        ArrayMainToolTable = new (std::nothrow) Tarray(kMainToolRecordSize, 1, 30);
        if (!ArrayMainToolTable)
            return false;
    }
    return LoadArrayMainToolTable();
}

bool LoadArrayMainToolTable() {
    if (!ArrayMainToolTable)
        return false;
    char path[1024] = {};
    MakeFullPathName_Ex(path, sizeof path, kMainToolTableFile);
    ArrayMainToolTable->Clear();
    for (int32_t index = 1;; ++index) {
        MAIN_TOOL_TABLE_STRUCT record{};
        if (!GetRecordToolTable(path, index, &record))
            break;
        if (!ArrayMainToolTable->Insert(static_cast<uint64_t>(index), &record))
            break;
    }
    return ArrayMainToolTable->count > 0;
}

bool UnInstallArrayMainToolTable() {
    delete ArrayMainToolTable;
    ArrayMainToolTable = nullptr;
    return true;
}

namespace meridal {

std::vector<std::pair<std::string, std::string>>
ToolRecordKeys(const MAIN_TOOL_TABLE_STRUCT* record, double hole,
               const ATC_TOOLHOLDER_INFO_STRUCT* holder, bool enabled) {
    // Doubles as "%f", integers as "%i", the way every tool file holds them.
    const auto d = [](double v) { return FixedText(v, 6); };
    const auto i = [](int32_t v) { return std::to_string(v); };
    // The comment as a terminated copy: a record from memory may fill its field.
    const std::string comment(record->Comment, strnlen(record->Comment, sizeof record->Comment));
    std::vector<std::pair<std::string, std::string>> keys = {
        {"Enabled", i(enabled ? 1 : 0)},
        {"Z", d(record->Z)},
        {"CounterSink", i(record->CounterSink)},
        {"Diameter", d(record->Diameter)},
        {"FeedRate", d(record->FeedRate)},
        {"PlungeRate", d(record->PlungeRate)},
        {"speed", d(record->speed)},
        {"ToolTip", d(record->ToolTip)},
        {"Type", i(record->Type)},
        {"Operation", i(record->Operation)},
        {"Comment", comment.substr(0, comment.find_first_of("\r\n"))},
        {"PDZ", d(record->PDZ)}};
    if (hole >= 0.0)
        keys.emplace_back("Hole", d(hole));
    if (holder)
        keys.emplace_back("TH.State", i(holder->State));
    keys.emplace_back("ToolID", i(record->ToolID));
    keys.emplace_back("TypeID", i(record->TypeID));
    return keys;
}

bool SaveToolTableFile(const char* path, const std::vector<ToolTableEntry>& entries) {
    if (!path || !*path)
        return false;
    IniDocument doc;
    for (const auto& e : entries) {
        char section[32];
        SectionName(section, sizeof section, e.index);
        for (const auto& [key, value] : ToolRecordKeys(&e.record, e.hole, e.holder, e.enabled))
            doc.Set(section, key, value);
    }
    if (!SaveBytesAtomically(path, doc.Bytes().data(), doc.Bytes().size())) {
        ErrorPrintf("Tool table '%s' not written\r\n", path);
        return false;
    }
    return true;
}

void InstallToolTablesHooks() {
    auto& hooks = GetUtilsHooks();
    hooks.installMainToolTable = [] { InstallArrayMainToolTable(); };
    hooks.uninstallMainToolTable = [] { UnInstallArrayMainToolTable(); };
}

} // namespace meridal
