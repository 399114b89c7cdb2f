// The real program on a real X server with a window manager, as a user runs
// it: the first start imports a board and saves it, the clean exit leaves the
// window maximized in the settings; the second start comes up maximized and
// opens the project from the recent list and through File > Open, imports a
// board, and deletes and undoes. Each start must end through File > Exit.
// Only a window system maximizes and answers a layout with real resizes, so
// on the offscreen platform these tests skip themselves: the test command
// runs them on Xvfb (scripts/with-xserver.sh).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/mainwindow/RealProgramRun.h"

namespace second_start_test {

namespace fs = std::filesystem;

class OnAnXServer : public meridal::test::RealProgramSandbox {};

bool Has(const std::string& text, const std::string& line) {
    return text.find(line) != std::string::npos;
}

TEST_F(OnAnXServer, ASecondStartMaximizedOpensImportsAndUndoes) {
    const std::string project = root_ + "/board.MDJ";
    int exit = 0;
    std::string out = Run("import=" + board_ + ";saveas=" + project + ";exit", &exit);
    ASSERT_EQ(exit, 0) << out;
    EXPECT_TRUE(Has(out, "ready maximized")) << out;
    EXPECT_TRUE(Has(out, "step import placements 2")) << out;
    ASSERT_TRUE(fs::exists(project));
    // The clean exit keeps the maximized window for the next start.
    EXPECT_TRUE(Has(Ini(), "Maximized=1")) << Ini();

    out = Run("recent;import=" + board_ + ";selectall;delete;undo;open=" + project + ";exit",
              &exit);
    ASSERT_EQ(exit, 0) << "the second start died:\n" << out;
    EXPECT_TRUE(Has(out, "ready maximized")) << out;
    EXPECT_TRUE(Has(out, "step recent placements 2")) << out;
    EXPECT_TRUE(Has(out, "step import placements 4")) << out;
    EXPECT_TRUE(Has(out, "step delete placements 0")) << out;
    EXPECT_TRUE(Has(out, "step undo placements 4")) << out;
    EXPECT_TRUE(Has(out, "step open placements 2")) << out;
    EXPECT_TRUE(Has(out, "exit 0")) << out;
}

// A start that is not maximized, after a run that stored the whole screen as
// the window's size: the window, title bar to status bar, is on the screen.
TEST_F(OnAnXServer, ANormalStartOpensNoLargerThanTheScreen) {
    std::ofstream(program_ + "/Meridal.INI", std::ios::binary)
        << "[Window]\r\nMaximized=0\r\nLeft=0\r\nTop=0\r\nWidth=1366\r\nHeight=768\r\n";
    int exit = 0;
    const std::string out = Run("geometry;exit", &exit);
    ASSERT_EQ(exit, 0) << out;
    EXPECT_TRUE(Has(out, "ready normal")) << out;
    int fw = 0, fh = 0, fx = 0, fy = 0, sw = 0, sh = 0, sx = 0, sy = 0;
    const size_t at = out.find("frame ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "frame %dx%d+%d+%d screen %dx%d+%d+%d", &fw, &fh, &fx,
                          &fy, &sw, &sh, &sx, &sy),
              8)
        << out;
    EXPECT_GE(fx, sx) << out;
    EXPECT_GE(fy, sy) << out;
    EXPECT_LE(fx + fw, sx + sw) << out;
    EXPECT_LE(fy + fh, sy + sh) << out;
}

} // namespace second_start_test
