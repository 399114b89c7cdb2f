/*
 * Filters the round flashes and straight draws out of a loaded Gerber layer and writes them as
 * Excellon text. CollectGerberDrills fills one Gerber2DrillData, and WriteGerber2Drill has
 * Gerber2DrillText format it twice, once for holes and once for slots. Holes and slots refer to
 * their tool by a rounded diameter key; tool numbers are given only while writing, so each file
 * counts its own tools from 1.
 */
#include "importui/Gerber2Drill.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/AtomicSave.h"
#include "foundation/NumberText.h"
#include "gerber/Gerber.h"
#include "gerber/VectorInfo.h"

namespace meridal {

namespace {

// Diameters that round to the same step share a tool: 0.0315 and 0.031501 both give 3150. Zero and
// negative values give 0.
uint64_t ToolKey(double diameter) {
    const double k = std::floor(diameter * 100000.0 + 0.5);
    return k <= 0 ? 0 : uint64_t(k);
}

void EnterTool(std::vector<Gerber2DrillTool>& tools, uint64_t key, double diameter) {
    // The binary search needs the list sorted and the insertion keeps it so. A key already present
    // keeps its first diameter.
    const auto it = std::lower_bound(tools.begin(), tools.end(), key,
                                     [](const Gerber2DrillTool& t, uint64_t k) { return t.key < k; });
    if (it == tools.end() || it->key != key)
        tools.insert(it, Gerber2DrillTool{key, diameter});
}

// "X%fY%f", made without the locale.
std::string Point(double x, double y) {
    return "X" + FixedText(x, 6) + "Y" + FixedText(y, 6);
}

} // namespace

bool CollectGerberDrills(const Gerber& gerber, double scale, Gerber2DrillData& out) {
    out = Gerber2DrillData{};
    // Written this way round, the test also refuses a scale that is not a number, before anything
    // is divided by it.
    if (!(scale > 0))
        return false;
    const int32_t n = gerber.RecordCount();
    for (int32_t i = 0; i < n; ++i) {
        const VECTOR_INFO* r = gerber.Record(i);
        if (!r || r->MacroCode != 0 || r->ApertureType != GERBER_AP_CIRCLE || r->RegionFlag != 0)
            continue;
        if (r->PlotMode != Gerber::DrawList::PLOT_FLASH && r->PlotMode != Gerber::DrawList::PLOT_LINE)
            continue;
        // Unequal sizes mean the aperture is not round, so no single drill diameter fits it.
        if (r->SizeX != r->SizeY || !(r->SizeX > 0))
            continue;
        const double diameter = r->SizeX / scale;
        const uint64_t key = ToolKey(diameter);
        EnterTool(out.tools, key, diameter);
        // A draw that ends where it starts also counts as a hole. Y changes sign because the
        // results have Y pointing up.
        if (r->X1 == r->X2 && r->Y1 == r->Y2)
            out.holes.push_back({r->X1 / scale, -r->Y1 / scale, key});
        else
            out.slotRecords.push_back({r->X1 / scale, -r->Y1 / scale, r->X2 / scale, -r->Y2 / scale, key});
    }
    return !out.tools.empty() && (!out.holes.empty() || !out.slotRecords.empty());
}

std::string Gerber2DrillText(const Gerber2DrillData& data, bool slotFile) {
    auto used = [&](uint64_t key) {
        if (slotFile)
            return std::any_of(data.slotRecords.begin(), data.slotRecords.end(),
                               [key](const Gerber2DrillSlot& s) { return s.tool == key; });
        return std::any_of(data.holes.begin(), data.holes.end(),
                           [key](const Gerber2DrillHole& h) { return h.tool == key; });
    };
    std::string text = "M48\r\nINCH\r\n";
    int number = 0;
    char line[160];
    for (const Gerber2DrillTool& t : data.tools)
        if (used(t.key)) {
            // This loop and the one below must skip the same tools in the same order, or the
            // header's diameters would belong to other numbers. If only the first and third of
            // three tools are used, they become T01 and T02 in both places.
            std::snprintf(line, sizeof line, "T%02iC", ++number);
            text += line + FixedText(t.diameter, 6) + "\r\n";
        }
    text += "%\r\n";
    number = 0;
    for (const Gerber2DrillTool& t : data.tools) {
        if (!used(t.key))
            continue;
        std::snprintf(line, sizeof line, "T%02i\r\n", ++number);
        text += line;
        if (slotFile) {
            for (const Gerber2DrillSlot& s : data.slotRecords)
                if (s.tool == t.key)
                    text += Point(s.x1, s.y1) + "G85" + Point(s.x2, s.y2) + "\r\n";
        } else {
            for (const Gerber2DrillHole& h : data.holes)
                if (h.tool == t.key)
                    text += Point(h.x, h.y) + "\r\n";
        }
    }
    text += "M30\r\n";
    return text;
}

std::string Gerber2DrillHoleFile(const std::string& gerberFile) {
    return gerberFile + ".DRILL";
}

std::string Gerber2DrillSlotFile(const std::string& gerberFile) {
    return gerberFile + ".DRILLSLOT";
}

bool WriteGerber2Drill(const Gerber2DrillData& data, const std::string& gerberFile,
                       std::vector<std::string>& written, std::string* failed) {
    written.clear();
    bool all = true;
    // A hole file that cannot be written still leaves the slots to be kept.
    for (bool slotFile : {false, true}) {
        const std::string path = slotFile ? Gerber2DrillSlotFile(gerberFile)
                                       : Gerber2DrillHoleFile(gerberFile);
        const std::string text = Gerber2DrillText(data, slotFile);
        if (!SaveBytesAtomically(path.c_str(), text.data(), text.size())) {
            // The variable all is still true only at the first failure, so failed names that file
            // even if the second fails too.
            if (failed && all)
                *failed = path;
            all = false;
            continue;
        }
        written.push_back(path);
    }
    return all;
}

} // namespace meridal
