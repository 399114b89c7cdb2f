// The page queue, the intake of spool files (stream, PBM, PostScript) and the
// watcher thread on a clock ten times faster than real time: what is taken,
// when, and what happens to files that do not convert.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FarMalloc.h"
#include "importers/PageQueue.h"
#include "importers/SpoolWatcher.h"
#include "platform/Clock.h"

namespace {

using namespace meridal;
namespace fs = std::filesystem;

// A blank 32-dot page of rows rows, told apart by its InputType.
MERID_BITMAP_INFO_STRUCT MakePage(int tag, int rows = 8) {
    MERID_BITMAP_INFO_STRUCT p{};
    p.Width = 32;
    p.Height = rows;
    p.BytesPerRow = 4;
    p.Bits = static_cast<uint8_t*>(__farmalloc(4 * rows));
    std::memset(p.Bits, 0, 4 * rows);
    p.DpiX = p.DpiY = 1000;
    p.InputType = tag;
    return p;
}

int SetPixels(const MERID_BITMAP_INFO_STRUCT& p) {
    int n = 0;
    for (int64_t i = 0; i < int64_t{p.BytesPerRow} * p.Height; ++i)
        n += __builtin_popcount(p.Bits[i]);
    return n;
}

// A PBM of w x h with a filled square of side dots at (x0, y0).
std::string Pbm(int w, int h, int x0, int y0, int side) {
    std::string s = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    const int bpr = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
        std::string row(bpr, '\0');
        if (y >= y0 && y < y0 + side)
            for (int x = x0; x < x0 + side; ++x)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        s += row;
    }
    return s;
}

void Write(const std::string& path, const std::string& bytes, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

bool HaveGhostscript() {
    return std::system("gs -v >/dev/null 2>&1") == 0;
}

TEST(PageQueue, OlderPageFirstAndEverythingFreedAtShutdown) {
    EXPECT_EQ(GetArrayBitmapQueueItems(), 0);
    MERID_BITMAP_INFO_STRUCT early = MakePage(0);
    EXPECT_FALSE(Add2ArrayBitmapQueue(&early)) << "no queue yet";
    __farfree_Ex1(&early.Bits);

    ASSERT_TRUE(InstallArrayBitmapQueue());
    for (int tag : {0, 1, 2}) {
        MERID_BITMAP_INFO_STRUCT p = MakePage(tag);
        ASSERT_TRUE(Add2ArrayBitmapQueue(&p));
    }
    EXPECT_EQ(GetArrayBitmapQueueItems(), 3);
    MERID_BITMAP_INFO_STRUCT out{};
    ASSERT_TRUE(GetArrayBitmapQueueItem(&out));
    EXPECT_EQ(out.InputType, 0);
    __farfree_Ex1(&out.Bits);
    // A page added after one was taken goes behind the queued ones.
    MERID_BITMAP_INFO_STRUCT late = MakePage(3);
    ASSERT_TRUE(Add2ArrayBitmapQueue(&late));
    for (int want : {1, 2, 3}) {
        ASSERT_TRUE(GetArrayBitmapQueueItem(&out));
        EXPECT_EQ(out.InputType, want);
        __farfree_Ex1(&out.Bits);
    }
    EXPECT_FALSE(GetArrayBitmapQueueItem(&out));

    // Two pages left at shutdown: freed with the queue (the sanitizer build
    // reports them otherwise).
    for (int tag : {4, 5}) {
        MERID_BITMAP_INFO_STRUCT p = MakePage(tag);
        ASSERT_TRUE(Add2ArrayBitmapQueue(&p));
    }
    EXPECT_TRUE(UnInstallArrayBitmapQueue());
    EXPECT_EQ(GetArrayBitmapQueueItems(), 0);
    EXPECT_FALSE(GetArrayBitmapQueueItem(&out));
}

TEST(PageQueue, AppendErodesThePage) {
    ASSERT_TRUE(InstallArrayBitmapQueue());
    MERID_BITMAP_INFO_STRUCT p = MakePage(0, 16);
    for (int y = 4; y < 12; ++y)
        p.Bits[y * 4 + 1] = 0xFF; // an 8 x 8 square
    ASSERT_TRUE(Add2ArrayBitmapQueue(&p));
    MERID_BITMAP_INFO_STRUCT out{};
    ASSERT_TRUE(GetArrayBitmapQueueItem(&out));
    EXPECT_EQ(SetPixels(out), 6 * 6);
    __farfree_Ex1(&out.Bits);
    UnInstallArrayBitmapQueue();
}

class SpoolIntake : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/meridal-spool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        InstallArrayBitmapQueue();
    }
    void TearDown() override {
        UnInstallArrayBitmapQueue();
        fs::remove_all(dir);
    }
    // Converts the file and takes its page from the queue.
    SpoolIntakeResult Take(const std::string& name, const std::string& bytes,
                           MERID_BITMAP_INFO_STRUCT& page) {
        Write(dir + "/" + name, bytes);
        const SpoolIntakeResult r = ConvertSpoolFile((dir + "/" + name).c_str(), nullptr);
        page = {};
        if (r.decode.page) {
            EXPECT_TRUE(GetArrayBitmapQueueItem(&page));
        }
        return r;
    }
    std::string dir;
};

