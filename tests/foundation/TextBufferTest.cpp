/*
 * Exercises growing text buffers on the far heap, in char and char16_t form, and the one global
 * output buffer with its offset, lasting failure state and save to a file. The free-standing tests
 * start from a null pointer, let the append calls allocate or move the block through the pointer's
 * address, and release it with __farfree_Ex1. The output buffer is shared by the fixture's tests,
 * so it is freed before and after each of them. SetBufferReallocForTest swaps the reallocation
 * function to imitate a full heap, and null must be set again before other code needs memory.
 */
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "foundation/FarMalloc.h"
#include "foundation/TextBuffer.h"
#include "tests/foundation/TextTempFolder.h"

namespace {

using meridal::test::TextTempFolder;

// Answers null to first allocations and growth alike, so only text that fits in room already held
// can still be added.
void* RefuseEverything(void*, int32_t) {
    return nullptr;
}

// Refuses from the n-th request on; counts from the test's start.
int g_allowed = 0;
// The counter drops on refused calls too. With g_allowed at 2, two requests reach __farrealloc and
// the third gets null; at 0 the very first one is refused.
void* RefuseAfterAllowed(void* p, int32_t size) {
    if (g_allowed-- <= 0)
        return nullptr;
    return __farrealloc(p, size);
}

// Runs on leaving the test, also when an ASSERT returns early. A refusing function left in place
// would starve the tests that follow.
struct RestoreRealloc {
    ~RestoreRealloc() { meridal::SetBufferReallocForTest(nullptr); }
};

struct OutputBufferTest : ::testing::Test {
    // Freeing also clears a failure left by an earlier test, which would otherwise make each later
    // save return false.
    void SetUp() override { FreeOutputBuffer(); }
    void TearDown() override {
        meridal::SetBufferReallocForTest(nullptr);
        FreeOutputBuffer();
    }
    TextTempFolder dir;
};

TEST(TextBuffer, FirstAppendTakesFourKilobytesOfRoom) {
    char* b = nullptr;
    EXPECT_EQ(AppendToBuffer_Ex(&b, 99, "0123456789", 10), 10); // L of an empty buffer is ignored
    ASSERT_NE(b, nullptr);
    // 10 bytes of text plus 4096 of spare room make 4106; the terminator sits in the spare part.
    EXPECT_EQ(__fargetsize(b), 4106u + 32u); // the heap's slack counts as usable
    EXPECT_EQ(b[10], 0);
    EXPECT_STREQ(b, "0123456789");
    __farfree_Ex1(&b);
}

TEST(TextBuffer, ShorterLengthOverwritesAndCuts) {
    char* b = nullptr;
    AppendToBuffer(&b, "G01 X1 Y2");
    // The first 4 characters, "G01 ", stay and the piece is written from there, so "X1 Y2" is
    // gone. The result counts the characters added, not the new total.
    EXPECT_EQ(AppendToBuffer_Ex(&b, 4, "Z"), 1);
    EXPECT_STREQ(b, "G01 Z");
    EXPECT_EQ(AppendToBuffer(&b, "\r\n"), 2);
    EXPECT_STREQ(b, "G01 Z\r\n");
    EXPECT_EQ(AppendToBuffer_Ex3(&b, 0, "N10"), 3);
    EXPECT_STREQ(b, "N10");
    __farfree_Ex1(&b);
}

TEST(TextBuffer, NothingToAppendIsZero) {
    char* b = nullptr;
    // The casts pick the overload: const void* goes with a byte count, const char* with terminated
    // text.
    EXPECT_EQ(AppendToBuffer_Ex(&b, 0, static_cast<const void*>(nullptr), 5), 0);
    EXPECT_EQ(AppendToBuffer_Ex(&b, 0, "abc", 0), 0);
    EXPECT_EQ(AppendToBuffer_Ex(&b, 0, "abc", -3), 0);
    EXPECT_EQ(AppendToBuffer_Ex(&b, 0, static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(AppendToBuffer(&b, static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(AppendToBuffer(nullptr, "abc"), 0);
    EXPECT_EQ(b, nullptr);
    AppendToBuffer(&b, "abc");
    // A negative length is refused even though the buffer holds text, and that text stays.
    EXPECT_EQ(AppendToBuffer_Ex(&b, -1, "x", 1), 0);
    EXPECT_STREQ(b, "abc");
    __farfree_Ex1(&b);
}

// Appending a buffer's own text to itself makes the block move while the
// source still points into it; the piece must come from the moved block.
TEST(TextBuffer, PieceFromTheBufferItselfSurvivesTheMove) {
    char* b = nullptr;
    std::string expect(3000, 'a');
    for (size_t i = 0; i < expect.size(); ++i)
        expect[i] = static_cast<char>('a' + i % 26);
    AppendToBuffer(&b, expect.c_str());
    // Each round doubles the text, from 3000 to 192000 characters. The spare room of the first
    // block is used up in the second round, so from there the block has to grow with the source
    // pointer still naming the old address.
    for (int round = 0; round < 6; ++round) {
        const int32_t len = static_cast<int32_t>(std::strlen(b));
        ASSERT_EQ(AppendToBuffer_Ex(&b, len, b, len), len);
        expect += expect;
    }
    EXPECT_EQ(std::string(b), expect);
    __farfree_Ex1(&b);
}

TEST(TextBuffer, RefusedGrowthLeavesTheTextAsItWas) {
    RestoreRealloc restore;
    char* b = nullptr;
    AppendToBuffer(&b, "keep");
    char* const before = b;
    meridal::SetBufferReallocForTest(&RefuseEverything);
    // Must be longer than the roughly 4 KB of spare room behind "keep"; a shorter piece would fit
    // without asking for memory and the refusal would go untested.
    const std::string big(10000, 'x');
    EXPECT_EQ(AppendToBuffer(&b, big.c_str()), 0);
    EXPECT_EQ(b, before);
    EXPECT_STREQ(b, "keep");
    EXPECT_EQ(SprintfBuffer(&b, "%s", "more"), 0); // no work area either
    char* none = nullptr;
    EXPECT_EQ(AppendToBuffer(&none, "x"), 0);
    EXPECT_EQ(none, nullptr);
    meridal::SetBufferReallocForTest(nullptr);
    __farfree_Ex1(&b);
}

TEST(TextBuffer, ForeignPointerIsRefused) {
    // Inside a plain allocation, so the heap's look at the header reads zeros.
    std::vector<char> plain(128, 0);
    char* const foreign = plain.data() + 64;
    std::strcpy(foreign, "not a heap block");
    char* b = foreign;
    // Length and count are valid here, so the refusal is due to the pointer alone, which the
    // caller gets back unchanged.
    EXPECT_EQ(AppendToBuffer_Ex(&b, 3, "xyz", 3), 0);
    EXPECT_EQ(b, foreign);
}

TEST(TextBuffer, SprintfFormsAppend) {
    char* b = nullptr;
    EXPECT_EQ(SprintfBuffer(&b, "N%i G%02i", 10, 1), 7);
    EXPECT_EQ(SprintfBuffer(&b, " X%.3f", 1.5), 7);
    EXPECT_STREQ(b, "N10 G01 X1.500");
    EXPECT_EQ(SprintfBuffer_Ex(&b, 4, "%s", "M30"), 3);
    EXPECT_STREQ(b, "N10 M30");
    // A piece longer than the work area is cut there.
    const std::string huge(40000, 'y');
    // One place of the work area goes to the terminator, and the result counts what was kept, not
    // the 40000 characters asked for.
    EXPECT_EQ(SprintfBuffer_Ex(&b, 0, "%s", huge.c_str()), meridal::kSprintfWorkArea - 1);
    EXPECT_EQ(std::strlen(b), static_cast<size_t>(meridal::kSprintfWorkArea - 1));
    __farfree_Ex1(&b);
}

TEST(TextBuffer, WideBufferOfManySmallAppendsStaysTerminated) {
    char16_t* w = nullptr;
    std::u16string expect;
    for (int i = 0; i < 5000; ++i) {
        const char16_t piece[] = {static_cast<char16_t>(u'A' + i % 26), u'\u00E9', u'\u4E2D'};
        // Pieces of 1, 2 and 3 units in turn give 9999 units in all, almost 20000 bytes, so the
        // block has to grow several times.
        const int32_t n = 1 + i % 3;
        ASSERT_EQ(AppendToBufferW(&w, piece, n), n);
        expect.append(piece, static_cast<size_t>(n));
        // __fargetsize counts bytes, so half of it is the room in UTF-16 units. The text must stay
        // strictly below that, or the terminator would lie outside the block.
        const uint64_t room = __fargetsize(w) / 2;
        ASSERT_LT(expect.size(), room);
        ASSERT_EQ(w[expect.size()], 0);
    }
    EXPECT_EQ(std::u16string(w), expect);
    EXPECT_EQ(AppendToBufferW_Ex(&w, 1, u"xy"), 2);
    EXPECT_EQ(std::u16string(w), std::u16string(expect.substr(0, 1)) + u"xy");
    __farfree_Ex1(&w);

    char16_t* first = nullptr;
    EXPECT_EQ(AppendToBufferW_Ex(&first, 0, u"0123456789", 10), 10);
    // Ten units take 20 bytes; the spare room is still 4096 bytes, not 4096 units.
    EXPECT_EQ(__fargetsize(first), 20u + 4096u + 32u);
    __farfree_Ex1(&first);
}

TEST(TextBuffer, WideFormatConventions) {
    char16_t* w = nullptr;
    SprintfBufferW(&w, u"Tool %s: %i", u"T\u00FCr", 3);
    EXPECT_EQ(std::u16string(w), u"Tool T\u00FCr: 3");
    __farfree_Ex1(&w);
    // Here %s takes UTF-16 text, %S takes UTF-8 bytes and %c a single UTF-16 unit. Width pads on
    // the left, a minus sign pads on the right, and a precision cuts.
    SprintfBufferW(&w, u"[%5s|%-4s|%.2s|%S|%c%%]", u"ab", u"c", u"xyz", "d\xC3\xA9", u'\u4E2D');
    EXPECT_EQ(std::u16string(w), u"[   ab|c   |xy|d\u00E9|\u4E2D%]");
    __farfree_Ex1(&w);
    // The star takes its width from the arguments: 4 is the width and 7 the value, giving three
    // spaces and "7".
    SprintfBufferW(&w, u"%6.2f %04X %lld %*i", 3.14159, 255u, -5ll, 4, 7);
    EXPECT_EQ(std::u16string(w), u"  3.14 00FF -5    7");
    __farfree_Ex1(&w);
    EXPECT_EQ(SprintfBufferW(&w, u"%n", nullptr), 0); // %n is refused
    EXPECT_EQ(w, nullptr);
}

TEST_F(OutputBufferTest, CountsOfZeroOrLessDoNothing) {
    OutputString("abc", 3);
    EXPECT_EQ(OutputString("xyz", 0), 0);
    // A negative count comes back as it was given, but adds nothing and does not mark the buffer
    // as failed.
    EXPECT_EQ(OutputString("xyz", -4), -4);
    EXPECT_EQ(GetOutputBufferOffset(), 3u);
    EXPECT_FALSE(meridal::OutputBufferFailed());
}

TEST_F(OutputBufferTest, OffsetCutsBackButNeverExtends) {
    OutputPrintf("G00 X%i\r\n", 5);
    const uint32_t mark = GetOutputBufferOffset();
    OutputPrintf("G01 Y%i\r\n", 6);
    SetOutputBufferOffset(GetOutputBufferOffset());
    // An offset past the end would expose bytes that were never written, so the call changes
    // nothing.
    SetOutputBufferOffset(GetOutputBufferOffset() + 10);
    EXPECT_STREQ(lpOutputBuffer, "G00 X5\r\nG01 Y6\r\n");
    // The mark is 8, the length of "G00 X5\r\n"; the cut also moves the terminator there, and the
    // next append continues from it.
    SetOutputBufferOffset(mark);
    EXPECT_EQ(GetOutputBufferOffset(), mark);
    EXPECT_STREQ(lpOutputBuffer, "G00 X5\r\n");
    OutputString("M30\r\n", 5);
    EXPECT_STREQ(lpOutputBuffer, "G00 X5\r\nM30\r\n");
}

TEST_F(OutputBufferTest, EmptyBufferSavesNothing) {
    const std::string path = dir / "empty.nc";
    EXPECT_FALSE(SaveOutputPrintf(path.c_str()));
    EXPECT_FALSE(TextTempFolder::Exists(path));
    OutputString("x", 1);
    // A buffer that was filled and then cut to zero counts as empty, like one that was never
    // allocated.
    SetOutputBufferOffset(0);
    EXPECT_FALSE(SaveOutputPrintf(path.c_str()));
    EXPECT_FALSE(TextTempFolder::Exists(path));
}

TEST_F(OutputBufferTest, SavedFileHoldsTheTextAndKeepsItsMode) {
    const std::string path = dir / "job.nc";
    TextTempFolder::Write(path, "old program that is longer than the new one");
    // A mode set by hand shows whether the save carries over the permissions of the file it
    // replaces.
    chmod(path.c_str(), 0640);
    OutputPrintf("%%\r\nG90\r\n");
    // The count of 5 ends before the zero byte, so "tail" must not reach the file.
    OutputString("M30\r\n\0tail", 5);
    ASSERT_TRUE(SaveOutputPrintf(path.c_str()));
    EXPECT_EQ(TextTempFolder::Read(path), "%\r\nG90\r\nM30\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.Count(), 1u); // no temporary file left beside it
}

// A program that lost a piece must not reach the file: the failure sticks
// until the buffer is freed, and the old file stays whole.
TEST_F(OutputBufferTest, FailedAppendMakesTheSaveFail) {
    const std::string path = dir / "job.nc";
    TextTempFolder::Write(path, "previous program");
    OutputPrintf("G00 X%i\r\n", 1);
    meridal::SetBufferReallocForTest(&RefuseEverything);
    // Too long for the room left by the first short append, so the refusing function is really
    // asked. The formatted length is 4 for "G01 ", 5000 for the text and 2 for the line end.
    const std::string longLine(5000, 'Y');
    EXPECT_EQ(OutputPrintf("G01 %s\r\n", longLine.c_str()), 5000 + 6); // still the formatted length
    meridal::SetBufferReallocForTest(nullptr);
    OutputPrintf("M30\r\n"); // later pieces fit again: the hole stays
    EXPECT_TRUE(meridal::OutputBufferFailed());
    EXPECT_FALSE(SaveOutputPrintf(path.c_str()));
    EXPECT_EQ(TextTempFolder::Read(path), "previous program");
    // The failure belongs to the buffer and not to a path, so a file that does not exist yet is
    // not created either.
    EXPECT_FALSE(SaveOutputPrintf((dir / "new.nc").c_str()));
    EXPECT_FALSE(TextTempFolder::Exists(dir / "new.nc"));

    FreeOutputBuffer();
    EXPECT_FALSE(meridal::OutputBufferFailed());
    OutputString("M30\r\n", 5);
    EXPECT_TRUE(SaveOutputPrintf((dir / "new.nc").c_str()));
}

TEST_F(OutputBufferTest, FirstBlockRefusedIsAFailureToo) {
    g_allowed = 0;
    meridal::SetBufferReallocForTest(&RefuseAfterAllowed);
    EXPECT_EQ(OutputString("G00\r\n", 5), 0);
    meridal::SetBufferReallocForTest(nullptr);
    // This append gets its block and leaves well-formed text, yet the lost "G00" before it still
    // blocks the save.
    OutputString("M30\r\n", 5);
    EXPECT_FALSE(SaveOutputPrintf((dir / "a.nc").c_str()));
    EXPECT_FALSE(TextTempFolder::Exists(dir / "a.nc"));
}

TEST_F(OutputBufferTest, WriteThatCannotFinishLeavesNoTrace) {
    OutputString("G00\r\n", 5);
    // The target is a folder: the rename fails after the data was written.
    const std::string folder = dir / "sub";
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(SaveOutputPrintf(folder.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The one entry is the folder "sub" itself, so the temporary file was removed after the failed
    // rename.
    EXPECT_EQ(dir.Count(), 1u);
    EXPECT_FALSE(SaveOutputPrintf((dir / "missing/x.nc").c_str()));
    EXPECT_FALSE(SaveOutputPrintf(nullptr));
    EXPECT_FALSE(SaveOutputPrintf(""));
}

} // namespace
