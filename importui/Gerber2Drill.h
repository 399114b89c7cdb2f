#pragma once
// Drill data that a board tool wrote as a Gerber layer of round flashes and
// round straight draws, turned into two Excellon files beside the Gerber
// file: "<name>.DRILL" with the holes (flashes) and "<name>.DRILLSLOT" with
// the slotRecords (draws, as G85 routes). Arcs, region edges and other aperture
// shapes carry no drill meaning and are left out.
//
// Threads: any (works on the records it is given and the two files).

#include <cstdint>
#include <string>
#include <vector>

class Gerber;

namespace meridal {

struct Gerber2DrillTool {
    uint64_t key = 0;     // diameter in 1/100000 inch, rounded
    double diameter = 0;  // inches, of the first record that made the key
};
struct Gerber2DrillHole {
    double x = 0, y = 0; // inches, Y up
    uint64_t tool = 0;
};
struct Gerber2DrillSlot {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint64_t tool = 0;
};
struct Gerber2DrillData {
    std::vector<Gerber2DrillTool> tools; // ascending keys
    std::vector<Gerber2DrillHole> holes; // record order
    std::vector<Gerber2DrillSlot> slotRecords;
};

// Collects the tools, holes and slotRecords of the records; scale: record units
// per inch. False when nothing was found.
bool CollectGerberDrills(const Gerber& gerber, double scale, Gerber2DrillData& out);
// The Excellon text of the holes (slotRecords false) or the slotRecords.
std::string Gerber2DrillText(const Gerber2DrillData& data, bool slotFile);
// The two output names of a Gerber file.
std::string Gerber2DrillHoleFile(const std::string& gerberFile);
std::string Gerber2DrillSlotFile(const std::string& gerberFile);
// Writes both files; false (with the file that failed) when one could not
// be written. written gets the paths written, in order.
bool WriteGerber2Drill(const Gerber2DrillData& data, const std::string& gerberFile,
                       std::vector<std::string>& written, std::string* failed);

} // namespace meridal
