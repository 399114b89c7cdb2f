// meridal-probe apt FILE: reads an aperture list file as the completion of an
// RS-274-D file does and prints "entries N", then one line a definition in
// D-code order: "aperture D<code> <shape> P1 P2 P3" (sizes in the list's own
// unit, 6 decimals). A file without any definition is an error.

#include <cstdio>
#include <memory>
#include <string>

#include "foundation/Tarray.h"
#include "gerber/ApertureList.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

int RunApt(const Args& args) {
    const std::string& path = args[0];
    if (FILE* f = std::fopen(path.c_str(), "rb"))
        std::fclose(f);
    else
        return ProbeFail(path, 0, "cannot open the file");
    std::unique_ptr<Tarray> list(ImportAPT(path.c_str()));
    if (!list)
        return ProbeFail(path, 0, "no aperture definitions");
    Emit("entries", list->count);
    for (int32_t i = 0; i < list->count; ++i) {
        APERTURE_STRUCT e{};
        list->GetFromIndex(i, &e);
        Emit("aperture", "D" + std::to_string(e.DCode) + " " + ApertureShapeName(e.Type) + " " +
                             FixedText(e.Param1, 6) + " " + FixedText(e.Param2, 6) + " " +
                             FixedText(e.Param3, 6));
    }
    return 0;
}

[[maybe_unused]] const bool aptVerb = RegisterVerb({"apt", "FILE", 1, &RunApt});

} // namespace
} // namespace meridal::probe