// One inch square at 1000 dpi: a million dots, less the eroded border.
TEST_F(SpoolIntake, PbmAndPostScriptSquaresGiveOneMillionDots) {
    MERID_BITMAP_INFO_STRUCT page{};
    const SpoolIntakeResult pbm = Take("square.pbm", Pbm(1200, 1200, 100, 100, 1000), page);
    ASSERT_TRUE(pbm.decode.ok) << pbm.decode.reason;
    EXPECT_EQ(pbm.kind, SpoolIntakeKind::Pbm);
    ASSERT_NE(page.Bits, nullptr);
    EXPECT_EQ(page.DpiX, 1000.0);
    EXPECT_NEAR(SetPixels(page), 1000000, 20000);
    __farfree_Ex1(&page.Bits);

    if (!HaveGhostscript())
        GTEST_SKIP() << "Ghostscript is not installed";
    const std::string ps = "%!PS-Adobe-3.0\n"
                           "72 72 moveto 144 72 lineto 144 144 lineto 72 144 lineto closepath "
                           "fill showpage\n";
    const SpoolIntakeResult r = Take("square.ps", ps, page);
    ASSERT_TRUE(r.decode.ok) << r.decode.reason;
    EXPECT_EQ(r.kind, SpoolIntakeKind::PostScript);
    ASSERT_NE(page.Bits, nullptr);
    EXPECT_EQ(page.DpiX, 1000.0);
    EXPECT_NEAR(SetPixels(page), 1000000, 20000);
    __farfree_Ex1(&page.Bits);
    // Ghostscript's page file is gone with the conversion.
    int left = 0;
    for (const auto& e : fs::directory_iterator(dir))
        left += e.path().filename().string().rfind(".page-", 0) == 0;
    EXPECT_EQ(left, 0);
}

TEST_F(SpoolIntake, WhatIsNoPageIsRefusedWithItsReason) {
    MERID_BITMAP_INFO_STRUCT page{};
    const SpoolIntakeResult r = Take("letter.txt", "Dear printer,\n", page);
    EXPECT_FALSE(r.decode.ok);
    EXPECT_EQ(r.kind, SpoolIntakeKind::Unknown);
    EXPECT_FALSE(r.decode.reason.empty());
    if (HaveGhostscript()) {
        const SpoolIntakeResult bad = Take("broken.pdf", "%PDF-1.4\nnot really\n", page);
        EXPECT_FALSE(bad.decode.ok);
        EXPECT_EQ(bad.kind, SpoolIntakeKind::Pdf);
    }
    EXPECT_EQ(GetArrayBitmapQueueItems(), 0);
}

