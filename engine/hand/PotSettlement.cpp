/*
 * Pays a showdown pot in layers, each capped by one winner's commitment. Begin must come first; it
 * loads the seat-indexed commitments and the hands. Each PayNextLayer pays the best remaining hand
 * with the smallest commitment and drops him and every hand that can claim nothing more. Unclaimed
 * then returns the chips above the highest paid level to their seats, and Settle runs the whole
 * sequence at once.
 */
#include "engine/hand/PotSettlement.h"

#include <algorithm>
#include <cstdint>
#include <utility>

void CPotSettlement::Begin(const std::vector<int>& committed, const std::vector<SPotHand>& hands, int pot)
{
    // Passes erase from m_hands, so each Begin starts over with both paid counters reset.
    m_committed = committed;
    m_hands = hands;
    m_pot = pot;
    m_potPaid = 0;
    m_levelPaid = 0;
}

int CPotSettlement::CommittedOf(int seat) const
{
    // A seat outside the commitment list counts as having committed nothing.
    if (seat < 0 || seat >= static_cast<int>(m_committed.size()))
        return 0;
    return m_committed[seat];
}

bool CPotSettlement::HasHand(int seat) const
{
    for (const SPotHand& hand : m_hands)
        if (hand.seat == seat)
            return true;
    return false;
}

std::vector<int> CPotSettlement::PickWinners(const std::vector<int>& values)
{
    std::vector<int> winners;
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
        // A strictly lower value restarts the list and an equal one joins it, so ties keep their
        // input order and empty input gives no winners.
        if (winners.empty() || values[i] < values[winners.front()]) {
            winners.assign(1, i);
        } else if (values[i] == values[winners.front()]) {
            winners.push_back(i);
        }
    }
    return winners;
}

void CPotSettlement::OrderByCommitment(std::vector<int>& seats, const std::vector<int>& committed)
{
    auto of = [&](int seat) {
        return seat >= 0 && seat < static_cast<int>(committed.size()) ? committed[seat] : 0;
    };
    for (size_t position = 0; position + 1 < seats.size(); ++position) {
        size_t smallest = position;
        for (size_t k = position + 1; k < seats.size(); ++k)
            if (of(seats[k]) < of(seats[smallest]))
                smallest = k;
        std::swap(seats[position], seats[smallest]);
    }
}

std::vector<int> CPotSettlement::CurrentWinners() const
{
    std::vector<int> values;
    values.reserve(m_hands.size());
    for (const SPotHand& hand : m_hands)
        values.push_back(hand.value);
    std::vector<int> seats;
    for (int index : PickWinners(values))
        seats.push_back(m_hands[index].seat);
    // Smallest commitment first makes the front winner the payee, so tied hands are paid from the
    // shortest layer up.
    OrderByCommitment(seats, m_committed);
    return seats;
}

CPotSettlement::SPass CPotSettlement::PayNextLayer()
{
    SPass pass;
    // Set before the Finished check, so even an empty pass reports the contest size.
    pass.handsBefore = static_cast<int>(m_hands.size());
    if (Finished())
        return pass;
    pass.winners = CurrentWinners();
    if (pass.winners.empty())
        return pass;

    const int payee = pass.winners.front();
    const int level = CommittedOf(payee);
    int64_t layer = 0;
    for (int committed : m_committed)
        layer += std::min(committed, level);
    // Example: with commitments 100, 300 and 300 and seat 0 best, the layer is 300 at level 100.
    // If seat 1 is next best, the next pass pays 100+300+300-300 = 400 and drops seat 2 at that
    // level.
    layer -= m_potPaid;

    // Hands that can claim nothing above this layer leave the contest now, and only once.
    for (int seat = 0; seat < static_cast<int>(m_committed.size()); ++seat) {
        if (!HasHand(seat))
            continue;
        const bool winner = std::find(pass.winners.begin(), pass.winners.end(), seat) != pass.winners.end();
        const int committed = CommittedOf(seat);
        // A tied winner at the payee's level stays for a pass of his own.
        if (committed < level || (committed == level && !winner)) {
            pass.losers.push_back(seat);
            m_hands.erase(std::remove_if(m_hands.begin(), m_hands.end(),
                                         [seat](const SPotHand& hand) { return hand.seat == seat; }),
                          m_hands.end());
        }
    }

    // Ties split the layer as it stands at each pass. With commitments 100, 100 and 1, and seats 0
    // and 1 tied, the layer is 201 and seat 0 gets 100. Seat 1 then gets 201-100 = 101, so the odd
    // chip goes to the later payee.
    const int64_t share = layer / static_cast<int64_t>(pass.winners.size());
    pass.payee = payee;
    pass.share = static_cast<int>(std::max<int64_t>(0, share));
    pass.level = level;
    m_potPaid += pass.share;
    // Unclaimed counts leftovers above the highest level paid so far.
    m_levelPaid = std::max(m_levelPaid, level);
    m_hands.erase(std::remove_if(m_hands.begin(), m_hands.end(),
                                 [payee](const SPotHand& hand) { return hand.seat == payee; }),
                  m_hands.end());
    return pass;
}

std::vector<int> CPotSettlement::Unclaimed() const
{
    std::vector<int> unclaimed(m_committed.size(), 0);
    int left = std::max(0, m_pot - m_potPaid);
    // All zeros until the settlement ends, and when nothing of the pot is left.
    if (!Finished() || left == 0)
        return unclaimed;
    int sum = 0;
    int largest = -1;
    for (size_t seat = 0; seat < m_committed.size(); ++seat) {
        unclaimed[seat] = std::max(0, m_committed[seat] - m_levelPaid);
        sum += unclaimed[seat];
        if (largest < 0 || m_committed[seat] > m_committed[largest])
            largest = static_cast<int>(seat);
    }
    // The layers account for every chip; should they ever not, the difference goes to the largest
    // commitment rather than vanish.
    if (sum != left && largest >= 0) {
        int rest = left;
        for (size_t seat = 0; seat < unclaimed.size(); ++seat) {
            unclaimed[seat] = std::min(unclaimed[seat], rest);
            rest -= unclaimed[seat];
        }
        // The cap walks the seats in order, so earlier seats keep their leftovers and any
        // remainder goes to the first largest commitment.
        unclaimed[largest] += rest;
    }
    return unclaimed;
}

CPotSettlement::SResult CPotSettlement::Settle(const std::vector<int>& committed,
                                               const std::vector<SPotHand>& hands, int pot)
{
    CPotSettlement settlement;
    settlement.Begin(committed, hands, pot);
    SResult result;
    // One slot per committed seat; each pass adds its share at the payee's seat.
    result.paid.assign(committed.size(), 0);
    while (!settlement.Finished()) {
        SPass pass = settlement.PayNextLayer();
        if (pass.payee < 0)
            break;
        result.paid[pass.payee] += pass.share;
        result.passes.push_back(pass);
    }
    result.unclaimed = settlement.Unclaimed();
    return result;
}
