#pragma once
// A computer player: a connection record without a socket that a table lists and seats like any player, a
// strategy that decides its answers, and a thread of its own that answers the table's action requests with
// an ordinary MSG_ACTION, handed to the table's message handler under the table's connection lock. The
// table delivers every message for the player straight to its record and wakes the thread; the request
// fields and the pending flag are published under the record's wake-up mutex, so no wake-up is lost.
//
// Owned by whoever created it: the computer-player manager (players that come and go) or the server
// console (predefined players). The computer player owns its record and its strategy. Its table must
// outlive it; the record is deleted only once no table lists it and nothing refers to it any more.
//
// Lock order: the table's connection lock, then the rule set's round lock, then the record's own locks.
// The player's thread never holds a lock across a pause.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/computer/KelvaneStrategy.h"
#include "framework/Player.h"
#include "platform/base/BaseThread.h"
#include "platform/base/Random.h"
#include "platform/base/Sleeper.h"

class CGameDesk;
class CComputerPlayer;

// Runs a computer player's answering loop.
class CComputerPlayerThread : public CBaseThread
{
public:
    explicit CComputerPlayerThread(CComputerPlayer* owner) : m_owner(owner) {}
    ~CComputerPlayerThread() override { Stop(); }

protected:
    int Run() override;

private:
    CComputerPlayer* m_owner;
};

class CComputerPlayer
{
public:
    // Chips a new computer player starts with.
    static constexpr int START_CHIPS = 100;
    // Pause before each wait for the table's messages, and the think pause unit.
    static constexpr int LOOP_PAUSE_MS = 300;
    static constexpr int THINK_STEP_MS = 100;
    // Think steps: a draw from 0 to THINK_DRAW - 1, plus one, plus THINK_STEPS_PER_SPEED per second of game
    // speed.
    static constexpr int THINK_DRAW = 15;
    static constexpr int THINK_STEPS_PER_SPEED = 10;
    // At a table that sits out a player who does not answer in time, the player answers within this share
    // of the table's wait whatever the game speed: the think pause is cut so that it ends by then even after
    // the loop's pause, and the rest of the wait is left for a machine slow to run the player's thread.
    static constexpr int ANSWER_WITHIN_PERCENT = 75;
    // Longest single wait for a delivery; the loop then looks at its stop request and waits again.
    static constexpr int DELIVERY_WAIT_MS = 1000;
    // Poll while the table's desk thread drops a player that leaves.
    static constexpr int LEAVE_POLL_MS = 10;

    CComputerPlayer();
    ~CComputerPlayer();
    CComputerPlayer(const CComputerPlayer&) = delete;
    CComputerPlayer& operator=(const CComputerPlayer&) = delete;

    // The longest a computer player takes from a request to its answer at a game speed: the loop's pause
    // and the longest think.
    static int64_t LongestAnswerMs(int gameSpeed);
    // The think pause of a draw of steps at a table that waits actionWaitMs for an answer (-1: without end;
    // CBetRound::ActionWaitMs): the steps' time, cut to end within ANSWER_WITHIN_PERCENT of the wait.
    static int64_t ThinkMs(int steps, int64_t actionWaitMs);

    // Loads the primary picture unless its path is empty, else (or when it fails) the fallback one, and
    // keeps it as the player's photo encoded as JPEG. A picture whose encoding exceeds the largest photo a
    // table can send counts as not loaded. 1 loaded, 0 none (the player then has no photo).
    int LoadPhoto(const std::string& primaryPath, const std::string& fallbackPath);

    // The table adds the player's record to its connections.
    int EnterDesk(CGameDesk* desk);
    // Asks the table for the seat with SEAT_TAKE, as if it had arrived over the network. 1 when the table
    // seated the player there, 0 when it refused (seat taken, no chips, seat out of range, no table).
    int RequestSeat(int seat);
    // Takes the player off its table and returns once the table no longer lists it: an unseated player
    // just leaves the list; a seated one is marked leaving and the table's desk thread folds it if need be,
    // frees the seat and drops it (at once when the desk thread does not run). Safe when it is at no table.
    void LeaveDesk();
    // True while a table lists the player's record.
    bool IsListed() const { return m_player->GetListCount() > 0; }

    // Starts the answering thread. 1 started, 0 when the thread could not be created.
    int Start();
    // Asks the thread to end and wakes it, without waiting.
    void RequestStop();
    // Asks the thread to end, wakes it and joins it. After Stop no answer reaches the table.
    void Stop();
    bool IsRunning() const { return m_running.load() != 0; }
    bool HasThreadEnded() const { return m_threadEnded.load() != 0; }

    CPlayer* GetPlayer() const { return m_player; }
    CKelvaneStrategy* GetStrategy() const { return m_strategy.get(); }
    CGameDesk* GetDesk() const { return m_desk; }
    int GetGameSpeed() const { return m_gameSpeed.load(); }
    // Requests taken from the table, and answers handed to it, so far.
    int GetRequestCount() const { return m_requests.load(); }
    int GetAnswerCount() const { return m_answers.load(); }

    // Test seams: the pauses' sleeper (the process-wide one by default) and fixed seeds.
    void SetSleeper(CSleeper* sleeper) { m_sleeper = sleeper ? sleeper : &CSleeper::Default(); }
    void SeedRandom(uint64_t seed) { m_random.Seed(seed); }

private:
    friend class CComputerPlayerThread;
    // Results of SendAnswer.
    enum
    {
        SEND_STOPPING = -1,     // the player is stopping: nothing was sent
        SEND_STALE = 0,         // the table no longer waits for this player: the answer was dropped
        SEND_DONE = 1,          // handed to the table
        SEND_NEWER_REQUEST = 2, // a newer request arrived meanwhile (now in the request): decide again
    };

    int PlayerThread();
    // Answers one request: fills the strategy from the table, thinks, decides and answers. A request that
    // arrived while it was thinking (the table's reminder of the same turn) is decided again at once, without
    // a second think, so the answer stays within the table's wait. False when the thread is to end.
    bool Answer(SActionRequestCopy request);
    // Fills the strategy's inputs from the table and the player's record; false without a current round.
    bool FillStrategy();
    // Hands one action to the table's handler under its lock, when the table still waits for this player
    // and no newer request is pending.
    int SendAnswer(int code, int amount, SActionRequestCopy* request);
    // A player the table sat out (its answer came too late, on a machine too busy to run its thread in
    // time) says it is back, as a person would, and is dealt in again from the next hand.
    void ComeBackIfSatOut();

    CPlayer* m_player;
    std::unique_ptr<CKelvaneStrategy> m_strategy;
    CGameDesk* m_desk = nullptr;
    std::atomic<int> m_running{0};
    std::atomic<int> m_gameSpeed{0};
    std::atomic<int> m_threadEnded{1};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_answers{0};
    CRandom m_random; // the player's thread
    CSleeper* m_sleeper = &CSleeper::Default();
    CComputerPlayerThread m_thread{this};
};
