// The rubout of a real board (a Protel copper layer): every rubout tool
// keeps its radius off the copper and the tools together clear what the
// narrowest of them can reach. On failure a picture of the copper (grey), the swept tools
// (blue) and the offending points (red) goes to the test's temp folder.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/toolpaths/RuboutFixture.h"

namespace rubout_board_test {

namespace {

using meridal::test::RuboutContour;
using meridal::test::RuboutTest;
using meridal::test::SlotContours;

// The copper of the base layer, asked for in the frame of the layers'
// polygons and contours (the bitmap's column and row less the layer offset).
class Copper {
public:
    explicit Copper(const CNCObject* c) : v_(c->Vector1) {}
    bool Valid() const { return v_ && v_->BitMapBits && v_->Width > 0; }
    bool At(int x, int y) const {
        const int bx = x + static_cast<int>(std::floor(v_->OffsetX)),
                  by = y + static_cast<int>(std::floor(v_->OffsetY));
        if (bx < 0 || by < 0 || bx >= v_->Width || by >= v_->Height)
            return false;
        return (v_->BitMapBits[static_cast<int64_t>(by) * v_->BytesPerRow + bx / 8] >>
                (7 - bx % 8)) & 1;
    }
    // Distance from (x, y) to the nearest copper pixel square, up to limit.
    double Distance(double x, double y, double limit) const {
        double best = limit;
        const int x0 = static_cast<int>(std::floor(x - limit)), x1 = static_cast<int>(std::ceil(x + limit));
        const int y0 = static_cast<int>(std::floor(y - limit)), y1 = static_cast<int>(std::ceil(y + limit));
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) {
                if (!At(px, py))
                    continue;
                const double ex = std::max({px - x, 0.0, x - (px + 1)});
                const double ey = std::max({py - y, 0.0, y - (py + 1)});
                best = std::min(best, std::hypot(ex, ey));
            }
        return best;
    }

private:
    const CNCVector* v_;
};

// Squared distance of every pixel of the window to the nearest copper pixel
// (centre to centre), by the two-pass lower-envelope transform.
std::vector<double> CopperDistance2(const Copper& copper, int x0, int y0, int w, int h) {
    constexpr double kFar = 1e12;
    std::vector<double> g(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g[static_cast<size_t>(y) * w + x] = copper.At(x0 + x, y0 + y) ? 0 : kFar;
    auto pass = [](std::vector<double>& f, int n) {
        std::vector<double> d(n), z(n + 1);
        std::vector<int> v(n);
        int k = 0;
        v[0] = 0;
        z[0] = -kFar;
        z[1] = kFar;
        for (int q = 1; q < n; ++q) {
            double s;
            for (;;) {
                s = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * q - 2.0 * v[k]);
                if (s > z[k] || k == 0)
                    break;
                --k;
            }
            if (s <= z[k]) {
                v[0] = q;
                z[0] = -kFar;
                z[1] = kFar;
                k = 0;
                continue;
            }
            ++k;
            v[k] = q;
            z[k] = s;
            z[k + 1] = kFar;
        }
        k = 0;
        for (int q = 0; q < n; ++q) {
            while (z[k + 1] < q)
                ++k;
            d[q] = double(q - v[k]) * (q - v[k]) + f[v[k]];
        }
        f = d;
    };
    std::vector<double> line;
    for (int x = 0; x < w; ++x) {
        line.resize(h);
        for (int y = 0; y < h; ++y)
            line[y] = g[static_cast<size_t>(y) * w + x];
        pass(line, h);
        for (int y = 0; y < h; ++y)
            g[static_cast<size_t>(y) * w + x] = line[y];
    }
    for (int y = 0; y < h; ++y) {
        line.assign(g.begin() + static_cast<ptrdiff_t>(y) * w, g.begin() + static_cast<ptrdiff_t>(y + 1) * w);
        pass(line, w);
        std::copy(line.begin(), line.end(), g.begin() + static_cast<ptrdiff_t>(y) * w);
    }
    return g;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RuboutBoardTest : public RuboutTest {};

// How far inside its radius a tool centre may come to a copper pixel. The
// tool's area keeps radius + 0.5 px from the traced copper; cleaning the
// keep-out and then the area may each move an edge by up to half a pixel,
// and the traced copper outline cuts across the steps of slanted raster
// edges, whose corners stand up to half a pixel beyond it. Coarse corner
// chords in the keep-out once brought tools 2 px too near.
constexpr double kCopperSlackPx = 1.0;

TEST_F(RuboutBoardTest, ToolsKeepOffTheCopperAndClearWhatTheyReach) {
    const std::string gerber = ReadFile(std::string(TEST_DATA_ROOT) + "/gerber/SE_SG_IF_V2.GTL");
    ASSERT_FALSE(gerber.empty());
    SetWorkingList({0.008, 0.03125, 0.0625}, 1);
    CNCObject* c = Load(gerber);
    ASSERT_TRUE(loaded_);
    ASSERT_NE(c->Vector2, nullptr);
    const Copper copper(c);
    ASSERT_TRUE(copper.Valid());
    // A window of the board with pads, tracks and open copper-free ground.
    const int w = std::min(c->Vector2->Width, 1400), h = std::min(c->Vector2->Height, 1100);
    const int x0 = static_cast<int>(-c->Vector2->OffsetX) + (c->Vector2->Width - w) / 2;
    const int y0 = static_cast<int>(-c->Vector2->OffsetY) + (c->Vector2->Height - h) / 2;
    AddRectPx(c, x0, y0, x0 + w, y0 + h);
    ASSERT_TRUE(c->PolyVectorRubout(21));

    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (copper.At(x0 + x, y0 + y))
                picture.setPixel(x, y, qRgb(150, 150, 150));

    std::vector<uint8_t> swept(static_cast<size_t>(w) * h, 0);
    int offending = 0, points = 0;
    std::string where;
    double worst = 1e9;
    for (int t = 0; t < 3; ++t) {
        const double r = c->Vector2->PolyVectorInfo.Rubout[t].RuboutDiameter / 2;
        const std::vector<RuboutContour> contours = SlotContours(c->Vector2, t);
        EXPECT_FALSE(contours.empty()) << "tool " << t;
        for (const RuboutContour& k : contours) {
            for (size_t i = 0; i < k.points.size(); ++i) {
                const auto [ax, ay] = k.points[i];
                // The merged insulation tool (slot 0) runs along the first
                // insulation pass, whose clearance is the isolation's own.
                const bool rubout = t > 0;
                points += rubout;
                const double d = rubout ? copper.Distance(ax, ay, r + 2) : r;
                worst = std::min(worst, d - r);
                if (d < r - kCopperSlackPx) {
                    if (offending < 8)
                        where += " T" + std::to_string(t) + "(" + std::to_string(ax) + "," +
                                 std::to_string(ay) + ") " + std::to_string(d - r) + ";";
                    ++offending;
                    const int px = static_cast<int>(ax) - x0, py = static_cast<int>(ay) - y0;
                    if (px >= 0 && py >= 0 && px < w && py < h)
                        picture.setPixel(px, py, qRgb(255, 0, 0));
                }
                // The disc swept to the next point.
                const auto [bx, by] = i + 1 < k.points.size() ? k.points[i + 1] : k.points[i];
                const int gx0 = std::max(0, static_cast<int>(std::min(ax, bx) - r) - x0 - 1);
                const int gx1 = std::min(w - 1, static_cast<int>(std::max(ax, bx) + r) - x0 + 1);
                const int gy0 = std::max(0, static_cast<int>(std::min(ay, by) - r) - y0 - 1);
                const int gy1 = std::min(h - 1, static_cast<int>(std::max(ay, by) + r) - y0 + 1);
                for (int gy = gy0; gy <= gy1; ++gy)
                    for (int gx = gx0; gx <= gx1; ++gx) {
                        uint8_t& cell = swept[static_cast<size_t>(gy) * w + gx];
                        if (!cell && SegmentDistance(x0 + gx + 0.5, y0 + gy + 0.5, ax, ay, bx, by) <= r)
                            cell = 1;
                    }
            }
        }
    }
    // What the narrowest tool reaches: ground whose pixel centre lies at
    // least its diameter and a pixel from the nearest copper pixel centre.
    const double d0 = c->Vector2->PolyVectorInfo.Rubout[0].RuboutDiameter;
    const std::vector<double> near = CopperDistance2(copper, x0, y0, w, h);
    int64_t reachable = 0, cleared = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (near[static_cast<size_t>(y) * w + x] < (d0 + 1) * (d0 + 1))
                continue;
            ++reachable;
            if (swept[static_cast<size_t>(y) * w + x]) {
                ++cleared;
                if (picture.pixel(x, y) == qRgb(255, 255, 255))
                    picture.setPixel(x, y, qRgb(170, 200, 255));
            } else {
                picture.setPixel(x, y, qRgb(255, 160, 0));
            }
        }
    const double share = reachable ? static_cast<double>(cleared) / reachable : 0;
    EXPECT_GT(points, 0);
    EXPECT_EQ(offending, 0) << "of " << points << " points; worst margin " << worst << " px;" << where;
    EXPECT_GE(share, 0.995) << cleared << " of " << reachable << " reachable pixels";
    if (HasFailure()) {
        const std::string out = ::testing::TempDir() + "rubout_board_failure.png";
        picture.save(QString::fromStdString(out));
        ADD_FAILURE() << "picture: " << out;
    }
    delete c;
}

} // namespace

} // namespace rubout_board_test
