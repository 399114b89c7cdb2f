// The real program on a real X server with a window manager, as a user runs
// it, in a sandbox of its own: an installed program whose data lives beside
// it, a home and runtime folder, and a copy of a board's files. Each start
// walks a road of the road helper (RoadHelper.cpp) and must end through
// File > Exit. On the offscreen platform the tests skip themselves: the test
// command runs them on Xvfb (scripts/with-xserver.sh).
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace meridal::test {

inline bool RealXServer() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

class RealProgramSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        if (!RealXServer())
            GTEST_SKIP() << "needs a real X server (the test command runs it on Xvfb)";
        char pattern[] = "/tmp/meridal-real-program-XXXXXX";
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
            std::filesystem::remove_all(root_);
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

} // namespace meridal::test
