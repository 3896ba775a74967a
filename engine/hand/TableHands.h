#pragma once
// The evaluated hands of one deal at the showdown and the winners found among them. The rule set holds one
// as its deal hands: emptied at the start of each hand, filled once at the settlement, and shrinking as
// players are paid or lose. Desk thread only; no lock.

#include <array>

#include "engine/cards/HandCards.h"

class CPlayer;

// The best five cards of one player at the showdown.
class CPlayerHandCards : public CHandCards
{
public:
    CPlayerHandCards() = default;
    CPlayerHandCards(const CHandCards& hand, CPlayer* player, int seat)
        : CHandCards(hand), m_player(player), m_seat(seat)
    {
    }

    CPlayer* m_player = nullptr;
    int m_seat = -1;
};

class CTableHands
{
public:
    // A table has ten seats.
    static constexpr int MAX_HANDS = 10;

    virtual ~CTableHands() = default;

    // Empties the hands (the winners are left as they are).
    void Clear() { m_handCount = 0; }
    // Appends a copy of the hand; false when the list is full.
    bool Add(const CPlayerHandCards& hand);
    // Removes the player's hand, moving the later hands down by one.
    void Remove(const CPlayer* player);
    // Evaluates every hand and collects the best ones as the winners.
    void FindWinners();
    // Orders the winners by the chips their players committed to the hand, smallest first.
    void OrderWinners();

    int GetHandCount() const { return m_handCount; }
    const CPlayerHandCards& GetHand(int index) const { return m_hands[index]; }
    int GetWinnerCount() const { return m_winnerCount; }
    const CPlayerHandCards& GetWinner(int index) const { return m_winners[index]; }
    // The hand of the seat, or null.
    const CPlayerHandCards* FindSeat(int seat) const;

private:
    std::array<CPlayerHandCards, MAX_HANDS> m_hands{};
    int m_handCount = 0;
    std::array<CPlayerHandCards, MAX_HANDS> m_winners{};
    int m_winnerCount = 0;
};
