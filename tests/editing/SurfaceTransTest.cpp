// The surface transformation's model (weighting, point files, mirroring) and
// the correction run with its export failing or succeeding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "editing/SurfaceTrans.h"
#include "gcodegen/DrillData.h"
#include "output/GerberFiles.h"
#include "project/JobTools.h"

namespace surface_trans_test {

namespace fs = std::filesystem;

// Exercises the global SurfaceTrans model, which holds pairs of a programmed point (Xp, Yp) and a
// measured one (Xc, Yc) with their difference in dX and dY. The model is installed afresh for each
// test, and point files go into a temporary folder that is removed afterwards. The later tests
// build on this fixture to run SurfaceTransformation with its outside steps replaced by hooks that
// log their order. The flag fSurfaceTrans is shared with the drill collection and decides whether
// points are corrected.
class SurfaceTransTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/surfaceXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        InstallSurfaceTrans();
        meridal::SurfaceTransformationHooks() = {};
    }
    void TearDown() override {
        UnInstallSurfaceTrans();
        // Hooks set by a derived fixture capture that fixture and must not outlive it.
        meridal::SurfaceTransformationHooks() = {};
        fs::remove_all(dir);
    }
    std::string Path(const char* name) const { return dir + "/" + name; }
    void Write(const char* name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string dir;
};

TEST_F(SurfaceTransTest, CalcXYWeightsByInverseSquareDistance) {
    TSurfaceTrans& m = *SurfaceTrans;
    double x = 7, y = 7;
    // Without pairs there is nothing to weight: the call fails and leaves the outputs untouched.
    EXPECT_FALSE(m.CalcXY(1, 1, &x, &y));
    EXPECT_EQ(x, 7);
    // One pair shifts every point by its difference.
    m.AddFiducial(1, 1, 1.25, 0.5);
    ASSERT_TRUE(m.CalcXY(10, -3, &x, &y));
    EXPECT_DOUBLE_EQ(x, 10.25);
    EXPECT_DOUBLE_EQ(y, -3.5);
    // At a programmed fiducial the point lands on its measured point.
    m.AddFiducial(5, 1, 5, 1.125);
    m.AddFiducial(3, 4, 2.9, 4);
    ASSERT_TRUE(m.CalcXY(5, 1, &x, &y));
    EXPECT_NEAR(x, 5, 1e-8);
    EXPECT_NEAR(y, 1.125, 1e-8);
    // Half-way between two pairs (the third far away): nearly their mean.
    ASSERT_TRUE(m.CalcXY(3, 1, &x, &y));
    // From (3, 1) the first two pairs are 2 away, weight 1/4, and the third is 3 away, weight 1/9.
    // That gives x about 3.084 and y about 0.847.
    const double w1 = 0.25, w3 = 1.0 / 9;
    EXPECT_NEAR(x, 3 + (w1 * 0.25 + w1 * 0 + w3 * -0.1) / (2 * w1 + w3), 1e-12);
    EXPECT_NEAR(y, 1 + (w1 * -0.5 + w1 * 0.125) / (2 * w1 + w3), 1e-12);
    EXPECT_EQ(m.changes, 3);
    EXPECT_TRUE(m.Delete(0));
    // Two pairs are left after the first deletion, so index 2 is out of range, and the former
    // second pair has moved up to index 0.
    EXPECT_FALSE(m.Delete(2));
    EXPECT_EQ(m.pairs[0].Xp, 5);
    m.Clear();
    EXPECT_EQ(m.changes, 0);
}

TEST_F(SurfaceTransTest, NoMoreThan1024Pairs) {
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(SurfaceTrans->AddFiducial(i, 0, i, 0));
    EXPECT_FALSE(SurfaceTrans->AddFiducial(0, 0, 0, 0));
}

