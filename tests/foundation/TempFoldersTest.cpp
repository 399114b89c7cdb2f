// Temporary folders: the private base, this copy's own locked folder, names
// made in it, tree deletion that never leaves the base or follows a link, and
// the clean-up that spares running copies.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation/LogCapture.h"

using meridal::test::FilesSandbox;
using meridal::test::LogCapture;

namespace {

// Each test gets its own sandbox member, and the helpers fetch the folders through the same public
// calls the program uses, so paths are computed from what the code answers. The tests then build
// folders, locks and links around those paths and check what is left on disk. Tests that clear the
// folder read Temp() first, because a later call may make and return a new one.
class TempTest : public ::testing::Test {
protected:
    FilesSandbox box;
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
    // The buffer starts zeroed so that a failed call does not hand back stack contents.
    std::string Temp() {
        char buf[512] = {};
        EXPECT_TRUE(__GetTempPath_Ex(buf, sizeof buf, nullptr));
        return buf;
    }
    std::string Base() {
        char buf[512] = {};
        EXPECT_TRUE(meridal::GetTempBasePath(buf, sizeof buf, nullptr));
        return buf;
    }
};

// The lock of a folder as another running copy holds it.
struct OtherCopy {
    int fd = -1;
    explicit OtherCopy(const std::string& folder) {
        mkdir(folder.c_str(), 0700);
        fd = open((folder + "/.lock").c_str(), O_RDWR | O_CREAT, 0600);
        flock(fd, LOCK_EX);
    }
    // Closing the only descriptor drops the lock; the folder and its lock file stay on disk.
    ~OtherCopy() { close(fd); }
};

TEST_F(TempTest, OwnFolderIsPrivateLockedAndInsideThePrivateBase) {
    const std::string temp = Temp();
    const std::string base = Base();
    EXPECT_EQ(base, box.Program() + "/data") << "a writable program folder holds the base";
    // The compared length takes in the slash, so a sibling whose name merely begins with the
    // base's name would not pass.
    EXPECT_EQ(temp.compare(0, base.size() + 1, base + "/"), 0);
    EXPECT_EQ(FilesSandbox::Mode(base), 0700u);
    EXPECT_EQ(FilesSandbox::Mode(temp), 0700u);
    EXPECT_STREQ(szTempFolderPath, temp.c_str());
    const int probe = open((temp + "/.lock").c_str(), O_RDWR);
    ASSERT_GE(probe, 0);
    // LOCK_NB makes the probe fail at once; a blocking request would wait for a lock this same
    // process holds and hang the test.
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0) << "held while this copy runs";
    close(probe);
    char sub[512];
    EXPECT_TRUE(__GetTempPath_Ex2(sub, sizeof sub, "Export"));
    EXPECT_EQ(std::string(sub), temp + "/Export");
    EXPECT_TRUE(IsValidPath(sub));
    EXPECT_TRUE(IsPathIsTempPath((base + "/history/x.MDJ").c_str()));
    // Same leading text but a different folder: the base only counts as a prefix when a separator
    // follows it.
    EXPECT_FALSE(IsPathIsTempPath((base + "x/y").c_str()));
    EXPECT_FALSE(IsPathIsTempPath(box.Program().c_str()));
}

TEST_F(TempTest, BaseWritableByOthersIsRefused) {
    LogCapture log;
    mkdir((box.Program() + "/data").c_str(), 0700);
    // mkdir filters its mode through the umask, so asking it for 0777 could yield 0755. chmod sets
    // the group and other write bits for certain.
    chmod((box.Program() + "/data").c_str(), 0777);
    const std::string base = Base();
    EXPECT_EQ(base, box.DataFolder()) << "falls back to the user's data folder";
    EXPECT_NE(log.Text().find("writable by other users"), std::string::npos);
    // Now both candidates are open to others. The data folder was accepted a moment ago, so
    // Forget() comes before the next request, and both calls must then fail rather than return a
    // shared folder.
    chmod(box.DataFolder().c_str(), 0777);
    FilesSandbox::Forget();
    char buf[512];
    EXPECT_FALSE(__GetTempPath_Ex(buf, sizeof buf, nullptr));
    EXPECT_FALSE(__GetTempPath_Sys2(buf));
}

