/*
 * Keeps one deal's showdown hands in a fixed ten-slot array and picks the winners into a second
 * array of the same size. FindWinners reads the hands added so far, and OrderWinners sorts only
 * the winners it produced.
 */
#include "engine/hand/TableHands.h"

#include <utility>
#include <vector>

#include "engine/hand/PotSettlement.h"
#include "framework/Player.h"

bool CTableHands::Add(const CPlayerHandCards& hand)
{
    // At ten hands the copy is refused, and the list stays as it was.
    if (m_handCount >= MAX_HANDS)
        return false;
    // The copy goes into the first unused slot, so the hands keep their order of arrival.
    m_hands[m_handCount++] = hand;
    return true;
}

void CTableHands::Remove(const CPlayer* player)
{
    for (int i = 0; i < m_handCount; ++i) {
        if (m_hands[i].m_player != player)
            continue;
        // Only the first hand of that player goes. Shifting keeps the order, and a player with no
        // hand changes nothing.
        for (int k = i; k + 1 < m_handCount; ++k)
            m_hands[k] = m_hands[k + 1];
        --m_handCount;
        return;
    }
}

void CTableHands::FindWinners()
{
    // values[i] is the score of m_hands[i], so the indices PickWinners returns point straight back
    // into m_hands.
    std::vector<int> values;
    for (int i = 0; i < m_handCount; ++i)
        values.push_back(m_hands[i].Evaluate());
    // The old winners are dropped before the new ones are copied in.
    m_winnerCount = 0;
    for (int index : CPotSettlement::PickWinners(values))
        m_winners[m_winnerCount++] = m_hands[index];
}

void CTableHands::OrderWinners()
{
    if (m_winnerCount < 2)
        return;
    auto committed = [](const CPlayerHandCards& hand) {
        // A hand with no player counts as having committed 0 chips.
        return hand.m_player ? hand.m_player->m_committedThisHand : 0;
    };
    // Selection sort, ascending. For example, commitments 300, 100, 200 become 100, 200, 300.
    // Equal commitments keep no set order, since the swap can move them past each other.
    for (int position = 0; position + 1 < m_winnerCount; ++position) {
        int smallest = position;
        for (int k = position + 1; k < m_winnerCount; ++k)
            if (committed(m_winners[k]) < committed(m_winners[smallest]))
                smallest = k;
        std::swap(m_winners[position], m_winners[smallest]);
    }
}

const CPlayerHandCards* CTableHands::FindSeat(int seat) const
{
    // The pointer is into m_hands, so a later Remove that shifts the list can leave it pointing at
    // a different hand.
    for (int i = 0; i < m_handCount; ++i)
        if (m_hands[i].m_seat == seat)
            return &m_hands[i];
    return nullptr;
}
