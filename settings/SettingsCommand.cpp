/*
 * Runs console commands that read or write one settings key, and remembers the writes so that they
 * can be made again later. Text is trimmed, parsed into section, key and value, then carried out,
 * and the key is read back for the answer. The list of writes lives for the whole program and is
 * emptied only by ForgetConsoleWrites.
 */
#include "settings/SetupConsole.h"

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/Settings.h"

// The console's commands apart from the system page's facts: a program that
// only reads and writes the settings file carries none of what gathers them.

namespace meridal {

namespace {

// A default no settings value can hold, so that "absent" and "empty" differ.
constexpr const char* kAbsent = "\x01";

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

struct Parsed {
    bool valid = false;
    std::string section, key, value;
};

// For "[Main].Speed=5", close is 5 and eq is 12, which gives "Main", "Speed" and "5". The first
// '=' after the section ends the key, so a value may contain more of them. Spaces inside the
// brackets or around the key are kept.
Parsed Parse(const std::string& text) {
    Parsed p;
    if (text.empty() || text[0] != '[')
        return p;
    const size_t close = text.find("].", 1);
    if (close == std::string::npos)
        return p;
    const size_t span = close + 2;
    // The span counts both brackets and the dot, so a section may have up to 59 characters. The
    // key's limit below also works out at 59.
    if (span < 2 || span > 62)
        return p;
    const size_t eq = text.find('=', close + 2);
    if (eq == std::string::npos)
        return p;
    const size_t keySpan = eq + 1 - close;
    if (keySpan < 2 || keySpan > 62)
        return p;
    p.section = text.substr(1, close - 1);
    p.key = text.substr(close + 2, eq - close - 2);
    // An empty section or key names nothing in the file.
    if (p.section.empty() || p.key.empty())
        return p;
    // At most 126 characters of the value are kept, which fits ReadKey's 128-byte buffer with its
    // terminator.
    p.value = text.substr(eq + 1, 126);
    p.valid = true;
    return p;
}

bool ReadKey(const std::string& section, const std::string& key, std::string* value) {
    char buf[128] = {};
    GetString_INI(section.c_str(), key.c_str(), buf, sizeof buf, kAbsent);
    if (std::strcmp(buf, kAbsent) == 0) {
        value->clear();
        return false;
    }
    *value = buf;
    return true;
}

// What the console wrote, in order, for the writes at program end.
std::vector<std::pair<std::string, std::string>>& ConsoleWrites() {
    static std::vector<std::pair<std::string, std::string>> writes;
    return writes;
}

} // namespace

void ReapplyConsoleWrites() {
    for (const auto& [sectionKey, value] : ConsoleWrites()) {
        // The first newline splits the entry again, matching the way RunSysCommand joined it. The
        // list is not cleared here, so a second call writes the same values again.
        const size_t cut = sectionKey.find('\n');
        SetString_INI(sectionKey.substr(0, cut).c_str(), sectionKey.substr(cut + 1).c_str(),
                      value.c_str());
    }
}

void ForgetConsoleWrites() {
    ConsoleWrites().clear();
}

SYS_COMMAND_RESULT RunSysCommand(const std::string& text) {
    SYS_COMMAND_RESULT r;
    const Parsed p = Parse(Trim(text));
    if (!p.valid)
        return r;
    r.valid = true;
    r.section = p.section;
    r.key = p.key;
    // Any value that starts with '?' is a query, so such a value cannot be stored from here. An
    // empty value, as in "[Main].Speed=", is a write.
    r.query = !p.value.empty() && p.value[0] == '?';
    if (!r.query) {
        SetString_INI(p.section.c_str(), p.key.c_str(), p.value.c_str());
        auto& writes = ConsoleWrites();
        const std::string sectionKey = p.section + '\n' + p.key;
        // Dropping the older entry keeps one per key and moves it to the end: writing A=1, B=2,
        // A=3 leaves B=2, A=3.
        std::erase_if(writes, [&](const auto& w) { return w.first == sectionKey; });
        writes.emplace_back(sectionKey, p.value);
    }
    r.exists = ReadKey(p.section, p.key, &r.value);
    return r;
}

bool ExecSysCommand(std::string& text, bool messages, const SysCommandBox& box) {
    text = Trim(text);
    if (text.empty())
        return false;
    // The command runs before messages and box are looked at, so a write takes place even when
    // there is no box to show the answer.
    const SYS_COMMAND_RESULT r = RunSysCommand(text);
    if (!messages)
        return r.valid && r.exists;
    if (!box)
        return true;
    if (!r.valid) {
        box(text, "Meridal -> Unknown Command", 1);
        return true;
    }
    std::string shown = "[" + r.section + "]." + r.key + "=" + (r.exists ? r.value : "Undefined");
    if (r.query) {
        box(shown, "Meridal -> Query", 0);
    } else {
        shown += "\r\n\r\nPlease, restart Meridal to have effect!";
        box(shown, "Meridal -> Set", 0);
    }
    return true;
}

} // namespace meridal
