// Flashes with holes through the back ends of the record walk: written as
// RS-274X and read back they draw the picture they were read from (as read,
// and mirrored or turned there and back), the polyline file carries each
// hole, and the preview's selection takes no pad by a point in its hole.
// The printed pages of the same files are compared in PrintAgreementTest.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "output/ExportSettings.h"
#include "output/GerberSelect.h"
#include "output/GerberWriter.h"
#include "output/PncExport.h"
#include "tests/output/ExportTestLayers.h"
#include "tests/output/HoledFlashFiles.h"

namespace holed_flashes_test {

namespace fs = std::filesystem;

constexpr double kDpi = 1000;

// The pixels set in one of two files' pictures only, both drawn by our
// reader at 1000 DPI in the frame that holds both, and the first's copper.
struct Difference {
    int64_t copper = -1;
    int64_t differ = -1;
};

Difference Compare(const std::string& a, const std::string& b) {
    CNCGerber ga(a.c_str(), false, false), gb(b.c_str(), false, false);
    if (!ga.ParseGerber(kDpi, 0, false, false, 0) || !gb.ParseGerber(kDpi, 0, false, false, 0) ||
        !ga.gerber || !gb.gerber)
        return {};
    Gerber& x = *ga.gerber;
    Gerber& y = *gb.gerber;
    // The frame starts on a whole dot: a flash is stamped at its nearest
    // pixel while a region covers the pixels whose centres it holds, and on
    // a frame at half a dot the two would part by half a pixel.
    const double minX = std::floor(std::min(x.MinX, y.MinX));
    const double minY = std::floor(std::min(x.MinY, y.MinY));
    const double maxX = std::ceil(std::max(x.MaxX, y.MaxX));
    const double maxY = std::ceil(std::max(x.MaxY, y.MaxY));
    for (Gerber* g : {&x, &y}) {
        g->MinX = minX, g->MinY = minY;
        g->MaxX = maxX, g->MaxY = maxY;
    }
    const auto ia = ga.RenderImage(false, false, false);
    const auto ib = gb.RenderImage(false, false, false);
    if (!ia || !ib || ia->size() != ib->size())
        return {};
    Difference d;
    d.copper = ga.SetPixels;
    d.differ = 0;
    for (int r = 0; r < ia->height(); ++r)
        for (int c = 0; c < ia->width(); ++c)
            d.differ += ia->pixelIndex(c, r) != ib->pixelIndex(c, r);
    return d;
}

// A layer turned by angle (radians) about a point near its pads.
void Turn(CNCVector& l, double angle) {
    l.Rotated = angle != 0;
    l.RotAngle = angle;
    l.RotCos = std::cos(angle);
    l.RotSin = std::sin(angle);
    l.RotCenterX = 300, l.RotCenterY = -200;
}

class HoledFlashes : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        InstallLockMT();
        dir_ = fs::temp_directory_path() / ("meridal_holed_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        GerberExport_ScaleX = GerberExport_ScaleY = 1.0;
        GerberExport_OriginX = GerberExport_OriginY = 0;
        src_ = std::string(TEST_DATA_ROOT) + "/" + GetParam();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // A file loaded as the desk loads it (its apertures grown by the load's
    // growth, which the written file must not carry), turned by angle, and
    // written alone in its own frame.
    static bool Write(const std::string& from, const std::string& to, uint32_t flags,
                      double angle) {
        CNCGerber conv(from.c_str(), false, false);
        if (!conv.ParseGerber(kDpi, 0.1, false, false, 0) || !conv.gerber)
            return false;
        auto l = export_test_layers::LayerOf(conv, from.c_str());
        Turn(*l, angle);
        return meridal::GerberExportSingle(*l, to.c_str(), nullptr, flags);
    }
    fs::path dir_;
    std::string src_;
};

TEST_P(HoledFlashes, WrittenAndReadBackDrawTheSamePicture) {
    const std::string out = Path("out.gbr");
    ASSERT_TRUE(Write(src_, out, 0, 0));
    const Difference d = Compare(src_, out);
    ASSERT_GT(d.copper, 0);
    EXPECT_LE(static_cast<double>(d.differ), 0.005 * static_cast<double>(d.copper))
        << d.differ << " of " << d.copper << " pixels differ";
}

TEST_P(HoledFlashes, MirroredOrTurnedThereAndBackDrawTheSamePicture) {
    // Written mirrored (or turned), and that file written the same way again
    // (or turned back), the layer is where it was: a hole that does not
    // follow its pad shows as copper gained and lost.
    struct Way {
        const char* name;
        uint32_t flags;
        double angle;
    };
    for (const Way& w : {Way{"X negated", 1, 0}, Way{"Y kept", 2, 0}, Way{"both", 3, 0},
                         Way{"turned 30 degrees", 0, M_PI / 6}}) {
        SCOPED_TRACE(w.name);
        const std::string there = Path("there.gbr"), back = Path("back.gbr");
        ASSERT_TRUE(Write(src_, there, w.flags, w.angle));
        ASSERT_TRUE(Write(there, back, w.flags, -w.angle));
        const Difference d = Compare(src_, back);
        ASSERT_GT(d.copper, 0);
        EXPECT_LE(static_cast<double>(d.differ), 0.01 * static_cast<double>(d.copper))
            << d.differ << " of " << d.copper << " pixels differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HoledFlashes, ::testing::ValuesIn(holed_flash_files::kFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return holed_flash_files::TestName(info.param);
                         });

// A flash of a standard aperture of w x h dots (a polygon: a hexagon of
// diameter w) at (x, y) with a hole of the given kind (1 round, 2 rectangular).
VECTOR_INFO HoledFlash(int32_t type, double x, double y, double w, double h, int32_t kind,
                       double hx, double hy = 0) {
    VECTOR_INFO v = export_test_layers::Record(2, x, y, x, y, w);
    v.ApertureType = type;
    v.SizeY = h;
    if (type == GERBER_AP_POLYGON) {
        v.Radius = w;
        v.Vertices = 6;
    }
    v.HoleParams = kind;
    v.HoleX = hx;
    v.HoleY = hy;
    return v;
}

class HoledFlashRecords : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLockMT();
        path_ =
            (fs::temp_directory_path() / ("meridal_holed_" + std::to_string(::getpid()) + ".pnc"))
                .string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    // The lines of the polyline file of a layer of the records.
    std::vector<std::string> Polylines(const std::vector<VECTOR_INFO>& records, double angle) {
        auto l = export_test_layers::MakeLayer(records);
        Turn(*l, angle);
        l->RotCenterX = 2000, l->RotCenterY = -1000;
        fs::remove(path_);
        if (!meridal::ExportPNC(*l, path_.c_str()))
            return {};
        return export_test_layers::FileLines(path_);
    }
    std::string path_;
};

