/*
 * Exercises the thread pool: its size from the environment, worker ids, order, errors, growth,
 * waiting and shutdown. Tasks capture locals of the test by reference, so a test waits or shuts
 * the pool down before those locals are read or destroyed. The same wait makes it possible to read
 * plain vectors without a lock afterwards. Tests that need a busy worker hold it in a loop on an
 * atomic flag, which has to be released before the wait or the wait would not end.
 */
#include "runtime/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using threadpool::SimpleThreadPool;

// Sets or clears the two pool variables for one test and restores them.
class PoolEnvironment {
public:
    // Both old values are saved before either variable is changed. A null argument means that the
    // variable is unset, not empty.
    PoolEnvironment(const char* kp, const char* zorv) {
        save("KP_THREADPOOL_THREADS");
        save("ZORV_THREADPOOL_THREADS");
        put("KP_THREADPOOL_THREADS", kp);
        put("ZORV_THREADPOOL_THREADS", zorv);
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    ~PoolEnvironment() {
        for (auto& [name, value] : saved_) put(name.c_str(), value ? value->c_str() : nullptr);
    }

private:
    static void put(const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    void save(const char* name) {
        // The text is copied into a string, since the pointer from getenv may not outlive the
        // setenv that follows. nullopt keeps "was not set" apart from "was empty".
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ThreadPoolSize, EnvironmentVariables) {
    struct Case { const char* kp; const char* zorv; int threads; };
    // KP_THREADPOOL_THREADS wins over the other variable: "8" and "2" give 8. Zero, negative
    // numbers and text without a number give 1, and 4 applies only when neither variable is set.
    const Case cases[] = {
        {nullptr, nullptr, 4}, {"0", nullptr, 1},   {"-3", nullptr, 1}, {"abc", nullptr, 1},
        {"8", "2", 8},         {nullptr, "2", 2},   {nullptr, "0", 1},  {"3", nullptr, 3},
    };
    for (const Case& c : cases) {
        PoolEnvironment env(c.kp, c.zorv);
        EXPECT_EQ(threadpool::threadCountFromEnvironment(), c.threads)
            << (c.kp ? c.kp : "-") << " / " << (c.zorv ? c.zorv : "-");
    }
    PoolEnvironment env("3", "7");
    auto pool = threadpool::createThreadPool();
    EXPECT_EQ(pool->numThreads(), 3);
}

TEST(ThreadPool, WaitWithNothingScheduledReturnsAtOnce) {
    SimpleThreadPool pool;
    pool.enlargeThreadNum(2);
    pool.spinWaitIdle();
    EXPECT_TRUE(pool.noPendingTasks());
    EXPECT_EQ(pool.waitIdle(1), 0);
    EXPECT_EQ(pool.numThreads(), 2);
    pool.enlargeThreadNum(1);  // never shrinks
    EXPECT_EQ(pool.numThreads(), 2);
}

TEST(ThreadPool, WorkerIndicesAndCallerId) {
    SimpleThreadPool pool;
    pool.enlargeThreadNum(3);
    EXPECT_EQ(pool.currentThreadId(), -1);
    std::mutex m;
    std::vector<int> ids;
    for (int i = 0; i < 30; ++i)
        pool.schedule([&] {
            // Three workers append to the same vector, so the push needs the lock; the reads after
            // the wait do not.
            std::lock_guard<std::mutex> lock(m);
            ids.push_back(pool.currentThreadId());
        });
    pool.spinWaitIdle();
    ASSERT_EQ(ids.size(), 30u);
    for (int id : ids) {
        EXPECT_GE(id, 0);
        EXPECT_LT(id, 3);
    }
    SimpleThreadPool other;
    other.enlargeThreadNum(1);
    // Starts at 5, which is neither -1 nor an index in a pool of one worker, so a task that did
    // not run would be noticed.
    std::atomic<int> seenFromOther{5};
    // Ids belong to one pool: a worker of the first pool counts as an outside thread for the other
    // and gets -1.
    pool.schedule([&] { seenFromOther = other.currentThreadId(); });
    pool.spinWaitIdle();
    EXPECT_EQ(seenFromOther.load(), -1);
}

TEST(ThreadPool, QueuedTasksRunInOrderOnASingleWorker) {
    SimpleThreadPool pool;
    pool.enlargeThreadNum(1);
    std::atomic<bool> release{false};
    std::vector<int> order;  // touched by the one worker only until the wait
    // Holds the only worker, so the 50 tasks below are sure to be still queued when
    // noPendingTasks() is checked.
    pool.schedule([&] { while (!release.load()) std::this_thread::yield(); });
    for (int i = 0; i < 50; ++i) pool.schedule([&order, i] { order.push_back(i); });
    EXPECT_FALSE(pool.noPendingTasks());
    release = true;
    pool.spinWaitIdle();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(ThreadPool, ThrowingTaskIsReportedAndTheWorkerGoesOn) {
    SimpleThreadPool pool;
    pool.enlargeThreadNum(1);
    std::atomic<int> done{0};
    // Capturing has to start before the task is scheduled, as the worker may print at once, and
    // has to end after the wait, or the message might not be there yet.
    testing::internal::CaptureStderr();
    pool.schedule([] { throw std::runtime_error("boom"); });
    pool.schedule([&] { ++done; });
    pool.spinWaitIdle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "The task execute occur error\n");
    EXPECT_EQ(done.load(), 1);
}

TEST(ThreadPool, MayGrowAddsAWorkerWhenAllAreBusy) {
    SimpleThreadPool pool;
    pool.enlargeThreadNum(1);
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    pool.schedule([&] {
        // Tells the test that the worker is inside this task. Without that signal the next task
        // could be scheduled while the worker still counts as idle, and the pool would have no
        // reason to grow.
        ++started;
        while (!release.load()) std::this_thread::yield();
    });
    while (started.load() == 0) std::this_thread::yield();
    std::atomic<bool> ran{false};
    // The second argument allows the pool to add a worker when none is free, so it goes from one
    // to two.
    pool.schedule([&] { ran = true; }, true);
    EXPECT_EQ(pool.numThreads(), 2);
    while (!ran.load()) std::this_thread::yield();  // runs while the first worker is still busy
    release = true;
    EXPECT_EQ(pool.waitIdle(0) <= 1, true);
    EXPECT_TRUE(pool.noPendingTasks());
}

TEST(ThreadPool, ShutdownRunsTheQueueAndIsIdempotent) {
    std::atomic<int> done{0};
    {
        SimpleThreadPool pool;
        pool.enlargeThreadNum(2);
        for (int i = 0; i < 1000; ++i) pool.schedule([&] { ++done; });
        // Called without a wait, so many of the 1000 tasks may still be queued. The second call,
        // and the destructor after it, find a pool without workers.
        pool.shutdown();
        EXPECT_EQ(pool.numThreads(), 0);
        pool.shutdown();
    }
    // Every queued task ran before the workers stopped; the tasks handed to a
    // worker ran as well.
    EXPECT_EQ(done.load(), 1000);
}

TEST(ThreadPool, StressManyTinyTasksOverSeveralRounds) {
    // Clears both variables, so the pool gets its default of 4 threads whatever the caller's
    // environment holds.
    PoolEnvironment env(nullptr, nullptr);
    auto pool = threadpool::createThreadPool();
    ASSERT_EQ(pool->numThreads(), 4);
    constexpr int kRounds = 5;
    constexpr int kTasksPerRound = 20000;  // 10^5 tasks in all
    std::vector<int> hits(kTasksPerRound, 0);
    std::atomic<long long> sum{0};
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kTasksPerRound; ++i)
            pool->schedule([&hits, &sum, i] {
                // A plain int is enough: within a round the tasks touch different slots, and the
                // wait between rounds orders the increments of one slot.
                ++hits[i];  // each slot is written by one task per round
                sum.fetch_add(i, std::memory_order_relaxed);
            });
        // Rounds 0, 2 and 4 use the spinning wait, 1 and 3 the other, so both are tested under
        // load.
        if (round % 2 == 0) pool->spinWaitIdle();
        else EXPECT_LE(pool->waitIdle(0), 1);
        for (int i = 0; i < kTasksPerRound; ++i) ASSERT_EQ(hits[i], round + 1) << "round " << round << " task " << i;
        EXPECT_TRUE(pool->noPendingTasks());
        EXPECT_EQ(pool->queuedTasks(), 0);
    }
    // The sum of 0 to 19999 is 199990000, so five rounds add up to 999950000. A lost or repeated
    // task would change it.
    const long long perRound = static_cast<long long>(kTasksPerRound) * (kTasksPerRound - 1) / 2;
    EXPECT_EQ(sum.load(), kRounds * perRound);
}

TEST(ThreadPool, ProcessPoolIsCreatedOnceOnFirstUse) {
    SimpleThreadPool& a = threadpool::processThreadPool();
    SimpleThreadPool& b = threadpool::processThreadPool();
    EXPECT_EQ(&a, &b);
    // The size depends on the environment at first use, so only the minimum of one worker can be
    // checked.
    EXPECT_GE(a.numThreads(), 1);
    std::atomic<int> n{0};
    for (int i = 0; i < 100; ++i) a.schedule([&] { ++n; });
    a.spinWaitIdle();
    EXPECT_EQ(n.load(), 100);
}

}  // namespace
