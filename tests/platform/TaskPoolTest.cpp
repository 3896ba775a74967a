/*
 * Checks CTaskPool through its public calls. Start sets the worker count, and workers run
 * submitted tasks at the same time. Stop drops queued tasks, waits for running ones and makes
 * later Submit calls fail. The worker count is held between 1 and MAX_THREADS.
 */
#include "platform/base/TaskPool.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/Wait.h"

TEST(TaskPool, RunsTasksOnSeveralWorkersAtOnce)
{
    CTaskPool pool;
    pool.Start(4);
    EXPECT_EQ(pool.GetThreadCount(), 4);
    // Four tasks that each wait for all four to have started can only finish when they run together.
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::mutex mutex;
    // The mutex guards this set because four workers insert at once; four distinct thread ids show
    // that four different workers took the tasks.
    std::set<std::thread::id> workers;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(pool.Submit([&] {
            {
                std::lock_guard<std::mutex> guard(mutex);
                workers.insert(std::this_thread::get_id());
            }
            ++started;
            WaitUntil([&] { return started.load() == 4; });
            ++finished;
        }));
    ASSERT_TRUE(WaitUntil([&] { return finished.load() == 4; }));
    pool.Stop();
    EXPECT_EQ(workers.size(), 4u);
}

TEST(TaskPool, StopDropsWaitingTasksLetsRunningOnesEndAndRefusesNewOnes)
{
    CTaskPool pool;
    pool.Start(1);
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.Submit([&] {
        started.store(true);
        WaitUntil([&] { return release.load(); });
        ++ran;
    }));
    // With one worker, this task stays queued behind the blocked one, so Stop must drop it: ran
    // ends at 1, not 2.
    ASSERT_TRUE(pool.Submit([&] { ++ran; }));
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    // This frees the first task only after Stop has begun, so Stop has to wait for a task that is
    // running rather than cut it off.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.store(true);
    });
    pool.Stop();
    releaser.join();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(pool.GetThreadCount(), 0);
    EXPECT_FALSE(pool.Submit([&] { ++ran; }));
}

TEST(TaskPool, WorkerCountIsBounded)
{
    EXPECT_GE(CTaskPool::DefaultThreadCount(), 1);
    EXPECT_LE(CTaskPool::DefaultThreadCount(), CTaskPool::MAX_THREADS);
    CTaskPool pool;
    pool.Start(1000);
    EXPECT_EQ(pool.GetThreadCount(), CTaskPool::MAX_THREADS);
    // A second Start on a running pool leaves the worker count as it was.
    pool.Start(2);
    EXPECT_EQ(pool.GetThreadCount(), CTaskPool::MAX_THREADS);
}
