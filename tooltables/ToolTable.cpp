#include "tooltables/ToolTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/IniFile.h"
#include "foundation/NumberLimits.h"
#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "foundation/Translate.h"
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

namespace {

// One section's values, from the file functions or from a parsed document.
struct SectionReader {
    const char* file = nullptr;
    const meridal::IniDocument* doc = nullptr;
    char section[32] = {};

    // The value text as the file functions give it: cut at size - 1 bytes
    // and at a zero byte. False when the key is missing.
    bool Text(const char* key, char* buffer, int32_t size) const {
        if (!doc) {
            bool found = false;
            meridal::IniReadString(file, section, key, buffer, size, nullptr, &found);
            return found;
        }
        const auto value = doc->Find(section, key);
        size_t n = value ? std::min<size_t>(value->size(), size - 1) : 0;
        if (value)
            if (const void* zero = std::memchr(value->data(), 0, n))
                n = static_cast<size_t>(static_cast<const char*>(zero) - value->data());
        std::memcpy(buffer, value ? value->data() : "", n);
        buffer[n] = 0;
        return value.has_value();
    }
    int32_t Int(const char* key, int32_t def) const {
        char buf[128];
        if (!Text(key, buf, sizeof buf))
            return def;
        CheckWhole(key, buf, true);
        return meridal::IniTextInt(buf);
    }
    double Double(const char* key, double def) const {
        char buf[128];
        if (!Text(key, buf, sizeof buf))
            return def;
        CheckWhole(key, buf, false);
        return meridal::IniTextDouble(buf);
    }
    // A value that is not wholly a number ("0.05mm", "1,5") would be read up
    // to its first odd character: 0.05 in for 0.05 mm. Tool files write no
    // units, so such a value is refused; an empty one reads as 0.
    void CheckWhole(const char* key, const char* text, bool integer) const {
        if (!problem || !problem->empty() || !*text ||
            meridal::WholeNumberText(text, nullptr, integer))
            return;
        // "nan" and "inf" are told as what they are, by the size checks.
        if (!integer && !std::isfinite(meridal::IniTextDouble(text)))
            return;
        Note(key, text, "is not a number");
    }
    void Note(const char* key, const char* text, const char* why) const {
        std::string shown = text;
        if (shown.size() > 40)
            shown = shown.substr(0, 40) + "...";
        *problem = std::string(key) + " '" + shown + "' " + why;
    }

    // Where to note the first key whose number no tool can hold; may be null.
    std::string* problem = nullptr;
    // Notes key with why its value (inches, or rpm and inch/min for a
    // feed) cannot be taken, unless a problem is noted already.
    void Check(const char* key, double value, meridal::NumberUse use) const {
        const char* why = meridal::NumberProblem(value, use);
        if (!problem || !problem->empty() || !why)
            return;
        char text[128];
        Text(key, text, sizeof text);
        Note(key, text, why);
    }
};

// A number that is no size (a feed, a speed): any finite value of 0 or more.
void CheckRate(const SectionReader& in, const char* key, double value) {
    if (!std::isfinite(value) || value < 0)
        in.Check(key, value, meridal::NumberUse::Length);
}

bool ReadRecord(const SectionReader& in, MAIN_TOOL_TABLE_STRUCT* record, double* hole,
                ATC_TOOLHOLDER_INFO_STRUCT* holder, bool* enabled) {
    const int32_t operation = in.Int("Operation", -1);
    if (operation < 0 || !record) {
        if (enabled)
            *enabled = false;
        return false;
    }
    const bool isEnabled = in.Int("Enabled", -1) != 0;
    if (enabled)
        *enabled = isEnabled;

    using meridal::NumberUse;
    record->Operation = operation;
    double diameter = in.Double("Diameter", 0.0);
    if (diameter >= 1.0)
        diameter /= 1000.0; // stored in thousandths of an inch
    in.Check("Diameter", diameter, NumberUse::ToolSize);
    record->Diameter = Finite(diameter) < 0.0 ? 0.0 : Finite(diameter);
    const double feed = in.Double("FeedRate", 0.0);
    const double plunge = in.Double("PlungeRate", 0.0);
    const double speed = in.Double("speed", 0.0);
    CheckRate(in, "FeedRate", feed);
    CheckRate(in, "PlungeRate", plunge);
    CheckRate(in, "speed", speed);
    record->FeedRate = Finite(feed);
    record->PlungeRate = Finite(plunge);
    record->speed = Finite(speed);
    record->Type = in.Int("Type", 0);
    // Depths are signed; the tool's own length bounds them.
    const double z = in.Double("Z", 0.0);
    const double tip = in.Double("ToolTip", 0.0);
    const double pdz = in.Double("PDZ", 0.0);
    in.Check("Z", std::fabs(z), NumberUse::ToolSize);
    in.Check("ToolTip", tip, NumberUse::ToolSize);
    in.Check("PDZ", std::fabs(pdz), NumberUse::ToolSize);
    record->Z = Finite(z);
    record->CounterSink = in.Int("CounterSink", 0);
    record->ToolTip = Finite(tip);
    record->PDZ = Finite(pdz);
    in.Text("Comment", record->Comment, sizeof record->Comment);
    BlankControlCharacters(record->Comment);
    if (hole) {
        const double h = in.Double("Hole", 0.0);
        in.Check("Hole", h, NumberUse::ToolSize);
        *hole = Finite(h);
    }
    if (holder)
        holder->State = in.Int("TH.State", 0);
    record->ToolID = in.Int("ToolID", -1);
    record->TypeID = in.Int("TypeID", -1);
    return isEnabled;
}

} // namespace