TEST_F(TempTest, NamesInTheSameMillisecondDiffer) {
    // The clock stands still at 5000 ms, so time alone cannot tell two names apart and something
    // else in the name has to.
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 5000);
    char a[512], b[512];
    GetTempFileName_Ex5(a, "f.gbr");
    GetTempFileName_Ex5(b, "f.gbr");
    EXPECT_STRNE(a, b);
    // The name starts with a tilde and the clock as eight hex digits: 5000 is 0x1388, hence
    // 00001388. The offset skips the folder and its slash.
    EXPECT_EQ(std::string(a).substr(Temp().size() + 1, 9), "~00001388");
    char c[512], d[512];
    ASSERT_TRUE(MakeTempFolder(c, sizeof c));
    ASSERT_TRUE(MakeTempFolder(d, sizeof d));
    EXPECT_STRNE(c, d);
    char e[512], f[512];
    ASSERT_NE(CreateTempFolder(e, "odb"), nullptr);
    ASSERT_NE(CreateTempFolder(f, "odb"), nullptr);
    EXPECT_STRNE(e, f) << "a taken name draws the next";
    EXPECT_TRUE(IsValidPath(f));
    // The clock mode is set through a free function and not through the fixture, so it has to be
    // put back by hand.
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);

    char t[512];
    GetTempFileName_Ex(t, "x.nc");
    // This variant keeps the given name unchanged and puts it in a ~Temp folder, which the call
    // itself creates.
    EXPECT_EQ(std::string(t), Temp() + "/~Temp/x.nc");
    EXPECT_TRUE(IsValidPath((Temp() + "/~Temp").c_str()));
}

TEST_F(TempTest, UniqueNamesFallBackForUnusableSourceNames) {
    char out[512];
    GetUniqueTempFileName(out, "/boards/top layer.jpg", ".bmp");
    EXPECT_EQ(std::string(out).substr(std::string(out).rfind('/')), "/top layer.bmp");
    // Two names with wildcard characters, one with nothing before its extension, and an empty one:
    // none gives a usable stem, so a name is generated.
    for (const char* bad : {"/b/st*r.jpg", "/b/what?.jpg", "/b/.jpg", ""}) {
        GetUniqueTempFileName(out, bad, ".bmp");
        const std::string name = std::string(out).substr(std::string(out).rfind('/') + 1);
        EXPECT_EQ(name[0], '~') << bad;
        // 17 characters: the tilde, eight, four more, and the four of ".bmp".
        EXPECT_EQ(name.size(), 1u + 8 + 4 + 4) << bad;
        EXPECT_EQ(name.substr(name.size() - 4), ".bmp");
    }
    // Backslashes count as separators here too, otherwise the whole Windows path would become the
    // file name. This variant keeps the source's extension.
    GetUniqueTempFileNameFull(out, "C:\\jobs\\board.gbr");
    EXPECT_EQ(std::string(out).substr(std::string(out).rfind('/')), "/board.gbr");
    // The last part is "..", which would name a folder and lead out of the temporary one, so a
    // generated name takes its place.
    GetUniqueTempFileNameFull(out, "/x/..");
    EXPECT_EQ(std::string(out)[std::string(out).rfind('/') + 1], '~');
}

TEST_F(TempTest, CopyIntoTempFolderTwiceUsesANewFolder) {
    const std::string src = box.Root() + "/board.gbr";
    FilesSandbox::Write(src, "G04*");
    char first[512], second[512];
    // The buffer is both input and output: the source path goes in and the path of the copy
    // replaces it. Each call therefore needs its own buffer holding the source.
    std::strcpy(first, src.c_str());
    std::strcpy(second, src.c_str());
    ASSERT_TRUE(CopyFile2TempFolder(first, sizeof first));
    ASSERT_TRUE(CopyFile2TempFolder(second, sizeof second));
    EXPECT_STRNE(first, second);
    EXPECT_EQ(FilesSandbox::Read(second), "G04*");
    char tiny[16];
    std::strcpy(tiny, "/r/board.gbr");
    EXPECT_FALSE(CopyFile2TempFolder(tiny, sizeof tiny)) << "never a cut path";
}

