/*
 * Implements a virtual clock shared by a table thread and player threads. The table's sleeper
 * moves the time forward, while each player's sleeper blocks until the time reaches the end of
 * that player's pause. When the table waits for an answer, TablePauseUntil holds the clock still
 * while the awaited player works, and jumps it to the end of his pause while he pauses. The time,
 * the player sleepers and the pause ends live under m_mutex, changes are announced on m_changed,
 * and waiters also wake every LOOK_AGAIN.
 */
#include "tests/support/LockstepClock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
// How often a waiting thread looks at its stop token and at the table's answer, in real time. Neither
// wakes the clock's condition itself.
const auto LOOK_AGAIN = std::chrono::milliseconds(1);
} // namespace

class CLockstepClock::CTableSleeper : public CSleeper
{
public:
    explicit CTableSleeper(CLockstepClock& clock) : m_clock(clock) {}
    bool Pause(int64_t ms, CStopToken* stop) override { return m_clock.TablePause(ms, stop); }
    bool PauseUntil(int64_t ms, CStopToken* stop, const std::function<bool()>& done) override
    {
        return m_clock.TablePauseUntil(ms, stop, done);
    }
    int64_t NowMs() const override { return m_clock.NowMs(); }

private:
    CLockstepClock& m_clock;
};

class CLockstepClock::CPlayerSleeper : public CSleeper
{
public:
    CPlayerSleeper(CLockstepClock& clock, uint32_t playerId) : m_clock(clock), m_playerId(playerId) {}
    bool Pause(int64_t ms, CStopToken* stop) override { return m_clock.PlayerPause(m_playerId, ms, stop); }
    int64_t NowMs() const override { return m_clock.NowMs(); }

private:
    CLockstepClock& m_clock;
    const uint32_t m_playerId;
};

CLockstepClock::CLockstepClock(std::function<uint32_t()> awaited)
    : m_awaited(std::move(awaited)), m_table(std::make_unique<CTableSleeper>(*this))
{
}

CLockstepClock::~CLockstepClock() = default;

CSleeper& CLockstepClock::Table()
{
    return *m_table;
}

CSleeper& CLockstepClock::Player(uint32_t playerId)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Created on first request and kept for the clock's lifetime, so the returned reference stays
    // valid; having a sleeper here is also what TablePauseUntil checks to tell whether an awaited
    // player belongs to this clock.
    auto& sleeper = m_playerSleepers[playerId];
    if (!sleeper)
        sleeper = std::make_unique<CPlayerSleeper>(*this, playerId);
    return *sleeper;
}

int64_t CLockstepClock::NowMs() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_now;
}

bool CLockstepClock::TablePause(int64_t ms, CStopToken* stop)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A table pause never blocks: it adds ms to the time, counting negative as 0, and wakes
        // any player whose pause has now ended.
        m_now += std::max<int64_t>(ms, 0);
    }
    m_changed.notify_all();
    std::this_thread::yield();
    return !(stop && stop->StopRequested());
}

bool CLockstepClock::TablePauseUntil(int64_t ms, CStopToken* stop, const std::function<bool()>& done)
{
    int64_t end;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        end = m_now + std::max<int64_t>(ms, 0);
    }
    for (;;) {
        if (stop && stop->StopRequested())
            return false;
        if (done())
            return true;
        // Called without m_mutex held; an id of 0 is used when no function was given.
        const uint32_t awaited = m_awaited ? m_awaited() : 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_playerSleepers.count(awaited) == 0) {
            // Nobody of this clock is waited for: a plain pause.
            m_now = std::max(m_now, end);
            lock.unlock();
            m_changed.notify_all();
            return !(stop && stop->StopRequested());
        }
        const auto pause = m_pauseEnds.find(awaited);
        if (pause != m_pauseEnds.end()) {
            // With the time at 0, a wait ending at 5000 and a player pausing until 8000, the clock
            // jumps to 5000 and the wait ends; a pause until 3000 instead moves the clock to 3000,
            // which wakes the player, and the loop keeps waiting for his answer.
            if (pause->second > end) {
                // The player's pause outlasts the wait.
                m_now = std::max(m_now, end);
                lock.unlock();
                m_changed.notify_all();
                return !(stop && stop->StopRequested());
            }
            if (m_now < pause->second) {
                m_now = pause->second;
                m_changed.notify_all();
            }
        }
        // The player works between pauses (or his pause has just ended): the clock stands still until he
        // answers or pauses again.
        m_changed.wait_for(lock, LOOK_AGAIN);
    }
}

bool CLockstepClock::PlayerPause(uint32_t playerId, int64_t ms, CStopToken* stop)
{
    // Without a stop token the pause only yields and leaves the clock alone.
    if (stop == nullptr) {
        std::this_thread::yield();
        return true;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    const int64_t end = m_now + std::max<int64_t>(ms, 0);
    // Publishing the end lets TablePauseUntil move the clock straight to it.
    m_pauseEnds[playerId] = end;
    m_changed.notify_all();
    while (m_now < end && !stop->StopRequested())
        m_changed.wait_for(lock, LOOK_AGAIN);
    m_pauseEnds.erase(playerId);
    lock.unlock();
    m_changed.notify_all();
    return !stop->StopRequested();
}
