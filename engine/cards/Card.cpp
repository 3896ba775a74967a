/*
 * Builds, compares and copies cards; Set is the range check that the constructor passes its values
 * through.
 */
#include "engine/cards/Card.h"

CCard::CCard(int rank, int suit)
{
    Set(rank, suit);
}

int CCard::Compare(const CCard& other) const
{
    if (m_rank > other.m_rank)
        return CARD_HIGHER;
    if (m_rank < other.m_rank)
        return CARD_LOWER;
    // On equal ranks the suits are only tested for equality, never ordered.
    return m_suit == other.m_suit ? CARD_SAME : CARD_SAME_RANK;
}

void CCard::Copy(const CCard& other)
{
    m_rank = other.m_rank;
    m_suit = other.m_suit;
}

bool CCard::Set(int rank, int suit)
{
    if (!IsValidRank(rank) || !IsValidSuit(suit))
        return false;
    m_rank = rank;
    m_suit = suit;
    return true;
}
