/*
 * Checks CTableCards and the CHandTables lookups it relies on against slow references.
 * FindBestHand over the known cards must agree with ReferenceBest's subset scan, including which
 * of several equally strong subsets it keeps. Hole cards are stored per seat and board cards
 * separately. CountOutcomes and CalcWinProbability rate a seat's two hole cards plus the board
 * against every pair of unseen cards, and ReferenceCount redoes that count from a fresh deck.
 * ForEachRankPattern and the suited rank sets cover every rank combination for the table lookups.
 * Broken input gives no hand, zero probability or no counts.
 */
#include "engine/cards/TableCards.h"
#include "engine/cards/Deck.h"
#include "engine/cards/HandTables.h"
#include "tests/engine/cards/CardTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using cardtest::Card;
using cardtest::Cards;
using cardtest::Deal;
using cardtest::ReferenceBest;
using cardtest::Text;

namespace {

CTableCards Known(const std::string& text)
{
    // Adds only known cards, with no hole or board cards, which is all FindBestHand needs.
    CTableCards cards;
    for (const CCard& card : Cards(text))
        cards.AddCard(card);
    return cards;
}

// Reads the five slots of the kept best hand in the order FindBestHand placed them.
std::vector<CCard> BestCards(const CTableCards& cards)
{
    std::vector<CCard> best;
    for (int i = 0; i < 5; ++i)
        best.push_back(cards.GetBestHand().GetCard(i));
    return best;
}

std::vector<CCard> HandCards(const CHandCards& hand)
{
    std::vector<CCard> cards;
    for (int i = 0; i < 5; ++i)
        cards.push_back(hand.GetCard(i));
    return cards;
}

// A workspace as a computer player or the table window fills it: hole cards as known cards and as seat's
// hole cards, then the board as known and board cards.
CTableCards Seated(const std::vector<CCard>& hole, const std::vector<CCard>& board, int seat = 0)
{
    // Known cards take the hole cards first and then the board, so for seven cards the known order
    // is hole, hole, then the five board cards.
    CTableCards cards;
    for (const CCard& card : hole) {
        cards.AddCard(card);
        cards.AddHoleCard(card, seat);
    }
    for (const CCard& card : board) {
        cards.AddCard(card);
        cards.AddBoardCard(card);
    }
    return cards;
}

// Counts are from the seat's side: a win means the opponent's pair rates weaker, and a tie means
// it rates equal.
struct Outcomes
{
    int wins = 0;
    int losses = 0;
    int ties = 0;
    int Total() const { return wins + losses + ties; }
};

// The counting as the rules describe it: a fresh deck in standard order, the seat's cards and the board taken
// out with the gap closed, then every pair of the unseen cards rated as an opponent's hand with the board.
Outcomes ReferenceCount(const std::vector<CCard>& board, const CCard& first, const CCard& second)
{
    // Starting from Build's order and erasing with the gap closed keeps the unseen cards in deck
    // order. The pair loop then visits each unordered pair once.
    CDeck deck;
    deck.Build();
    std::vector<CCard> unseen;
    for (int i = 0; i < CDeck::CARD_COUNT; ++i)
        unseen.push_back(deck.GetCard(i));
    auto takeOut = [&](const CCard& card) {
        for (size_t i = 0; i < unseen.size(); ++i)
            if (unseen[i].Compare(card) == CCard::CARD_SAME) {
                unseen.erase(unseen.begin() + static_cast<long>(i));
                return;
            }
        // A card that is not in the remaining deck, because it was already taken out or is not
        // real, fails the test instead of quietly changing the count.
        ADD_FAILURE() << Text(card) << " not in the deck";
    };
    takeOut(first);
    takeOut(second);
    for (const CCard& card : board)
        takeOut(card);

    std::vector<CCard> mine = board;
    mine.push_back(first);
    mine.push_back(second);
    const int seatValue = ReferenceBest(mine);
    Outcomes outcomes;
    std::vector<CCard> theirs = board;
    // theirs keeps the board in front, and its last two slots are overwritten for each pair. After
    // a flop, 47 unseen cards give 47 * 46 / 2 = 1081 pairs.
    theirs.resize(board.size() + 2);
    for (size_t i = 0; i < unseen.size(); ++i)
        for (size_t j = i + 1; j < unseen.size(); ++j) {
            theirs[board.size()] = unseen[i];
            theirs[board.size() + 1] = unseen[j];
            const int value = ReferenceBest(theirs);
            // A lower value is stronger, so the seat wins when its value is below the opponent's.
            if (seatValue < value)
                ++outcomes.wins;
            else if (seatValue == value)
                ++outcomes.ties;
            else
                ++outcomes.losses;
        }
    return outcomes;
}

// Reads the board back from the workspace and lets CountOutcomes add into counters that start at
// zero.
Outcomes FastCount(const CTableCards& cards, int seat)
{
    std::vector<CCard> board;
    for (int i = 0; i < cards.GetBoardCount(); ++i)
        board.push_back(cards.GetBoardCard(i));
    Outcomes outcomes;
    cards.CountOutcomes(board.data(), static_cast<int>(board.size()), seat, outcomes.wins, outcomes.losses,
                        outcomes.ties);
    return outcomes;
}

// Every rank-count pattern of total cards (at most four of a rank), as cards whose suits go round so that no
// five share a suit.
template <typename Visit> void ForEachRankPattern(int total, Visit&& visit)
{
    // counts[r] is how many cards of rank r + 2 the current pattern uses. The recursion goes rank
    // by rank, trying four copies down to zero while cards remain.
    std::array<int, 13> counts{};
    auto recurse = [&](auto&& self, int rank, int left) -> void {
        if (rank == 13) {
            // A pattern counts only when all 13 ranks are decided and no cards are left over; any
            // other branch ends without a visit.
            if (left != 0)
                return;
            std::vector<CCard> cards;
            for (int r = 0; r < 13; ++r)
                for (int k = 0; k < counts[r]; ++k)
                    cards.emplace_back(r + 2, static_cast<int>(cards.size()) % 4);
            visit(cards);
            return;
        }
        for (int c = std::min(4, left); c >= 0; --c) {
            counts[rank] = c;
            self(self, rank + 1, left - c);
        }
        counts[rank] = 0;
    };
    recurse(recurse, 0, total);
}

} // namespace

