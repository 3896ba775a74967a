#pragma once
// The 52-card deck that each table owns: built once in the standard order, then shuffled in place before
// every hand. The table reads the cards by position and keeps its own index of the next card to deal.
// Used only by its table's desk thread (the odds counting makes its own); no lock.

#include "engine/cards/Card.h"
#include "platform/base/Random.h"

#include <array>

class CDeck
{
public:
    static constexpr int CARD_COUNT = 52;
    static constexpr int SHUFFLE_EXCHANGES = 1000;

    // 52 default cards; the deck is unusable until Build has run.
    CDeck() = default;
    CDeck(const CDeck& other) = default;
    CDeck& operator=(const CDeck& other) = default;
    virtual ~CDeck() = default;

    // Puts the cards in the standard order: position suit x 13 + (rank - 2), spades first, twos first.
    void Build();

    // Permutes the current order in place: 1000 exchanges of two positions, each drawn modulo 52 from the
    // table's generator (the first position drawn before the second).
    void Shuffle(CRandom& random);

    // The card at position 0 to 51; no card for a position outside the deck.
    const CCard& GetCard(int position) const;

private:
    std::array<CCard, CARD_COUNT> m_cards{};
};
