// The real program on a real X server with a window manager, as a user runs
// it: the first start imports a board and saves it, the clean exit leaves the
// window maximized in the settings; the second start comes up maximized and
// opens the project from the recent list and through File > Open, imports a
// board, and deletes and undoes. Each start must end through File > Exit.
// Only a window system maximizes and answers a layout with real resizes, so
// on the offscreen platform these tests skip themselves: the test command
// runs them on Xvfb (scripts/with-xserver.sh).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace second_start_test {

namespace fs = std::filesystem;

bool RealXServer() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

class OnAnXServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!RealXServer())
            GTEST_SKIP() << "needs a real X server (the test command runs it on Xvfb)";
        char pattern[] = "/tmp/meridal-second-start-XXXXXX";
        root_ = mkdtemp(pattern);
        // An installed program: its data beside it, its defaults in
        // <prefix>/share/meridal.
        program_ = root_ + "/usr/bin";
        fs::create_directories(program_);
        fs::create_directories(root_ + "/usr/share");
        fs::create_directory_symlink(MERIDAL_DEFAULTS_DIR, root_ + "/usr/share/meridal");
        fs::create_directories(root_ + "/run");
        fs::permissions(root_ + "/run", fs::perms::owner_all);
        fs::create_directories(root_ + "/home");
        board_ = root_ + "/board";
        fs::copy(std::string(TEST_DATA_DIR) + "/ten-drill-board", board_);
    }
    void TearDown() override {
        if (!root_.empty())
            fs::remove_all(root_);
    }

    // One start of the program walking road; its output. A start that dies
    // (a crash shows as a signal) leaves its status in *exit.
    std::string Run(const std::string& road, int* exit) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(root_ + "/run"));
        env.insert("HOME", QString::fromStdString(root_ + "/home"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(root_ + "/home/.local/share"));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(root_ + "/home/.config"));
        env.insert("MERIDAL_TEST_PROGRAM", QString::fromStdString(program_));
        env.insert("MERIDAL_TEST_ROAD", QString::fromStdString(road));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(ROAD_HELPER, {});
        EXPECT_TRUE(p.waitForStarted());
        // A hang guard only: the road takes seconds.
        if (!p.waitForFinished(300000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "the program did not end: " << road;
        }
        *exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        const std::string out = p.readAllStandardOutput().toStdString();
        if (*exit != 0)
            std::cerr << "program output:\n" << out << "\nerrors:\n"
                      << p.readAllStandardError().toStdString() << "\n";
        return out;
    }

    std::string Ini() const {
        std::ifstream in(program_ + "/Meridal.INI", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string root_, program_, board_;
};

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
