#pragma once
// A small, fixed set of worker threads that run queued tasks, for work that only needs processor time
// (such as checking password hashes) and may run on several cores at once. Owned by the one object that
// submits to it; Stop drops the tasks not yet started and joins every worker.
//
// Lock: m_mutex guards the task queue and the stop flag; a task runs without it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CTaskPool
{
public:
    // Bound on the number of workers, whatever the machine reports.
    static constexpr int MAX_THREADS = 16;

    CTaskPool() = default;
    ~CTaskPool() { Stop(); }
    CTaskPool(const CTaskPool&) = delete;
    CTaskPool& operator=(const CTaskPool&) = delete;

    // As many workers as the machine has cores, from 1 to MAX_THREADS.
    static int DefaultThreadCount();

    // Starts threads workers (clamped to 1..MAX_THREADS); does nothing while the pool runs.
    void Start(int threads);
    // Queues a task; false (the task dropped) when the pool does not run.
    bool Submit(std::function<void()> task);
    // Drops the tasks not yet started, lets the running ones finish and joins every worker. Owner thread.
    void Stop();
    int GetThreadCount() const { return static_cast<int>(m_threads.size()); }

private:
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
    bool m_running = false;                    // guarded by m_mutex
    std::vector<std::thread> m_threads;        // owner thread only
};
