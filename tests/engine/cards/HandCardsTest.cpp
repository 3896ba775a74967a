/*
 * Checks the five-card evaluator against the rules of poker. Values run from 1 for the strongest
 * class up to WORST_VALUE for the weakest, and each category fills a fixed band of values that the
 * category and hand name follow. RuleStrength rates five cards without the tables. The exhaustive
 * test uses it to require that every hand of one value has the same strength and that strength
 * falls strictly as the value rises. The other tests cover CategoryOf, independence from suit and
 * card order, Compare, and the no-hand result for new, incomplete or repeated cards.
 */
#include "engine/cards/HandCards.h"
#include "engine/cards/HandTables.h"
#include "tests/engine/cards/CardTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using cardtest::Card;
using cardtest::Hand;

namespace {

// Strength of five cards worked out directly from the rules, for checking the evaluator's numbering:
// the category (9 straight flush to 1 high card) then the deciding ranks, as base-16 digits, higher is
// stronger. The ace counts low only in the five-high straight.
int64_t RuleStrength(const int ranks[5], const int suits[5])
{
    // Counts are indexed directly by rank 2 to 14, so the array needs 15 slots and slots 0 and 1
    // stay unused.
    int counts[15] = {};
    bool flush = true;
    for (int i = 0; i < 5; ++i) {
        ++counts[ranks[i]];
        flush = flush && suits[i] == suits[0];
    }
    // Ranks by how often they occur, then from the highest.
    int order[5] = {};
    int groups = 0;
    int largest = 0;
    int second = 0;
    // Groups are listed from the largest size down, with the highest rank first within a size. For
    // example, K K 7 7 2 gives order K, 7, 2 with largest 2, second 2 and groups 3.
    for (int times = 4; times >= 1; --times)
        for (int rank = 14; rank >= 2; --rank)
            if (counts[rank] == times) {
                order[groups++] = rank;
                if (largest == 0)
                    largest = times;
                else if (second == 0)
                    second = times;
            }
    bool straight = false;
    // Only five distinct ranks can form a straight: either the highest and lowest ranks are four
    // apart, or the hand is the wheel A 5 4 3 2. For the wheel, order[0] is rewritten to 5 so the
    // hand ranks as five high.
    if (groups == 5) {
        if (order[0] - order[4] == 4) {
            straight = true;
        } else if (order[0] == 14 && order[1] == 5) {
            straight = true;
            order[0] = 5;
        }
    }
    // The tests run from the strongest category down, so a straight flush is caught before a plain
    // flush or straight, and a full house before three of a kind.
    int category = 1;
    if (straight && flush)
        category = 9;
    else if (largest == 4)
        category = 8;
    else if (largest == 3 && second == 2)
        category = 7;
    else if (flush)
        category = 6;
    else if (straight)
        category = 5;
    else if (largest == 3)
        category = 4;
    else if (largest == 2 && second == 2)
        category = 3;
    else if (largest == 2)
        category = 2;
    // The category is the most significant base-16 digit, followed by five rank digits. A straight
    // contributes only its top card, and other hands contribute their group ranks padded with
    // zeros. For example, K K 7 7 2 gives digits 3, 13, 7, 2, 0, 0; ranks up to 14 fit in one
    // digit.
    int64_t strength = category;
    for (int i = 0; i < 5; ++i)
        strength = strength * 16 + (straight ? (i == 0 ? order[0] : 0) : (i < groups ? order[i] : 0));
    return strength;
}

} // namespace