TEST(TableCardsTest, FastValueMatchesSubsetsForEveryRankPattern)
{
    const CHandTables& tables = CHandTables::Get();
    // Expected numbers of rank patterns with at most four of a rank, indexed by card count; the
    // entries below five are unused.
    const int expectedPatterns[8] = {0, 0, 0, 0, 0, 6175, 18395, 49205};
    for (int total = 5; total <= 7; ++total) {
        int patterns = 0;
        int wrong = 0;
        ForEachRankPattern(total, [&](const std::vector<CCard>& cards) {
            ++patterns;
            const int fast = tables.BestValue(cards.data(), total);
            const int reference = ReferenceBest(cards);
            // Only the first five mismatches are reported in full, while wrong keeps counting all
            // of them.
            if (fast != reference && ++wrong <= 5)
                ADD_FAILURE() << Text(cards) << ": " << fast << " instead of " << reference;
        });
        EXPECT_EQ(patterns, expectedPatterns[total]);
        EXPECT_EQ(wrong, 0) << total << " cards";
    }
}

TEST(TableCardsTest, FastValueMatchesSubsetsForEverySuitedRankSet)
{
    const CHandTables& tables = CHandTables::Get();
    int sets = 0;
    // Each 13-bit mask is a set of distinct ranks, all made hearts so that every hand takes the
    // flush path. Masks with five to seven bits give C(13,5) + C(13,6) + C(13,7) = 1287 + 1716 +
    // 1716 sets.
    for (unsigned mask = 0; mask < 0x2000; ++mask) {
        const int total = __builtin_popcount(mask);
        if (total < 5 || total > 7)
            continue;
        ++sets;
        std::vector<CCard> cards;
        for (int r = 0; r < 13; ++r)
            if ((mask >> r) & 1)
                cards.emplace_back(r + 2, CCard::SUIT_HEART);
        ASSERT_EQ(tables.BestValue(cards.data(), total), ReferenceBest(cards)) << Text(cards);
    }
    EXPECT_EQ(sets, 1287 + 1716 + 1716);
}

