// A real job (a .tgz from a CAM tool): unpacked and converted, every layer
// read back by our own readers, and the copper of each Gerber layer compared
// with gerbv, an independent reader.

#include <map>

#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "odb/OdbArchive.h"
#include "odb/OdbJob.h"
#include "tests/odb/OdbTestSupport.h"

namespace odb_real_job_test {

using namespace odbtest;

namespace {

const char* kJob = TEST_DATA_DIR "/2340080a_p2.tgz";
// Relative to the unpack folder, for it serves twice: as the expected layersFolder of the report
// and as the path under which Features finds the source records.
const char* kLayers = "2340080a_p2/steps/edit/layers";

// Has gerbv draw the file white on black at 1000 DPI without a border, then counts the pixels
// brighter than mid-grey, so an edge pixel counts when it is more than about half white. Returns
// -1 when gerbv fails, runs over two minutes or leaves no readable picture; the caller's check for
// a positive count catches that.
int64_t GerbvCopper(const fs::path& file, const fs::path& dir) {
    const QString gerbv = QStandardPaths::findExecutable(QStringLiteral("gerbv"));
    const QString png = QString::fromStdString((dir / "gerbv.png").string());
    QProcess p;
    p.start(gerbv, {"-x", "png", "-D", "1000", "-B", "0", "-b", "#000000", "-f", "#ffffffff", "-o", png,
                    QString::fromStdString(file.string())});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return -1;
    QImage image;
    if (!image.load(png))
        return -1;
    // One byte per pixel, so that a row can be compared byte by byte. Rows are fetched one at a
    // time because QImage may pad them at the end.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    int64_t n = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            n += row[x] > 127;
    }
    return n;
}

// Unpacking and converting happen once for the whole suite, and the tests share the result through
// the static members. They must only read the folder and the reports, or the outcome would depend
// on the order in which tests run.
class OdbRealJob : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        // Unpacking has to come first, as the conversion reads what it wrote. Neither answer is
        // asserted here; each test checks the one it relies on, and so fails under its own name.
        unpacked_ = UnZipUnTGZ(kJob, (dir_->path() / "job").c_str(), &unpack_);
        converted_ = ImportODB_Ex((dir_->path() / "job").c_str(), (dir_->path() / "out").c_str(), &report_);
    }
    static void TearDownTestSuite() {
        // Deleting the TempDir also removes the unpacked job and all converted files from disk.
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path Out(const std::string& name) { return dir_->path() / "out" / name; }
    static std::string Features(const std::string& layer) {
        return ReadText(dir_->path() / "job" / kLayers / layer / "features");
    }

    // A pointer, so that the folder is made and removed with the suite and not when the program
    // starts and ends.
    static TempDir* dir_;
    static bool unpacked_, converted_;
    static meridal::odb::UnpackReport unpack_;
    static meridal::odb::OdbImportReport report_;
};
TempDir* OdbRealJob::dir_ = nullptr;
bool OdbRealJob::unpacked_ = false;
bool OdbRealJob::converted_ = false;
meridal::odb::UnpackReport OdbRealJob::unpack_;
meridal::odb::OdbImportReport OdbRealJob::report_;

} // namespace

TEST_F(OdbRealJob, ConvertsEveryLayerOfTheEditStep) {
    ASSERT_TRUE(unpacked_) << unpack_.error;
    ASSERT_TRUE(converted_);
    EXPECT_EQ(unpack_.entries, 401);
    EXPECT_EQ(unpack_.skipped, 0);
    EXPECT_EQ(report_.layersFolder, kLayers);
    EXPECT_FALSE(report_.eda);
    EXPECT_TRUE(report_.symbols);
    // Reviewed once against the features files, then pinned.
    const std::map<std::string, std::pair<int, int64_t>> expected = {
        {"bl", {1, 53}},          {"bo", {1, 170}},         {"bs", {1, 77}},  {"drl_plated", {2, 2}},
        {"drl_non_plated", {3, 24}}, {"gbp", {1, 6}},        {"gm1", {1, 45}}, {"gtp", {1, 6}},
        {"ko_non_plated", {3, 41}}, {"tl", {1, 53}},         {"to", {1, 179}}, {"ts", {1, 77}}};
    // Gathered by name, so the comparison does not depend on the order of the report, and a
    // missing, extra or changed layer shows up in a single message.
    std::map<std::string, std::pair<int, int64_t>> got;
    for (const auto& f : report_.files)
        got[f.name] = {f.kind, f.records};
    EXPECT_EQ(got, expected);
}

