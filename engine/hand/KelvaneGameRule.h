#pragma once
// The Texas hold'em rule set of a table. Its game loop runs on the table's desk thread and plays one hand
// after another through the chain of four betting rounds (blinds, flop, turn, river), settles each hand
// with showdown and layered pots, lets the dealer top up or trim the chips of computer players, and answers
// the messages the table forwards to it: actions, seat commands, and the table's picture for a newcomer.
// Owns its four rounds.
//
// Lock order: the table's connection lock, then the round lock (which guards only the current-round
// pointer), then the board lock. The desk thread never takes the connection lock while it holds the round
// lock, and never holds the connection lock across a pause.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/hand/GameRule.h"
#include "engine/hand/PotSettlement.h"
#include "engine/hand/TableHands.h"
#include "platform/base/NamedMutex.h"

class CBetRound;
class CBlindRound;
class CFlopRound;
class CTurnRound;
class CRiverRound;

class CKelvaneGameRule : public CGameRule
{
public:
    // Pauses of the game loop and the settlement.
    static constexpr int IDLE_PAUSE_MS = 200;
    static constexpr int POT_PAUSE_BASE_MS = 2500;
    // The dealer keeps computer players' chips on type-2 tables between these.
    static constexpr int DEALER_LOW_CHIPS = 500;
    static constexpr int DEALER_HIGH_CHIPS = 1500;

    CKelvaneGameRule();
    ~CKelvaneGameRule() override;

    // The longest a hand can take at a game speed when every player answers within answerMs: ten seats
    // dealt in, every betting round with the most answers its raises allow, and a settlement that pays the
    // hands one at a time. A table whose hand runs longer no longer answers.
    static int64_t LongestHandMs(int gameSpeed, int64_t answerMs);

    void SettleHand() override;
    void PlayHand() override;
    void AwardPot() override;
    int Run() override;
    void OnPlayerLeftHand(CPlayer* player) override;
    int OnMessage(CPlayer* connection, const char* body, int length, int type) override;
    void SendTableState(CPlayer* connection) override;
    void ReleaseLeavingPlayer(CPlayer* player) override;
    bool IsInRunningHand(const CPlayer* player) const override;

    // Counts and marks the players dealt into the hand (connection lock held by the caller or taken here).
    void MarkPlayersInHand();
    // Builds the deal hands from the players in the hand and starts the layered payout.
    void EvaluateHands();
    void ShowWinnersCards();
    void ManageDealerChips();
    // SEAT_* commands (message thread, connection lock held).
    void OnSeatCommand(CPlayer* connection, int seat, int code);

    // The round lock and the current round under it.
    CNamedMutex& RoundLock() { return m_roundLock; }
    CBetRound* GetCurrentRoundLocked() const { return m_currentRound; }
    CBetRound* GetFirstRound() const { return m_firstRound; }
    // The allowed actions of the current round's player to act; false without a current round.
    bool CopyAllowedActions(int out[8]);
    // True while a betting round is current.
    bool IsBettingInProgress();
    // True while the bets of the current round are not yet reported (connection lock held).
    bool AreRoundBetsOpen() const { return m_roundBetsOpen; }
    void SetRoundBetsOpen(bool open) { m_roundBetsOpen = open; }
    // The hand is live from its start to its end, except while the blind round waits for players.
    void SetHandLive(bool live) { m_handLive.store(live ? 1 : 0); }
    bool IsHandLive() const { return m_handLive.load() != 0; }
    CTableHands& GetDealHands() { return m_dealHands; }
    int GetPotPaid() const { return m_potPaid; }

    // Pauses on the table's sleeper; false when the desk thread is being stopped.
    bool Pause(int ms);
    // True once the hand must end at once (halted table or a stop of the desk thread).
    bool MustEnd() const;

protected:
    void SetCurrentRound(CBetRound* round);
    // A halted hand ends without a showdown: every seat gets its committed chips back.
    void RefundHand();
    // Gives chips back to the player who committed them at the seat; a player who already left gets them
    // back in his bank (connection lock held). unreported: the part of the amount whose chips change was
    // never reported.
    void ReturnToCommitter(int seat, int amount, int unreported);
    // Reports for the paid winner of a pass.
    void ReportWinner(CPlayer* winner, int won, bool showdown, int category);
    void ReportLoser(CPlayer* loser);
    void SendChat(const std::string& sender, const std::string& text);
    void SendChatTo(CPlayer* connection, const std::string& sender, const std::string& text);
    void SendGameState(int code, int value);
    void SendShowdown(int seat, const CHandCards* best, const CPlayer* player, int amount);
    void ClearHandFlags();

    CNamedMutex m_roundLock{"RoundLock"};
    CBetRound* m_firstRound = nullptr;
    CBetRound* m_currentRound = nullptr; // guarded by m_roundLock
    std::unique_ptr<CBlindRound> m_blindRound;
    std::unique_ptr<CFlopRound> m_flopRound;
    std::unique_ptr<CTurnRound> m_turnRound;
    std::unique_ptr<CRiverRound> m_riverRound;
    CTableHands m_dealHands;      // desk thread
    CPotSettlement m_settlement;  // desk thread
    int m_potPaid = 0;            // desk thread
    bool m_roundBetsOpen = false; // guarded by the table's connection lock
    std::atomic<int> m_handLive{0};
};