TEST(HandCardsTest, EdgeValues)
{
    struct Case
    {
        const char* cards;
        int value;
        int category;
        const char* name;
    };
    // Each category appears with its strongest and weakest hand, so consecutive rows mark the
    // edges of its band. The wheel straight flush is value 10, the last of its band, and the wheel
    // straight is 1609.
    const Case cases[] = {
        {"As Ks Qs Js Ts", 1, 9, "Straight Flush"},
        {"Kh Qh Jh Th 9h", 2, 9, "Straight Flush"},
        {"6c 5c 4c 3c 2c", 9, 9, "Straight Flush"},
        {"As 2s 3s 4s 5s", 10, 9, "Straight Flush"},
        {"As Ah Ac Ad Ks", 11, 8, "Four of a Kind"},
        {"2s 2h 2c 2d 3s", 166, 8, "Four of a Kind"},
        {"As Ah Ac Kd Ks", 167, 7, "Full House"},
        {"2s 2h 2c 3d 3s", 322, 7, "Full House"},
        {"As Ks Qs Js 9s", 323, 6, "Flush"},
        {"7s 5s 4s 3s 2s", 1599, 6, "Flush"},
        {"As Kd Qc Jh Ts", 1600, 5, "Straight"},
        {"Ah 5d 4c 3s 2s", 1609, 5, "Straight"},
        {"As Ah Ac Kd Qs", 1610, 4, "Three of a Kind"},
        {"2s 2h 2c 4d 3s", 2467, 4, "Three of a Kind"},
        {"As Ah Kc Kd Qs", 2468, 3, "Two Pair"},
        {"3s 3h 2c 2d 4s", 3325, 3, "Two Pair"},
        {"As Ah Kc Qd Js", 3326, 2, "One Pair"},
        {"2s 2h 5c 4d 3s", 6185, 2, "One Pair"},
        {"As Kd Qc Jh 9s", 6186, 1, "High Card"},
        {"7s 5d 4c 3h 2s", 7462, 1, "High Card"},
    };
    for (const Case& c : cases) {
        CHandCards hand = Hand(c.cards);
        // Evaluate returns the value and keeps it, because GetValue, GetCategory and GetHandName
        // read the kept result afterwards.
        EXPECT_EQ(hand.Evaluate(), c.value) << c.cards;
        EXPECT_EQ(hand.GetValue(), c.value) << c.cards;
        EXPECT_EQ(hand.GetCategory(), c.category) << c.cards;
        EXPECT_EQ(hand.GetHandName(), c.name) << c.cards;
    }
}

TEST(HandCardsTest, CardCodes)
{
    // The codes are compared as whole numbers, and the third is assembled from parts.
    EXPECT_EQ(CHandTables::CardCode(Card("As")), 0x10008C29u);
    EXPECT_EQ(CHandTables::CardCode(Card("2d")), 0x11002u);
    EXPECT_EQ(CHandTables::CardCode(Card("Kc")), (1u << 27) | 0x4000u | (11u << 8) | 37u);
    // A card that is not real encodes as 0.
    EXPECT_EQ(CHandTables::CardCode(CCard()), 0u);
}