TEST(TableCardsTest, BestHandMatchesSubsetsOnSeededDeals)
{
    // Random deals from the whole deck, and from the twos to sixes only, where pairs, sets and ties between
    // subsets are common.
    std::vector<CCard> lowCards;
    for (int suit = 0; suit < 4; ++suit)
        for (int rank = 2; rank <= 6; ++rank)
            lowCards.emplace_back(rank, suit);
    // A fixed seed keeps the deals repeatable: 2 pools x 3 sizes x 4000 deals gives 24000 checks.
    CRandom random(31337);
    int checked = 0;
    for (const std::vector<CCard>& pool : {std::vector<CCard>{}, lowCards})
        for (int total = 5; total <= 7; ++total)
            for (int deal = 0; deal < 4000; ++deal) {
                // Deal draws total distinct cards from the pool, or from all 52 cards when the
                // pool is empty.
                const std::vector<CCard> known = Deal(random, total, pool);
                CTableCards cards;
                for (const CCard& card : known)
                    cards.AddCard(card);
                cards.FindBestHand();
                CHandCards expected;
                const int value = ReferenceBest(known, &expected);
                ++checked;
                ASSERT_EQ(cards.GetBestHand().GetValue(), value) << Text(known);
                ASSERT_EQ(cards.GetBestHand().GetCategory(), expected.GetCategory()) << Text(known);
                // Besides the value, the exact five cards and their order must match the
                // reference, which keeps the first strictly better subset.
                ASSERT_EQ(Text(BestCards(cards)), Text(HandCards(expected))) << Text(known);
                ASSERT_EQ(CHandTables::Get().BestValue(known.data(), total), value) << Text(known);
            }
    EXPECT_EQ(checked, 24000);
}

TEST(TableCardsTest, CompactIndexesAndHandStatesGiveTheSameValues)
{
    const CHandTables& tables = CHandTables::Get();
    // Index suit x 13 + rank - 2: the order of a fresh deck.
    EXPECT_EQ(CHandState::IndexOf(Card("2s")), 0u);
    EXPECT_EQ(CHandState::IndexOf(Card("As")), 12u);
    EXPECT_EQ(CHandState::IndexOf(Card("2c")), 13u);
    EXPECT_EQ(CHandState::IndexOf(Card("Ad")), 51u);
    CRandom random(99);
    for (int deal = 0; deal < 20000; ++deal) {
        // The totals cycle through 5, 6, 7 across the deals.
        const int total = 5 + deal % 3;
        const std::vector<CCard> cards = Deal(random, total);
        const int expected = tables.BestValue(cards.data(), total);
        uint8_t indexes[7] = {};
        // The state is built from the same indexes one at a time. Value(state), BestValue on the
        // indexes and, for seven cards, SevenValue must all equal BestValue on the cards.
        CHandState state;
        for (int i = 0; i < total; ++i) {
            indexes[i] = static_cast<uint8_t>(CHandState::IndexOf(cards[i]));
            state.Add(indexes[i]);
        }
        ASSERT_EQ(tables.BestValue(indexes, total), expected) << Text(cards);
        ASSERT_EQ(tables.Value(state), expected) << Text(cards);
        ASSERT_EQ(state.Count(), total);
        if (total == 7) {
            ASSERT_EQ(tables.SevenValue(indexes), expected) << Text(cards);
        }
    }
    // An index outside 0 to 51 is no card; a card twice is no hand through the checked entries.
    uint8_t indexes[7] = {0, 1, 2, 3, 4, 5, 52};
    // Index 52 is past the last card, so SevenValue reports NO_HAND, and 255 below does the same.
    EXPECT_EQ(tables.SevenValue(indexes), CHandTables::NO_HAND);
    indexes[6] = 255;
    EXPECT_EQ(tables.SevenValue(indexes), CHandTables::NO_HAND);
    indexes[6] = 5;
    // Index 5 now appears twice among the seven, so BestValue over the indexes reports NO_HAND.
    EXPECT_EQ(tables.BestValue(indexes, 7), CHandTables::NO_HAND);
    CHandState beyond;
    for (unsigned i = 0; i < 6; ++i)
        beyond.Add(i);
    // Index 64 is outside the card range, so the state becomes invalid and Value returns NO_HAND
    // instead of a rating.
    beyond.Add(64u);
    EXPECT_FALSE(beyond.IsValid());
    EXPECT_EQ(tables.Value(beyond), CHandTables::NO_HAND);
    CHandState twice;
    for (int i = 0; i < 6; ++i)
        twice.Add(static_cast<unsigned>(i));
    // Adding index 3 a second time also makes the state invalid.
    twice.Add(3u);
    EXPECT_FALSE(twice.IsValid());
    EXPECT_EQ(tables.Value(twice), CHandTables::NO_HAND);
}

