/*
 * Gives each running test its own directory under the system's temporary path, so Write can be
 * called from the test body and its returned paths hold until TearDown.
 */
#pragma once
// Temporary files for the placement-list tests, removed with the fixture.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace meridal::test {

class PnpFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // Parameterized tests have slashes in their names, which would nest directories: "A/B-C/0"
        // becomes "A_B-C_0".
        for (char& c : name)
            if (c == '/')
                c = '_';
        dir_ = std::filesystem::temp_directory_path() /
               ("meridal-pnp-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        // The unnamed stream closes at the semicolon, so the bytes are written out before the path
        // is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::filesystem::path dir_;
};

} // namespace meridal::test
