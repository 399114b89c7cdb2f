// The placement-list reader driven from a block of bytes, as the import and
// the filter window use it.
#include <string>

#include "fuzz/FuzzTargets.h"
#include "odb/PickAndPlace.h"

namespace meridal::fuzz {

Outcome ReadPlacementList(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (!file.Ok())
        return {true, "no memory file"};
    TPickAndPlaceClass list(file.Path(), 0);
    if (!list.Process())
        return {true, "no components"};
    // What the window and the drawing do next: select by designator, mirror
    // again (a second read of the same file).
    list.Select(list.Components[0].Designator);
    list.Select(list.Components[list.Count - 1].Designator);
    if (list.ApplyMirror(3) && list.IsValidPNP())
        list.DeSelect(list.Components[0].Designator);
    return {};
}

} // namespace meridal::fuzz
