#pragma once
// The decision of one computer player: which action to answer a table's action request with, and for a
// call or a bet the amount. Before the flop it rates the hole cards by the pre-flop value table, after the
// flop by the exact share of opponent hands that the player's hand beats or ties; both paths mix in random
// draws so that the same cards do not always give the same answer.
//
// Owned by its computer player (CComputerPlayer) and used on that player's thread only; no lock. The player
// fills the inputs from the table before each decision. Every draw comes from the strategy's own generator
// (keyed from the operating system, or fixed in tests).

#include "engine/cards/Card.h"
#include "engine/cards/TableCards.h"
#include "platform/base/Random.h"

#include <array>
#include <cstdint>

class CComputerPlayer;

class CKelvaneStrategy
{
public:
    static constexpr int ACTION_COUNT = 8;
    // A hand that wins or ties against at least this share of opponent hands is played as the strongest.
    static constexpr double SURE_WIN = 0.9;

    explicit CKelvaneStrategy(CComputerPlayer* owner = nullptr);
    CKelvaneStrategy(CComputerPlayer* owner, uint64_t seed);
    virtual ~CKelvaneStrategy() = default;
    CKelvaneStrategy(const CKelvaneStrategy&) = delete;
    CKelvaneStrategy& operator=(const CKelvaneStrategy&) = delete;

    // Chooses the answer to a request with this maximum amount and call amount (both as the request carries
    // them; the call amount may be negative). Returns the action code and writes the amount to send with it:
    // the call amount for a call, the bet for a bet, 0 otherwise. The amount is never above the chips nor
    // above the maximum, and a bet is never below the minimum legal bet: a bet that cannot be legal within
    // those bounds falls back to a call, a check or a fold.
    int Decide(int maximum, int callAmount, int* amount);

    // Inputs, set before each decision.
    void SetHoleCards(const CCard& first, const CCard& second);
    // Up to five board cards; a count outside 0..5 is cut to fit.
    void SetBoard(const CCard* cards, int count);
    // Opponents who can still act (used as the power of the strength).
    void SetOpponents(int opponents) { m_opponents = opponents < 0 ? 0 : opponents; }
    // Opponents still in the hand: below 2 selects the more aggressive rows of the decision tables.
    void SetTableSelector(int selector) { m_tableSelector = selector; }
    void SetPot(int pot) { m_pot = pot; }
    void SetUnit(int unit) { m_unit = unit; }
    void SetChips(int chips) { m_chips = chips; }
    // The smallest bet the table accepts without folding the player (the highest bet plus one unit minus
    // the player's bet in this round); an all-in for less is accepted too. 0 when not known.
    void SetMinimumBet(int minimum) { m_minimumBet = minimum; }
    // One flag per action code, as the current betting round offers them (the caller holds the round lock).
    void CopyAllowedActions(const int* flags);

    bool IsAllowed(int code) const { return code >= 0 && code < ACTION_COUNT && m_allowed[code] != 0; }
    int GetCallFlag() const { return m_callFlag; }
    int GetRaiseFlag() const { return m_raiseFlag; }
    double GetStrength() const { return m_strength; }
    CComputerPlayer* GetOwner() const { return m_owner; }

protected:
    // A draw from 0 to n - 1; 0 when n is 0 or less.
    virtual int Draw(int n) { return m_random.Below(n); }

private:
    // The ratings: they set the call and raise flags and the strength from the filled workspace.
    void DecidePreFlop();
    void DecidePostFlop(int callAmount);
    void FillWorkspace();
    int FallBack(int callAmount, int* amount) const;
    // Cuts an amount to the chips, then to the request's maximum.
    int Limit(int value, int maximum) const;
    static double Power(double base, int exponent);

    CCard m_holeCards[2];
    CCard m_board[CTableCards::MAX_BOARD];
    int m_boardCount = 0;
    int m_opponents = 0;
    int m_pot = 0;
    int m_tableSelector = 0;
    CTableCards m_cards;
    CComputerPlayer* m_owner = nullptr;
    std::array<int, ACTION_COUNT> m_allowed{};
    int m_callFlag = 0;
    int m_raiseFlag = 0;
    double m_strength = 0;
    int m_unit = 0;
    int m_chips = 0;
    int m_minimumBet = 0;
    CRandom m_random;
};
