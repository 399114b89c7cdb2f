#pragma once
// Small Gerber boards written into a private folder, the global tool and view
// settings a content calculation reads, and readers of the paths it leaves.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/Progress.h"
#include "geometry/CNCVector.h"
#include "geometry/ElementStream.h"
#include "geometry/InsulationSettings.h"
#include "geometry/PolyEngine.h"
#include "foundation/Tarray.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"

namespace meridal::test {

// A Gerber file of round pads of diameter d (inches) at the given centres.
inline std::string PadsGerber(double d, const std::vector<std::pair<double, double>>& at) {
    std::string s = "%FSLAX24Y24*%\n%MOIN*%\n";
    char line[96];
    std::snprintf(line, sizeof line, "%%ADD10C,%.4f*%%\nD10*\n", d);
    s += line;
    for (const auto& [x, y] : at) {
        std::snprintf(line, sizeof line, "X%ldY%ldD03*\n", std::lround(x * 10000),
                      std::lround(y * 10000));
        s += line;
    }
    return s + "M02*\n";
}

// Sets the tools (pixels = mil at 1000 DPI); a diameter of 0 disables the slot.
inline void SetInsulationTools(std::initializer_list<double> mil) {
    GTS = {};
    int i = 0;
    for (double d : mil) {
        GTS.InsulateToolMil[i] = d;
        GTS.InsulateToolPx[i] = d;
        GTS.InsulateEnabled[i] = d > 0 ? 1 : 0;
        ++i;
    }
    GTS.InsulateEnabled[0] = 1;
}

class ContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/meridal-content-XXXXXX";
        dir_ = mkdtemp(pattern);
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskWidth = 10;
        ::DIS.DeskHeight = 8;
        ::DIS.DeskWidthPx = 10000;
        ::DIS.DeskHeightPx = 8000;
        SetInsulationTools({8});
        fCalcProblems = false;
        fInsulationProblemDetector = false;
        fNewDisplayMode = false;
        fGlobalCancel = false;
        corner_precision_coef = 0;
        arc_precision_detection = 0.1;
        MaxThreadsMT = 4;
        ++global_unique_session_id;
        InstallCNCObjs();
    }
    void TearDown() override {
        while (cncObjs_Items > 0)
            DelCNCObj(cncObjs_Items - 1, false);
        fGlobalCancel = false;
        std::string cmd = "rm -rf '" + dir_ + "'";
        [[maybe_unused]] int r = std::system(cmd.c_str());
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    // A content loaded from the text, owned by the test.
    CNCObject* Load(const std::string& text, int type = 2, bool stencil = false) {
        auto* c = new CNCObject();
        c->IncRef();
        c->DIS = ::DIS;
        const std::string path = Write("board" + std::to_string(++files_) + ".gbr", text);
        loaded_ = c->LoadGerber(path.c_str(), 200, type, false, stencil, false, 0);
        return c;
    }
    std::string dir_;
    int files_ = 0;
    bool loaded_ = false;
};

// Every point of a path set, layer pixels.
inline std::vector<std::pair<double, double>> PathPoints(const ClipperLib::Paths& paths) {
    std::vector<std::pair<double, double>> out;
    for (const auto& p : paths)
        for (const auto& q : p)
            out.emplace_back(q.X / 25400.0, q.Y / 25400.0);
    return out;
}

// The element end points of each tool-path contour of a layer, contour by
// contour, layer pixels; for arcs also their radius, in radii.
struct ElementPoint {
    double x, y;
};
inline std::vector<std::vector<ElementPoint>>
ContourPointsEach(CNCVector* v, std::vector<double>* radii = nullptr) {
    std::vector<std::vector<ElementPoint>> out;
    if (!v || !v->ArrayPolyVectorAll)
        return out;
    for (int32_t i = 0; i < v->ArrayPolyVectorAll->count; ++i) {
        POLYLINE_VECTOR_STRUCT c{};
        v->ArrayPolyVectorAll->GetFromIndex(i, &c);
        std::vector<ElementPoint>& points = out.emplace_back();
        int32_t at = 0;
        for (int32_t k = 0; k < c.Count; ++k) {
            uint16_t tag = 0;
            LINE_INFO_STRUCT line{};
            ARC_INFO_STRUCT arc{};
            at = ReadElement(c.Stream, c.StreamLength, at, &tag, &line, &arc);
            if (at < 0)
                break;
            if (tag == kElementLine) {
                points.push_back({line.x1, line.y1});
                points.push_back({line.x2, line.y2});
            } else {
                points.push_back({arc.StartX, arc.StartY});
                points.push_back({arc.EndX, arc.EndY});
                if (radii)
                    radii->push_back(arc.Radius);
            }
        }
    }
    return out;
}

// The same, all contours' in one list.
inline std::vector<ElementPoint> ContourPoints(CNCVector* v, std::vector<double>* radii = nullptr) {
    std::vector<ElementPoint> out;
    for (const std::vector<ElementPoint>& points : ContourPointsEach(v, radii))
        out.insert(out.end(), points.begin(), points.end());
    return out;
}

inline int ContourCount(CNCVector* v) {
    return v && v->ArrayPolyVectorAll ? v->ArrayPolyVectorAll->count : 0;
}

} // namespace meridal::test
