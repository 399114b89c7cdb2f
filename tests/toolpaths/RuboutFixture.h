#pragma once
// A content with a working rubout list of the test's own, and readers of the
// rubout contours it leaves in the first-pass layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "foundation/Tarray.h"
#include "tests/project/ContentFixture.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutPasses.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/RuboutToolTable.h"

namespace meridal::test {

struct RuboutContour {
    std::vector<std::pair<double, double>> points; // layer px
};

// The contours of slot t, in list order.
inline std::vector<RuboutContour> SlotContours(CNCVector* layer, int t) {
    std::vector<RuboutContour> out;
    Tarray* list = layer ? layer->PolyVectorInfo.Rubout[t].RuboutContours : nullptr;
    if (!list)
        return out;
    for (int32_t i = 0; i < list->count; ++i) {
        CONTOUR_STRUCT2D c{};
        list->GetFromIndex(i, &c);
        RuboutContour r;
        for (int32_t k = 0; k < c.count; ++k)
            r.points.emplace_back(c.points[k].x, c.points[k].y);
        out.push_back(std::move(r));
    }
    return out;
}

// The area to clear of one content, caught when its first job starts (the
// run empties it before it returns). Install Hook as AllowThreadStart.
struct AreaWatch {
    static inline CNCObject* watched = nullptr;
    static inline ClipperLib::Paths area;
    static inline std::atomic<int> starts{0};
    static void Watch(CNCObject* c) {
        watched = c;
        area.clear();
        starts = 0;
    }
    static bool Hook(const void* owner) {
        if (watched)
            for (int j = 0; j < meridal::kUsedJobSlots; ++j)
                if (owner == &watched->Jobs[j] && starts.fetch_add(1) == 0)
                    area = watched->Vector2->PolyVectorInfo.RuboutArea;
        return true;
    }
    // Square layer pixels.
    static double AreaPx() {
        double a = 0;
        for (const auto& p : area)
            a += ClipperLib::Area(p) / (25400.0 * 25400.0);
        return a;
    }
};

class RuboutTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        saved_ = meridal::ContentJobHooks();
        meridal::InstallToolPathJobs();
        savedList_ = ArrayRuboutToolTable;
        savedLast_ = Last_Rubout_Insulation_Tool_Index;
        ArrayRuboutToolTable = nullptr;
        savedFull_ = fProcessFullRubout;
        savedDir_ = RuboutHatchesDirection;
        savedOverlap_ = RuboutToolOverlap;
        savedWidth_ = InsulationRuboutWidth;
        savedMech_ = fUseMechanicalRuboutRegions;
        fProcessFullRubout = true;
        RuboutHatchesDirection = 1;
        RuboutToolOverlap = 1.8;
        InsulationRuboutWidth = 0;
        NeedRuboutReCalc = 0;
    }
    void TearDown() override {
        delete ArrayRuboutToolTable;
        ArrayRuboutToolTable = savedList_;
        Last_Rubout_Insulation_Tool_Index = savedLast_;
        fProcessFullRubout = savedFull_;
        RuboutHatchesDirection = savedDir_;
        RuboutToolOverlap = savedOverlap_;
        InsulationRuboutWidth = savedWidth_;
        fUseMechanicalRuboutRegions = savedMech_;
        meridal::ContentJobHooks() = saved_;
        NeedRuboutReCalc = 0;
        ContentTest::TearDown();
    }
    // The working list: the first `insulation` entries are merged
    // insulation tools. Diameters in inches, ascending.
    void SetWorkingList(std::initializer_list<double> inches, int insulation) {
        delete ArrayRuboutToolTable;
        ArrayRuboutToolTable = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 10);
        int i = 0;
        for (double d : inches) {
            RUBOUT_TOOL_TABLE r{};
            r.diameter = d;
            r.tool.Diameter = d;
            r.tool.FeedRate = 10 + i;
            r.tool.PlungeRate = 5 + i;
            ArrayRuboutToolTable->Insert(static_cast<uint64_t>(++i), &r);
        }
        Last_Rubout_Insulation_Tool_Index = insulation - 1;
    }
    // A rubout rectangle given in layer pixels of the first pass.
    static void AddRectPx(CNCObject* c, double x0, double y0, double x1, double y1) {
        const double dpi = c->DIS.DPI;
        const CNCVector* v = c->Vector2;
        c->RuboutRect[c->RuboutRectCount++] = {(x0 + v->OffsetX) / dpi, (y0 + v->OffsetY) / dpi,
                                               (x1 + v->OffsetX) / dpi, (y1 + v->OffsetY) / dpi};
    }
    meridal::CONTENT_JOB_HOOKS saved_;
    Tarray* savedList_ = nullptr;
    int32_t savedLast_ = -1;
    bool savedFull_ = true;
    int32_t savedDir_ = 1;
    double savedOverlap_ = 1.8;
    double savedWidth_ = 0;
    bool savedMech_ = true;
};

} // namespace meridal::test
