// The aperture list files that complete RS-274-D Gerber files, and the
// polyline drawings placed on the desk: both read whole files from outside.

#include <memory>

#include "foundation/Tarray.h"
#include "fuzz/FuzzTargets.h"
#include "geometry/PNCClass.h"
#include "gerber/ApertureList.h"

namespace meridal::fuzz {

Outcome ReadApertureListFile(const uint8_t* data, size_t size) {
    std::unique_ptr<Tarray> list(ReadApertureList(reinterpret_cast<const char*>(data), size));
    if (!list || list->count == 0)
        return {true, "no aperture in the list"};
    return {};
}

Outcome ReadPolylineFile(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (!file.Ok())
        return {true, "no memory file"};
    TPNCClass drawing(file.Path());
    if (!drawing.Process()) {
        Outcome out{true, drawing.Failure ? drawing.Failure : "no polyline"};
        if (drawing.FailureLine > 0)
            out.message = "line " + std::to_string(drawing.FailureLine) + ": " + out.message;
        return out;
    }
    return {};
}

} // namespace meridal::fuzz