TEST_F(OdbRealJob, EveryGerberReadsBackWithAllItsApertures) {
    ASSERT_TRUE(converted_);
    for (const auto& f : report_.files) {
        if (f.kind != meridal::odb::kOdbGerber)
            continue;
        SCOPED_TRACE(f.name);
        CNCGerber conv(Out(f.name).c_str(), false, false);
        // The same 1000 that GerbvCopper passes to gerbv as its resolution.
        ASSERT_TRUE(conv.ParseGerber(1000, 0, false, false, 0));
        ASSERT_NE(conv.gerber, nullptr);
        EXPECT_FALSE(conv.gerber->ErrorFlag);
        EXPECT_TRUE(conv.gerber->MissingDCodes().empty());
    }
}

TEST_F(OdbRealJob, DrillHolesAddUpToThePadRecords) {
    ASSERT_TRUE(converted_);
    const std::string features = Features("drl");
    // The line break put in front lets a record on the very first line count too. Searching for a
    // line break before "P " keeps a P in the middle of other records out of the count.
    const int pads = Count("\n" + features, "\nP ");
    ASSERT_EQ(pads, 26);
    int64_t holes = 0;
    for (const char* name : {"drl_plated", "drl_non_plated"}) {
        TDrill d(Out(name).c_str(), 0);
        ASSERT_TRUE(d.AutoProcess()) << name;
        holes += d.Holes->count;
    }
    // Every pad lands in exactly one of the two files: 2 plated and 24 non-plated holes make the
    // 26 pads.
    EXPECT_EQ(holes, pads);
}

TEST_F(OdbRealJob, NegativeSurfacesCutTheirPlanes) {
    ASSERT_TRUE(converted_);
    for (const char* layer : {"bo", "to"}) {
        SCOPED_TRACE(layer);
        EXPECT_EQ(Count(Features(layer), "\nS N "), 8);
        const std::string text = ReadText(Out(layer));
        // Each cut-out is a clear region after the copper it lies in.
        EXPECT_GE(Count(text, "%LPC*%\r\nG36*"), 8);
        // Clear polarity erases only what was drawn before it, so a cut-out written ahead of its
        // plane would have no effect.
        EXPECT_LT(text.find("%LPD*%\r\nG36*"), text.find("%LPC*%\r\nG36*"));
    }
}

// Layers where gerbv is known to differ by more than 1 %, with the reason.
const std::map<std::string, std::pair<double, const char*>> kGerbvTolerance = {
    {"gm1",
     {0.02, "45 round-ended strokes of 6 and 8 mil: their exact area, less the overlap of the round "
            "ends at the 45 corners, is about 87,150 pixels at 1000 DPI; Meridal 87,128, gerbv 88,363 "
            "(gerbv widens strokes this thin; at 2000 DPI it is still 1.1 % over)"}}};

TEST_F(OdbRealJob, CopperAgreesWithGerbv) {
    ASSERT_TRUE(converted_);
    // gerbv is an outside program, so its absence skips the comparison and does not fail it.
    if (QStandardPaths::findExecutable(QStringLiteral("gerbv")).isEmpty())
        GTEST_SKIP() << "gerbv is not installed (scripts/setup-deps.sh installs it)";
    // Qt refuses to load pictures above a set memory size, which a board at this resolution can
    // pass; 0 lifts the limit. The setting holds for the whole process.
    QImageReader::setAllocationLimit(0);
    for (const auto& f : report_.files) {
        if (f.kind != meridal::odb::kOdbGerber)
            continue;
        SCOPED_TRACE(f.name);
        CNCGerber conv(Out(f.name).c_str(), false, false);
        ASSERT_TRUE(conv.ParseGerber(1000, 0, false, false, 0));
        ASSERT_TRUE(conv.RenderImage(false, false, false));
        // Read after RenderImage, which has to have drawn the layer before there are pixels to
        // count.
        const int64_t mine = conv.SetPixels;
        const int64_t theirs = GerbvCopper(Out(f.name), dir_->path());
        ASSERT_GT(theirs, 0);
        const auto known = kGerbvTolerance.find(f.name);
        const double tolerance = known == kGerbvTolerance.end() ? 0.01 : known->second.first;
        // The tolerance is a share of gerbv's count. For gm1 the counts 87,128 and 88,363 differ
        // by 1,235 pixels: more than the usual 1 % (884), within the 2 % (1,767) allowed for that
        // layer.
        EXPECT_LE(std::abs(static_cast<double>(mine - theirs)), tolerance * static_cast<double>(theirs))
            << "Meridal " << mine << ", gerbv " << theirs;
    }
}

} // namespace odb_real_job_test
