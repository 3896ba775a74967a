#include "platform/base/NamedMutex.h"

#include <chrono>

bool CNamedMutex::LockFor(int ms)
{
    std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_state);
    if (m_owner == me) {
        ++m_depth;
        return true;
    }
    auto isFree = [this] { return m_owner == std::thread::id(); };
    if (ms < 0)
        m_free.wait(lock, isFree);
    else if (!m_free.wait_for(lock, std::chrono::milliseconds(ms), isFree))
        return false;
    m_owner = me;
    m_depth = 1;
    return true;
}

bool CNamedMutex::Unlock()
{
    std::lock_guard<std::mutex> lock(m_state);
    if (m_owner != std::this_thread::get_id())
        return false;
    if (--m_depth == 0) {
        m_owner = std::thread::id();
        m_free.notify_one();
    }
    return true;
}

bool CNamedMutex::HeldByMe() const
{
    std::lock_guard<std::mutex> lock(m_state);
    return m_owner == std::this_thread::get_id();
}
