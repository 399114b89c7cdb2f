/*
 * Builds a Gerber from text in memory or from a file on disk, and gives tests a folder of their
 * own for files. Both parse helpers close the stream before returning the object, so the reading
 * has to be done in the constructor.
 */
#pragma once
// Reading Gerber text from memory, as the reader would from a file.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "gerber/Gerber.h"

namespace meridal::test {

// At the default 1000 DPI a 0.1 in aperture is recorded with a size of 100.
inline std::unique_ptr<Gerber> ParseText(const std::string& text, double dpi = 1000,
                                         double growth = 0, uint8_t mirror = 0,
                                         bool growthOnly = false, bool hairline = false) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    // Some C libraries refuse a zero-length fmemopen buffer, so empty text is read from /dev/null,
    // which ends at once.
    if (text.empty())
        f = std::fopen("/dev/null", "rb");
    auto g = std::make_unique<Gerber>(f, dpi, growth, false, growthOnly, false, mirror, hairline);
    if (f)
        std::fclose(f);
    return g;
}

inline std::unique_ptr<Gerber> ParseFile(const std::string& path, double dpi = 1000) {
    FILE* f = std::fopen(path.c_str(), "rb");
    auto g = std::make_unique<Gerber>(f, dpi, 0, false, false, false, 0, false);
    if (f)
        std::fclose(f);
    return g;
}

// A test with a folder of its own under the system's temporary folder,
// removed after the test.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests running in parallel processes from sharing a
        // folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("meridal_gerber_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::filesystem::path p = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before its path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::filesystem::path dir_;
};

} // namespace meridal::test