TEST_F(SurfaceTransTest, PointFilesRoundTripAndBadOnesLeaveTheModelEmpty) {
    TSurfaceTrans& m = *SurfaceTrans;
    m.AddFiducial(1.5, 2.25, 1.5005, 2.249);
    m.AddFiducial(-3, 4, -2.999, 4.002);
    ASSERT_TRUE(m.SaveFile(Path("a.MDFT")));
    // Loading into a second model proves that the values come from the file and not from what m
    // still holds.
    TSurfaceTrans back;
    ASSERT_TRUE(back.LoadFile(Path("a.MDFT")));
    ASSERT_EQ(back.pairs.size(), 2u);
    EXPECT_DOUBLE_EQ(back.pairs[1].Xc, -2.999);
    EXPECT_DOUBLE_EQ(back.pairs[0].dY, 2.249 - 2.25);

    struct Case {
        const char* name;
        std::string text;
        size_t pairs; // after the load of a model that held one pair
        bool ok;
    };
    const std::string pair1 = "#1.Xp=1\n#1.Yp=1\n#1.Xc=1\n#1.Yc=1\n";
    // A count outside 1 to 1024 is refused before the model is touched, so the pair at 9, 9 stays.
    // After that a missing, non-numeric or NaN value empties the model, and with Items=2 even the
    // good first pair is dropped.
    const Case cases[] = {
        {"Items 0 refused, model kept", "[FT]\nItems=0\n" + pair1, 1, false},
        {"Items 1025 refused, model kept", "[FT]\nItems=1025\n" + pair1, 1, false},
        {"a missing pair", "[FT]\nItems=2\n" + pair1, 0, false},
        {"a missing value", "[FT]\nItems=1\n#1.Xp=1\n#1.Yp=1\n#1.Xc=1\n", 0, false},
        {"a NaN", "[FT]\nItems=1\n#1.Xp=1\n#1.Yp=nan\n#1.Xc=1\n#1.Yc=1\n", 0, false},
        {"text", "[FT]\nItems=1\n#1.Xp=1\n#1.Yp=abc\n#1.Xc=1\n#1.Yc=1\n", 0, false},
        {"valid", "[FT]\nItems=1\n" + pair1, 1, true},
    };
    for (const Case& c : cases) {
        TSurfaceTrans t;
        t.AddFiducial(9, 9, 9, 9);
        Write("b.MDFT", c.text);
        EXPECT_EQ(t.LoadFile(Path("b.MDFT")), c.ok) << c.name;
        EXPECT_EQ(t.pairs.size(), c.pairs) << c.name;
    }
    // 1024 pairs load.
    std::string many = "[FT]\nItems=1024\n";
    // The keys in the file count from 1, while the pairs vector counts from 0.
    for (int i = 1; i <= 1024; ++i)
        many += "#" + std::to_string(i) + ".Xp=1\n#" + std::to_string(i) + ".Yp=1\n#" +
                std::to_string(i) + ".Xc=1\n#" + std::to_string(i) + ".Yc=1\n";
    Write("c.MDFT", many);
    EXPECT_TRUE(m.LoadFile(Path("c.MDFT")));
    EXPECT_EQ(m.pairs.size(), 1024u);
    // Saving nothing removes the file.
    m.Clear();
    EXPECT_FALSE(m.SaveFile(Path("a.MDFT")));
    EXPECT_FALSE(fs::exists(Path("a.MDFT")));
}

TEST_F(SurfaceTransTest, MirrorYAboutTheCentreLine) {
    SurfaceTrans->AddFiducial(1, 2, 1.5, 2.5);
    // Each y becomes 2 * 5 - y: 2 gives 8 and 2.5 gives 7.5, so dY changes its sign while dX
    // stays.
    SurfaceTrans->MirrorY(5);
    EXPECT_DOUBLE_EQ(SurfaceTrans->pairs[0].Yp, 8);
    EXPECT_DOUBLE_EQ(SurfaceTrans->pairs[0].Yc, 7.5);
    EXPECT_DOUBLE_EQ(SurfaceTrans->pairs[0].dY, -0.5);
    EXPECT_DOUBLE_EQ(SurfaceTrans->pairs[0].dX, 0.5);
}

