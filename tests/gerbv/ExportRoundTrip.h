#pragma once
// What the round trips of the layer export share: the fixtures, the frame
// both pictures are drawn in, and the comparison of a written file with its
// source, by Meridal's pictures and by gerbv's, with the files whose
// difference is known and explained.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QString>

#include "gerber/Gerber.h"

namespace export_round_trip_test {

constexpr double kDpi = 1000;
// Differing pixels allowed, as a share of the source's copper, in our
// pictures and in gerbv's.
constexpr double kXorTolerance = 0.005;
constexpr double kGerbvXorTolerance = 0.005;
constexpr double kMarginInches = 0.05;

// The frame both pictures are drawn in, in the reader's dots (Y down).
struct Frame {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    void Add(const Gerber& g) {
        minX = std::min(minX, g.MinX), minY = std::min(minY, g.MinY);
        maxX = std::max(maxX, g.MaxX), maxY = std::max(maxY, g.MaxY);
    }
    bool Valid() const { return minX <= maxX && minY <= maxY; }
};

struct Comparison {
    int64_t copper = 0;  // the source's copper (cleared pixels of a negative image)
    int64_t differ = -1; // pixels set in one picture only; -1 when not drawn
};

// A fixture's path under tests/data (absolute paths as they are).
std::string DataPath(const std::string& rel);

// The Gerber fixtures, with the files that MERIDAL_ROUNDTRIP_FILES names.
std::vector<std::string> Fixtures();

// "" when every plain-aperture record of src comes back from out with its
// size; else what does not.
std::string ApertureSizesDiffer(const std::string& src, const std::string& out);

// A fresh folder for one fixture's files.
std::filesystem::path ScratchFolder(const std::string& tag, const std::string& name);

// Fixtures whose round trip differs, and why.
using KnownDifferences = std::map<std::string, const char*>;

// Draws src and out in the frame that holds both, by Meridal and, where it
// is installed, by gerbv (its pictures in dir), and expects them to agree
// unless the fixture's difference is known (in own, the export's own
// table, or in the table of every export); which says which export it is.
void ExpectSamePictures(const std::string& name, const std::string& src, const std::string& out,
                        const std::filesystem::path& dir, const char* which,
                        const KnownDifferences& own);

} // namespace export_round_trip_test
