#pragma once
// Game time for a table and its computer players on a clock of its own instead of the wall, so that whether
// an answer reaches the table in time depends only on the pauses that the table and the players ask for,
// never on how fast a loaded machine runs their threads.
//
// The table pauses with Table(): each of its pauses moves the clock on by its length at once. While the
// table waits for an answer (PauseUntil), the clock stands still as long as the player it waits for works
// between two pauses; it moves on to the end of that player's pause under way, or only to the end of the
// wait when that pause ends later. Each player pauses with its own Player(id): the pause ends once the clock
// has reached its end. A player's pause without a stop token (a leave's poll from another thread) only
// yields.
//
// Every player the table waits for must pause with this clock, or a wait for him would stand still until
// the table is stopped. Any thread; the awaited-player function is asked without the clock's lock.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/Sleeper.h"

class CLockstepClock
{
public:
    // awaited: the id of the player the table waits for now, 0 when none.
    explicit CLockstepClock(std::function<uint32_t()> awaited);
    ~CLockstepClock();
    CLockstepClock(const CLockstepClock&) = delete;
    CLockstepClock& operator=(const CLockstepClock&) = delete;

    CSleeper& Table();
    // The sleeper of the player with this record id, made at the first call.
    CSleeper& Player(uint32_t playerId);
    int64_t NowMs() const;

private:
    class CTableSleeper;
    class CPlayerSleeper;

    bool TablePause(int64_t ms, CStopToken* stop);
    bool TablePauseUntil(int64_t ms, CStopToken* stop, const std::function<bool()>& done);
    bool PlayerPause(uint32_t playerId, int64_t ms, CStopToken* stop);

    std::function<uint32_t()> m_awaited;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;       // the clock moved, or a pause began or ended
    int64_t m_now = 0;                       // guarded by m_mutex
    std::map<uint32_t, int64_t> m_pauseEnds; // guarded by m_mutex
    std::map<uint32_t, std::unique_ptr<CPlayerSleeper>> m_playerSleepers; // guarded by m_mutex
    std::unique_ptr<CTableSleeper> m_table;
};
