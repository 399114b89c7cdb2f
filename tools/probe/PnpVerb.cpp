// meridal-probe pnp FILE [--mirror x|y|xy]: reads one placement
// (pick-and-place) list and prints its format, the units of its bare
// numbers, its components by side, the mask of the fields they gave and the
// extent of the centres in inches as read (after mirroring, Y not negated).

#include <cstdio>
#include <string>

#include "odb/PickAndPlace.h"
#include "tools/probe/BoardInput.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

int RunPnp(const Args& args) {
    const std::string& path = args[0];
    uint32_t mirror = 0;
    for (size_t i = 1; i < args.size(); i += 2) {
        if (args[i] != "--mirror")
            return ProbeFail(path, 0, "unknown option " + args[i]);
        if (i + 1 >= args.size())
            return ProbeFail(path, 0, "option --mirror needs x, y or xy");
        const std::string& m = args[i + 1];
        if (m == "x")
            mirror = 1;
        else if (m == "y")
            mirror = 2;
        else if (m == "xy")
            mirror = 3;
        else
            return ProbeFail(path, 0, "option --mirror needs x, y or xy");
    }
    TPickAndPlaceClass list(path.c_str(), mirror);
    if (!list.Process() || !list.IsValidPNP())
        return ProbeFail(path, list.ErrorLine,
                         list.ErrorText[0] ? std::string(list.ErrorText) : list.RefusalText());
    long long top = 0, bottom = 0, unknown = 0;
    for (int32_t i = 0; i < list.Count; ++i) {
        const char side = list.Components[i].Layer;
        top += side == 'T';
        bottom += side == 'B';
        unknown += side != 'T' && side != 'B';
    }
    static const char* const kUnits[] = {"inch", "mil", "mm"};
    Emit("format", list.HeaderFound ? "csv" : "sectioned");
    Emit("units", list.Units >= 0 && list.Units <= 2 ? kUnits[list.Units] : "?");
    Emit("components", list.Count);
    Emit("top", top);
    Emit("bottom", bottom);
    Emit("unknown_side", unknown);
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%X", list.FieldsPresent);
    Emit("fields", mask);
    Emit("extent_in", Fixed4(list.MinX) + " " + Fixed4(list.MinY) + " " + Fixed4(list.MaxX) + " " +
                          Fixed4(list.MaxY));
    if (list.WarningCount > 0)
        Emit("warning", list.WarningMessage());
    return 0;
}

[[maybe_unused]] const bool pnpVerb = RegisterVerb({"pnp", "FILE [--mirror x|y|xy]", -1, &RunPnp});

} // namespace
} // namespace meridal::probe