TEST_F(TempTest, TreeDeletionStaysInsideAndKeepsLinkTargets) {
    LogCapture log;
    const std::string temp = Temp();
    const std::string outside = box.Root() + "/outside";
    mkdir(outside.c_str(), 0700);
    FilesSandbox::Write(outside + "/precious", "keep");
    mkdir((temp + "/~Undo1").c_str(), 0700);
    mkdir((temp + "/~Undo1/deep").c_str(), 0700);
    FilesSandbox::Write(temp + "/~Undo1/a.MDJ", "1");
    FilesSandbox::Write(temp + "/~Undo1/deep/b.MDJ", "2");
    // One link to a folder and one to a file, at different depths. Following either would reach
    // the file outside.
    symlink(outside.c_str(), (temp + "/~Undo1/link").c_str());
    symlink((outside + "/precious").c_str(), (temp + "/~Undo1/deep/flink").c_str());
    FilesSandbox::Write(temp + "/~handover.opn", "x");
    FilesSandbox::Write(temp + "/plain.txt", "y");

    EXPECT_EQ(DelTreeWin32(outside.c_str(), "*.*", "*.*", 0, true, 0), 0);
    EXPECT_EQ(FilesSandbox::Read(outside + "/precious"), "keep");
    EXPECT_NE(log.Text().find("outside the temporary folder"), std::string::npos);
    // The text begins with the temporary folder but the ".." parts climb out of it, so comparing
    // prefixes alone would let it through.
    EXPECT_EQ(DelTreeWin32((temp + "/../../../outside").c_str(), "*.*", "*.*", 0, true, 0), 0);

    // Deadline already past: nothing.
    EXPECT_EQ(DelTreeWin32(temp.c_str(), "~*", "*.*", 0, true, __GetTime() - 1), 0);
    EXPECT_TRUE(FilesSandbox::Exists(temp + "/~Undo1/a.MDJ"));

    // The shutdown's form: "~*" entries with everything inside.
    EXPECT_EQ(DelTreeWin32(temp.c_str(), "~*", "*.*", 0, true, 0), 5);
    EXPECT_FALSE(FilesSandbox::Exists(temp + "/~Undo1"));
    EXPECT_FALSE(FilesSandbox::Exists(temp + "/~handover.opn"));
    EXPECT_TRUE(FilesSandbox::Exists(temp + "/plain.txt"));
    EXPECT_TRUE(FilesSandbox::Exists(temp)) << "only entries matching the pattern go";
    EXPECT_EQ(FilesSandbox::Read(outside + "/precious"), "keep");
}

TEST_F(TempTest, SubFolderTreesGoWithTheirFolders) {
    const std::string temp = Temp();
    mkdir((temp + "/~A").c_str(), 0700);
    mkdir((temp + "/~A/x").c_str(), 0700);
    FilesSandbox::Write(temp + "/~A/x/1", "1");
    mkdir((temp + "/keep").c_str(), 0700);
    FilesSandbox::Write(temp + "/~file", "f");
    // Only folders of the root are matched against the pattern. ~A goes with its subfolder x, and
    // the single file in it gives the count of 1.
    EXPECT_EQ(DelTreeWin32_Ex1(temp.c_str(), "~*", 0, 0), 1);
    EXPECT_FALSE(FilesSandbox::Exists(temp + "/~A"));
    EXPECT_TRUE(FilesSandbox::Exists(temp + "/~file")) << "files of the root stay";
    EXPECT_TRUE(FilesSandbox::Exists(temp + "/keep"));
    mkdir((temp + "/~B").c_str(), 0700);
    FilesSandbox::Write(temp + "/~B/2", "2");
    // This form takes the folder itself instead of a pattern and removes it along with its
    // contents.
    EXPECT_EQ(DelTreeWin32_Ex2((temp + "/~B").c_str(), 0, 0), 1);
    EXPECT_FALSE(FilesSandbox::Exists(temp + "/~B"));
    EXPECT_EQ(DelTreeWin32_Ex2(box.Root().c_str(), 0, 0), 0);
    EXPECT_TRUE(FilesSandbox::Exists(box.Program()));
}

