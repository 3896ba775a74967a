/*
 * Builds stoppable pauses on CStopToken, an atomic stop flag paired with a mutex and a condition
 * variable. Waiters block until RequestStop or Notify wakes them, or until their time runs out.
 * Each sleeper passes its pause to the token's waits when it is given a token, and otherwise
 * sleeps the thread. CScaledSleeper shrinks every wait by its ratio. The process-wide sleeper is
 * an atomic pointer to a static real sleeper, which SetDefault swaps.
 */
#include "platform/base/Sleeper.h"

#include <algorithm>
#include <thread>

void CStopToken::RequestStop()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The flag is set under the mutex so that a waiter between testing its predicate and
        // blocking cannot miss the notify.
        m_stop.store(true);
    }
    // Notified after the lock is released, so the woken waiters do not block again on the mutex at
    // once.
    m_wake.notify_all();
}

void CStopToken::Reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // No notify: threads already waiting keep waiting.
    m_stop.store(false);
}

bool CStopToken::WaitFor(int64_t ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Zero or negative time does not wait and only reports the flag.
    if (ms <= 0)
        return m_stop.load();
    // wait_for with a predicate absorbs spurious wakes and returns the predicate's last value, so
    // the result is true only for a stop.
    return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

bool CStopToken::WaitUntil(int64_t ms, const std::function<bool()>& done)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // done runs with m_mutex held, so it must not call this token's methods that take the mutex.
    auto over = [&] { return m_stop.load() || done(); };
    // A negative time waits without limit.
    if (ms < 0)
        m_wake.wait(lock, over);
    else
        m_wake.wait_for(lock, std::chrono::milliseconds(ms), over);
    // The result reports only the stop flag; a wait ended by done() and one that timed out both
    // give false.
    return m_stop.load();
}

void CStopToken::Notify()
{
    {
        // The empty critical section orders the caller's earlier change before a waiter's next
        // test of done.
        std::lock_guard<std::mutex> guard(m_mutex);
    }
    m_wake.notify_all();
}

bool CSleeper::PauseUntil(int64_t ms, CStopToken* stop, const std::function<bool()>& done)
{
    // When done already holds, the call returns at once, false only when a stop was requested.
    if (done())
        return !(stop && stop->StopRequested());
    // Otherwise it pauses the full time; done is not tested again.
    return Pause(ms, stop);
}

int64_t CSleeper::NowMs() const
{
    using namespace std::chrono;
    // The steady clock does not jump when the wall clock is set.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
CRealSleeper g_realSleeper;
// Atomic so that threads may read it while a test swaps it; the pointee is not owned.
std::atomic<CSleeper*> g_defaultSleeper{&g_realSleeper};
} // namespace

CSleeper& CSleeper::Default()
{
    return *g_defaultSleeper.load();
}

void CSleeper::SetDefault(CSleeper* sleeper)
{
    // Null restores the real sleeper.
    g_defaultSleeper.store(sleeper ? sleeper : &g_realSleeper);
}

bool CRealSleeper::Pause(int64_t ms, CStopToken* stop)
{
    // WaitFor is true on a stop, so its result is inverted.
    if (stop)
        return !stop->WaitFor(ms);
    // With no token and no positive time, the call returns at once.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

bool CRealSleeper::PauseUntil(int64_t ms, CStopToken* stop, const std::function<bool()>& done)
{
    if (!stop)
        return CSleeper::PauseUntil(ms, stop, done);
    // Clamped to 0 so that a negative time is not passed on as a wait without limit; with 0, done
    // is tested once.
    return !stop->WaitUntil(std::max<int64_t>(ms, 0), done);
}

bool CScaledSleeper::PauseUntil(int64_t ms, CStopToken* stop, const std::function<bool()>& done)
{
    // For example, a ratio of 1/100 turns 500 ms into 5 ms.
    const int64_t scaled = Scaled(ms);
    // Both fallback paths pass the unscaled ms to the base, whose Pause scales it again.
    if (scaled <= 0 || !stop)
        return CSleeper::PauseUntil(ms, stop, done);
    return !stop->WaitUntil(scaled, done);
}

bool CScaledSleeper::Pause(int64_t ms, CStopToken* stop)
{
    int64_t scaled = Scaled(ms);
    // For example, 50 ms at 1/100 scales to 0, so the thread only yields instead of sleeping.
    if (scaled <= 0) {
        std::this_thread::yield();
        return !(stop && stop->StopRequested());
    }
    if (stop)
        return !stop->WaitFor(scaled);
    std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
    return true;
}
