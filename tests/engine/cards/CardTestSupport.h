#pragma once
// Helpers of the card tests: cards from short texts ("As" the ace of spades, "Td" the ten of diamonds),
// seeded random deals, and the plain best-of-subsets rating that the fast paths are checked against.

#include "engine/cards/Card.h"
#include "engine/cards/HandCards.h"
#include "platform/base/Random.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace cardtest {

// Rank letters two to ace and suit letters spade, club, heart, diamond.
inline const std::string kRanks = "23456789TJQKA";
inline const std::string kSuits = "schd";

inline CCard Card(const std::string& text)
{
    EXPECT_EQ(text.size(), 2u) << text;
    const size_t rank = kRanks.find(text[0]);
    const size_t suit = kSuits.find(text[1]);
    EXPECT_NE(rank, std::string::npos) << text;
    EXPECT_NE(suit, std::string::npos) << text;
    return CCard(static_cast<int>(rank) + 2, static_cast<int>(suit));
}

inline std::vector<CCard> Cards(const std::string& text)
{
    std::vector<CCard> cards;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        cards.push_back(Card(word));
    return cards;
}

inline std::string Text(const CCard& card)
{
    if (!card.IsReal())
        return "--";
    return std::string(1, kRanks[card.GetRank() - 2]) + kSuits[card.GetSuit()];
}

inline std::string Text(const std::vector<CCard>& cards)
{
    std::string text;
    for (const CCard& card : cards) {
        if (!text.empty())
            text += ' ';
        text += Text(card);
    }
    return text;
}

inline CHandCards Hand(const std::string& text)
{
    const std::vector<CCard> cards = Cards(text);
    CHandCards hand;
    for (int i = 0; i < static_cast<int>(cards.size()); ++i)
        hand.SetCard(i, cards[i]);
    return hand;
}

// count different cards drawn from pool (all 52 cards when empty).
inline std::vector<CCard> Deal(CRandom& random, int count, std::vector<CCard> pool = {})
{
    if (pool.empty())
        for (int suit = 0; suit < 4; ++suit)
            for (int rank = 2; rank <= 14; ++rank)
                pool.emplace_back(rank, suit);
    std::vector<CCard> cards;
    for (int i = 0; i < count; ++i) {
        const int pick = i + random.Below(static_cast<int>(pool.size()) - i);
        std::swap(pool[i], pool[pick]);
        cards.push_back(pool[i]);
    }
    return cards;
}

// The best five of 5 to 7 cards by rating every five-card subset in lexicographic order of positions and
// keeping a subset only when it is strictly better: the reference for the fast paths. Another count gives
// the value of no hand and the default hand.
inline int ReferenceBest(const std::vector<CCard>& known, CHandCards* bestHand = nullptr)
{
    const int n = static_cast<int>(known.size());
    int best = CHandCards::NO_HAND;
    if (n < 5 || n > 7)
        return best;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            for (int c = b + 1; c < n; ++c)
                for (int d = c + 1; d < n; ++d)
                    for (int e = d + 1; e < n; ++e) {
                        CHandCards hand;
                        const int picks[5] = {a, b, c, d, e};
                        for (int k = 0; k < 5; ++k)
                            hand.SetCard(k, known[picks[k]]);
                        const int value = hand.Evaluate();
                        if (value < best) {
                            best = value;
                            if (bestHand != nullptr)
                                *bestHand = hand;
                        }
                    }
    return best;
}

} // namespace cardtest
