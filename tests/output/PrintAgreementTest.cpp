// Printed pages of real layers against the Gerber reader's own picture of
// them: each file is recorded as a page, played at 1000 DPI, and compared
// pixel by pixel with the rasteriser's image at 1000 DPI once both are
// aligned by the extent of their dark pixels. Files that mix clear and dark
// polarity, holed flashes and thermals show here whenever the print back end
// paints a shape in the wrong colour or leaves a gap filled.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "output/GerberPrint.h"
#include "tooltables/ToolDepth.h"
#include "tests/output/HoledFlashFiles.h"

namespace print_agreement_test {

constexpr double kDpi = 1000;
// Differing pixels allowed, as a share of the rasteriser's dark pixels.
constexpr double kTolerance = 0.005;
constexpr int kMargin = 8;

// Dark pixels of a picture and the rectangle that holds them.
struct Mask {
    int w = 0, h = 0;
    std::vector<uint8_t> dark;
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // extent, inclusive
    int64_t count = 0;
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && dark[size_t(y) * w + x]; }
    void Set(int x, int y) {
        dark[size_t(y) * w + x] = 1;
        if (count++ == 0) {
            x0 = x1 = x, y0 = y1 = y;
            return;
        }
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
};

// The rasteriser's dark pixels: the bits it set, which its picture holds
// inverted (index 0).
Mask FromRaster(const QImage& img) {
    Mask m;
    m.w = img.width(), m.h = img.height();
    m.dark.assign(size_t(m.w) * m.h, 0);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (img.pixelIndex(x, y) == 0)
                m.Set(x, y);
    return m;
}

Mask FromPrint(const QImage& img) {
    Mask m;
    m.w = img.width(), m.h = img.height();
    m.dark.assign(size_t(m.w) * m.h, 0);
    for (int y = 0; y < m.h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < m.w; ++x)
            if (qGray(row[x]) < 128)
                m.Set(x, y);
    }
    return m;
}

// Pixels dark in one picture only, the second moved by (dx, dy).
int64_t Differing(const Mask& a, const Mask& b, int dx, int dy) {
    const int x0 = std::min(a.x0, b.x0 - dx), y0 = std::min(a.y0, b.y0 - dy);
    const int x1 = std::max(a.x1, b.x1 - dx), y1 = std::max(a.y1, b.y1 - dy);
    int64_t n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += a.At(x, y) != b.At(x + dx, y + dy);
    return n;
}

// The fewest differing pixels with the extents aligned at one of their
// corners: an edge at a fraction of a pixel may land on either side of a
// pixel row in each picture, so the extents can differ by one row or column.
int64_t DifferingAligned(const Mask& a, const Mask& b) {
    int64_t best = -1;
    for (int dx : {b.x0 - a.x0, b.x1 - a.x1})
        for (int dy : {b.y0 - a.y0, b.y1 - a.y1}) {
            const int64_t n = Differing(a, b, dx, dy);
            best = best < 0 ? n : std::min(best, n);
        }
    return best;
}

class PrintAgreement : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        InstallLockMT();
        savedView_ = ::DIS;
        savedBottom_ = Desk_Offset_Y_Bottom;
        savedCentre_ = CentralLineOffsetY;
        ::DIS.DPI = kDpi;
        Desk_Offset_Y_Bottom = 0;
        CentralLineOffsetY = 0;
    }
    void TearDown() override {
        ::DIS = savedView_;
        Desk_Offset_Y_Bottom = savedBottom_;
        CentralLineOffsetY = savedCentre_;
        meridal::GerberPrint_Mirror = false;
    }
    DRAW_INFO_STRUCT savedView_;
    double savedBottom_ = 0, savedCentre_ = 0;
};

