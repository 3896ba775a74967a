/*
 * Holds five cards and rates them with the shared lookup tables into one value, where a lower
 * value is a stronger hand. The hand's category, its name and its comparison with another hand all
 * follow from that stored value, so Evaluate must run after the cards are set. A missing or
 * repeated card rates as NO_HAND.
 */
#include "engine/HandCards.h"

#include "engine/HandTables.h"

#include <bit>

void CHandCards::SetCard(int index, const CCard& card)
{
    if (index < 0 || index >= CARD_COUNT)
        return;
    m_cards[index] = card;
}

const CCard& CHandCards::GetCard(int index) const
{
    static const CCard s_noCard;
    if (index < 0 || index >= CARD_COUNT)
        return s_noCard;
    return m_cards[index];
}

int CHandCards::Evaluate()
{
    const CHandTables& tables = CHandTables::Get();
    uint64_t set = 0;
    for (const CCard& card : m_cards)
        set |= CHandTables::CardBit(card);
    // A missing card adds no bit and a repeated card sets a bit already set, so fewer than five
    // bits means the five are not distinct real cards.
    if (std::popcount(set) != CARD_COUNT) {
        m_value = NO_HAND;
        SetCategory();
        return m_value;
    }

    const uint32_t c1 = CHandTables::CardCode(m_cards[0]);
    const uint32_t c2 = CHandTables::CardCode(m_cards[1]);
    const uint32_t c3 = CHandTables::CardCode(m_cards[2]);
    const uint32_t c4 = CHandTables::CardCode(m_cards[3]);
    const uint32_t c5 = CHandTables::CardCode(m_cards[4]);
    const unsigned ranks = (c1 | c2 | c3 | c4 | c5) >> 16;
    // Bits 12 to 15 hold each card's suit bit, which survives the AND only when all five cards
    // share one suit.
    if ((c1 & c2 & c3 & c4 & c5 & 0xF000) != 0) {
        m_value = tables.FlushValue(ranks);
    } else if (const int unique = tables.UniqueValue(ranks); unique != 0) {
        m_value = unique;
    } else {
        // Each rank has its own prime, so the product names the ranks whatever their order: a pair
        // of twos with a three, four and five gives 2 x 2 x 3 x 5 x 7 = 420.
        const uint32_t product = (c1 & 0xFF) * (c2 & 0xFF) * (c3 & 0xFF) * (c4 & 0xFF) * (c5 & 0xFF);
        m_value = tables.PairedValue(product);
    }
    SetCategory();
    return m_value;
}

int CHandCards::CategoryOf(int value)
{
    // Each bound is the last value of the next stronger category, so 3326 to 6185 is one pair and
    // 1 to 10 is a straight flush.
    if (value > 6185)
        return HIGH_CARD;
    if (value > 3325)
        return ONE_PAIR;
    if (value > 2467)
        return TWO_PAIR;
    if (value > 1609)
        return THREE_OF_A_KIND;
    if (value > 1599)
        return STRAIGHT;
    if (value > 322)
        return FLUSH;
    if (value > 166)
        return FULL_HOUSE;
    if (value > 10)
        return FOUR_OF_A_KIND;
    return STRAIGHT_FLUSH;
}

void CHandCards::SetCategory()
{
    m_category = CategoryOf(m_value);
}

int CHandCards::Compare(const CHandCards& other) const
{
    if (m_value < other.m_value)
        return HAND_WINS;
    if (m_value > other.m_value)
        return HAND_LOSES;
    return HAND_TIES;
}

std::string CHandCards::GetHandName() const
{
    static const char* const s_names[] = {
        "",         "High Card", "One Pair",   "Two Pair",       "Three of a Kind",
        "Straight", "Flush",     "Full House", "Four of a Kind", "Straight Flush"};
    return s_names[CategoryOf(m_value)];
}
