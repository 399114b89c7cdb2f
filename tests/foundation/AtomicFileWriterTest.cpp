// A written file replaces its target whole whether or not it is flushed to
// the disk: the old file's mode stays, the old file and the temporary file
// leave no trace, and a target that cannot be replaced stays as it was.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/AtomicSave.h"
#include "tests/foundation/FilesSandbox.h"

namespace {

using meridal::AtomicFileWriter;
using meridal::FileDurability;
using meridal::test::FilesSandbox;

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (const dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    if (d)
        closedir(d);
    return names;
}

bool Write(const std::string& path, FileDurability durability, const std::string& bytes) {
    AtomicFileWriter file;
    // In two pieces, as a converter streams its output.
    const size_t half = bytes.size() / 2;
    return file.Open(path.c_str(), durability) && file.Write(bytes.data(), half) &&
           file.Write(bytes.data() + half, bytes.size() - half) && file.Commit();
}

class AtomicFileWriterTest : public ::testing::TestWithParam<FileDurability> {};

TEST_P(AtomicFileWriterTest, ReplacesWholeAndLeavesNothingBehind) {
    FilesSandbox box;
    const std::string folder = box.Root() + "/out";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/plot.ngc";
    const std::string first(300000, 'a'), second = "G0 X1\r\n";

    ASSERT_TRUE(Write(path, GetParam(), first)); // no old file
    EXPECT_EQ(FilesSandbox::Read(path), first);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // A reader holding the old file keeps reading it whole.
    std::ifstream reader(path, std::ios::binary);
    ASSERT_TRUE(Write(path, GetParam(), second));
    EXPECT_EQ(FilesSandbox::Read(path), second);
    EXPECT_EQ(FilesSandbox::Mode(path) & 07777, 0640u);
    const std::string held(std::istreambuf_iterator<char>(reader), {});
    EXPECT_EQ(held, first);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"plot.ngc"});
}

TEST_P(AtomicFileWriterTest, LinkIsReplacedAndItsFileKept) {
    FilesSandbox box;
    const std::string kept = box.Root() + "/kept.ngc", path = box.Root() + "/plot.ngc";
    FilesSandbox::Write(kept, "old");
    ASSERT_EQ(symlink(kept.c_str(), path.c_str()), 0);
    ASSERT_TRUE(Write(path, GetParam(), "new"));
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(FilesSandbox::Read(path), "new");
    EXPECT_EQ(FilesSandbox::Read(kept), "old");
}

TEST_P(AtomicFileWriterTest, FailedOrAbandonedWriteLeavesTargetAsItWas) {
    FilesSandbox box;
    const std::string folder = box.Root() + "/out";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // A folder in the target's place is refused, and stays.
    const std::string taken = folder + "/taken.ngc";
    ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
    FilesSandbox::Write(taken + "/inside", "x");
    EXPECT_FALSE(Write(taken, GetParam(), "new"));
    EXPECT_EQ(FilesSandbox::Read(taken + "/inside"), "x");
    // A write given up before its commit.
    const std::string path = folder + "/plot.ngc";
    FilesSandbox::Write(path, "old");
    {
        AtomicFileWriter file;
        ASSERT_TRUE(file.Open(path.c_str(), GetParam()));
        ASSERT_TRUE(file.Write("new", 3));
    }
    EXPECT_EQ(FilesSandbox::Read(path), "old");
    const std::vector<std::string> expected{"plot.ngc", "taken.ngc"};
    std::vector<std::string> names = Names(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(Durability, AtomicFileWriterTest,
                         ::testing::Values(FileDurability::Flushed, FileDurability::Unflushed),
                         [](const ::testing::TestParamInfo<FileDurability>& info) {
                             return info.param == FileDurability::Flushed ? "Flushed" : "Unflushed";
                         });

} // namespace
