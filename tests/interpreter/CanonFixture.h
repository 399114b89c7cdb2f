#pragma once
// A clean canonical layer and sink for every test: start state, an empty
// record array, reset extents, the fixed axis maxima and a fresh status record.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter/Canon.h"
#include "interpreter/GCodeSink.h"

namespace meridal::test {

struct Rec {
    uint64_t key;
    CMD_MERID_PARAMS_STRUCT r;
};

inline void ResetExtents() {
    Merid_GCode_min_x = Merid_GCode_max_x = Merid_GCode_min_y = Merid_GCode_max_y = 0.0;
    Merid_GCode_min_cx = Merid_GCode_min_cy = 0.0;
    Merid_GCode_fFirstCoor = true;
    Merid_GCode_fFirstCoorMin = true;
}

class CanonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCanonForTest();
        for (int i = 0; i < 3; ++i) {
            AXIS_MAX_VELOCITY[i] = 1.2;
            AXIS_MAX_ACCELERATION[i] = 120.0;
        }
        status_ = std::make_unique<mac_stat>();
        emcStatus = status_.get();
        ASSERT_TRUE(Merid_GCode_Install(0));
        ResetExtents();
        SetCanonTraceObserver(nullptr);
    }
    void TearDown() override {
        Merid_GCode_UnInstall();
        emcStatus = nullptr;
        SetCanonTraceObserver(nullptr);
    }
    static std::vector<Rec> Records() {
        std::vector<Rec> out;
        if (!ArrayGCodes)
            return out;
        for (int32_t i = 0; i < ArrayGCodes->count; ++i) {
            Rec rec{ArrayGCodes->GetKey2(i), {}};
            ArrayGCodes->GetFromIndex(i, &rec.r);
            out.push_back(rec);
        }
        return out;
    }
    // Starts the next step of a test with an empty array, keeping the state.
    static void ClearRecords() { ASSERT_TRUE(Merid_GCode_Install(0)); }

    std::unique_ptr<mac_stat> status_;
};

} // namespace meridal::test