TEST(TableCardsTest, BestHandIsFirstOfEquallyStrongSubsets)
{
    struct Case
    {
        const char* known;
        const char* best;
        int value;
    };
    // The best cards come out in known-card order from the first strictly best subset, because a
    // later subset of equal value never replaces it. With Qh moved to the front, its subset comes
    // first.
    const Case cases[] = {
        // Queen of spades or of hearts as the kicker: the earlier subset keeps the spade.
        {"2c Ah Ad Kc Kd Qs Qh", "Ah Ad Kc Kd Qs", 2468},
        {"Ah Ad Kc Kd Qs Qh", "Ah Ad Kc Kd Qs", 2468},
        {"Qh 2c Ah Ad Kc Kd Qs", "Qh Ah Ad Kc Kd", 2468},
        // The board alone is a royal flush whatever the hole cards.
        {"2c 3d As Ks Qs Js Ts", "As Ks Qs Js Ts", 1},
        {"Ah Ad As Ks Qs Js Ts", "As Ks Qs Js Ts", 1},
        // A board straight that both extra cards tie.
        {"9c 9d 5h 6s 7c 8d 4h", "9c 5h 6s 7c 8d", 1605},
        // Five known cards stay in their order.
        {"Ts Js Qs Ks As", "Ts Js Qs Ks As", 1},
    };
    for (const Case& c : cases) {
        CTableCards cards = Known(c.known);
        cards.FindBestHand();
        EXPECT_EQ(cards.GetBestHand().GetValue(), c.value) << c.known;
        EXPECT_EQ(Text(BestCards(cards)), c.best) << c.known;
    }
}

TEST(TableCardsTest, TooFewOrRepeatedKnownCardsAreNoHand)
{
    // Four known cards are fewer than the five a hand needs.
    CTableCards four = Known("As Ks Qs Js");
    four.FindBestHand();
    EXPECT_EQ(four.GetBestHand().GetValue(), CHandCards::NO_HAND);

    CTableCards none;
    none.FindBestHand();
    EXPECT_EQ(none.GetBestHand().GetValue(), CHandCards::NO_HAND);

    // A card known twice: no hand; the best hand keeps its earlier cards and category, while its name follows
    // the value.
    CTableCards cards = Known("As Ks Qs Js Ts");
    cards.FindBestHand();
    ASSERT_EQ(cards.GetBestHand().GetValue(), 1);
    cards.AddCard(Card("As"));
    // The sixth known card is stored even though it repeats the ace, as the count shows.
    ASSERT_EQ(cards.GetKnownCount(), 6);
    cards.FindBestHand();
    EXPECT_EQ(cards.GetBestHand().GetValue(), CHandCards::NO_HAND);
    EXPECT_EQ(cards.GetBestHand().GetCategory(), CHandCards::STRAIGHT_FLUSH);
    EXPECT_EQ(Text(BestCards(cards)), "As Ks Qs Js Ts");
    EXPECT_EQ(cards.GetBestHand().GetHandName(), "High Card");
}