// Every five-card hand: 7462 classes numbered from the strongest, the standard number of hands in each
// category, every hand of one value equally strong by the rules, and each value stronger than the next.
TEST(HandCardsTest, AllFiveCardHands)
{
    // Enumerates all C(52,5) = 2,598,960 hands with five nested loops over increasing deck
    // positions, so each set of five cards appears exactly once.
    const CHandTables& tables = CHandTables::Get();
    std::vector<CCard> deck;
    for (int suit = 0; suit < 4; ++suit)
        for (int rank = 2; rank <= 14; ++rank)
            deck.emplace_back(rank, suit);

    // Indexed by value, with -1 meaning not seen yet. The first hand of a value fixes the strength
    // that every later hand of that value must match.
    std::vector<int64_t> strengthOfValue(CHandCards::WORST_VALUE + 1, -1);
    std::array<int64_t, 10> handsPerCategory{};
    int64_t hands = 0;
    int64_t wrong = 0;
    CHandCards hand;
    CCard five[5];
    int ranks[5];
    int suits[5];
    // place keeps the card array, the hand and the rank and suit arrays in step. A slot set by an
    // outer loop therefore stays in place while the inner loops vary the later slots.
    auto place = [&](int slot, int index) {
        five[slot] = deck[index];
        hand.SetCard(slot, deck[index]);
        ranks[slot] = deck[index].GetRank();
        suits[slot] = deck[index].GetSuit();
    };
    for (int a = 0; a < 52; ++a) {
        place(0, a);
        for (int b = a + 1; b < 52; ++b) {
            place(1, b);
            for (int c = b + 1; c < 52; ++c) {
                place(2, c);
                for (int d = c + 1; d < 52; ++d) {
                    place(3, d);
                    for (int e = d + 1; e < 52; ++e) {
                        place(4, e);
                        const int value = hand.Evaluate();
                        ++hands;
                        // A value outside 1 to WORST_VALUE counts as wrong and is skipped, which
                        // keeps both arrays indexed within bounds.
                        if (value < 1 || value > CHandCards::WORST_VALUE) {
                            ++wrong;
                            continue;
                        }
                        ++handsPerCategory[hand.GetCategory()];
                        const int64_t strength = RuleStrength(ranks, suits);
                        if (strengthOfValue[value] == -1)
                            strengthOfValue[value] = strength;
                        else if (strengthOfValue[value] != strength)
                            ++wrong;
                        // The table path BestValue over exactly five cards must give the same
                        // value as Evaluate for every hand.
                        if (tables.BestValue(five, 5) != value)
                            ++wrong;
                    }
                }
            }
        }
    }
    EXPECT_EQ(hands, 2598960);
    EXPECT_EQ(wrong, 0)
        << "hands out of range, unlike the rest of their value, or rated apart by the fast path";

    // All 7462 values must occur. Together with strictly falling strength, they form an exact
    // ranking of the classes.
    int distinct = 0;
    for (int value = 1; value <= CHandCards::WORST_VALUE; ++value)
        distinct += strengthOfValue[value] != -1;
    EXPECT_EQ(distinct, 7462);
    for (int value = 1; value < CHandCards::WORST_VALUE; ++value)
        EXPECT_GT(strengthOfValue[value], strengthOfValue[value + 1]) << "value " << value;

    // Index 0 is unused. Categories 1 to 9 hold the standard counts, from 1,302,540 high-card
    // hands up to the 40 straight flushes.
    const int64_t expected[10] = {0, 1302540, 1098240, 123552, 54912, 10200, 5108, 3744, 624, 40};
    for (int category = 1; category <= 9; ++category)
        EXPECT_EQ(handsPerCategory[category], expected[category]) << "category " << category;
}

TEST(HandCardsTest, CategoryBoundaries)
{
    // Each pair is a band edge and its expected category. The value 9999 lies past WORST_VALUE and
    // still maps to high card.
    const int bounds[][3] = {{1, 9},    {10, 9},   {11, 8},   {166, 8},  {167, 7},  {322, 7},  {323, 6},
                             {1599, 6}, {1600, 5}, {1609, 5}, {1610, 4}, {2467, 4}, {2468, 3}, {3325, 3},
                             {3326, 2}, {6185, 2}, {6186, 1}, {7462, 1}, {9999, 1}};
    for (const auto& bound : bounds)
        EXPECT_EQ(CHandCards::CategoryOf(bound[0]), bound[1]) << bound[0];
}

TEST(HandCardsTest, SuitsMatterOnlyForFlushes)
{
    // The same ranks A K Q J 9 appear in four suit spreads, none all of one suit. All of them must
    // rate 6186, the strongest high card, and tie with each other.
    const char* sameRanks[] = {"Ah Kd Qc Js 9s", "As Kh Qd Jc 9c", "Ac Kc Qc Jc 9d", "Ad Ks Qh Jh 9h"};
    CHandCards first = Hand(sameRanks[0]);
    first.Evaluate();
    for (const char* cards : sameRanks) {
        CHandCards other = Hand(cards);
        EXPECT_EQ(other.Evaluate(), 6186) << cards;
        EXPECT_EQ(first.Compare(other), CHandCards::HAND_TIES) << cards;
    }
    // The order in which the cards were set does not matter either.
    CHandCards shuffled = Hand("9s Js Kd Ah Qc");
    EXPECT_EQ(shuffled.Evaluate(), 6186);
}