TEST_F(TempTest, ClearTempFilesSparesRunningCopiesAndTheBase) {
    const std::string temp = Temp();
    const std::string base = Base();
    for (const char* sub : {"/~Temp", "/~W7", "/~Undo5"}) {
        mkdir((temp + sub).c_str(), 0700);
        FilesSandbox::Write(temp + sub + "/f", "x");
    }
    mkdir((base + "/history").c_str(), 0700);
    FilesSandbox::Write(base + "/history/board {1-1-2024 1.2.3}.MDJ", "h");
    FilesSandbox::Write(base + "/~1A2B.opn", "handover");
    // Another copy that runs, one that crashed, one without a lock file.
    const std::string live = base + "/run-live01";
    // Held until the test ends, so the lock is still taken when the clean-up below looks at this
    // folder.
    OtherCopy other(live);
    FilesSandbox::Write(live + "/~undo", "theirs");
    const std::string dead = base + "/run-dead01";
    mkdir(dead.c_str(), 0700);
    FilesSandbox::Write(dead + "/.lock", "");
    FilesSandbox::Write(dead + "/~undo", "old");
    const std::string staging = base + "/.new-abcdef";
    mkdir(staging.c_str(), 0700);
    // A copy that has made its lock file and not taken it yet.
    const std::string locking = base + "/.new-ghijkl";
    mkdir(locking.c_str(), 0700);
    // On disk this looks just like the dead copy's folder, with a lock file nobody holds. Only the
    // ".new-" name tells that a copy is still starting, so the clean-up must go by the name as
    // well as the lock.
    FilesSandbox::Write(locking + "/.lock", "");

    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_TRUE(ClearTempFiles_Ex1());
    char after[1024];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(cwd, after) << "the current folder is not changed";

    // The program's own folder goes although its lock was held by this very process; the lock
    // protects only against other copies.
    EXPECT_FALSE(FilesSandbox::Exists(temp));
    EXPECT_FALSE(FilesSandbox::Exists(dead));
    EXPECT_EQ(FilesSandbox::Read(live + "/~undo"), "theirs");
    EXPECT_TRUE(FilesSandbox::Exists(staging)) << "may be a copy starting right now";
    EXPECT_TRUE(FilesSandbox::Exists(locking + "/.lock")) << "a copy about to take its lock";
    EXPECT_TRUE(FilesSandbox::Exists(base + "/history/board {1-1-2024 1.2.3}.MDJ"));
    EXPECT_TRUE(FilesSandbox::Exists(base + "/~1A2B.opn"));
    // The remembered path is emptied with the folder, so later code cannot go on using a path that
    // no longer exists.
    EXPECT_EQ(szTempFolderPath[0], 0);
    // A later use makes a new folder.
    EXPECT_NE(Temp(), temp);
}

// At start the program clears what killed copies left, and keeps its own
// folder and every running copy's; the probe clears its own folder when it
// ends, and makes none just to clear it.
TEST_F(TempTest, StartClearsOnlyTheFoldersOfDeadCopies) {
    const std::string temp = Temp();
    const std::string base = Base();
    FilesSandbox::Write(temp + "/~undo", "mine");
    const std::string live = base + "/run-live02";
    OtherCopy other(live);
    FilesSandbox::Write(live + "/~undo", "theirs");
    const std::string dead = base + "/run-dead02";
    mkdir(dead.c_str(), 0700);
    FilesSandbox::Write(dead + "/.lock", "");
    FilesSandbox::Write(dead + "/~W7", std::string(4096, 'x'));
    const std::string noLock = base + "/run-nolock";
    // Unlike a ".new-" folder, a "run-" folder without a lock file counts as dead and is removed.
    mkdir(noLock.c_str(), 0700);

    EXPECT_TRUE(meridal::ClearDeadCopiesTempFolders());
    EXPECT_FALSE(FilesSandbox::Exists(dead));
    EXPECT_FALSE(FilesSandbox::Exists(noLock));
    EXPECT_EQ(FilesSandbox::Read(temp + "/~undo"), "mine");
    EXPECT_EQ(FilesSandbox::Read(live + "/~undo"), "theirs");
    EXPECT_STREQ(szTempFolderPath, temp.c_str()) << "this copy keeps its folder";

    EXPECT_TRUE(meridal::ClearOwnTempFolderAtExit());
    EXPECT_FALSE(FilesSandbox::Exists(temp));
    EXPECT_EQ(FilesSandbox::Read(live + "/~undo"), "theirs");
    // The path is still empty after this second call, which shows that it did not create a folder
    // merely to delete it.
    EXPECT_FALSE(meridal::ClearOwnTempFolderAtExit()) << "no folder of its own: nothing made";
    EXPECT_EQ(szTempFolderPath[0], 0);
}

