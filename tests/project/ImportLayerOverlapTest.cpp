// The common loader calculates the bottom copper while the top copper's last
// jobs (its design-rule check) still run. The layers end as they would have
// loaded one after the other, nothing draws or places a layer before its
// jobs are done, and a Stop meanwhile leaves nothing of the import.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/InsulationSettings.h"
#include "project/CNCObjGroup.h"
#include "project/ContentJobs.h"
#include "project/ObjectLoader.h"
#include "tests/project/ContentFixture.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/JobSystem.h"

namespace {

using meridal::test::ContentTest;
using meridal::test::ContourPointsEach;
using meridal::test::PadsGerber;
using meridal::test::PathPoints;
using meridal::test::SetInsulationTools;

// A placement the loader hands to the window while its content still
// calculates, and the placements it handed over.
int g_touchedBusy = 0;
std::vector<CNCObj*> g_drawn;

bool Busy(const CNCObj* obj) {
    const CNCObject* c = obj ? obj->Content : nullptr;
    if (!c)
        return false;
    if (obj->Loading || c->CalcRunning.load() || c->LoadEndPending())
        return true;
    for (const auto& slot : c->Jobs)
        if (slot.Started.load() && !slot.Finished.load())
            return true;
    return false;
}

class ImportLayerOverlapTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        savedJobs_ = meridal::ContentJobHooks();
        meridal::InstallToolPathJobs();
        savedLoader_ = meridal::ObjectLoaderHooks();
        meridal::ObjectLoaderHooks() = {};
        auto& h = meridal::ObjectLoaderHooks();
        h.MessageBox = [](const char*, const char*, uint32_t) { return kIdOk; };
        h.DrawCNCObj = [](CNCObj* obj) {
            g_touchedBusy += Busy(obj) ? 1 : 0;
            g_drawn.push_back(obj);
        };
        h.SetOffsetCNCObjFromCNCObj = [](CNCObj* source, CNCObj* target) {
            g_touchedBusy += Busy(source) || Busy(target) ? 1 : 0;
            return true;
        };
        g_touchedBusy = 0;
        g_drawn.clear();
        fCalcProblems = true;
        SetInsulationTools({8, 16, 24});
        // Pads closer than the first tool, so that the check finds something.
        top_ = Write("top.gtl", PadsGerber(0.060, {{1.0, 1.0}, {1.066, 1.0}, {1.3, 1.2}}));
        bottom_ = Write("bottom.gbl", PadsGerber(0.050, {{1.1, 1.0}, {1.155, 1.0}, {1.5, 1.4}}));
    }
    void TearDown() override {
        fCalcProblems = false;
        UnInstallCNCObjs();
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::ContentJobHooks() = savedJobs_;
        ContentTest::TearDown();
    }
    static bool Import(const std::string& top, const std::string& bottom) {
        return ImportGerberCAM350(false, false, top.empty() ? nullptr : top.c_str(),
                                  bottom.empty() ? nullptr : bottom.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                  nullptr);
    }
    // What a layer's calculation leaves: the paths of every pass, the check's
    // findings and the ready flags.
    struct Outcome {
        std::vector<std::vector<std::vector<std::pair<double, double>>>> contours;
        std::vector<std::pair<double, double>> problems;
        std::vector<int> flags;
        bool operator==(const Outcome&) const = default;
    };
    static Outcome Of(const CNCObj* obj) {
        Outcome o;
        CNCObject* c = obj->Content;
        for (CNCVector* v : {c->Vector2, c->Vector3[0], c->Vector3[1]}) {
            auto& layer = o.contours.emplace_back();
            for (const auto& contour : ContourPointsEach(v)) {
                auto& points = layer.emplace_back();
                for (const auto& p : contour)
                    points.emplace_back(p.x, p.y);
            }
        }
        o.problems = PathPoints(c->Vector1->PolyVectorInfo.ProblemPaths);
        o.flags = {c->Vector1Ready,         c->Vector2Ready,         c->Insulation3Ready[1],
                   c->IntersectionReady[0], c->IntersectionReady[1], c->ForcedInsulationReady};
        return o;
    }
    // The placement of the file, or null.
    static CNCObj* Placement(const std::string& path) {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (lpCNCObjs[i] && lpCNCObjs[i]->Content &&
                std::string(lpCNCObjs[i]->Content->FileName) == path)
                return lpCNCObjs[i];
        return nullptr;
    }
    std::string top_, bottom_;
    meridal::CONTENT_JOB_HOOKS savedJobs_;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
};

