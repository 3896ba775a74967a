#pragma once
// Process-local stand-in for a named, re-entrant mutex. Nothing outside the process opens it; the name is kept
// for diagnostics only. The owning thread may take it again; Unlock by a thread that does not hold it does
// nothing, so a waiter that gave up after a time-out can never release another thread's hold.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class CNamedMutex
{
public:
    explicit CNamedMutex(std::string name = {}) : m_name(std::move(name)) {}
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    void Lock();
    // Waits at most ms milliseconds (negative: no limit); true when the mutex is now held by this thread.
    bool LockFor(int ms);
    // Releases one hold of the calling thread; false (and nothing changes) when it holds none.
    bool Unlock();
    bool HeldByMe() const { return m_owner.load() == std::this_thread::get_id(); }

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

private:
    std::string m_name;
    std::recursive_timed_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0; // guarded by m_mutex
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
