#pragma once
// One betting round of a hold'em hand: whose turn it is, which actions the player may take, the action
// request to every connection, the wait for the answer with a reminder and a time-out, the checks of the
// three limit types, and the bookkeeping of chips, bets and pot. Base of the four rounds of a hand
// (CBlindRound, CFlopRound, CTurnRound, CRiverRound); the rule set owns one of each, chained in play order,
// and reuses them for every hand.
//
// Threads: everything runs on the table's desk thread except OnAction and FoldAndLeave, which run on the
// thread that handles the table's messages (receive thread or a computer player's thread) with the table's
// connection lock and the rule set's round lock held. Per-player fields and the pot change only under the
// table's connection lock; the desk thread never holds that lock across a pause.
//
// The amount and validation rules are pure static functions (FindAllowedActions, FillActionRequest,
// ResolveAction, MoveChips) so that they can be checked on their own.

#include <atomic>
#include <cstdint>

#include "framework/Messages.h"

class CKelvaneGameRule;
class CGameDesk;
class CPlayer;

// The figures that decide one player's turn.
struct SBetSituation
{
    int betThisRound = 0; // b: the player's bet in this round
    int highestBet = 0;   // h: the bet every player must match
    int unit = 0;         // u: the round's bet unit
    int chips = 0;        // the player's chips at the table
    int pot = 0;          // the table's pot (it already holds every bet of the round)
    int raiseCount = 0;   // raises of this round
    int limitType = LIMIT_FIXED;
};

// What one action code does before its chips move.
struct SActionOutcome
{
    bool folds = false;         // the action folds the player (a fold, or an invalid bet amount)
    int amount = 0;             // chips the action puts in, before the cut to the player's chips
    int noticeCode = 0;         // the code announced in the notice
    bool closes = false;        // the player's seat becomes the closing seat
    bool countsRaise = false;   // the raise count goes up by one
    bool resetsHighest = false; // a blind: the highest bet starts from the player's own bet
    int checkCloses = -1;       // the new check-closes value, -1 unchanged
};

// The chips that move for an action amount.
struct SChipsMove
{
    int chipsIn = 0;    // taken from the player (at most his chips)
    int highestBet = 0; // the round's highest bet afterwards
};

class CBetRound
{
public:
    static constexpr int ACTION_COUNT = 8;
    // Bet and raise are no longer offered once a round has this many raises.
    static constexpr int MAX_RAISES = 3;
    // Pending action code of a player who left or sat out while in the hand: he is folded already, and a
    // wait for him ends at once without effect. Never accepted from the wire.
    static constexpr int PENDING_LEFT = 8;
    // Pauses of the round.
    static constexpr int ROUND_START_PAUSE_MS = 3000;
    static constexpr int LOOP_PAUSE_MS = 10;
    static constexpr int POLL_PAUSE_MS = 100;
    static constexpr int BOARD_CARD_PAUSE_MS = 300;
    static constexpr int MIN_SECOND_WAIT_STEPS = 30;
    // After the reminder (when there is one), the table waits this many steps of POLL_PAUSE_MS for the
    // answer: ten a second of the time-out, at least MIN_SECOND_WAIT_STEPS.
    static int SecondWaitSteps(int timeoutSeconds);
    // The game time a table waits for a player's answer before it sits him out: the reminder's seconds,
    // then the second wait; -1 when it waits without end (no time-out). Computer players fit their thinking
    // into it.
    static int64_t ActionWaitMs(int remindSeconds, int timeoutSeconds);
    // A defensive bound on the turns of one betting loop; a real round ends long before.
    static constexpr int MAX_LOOP_STEPS = 2000;

    explicit CBetRound(int roundNumber);
    virtual ~CBetRound();
    CBetRound(const CBetRound&) = delete;
    CBetRound& operator=(const CBetRound&) = delete;