TEST(TableCardsTest, ResetEmptiesEverythingAndClearsBestHand)
{
    // Seat 3 gets two hole cards and seat 7 one, so Reset must clear hole cards across seats as
    // well as the known cards, board and best hand.
    CTableCards cards = Seated(Cards("As Ks"), Cards("Qs Js Ts"), 3);
    cards.AddHoleCard(Card("2d"), 7);
    cards.FindBestHand();
    ASSERT_EQ(cards.GetBestHand().GetValue(), 1);
    cards.Reset();
    EXPECT_EQ(cards.GetKnownCount(), 0);
    EXPECT_EQ(cards.GetBoardCount(), 0);
    for (int seat = 0; seat < CTableCards::SEAT_COUNT; ++seat)
        EXPECT_EQ(cards.GetHoleCount(seat), 0);
    EXPECT_EQ(cards.GetBestHand().GetValue(), CHandCards::NO_HAND);
    EXPECT_EQ(cards.GetBestHand().GetCategory(), CHandCards::HIGH_CARD);
    EXPECT_FALSE(cards.GetBestHand().GetCard(0).IsReal());
    // Usable again after the reset.
    cards.AddHoleCard(Card("Ah"), 3);
    cards.AddHoleCard(Card("Ad"), 3);
    // After Reset, seat 3 starts from zero hole cards, so two new aces give the same value the
    // HoleCardValues test expects for a pair of aces.
    EXPECT_EQ(cards.GetHoleCardValue(3), 1554);
}

TEST(TableCardsTest, AddingBeyondCapacityOrOutsideSeatsIsIgnored)
{
    CTableCards cards;
    // Eight cards meet seven known slots and five board slots. The surplus is dropped rather than
    // wrapped around, so the last known card is 8s and the last board card 6s.
    const std::vector<CCard> eight = Cards("2s 3s 4s 5s 6s 7s 8s 9s");
    for (const CCard& card : eight) {
        cards.AddCard(card);
        cards.AddBoardCard(card);
    }
    EXPECT_EQ(cards.GetKnownCount(), 7);
    EXPECT_EQ(cards.GetBoardCount(), 5);
    EXPECT_EQ(Text(cards.GetKnownCard(6)), "8s");
    EXPECT_EQ(Text(cards.GetBoardCard(4)), "6s");
    EXPECT_FALSE(cards.GetKnownCard(7).IsReal());
    EXPECT_FALSE(cards.GetBoardCard(5).IsReal());
    EXPECT_FALSE(cards.GetBoardCard(-1).IsReal());

    // A third hole card for a seat is dropped. Seat 9 is accepted, while seat 10 and negative
    // seats are ignored.
    cards.AddHoleCard(Card("Ah"), 9);
    cards.AddHoleCard(Card("Kh"), 9);
    cards.AddHoleCard(Card("Qh"), 9);
    EXPECT_EQ(cards.GetHoleCount(9), 2);
    EXPECT_EQ(Text(cards.GetHoleCard(9, 0)), "Ah");
    EXPECT_EQ(Text(cards.GetHoleCard(9, 1)), "Kh");
    EXPECT_FALSE(cards.GetHoleCard(9, 2).IsReal());
    for (int seat : {-1, 10, 1000, -5000})
        cards.AddHoleCard(Card("Ac"), seat);
    for (int seat = 0; seat < 9; ++seat)
        EXPECT_EQ(cards.GetHoleCount(seat), 0) << seat;
    EXPECT_EQ(cards.GetHoleCount(-1), 0);
    EXPECT_EQ(cards.GetHoleCount(10), 0);

    // No card (an empty slot or a face-down card) is never added.
    CTableCards empty;
    empty.AddCard(CCard());
    empty.AddBoardCard(CCard());
    empty.AddHoleCard(CCard(), 0);
    // CCard(0, 2) is a face-down card with a suit, and it is refused just like the empty default
    // card.
    empty.AddHoleCard(CCard(0, 2), 0);
    EXPECT_EQ(empty.GetKnownCount(), 0);
    EXPECT_EQ(empty.GetBoardCount(), 0);
    EXPECT_EQ(empty.GetHoleCount(0), 0);
}