// A Ghostscript stand-in that marks its start (beside itself, "<path>.started")
// and then runs for an hour.
std::string SlowGhostscript(const std::string& folder) {
    const std::string slow = folder + "/slow-gs";
    Write(slow, "#!/bin/sh\n: > \"$0.started\"\nexec sleep 3600\n");
    chmod(slow.c_str(), 0700);
    return slow;
}

TEST_F(SpoolIntake, GhostscriptIsKilledOnStop) {
    const std::string slow = SlowGhostscript(dir);
    SetGhostscriptProgram(slow);
    std::atomic<bool> stop{false}, converted{false};
    // The stop comes once the stand-in runs, however long the machine takes
    // to start it.
    std::thread stopper([&] {
        while (!fs::exists(slow + ".started") && !converted)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stop = true;
    });
    Write(dir + "/job.ps", "%!PS\nshowpage\n");
    const auto start = std::chrono::steady_clock::now();
    const SpoolIntakeResult r = ConvertSpoolFile((dir + "/job.ps").c_str(), &stop);
    const auto took = std::chrono::steady_clock::now() - start;
    converted = true;
    stopper.join();
    SetGhostscriptProgram("");
    EXPECT_TRUE(fs::exists(slow + ".started"));
    EXPECT_FALSE(r.decode.ok);
    EXPECT_NE(r.decode.reason.find("stopped"), std::string::npos) << r.decode.reason;
    // Killed, not waited for: the stand-in would run for an hour.
    EXPECT_LT(took, std::chrono::minutes(1));
}

class SpoolWatcher : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetClockMode(platform::ClockMode::Scaled, 0, 10.0);
        char pattern[] = "/tmp/meridal-spool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        spool = root + "/spool";
        GetSpoolWatcherHooks().modeNC = [this] {
            gate.Arrive();
            return ncMode.load();
        };
    }
    void TearDown() override {
        gate.Release();
        UnInstallPrintSpoolNT();
        GetSpoolWatcherHooks() = {};
        SetGhostscriptProgram("");
        platform::SetClockMode(platform::ClockMode::Real);
        fs::remove_all(root);
    }
    // Waits for pred; gives up after a minute of real time (a hang guard: on
    // the fast clock a fixed program-clock time would be a few hundred
    // milliseconds of a busy machine).
    template <typename P> bool WaitFor(P pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!pred() && std::chrono::steady_clock::now() < end)
            platform::SleepMs(10);
        return pred();
    }
    // Holds the watcher before each pass over the folder (in its CNC-mode
    // question), so that a test decides when it looks, whatever the machine's
    // load does to the two threads' timing.
    struct ScanGate {
        std::mutex m;
        std::condition_variable cv;
        bool held = false, parked = false;
        int arrivals = 0, passes = 0;
        void Arrive() {
            std::unique_lock<std::mutex> lock(m);
            ++arrivals;
            parked = true;
            cv.notify_all();
            cv.wait(lock, [&] { return !held || passes > 0; });
            if (held)
                --passes;
            parked = false;
        }
        // Returns once the watcher waits at the gate.
        void Hold() {
            std::unique_lock<std::mutex> lock(m);
            held = true;
            cv.wait(lock, [&] { return parked; });
        }
        // Lets the held watcher make one pass and waits until it is back.
        void Step() {
            std::unique_lock<std::mutex> lock(m);
            const int seen = arrivals;
            ++passes;
            cv.notify_all();
            cv.wait(lock, [&] { return parked && arrivals > seen; });
        }
        void Release() {
            std::lock_guard<std::mutex> lock(m);
            held = false;
            cv.notify_all();
        }
    };
    ScanGate gate;
    static std::string Stream(int lines) {
        std::string s = "#StartJob#Res1000#SizeA4<100,64>#BeginDoc#BeginPage";
        for (int y = 0; y < lines; ++y)
            s += "#MoveCursorY<" + std::to_string(y) + ">" + std::string(8, '\xff');
        return s;
    }
    std::string root, spool;
    std::atomic<bool> ncMode{false};
};

