// The file layer: handles and retry, whole files, listings, copies, names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation/LogCapture.h"

namespace files_test {

using meridal::test::FilesSandbox;
using meridal::test::LogCapture;

namespace {

// Each test gets a fresh sandbox, built before its body runs. P() only joins a name to the sandbox
// root; nothing has to exist there.
class FilesTest : public ::testing::Test {
protected:
    FilesSandbox box;
    std::string P(const std::string& name) const { return box.Root() + "/" + name; }
};

// Puts the process on the manual clock for one scope, so that waiting in the file layer shows as a
// difference of NowMs(). The destructor restores the real clock even when an ASSERT leaves the
// test early. ResetGetTime() follows the mode change at both ends, so that time kept under the
// other clock is not carried over.
struct ManualClock {
    ManualClock() {
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 1000000);
        ResetGetTime();
    }
    ~ManualClock() {
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
        ResetGetTime();
    }
};

TEST_F(FilesTest, MissingFileReadFailsAtOnceWriteCreates) {
    LogCapture log;
    ManualClock clock;
    const uint64_t start = meridal::platform::NowMs();
    EXPECT_EQ(_OpenFile(P("none").c_str(), OPEN_MODE_READ), -1);
    // An unchanged manual clock shows that a missing file does not go through the retry that a
    // held file gets.
    EXPECT_EQ(meridal::platform::NowMs(), start) << "no waiting";
    EXPECT_NE(log.Text().find("File not found: '" + P("none") + "'"), std::string::npos);

    // Both totals run for the whole process, so the test compares differences rather than absolute
    // values.
    const int64_t written = i64FileIO_Write_Bytes;
    const uint32_t closed = __dwClosedFiles;
    const int fd = _OpenFile(P("new").c_str(), OPEN_MODE_WRITE);
    ASSERT_NE(fd, -1);
    EXPECT_EQ(_WriteFile(fd, "abc", 3), 3);
    EXPECT_EQ(_CloseFile(fd), 0);
    EXPECT_EQ(i64FileIO_Write_Bytes - written, 3);
    EXPECT_EQ(__dwClosedFiles - closed, 1u);
    EXPECT_EQ(FilesSandbox::Read(P("new")), "abc");
}

TEST_F(FilesTest, HeldFileIsRetriedForFivePointNineSecondsOfTheClock) {
    LogCapture log;
    ManualClock clock;
    FilesSandbox::Write(P("held"), "x");
    // Stays open through the checks below: it is what makes the later write and create attempts
    // fail.
    const int holder = __OpenFile(P("held").c_str(), OPEN_MODE_READWRITE);
    ASSERT_NE(holder, -1);
    // Readers share a file opened for writing.
    const int reader = _OpenFile(P("held").c_str(), OPEN_MODE_READ);
    EXPECT_NE(reader, -1);
    _CloseFile(reader);

    const uint64_t start = meridal::platform::NowMs();
    EXPECT_EQ(_OpenFile(P("held").c_str(), OPEN_MODE_WRITE), -1);
    const uint64_t waited = meridal::platform::NowMs() - start;
    EXPECT_GE(waited, 4900u);
    // The accepted wait is 4900 to 5249 ms (4900 + 347 + 2), measured on the manual clock.
    EXPECT_LE(waited, 4900u + 347u + 2u);
    EXPECT_NE(log.Text().find("Can't open file '" + P("held") + "'"), std::string::npos);
    // Creating (emptying) a held file fails at once and leaves its bytes.
    EXPECT_EQ(_OpenFile(P("held").c_str(), OPEN_MODE_CREATE), -1);
    EXPECT_EQ(FilesSandbox::Read(P("held")), "x");
    _CloseFile(holder);
    // With the holder closed, the same file can be opened even exclusively. The exclusive flag is
    // added to an access mode; alone it is refused, as the next test shows.
    const int fd = _OpenFile(P("held").c_str(), OPEN_MODE_READ | OPEN_MODE_EXCLUSIVE);
    EXPECT_NE(fd, -1);
    _CloseFile(fd);
}

TEST_F(FilesTest, BadModesAndTheInvalidHandle) {
    LogCapture log;
    // Neither call names an existing file, so -1 alone would not tell a refused mode from a
    // missing file; the log text does.
    EXPECT_EQ(_OpenFile(P("x").c_str(), 3), -1);
    EXPECT_EQ(_OpenFile(P("x").c_str(), OPEN_MODE_EXCLUSIVE), -1);
    EXPECT_NE(log.Text().find("Invalid attibutes"), std::string::npos);
    EXPECT_EQ(_OpenFile(nullptr, OPEN_MODE_READ), -1);
    EXPECT_EQ(_OpenFile("", OPEN_MODE_READ), -1);
    char buf[4];
    EXPECT_EQ(_ReadFile(-1, buf, 4), -1);
    EXPECT_EQ(_WriteFile(-1, buf, 4), -1);
    EXPECT_EQ(_SeekFile(-1, 0, 0), -1);
    // Closing the invalid handle gives 0, the same as a successful close, while reading, writing
    // and seeking on it give -1.
    EXPECT_EQ(_CloseFile(-1), 0);
    EXPECT_EQ(_OpenFile(box.Root().c_str(), OPEN_MODE_READ), -1) << "a folder is no file";
}

TEST_F(FilesTest, FileUrlPrefixNamesTheSameFileEverywhere) {
    const std::string plain = P("u.txt");
    // The prefix is tried here in upper, lower and mixed case. The path behind it keeps its own
    // leading slash, so the whole name has three slashes in a row.
    const std::string url = "FILE://" + plain;
    EXPECT_TRUE(Save2File(url.c_str(), "hello", 5));
    EXPECT_EQ(FilesSandbox::Read(plain), "hello");
    EXPECT_EQ(IsFileNameExist(url.c_str()), 1);
    EXPECT_EQ(__GetFileSize_Ex(url.c_str()), 5);
    char* block = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(LoadFileInMemory(url.c_str(), &block, &size), 1);
    EXPECT_EQ(size, 5u);
    __farfree_Ex1(&block);
    FIND_FILE_INFO record;
    EXPECT_EQ(GetFileInfo(url.c_str(), &record), 1);
    EXPECT_STREQ(record.cFileName, "u.txt");
    const intptr_t h = __FindFirstFile(url.c_str(), &record);
    EXPECT_NE(h, -1);
    __FindClose(h);
    EXPECT_TRUE(MeridCopyFile(url.c_str(), ("file://" + P("c.txt")).c_str(), true));
    EXPECT_EQ(MakeDir(("File://" + P("d")).c_str()), 1);
    EXPECT_TRUE(IsValidPath(("file://" + P("d") + "/").c_str()));
    // Deleting comes last because the calls above need the file to be there.
    EXPECT_EQ(__DeleteFile(url.c_str()), 1);
    EXPECT_FALSE(FilesSandbox::Exists(plain));
}

TEST_F(FilesTest, FindRefusesWebAndNetworkNames) {
    FIND_FILE_INFO record;
    EXPECT_EQ(__FindFirstFile("http://example.com/a.gbr", &record), -1);
    EXPECT_EQ(__FindFirstFile("HTTP://example.com/a.gbr", &record), -1);
    EXPECT_EQ(__FindFirstFile("//server/share/a.gbr", &record), -1);
    EXPECT_EQ(__FindFirstFile(nullptr, &record), -1);
    // The -1 of a refused search may be passed on: the next step reports no entry and closing
    // returns 0.
    EXPECT_FALSE(__FindNextFile(-1, &record));
    EXPECT_EQ(__FindClose(-1), 0);
}

TEST_F(FilesTest, WholeFiles) {
    FilesSandbox::Write(P("empty"), "");
    char* block = nullptr;
    // Preset to a non-zero value, so that the 0 expected below must have been written by the call.
    uint32_t size = 7;
    ASSERT_EQ(LoadFileInMemory(P("empty").c_str(), &block, &size), 1);
    EXPECT_EQ(size, 0u);
    ASSERT_NE(block, nullptr);
    // An empty file still yields a block with a readable zero byte, so the text can be used as a C
    // string without a check on the size.
    EXPECT_EQ(block[0], 0);
    __farfree_Ex1(&block);
    // The return value tells missing from empty: 0 with a null block here, 1 with a real block
    // above.
    EXPECT_EQ(LoadFileInMemory(P("missing").c_str(), &block, &size), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);

    // SaveFileText returns 0 on success and 1 on failure, the reverse of Save2File2 below. Neither
    // creates the missing folder "no".
    EXPECT_EQ(SaveFileText(P("t").c_str(), "abc", 3), 0);
    EXPECT_EQ(SaveFileText(P("no/t").c_str(), "abc", 3), 1);
    EXPECT_TRUE(Save2File2(P("t2").c_str(), "xyz", 3));
    EXPECT_FALSE(Save2File2(P("no/t2").c_str(), "xyz", 3));
    EXPECT_EQ(FilesSandbox::Read(P("t2")), "xyz");
    EXPECT_EQ(__GetFileSize_Ex(P("missing").c_str()), -1);

    // CR LF, a lone CR and a lone LF each end one line, and the last line counts without an
    // ending, so these bytes give four entries.
    FilesSandbox::Write(P("lines"), "a\r\nb\rc\nd");
    QStringList* list = nullptr;
    ASSERT_TRUE(LoadFileInMemory(P("lines").c_str(), &list, &size));
    EXPECT_EQ(*list, QStringList({"a", "b", "c", "d"}));
    // The list is a C++ object that the caller owns, so it goes through delete and not through
    // __farfree_Ex1 like the raw blocks.
    delete list;
    EXPECT_FALSE(LoadFileInMemory(P("missing").c_str(), &list, &size));
    EXPECT_EQ(list, nullptr);
}

TEST_F(FilesTest, SizesOfTwoGigabytesOrMoreAreRefusedByName) {
    LogCapture log;
    const std::string big = P("big.bin");
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 1 << 31 is 2147483648, one more than the largest signed 32-bit value, so this is the first
    // size that must be refused.
    ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0); // sparse: no disk used
    close(fd);
    char* block = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(LoadFileInMemory(big.c_str(), &block, &size), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(__GetFileSize_Ex(big.c_str()), -1);
    const int h = _OpenFile(big.c_str(), OPEN_MODE_READ);
    // Opening the file still works; the limit applies to positions. One byte before the end is
    // 2147483647 and allowed, the end itself is 2147483648 and gives -1.
    EXPECT_EQ(_SeekFile(h, -1, 2), (int64_t{1} << 31) - 1);
    EXPECT_EQ(_SeekFile(h, 0, 2), -1);
    _CloseFile(h);
    EXPECT_NE(log.Text().find("big.bin"), std::string::npos);
}

TEST_F(FilesTest, ListingsAndFileLists) {
    FilesSandbox::Write(P("a.GBR"), "1");
    FilesSandbox::Write(P("b.gbr"), "22");
    FilesSandbox::Write(P("c.drl"), "3");
    // A folder whose name fits the pattern. The count of 2 below covers a.GBR and b.gbr: letter
    // case is ignored and folders are left out.
    mkdir(P("sub.gbr").c_str(), 0700);
    char* full = nullptr;
    char* names = nullptr;
    // Both results are text blocks owned by the caller, with CR LF after each entry: whole paths
    // in the first, bare names in the second. The checks search the text, so no order of entries
    // is promised.
    EXPECT_EQ(GetFileList(P("*.gbr").c_str(), &full, &names), 2);
    ASSERT_NE(names, nullptr);
    const std::string n = names;
    EXPECT_NE(n.find("a.GBR\r\n"), std::string::npos);
    EXPECT_NE(n.find("b.gbr\r\n"), std::string::npos);
    EXPECT_NE(std::string(full).find(P("b.gbr") + "\r\n"), std::string::npos);
    __farfree_Ex1(&full);
    __farfree_Ex1(&names);
    EXPECT_EQ(GetFileList("*.gbr", nullptr, nullptr), 0) << "no folder part";

    FIND_FILE_INFO record;
    ASSERT_EQ(GetFileInfo(P("b.gbr").c_str(), &record), 1);
    EXPECT_EQ(GetFileSizeFF(&record), 2u);
    EXPECT_EQ(record.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE_M);
    // File times count 100-nanosecond steps from 1601, as on Windows: 1.3e17 steps are 1.3e10
    // seconds, or about 412 years. A time counted from 1970 would fall far below this bound.
    EXPECT_GT(record.ftLastWriteTime, 130000000000000000ull); // after 2012
    ASSERT_EQ(GetFileInfo(P("sub.gbr").c_str(), &record), 1);
    // Only the folder bit is tested, so other attribute bits may be set beside it, unlike the
    // exact comparison for the plain file above.
    EXPECT_TRUE(record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY_M);
    EXPECT_EQ(GetFileSizeFF(nullptr), 0u);
}

// A listed name comes back rebuilt in another case; it names the file that
// is there, and only the last element is matched.
TEST_F(FilesTest, ExistingNameCaseFindsTheListedFile) {
    FilesSandbox::Write(P("Board.MPF"), "1");
    // These pairs differ only in letter case, so the test needs a file system that tells case
    // apart.
    FilesSandbox::Write(P("two.TXT"), "1");
    FilesSandbox::Write(P("Two.txt"), "1");
    FilesSandbox::Write(P("exact.mpf"), "1");
    FilesSandbox::Write(P("EXACT.mpf"), "1");
    mkdir(P("Sub").c_str(), 0700);
    struct Case {
        std::string asked, found;
    } cases[] = {
        {P("Board.mpf"), P("Board.MPF")},
        {P("board.mpf"), P("Board.MPF")},
        {P("exact.mpf"), P("exact.mpf")},          // an exact name is taken as it is
        {P("TWO.txt"), P("Two.txt")},              // several: the first in byte order
        {P("sub"), P("Sub")},                      // a folder is an entry too
        {P("sub/Board.MPF"), P("sub/Board.MPF")},  // only the last element is matched
        {P("missing.mpf"), P("missing.mpf")},
        {P("*.mpf"), P("*.mpf")},
        {"file://" + P("board.mpf"), P("Board.MPF")},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExistingNameCase(c.asked), c.found) << c.asked;
}

TEST_F(FilesTest, FoldersRenameDelete) {
    EXPECT_EQ(MakeDir(P("f/").c_str()), 1);
    // A folder that already exists counts as success, so callers need not check for it first.
    EXPECT_EQ(MakeDir(P("f").c_str()), 1);
    LogCapture log;
    EXPECT_EQ(MakeDir(P("x/y/z").c_str()), 0) << "one level only";
    EXPECT_NE(log.Text().find("Error creating folder"), std::string::npos);

    FilesSandbox::Write(P("old"), "1");
    FilesSandbox::Write(P("taken"), "2");
    // A refused rename leaves the source in place too, which is why the next rename of "old" can
    // succeed.
    EXPECT_EQ(__Rename(P("old").c_str(), P("taken").c_str()), 0);
    EXPECT_EQ(FilesSandbox::Read(P("taken")), "2") << "never replaced";
    EXPECT_EQ(__Rename(P("old").c_str(), P("new").c_str()), 1);

    // A file that is already gone counts as deleted; only a null or empty name gives 0.
    EXPECT_EQ(__DeleteFile(P("missing").c_str()), 1);
    EXPECT_EQ(__DeleteFile(nullptr), 0);
    EXPECT_EQ(__DeleteFile(""), 0);
    // Deleting needs write permission on the folder, not on the file, so a read-only file must go
    // as well.
    chmod(P("new").c_str(), 0444);
    EXPECT_EQ(__DeleteFile(P("new").c_str()), 1);
}

TEST_F(FilesTest, CopiesNeverEmptyTheirSource) {
    FilesSandbox::Write(P("src"), "data");
    // Both names now lead to the same file. Emptying the target before reading would destroy the
    // source, so the copy must notice this and still report success.
    ASSERT_EQ(link(P("src").c_str(), P("hard").c_str()), 0);
    EXPECT_TRUE(MeridCopyFile(P("src").c_str(), P("hard").c_str(), false));
    EXPECT_EQ(FilesSandbox::Read(P("src")), "data");
    // With true as the last argument an existing target is refused: the first call creates "dst",
    // the same call again fails. With false it is overwritten.
    EXPECT_TRUE(MeridCopyFile(P("src").c_str(), P("dst").c_str(), true));
    EXPECT_FALSE(MeridCopyFile(P("src").c_str(), P("dst").c_str(), true));
    FilesSandbox::Write(P("src"), "new data");
    EXPECT_TRUE(MeridCopyFile(P("src").c_str(), P("dst").c_str(), false));
    EXPECT_EQ(FilesSandbox::Read(P("dst")), "new data");
}

TEST_F(FilesTest, XCopyCopiesMatchesKeepsTargetsAndSkipsLinkLoops) {
    const std::string s = P("s"), t = P("t");
    mkdir(s.c_str(), 0700);
    mkdir((s + "/deep").c_str(), 0700);
    FilesSandbox::Write(s + "/Meridal.INI", "ini");
    FilesSandbox::Write(s + "/tools.ini", "tools");
    FilesSandbox::Write(s + "/skip.txt", "no");
    FilesSandbox::Write(s + "/deep/x.ini", "deep");
    // A link back to its own parent: following it would go round without end.
    symlink(s.c_str(), (s + "/loop").c_str());
    mkdir(t.c_str(), 0700);
    FilesSandbox::Write(t + "/tools.ini", "mine");
    int32_t folders = 0;
    // The tree holds four plain files: Meridal.INI, tools.ini, skip.txt and deep/x.ini. The count
    // of 4 therefore includes tools.ini, whose existing target is kept and not overwritten.
    EXPECT_EQ(XCopyWin32(s.c_str(), "*.*", t.c_str(), &folders, false), 4);
    EXPECT_EQ(folders, 2);
    EXPECT_EQ(FilesSandbox::Read(t + "/tools.ini"), "mine");
    EXPECT_EQ(FilesSandbox::Read(t + "/deep/x.ini"), "deep");
    EXPECT_FALSE(FilesSandbox::Exists(t + "/loop"));
    const std::string u = P("u");
    // "*.INI" also takes tools.ini, so letter case is ignored. The count is 2 although deep/x.ini
    // fits as well: with this pattern not every match in the tree is copied. The target folder u
    // is made by the call.
    EXPECT_EQ(XCopyWin32(s.c_str(), "*.INI", u.c_str(), nullptr, false), 2);
    EXPECT_TRUE(FilesSandbox::Exists(u + "/tools.ini"));
    EXPECT_FALSE(FilesSandbox::Exists(u + "/skip.txt"));
    EXPECT_EQ(XCopyWin32(P("missing").c_str(), "*.*", u.c_str(), nullptr, false), 0);
}

// One path and the four parts expected from it. The extension keeps its dot, and a missing part is
// an empty string, not null.
struct NameCase {
    const char* path;
    const char* only;   // GetFileNameOnly
    const char* full;   // GetFileNameFull
    const char* ext;    // GetFileNameExt_Upper
    const char* folder; // GetPathFromFileName
};

TEST(FileNames, PartsSplitAtBothSlashes) {
    // Only a dot after the last slash starts an extension, so "/home/a.b/readme" has none, and of
    // several dots the last one counts. A colon does not separate folders. Runs of slashes shrink
    // to one, so "dir//sub///f.c" lies in "dir/sub".
    const NameCase cases[] = {
        {"/home/a.b/readme", "readme", "readme", "", "/home/a.b"},
        {"/home/board.top.gbr", "board.top", "board.top.gbr", ".GBR", "/home"},
        {"C:\\jobs\\x.Drl", "x", "x.Drl", ".DRL", "C:\\jobs"},
        {"bare.txt", "bare", "bare.txt", ".TXT", ""},
        {"/top", "top", "top", "", ""},
        {"dir//sub///f.c", "f", "f.c", ".C", "dir/sub"},
        {"a:b.c", "a:b", "a:b.c", ".C", ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        char buf[260];
        GetFileNameOnly(c.path, buf);
        EXPECT_STREQ(buf, c.only);
        GetFileNameFull(c.path, buf, sizeof buf);
        EXPECT_STREQ(buf, c.full);
        GetFileNameExt_Upper(c.path, buf);
        EXPECT_STREQ(buf, c.ext);
        // This function takes the output buffer first, while the three above take the path first.
        GetPathFromFileName(buf, c.path, sizeof buf);
        EXPECT_STREQ(buf, c.folder);
    }
    char small[4];
    // Room for 4 bytes holds 3 characters and the terminator, so "abcdef" is cut to its first
    // three, and the length after the cut is returned.
    EXPECT_EQ(GetFileNameOnly("/x/abcdef.g", small, sizeof small), 3);
    // The output may be null. Without an extension the result is 6, the length of the whole path;
    // the dot in the folder name does not count.
    EXPECT_EQ(GetFileNameExt_Upper("/a.b/c", nullptr), 6);
}

TEST(FileNames, ReplaceExtensionWithOrWithoutDot) {
    const char* cases[][3] = {
        {"/p/board.gbr", "nc", "/p/board.nc"},
        {"/p/board.gbr", ".nc", "/p/board.nc"},
        {"/p.d/board", "nc", "/p.d/board.nc"},
        {"/p.d/board", ".nc", "/p.d/board.nc"},
    };
    for (auto& c : cases) {
        // The name is changed in place, so the buffer needs room for a result longer than the
        // input.
        char buf[64];
        std::strcpy(buf, c[0]);
        ReplaceFileNameExt(buf, c[1]);
        EXPECT_STREQ(buf, c[2]) << c[0] << " + " << c[1];
    }
    // A dot that opens the file name belongs to the name: "/x/.hidden" gets the new extension
    // appended instead of being cut down to it.
    const char* cases2[][3] = {
        {"board", ".bmp", "board.bmp"},         {"/a.b/board", ".bmp", "/a.b/board.bmp"},
        {"board.jpg", ".bmp", "board.bmp"},     {"/x/.hidden", ".bmp", "/x/.hidden.bmp"},
        {"x\\y.z\\w", ".bmp", "x\\y.z\\w.bmp"},
    };
    for (auto& c : cases2) {
        char buf[64];
        std::strcpy(buf, c[0]);
        EXPECT_STREQ(ReplaceFileNameExt2(buf, c[1]), c[2]) << c[0];
    }
    EXPECT_TRUE(IsFileNameWithPath("a/b"));
    EXPECT_TRUE(IsFileNameWithPath("a\\b"));
    EXPECT_FALSE(IsFileNameWithPath("a:b"));
    EXPECT_FALSE(IsFileNameWithPath(nullptr));
}

TEST(FileNames, FilterAndDoubleSlashes) {
    // Each character is replaced by one other, so the length stays the same: the quote becomes an
    // apostrophe, slashes, colon and bar become '-', and * < > ? with tab and CR become '_'. The
    // control character 0x0E passes unchanged.
    char text[] = "a\"b*c<d>e?f/g:h\\i|j\tk\x0Dl\x0Em";
    EXPECT_STREQ(FilterFileName(text), "a'b_c_d_e_f-g-h-i-j_k_l\x0Em");
    EXPECT_EQ(FilterFileName(nullptr), nullptr);
    // The pair of backslashes at the start marks a network name and must survive; later pairs, of
    // either slash, shrink to one.
    char unc[] = "\\\\server\\\\share//x";
    RemoveDoubleBackSlashFromString(unc);
    EXPECT_STREQ(unc, "\\\\server\\share/x");
    char buf[8];
    // The path is first cut to 7 characters, "ab/cdef", and only then split at its last slash,
    // which leaves "ab".
    EXPECT_STREQ(GetPathFromFileName(buf, "ab/cdefghij/k", sizeof buf), "ab"); // cut first
}

} // namespace

namespace {

// The failure value differs between functions: 1 for SaveFileText, -1 for a file size, otherwise
// 0, false or null.
TEST(FilesBadInput, NullAndEmptyGetTheFailureValue) {
    FilesSandbox box;
    // Filled beforehand, so that the empty string expected further down must have been written by
    // the call.
    char buf[32] = "x";
    EXPECT_EQ(Save2File(nullptr, "a", 1), false);
    EXPECT_EQ(SaveFileText("", "a", 1), 1);
    // The cast picks one overload; a bare nullptr would fit several pointer types.
    EXPECT_EQ(LoadFileInMemory(nullptr, static_cast<void**>(nullptr), nullptr), 0);
    EXPECT_EQ(__GetFileSize_Ex(""), -1);
    EXPECT_EQ(IsFileNameExist(nullptr), 0);
    EXPECT_EQ(GetFileInfo(nullptr, nullptr), 0);
    EXPECT_EQ(GetFileList(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(MakeDir(""), 0);
    EXPECT_FALSE(IsValidPath(nullptr));
    EXPECT_EQ(__Rename(nullptr, "b"), 0);
    EXPECT_FALSE(MeridCopyFile("", "b", false));
    EXPECT_EQ(XCopyWin32(nullptr, "*", "b", nullptr, false), 0);
    EXPECT_EQ(DelTreeWin32(nullptr, "*", "*", 0, true, 0), 0);
    EXPECT_EQ(DelTreeWin32_Ex1(nullptr, "*", 0, 0), 0);
    EXPECT_EQ(DelTreeWin32_Ex2("", 0, 0), 0);
    EXPECT_FALSE(FindFolder(nullptr, "*", "x", buf, sizeof buf, nullptr));
    EXPECT_FALSE(CopyFile2TempFolder(nullptr, 10));
    EXPECT_FALSE(IsPathIsTempPath(nullptr));
    EXPECT_FALSE(LoadResource2Memory(nullptr, "BIN_DATA", nullptr, nullptr));
    EXPECT_EQ(GetPathFromFileName(buf, nullptr, sizeof buf), buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(GetFileNameOnly(nullptr, buf, sizeof buf), 0);
    EXPECT_EQ(GetFileNameExt_Upper(nullptr, buf), 0);
    RemoveDoubleBackSlashFromString(nullptr);
    EXPECT_EQ(ReplaceFileNameExt2(nullptr, ".x"), nullptr);
    EXPECT_EQ(GetTempFileName_Ex5(nullptr, "x"), nullptr);
    EXPECT_EQ(CreateTempFolder(nullptr, "x"), nullptr);
    EXPECT_FALSE(MakeTempFolder(nullptr, 10));
}

} // namespace

} // namespace files_test
