#pragma once
// Manual-reset event: a flag with a mutex and a condition variable. Set stays set until Reset.
// Publish lets a caller change related fields under the event's own mutex before the flag is raised, so a
// waiter that wakes always sees them and no wake-up is lost between a test and a wait.

#include <chrono>
#include <condition_variable>
#include <mutex>

class CEvent
{
public:
    void Set()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_set = true;
        }
        m_wake.notify_all();
    }

    // Runs publish() under the event's mutex, then sets the event.
    template <class F> void Publish(F&& publish)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            publish();
            m_set = true;
        }
        m_wake.notify_all();
    }

    // Runs read() under the event's mutex (for fields written by Publish).
    template <class F> auto Read(F&& read)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return read();
    }

    void Reset()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_set = false;
    }

    bool IsSet()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_set;
    }

    // Waits at most ms milliseconds (negative: no limit); true when the event is set.
    bool Wait(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (ms < 0) {
            m_wake.wait(lock, [this] { return m_set; });
            return true;
        }
        return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_set = false; // guarded by m_mutex
};
