/*
 * Runs submitted tasks on a fixed set of threads that share one deque, one mutex and one condition
 * variable. Start sets the running flag before it spawns the workers. Submit appends a task under
 * the mutex and wakes one worker. Each worker waits for a task or for the flag to clear, takes the
 * front task and runs it outside the lock. Stop clears the flag, takes the queue away, wakes every
 * worker and joins them, after which Start may run again.
 */
#include "platform/base/TaskPool.h"

#include <algorithm>

int CTaskPool::DefaultThreadCount()
{
    // hardware_concurrency may report 0 when unknown; the clamp turns that into 1 and, for
    // example, 32 cores into 16.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, MAX_THREADS);
}

void CTaskPool::Start(int threads)
{
    // A non-empty thread list means the pool already runs; Stop clears it.
    if (!m_threads.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set before any worker exists, so each worker's first wait sees the pool running.
        m_running = true;
    }
    const int count = std::clamp(threads, 1, MAX_THREADS);
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this] { Work(); });
}

bool CTaskPool::Submit(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_running)
            return false;
        m_tasks.push_back(std::move(task));
    }
    // Notified outside the lock, so the woken worker does not block on the mutex.
    m_wake.notify_one();
    return true;
}

void CTaskPool::Stop()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_running = false;
        // Swapping empties the queue under the lock, so a woken worker finds nothing; the dropped
        // tasks are destroyed when this local goes out of scope.
        dropped.swap(m_tasks);
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    // The dropped tasks are destroyed here, outside the lock, on the owner's thread.
}

void CTaskPool::Work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate absorbs spurious wakes.
            m_wake.wait(lock, [this] { return !m_running || !m_tasks.empty(); });
            // The stop is checked before the queue, so a stopping worker takes no further task.
            if (!m_running)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}