TEST(TableCardsTest, HoleCardValues)
{
    struct Case
    {
        const char* hole;
        int value;
    };
    // Pairs listed both ways round give the same value, so hole-card order does not matter, but
    // suit does: 7h 2h rates above 7h 2c.
    const Case cases[] = {
        {"Ah Ad", 1554}, {"As Ks", 655},  {"Ks As", 655},  {"Ah Kd", 541},  {"Kd Ah", 541},
        {"2c 2d", -121}, {"7h 2h", -261}, {"2h 7h", -261}, {"7h 2c", -432}, {"3s 2d", -440},
        {"Kc Kd", 1325}, {"9s 8s", 138},  {"9s 8d", 0},    {"Tc 8c", 150},  {"Tc 8h", 15},
    };
    for (const Case& c : cases) {
        const std::vector<CCard> hole = Cards(c.hole);
        CTableCards cards;
        cards.AddHoleCard(hole[0], 4);
        cards.AddHoleCard(hole[1], 4);
        EXPECT_EQ(cards.GetHoleCardValue(4), c.value) << c.hole;
    }

    // Over all 1326 starting hands, three-two in different suits is the weakest and two aces the strongest.
    int lowest = 100000;
    int highest = -100000;
    // a and b run over the 1326 unordered pairs of deck indexes, each read as rank a % 13 + 2 and
    // suit a / 13.
    for (int a = 0; a < 52; ++a)
        for (int b = a + 1; b < 52; ++b) {
            CTableCards cards;
            cards.AddHoleCard(CCard(a % 13 + 2, a / 13), 0);
            cards.AddHoleCard(CCard(b % 13 + 2, b / 13), 0);
            lowest = std::min(lowest, cards.GetHoleCardValue(0));
            highest = std::max(highest, cards.GetHoleCardValue(0));
        }
    EXPECT_EQ(lowest, -440);
    EXPECT_EQ(highest, 1554);
}

TEST(TableCardsTest, HoleCardValueNeedsTwoDifferentHoleCards)
{
    CTableCards cards;
    // A seat with zero or one hole card, a seat outside the table, or the same card twice all give
    // NO_HOLE_VALUE.
    EXPECT_EQ(cards.GetHoleCardValue(0), CTableCards::NO_HOLE_VALUE);
    cards.AddHoleCard(Card("Ah"), 0);
    EXPECT_EQ(cards.GetHoleCardValue(0), CTableCards::NO_HOLE_VALUE);
    EXPECT_EQ(cards.GetHoleCardValue(-1), CTableCards::NO_HOLE_VALUE);
    EXPECT_EQ(cards.GetHoleCardValue(10), CTableCards::NO_HOLE_VALUE);
    cards.AddHoleCard(Card("Ah"), 0);
    EXPECT_EQ(cards.GetHoleCardValue(0), CTableCards::NO_HOLE_VALUE) << "the same card twice";
}

TEST(TableCardsTest, OutcomeCountsCoverEveryOpponentPair)
{
    struct Case
    {
        const char* board;
        int pairs;
    };
    // After the seat's two cards and the board, 47, 46 or 45 cards remain unseen, giving 1081,
    // 1035 and 990 opponent pairs.
    const Case cases[] = {{"Qd 7c 2h", 1081}, {"Qd 7c 2h 9s", 1035}, {"Qd 7c 2h 9s Kc", 990}};
    for (const Case& c : cases) {
        const CTableCards cards = Seated(Cards("Ah Kd"), Cards(c.board));
        const Outcomes outcomes = FastCount(cards, 0);
        EXPECT_EQ(outcomes.Total(), c.pairs) << c.board;
    }
}

