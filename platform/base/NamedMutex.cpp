#include "platform/base/NamedMutex.h"

#include <chrono>

void CNamedMutex::Lock()
{
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
}

bool CNamedMutex::LockFor(int ms)
{
    if (ms < 0) {
        Lock();
        return true;
    }
    if (!m_mutex.try_lock_for(std::chrono::milliseconds(ms)))
        return false;
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
    return true;
}

bool CNamedMutex::Unlock()
{
    if (!HeldByMe())
        return false;
    if (--m_depth == 0)
        m_owner.store(std::thread::id());
    m_mutex.unlock();
    return true;
}
