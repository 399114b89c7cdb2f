#pragma once
// Layers for the writer tests: records built by hand, or a file as read,
// at 1000 dots per inch.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "desk/DrawInfo.h"

namespace export_test_layers {

// A record of a round aperture of the given size (dots), dark.
inline VECTOR_INFO Record(int32_t mode, double x1, double y1, double x2, double y2, double size) {
    VECTOR_INFO v{};
    v.PlotMode = mode;
    v.X1 = x1, v.Y1 = y1, v.X2 = x2, v.Y2 = y2;
    v.SizeX = v.SizeY = size;
    v.ApertureType = GERBER_AP_CIRCLE;
    v.Dark = 1;
    return v;
}

inline std::unique_ptr<CNCVector> ViewAt1000(std::unique_ptr<CNCVector> layer) {
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    layer->SetDIS(&view, 0);
    return layer;
}

// A layer of the records (copied).
inline std::unique_ptr<CNCVector> MakeLayer(const std::vector<VECTOR_INFO>& records) {
    Tarray list(sizeof(VECTOR_INFO), 1, static_cast<int32_t>(records.size()) + 16);
    for (const VECTOR_INFO& v : records)
        list.Insert(static_cast<uint64_t>(list.count) + 1, &v);
    return ViewAt1000(std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, &list, "layer.gbr",
                                                  nullptr, nullptr));
}

// The layer of a parsed file.
inline std::unique_ptr<CNCVector> LayerOf(CNCGerber& conv, const char* path) {
    return ViewAt1000(std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, conv.gerber->Records,
                                                  path, nullptr, &conv));
}

// The lines of a text file without their line ends (CR LF or LF); none when
// the file cannot be read.
inline std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

} // namespace export_test_layers
