#include "engine/cards/HandCards.h"

#include "engine/cards/HandTables.h"

static_assert(CHandTables::NO_HAND == CHandCards::NO_HAND, "one value means no hand everywhere");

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
    CHandState hand;
    for (const CCard& card : m_cards)
        hand.Add(card);
    if (!hand.IsValid()) {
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
    if ((c1 & c2 & c3 & c4 & c5 & 0xF000) != 0) {
        m_value = tables.FlushValue(ranks);
    } else {
        // Both lookups, then a choice: five different ranks or not is as good as a coin toss to predict.
        const int unique = tables.UniqueValue(ranks);
        const uint32_t product = (c1 & 0xFF) * (c2 & 0xFF) * (c3 & 0xFF) * (c4 & 0xFF) * (c5 & 0xFF);
        const int paired = tables.PairedValue(product);
        m_value = unique != 0 ? unique : paired;
    }
    SetCategory();
    return m_value;
}

int CHandCards::CategoryOf(int value)
{
    // One step up from high card for every category boundary that the value reaches; no branches, since the
    // values of random hands give no pattern to predict.
    return HIGH_CARD + (value <= 6185) + (value <= 3325) + (value <= 2467) + (value <= 1609) +
           (value <= 1599) + (value <= 322) + (value <= 166) + (value <= 10);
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
