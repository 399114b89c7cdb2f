#pragma once
// The ODB++ job whose bottom copper is a 10.7 MB layer, shared by the
// benchmarks of the window's import: the real job of the tests with that
// layer tiled, so that the layer is real copper, not made-up pads; and the
// desk their floor imports it on.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchSupport.h"
#include "desk/DrawInfo.h"
#include "editing/PlacementPosition.h"
#include "foundation/Utils.h"
#include "odb/OdbHooks.h"
#include "odb/PickAndPlace.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "project/Undo.h"
#include "toolpaths/JobSystem.h"
#include "odb/OdbArchive.h"
#include "odb/OdbText.h"

namespace meridal::bench {

// Processor time of the whole process (every thread), seconds.
inline double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double Number(std::string_view text) {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// The feature lines of a layer tiled nx x ny times, each copy shrunk by
// scale (its symbols alike) so that the board stays about 12 inches wide.
inline std::string TiledLayer(const std::string& features, int nx, int ny, double scale) {
    const std::vector<std::string_view> lines = meridal::odb::SplitOdbLines(features);
    const auto points = [](std::string_view tag) {
        if (tag == "L" || tag == "OC")
            return 2;
        if (tag == "A")
            return 3;
        return tag == "P" || tag == "OB" || tag == "OS" || tag == "T" || tag == "B" ? 1 : 0;
    };
    std::vector<std::vector<std::string>> body;
    std::string head;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const std::string_view line : lines) {
        std::vector<std::string> f;
        size_t at = 0;
        while (at <= line.size()) {
            size_t end = line.find(' ', at);
            if (end == std::string_view::npos)
                end = line.size();
            f.emplace_back(line.substr(at, end - at));
            at = end + 1;
        }
        const bool feature = points(f[0]) > 0 || f[0] == "S" || f[0] == "SE" || f[0] == "OE";
        if (!feature) {
            if (body.empty()) {
                std::string l(line);
                // "$n r16" -> "$n r3.2": standard round, square, rect and oval sizes shrink too.
                if (f.size() == 2 && f[0][0] == '$' &&
                    (f[1].rfind("r", 0) == 0 || f[1].rfind("s", 0) == 0 ||
                     f[1].rfind("rect", 0) == 0 || f[1].rfind("oval", 0) == 0) &&
                    f[1].find_first_not_of("rectsoval0123456789.x") == std::string::npos) {
                    std::string name;
                    size_t i = 0;
                    while (i < f[1].size()) {
                        size_t j = f[1].find_first_of("0123456789.", i);
                        name += f[1].substr(i, j == std::string::npos ? std::string::npos : j - i);
                        if (j == std::string::npos)
                            break;
                        size_t k = f[1].find_first_not_of("0123456789.", j);
                        char v[32];
                        std::snprintf(v, sizeof v, "%g",
                                      Number(std::string_view(f[1]).substr(j, k - j)) * scale);
                        name += v;
                        i = k == std::string::npos ? f[1].size() : k;
                    }
                    l = f[0] + " " + name;
                }
                head += l + "\n";
            }
            continue;
        }
        for (int p = 0; p < points(f[0]); ++p) {
            const double x = Number(f[1 + 2 * p]), y = Number(f[2 + 2 * p]);
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        body.push_back(std::move(f));
    }
    const double w = (x1 - x0) * scale + 0.02, h = (y1 - y0) * scale + 0.02;
    std::string out = head;
    char v[32];
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (const std::vector<std::string>& f : body) {
                for (size_t k = 0; k < f.size(); ++k) {
                    if (k > 0)
                        out += ' ';
                    if (k >= 1 && k <= static_cast<size_t>(2 * points(f[0]))) {
                        const bool isX = k % 2 == 1;
                        const double c =
                            (Number(f[k]) - (isX ? x0 : y0)) * scale + 0.5 + (isX ? i * w : j * h);
                        std::snprintf(v, sizeof v, "%.6f", c);
                        out += v;
                    } else {
                        out += f[k];
                    }
                }
                out += '\n';
            }
    return out;
}

// The real job unpacked, its bottom copper ("bl", 19 KB) tiled 29 x 29 times
// into 10.7 MB.
// Unpacked under scratch; empty when the job does not unpack. Any thread.
inline std::filesystem::path MakeBigCopperJob(const std::filesystem::path& scratch) {
    namespace fs = std::filesystem;
    {
        const fs::path j = scratch / "big-copper";
        if (!UnZipUnTGZ(meridal::bench::DataFile("odb/2340080a_p2.tgz").c_str(), j.c_str()))
            return fs::path();
        const fs::path layer = j / "2340080a_p2/steps/edit/layers/bl/features";
        std::string features;
        {
            std::ifstream in(layer, std::ios::binary);
            features.assign(std::istreambuf_iterator<char>(in), {});
        }
        const std::string tiled = TiledLayer(features, 29, 29, 0.2);
        std::ofstream(layer, std::ios::binary) << tiled;
        return j / "2340080a_p2";
    }
}

inline std::vector<std::string>& LoaderMessages() {
    static std::vector<std::string> messages;
    return messages;
}

inline std::string LoaderText() {
    std::string text;
    for (const std::string& m : LoaderMessages())
        text += m + "; ";
    return text;
}

// A fresh desk at the working resolution, as the probe's board verbs make
// it: 20 x 16 in at 1000 DPI, one 8-mil insulation tool, the tool-path jobs;
// the loader's boxes are collected.
inline void FreshDesk() {
    static const bool once = [] {
        InstallLockMT();
        InstallLockMTD();
        Install_Undo();
        meridal::InstallToolPathJobs();
        meridal::InstallBoardEditing();
        meridal::InstallPickAndPlaceHooks();
        meridal::InstallOdbHooks();
        auto& h = meridal::ObjectLoaderHooks();
        h.MessageBox = [](const char* text, const char* caption, uint32_t) {
            LoaderMessages().push_back(std::string(caption) + ": " + text);
            return kIdOk;
        };
        h.WaitWorkers = [] { WaitMultiThread(); };
        UpdateMaxThreadsMT();
        return true;
    }();
    (void)once;
    UnInstallCNCObjs();
    ::DIS = DRAW_INFO_STRUCT{};
    ::DIS.DPI = 1000;
    ::DIS.DeskWidth = 20;
    ::DIS.DeskHeight = 16;
    ::DIS.DeskWidthPx = 20000;
    ::DIS.DeskHeightPx = 16000;
    ::DIS.ToolWidth = ::DIS.ToolWidth2 = 8;
    GTS = {};
    GTS.InsulateToolMil[0] = GTS.InsulateToolPx[0] = 8;
    GTS.InsulateEnabled[0] = 1;
    GTS.CutToolMil = GTS.CutToolPx = 62.5;
    InstallCNCObjs();
    LoaderMessages().clear();
}

// The placements' tool paths, as the window computes them after an import.
inline int CalculatePlacements() {
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        lpCNCObjs[i]->Calculate();
    WaitMultiThread();
    return cncObjs_Items;
}

} // namespace meridal::bench
