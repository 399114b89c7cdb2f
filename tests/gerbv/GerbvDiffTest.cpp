// Every Gerber and Excellon fixture read by Meridal and by gerbv, an
// independent reader: the copper pixels of the 1000-DPI pictures agree within
// half a percent and the holes agree in number and position, except for the
// files of the one table below, each with the reason it differs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include "foundation/Utils.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"

namespace fs = std::filesystem;

namespace {

// MeridalPicture passes this value to the parser, while GerbvPicture gives gerbv its own literal
// "1000". The two must change together, because pixel counts grow with the square of the
// resolution: at 2000 against 1000 DPI each count would differ by a factor of four.
constexpr double kDpi = 1000;
// A fraction of gerbv's count, not of Meridal's. For example_level_holes.gbr gerbv's 253,100
// pixels allow a difference of 1,265, and Meridal's 251,378 lies 1,722 away, so the file needs its
// row in the table below.
constexpr double kPixelTolerance = 0.005;
// gerbv writes drill coordinates with four decimals of an inch.
constexpr long kHoleTolerance = 1;

// Selects the comparison: pixel counts for Gerber, sorted hole lists for Drill. It follows the
// content and not the file extension, as the .drd drawing among the Gerber rows shows.
enum class Kind { Gerber, Drill };

struct Fixture {
    // Also the key looked up in kKnownDifferences, so a table row must repeat it character for
    // character.
    const char* path; // under tests/data
    Kind kind;
};

const Fixture kFixtures[] = {
    {"gerber/example_am_exposure_modifier.gbr", Kind::Gerber},
    {"gerber/example_cutin.gbr", Kind::Gerber},
    {"importers/dxf/golden/outline-cut.gbr", Kind::Gerber}, // a DXF outline as the import writes it
    {"gerber/example_holes_dont_clear.gbr", Kind::Gerber},
    {"gerber/example_level_holes.gbr", Kind::Gerber},
    {"gerber/example_two_square_boxes.gbr", Kind::Gerber},
    {"gerber/6_vbat.gbr", Kind::Gerber},
    {"gerber/full-ex.grb", Kind::Gerber},
    {"gerber/drill/rs232_cm.drd", Kind::Gerber}, // a drill drawing written as Gerber
    {"gerber/rs232_cm.top", Kind::Gerber},
    {"gerber/SE_SG_IF_V2.GTL", Kind::Gerber},
    {"gerber/l1.off", Kind::Gerber},
    {"gerber/apt/l1-ekf.gbr", Kind::Gerber}, // l1.off completed with its aperture table
    {"gerber/test-image-polarity-1.gbx", Kind::Gerber},
    {"gerber/test-layer-step-and_repeat-1.gbx", Kind::Gerber},
    {"gerber/test-polygon-fill-1.gbx", Kind::Gerber},
    {"gerber/aperture_macro_truncated.gbr", Kind::Gerber},
    {"gerber/clear_polarity_plane.gbr", Kind::Gerber},
    {"gerber/fractional_scale.gbr", Kind::Gerber},
    {"gerber/mixed_coordinates.gbr", Kind::Gerber},
    {"gerber/step_and_repeat_block.gbr", Kind::Gerber},
    {"gerber/malformed/cut-mid-block.gbr", Kind::Gerber},
    {"gerber/malformed/huge-coordinates.gbr", Kind::Gerber},
    {"gerber/malformed/huge-step-repeat.gbr", Kind::Gerber},
    {"gerber/malformed/macro-divide-by-zero-deep-nesting.gbr", Kind::Gerber},
    {"gerber/malformed/oversized-aperture-extent.gbr", Kind::Gerber},
    {"gerber/levels_step_and_repeat.gbr", Kind::Gerber},
    {"gerber/thermal.gbr", Kind::Gerber},
    {"gerber/unclosed_contour.gbr", Kind::Gerber},
    {"gerber/multi-polarity-over-existing.gbr", Kind::Gerber},
    {"gerber/region-with-arc-cut-in.gbr", Kind::Gerber},
    {"gerber/reader-cases/fs-and-mo-in-one-block.gbr", Kind::Gerber},
    {"gerber/reader-cases/full-circle-without-xy.gbr", Kind::Gerber},
    {"gerber/reader-cases/g04-comment-starting-with-digits.gbr", Kind::Gerber},
    {"gerber/reader-cases/g04-comment-with-percent.gbr", Kind::Gerber},
    {"gerber/reader-cases/gerber-outline-draws-nothing.gbr", Kind::Gerber},
    {"gerber/reader-cases/macro-exposure-off-thermal-on-pad.gbr", Kind::Gerber},
    {"gerber/reader-cases/region-starting-with-tiny-arc.gbr", Kind::Gerber},
    {"gerber/reader-cases/tiny-pen-circle.gbr", Kind::Gerber},
    {"gerber/reader-cases/gerber-ends-with-d02m02.gbr", Kind::Gerber},
    {"gerber/reader-cases/gerber-rectangle-aperture-with-hole.gbr", Kind::Gerber},
    {"gerber/holes_in_standard_apertures.gbr", Kind::Gerber},
    {"gerber/drill/LimeSDR-QPCIe_1v2-SlotHoles.TXT", Kind::Drill},
    {"gerber/drill/drills.xln", Kind::Drill},
    {"gerber/drill/ThruHolePlated.ncd", Kind::Drill},
    {"gerber/drill/IRNASIoTbank1.2.Drill", Kind::Drill},
    {"gerber/drill/Altium_file_format_inch.drl", Kind::Drill},
    {"gerber/drill/SE_SG_IF_V2.DRL", Kind::Drill},
    {"gerber/drill/test-drill-slot-drilled-g85.exc", Kind::Drill},
    {"gerber/drill/test-drill-trailing-zero-suppression.exc", Kind::Drill},
    {"gerber/drill/repeat_holes.drl", Kind::Drill},
    {"gerber/drill/arc-route.drl", Kind::Drill},
    {"gerber/drill/slot.drl", Kind::Drill},
    {"gerber/reader-cases/excellon-empty-no-holes.drl", Kind::Drill},
    {"gerber/reader-cases/excellon-file-format-comment-4-4.drl", Kind::Drill},
    {"gerber/reader-cases/excellon-metric-declared-3-3.drl", Kind::Drill},
    {"gerber/reader-cases/excellon-percent-before-header.drl", Kind::Drill},
    {"gerber/reader-cases/excellon-second-header-block.drl", Kind::Drill},
    {"gerber/reader-cases/excellon-m71-in-body.drl", Kind::Drill},
    // What the CAM350 converter writes for tests/data/odb/cam350/board.cam.
    {"odb/cam350/golden/TOP", Kind::Gerber},
    {"odb/cam350/golden/BOTTOM", Kind::Gerber},
    {"odb/cam350/golden/Drill.drl", Kind::Drill},
    // What the layer export writes (tests/output GoldenFiles).
    {"output/golden/thermal.gbr", Kind::Gerber},
    {"output/golden/holes_dont_clear.gbr", Kind::Gerber},
    {"output/golden/region_arc_mirrored.gbr", Kind::Gerber},
    {"output/golden/slot.drl", Kind::Drill},
};

// A row does not switch the comparison off. The file is still read by both programs and the
// measured counts are printed, but a disagreement no longer fails the test.
struct Known {
    const char* reason;
    // With false the loop moves on before either reader opens the file, so such a row is never
    // reported as agreeing again and has to be checked by hand.
    bool runGerbv; // false where gerbv itself does not come back
};

// The files whose readings differ, and why. Keep it true: a file that agrees
// again is reported by the test.
const std::map<std::string, Known> kKnownDifferences = {
    {"gerber/example_two_square_boxes.gbr",
     {"a 0.01 mm pen, far below a pixel: Meridal draws every line at least one pixel wide so that "
      "outlines never vanish, gerbv's picture keeps only some of those pixels (its squares show "
      "gaps)",
      true}},
    {"gerber/step_and_repeat_block.gbr",
     {"gerbv is wrong: it repeats each polarity level of a step-and-repeat block on its own, so "
      "the clear copies erase the dark copies after them and its picture shows an L; the format "
      "draws each copy whole in turn, leaving three notches in a dark bar (Meridal's picture; this "
      "is the regression case KiCad keeps for the same mistake)",
      true}},
    {"gerber/fractional_scale.gbr",
     {"two dots of a few pixels each (26 pixels against 8): half a percent of that is less than a "
      "pixel, below what two rasterisers can agree on",
      true}},
    {"gerber/mixed_coordinates.gbr",
     {"1-pixel outlines of 1 mm squares (1632 pixels against 990): as example_two_square_boxes, "
      "gerbv keeps only some pixels of a pen below a pixel",
      true}},
    {"gerber/malformed/cut-mid-block.gbr",
     {"a damaged file cut in a block: each reader keeps a different part of the last blocks",
      true}},
    {"gerber/malformed/macro-divide-by-zero-deep-nesting.gbr",
     {"gerbv does not come back within a minute on 5,000 nested parentheses; Meridal reads the "
      "file with a diagnostic",
      false}},
    {"gerber/malformed/huge-step-repeat.gbr",
     {"gerbv cannot export a 10,000-inch picture; Meridal refuses the repeat and draws the flash",
      true}},
    {"gerber/reader-cases/macro-exposure-off-thermal-on-pad.gbr",
     {"gerbv is short: the pad is a 0.120 in circle, 11,310 pixels at 1000 DPI, whole under the "
      "thermal; Meridal 11,304, gerbv 11,235",
      true}},
    {"gerber/reader-cases/tiny-pen-circle.gbr",
     {"a dot of about 0.24 mm (70 pixels by its geometry): Meridal 69, gerbv 62, seven pixels "
      "being more than half a percent of so small a count",
      true}},
    {"gerber/aperture_macro_truncated.gbr",
     {"two small macro flashes, a 1 mm circle and a 1 mm right triangle, 1,992 pixels by their "
      "area: Meridal 2,004, gerbv 1,988. Where a flash falls on the pixel grid moves a few edge "
      "pixels in or out (the circle centred on a pixel corner holds 1,224 pixel centres for its "
      "1,217-pixel area, the triangle 780 for 775), and half a percent is ten pixels here",
      true}},
    {"gerber/example_level_holes.gbr",
     {"gerbv is over: four regions whose exact shapes, placed on the pixel grid as gerbv places "
      "them (the square's corner on a pixel corner), hold 251,707 pixel centres; gerbv draws "
      "253,100 (+0.55 %). Meridal centres the layer in its picture and draws 251,378, inside "
      "the 251,339 to 252,889 that the geometry holds as its placement moves",
      true}},
    {"gerber/drill/LimeSDR-QPCIe_1v2-SlotHoles.TXT",
     {"three routed slots (G00 ... M15 G01 ... M16): gerbv's drill export leaves routed slots out "
      "(it writes drilled holes and G85 slots only), so it lists none to compare",
      true}},
};

std::string DataPath(const std::string& rel) {
    return std::string(TEST_DATA_ROOT) + "/" + rel;
}

// Empty when no gerbv is on the search path, which is what the test checks before it does anything
// else.
QString Gerbv() {
    return QStandardPaths::findExecutable(QStringLiteral("gerbv"));
}

// True only when gerbv started, ended within two minutes and returned 0. It says nothing about the
// output file, so the callers check for that themselves.
bool RunGerbv(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Gerbv(), args);
    if (!p.waitForStarted(60000))
        return false;
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Killing does not wait for the process to end. Without this second wait the QProcess
        // could be destroyed while gerbv still runs, and gerbv could still be writing to a file
        // name that the next fixture uses again.
        p.waitForFinished(5000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A 1000-DPI picture: its copper pixels and all its pixels; copper -1 when
// the reader writes none.
struct Picture {
    // Kept apart from 0 so that the printed counts tell a refusal (-1) from a picture without
    // copper (0); the comparison itself treats both as nothing drawn.
    int64_t copper = -1;
    // Needed for negative images only, where the cleared pixels are the total less the copper.
    int64_t total = 0;
};

// gerbv's picture (white on black, no antialiasing).
Picture GerbvPicture(const std::string& file, const fs::path& dir) {
    const QString out = QString::fromStdString((dir / "gerbv.png").string());
    // Every fixture writes to this same name. If gerbv returned 0 without writing a picture, the
    // one left by the previous fixture would otherwise be counted for this file.
    fs::remove(dir / "gerbv.png");
    if (!RunGerbv({"-x", "png", "-D", "1000", "-B", "0", "-b", "#000000", "-f", "#ffffffff", "-o",
                   out, QString::fromStdString(file)}))
        return {};
    // Zero turns off Qt's limit on the memory of one image, for the whole process. With a limit in
    // force a large layer would fail to load and look as if gerbv had refused it: 10 by 10 inches
    // is 100 million pixels, or 400 MB at four bytes each.
    QImageReader::setAllocationLimit(0); // layers of a few hundred megabytes
    QImage image;
    if (!image.load(out))
        return {};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    int64_t n = 0;
    for (int y = 0; y < grey.height(); ++y) {
        // Rows are fetched one at a time because Qt pads each to a multiple of four bytes: a grey
        // row 1,001 pixels wide takes 1,004 bytes, so running through the data as one block would
        // count padding and drift.
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            n += row[x] > 127;
    }
    // The cast comes before the multiplication, as width and height are ints: 50,000 by 50,000
    // pixels is 2.5 billion, more than a 32-bit int holds.
    return {n, static_cast<int64_t>(grey.width()) * grey.height()};
}

// Meridal's picture at 1000 DPI; negative is set for a negative image.
Picture MeridalPicture(const std::string& file, bool& negative) {
    // Set before the first early return, so the caller has a defined value even when the file
    // cannot be read.
    negative = false;
    CNCGerber conv(file.c_str(), false, false);
    // The order matters: the gerber pointer is tested before its ErrorFlag is read through it.
    if (!conv.ParseGerber(kDpi, 0, false, false, 0) || !conv.gerber || conv.gerber->ErrorFlag)
        return {};
    negative = !conv.gerber->ImagePositive;
    if (!conv.RenderImage(false, false, false))
        return {};
    return {conv.SetPixels, conv.Width * conv.Height};
}

// A hole as whole ten-thousandths of an inch, file axes; a slot's end too.
struct Hole {
    // A drilled hole stores its own position again as the end, so holes and slots share one type
    // and one comparison.
    long x, y, ex, ey;
    // Orders by x, then y, then the end point. Both lists are sorted this way because SameHoles
    // pairs them by index, whatever order each reader found the holes in.
    bool operator<(const Hole& o) const {
        return std::tie(x, y, ex, ey) < std::tie(o.x, o.y, o.ex, o.ey);
    }
};

long Tenths(double inch) {
    // Rounds instead of truncating: 0.03937 inch gives 393.7 and becomes 394, where a cut would
    // give 393. Halves go away from zero, so mirrored coordinates round alike.
    return std::lround(inch * 10000);
}

std::vector<Hole> MeridalHoles(const std::string& file) {
    std::vector<Hole> out;
    TDrill d(file.c_str(), 0);
    // ProcessTest runs only when AutoProcess returns false. Neither result decides the outcome;
    // what counts is whether a Holes list exists afterwards, and without one the result is empty.
    if (!d.AutoProcess())
        d.ProcessTest();
    if (!d.Holes)
        return out;
    for (int32_t i = 0; i < d.Holes->count; ++i) {
        const auto* h = static_cast<const DRILL_INFO*>(d.Holes->GetDataPtr(i));
        if (!h)
            continue;
        // A slot uses both ends, a plain hole only EndX and EndY. Y changes sign to get back to
        // the file's axes: an EndY of -0.5 becomes 5000.
        if (h->Slot)
            out.push_back(
                {Tenths(h->StartX), Tenths(-h->StartY), Tenths(h->EndX), Tenths(-h->EndY)});
        else
            out.push_back({Tenths(h->EndX), Tenths(-h->EndY), Tenths(h->EndX), Tenths(-h->EndY)});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// gerbv's normalised Excellon: inch, four decimals, one hole (or
// "X..Y..G85X..Y.." slot) a line.
bool GerbvHoles(const std::string& file, const fs::path& dir, std::vector<Hole>& out) {
    // False means gerbv refused the file, while true with an empty list means it read the file and
    // found no holes. The test treats the two differently.
    const fs::path drl = dir / "gerbv.drl";
    fs::remove(drl);
    if (!RunGerbv({"-x", "drill", "-o", QString::fromStdString(drl.string()),
                   QString::fromStdString(file)}))
        return false;
    std::ifstream in(drl);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != 'X')
            continue;
        long v[4] = {};
        int n = 0;
        size_t k = 0;
        // Takes up to four numbers, each after an X or Y, and steps over other characters one by
        // one. "X010000Y020000G85X030000Y020000" gives 10000, 20000, 30000, 20000; the 85 is never
        // read as a number because G is neither X nor Y.
        while (k < line.size() && n < 4) {
            const char c = line[k];
            if (c == 'X' || c == 'Y') {
                ++k;
                size_t used = 0;
                // The digits are already ten-thousandths of an inch, the unit of Tenths, so
                // nothing is scaled. Leading zeros do no harm in base ten, and used tells how far
                // to move on.
                v[n++] = std::stol(line.substr(k), &used);
                k += used;
            } else {
                ++k;
            }
        }
        if (n == 2)
            out.push_back({v[0], v[1], v[0], v[1]});
        else if (n == 4)
            out.push_back({v[0], v[1], v[2], v[3]});
    }
    std::sort(out.begin(), out.end());
    return true;
}

bool SameHoles(const std::vector<Hole>& a, const std::vector<Hole>& b) {
    // Comes first because the loop indexes b by the size of a. It also makes duplicates count: a
    // hole drilled twice must appear twice in both lists.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Each ordinate may be one unit off, so 394 against 393 passes and 394 against 392 does
        // not.
        if (std::labs(a[i].x - b[i].x) > kHoleTolerance ||
            std::labs(a[i].y - b[i].y) > kHoleTolerance ||
            std::labs(a[i].ex - b[i].ex) > kHoleTolerance ||
            std::labs(a[i].ey - b[i].ey) > kHoleTolerance)
            return false;
    }
    return true;
}

TEST(GerbvDifferential, EveryFixtureAgreesOrIsListed) {
    if (Gerbv().isEmpty())
        GTEST_SKIP() << "gerbv is not installed (scripts/setup-deps.sh installs it)";
    InstallLockMT();
    // The process number keeps test runs going on at the same time apart, since the output names
    // inside the directory are fixed.
    const fs::path dir =
        fs::temp_directory_path() / ("meridal_gerbv_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A key that matches no fixture would never be looked up, so a renamed or dropped file would
    // leave a dead row unnoticed.
    for (const auto& [name, known] : kKnownDifferences) {
        bool listed = false;
        for (const Fixture& f : kFixtures)
            listed |= name == f.path;
        EXPECT_TRUE(listed) << name << " is in the table but not among the fixtures";
    }
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.path);
        const std::string file = DataPath(f.path);
        // A missing file has to stop the test here. Both readers would fail on it, and two
        // failures count as agreement further down.
        ASSERT_TRUE(fs::exists(file));
        const auto known = kKnownDifferences.find(f.path);
        const bool listed = known != kKnownDifferences.end();
        if (listed && !known->second.runGerbv)
            continue;
        std::ostringstream what;
        bool agree;
        if (f.kind == Kind::Gerber) {
            bool negative = false;
            // The polarity comes from Meridal's reading alone and is applied to both counts.
            const Picture m = MeridalPicture(file, negative);
            const Picture t = GerbvPicture(file, dir);
            // A negative image is a dark plane as large as each reader makes
            // its picture (Meridal keeps a border round the layer, gerbv
            // crops at the layer's box): what compares is what its objects
            // clear.
            const int64_t mine = negative && m.copper >= 0 ? m.total - m.copper : m.copper;
            // The check on copper keeps a refusal a refusal: total 0 less -1 would give 1, as if
            // one pixel had been cleared.
            const int64_t theirs = negative && t.copper >= 0 ? t.total - t.copper : t.copper;
            // Both refusing, or both drawing nothing, is agreement.
            const bool noneMine = mine <= 0, noneTheirs = theirs <= 0;
            // Stays false when just one reader draws nothing. Only when both draw something does
            // the tolerance decide: gerbv's 1,988 pixels for the truncated macro file allow 9.94,
            // and Meridal's 2,004 is 16 away.
            agree = noneMine && noneTheirs;
            if (!noneMine && !noneTheirs)
                agree = std::fabs(static_cast<double>(mine - theirs)) <=
                        kPixelTolerance * static_cast<double>(theirs);
            what << (negative ? "cleared pixels of a negative image: Meridal "
                              : "copper pixels: Meridal ")
                 << mine << ", gerbv " << theirs;
        } else {
            const std::vector<Hole> mine = MeridalHoles(file);
            std::vector<Hole> theirs;
            const bool read = GerbvHoles(file, dir, theirs);
            // When gerbv refuses the file, the readers agree only if Meridal found no holes
            // either.
            agree = read ? SameHoles(mine, theirs) : mine.empty();
            what << "holes: Meridal " << mine.size() << ", gerbv "
                 << (read ? std::to_string(theirs.size()) : std::string("none (refused)"));
        }
        // A listed file cannot fail the test either way; it only prints a line, with a hint to
        // drop the row once the readers agree.
        if (listed) {
            if (agree)
                std::printf("note: %s agrees with gerbv now (%s); its row in the table of known "
                            "differences can go\n",
                            f.path, what.str().c_str());
            else
                std::printf("known difference: %s (%s)\n", f.path, what.str().c_str());
            continue;
        }
        // Does not stop the loop, so one run reports every unlisted file that disagrees.
        EXPECT_TRUE(agree) << what.str();
    }
    fs::remove_all(dir);
}

} // namespace
