#pragma once
// The layered payout of a showdown, as plain arithmetic over seats: each pass finds the best hands left,
// pays the first of them (by commitment, smallest first) everything that he can claim up to his own
// commitment, and takes him and every hand that can claim no more out of the contest. The rule set drives
// one pass at a time between its messages and pauses; chips that no hand can claim (uncalled bets) are
// reported per seat at the end. Owned by the rule set; used on the desk thread only.

#include <vector>

// One hand at the showdown: its seat and its value (lower is better; equal values tie).
struct SPotHand
{
    int seat = -1;
    int value = 0;
};

class CPotSettlement
{
public:
    // What one pass did.
    struct SPass
    {
        std::vector<int> winners; // seats of the best hands left, in payment order
        int handsBefore = 0;      // hands in the contest when the pass began
        std::vector<int> losers;  // seats whose hands left the contest without pay, in seat order
        int payee = -1;           // the seat paid; -1 when no hand was left to pay
        int share = 0;
        int level = 0; // the payee's commitment, the top of the layer
    };

    // committed: chips each seat put into the hand (folded and departed seats too); hands: the contest in
    // the order of the table's connection list; pot: the table's pot.
    void Begin(const std::vector<int>& committed, const std::vector<SPotHand>& hands, int pot);

    // The best hands left, ordered by commitment (smallest first).
    std::vector<int> CurrentWinners() const;
    // Pays the next layer. Nothing happens once Finished.
    SPass PayNextLayer();
    // True once the pot is paid or no hand is left to claim the rest.
    bool Finished() const { return m_potPaid >= m_pot || m_hands.empty(); }

    int GetPot() const { return m_pot; }
    int GetPotPaid() const { return m_potPaid; }
    int GetHandsLeft() const { return static_cast<int>(m_hands.size()); }
    bool HasHand(int seat) const;
    // Per seat, the chips above every layer that was paid: bets nobody called, to go back to their seat.
    // Their sum is what is left of the pot once Finished.
    std::vector<int> Unclaimed() const;

    // The indices of the best values: the first hand, replaced by a better one, joined by equal ones.
    static std::vector<int> PickWinners(const std::vector<int>& values);
    // Selection order by commitment, ascending: each position in turn takes the first of the smallest
    // commitments at or after it, by a swap.
    static void OrderByCommitment(std::vector<int>& seats, const std::vector<int>& committed);

    // A whole settlement at once: what each seat is paid and what goes back to it.
    struct SResult
    {
        std::vector<int> paid;
        std::vector<int> unclaimed;
        std::vector<SPass> passes;
    };
    static SResult Settle(const std::vector<int>& committed, const std::vector<SPotHand>& hands, int pot);

private:
    int CommittedOf(int seat) const;

    std::vector<int> m_committed;
    std::vector<SPotHand> m_hands;
    int m_pot = 0;
    int m_potPaid = 0;
    int m_levelPaid = 0;
};
