#pragma once
// A clean writer state per test: settings and modal memory at their built-in
// values, an empty output buffer, a private data folder, a fixed clock and a
// fixed program identity, and small builders for layers and contours.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/LocalTime.h"
#include "foundation/Tarray.h"
#include "foundation/TextBuffer.h"
#include "gcodegen/GCodeFrame.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "geometry/CNCVector.h"
#include "appcore/BoardJobSettings.h"
#include "settings/SettingsGlobals.h"
#include "project/JobTools.h"
#include "tests/foundation/FilesSandbox.h"

namespace meridal::test {

inline LocalDateTime FixedNow() { return {2024, 3, 7, 9, 5, 1}; }

class GCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGCodeSettings();
        SetDefaultConfig();
        // The programs here are read against a desk without margins, so that
        // a layer's machine Y is its own.
        savedDeskTop_ = Desk_Offset_Y_Top;
        savedDeskBottom_ = Desk_Offset_Y_Bottom;
        Desk_Offset_Y_Top = Desk_Offset_Y_Bottom = 0;
        abs_max_speed_rpm = 120000.0;
        cnc_Peck_RouteDepth = 0;
        FreeOutputBuffer();
        SetLocalTimeSourceForTest(&FixedNow);
        SetProgramIdentityForTest("1.0.0", "Jan 2 2024");
        for (auto& t : mtts_insulate_tool)
            std::memset(&t, 0, sizeof t);
        std::memset(&mtts_cut_tool, 0, sizeof mtts_cut_tool);
        std::memset(&mtts_stencil_tool, 0, sizeof mtts_stencil_tool);
        mtts_insulate_tool[0].Diameter = 0.008;
        mtts_insulate_tool[0].Type = 0x80000 + 30;
        mtts_insulate_tool[1].Diameter = 0.01;
        mtts_insulate_tool[1].Type = 0x100000;
        mtts_cut_tool.Diameter = 0.0625;
        mtts_cut_tool.Type = 0x100000;
        mtts_stencil_tool.Diameter = 0.008;
        mtts_stencil_tool.Type = 0x10000;
    }
    void TearDown() override {
        FreeOutputBuffer();
        SetLocalTimeSourceForTest(nullptr);
        SetProgramIdentityForTest(nullptr, nullptr);
        ResetGCodeSettings();
        SetDefaultConfig();
        Desk_Offset_Y_Top = savedDeskTop_;
        Desk_Offset_Y_Bottom = savedDeskBottom_;
    }
    static std::string Output() {
        return lpOutputBuffer ? std::string(lpOutputBuffer, dwOutputBuffer) : std::string();
    }
    static std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        const std::string s = Output();
        size_t at = 0;
        while (at < s.size()) {
            size_t end = s.find("\r\n", at);
            if (end == std::string::npos) {
                lines.push_back(s.substr(at));
                break;
            }
            lines.push_back(s.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }
    void WriteDataFile(const char* name, const std::string& text) {
        std::ofstream(box.Program() + "/" + name, std::ios::binary) << text;
    }
    FilesSandbox box;

private:
    double savedDeskTop_ = 0, savedDeskBottom_ = 0;
};

// A layer at 1000 pixels per inch on a 4-inch desk, no offsets.
inline std::unique_ptr<CNCVector> MakeLayer(const char* file = "/boards/demo.gbr") {
    auto layer = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, nullptr, file, nullptr,
                                             nullptr);
    layer->DIS.DPI = 1000;
    layer->DIS.DeskHeight = 4.0;
    layer->GCodeMirrorY = 0; // no desk margins, whenever the layer is made
    return layer;
}

