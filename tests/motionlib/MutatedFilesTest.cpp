// Seeded mutations of INI and channel configuration files: whatever the
// bytes, every reader gives a defined answer and never crashes or hangs
// (the sanitizer build runs the same cases).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include <unistd.h>

#include <gtest/gtest.h>

#include "motionlib/Cms.h"
#include "motionlib/CmsConfig.h"
#include "motionlib/Inifile.h"
#include "motionlib/Nml.h"

namespace {

const char* const kIniSeed =
    "# machine\n[EMC]\nMACHINE = mill\n\n[AXIS_0]\n  MAX_VELOCITY = 1.2  \n"
    "; note\nMAX_ACCELERATION=20\n[TRAJ]\nUNITS = inch\n";
const char* const kChannelSeed = "# channels\nB emcCommand PHANTOM host 1024 0 0 1 2 DIAG\n"
                                 "B emcStatus PHANTOM host 0x800 1 0 2 3 QUEUE STCP=5005\n"
                                 "P emc emcCommand LOCAL host RW 0 INF 0 0\n"
                                 "P default default REMOTE host R 0 1.5 0 1\n"
                                 "P emc emcStatus AUTO host W 1 INF 1 2\n";

// One mutation of text: the kinds of damage real files show.
std::string Mutate(std::string text, std::mt19937& rng) {
    const auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        const size_t at = pick(text.size() + 1);
        switch (rng() % 9) {
        case 0: // a binary byte, NUL included
            text.insert(at, 1, static_cast<char>(rng() % 256));
            break;
        case 1: // a cut
            text.erase(at, pick(40));
            break;
        case 2: // an over-long line
            text.insert(at, std::string(200 + pick(400), static_cast<char>('A' + rng() % 26)));
            break;
        case 3: // a continuation chain
            for (size_t i = 0, n = 1 + pick(6); i < n; ++i)
                text.insert(at, "x \\\n");
            break;
        case 4: // a section or tag left open
            text.insert(at, "[OPEN");
            break;
        case 5: // a key without '='
            text.insert(at, "\nMAX_VELOCITY 3\n");
            break;
        case 6: // CR LF line ends
            text.insert(at, "\r\n");
            break;
        case 7: // a duplicated stretch
            text.insert(at, text.substr(pick(text.size()), pick(80)));
            break;
        default: // a word that looks like an option or a number
            text.insert(at, rng() % 2 ? " SUBDIV=0 " : " 0x7fffffff ");
            break;
        }
    }
    return text;
}

class MutatedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Thousands of rewrites of one small file: memory-backed when the
        // system offers it.
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::is_directory("/dev/shm", ec)
                                              ? std::filesystem::path("/dev/shm")
                                              : std::filesystem::temp_directory_path();
        path_ =
            dir / ("meridal-mutated-" + std::to_string(::getpid()) + "-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override {
        unload_all_nml_config_file();
        nml_cleanup();
        std::filesystem::remove(path_);
    }
    const char* Write(const std::string& text) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
        file_ = path_.string();
        return file_.c_str();
    }
    std::filesystem::path path_;
    std::string file_;
};

TEST_F(MutatedFiles, IniReaderAlwaysAnswers) {
    std::mt19937 rng(20261215);
    const char* const keys[] = {"MAX_VELOCITY", "MACHINE", "UNITS", "MAX", "[OPEN", ""};
    const char* const sections[] = {nullptr, "AXIS_0", "EMC", "TRAJ", "OPEN", "MISSING"};
    for (int i = 0; i < 5000; ++i) {
        const char* file = Write(Mutate(kIniSeed, rng));
        Inifile ini(file);
        ASSERT_TRUE(ini.valid());
        for (const char* key : keys) {
            for (const char* section : sections) {
                const auto value = ini.find(key, section, 1 + static_cast<int>(rng() % 3));
                if (value) {
                    ASSERT_LE(value->size(), 255u);
                    ASSERT_FALSE(value->empty());
                }
            }
        }
        const int s = ini.section(sections[rng() % 6]);
        ASSERT_TRUE(s == 0 || s == -1);
        std::FILE* fp = std::fopen(file, "rb");
        ASSERT_NE(fp, nullptr);
        iniFind(fp, keys[rng() % 6], sections[rng() % 6]);
        std::fclose(fp);
    }
}

TEST_F(MutatedFiles, ChannelConfigurationAlwaysAnswers) {
    std::mt19937 rng(4242);
    const char* const buffers[] = {"emcCommand", "emcStatus", "default", "x"};
    const char* const processes[] = {"emc", "default", "gui"};
    int built = 0;
    for (int i = 0; i < 5000; ++i) {
        const char* file = Write(Mutate(kChannelSeed, rng));
        const char* buffer = buffers[rng() % 4];
        const char* process = processes[rng() % 3];
        if (rng() % 2) {
            ASSERT_EQ(load_nml_config_file(file), 0);
        }
        CONFIG_SEARCH_STRUCT search;
        search.bufname = search.bufname_for_proc = buffer;
        search.procname = process;
        search.filename = file;
        const int result = cms_config_search(&search);
        ASSERT_GE(result, 1);
        ASSERT_LE(result, 5);
        CMS* untouched = nullptr;
        const int configured = cms_config(&untouched, buffer, process, file);
        ASSERT_TRUE(configured == 0 || configured == -1);
        ASSERT_EQ(untouched, nullptr);
        get_buffer_line(buffer, file);

        // The lines found make a buffer or a defined failure. Sizes beyond
        // a few megabytes are not built here only to keep the run short.
        if (result == 1) {
            char copy[200];
            std::snprintf(copy, sizeof copy, "%s", search.buffer_line);
            char* words[5] = {};
            if (separate_words(words, 5, copy) == 5 &&
                std::strtol(words[4], nullptr, 0) < 1 << 22) {
                std::unique_ptr<CMS> cms(new CMS(search.buffer_line, search.proc_line, 0));
                ++built;
                ASSERT_LE(cms->status, 0);
                cms->read();
                cms->get_space_available();
            }
        }
        NML channel(RCS_CMD_MSG_format, buffer, process, file);
        ASSERT_EQ(channel.valid(), 0);
        unload_nml_config_file(file);
    }
    EXPECT_GT(built, 500); // the mutations leave many files readable
}

} // namespace