TEST_F(HoledFlashRecords, PolylinesCarryTheHoleOfEveryShape) {
    // A rectangle or polygon writes nothing of itself but its hole, as a
    // circle writes its hole after its point: a round hole as its centre, a
    // rectangular one as its closed outline, turned with the layer.
    const std::vector<std::string> rectHole = {"U",
                                               "X1.90000Y1.05000",
                                               "X1.90000Y1.05000",
                                               "X2.10000Y1.05000",
                                               "X2.10000Y0.95000",
                                               "X1.90000Y0.95000",
                                               "X1.90000Y1.05000"};
    struct Case {
        const char* name;
        VECTOR_INFO v;
        double angle;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"rectangle, round hole",
         HoledFlash(GERBER_AP_RECTANGLE, 2000, -1000, 440, 250, 1, 190),
         0,
         {"U", "X2.00000Y1.00000", "X2.00000Y1.00000", "X2.00000Y1.00000"}},
        {"polygon, rectangular hole",
         HoledFlash(GERBER_AP_POLYGON, 2000, -1000, 500, 500, 2, 200, 100), 0, rectHole},
        {"obround, rectangular hole",
         HoledFlash(GERBER_AP_OBROUND, 2000, -1000, 400, 200, 2, 200, 100),
         0,
         {"U", "X1.90000Y1.00000", "X1.90000Y1.00000", "X2.10000Y1.00000", "U", "X1.90000Y1.05000",
          "X1.90000Y1.05000", "X2.10000Y1.05000", "X2.10000Y0.95000", "X1.90000Y0.95000",
          "X1.90000Y1.05000"}},
        {"polygon on a layer turned by 90 degrees about its centre",
         HoledFlash(GERBER_AP_POLYGON, 2000, -1000, 500, 500, 2, 200, 100),
         M_PI / 2,
         {"U", "X1.95000Y0.90000", "X1.95000Y0.90000", "X1.95000Y1.10000", "X2.05000Y1.10000",
          "X2.05000Y0.90000", "X1.95000Y0.90000"}},
        {"rectangle, hole as large as the pad: no hole",
         HoledFlash(GERBER_AP_RECTANGLE, 2000, -1000, 200, 200, 1, 200),
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Polylines({c.v}, c.angle), c.want);
    }
    // A draw with a holed aperture has no hole: its centre line alone.
    VECTOR_INFO draw = HoledFlash(GERBER_AP_CIRCLE, 1000, -1000, 300, 300, 1, 100);
    draw.PlotMode = 1;
    draw.X2 = 2000;
    EXPECT_EQ(Polylines({draw}, 0),
              (std::vector<std::string>{"U", "X1.00000Y1.00000", "X1.00000Y1.00000",
                                        "X2.00000Y1.00000"}));
}

