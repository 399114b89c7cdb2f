// A save killed between writing and renaming leaves the old file whole, and
// the writer's next save into that folder removes the temporary file the
// killed one left; files of running writers and other files stay.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "foundation/AtomicSave.h"
#include "foundation/IniFile.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation/KilledSave.h"

namespace {

using meridal::test::FilesSandbox;

std::string Version(int n, size_t size) {
    std::string s = "version " + std::to_string(n) + "\n";
    s.resize(size, static_cast<char>('a' + n % 26));
    return s;
}

TEST(KilledSave, SettingsFileStaysWholeAndLeftoversGo) {
    FilesSandbox box;
    const std::string path = box.Root() + "/Meridal.INI";
    // Large enough that a kill often lands inside the write.
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "Key" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
    FilesSandbox::Write(path, "[Main]\r\n" + text);
    meridal::test::KilledSaveCase c;
    c.save = [&](int n) {
        return meridal::IniWriteString(path.c_str(), "Main", "Version", std::to_string(n).c_str());
    };
    c.whole = [&] {
        meridal::IniDocument doc;
        std::string why;
        return meridal::IniLoadDocument(path, &doc, &why) && doc.KeyCount() >= 4000 &&
               doc.Find("Main", "Key3999").has_value();
    };
    c.folder = box.Root();
    c.isTemp = [](const std::string& name) { return name.rfind(".Meridal.INI.", 0) == 0; };
    // The settings writer spends most of its time reading the file afresh,
    // so few kills land between its write and its rename; the leftovers
    // below are made by hand as well.
    int leftBehind = 0;
    meridal::test::KillWhileSaving(c, 50, 20261215u, &leftBehind);
    RecordProperty("kills_that_left_a_file", leftBehind);

    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = ".Meridal.INI." + std::to_string(gone) + ".3.new";
    const std::string running = ".Meridal.INI." + std::to_string(getppid()) + ".3.new";
    const std::string otherFile = ".Other.INI." + std::to_string(gone) + ".3.new";
    for (const std::string& name : {dead, running, otherFile})
        FilesSandbox::Write(box.Root() + "/" + name, "half");
    ASSERT_TRUE(c.save(1));
    EXPECT_FALSE(FilesSandbox::Exists(box.Root() + "/" + dead));
    EXPECT_TRUE(FilesSandbox::Exists(box.Root() + "/" + running));
    EXPECT_TRUE(FilesSandbox::Exists(box.Root() + "/" + otherFile)); // not this file's
}

TEST(KilledSave, WholeFileSaveStaysWholeAndLeftoversGo) {
    FilesSandbox box;
    const std::string path = box.Root() + "/image.bin";
    const size_t size = 256 << 10;
    meridal::test::KilledSaveCase c;
    c.save = [&](int n) {
        const std::string bytes = Version(n, size);
        return meridal::SaveBytesAtomically(path.c_str(), bytes.data(), bytes.size());
    };
    c.whole = [&] {
        const std::string bytes = FilesSandbox::Read(path);
        if (bytes.size() != size)
            return false;
        const int n = std::stoi(bytes.substr(8));
        return bytes == Version(n, size);
    };
    ASSERT_TRUE(c.save(0));
    c.folder = box.Root();
    c.isTemp = [](const std::string& name) { return name.rfind(".~", 0) == 0; };
    int leftBehind = 0;
    meridal::test::KillWhileSaving(c, 50, 7u, &leftBehind);
    EXPECT_GT(leftBehind, 0) << "no kill landed between writing and renaming";
}

TEST(KilledSave, OnlyLeftoversOfWritersThatNoLongerRunGo) {
    FilesSandbox box;
    const std::string folder = box.Root();
    // A process that has surely ended: a child reaped before the check.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    char name[64];
    auto temp = [&](pid_t pid, const char* mix) {
        std::snprintf(name, sizeof name, ".~%X.%s.tmp", static_cast<unsigned>(pid), mix);
        return std::string(name);
    };
    struct Entry {
        std::string name;
        bool removed;
    };
    const Entry entries[] = {
        {temp(gone, "0000ABCD"), true},
        {temp(getppid(), "0000ABCD"), false},        // its writer still runs
        {temp(getpid(), "00001234"), false},         // this process: a save in progress
        {".~" + std::string("0000ABCD.tmp"), false}, // no writer in the name
        {temp(gone, "0000abcd"), false},             // not the form the writers make
        {"board.gbr", false},
        {temp(gone, "ABCDEF01") + "x", false},
    };
    for (const Entry& e : entries)
        FilesSandbox::Write(folder + "/" + e.name, "x");
    // A link with a leftover's name stays: only regular files go.
    const std::string link = temp(gone, "FFFFFFFF");
    ASSERT_EQ(symlink("board.gbr", (folder + "/" + link).c_str()), 0);
    EXPECT_EQ(meridal::RemoveDeadWritersFiles(folder, meridal::TempFileWriter), 1);
    for (const Entry& e : entries)
        EXPECT_EQ(FilesSandbox::Exists(folder + "/" + e.name), !e.removed) << e.name;
    EXPECT_TRUE(FilesSandbox::Exists(folder + "/" + link));
}

} // namespace
