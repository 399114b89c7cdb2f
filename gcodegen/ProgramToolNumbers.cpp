#include "gcodegen/ProgramToolNumbers.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "gcodegen/ProgramSet.h"
#include "tooltables/ProjectTools.h"

namespace meridal {

namespace {

bool IsGap(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Calls f(start of the digits, end of the digits, number) for every whole T
// word of text.
template <typename F> void ForEachToolWord(std::string_view text, F&& f) {
    for (size_t at = text.find('T'); at != std::string_view::npos; at = text.find('T', at + 1)) {
        if (at > 0 && !IsGap(text[at - 1]))
            continue;
        size_t d = at + 1;
        while (d < text.size() && text[d] >= '0' && text[d] <= '9')
            ++d;
        if (d == at + 1 || (d < text.size() && !IsGap(text[d])))
            continue;
        int32_t n = 0;
        if (std::from_chars(text.data() + at + 1, text.data() + d, n).ec != std::errc())
            continue;
        f(at + 1, d, n);
    }
}

bool SameTool(const PROGRAM_TOOL& a, const PROGRAM_TOOL& b) {
    if (a.projectId != 0 && a.projectId == b.projectId)
        return true;
    return a.projectId != 0 && b.projectId != 0 && a.toolId >= 0 && a.toolId == b.toolId &&
           a.tool.Type == b.tool.Type && a.tool.Diameter == b.tool.Diameter;
}

// The programs of each side in their joined order, then the stencil; the
// top side first.
constexpr uint32_t kSideOrder[2][8] = {{1, 128, 8192, 4, 512, 32768, 16, 2048},
                                       {2, 256, 16384, 8, 1024, 65536, 32, 4096}};

// A T word of a stored program as the last numbering met it: the number its
// writer gave it and the project tools it stands for, as the writer recorded
// them. A program may use a tool of another group: the rubout programs start
// with the insulation tools merged into the rubout tools.
struct MET_TOOL {
    uint32_t code;
    int32_t written;
    std::vector<uint32_t> ids;
};

std::vector<MET_TOOL>& Met() {
    static std::vector<MET_TOOL> met;
    return met;
}

std::vector<uint32_t> IdsOf(int32_t written, const TOOL_ID_RECORDS* ids) {
    std::vector<uint32_t> out;
    if (!ids)
        return out;
    for (const TOOL_ID_RECORD& r : *ids)
        if (r.written == written)
            out.push_back(r.id);
    return out;
}

// The tool behind a T word, with the ToolIDs its project tools carry now.
PROGRAM_TOOL Describe(const MET_TOOL& m) {
    PROGRAM_TOOL t;
    t.code = m.code;
    t.written = m.written;
    bool agree = true;
    bool first = true;
    for (const uint32_t id : m.ids) {
        MAIN_TOOL_TABLE_STRUCT tool{};
        int32_t slot = 0;
        if (!GetToolProperties(id, &tool, slot, nullptr)) {
            agree = false;
            continue;
        }
        if (first) {
            t.projectId = id;
            t.tool = tool;
            t.toolId = tool.ToolID;
            first = false;
        } else if (tool.ToolID != t.toolId) {
            agree = false;
        }
    }
    if (!agree || t.toolId < 0)
        t.toolId = -1;
    // A recorded tool whose table is gone still names the same tool wherever
    // it was recorded.
    if (t.projectId == 0 && !m.ids.empty())
        t.projectId = m.ids.front();
    return t;
}

} // namespace

std::vector<int32_t> AssignToolNumbers(const std::vector<PROGRAM_TOOL>& tools) {
    std::vector<int32_t> number(tools.size(), 0);
    std::map<int32_t, size_t> holder; // number -> the first tool holding it
    // A tool that already has a number, met again, keeps it whatever this
    // T word wants; true when it did.
    auto numbered = [&](size_t i) {
        for (size_t k = 0; k < tools.size(); ++k)
            if (k != i && number[k] != 0 && SameTool(tools[k], tools[i])) {
                number[i] = number[k];
                return true;
            }
        return false;
    };
    // Round 0: the ToolIDs the user gave; round 1: the writers' numbers.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < tools.size(); ++i) {
            const PROGRAM_TOOL& t = tools[i];
            if ((t.toolId >= 0) != (round == 0) || number[i] != 0 || numbered(i))
                continue;
            const int32_t n = round == 0 ? t.toolId : t.written;
            if (n < 1)
                continue;
            auto [at, fresh] = holder.try_emplace(n, i);
            if (fresh || SameTool(tools[at->second], t))
                number[i] = n;
        }
    }
    int32_t next = 1;
    for (size_t i = 0; i < tools.size(); ++i) {
        if (number[i] != 0 || numbered(i))
            continue;
        while (holder.count(next))
            ++next;
        number[i] = next;
        holder.emplace(next, i);
    }
    return number;
}

std::vector<int32_t> ToolWords(std::string_view text) {
    std::vector<int32_t> words;
    std::set<int32_t> seen;
    ForEachToolWord(text, [&](size_t, size_t, int32_t n) {
        if (seen.insert(n).second)
            words.push_back(n);
    });
    return words;
}