TEST_F(SpoolWatcher, FileWrittenInTwoPartsIsTakenOnceAndWhole) {
    ASSERT_TRUE(InstallPrintSpoolNT(spool));
    EXPECT_TRUE(PrintSpoolRunning());
    struct stat st {};
    ASSERT_EQ(stat(spool.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string file = spool + "/job";
    // The watcher sees the first part, then the second part is written before
    // it looks again: held at the gate, no busy machine can make it take the
    // half file.
    gate.Hold();
    Write(file, Stream(20));
    gate.Step();
    Write(file, Stream(40).substr(Stream(20).size()) + "#EndPage#EndDoc", true);
    gate.Release();
    ASSERT_TRUE(WaitFor([] { return GetArrayBitmapQueueItems() > 0; }));
    platform::SleepMs(1000);
    EXPECT_EQ(GetArrayBitmapQueueItems(), 1);
    MERID_BITMAP_INFO_STRUCT page{};
    ASSERT_TRUE(GetArrayBitmapQueueItem(&page));
    // 40 full lines of 64 dots, eroded by one dot all round.
    EXPECT_EQ(SetPixels(page), 38 * 62);
    __farfree_Ex1(&page.Bits);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(spool + "/failed"));
}

TEST_F(SpoolWatcher, CNCModeEmptyFilesLinksAndFailures) {
    ncMode = true;
    ASSERT_TRUE(InstallPrintSpoolNT(spool));
    Write(spool + "/waits", Stream(4) + "#EndPage");
    Write(spool + "/empty", "");
    Write(spool + "/bad", "#BeginDoc#Nonsense");
    Write(root + "/outside", Stream(4) + "#EndPage");
    fs::create_symlink(root + "/outside", spool + "/link");
    platform::SleepMs(3000);
    EXPECT_TRUE(fs::exists(spool + "/waits")) << "taken in CNC mode";
    EXPECT_EQ(GetArrayBitmapQueueItems(), 0);

    ncMode = false;
    ASSERT_TRUE(WaitFor([] { return GetArrayBitmapQueueItems() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(spool + "/failed/bad"); }));
    platform::SleepMs(2000);
    EXPECT_EQ(GetArrayBitmapQueueItems(), 1);
    EXPECT_FALSE(fs::exists(spool + "/waits"));
    EXPECT_FALSE(fs::exists(spool + "/bad"));
    // Never taken: an empty file, and a link to a file elsewhere.
    EXPECT_TRUE(fs::exists(spool + "/empty"));
    EXPECT_TRUE(fs::is_symlink(spool + "/link"));
    EXPECT_TRUE(fs::exists(root + "/outside"));
}

TEST_F(SpoolWatcher, StopDuringAConversionJoinsAndKeepsTheJob) {
    // On the real clock: the stop's own wait (kSpoolStopWaitMs) is then 10 s
    // of real time, not the fast clock's second.
    platform::SetClockMode(platform::ClockMode::Real);
    const std::string slow = SlowGhostscript(root);
    SetGhostscriptProgram(slow);
    ASSERT_TRUE(InstallPrintSpoolNT(spool));
    Write(spool + "/job.ps", "%!PS\nshowpage\n");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(slow + ".started"); }));
    // The conversion would run for an hour: the stop kills it and joins the
    // watcher within its wait, or this is false.
    EXPECT_TRUE(UnInstallPrintSpoolNT());
    EXPECT_FALSE(PrintSpoolRunning());
    EXPECT_EQ(GetArrayBitmapQueueItems(), 0);
    // The job waits for the next start under its own name.
    EXPECT_TRUE(fs::exists(spool + "/job.ps"));
}

TEST_F(SpoolWatcher, FolderOthersMayWriteIsRefused) {
    fs::create_directory(spool);
    chmod(spool.c_str(), 0777);
    EXPECT_FALSE(InstallPrintSpoolNT(spool));
    EXPECT_FALSE(PrintSpoolRunning());
    // The queue is there all the same, for rich text.
    MERID_BITMAP_INFO_STRUCT p = MakePage(0);
    EXPECT_TRUE(Add2ArrayBitmapQueue(&p));
}

} // namespace