    // Plays the round from its start to its end (desk thread).
    virtual void Run() {}
    // Stores a MSG_ACTION from the player being waited for (message thread, both locks held). Returns 1.
    virtual int OnAction(CPlayer* connection, const char* body, int length, int type);
    // Folds a player who leaves the table while in the hand and marks him leaving (message thread, both
    // locks held).
    void FoldAndLeave(CPlayer* player);
    // Sits a player out; one still in the hand is folded with a notice (connection lock held).
    void SitOut(CPlayer* player);
    // Folds a player who is in the hand: hand result, counters, flags, and a notice when asked for
    // (connection lock held).
    void Fold(CPlayer* player, bool notice);

    void SetRule(CKelvaneGameRule* rule) { m_rule = rule; }
    CKelvaneGameRule* GetRule() const { return m_rule; }
    void SetNext(CBetRound* next) { m_next = next; }
    CBetRound* GetNext() const { return m_next; }
    int GetRoundNumber() const { return m_roundNumber; }
    int GetUnit() const { return m_unit.load(); }
    int GetHighestBet() const { return m_highestBet.load(); }
    // The allowed-action flags of the player to act (the rule set's round lock held by computer players).
    void CopyAllowedActions(int out[ACTION_COUNT]) const;
    // Id of the player whose answer the round waits for; 0 when none.
    uint32_t GetWaitingFor() const { return m_waitingFor.load(); }

    // Pure rules.
    // The actions a player may take in the betting loop (fold always; blinds and sit out never).
    static void FindAllowedActions(const SBetSituation& s, int allowed[ACTION_COUNT]);
    // The amounts of the action request; switches off in allowed what the amounts forbid, and copies the
    // flags into the request.
    static void FillActionRequest(const SBetSituation& s, int allowed[ACTION_COUNT], int seatToAct,
                                  MsgActionRequest& request);
    // What an action code with the amount the player sent does. lowLimit prices the blinds.
    static SActionOutcome ResolveAction(const SBetSituation& s, int code, int sentAmount, bool checkCloses,
                                        int lowLimit);
    // Moves an action amount: all the chips when the amount is larger (the highest bet still takes the
    // whole amount), and never lowers the highest bet.
    static SChipsMove MoveChips(int amount, int chips, int betThisRound, int highestBet);

protected:
    CGameDesk* Desk() const;
    // Next seat, cyclically after s, whose player is in the hand; s itself when there is none
    // (connection lock held).
    int NextInHandSeat(int s) const;
    // Round start: bets cleared, fields reset, GAME_ROUND_START with the unit, and the pause before betting.
    void StartRound();
    // Round end: all-in players can no longer act, the round's bets reported, leaving players dropped, hole
    // cards shown when nobody is left to bet against, GAME_ROUND_END.
    void EndRound();
    void BettingLoop();
    void DealBoardCard();
    // Rounds 2 to 4: the unit, the start, the board cards, the betting from the seat after the dealer, the
    // end.
    void RunBoardRound(int unit, int cards);
    // Sends the action request for the player to every connection (connection lock held).
    void SendActionRequest(CPlayer* player);
    // Waits for the player's answer and applies it. 1 applied, -1 no answer (sat out), -2 refused code
    // (folded), 0 the wait ended without effect (he left, or the table halted).
    int WaitForAction(CPlayer* player);
    // Applies an action code for the player and announces it (connection lock held). Returns 1.
    int ApplyAction(CPlayer* player, int code, int sentAmount);
    // Sets the unit of this round.
    void SetUnit(int unit) { m_unit.store(unit); }
    SBetSituation SituationOf(const CPlayer* player) const;
    void SendNotice(const CPlayer* player, int code);

    CKelvaneGameRule* m_rule = nullptr;
    int m_roundNumber = 0;
    // Desk thread only, except where noted.
    int m_seatToAct = 0;
    int m_closingSeat = -1;
    int m_raiseCount = 0;
    std::atomic<int> m_allowed[ACTION_COUNT] = {};
    std::atomic<int> m_highestBet{0};
    std::atomic<int> m_unit{0};
    MsgActionRequest m_request;
    CBetRound* m_next = nullptr;
    uint8_t m_checkCloses = 0;
    // The player whose answer is awaited; OnAction accepts codes from him alone. Atomic.
    std::atomic<uint32_t> m_waitingFor{0};
};
