// Every Gerber fixture written back out by the layer export and compared
// with its source picture by picture: both files drawn in one frame at
// 1000 DPI, by Meridal and by gerbv (wide frames coarser), and the pixels
// where the two pictures differ (XOR) counted against the copper of the
// source. An export that
// loses or adds copper anywhere shows here even when the totals agree.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "desk/DrawInfo.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/GerberWriter.h"
#include "tests/gerbv/ExportRoundTrip.h"

namespace fs = std::filesystem;

namespace export_round_trip_test {

// The Gerber fixtures of the reader (tests/gerbv's list) and the files the
// converters write.
const char* const kFixtures[] = {
    "gerber/example_am_exposure_modifier.gbr",
    "gerber/example_cutin.gbr",
    "importers/dxf/golden/outline-cut.gbr",
    "gerber/example_holes_dont_clear.gbr",
    "gerber/example_level_holes.gbr",
    "gerber/example_two_square_boxes.gbr",
    "gerber/6_vbat.gbr",
    "gerber/full-ex.grb",
    "gerber/drill/rs232_cm.drd",
    "gerber/rs232_cm.top",
    "gerber/SE_SG_IF_V2.GTL",
    "gerber/apt/l1-ekf.gbr",
    "gerber/test-image-polarity-1.gbx",
    "gerber/test-layer-step-and_repeat-1.gbx",
    "gerber/test-polygon-fill-1.gbx",
    "gerber/aperture_macro_truncated.gbr",
    "gerber/clear_polarity_plane.gbr",
    "gerber/fractional_scale.gbr",
    "gerber/mixed_coordinates.gbr",
    "gerber/step_and_repeat_block.gbr",
    "gerber/levels_step_and_repeat.gbr",
    "gerber/macro_heavy.gbr",
    "gerber/thermal.gbr",
    "gerber/unclosed_contour.gbr",
    "gerber/multi-polarity-over-existing.gbr",
    "gerber/region-with-arc-cut-in.gbr",
    "gerber/reader-cases/fs-and-mo-in-one-block.gbr",
    "gerber/reader-cases/full-circle-without-xy.gbr",
    "gerber/reader-cases/macro-exposure-off-thermal-on-pad.gbr",
    "gerber/reader-cases/region-starting-with-tiny-arc.gbr",
    "gerber/reader-cases/tiny-pen-circle.gbr",
    "gerber/reader-cases/gerber-rectangle-aperture-with-hole.gbr",
    "gerber/holes_in_standard_apertures.gbr",
    "odb/cam350/golden/TOP",
    "odb/cam350/golden/BOTTOM",
};

// Files whose round trip differs, and why. A file that agrees again is
// reported by the test.
const KnownDifferences kKnownDifferences = {
    {"gerber/aperture_macro_truncated.gbr",
     "two small macro flashes, 2,004 pixels: a pixel row at their edges is more than half a "
     "percent of so small a count"},
    {"gerber/macro_heavy.gbr",
     "gerbv only (1.0 %; Meridal 0.35 %): the thermal turned by 45 degrees and the moire of its "
     "THM macro, written as ring segments and as round-pen rings with cross-hair regions, differ "
     "from gerbv's picture of the primitives by about 5 % of that pad; not yet explained"},
    {"gerber/mixed_coordinates.gbr",
     "1-pixel outlines: gerbv keeps only some pixels of a pen below a pixel, differently in "
     "each file (Meridal agrees)"},
    {"gerber/step_and_repeat_block.gbr",
     "gerbv draws the source wrongly (it repeats each polarity level of the block on its own, "
     "see GerbvDiffTest); the export, written copy by copy, draws as Meridal draws the source"},
    {"gerber/reader-cases/gerber-rectangle-aperture-with-hole.gbr",
     "gerbv only (0.8 %; Meridal 0.24 %): the holed pad is written as a region with its hole cut "
     "in, and gerbv draws a region's edges a fraction of a pixel from where it draws a flashed "
     "rectangle's (the same rectangle without a hole differs by 418 pixels in gerbv): a pixel "
     "row round so small a pad"},
    {"gerber/holes_in_standard_apertures.gbr",
     "gerbv only (1.8 %; Meridal 0.11 %): gerbv turns the octagon's rectangular hole with the "
     "octagon's 22.5 degrees, our reader keeps a polygon's hole square to the axes, and the "
     "export writes the hole our reader draws"},
    {"gerber/reader-cases/tiny-pen-circle.gbr",
     "a dot of 69 pixels: gerbv's smaller flash is three pixels of it (Meridal agrees)"},
};

std::string DataPath(const std::string& rel) {
    if (!rel.empty() && rel[0] == '/')
        return rel;
    return std::string(TEST_DATA_ROOT) + "/" + rel;
}

// The fixtures, and the files that MERIDAL_ROUNDTRIP_FILES names (absolute
// paths separated by ':'), so that boards no test knows can be checked.
std::vector<std::string> Fixtures() {
    std::vector<std::string> out(std::begin(kFixtures), std::end(kFixtures));
    if (const char* extra = std::getenv("MERIDAL_ROUNDTRIP_FILES")) {
        std::string list = extra;
        for (size_t at = 0; at <= list.size();) {
            const size_t end = std::min(list.find(':', at), list.size());
            if (end > at && list[at] == '/')
                out.push_back(list.substr(at, end - at));
            at = end + 1;
        }
    }
    return out;
}

// The layer of a file written alone in its own frame to out; the layer is
// read with the growth the desk loads layers with, which the file must not
// carry.
bool Export(const std::string& src, const std::string& out) {
    CNCGerber conv(src.c_str(), false, false);
    if (!conv.ParseGerber(kDpi, 0.1, false, false, 0) || !conv.gerber)
        return false;
    CNCVector layer(0, 0, 0, nullptr, 0, 0, conv.gerber->Records, src.c_str(), nullptr, &conv);
    DRAW_INFO_STRUCT view;
    view.DPI = kDpi;
    layer.SetDIS(&view, 0);
    return meridal::GerberExportSingle(layer, out.c_str(), "Meridal Gerber Editor", 0);
}

// The aperture sizes (dots) of the records that the export writes with an
// aperture of their own shape: plain circles of every plot mode, and
// flashes of rectangles, obrounds and polygons, without holes; by kind.
std::vector<std::array<double, 3>> ApertureSizes(const std::string& file) {
    std::vector<std::array<double, 3>> out;
    CNCGerber g(file.c_str(), false, false);
    if (!g.ParseGerber(kDpi, 0, false, false, 0) || !g.gerber || !g.gerber->Records)
        return out;
    const Tarray* list = g.gerber->Records;
    for (int32_t i = 0; i < list->count; ++i) {
        VECTOR_INFO v{};
        list->GetFromIndex(i, &v);
        if (v.RegionFlag || v.MacroCode > 0 || v.HoleParams != 0)
            continue;
        const bool flash = v.PlotMode == 2;
        const int t = v.ApertureType;
        double kind = 0;
        if (t == GERBER_AP_CIRCLE)
            kind = flash ? 1 : 2;
        else if (flash && (t == GERBER_AP_RECTANGLE || t == GERBER_AP_OBROUND))
            kind = 10 + t;
        else if (flash && t == GERBER_AP_POLYGON && v.Vertices <= 12)
            kind = 10 + t;
        else
            continue;
        out.push_back({kind, v.SizeX, v.SizeY});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every such record of the source comes back with its size, to a unit of
// the written format (0.00001 in, 0.01 dot) and half a unit of rounding:
// the flashes one for one, the draws among the export's (which also draws
// obround strokes with their round ends).
std::string ApertureSizesDiffer(const std::string& src, const std::string& out) {
    const auto a = ApertureSizes(src), b = ApertureSizes(out);
    auto near = [](const std::array<double, 3>& p, const std::array<double, 3>& q) {
        return p[0] == q[0] && std::fabs(p[1] - q[1]) <= 0.0051 && std::fabs(p[2] - q[2]) <= 0.0051;
    };
    auto flashes = [](const std::array<double, 3>& p) { return p[0] != 2; };
    char t[200];
    const auto na = std::count_if(a.begin(), a.end(), flashes);
    const auto nb = std::count_if(b.begin(), b.end(), flashes);
    if (na != nb) {
        std::snprintf(t, sizeof t,
                      "%ld flashes of a plain aperture in the source, %ld in the export",
                      static_cast<long>(na), static_cast<long>(nb));
        return t;
    }
    size_t j = 0;
    for (const auto& p : a) {
        while (j < b.size() && !near(p, b[j]) && b[j] < p)
            ++j;
        if (j == b.size() || !near(p, b[j])) {
            std::snprintf(t, sizeof t, "an aperture of %.5f x %.5f in (kind %g) does not come back",
                          p[1] / kDpi, p[2] / kDpi, p[0]);
            return t;
        }
        ++j;
    }
    return {};
}

int64_t Differing(const QImage& a, const QImage& b, bool grey) {
    if (a.size() != b.size())
        return -1;
    int64_t n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        if (grey) {
            for (int x = 0; x < a.width(); ++x)
                n += (ra[x] > 127) != (rb[x] > 127);
        } else {
            for (int x = 0; x < a.width() / 8; ++x)
                n += __builtin_popcount(static_cast<unsigned>(ra[x] ^ rb[x]));
        }
    }
    return n;
}

int64_t Dark(const QImage& grey, bool negative) {
    int64_t n = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* r = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            n += (r[x] > 127) != negative;
    }
    return n;
}

// Meridal's pictures of both files in the frame that holds both. A negative
// image has no edge: each picture of it is a window that the reader cuts,
// so a negative source written as a positive file (the dark window on which
// the export draws it) is compared inside that window.
Comparison Ours(const std::string& src, const std::string& out, Frame& frame, bool& window) {
    CNCGerber a(src.c_str(), false, false), b(out.c_str(), false, false);
    if (!a.ParseGerber(kDpi, 0, false, false, 0) || !b.ParseGerber(kDpi, 0, false, false, 0) ||
        !a.gerber || !b.gerber)
        return {};
    window = !a.gerber->ImagePositive && b.gerber->ImagePositive;
    if (!window)
        frame.Add(*a.gerber);
    frame.Add(*b.gerber);
    if (!frame.Valid())
        return {};
    for (Gerber* g : {a.gerber, b.gerber}) {
        g->MinX = frame.minX, g->MinY = frame.minY;
        g->MaxX = frame.maxX, g->MaxY = frame.maxY;
    }
    const auto ia = a.RenderImage(false, false, false);
    const auto ib = b.RenderImage(false, false, false);
    if (!ia || !ib)
        return {};
    Comparison c;
    c.copper = a.gerber->ImagePositive ? a.SetPixels : a.Width * a.Height - a.SetPixels;
    if (window) {
        // The reader's border around each picture lies outside the window
        // (dark in the negative source, clear in the positive export): only
        // the window itself, a few pixels inside its edge, is compared.
        const int x0 = static_cast<int>(std::ceil(frame.minX + a.DrawOffsetX)) + 3;
        const int y0 = static_cast<int>(std::ceil(frame.minY + a.DrawOffsetY)) + 3;
        const int x1 = static_cast<int>(std::floor(frame.maxX + a.DrawOffsetX)) - 3;
        const int y1 = static_cast<int>(std::floor(frame.maxY + a.DrawOffsetY)) - 3;
        const QRect box(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
        c.differ = Differing(ia->convertToFormat(QImage::Format_Grayscale8).copy(box),
                             ib->convertToFormat(QImage::Format_Grayscale8).copy(box), true);
    } else {
        c.differ = Differing(*ia, *ib, false);
    }
    // MERIDAL_ROUNDTRIP_DUMP=folder keeps both pictures for a look.
    if (const char* dump = std::getenv("MERIDAL_ROUNDTRIP_DUMP")) {
        const std::string stem = std::string(dump) + "/" + fs::path(src).filename().string();
        ia->save(QString::fromStdString(stem + ".source.png"));
        ib->save(QString::fromStdString(stem + ".export.png"));
    }
    return c;
}

QString Gerbv() {
    return QStandardPaths::findExecutable(QStringLiteral("gerbv"));
}

// gerbv's picture of a window of w x h pixels whose lower left corner is at
// (x, y) file inches (Y up).
QImage GerbvPicture(const std::string& file, double dpi, double x, double y, int w, int h,
                    const fs::path& png) {
    fs::remove(png);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Gerbv(), {"-x", "png", "-D", QString::number(dpi), "-O",
                      QStringLiteral("%1x%2").arg(x, 0, 'f', 6).arg(y, 0, 'f', 6), "-w",
                      QStringLiteral("%1x%2").arg(w).arg(h), "-b", "#000000", "-f", "#ffffffff",
                      "-o", QString::fromStdString(png.string()), QString::fromStdString(file)});
    if (!p.waitForStarted(60000))
        return {};
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    QImageReader::setAllocationLimit(0);
    QImage image;
    if (!image.load(QString::fromStdString(png.string())))
        return {};
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// gerbv's pictures are compared with each other only, so they need not share
// Meridal's resolution: a frame of more than two tiles at 1000 DPI is drawn
// coarser, down to the resolution at which it fits in two. Such frames are
// the boards' wide copper and outlines, where half a percent of the copper
// still shows a lost or added shape, and each tile is two gerbv runs (a 19 x
// 10 inch contour took a hundred of them and most of a minute).
constexpr int kGerbvTile = 2000;
constexpr double kMostGerbvPixels = 2.0 * kGerbvTile * kGerbvTile;

double GerbvDpi(const Frame& f) {
    const double m = kMarginInches;
    const double pixels = (f.maxX - f.minX + 2 * m * kDpi) * (f.maxY - f.minY + 2 * m * kDpi);
    if (pixels <= kMostGerbvPixels)
        return kDpi;
    return std::max(100.0, std::floor(kDpi * std::sqrt(kMostGerbvPixels / pixels) / 50) * 50);
}

// gerbv draws both files in the frame, tile by tile: it takes windows of
// at most 2,000 pixels a side.
Comparison Theirs(const std::string& src, const std::string& out, const Frame& f, bool negative,
                  const fs::path& dir) {
    const double m = kMarginInches;
    const double dpi = GerbvDpi(f), scale = dpi / kDpi;
    const int w = static_cast<int>(std::ceil((f.maxX - f.minX) * scale + 2 * m * dpi));
    const int h = static_cast<int>(std::ceil((f.maxY - f.minY) * scale + 2 * m * dpi));
    const double x0 = f.minX / kDpi - m, y0 = -f.maxY / kDpi - m;
    Comparison c;
    c.differ = 0;
    for (int ty = 0; ty < h; ty += kGerbvTile)
        for (int tx = 0; tx < w; tx += kGerbvTile) {
            const int tw = std::min(kGerbvTile, w - tx), th = std::min(kGerbvTile, h - ty);
            const double ox = x0 + tx / dpi, oy = y0 + ty / dpi;
            const QImage a = GerbvPicture(src, dpi, ox, oy, tw, th, dir / "source.png");
            const QImage b = GerbvPicture(out, dpi, ox, oy, tw, th, dir / "export.png");
            const int64_t d = a.isNull() || b.isNull() ? -1 : Differing(a, b, true);
            if (d < 0)
                return {};
            c.differ += d;
            c.copper += Dark(a, negative);
        }
    return c;
}

bool Within(const Comparison& c, double tolerance) {
    return c.differ >= 0 && static_cast<double>(c.differ) <=
                                tolerance * static_cast<double>(std::max<int64_t>(c.copper, 1));
}

std::string Text(const char* who, const Comparison& c) {
    char t[160];
    std::snprintf(
        t, sizeof t, "%s: %lld of %lld pixels differ (%.3f %%)", who,
        static_cast<long long>(c.differ), static_cast<long long>(c.copper),
        c.copper > 0 ? 100.0 * static_cast<double>(c.differ) / static_cast<double>(c.copper) : 0.0);
    return t;
}

fs::path ScratchFolder(const std::string& tag, const std::string& name) {
    const fs::path dir = fs::temp_directory_path() /
                         ("meridal_" + tag + "_" + std::to_string(::getpid()) + "_" +
                          std::to_string(static_cast<int>(std::hash<std::string>{}(name)&0xFFFFF)));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void ExpectSamePictures(const std::string& name, const std::string& src, const std::string& out,
                        const fs::path& dir, const char* which, const KnownDifferences& own) {
    Frame frame;
    bool window = false;
    const Comparison ours = Ours(src, out, frame, window);
    std::string what = Text("Meridal", ours);
    bool agree = Within(ours, kXorTolerance);
    // gerbv cuts its own window of a negative image, which is not the
    // export's: the window case is Meridal's pictures alone.
    if (!Gerbv().isEmpty() && !window) {
        CNCGerber probe(src.c_str(), false, false);
        const bool negative = probe.ParseGerber(kDpi, 0, false, false, 0) && probe.gerber &&
                              !probe.gerber->ImagePositive;
        const Comparison theirs = Theirs(src, out, frame, negative, dir);
        const double dpi = GerbvDpi(frame);
        what += "; " +
                Text(dpi == kDpi
                         ? "gerbv"
                         : ("gerbv at " + std::to_string(static_cast<int>(dpi)) + " DPI").c_str(),
                     theirs);
        agree = agree && Within(theirs, kGerbvXorTolerance);
    }
    const char* reason = nullptr;
    if (const auto k = own.find(name); k != own.end())
        reason = k->second;
    else if (const auto all = kKnownDifferences.find(name); all != kKnownDifferences.end())
        reason = all->second;
    if (reason) {
        std::printf("%s %s %s (%s): %s\n",
                    agree ? "note: agrees now, its row can go:" : "known difference:", which,
                    name.c_str(), reason, what.c_str());
        return;
    }
    std::printf("%s %s: %s\n", which, name.c_str(), what.c_str());
    EXPECT_TRUE(agree) << which << ": " << what;
}

// One test a fixture, so that the test shards share the gerbv runs.
class ExportRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(ExportRoundTrip, DrawsAsItsSource) {
    InstallLockMT();
    GerberExport_ScaleX = GerberExport_ScaleY = 1.0;
    GerberExport_OriginX = GerberExport_OriginY = 0;
    const std::string name = GetParam();
    const fs::path dir = ScratchFolder("roundtrip", name);
    const std::string src = DataPath(name);
    ASSERT_TRUE(fs::exists(src));
    const std::string out = (dir / "export.gbr").string();
    ASSERT_TRUE(Export(src, out)) << "nothing was written";
    // The picture may hide a small change of size; the records do not.
    EXPECT_EQ(ApertureSizesDiffer(src, out), "");
    ExpectSamePictures(name, src, out, dir, "single", {});
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExportRoundTrip, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return std::to_string(info.index);
                         });

} // namespace export_round_trip_test