// Each copper layer loaded alone, and both loaded as one board at several
// thread limits, end with the same paths, findings and flags; the window gets
// each layer only once its jobs are done, the top layer first.
TEST_F(ImportLayerOverlapTest, LayersMadeSideBySideEqualLayersMadeInTurn) {
    MaxThreadsMT = 4;
    ASSERT_TRUE(Import(top_, ""));
    const Outcome topAlone = Of(Placement(top_));
    UnInstallCNCObjs();
    InstallCNCObjs();
    ++global_unique_session_id;
    ASSERT_TRUE(Import("", bottom_));
    const Outcome bottomAlone = Of(Placement(bottom_));
    EXPECT_FALSE(topAlone.problems.empty());
    EXPECT_FALSE(bottomAlone.problems.empty());
    EXPECT_EQ(topAlone.flags, (std::vector<int>{1, 1, 1, 1, 1, 1}));

    for (int limit : {1, 2, 8}) {
        UnInstallCNCObjs();
        InstallCNCObjs();
        ++global_unique_session_id;
        g_drawn.clear();
        MaxThreadsMT = static_cast<uint8_t>(limit);
        ASSERT_TRUE(Import(top_, bottom_)) << limit;
        CNCObj* top = Placement(top_);
        CNCObj* bottom = Placement(bottom_);
        ASSERT_NE(top, nullptr);
        ASSERT_NE(bottom, nullptr);
        EXPECT_TRUE(Of(top) == topAlone) << limit;
        EXPECT_TRUE(Of(bottom) == bottomAlone) << limit;
        EXPECT_EQ(g_drawn, (std::vector<CNCObj*>{top, bottom})) << limit;
        EXPECT_FALSE(Busy(top) || Busy(bottom)) << limit;
        EXPECT_EQ(GetObjThreadsMT(), 0) << limit;
        EXPECT_EQ(GetThreadsMT(), 0) << limit;
    }
    EXPECT_EQ(g_touchedBusy, 0);
}

// With the insulation-problem detector on, the top layer, whose last jobs
// end after the bottom layer has started, ends with the detector's run and
// its findings as when loaded alone.
TEST_F(ImportLayerOverlapTest, TheDetectorRunsOnLayersMadeSideBySide) {
    fInsulationProblemDetector = true;
    MaxThreadsMT = 4;
    const auto found = [](const CNCObj* obj) {
        const Tarray* ipd = obj->Content->Vector2->ArrayPolyAllIPD;
        return ipd ? ipd->count : -1;
    };
    ASSERT_TRUE(Import(top_, ""));
    const int alone = found(Placement(top_));
    UnInstallCNCObjs();
    InstallCNCObjs();
    ++global_unique_session_id;
    ASSERT_TRUE(Import(top_, bottom_));
    CNCObj* top = Placement(top_);
    ASSERT_NE(top, nullptr);
    const CNCObject* c = top->Content;
    EXPECT_EQ(c->IPDParams[0], IPDSettings.min);
    EXPECT_EQ(c->IPDParams[1], IPDSettings.max);
    EXPECT_EQ(c->IPDParams[2], IPDSettings.factor);
    EXPECT_EQ(c->IPDParamsSize, IPDSettings.size);
    EXPECT_EQ(found(top), alone);
    EXPECT_EQ(GetObjThreadsMT(), 0);
    EXPECT_EQ(GetThreadsMT(), 0);
}

// The top layer's check and the bottom layer's first job wait for each
// other, and the first job then presses Stop: both layers go, nothing was
// drawn, no job or load is left counted. A loader that waited for the top
// layer's check before the bottom layer would leave the check holding.
TEST_F(ImportLayerOverlapTest, AStopWhileTheSecondLayerCalculatesLeavesNoPlacement) {
    static std::mutex lock;
    static std::condition_variable moved;
    static bool bottomRuns = false;
    static bool checkRuns = false;
    static bool checkSawIt = false;
    static bool bottomSawCheck = false;
    static bool topStayedOff = false;
    static meridal::ContentJobBody check;
    bottomRuns = checkRuns = checkSawIt = bottomSawCheck = topStayedOff = false;
    auto& bodies = meridal::ContentJobHooks().Bodies;
    check = bodies[2];
    bodies[2] = [](CNCObject* c, int argument) {
        if (std::string(c->FileName).find("top.gtl") != std::string::npos) {
            // Bounded only so that a loader that waits fails instead of hanging.
            std::unique_lock hold(lock);
            checkRuns = true;
            moved.notify_all();
            checkSawIt = moved.wait_for(hold, std::chrono::seconds(60), [] { return bottomRuns; });
        }
        check(c, argument);
    };
    bodies[0] = [](CNCObject* c, int) {
        if (std::string(c->FileName).find("bottom.gbl") == std::string::npos) {
            InsulationVector1(c);
            return;
        }
        // The top layer's jobs may still be ahead of its check.
        {
            std::unique_lock hold(lock);
            bottomSawCheck =
                moved.wait_for(hold, std::chrono::seconds(60), [] { return checkRuns; });
        }
        topStayedOff = cncObjs_Items == 2 && lpCNCObjs[0]->Loading;
        fGlobalCancel = true;
        {
            std::lock_guard hold(lock);
            bottomRuns = true;
        }
        moved.notify_all();
    };
    MaxThreadsMT = 4;
    EXPECT_FALSE(Import(top_, bottom_));
    EXPECT_TRUE(checkSawIt);
    EXPECT_TRUE(bottomSawCheck);
    EXPECT_TRUE(topStayedOff);
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(GetArrayGroupCount(), 0);
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(g_touchedBusy, 0);
    EXPECT_EQ(GetObjThreadsMT(), 0);
    EXPECT_EQ(GetThreadsMT(), 0);
}

} // namespace
