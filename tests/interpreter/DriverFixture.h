/*
 * Each test runs in a folder of its own under the system's temporary directory, with the
 * interpreter and canon state reset before its body. Write turns program text into a file and
 * returns the path to load. Items and FeedXs copy the records of the resulting array into plain
 * vectors, so a test can compare whole lists.
 */
#pragma once
// A temporary folder for program files and a clean interpreter stack around
// each test of the driver and the program object.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter/Canon.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/Driver.h"
#include "interpreter/GCodeSink.h"
#include "interpreter/Interp.h"

namespace meridal::test {

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInterpForTest();
        ResetCanonForTest();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("meridal-driver-") + info->test_suite_name() + "-" + info->name());
        // A run cut short never reached TearDown, and its files would still lie under this same
        // name.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        UnInitGCode_Line();
        Merid_GCode_UnInstall();
        ResetInterpForTest();
        std::filesystem::remove_all(dir_);
    }

    std::string Write(const std::string& name, const std::string& text) {
        const auto path = dir_ / name;
        // The stream is a temporary that closes at the end of this statement, so the text is
        // written out before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    static std::vector<CMD_MERID_PARAMS_STRUCT> Items(Tarray* array) {
        std::vector<CMD_MERID_PARAMS_STRUCT> out;
        if (!array)
            return out;
        for (int32_t i = 0; i < array->count; ++i) {
            CMD_MERID_PARAMS_STRUCT r{};
            array->GetFromIndex(i, &r);
            out.push_back(r);
        }
        return out;
    }
    // X targets of the straight feeds, in order.
    static std::vector<double> FeedXs(Tarray* array) {
        std::vector<double> xs;
        for (const auto& r : Items(array))
            if (r.code == kCodeStraightFeed)
                xs.push_back(r.value[0]);
        return xs;
    }

    std::filesystem::path dir_;
};

} // namespace meridal::test
