#include "platform/base/NamedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/Wait.h"

// A thread that takes and releases the mutex in a tight loop, as a receive loop does under a flood, cannot
// keep another thread out: the waiter is handed the mutex at the loop's next release.
TEST(NamedMutexTest, AWaiterGetsTheMutexAtTheNextReleaseOfABusyLoop)
{
    CNamedMutex mutex("Busy");
    std::atomic<bool> stop{false};
    std::atomic<int64_t> taken{0};
    // The hold of the busy loop in which it first saw the waiter.
    std::atomic<int64_t> seen{-1};
    std::thread busy([&] {
        while (!stop.load()) {
            mutex.Lock();
            const int64_t hold = taken.fetch_add(1) + 1;
            // Re-entrant for its owner, as handlers rely on.
            mutex.Lock();
            mutex.Unlock();
            if (seen.load() < 0 && mutex.WaitingCount() > 0)
                seen.store(hold);
            mutex.Unlock();
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return taken.load() > 1000; }));
    int waited = 0;
    for (int round = 0; round < 20; ++round) {
        seen.store(-1);
        ASSERT_TRUE(mutex.LockFor(20000));
        const int64_t got = taken.load();
        const int64_t sawWaiter = seen.load();
        mutex.Unlock();
        // Taken at once when the loop was between two holds; else handed over at the end of the hold in
        // which the loop saw the waiter, with no hold of the loop after it.
        if (sawWaiter >= 0) {
            ++waited;
            EXPECT_EQ(got, sawWaiter) << "round " << round;
        }
        const int64_t resumed = taken.load();
        ASSERT_TRUE(WaitUntil([&] { return taken.load() > resumed + 10; }));
    }
    EXPECT_GT(waited, 0);
    stop.store(true);
    busy.join();
}

// A waiter that gives up leaves the queue: the next release frees the mutex instead of handing it to a
// thread that is gone, and a release by a thread that does not hold it changes nothing.
TEST(NamedMutexTest, AWaiterThatGivesUpLeavesTheQueue)
{
    CNamedMutex mutex("GiveUp");
    std::atomic<int> stage{0};
    std::thread holder([&] {
        mutex.Lock();
        stage.store(1);
        while (stage.load() != 2)
            std::this_thread::yield();
        mutex.Unlock();
        stage.store(3);
    });
    ASSERT_TRUE(WaitUntil([&] { return stage.load() == 1; }));
    EXPECT_FALSE(mutex.LockFor(0));
    EXPECT_FALSE(mutex.LockFor(30));
    EXPECT_FALSE(mutex.Unlock());
    EXPECT_FALSE(mutex.HeldByMe());
    stage.store(2);
    holder.join();
    EXPECT_TRUE(mutex.LockFor(0));
    EXPECT_TRUE(mutex.HeldByMe());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.HeldByMe());
}
