// The registration pins file (".tck") and the surface transformation's point
// file (".MDFT") read from a block of bytes, then written back and read
// again: a rewrite must keep every marker and every pair the first read found.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editing/Markers.h"
#include "editing/SurfaceTrans.h"
#include "fuzz/FuzzTargets.h"

namespace meridal::fuzz {

Outcome ReadMarkersAndPoints(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (!file.Ok())
        return {true, "no memory file"};
    const std::string& folder = ScratchFolder("markers");
    if (folder.empty())
        return {true, "no temporary folder"};
    std::vector<Merid_MARKERS_STRUCT> markers;
    const bool any = ReadMarkersFile(file.Path(), markers);
    if (any) {
        const std::string out = folder + "/m.tck";
        if (!WriteMarkersFile(out, markers))
            return {true, "not written"};
        std::vector<Merid_MARKERS_STRUCT> again;
        ReadMarkersFile(out, again);
        if (again.size() != markers.size())
            std::abort();
        unlink(out.c_str());
    }
    TSurfaceTrans model;
    if (model.LoadFile(file.Path())) {
        double x = 0, y = 0;
        model.CalcXY(0.5, 0.5, &x, &y);
        const std::string out = folder + "/p.MDFT";
        if (!model.SaveFile(out))
            std::abort();
        TSurfaceTrans back;
        if (!back.LoadFile(out) || back.pairs.size() != model.pairs.size())
            std::abort();
        unlink(out.c_str());
    }
    return {!any, any ? "" : "no marker"};
}

} // namespace meridal::fuzz