TEST_F(TempTest, AnotherProcessKeepsItsFolderWhileItLivesAndLosesItWhenItDies) {
    // The parent takes its folder before the fork, so the child starts with a copy of that state
    // and has to reset it to get a folder of its own.
    Temp();
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A second copy of the program: its own folder, then wait to be killed.
        meridal::ResetTempFolders();
        char own[512] = {};
        const bool ok = __GetTempPath_Ex(own, sizeof own, nullptr);
        if (ok)
            FilesSandbox::Write(std::string(own) + "/~undo", "theirs");
        // The path is sent only after the folder and its file are made, so the parent's read also
        // serves as the signal that the child is ready. 512 bytes is within the size POSIX
        // guarantees to be written to a pipe in one piece, so one read gets it all.
        const ssize_t n = write(toParent[1], own, sizeof own);
        char c;
        (void)read(toChild[0], &c, 1);
        // _exit skips the test framework and the fixture's destructors, which belong to the
        // parent. The parent never writes to toChild and the child itself holds a write end, so
        // the read above normally blocks until the kill.
        _exit(ok && n > 0 ? 0 : 1);
    }
    char theirs[512] = {};
    ASSERT_EQ(read(toParent[0], theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    ASSERT_NE(theirs[0], 0);
    ClearTempFiles_Ex1();
    EXPECT_EQ(FilesSandbox::Read(std::string(theirs) + "/~undo"), "theirs");
    kill(child, SIGKILL); // a crash: nothing of its own clean-up runs
    // Once the child is reaped its descriptors are closed and its lock is gone. Without the wait,
    // the next clean-up could still find the lock held and spare the folder.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(ClearTempFiles_Ex1());
    EXPECT_FALSE(FilesSandbox::Exists(theirs));
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(fd);
}

TEST_F(TempTest, FindFolderSearchesDepthFirstIgnoringCase) {
    const std::string job = box.Root() + "/job";
    // Parents come before their children, since mkdir makes one level at a time; the empty entry
    // is the job folder itself.
    for (const char* d : {"", "/steps", "/steps/pcb", "/steps/pcb/Layers", "/misc"})
        mkdir((job + d).c_str(), 0700);
    // A link back to the top makes a cycle, which a search that followed links would keep
    // entering.
    symlink(job.c_str(), (job + "/misc/loop").c_str());
    char out[512];
    int32_t visits = 0;
    ASSERT_TRUE(FindFolder(job.c_str(), "*.*", "layers", out, sizeof out, &visits));
    // The result carries the spelling found on disk, "Layers", not the one asked for.
    EXPECT_EQ(std::string(out), job + "/steps/pcb/Layers");
    // Only a lower bound, because the order in which a directory lists its entries is not fixed
    // and misc may be visited before steps.
    EXPECT_GE(visits, 3);
    EXPECT_FALSE(FindFolder(job.c_str(), "*.*", "none", out, sizeof out, nullptr));
}

TEST_F(TempTest, BuiltInFiles) {
    meridal::SetResourceRoot(TEST_DATA_DIR "/res/");
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(LoadResource2Memory("HELLO_TXT", "BIN_DATA", &data, &size));
    EXPECT_EQ(size, 15u);
    // The size is 15, yet 19 bytes are compared: the loader puts at least four zero bytes after
    // the data without counting them, so text can be read as a terminated string.
    EXPECT_EQ(std::memcmp(data, "built-in text\r\n\0\0\0\0", 19), 0);
    __farfree_Ex1(&data);
    EXPECT_FALSE(LoadResource2Memory("MISSING", "BIN_DATA", &data, &size));
    // A failed load overwrites both outputs, so the pointer and the 15 from the earlier load do
    // not linger.
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(SaveFileFromResource2File(box.Root().c_str(), "HELLO_TXT", "hello.txt"));
    EXPECT_EQ(FilesSandbox::Read(box.Root() + "/hello.txt"), "built-in text\r\n");
    EXPECT_FALSE(SaveFileFromResource2File(box.Root().c_str(), "MISSING", "m.txt"));
    EXPECT_FALSE(FilesSandbox::Exists(box.Root() + "/m.txt"));
    meridal::SetResourceRoot("");
    EXPECT_FALSE(IsSetupExeExist());
}

TEST_F(TempTest, CountersAndIds) {
    const int32_t before = temp_counter_id;
    const uint32_t a = GetRandom();
    const uint32_t b = GetRandom();
    EXPECT_NE(a, b);
    // Each GetRandom() call moves the counter by one. The check is relative because earlier tests
    // in the same process may already have advanced it.
    EXPECT_EQ(temp_counter_id, before + 2);
    UpdateTempFolderID();
    EXPECT_NE(dwTempFolderID, 0u);
}

} // namespace