TEST_F(HoledFlashRecords, SelectionTakesNoPadByAPointInItsHole) {
    // The reader draws no copper in the hole: a rectangle of a point in it
    // leaves the pad, one round the whole pad takes it, on a layer as read
    // and turned.
    const VECTOR_INFO pads[] = {
        HoledFlash(GERBER_AP_CIRCLE, 1000, -1000, 300, 300, 1, 100),
        HoledFlash(GERBER_AP_CIRCLE, 1000, -1000, 300, 300, 2, 120, 80),
        HoledFlash(GERBER_AP_OBROUND, 1000, -1000, 400, 200, 1, 100),
        HoledFlash(GERBER_AP_RECTANGLE, 1000, -1000, 440, 250, 1, 190),
        HoledFlash(GERBER_AP_POLYGON, 1000, -1000, 500, 500, 1, 200),
        HoledFlash(GERBER_AP_POLYGON, 1000, -1000, 500, 500, 2, 200, 100),
    };
    for (const double angle : {0.0, M_PI / 6})
        for (const VECTOR_INFO& pad : pads) {
            SCOPED_TRACE(testing::Message() << "type " << pad.ApertureType << ", hole kind "
                                            << pad.HoleParams << ", turned " << angle);
            auto l = export_test_layers::MakeLayer({pad});
            Turn(*l, angle);
            l->RotCenterX = 1000, l->RotCenterY = -1000;
            auto mark = [&] {
                VECTOR_INFO v{};
                l->ArrayVectorInfo->GetFromIndex(0, &v);
                return static_cast<int>(v.Erased);
            };
            meridal::GerberSelectRecords(*l, 0.99, 0.99, 1.01, 1.01, false);
            EXPECT_EQ(mark(), 0) << "a point in the hole";
            meridal::GerberSelectRecords(*l, 0.7, 0.7, 1.3, 1.3, false);
            EXPECT_EQ(mark(), 1) << "the whole pad";
            meridal::SelectGerberForget(l.get());
        }
}

} // namespace holed_flashes_test
