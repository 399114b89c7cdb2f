// The two levels of calculation threads with instrumented job bodies: the
// limits, failed starts, unknown kinds and the placement entry points.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/Utils.h"
#include "geometry/PolygonMerge.h"
#include "platform/Clock.h"
#include "tests/project/ContentFixture.h"

namespace {

std::atomic<int> g_running{0};
std::atomic<int> g_peak{0};
std::atomic<int> g_runs{0};
std::atomic<int> g_peakTotal{0};

void Enter() {
    const int now = ++g_running;
    int peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    ++g_runs;
}

void FakeBody(CNCObject*, int) {
    Enter();
    meridal::platform::SleepMs(3);
    --g_running;
}

// A placement job that notes how many threads of both kinds run while it does.
int FakeConflicts(CNCObject*, int, int& count) {
    Enter();
    int total = GetTotalThreadsMT();
    int peak = g_peakTotal.load();
    while (total > peak && !g_peakTotal.compare_exchange_weak(peak, total)) {
    }
    meridal::platform::SleepMs(5);
    count = 7;
    --g_running;
    return 1;
}

class JobThreadsTest : public meridal::test::ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // The program installs its global locks at start; without them the
        // admission test is not exclusive.
        InstallLockMT();
        InstallLockMTD();
        saved_ = meridal::ContentJobHooks();
        auto& h = meridal::ContentJobHooks();
        h = {};
        for (auto& b : h.Bodies)
            b = &FakeBody;
        h.CalcConflicts_Pro = &FakeConflicts;
        g_running = g_peak = g_runs = g_peakTotal = 0;
    }
    void TearDown() override {
        meridal::ContentJobHooks() = saved_;
        MaxThreadsMT = 4;
        ContentTest::TearDown();
    }
    meridal::CONTENT_JOB_HOOKS saved_;
};

class JobLimitTest : public JobThreadsTest, public ::testing::WithParamInterface<int> {};

// Four contents start their jobs from four threads at once, as four
// placement threads would: never more than k bodies run together.
TEST_P(JobLimitTest, ContentJobsNeverExceedTheLimit) {
    const int k = GetParam();
    MaxThreadsMT = static_cast<uint8_t>(k);
    std::vector<std::unique_ptr<CNCObject>> contents;
    for (int i = 0; i < 4; ++i)
        contents.push_back(std::make_unique<CNCObject>());
    std::vector<std::thread> starters;
    for (auto& c : contents)
        starters.emplace_back([&c] {
            for (int job = 0; job <= 16; ++job)
                EXPECT_TRUE(cncObject_MultiThread_Proc(c.get(), job));
            c->wait_Threads();
        });
    for (auto& t : starters)
        t.join();
    EXPECT_EQ(g_runs.load(), 4 * 17);
    EXPECT_LE(g_peak.load(), k);
    EXPECT_GE(g_peak.load(), 1);
    EXPECT_EQ(GetThreadsMT(), 0);
    for (auto& c : contents)
        for (int job = 0; job <= 16; ++job) {
            EXPECT_EQ(c->Jobs[job].Finished.load(), 1);
            EXPECT_EQ(c->Jobs[job].Completed.load(), 1);
        }
}

