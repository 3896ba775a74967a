#include "platform/base/NamedMutex.h"

#include <algorithm>
#include <chrono>

bool CNamedMutex::LockFor(int ms)
{
    std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_state);
    if (m_owner == me) {
        ++m_depth;
        return true;
    }
    // Free and nobody queued: taken at once. Free with a queue cannot be: a release hands it over.
    if (m_owner == std::thread::id() && m_waiters.empty()) {
        m_owner = me;
        m_depth = 1;
        return true;
    }
    if (ms == 0)
        return false;
    SWaiter waiter;
    waiter.id = me;
    m_waiters.push_back(&waiter);
    auto granted = [&waiter] { return waiter.granted; };
    if (ms < 0) {
        waiter.wake.wait(lock, granted);
    } else if (!waiter.wake.wait_for(lock, std::chrono::milliseconds(ms), granted)) {
        m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &waiter));
        return false;
    }
    // The releasing thread made this one the owner.
    return true;
}

bool CNamedMutex::Unlock()
{
    std::lock_guard<std::mutex> lock(m_state);
    if (m_owner != std::this_thread::get_id())
        return false;
    if (--m_depth > 0)
        return true;
    if (m_waiters.empty()) {
        m_owner = std::thread::id();
        return true;
    }
    SWaiter* next = m_waiters.front();
    m_waiters.pop_front();
    m_owner = next->id;
    m_depth = 1;
    next->granted = true;
    // Notified under m_state: the waiter cannot leave (and take its condition with it) before this returns.
    next->wake.notify_one();
    return true;
}

bool CNamedMutex::HeldByMe() const
{
    std::lock_guard<std::mutex> lock(m_state);
    return m_owner == std::this_thread::get_id();
}

int CNamedMutex::WaitingCount() const
{
    std::lock_guard<std::mutex> lock(m_state);
    return static_cast<int>(m_waiters.size());
}
