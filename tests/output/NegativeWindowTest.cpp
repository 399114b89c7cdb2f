// A negative layer on a desk-wide file is written as a dark window the size
// of its picture with its records in exchanged polarity. The reader draws
// such a layer only inside its picture, so whatever a record draws in the
// file must stay inside that window: records inside are written as ever,
// records across its edge are cut to it, records outside are left out.
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "output/ExportSettings.h"
#include "output/GerberWriter.h"
#include "tests/output/ExportTestLayers.h"

namespace negative_window_test {

using export_test_layers::MakeLayer;
using export_test_layers::Record;

struct Step {
    std::string polarity; // "%LPD*%" or "%LPC*%" in force
    bool region;          // inside G36 .. G37
    long x, y;
    int d;                // 1, 2 or 3
};

// The coordinates of a body, modal coordinates carried over, each with
// the polarity and whether it belongs to a region.
std::vector<Step> Steps(const std::string& body) {
    std::vector<Step> out;
    std::istringstream in(body);
    std::string line, polarity;
    bool region = false;
    long x = 0, y = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "%LPD*%" || line == "%LPC*%")
            polarity = line;
        else if (line == "G36*")
            region = true;
        else if (line == "G37*")
            region = false;
        const size_t px = line.find('X'), py = line.find('Y'), pd = line.rfind('D');
        if (px == std::string::npos && py == std::string::npos)
            continue;
        if (px != std::string::npos)
            x = std::strtol(line.c_str() + px + 1, nullptr, 10);
        if (py != std::string::npos)
            y = std::strtol(line.c_str() + py + 1, nullptr, 10);
        out.push_back({polarity, region, x, y,
                       pd == std::string::npos ? 0 : std::atoi(line.c_str() + pd + 1)});
    }
    return out;
}

class NegativeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        GerberExport_ScaleX = GerberExport_ScaleY = 1.0;
        GerberExport_OriginX = GerberExport_OriginY = 0;
    }
    // The body of a negative layer of the records whose picture is 1 x 1 in
    // (1000 dots at 1000 DPI): in the file, X 0 .. 100000, Y -100000 .. 0.
    static std::string Body(std::vector<VECTOR_INFO> records, bool negative = true) {
        auto layer = MakeLayer(records);
        layer->ImagePositive = negative ? 0 : 1;
        layer->Width = layer->Height = 1000;
        meridal::GerberLayerWriter w(*layer);
        GerberApertureTable table;
        w.GerberExport(&table, 0);
        return w.GES.Text;
    }
    static VECTOR_INFO Clear(VECTOR_INFO v) {
        v.Clear = 1;
        return v;
    }
    static bool InWindow(const Step& s) {
        return s.x >= 0 && s.x <= 100000 && s.y >= -100000 && s.y <= 0;
    }
};

TEST_F(NegativeWindow, RecordsInsideAreWrittenAsEver) {
    // A clear flash (dark in the file) and a dark stroke (clear in it), both
    // inside: the same lines as before, a flash and a stroke.
    const std::string body = Body({Clear(Record(2, 500, 500, 500, 500, 50)),
                                   Record(1, 200, 200, 800, 200, 20)});
    const auto steps = Steps(body);
    ASSERT_EQ(steps.size(), 5u + 1 + 2); // the window, then the flash and the stroke
    EXPECT_EQ(steps[5].d, 3);
    EXPECT_EQ(steps[5].polarity, "%LPD*%");
    EXPECT_EQ(steps[6].polarity, "%LPC*%");
    EXPECT_EQ(steps[6].d, 2);
    EXPECT_EQ(steps[7].d, 1);
    EXPECT_EQ(body.find("G36*", body.find("G37*")), std::string::npos) << body;
}

TEST_F(NegativeWindow, RecordsAcrossTheEdgeAreCutAndRecordsOutsideLeftOut) {
    // A clear stroke from inside across the right edge, a clear flash wholly
    // outside, and a dark stroke across the bottom edge: the first and the
    // last become regions cut at the edges, in their file polarities; the
    // flash writes nothing.
    const std::string body = Body({Clear(Record(1, 800, 500, 1500, 500, 20)),
                                   Clear(Record(2, 2000, 500, 2000, 500, 50)),
                                   Record(1, 300, 900, 300, 1400, 40)});
    const auto steps = Steps(body);
    ASSERT_GT(steps.size(), 5u);
    for (const Step& s : steps) {
        EXPECT_TRUE(InWindow(s)) << s.x << " " << s.y << "\n" << body;
        EXPECT_TRUE(s.region) << "a stroke or flash outside a region:\n" << body;
        EXPECT_NE(s.d, 3);
    }
    // After the window: the cut stroke dark, reaching the right edge and
    // starting at its round end (0.8 in less its radius); then the other
    // clear, reaching the bottom edge.
    long minX = 1 << 30, maxX = -(1 << 30), minY = 1 << 30;
    for (size_t k = 5; k < steps.size(); ++k) {
        if (steps[k].polarity != "%LPD*%")
            continue;
        minX = std::min(minX, steps[k].x);
        maxX = std::max(maxX, steps[k].x);
    }
    EXPECT_NEAR(minX, 79000, 2);
    EXPECT_EQ(maxX, 100000);
    bool clearRegion = false;
    for (size_t k = 5; k < steps.size(); ++k)
        if (steps[k].polarity == "%LPC*%") {
            clearRegion = true;
            minY = std::min(minY, steps[k].y);
        }
    EXPECT_TRUE(clearRegion) << body;
    EXPECT_EQ(minY, -100000);
}

TEST_F(NegativeWindow, ShapesWithHolesKeepThemWhenCut) {
    // A clear round flash across the right edge with its round hole inside
    // the window: one dark region whose hole is cut in, so it stays open.
    VECTOR_INFO pad = Clear(Record(2, 950, 500, 950, 500, 200));
    pad.HoleParams = 1;
    pad.HoleX = pad.HoleY = 80;
    const std::string body = Body({pad});
    const auto steps = Steps(body);
    size_t regions = 0;
    for (size_t p = body.find("G36*"); p != std::string::npos; p = body.find("G36*", p + 1))
        ++regions;
    EXPECT_EQ(regions, 2u) << body; // the window and the cut pad
    // The hole's left edge (0.91 in) and the pad's (0.85 in) are on the
    // one outline.
    bool holeEdge = false, padEdge = false;
    for (size_t k = 5; k < steps.size(); ++k) {
        EXPECT_TRUE(InWindow(steps[k])) << steps[k].x << " " << steps[k].y;
        holeEdge |= std::abs(steps[k].x - 91000) <= 2 && std::abs(steps[k].y + 50000) <= 2;
        padEdge |= std::abs(steps[k].x - 85000) <= 2 && std::abs(steps[k].y + 50000) <= 2;
    }
    EXPECT_TRUE(holeEdge) << body;
    EXPECT_TRUE(padEdge) << body;
}

TEST_F(NegativeWindow, PositiveLayersAreNotCut) {
    // The same stroke on a positive layer keeps its round end past the
    // picture: such a layer has no window.
    const auto steps = Steps(Body({Record(1, 800, 500, 1500, 500, 20)}, false));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].x, 150000);
}

} // namespace negative_window_test