TEST_F(SurfaceTransTest, TheDrillCollectionCorrectsOnlyWhileTheTransformationRuns) {
    meridal::InstallSurfaceTransHooks();
    const auto& h = meridal::SurfaceTransHooks();
    SurfaceTrans->AddFiducial(0, 0, 0.5, 0);
    // Having a pair is not enough; the correction depends on the flag.
    EXPECT_FALSE(h.IsEnabled());
    fSurfaceTrans = true;
    EXPECT_TRUE(h.IsEnabled());
    double x = 2, y = 3;
    // The point is corrected in place, from 2 to 2.5 by the single pair's difference.
    EXPECT_TRUE(h.CalcXY(&x, &y));
    EXPECT_DOUBLE_EQ(x, 2.5);
    fSurfaceTrans = false;
    // TearDown clears only the transformation's own hooks, so these are cleared here, as is the
    // global flag above.
    meridal::SurfaceTransHooks() = {};
}

// The correction on a project with three pairs.
class TransformationRun : public SurfaceTransTest {
protected:
    void SetUp() override {
        SurfaceTransTest::SetUp();
        SurfaceTrans->AddFiducial(0, 0, 0.01, 0);
        SurfaceTrans->AddFiducial(4, 0, 4.01, 0.02);
        SurfaceTrans->AddFiducial(0, 3, 0, 3.01);
        auto& h = meridal::SurfaceTransformationHooks();
        h.modeNC = [this] { return nc; };
        h.switchNC = [this](bool on) {
            nc = on;
            steps.push_back(on ? "nc on" : "nc off");
        };
        h.currentProgram = [] { return 4u; };
        h.selectProgram = [this](uint32_t code) {
            steps.push_back("program " + std::to_string(code));
        };
        // Writes a real file and returns its path, because the run saves the points under the same
        // name with the extension MDFT.
        h.saveHistoryCopy = [this] {
            steps.push_back("history");
            std::ofstream(Path("Merid-history.cnc")) << "snapshot";
            return Path("Merid-history.cnc");
        };
        h.exportLayers = [this](const std::string& folder, GERBER_EXPORT_FILES_STRUCT*) {
            steps.push_back("export");
            // The flag is noted during the export, since it is off again once the run has ended.
            exportedWhileOn = fSurfaceTrans;
            return exportWorks && fs::is_directory(folder);
        };
        h.reimport = [this](const GERBER_EXPORT_FILES_STRUCT&) {
            steps.push_back("import");
            return true;
        };
        // Only the file name is logged, as the temporary folder differs from run to run.
        h.storeUndo = [this](int32_t type, const char* snapshot) {
            steps.push_back("undo " + std::to_string(type) + " " +
                            fs::path(snapshot).filename().string());
            return true;
        };
    }
    bool nc = true, exportWorks = true, exportedWhileOn = false;
    std::vector<std::string> steps;
};

TEST_F(TransformationRun, AFailingExportLeavesTheProjectAndTheMeasurements) {
    exportWorks = false;
    EXPECT_FALSE(SurfaceTransformation());
    // The run stops at the export: no import, no undo record and no return to CNC mode.
    EXPECT_EQ(steps, (std::vector<std::string>{"nc off", "history", "export"}));
    EXPECT_FALSE(nc); // CNC mode stays off after a failure
    EXPECT_FALSE(fSurfaceTrans);
    ASSERT_EQ(SurfaceTrans->pairs.size(), 3u);
    // The differences survive, so the correction can be tried again with the same measurements.
    EXPECT_DOUBLE_EQ(SurfaceTrans->pairs[1].dY, 0.02);
    EXPECT_TRUE(IsSurfaceTransChanges());
    // The points were saved beside the history copy.
    TSurfaceTrans saved;
    EXPECT_TRUE(saved.LoadFile(Path("Merid-history.MDFT")));
}

