#pragma once
// Switches LC_NUMERIC to German (decimal comma) for a locale-proofing pass.
// Where the system has no generated German locale, one is built with
// localedef into the test's temporary folder.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include <gtest/gtest.h>

namespace meridal::test {

// True when LC_NUMERIC is now German; the caller restores it.
inline bool SetGermanNumeric() {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        return true;
    static const std::string dir = [] {
        const std::string d = ::testing::TempDir() + "meridal-locales";
        const std::string target = d + "/de_DE.UTF-8";
        if (!std::filesystem::exists(target)) {
            // Built aside and renamed into place, so that test processes
            // running at once never see a half-written locale.
            const std::string aside = target + "." + std::to_string(::getpid());
            const std::string command = "mkdir -p '" + d + "' && localedef -i de_DE -f UTF-8 '" +
                                        aside + "' >/dev/null 2>&1";
            [[maybe_unused]] const int rc = std::system(command.c_str());
            std::error_code ec;
            std::filesystem::rename(aside, target, ec);
            std::filesystem::remove_all(aside, ec);
        }
        return std::filesystem::exists(target) ? d : std::string();
    }();
    if (dir.empty())
        return false;
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

// Runs body in "C" and again with a German LC_NUMERIC (where one can be made).
template <typename Body> void InCAndGerman(Body body) {
    body();
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (SetGermanNumeric()) {
        // The pass only proves something when the locale really reads commas.
        EXPECT_EQ(std::strtod("1,5", nullptr), 1.5);
        body();
        std::setlocale(LC_NUMERIC, saved.c_str());
    } else {
        GTEST_LOG_(WARNING) << "no German locale: the decimal-comma pass did not run";
    }
}

} // namespace meridal::test
