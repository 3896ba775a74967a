/*
 * Checks single cards and the 52-card deck. A default card has rank and suit 0 and counts as no
 * card. Compare orders cards by rank alone apart from an exact match. A rank or suit out of range
 * is refused and leaves the card unchanged. Build lays the suits out in blocks of thirteen ranks,
 * and Shuffle is replayed draw by draw with a second generator of the same seed. The deck helpers
 * below read a deck through GetCard positions 0 to CARD_COUNT - 1, so they also show that every
 * position holds a real card.
 */
#include "engine/cards/Card.h"
#include "engine/cards/Deck.h"
#include "tests/engine/cards/CardTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using cardtest::Card;
using cardtest::Text;

TEST(CardTest, DefaultCardIsNoCard)
{
    const CCard card;
    EXPECT_EQ(card.GetRank(), 0);
    EXPECT_EQ(card.GetSuit(), 0);
    EXPECT_FALSE(card.IsReal());
}

// Each row gives Compare from the first card's side. The same rank and suit is CARD_SAME, and the
// same rank in another suit is CARD_SAME_RANK, so suit never orders two cards. The default card is
// lower than even a two, and two default cards are the same.
TEST(CardTest, CompareTable)
{
    struct Case
    {
        CCard mine;
        CCard other;
        int answer;
    };
    const Case cases[] = {
        {Card("Th"), Card("Th"), CCard::CARD_SAME},   {Card("Ts"), Card("Th"), CCard::CARD_SAME_RANK},
        {Card("2c"), Card("As"), CCard::CARD_LOWER},  {Card("As"), Card("2c"), CCard::CARD_HIGHER},
        {Card("Kd"), Card("Qd"), CCard::CARD_HIGHER}, {Card("Ad"), Card("Ac"), CCard::CARD_SAME_RANK},
        {CCard(), Card("2s"), CCard::CARD_LOWER},     {CCard(), Card("Ad"), CCard::CARD_LOWER},
        {Card("2s"), CCard(), CCard::CARD_HIGHER},    {CCard(), CCard(), CCard::CARD_SAME},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mine.Compare(c.other), c.answer) << Text(c.mine) << " vs " << Text(c.other);
    // Comparing a card with itself.
    const CCard seven = Card("7c");
    EXPECT_EQ(seven.Compare(seven), CCard::CARD_SAME);
}

TEST(CardTest, CopyAndCopyConstructionTakeRankAndSuit)
{
    const CCard queen = Card("Qh");
    CCard copy;
    copy.Copy(queen);
    EXPECT_EQ(copy.GetRank(), 12);
    EXPECT_EQ(copy.GetSuit(), CCard::SUIT_HEART);
    const CCard constructed(queen);
    EXPECT_EQ(constructed.Compare(queen), CCard::CARD_SAME);
}

// Each pair has a rank outside 2 to 14 or a suit outside 0 to 3. The constructor then gives rank 0
// and suit 0, and Set returns false without touching the nine of diamonds it was called on.
TEST(CardTest, OutOfRangeRankOrSuitIsRefused)
{
    const std::pair<int, int> bad[] = {{1, 0}, {15, 0}, {-1, 2}, {100, 1}, {5, 4}, {5, -1}, {0, 4}};
    for (const auto& [rank, suit] : bad) {
        const CCard constructed(rank, suit);
        EXPECT_EQ(constructed.GetRank(), 0) << rank << "/" << suit;
        EXPECT_EQ(constructed.GetSuit(), 0) << rank << "/" << suit;

        CCard card = Card("9d");
        EXPECT_FALSE(card.Set(rank, suit)) << rank << "/" << suit;
        EXPECT_EQ(card.Compare(Card("9d")), CCard::CARD_SAME) << "a refused value changed the card";
    }
    CCard card;
    // Suit 3 prints as d because the support's suit letters run s, c, h, d.
    EXPECT_TRUE(card.Set(14, 3));
    EXPECT_EQ(Text(card), "Ad");
    // A face-down card keeps rank 0.
    EXPECT_TRUE(card.Set(0, 2));
    // Set accepts rank 0 with a valid suit, yet the card still reports that it is not real.
    EXPECT_FALSE(card.IsReal());
}

namespace {

// Reads all CARD_COUNT positions into a vector so that two decks can be compared position by
// position.
std::vector<CCard> Order(const CDeck& deck)
{
    std::vector<CCard> cards;
    for (int i = 0; i < CDeck::CARD_COUNT; ++i)
        cards.push_back(deck.GetCard(i));
    return cards;
}

// Cards match only on CARD_SAME, so CARD_SAME_RANK counts as a difference. Two orders that differ
// only by swapped suits are therefore told apart.
bool SameOrder(const std::vector<CCard>& a, const std::vector<CCard>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Compare(b[i]) != CCard::CARD_SAME)
            return false;
    return true;
}

