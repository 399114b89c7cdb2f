// meridal-probe markers FILE.tck [--program OUT.GNC] [--excellon OUT --format FLAGS]:
// reads a registration pins and thumbtacks file and prints "markers N",
// "pins N visible V", "thumbtacks N", then "pin X Y" for every visible pin in
// X order (inches, 4 decimals); with --program writes the pins' drilling
// program, with --excellon their drill file in the format of FLAGS (the
// output set's format flags, decimal or 0x hexadecimal); "wrote PATH" for
// each file written.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editing/Markers.h"
#include "foundation/AtomicSave.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

int RunMarkers(const Args& args) {
    const std::string& path = args[0];
    std::string program, excellon;
    uint32_t flags = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size())
            return ProbeFail(path, 0, "option " + a + " needs a value");
        if (a == "--program") {
            program = args[++i];
        } else if (a == "--excellon") {
            excellon = args[++i];
        } else if (a == "--format") {
            const std::string& v = args[++i];
            char* end = nullptr;
            const unsigned long n = std::strtoul(v.c_str(), &end, 0);
            if (end == v.c_str() || *end || n > 0xFFFFFFFFul)
                return ProbeFail(path, 0, "bad format flags " + v);
            flags = static_cast<uint32_t>(n);
        } else {
            return ProbeFail(path, 0, "unknown option " + a);
        }
    }
    if (FILE* f = std::fopen(path.c_str(), "rb"))
        std::fclose(f);
    else
        return ProbeFail(path, 0, "cannot open the file");
    std::vector<Merid_MARKERS_STRUCT> markers;
    std::string why;
    int32_t whyLine = 0;
    ReadMarkersFile(path, markers, &why, &whyLine);
    if (!why.empty())
        return ProbeFail(path, whyLine, why);
    int pins = 0, visible = 0, tacks = 0;
    std::vector<const Merid_MARKERS_STRUCT*> shown;
    for (const auto& m : markers) {
        if (m.type == 0) {
            ++pins;
            if (m.visible) {
                ++visible;
                shown.push_back(&m);
            }
        } else if (m.type == 1) {
            ++tacks;
        }
    }
    std::stable_sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->x < b->x; });
    Emit("markers", static_cast<long long>(markers.size()));
    Emit("pins", std::to_string(pins) + " visible " + std::to_string(visible));
    Emit("thumbtacks", tacks);
    for (const auto* m : shown)
        Emit("pin", FixedText(m->x / 10000.0, 4) + " " + FixedText(m->y / 10000.0, 4));
    if (!program.empty() && visible > 0) {
        const std::string text = DrillRegPinsProgram(markers);
        if (!SaveBytesAtomically(program.c_str(), text.data(), text.size()))
            return ProbeFail(program, 0, "cannot write the file");
        Emit("wrote", program);
    }
    if (!excellon.empty() && visible > 0) {
        std::vector<PIN_POSITION> positions;
        for (const auto* m : shown)
            positions.push_back({m->x / 10000.0, m->y / 10000.0});
        const std::string text = RegPinsExcellon(positions, "Registration Pins", flags);
        if (!SaveBytesAtomically(excellon.c_str(), text.data(), text.size()))
            return ProbeFail(excellon, 0, "cannot write the file");
        Emit("wrote", excellon);
    }
    return 0;
}

[[maybe_unused]] const bool markersVerb = RegisterVerb(
    {"markers", "FILE.tck [--program OUT.GNC] [--excellon OUT --format FLAGS]", -1, &RunMarkers});

} // namespace
} // namespace meridal::probe
