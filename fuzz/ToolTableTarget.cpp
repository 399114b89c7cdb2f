// A tool-table file as the tool table dialog reads it, then written back and
// read again: the rewrite must keep every tool the first read found, the
// shown ones and the sections after a disabled tool alike.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/FuzzTargets.h"
#include "tooltables/MainToolTableRows.h"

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
    return {};
}

} // namespace meridal::fuzz
