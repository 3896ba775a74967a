/*
 * Start reserves a slot in the live count before it creates a thread, and the thread gives the
 * slot back when its work ends. Finished entries are joined and erased by later Start calls or by
 * Drain. Entries sit in a std::list, so each thread's reference to its own entry stays valid while
 * other entries are erased.
 */
#include "framework/SendThreadPool.h"

#include <chrono>
#include <system_error>

CSendThreadPool& CSendThreadPool::Instance()
{
    static CSendThreadPool pool;
    return pool;
}

CSendThreadPool::~CSendThreadPool()
{
    Drain();
}

bool CSendThreadPool::Start(std::function<void()> work)
{
    for (;;) {
        int live = m_live.load();
        if (live < MAX_THREADS) {
            // The exchange fails when another caller changed the count first (or spuriously), and
            // the loop then re-reads it.
            if (m_live.compare_exchange_weak(live, live + 1))
                break;
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // While the budget is full, this joins finished threads, then sleeps outside the lock.
            JoinFinishedLocked();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    JoinFinishedLocked();
    m_threads.emplace_back();
    SEntry& entry = m_threads.back();
    try {
        entry.thread = std::thread([this, &entry, work = std::move(work)] {
            work();
            entry.done.store(true);
            m_live.fetch_sub(1);
        });
    } catch (const std::system_error&) {
        // When no thread can be created, the entry and the reserved slot are both given back.
        m_threads.pop_back();
        m_live.fetch_sub(1);
        return false;
    }
    return true;
}

void CSendThreadPool::JoinFinishedLocked()
{
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->done.load()) {
            it->thread.join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

void CSendThreadPool::Drain()
{
    for (;;) {
        std::list<SEntry> finished;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_threads.empty())
                return;
            // Joining happens outside the lock, so Start can proceed meanwhile. The loop repeats
            // because threads may be started during the joins.
            finished.splice(finished.begin(), m_threads);
        }
        for (auto& entry : finished)
            if (entry.thread.joinable())
                entry.thread.join();
    }
}
