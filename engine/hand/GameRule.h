#pragma once
// The rule set of one table: its stakes, limit type and timing, the board and the counters of the hand, and
// the two reports that go to the database server. The base of CKelvaneGameRule; the table reaches it only
// through its virtual operations and the few plain ones below. Owned by its table (CGameDesk::SetRule).
//
// Threads: the desk thread plays the hand; the table's message thread (receive thread, or a computer
// player's thread) hands it actions and seat commands with the table's connection lock held. Counters,
// flags and settings read from other threads are atomic; the board has a lock of its own (a leaf).

#include <atomic>
#include <mutex>

#include "engine/cards/Card.h"
#include "framework/Messages.h"

class CGameDesk;
class CPlayer;

class CGameRule
{
public:
    static constexpr int BOARD_SIZE = 5;

    CGameRule();
    virtual ~CGameRule();
    CGameRule(const CGameRule&) = delete;
    CGameRule& operator=(const CGameRule&) = delete;

    // Virtual operations: the base versions do nothing.
    virtual void SettleHand() {}
    virtual void PlayHand() {}
    virtual void AwardPot() {}
    // The desk thread's whole life: plays hands until the desk thread is stopped.
    virtual int Run() { return 1; }
    // Lowers the in-hand and able-to-act counters by one.
    virtual void OnPlayerLeftHand(CPlayer* player);
    virtual int OnMessage(CPlayer* connection, const char* body, int length, int type) { return 0; }
    // The table's picture for a connection that has just joined.
    virtual void SendTableState(CPlayer* connection) {}
    // Called by the table, with its connection lock held, just before it frees the seat of a leaving
    // player and drops his connection: a player still in the hand must be folded first.
    virtual void ReleaseLeavingPlayer(CPlayer* player) {}
    // True while the player takes part in a hand being played (his table chips are at stake).
    virtual bool IsInRunningHand(const CPlayer* player) const { return false; }

    void SetDesk(CGameDesk* desk) { m_desk = desk; }
    CGameDesk* GetDesk() const { return m_desk; }

    // Durations from the settings are kept within MAX_SETTING_SECONDS either way, so that the pauses
    // computed from them in milliseconds and tenths stay within 32 bits.
    static constexpr int MAX_SETTING_SECONDS = 1000000;
    void SetActionTimeouts(int remindSeconds, int timeoutSeconds);
    void SetGameSpeed(int seconds);
    // Low limit (the big blind), high limit twice it, and the limit type (1 fixed, 2 pot, 3 no limit).
    void SetStakes(int lowLimit, int limitType);
    // The table stops dealing new hands after the current one.
    void StopAfterHand();
    // Hands are played again; clears a halt and the table's stopped notice.
    void Resume();
    // The table is halted for good: every loop of the hand ends at its next test.
    void Halt();

    // The chips change for the player's account with the amount truncated to an integer; nothing for a
    // player without an account. Returns 0. Inside a hand it is a change of that hand, stored only when the
    // hand's end is reported (EndHandReports), so a hand cut off by a crash changes no stored bank.
    int SendBankrollChange(const CPlayer* player, double amount);
    // The same for an account by its id (a player who has left the table). Table's connection lock held.
    void ReportAccountChange(int accountId, int change);
    // A new hand begins: its number (1 and up). Table's connection lock held.
    void BeginHandReports();
    // The hand is over, settled or refunded: its end goes to the database server if it changed chips.
    // Table's connection lock held.
    void EndHandReports();
    int GetHandNumber() const { return m_handNumber.load(); }
    // The hand result as it is. Returns 0.
    int SendHandResult(const MsgHandResult& result);

    // The board as dealt so far.
    int GetBoard(CCard board[BOARD_SIZE]) const;
    int GetBoardCount() const { return m_boardCount.load(); }
    void ClearBoard();
    void AddBoardCard(const CCard& card);

    int GetLowLimit() const { return m_lowLimit.load(); }
    int GetHighLimit() const { return m_highLimit.load(); }
    int GetLimitType() const { return m_limitType.load(); }
    int GetGameSpeed() const { return m_gameSpeed.load(); }
    int GetRemindSeconds() const { return m_remindSeconds.load(); }
    int GetTimeoutSeconds() const { return m_timeoutSeconds.load(); }
    int GetInHandCount() const { return m_inHand.load(); }
    int GetAbleToActCount() const { return m_ableToAct.load(); }
    bool IsRunning() const { return m_running.load() != 0; }
    bool IsHalted() const { return m_halted.load() != 0; }
    int GetStateExtra() const { return m_stateExtra; }

    // Set when at most one player is left in the hand or the blind round gives up.
    std::atomic<int> m_bettingOver{0};
    // Counters of the hand, changed under the table's connection lock.
    std::atomic<int> m_ableToAct{0};
    std::atomic<int> m_inHand{0};

protected:
    CGameDesk* m_desk = nullptr;
    mutable std::mutex m_boardLock; // guards m_board
    CCard m_board[BOARD_SIZE];
    std::atomic<int> m_boardCount{0};
    std::atomic<int> m_running{1};
    std::atomic<int> m_gameSpeed{0};
    std::atomic<int> m_halted{0};
    std::atomic<int> m_lowLimit{3};
    std::atomic<int> m_highLimit{0};
    std::atomic<int> m_limitType{LIMIT_FIXED};
    std::atomic<int> m_remindSeconds{10};
    std::atomic<int> m_timeoutSeconds{20};
    int m_stateExtra = 0;
    std::atomic<int> m_handNumber{0};       // of the hand played or last played
    std::atomic<bool> m_handOpen{false};    // between BeginHandReports and EndHandReports
    std::atomic<bool> m_handChanged{false}; // a chips change of the open hand was reported
};