// Placement threads: admitted only while both counters together are below
// k, so with the placement counted in, never more than k.
TEST_P(JobLimitTest, PlacementAdmissionKeepsTheSumBelowTheLimit) {
    const int k = GetParam();
    MaxThreadsMT = static_cast<uint8_t>(k);
    std::vector<int> counts(6, 0);
    for (int i = 0; i < 6; ++i) {
        auto* obj = new CNCObj();
        ASSERT_TRUE(AddCNCObj(obj));
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(lpCNCObjs[i]->CalcConflicts_Pro(2, counts[i]));
    for (int i = 0; i < 6; ++i)
        while (!lpCNCObjs[i]->Job.Finished.load())
            meridal::WaitJobSignal(50);
    EXPECT_LE(g_peakTotal.load(), k);
    EXPECT_LE(g_peak.load(), k);
    EXPECT_EQ(GetObjThreadsMT(), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(counts[i], 7) << i;
        EXPECT_EQ(lpCNCObjs[i]->Job.Result.load(), 1);
        EXPECT_EQ(lpCNCObjs[i]->Obj->CalcReady.load(), 1);
        EXPECT_EQ(lpCNCObjs[i]->Obj->CalcRunning.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, JobLimitTest, ::testing::Values(1, 2, 4),
                         [](const auto& info) { return "k" + std::to_string(info.param); });

TEST_F(JobThreadsTest, RefusedThreadStartReturnsFalseAndHangsNoWait) {
    auto& h = meridal::ContentJobHooks();
    h.AllowThreadStart = [](const void* owner) {
        return static_cast<const CNCOBJECT_JOB*>(owner)->JobNumber != 5;
    };
    CNCObject c;
    EXPECT_TRUE(cncObject_MultiThread_Proc(&c, 4));
    EXPECT_FALSE(cncObject_MultiThread_Proc(&c, 5));
    EXPECT_EQ(c.Jobs[5].ThreadHandle, -1);
    EXPECT_EQ(c.Jobs[5].Started.load(), 0);
    c.wait_Threads(); // returns although slot 5 never started
    EXPECT_EQ(GetThreadsMT(), 0);
    EXPECT_EQ(g_runs.load(), 1);

    // A refused placement thread likewise: false, counters unchanged.
    h.AllowThreadStart = [](const void*) { return false; };
    auto* obj = new CNCObj();
    ASSERT_TRUE(AddCNCObj(obj));
    int count = 0;
    EXPECT_FALSE(obj->CalcConflicts_Pro(2, count));
    EXPECT_EQ(GetObjThreadsMT(), 0);
}

TEST_F(JobThreadsTest, UnknownKindsAndSlotsWithoutBodyStillFinish) {
    meridal::ContentJobHooks().Bodies[40] = nullptr;
    CNCObject c;
    EXPECT_TRUE(cncObject_MultiThread_Proc(&c, 40)); // no body
    EXPECT_TRUE(cncObject_MultiThread_Proc(&c, 95)); // beyond the used slots
    c.wait_Threads();
    for (int job : {40, 95}) {
        while (!c.Jobs[job].Finished.load())
            meridal::WaitJobSignal(50);
        EXPECT_EQ(c.Jobs[job].Started.load(), 1);
    }
    EXPECT_EQ(g_runs.load(), 0);
    EXPECT_EQ(GetThreadsMT(), 0);

    // A placement job of an unknown kind runs nothing but ends ready.
    auto* obj = new CNCObj();
    ASSERT_TRUE(AddCNCObj(obj));
    obj->Job.JobKind = 9;
    ASSERT_TRUE(cncObj_MultiThread_Proc(obj));
    while (!obj->Job.Finished.load())
        meridal::WaitJobSignal(50);
    EXPECT_EQ(obj->Obj->CalcReady.load(), 1);
    EXPECT_EQ(obj->Job.Result.load(), 0);
}

TEST_F(JobThreadsTest, PlacementEntryReturnsAtOnceWhileItsContentIsBusy) {
    auto* obj = new CNCObj();
    ASSERT_TRUE(AddCNCObj(obj));
    obj->Obj->CalcRunning = 1;
    EXPECT_TRUE(obj->Calculate());
    EXPECT_EQ(obj->Job.Started.load(), 0); // nothing started
    int count = 3;
    EXPECT_EQ(obj->CalcConflicts_Pro(2, count), 1);
    EXPECT_EQ(count, 3);
    obj->Obj->CalcRunning = 0;

    // Without content the forced insulation and conflict entries answer 0.
    CNCObj empty;
    CNCObject* content = empty.Obj;
    empty.Obj = nullptr;
    EXPECT_EQ(empty.CalcConflicts_Pro(2, count), 0);
    EXPECT_EQ(empty.CalcForcedInsulation_Pro(2, count), 0);
    empty.Obj = content;
}

TEST_F(JobThreadsTest, PlacementWaitsForARunningContentJobAtLimitOne) {
    MaxThreadsMT = 1;
    static std::atomic<bool> release{false};
    static std::atomic<bool> jobDone{false};
    release = false;
    jobDone = false;
    meridal::ContentJobHooks().Bodies[0] = [](CNCObject*, int) {
        while (!release.load())
            meridal::platform::SleepMs(1);
        jobDone = true;
    };
    meridal::ContentJobHooks().CalcConflicts_Pro = [](CNCObject*, int, int&) {
        EXPECT_TRUE(jobDone.load());
        return 1;
    };
    CNCObject c;
    ASSERT_TRUE(cncObject_MultiThread_Proc(&c, 0));
    auto* obj = new CNCObj();
    ASSERT_TRUE(AddCNCObj(obj));
    int count = 0;
    std::thread releaser([] {
        meridal::platform::SleepMs(30);
        release = true;
    });
    EXPECT_TRUE(obj->CalcConflicts_Pro(2, count)); // admitted only after job 0
    releaser.join();
    while (!obj->Job.Finished.load())
        meridal::WaitJobSignal(50);
    c.wait_Threads();
}

// A calculation waiting for its jobs keeps the window alive only on the
// thread the window's hook allows: there the content counts as calculating
// while it waits, so that nothing the window's events start calculates it
// again; any other thread waits on the job signal alone, as before.
TEST_F(JobThreadsTest, OnlyTheAllowedThreadWaitsThroughTheWindow) {
    static std::thread::id windowThread;
    static std::atomic<bool> release{false};
    static std::atomic<int> windowWaits{0}, askedElsewhere{0};
    static std::atomic<uint8_t> runningInWait{0};
    windowThread = std::this_thread::get_id();
    release = false;
    windowWaits = askedElsewhere = 0;
    auto& h = meridal::ContentJobHooks();
    // Held until the window's wait has run once (or the test lets it go).
    h.Bodies[0] = [](CNCObject*, int) {
        meridal::NoteJobSignals();
        while (!release.load())
            meridal::WaitJobSignal(50);
    };
    h.WindowWaitAllowed = [] {
        if (std::this_thread::get_id() == windowThread)
            return true;
        ++askedElsewhere;
        meridal::SignalJobs();
        return false;
    };
    h.WindowWait = [](CNCObject* c, uint32_t ms) {
        ++windowWaits;
        runningInWait = c->CalcRunning.load();
        release = true;
        meridal::SignalJobs();
        meridal::WaitJobSignal(ms);
    };

    CNCObject c;
    ASSERT_TRUE(cncObject_MultiThread_Proc(&c, 0));
    c.wait_Threads();
    EXPECT_GE(windowWaits.load(), 1);
    EXPECT_EQ(runningInWait.load(), 1) << "counted as calculating while the window runs";
    EXPECT_EQ(c.CalcRunning.load(), 0) << "and no longer once the wait is over";

    // A placement thread's calculation: the job stays held until that
    // thread has asked and been refused, and its wait never reaches the window.
    release = false;
    windowWaits = 0;
    CNCObject other;
    other.CalcRunning = 1; // as its placement thread has it
    std::thread placement([&other] {
        EXPECT_TRUE(cncObject_MultiThread_Proc(&other, 0));
        other.wait_Threads();
    });
    meridal::NoteJobSignals();
    while (askedElsewhere.load() == 0)
        meridal::WaitJobSignal(50);
    release = true;
    meridal::SignalJobs();
    placement.join();
    EXPECT_EQ(windowWaits.load(), 0);
    EXPECT_EQ(other.CalcRunning.load(), 1) << "left as its thread set it";
    EXPECT_EQ(GetThreadsMT(), 0);
}

// Jobs run on reused workers: a long series of jobs, one after another,
// starts hardly any new thread, and every job still counts in and out.
TEST_F(JobThreadsTest, WorkersAreReusedAcrossJobs) {
    MaxThreadsMT = 2;
    CNCObject c;
    ASSERT_TRUE(cncObject_MultiThread_Proc(&c, 0));
    c.wait_Threads();
    const int before = meridal::JobWorkerCount();
    for (int round = 0; round < 50; ++round) {
        for (int job = 0; job <= 16; ++job)
            ASSERT_TRUE(cncObject_MultiThread_Proc(&c, job));
        c.wait_Threads();
    }
    EXPECT_EQ(g_runs.load(), 1 + 50 * 17);
    EXPECT_LE(g_peak.load(), 2);
    EXPECT_EQ(GetThreadsMT(), 0);
    // A worker that has just reported its job done may not be idle yet when
    // the next job is handed out, so a few more may appear, never one a job.
    EXPECT_LE(meridal::JobWorkerCount() - before, 8);
}

TEST(ThreadLimit, UpdateMaxThreadsTakesTheSmallestAndNeverZero) {
    auto saved = meridal::ContentJobHooks().NumProcessors;
    meridal::ContentJobHooks().NumProcessors = [] { return 8; };
    struct Case {
        int setup, allowed, expected;
    } cases[] = {{0, 4, 1}, {16, 4, 4}, {16, 16, 8}, {2, 16, 2}, {3, 0, 1}};
    for (const auto& c : cases) {
        SetupMaxThreadsMT = static_cast<uint8_t>(c.setup);
        MaxAllowedThreadsMT = static_cast<uint8_t>(c.allowed);
        UpdateMaxThreadsMT();
        EXPECT_EQ(MaxThreadsMT.load(), c.expected) << c.setup << "/" << c.allowed;
    }
    meridal::ContentJobHooks().NumProcessors = saved;
    SetupMaxThreadsMT = 16;
    MaxAllowedThreadsMT = 4;
    MaxThreadsMT = 4;
}

// The user's thread limit holds inside a large board's polygon merge as well:
// the merge's helpers never make more threads busy at once than the limit.
TEST(ThreadLimit, TheMergeKeepsToTheUsersLimit) {
    auto saved = meridal::ContentJobHooks().NumProcessors;
    meridal::ContentJobHooks().NumProcessors = [] { return 8; };
    MaxAllowedThreadsMT = 16;
    for (int limit : {1, 3}) {
        SetupMaxThreadsMT = static_cast<uint8_t>(limit);
        UpdateMaxThreadsMT();
        std::atomic<int> running{0}, most{0};
        std::mutex idsLock;
        std::set<std::thread::id> ids;
        const int done = meridal::RunPieces(
            48,
            [&](int) {
                const int now = running.fetch_add(1) + 1;
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                {
                    std::lock_guard<std::mutex> lock(idsLock);
                    ids.insert(std::this_thread::get_id());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                running.fetch_sub(1);
            },
            false);
        EXPECT_EQ(done, 48);
        EXPECT_LE(most.load(), limit) << "limit " << limit;
        EXPECT_LE(static_cast<int>(ids.size()), limit) << "limit " << limit;
        if (limit == 1) {
            EXPECT_EQ(*ids.begin(), std::this_thread::get_id());
        }
    }
    meridal::ContentJobHooks().NumProcessors = saved;
    meridal::SetPolygonMergeThreadLimit(0);
    SetupMaxThreadsMT = 16;
    MaxAllowedThreadsMT = 4;
    MaxThreadsMT = 4;
}

} // namespace