TEST(TableCardsTest, WinProbabilityEdgeCases)
{
    struct Case
    {
        const char* hole;
        const char* board;
        double probability;
        double lost;
        int wins;
        int ties;
    };
    const Case cases[] = {
        // The seat holds the royal flush: nothing ties it.
        {"As Ks", "Qs Js Ts 2h 3d", 1.0, 0.0, 990, 0},
        // The board is a royal flush: every opponent ties.
        {"2c 3d", "As Ks Qs Js Ts", 1.0, 0.0, 0, 990},
        // Four queens on the board and the ace kicker in hand: an opponent with one of the three other aces
        // ties (990 pairs less the 861 of the 42 cards without an ace), every other one loses.
        {"Ah 2c", "Qs Qh Qd Qc 3d", 1.0, 0.0, 861, 129},
    };
    for (const Case& c : cases) {
        const CTableCards cards = Seated(Cards(c.hole), Cards(c.board));
        double lost = -1;
        // The count 7 is the two hole cards plus five board cards. Ties count with wins in the
        // probability, and none of these cases has a loss.
        const double probability = cards.CalcWinProbability(7, 0, lost);
        EXPECT_DOUBLE_EQ(probability, c.probability) << c.hole << " / " << c.board;
        EXPECT_DOUBLE_EQ(lost, c.lost) << c.hole << " / " << c.board;
        const Outcomes outcomes = FastCount(cards, 0);
        EXPECT_EQ(outcomes.wins, c.wins) << c.hole << " / " << c.board;
        EXPECT_EQ(outcomes.ties, c.ties) << c.hole << " / " << c.board;
    }
}

TEST(TableCardsTest, FastCountingMatchesReferenceOnSeededDeals)
{
    CRandom random(4242);
    for (int boardCount = 3; boardCount <= 5; ++boardCount)
        for (int deal = 0; deal < 25; ++deal) {
            const std::vector<CCard> cards = Deal(random, 2 + boardCount);
            const std::vector<CCard> hole(cards.begin(), cards.begin() + 2);
            const std::vector<CCard> board(cards.begin() + 2, cards.end());
            // The seat changes with the deal, so hole cards stored for seats other than 0 are
            // found too.
            const int seat = deal % CTableCards::SEAT_COUNT;
            const CTableCards workspace = Seated(hole, board, seat);

            const Outcomes expected = ReferenceCount(board, hole[0], hole[1]);
            const Outcomes fast = FastCount(workspace, seat);
            ASSERT_EQ(fast.wins, expected.wins) << Text(cards);
            ASSERT_EQ(fast.losses, expected.losses) << Text(cards);
            ASSERT_EQ(fast.ties, expected.ties) << Text(cards);

            double lost = -1;
            // The probability must be (wins + ties) / total and lost must be losses / total, both
            // from the reference counts.
            const double probability = workspace.CalcWinProbability(2 + boardCount, seat, lost);
            const double total = expected.Total();
            EXPECT_DOUBLE_EQ(probability, (expected.wins + expected.ties) / total) << Text(cards);
            EXPECT_DOUBLE_EQ(lost, expected.losses / total) << Text(cards);
        }
}

TEST(TableCardsTest, FastCountingMatchesReferenceWhereFlushesAreCommon)
{
    // Deals from two suits, and from one suit with a few cards of the others: boards with three, four and
    // five cards of a suit, where many opponent pairs complete a flush or a straight flush.
    std::vector<CCard> twoSuits;
    std::vector<CCard> mostlyHearts;
    for (int rank = 2; rank <= 14; ++rank) {
        twoSuits.emplace_back(rank, CCard::SUIT_SPADE);
        twoSuits.emplace_back(rank, CCard::SUIT_HEART);
        mostlyHearts.emplace_back(rank, CCard::SUIT_HEART);
    }
    // Five low clubs mix non-heart cards in, so the opponent pairs include both flush and
    // non-flush hands.
    for (int rank = 2; rank <= 6; ++rank)
        mostlyHearts.emplace_back(rank, CCard::SUIT_CLUB);
    CRandom random(777);
    for (const std::vector<CCard>& pool : {twoSuits, mostlyHearts})
        for (int boardCount = 3; boardCount <= 5; ++boardCount)
            for (int deal = 0; deal < 12; ++deal) {
                const std::vector<CCard> cards = Deal(random, 2 + boardCount, pool);
                const std::vector<CCard> hole(cards.begin(), cards.begin() + 2);
                const std::vector<CCard> board(cards.begin() + 2, cards.end());
                const CTableCards workspace = Seated(hole, board, 0);
                const Outcomes expected = ReferenceCount(board, hole[0], hole[1]);
                const Outcomes fast = FastCount(workspace, 0);
                ASSERT_EQ(fast.wins, expected.wins) << Text(cards);
                ASSERT_EQ(fast.losses, expected.losses) << Text(cards);
                ASSERT_EQ(fast.ties, expected.ties) << Text(cards);
            }
}

