// Real board files of the reader tests as previews: every Gerber and drill
// file loads (or is refused) and draws without a crash, sanitizer report or
// hang; the bad and malformed ones leave the view empty or drawable.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ImportUiTestUtil.h"
#include "importui/GerberView.h"

namespace fs = std::filesystem;

namespace {

// Loads a file of unknown kind the way the import does: Gerber, then drill.
// 1 Gerber, 2 drill, 0 refused.
int LoadAny(TGerberView& view, const std::string& path) {
    // Both attempts use the same view, so a file refused as Gerber must leave it able to take the
    // drill reading that follows.
    if (view.LoadGerberView(path.c_str(), 0))
        return 1;
    return view.LoadDrill(path.c_str(), nullptr, 0) ? 2 : 0;
}

// Runs both drawing entry points, outlined at a given size and filled through a window
// description. Nothing checks the pixels; the point is that drawing completes for whatever state
// the view is in, including an empty one.
void DrawBoth(TGerberView& view) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::black);
    // The canvas draws into the image by pointer. The image is declared first and is therefore
    // destroyed after the canvas.
    TCanvas canvas(&image);
    view.DrawGerber(&canvas, 160, 120, 0, nullptr, meridal::kPreviewOutlined);
    // Works on a copy of the shared drawing state, so the values set below do not leak into other
    // tests.
    DRAW_INFO_STRUCT window = DIS;
    window.DPI = 100;
    window.ZoomX = window.ZoomY = window.PenScale = 0.5;
    window.ScreenLeft = window.ScreenTop = 0;
    window.ScrollX = window.ScrollY = 0;
    view.DrawGerber2(&canvas, window, nullptr, 1, nullptr, meridal::kPreviewFilled);
}

std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> out;
    // A missing folder gives an empty list; the directory iterator below would throw on it.
    // Callers that need files have to check the count themselves.
    if (!fs::is_directory(dir))
        return out;
    // The search from position 0 matches only names that begin with LICENSE. Extensions are
    // compared by exact letter case, so a drill file ending in .TXT stays in the list while .txt
    // notes are dropped.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string().rfind("LICENSE", 0) != 0 &&
            e.path().extension() != ".md" && e.path().extension() != ".txt")
            out.push_back(e.path().string());
    // Directory iteration has no fixed order; sorting makes runs and their output comparable.
    std::sort(out.begin(), out.end());
    return out;
}

class PreviewRealFiles : public ::testing::Test {
protected:
    void SetUp() override { meridal::test::EnsureGuiApp(); }
};

TEST_F(PreviewRealFiles, BoardLayersLoadAsGerberPreviews) {
    const char* layers[] = {"6_vbat.gbr",         "SE_SG_IF_V2.GTL",   "full-ex.grb",
                            "rs232_cm.top",       "macro_heavy.gbr",   "thermal.gbr",
                            "test-polygon-fill-1.gbx", "step_and_repeat_block.gbr",
                            "apt/l1-ekf.gbr"};
    for (const char* name : layers) {
        SCOPED_TRACE(name);
        TGerberView view;
        // Stops the whole test at the first layer that does not load, because the checks after it
        // need a loaded view.
        ASSERT_TRUE(view.LoadGerberView((std::string(TEST_DATA_ROOT) + "/gerber/" + name).c_str(), 0));
        EXPECT_TRUE(meridal::DimensionsValid(view.Extents()));
        std::string info;
        EXPECT_TRUE(view.get_info(info));
        DrawBoth(view);
    }
}

TEST_F(PreviewRealFiles, DrillFilesLoadAsDrillPreviews) {
    struct Case {
        const char* name;
        bool loads;
    };
    // A file that only routes (G00/G02, no drilled hole) is no drill preview.
    const Case cases[] = {
        {"Altium_file_format_inch.drl", true},  {"IRNASIoTbank1.2.Drill", true},
        {"LimeSDR-QPCIe_1v2-SlotHoles.TXT", true}, {"ThruHolePlated.ncd", true},
        {"arc-route.drl", false},               {"drills.xln", true},
        {"repeat_holes.drl", true},             {"slot.drl", true},
        {"test-drill-slot-drilled-g85.exc", true},
        {"test-drill-trailing-zero-suppression.exc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGerberView view;
        const std::string path = std::string(TEST_DATA_ROOT) + "/gerber/drill/" + c.name;
        // The drill reader is called directly, without the Gerber attempt of LoadAny, so the
        // result is its own verdict on the file.
        EXPECT_EQ(view.LoadDrill(path.c_str(), nullptr, 0), c.loads);
        // A refused file has no information text or holes to check.
        if (!c.loads)
            continue;
        std::string info;
        EXPECT_TRUE(view.get_info(info));
        EXPECT_NE(info.find("holes: "), std::string::npos) << info;
        DrawBoth(view);
    }
}

TEST_F(PreviewRealFiles, EveryFileOfTheReaderTestsLoadsOrIsRefusedCleanly) {
    const std::string roots[] = {std::string(TEST_DATA_ROOT) + "/gerber",
                                 std::string(TEST_DATA_ROOT) + "/drill"};
    int files = 0;
    for (const std::string& root : roots)
        for (const std::string& path : FilesUnder(root)) {
            SCOPED_TRACE(path);
            TGerberView view;
            // A refused file must leave no data behind in the view. It is drawn all the same,
            // which covers the empty preview.
            if (LoadAny(view, path) == 0) {
                EXPECT_EQ(view.vector, nullptr);
                EXPECT_EQ(view.loaded, 0);
            }
            DrawBoth(view);
            ++files;
        }
    // Missing data folders would yield no paths and let the loops pass without testing anything,
    // so a minimum count over both folders is required.
    EXPECT_GT(files, 50);
}

// The shared test data of the project, when a run points at it
// (MERIDAL_TESTDATA=/path/to/testdata): prints each file's outcome.
TEST_F(PreviewRealFiles, SharedTestDataWhenGiven) {
    const char* root = std::getenv("MERIDAL_TESTDATA");
    if (!root)
        GTEST_SKIP() << "MERIDAL_TESTDATA not set";
    for (const std::string& path : FilesUnder(root)) {
        // Leaves out other kinds of file in the same tree. The comparison is by letter case, so an
        // upper-case extension is still tried.
        const std::string ext = fs::path(path).extension().string();
        if (ext == ".dxf" || ext == ".ngc" || ext == ".nc" || ext == ".csv" || ext == ".pos")
            continue;
        TGerberView view;
        const int kind = LoadAny(view, path);
        std::string info;
        // The result is ignored because a refused file may have nothing to tell; its text is
        // printed as it stands.
        view.get_info(info);
        DrawBoth(view);
        // One tab-separated line per file: outcome, path and information text. Refusals are only
        // listed and do not fail the test.
        std::printf("%s\t%s\t%s\n", kind == 1 ? "gerber" : kind == 2 ? "drill" : "refused",
                    path.c_str(), info.c_str());
    }
}

} // namespace
