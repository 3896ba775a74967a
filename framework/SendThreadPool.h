#pragma once
// The process-wide budget of send threads: one thread per outgoing message, at most 100 alive at once.
// A thread is counted before it starts (check and raise are one atomic step) and joined after it ends, by
// the next start or by Drain; none is ever detached.

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class CSendThreadPool
{
public:
    static const int MAX_THREADS = 100;

    static CSendThreadPool& Instance();

    // Runs work on a new thread, waiting in 30-ms steps while the budget is used up. False when no thread
    // could be started (the work has not run).
    bool Start(std::function<void()> work);
    // Waits until every started thread has ended and joins them all.
    void Drain();
    int LiveCount() const { return m_live.load(); }

    ~CSendThreadPool();

private:
    struct SEntry
    {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void JoinFinishedLocked(); // m_mutex held

    std::atomic<int> m_live{0};
    std::mutex m_mutex; // guards m_threads
    std::list<SEntry> m_threads;
};
