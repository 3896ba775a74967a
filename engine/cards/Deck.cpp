/*
 * Lays out the 52 cards in suit-major order, permutes them by random exchanges and reads them back
 * by position.
 */
#include "engine/cards/Deck.h"

#include <utility>

void CDeck::Build()
{
    // Example: the ace of hearts (rank 14, suit 2) goes to position 2 x 13 + 12 = 38.
    for (int suit = 0; suit < CCard::SUIT_COUNT; ++suit)
        for (int rank = CCard::RANK_LOWEST; rank <= CCard::RANK_ACE; ++rank)
            m_cards[suit * 13 + (rank - CCard::RANK_LOWEST)] = CCard(rank, suit);
}

void CDeck::Shuffle(CRandom& random)
{
    for (int step = 0; step < SHUFFLE_EXCHANGES; ++step) {
        // Two statements, so that the first position is always drawn first.
        const int i = random.Below(CARD_COUNT);
        const int j = random.Below(CARD_COUNT);
        std::swap(m_cards[i], m_cards[j]);
    }
}

const CCard& CDeck::GetCard(int position) const
{
    static const CCard s_noCard;
    // A position outside the deck gets a shared static no card instead of a read past the array.
    if (position < 0 || position >= CARD_COUNT)
        return s_noCard;
    return m_cards[position];
}