// The ASSERT returns from this helper at the first default card. A (rank, suit) pair seen twice
// fails emplace and names the repeated card, and 52 distinct pairs mean a full deck.
void ExpectEveryCardOnce(const CDeck& deck)
{
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < CDeck::CARD_COUNT; ++i) {
        const CCard& card = deck.GetCard(i);
        ASSERT_TRUE(card.IsReal()) << "position " << i;
        EXPECT_TRUE(seen.emplace(card.GetRank(), card.GetSuit()).second) << Text(card) << " twice";
    }
    EXPECT_EQ(seen.size(), 52u);
}

} // namespace

// A default-constructed deck holds only no-card entries until Build is called.
TEST(DeckTest, NewDeckHoldsDefaultCards)
{
    const CDeck deck;
    for (int i = 0; i < CDeck::CARD_COUNT; ++i)
        EXPECT_FALSE(deck.GetCard(i).IsReal());
}

TEST(DeckTest, BuildPutsStandardOrder)
{
    CDeck deck;
    deck.Build();
    ExpectEveryCardOnce(deck);
    for (int suit = 0; suit < 4; ++suit)
        for (int rank = 2; rank <= 14; ++rank) {
            // Position is suit * 13 + rank - 2. For example, the ace of suit 3 lands at 39 + 12 =
            // 51, as the spot checks below confirm.
            const CCard& card = deck.GetCard(suit * 13 + rank - 2);
            EXPECT_EQ(card.GetRank(), rank);
            EXPECT_EQ(card.GetSuit(), suit);
        }
    EXPECT_EQ(Text(deck.GetCard(0)), "2s");
    EXPECT_EQ(Text(deck.GetCard(12)), "As");
    EXPECT_EQ(Text(deck.GetCard(13)), "2c");
    EXPECT_EQ(Text(deck.GetCard(26)), "2h");
    EXPECT_EQ(Text(deck.GetCard(39)), "2d");
    EXPECT_EQ(Text(deck.GetCard(51)), "Ad");
}

TEST(DeckTest, PositionOutsideDeckGivesNoCard)
{
    CDeck deck;
    deck.Build();
    // Negative and past-the-end positions return a default card rather than failing.
    for (int position : {-1, 52, 1000, -100000})
        EXPECT_FALSE(deck.GetCard(position).IsReal()) << position;
}

// The expected order is rebuilt by swapping the positions from two consecutive Below(52) draws a
// thousand times. When i equals j the swap does nothing but still uses up both draws.
TEST(DeckTest, ShuffleIsThousandExchangesOfTwoDrawnPositions)
{
    CDeck deck;
    deck.Build();
    std::vector<CCard> expected = Order(deck);
    CRandom replay(77);
    for (int step = 0; step < 1000; ++step) {
        const int i = replay.Below(52);
        const int j = replay.Below(52);
        std::swap(expected[i], expected[j]);
    }
    CRandom random(77);
    deck.Shuffle(random);
    EXPECT_TRUE(SameOrder(Order(deck), expected));
    // The shuffle took exactly 2000 draws: the two generators are still in step.
    EXPECT_EQ(random.Next(), replay.Next());
}

TEST(DeckTest, ShufflesKeepEveryCardOnce)
{
    CDeck deck;
    deck.Build();
    CRandom random(2024);
    // The same deck is reshuffled two hundred times and checked each time, so any lost or doubled
    // card would build up and show. HasFailure stops after the first bad round.
    for (int round = 0; round < 200; ++round) {
        deck.Shuffle(random);
        ExpectEveryCardOnce(deck);
        if (HasFailure())
            return;
    }
}

// Shuffle permutes whatever order the deck already has rather than rebuilding it first.
TEST(DeckTest, ShuffleStartsFromCurrentOrder)
{
    CDeck first;
    first.Build();
    CDeck second = first;
    CRandom a(5);
    CRandom b(5);
    first.Shuffle(a);
    second.Shuffle(b);
    EXPECT_TRUE(SameOrder(Order(first), Order(second))) << "same start and same draws give the same order";

    // Same draws, different start: different result.
    CDeck built;
    built.Build();
    // c and d give the same draws, so any difference comes only from first having been shuffled
    // once already.
    CRandom c(5);
    CRandom d(5);
    first.Shuffle(c);
    built.Shuffle(d);
    EXPECT_FALSE(SameOrder(Order(first), Order(built)));
}

// Seeds 1 and 2 give different draw sequences, and the same built deck is expected to end in
// different orders.
TEST(DeckTest, GeneratorsOfDifferentSeedsGiveDifferentOrders)
{
    CDeck one;
    one.Build();
    CDeck two = one;
    CRandom a(1);
    CRandom b(2);
    one.Shuffle(a);
    two.Shuffle(b);
    EXPECT_FALSE(SameOrder(Order(one), Order(two)));
}