// Builds one contour's element stream.
class ContourBuilder {
public:
    ContourBuilder& Line(double x1, double y1, double x2, double y2) {
        LINE_INFO_STRUCT l{x1, y1, x2, y2, 0, 0};
        Put(kElementLine, &l, sizeof l);
        Box(x1, y1);
        Box(x2, y2);
        return *this;
    }
    // An arc about (cx, cy) from angle a1 to a2 (radians, atan2 in layer
    // pixels); direction 1 when atan2 increases from start to end.
    ARC_INFO_STRUCT MakeArc(double cx, double cy, double r, double a1, double a2, bool dir,
                            bool full = false) {
        ARC_INFO_STRUCT a{};
        a.CenterX = cx;
        a.CenterY = cy;
        a.Radius = r;
        a.StartX = cx + r * std::cos(a1);
        a.StartY = cy + r * std::sin(a1);
        a.EndX = full ? a.StartX : cx + r * std::cos(a2);
        a.EndY = full ? a.StartY : cy + r * std::sin(a2);
        a.StartAngle = -a1;
        a.EndAngle = -a2;
        a.Direction = dir ? 1 : 0;
        a.FullCircle = full ? 1 : 0;
        double sweep = dir ? a2 - a1 : a1 - a2;
        while (sweep < 0)
            sweep += 2 * 3.141592653589793;
        a.Large = (full || sweep > 3.141592653589793) ? 1 : 0;
        return a;
    }
    ContourBuilder& Arc(const ARC_INFO_STRUCT& a) {
        Put(kElementArc, &a, sizeof a);
        Box(a.CenterX - a.Radius, a.CenterY - a.Radius);
        Box(a.CenterX + a.Radius, a.CenterY + a.Radius);
        return *this;
    }
    ContourBuilder& Arc(double cx, double cy, double r, double a1, double a2, bool dir,
                        bool full = false) {
        return Arc(MakeArc(cx, cy, r, a1, a2, dir, full));
    }
    ContourBuilder& Raw(uint16_t tag) {
        uint8_t b[2] = {static_cast<uint8_t>(tag & 0xFF), static_cast<uint8_t>(tag >> 8)};
        bytes_.insert(bytes_.end(), b, b + 2);
        ++count_;
        return *this;
    }
    // The contour; its stream comes from the accounted heap and belongs to it.
    POLYLINE_VECTOR_STRUCT Build(bool closed, int32_t toolId = 0, int32_t level = 0) const {
        POLYLINE_VECTOR_STRUCT c{};
        c.Count = count_;
        c.StreamLength = static_cast<int32_t>(bytes_.size());
        c.LastElement = last_;
        c.Stream = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(bytes_.size() + 2)));
        std::memcpy(c.Stream, bytes_.data(), bytes_.size());
        // A contour without lines or arcs (only raw tags) has no box: its
        // bounds stay zero rather than the unset sentinels, which no int holds.
        if (minX_ <= maxX_) {
            c.MinX = static_cast<int32_t>(std::floor(minX_));
            c.MinY = static_cast<int32_t>(std::floor(minY_));
            c.MaxX = static_cast<int32_t>(std::ceil(maxX_));
            c.MaxY = static_cast<int32_t>(std::ceil(maxY_));
        }
        c.Closed = closed ? 1 : 0;
        c.Mech.Visible = 1;
        c.Mech.ToolId = toolId;
        c.Mech.OrderLevel = level;
        return c;
    }

private:
    void Put(uint16_t tag, const void* body, size_t size) {
        last_ = static_cast<int32_t>(bytes_.size());
        uint8_t b[2] = {static_cast<uint8_t>(tag & 0xFF), static_cast<uint8_t>(tag >> 8)};
        bytes_.insert(bytes_.end(), b, b + 2);
        const auto* p = static_cast<const uint8_t*>(body);
        bytes_.insert(bytes_.end(), p, p + size);
        ++count_;
    }
    void Box(double x, double y) {
        minX_ = std::min(minX_, x);
        minY_ = std::min(minY_, y);
        maxX_ = std::max(maxX_, x);
        maxY_ = std::max(maxY_, y);
    }
    std::vector<uint8_t> bytes_;
    int32_t count_ = 0;
    int32_t last_ = 0;
    double minX_ = 1e300, minY_ = 1e300, maxX_ = -1e300, maxY_ = -1e300;
};

// Appends a contour to a layer's tool-path list (made when missing).
inline void AddContour(CNCVector& layer, const POLYLINE_VECTOR_STRUCT& c, bool ipd = false) {
    Tarray*& list = ipd ? layer.ArrayPolyVectorAll_IPD : layer.ArrayPolyVectorAll;
    if (!list)
        list = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1, 1000);
    list->Insert(static_cast<uint64_t>(list->count + 1), &c);
}

// At most 40 lines around the first difference.
inline std::string Diff(const std::string& want, const std::string& got) {
    auto split = [](const std::string& s) {
        std::vector<std::string> v;
        std::istringstream in(s);
        for (std::string line; std::getline(in, line);)
            v.push_back(line);
        return v;
    };
    const auto a = split(want), b = split(got);
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    std::ostringstream out;
    out << "@@ line " << i + 1 << " @@\n";
    for (size_t k = i; k < std::min(a.size(), i + 20); ++k)
        out << "-" << a[k] << "\n";
    for (size_t k = i; k < std::min(b.size(), i + 20); ++k)
        out << "+" << b[k] << "\n";
    return out.str();
}

// Compares a whole program with its reviewed file byte for byte, or with
// MERIDAL_UPDATE_GOLDEN=1 rewrites the file and skips (only after a change
// was reviewed).
inline void ExpectGoldenFile(const std::string& path, const std::string& got) {
    if (const char* update = std::getenv("MERIDAL_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << got;
        GTEST_SKIP() << "rewrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << path;
    const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(want == got) << Diff(want, got);
}

} // namespace meridal::test