namespace {

// The renamed words of text: where each one's digits lie and what replaces
// them. A text without any gives none.
struct Replacement {
    size_t from, to;
    char digits[12];
    size_t length;
};

std::vector<Replacement> Replacements(std::string_view text,
                                      const std::map<int32_t, int32_t>& renamed) {
    std::vector<Replacement> out;
    if (renamed.empty())
        return out;
    ForEachToolWord(text, [&](size_t from, size_t to, int32_t n) {
        auto it = renamed.find(n);
        if (it == renamed.end() || it->second == n)
            return;
        Replacement r{from, to, {}, 0};
        r.length = static_cast<size_t>(
            std::to_chars(r.digits, r.digits + sizeof r.digits, it->second).ptr - r.digits);
        out.push_back(r);
    });
    return out;
}

// text with the replacements made, written to out, which holds room for
// every byte of it.
void Replace(std::string_view text, const std::vector<Replacement>& all, char* out) {
    size_t copied = 0;
    for (const Replacement& r : all) {
        std::memcpy(out, text.data() + copied, r.from - copied);
        out += r.from - copied;
        std::memcpy(out, r.digits, r.length);
        out += r.length;
        copied = r.to;
    }
    std::memcpy(out, text.data() + copied, text.size() - copied);
}

size_t ReplacedSize(std::string_view text, const std::vector<Replacement>& all) {
    size_t size = text.size();
    for (const Replacement& r : all)
        size = size - (r.to - r.from) + r.length;
    return size;
}

} // namespace

bool RenameToolWords(std::string& text, const std::map<int32_t, int32_t>& renamed) {
    const std::vector<Replacement> all = Replacements(text, renamed);
    if (all.empty())
        return false;
    std::string out(ReplacedSize(text, all), '\0');
    Replace(text, all, out.data());
    text.swap(out);
    return true;
}

void ForgetNumberedTools() {
    Met().clear();
}

namespace {
// The tools of the stored programs as the last numbering met them, with the
// ToolIDs of now; those of a program no longer stored are left out.
std::vector<PROGRAM_TOOL> MetTools() {
    std::vector<PROGRAM_TOOL> tools;
    for (const MET_TOOL& m : Met()) {
        char** text = ProgramStoreEntry(m.code);
        if (text && *text)
            tools.push_back(Describe(m));
    }
    return tools;
}
} // namespace

bool ProgramToolNumber(uint32_t id, int32_t* number) {
    const std::vector<PROGRAM_TOOL> tools = MetTools();
    const std::vector<int32_t> numbers = AssignToolNumbers(tools);
    size_t i = 0;
    for (const MET_TOOL& m : Met()) {
        char** text = ProgramStoreEntry(m.code);
        if (!text || !*text)
            continue;
        if (std::find(m.ids.begin(), m.ids.end(), id) != m.ids.end()) {
            if (number)
                *number = numbers[i];
            return true;
        }
        ++i;
    }
    return false;
}

void NumberProgramSetTools() {
    // Both sides count as one: a tool keeps its number in the top and the
    // bottom files.
    std::vector<MET_TOOL>& met = Met();
    met.clear();
    for (const auto& order : kSideOrder) {
        for (const uint32_t code : order) {
            char** text = ProgramStoreEntry(code);
            if (!text || !*text)
                continue;
            for (const int32_t w : ToolWords(*text))
                met.push_back({code, w, IdsOf(w, ProgramToolIds(code))});
        }
    }
    {
        const std::vector<PROGRAM_TOOL> tools = MetTools();
        const std::vector<int32_t> number = AssignToolNumbers(tools);
        std::map<uint32_t, std::map<int32_t, int32_t>> renamed;
        for (size_t i = 0; i < tools.size(); ++i)
            if (number[i] != tools[i].written)
                renamed[tools[i].code][tools[i].written] = number[i];
        for (auto& [code, map] : renamed) {
            char** entry = ProgramStoreEntry(code);
            // Renamed straight into the program's new block: a dense
            // board's program is megabytes, each copy of it a few
            // milliseconds.
            const std::string_view text(*entry);
            const std::vector<Replacement> all = Replacements(text, map);
            if (all.empty())
                continue;
            const size_t size = ReplacedSize(text, all);
            auto* copy = size + 1 <= 0xFFFFFFFFu
                             ? static_cast<char*>(__farmalloc(static_cast<uint32_t>(size + 1)))
                             : nullptr;
            if (!copy) {
                // Without memory the program keeps the writers' numbers.
                ErrorPrintf("NumberProgramSetTools: no memory for program %u\n", code);
                continue;
            }
            Replace(text, all, copy);
            copy[size] = 0;
            __farfree_Ex1(entry);
            *entry = copy;
            if (TOOL_ID_RECORDS* ids = ProgramToolIds(code))
                for (TOOL_ID_RECORD& r : *ids)
                    if (auto it = map.find(r.written); it != map.end())
                        r.written = it->second;
            for (const auto& [from, to] : map)
                ErrorPrintf("program %u: T%i -> T%i\n", code, from, to);
        }
    }
}

} // namespace meridal
