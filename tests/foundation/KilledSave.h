#pragma once
// Kills a process that saves one file over and over at random moments: after
// each kill the file must still be whole (one of the versions written), and
// after the next save from this process no temporary file may be left.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace meridal::test {

// Names in folder for which isTemp is true.
inline std::vector<std::string> TempFilesIn(const std::string& folder,
                                            const std::function<bool(const std::string&)>& isTemp) {
    std::vector<std::string> found;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (isTemp(e->d_name))
                found.push_back(e->d_name);
        closedir(d);
    }
    return found;
}

struct KilledSaveCase {
    std::function<bool(int version)> save;   // writes version n of the file
    std::function<bool()> whole;             // the file holds one whole version
    std::string folder;                      // where the temporary files go
    std::function<bool(const std::string&)> isTemp;
};

// kills: how many children are killed at least (more, up to four times as many,
// while none has landed mid-save). *leftBehind counts the kills that
// left a temporary file (so a test can tell that some landed mid-save).
inline void KillWhileSaving(const KilledSaveCase& c, int kills, unsigned seed, int* leftBehind) {
    std::mt19937 random(seed);
    *leftBehind = 0;
    std::vector<pid_t> killed;
    // The kill lands at a random moment within 20 ms, or within about two of
    // this process's saves as they run here and now where those take longer:
    // on a slow build or a busy machine a fixed window would end before the
    // child reaches its write.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.save(999999));
    const auto oneSave = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    const uint64_t window = std::max<int64_t>(20000, 2 * oneSave.count() + 1000);
    // Should none land mid-save, up to four times the kills are made.
    for (int k = 0; k < kills || (*leftBehind == 0 && k < 4 * kills); ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        const pid_t child = fork();
        if (child == 0) {
            for (int version = 1;; ++version)
                c.save(version);
        }
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(c.whole()) << "the file is not whole after the kill";
        *leftBehind += !TempFilesIn(c.folder, c.isTemp).empty();
        // A version no child reaches, new each round: a save that changes
        // nothing writes nothing (the settings writer leaves an unchanged file
        // alone), and its clean-up would then never be checked.
        ASSERT_TRUE(c.save(1000000 + k));
        EXPECT_TRUE(c.whole());
        killed.push_back(child);
        // A killed writer's process id can be given to a new process at once
        // on a busy machine; its leftover then looks like a live writer's,
        // which the clean-up must keep. Those are not counted.
        auto left = TempFilesIn(c.folder, c.isTemp);
        std::erase_if(left, [&](const std::string& name) {
            for (const pid_t p : killed)
                if (name.find(std::to_string(p) + ".") != std::string::npos && kill(p, 0) == 0)
                    return true;
            return false;
        });
        EXPECT_TRUE(left.empty()) << left.size() << " left, first " << left[0];
    }
}

} // namespace meridal::test