TEST_P(PrintAgreement, PageMatchesTheRasterisedLayer) {
    const std::string path = std::string(TEST_DATA_ROOT) + "/" + GetParam();
    CNCGerber conv(path.c_str(), false, false);
    ASSERT_TRUE(conv.ParseGerber(kDpi, 0, false, false, 0)) << conv.Message;
    ASSERT_TRUE(conv.gerber);
    const std::unique_ptr<QImage> raster = conv.RenderImage(false, false, false);
    ASSERT_TRUE(raster) << conv.Message;
    ASSERT_TRUE(conv.gerber->ImagePositive);
    const Mask want = FromRaster(*raster);
    ASSERT_GT(want.count, 0);
    ASSERT_EQ(want.count, conv.SetPixels);

    CNCVector layer(0, 0, 0, nullptr, 0, 0, conv.gerber->Records, path.c_str(), nullptr, &conv);
    DRAW_INFO_STRUCT view;
    view.DPI = kDpi;
    layer.SetDIS(&view, 0);
    // A mirrored page keeps the records' downward Y, as the raster does.
    meridal::GerberPrint_Mirror = true;
    ASSERT_TRUE(meridal::GerberPrintStart(nullptr));
    EXPECT_GT(meridal::GerberPrint(layer, 0), 0);
    meridal::GerberPrintEnd();
    const std::unique_ptr<meridal::GerberPrintMetafile> page = std::move(meridal::GerberPrint_HEMF);
    ASSERT_TRUE(page);
    ASSERT_FALSE(page->empty);

    // 10 device units to a pixel of 1000 DPI. The two pictures put the
    // layer at different fractions of a pixel, and an edge between pixel
    // centres falls on either side in each: the page is played at whole and
    // half-pixel offsets on each axis and the best agreement counts.
    const QRect& b = page->bounds;
    const double w = (b.right() - b.left()) / 10.0, h = (b.bottom() - b.top()) / 10.0;
    int64_t differ = -1;
    Mask got;
    for (int qx = 0; qx < 2; ++qx)
        for (int qy = 0; qy < 2; ++qy) {
            QImage played(static_cast<int>(std::ceil(w)) + 2 * kMargin,
                          static_cast<int>(std::ceil(h)) + 2 * kMargin, QImage::Format_RGB32);
            played.fill(Qt::white);
            QPainter p(&played);
            meridal::PlayGerberPrint(p, *page, QRectF(kMargin + qx / 2.0, kMargin + qy / 2.0, w, h));
            p.end();
            Mask m = FromPrint(played);
            const int64_t n = DifferingAligned(want, m);
            if (differ < 0 || n < differ) {
                differ = n;
                got = std::move(m);
            }
        }
    RecordProperty("differing_pixels", std::to_string(differ) + " of " + std::to_string(want.count));
    EXPECT_LT(static_cast<double>(differ), kTolerance * static_cast<double>(want.count))
        << differ << " of " << want.count << " dark pixels differ; extents " << want.x1 - want.x0 + 1 << " x "
        << want.y1 - want.y0 + 1 << " raster, " << got.x1 - got.x0 + 1 << " x " << got.y1 - got.y0 + 1
        << " printed";
    EXPECT_NEAR(got.x1 - got.x0, want.x1 - want.x0, 2);
    EXPECT_NEAR(got.y1 - got.y0, want.y1 - want.y0, 2);
}

INSTANTIATE_TEST_SUITE_P(RealFiles, PrintAgreement,
                         ::testing::Values("gerber/example_holes_dont_clear.gbr", "gerber/thermal.gbr",
                                           "gerber/clear_polarity_plane.gbr",
                                           "gerber/multi-polarity-over-existing.gbr"));

// Every standard aperture with a round and a rectangular hole: a hole the
// page fills, or a hole that prints past its pad, differs by its area.
INSTANTIATE_TEST_SUITE_P(HoledFlashes, PrintAgreement,
                         ::testing::ValuesIn(holed_flash_files::kFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return holed_flash_files::TestName(info.param);
                         });

} // namespace print_agreement_test