TEST(HandCardsTest, CompareByValue)
{
    CHandCards pair = Hand("As Ah Kc Qd Js");
    CHandCards twoPair = Hand("3s 3h 2c 2d 4s");
    pair.Evaluate();
    twoPair.Evaluate();
    // A lower value is stronger, so two pair made of small cards still beats one pair of aces.
    EXPECT_EQ(twoPair.Compare(pair), CHandCards::HAND_WINS);
    EXPECT_EQ(pair.Compare(twoPair), CHandCards::HAND_LOSES);
    EXPECT_EQ(pair.Compare(pair), CHandCards::HAND_TIES);
}

TEST(HandCardsTest, NewHandHasNoHandValue)
{
    // Before Evaluate the kept value is NO_HAND, while the category and name already read as high
    // card.
    const CHandCards hand;
    EXPECT_EQ(hand.GetValue(), CHandCards::NO_HAND);
    EXPECT_EQ(hand.GetCategory(), CHandCards::HIGH_CARD);
    EXPECT_EQ(hand.GetHandName(), "High Card");
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(hand.GetCard(i).IsReal());
}

TEST(HandCardsTest, MissingOrRepeatedCardIsNoHand)
{
    // The first case leaves the fifth slot empty, and the others repeat a card. Each hand is first
    // rated as a royal flush, so the test shows that a later Evaluate overwrites a good kept value
    // with NO_HAND.
    const char* bad[] = {"As Ks Qs Js", "As As Qs Js Ts", "2c 3d 4h 5s 2c", "Ah Ah Ah Ah Ah"};
    for (const char* cards : bad) {
        CHandCards hand = Hand("As Ks Qs Js Ts");
        ASSERT_EQ(hand.Evaluate(), 1);
        const CHandCards broken = Hand(cards);
        for (int i = 0; i < 5; ++i)
            hand.SetCard(i, broken.GetCard(i));
        EXPECT_EQ(hand.Evaluate(), CHandCards::NO_HAND) << cards;
        EXPECT_EQ(hand.GetValue(), CHandCards::NO_HAND) << cards;
        // After a failed Evaluate, the category and name fall back to high card along with the
        // value.
        EXPECT_EQ(hand.GetCategory(), CHandCards::HIGH_CARD) << cards;
        EXPECT_EQ(hand.GetHandName(), "High Card") << cards;
    }
}

TEST(HandCardsTest, SetCardOutsideHandIsIgnored)
{
    CHandCards hand = Hand("As Ks Qs Js Ts");
    // Slots -1 and 5 lie outside 0 to 4. Writes there are dropped, the royal flush still rates 1,
    // and reads there give no card.
    hand.SetCard(-1, Card("2d"));
    hand.SetCard(5, Card("2d"));
    EXPECT_EQ(hand.Evaluate(), 1);
    EXPECT_FALSE(hand.GetCard(5).IsReal());
    EXPECT_FALSE(hand.GetCard(-1).IsReal());
}

TEST(HandCardsTest, CopyKeepsCardsValueAndCategory)
{
    CHandCards hand = Hand("As Ah Ac Kd Ks");
    hand.Evaluate();
    // Both copy construction and assignment carry over the kept value 167, not just the cards.
    const CHandCards copy = hand;
    EXPECT_EQ(copy.GetValue(), 167);
    EXPECT_EQ(copy.GetCategory(), CHandCards::FULL_HOUSE);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(copy.GetCard(i).Compare(hand.GetCard(i)), CCard::CARD_SAME);
    CHandCards assigned;
    assigned = hand;
    EXPECT_EQ(assigned.GetValue(), 167);
}