TEST_F(TransformationRun, ASuccessfulRunReimportsRestoresTheModeAndStoresTheHistoryUndo) {
    EXPECT_TRUE(SurfaceTransformation());
    EXPECT_TRUE(exportedWhileOn);
    // The history copy precedes the export so that it holds the uncorrected project. The mode
    // comes back before the program is selected again, and the undo record pointing at the copy is
    // stored last.
    EXPECT_EQ(steps, (std::vector<std::string>{"nc off", "history", "export", "import", "nc on",
                                               "program 4", "undo 19 Merid-history.cnc"}));
    ASSERT_EQ(SurfaceTrans->pairs.size(), 3u);
    for (const auto& p : SurfaceTrans->pairs) {
        // The corrected project now lies on the measured points, so each programmed point takes
        // over its measured one: pair 1 goes from 4 to 4.01 and no difference remains to be
        // applied twice.
        EXPECT_EQ(p.dX, 0);
        EXPECT_EQ(p.dY, 0);
    }
    EXPECT_DOUBLE_EQ(SurfaceTrans->pairs[1].Xp, 4.01);
    EXPECT_FALSE(IsSurfaceTransChanges());
}

// The re-import starts a project of its own; the captions and tables are
// refreshed once the tools it found are replaced by those of before, whether
// or not the run succeeded.
TEST_F(TransformationRun, TheToolsComeBackBeforeTheirCaptionsAndTablesAreRefreshed) {
    // The tool is a global, so it is copied here and put back at the end of the test.
    const MAIN_TOOL_TABLE_STRUCT before = mtts_cut_tool;
    mtts_cut_tool.Diameter = 0.125;
    auto& h = meridal::SurfaceTransformationHooks();
    h.reimport = [this](const GERBER_EXPORT_FILES_STRUCT&) {
        steps.push_back("import");
        // Stands for the tool a new project brings along; the refresh must not see this value.
        mtts_cut_tool.Diameter = 0.0625;
        return true;
    };
    std::vector<double> refreshed;
    h.refreshTools = [&] {
        steps.push_back("tools");
        refreshed.push_back(mtts_cut_tool.Diameter);
    };
    for (bool works : {true, false}) {
        SCOPED_TRACE(works);
        exportWorks = works;
        steps.clear();
        refreshed.clear();
        SurfaceTransformation();
        // Comparing the whole vector checks both that the refresh ran exactly once and that it saw
        // the earlier diameter.
        EXPECT_EQ(refreshed, std::vector<double>{0.125});
        ASSERT_FALSE(steps.empty());
        const size_t tools = std::find(steps.begin(), steps.end(), "tools") - steps.begin();
        // A step that is missing gets the index steps.size(), which is how the failing run shows
        // that no import took place.
        const size_t import = std::find(steps.begin(), steps.end(), "import") - steps.begin();
        if (works)
            EXPECT_LT(import, tools);
        else
            EXPECT_EQ(import, steps.size());
    }
    mtts_cut_tool = before;
}

TEST_F(TransformationRun, TheBottomSideMirrorsThePointsBeforeTheExport) {
    meridal::SurfaceTransformationHooks().mirrored = [] { return true; };
    meridal::SurfaceTransformationHooks().centralLineY = [] { return 2.0; };
    // A failing export is enough here, because the points are saved before it is tried.
    exportWorks = false;
    SurfaceTransformation();
    TSurfaceTrans saved;
    ASSERT_TRUE(saved.LoadFile(Path("Merid-history.MDFT")));
    // The third pair was programmed at y = 3, and mirrored about 2 it becomes 2 * 2 - 3 = 1.
    EXPECT_DOUBLE_EQ(saved.pairs[2].Yp, 1.0);
}

} // namespace surface_trans_test
