// A tool-table file as the tool table dialog reads it, then written back and
// read again: the rewrite must keep every tool the first read found, the
// shown ones and the sections after a disabled tool alike.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzTargets.h"
#include "foundation/IniFile.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ToolTable.h"

namespace meridal::fuzz {

Outcome ReadToolTableFile(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (!file.Ok())
        return {true, "no memory file"};
    ToolTableLoad load = LoadToolTableRows(file.Path(), 0, 0);
    SortToolRows(load.shown, static_cast<int32_t>(size % 7), size % 2 != 0);
    for (int32_t filter : {4, 16, 64, 256})
        for (const auto& t : load.shown)
            (void)ToolTableShows(filter, t, 0.04);
    const std::string& folder = ScratchFolder("tools");
    if (folder.empty())
        return {true, "no temporary folder"};
    const std::string out = folder + "/t.tbl";
    if (!SaveToolTableRows(out.c_str(), load.shown, load.hidden, load.beyond))
        return {true, "not written"};
    const ToolTableLoad again = LoadToolTableRows(out.c_str(), 0, 0);
    if (again.shown.size() != load.shown.size() || again.beyond.size() != load.beyond.size())
        std::abort();
    unlink(out.c_str());

    // The same file as a tool set's (eight slots): a rewrite keeps every
    // refused tool as the file held it, so the next read refuses it again.
    const std::string set = folder + "/set.tbl";
    if (FILE* f = std::fopen(set.c_str(), "wb")) {
        const bool written = std::fwrite(data, 1, size, f) == size;
        std::fclose(f);
        if (!written)
            return {};
    }
    size_t refused = 0;
    for (int pass = 0; pass < 2; ++pass) {
        IniClearCache();
        IniDocument doc;
        std::string why;
        if (!IniLoadDocument(set, &doc, &why))
            break;
        std::vector<ToolTableEntry> setTools;
        for (int32_t i = 1; i <= 8; ++i) {
            MAIN_TOOL_TABLE_STRUCT t{};
            bool enabled = false;
            ReadToolSetTool(doc, set.c_str(), i, &t, &enabled);
            setTools.push_back({i, t, -1.0, nullptr, enabled});
        }
        const size_t now = ToolFileRefusals(set.c_str()).size();
        if (pass == 1 && now != refused)
            std::abort();
        refused = now;
        if (pass == 0 && !SaveToolTableFile(set.c_str(), setTools))
            break;
    }
    (void)TakeToolFileRefusalNotice();
    unlink(set.c_str());
    return {};
}

} // namespace meridal::fuzz
