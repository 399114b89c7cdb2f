// The console without its window: the buffer and its view, the posted
// messages and their blocks, the keyword entries and keys, and the progress
// services that post to a log pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "foundation/Console.h"
#include "foundation/FarMalloc.h"
#include "foundation/Progress.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"

using meridal::TTYCore;

namespace {

// Returns the one application object that Qt allows per process, or makes it on first use.
// QCoreApplication keeps referring to argc and argv, so they are static; the object made here is
// not deleted and serves the later tests.
QCoreApplication* EnsureApp() {
    static int argc = 1;
    static char name[] = "console_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return app;
}

// Posted messages reach a console only when this thread runs its events. Tests call this between a
// post and a look at the state; without it the buffer would still be as it was before the post.
void Drain() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// The lines of the text from top.
std::vector<std::string> Lines(const NEWTTYINFOSTRUCT& s, int rows = 1000) {
    // When the top rests on a terminator, the first entry is an empty line; several tests
    // therefore look at the second one.
    std::vector<std::string> out;
    s.ForEachVisibleLine(rows, [&](int32_t, const char* l, int32_t n) { out.emplace_back(l, n); });
    return out;
}

class ConsoleTest : public ::testing::Test {
protected:
    ConsoleTest() { EnsureApp(); }
    // These globals outlive a test. With fTerminateApplication left true, DumpMessageTTY would
    // refuse its posts, and a stale pane handle or manual clock would reach the next test as well.
    ~ConsoleTest() override {
        hWndTTYProgress = 0;
        fTerminateApplication = false;
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
    }
};

TEST_F(ConsoleTest, BufferSizesAreClamped) {
    for (auto [asked, got] : {std::pair{100, 8192}, {100000, 65280}, {32000, 32000}}) {
        TTYCore core(asked, false);
        EXPECT_EQ(core.State().size, got) << asked;
    }
}

TEST_F(ConsoleTest, LongTextIsPostedInPiecesAndZeroBytesBecomeBlanks) {
    TTYCore core(65280, false);
    std::vector<uint64_t> posted;
    core.onMessage = [&](uint32_t m, uint64_t w) {
        if (m == meridal::kMsgTTYAppendOwned)
            posted.push_back(w);
    };
    const std::string text(20000, 'x');
    EXPECT_EQ(DumpStringTTY(core.Handle(), text.data(), 20000), 1);
    Drain();
    // A piece holds at most 8192 bytes: 20000 = 2 * 8192 + 3616.
    EXPECT_EQ(posted, (std::vector<uint64_t>{8192, 8192, 3616}));
    EXPECT_EQ(core.State().length, 20000);

    TTYCore zeros(8192, false);
    // A zero byte ends a line in the buffer, so zeros within posted text have to become blanks to
    // keep it on one line.
    EXPECT_EQ(DumpStringTTY(zeros.Handle(), "a\0b\0", 4), 1);
    Drain();
    EXPECT_EQ(Lines(zeros.State()), (std::vector<std::string>{"a b "}));
    EXPECT_EQ(DumpStringTTY(zeros.Handle(), "a", 0), 0);
    EXPECT_EQ(DumpStringTTY(0, "a", 1), 0);
}

TEST_F(ConsoleTest, LineEndsAndDroppedCharacters) {
    TTYCore core(8192, false);
    // Carriage return, escape and 31 vanish and the line feed ends the line, so b and c stand side
    // by side in row 1.
    EXPECT_GT(DumpMessageTTY(core.Handle(), "a\r\nb\x1b%s\x1f", "c"), 0);
    Drain();
    EXPECT_EQ(Lines(core.State()), (std::vector<std::string>{"a", "bc"}));
    // The cursor after the last character: row 1, two cells in.
    core.State().PlaceCursor();
    EXPECT_EQ(core.State().cursorX, 2 * mmFixedTlxX);
    EXPECT_EQ(core.State().cursorY, mmFixedTlxY);
    fTerminateApplication = true;
    EXPECT_EQ(DumpMessageTTY(core.Handle(), "late"), 0);
}

// The glyph rows a window draws for its lines.
std::vector<std::vector<int>> GlyphRows(const NEWTTYINFOSTRUCT& s) {
    std::vector<std::vector<int>> rows;
    s.ForEachVisibleLine(1000, [&](int32_t, const char* l, int32_t n) {
        // One cell more than the bytes: with special characters shown, a line that ended in a line
        // feed gets an end mark. The two bytes a and carriage return become three glyphs, a, 254
        // and 255.
        std::vector<uint8_t> g(static_cast<size_t>(n) + 1);
        const int32_t cells = s.LineGlyphs(l, n, g.data());
        rows.emplace_back(g.begin(), g.begin() + cells);
    });
    return rows;
}

TEST_F(ConsoleTest, SpecialCharactersShowAsTheirGlyphs) {
    // Either the global switch or the window's flag turns the display on. Then 254 stands for
    // carriage return, 255 for line feed, 24 for escape, 26 for a blank, 25 for code 31 and 253
    // for code 7. A last line without a line feed gets no 255.
    struct Case {
        const char* name;
        bool globalSwitch, windowFlag;
        const char* text;
        std::vector<std::string> lines;
        std::vector<std::vector<int>> glyphs;
    };
    const Case cases[] = {
        {"off: dropped and plain",
         false,
         false,
         "a\r\nb\x1b \x1f\x07",
         {"a", "b \x07"},
         {{'a'}, {'b', ' ', 7}}},
        {"switch on",
         true,
         false,
         "a\r\nb\x1b \x1f\x07",
         {"a\r", "b\x1b \x1f\x07"},
         {{'a', 254, 255}, {'b', 24, 26, 25, 253}}},
        {"the window's own flag", false, true, "x\n\n", {"x", "", ""}, {{'x', 255}, {255}, {}}},
        {"after a two-byte letter", true, false, "\xd0\x96 \r", {"\xd0\x96 \r"}, {{0x86, 26, 254}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowTTYSpecialCharacters = c.globalSwitch;
        TTYCore core(8192, false);
        // Set before the append, because the characters are dropped while the text goes into the
        // buffer, not when it is drawn.
        core.State().special = c.windowFlag ? 1 : 0;
        core.State().Append(c.text, static_cast<int32_t>(std::strlen(c.text)), 0);
        EXPECT_EQ(Lines(core.State()), c.lines);
        EXPECT_EQ(GlyphRows(core.State()), c.glyphs);
    }
    // The fixture's destructor does not reset this switch.
    ShowTTYSpecialCharacters = false;
}

TEST_F(ConsoleTest, TrimmingDropsTheOldestLinesAndKeepsTheView) {
    NEWTTYINFOSTRUCT s;
    ASSERT_TRUE(s.Allocate(8192));
    // 800 numbered lines of 10 bytes = 8,000 bytes: nearly full.
    std::string text;
    char line[16];
    for (int i = 0; i < 800; ++i) {
        std::snprintf(line, sizeof line, "line %04i\n", i);
        text += line;
    }
    s.Append(text.data(), static_cast<int32_t>(text.size()), 0);
    // The user looks at line 300.
    s.ThumbTo(300 * 10 - 1);
    ASSERT_EQ(Lines(s, 2)[1], "line 0300");
    // 100 more bytes make room: 100 + 819 bytes go, up to a line end.
    const std::string more(100, 'y');
    const int what = s.Append(more.data(), 100, 0);
    EXPECT_FALSE(what & NEWTTYINFOSTRUCT::kRepaintAll);
    EXPECT_EQ(s.text[0], 0) << "the kept text begins with a terminator";
    EXPECT_EQ(Lines(s, 2)[1], "line 0300") << "the view stays on the same lines";
    EXPECT_EQ(s.length, 8000 - 919 + 100);
    // When the cut reaches the view, the view goes to the start.
    s.ThumbTo(0);
    const std::string big(4000, 'z');
    // 7181 + 4000 bytes exceed the buffer, and the cut takes away the text under the view at 0, so
    // everything on screen has to be drawn anew.
    EXPECT_TRUE(s.Append(big.data(), 4000, 0) & NEWTTYINFOSTRUCT::kRepaintAll);
    EXPECT_EQ(s.top, 0);
}

// Every byte after the text is zero, as the window's readers expect.
bool ZeroAfterText(const NEWTTYINFOSTRUCT& s) {
    // Looks 17 bytes past size as well, so Allocate must supply that spare room and Append must
    // keep it zero.
    for (int32_t i = s.length; i < s.size + 17; ++i)
        if (s.text[i] != 0)
            return false;
    return true;
}

// The lines that a text becomes: line feeds end lines, carriage return,
// escape and 31 vanish unless the special display keeps them, a zero byte
// ends the text.
std::vector<std::string> ExpectedLines(const std::string& text, bool keepAll) {
    // Works byte by byte as an independent model of Append. It starts with one line, since even an
    // empty text has one, and a line feed at the very end adds an empty last line.
    std::vector<std::string> lines(1);
    for (const char c : text) {
        if (c == 0)
            break;
        if (c == '\n')
            lines.emplace_back();
        else if (keepAll || (c != '\r' && c != 27 && c != 31))
            lines.back() += c;
    }
    return lines;
}

TEST_F(ConsoleTest, EveryByteLandsWhereverTheControlCharactersFall) {
    // Texts long and short, with a control character at every place of a
    // word of eight, near the text's end and next to another.
    const char controls[] = {'\r', 27, 31, '\n', 7, 4, 0};
    for (const bool keepAll : {false, true}) {
        for (const char c : controls) {
            // Eighteen positions put the control character at every offset of a word of eight at
            // least twice, and tails of 0 to 13 bytes vary its distance from the end.
            for (int before = 0; before < 18; ++before) {
                for (const int after : {0, 1, 5, 7, 8, 13}) {
                    std::string text = std::string(static_cast<size_t>(before), 'a') + c +
                                       std::string(static_cast<size_t>(after), 'b');
                    // Odd tails also end in a carriage return and a line feed, so a dropped
                    // character and a line end fall among the last bytes.
                    if (after % 2)
                        text += "\r\n";
                    SCOPED_TRACE(testing::Message()
                                 << "keepAll " << keepAll << " control " << int(c) << " at "
                                 << before << " of " << text.size());
                    NEWTTYINFOSTRUCT s;
                    ASSERT_TRUE(s.Allocate(8192));
                    s.special = keepAll;
                    // Puts the tested text at offset 2 of the buffer, so its positions in source
                    // and destination differ.
                    s.Append("x\n", 2, 0);
                    s.Append(text.data(), static_cast<int32_t>(text.size()), 0);
                    std::vector<std::string> expected = ExpectedLines("x\n" + text, keepAll);
                    EXPECT_EQ(Lines(s), expected);
                    EXPECT_TRUE(ZeroAfterText(s));
                }
            }
        }
    }
}

TEST_F(ConsoleTest, WhatDoesNotFitTheBufferIsDropped) {
    // A text longer than the buffer with carriage returns here and there: the
    // buffer fills up to its last byte and no further, wherever the last word
    // of eight falls.
    for (int shift = 0; shift < 9; ++shift) {
        SCOPED_TRACE(shift);
        std::string text(static_cast<size_t>(shift), 'p');
        // Of each 15 bytes 14 remain once the carriage return is gone, so 9000 bytes leave about
        // 8400, still more than the 8191 that fit.
        while (text.size() < 9000)
            text += "0123456789abc\r\n";
        NEWTTYINFOSTRUCT s;
        ASSERT_TRUE(s.Allocate(8192));
        s.Append(text.data(), static_cast<int32_t>(text.size()), 0);
        EXPECT_EQ(s.length, 8191);
        std::string kept = std::string(s.text, static_cast<size_t>(s.length));
        // Line ends are stored as zero bytes; turning them back makes the buffer comparable with
        // the source.
        std::replace(kept.begin(), kept.end(), '\0', '\n');
        std::string shown;
        for (const char c : text)
            if (c != '\r' && shown.size() < 8191)
                shown += c;
        EXPECT_EQ(kept, shown);
        EXPECT_TRUE(ZeroAfterText(s));
    }
}

TEST_F(ConsoleTest, ManyTrimsKeepTheLatestLinesInOrder) {
    // Far more text than the buffer holds, in appends of one to three lines
    // of varying length: what is kept is always the latest lines, in order,
    // after the terminator that the last cut left.
    NEWTTYINFOSTRUCT s;
    ASSERT_TRUE(s.Allocate(8192));
    int next = 0;
    for (int append = 0; append < 3000; ++append) {
        std::string text;
        // Appends of 1, 2 and 3 lines in turn make 6000 lines. The 0 to 36 dots shift the line
        // ends against the places where the text is cut.
        for (int k = 0; k <= append % 3; ++k, ++next)
            text += "line " + std::to_string(next) +
                    std::string(static_cast<size_t>(next % 37), '.') + "\n";
        s.Append(text.data(), static_cast<int32_t>(text.size()), 0);
        ASSERT_LE(s.length, s.size - 16);
        ASSERT_TRUE(ZeroAfterText(s)) << append;
    }
    const std::vector<std::string> lines = Lines(s, 100000);
    ASSERT_GT(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "") << "the kept text begins with a terminator";
    EXPECT_EQ(lines.back(), "") << "the last line feed starts an empty line";
    for (size_t k = 1; k + 1 < lines.size(); ++k) {
        // Counts back from the end: the last entry is empty and the one before it is line next -
        // 1. Starting at 1 skips the empty entry that the cut left in front.
        const int number = next - static_cast<int>(lines.size() - 1 - k);
        EXPECT_EQ(lines[k], "line " + std::to_string(number) +
                                std::string(static_cast<size_t>(number % 37), '.'));
    }
    // Clearing leaves an empty text with zeros after it.
    s.Clear();
    EXPECT_EQ(s.length, 0);
    EXPECT_TRUE(ZeroAfterText(s));
    s.Append("again", 5, 0);
    EXPECT_EQ(Lines(s), (std::vector<std::string>{"again"}));
}

TEST_F(ConsoleTest, TheViewFollowsTheEndUnlessTheUserScrolls) {
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 1000);
    NEWTTYINFOSTRUCT s;
    ASSERT_TRUE(s.Allocate(8192));
    const std::string text = "0\n1\n2\n3\n4\n5";
    s.Append(text.data(), static_cast<int32_t>(text.size()), 3);
    EXPECT_EQ(Lines(s), (std::vector<std::string>{"3", "4", "5"}));
    s.LineUp();
    EXPECT_TRUE(s.userScrolling);
    const int32_t top = s.top;
    s.Append("\n6\n7", 4, 3);
    EXPECT_EQ(s.top, top) << "the view stays put while text arrives";
    EXPECT_FALSE(s.ResumeIfDue(__GetTime(), 3));
    // Scroll and append both happened at 1000: after a further 4990 the view still holds, after
    // 5010 it goes back to the end.
    meridal::platform::AdvanceManualClock(4990);
    EXPECT_FALSE(s.ResumeIfDue(__GetTime(), 3));
    meridal::platform::AdvanceManualClock(20);
    EXPECT_TRUE(s.ResumeIfDue(__GetTime(), 3));
    EXPECT_EQ(Lines(s), (std::vector<std::string>{"5", "6", "7"}));
}

TEST_F(ConsoleTest, LineScrolling) {
    NEWTTYINFOSTRUCT s;
    ASSERT_TRUE(s.Allocate(8192));
    s.Append("a\nb\nc", 5, 0); // a=0, terminators at 1 and 3
    struct Step {
        void (NEWTTYINFOSTRUCT::*request)();
        int32_t top;
    };
    // Down goes from terminator to terminator, 0 to 1 to 3, and stays at the last one; up goes
    // back and stops at 0.
    const Step steps[] = {{&NEWTTYINFOSTRUCT::LineDown, 1}, {&NEWTTYINFOSTRUCT::LineDown, 3},
                          {&NEWTTYINFOSTRUCT::LineDown, 3}, {&NEWTTYINFOSTRUCT::LineUp, 1},
                          {&NEWTTYINFOSTRUCT::LineUp, 0},   {&NEWTTYINFOSTRUCT::LineUp, 0}};
    for (const Step& st : steps) {
        (s.*st.request)();
        EXPECT_EQ(s.top, st.top);
    }
    // Painting from a terminator leaves the first row empty.
    s.LineDown();
    EXPECT_EQ(Lines(s), (std::vector<std::string>{"", "b", "c"}));
    // Byte 2 is the letter b; the view goes on to the next terminator.
    s.ThumbTo(2);
    EXPECT_EQ(s.top, 3);
    // The second argument acts as the height of a line: 15 is less than one line and moves
    // nothing, 16 is one line up, and -120 would be seven lines down but stops at the last
    // terminator.
    EXPECT_FALSE(s.Wheel(15, 16));
    EXPECT_TRUE(s.Wheel(16, 16));
    EXPECT_EQ(s.top, 1);
    EXPECT_TRUE(s.Wheel(-120, 16));
    EXPECT_EQ(s.top, 3);
    s.ColumnLeft();
    EXPECT_EQ(s.hOffset, 0);
    s.ColumnRight();
    s.ColumnRight();
    EXPECT_EQ(s.hOffset, 2 * mmFixedTlxX);
}

TEST_F(ConsoleTest, KeyQueueHoldsOneLessThanItsSlots) {
    TTYCore core(8192, false);
    const TTYHandle h = core.Handle();
    EXPECT_EQ(GetKeyTTY(h), 0xFFFF);
    int put = 0;
    while (PutKeyTTY(h, 'k') && put < 40000)
        ++put;
    EXPECT_EQ(put, meridal::kTTYKeyQueue - 1);
    EXPECT_EQ(KeyBufferCounter(h), meridal::kTTYKeyQueue - 1);
    EXPECT_EQ(GetKeyTTY(h), 'k');
    EXPECT_EQ(ClearKeyTTY(h), 1);
    EXPECT_EQ(KeyBufferCounter(h), 0);
}

TEST_F(ConsoleTest, CellsAndGlyphs) {
    struct Case {
        const char* text;
        std::vector<uint8_t> glyphs;
    };
    // Glyphs count cells, not bytes: the two bytes of Zhe give one. Broken UTF-8 gives a question
    // mark for each byte. The FF byte and the letter a are separate literals because a is a hex
    // digit and would join the escape.
    const Case cases[] = {
        {"a~", {'a', '~'}},
        {"\xD0\x96", {0x86}},     // Cyrillic Zhe
        {"\xE2\x95\x90", {0xCD}}, // box drawing
        {"\xC3\xA9", {'?'}},      // not in the font
        {"\xFF"
         "a",
         {'?', 'a'}},               // an invalid byte is a cell
        {"\xE2\x95", {'?', '?'}},   // a cut sequence
        {"\x04\x04", {0x04, 0x04}}, // control codes draw from the table
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> g(std::strlen(c.text));
        const int32_t n = meridal::TTYGlyphs(c.text, static_cast<int32_t>(g.size()), g.data());
        g.resize(static_cast<size_t>(n));
        EXPECT_EQ(g, c.glyphs) << c.text;
    }
}

TEST_F(ConsoleTest, PostsToAGoneConsoleFailAndFreeTheirBlocks) {
    // The baseline for the block counter: whether a post is handled, left in the queue or refused,
    // its block must have been freed by the end.
    const int32_t blocks = __MemTestCounter.load();
    TTYHandle gone = 0;
    {
        TTYCore core(8192, true);
        gone = core.Handle();
        // Queued but never handled: the console's end frees them.
        EXPECT_EQ(DumpStringTTY(gone, "queued", 6), 1);
        EXPECT_TRUE(add_tty_keyword(gone, 1, "entry", -1, -1));
    }
    Drain();
    EXPECT_EQ(__MemTestCounter.load(), blocks);
    EXPECT_EQ(DumpStringTTY(gone, "late", 4), 0);
    EXPECT_EQ(DumpMessageTTY(gone, "late"), 0);
    EXPECT_FALSE(add_tty_keyword(gone, 1, "entry", -1, -1));
    // Posting hands the block over even when the post fails, so the caller must not free it
    // afterwards.
    char* block = static_cast<char*>(__farmalloc(8));
    EXPECT_FALSE(
        PostMessageTTY(gone, meridal::kMsgTTYAppendOwned, 8, reinterpret_cast<int64_t>(block)));
    EXPECT_FALSE(SendMessageTTY(gone, meridal::kMsgTTYClear, 0, 0));
    EXPECT_EQ(__MemTestCounter.load(), blocks);
}

TEST_F(ConsoleTest, SendFromAnotherThreadWaitsForTheConsole) {
    TTYCore core(8192, false);
    const TTYHandle h = core.Handle();
    bool sent = false;
    std::thread sender([&] {
        // The kept form leaves the text with the sender, so it must stay valid until the console
        // has handled the message.
        static const char kept[] = "kept text";
        sent = SendMessageTTY(h, meridal::kMsgTTYAppendKept, 9, reinterpret_cast<int64_t>(kept));
    });
    // The sender waits until this thread handles its message.
    while (core.State().length == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Joining before the message was handled would hang both threads, since the sender waits for
    // this one to run its events.
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(Lines(core.State()), (std::vector<std::string>{"kept text"}));
}

TEST_F(ConsoleTest, KeywordEntries) {
    TTYCore core(8192, true);
    const TTYHandle h = core.Handle();
    // A message 3334 without a record does nothing.
    core.Handle(meridal::kMsgTTYKeyword, 0, 0);
    EXPECT_EQ(core.State().entries, nullptr);
    int repaints = 0;
    core.changed = [&](int what) { repaints += (what & NEWTTYINFOSTRUCT::kRepaintAll) != 0; };
    EXPECT_TRUE(add_tty_keyword(h, 7, std::string(200, 'e').c_str(), 1, 2));
    Drain();
    TTY_KEYWORD_RECORD e;
    ASSERT_TRUE(core.State().FindEntry(7, &e));
    EXPECT_EQ(e.length, 127);
    EXPECT_EQ(std::strlen(e.text), 127u);
    EXPECT_EQ(repaints, 0) << "a first entry shows at the next paint";
    // The key is the same, so the lookup below finds the new text; state 1 brings the background
    // 0x00FF00.
    EXPECT_TRUE(set_tty_key2_info(h, 7, "done", 1));
    Drain();
    ASSERT_TRUE(core.State().FindEntry(7, &e));
    EXPECT_STREQ(e.text, "done");
    EXPECT_EQ(e.backColor, 0x00FF00);
    EXPECT_EQ(repaints, 1) << "a replaced entry repaints";

    // Saving writes entry texts in place of the keywords that have one.
    char seven[17], eight[17];
    // A keyword in the text is four bytes of value 4 followed by its key as 16 hex digits. Key 7
    // has an entry and key 8 has none, so the second keyword is saved as it stands, and the line
    // feed is written with a carriage return.
    const std::string line = std::string("job \x04\x04\x04\x04") + Key2Type2Ascii(7, seven) +
                             " end\nother \x04\x04\x04\x04" + Key2Type2Ascii(8, eight);
    EXPECT_EQ(DumpStringTTY(h, line.data(), static_cast<int32_t>(line.size())), 1);
    Drain();
    EXPECT_EQ(core.State().SaveText(true),
              std::string("job done end\r\nother \x04\x04\x04\x04") + "0000000000000008");

    // Clearing drops the entries.
    EXPECT_EQ(ClearTTY(h), 1);
    EXPECT_EQ(core.State().entries, nullptr);
    EXPECT_EQ(core.State().length, 0);
}

TEST_F(ConsoleTest, KeysAndTheirDigits) {
    // Starts the keys afresh, so the exact values below do not depend on earlier tests.
    meridal::ResetTTYKeys();
    char digits[17];
    // The high half counts up from 1 and the low half is the same number plus 0x80000000.
    EXPECT_STREQ(Key2Type2Ascii(get_tty_key2(), digits), "0000000180000001");
    EXPECT_STREQ(Key2Type2Ascii(get_tty_key2(), digits), "0000000280000002");
    EXPECT_STREQ(Key2Type2Ascii(0x0123456789ABCDEFull, digits), "0123456789ABCDEF");
    EXPECT_STREQ(Key2Type2Ascii(0xFEDCBA9876543210ull, digits), "FEDCBA9876543210");
    EXPECT_EQ(Ascii2Key2Type("0000000180000001"), 0x0000000180000001ull);
    EXPECT_EQ(Ascii2Key2Type("00000001800000G1"), 0u);
    int32_t before = 0;
    uint64_t key = 0;
    // The 22 bytes are 2 of text, 4 of mark and 16 digits; with only 4 digits, as in the second
    // call, no keyword is found. The literals are split because a digit 0 right after the escape
    // would become part of it.
    EXPECT_TRUE(meridal::FindTTYKeyword("ab\x04\x04\x04\x04"
                                        "00000000000000FF",
                                        22, &before, &key));
    EXPECT_EQ(before, 2);
    EXPECT_EQ(key, 0xFFu);
    EXPECT_FALSE(meridal::FindTTYKeyword("ab\x04\x04\x04\x04"
                                         "0000",
                                         10, &before, &key));
}

TEST_F(ConsoleTest, KeysFromManyThreadsAreDistinct) {
    constexpr int kThreads = 8, kKeys = 100000;
    std::vector<std::vector<uint64_t>> keys(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&keys, t] {
            // Each thread fills its own vector, so the vectors need no lock and key generation is
            // what the threads contend for.
            keys[static_cast<size_t>(t)].reserve(kKeys);
            for (int i = 0; i < kKeys; ++i)
                keys[static_cast<size_t>(t)].push_back(get_tty_key2());
        });
    for (std::thread& w : workers)
        w.join();
    std::vector<uint64_t> all;
    for (const auto& k : keys)
        all.insert(all.end(), k.begin(), k.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    // Each key's halves belong to the same call.
    for (uint64_t k : all)
        ASSERT_EQ((k & 0xFFFFFFFFu) - (k >> 32), 0x80000000u);
}

TEST_F(ConsoleTest, ProgressLinesAndFields) {
    const int32_t blocks = __MemTestCounter.load();
    {
        TTYCore pane(65536, true);
        hWndTTYProgress = pane.Handle();
        const std::string tooLong(4096, 'x');
        // 4096 characters are over the limit and nothing is posted; one less goes through, so the
        // pane then holds 4095 bytes.
        EXPECT_EQ(DumpProgress("%s", tooLong.c_str()), 0);
        EXPECT_EQ(DumpProgress("%s", tooLong.c_str() + 1), 4095);
        Drain();
        EXPECT_EQ(pane.State().length, 4095);
        const uint64_t key = get_tty_key2();
        EXPECT_TRUE(SetProgressInfo(key, 42));
        Drain();
        TTY_KEYWORD_RECORD e;
        ASSERT_TRUE(pane.State().FindEntry(key, &e));
        // The number is left-aligned in three places, hence the blank before the percent sign.
        EXPECT_STREQ(e.text, " 42 % ");
        EXPECT_EQ(e.backColor, 0x00F0FF);
        // The third argument is a time in milliseconds: 1234 reads as 1.234s. The finished state
        // also changes the background to 0x00FF00.
        EXPECT_TRUE(SetProgressInfo(key, 100, 1234));
        Drain();
        ASSERT_TRUE(pane.State().FindEntry(key, &e));
        EXPECT_STREQ(e.text, " 100% (1.234s)");
        EXPECT_EQ(e.textColor, 0x000000);
        EXPECT_EQ(e.backColor, 0x00FF00);
        EXPECT_TRUE(SetProgressInfo(key, "Cancelled", 2));
        Drain();
        ASSERT_TRUE(pane.State().FindEntry(key, &e));
        EXPECT_EQ(e.backColor, 0x000080);
    }
    // The pane is gone but its handle still set: nothing arrives, nothing leaks.
    EXPECT_EQ(DumpProgress("line"), 0);
    EXPECT_FALSE(SetProgressInfo(get_tty_key2(), 5));
    hWndTTYProgress = 0;
    EXPECT_FALSE(SetProgressInfo(get_tty_key2(), 5));
    Drain();
    EXPECT_EQ(__MemTestCounter.load(), blocks);
}

// A null string, out of the compiler's sight.
[[gnu::noinline]] const char* NoText() {
    return nullptr;
}

// DumpProgress appends the very text snprintf makes of the same arguments.
#define EXPECT_PROGRESS_LINE(...)                                                                  \
    do {                                                                                           \
        char expected[8192];                                                                       \
        const int n = std::snprintf(expected, sizeof expected, __VA_ARGS__);                       \
        TTYCore pane(65536, false);                                                                \
        hWndTTYProgress = pane.Handle();                                                           \
        EXPECT_EQ(DumpProgress(__VA_ARGS__), n <= 4095 ? n : 0) << #__VA_ARGS__;                   \
        Drain();                                                                                   \
        std::string shown;                                                                         \
        for (const std::string& l : Lines(pane.State()))                                           \
            shown += l + "\n";                                                                     \
        shown.pop_back();                                                                          \
        EXPECT_EQ(shown, n <= 4095 ? std::string(expected) : "") << #__VA_ARGS__;                  \
    } while (0)

// Each case opens its own pane and compares it with the text from snprintf. The lines are joined
// with line feeds and the last one is removed, so a line feed at the end of the message has to
// show up as an empty last line.
TEST_F(ConsoleTest, ProgressLinesReadAsTheirPrintfForm) {
    const std::string wide(4000, 'w');
    EXPECT_PROGRESS_LINE("Job %i \x04\x04\x04\x04%s\n", 12345, "0000000180000001");
    EXPECT_PROGRESS_LINE("%d|%i|%u|%c|%%|%s|", INT_MIN, INT_MAX, UINT_MAX, 'Z', "");
    // A percent sign that arrives in an argument is text and must not start a conversion.
    EXPECT_PROGRESS_LINE("%s%s", "50%", " done");
    EXPECT_PROGRESS_LINE("%s ... %i", wide.c_str(), 94); // 4,095 bytes: the longest
    EXPECT_PROGRESS_LINE("%s ... %i", wide.c_str(), 100);
    // Flags, widths, precisions, sizes and other conversions.
    EXPECT_PROGRESS_LINE("T%-3i(%5.2fmm)%ld %x", 7, 0.254, 1234567890123L, 255u);
    // A null string has to read the way snprintf of the same library writes it.
    EXPECT_PROGRESS_LINE("%s|%5s|%c", NoText(), "ab", 'q');
    EXPECT_PROGRESS_LINE("100%%");
}

// The outermost computation starts without an earlier Stop; a part of it
// (an inner scope) keeps a Stop pressed during the whole.
// The percentage field is written by hand: it must read as " %-3i%% " does,
// padding, signs and numbers wider than the field included.
TEST_F(ConsoleTest, PercentFieldReadsAsItsPrintfForm) {
    // Static, because the observer is a lambda without captures and could not use an ordinary
    // local variable.
    static std::string seen;
    meridal::SetProgressObserver([](uint64_t, const char* text) { seen = text; });
    for (const int percent :
         {0, 7, 42, 99, 100, 101, 1000, 123456, -1, -42, -100, INT_MAX, INT_MIN}) {
        char expected[32];
        std::snprintf(expected, sizeof expected, " %-3i%% ", percent);
        // Without this, a call that reported nothing could pass on the previous text.
        seen.clear();
        // No pane is set in this test; the observer is told all the same.
        SetProgressInfo(get_tty_key2(), percent);
        EXPECT_EQ(seen, expected) << percent;
    }
    // The observer stays installed beyond the test and would go on being called in later ones.
    meridal::SetProgressObserver(nullptr);
}

// Clearing happens when an outermost scope opens, not when it closes. A Stop set inside survives
// the end of both scopes, so the caller can still read it, and the next outermost scope clears it.
TEST(ComputationScopeTest, OutermostClearsTheStopInnerKeepsIt) {
    fGlobalCancel = true;
    {
        const meridal::ComputationScope outer;
        EXPECT_FALSE(fGlobalCancel.load());
        fGlobalCancel = true; // Stop during the first part
        {
            const meridal::ComputationScope part;
            EXPECT_TRUE(fGlobalCancel.load());
        }
        EXPECT_TRUE(fGlobalCancel.load());
    }
    EXPECT_TRUE(fGlobalCancel.load()) << "the caller still sees it";
    {
        const meridal::ComputationScope next;
        EXPECT_FALSE(fGlobalCancel.load());
    }
}

} // namespace