bool GetRecordToolTable(const char* file, int32_t index, MAIN_TOOL_TABLE_STRUCT* record,
                        double* hole, ATC_TOOLHOLDER_INFO_STRUCT* holder, bool* enabled) {
    SectionReader in;
    in.file = file;
    // The job tools and tool sets keep what they read, as they always did;
    // a number no tool can hold is said, with its file, section and key.
    std::string problem;
    in.problem = &problem;
    SectionName(in.section, sizeof in.section, index);
    const bool result = ReadRecord(in, record, hole, holder, enabled);
    if (!problem.empty())
        ErrorPrintf("Tool file '%s' [%s]: %s\r\n", file ? file : "", in.section, problem.c_str());
    return result;
}

bool meridal::GetRecordToolTable(const IniDocument& doc, int32_t index,
                                 MAIN_TOOL_TABLE_STRUCT* record, double* hole,
                                 ATC_TOOLHOLDER_INFO_STRUCT* holder, bool* enabled,
                                 std::string* problem) {
    SectionReader in;
    in.doc = &doc;
    in.problem = problem;
    if (problem)
        problem->clear();
    SectionName(in.section, sizeof in.section, index);
    return ReadRecord(in, record, hole, holder, enabled);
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
    meridal::IniDocument doc;
    std::string why;
    if (!meridal::IniLoadDocument(path, &doc, &why))
        return false; // no table file yet: no tools
    ArrayMainToolTable->Reserve(doc.SectionCount());
    for (int32_t index = 1;; ++index) {
        MAIN_TOOL_TABLE_STRUCT record{};
        std::string problem;
        if (!meridal::GetRecordToolTable(doc, index, &record, nullptr, nullptr, nullptr, &problem))
            break;
        if (!problem.empty()) {
            // The tool-table dialog tells the user; no job picks this tool.
            ErrorPrintf("Tool table '%s' [Tool%i]: %s; tool left out\r\n", path,
                        static_cast<int>(index), problem.c_str());
            continue;
        }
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

namespace {

struct RefusalStore {
    std::mutex lock;
    std::vector<ToolFileRefusal> kept;
    size_t told = 0; // kept[0 .. told) were told
};
RefusalStore& Refusals() {
    static RefusalStore store;
    return store;
}

bool SameRecord(const MAIN_TOOL_TABLE_STRUCT& a, const MAIN_TOOL_TABLE_STRUCT& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

bool ReadToolSetTool(const IniDocument& doc, const char* file, int32_t index,
                     MAIN_TOOL_TABLE_STRUCT* record, bool* enabled, bool* refused) {
    if (refused)
        *refused = false;
    const std::string path = file ? file : "";
    RefusalStore& store = Refusals();
    if (index == 1) {
        // The file is read again: what its last reading refused is forgotten.
        std::lock_guard guard(store.lock);
        for (size_t i = store.kept.size(); i-- > 0;)
            if (store.kept[i].file == path) {
                store.kept.erase(store.kept.begin() + static_cast<std::ptrdiff_t>(i));
                if (i < store.told)
                    --store.told;
            }
    }
    if (!record)
        return false;
    MAIN_TOOL_TABLE_STRUCT read = *record;
    bool isEnabled = false;
    std::string problem;
    const bool result =
        meridal::GetRecordToolTable(doc, index, &read, nullptr, nullptr, &isEnabled, &problem);
    if (problem.empty()) {
        *record = read;
        if (enabled)
            *enabled = isEnabled;
        return result;
    }
    // Taken as 0, the number would give a tool of no size, feed or depth;
    // the tool is left out and the file keeps it as it is.
    ToolFileRefusal r;
    r.file = path;
    r.index = index;
    char section[32];
    SectionName(section, sizeof section, index);
    r.line = doc.LineOf(section, problem.substr(0, problem.find(' ')));
    r.why = std::string("[") + section + "] " + problem;
    doc.ForEachKeyIn(section, [&r](std::string_view key, std::string_view value) {
        r.section.emplace_back(std::string(key), std::string(value));
    });
    r.left = *record;
    ErrorPrintf("Tool file '%s' line %i: %s; tool left out\r\n", path.c_str(),
                static_cast<int>(r.line), r.why.c_str());
    {
        std::lock_guard guard(store.lock);
        store.kept.push_back(std::move(r));
    }
    if (enabled)
        *enabled = false;
    if (refused)
        *refused = true;
    return false;
}

std::vector<ToolFileRefusal> ToolFileRefusals(const char* file) {
    RefusalStore& store = Refusals();
    std::lock_guard guard(store.lock);
    std::vector<ToolFileRefusal> out;
    for (const auto& r : store.kept)
        if (file && r.file == file)
            out.push_back(r);
    return out;
}

bool ToolSectionKeptAsRefused(const char* file, int32_t index,
                              const MAIN_TOOL_TABLE_STRUCT& record) {
    RefusalStore& store = Refusals();
    std::lock_guard guard(store.lock);
    for (const auto& r : store.kept)
        if (file && r.file == file && r.index == index && SameRecord(r.left, record))
            return true;
    return false;
}

std::string TakeToolFileRefusalNotice() {
    RefusalStore& store = Refusals();
    std::lock_guard guard(store.lock);
    std::string text;
    std::string file;
    for (size_t i = store.told; i < store.kept.size(); ++i) {
        const ToolFileRefusal& r = store.kept[i];
        if (r.file != file) {
            file = r.file;
            text += GetTranslateText(
                        "[S753]", "The tool file '%s' holds a number no tool can hold:", {file}) +
                    "\n";
        }
        text +=
            GetTranslateText("[S652]", "line") + " " + std::to_string(r.line) + ": " + r.why + "\n";
    }
    if (!text.empty())
        text += GetTranslateText("[S754]",
                                 "These tools are left out; the files keep them as they are.");
    store.told = store.kept.size();
    return text;
}

bool SaveToolTableFile(const char* path, const std::vector<ToolTableEntry>& entries) {
    if (!path || !*path)
        return false;
    IniDocument doc;
    const std::vector<ToolFileRefusal> refusals = ToolFileRefusals(path);
    std::vector<bool> written(refusals.size(), false);
    const auto writeHeld = [&doc](const ToolFileRefusal& r, int32_t index) {
        char section[32];
        SectionName(section, sizeof section, index);
        // The first of two keys of one name is the one the reader takes.
        for (const auto& [key, value] : r.section)
            if (!doc.Find(section, key))
                doc.Set(section, key, value.substr(0, value.find_first_of("\r\n")));
    };
    int32_t last = 0;
    for (const auto& e : entries) {
        last = std::max(last, e.index);
        bool held = false;
        for (size_t i = 0; i < refusals.size() && !held; ++i)
            if (refusals[i].index == e.index && !e.enabled && SameRecord(e.record, refusals[i].left)) {
                writeHeld(refusals[i], e.index);
                written[i] = held = true;
            }
        if (held)
            continue;
        char section[32];
        SectionName(section, sizeof section, e.index);
        for (const auto& [key, value] : ToolRecordKeys(&e.record, e.hole, e.holder, e.enabled))
            doc.Set(section, key, value);
    }
    // A refused tool whose place holds another tool now goes behind the last.
    for (size_t i = 0; i < refusals.size(); ++i) {
        if (written[i])
            continue;
        bool taken = false;
        for (const auto& e : entries)
            taken |= e.index == refusals[i].index;
        const int32_t index = taken ? last + 1 : refusals[i].index;
        writeHeld(refusals[i], index);
        last = std::max(last, index);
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
