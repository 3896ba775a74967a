#pragma once
// Process-local stand-in for a named, re-entrant mutex. Nothing outside the process opens it; the name is
// kept for diagnostics only. The owning thread may take it again; Unlock by a thread that does not hold it
// does nothing, so a waiter that gave up after a time-out can never release another thread's hold.
//
// Fair: threads that wait are served in the order they came, and a release hands the mutex straight to the
// first of them, so a thread that releases and takes it again in a tight loop (a receive loop) queues
// behind the others instead of starving them.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class CNamedMutex
{
public:
    explicit CNamedMutex(std::string name = {}) : m_name(std::move(name)) {}
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    void Lock() { LockFor(-1); }
    // Waits at most ms milliseconds (negative: no limit); true when the mutex is now held by this thread.
    bool LockFor(int ms);
    // Releases one hold of the calling thread; false (and nothing changes) when it holds none.
    bool Unlock();
    bool HeldByMe() const;
    // Threads waiting for it now.
    int WaitingCount() const;

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

private:
    // A thread in the queue; lives on its own stack while it waits.
    struct SWaiter
    {
        std::thread::id id;
        std::condition_variable wake;
        bool granted = false; // guarded by m_state
    };

    std::string m_name;
    mutable std::mutex m_state;
    std::thread::id m_owner;        // guarded by m_state
    int m_depth = 0;                // guarded by m_state
    std::deque<SWaiter*> m_waiters; // guarded by m_state; in the order they came
};

// Scoped hold of a CNamedMutex.
class CNamedMutexGuard
{
public:
    explicit CNamedMutexGuard(CNamedMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~CNamedMutexGuard() { m_mutex.Unlock(); }
    CNamedMutexGuard(const CNamedMutexGuard&) = delete;
    CNamedMutexGuard& operator=(const CNamedMutexGuard&) = delete;

private:
    CNamedMutex& m_mutex;
};
