#pragma once
// Process-local stand-in for a named, re-entrant mutex. Nothing outside the process opens it; the name is
// kept for diagnostics only. The owning thread may take it again; Unlock by a thread that does not hold it
// does nothing, so a waiter that gave up after a time-out can never release another thread's hold.

#include <condition_variable>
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

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

private:
    std::string m_name;
    mutable std::mutex m_state;
    std::condition_variable m_free;
    std::thread::id m_owner; // guarded by m_state
    int m_depth = 0;         // guarded by m_state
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