TEST(TableCardsTest, WinProbabilityNeedsAConsistentHand)
{
    struct Case
    {
        const char* name;
        CTableCards cards;
        int cardCount;
        int seat;
    };
    // Each workspace breaks one condition: a single hole card, a hole card repeated on the board,
    // or a board of zero or two cards.
    CTableCards oneHoleCard = Seated(Cards("Ah"), Cards("Qd 7c 2h"));
    CTableCards repeated = Seated(Cards("Ah Kd"), Cards("Qd 7c Ah"));
    CTableCards preFlop = Seated(Cards("Ah Kd"), {});
    CTableCards twoOnBoard = Seated(Cards("Ah Kd"), Cards("Qd 7c"));
    CTableCards flop = Seated(Cards("Ah Kd"), Cards("Qd 7c 2h"));
    // Each case must return exactly 0.0 and overwrite lost, from 0.7 to 0.0. The count must equal
    // two plus the board, the seat must be the one holding the cards, and the board must have at
    // least three cards.
    const Case cases[] = {
        {"one hole card", oneHoleCard, 4, 0},
        {"a card twice", repeated, 5, 0},
        {"count above two plus board", flop, 6, 0},
        {"count below two plus board", flop, 4, 0},
        {"another seat", flop, 5, 1},
        {"seat below range", flop, 5, -1},
        {"seat above range", flop, 5, 10},
        {"before the flop", preFlop, 2, 0},
        {"two board cards", twoOnBoard, 4, 0},
    };
    for (const Case& c : cases) {
        double lost = 0.7;
        EXPECT_EQ(c.cards.CalcWinProbability(c.cardCount, c.seat, lost), 0.0) << c.name;
        EXPECT_EQ(lost, 0.0) << c.name;
    }
    double lost = 0;
    // The same flop with count 5 and seat 0 rates above zero, so each failure above comes from its
    // one broken condition.
    EXPECT_GT(flop.CalcWinProbability(5, 0, lost), 0.0) << "the consistent case rates";
}

TEST(TableCardsTest, CountOutcomesAddsOnlyForValidInput)
{
    const CTableCards cards = Seated(Cards("Ah Kd"), Cards("Qd 7c 2h"));
    const std::vector<CCard> board = Cards("Qd 7c 2h 9s Kc");
    Outcomes outcomes;
    outcomes.wins = 10;
    outcomes.losses = 20;
    outcomes.ties = 30;
    // The workspace holds only the flop, but CountOutcomes uses the five-card board passed in: 45
    // * 44 / 2 = 990 pairs are added onto the 60 already in the counters.
    cards.CountOutcomes(board.data(), 5, 0, outcomes.wins, outcomes.losses, outcomes.ties);
    EXPECT_EQ(outcomes.Total(), 60 + 990) << "the counts are added to what the counters hold";

    struct Case
    {
        const char* name;
        std::vector<CCard> board;
        int boardCount;
        int seat;
    };
    // No case adds anything. They cover board counts outside three to five, a board card the seat
    // holds, a repeated card or one that is not real, and a seat with no hole cards or outside the
    // table.
    const Case cases[] = {
        {"no board", {}, 0, 0},
        {"six board cards", Cards("Qd 7c 2h 9s Kc 3c"), 6, 0},
        {"negative count", board, -1, 0},
        {"board card held by the seat", Cards("Qd 7c Ah"), 3, 0},
        {"board card twice", Cards("Qd 7c Qd"), 3, 0},
        {"no card on the board", {Card("Qd"), Card("7c"), CCard()}, 3, 0},
        {"seat without cards", board, 5, 2},
        {"seat outside the table", board, 5, 12},
    };
    for (const Case& c : cases) {
        Outcomes none;
        // The empty case passes a null board pointer together with a count of 0.
        cards.CountOutcomes(c.board.empty() ? nullptr : c.board.data(), c.boardCount, c.seat, none.wins,
                            none.losses, none.ties);
        EXPECT_EQ(none.Total(), 0) << c.name;
    }
}
